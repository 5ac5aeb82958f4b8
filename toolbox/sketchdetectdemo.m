function det = sketchdetectdemo(outDir)
% SKETCHDETECTDEMO  Detect Fashion-MNIST items in a canvas and draw them.
%   DET = SKETCHDETECTDEMO(OUTDIR) learns templates of two classes (trouser
%   and ankle boot) from 25 training images each, rigid and with small
%   filters (no location or orientation shift: that localises best), with
%   element weights from the same images (SKETCHSCOREWEIGHTS); pastes one
%   test item of each class at different sizes into a canvas with faint
%   clutter, detects both with SKETCHDETECT and writes
%   OUTDIR/detections.png: the canvas with each best detection's box and
%   deformed template drawn on it, with a caption on what the colours and
%   strokes mean.
%
%   Example:
%     sketchdetectdemo('out/demo');
%
%   See also: sketchdetect, sketchdrawdetections, sketchlearn.
  if nargin < 1 || ~ischar(outDir)
    error('sketchdetectdemo:badArgument', 'sketchdetectdemo: OUTDIR must be a folder name');
  end
  if ~exist(outDir, 'dir')
    mkdir(outDir);
  end
  d = '/usr/share/datasets/fashion-mnist';
  trainLab = sketchreadidx(fullfile(d, 'train-labels-idx1-ubyte.gz'), 1000);
  trainImg = double(sketchreadidx(fullfile(d, 'train-images-idx3-ubyte.gz'), 1000)) / 255;
  testLab = sketchreadidx(fullfile(d, 't10k-labels-idx1-ubyte.gz'), 200);
  testImg = double(sketchreadidx(fullfile(d, 't10k-images-idx3-ubyte.gz'), 200)) / 255;
  classes = [1 9];                          % trouser, ankle boot
  bank = sketchbank('halfSizes', [2 4]);
  canvas = zeros(96, 128);
  clutter = testImg(:, :, find(~ismember(testLab, classes), 4));
  spots = [20 20; 70 40; 30 100; 75 110];
  for k = 1:4
    canvas = max(canvas, 0.3 * place(clutter(:, :, k), 1, size(canvas), spots(k, :)));
  end
  where = [40 45; 55 95];
  sizes = [1.2 0.9];
  det = [];
  templates = cell(1, 2);
  weights = cell(1, 2);
  for k = 1:2
    learn = trainImg(:, :, find(trainLab == classes(k), 25));
    templates{k} = sketchlearn(learn, 'bank', bank, 'threshold', 1, 'locShift', 0, 'orientShift', 0);
    weights{k} = sketchscoreweights(templates{k}, learn);
    item = testImg(:, :, find(testLab == classes(k), 1));
    canvas = max(canvas, place(item, sizes(k), size(canvas), where(k, :)));
  end
  for k = 1:2
    det = [det, sketchdetect(templates{k}, canvas, 'maxDetections', 1, 'weights', weights{k})]; %#ok<AGROW>
  end
  picture = sketchdrawdetections(canvas, det, 'zoom', 4);
  % What the colours and strokes mean, under the picture.
  captions = {sprintf('red: trouser template, score %.1f, green: ankle boot, score %.1f', ...
                      det(1).score, det(2).score), ...
              'box: best detection, strokes: its deformed template'};
  picture = [picture; captionBand(captions, size(picture, 2))];
  imwrite(picture, fullfile(outDir, 'detections.png'));
end

function band = captionBand(lines, width)
% Grey text lines on black, WIDTH columns wide, as an RGB band.
  band = zeros(0, width);
  for k = 1:numel(lines)
    ink = sketchlabel(lines{k}, 1);
    ink = ink(:, 1:min(end, width - 8));
    row = zeros(size(ink, 1) + 4, width);
    row(3:end - 2, 5:4 + size(ink, 2)) = 0.8 * ink;
    band = [band; row]; %#ok<AGROW>
  end
  band = repmat(band, [1 1 3]);
end

function canvas = place(item, g, sz, c)
% ITEM resized by G with its centre (14, 14) at canvas position C.
  [Y, X] = meshgrid(1:sz(2), 1:sz(1));
  canvas = interp2(item, (Y - c(2)) / g + 14, (X - c(1)) / g + 14, 'linear', 0);
end

%!error <folder name> sketchdetectdemo ()
