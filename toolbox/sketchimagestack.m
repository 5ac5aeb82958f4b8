function stack = sketchimagestack(images, caller)
% SKETCHIMAGESTACK  Check a set of images and return it as one double array.
%   STACK = SKETCHIMAGESTACK(IMAGES, CALLER) accepts a cell array of equally
%   sized real numeric (or logical) matrices, or one sx-by-sy-by-n numeric
%   array, and returns an sx-by-sy-by-n double array holding the images. The
%   caller's data are only read.
%
%   Arguments:
%     IMAGES  cell array of matrices, or a numeric array with one image per page.
%     CALLER  name used in the error identifier (default 'sketchimagestack').
%
%   Errors:
%     CALLER:badImages  empty input, a non-numeric, complex or non-finite
%                       image, images of different sizes, or more than 3 dims.
%
%   Example:
%     s = sketchimagestack({eye(4), ones(4)});   % a 4-by-4-by-2 double array
%
%   See also: sketchresponses, sketchlearn.
  if nargin < 2
    caller = 'sketchimagestack';
  end
  id = [caller ':badImages'];
  if iscell(images)
    if isempty(images)
      error(id, '%s: IMAGES is an empty cell array', caller);
    end
    first = images{1};
    checkOne(first, 1, id, caller);
    [sx, sy] = size(first);
    stack = zeros(sx, sy, numel(images));
    for k = 1:numel(images)
      im = images{k};
      checkOne(im, k, id, caller);
      if ~isequal(size(im), [sx, sy])
        error(id, '%s: image %d is %s, image 1 is %dx%d; all images must have one size', ...
              caller, k, sizeText(im), sx, sy);
      end
      stack(:, :, k) = double(im);
    end
  else
    if ~(isnumeric(images) || islogical(images)) || isempty(images)
      error(id, '%s: IMAGES must be a cell array of matrices or a numeric sx-by-sy-by-n array', ...
            caller);
    end
    if ndims(images) > 3
      error(id, '%s: IMAGES has %d dimensions; use one page per image (at most 3)', ...
            caller, ndims(images));
    end
    checkOne(images, 1, id, caller);
    stack = double(images);
  end
end

function checkOne(im, k, id, caller)
  if ~(isnumeric(im) || islogical(im)) || isempty(im) || ndims(im) > 3
    error(id, '%s: image %d must be a non-empty numeric matrix', caller, k);
  end
  if ~isreal(im)
    error(id, '%s: image %d is complex; images must be real', caller, k);
  end
  if ~all(isfinite(double(im(:))))
    error(id, '%s: image %d holds NaN or Inf', caller, k);
  end
end

function t = sizeText(a)
  t = sprintf('%dx', size(a));
  t = t(1:end-1);
end
