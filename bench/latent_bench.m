function latent_bench(outDir, classes, nTestPerClass, nMix)
% LATENT_BENCH  Learning from unaligned images and several templates per class.
%   LATENT_BENCH(OUTDIR, CLASSES, NTESTPERCLASS, NMIX) runs two measurements
%   on Fashion-MNIST and writes OUTDIR/latent.txt, OUTDIR/latent.png and
%   OUTDIR/latent_mixture.mat (features and labels for the k-means baseline
%   of latent_kmeans.py).
%
%   Unaligned learning: for each class of CLASSES (0-based labels [0:9]), 25
%   training items are pasted at random places (+-8 px) and sizes (0.8 to
%   1.25, log-uniform) into cluttered 48x48 canvases (clutter: three other
%   training items, faint, at random places and sizes, as in the
%   localisation bench). SKETCHLEARN with 'search' learns the class's
%   template from those canvases with no alignment given; a canvas counts as
%   placed when the found placement lies within 2 px of the item's centre
%   and within one step of 'scales' of its size. The class's template is
%   then run by SKETCHDETECT on NTESTPERCLASS test canvases made the same
%   way from test items, beside the template learned from the same 25
%   canvases cut at the true placements (the aligned upper bound); an item
%   counts as found within 4 px and one scale step, as in the localisation
%   bench. SKETCHLEARN's defaults search with a template of up to 160
%   elements ('searchElements') and return one of the 40 asked for: 70% of
%   the canvases placed (placed*) and 80% of the test items found (latent*),
%   against 62% and 78% when the rounds searched with the 40-element
%   template itself; the aligned templates find 87%. SKETCHLEARN's help
%   lists the other choices measured here (training canvases only).
%   Beside placed*, its bound: a 160-element template learned from the
%   canvases cut at the true placements, searching those same canvases as
%   the rounds do (bound*: 77%), and the same for the items alone, pasted at
%   the same places and sizes without clutter (clean*: 79%). The items of a
%   class differ in shape by more than 2 px and a step allow, clutter or
%   not.
%
%   Several templates: sandals, sneakers and ankle boots (labels 5, 7, 9)
%   merged into one class; SKETCHLEARN with 'mixture', 3 splits NMIX items of
%   each (from the test set: sketchlearn's defaults split 60 training items
%   of each best among the defaults, rigid small filters, 20 elements and
%   seeds 1 and 2) and the split's purity is reported; the HOG k-means
%   baseline is run on the same images by latent_kmeans.py.
%
%   Example:
%     latent_bench('out/bench', [0 7], 20, 40);
%
%   See also: sketchlearn, sketchdetect.
  if nargin < 2 || isempty(classes)
    classes = 0:9;
  end
  if nargin < 3
    nTestPerClass = 20;
  end
  if nargin < 4
    nMix = 60;
  end
  warning('off', 'sketchlearn:smallArea');
  warning('off', 'sketchlearn:fewElements');
  [trainImg, trainLab] = fashion_items('train', 3000);
  [testImg, testLab] = fashion_items('test', 3000);

  side = 48;
  R = 8;
  scales = [0.8 0.9 1 1.12 1.25];
  step = log2(1.25 / 0.8) / 4;             % one step of 'scales', in octaves
  frame = [side side] - 2 * R;
  learnOpts = {'threshold', 1, 'locShift', 0, 'orientShift', 0, 'halfSizes', [2 4], ...
               'verbose', false};
  nTrain = 25;
  fid = fopen(fullfile(outDir, 'latent.txt'), 'w');
  say(fid, 'Learning from unaligned canvases: %d per class, 48x48, items at +-%d px and sizes 0.8-1.25', ...
      nTrain, R);
  say(fid, '%-7s %9s %9s %9s %9s %7s %7s %9s %9s %9s %8s', 'class', 'placed', 'placed*', 'bound*', ...
      'clean*', 'rounds', 'outl.', 'latent', 'latent*', 'aligned', 's/class');
  rand('state', 11); %#ok<RAND>
  order = randperm(size(trainImg, 3));
  testOrder = randperm(size(testImg, 3));
  results = zeros(numel(classes), 7);
  examples = {};
  for ci = 1:numel(classes)
    c = classes(ci);
    t0 = tic;
    sel = find(trainLab == c, nTrain);
    [canvases, truth] = makeCanvases(trainImg(:, :, sel), trainImg(:, :, order), side, R, 3);
    t = sketchlearn(canvases, 'search', true, 'shiftRange', R, 'scales', scales, learnOpts{:});
    aligned = alignedCrops(canvases, truth, frame);
    ta = sketchlearn(aligned, learnOpts{:});
    [placed, placedGauge] = judgePlacements(t.placement, truth, step);
    % The bound: a template of the rounds' size learned from the true crops,
    % searching the canvases it was learned from, with clutter and without
    % (the same items at the same places and sizes, nothing else).
    searchOpts = [learnOpts, {'numElements', 160}];
    [~, bound] = judgePlacements(searchPlacements(sketchlearn(aligned, searchOpts{:}), canvases, ...
                                                  scales, R), truth, step);
    clean = zeros(size(canvases));
    for i = 1:nTrain
      clean(:, :, i) = paste(trainImg(:, :, sel(i)), truth(i, 3), side, truth(i, 1), truth(i, 2));
    end
    [~, boundClean] = judgePlacements(searchPlacements(sketchlearn(alignedCrops(clean, truth, frame), ...
                                                                   searchOpts{:}), clean, scales, R), ...
                                      truth, step);

    tsel = find(testLab == c, nTestPerClass);
    [tests, ttruth] = makeCanvases(testImg(:, :, tsel), testImg(:, :, testOrder), side, R, 3);
    % Where the learned frame's centre sits on the items, measured on the
    % training canvases: the median offset of the placements from the truth
    % (in pixels, and in octaves of size).
    offset = [median(t.placement(:, 1:2) - truth(:, 1:2), 1), ...
              median(log2(t.placement(:, 3)) - log2(truth(:, 3)))];
    foundL = false(nTestPerClass, 2);
    foundA = false(nTestPerClass, 1);
    for n = 1:numel(tsel)
      det = sketchdetect(t, tests(:, :, n), 'scales', 1 ./ scales, 'maxDetections', 1);
      foundL(n, 1) = found(det, ttruth(n, :), step, [0 0 0]);
      foundL(n, 2) = found(det, ttruth(n, :), step, offset);
      foundA(n) = found(sketchdetect(ta, tests(:, :, n), 'scales', 1 ./ scales, 'maxDetections', 1), ...
                        ttruth(n, :), step, [0 0 0]);
    end
    results(ci, :) = [mean(placed), mean(placedGauge), mean(bound), mean(boundClean), mean(foundL, 1), ...
                      mean(foundA)];
    say(fid, '%-7d %8.1f%% %8.1f%% %8.1f%% %8.1f%% %7d %7d %8.1f%% %8.1f%% %8.1f%% %8.1f', c, ...
        100 * results(ci, 1:4), t.iterations, numel(t.outliers), 100 * results(ci, 5:7), toc(t0));
    if numel(examples) < 4
      examples{end + 1} = {canvases(:, :, 1:4), t.placement(1:4, :), truth(1:4, :), t, frame}; %#ok<AGROW>
    end
  end
  avg = 100 * mean(results, 1);
  say(fid, '%-7s %8.1f%% %8.1f%% %8.1f%% %8.1f%% %7s %7s %8.1f%% %8.1f%% %8.1f%%', 'all', avg(1:4), ...
      ' ', ' ', avg(5:7));
  say(fid, ['placed: training canvases whose found placement lies within 2 px and one scale step ' ...
            'of the truth; placed*: the same after removing the class''s median offset (where the ' ...
            'learned frame sits on the items is free)']);
  say(fid, ['bound*, clean*: placed* of a template learned from the same canvases cut at the true ' ...
            'placements (as many elements as the rounds search with), searching those canvases as ' ...
            'the rounds do; clean*: the same items at the same places and sizes without clutter']);
  say(fid, ['latent, latent*, aligned: test canvases whose best detection lies within 4 px and one ' ...
            'scale step; the template learned with search (latent* with the training median offset ' ...
            'removed), and the template learned from the same canvases cut at the true placements']);
  drawExamples(fullfile(outDir, 'latent.png'), examples);

  % Several templates for one merged class.
  merged = [5 7 9];
  imgs = zeros(28, 28, 0);
  lab = zeros(0, 1);
  for c = merged
    idx = find(testLab == c, nMix);
    imgs = cat(3, imgs, testImg(:, :, idx));
    lab = [lab; c * ones(numel(idx), 1)]; %#ok<AGROW>
  end
  t0 = tic;
  [T, assign] = sketchlearn(imgs, 'mixture', 3, 'seed', 0, 'verbose', false);
  pm = purity(assign, lab);
  say(fid, '');
  say(fid, 'Several templates: sandal, sneaker, ankle boot merged (%d test items each), k = 3', nMix);
  say(fid, '%-34s %8s %8s %8s', 'split', 'purity', 'rounds', 'seconds');
  say(fid, '%-34s %7.1f%% %8d %8.1f', 'sketch template mixture', 100 * pm, T{1}.iterations, toc(t0));
  fclose(fid);
  hogImages = imgs; %#ok<NASGU>
  save('-v7', fullfile(outDir, 'latent_mixture.mat'), 'hogImages', 'lab', 'assign');
