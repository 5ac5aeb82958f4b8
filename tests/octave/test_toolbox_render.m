function test_toolbox_render()
% TEST_TOOLBOX_RENDER  Drawing elements, montages, IDX reading and PNG output.
  bank = sketchbank('nOrient', 8, 'halfSizes', [3 5], 'isoHalfSizes', 2);

  % {filter, x, y, zoom}: the stroke is centred on the element's canvas
  % position and runs along the filter's angle.
  cases = {1, 10, 12, 4; 3, 8, 20, 3; 12, 15, 15, 2; 7, 1, 1, 5; 17, 9, 9, 4};
  for k = 1:size(cases, 1)
    [f, x, y, z] = cases{k, :};
    c = sketchrender([f x y], bank, [24 30], 'zoom', z);
    assert(isequal(size(c), [24 30] * z), 'case %d: canvas size', k);
    cx = round(z * (x - 0.5) + 0.5);
    cy = round(z * (y - 0.5) + 0.5);
    assert(c(cx, cy) == 1 && max(c(:)) == 1 && min(c(:)) == 0, 'case %d: centre', k);
    if ~bank.isIso(f)
      L = z * bank.halfSize(f);
      for t = [-1 1] * (L - 1)
        px = round(cx + t * cos(bank.angle(f)));
        py = round(cy + t * sin(bank.angle(f)));
        if px >= 1 && py >= 1
          assert(c(px, py) > 0.3, 'case %d: bar missing at distance %d', k, t);
        end
      end
      % Nothing sideways of the bar.
      px = round(cx - (z + 2) * sin(bank.angle(f)));
      py = round(cy + (z + 2) * cos(bank.angle(f)));
      if px >= 1 && py >= 1
        assert(c(px, py) == 0, 'case %d: ink beside the bar', k);
      end
    end
  end
  % A template struct, weights, and a canvas of another size.
  t = struct('filter', [1; 5], 'x', [6; 14], 'y', [6; 14]);
  c = sketchrender(t, bank, [20 20], 'zoom', 2, 'weights', [2; 1], 'canvasSize', [30 50]);
  assert(isequal(size(c), [30 50]) && c(12, 12) == 1 && abs(c(28, 28) - 0.5) < 1e-6);
  assert(~any(any(sketchrender(zeros(0, 3), bank, [20 20]))));
  bad = {{[0 5 5], bank, [20 20]}, {[1 5], bank, [20 20]}, {[1 5 5], 7, [20 20]}, ...
         {[1 5 5], bank, [20 20], 'zoom', 1.5}, {[1 5 5], bank, [20 20], 'weights', [1 2]}};
  for k = 1:numel(bad)
    try
      sketchrender(bad{k}{:});
      error('test_toolbox_render:noError', 'bad render %d accepted', k);
    catch err
      assert(strcmp(err.identifier, 'sketchrender:badArgument'), '%d: %s', k, err.identifier);
    end
  end

  % The defaults of sketchrender, pinned: zoom 4, strokes zoom/2 wide, the
  % canvas zoom times the image, equal weights.
  el = [1 10 12; 5 14 8];
  c = sketchrender(el, bank, [24 30]);
  assert(isequal(size(c), [96 120]), 'default canvas size');
  assert(isequal(c, sketchrender(el, bank, [24 30], 'zoom', 4, 'thickness', 2, ...
                                 'canvasSize', [96 120], 'weights', [1; 1])), 'default options');
  assert(~isequal(c, sketchrender(el, bank, [24 30], 'thickness', 1)), 'thickness unused');
  % A template draws itself with its own bank and image size.
  t = struct('filter', el(:, 1), 'x', el(:, 2), 'y', el(:, 3), 'bank', bank, 'imageSize', [24 30]);
  assert(isequal(sketchrender(t), c), 'sketchrender(template)');
  assert(isequal(sketchrender(t, 'zoom', 2), sketchrender(el, bank, [24 30], 'zoom', 2)));
  for bad = {{rmfield(t, 'bank')}, {el}, {el, bank}}
    try
      sketchrender(bad{1}{:});
      error('test_toolbox_render:noError', 'a render without bank or size was accepted');
    catch err
      assert(strcmp(err.identifier, 'sketchrender:badArgument'), '%s', err.identifier);
    end
  end

  % Montage: tile k at grid row floor((k-1)/nCols), column mod(k-1, nCols).
  tiles = {ones(2, 3), [], zeros(2, 3), 0.25 * ones(2, 3)};
  m = sketchmontage(tiles, 2, 'border', 1, 'background', 0.5, 'scale', 'none', 'zoom', 2);
  assert(isequal(size(m), [1 + 2 * 5, 1 + 2 * 7]));
  assert(all(all(m(2:5, 2:7) == 1)) && all(all(m(2:5, 9:14) == 0.5)));
  assert(all(all(m(7:10, 2:7) == 0)) && all(all(m(7:10, 9:14) == 0.25)) && all(m(1, :) == 0.5));
  m = sketchmontage({[0 2; 4 8]}, 1, 'border', 0, 'invert', true);
  assert(isequal(m, 1 - [0 2; 4 8] / 8));

  % IDX files: rows stored one after another, big-endian header; gz or not.
  dir0 = tempname();
  mkdir(dir0);
  cleanup = onCleanup(@() rmdir(dir0, 's'));
  imgs = uint8(reshape(1:24, 3, 4, 2));
  file = fullfile(dir0, 'imgs-idx3-ubyte');
  fid = fopen(file, 'w', 'ieee-be');
  fwrite(fid, [0 0 8 3], 'uint8');
  fwrite(fid, [2 3 4], 'uint32');
  fwrite(fid, permute(imgs, [2 1 3]), 'uint8');
  fclose(fid);
  gzip(file);
  assert(isequal(sketchreadidx(file), imgs) && isequal(sketchreadidx([file '.gz']), imgs));
  assert(isequal(sketchreadidx(file, 1), imgs(:, :, 1)));
  lab = fullfile(dir0, 'labels-idx1-ubyte');
  fid = fopen(lab, 'w', 'ieee-be');
  fwrite(fid, [0 0 8 1], 'uint8');
  fwrite(fid, 5, 'uint32');
  fwrite(fid, [9 0 3 3 7], 'uint8');
  fclose(fid);
  assert(isequal(sketchreadidx(lab), uint8([9; 0; 3; 3; 7])));
  % Unpacking leaves the working folder and relative folders on the path
  % alone (Octave's gunzip dropped them, with a warning).
  back = pwd;
  cd(dir0);
  mkdir('relative');
  addpath('relative');
  lastwarn('');
  got = sketchreadidx([file '.gz']);
  kept = isempty(strfind(lastwarn(), 'relative')) && strcmp(pwd, dir0);
  rmpath('relative');
  cd(back);
  assert(isequal(got, imgs) && kept, 'unpacking dropped a relative folder from the path');
  junk = fullfile(dir0, 'junk');
  fid = fopen(junk, 'w');
  fwrite(fid, 'not an idx file', 'char');
  fclose(fid);
  short = fullfile(dir0, 'short');
  fid = fopen(short, 'w', 'ieee-be');
  fwrite(fid, [0 0 8 1], 'uint8');
  fwrite(fid, 5, 'uint32');
  fwrite(fid, [1 2], 'uint8');
  fclose(fid);
  cases = {fullfile(dir0, 'missing'), 'sketchreadidx:notFound'; junk, 'sketchreadidx:badFile'; ...
           short, 'sketchreadidx:badFile'};
  for k = 1:size(cases, 1)
    try
      sketchreadidx(cases{k, 1});
      error('test_toolbox_render:noError', 'IDX case %d accepted', k);
    catch err
      assert(strcmp(err.identifier, cases{k, 2}), 'IDX case %d: %s', k, err.identifier);
    end
  end

  % PNG output works in this Octave: an 8-bit round trip.
  png = fullfile(dir0, 'c.png');
  c = uint8(round(255 * (1 - sketchrender([1 10 12], bank, [24 30], 'zoom', 2))));
  imwrite(c, png);
  back = imread(png);
  assert(isa(back, 'uint8') && isequal(back, c));
end
