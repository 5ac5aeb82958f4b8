function result = sketchclassifydemo(outDir, varargin)
% SKETCHCLASSIFYDEMO  Classify Fashion-MNIST items with sketch templates; draw the confusion matrix.
%   SKETCHCLASSIFYDEMO(OUTDIR) reads Fashion-MNIST (Debian package
%   dataset-fashion-mnist), trains a model with SKETCHTRAIN on the first
%   items of every class of the training set, classifies the first items of
%   the test set with SKETCHCLASSIFY and writes OUTDIR/confusion.png: the
%   confusion matrix (rows: true class, columns: predicted class; each cell
%   shaded by its share of the row and labelled with its count) with the
%   class names and the accuracy. It prints the accuracy and the times.
%
%   RESULT = SKETCHCLASSIFYDEMO(OUTDIR, 'name', value, ...) also returns a
%   struct with fields model, accuracy, confusion, file and timing.
%
%   Arguments:
%     OUTDIR  folder for the picture; created if missing
%             [fullfile(pwd, 'sketchclassifydemo')]
%
%   Options (defaults in brackets):
%     'dataDir'   folder holding the four Fashion-MNIST .gz files
%                 ['/usr/share/datasets/fashion-mnist']
%     'perClass'  training items per class (the first ones) [10]
%     'nTest'     test items (the first ones) [1000]
%
%   Example:
%     r = sketchclassifydemo('classify', 'perClass', 3, 'nTest', 100);
%     r.accuracy                         % the picture: classify/confusion.png
%     % sketchclassifydemo('classify') alone: 10 per class, 1000 test items
%
%   See also: sketchtrain, sketchclassify, strokedemo, sketchreadidx.
  tTotal = tic;
  if nargin < 1 || isempty(outDir)
    outDir = fullfile(pwd, 'sketchclassifydemo');
  end
  if ~ischar(outDir)
    error('sketchclassifydemo:badArgument', 'sketchclassifydemo: OUTDIR must be a folder name');
  end
  defaults = struct('dataDir', '/usr/share/datasets/fashion-mnist', 'perClass', 10, 'nTest', 1000);
  opts = sketchparseopts(defaults, varargin, 'sketchclassifydemo');
  sketchcheckoption(opts.perClass, 'sketchclassifydemo', 'perClass', 'whole', 2);
  sketchcheckoption(opts.nTest, 'sketchclassifydemo', 'nTest', 'whole', 1);
  names = {'T-shirt/top', 'Trouser', 'Pullover', 'Dress', 'Coat', 'Sandal', 'Shirt', ...
           'Sneaker', 'Bag', 'Ankle boot'};
  files = {'train-images-idx3-ubyte.gz', 'train-labels-idx1-ubyte.gz', ...
           't10k-images-idx3-ubyte.gz', 't10k-labels-idx1-ubyte.gz'};
  demoprepare('sketchclassifydemo', opts.dataDir, files, outDir);

  fprintf('sketchclassifydemo: reading Fashion-MNIST from %s\n', opts.dataDir);
  trainLabels = double(sketchreadidx(fullfile(opts.dataDir, files{2})));
  take = [];
  for c = 0:9
    take = [take; find(trainLabels == c, opts.perClass)]; %#ok<AGROW>
  end
  take = sort(take);
  trainImages = sketchreadidx(fullfile(opts.dataDir, files{1}), max(take));
  testLabels = double(sketchreadidx(fullfile(opts.dataDir, files{4}), opts.nTest));
  testImages = double(sketchreadidx(fullfile(opts.dataDir, files{3}), opts.nTest)) / 255;
  nTest = numel(testLabels);

  t0 = tic;
  model = sketchtrain(double(trainImages(:, :, take)) / 255, trainLabels(take));
  tTrain = toc(t0);
  fprintf('sketchclassifydemo: trained on %d items (%d per class) in %.1f s\n', ...
          numel(take), opts.perClass, tTrain);
  t0 = tic;
  labels = sketchclassify(model, testImages);
  tTest = toc(t0);
  accuracy = mean(labels == testLabels);
  confusion = accumarray([testLabels + 1, labels + 1], 1, [10 10]);
  fprintf('sketchclassifydemo: %d test items classified in %.1f s, accuracy %.1f%%\n', ...
          nTest, tTest, 100 * accuracy);

  title = sprintf('ACCURACY %.1f%%: %d PER CLASS, %d TEST ITEMS', 100 * accuracy, ...
                  opts.perClass, nTest);
  file = fullfile(outDir, 'confusion.png');
  imwrite(uint8(round(255 * confusionPicture(confusion, names, title))), file);
  fprintf('sketchclassifydemo: %.1f s in all; confusion matrix in %s\n', toc(tTotal), file);
  result = struct('model', model, 'accuracy', accuracy, 'confusion', confusion, 'file', file, ...
                  'timing', struct('train', tTrain, 'test', tTest, 'total', toc(tTotal)));
  if nargout == 0
    clear result;
  end
end

function img = confusionPicture(confusion, names, title)
% Grey levels in [0, 1]: a title, the predicted classes' numbers above the
% columns, "number name" beside each row, cells darker for a larger share
% of the row, counts written in the cells, and a line on what the grey
% levels mean.
  K = size(confusion, 1);
  cell = 40;
  labelWidth = 12 * (max(cellfun('length', names)) + 3) + 8;
  top = 70;
  img = ones(top + K * cell + 30, max(labelWidth + K * cell + 10, 12 * numel(title) + 20));
  img = drawText(img, title, 8, 10, 2, 0);
  img = drawText(img, 'PREDICTED', 30, labelWidth + (K * cell - 12 * 9) / 2, 2, 0);
  share = bsxfun(@rdivide, confusion, max(sum(confusion, 2), 1));
  img = drawText(img, 'rows: true class, darker cell: larger share of the row', ...
                 top + K * cell + 10, 8, 1, 0);
  for i = 1:K
    r0 = top + (i - 1) * cell;
    img = drawText(img, sprintf('%d %s', i - 1, names{i}), r0 + 13, 8, 2, 0);
    c0 = labelWidth + (i - 1) * cell;
    img = drawText(img, sprintf('%d', i - 1), top - 18, c0 + 14, 2, 0);
    for j = 1:K
      c0 = labelWidth + (j - 1) * cell;
      shade = 1 - 0.85 * share(i, j);
      img(r0 + (1:cell - 1), c0 + (1:cell - 1)) = shade;
      text = sprintf('%d', confusion(i, j));
      ink = double(shade < 0.5);
      img = drawText(img, text, r0 + 17, c0 + round((cell - 6 * numel(text)) / 2), 1, ink);
    end
  end
end

function img = drawText(img, str, row, col, zoom, ink)
% STR in the toolbox's bitmap font (SKETCHLABEL), each pixel enlarged ZOOM
% times, top left at (ROW, COL), drawn with grey level INK.
  [r, c] = find(sketchlabel(str, zoom));
  keep = row + r - 1 <= size(img, 1) & col + c - 1 <= size(img, 2);
  img(sub2ind(size(img), row + r(keep) - 1, round(col) + c(keep) - 1)) = ink;
end
