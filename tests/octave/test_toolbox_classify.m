function test_toolbox_classify()
% TEST_TOOLBOX_CLASSIFY  sketchtrain and sketchclassify: a two-class case,
% element values against the plain scorer, templates learned apart, the
% save/load round trip, several templates per class, the scale search,
% centring, and bad calls.
  [imgs, labels] = bars(16, 1);
  model = sketchtrain(imgs, labels, 'nOrient', 4, 'halfSizes', 3, 'numElements', 6, ...
                      'locShift', 1, 'folds', 2, 'radius', 2);
  classifiesTwoClasses(model);
  valuesAreThePursuitsSearch(model);
  templatesLearnedApart(imgs, labels, model);
  roundTrips(model);
  severalTemplatesPerClass();
  scaleSearch(imgs, labels);
  centresItems();
  rejectsBadCalls(imgs, labels, model);
end

function centresItems()
% Items are moved so that their box is centred, in training and in
% classification: an item moved by whole pixels (its object inside the
% image) gives the same values and scores bit for bit, and the model learns
% from the centred items. Without centring the same move changes them.
  rand('seed', 3);
  n = 12;
  imgs = zeros(20, 20, n);
  labels = repmat([1 2], 1, n / 2);
  for k = 1:n
    x = 7 + floor(3 * rand);
    y = 7 + floor(3 * rand);
    im = zeros(20);
    im(x:x + 5, y:y + 1) = 1;             % class 1: a thick upright bar...
    if labels(k) == 2
      im(x:x + 1, y:y + 5) = 1;           % ...class 2 an ell
    end
    imgs(:, :, k) = im;
  end
  opts = {'nOrient', 4, 'halfSizes', 2, 'numElements', 4, 'locShift', 1, 'folds', 1};
  model = sketchtrain(imgs, labels, opts{:});
  assert(model.centre == 4, 'centring is on by default');
  moved = zeros(size(imgs));
  moved(1:end - 2, 4:end, :) = imgs(3:end, 1:end - 3, :);
  [l1, p1, v1, f1] = sketchclassify(model, imgs, 'shifts', [0 0; 1 -1]);
  [l2, p2, v2, f2] = sketchclassify(model, moved, 'shifts', [0 0; 1 -1]);
  assert(isequal(l1, l2, labels(:)) && isequal(p1, p2) && isequal(v1, v2) && isequal(f1, f2), ...
         'a centred item moved by whole pixels is classified differently');
  % The values are those of the items centred by hand: each object's box
  % (the bar's 6 rows and 2 columns, the ell's 6 by 6) on the centre 10.5.
  centred = zeros(size(imgs));
  for k = 1:n
    [r, c] = find(imgs(:, :, k));
    dx = fix(10.5 - (min(r) + max(r)) / 2);
    dy = fix(10.5 - (min(c) + max(c)) / 2);
    centred(:, :, k) = circshift(imgs(:, :, k), [dx dy]);
  end
  plain = model;
  plain.centre = 0;
  [~, ~, v3] = sketchclassify(plain, centred, 'shifts', [0 0; 1 -1]);
  assert(isequal(v1, v3), 'values are not those of the centred items');
  again = sketchtrain(centred, labels, opts{:}, 'centre', 0);
  drop = @(c) cellfun(@(t) rmfield(t, 'timing'), c, 'UniformOutput', false);
  assert(isequal(drop(again.templates), drop(model.templates)) && ...
         isequaln(again.readout, model.readout), 'the model is not learned from the centred items');
  [~, p4] = sketchclassify(plain, moved);
  assert(~isequal(p4, p1), 'without centring a move changes nothing: the fixture shows nothing');
end