end

function say(fid, varargin)
  line = sprintf(varargin{:});
  fprintf(fid, '%s\n', line);
  fprintf('latent: %s\n', line);
end

function [canvases, truth] = makeCanvases(items, clutter, side, R, nClutter)
% Each item pasted into its own cluttered canvas at a random place and size;
% TRUTH(n, :) = [x y g]: the canvas position of the item's pixel (14, 14)
% and its size factor.
  n = size(items, 3);
  canvases = zeros(side, side, n);
  truth = zeros(n, 3);
  next = 1;
  for i = 1:n
    canvas = zeros(side);
    for k = 1:nClutter
      g = 2 ^ (rand - 0.5);
      canvas = max(canvas, 0.35 * paste(clutter(:, :, next), g, side, 1 + rand * side, 1 + rand * side));
      next = next + 1;
    end
    g = 2 ^ (log2(0.8) + rand * log2(1.25 / 0.8));
    cx = side / 2 + (2 * rand - 1) * R;
    cy = side / 2 + (2 * rand - 1) * R;
    canvases(:, :, i) = max(canvas, paste(items(:, :, i), g, side, cx, cy));
    truth(i, :) = [cx cy g];
  end
end

function canvas = paste(item, g, side, cx, cy)
% ITEM resized by G, its pixel (14, 14) at (cx, cy) of a SIDE-by-SIDE canvas.
  [Y, X] = meshgrid(1:side, 1:side);
  u = (X - cx) / g + 14;
  w = (Y - cy) / g + 14;
  canvas = interp2(item, w, u, 'linear', 0);
