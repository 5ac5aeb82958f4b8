function [images, labels] = fashion_items(part, count)
% FASHION_ITEMS  The first Fashion-MNIST items of the Debian data set, in [0, 1].
%   [IMAGES, LABELS] = FASHION_ITEMS(PART, COUNT) reads the first COUNT
%   items of the 'train' or 'test' file of /usr/share/datasets/fashion-mnist
%   (the dataset-fashion-mnist package): IMAGES 28x28xCOUNT doubles in
%   [0, 1], LABELS their classes 0..9.
%
%   Example:
%     [x, y] = fashion_items('test', 100);  size(x), unique(y)'
%
%   See also: sketchreadidx.
  d = '/usr/share/datasets/fashion-mnist';
  prefix = struct('train', 'train', 'test', 't10k');
  labels = sketchreadidx(fullfile(d, [prefix.(part) '-labels-idx1-ubyte.gz']), count);
  images = double(sketchreadidx(fullfile(d, [prefix.(part) '-images-idx3-ubyte.gz']), count)) / 255;
end
