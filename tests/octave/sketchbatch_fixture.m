function fx = sketchbatch_fixture(dir)
% SKETCHBATCH_FIXTURE  A small labelled image set on disk for the batch tests.
%   FX = SKETCHBATCH_FIXTURE(DIR) writes into DIR three classes (labels 1, 2
%   and 3: an upright bar, a lying bar, a cross) of 20x20 images, each item
%   moved by a pixel or two, as PNG files and as IDX files (train: 5 items
%   per class, test: 7 items), and returns
%     fx.files    manifest: train from the PNG files, test from test.idx
%     fx.idx      the same manifest with the training set from train.idx
%     fx.dir, fx.pngs (the training PNG files), fx.labels, fx.options
%     fx.same(A, B)      true when two SKETCHBATCH outputs have the same
%                        model, labels and scores, bit for bit (timings aside)
%     fx.stamps(FOLDER)  when and by which process each task's result was
%                        written ('' if not), to tell which tasks a rerun redid
  if exist(dir, 'dir') ~= 7
    mkdir(dir);
  end
  labels = repmat(1:3, 1, 5)';
  pngs = cell(numel(labels), 1);
  train = zeros(20, 20, numel(labels));
  for k = 1:numel(labels)
    train(:, :, k) = item(labels(k), k);
    pngs{k} = fullfile(dir, sprintf('train%02d.png', k));
    imwrite(uint8(train(:, :, k)), pngs{k});
  end
  testLabels = [3 1 2 2 1 3 1]';
  test = zeros(20, 20, numel(testLabels));
  for k = 1:numel(testLabels)
    test(:, :, k) = item(testLabels(k), k + 3);
  end
  write_idx(fullfile(dir, 'train.idx'), uint8(train));
  write_idx(fullfile(dir, 'train-labels.idx'), uint8(labels));
  write_idx(fullfile(dir, 'test.idx'), uint8(test));
  write_idx(fullfile(dir, 'test-labels.idx'), uint8(testLabels));

  fx.dir = dir;
  fx.pngs = pngs;
  fx.labels = labels;
  fx.options = {'nOrient', 4, 'halfSizes', 3, 'numElements', 3, 'locShift', 1, ...
                'orientShift', 0, 'threshold', 0};
  testSet = struct('idx', fullfile(dir, 'test.idx'), 'labels', fullfile(dir, 'test-labels.idx'));
  fx.files = struct('train', struct('files', {pngs}, 'labels', labels), 'test', testSet, ...
                    'options', {fx.options}, 'blockSize', 3);
  fx.same = @sketchbatch_same;
  fx.stamps = @stamps;
  fx.idx = fx.files;
  fx.idx.train = struct('idx', fullfile(dir, 'train.idx'), ...
                        'labels', fullfile(dir, 'train-labels.idx'));
end

function im = item(label, k)
  im = zeros(20);
  d = mod(k, 3) - 1;
  if label ~= 2
    im(4:16, 10 + d) = 200;
  end
  if label ~= 1
    im(10 + d, 4:16) = 200;
  end
end
function s = stamps(folder)
  r = sketchbatch('status', folder);
  s = cell(1, numel(r));
  for k = 1:numel(r)
    f = fullfile(folder, 'tasks', [r(k).id '.mat']);
    s{k} = '';
    if exist(f, 'file') == 2
      saved = load(f);
      s{k} = saved.finished;
    end
  end
end
