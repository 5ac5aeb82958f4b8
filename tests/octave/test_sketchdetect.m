function test_sketchdetect()
% TEST_SKETCHDETECT  A pasted object found at its place and size; drawing; round trip; bad calls.
  [t, shape] = box_template();              % a box outline with one diagonal
  scales = 2 .^ (-0.5:0.25:0.5);
  % object size factor g, centre (x, y) in the canvas
  cases = [1 30 25; 2 ^ 0.5 34 40; 2 ^ -0.25 24 44];
  for k = 1:size(cases, 1)
    g = cases(k, 1);
    canvas = paste(shape, g, [56 64], cases(k, 2:3));
    canvas = max(canvas, 0.2 * paste(fliplr(shape), 1, [56 64], [12 12]));   % a faint distractor
    det = sketchdetect(t, canvas, 'scales', scales, 'maxDetections', 3);
    assert(numel(det) >= 1 && issorted(-[det.score]), 'case %d: detections sorted by score', k);
    if k == 1
      % Progress: a line per level when asked, none when not (nor on a short call).
      said = evalc('again = sketchdetect(t, canvas, ''scales'', scales, ''maxDetections'', 3, ''verbose'', true);');
      assert(numel(strfind(said, 'sketchdetect: level ')) == numel(scales) && isequal(again, det), ...
             'verbose: %s', said);
      assert(isempty(evalc('sketchdetect(t, canvas, ''scales'', scales, ''verbose'', false);')) && ...
             isempty(evalc('sketchdetect(t, canvas, ''scales'', scales);')), 'lines without verbose');
    end
    err = hypot(det(1).x - cases(k, 2), det(1).y - cases(k, 3));
    assert(err <= 2, 'case %d: found %.1f px from the object', k, err);
    assert(abs(log2(det(1).scale) + log2(g)) <= 0.25 + 1e-9, ...
           'case %d: scale %.3f for an object of size factor %.3f', k, det(1).scale, g);
    el = det(1).elements;
    assert(numel(el.x) == t.count && all(abs(el.x - det(1).x) < 21 / det(1).scale), ...
           'case %d: the deformed template lies around the detection', k);
  end

  % The deformed template is the brute-force search's: sketchscoremap at
  % the same level and placement gives the same elements.
  [det, info] = sketchdetect(t, canvas, 'scales', 1, 'maxDetections', 1);
  r = sketchresponses(info.levels{1}, t.bank);
  [~, at] = sketchscoremap(t, r, 'placements', [det.x det.y]);
  [~, a0] = sketchscore_oracle(t, r, 'placements', [det.x det.y], 'transform', at.transform, ...
                               'level', at.level);
  assert(isequal(det.elements.x, a0.x(:)) && isequal(det.elements.filter, a0.filter(:)), ...
         'the deformed template differs from the plain search');

  % Levels are compared after standardising each level's map and lowering
  % it by the scale penalty per octave; 'none' and 0 rank the raw scores.
  raw = sketchscoremap(t, sketchresponses(info.levels{1}, t.bank));
  s2 = 2 ^ 0.5;
  [~, i2] = sketchdetect(t, canvas, 'scales', s2, 'maxDetections', 0);
  raw2 = sketchscoremap(t, sketchresponses(i2.levels{1}, t.bank));
  z = @(m, pen) (m - mean(m(:))) / std(m(:)) - pen;
  levelCases = {
    {},                                      1,  z(raw, 0)
    {'scalePenalty', 2},                     s2, z(raw2, 2 * 0.5)
    {},                                      s2, z(raw2, 0.6 * 0.5)
    {'levelNorm', 'none', 'scalePenalty', 0}, s2, raw2
    {'levelNorm', 'none', 'scalePenalty', 1}, s2, raw2 - 0.5
  };
  for k = 1:size(levelCases, 1)
    [d, ik] = sketchdetect(t, canvas, 'scales', levelCases{k, 2}, 'maxDetections', 1, ...
                           levelCases{k, 1}{:});
    want = levelCases{k, 3};
    assert(max(abs(ik.maps{1}(:) - want(:))) < 1e-9 && abs(d.score - max(want(:))) < 1e-9, ...
           'level scores, case %d', k);
  end

  % 'scaleSmoothing' adds to each level's map its scale neighbours' maps,
  % read at the same image positions.
  [~, on] = sketchdetect(t, canvas, 'scales', [s2 1], 'maxDetections', 0, 'scaleSmoothing', 0.5);
  [~, off] = sketchdetect(t, canvas, 'scales', [s2 1], 'maxDetections', 0, 'scaleSmoothing', 0);
  for p = [30 25 2; 41 37 1]'               % level position (x, y), level
    j = 3 - p(3);
    r = on.scales(j) / on.scales(p(3));
    want = off.maps{p(3)}(p(1), p(2)) + ...
           0.5 * interp2(off.maps{j}, (p(2) - 0.5) * r + 0.5, (p(1) - 0.5) * r + 0.5);
    assert(abs(on.maps{p(3)}(p(1), p(2)) - want) < 1e-9, 'scale smoothing at level %d', p(3));
  end
  keepsWhatIsAsked(t, shape);
  placesExactly(t, shape);
  standardisesFiniteScores(t, shape);
  severalTemplates(t, shape);

  picture = sketchdrawdetections(canvas, det, 'zoom', 3);
  assert(isequal(size(picture), [3 * size(canvas), 3]) && all(picture(:) >= 0 & picture(:) <= 1), ...
         'drawing: an RGB picture of the zoomed canvas');
  f = [tempname() '.mat'];
  cleanup = onCleanup(@() delete(f));
  save('-v7', f, 'det');
  back = load(f);
  assert(isequaln(back.det, det), 'detections survive save -v7 / load');

  before = canvas;
  bad = {
    {t, 'canvas'},                        'sketchdetect:badArgument'
    {t, canvas, 'scales', [1 -1]},        'sketchdetect:badArgument'
    {t, canvas, 'overlap', 2},            'sketchdetect:badArgument'
    {t, canvas, 'maxDetections', 1.5},    'sketchdetect:badArgument'
    {t, canvas, 'threshold', NaN},        'sketchdetect:badArgument'
    {t, canvas, 'levelNorm', 'max'},      'sketchdetect:badArgument'
    {t, canvas, 'scalePenalty', Inf},     'sketchdetect:badArgument'
    {t, canvas, 'scaleSmoothing', -1},    'sketchdetect:badArgument'
    {t, canvas, 'nonsense', 1},           'sketchdetect:unknownOption'
    {struct('x', 1), canvas},             'sketchdetect:badArgument'
    {{}, canvas},                         'sketchdetect:badArgument'
    {{t, struct('x', 1)}, canvas},        'sketchdetect:badArgument'
  };
  for k = 1:size(bad, 1)
    try
      sketchdetect(bad{k, 1}{:});
      error('test:noError', 'bad call %d raised no error', k);
    catch err
      assert(strcmp(err.identifier, bad{k, 2}), 'bad call %d: id %s', k, err.identifier);
    end
  end
  assert(isequal(before, canvas), 'a bad call changed the canvas');
