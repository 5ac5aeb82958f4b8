function [images, labels] = batchimages(set, items)
% BATCHIMAGES  Read the items ITEMS of a SKETCHBATCH set.
%   [IMAGES, LABELS] = BATCHIMAGES(SET, ITEMS) returns an sx-by-sy-by-n
%   double array (image files as read, colour as the mean of its channels;
%   IDX items as stored) and their labels (empty when the set has none).
%   An unreadable file raises sketchbatch:badImage naming it.
%
%   See also: sketchbatch.
  items = items(:);
  if ~isempty(set.files)
    for k = numel(items):-1:1
      file = set.files{items(k)};
      try
        im = double(imread(file));
      catch err
        error('sketchbatch:badImage', 'sketchbatch: cannot read image file %s: %s', ...
              file, err.message);
      end
      if ndims(im) == 3
        im = mean(im, 3);
      end
      if k == numel(items)
        images = zeros([size(im) numel(items)]);
      elseif ~isequal(size(im), size(images(:, :, 1)))
        error('sketchbatch:badImage', 'sketchbatch: image file %s is %dx%d, the others %dx%d', ...
              file, size(im, 1), size(im, 2), size(images, 1), size(images, 2));
      end
      images(:, :, k) = im;
    end
  else
    stack = sketchreadidx(set.idx, max(items));
    images = double(stack(:, :, items));
  end
  labels = [];
  if ~isempty(set.labels)
    labels = set.labels(items);
  end
end
