function [stack, unit, note] = sketchimagestack(images, caller)
% SKETCHIMAGESTACK  Check a set of images and return it as one double array.
%   STACK = SKETCHIMAGESTACK(IMAGES, CALLER) accepts a cell array of equally
%   sized images, or one numeric array of images, and returns an
%   sx-by-sy-by-n double array holding the grey values of the images as
%   stored (integers keep their values). The caller's data are only read.
%   [STACK, UNIT, NOTE] = SKETCHIMAGESTACK(...) also returns UNIT, n-by-1
%   factors that bring image k into the usual image units (STACK(:, :, k) *
%   UNIT(k): [0, 1] for integer classes, as im2double scales them; 1 for
%   double, single and logical images), and NOTE, a line of text that says
%   what was converted ('' when nothing was).
%
%   What is an image:
%     - a cell element: an sx-by-sy matrix, or an sx-by-sy-by-3 RGB image;
%     - a numeric array: sx-by-sy (one image), sx-by-sy-by-n (n grey images,
%       one per page; but an integer array with 3 pages, as imread returns a
%       colour picture, is one RGB image), or sx-by-sy-by-3-by-n (n RGB
%       images).
%   RGB is turned to grey with the ITU-R BT.601 luma weights, as rgb2gray
%   does: 0.298936 R + 0.587043 G + 0.114021 B. Integer classes are scaled
%   from [intmin, intmax] to [0, 1] through UNIT only, so that integer
%   images keep exact values until the caller scales them.
%
%   Arguments:
%     IMAGES  cell array of images, or a numeric or logical array of them.
%     CALLER  name used in the error identifier (default 'sketchimagestack').
%
%   Errors:
%     CALLER:badImages  empty input, a non-numeric, complex or non-finite
%                       image, images of different sizes, or a shape that is
%                       neither a grey nor an RGB image.
%
%   Example:
%     s = sketchimagestack({eye(4), ones(4)});   % a 4-by-4-by-2 double array
%     [s, u] = sketchimagestack(uint8(magic(4)));  % u is 1/255
%
%   See also: sketchresponses, sketchlearn.
  if nargin < 2
    caller = 'sketchimagestack';
  end
  id = [caller ':badImages'];
  colour = 0;
  if iscell(images)
    if isempty(images)
      error(id, '%s: IMAGES is an empty cell array', caller);
    end
    n = numel(images);
    unit = ones(n, 1);
    classes = cell(1, n);
    for k = 1:n
      im = images{k};
      checkOne(im, k, id, caller);
      if ndims(im) > 3 || (ndims(im) == 3 && size(im, 3) ~= 3)
        error(id, ['%s: image %d is %s; an image is a matrix, or an RGB image with ' ...
                   '3 pages'], caller, k, sizeText(im));
      end
      [g, unit(k)] = grey(im, ndims(im) == 3);
      colour = colour + (size(im, 3) == 3);
      classes{k} = class(im);
      if k == 1
        [sx, sy] = size(g);
        stack = zeros(sx, sy, n);
      elseif ~isequal(size(g), [sx, sy])
        error(id, '%s: image %d is %s, image 1 is %s; all images must have one size', ...
              caller, k, sizeText(im), sizeText(images{1}));
      end
      stack(:, :, k) = g;
    end
  else
    if ~(isnumeric(images) || islogical(images)) || isempty(images)
      error(id, '%s: IMAGES must be a cell array of matrices or a numeric sx-by-sy-by-n array', ...
            caller);
    end
    checkOne(images, 1, id, caller);
    dims = size(images);
    classes = {class(images)};
    if ndims(images) == 4 && dims(3) == 3
      colour = dims(4);
      stack = zeros(dims(1), dims(2), dims(4));
      for k = 1:dims(4)
        [stack(:, :, k), u] = grey(images(:, :, :, k), true);
      end
      unit = u * ones(dims(4), 1);
    elseif ndims(images) > 3
      error(id, ['%s: IMAGES is %s; use one page per grey image, or sx-by-sy-by-3-by-n ' ...
                 'for RGB images'], caller, sizeText(images));
    elseif ndims(images) == 3 && dims(3) == 3 && isinteger(images)
      colour = 1;
      [stack, unit] = grey(images, true);
    else
      [stack, u] = grey(images, false);
      unit = u * ones(size(stack, 3), 1);
    end
  end

  if nargout < 3
    return;
  end
  parts = {};
  if colour > 0
    parts{end + 1} = sprintf(['%d RGB image(s) converted to grey with the ITU-R BT.601 ' ...
                              'weights (0.2989 R + 0.5870 G + 0.1140 B, as rgb2gray)'], colour);
  end
  ints = unique(classes(cellfun(@(c) any(strcmp(c, {'uint8', 'uint16', 'uint32', 'uint64', ...
                          'int8', 'int16', 'int32', 'int64'})), classes)));
  if ~isempty(ints)
    parts{end + 1} = sprintf('%s values scaled to [0, 1] as image data', strjoin(ints, '/'));
  end
  if ~iscell(images) && ndims(images) == 3 && size(images, 3) == 3
    if colour
      parts{end + 1} = ['IMAGES (one integer array of 3 pages) taken as one RGB image; ' ...
                        'for 3 grey images pass num2cell(IMAGES, [1 2])'];
    else
      parts{end + 1} = ['the 3 pages of IMAGES taken as 3 grey images; for one colour ' ...
                        'image pass {rgb}'];
    end
  end
  note = strjoin(parts, '; ');
end

function [g, unit] = grey(im, rgb)
% Grey values as stored (an integer's offset from intmin for signed types),
% and the factor to [0, 1].
  unit = 1;
  if isinteger(im)
    lo = double(intmin(class(im)));
    unit = 1 / (double(intmax(class(im))) - lo);
    g = double(im) - lo;
  else
    g = double(im);
  end
  if rgb
    % Weights as rgb2gray has them (ITU-R BT.601 luma).
    g = 0.298936021293775 * g(:, :, 1) + 0.587043074451121 * g(:, :, 2) + ...
        0.114020904255103 * g(:, :, 3);
  end
end

function checkOne(im, k, id, caller)
  if ~(isnumeric(im) || islogical(im)) || isempty(im) || ndims(im) > 4
    error(id, '%s: image %d must be a non-empty numeric matrix', caller, k);
  end
  if ~isreal(im)
    error(id, '%s: image %d is complex; images must be real', caller, k);
  end
  if isfloat(im) && ~all(isfinite(im(:)))
    error(id, '%s: image %d is not finite: it holds NaN or Inf', caller, k);
  end
end

function t = sizeText(a)
  t = sprintf('%dx', size(a));
  t = t(1:end-1);
end
