function classify_choices(outFile, dataDir, n, configs, seed)
% CLASSIFY_CHOICES  Choose the read-out's search radius and moved training copies.
%   classify_choices(OUTFILE, DATADIR, N, CONFIGS, SEED) trains SKETCHTRAIN
%   models on N random items per class of the Fashion-MNIST training file
%   (seed SEED) with each row [radius augment] of CONFIGS, and measures them
%   on 2000 other items of the training file (never the test file): as they
%   are, moved 2 px right and down (zero fill), and with Gaussian noise of
%   sigma 0.1. One line per configuration is appended to OUTFILE.
%
%   Example:
%     classify_choices('out/bench/choices.txt', '/usr/share/datasets/fashion-mnist', 25, [0 0; 2 2], 1)
%
%   See also: sketchtrain, sketchclassify, classify_bench.
  images = sketchreadidx(fullfile(dataDir, 'train-images-idx3-ubyte.gz'));
  labels = double(sketchreadidx(fullfile(dataDir, 'train-labels-idx1-ubyte.gz')));
  rand('twister', seed);
  order = randperm(numel(labels));
  train = [];
  for c = 0:9
    f = order(labels(order) == c);
    train = [train, f(1:n)]; %#ok<AGROW>
  end
  rest = setdiff(order, train, 'stable');
  held = rest(1:2000);
  x = double(images(:, :, train)) / 255;
  v = double(images(:, :, held)) / 255;
  truth = labels(held);
  moved = zeros(size(v));
  moved(3:end, 3:end, :) = v(1:end - 2, 1:end - 2, :);
  randn('state', seed);
  noisy = v + 0.1 * randn(size(v));
  fid = fopen(outFile, 'a');
  for k = 1:size(configs, 1)
    t0 = tic;
    model = sketchtrain(x, labels(train), 'radius', configs(k, 1), 'augment', configs(k, 2));
    tTrain = toc(t0);
    acc = zeros(1, 3);
    sets = {v, moved, noisy};
    t0 = tic;
    for s = 1:3
      acc(s) = 100 * mean(sketchclassify(model, sets{s}) == truth);
    end
    tTest = toc(t0) / (3 * numel(truth));
    line = sprintf(['n = %3d seed %d radius %d augment %d: held-out %.1f%%, moved 2 px %.1f%% ' ...
                    '(%+.1f), noise %.1f%% (%+.1f); training %.0f s, %.2f ms per image'], ...
                   n, seed, configs(k, 1), configs(k, 2), acc(1), acc(2), acc(2) - acc(1), ...
                   acc(3), acc(3) - acc(1), tTrain, 1000 * tTest);
    fprintf('%s\n', line);
    fprintf(fid, '%s\n', line);
  end
  fclose(fid);
end
