function classify_bench(outDir, dataDir, workDir)
% CLASSIFY_BENCH  Templates on Fashion-MNIST for the classification table.
%   classify_bench(OUTDIR, DATADIR, WORKDIR) trains SKETCHTRAIN models (its
%   default options) on the training items drawn by
%   bench/classify_baselines.py (n = 10, 25 and 100 per class, seeds 1 and
%   2, listed in OUTDIR/classification_train_s<SEED>_n<N>.txt), so they
%   learn from exactly the images the baselines learn from, and classifies
%   with SKETCHCLASSIFY the whole test set three ways, as the baselines do:
%   as given ('clean'), moved 2 px right and 2 px down with zero fill
%   ('shift', made here from the same pixels) and with the noise drawn by
%   the baselines ('noise', read from WORKDIR/classification_test_noise.f64).
%   It writes
%     OUTDIR/classification_templates.csv  method,n,seed,variant,accuracy,
%                                          train_s,predict_ms_per_image,
%                                          threads,chosen
%     OUTDIR/classification_confusion.csv  the best clean setting's confusion
%                                          matrix (rows: true class, columns:
%                                          predicted)
%     OUTDIR/classification_speed.txt      the element values of the
%                                          classification workload by the
%                                          shipped scorer and by plain ones;
%                                          sketchclassify's time per image
%                                          and its filtering's share
%   Rows 'templates + read-out' are the models; rows 'templates plain
%   score' pick, from the same call's element values, the template with the
%   highest mean element value. Prediction times include the filtering; the
%   modules run on their default threads (OMP_NUM_THREADS, or the
%   processors this process may use, at most 4), recorded in the rows.
%
%   Example:
%     classify_bench('out/bench', '/usr/share/datasets/fashion-mnist', tempdir)
%
%   See also: sketchtrain, sketchclassify.
  trainImages = sketchreadidx(fullfile(dataDir, 'train-images-idx3-ubyte.gz'));
  trainLabels = double(sketchreadidx(fullfile(dataDir, 'train-labels-idx1-ubyte.gz')));
  clean = double(sketchreadidx(fullfile(dataDir, 't10k-images-idx3-ubyte.gz'))) / 255;
  testLabels = double(sketchreadidx(fullfile(dataDir, 't10k-labels-idx1-ubyte.gz')));
  nTest = numel(testLabels);
  [sx, sy, ~] = size(clean);
  % DATA(:, :, k) is item k upright: rows down, columns right.
  shifted = zeros(size(clean));
  shifted(3:end, 3:end, :) = clean(1:end - 2, 1:end - 2, :);
  fid = fopen(fullfile(workDir, 'classification_test_noise.f64'), 'r', 'ieee-le');
  noisy = fread(fid, Inf, 'double');
  fclose(fid);
  if numel(noisy) ~= numel(clean)
    error('classify_bench:badNoise', 'the noisy test images hold %d values, not %d', ...
          numel(noisy), numel(clean));
  end
  % Written item by item, row by row: each item's columns vary fastest.
  noisy = permute(reshape(noisy, sy, sx, nTest), [2 1 3]);
  variants = {'clean', clean; 'shift', shifted; 'noise', noisy};
  threads = moduleThreads();
  fprintf('classification: modules on %d threads, %d test items per variant\n', threads, nTest);

  seeds = [1 2];
  sizes = [10 25 100];
  results = {};
  best = struct('accuracy', -1, 'n', 0, 'seed', 0, 'confusion', []);
  for seed = seeds
    for n = sizes
      idx = load(fullfile(outDir, sprintf('classification_train_s%d_n%d.txt', seed, n)));
      idx = idx(:);
      checkDraw(idx, trainLabels, n, seed);
      t0 = tic;
      model = sketchtrain(double(trainImages(:, :, idx)) / 255, trainLabels(idx));
      tTrain = toc(t0);
      chosen = sprintf('lambda=%g', model.readout.lambda);
      counts = cellfun(@(t) t.count, model.templates);
      edges = [0 cumsum(counts)];
      msg = sprintf('classification: seed %d n = %3d  train %5.1f s (lambda %g)', ...
                     seed, n, tTrain, model.readout.lambda);
      for v = 1:size(variants, 1)
        t0 = tic;
        [labels, ~, values] = sketchclassify(model, variants{v, 2});
        tPredict = 1000 * toc(t0) / nTest;
        accuracy = mean(labels == testLabels);
        plain = zeros(nTest, numel(counts));
        for k = 1:numel(counts)
          plain(:, k) = mean(values(:, edges(k) + 1:edges(k + 1)), 2);
        end
        [~, pick] = max(plain, [], 2);
        if isfield(model, 'templateClass')
          pick = model.templateClass(pick);     % several templates per class
        end
        plainAccuracy = mean(reshape(model.classes(pick), [], 1) == testLabels);
        results(end + 1, :) = {'templates + read-out', n, seed, variants{v, 1}, accuracy, ...
                               tTrain, tPredict, threads, chosen}; %#ok<AGROW>
        results(end + 1, :) = {'templates plain score', n, seed, variants{v, 1}, plainAccuracy, ...
                               tTrain, tPredict, threads, ''}; %#ok<AGROW>
        msg = sprintf('%s  %s %.4f (plain %.4f, %.2f ms/image)', msg, variants{v, 1}, ...
                       accuracy, plainAccuracy, tPredict);
        if v == 1 && accuracy > best.accuracy
          best = struct('accuracy', accuracy, 'n', n, 'seed', seed, ...
                        'confusion', accumarray([testLabels + 1, labels + 1], 1, [10 10]));
        end
      end
      fprintf('%s\n', msg);
    end
  end

  fid = fopen(fullfile(outDir, 'classification_templates.csv'), 'w');
  fprintf(fid, 'method,n,seed,variant,accuracy,train_s,predict_ms_per_image,threads,chosen\n');
  for r = 1:size(results, 1)
    fprintf(fid, '%s,%d,%d,%s,%.4f,%.3f,%.4g,%d,%s\n', results{r, :});
  end
  fclose(fid);
  fid = fopen(fullfile(outDir, 'classification_confusion.csv'), 'w');
  fprintf(fid, '# templates + read-out, n = %d, seed %d, accuracy %.4f\n', best.n, best.seed, ...
          best.accuracy);
  fprintf(fid, [repmat('%d,', 1, 9) '%d\n'], best.confusion');
  fclose(fid);

  speedLine(model, clean(:, :, 1:1000), fullfile(outDir, 'classification_speed.txt'));
end

function checkDraw(idx, labels, n, seed)
% The listed training items: distinct, in range, n of every class.
  ok = all(idx >= 1 & idx <= numel(labels) & idx == round(idx)) && numel(unique(idx)) == numel(idx);
  if ok
    ok = isequal(accumarray(labels(idx) + 1, 1, [10 1]), n * ones(10, 1));
  end
  if ~ok
    error('classify_bench:badDraw', 'the training list of seed %d, n = %d is not %d items of each class', ...
          seed, n, n);
  end
end

function threads = moduleThreads()
% The modules' default: OMP_NUM_THREADS's leading number, else the
% processors this process may use, at most 4.
  threads = sscanf(getenv('OMP_NUM_THREADS'), '%d', 1);
  if isempty(threads) || threads < 1
    if exist('OCTAVE_VERSION', 'builtin')
      threads = min(nproc(), 4);
    else
      threads = min(feature('numcores'), 4);
    end
  end
end

function speedLine(model, images, file)
% The classification workload's element values at the centre, on maps
% filtered once: the shipped scorer (sketchscoremap, as sketchclassify
% calls it) against the plain Octave-language scorer of the tests and a
% vectorised Octave gather (classify_plainvalues).
  n = size(images, 3);
  t0 = tic;
  resp = sketchresponses(images, model.bank);
  tFilter = toc(t0);
  centre = ceil(model.imageSize / 2);
  t0 = tic;
  [~, at] = sketchscoremap(model.templates, resp, 'placements', centre);
  tShipped = toc(t0);
  shipped = cellfun(@(a) reshape(a, [], n)', {at.values}, 'UniformOutput', false);
  shipped = [shipped{:}];
  plain = cell(1, numel(model.templates));
  t0 = tic;
  for k = 1:numel(model.templates)
    [~, one] = sketchscore_oracle(model.templates{k}, resp, 'placements', centre);
    plain{k} = reshape(one.values, [], n)';
  end
  tPlain = toc(t0);
  t0 = tic;
  gathered = classify_plainvalues(model.templates, resp, [0 0]);
  tGather = toc(t0);
  same = isequal(shipped, [plain{:}]) && isequal(shipped, gathered);
  % A whole classification of the same images, and its filtering alone (the
  % energies sketchclassify asks for, in its chunks' size).
  sketchclassify(model, images(:, :, 1:min(n, 50)));
  o = model.templates{1}.options;
  normalize = ~isfield(o, 'normalize') || logical(o.normalize);
  t0 = tic;
  sketchclassify(model, images);
  tClassify = toc(t0);
  t0 = tic;
  for first = 1:50:n
    sketchfilter(images(:, :, first:min(n, first + 49)), model.bank.cosKernel, ...
                 model.bank.sinKernel, normalize, true);
  end
  tEnergy = toc(t0);
  line = sprintf(['speed: element values of %d images x %d templates (%d elements) at the centre, ' ...
                  'on maps filtered once (%.2f s): shipped %.3f s, plain scorer %.2f s (%.0fx), ' ...
                  'vectorised Octave gather %.2f s (%.0fx); same values: %s; sketchclassify ' ...
                  '%.3f ms/image, of which the energy filtering %.3f ms/image'], ...
                 n, numel(model.templates), size(shipped, 2), tFilter, tShipped, tPlain, ...
                 tPlain / tShipped, tGather, tGather / tShipped, mat2str(same), ...
                 1000 * tClassify / n, 1000 * tEnergy / n);
  fprintf('classification: %s\n', line);
  fid = fopen(file, 'w');
  fprintf(fid, '%s\n', line);
  fclose(fid);
end