end

function keepsWhatIsAsked(t, shape)
% How many detections come back. Two copies of the object, their frames
% disjoint; a dot scored by one element alone, whose map is the dot's energy
% maximised over the location shifts: a plateau of equal best scores, one
% detection. Each case on two levels and on one (where the level's factors
% once came out as a row, and every box with them).
  two = [shape, zeros(21, 3), shape];
  dot = zeros(30);
  dot(15, 15) = 1;
  one = [1; zeros(t.count - 1, 1)];
  flat = {'weights', one, 'scaleSmoothing', 0};
  [~, info] = sketchdetect(t, dot, 'scales', [1 2], 'maxDetections', 0, flat{:});
  top = max(cellfun(@(m) max(m(:)), info.maps));
  assert(sum(cellfun(@(m) nnz(m == top), info.maps)) >= 2, 'the dot''s best scores are no plateau');
  % {canvas, options, detections}
  cases = {
    two, {'overlap', 0, 'maxDetections', 3},               2
    two, {'overlap', 1, 'maxDetections', 0},               0
    two, {'overlap', 1, 'maxDetections', 1},               1
    two, {'overlap', 1, 'maxDetections', 3},               3
    dot, {flat{:}, 'overlap', 1, 'threshold', top},        1
  };
  for k = 1:size(cases, 1)
    for scales = {[1 2], 1}
      if isequal(cases{k, 1}, dot) && isequal(scales{1}, 1)
        continue;                          % the plateau's top is on level 2
      end
      det = sketchdetect(t, cases{k, 1}, 'scales', scales{1}, cases{k, 2}{:});
      assert(numel(det) == cases{k, 3}, 'case %d, scales %s: %d detections, not %d', k, ...
             mat2str(scales{1}), numel(det), cases{k, 3});
      assert(all(arrayfun(@(d) isequal(size(d.box), [1 4]), det)), 'case %d: boxes of another size', k);
    end
  end
  % One on each object (24 px apart): within 3 px of its centre, as the
  % box's symmetric strokes tie, and which of the tied elements the pursuit
  % takes moves the template's centre by a pixel or two with the last bits
  % of the maps.
  det = sketchdetect(t, two, 'scales', [1 2], 'overlap', 0, 'maxDetections', 3);
  assert(all(abs(sort([det.y]) - [11 35]) <= 3) && all(abs([det.x] - 11) <= 3), ...
         'overlap 0: not one detection on each object');