function scaleSearch(imgs, labels)
% With 'scales', each template's read-out inputs are those of the item as
% given or resized about its centre (interp2, zero fill), whichever its
% transformed centre values sum higher for; a bad 'scales' is refused.
  factors = [1 0.8 1.25];
  model = sketchtrain(imgs, labels, 'nOrient', 4, 'halfSizes', 3, 'numElements', 6, ...
                      'locShift', 1, 'folds', 2, 'scales', factors);
  assert(isequal(model.readout.scales, factors), 'the factors are not kept');
  [test, truth] = bars(8, 5);
  test(:, :, 1) = 0;                        % a blank item: every factor ties, the first wins
  [labels2, ~, ~, got] = sketchclassify(model, test);
  assert(isequal(labels2(2:end), truth(2:end)'), 'resized bars: %s', mat2str(labels2'));
  plain = model;
  plain.readout.scales = 1;
  plain.centre = 0;                         % the one-pixel bars have no box: never moved
  [sx, sy, n] = size(test);
  [Y, X] = meshgrid(((1:sy) - (sy + 1) / 2), ((1:sx)' - (sx + 1) / 2));
  f = cell(1, numel(factors));
  for q = 1:numel(factors)
    resized = zeros(size(test));
    for i = 1:n
      resized(:, :, i) = interp2(test(:, :, i), Y / factors(q) + (sy + 1) / 2, ...
                                 X / factors(q) + (sx + 1) / 2, 'linear', 0);
    end
    [~, ~, ~, f{q}] = sketchclassify(plain, resized);
  end
  counts = cellfun(@(t) t.count, model.templates);
  D = sum(counts);
  edges = [0 cumsum(counts)];
  for i = 1:n
    for k = 1:numel(counts)
      cols = edges(k) + 1:edges(k + 1);
      sums = cellfun(@(x) sum(x(i, cols)), f);
      [~, best] = max(sums);
      assert(isequal(got(i, [cols, D + cols]), f{best}(i, [cols, D + cols])), ...
             'item %d, template %d: not the inputs of factor %g', i, k, factors(best));
    end
  end
  assert(all(all(got(1, :) == f{1}(1, :))), 'a tie did not go to the items as given');
  bad = {[0.9 1], [1 -1], [1 1], 1:10, [1 NaN], 'x'};
  for k = 1:numel(bad)
    try
      sketchtrain(imgs, labels, 'nOrient', 4, 'halfSizes', 3, 'numElements', 2, 'scales', bad{k});
      error('test:noError', 'bad scales %d raised no error', k);
    catch err
      assert(strcmp(err.identifier, 'sketchtrain:badArgument'), 'bad scales %d: %s', k, err.identifier);
    end
  end
end

function [imgs, labels] = bars(n, seed)
% Upright bars (class 1) and level bars (class 2), moved a pixel either way
% across the bar, on weak noise; the bar's length varies too.
  rand('seed', seed);
  imgs = zeros(20, 20, n);
  labels = repmat([1 2], 1, n / 2);
  for k = 1:n
    im = 0.1 * rand(20);
    c = 10 + floor(3 * rand) - 1;
    len = 4 + floor(2 * rand):16 - floor(2 * rand);
    if labels(k) == 1
      im(len, c) = 1;
    else
      im(c, len) = 1;
    end
    imgs(:, :, k) = im;
  end
end

function classifiesTwoClasses(model)
% Fresh images of both classes are told apart, through the read-out and
% through the plain template scores alike; probabilities sum to 1.
  [test, truth] = bars(20, 7);
  [labels, p] = sketchclassify(model, test);
  assert(isequal(labels, truth(:)), 'read-out: %s', mat2str(labels'));
  assert(all(abs(sum(p, 2) - 1) < 1e-12) && all(p(:) >= 0), 'probabilities');
  plain = model;
  plain.readout = [];
  [labels, s] = sketchclassify(plain, test);
  assert(isequal(labels, truth(:)), 'plain scores: %s', mat2str(labels'));
  P = model.readout.pool;
  [a, b] = ndgrid(-P:P, -P:P);
  centred = model;
  centred.readout.radius = 0;
  [~, ~, v, x] = sketchclassify(centred, test, 'shifts', [a(:) b(:)]);
  centre = v(:, :, (numel(a) + 1) / 2);
  means = [mean(centre(:, 1:6), 2), mean(centre(:, 7:12), 2)];
  assert(max(abs(s(:) - means(:))) < 1e-12, 'plain score is the mean element value');
  D = size(v, 2);
  assert(isequal(x(:, 1:2 * D), log1p([centre, max(v, [], 3)])), ...
         'read-out inputs: centre and pooled values');
  cellInputs(model, test, truth);
  searchedInputs(model, test);
  % Items moved by two pixels keep their labels.
  moved = zeros(size(test));
  moved(3:end, 3:end, :) = test(1:end - 2, 1:end - 2, :);
  assert(isequal(sketchclassify(model, moved), truth(:)), 'items moved by 2 px change label');
  % The probabilities: the softmax of ((x - offset) ./ scale) * weights + bias.
  r = model.readout;
  assert(any(abs(r.scale - 1) > 0.1), 'the read-out''s scales are all about 1');
  [~, ~, ~, x] = sketchclassify(model, test);
  act = bsxfun(@plus, bsxfun(@rdivide, bsxfun(@minus, x, r.offset), r.scale) * r.weights, r.bias);
  q = exp(bsxfun(@minus, act, max(act, [], 2)));
  q = bsxfun(@rdivide, q, sum(q, 2));
  assert(max(abs(q(:) - p(:))) <= 1e-12 * max(p(:)), 'probabilities from the read-out''s inputs');
  % Text labels come back as text, in the classes' order.
  names = {'upright', 'level'};
  m = sketchtrain(test, names(truth), 'nOrient', 4, 'halfSizes', 3, 'numElements', 6, ...
                  'locShift', 1, 'folds', 1);
  assert(isequal(m.classes, {'level', 'upright'}), 'text classes');
  assert(isequal(sketchclassify(m, test), names(truth)'), 'text labels');
  one = sketchtrain(test, names(truth), 'nOrient', 4, 'halfSizes', 3, 'numElements', 6, ...
                    'locShift', 1, 'classes', 'level', 'readout', false);
  assert(isequal(one.classes, {'level'}) && sameElements(one.templates{1}, m.templates{1}), ...
         'one text class');
end

function cellInputs(model, test, truth)
% The cells' inputs: each filter's largest energy in each c-by-c cell of
% the (centred) image, the last cells cut by the edge, the maxima of a cell
% divided by sqrt(their sum of squares + 2 per filter); cells in column
% order, filter by filter. Also for a cell size that leaves cut cells, and
% none for cells 0. With centring off the items are read as given.
  assert(model.readout.cells == 4, 'cells of 4 px by default');
  model.centre = 0;
  [~, ~, v, x] = sketchclassify(model, test);
  D = 2 * size(v, 2);
  assert(isequal(x(:, D + 1:end), handCells(model, test, 4)), 'cells of 4 px');
  opts = {'templates', model.templates, 'centre', 0, 'folds', 1};
  cut = sketchtrain(test, truth, opts{:}, 'cells', 3);
  [~, ~, ~, x] = sketchclassify(cut, test);
  assert(isequal(x(:, D + 1:end), handCells(cut, test, 3)), 'cells of 3 px on 20x20 items');
  none = sketchtrain(test, truth, opts{:}, 'cells', 0);
  [~, ~, ~, x] = sketchclassify(none, test);
  assert(size(x, 2) == D, 'no cells: the values only');
end

function g = handCells(model, items, c)
% The cells' inputs worked out from SKETCHRESPONSES' maps, cell by cell.
  bank = model.bank;
  resp = sketchresponses(items, bank);
  [n, nFilter] = size(resp.energyMap);
  [sx, sy] = size(items(:, :, 1));
  cx = ceil(sx / c);
  cy = ceil(sy / c);
  g = zeros(n, cx * cy, nFilter);
  for i = 1:n
    for f = 1:nFilter
      e = resp.energyMap{i, f};
      for b = 1:cy
        for a = 1:cx
          block = e((a - 1) * c + 1:min(sx, a * c), (b - 1) * c + 1:min(sy, b * c));
          g(i, a + (b - 1) * cx, f) = max(block(:));
        end
      end
    end
  end
  norm2 = 2 * nFilter * ones(n, cx * cy);
  for f = 1:nFilter
    norm2 = norm2 + g(:, :, f) .^ 2;
  end
  g = reshape(bsxfun(@rdivide, g, sqrt(norm2)), n, []);
end

function searchedInputs(model, test)
% With a search radius, each template's inputs are its values at its best
% placement within the radius (the largest sum of log1p values, ties to the
% placement nearest the centre, then in column order) and their maxima over
% the pooling square around it.
  R = model.readout.radius;
  P = model.readout.pool;
  assert(R > 0 && P > 0, 'the model searches and pools');
  [a, b] = ndgrid(-(R + P):(R + P), -(R + P):(R + P));
  off = [a(:) b(:)];
  [~, ~, v, x] = sketchclassify(model, test, 'shifts', off);
  ring = max(abs(off), [], 2);
  [~, order] = sortrows([ring, (1:numel(ring))']);
  counts = cellfun(@(t) t.count, model.templates);
  edges = [0 cumsum(counts)];
  D = edges(end);
  x = x(:, 1:2 * D);              % the cells come after, as at the centre
  want = zeros(size(x));
  for i = 1:size(test, 3)
    for k = 1:numel(counts)
      cols = edges(k) + 1:edges(k + 1);
      s = squeeze(sum(log1p(max(v(i, cols, :), 0)), 2));
      s(ring > R) = -Inf;
      [~, j] = max(s(order));
      p = order(j);
      near = max(abs(bsxfun(@minus, off, off(p, :))), [], 2) <= P;
      want(i, cols) = log1p(max(v(i, cols, p), 0));
      want(i, D + cols) = log1p(max(max(v(i, cols, near), [], 3), 0));
    end
  end
  assert(max(abs(x(:) - want(:))) < 1e-12, 'searched read-out inputs differ by %g', max(abs(x(:) - want(:))));
end

function valuesAreThePursuitsSearch(model)
% Element values equal the plain scorer's at placements around the centre,
% also where elements or reads leave the image; a bank with a position-only
% filter and wrapped orientation shifts too.
  [test, ~] = bars(6, 3);
  shifts = [0 0; 1 -2; -7 3; 9 9; -9 10];
  resp = sketchresponses(test, model.bank);
  [~, ~, v] = sketchclassify(model, test, 'shifts', shifts, 'chunk', 4);
  checkAgainstOracle(model.templates, resp, shifts, v, 'bars', [10 10]);
  bank = sketchbank('nOrient', 6, 'halfSizes', [2 3], 'isoHalfSizes', 2);
  m = sketchtrain(test, [1 1 1 2 2 2], 'bank', bank, 'numElements', 12, 'locShift', 2, ...
                  'orientShift', 2, 'readout', false);
  % Elements of the position-only filter and of both ends of the orientations.
  m.templates{1}.filter(1:3) = [bank.nFilter; 1; 6];
  [~, ~, v] = sketchclassify(m, test, 'shifts', shifts);
  checkAgainstOracle(m.templates, sketchresponses(test, bank), shifts, v, 'wrapped', [10 10]);
  % Odd-sized images: the centre of 21x21 is (11, 11), where the bars sit.
  odd = zeros(21, 21, 6);
  odd(2:21, 2:21, :) = test;
  m = sketchtrain(odd, [1 1 1 2 2 2], 'nOrient', 4, 'halfSizes', 3, 'numElements', 6, ...
                  'locShift', 1, 'readout', false);
  [~, ~, v] = sketchclassify(m, odd, 'shifts', shifts);
  checkAgainstOracle(m.templates, sketchresponses(odd, m.bank), shifts, v, 'odd size', [11 11]);
end

function checkAgainstOracle(templates, resp, shifts, v, what, centre)
  col = 0;
  for k = 1:numel(templates)
    t = templates{k};
    [~, at] = sketchscore_oracle(t, resp, 'placements', bsxfun(@plus, shifts, centre));
    for s = 1:size(shifts, 1)
      want = squeeze(at.values(s, :, :))';
      got = v(:, col + (1:t.count), s);
      assert(isequal(got, want), '%s: template %d, shift %s', what, k, mat2str(shifts(s, :)));
    end
    col = col + t.count;
  end
end

function templatesLearnedApart(imgs, labels, model)
% Templates learned one class at a time equal those learned together, and
% a read-out fitted on them equals the one fitted after learning.
  same = {'nOrient', 4, 'halfSizes', 3, 'numElements', 6, 'locShift', 1};
  t = cell(1, 2);
  for c = [2 1]
    m = sketchtrain(imgs, labels, same{:}, 'classes', c, 'readout', false);
    assert(isempty(m.readout) && isequal(m.classes, c), 'templates-only model');
    t(c) = m.templates;
    assert(sameElements(t{c}, model.templates{c}), 'class %d learned alone differs', c);
  end
  m = sketchtrain(imgs, labels, same{:}, 'templates', t, 'folds', 2, 'radius', 2);
  assert(isequal(m.readout, model.readout), 'read-out from given templates');
end

function same = sameElements(a, b)
  names = {'count', 'filter', 'x', 'y', 'response', 'sketch', 'bank', 'imageSize'};
  same = true;
  for j = 1:numel(names)
    same = same && isequal(a.(names{j}), b.(names{j}));
  end
end

function roundTrips(model)
  file = [tempname() '.mat'];
  cleanup = onCleanup(@() delete(file));
  save('-v7', file, 'model');
  loaded = load(file);
  assert(isequal(loaded.model, model), 'save -v7 / load changed the model');
  test = bars(8, 5);
  [l1, p1] = sketchclassify(model, test);
  [l2, p2] = sketchclassify(loaded.model, test);
  assert(isequal(l1, l2) && isequal(p1, p2), 'loaded model classifies differently');
end

function rejectsBadCalls(imgs, labels, model)
% Each bad call raises its id; the caller's arrays stay as they were.
  keepImgs = imgs;
  keepLabels = labels;
  keepModel = model;
  opts = {'nOrient', 4, 'halfSizes', 3, 'numElements', 2, 'locShift', 1};
  other = model;
  other.readout.weights = other.readout.weights(1:end - 1, :);
  t = model.templates;
  cases = {
    @() sketchtrain(imgs), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels(1:end - 1)), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, [labels(1:end - 1) NaN]), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, num2cell(labels)), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'classes', [1 3]), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'classes', [1 1]), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'classes', 1), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'lambda', [0.1 -1]), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'readout', 2), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'transform', 'cube'), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'folds', 0), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'noise', -0.1), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'noise', [0.1 0.2]), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'noise', Inf), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'noise', '0.1'), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'centre', -1), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'centre', 1.5), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'centre', 20), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'cells', -1), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'cells', 2.5), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'cells', 21), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'locShift', -1), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, opts{:}, 'halfSizes', 9), 'sketchtrain:imageTooSmall'
    @() sketchtrain(imgs, labels, opts{:}, 'templates', t(1)), 'sketchtrain:badArgument'
    @() sketchtrain(imgs(1:18, :, :), labels, 'templates', t), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, 'templates', {t{1}, struct('x', 1)}), 'sketchtrain:badArgument'
    @() sketchtrain(imgs, labels, 'numElement', 3), 'sketchtrain:unknownOption'
    @() sketchtrain({imgs(:, :, 1), 1}, [1 2]), 'sketchtrain:badImages'
    @() sketchclassify(model), 'sketchclassify:badArgument'
    @() sketchclassify(struct('classes', 1), imgs), 'sketchclassify:badArgument'
    @() sketchclassify(other, imgs), 'sketchclassify:badArgument'
    @() sketchclassify(setfield(model, 'centre', -2), imgs), 'sketchclassify:badArgument'
    @() sketchclassify(setfield(model, 'centre', 'yes'), imgs), 'sketchclassify:badArgument'
    @() sketchclassify(setfield(model, 'readout', setfield(model.readout, 'cells', -4)), imgs), ...
        'sketchclassify:badArgument'
    @() sketchclassify(setfield(model, 'readout', setfield(model.readout, 'cells', 3)), imgs), ...
        'sketchclassify:badArgument'
    @() sketchclassify(model, imgs(1:19, :, :)), 'sketchclassify:badArgument'
    @() sketchclassify(model, imgs, 'shifts', [0 0 0]), 'sketchclassify:badArgument'
    @() sketchclassify(model, imgs, 'shifts', [0.5 0]), 'sketchclassify:badArgument'
    @() sketchclassify(model, imgs, 'shifts', [0 0; -10 0]), 'sketchclassify:badArgument'
    @() sketchclassify(model, imgs, 'chunk', 0), 'sketchclassify:badArgument'
    @() sketchclassify(model, imgs, 'method', 'fast'), 'sketchclassify:badArgument'
    @() sketchclassify(model, imgs, 'shift', [0 0]), 'sketchclassify:unknownOption'
    @() sketchclassify(model, {}), 'sketchclassify:badImages'
  };
  for k = 1:size(cases, 1)
    try
      cases{k, 1}();
      error('test:noError', 'case %d (%s) raised no error', k, cases{k, 2});
    catch err
      assert(strcmp(err.identifier, cases{k, 2}), 'case %d: %s instead of %s (%s)', ...
             k, err.identifier, cases{k, 2}, err.message);
    end
  end
  assert(isequal(imgs, keepImgs) && isequal(labels, keepLabels) && isequal(model, keepModel), ...
         'a bad call changed the caller''s data');
