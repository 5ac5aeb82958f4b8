function test_sketchlearn_latent()
% TEST_SKETCHLEARN_LATENT  sketchlearn from unaligned images ('search') and
% several templates per set ('mixture'): known placements found, the
% template of the aligned crops, a search template of more elements than
% the one returned, sizes within one step, an image without
% the object left out, a two-kind set split, bad options refused, and the
% plain call untouched.
  warning('off', 'sketchlearn:fewElements');
  findsKnownShifts();
  searchesWithMoreElements();
  leavesOutAnImageWithoutTheObject();
  findsSizesWithinOneStep();
  splitsTwoKinds();
  refusesBadOptions();
  plainCallUntouched();
end

function [imgs, crops] = shiftedL(shifts, side, frame)
% An L (a post, a foot, a short tick) pasted at whole-pixel shifts from the
% centre of SIDE-by-SIDE images, and the FRAME-sized crops centred on it.
  L = zeros(15, 11);
  L(:, 2) = 1;
  L(15, 2:10) = 1;
  L(3:7, 7) = 1;
  n = size(shifts, 1);
  imgs = zeros(side, side, n);
  crops = zeros(frame, frame, n);
  c = side / 2;                               % the L's centre at shift 0
  for k = 1:n
    imgs(c - 8 + shifts(k, 1) + (1:15), c - 6 + shifts(k, 2) + (1:11), k) = L;
    r = c + shifts(k, 1) - frame / 2 + (1:frame);
    q = c + shifts(k, 2) - frame / 2 + (1:frame);
    crops(:, :, k) = imgs(r, q, k);
  end
end

function opts = rigid()
% Rigid templates of small filters, which localise best (see sketchdetect).
  opts = {'halfSizes', [2 4], 'locShift', 0, 'orientShift', 0, 'threshold', 1, 'verbose', false};
end

function sameTemplate(a, b, what)
  for f = {'count', 'filter', 'x', 'y', 'response', 'sketch', 'scaleSketch', 'imageSize'}
    assert(isequal(a.(f{1}), b.(f{1})), '%s: %s differs from the aligned template''s', what, f{1});
  end
end

function findsKnownShifts()
% Whole-pixel shifts whose median is none, at scale 1: every L is found at
% its shift, the rounds converge, and the template is the one learned from
% the crops centred on each L, bit for bit. 'frame' given or by default
% (40 - 2 * 4 = 32) gives the same.
  r = rigid();
  shifts = [0 0; 3 -2; -2 3; 1 1; -3 -1; 2 -3; -1 2];
  [imgs, crops] = shiftedL(shifts, 40, 32);
  aligned = sketchlearn(crops, r{:});
  for frameOpt = {{}, {'frame', [32 32]}}
    t = sketchlearn(imgs, 'search', true, 'shiftRange', 4, r{:}, frameOpt{1}{:});
    assert(isequal(t.placement, [20 + shifts, ones(7, 1)]), 'placements %s', mat2str(t.placement));
    assert(t.converged && isempty(t.outliers) && isequal(size(t.placementScore), [7 1]));
    assert(isequal(t.imageSize, [32 32]) && t.moved(end) == 0 && numel(t.moved) == t.iterations);
    sameTemplate(t, aligned, 'shifted L');
  end
  % Started from the aligned template instead: the same placements.
  t = sketchlearn(imgs, 'search', true, 'shiftRange', 4, r{:}, 'init', aligned);
  assert(isequal(t.placement(:, 1:2), 20 + shifts), 'from init: %s', mat2str(t.placement));
  sameTemplate(t, aligned, 'from init');
end

function searchesWithMoreElements()
% The rounds search with up to 'searchElements' elements whatever
% 'numElements' is: the placements do not depend on it, and the template
% returned is the plain one of 'numElements' learned from the crops at
% those placements, bit for bit.
  r = rigid();
  shifts = [0 0; 3 -2; -2 3; 1 1; -3 -1; 2 -3; -1 2];
  [imgs, crops] = shiftedL(shifts, 40, 32);
  counts = [3 12];
  t = cell(1, 2);
  for k = 1:2
    t{k} = sketchlearn(imgs, 'search', true, 'shiftRange', 4, r{:}, 'numElements', counts(k));
    assert(isequal(t{k}.placement, [20 + shifts, ones(7, 1)]), 'numElements %d: placements %s', ...
           counts(k), mat2str(t{k}.placement));
    assert(t{k}.count == counts(k) && t{k}.options.numElements == counts(k) && ...
           t{k}.options.searchElements == 160);
    sameTemplate(t{k}, sketchlearn(crops, r{:}, 'numElements', counts(k)), ...
                 sprintf('numElements %d', counts(k)));
  end
  assert(isequal(t{1}.moved, t{2}.moved) && t{1}.iterations == t{2}.iterations);
  u = sketchlearn(imgs, 'search', true, 'shiftRange', 4, r{:}, 'numElements', 3, 'searchElements', 3);
  assert(u.options.searchElements == 3 && u.count == 3);
