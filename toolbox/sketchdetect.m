function [det, info] = sketchdetect(template, image, varargin)
% SKETCHDETECT  Find a sketch template's object in a larger image.
%   DET = SKETCHDETECT(TEMPLATE, IMAGE, 'name', value, ...) resizes IMAGE
%   by each factor of 'scales' (an image pyramid), filters every level with
%   the template's own bank and normalisation (SKETCHRESPONSES), scores every
%   placement of the template (SKETCHSCOREMAP), makes the levels' scores
%   comparable ('levelNorm', 'scalePenalty'), adds to each level's scores
%   those of its neighbours in scale ('scaleSmoothing'), keeps the local
%   maxima of each level's score map, and suppresses any detection whose
%   box overlaps a better one by more than 'overlap'. A factor s > 1 enlarges the image,
%   so it finds objects smaller than the template's frame (by 1/s).
%
%   Measured on Fashion-MNIST items in clutter (make bench; settings chosen
%   on canvases built from training items only): raw scores favour enlarged
%   levels, which have more placements and so a higher best score by
%   chance, and the template then fits a part of a bigger object. Each
%   level's map is therefore standardised (its mean subtracted, divided by
%   its standard deviation) and lowered by 'scalePenalty' per octave of
%   enlargement (0.6 fared best, 0.5 to 0.75 about as well). An object is
%   seen at neighbouring sizes too, so each level's map then gains
%   'scaleSmoothing' times its two neighbour levels' maps at the same image
%   positions (0.25; 0.5 did less well). On the validation canvases the
%   share of items found (within 4 pixels and one pyramid step) went from
%   52% (raw scores) to 70% (standardised, penalised) to 76% (smoothed)
%   with trained weights, and from 40% to 69% to 72% with plain weights;
%   cross-correlation with the class mean found 51% there. In make bench
%   (test items): 72% with trained weights (50% with raw scores) and 68%
%   with plain weights, against 49% for cross-correlation with the class
%   mean. Templates localise best
%   learned rigid ('locShift', 0, 'orientShift', 0) with small filters
%   ('halfSizes', [2 4]): the perturbations that let a template absorb the
%   variation of its learning images also leave its score flat over a few
%   pixels and pyramid steps.
%
%   Arguments:
%     TEMPLATE  a template from SKETCHLEARN.
%     IMAGE     one image: a real matrix (grey levels, x = row, y = column,
%               at least 2x2), or an sx-by-sy-by-3 RGB image. As in
%               SKETCHLEARN, RGB is turned to grey with the ITU-R BT.601
%               weights of rgb2gray and integer images count in [0, 1]
%               (uint8 divided by 255); a note says so. Unless
%               'maxDetections' is 0, at least one level of the pyramid
%               must be as large as the template's frame, and a warning
%               (sketchdetect:smallLevels) names the scales whose levels
%               are smaller, where boxes are larger than IMAGE.
%
%   Options (defaults in brackets):
%     'scales'         pyramid factors [2 .^ (-1:0.25:1)]
%     'overlap'        largest intersection over union of two kept boxes
%                      [0.3]
%     'maxDetections'  most detections returned [10]
%     'threshold'      smallest score kept, as ranked (see score below)
%                      [-Inf]
%     'levelNorm'      'zscore' (each level's map standardised over its
%                      placements) or 'none' (raw scores) ['zscore']
%     'scalePenalty'   subtracted from a level's scores per octave of its
%                      factor: p * log2(s) [0.6]
%     'scaleSmoothing' weight of the neighbour levels' scores added to each
%                      level's (0: none) [0.25]
%     'transform', 'level', 'weights'   how placements are scored
%                      (SKETCHSCOREMAP) [its defaults]
%     'threads'        threads for the scoring module [the environment's]
%     'verbose'        true: a line per pyramid level as it is done; false:
%                      nothing; 'auto': the lines once the call has taken
%                      more than 2 seconds ['auto']
%
%   DET, a struct array sorted by decreasing score, fields:
%     x, y      the template's centre in IMAGE (1-based, may be fractional)
%     scale     the pyramid factor of the detection (object size is the
%               template frame divided by it)
%     score     the placement's score at that level, as ranked (after
%               'levelNorm', 'scalePenalty' and 'scaleSmoothing')
%     box       [xmin ymin xmax ymax] of the template frame in IMAGE
%     elements  the deformed template in IMAGE coordinates: struct with
%               filter (1-based), x, y, value (each nElem-by-1), halfSize
%               (filter half sizes scaled to IMAGE) and angle (bar angles)
%   INFO: scales, levels (cell of the resized images), maps (cell of the
%   score maps, as ranked).
%
%   Example:
%     imgs = zeros(24, 24, 6);             % aligned images of an L, shifted a little
%     for k = 1:6
%       c = 7 + mod(k, 3);  imgs(5:18, c, k) = 1;  imgs(18, c:c+8, k) = 1;
%     end
%     t = sketchlearn(imgs, 'halfSizes', [2 4], 'locShift', 0, 'orientShift', 0, ...
%                     'threshold', 1);
%     canvas = zeros(60, 80);  canvas(25:38, 48) = 1;  canvas(38, 48:56) = 1;
%     det = sketchdetect(t, canvas, 'maxDetections', 3, ...
%                        'weights', sketchscoreweights(t, imgs));
%     [det.x; det.y; det.scale]            % the best comes first: 32, 52, 1
%     imwrite(sketchdrawdetections(canvas, det(1)), 'found.png');
%
%   Errors: sketchdetect:badArgument (a bad template or option, a level of
%   2^31 pixels or more), sketchdetect:badImages, sketchdetect:imageTooSmall,
%   sketchdetect:outOfMemory (the pyramid and its maps would not fit; checked
%   before any level is made), sketchdetect:unknownOption; errors of
%   sketchscoremap about its options pass through.
%
%   See also: sketchscoremap, sketchdrawdetections, sketchlearn.
  defaults = struct('scales', 2 .^ (-1:0.25:1), 'overlap', 0.3, 'maxDetections', 10, ...
                    'threshold', -Inf, 'transform', [], 'level', [], ...
                    'weights', [], 'threads', [], 'levelNorm', 'zscore', ...
                    'scalePenalty', 0.6, 'scaleSmoothing', 0.25, 'verbose', 'auto');
  if nargin < 2
    error('sketchdetect:badArgument', 'sketchdetect: TEMPLATE and IMAGE are needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchdetect');
  sketchchecktemplate(template, 'sketchdetect', 'TEMPLATE', true);
  [image, note] = oneImage(image);
  scales = opts.scales;
  if ~isnumeric(scales) || ~isreal(scales) || isempty(scales) || any(~isfinite(scales(:))) || ...
     any(scales(:) <= 0)
    error('sketchdetect:badArgument', 'sketchdetect: ''scales'' must be positive numbers');
  end
  ov = opts.overlap;
  if ~isnumeric(ov) || ~isscalar(ov) || ~isreal(ov) || ~(ov >= 0 && ov <= 1)
    error('sketchdetect:badArgument', 'sketchdetect: ''overlap'' must lie in 0..1');
  end
  md = opts.maxDetections;
  sketchcheckoption(md, 'sketchdetect', 'maxDetections', 'whole', 0, 'orInf');
  th = opts.threshold;
  if ~isnumeric(th) || ~isscalar(th) || ~isreal(th) || isnan(th)
    error('sketchdetect:badArgument', 'sketchdetect: ''threshold'' must be a real number');
  end
  sketchcheckoption(opts.levelNorm, 'sketchdetect', 'levelNorm', 'choice', {'zscore', 'none'});
  pen = opts.scalePenalty;
  if ~isnumeric(pen) || ~isscalar(pen) || ~isreal(pen) || ~isfinite(pen)
    error('sketchdetect:badArgument', 'sketchdetect: ''scalePenalty'' must be a finite real number');
  end
  pen = double(pen);
  lam = opts.scaleSmoothing;
  if ~isnumeric(lam) || ~isscalar(lam) || ~isreal(lam) || ~(lam >= 0 && lam < Inf)
    error('sketchdetect:badArgument', 'sketchdetect: ''scaleSmoothing'' must be a finite number >= 0');
  end
  lam = double(lam);
  verbose = opts.verbose;
  if ~(ischar(verbose) && strcmpi(verbose, 'auto'))
    sketchcheckoption(verbose, 'sketchdetect', 'verbose', 'flag');
  end
  checkLevels(size(image), double(scales(:)'), template, md);
  scoring = {};
  for name = {'transform', 'level', 'weights', 'threads'}
    if ~isempty(opts.(name{1}))
      scoring(end + 1:end + 2) = {name{1}, opts.(name{1})}; %#ok<AGROW>
    end
  end
  normalize = true;
  if isfield(template.options, 'normalize')
    normalize = logical(template.options.normalize);
  end

  if ~isempty(note)
    fprintf('sketchdetect: %s\n', note);
  end
  scales = double(scales(:)');
  frame = double(template.imageSize(:)');
  nLevel = numel(scales);
  info = struct('scales', scales, 'levels', {cell(1, nLevel)}, 'maps', {cell(1, nLevel)});
  cand = zeros(0, 4);                       % [level X Y score]
  tStart = tic;
  for k = 1:nLevel
    level = resizeImage(image, scales(k));
    info.levels{k} = level;
    resp = sketchresponses(level, template.bank, 'normalize', normalize);
    map = levelScores(sketchscoremap(template, resp, scoring{:}), opts.levelNorm, ...
                      pen * log2(scales(k)));
    info.maps{k} = map;
    resp = []; %#ok<NASGU>
    if isequal(verbose, true) || (ischar(verbose) && toc(tStart) > 2)
      fprintf('sketchdetect: level %d of %d (factor %.3g, %dx%d) scored, %.1f s\n', k, nLevel, ...
              scales(k), size(level, 1), size(level, 2), toc(tStart));
    end
  end
  info.maps = acrossScales(info.maps, scales, lam);
  for k = 1:nLevel
    map = info.maps{k};
    [X, Y] = localMaxima(map);
    s = map(X + (Y - 1) * size(map, 1));
    keep = s >= th;
    cand = [cand; k * ones(nnz(keep), 1), X(keep), Y(keep), s(keep)]; %#ok<AGROW>
  end
  [~, order] = sort(cand(:, 4), 'descend');
  cand = cand(order, :);

  % Boxes in IMAGE coordinates: level position p maps to (p - 0.5) / s + 0.5.
  s = reshape(scales(cand(:, 1)), [], 1);       % a column for one scale too
  cx = (cand(:, 2) - 0.5) ./ s + 0.5;
  cy = (cand(:, 3) - 0.5) ./ s + 0.5;
  half = frame / 2;
  boxes = [cx - half(1) ./ s, cy - half(2) ./ s, cx + half(1) ./ s, cy + half(2) ./ s];
  kept = zeros(0, 1);
  for j = 1:size(cand, 1)
    if numel(kept) >= md
      break;
    end
    if isempty(kept) || all(overlapOf(boxes(j, :), boxes(kept, :)) <= ov)
      kept(end + 1, 1) = j; %#ok<AGROW>
    end
  end

  det = struct('x', {}, 'y', {}, 'scale', {}, 'score', {}, 'box', {}, 'elements', {});
  levelResp = cell(1, nLevel);
  for n = 1:numel(kept)
    j = kept(n);
    k = cand(j, 1);
    if isempty(levelResp{k})
      levelResp{k} = sketchresponses(info.levels{k}, template.bank, 'normalize', normalize);
    end
    resp = levelResp{k};
    [~, at] = sketchscoremap(template, resp, scoring{:}, 'placements', cand(j, 2:3));
    f = at.filter(:);
    el = struct('filter', f, 'x', (at.x(:) - 0.5) / scales(k) + 0.5, ...
                'y', (at.y(:) - 0.5) / scales(k) + 0.5, 'value', at.values(:), ...
                'halfSize', template.bank.halfSize(f)' / scales(k), ...
                'angle', template.bank.angle(f)');
    det(n).x = cx(j);
    det(n).y = cy(j);
    det(n).scale = scales(k);
    det(n).score = cand(j, 4);
    det(n).box = boxes(j, :);
    det(n).elements = el;
  end
end

function [image, note] = oneImage(image)
% IMAGE as one grey double image in image units (integers in [0, 1], RGB
% turned to grey, as sketchimagestack does for sketchlearn), each fault
% named on its own.
  if iscell(image)
    error('sketchdetect:badArgument', ...
          ['sketchdetect: IMAGE is a cell array; sketchdetect takes one image (a matrix, or an ' ...
           'sx-by-sy-by-3 RGB image): call it once per image']);
  end
  if ~(isnumeric(image) || islogical(image))
    error('sketchdetect:badArgument', ...
          ['sketchdetect: IMAGE is a %s array; it must be a numeric or logical matrix, or an ' ...
           'sx-by-sy-by-3 RGB image'], class(image));
  end
  if isempty(image)
    error('sketchdetect:badImages', 'sketchdetect: IMAGE is empty (%s)', sizeText(image));
  end
  if ~isreal(image)
    error('sketchdetect:badImages', 'sketchdetect: IMAGE is complex; images must be real');
  end
  if ndims(image) > 3 || (ndims(image) == 3 && size(image, 3) ~= 3)
    error('sketchdetect:badImages', ...
          'sketchdetect: IMAGE is %s; one image is sx-by-sy (grey) or sx-by-sy-by-3 (RGB)', ...
          sizeText(image));
  end
  if isfloat(image) && ~all(isfinite(image(:)))
    error('sketchdetect:badImages', 'sketchdetect: IMAGE is not finite: %d of its values are NaN or Inf', ...
          nnz(~isfinite(image)));
  end
  if size(image, 1) < 2 || size(image, 2) < 2
    error('sketchdetect:imageTooSmall', 'sketchdetect: IMAGE is %s; it must be at least 2x2', ...
          sizeText(image));
  end
  [image, unit, note] = sketchimagestack({image}, 'sketchdetect');
  if unit ~= 1
    image = image * unit;
  end
end

function checkLevels(imageSize, scales, template, md)
% Every level's size, before any level is made: the scorer indexes a
% level's pixels with 32 bits, the pyramid and its maps must fit in memory,
% and a level smaller than the template's frame gives boxes larger than
% IMAGE (which matters only where detections are asked for: with
% 'maxDetections' 0 the levels and maps alone are wanted).
  sx = imageSize(1);
  sy = imageSize(2);
  nx = max(2, round(sx * scales));
  ny = max(2, round(sy * scales));
  k = find(nx .* ny >= 2 ^ 31, 1);
  if ~isempty(k)
    error('sketchdetect:badArgument', ...
          ['sketchdetect: at scale %g (''scales'') the %dx%d IMAGE would become a level of ' ...
           '%.0fx%.0f pixels; a level must have fewer than 2^31'], scales(k), sx, sy, nx(k), ny(k));
  end
  frame = double(template.imageSize(:)');
  fits = nx >= frame(1) & ny >= frame(2);
  if ~any(fits) && md > 0
    [~, k] = max(scales);
    error('sketchdetect:imageTooSmall', ...
          ['sketchdetect: IMAGE is %dx%d; at the largest of ''scales'' (%g) it becomes %dx%d, ' ...
           'smaller than the template''s %dx%d frame, so no detection fits in it: give scales ' ...
           'of at least %.3g, or a larger image'], sx, sy, scales(k), nx(k), ny(k), frame(1), ...
          frame(2), max(frame ./ [sx sy]));
  end
  % At its peak a call holds every level and its score map, the maps of
  % the levels it draws detections from (3 per filter), and the largest
  % level's filtering and resizing transients.
  area = nx .* ny;
  nFilter = double(template.bank.nFilter);
  h = max(round(double(template.bank.halfSize)));
  drawn = sort(area, 'descend');
  drawn = drawn(1:min(numel(drawn), max(1, md)));
  [~, k] = max(area);
  bytes = 8 * (2 * sum(area) + 3 * nFilter * sum(drawn) + 5 * area(k)) + ...
          48 * (nx(k) + h) * (ny(k) + h);
  sketchfitsmemory(bytes, 'sketchdetect', ...
                   sprintf(['a pyramid of %d level(s), the largest %dx%d pixels, with their ' ...
                            'maps under %d filters,'], numel(area), nx(k), ny(k), nFilter), ...
                   'give smaller or fewer ''scales'', or a smaller IMAGE');
  if ~all(fits) && md > 0
    warning('sketchdetect:smallLevels', ...
            ['sketchdetect: at scale(s) %s the %dx%d IMAGE becomes smaller than the template''s ' ...
             '%dx%d frame: boxes found there are larger than IMAGE'], ...
            strtrim(sprintf('%.3g ', scales(~fits))), sx, sy, frame(1), frame(2));
  end
end

function t = sizeText(a)
  t = sprintf('%dx', size(a));
  t = t(1:end - 1);
end

function out = resizeImage(im, s)
% Bilinear resampling by factor s, pixel centres kept aligned; a Gaussian
% blur first when shrinking, so fine strokes do not alias away.
  if s == 1
    out = im;
    return;
  end
  if s < 1
    sigma = 0.5 * sqrt(1 / s ^ 2 - 1);
    r = ceil(3 * sigma);
    g = exp(-(-r:r) .^ 2 / (2 * sigma ^ 2));
    g = g / sum(g);
    im = blurAlong(blurAlong(im, g, 1), g, 2);
  end
  [sx, sy] = size(im);
  nx = max(2, round(sx * s));
  ny = max(2, round(sy * s));
  xq = min(max(((1:nx)' - 0.5) / s + 0.5, 1), sx);
  yq = min(max(((1:ny) - 0.5) / s + 0.5, 1), sy);
  [Yq, Xq] = meshgrid(yq, xq);
  out = interp2(im, Yq, Xq, 'linear');
end

function out = blurAlong(im, g, dim)
% conv2 with the symmetric kernel g along one dimension ('same', zeros
% outside), as a sum over the taps in their order, element by element: the
% same bits with any BLAS (conv2 passes through it).
  r = (numel(g) - 1) / 2;
  [sx, sy] = size(im);
  out = zeros(sx, sy);
  if dim == 1
    padded = [zeros(r, sy); im; zeros(r, sy)];
    for k = 1:numel(g)
      out = out + g(k) * padded(k:k + sx - 1, :);
    end
  else
    padded = [zeros(sx, r), im, zeros(sx, r)];
    for k = 1:numel(g)
      out = out + g(k) * padded(:, k:k + sy - 1);
    end
  end
end

function map = levelScores(map, norm, penalty)
% One level's scores made comparable with the other levels': standardised
% over the level's placements (a bigger level has more of them, and its raw
% scores spread differently), then lowered by the scale penalty.
  if strcmpi(norm, 'zscore')
    v = map(isfinite(map));
    if ~isempty(v)
      sd = std(v);
      if ~(sd > 0)
        sd = 1;
      end
      map = (map - mean(v)) / sd;
    end
  end
  map = map - penalty;
end

function out = acrossScales(maps, scales, lam)
% Each level's map plus LAM times the maps of the levels next to it in
% scale, read at the same image positions (bilinear; outside a neighbour's
% map, its lowest score): an object is seen at neighbouring sizes too,
% while a part of a bigger object or a chance match mostly is not.
  out = maps;
  if lam == 0 || numel(scales) < 2
    return;
  end
  [~, order] = sort(scales);
  for i = 1:numel(order)
    k = order(i);
    [sx, sy] = size(maps{k});
    for j = order(max(1, i - 1):min(end, i + 1))
      if j == k
        continue;
      end
      % Level positions p of level k and q of level j meet where
      % (p - 0.5) / s_k = (q - 0.5) / s_j.
      r = scales(j) / scales(k);
      [Yq, Xq] = meshgrid(((1:sy) - 0.5) * r + 0.5, ((1:sx)' - 0.5) * r + 0.5);
      nb = maps{j};
      low = min(nb(isfinite(nb)));
      if isempty(low)
        continue;
      end
      v = interp2(nb, Yq, Xq, 'linear', low);
      v(isnan(v)) = low;
      out{k} = out{k} + lam * v;
    end
  end
end

function [X, Y] = localMaxima(map)
% Positions no 8-neighbour beats (ties: the first in column order wins).
  [sx, sy] = size(map);
  pad = -Inf(sx + 2, sy + 2);
  pad(2:end - 1, 2:end - 1) = map;
  isMax = true(sx, sy);
  for dx = -1:1
    for dy = -1:1
      if dx == 0 && dy == 0
        continue;
      end
      nb = pad((2:end - 1) + dx, (2:end - 1) + dy);
      if dy < 0 || (dy == 0 && dx < 0)
        isMax = isMax & map > nb;              % earlier neighbours must be beaten
      else
        isMax = isMax & map >= nb;
      end
    end
  end
  isMax = isMax & ~isnan(map);
  [X, Y] = find(isMax);
end

function r = overlapOf(b, others)
  ix = max(0, min(b(3), others(:, 3)) - max(b(1), others(:, 1)));
  iy = max(0, min(b(4), others(:, 4)) - max(b(2), others(:, 2)));
  inter = ix .* iy;
  area = @(q) (q(:, 3) - q(:, 1)) .* (q(:, 4) - q(:, 2));
  r = inter ./ (area(b) + area(others) - inter);
end

%!error <TEMPLATE and IMAGE> sketchdetect (1)
%!error <template from sketchlearn> sketchdetect (struct ('x', 1), zeros (9))
