function classify_bench(outDir, dataDir)
% CLASSIFY_BENCH  Templates against pixel baselines on Fashion-MNIST.
%   classify_bench(OUTDIR, DATADIR) trains SKETCHTRAIN models (its default
%   options) on the first n = 10, 25 and 100 training images of every class,
%   the images listed by bench/classify_baselines.py in
%   OUTDIR/classification_train_n<N>.txt (checked against its own choice),
%   classifies the whole test set and writes
%     OUTDIR/classification_templates.csv  method,n,accuracy,train_s,test_s_per_image
%     OUTDIR/classification_confusion.csv  the best setting's confusion matrix
%                                          (rows: true class, columns: predicted)
%     OUTDIR/classification_speed.txt      the element values of the
%                                          classification workload by the
%                                          shipped scorer and by plain ones
%   Rows 'templates + read-out' are the models; rows 'templates plain
%   score' pick the template with the highest mean element value.
%
%   Example:
%     classify_bench('out/bench', '/usr/share/datasets/fashion-mnist')
%
%   See also: sketchtrain, sketchclassify.
  if nargin < 2
    dataDir = '/usr/share/datasets/fashion-mnist';
  end
  trainImages = sketchreadidx(fullfile(dataDir, 'train-images-idx3-ubyte.gz'));
  trainLabels = double(sketchreadidx(fullfile(dataDir, 'train-labels-idx1-ubyte.gz')));
  testImages = double(sketchreadidx(fullfile(dataDir, 't10k-images-idx3-ubyte.gz'))) / 255;
  testLabels = double(sketchreadidx(fullfile(dataDir, 't10k-labels-idx1-ubyte.gz')));
  nTest = numel(testLabels);

  sizes = [10 25 100];
  results = {};
  best = struct('accuracy', -1, 'n', 0, 'confusion', []);
  models = cell(size(sizes));
  for j = 1:numel(sizes)
    n = sizes(j);
    idx = firstPerClass(trainLabels, n);
    listed = load(fullfile(outDir, sprintf('classification_train_n%d.txt', n)));
    if ~isequal(idx(:), listed(:))
      error('classify_bench:mismatch', 'the baselines trained on other images for n = %d', n);
    end
    t0 = tic;
    model = sketchtrain(double(trainImages(:, :, idx)) / 255, trainLabels(idx));
    tTrain = toc(t0);
    t0 = tic;
    [labels, ~, values] = sketchclassify(model, testImages);
    tTest = toc(t0) / nTest;
    accuracy = mean(labels == testLabels);
    counts = cellfun(@(t) t.count, model.templates);
    edges = [0 cumsum(counts)];
    plain = zeros(nTest, numel(counts));
    for k = 1:numel(counts)
      plain(:, k) = mean(values(:, edges(k) + 1:edges(k + 1)), 2);
    end
    [~, pick] = max(plain, [], 2);
    plainAccuracy = mean(model.classes(pick)' == testLabels);
    fprintf(['classification: n = %3d  read-out %.4f  plain score %.4f  train %.1f s ' ...
             '(templates %.1f s, values %.1f s, read-out %.1f s, lambda %g)  test %.3g s/image\n'], ...
            n, accuracy, plainAccuracy, tTrain, model.timing.templates, model.timing.values, ...
            model.timing.readout, model.readout.lambda, tTest);
    results(end + 1, :) = {'templates + read-out', n, accuracy, tTrain, tTest}; %#ok<AGROW>
    results(end + 1, :) = {'templates plain score', n, plainAccuracy, tTrain, tTest}; %#ok<AGROW>
    if accuracy > best.accuracy
      best = struct('accuracy', accuracy, 'n', n, ...
                    'confusion', accumarray([testLabels + 1, labels + 1], 1, [10 10]));
    end
    models{j} = model;
  end

  fid = fopen(fullfile(outDir, 'classification_templates.csv'), 'w');
  fprintf(fid, 'method,n,accuracy,train_s,test_s_per_image\n');
  for r = 1:size(results, 1)
    fprintf(fid, '%s,%d,%.4f,%.3f,%.3g\n', results{r, :});
  end
  fclose(fid);
  fid = fopen(fullfile(outDir, 'classification_confusion.csv'), 'w');
  fprintf(fid, '# templates + read-out, n = %d, accuracy %.4f\n', best.n, best.accuracy);
  fprintf(fid, [repmat('%d,', 1, 9) '%d\n'], best.confusion');
  fclose(fid);

  speedLine(models{end}, testImages(:, :, 1:1000), fullfile(outDir, 'classification_speed.txt'));
end

function idx = firstPerClass(labels, n)
% 1-based indices, in file order, of the first n images of each class.
  idx = [];
  for c = 0:9
    hit = find(labels == c, n);
    idx = [idx; hit(:)]; %#ok<AGROW>
  end
  idx = sort(idx);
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
  line = sprintf(['speed: element values of %d images x %d templates (%d elements) at the centre, ' ...
                  'on maps filtered once (%.2f s): shipped %.3f s, plain scorer %.2f s (%.0fx), ' ...
                  'vectorised Octave gather %.2f s (%.0fx); same values: %s'], ...
                 n, numel(model.templates), size(shipped, 2), tFilter, tShipped, tPlain, ...
                 tPlain / tShipped, tGather, tGather / tShipped, mat2str(same));
  fprintf('classification: %s\n', line);
  fid = fopen(file, 'w');
  fprintf(fid, '%s\n', line);
  fclose(fid);
end