end

function placesExactly(t, shape)
% Level pixel p of factor s samples the image at (p - 0.5) / s + 0.5,
% clamped to the image (ramps along each side of a wide canvas show it);
% the best detection sits where its level's best score is, its box the
% frame divided by s around it.
  s = 2 ^ 0.5;
  sz = [8 30];
  [Y, X] = meshgrid(1:sz(2), 1:sz(1));
  [~, ix] = sketchdetect(t, X, 'scales', s, 'maxDetections', 0);
  [~, iy] = sketchdetect(t, Y, 'scales', s, 'maxDetections', 0);
  assert(isequal(size(ix.levels{1}), round(s * sz)), 'level size');
  [q, p] = meshgrid(1:round(s * sz(2)), 1:round(s * sz(1)));
  at = @(p, n) min(max((p - 0.5) / s + 0.5, 1), n);
  assert(max(max(abs(ix.levels{1} - at(p, sz(1))))) < 1e-12, 'level rows sample the wrong rows');
  assert(max(max(abs(iy.levels{1} - at(q, sz(2))))) < 1e-12, 'level columns sample the wrong columns');

  canvas = paste(shape, 2 ^ -0.5, [40 48], [19 30]);
  [det, info] = sketchdetect(t, canvas, 'scales', [s 2 ^ 0.75], 'maxDetections', 1);
  k = find(info.scales == det.scale);
  [best, i] = max(info.maps{k}(:));
  [p, q] = ind2sub(size(info.maps{k}), i);
  x = (p - 0.5) / s + 0.5;
  y = (q - 0.5) / s + 0.5;
  assert(det.scale == s && best == det.score && hypot(det.x - 19, det.y - 30) <= 2, ...
         'the object found at %s', mat2str([det.x det.y det.scale]));
  assert(abs(det.x - x) < 1e-12 && abs(det.y - y) < 1e-12, 'centre %s, level pixel %s', ...
         mat2str([det.x det.y], 6), mat2str([p q]));
  assert(max(abs(det.box - ([x y x y] + [-1 -1 1 1] * 10.5 / s))) < 1e-12, 'box %s', ...
         mat2str(det.box, 6));
end

function standardisesFiniteScores(t, shape)
% Unnormalised, a 1e160 pixel overflows the energies around it: those
% placements score Inf, and the level is standardised over the finite rest.
  t.options.normalize = false;
  canvas = [shape, zeros(21, 3), shape];
  canvas(5, 23) = 1e160;
  [~, info] = sketchdetect(t, canvas, 'scales', 1, 'transform', 'plain', 'maxDetections', 0);
  raw = sketchscoremap(t, sketchresponses(canvas, t.bank, 'normalize', false), 'transform', 'plain');
  fin = isfinite(raw);
  assert(any(raw(:) == Inf) && nnz(fin) > 100, 'the fixture holds no Inf scores');
  z = (raw(fin) - mean(raw(fin))) / std(raw(fin));
  got = info.maps{1};
  assert(max(abs(got(fin) - z)) < 1e-9 && isequal(got(~fin), raw(~fin)), ...
         'a level holding Inf scores is not standardised over its finite ones');
