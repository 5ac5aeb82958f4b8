function classify_choices(outFile, dataDir, n, configs, seed)
% CLASSIFY_CHOICES  Choose the read-out's options on held-out training items.
%   classify_choices(OUTFILE, DATADIR, N, CONFIGS, SEED) trains SKETCHTRAIN
%   models on N random items per class of the Fashion-MNIST training file
%   (seed SEED) with each configuration of CONFIGS, and measures them on
%   2000 other items of the training file (never the test file): as they
%   are, moved 2 px right and down (zero fill), and with Gaussian noise of
%   sigma 0.1 clipped to [0, 1] (as the bench's test items). CONFIGS is a
%   matrix of rows [radius augment], or a cell array of option lists for
%   SKETCHTRAIN (each a cell of names and values). One line per
%   configuration is appended to OUTFILE.
%
%   Example:
%     classify_choices('out/bench/choices.txt', '/usr/share/datasets/fashion-mnist', 25, [0 0; 2 2], 1)
%     classify_choices('out/bench/choices.txt', '/usr/share/datasets/fashion-mnist', 25, ...
%                      {{'noise', 0}, {'noise', 0.1}}, 1)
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
  noisy = min(max(v + 0.1 * randn(size(v)), 0), 1);
  if isnumeric(configs)
    table = configs;
    configs = cell(1, size(table, 1));
    for k = 1:size(table, 1)
      configs{k} = {'radius', table(k, 1), 'augment', table(k, 2)};
    end
  end
  fid = fopen(outFile, 'a');
  for k = 1:numel(configs)
    t0 = tic;
    model = sketchtrain(x, labels(train), configs{k}{:});
    tTrain = toc(t0);
    acc = zeros(1, 3);
    sets = {v, moved, noisy};
    t0 = tic;
    for s = 1:3
      acc(s) = 100 * mean(sketchclassify(model, sets{s}) == truth);
    end
    tTest = toc(t0) / (3 * numel(truth));
    line = sprintf(['n = %3d seed %d %s: held-out %.1f%%, moved 2 px %.1f%% ' ...
                    '(%+.1f), noise %.1f%% (%+.1f); training %.0f s, %.2f ms per image'], ...
                   n, seed, optionText(configs{k}), acc(1), acc(2), acc(2) - acc(1), ...
                   acc(3), acc(3) - acc(1), tTrain, 1000 * tTest);
    fprintf('%s\n', line);
    fprintf(fid, '%s\n', line);
  end
  fclose(fid);
end

function t = optionText(options)
% 'name value' pairs of an option list, for the report line.
  t = '';
  for k = 1:2:numel(options)
    t = sprintf('%s%s %s ', t, options{k}, mat2str(options{k + 1}));
  end
  t = strtrim(t);
  if isempty(t)
    t = 'defaults';
  end
end
