function test_toolbox_learn()
% TEST_TOOLBOX_LEARN  sketchlearn end to end: explaining away, known strokes,
% the shift direction, untouched inputs, outputs and option errors.
  explainsAwayExactly();
  shiftsAlongTheStroke();
  findsKnownStrokes();
  leavesInputsAlone();
  rejectsBadOptions();
end

function explainsAwayExactly()
% An image made of one filter pair, coefficients (2, 1.5): that element is
% selected, and after explaining it away every map of every filter (other
% scales and the isotropic filter included) is ~0. Swapped or transposed pair
% kernels would leave a residue.
  bank = sketchbank('nOrient', 4, 'halfSizes', [3 4], 'isoHalfSizes', 2);
  for f = [2 7 9]
    img = zeros(30, 32);
    h = bank.halfSize(f);
    img(13 + (-h:h), 17 + (-h:h)) = 2 * bank.cosKernel{f} + 1.5 * bank.sinKernel{f};
    for normalize = [false true]
      [t, p] = sketchlearn(img, 'bank', bank, 'numElements', 1, 'locShift', 0, ...
                           'orientShift', 0, 'threshold', 0, 'normalize', normalize, ...
                           'returnMaps', true);
      assert(t.count == 1 && t.filter == f && t.x == 13 && t.y == 17, ...
             'filter %d: selected %s', f, mat2str([t.filter t.x t.y]));
      m = [p.cosMap, p.sinMap, p.energyMap];
      worst = max(cellfun(@(a) max(abs(a(:))), m));
      assert(worst < 1e-10, 'filter %d: residue %g after explaining away', f, worst);
      assert(max(abs(p.recon(:) - img(:))) < 1e-10, 'filter %d: reconstruction', f);
      assert(abs(t.response - 6.25 / p.normalization ^ 2) < 1e-5, 'filter %d: response', f);
    end
  end
end

function shiftsAlongTheStroke()
% A short stroke moved, image by image, by the module's own location shifts
% of its filter's orientation: the perturbation recovers it exactly in every
% image, so the first element has that orientation and the response of one
% unmoved image. The 'across' bank moves strokes sideways instead.
  for shift = {'along', 'across'}
    bank = sketchbank('nOrient', 8, 'halfSizes', 4, 'shift', shift{1});
    for o = [0 1 3 4 6]
      f = o + 1;
      stroke = sketchstroke(4, bank.angle(f), 2, 1.5);
      imgs = cell(1, 5);
      for l = -2:2
        th = o * 3.1415926 / 8;
        dx = floor(l * cos(th) + 0.5);
        dy = floor(l * sin(th) + 0.5);
        im = zeros(33);
        im(17 + dx + (-4:4), 17 + dy + (-4:4)) = stroke;
        imgs{l + 3} = im;
      end
      t = sketchlearn(imgs, 'bank', bank, 'numElements', 1, 'locShift', 2, ...
                      'orientShift', 0, 'normalize', false, 'method', 'conv2');
      r = sketchresponses(imgs{3}, bank, 'normalize', false, 'method', 'conv2');
      peak = max(max(r.energyMap{1, f}));
      assert(t.filter == f, '%s, orientation %d: filter %d selected', shift{1}, o, t.filter);
      assert(abs(t.response - peak) < 1e-5 * peak, '%s, orientation %d: response %g, peak %g', ...
             shift{1}, o, t.response, peak);
    end
  end
end

