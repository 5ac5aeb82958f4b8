function test_sketchdetect_exact()
% TEST_SKETCHDETECT_EXACT  sketchdetect's levels, maps, maxima and deformed templates are, bit for bit, those of the plain computations.
  [t, shape] = box_template();              % a box outline with one diagonal
  cross = zeros(15);
  cross(3:13, 8) = 1;
  cross(8, 3:13) = 1;
  u = sketchlearn(repmat(cross, [1 1 4]), 'bank', t.bank, 'locShift', 1, 'orientShift', 1, ...
                  'numElements', 8, 'threshold', 0.5);
  rand('state', 4); %#ok<RAND>
  canvas = 0.3 * rand(37, 45);
  canvas(8:28, 12:32) = max(canvas(8:28, 12:32), shape);
  canvas(20:34, 28:42) = max(canvas(20:34, 28:42), cross);
  levelsAreInterp2s(t, canvas);
  mapsAreTheScorers(t, u, canvas, shape, cross);
  smoothingIsInterp2s(t, canvas, shape);
  maximaAreEveryLocalMaximum(t, canvas);
  deformedAreTheScorers(t, u, canvas);
end

function levelsAreInterp2s(t, canvas)
% An enlarged level is interp2's bilinear resampling of IMAGE at the level
% pixels' centres, clamped to IMAGE: the same bits, for factors whose grid
% meets IMAGE's pixels exactly (2) or not, and for the smallest images.
  cases = {canvas, 2 ^ 0.25; canvas, 2; canvas(1:2, :), 2 ^ 0.75; canvas(:, 1:3)', 1.6; ...
           canvas > 0.5, 2 ^ 0.5};
  for k = 1:size(cases, 1)
    [im, s] = cases{k, :};
    [~, info] = sketchdetect(t, im, 'scales', s, 'maxDetections', 0);
    [sx, sy] = size(im);
    xq = min(max(((1:max(2, round(sx * s)))' - 0.5) / s + 0.5, 1), sx);
    yq = min(max(((1:max(2, round(sy * s))) - 0.5) / s + 0.5, 1), sy);
    [Yq, Xq] = meshgrid(yq, xq);
    want = interp2(double(im), Yq, Xq, 'linear');
    assert(sameBits(info.levels{1}, want), 'case %d: level of factor %g is not interp2''s', k, s);
  end
  % A shrunk level is the blurred image resampled: close to conv2's blur.
  s = 2 ^ -0.75;
  [~, info] = sketchdetect(t, canvas, 'scales', s, 'maxDetections', 0);
  sigma = 0.5 * sqrt(1 / s ^ 2 - 1);
  g = exp(-(-3:3) .^ 2 / (2 * sigma ^ 2));
  blurred = conv2(g / sum(g), g / sum(g), canvas, 'same');
  xq = ((1:round(37 * s))' - 0.5) / s + 0.5;
  yq = ((1:round(45 * s)) - 0.5) / s + 0.5;
  [Yq, Xq] = meshgrid(yq, xq);
  want = interp2(blurred, Yq, Xq, 'linear');
  assert(max(abs(info.levels{1}(:) - want(:))) < 1e-12, 'the shrunk level is not the blurred image');
end

function mapsAreTheScorers(t, u, canvas, shape, cross)
% Raw level maps (no standardising, penalty or smoothing) are
% sketchscoremap's on the level's responses, for every scoring option and
% on every level, not only the first (whose call checks the options).
  raw = {'levelNorm', 'none', 'scalePenalty', 0, 'scaleSmoothing', 0, 'maxDetections', 0};
  scales = [1 2 ^ 0.5 0.8];
  wt = sketchscoreweights(t, repmat(shape, [1 1 3]));
  wu = sketchscoreweights(u, repmat(cross, [1 1 4]));
  % {templates, sketchdetect's scoring options, each template's sketchscoremap options}
  cases = {
    {t},    {},                                             {{}}
    {t},    {'transform', 'plain'},                         {{'transform', 'plain'}}
    {t},    {'level', 3, 'weights', wt},                    {{'level', 3, 'weights', wt}}
    {t},    {'weights', 2 * ones(t.count, 1), 'threads', 2}, {{'weights', 2 * ones(t.count, 1)}}
    {t, u}, {'weights', {wt, wu}},                          {{'weights', wt}, {'weights', wu}}
    {u, t}, {'transform', 'plain', 'weights', 'plain'},     {{'transform', 'plain'}, {'transform', 'plain'}}
  };
  for c = 1:size(cases, 1)
    [T, opts, own] = cases{c, :};
    [~, info] = sketchdetect(T, canvas, 'scales', scales, raw{:}, opts{:});
    for k = 1:numel(scales)
      r = sketchresponses(info.levels{k}, t.bank);
      for j = 1:numel(T)
        want = sketchscoremap(T{j}, r, own{j}{:});
        assert(sameBits(info.maps{j, k}, want), 'case %d, level %d, template %d: map differs', c, k, j);
      end
    end
  end
  % Standardised: (map - mean) / std over the level's finite scores, less
  % the penalty, exactly as Octave's mean and std give them; with Inf
  % scores too (unnormalised, a 1e160 pixel).
  tn = t;
  tn.options.normalize = false;
  big = canvas;
  big(5, 23) = 1e160;
  for c = {{t, canvas, 2 ^ 0.5}, {tn, big, 1}}
    [tc, im, s] = c{1}{:};
    [~, info] = sketchdetect(tc, im, 'scales', s, 'scaleSmoothing', 0, 'maxDetections', 0);
    m = sketchscoremap(tc, sketchresponses(info.levels{1}, t.bank, 'normalize', tc.options.normalize));
    v = m(isfinite(m));
    want = (m - mean(v)) / std(v) - 0.6 * log2(s);
    assert(sameBits(info.maps{1}, want), 'standardised map at factor %g differs', s);
  end
end

function smoothingIsInterp2s(t, canvas, shape)
% Each level gains 'scaleSmoothing' times its scale neighbours' maps read
% by interp2 at its positions, outside them and where that reads NaN (Inf
% scores) their lowest finite score (none from a neighbour without any);
% the smaller neighbour is added first.
  tn = t;
  tn.options.normalize = false;
  big = canvas;
  big(5, 23) = 1e160;
  scales = [2 ^ 0.5 1 2 ^ -0.5];            % not in order: neighbours are by scale
  for c = {{t, canvas}, {tn, big}}
    [tc, im] = c{1}{:};
    [~, off] = sketchdetect(tc, im, 'scales', scales, 'scaleSmoothing', 0, 'maxDetections', 0, ...
                            'transform', 'plain');
    [~, on] = sketchdetect(tc, im, 'scales', scales, 'scaleSmoothing', 0.3, 'maxDetections', 0, ...
                           'transform', 'plain');
    for k = 1:3
      want = off.maps{k};
      [sx, sy] = size(want);
      [~, byScale] = sort(scales);
      for j = byScale(byScale ~= k)         % the smaller neighbour's first
        if abs(log2(scales(j) / scales(k))) > 0.5 + 1e-9
          continue;                          % not a neighbour in scale
        end
        nb = off.maps{j};
        low = min(nb(isfinite(nb)));
        if isempty(low)
          continue;                          % no finite score: nothing added
        end
        r = scales(j) / scales(k);
        [Yq, Xq] = meshgrid(((1:sy) - 0.5) * r + 0.5, ((1:sx)' - 0.5) * r + 0.5);
        v = interp2(nb, Yq, Xq, 'linear', low);
        v(isnan(v)) = low;
        want = want + 0.3 * v;
      end
      assert(sameBits(on.maps{k}, want), 'level %d: smoothed map differs', k);
    end
  end
  assert(any(isinf(off.maps{2}(:))), 'the fixture holds no Inf scores');
end

function maximaAreEveryLocalMaximum(t, canvas)
% With every detection kept (overlap 1, no limit), the detections are the
% positions no 8-neighbour beats, ties going to the first in column order:
% on a plateau of equal scores (a dot scored by one element) and on a
% cluttered canvas, every level.
  dot = zeros(30);
  dot(15, 15) = 1;
  one = [1; zeros(t.count - 1, 1)];
  keepAll = {'overlap', 1, 'maxDetections', Inf};
  cases = {dot, {'weights', one, 'scaleSmoothing', 0}; canvas, {}; round(4 * canvas) / 4, {}};
  for c = 1:size(cases, 1)
    scales = [1 2 ^ 0.5];
    [det, info] = sketchdetect(t, cases{c, 1}, 'scales', scales, keepAll{:}, cases{c, 2}{:});
    want = zeros(0, 3);
    for k = 1:2
      m = info.maps{k};
      [sx, sy] = size(m);
      pad = -Inf(sx + 2, sy + 2);
      pad(2:end - 1, 2:end - 1) = m;
      for q = 1:sy
        for p = 1:sx
          w = pad(p:p + 2, q:q + 2);
          % earlier neighbours (the column before, and above) must be beaten
          if all(m(p, q) > w([1 2 3 4])) && all(m(p, q) >= w([6 7 8 9]))
            want(end + 1, :) = [k p q]; %#ok<AGROW>
          end
        end
      end
    end
    got = zeros(numel(det), 3);
    for n = 1:numel(det)
      k = find(scales == det(n).scale);
      got(n, :) = [k, round((det(n).x - 0.5) * scales(k) + 0.5), round((det(n).y - 0.5) * scales(k) + 0.5)];
    end
    assert(isequal(sortrows(got), sortrows(want)), 'case %d: %d detections, %d local maxima', c, ...
           size(got, 1), size(want, 1));
    plateau = info.maps{2} == max(info.maps{2}(:));
    assert(c > 1 || nnz(plateau) > 1, 'the dot''s best scores are no plateau');
  end
end

function deformedAreTheScorers(t, u, canvas)
% Each detection's deformed template is sketchscoremap's at its level and
% placement, taken to IMAGE coordinates: on several levels and templates,
% the energies kept from the first filtering or filtered again.
  for c = {{'maxDetections', 4}, {'maxDetections', 1}}
    [det, info] = sketchdetect({t, u}, canvas, 'scales', [1 2 ^ 0.5 2 ^ -0.25], 'overlap', 0.1, c{1}{:});
    T = {t, u};
    assert(numel(unique([det.scale])) > 1 || numel(det) <= 2, 'the fixture finds one level only');
    for n = 1:numel(det)
      d = det(n);
      k = find(info.scales == d.scale);
      s = d.scale;
      p = round(([d.x d.y] - 0.5) * s + 0.5);
      [~, at] = sketchscoremap(T{d.template}, sketchresponses(info.levels{k}, t.bank), 'placements', p);
      f = at.filter(:);
      want = struct('filter', f, 'x', (at.x(:) - 0.5) / s + 0.5, 'y', (at.y(:) - 0.5) / s + 0.5, ...
                    'value', at.values(:), 'halfSize', t.bank.halfSize(f)' / s, ...
                    'angle', t.bank.angle(f)');
      assert(isequaln(d.elements, want) && sameBits(d.elements.x, want.x) && ...
             sameBits(d.elements.value, want.value), 'detection %d: deformed template differs', n);
    end
  end
end

function same = sameBits(a, b)
% Equal sizes and values, NaN where NaN, and the sign of every zero.
  same = isequal(size(a), size(b)) && isequal(isnan(a), isnan(b)) && ...
         isequal(typecast(a(~isnan(a)), 'uint64'), typecast(b(~isnan(b)), 'uint64'));
end
