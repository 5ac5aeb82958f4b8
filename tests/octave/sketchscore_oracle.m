function [map, at] = sketchscore_oracle(template, resp, varargin)
% SKETCHSCORE_ORACLE  Plain Octave-language scorer: what sketchscoremap must compute.
%   [MAP, AT] = SKETCHSCORE_ORACLE(TEMPLATE, RESP, 'name', value, ...) scores
%   the images of RESP (from SKETCHRESPONSES) with TEMPLATE (from SKETCHLEARN)
%   the slow, obvious way, read for read as the pursuit searches: it is the
%   reference the compiled scorer is tested and timed against.
%
%   A placement (X, Y) puts the template's centre, (ceil(sx/2), ceil(sy/2)) of
%   its own frame, on image position (X, Y); element e then sits at
%   (X + x(e) - ceil(sx/2), Y + y(e) - ceil(sy/2)). Its value is the pursuit's
%   search there: the largest energy over the element's perturbations (steps
%   that leave the image skipped, ties to the first read, NaN never wins). An
%   element placed outside the image, or whose reads are all skipped or NaN,
%   has no value: it counts as energy 0 and keeps its own filter and position.
%   The score of a placement is, summed over e in order from 0,
%       score = score + w(e) * (T(v(e)) - b(e))
%   with T(v) = v ('plain') or c * (2 / (1 + exp(-2 * v / c)) - 1) ('saturate').
%
%   Options (defaults in brackets):
%     'placements'  K-by-2 [X Y] template centres, 1-based [none]
%     'map'         score every placement of the image [true without placements]
%     'transform'   'plain' or 'saturate' ['plain']
%     'level'       saturation level c [4]
%     'weights'     per-element weights w [all 1]
%     'offsets'     per-element offsets b [all 0]
%
%   MAP is sx-by-sy-by-nImage (empty when not asked for); AT has fields values,
%   score, x, y, filter (K-by-nElem-by-nImage, K-by-nImage for score).
%
%   Example:
%     [map, at] = sketchscore_oracle(t, sketchresponses(img, t.bank), 'placements', [14 14]);
%
%   See also: sketchscoremap, sketchresponses, sketchlearn.
  opts = struct('placements', zeros(0, 2), 'map', [], 'transform', 'plain', 'level', 4, ...
                'weights', [], 'offsets', []);
  for k = 1:2:numel(varargin)
    opts.(varargin{k}) = varargin{k + 1};
  end
  if isempty(opts.map)
    opts.map = isempty(opts.placements);
  end
  bank = template.bank;
  nOrient = bank.nOrient;
  nOriented = bank.nFilter - bank.nIso;
  L = template.options.locShift;
  oShift = template.options.orientShift;
  centre = ceil(template.imageSize / 2);
  nElem = numel(template.filter);
  w = ones(nElem, 1);
  b = zeros(nElem, 1);
  if ~isempty(opts.weights)
    w = opts.weights(:);
  end
  if ~isempty(opts.offsets)
    b = opts.offsets(:);
  end
  [nImage, ~] = size(resp.energyMap);
  [sx, sy] = size(resp.energyMap{1, 1});

  % The search's offset tables, with the pursuit's constant for pi.
  cosOff = zeros(nOrient, 2 * L + 1);
  sinOff = zeros(nOrient, 2 * L + 1);
  for o = 0:nOrient - 1
    theta = (o * 3.1415926) / nOrient;
    for l = -L:L
      cosOff(o + 1, l + L + 1) = floor(l * cos(theta) + 0.5);
      sinOff(o + 1, l + L + 1) = floor(l * sin(theta) + 0.5);
    end
  end

  P = double(opts.placements);
  if opts.map
    [gy, gx] = meshgrid(1:sy, 1:sx);
    P = [P; gx(:) gy(:)];
  end
  K = size(P, 1);
  stacks = cell(1, bank.nFilter);
  values = zeros(K, nElem, nImage);
  rx = zeros(K, nElem, nImage);
  ry = zeros(K, nElem, nImage);
  rf = zeros(K, nElem, nImage);
  score = zeros(K, nImage);
  for e = 1:nElem
    f = template.filter(e);
    px = repmat(P(:, 1) + template.x(e) - centre(1), 1, nImage);
    py = repmat(P(:, 2) + template.y(e) - centre(2), 1, nImage);
    placed = px >= 1 & px <= sx & py >= 1 & py <= sy;
    best = -1e10 * ones(K, nImage);
    bx = zeros(K, nImage);
    by = zeros(K, nImage);
    bf = zeros(K, nImage);
    page = repmat(0:nImage - 1, K, 1);
    % The reads in the search's order: outer shift, inner orientation.
    if f <= nOriented
      s = floor((f - 1) / nOrient);
      o = f - 1 - s * nOrient;
      steps = zeros(0, 3);
      for l = 1:2 * L + 1
        for d = -oShift:oShift
          o2 = o + d;
          if o2 >= nOrient
            o2 = o2 - nOrient;
          elseif o2 < 0
            o2 = o2 + nOrient;
          end
          steps(end + 1, :) = [cosOff(o + 1, l), sinOff(o + 1, l), s * nOrient + o2 + 1]; %#ok<AGROW>
        end
      end
    else
      [dy, dx] = meshgrid(-L:L, -L:L);
      dx = dx';
      dy = dy';
      steps = [dx(:), dy(:), f * ones(numel(dx), 1)];
    end
    for k = 1:size(steps, 1)
      g = steps(k, 3);
      if isempty(stacks{g})
        stacks{g} = cat(3, resp.energyMap{:, g});
      end
      xx = px + steps(k, 1);
      yy = py + steps(k, 2);
      ok = placed & xx >= 1 & xx <= sx & yy >= 1 & yy <= sy;
      v = -Inf(K, nImage);
      v(ok) = stacks{g}(xx(ok) + (yy(ok) - 1) * sx + page(ok) * sx * sy);
      up = v > best;
      best(up) = v(up);
      bx(up) = xx(up);
      by(up) = yy(up);
      bf(up) = g;
    end
    none = ~(best > -1e10);
    best(none) = 0;
    bx(none) = px(none);
    by(none) = py(none);
    bf(none) = f;
    values(:, e, :) = reshape(best, K, 1, nImage);
    rx(:, e, :) = reshape(bx, K, 1, nImage);
    ry(:, e, :) = reshape(by, K, 1, nImage);
    rf(:, e, :) = reshape(bf, K, 1, nImage);
    if strcmp(opts.transform, 'saturate')
      c = opts.level;
      t = c .* (2 ./ (1 + exp(-2 .* best ./ c)) - 1);
    else
      t = best;
    end
    score = score + w(e) .* (t - b(e));
  end
  nAsked = size(opts.placements, 1);
  map = [];
  if opts.map
    map = reshape(score(nAsked + 1:end, :), sx, sy, nImage);
  end
  keep = 1:nAsked;
  at = struct('values', values(keep, :, :), 'score', score(keep, :), ...
              'x', rx(keep, :, :), 'y', ry(keep, :, :), 'filter', rf(keep, :, :));
end