function findsKnownStrokes()
% Three long bars (upright, level, diagonal) jittered by a step along their
% length: the elements lie on the bars, with the bars' orientations give or
% take the orientation shift, and each bar is found.
  nOrient = 8;
  bank = sketchbank('nOrient', nOrient, 'halfSizes', 4, 'shift', 'along');
  bars = [14 12 0; 30 24 4; 22 30 2];            % x, y, orientation
  imgs = cell(1, 12);
  for k = 1:12
    im = zeros(44);
    for b = 1:3
      th = bars(b, 3) * pi / nOrient;
      l = mod(k + b, 3) - 1;
      cx = bars(b, 1) + round(l * cos(th));
      cy = bars(b, 2) + round(l * sin(th));
      im(cx + (-9:9), cy + (-9:9)) = max(im(cx + (-9:9), cy + (-9:9)), sketchstroke(9, th, 8, 1.5));
    end
    imgs{k} = im;
  end
  [t, p] = sketchlearn(imgs, 'bank', bank, 'numElements', 6, 'locShift', 2, ...
                       'orientShift', 1, 'threshold', 1);
  assert(t.count == 6, 'count %d', t.count);
  found = false(1, 3);
  for e = 1:t.count
    onBar = false;
    for b = 1:3
      th = bars(b, 3) * pi / nOrient;
      d = [t.x(e) - bars(b, 1), t.y(e) - bars(b, 2)];
      along = d * [cos(th); sin(th)];
      across = d * [-sin(th); cos(th)];
      turn = mod(t.orientation(e) - bars(b, 3) + 1, nOrient) - 1;
      if abs(across) <= 1 && abs(along) <= 8 && abs(turn) <= 1
        onBar = true;
        found(b) = true;
      end
    end
    assert(onBar, 'element %d %s is on no bar', e, mat2str([t.filter(e) t.x(e) t.y(e)]));
  end
  assert(all(found), 'bars found: %s', mat2str(found));

  % Shapes: per-scale lists of nScale + 1 images, one entry per image.
  nScale = floor((bank.nFilter + 1) / nOrient);
  assert(isequal(size(t.sketch), [44 44]) && numel(t.scaleSketch) == nScale + 1);
  assert(isequal(size(p), [12 1]) && numel(p(1).scaleSketch) == nScale + 1);
  assert(isequal(t.imageSize, [44 44]) && numel(t.response) == 6 && all(diff(t.response) <= 0));
  assert(~isfield(p, 'cosMap'), 'maps returned without being asked for');
  % The template sketch holds each element's bar, the scale sketch the same.
  for e = 1:t.count
    assert(t.sketch(t.x(e), t.y(e)) == 1, 'element %d not drawn', e);
  end
  assert(isequal(t.scaleSketch{1}, t.sketch) && ~any(t.scaleSketch{2}(:)));
  % Every image's sketch has all six strokes; its scale sketch is the same.
  for i = 1:12
    assert(isequal(p(i).scaleSketch{1}, p(i).sketch) && nnz(p(i).sketch) > 6 * 8);
  end
  % The log holds one progress line per element; quiet mode prints nothing,
  % verbose mode prints them.
  assert(numel(strfind(t.log, 'average response')) == 6);
  quiet = evalc('sketchlearn(imgs, ''bank'', bank, ''numElements'', 2);');
  assert(isempty(quiet), 'quiet mode printed: %s', quiet);
  loud = evalc('sketchlearn(imgs, ''bank'', bank, ''numElements'', 2, ''verbose'', true);');
  assert(numel(strfind(loud, 'No. ')) == 2 && ~isempty(strfind(loud, 'sketchlearn:')));
end