end

function crops = alignedCrops(canvases, truth, frame)
% Each canvas resampled so that its item sits at size 1 with pixel (14, 14)
% on the frame's centre ceil(frame / 2): blurred first where it shrinks.
  n = size(canvases, 3);
  crops = zeros(frame(1), frame(2), n);
  c = ceil(frame / 2);
  [V, U] = meshgrid(1:frame(2), 1:frame(1));
  for i = 1:n
    im = canvases(:, :, i);
    g = truth(i, 3);
    if g > 1
      sigma = 0.5 * sqrt(g ^ 2 - 1);
      r = ceil(3 * sigma);
      k = exp(-(-r:r) .^ 2 / (2 * sigma ^ 2));
      k = k / sum(k);
      im = conv2(k, k, im, 'same');
    end
    X = truth(i, 1) + (U - c(1)) * g;
    Y = truth(i, 2) + (V - c(2)) * g;
    crops(:, :, i) = interp2(im, Y, X, 'linear', 0);
  end
end

function place = searchPlacements(t, canvases, scales, R)
% Where T is found in each canvas by sketchlearn's search: the best score of
% the levels of SCALES (searched with one more level beyond each end, whose
% scores the neighbours share) whose centre lies within R px of the
% canvases' centre, in x and in y.
  side = size(canvases, 1);
  centre = floor((side - t.imageSize(1)) / 2) + ceil(t.imageSize(1) / 2);
  searched = [scales(1) ^ 2 / scales(2), scales, scales(end) ^ 2 / scales(end - 1)];
  place = zeros(size(canvases, 3), 3);
  for i = 1:size(canvases, 3)
    [~, info] = sketchdetect(t, canvases(:, :, i), 'scales', 1 ./ searched, 'maxDetections', 0);
    best = -Inf;
    for k = 1:numel(scales)
      s = scales(k);
      map = info.maps{k + 1};
      px = window(centre, R, s, size(map, 1));
      py = window(centre, R, s, size(map, 2));
      sub = map(px, py);
      [v, j] = max(sub(:));
      if ~isempty(v) && v > best
        [a, b] = ind2sub(size(sub), j);
        best = v;
        place(i, :) = [(px(a) - 0.5) * s + 0.5, (py(b) - 0.5) * s + 0.5, s];
      end
    end
  end