end

function severalTemplates(t, shape)
% A cell of templates sharing one bank: each level filtered once for all,
% and each template's detections exactly those of its own call (suppression
% and 'maxDetections' per template), ranked together by score.
  cross = zeros(15);                        % another object, in a smaller frame
  cross(3:13, 8) = 1;
  cross(8, 3:13) = 1;
  u = sketchlearn(repmat(cross, [1 1 4]), 'bank', t.bank, 'locShift', 1, 'orientShift', 1, ...
                  'numElements', 8, 'threshold', 0.5);
  canvas = max(paste(shape, 1, [56 64], [30 22]), paste(cross, 2 ^ 0.25, [56 64], [28 48]));
  wt = sketchscoreweights(t, repmat(shape, [1 1 4]));
  wu = sketchscoreweights(u, repmat(cross, [1 1 4]));
  scales = 2 .^ (-0.5:0.25:0.5);
  % {templates, options}; options of the single calls: 'weights' entry j
  cases = {
    {t, u}, {'scales', scales}
    {t, u}, {'scales', scales, 'maxDetections', 2, 'overlap', 0}
    {u, t}, {'scales', [1 2 ^ 0.5], 'weights', {wu, wt}, 'maxDetections', Inf}
    {t, t}, {'scales', 1, 'maxDetections', 3}
  };
  for k = 1:size(cases, 1)
    [T, opts] = cases{k, :};
    [det, info] = sketchdetect(T, canvas, opts{:});
    assert(issorted(-[det.score]) && size(info.maps, 1) == 2, 'case %d: ranked over templates', k);
    for j = 1:2
      own = opts;
      w = find(strcmp(own(1:2:end), 'weights'));
      if ~isempty(w)
        own{2 * w} = own{2 * w}{j};
      end
      [alone, ia] = sketchdetect(T{j}, canvas, own{:});
      mine = det([det.template] == j);
      assert(numel(mine) == numel(alone) && ~isempty(alone), 'case %d, template %d: %d detections, not %d', ...
             k, j, numel(mine), numel(alone));
      for name = {'x', 'y', 'scale', 'score', 'box', 'elements'}
        assert(isequal({mine.(name{1})}, {alone.(name{1})}), 'case %d, template %d: %s differs', ...
               k, j, name{1});
      end
      assert(all([alone.template] == 1) && isequal(info.maps(j, :), ia.maps), ...
             'case %d, template %d: maps differ', k, j);
    end
  end
  % The same template twice: equal scores, the first template's first.
  assert(isequal([det.template], repmat([1 2], 1, numel(det) / 2)), 'ties: %s', ...
         mat2str([det.template]));

  % Cells that cannot share a level's filtering.
  other = t;
  other.bank = sketchbank('nOrient', 8, 'halfSizes', 2);
  shifted = u;
  shifted.options.locShift = 0;
  bad = {
    {t, other},        'TEMPLATE\{2\}''s bank has 8 orientations, half sizes \[?2\]?; TEMPLATE\{1\}''s bank has 8 orientations, half sizes \[?3'
    {t, u, shifted},   'TEMPLATE\{3\}.options.locShift is 0'
    {},                'empty cell'
    {t; {u}},          'TEMPLATE\{2\} must be a template'
  };
  for k = 1:size(bad, 1)
    try
      sketchdetect(bad{k, 1}, canvas, 'scales', 1);
      error('test:noError', 'bad cell %d raised no error', k);
    catch err
      assert(strcmp(err.identifier, 'sketchdetect:badArgument') && ...
             ~isempty(regexp(err.message, bad{k, 2}, 'once')), 'bad cell %d: %s', k, err.message);
    end
  end
end

function canvas = paste(item, g, sz, c)
% ITEM resized by G with its frame centre at canvas position C.
  m = ceil(size(item) / 2);
  [Y, X] = meshgrid(1:sz(2), 1:sz(1));
  canvas = interp2(item, (Y - c(2)) / g + m(2), (X - c(1)) / g + m(1), 'linear', 0);
end