function leavesInputsAlone()
% The module writes its buffers in place; none of them may be the caller's.
  bank = sketchbank('nOrient', 4, 'halfSizes', 3);
  imgs = {magic(20) / 400, eye(20), ones(20)};
  resp = sketchresponses(imgs, bank);
  pair = sketchcorr(bank);
  resp.cosMap{1, 1}(1) = -0;              % a negative zero must survive copying
  [t1, p1] = sketchlearn(imgs, 'bank', bank, 'responses', resp, 'pairs', pair, ...
                         'numElements', 5, 'returnMaps', true);
  again = sketchresponses({magic(20) / 400, eye(20), ones(20)}, bank);
  again.cosMap{1, 1}(1) = -0;
  for name = {'cosMap', 'sinMap', 'energyMap'}
    assert(isequal(resp.(name{1}), again.(name{1})), 'the caller''s %s changed', name{1});
  end
  assert(1 / resp.cosMap{1, 1}(1) == -Inf, 'negative zero lost in the caller''s map');
  % With nothing selected the returned maps are the untouched private copies.
  [t0, p0] = sketchlearn(imgs, 'bank', bank, 'responses', resp, 'threshold', 1e9, ...
                         'returnMaps', true);
  assert(t0.count == 0 && isequal(p0(2).sinMap, resp.sinMap(2, :)));
  assert(1 / p0(1).cosMap{1}(1) == -Inf, 'negative zero lost in the copy');
  assert(isequal(pair, sketchcorr(bank)) && isequal(bank, sketchbank('nOrient', 4, 'halfSizes', 3)));
  assert(isequal(imgs, {magic(20) / 400, eye(20), ones(20)}));
  assert(~isequal(p1(1).energyMap, resp.energyMap(1, :)), 'maps were not explained away');
  % Same call, same result: nothing of one call leaks into the next.
  [t2, p2] = sketchlearn(imgs, 'bank', bank, 'responses', resp, 'pairs', pair, ...
                         'numElements', 5, 'returnMaps', true);
  assert(isequal(rmfield(t1, 'timing'), rmfield(t2, 'timing')) && isequal(p1, p2));
  t3 = sketchlearn(imgs, 'bank', bank, 'numElements', 5);
  assert(isequal([t3.filter t3.x t3.y], [t1.filter t1.x t1.y]));
end

function rejectsBadOptions()
  img = zeros(30);
  bank = sketchbank('nOrient', 4, 'halfSizes', 3);
  resp = sketchresponses(img, bank);
  % {arguments after the images, identifier}
  cases = {
    {'nOrient', 0}, 'sketchlearn:badArgument'
    {'halfSizes', -2}, 'sketchlearn:badArgument'
    {'locShift', -1}, 'sketchlearn:badArgument'
    {'locShift', 1.5}, 'sketchlearn:badArgument'
    {'orientShift', 5, 'bank', bank}, 'sketchlearn:badArgument'
    {'numElements', 0}, 'sketchlearn:badArgument'
    {'numElements', Inf}, 'sketchlearn:badArgument'
    {'threshold', NaN}, 'sketchlearn:badArgument'
    {'threshold', 'high'}, 'sketchlearn:badArgument'
    {'threshold', -1e11}, 'sketchlearn:badArgument'
    {'verbose', 'yes'}, 'sketchlearn:badArgument'
    {'returnMaps', 2}, 'sketchlearn:badArgument'
    {'bank', struct('nOrient', 4)}, 'sketchlearn:badArgument'
    {'bank', bank, 'responses', struct('cosMap', 1)}, 'sketchlearn:badArgument'
    {'bank', bank, 'responses', rmfield(resp, 'scale'), 'pairs', struct('corrCC', {{}})}, 'sketchlearn:badArgument'
    {'nOrient'}, 'sketchlearn:badArgument'
    {12, 4}, 'sketchlearn:badArgument'
    {'orientations', 8}, 'sketchlearn:unknownOption'
    {'halfSizes', 12}, 'sketchlearn:imageTooSmall'
    {'halfSizes', 3, 'locShift', 12}, 'sketchlearn:imageTooSmall'
  };
  for k = 1:size(cases, 1)
    expect_error(@() sketchlearn(img, cases{k, 1}{:}), cases{k, 2}, k);
  end
  % One side too small is enough, either side.
  for sz = {[30 40], [40 30]}
    expect_error(@() sketchlearn(zeros(sz{1}), 'halfSizes', 12), 'sketchlearn:imageTooSmall', ...
                mat2str(sz{1}));
  end
  expect_error(@() sketchlearn({}), 'sketchlearn:badImages', 'empty');
  expect_error(@() sketchlearn({img, zeros(31)}), 'sketchlearn:badImages', 'sizes');
  expect_error(@() sketchlearn(img + 1i), 'sketchlearn:badImages', 'complex');
  expect_error(@() sketchlearn(), 'sketchlearn:badArgument', 'no images');
  resp.cosMap{1, 2} = single(resp.cosMap{1, 2});
  expect_error(@() sketchlearn(img, 'bank', bank, 'responses', resp), 'sketchlearn:badArgument', 'single map');
end
