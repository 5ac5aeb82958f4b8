function localisation_bench(outDir, nPerClass, variants, learnOpts, bankOpts)
% LOCALISATION_BENCH  How well sketch templates find pasted objects in clutter.
%   LOCALISATION_BENCH(OUTDIR, NPERCLASS, VARIANTS) learns one template per
%   Fashion-MNIST class from its first 25 training images, pastes NPERCLASS
%   test items of each class (never used for learning) at random positions and
%   sizes into 80x80 canvases cluttered with other test items at low
%   contrast, and runs SKETCHDETECT on each canvas over a pyramid of scales.
%   An item counts as found when the best detection lies within 4 pixels of
%   its centre and within one pyramid step of its size. VARIANTS is a cell of
%   {name, SKETCHDETECT options...} rows; the first is the shipped default. The
%   value 'trained' for 'weights' stands for SKETCHSCOREWEIGHTS of each
%   template on its learning images (with the variant's transform and level).
%   LEARNOPTS are SKETCHLEARN options for the templates [none], BANKOPTS
%   SKETCHBANK options for their bank [none].
%   Writes OUTDIR/localisation_sketch.txt (per variant: share found, median
%   error, seconds per canvas) and OUTDIR/localisation_canvases.mat (the
%   pyramid levels, truth, the class means and the detections) for the
%   cross-correlation baseline. Also times SKETCHDETECT (the first variant,
%   its default pyramid) on three 112x112 canvases and one 512x512 image,
%   on 4 threads and on 1, with the time split into the compiled filtering,
%   the scorer's map and the rest, and writes OUTDIR/localisation_speed.mat
%   (the times and the pyramid levels) for the baselines' times.
%
%   Example:
%     localisation_bench('out/bench', 15, {{'default'}, {'plain', 'transform', 'plain'}});
%
%   See also: sketchdetect, sketchlearn.
  if nargin < 2
    nPerClass = 15;
  end
  if nargin < 3
    variants = {{'default'}};
  end
  if nargin < 4
    learnOpts = {};
  end
  if nargin < 5
    bankOpts = {};
  end
  % Fashion-MNIST's 28x28 frame is small for the default filters: known, not news here.
  warning('off', 'sketchlearn:smallArea');
  [trainImg, trainLab] = fashion_items('train', 2000);
  [testImg, testLab] = fashion_items('test', 3000);

  nTrain = 25;
  bank = sketchbank(bankOpts{:});
  templates = cell(1, 10);
  learned = cell(1, 10);
  means = zeros(28, 28, 10);
  for c = 0:9
    sel = find(trainLab == c, nTrain);
    templates{c + 1} = sketchlearn(trainImg(:, :, sel), 'bank', bank, learnOpts{:});
    learned{c + 1} = trainImg(:, :, sel);
    means(:, :, c + 1) = mean(trainImg(:, :, sel), 3);
  end

  % Canvases: fixed seed, so every run and the baseline see the same ones.
  rand('state', 7); %#ok<RAND>
  side = 80;
  step = 0.25;
  scales = 2 .^ (-0.75:step:0.75);        % pyramid factors; object size 28 / factor
  nCanvas = 10 * nPerClass;
  canvases = zeros(side, side, nCanvas);
  truth = zeros(nCanvas, 4);               % [class x y sizeFactor]
  order = randperm(size(testImg, 3));
  next = 1;
  for n = 1:nCanvas
    c = mod(n - 1, 10);
    canvas = zeros(side);
    for k = 1:6                            % clutter: other items, faint
      item = testImg(:, :, order(next));
      next = next + 1;
      g = 2 ^ (rand - 0.5);
      canvas = max(canvas, 0.35 * paste(item, g, side, 1 + rand * side, 1 + rand * side));
    end
    idx = find(testLab == c);
    item = testImg(:, :, idx(1 + mod(floor(n / 10), numel(idx))));
    g = 2 ^ (rand - 0.5);                  % size factor 0.71..1.41
    m = 28 * g;
    cx = m / 2 + 1 + rand * (side - m - 1);
    cy = m / 2 + 1 + rand * (side - m - 1);
    canvases(:, :, n) = max(canvas, paste(item, g, side, cx, cy));
    truth(n, :) = [c, cx, cy, g];
  end

  fid = fopen(fullfile(outDir, 'localisation_sketch.txt'), 'w');
  fprintf(fid, '%-28s %8s %10s %12s\n', 'sketch scoring', 'found', 'median px', 's/canvas');
  best = zeros(nCanvas, 4);                % first variant: [x y scale score]
  levels = cell(1, nCanvas);
  for v = 1:numel(variants)
    opts = variants{v}(2:end);
    trained = find(strcmp(opts(1:2:end), 'weights') & strcmp(opts(2:2:end), 'trained'));
    W = cell(1, 10);
    if ~isempty(trained)
      % The weights are trained with the variant's own transform and level.
      names = opts(1:2:end);
      pick = find(strcmp(names, 'transform') | strcmp(names, 'level'));
      keep = opts(sort([2 * pick - 1, 2 * pick]));
      for c = 1:10
        W{c} = sketchscoreweights(templates{c}, learned{c}, keep{:});
      end
    end
    if v == 1
      firstOpts = opts;
      firstW = W;
      firstTrained = trained;
    end
    err = zeros(nCanvas, 1);
    ok = false(nCanvas, 1);
    t0 = tic;
    for n = 1:nCanvas
      c = truth(n, 1) + 1;
      o = opts;
      if ~isempty(trained)
        o{2 * trained} = W{c};
      end
      [det, info] = sketchdetect(templates{c}, canvases(:, :, n), ...
                                 'scales', scales, 'maxDetections', 1, o{:});
      [err(n), ok(n)] = judge(det(1).x, det(1).y, det(1).scale, truth(n, :), step);
      if v == 1
        best(n, :) = [det(1).x, det(1).y, det(1).scale, det(1).score];
        levels{n} = info.levels;
      end
    end
    perCanvas = toc(t0) / nCanvas;
    fprintf(fid, '%-28s %7.1f%% %10.2f %12.3f\n', variants{v}{1}, 100 * mean(ok), median(err), perCanvas);
    fprintf('localisation: %-28s found %5.1f%%  median error %.2f px  %.3f s/canvas\n', ...
            variants{v}{1}, 100 * mean(ok), median(err), perCanvas);
  end
  fclose(fid);
  save('-v7', fullfile(outDir, 'localisation_canvases.mat'), 'canvases', 'truth', 'scales', ...
       'step', 'means', 'best', 'levels');
  detectionSpeed(outDir, templates, firstOpts, firstW, firstTrained, testImg, testLab, order(next:end));
end

function detectionSpeed(outDir, templates, opts, W, trained, testImg, testLab, spare)
% Time per image of SKETCHDETECT at its default pyramid: three 112x112
% canvases (an item of class 0, 1, 2 among 12 faint ones) and one 512x512
% image (an item of each class among 200 faint ones, class 0's template).
% Each call is timed whole, then made again under the profiler for the
% time spent in the compiled filtering (sketchfilter) and the scorer
% (sketchscore) within the call, fresh memory and all; the scorer's share
% includes the filtering it does itself for the levels sketchdetect hands
% it as filtering requests. The rest is Octave's (resizing, standardising,
% smoothing, maxima, suppression, checks, freeing the levels' maps). The
% baselines time the same levels (localisation_ncc.py).
  rand('state', 11); %#ok<RAND>
  next = 1;
  sides = [112 112 112 512];
  classes = [0 1 2 0];
  images = cell(1, numel(sides));
  for n = 1:numel(sides)
    side = sides(n);
    canvas = zeros(side);
    for k = 1:round(12 * (side / 112) ^ 2)
      item = testImg(:, :, spare(next));
      next = next + 1;
      canvas = max(canvas, 0.35 * paste(item, 2 ^ (rand - 0.5), side, 1 + rand * side, 1 + rand * side));
    end
    for c = unique([classes(n), (side > 112) * (0:9)])
      idx = find(testLab == c, 1);
      g = 2 ^ (rand - 0.5);
      m = 28 * g;
      canvas = max(canvas, paste(testImg(:, :, idx), g, side, m / 2 + 1 + rand * (side - m - 1), ...
                                 m / 2 + 1 + rand * (side - m - 1)));
    end
    images{n} = canvas;
  end
  threads = [4 1];
  before = getenv('OMP_NUM_THREADS');
  times = zeros(numel(sides), 4, numel(threads));   % [whole filtering map rest]
  levels = cell(numel(sides), 1);
  for p = 1:numel(threads)
    setenv('OMP_NUM_THREADS', sprintf('%d', threads(p)));
    for n = 1:numel(sides)
      if sides(n) > 112 && threads(p) == 1
        continue;                           % the large image on 4 threads only
      end
      c = classes(n) + 1;
      t = templates{c};
      o = opts;
      if ~isempty(trained)
        o{2 * trained} = W{c};
      end
      if n == 1 && p == 1
        sketchdetect(t, images{n}, o{:}, 'verbose', false);    % functions loaded, not timed
      end
      t0 = tic;
      [~, info] = sketchdetect(t, images{n}, o{:}, 'verbose', false);
      whole = toc(t0);
      levels{n} = info.levels;
      info = []; %#ok<NASGU>
      profile('clear');
      profile('on');
      sketchdetect(t, images{n}, o{:}, 'verbose', false);
      profile('off');
      table = profile('info');
      table = table.FunctionTable;
      inside = @(name) sum([table(strcmp({table.FunctionName}, name)).TotalTime]);
      filtering = inside('sketchfilter');
      scoring = inside('sketchscore');
      times(n, :, p) = [whole, filtering, scoring, whole - filtering - scoring];
    end
  end
  if isempty(before)
    unsetenv('OMP_NUM_THREADS');
  else
    setenv('OMP_NUM_THREADS', before);
  end
  scales = 2 .^ (-1:0.25:1);                % sketchdetect's default pyramid
  save('-v7', fullfile(outDir, 'localisation_speed.mat'), 'times', 'threads', 'sides', 'classes', ...
       'levels', 'scales');
end

function [err, ok] = judge(x, y, s, truth, step)
  err = hypot(x - truth(2), y - truth(3));
  % The level that brings the object to the template's size has factor 1/g.
  ok = err <= 4 && abs(log2(s) + log2(truth(4))) <= step + 1e-9;
end

function canvas = paste(item, g, side, cx, cy)
% ITEM resized by G with its frame centre (14.5 - 0.5 in pixel units) at
% (cx, cy) of a SIDE-by-SIDE canvas, bilinear.
  [Y, X] = meshgrid(1:side, 1:side);
  u = (X - cx) / g + 14;                  % item coordinates of each canvas pixel
  w = (Y - cy) / g + 14;
  canvas = interp2(item, w, u, 'linear', 0);
end
