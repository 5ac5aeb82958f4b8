function [out, second] = learnlatent(images, opts, given, defaults, tStart, wantSecond)
% LEARNLATENT  SKETCHLEARN from unaligned images, or several templates from one set.
%   [TEMPLATE, PERIMAGE] = LEARNLATENT(IMAGES, OPTS, GIVEN, DEFAULTS, TSTART,
%   WANTSECOND) with OPTS.search true learns a template whose placement
%   (position within OPTS.shiftRange of the centre, and scale among
%   OPTS.scales) in each image is unknown; with OPTS.mixture k it learns k
%   templates and returns [T, ASSIGNMENT] instead (T a 1-by-k cell). Both
%   alternate, as SKETCHLEARN's help describes:
%     1. learn each template from the current crops of its images (the
%        outliers left out unless OPTS.keepOutliers);
%     2. find each template in every image (LEARNPLACE: SKETCHDETECT's own
%        pyramid and scores, restricted to the window around the centre),
%        or, without search, take the images as they are;
%     3. give each image to the template that fits it best (mixtures: the
%        highest mean transformed element value at the template's own
%        placement, ties to the lower template number; a template left
%        without images takes the worst-fitting one), move each template's
%        placements together so that their median offset from the centre is
%        none (recentre), re-crop there, and mark as outliers the images
%        whose placement score lies far below their template's others
%        (findOutliers);
%   until no assignment, placement or outlier changes, or OPTS.maxIterations
%   rounds; the first OPTS.warmStart(1) rounds learn with a location shift
%   of at least OPTS.warmStart(2). The start: the centred crops at scale 1,
%   or where OPTS.init (a template, or a cell of k templates) finds itself;
%   mixtures then split the crops by k-means (LEARNSEED) unless OPTS.init
%   gave templates.
%
%   Errors: sketchlearn:badArgument for bad or conflicting options; those
%   of LEARNPLAIN for the learning options.
%
%   Example (from SKETCHLEARN):
%     [t, p] = learnlatent(images, opts, given, defaults, tic, true);
%
%   See also: sketchlearn, learnplace, learnseed, learnplain.
  g = latentOptions(opts, given);
  [stack, unit, note] = sketchimagestack(images, 'sketchlearn');
  for i = 1:size(stack, 3)
    if unit(i) ~= 1
      stack(:, :, i) = stack(:, :, i) * unit(i);
    end
  end
  [SX, SY, n] = size(stack);
  if isempty(g.frame)
    g.frame = [SX SY] - 2 * g.shiftRange * g.search;
    if ~isempty(g.init)
      g.frame = double(g.init{1}.imageSize(:)');
    end
  end
  if any(g.frame < 1)
    error('sketchlearn:badArgument', ...
          ['sketchlearn: the %dx%d images leave no frame with ''shiftRange'' %d; give a ' ...
           'smaller ''shiftRange'' or a ''frame'''], SX, SY, g.shiftRange);
  end
  for j = 1:numel(g.init)
    if ~isequal(double(g.init{j}.imageSize(:)'), g.frame)
      error('sketchlearn:badArgument', ...
            'sketchlearn: ''init'' has a %dx%d frame but ''frame'' is %dx%d', ...
            g.init{j}.imageSize(1), g.init{j}.imageSize(2), g.frame(1), g.frame(2));
    end
  end
  if g.k > n
    error('sketchlearn:badArgument', 'sketchlearn: ''mixture'' is %d but there are only %d images', ...
          g.k, n);
  end
  % The centre of the frame in the images: the centred crop's. The search
  % keeps a margin around each cut for moving it back (recentre).
  g.centre = floor(([SX SY] - g.frame) / 2) + ceil(g.frame / 2);
  g.margin = ceil(g.shiftRange / min(g.scales)) + 1;
  g.verbose = ~isequal(opts.verbose, false) && ~isequal(opts.verbose, 0);
  if g.verbose && ~isempty(note)
    learnsay(note);
  end

  % Where each image starts: centred at scale 1, or where the given
  % templates fit best. A placement's key is [level x y]: the entry of
  % 'scales' and the position on that pyramid level (level 0: the images as
  % they are, without search).
  k = g.k;
  crops = centredCrops(stack, g);
  one = find(g.scales == 1, 1);
  if isempty(one) || ~g.search
    one = 0;
  end
  key = repmat([one g.centre], n, 1);
  place = [repmat(g.centre, n, 1), ones(n, 1)];
  score = nan(n, 1);
  P = repmat({place}, 1, k);
  S = repmat({score}, 1, k);
  if isempty(g.init)
    assign = ones(n, 1);
    if k > 1
      assign = nonEmpty(learnseed(crops, k, g.seed), k);
    end
  else
    [fit, P, S, C, K, R] = placeAll(g.init, stack, g, n, {});
    assign = fillEmpty(firstBest(fit), fit, k);
    [~, score] = pick(assign, P, S, C, K);
    [P, C, K] = recentre(P, S, C, K, R, assign, findOutliers(score, assign, k, g), g);
    [place, score, crops, key] = pick(assign, P, S, C, K);
  end
  outliers = findOutliers(score, assign, k, g);

  % The learning options, settled once on the first crops so that every
  % round learns with the same bank: the notes of those settings are shown
  % once, and later rounds repeat no warning.
  [lo, lgiven] = learningOptions(opts, given, defaults, crops, g);
  % The rounds search with a template of up to 'searchElements' elements;
  % the template returned is learned with 'numElements' from the last
  % crops. A rigid template's score of a single image is noisy, and more
  % elements pin the placement better than the caller's count may.
  final = lo;
  if g.search
    lo.numElements = max(lo.numElements, g.searchElements);
  end
  % The first rounds learn templates that tolerate the start's misplacements.
  warm = lo;
  warm.locShift = max(lo.locShift, g.warmLocShift);
  quietWarnings = [];
  templates = cell(1, k);
  moved = zeros(1, 0);
  changed = zeros(1, 0);
  converged = false;
  it = 0;
  perImage = [];
  while it < g.maxIterations
    it = it + 1;
    learned = cell(1, k);
    for j = 1:k
      use = assign == j & (g.keepOutliers | ~outliers);
      if ~any(use)
        use = assign == j;                 % a template of outliers alone learns from them
      end
      learned{j} = crops(:, :, use);
      settings = lo;
      if it <= g.warmRounds
        settings = warm;
      end
      [templates{j}, p] = learnplain(learned{j}, settings, lgiven, defaults, tic, ...
                                     wantSecond && k == 1);
      if k == 1
        perImage = p;
      end
      if isempty(quietWarnings)
        quietWarnings = silence({'sketchlearn:fewElements', 'sketchlearn:smallArea'});
      end
    end
    if k == 1 && templates{1}.count == 0
      moved(it) = 0;                        % nothing to search with: the placements stay
      changed(it) = 0;
      break;
    end
    [fit, P, S, C, K, R] = placeAll(templates, stack, g, n, learned);
    newAssign = fillEmpty(firstBest(fit), fit, k);
    [~, newScore] = pick(newAssign, P, S, C, K);
    newOutliers = findOutliers(newScore, newAssign, k, g);
    [P, C, K] = recentre(P, S, C, K, R, newAssign, newOutliers, g);
    [newPlace, newScore, newCrops, newKey] = pick(newAssign, P, S, C, K);
    moved(it) = nnz(any(newKey ~= key, 2));
    changed(it) = nnz(newAssign ~= assign);
    outChanged = ~g.keepOutliers && any(newOutliers ~= outliers);
    if g.verbose
      report(it, moved(it), changed(it), newAssign, newOutliers, g, n);
    end
    assign = newAssign;
    place = newPlace;
    score = newScore;
    crops = newCrops;
    key = newKey;
    outliers = newOutliers;
    if moved(it) == 0 && changed(it) == 0 && ~outChanged && it > g.warmRounds
      converged = true;
      break;
    end
  end
  if lo.numElements ~= final.numElements
    for j = 1:k
      use = assign == j & (g.keepOutliers | ~outliers);
      if ~any(use)
        use = assign == j;
      end
      [templates{j}, p] = learnplain(crops(:, :, use), final, lgiven, defaults, tic, ...
                                     wantSecond && k == 1);
      if k == 1
        perImage = p;
      end
    end
  end
  clear quietWarnings;

  total = toc(tStart);
  for j = 1:k
    t = templates{j};
    t.options = final;
    t.options.bank = [];
    t.options.pairs = [];
    t.options.search = g.search;
    t.options.shiftRange = g.shiftRange;
    t.options.scales = g.scales;
    t.options.frame = g.frame;
    t.options.init = [];
    t.options.maxIterations = g.maxIterations;
    t.options.outlierCut = g.outlierCut;
    t.options.keepOutliers = g.keepOutliers;
    t.options.searchOptions = g.searchOptions;
    t.options.searchElements = g.searchElements;
    t.options.mixture = opts.mixture;
    t.options.seed = g.seed;
    t.options.verbose = opts.verbose;
    if g.search
      if k == 1
        t.placement = place;
        t.placementScore = score;
      else
        t.placement = P{j};
        t.placementScore = S{j};
      end
      t.outliers = find(outliers & assign == j);
    end
    if k > 1
      t.members = find(assign == j);
    end
    t.iterations = it;
    t.converged = converged;
    t.moved = moved;
    if k > 1
      t.changed = changed;
    end
    t.timing.total = total;
    templates{j} = t;
  end
  if isempty(opts.mixture)
    out = templates{1};
    second = perImage;
  else
    out = templates;
    second = assign;
  end
end

function g = latentOptions(opts, given)
% The options of the alternation, checked; the learning options are
% checked by LEARNCHECKS when the first template is learned.
  g = struct();
  g.search = sketchcheckoption(opts.search, 'sketchlearn', 'search', 'flag');
  g.k = 1;
  if ~isempty(opts.mixture)
    g.k = sketchcheckoption(opts.mixture, 'sketchlearn', 'mixture', 'whole', 1);
  end
  if ~isempty(opts.responses)
    error('sketchlearn:badArgument', ...
          ['sketchlearn: ''responses'' cannot be reused with ''search'' or ''mixture'': the ' ...
           'images are cropped anew in every round']);
  end
  g.shiftRange = sketchcheckoption(opts.shiftRange, 'sketchlearn', 'shiftRange', 'whole', 0);
  sc = opts.scales;
  if ~isnumeric(sc) || ~isreal(sc) || isempty(sc) || ~isvector(sc) || any(~isfinite(sc)) || any(sc <= 0)
    error('sketchlearn:badArgument', 'sketchlearn: ''scales'' must be a vector of positive numbers');
  end
  g.scales = double(sc(:)');
  if ~g.search && (given.shiftRange || given.scales || given.searchOptions || given.frame || ...
                   given.warmStart || given.searchElements)
    error('sketchlearn:badArgument', ...
          ['sketchlearn: ''shiftRange'', ''scales'', ''frame'', ''searchOptions'', ''warmStart'' and ' ...
           '''searchElements'' need ''search'', true']);
  end
  g.frame = opts.frame;
  if ~isempty(g.frame)
    f = g.frame;
    if ~isnumeric(f) || ~isreal(f) || numel(f) ~= 2 || any(~isfinite(f(:))) || any(f(:) ~= round(f(:))) || ...
       any(f(:) < 1)
      error('sketchlearn:badArgument', 'sketchlearn: ''frame'' must be [sx sy], two whole numbers >= 1');
    end
    g.frame = double(f(:)');
  end
  g.init = opts.init;
  if ~isempty(g.init)
    if ~iscell(g.init)
      g.init = {g.init};
    end
    if numel(g.init) ~= g.k
      error('sketchlearn:badArgument', ...
            'sketchlearn: ''init'' must be a template, or a cell of one template per mixture component (%d)', ...
            g.k);
    end
    for j = 1:numel(g.init)
      sketchchecktemplate(g.init{j}, 'sketchlearn', sprintf('''init'' template %d', j), true);
    end
  end
  g.maxIterations = sketchcheckoption(opts.maxIterations, 'sketchlearn', 'maxIterations', 'whole', 1);
  c = opts.outlierCut;
  if ~isnumeric(c) || ~isreal(c) || ~isscalar(c) || isnan(c) || c < 0
    error('sketchlearn:badArgument', 'sketchlearn: ''outlierCut'' must be a number >= 0 (Inf: none)');
  end
  g.outlierCut = double(c);
  g.keepOutliers = sketchcheckoption(opts.keepOutliers, 'sketchlearn', 'keepOutliers', 'flag');
  so = opts.searchOptions;
  if ~iscell(so) || mod(numel(so), 2) ~= 0 || ~all(cellfun(@ischar, so(1:2:end)))
    error('sketchlearn:badArgument', ...
          'sketchlearn: ''searchOptions'' must be a cell of sketchdetect name-value pairs');
  end
  names = lower(so(1:2:end));
  for bad = {'scales', 'maxdetections', 'threshold', 'overlap'}
    if any(strcmp(names, bad{1}))
      error('sketchlearn:badArgument', ...
            'sketchlearn: ''searchOptions'' must not set ''%s'': the search sets it', bad{1});
    end
  end
  g.searchOptions = so(:)';
  % 'weights', 'trained': weights trained anew for each round's template.
  g.trained = 0;
  w = find(strcmp(names, 'weights'), 1, 'last');
  if ~isempty(w) && ischar(so{2 * w}) && strcmpi(so{2 * w}, 'trained')
    g.trained = 2 * w;
  end
  % The scoring options that also rank the templates of a mixture.
  g.scoring = {};
  for j = 1:2:numel(so)
    if any(strcmpi(so{j}, {'transform', 'level'}))
      g.scoring(end + 1:end + 2) = so(j:j + 1);
    end
  end
  g.seed = sketchcheckoption(opts.seed, 'sketchlearn', 'seed', 'whole', 0);
  g.searchElements = sketchcheckoption(opts.searchElements, 'sketchlearn', 'searchElements', 'whole', 1);
  g.warmRounds = 0;
  g.warmLocShift = 0;
  if g.search
    w = opts.warmStart;
    if ~isnumeric(w) || ~isreal(w) || numel(w) ~= 2 || any(~isfinite(w(:))) || any(w(:) ~= round(w(:))) || ...
       any(w(:) < 0)
      error('sketchlearn:badArgument', ...
            'sketchlearn: ''warmStart'' must be [rounds locShift], two whole numbers >= 0');
    end
    g.warmRounds = min(double(w(1)), g.maxIterations - 1);   % the last round is never warm
    g.warmLocShift = double(w(2));
  end
  if g.seed >= 2147483646
    error('sketchlearn:badArgument', 'sketchlearn: ''seed'' must be below 2^31 - 2');
  end
end

function [lo, lgiven] = learningOptions(opts, given, defaults, crops, g)
% OPTS as a plain call on the first crops would settle them, with the bank
% and its pair kernels made once for every round.
  lo = opts;
  lo.search = false;
  lo.mixture = [];
  lo.init = [];
  s = learnchecks(crops, opts, given, defaults);
  if g.verbose
    for k = 1:numel(s.notes)
      learnsay(s.notes{k});
    end
  end
  lo.halfSizes = s.opts.halfSizes;
  lo.locShift = s.opts.locShift;
  lo.bank = s.bank;
  if isempty(opts.pairs)
    lo.pairs = sketchcorr(s.bank);
  end
  lo.verbose = false;
  lgiven = given;
  lgiven.bank = true;
  lgiven.locShift = true;
end

function [fit, P, S, C, K, R] = placeAll(templates, stack, g, n, learned)
% Every template placed in every image (LEARNPLACE), or the images taken as
% they are without search: placements P, scores S, crops C and keys K per
% template, and, for mixtures, each image's fit to each template. With
% 'weights', 'trained' in the search options, each template searches with
% the weights SKETCHSCOREWEIGHTS gives it on the crops it was learned from
% (LEARNED{j}; none for the 'init' templates, which search with plain
% weights).
  k = numel(templates);
  fit = zeros(n, k);
  P = cell(1, k);
  S = cell(1, k);
  C = cell(1, k);
  K = cell(1, k);
  R = cell(1, k);
  shared = [];
  for j = 1:k
    if g.search
      gj = g;
      if g.trained
        w = 'plain';
        if ~isempty(learned) && templates{j}.count > 0
          w = sketchscoreweights(templates{j}, learned{j}, g.scoring{:});
        end
        gj.searchOptions{g.trained} = w;
      end
      [P{j}, S{j}, C{j}, K{j}, R{j}] = learnplace(templates{j}, stack, gj);
      if k > 1
        fit(:, j) = meanValue(templates{j}, cut(C{j}, K{j}(:, 1), zeros(n, 2), g), g);
      end
    else
      P{j} = [repmat(g.centre, n, 1), ones(n, 1)];
      S{j} = nan(n, 1);
      C{j} = stack;
      K{j} = repmat([0 g.centre], n, 1);
      if k > 1
        % The images' maps, made once for every template of the bank.
        if isempty(shared) || ~sketchsamebank(shared.bank, templates{j}.bank)
          shared = struct('bank', templates{j}.bank, 'resp', ...
                          sketchresponses(stack, templates{j}.bank, 'normalize', ...
                                          logical(templates{j}.options.normalize)));
        end
        fit(:, j) = meanValue(templates{j}, shared.resp, g);
      end
    end
  end
end

function [P, C, K] = recentre(P, S, W, K, R, assign, outliers, g)
% After a search: each template's placements moved together, in scale and
% in position, so that the median of its images' levels (the outliers left
% out) is the level of scale 1 and the median offset of their centres from
% the images' centre is none, both rounded toward zero (rounded to the
% nearest, a median half way would flip back and forth from round to
% round); the crops are cut there from the wide cuts W. A template is free
% to learn its object at any place and size in its frame, and an
% off-centre or off-size template would find the objects at an offset,
% pushing those on one side out of the search window or the scales; moving
% every placement of a template by the same amount changes nothing but
% where the frame sits. Without search, the cuts are the crops.
  C = W;
  if ~g.search
    return;
  end
  one = find(g.scales == 1, 1);
  nLevel = numel(g.scales);
  for j = 1:numel(P)
    found = K{j}(:, 1) > 0;
    m = assign == j & found & ~outliers;
    if ~any(m)
      m = found;
    end
    if ~any(m)
      C{j} = zeros(g.frame(1), g.frame(2), numel(found));
      continue;
    end
    dk = 0;
    if ~isempty(one)
      dk = fix(median(K{j}(m, 1) - one));
    end
    d = fix(median(P{j}(m, 1:2) - repmat(g.centre, nnz(m), 1), 1));
    level = K{j}(:, 1);
    level(found) = min(max(level(found) - dk, 1), nLevel);
    e = zeros(numel(found), 2);
    for i = find(found(:)')
      s = g.scales(level(i));
      e(i, :) = round(d / s);
      K{j}(i, :) = [level(i), R{j}(i, level(i), 1) - e(i, 1), R{j}(i, level(i), 2) - e(i, 2)];
      P{j}(i, :) = [(K{j}(i, 2:3) - 0.5) * s + 0.5, s];
    end
    C{j} = cut(W{j}, level, e, g);
  end
end

function crops = cut(W, level, e, g)
% The frame-sized crops of the wide cuts W at each image's level, moved by
% e(i, :) level pixels (zero crops where nothing was found).
  n = size(W, 4);
  M = g.margin;
  crops = zeros(g.frame(1), g.frame(2), n);
  for i = 1:n
    if level(i) < 1
      continue;
    end
    a = max(-M, min(M, e(i, :)));
    crops(:, :, i) = W(M - a(1) + (1:g.frame(1)), M - a(2) + (1:g.frame(2)), level(i), i);
  end
end

function a = firstBest(fit)
% The best-fitting template of each image; ties go to the lower number.
  [~, a] = max(fit, [], 2);
end

function [place, score, crops, key] = pick(assign, P, S, C, K)
  n = numel(assign);
  place = zeros(n, 3);
  score = zeros(n, 1);
  crops = zeros(size(C{1}));
  key = zeros(n, 3);
  for i = 1:n
    j = assign(i);
    place(i, :) = P{j}(i, :);
    score(i) = S{j}(i);
    crops(:, :, i) = C{j}(:, :, i);
    key(i, :) = K{j}(i, :);
  end
end

function v = meanValue(t, r, g)
% The template's score of each crop (or of the maps R of the crops) at the
% frame's centre, divided by its number of elements: a template with more
% elements would otherwise win by its length alone. No element: -Inf.
  if ~isstruct(r)
    r = sketchresponses(r, t.bank, 'normalize', logical(t.options.normalize));
  end
  n = size(r.energyMap, 1);
  if t.count == 0
    v = -Inf(n, 1);
    return;
  end
  [~, at] = sketchscoremap(t, r, 'placements', ceil(t.imageSize / 2), g.scoring{:});
  v = reshape(at.score, [], 1) / t.count;
  v(isnan(v)) = -Inf;
end

function assign = nonEmpty(assign, k)
% A split with an empty part (identical images give the k-means start
% fewer distinct centres than k): each empty part, the lowest-numbered
% first, takes the last image of the largest part (ties: the lowest part),
% while one has two images or more.
  for j = 1:k
    counts = accumarray(assign(:), 1, [k 1]);
    if counts(j) > 0
      continue;
    end
    [most, from] = max(counts);
    if most < 2
      break;
    end
    assign(find(assign == from, 1, 'last')) = j;
  end
end

function assign = fillEmpty(assign, fit, k)
% A template no image chose takes the image that fits its own template
% worst (lowest fit, from a template of two images or more; ties: the first
% image), so that every template keeps learning; the lowest-numbered empty
% template first.
  n = numel(assign);
  for j = 1:k
    if any(assign == j)
      continue;
    end
    counts = accumarray(assign, 1, [k 1]);
    can = find(counts(assign) > 1);
    if isempty(can)
      continue;
    end
    own = fit(sub2ind([n k], can, assign(can)));
    own(isnan(own)) = -Inf;
    [~, w] = min(own);
    assign(can(w)) = j;
  end
end

function out = findOutliers(score, assign, k, g)
% Placement scores far below those of the template's other images: below
% median - outlierCut * spread, the spread being the robust standard
% deviation 1.4826 * MAD but at least a tenth of |median|, so that tiny
% differences among images that all fit well (border effects, rounding)
% mark nobody. Images where nothing was found (-Inf) are outliers as soon
% as the template has three images or more.
  out = false(size(score));
  if ~g.search || ~isfinite(g.outlierCut)
    return;
  end
  for j = 1:k
    m = find(assign == j & ~isnan(score));
    if numel(m) < 3
      continue;
    end
    v = score(m);
    fin = isfinite(v);
    mid = median(v(fin));
    spread = max(1.4826 * median(abs(v(fin) - mid)), 0.1 * abs(mid));
    out(m) = ~fin | (spread > 0 & v < mid - g.outlierCut * spread);
  end
end

function crops = centredCrops(stack, g)
  [SX, SY, n] = size(stack);
  crops = zeros(g.frame(1), g.frame(2), n);
  rowIdx = g.centre(1) - ceil(g.frame(1) / 2) + (1:g.frame(1));
  colIdx = g.centre(2) - ceil(g.frame(2) / 2) + (1:g.frame(2));
  okr = rowIdx >= 1 & rowIdx <= SX;
  okc = colIdx >= 1 & colIdx <= SY;
  crops(okr, okc, :) = stack(rowIdx(okr), colIdx(okc), :);
end

function report(it, moved, changed, assign, outliers, g, n)
  if g.k > 1
    sizes = accumarray(assign, 1, [g.k 1])';
    line = sprintf('round %d: %d of %d assignments changed, template sizes %s', it, changed, n, ...
                   mat2str(sizes));
    if g.search
      line = sprintf('%s, %d placements moved', line, moved);
    end
  else
    line = sprintf('round %d: %d of %d placements moved', it, moved, n);
  end
  if g.search
    line = sprintf('%s, %d outlier(s)', line, nnz(outliers));
  end
  learnsay(line);
end

function restore = silence(ids)
  state = cellfun(@(id) warning('query', id), ids);
  for j = 1:numel(ids)
    warning('off', ids{j});
  end
  restore = onCleanup(@() warning(state));
end