end

function leavesOutAnImageWithoutTheObject()
% An eighth image holds faint noise but no L: its best score is far below
% the others', so it is an outlier, and the template is that of the seven
% L's crops alone; with 'keepOutliers' it is learned from as well.
  r = rigid();
  shifts = [0 0; 3 -2; -2 3; 1 1; -3 -1; 2 -3; -1 2];
  [imgs, crops] = shiftedL(shifts, 40, 32);
  noise = mod((1:1600) * 7919, 101) / 101 * 0.2;
  imgs(:, :, 8) = reshape(noise, 40, 40);
  t = sketchlearn(imgs, 'search', true, 'shiftRange', 4, r{:});
  assert(isequal(t.outliers, 8), 'outliers %s, scores %s', mat2str(t.outliers), ...
         mat2str(t.placementScore', 3));
  assert(isequal(t.placement(1:7, 1:2), 20 + shifts));
  sameTemplate(t, sketchlearn(crops, r{:}), 'outlier left out');
  [k, p] = sketchlearn(imgs, 'search', true, 'shiftRange', 4, r{:}, 'keepOutliers', true);
  assert(isequal(k.outliers, 8) && numel(p) == 8, 'kept: %d images learned', numel(p));
  assert(~isequal(k.sketch, t.sketch), 'kept: the noise image changed nothing');
end

function findsSizesWithinOneStep()
% Rectangle outlines drawn at sizes 0.8 to 1.25 of a 17x13 outline, centred
% at whole-pixel shifts: each is found at the entry of 'scales' nearest to
% its size or at one next to it, and within a pixel and a half of its
% centre (a level's positions lie up to 1.25 pixels apart).
  r = rigid();
  g = [1 0.8 1.25 0.9 1.12 1 0.85 1.18 1.05];
  shifts = [0 0; 2 -2; -2 1; 1 2; -1 -2; 2 1; -2 -1; 0 2; 1 -1];
  scales = [0.8 0.9 1 1.12 1.25];
  imgs = zeros(48, 48, numel(g));
  [Y, X] = meshgrid(1:48, 1:48);
  for k = 1:numel(g)
    cx = 24 + shifts(k, 1);
    cy = 24 + shifts(k, 2);
    a = 8.5 * g(k);
    b = 6.5 * g(k);
    inside = @(h, w) abs(X - cx) <= h & abs(Y - cy) <= w;
    imgs(:, :, k) = double(inside(a, b) & ~inside(a - 1.5, b - 1.5));
  end
  t = sketchlearn(imgs, 'search', true, 'shiftRange', 3, 'scales', scales, 'frame', [30 30], ...
                  'maxIterations', 4, r{:});
  [~, found] = ismember(t.placement(:, 3)', scales);
  [~, nearest] = min(abs(bsxfun(@minus, log(scales'), log(g))), [], 1);
  assert(all(found > 0) && all(abs(found - nearest) <= 1), 'sizes %s for %s', ...
         mat2str(t.placement(:, 3)'), mat2str(g));
  err = max(abs(t.placement(:, 1:2) - (24 + shifts)), [], 2)';
  assert(all(err <= 1.5), 'centres off by %s', mat2str(err, 2));
end

function splitsTwoKinds()
% Upright bars and rings, four of each, moved a little and interleaved:
% two templates split them by kind, whatever the seed, and the assignment
% is the same call after call.
  imgs = zeros(24, 24, 8);
  [Y, X] = meshgrid(1:24, 1:24);
  for k = 1:4
    imgs(4:20, 10 + k, 2 * k - 1) = 1;
    r = hypot(X - 12.5, Y - 10.5 - k);
    imgs(:, :, 2 * k) = double(r < 6 & r > 4);
  end
  kind = repmat([1; 2], 4, 1);
  for seed = [0 1 5]
    [T, a] = sketchlearn(imgs, 'mixture', 2, 'seed', seed, 'halfSizes', [2 4], 'locShift', 1, ...
                         'orientShift', 0, 'threshold', 1, 'verbose', false);
    assert(iscell(T) && numel(T) == 2 && isequal(size(a), [8 1]));
    assert(isequal(a, kind) || isequal(a, 3 - kind), 'seed %d: assignment %s', seed, mat2str(a'));
    assert(isequal(T{1}.members, find(a == 1)) && isequal(T{2}.members, find(a == 2)));
    [~, again] = sketchlearn(imgs, 'mixture', 2, 'seed', seed, 'halfSizes', [2 4], 'locShift', 1, ...
                             'orientShift', 0, 'threshold', 1, 'verbose', false);
    assert(isequal(again, a), 'seed %d: another call split otherwise', seed);
  end
end

function refusesBadOptions()
  imgs = rand(30, 30, 4);
  t = sketchlearn(imgs, 'numElements', 2, 'verbose', false);
  t24 = sketchlearn(rand(24, 24, 2), 'numElements', 2, 'verbose', false);
  cases = {
    {'search', 2}
    {'search', true, 'shiftRange', -1}
    {'search', true, 'shiftRange', 1.5}
    {'search', true, 'scales', [1 -1]}
    {'search', true, 'scales', []}
    {'search', true, 'frame', [0 3]}
    {'search', true, 'frame', [30 30], 'init', t24}
    {'search', true, 'init', 3}
    {'search', true, 'searchOptions', {'scales', 1}}
    {'search', true, 'searchOptions', {'scaleSmoothing'}}
    {'search', true, 'responses', struct()}
    {'search', true, 'outlierCut', NaN}
    {'search', true, 'maxIterations', 0}
    {'search', true, 'keepOutliers', 'yes'}
    {'search', true, 'shiftRange', 15}
    {'search', true, 'warmStart', [2 -1]}
    {'search', true, 'warmStart', 3}
    {'search', true, 'searchElements', 0}
    {'search', true, 'searchElements', 2.5}
    {'searchElements', 50}
    {'warmStart', [0 0]}
    {'shiftRange', 2}
    {'seed', 3}
    {'mixture', 0}
    {'mixture', 9}
    {'mixture', 2, 'seed', -1}
    {'mixture', 2, 'init', t}
  };
  before = imgs;
  for k = 1:numel(cases)
    expect_error(@() sketchlearn(imgs, cases{k}{:}, 'verbose', false), 'sketchlearn:badArgument', k);
  end
  assert(isequal(imgs, before));
end

function plainCallUntouched()
% Without 'search' or 'mixture' a call is the one pursuit it always was: no
% field or option of the search, 'search', false changes nothing, and
% TEMPLATE.log holds the module's line per element with its response.
  imgs = zeros(40, 40, 6);
  for k = 1:6
    imgs(8:32, 18 + mod(k, 3), k) = 1;
    imgs(20, 10:30, k) = 0.5;
  end
  t = sketchlearn(imgs, 'numElements', 4, 'verbose', false);
  u = sketchlearn(imgs, 'numElements', 4, 'verbose', false, 'search', false);
  t.timing = [];
  u.timing = [];
  assert(isequal(t, u), '''search'', false changed the template');
  assert(~any(isfield(t, {'placement', 'outliers', 'members', 'iterations'})));
  assert(~any(isfield(t.options, {'search', 'shiftRange', 'mixture', 'seed'})));
  % The responses come whole from the module; the log prints them to six
  % decimals, as the module's own lines do.
  lines = regexp(t.log, 'average response = (\S+)', 'tokens');
  assert(numel(lines) == t.count);
  printed = evalc('sketchlearn(imgs, ''numElements'', 4, ''verbose'', true);');
  for k = 1:t.count
    assert(strcmp(lines{k}{1}, sprintf('%f', t.response(k))), 'line %d: %s', k, lines{k}{1});
  end
  assert(~isempty(strfind(printed, t.log)), 'the log is not what the module printed');
  assert(any(t.response ~= round(t.response * 1e6) / 1e6), 'responses rounded to six decimals');
end