end

function severalTemplatesPerClass()
% A class made of two kinds (upright and level bars) against the two
% diagonals: two templates per class, each class's own in order; the
% read-out and the plain best-template scores both tell the classes apart;
% the templates given back to sketchtrain give the same read-out.
  rand('twister', 3);
  n = 24;
  imgs = zeros(20, 20, n);
  labels = 1 + (mod(1:n, 4) >= 2);
  for k = 1:n
    im = 0.1 * rand(20);
    c = 10 + mod(k, 3) - 1;
    switch mod(k, 4)
      case 0
        im(4:16, c) = 1;
      case 1
        im(c, 4:16) = 1;
      case 2
        im(sub2ind([20 20], 4:16, 4:16)) = 1;
      otherwise
        im(sub2ind([20 20], 4:16, 16:-1:4)) = 1;
    end
    imgs(:, :, k) = im;
  end
  opts = {'nOrient', 4, 'halfSizes', 3, 'numElements', 4, 'locShift', 1, 'folds', 1, ...
          'templatesPerClass', 2};
  m = sketchtrain(imgs, labels, opts{:});
  assert(isequal(m.templateClass, [1 1 2 2]) && numel(m.templates) == 4, 'two templates per class');
  assert(isequal(sketchclassify(m, imgs), labels(:)), 'read-out with two templates per class');
  plain = sketchtrain(imgs, labels, opts{:}, 'readout', false);
  assert(isequal(sketchclassify(plain, imgs), labels(:)), 'best template of each class');
  again = sketchtrain(imgs, labels, opts{:}, 'templates', m.templates);
  assert(isequaln(again.readout, m.readout), 'read-out from the given templates');
  expect_error(@() sketchtrain(imgs, labels, opts{:}, 'templates', m.templates(1:2)), ...
               'sketchtrain:badArgument', 'two templates for two classes of two');
end
