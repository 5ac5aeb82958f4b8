function test_same_results()
% TEST_SAME_RESULTS  Models, scores and batch results are the same bit for bit
% whatever the BLAS, its thread count, the block size or the engine.
%   A five-class set large enough that a BLAS splits its products (500
%   training items, 200 read-out inputs, 120 test items): the classifier on
%   all test items at once against chunks of 1, 7 and 100 and single rows;
%   the batch runner with blocks of 1, 7 and 100 and the parallel engine
%   against the plain calls; and the whole training and scoring again in
%   child processes with OPENBLAS_NUM_THREADS 1 and 8 and with the reference
%   BLAS preloaded instead of OpenBLAS (where both are installed).
  root = tempname();
  mkdir(root);
  cleanup = onCleanup(@() rmdir(root, 's'));
  [train, trainLabels] = items(100, 1);
  [test, testLabels] = items(24, 2);
  % Moved training copies only multiply the rows of the same products: none
  % here, to keep the test short.
  options = {'nOrient', 4, 'halfSizes', [1 2], 'numElements', 20, 'locShift', 1, 'augment', 0};
  model = sketchtrain(train, trainLabels, options{:});
  [labels, scores, ~, features] = sketchclassify(model, test);
  assert(mean(labels == testLabels) > 0.9, 'the fixture is not learnable: %.2f', mean(labels == testLabels));
  classifierChunks(model, test, labels, scores, features);
  batchBlocks(root, train, trainLabels, test, testLabels, options, model, scores);
  childProcesses(root, train, trainLabels, test, options, model, scores);
end

function [imgs, labels] = items(perClass, seed)
% Five classes of 20x20 bars (upright, level, two diagonals, a cross), moved
% up to two pixels and on noise: rows of features that differ in every bit.
  rand('twister', seed);
  n = 5 * perClass;
  imgs = zeros(20, 20, n);
  labels = repmat(1:5, 1, perClass)';
  for k = 1:n
    im = 0.2 * rand(20);
    d = floor(5 * rand(1, 2)) - 2;
    c = 10 + d(1);
    span = (5:15) + d(2);
    switch labels(k)
      case 1
        im(span, c) = 1;
      case 2
        im(c, span) = 1;
      case 3
        im(sub2ind([20 20], span, span - d(2) + d(1))) = 1;
      case 4
        im(sub2ind([20 20], span, fliplr(span) - d(2) + d(1))) = 1;
      otherwise
        im(span, c) = 1;
        im(c, span) = 1;
    end
    imgs(:, :, k) = im;
  end
end

function classifierChunks(model, test, labels, scores, features)
  for chunk = [1 7 100]
    [l, s, ~, f] = sketchclassify(model, test, 'chunk', chunk);
    assert(isequal(l, labels) && isequal(s, scores) && isequal(f, features), ...
           'chunks of %d: the scores differ from one call (by up to %g)', chunk, max(abs(s(:) - scores(:))));
  end
  for k = [1 2 size(test, 3)]
    [~, s] = sketchclassify(model, test(:, :, k));
    assert(isequal(s, scores(k, :)), 'image %d alone scores otherwise than among the others', k);
  end
end

function batchBlocks(root, train, trainLabels, test, testLabels, options, model, scores)
  data = fullfile(root, 'data');
  mkdir(data);
  write_idx(fullfile(data, 'train.idx'), uint8(round(255 * min(train, 1))));
  write_idx(fullfile(data, 'train-labels.idx'), uint8(trainLabels));
  write_idx(fullfile(data, 'test.idx'), uint8(round(255 * min(test, 1))));
  write_idx(fullfile(data, 'test-labels.idx'), uint8(testLabels));
  % The batch reads the images as uint8: the plain calls on the same.
  train8 = uint8(round(255 * min(train, 1)));
  test8 = uint8(round(255 * min(test, 1)));
  plain = sketchtrain(train8, trainLabels, options{:});
  [plainLabels, plainScores] = sketchclassify(plain, test8);
  m = struct('train', struct('idx', fullfile(data, 'train.idx'), 'labels', fullfile(data, 'train-labels.idx')), ...
             'test', struct('idx', fullfile(data, 'test.idx'), 'labels', fullfile(data, 'test-labels.idx')), ...
             'options', {options});
  runs = {1, {}; 7, {}; 100, {}; 7, {'engine', 'parallel', 'workers', 3}};
  for r = 1:size(runs, 1)
    m.blockSize = runs{r, 1};
    out = sketchbatch(m, fullfile(root, sprintf('batch%d', r)), 'verbose', false, runs{r, 2}{:});
    assert(isequal(out.model.readout, plain.readout), 'run %d (blocks of %d): the read-out differs', ...
           r, runs{r, 1});
    assert(isequal(out.scores, plainScores) && isequal(out.labels, plainLabels), ...
           'run %d (blocks of %d): the scores differ from the plain call (by up to %g)', r, runs{r, 1}, ...
           max(abs(out.scores(:) - plainScores(:))));
  end
end

function childProcesses(root, train, trainLabels, test, options, model, scores)
% The same training and scoring in fresh processes under other BLAS set-ups.
  libs = '/usr/lib/x86_64-linux-gnu';
  openblas = fullfile(libs, 'openblas-pthread', 'libblas.so.3');
  reference = fullfile(libs, 'blas', 'libblas.so.3');
  setups = {};
  if exist(openblas, 'file') == 2
    setups = [setups; {['LD_PRELOAD=' openblas ' OPENBLAS_NUM_THREADS=1'], 'OpenBLAS, 1 thread'; ...
                       ['LD_PRELOAD=' openblas ' OPENBLAS_NUM_THREADS=8'], 'OpenBLAS, 8 threads'}];
  end
  if exist(reference, 'file') == 2
    setups = [setups; {['LD_PRELOAD=' reference], 'the reference BLAS'}];
  end
  if size(setups, 1) < 3
    fprintf('test_same_results: OpenBLAS and the reference BLAS are not both installed: %d set-ups only\n', ...
            size(setups, 1));
  end
  input = fullfile(root, 'child-in.mat');
  save('-v7', input, 'train', 'trainLabels', 'test', 'options');
  paths = {fileparts(which('sketchtrain')), fileparts(which('sketchmtimes')), ...
           fileparts(mfilename('fullpath'))};
  for s = 1:size(setups, 1)
    output = fullfile(root, sprintf('child-out%d.mat', s));
    code = sprintf(['addpath(''%s''); addpath(''%s''); load(''%s''); ' ...
                    'model = sketchtrain(train, trainLabels, options{:}); ' ...
                    '[~, scores] = sketchclassify(model, test); ' ...
                    'readout = model.readout; save(''-v7'', ''%s'', ''readout'', ''scores'');'], ...
                   paths{1}, paths{2}, input, output);
    [status, text] = system(sprintf('%s %s --no-gui --quiet --no-history --eval "%s" 2>&1', ...
                                    setups{s, 1}, octaveBinary(), code));
    assert(status == 0, 'the child process with %s failed:\n%s', setups{s, 2}, text);
    got = load(output);
    assert(isequal(got.readout, model.readout), 'with %s the read-out differs (weights by up to %g)', ...
           setups{s, 2}, max(abs(got.readout.weights(:) - model.readout.weights(:))));
    assert(isequal(got.scores, scores), 'with %s the scores differ (by up to %g)', setups{s, 2}, ...
           max(abs(got.scores(:) - scores(:))));
  end
end

function octave = octaveBinary()
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  if exist(octave, 'file') ~= 2
    octave = 'octave-cli';
  end
end