end

function p = window(c, R, s, n)
% Level positions (image position (p - 0.5) * s + 0.5) within R of c.
  lo = ceil((c - R - 0.5) / s + 0.5 - 1e-9);
  hi = floor((c + R - 0.5) / s + 0.5 + 1e-9);
  p = max(1, lo):min(n, hi);
end

function [ok, okGauge] = judgePlacements(place, truth, step)
  d = place(:, 1:2) - truth(:, 1:2);
  ls = log2(place(:, 3)) - log2(truth(:, 3));
  ok = hypot(d(:, 1), d(:, 2)) <= 2 & abs(ls) <= step + 1e-9;
  d = bsxfun(@minus, d, median(d, 1));
  ls = ls - median(ls);
  okGauge = hypot(d(:, 1), d(:, 2)) <= 2 & abs(ls) <= step + 1e-9;
end

function ok = found(det, truth, step, offset)
% The detection's object size is 1/factor; OFFSET [dx dy dlog2size] is
% taken off first.
  ok = hypot(det(1).x - offset(1) - truth(1), det(1).y - offset(2) - truth(2)) <= 4 && ...
       abs(-log2(det(1).scale) - offset(3) - log2(truth(3))) <= step + 1e-9;
end

function p = purity(assign, lab)
  p = 0;
  for j = unique(assign(:))'
    m = lab(assign == j);
    p = p + max(histc(m, unique(m)));
  end
  p = p / numel(lab);
end

function drawExamples(file, examples)
% One row per class: four training canvases with the true frame (white)
% and the found one (red), then the learned template, each enlarged 3x.
  rows = {};
  for e = 1:numel(examples)
    ex = examples{e};
    row = {};
    for i = 1:size(ex{1}, 3)
      im = repmat(ex{1}(:, :, i), [1 1 3]);
      im = box(im, ex{3}(i, 1:2), ex{5} * ex{3}(i, 3), [1 1 1]);
      im = box(im, ex{2}(i, 1:2), ex{5} * ex{2}(i, 3), [1 0 0]);
      row{end + 1} = im; %#ok<AGROW>
    end
    sk = sketchrender(ex{4}, 'zoom', 1);
    sk = 1 - sk / max(1e-12, max(sk(:)));
    pad = ones(size(ex{1}, 1), size(ex{1}, 2));
    pad(1:size(sk, 1), 1:size(sk, 2)) = sk;
    row{end + 1} = repmat(pad, [1 1 3]); %#ok<AGROW>
    line = zeros(size(row{1}, 1), 0, 3);
    for i = 1:numel(row)
      line = cat(2, line, row{i}, 0.5 * ones(size(row{1}, 1), 2, 3));
    end
    rows{end + 1} = cat(1, line, 0.5 * ones(2, size(line, 2), 3)); %#ok<AGROW>
  end
  im = cat(1, rows{:});
  z = 3;
  im = im(ceil((1:z * size(im, 1)) / z), ceil((1:z * size(im, 2)) / z), :);
  imwrite(min(max(im, 0), 1), file);
end

function im = box(im, c, sz, colour)
  half = sz / 2;
  x0 = max(1, round(c(1) - half(1)));
  x1 = min(size(im, 1), round(c(1) + half(1)));
  y0 = max(1, round(c(2) - half(2)));
  y1 = min(size(im, 2), round(c(2) + half(2)));
  for ch = 1:3
    im([x0 x1], y0:y1, ch) = colour(ch);
    im(x0:x1, [y0 y1], ch) = colour(ch);
  end
end
