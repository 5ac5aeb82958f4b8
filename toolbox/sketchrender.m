function canvas = sketchrender(elements, varargin)
% SKETCHRENDER  Draw sketch elements onto a canvas of any size.
%   CANVAS = SKETCHRENDER(ELEMENTS, BANK, IMAGESIZE, 'name', value, ...) draws
%   each element as a stroke of its filter (a bar along the filter's
%   orientation, as long as the filter, or a disc for an isotropic filter)
%   centred at its position, on a canvas that shows an image of IMAGESIZE =
%   [sx sy] scaled up by 'zoom'. Strokes are pasted with the patchplace module
%   and combined by taking the maximum, so CANVAS holds values in [0, 1] with
%   0 for the background.
%   CANVAS = SKETCHRENDER(TEMPLATE, 'name', value, ...) draws a template from
%   SKETCHLEARN with its own bank and image size (TEMPLATE.bank and
%   TEMPLATE.imageSize).
%
%   Arguments:
%     ELEMENTS   a template from SKETCHLEARN (fields filter, x, y) or an
%                n-by-3 matrix [filter x y], filter 1-based, (x, y) = (row,
%                column) in image coordinates.
%     BANK       the filter bank the elements refer to (SKETCHBANK); for a
%                template, its own bank by default.
%     IMAGESIZE  [sx sy], the size of the images the elements live in; for a
%                template, its own image size by default.
%
%   Options (defaults in brackets):
%     'zoom'       scale factor of the canvas, a whole number >= 1 [4]
%     'canvasSize' [H W] of the canvas; an element at image position (x, y)
%                  is drawn at canvas row round(zoom*(x-0.5)+0.5) and column
%                  likewise [zoom * IMAGESIZE]
%     'thickness'  stroke width in canvas elements [max(1, zoom/2)]
%     'weights'    n-by-1 stroke intensities; scaled so that the largest is 1
%                  [all 1]
%
%   The strokes are pasted with the patchplace module, which takes
%   single-precision patches only: a double patch raises "warning !! single
%   precision required." (patchplace:notSingle); call it as
%   patchplace(single(patch), H, W, CX, CY).
%
%   Example:
%     bank = sketchbank('nOrient', 8, 'halfSizes', 4);
%     c = sketchrender([1 10 10; 5 20 20], bank, [30 30], 'zoom', 6);
%     imwrite(1 - c, 'strokes.png');       % dark strokes on white
%     % t = sketchlearn(images); imwrite(1 - sketchrender(t), 'template.png');
%
%   See also: sketchlearn, sketchstroke, sketchmontage, patchplace.
  defaults = struct('zoom', 4, 'canvasSize', [], 'thickness', [], 'weights', []);
  args = varargin;
  if isstruct(elements) && isscalar(elements) && (isempty(args) || ischar(args{1}))
    if ~all(isfield(elements, {'bank', 'imageSize'}))
      error('sketchrender:badArgument', ['sketchrender: BANK and IMAGESIZE are needed ' ...
            'unless ELEMENTS is a template from sketchlearn (with fields bank and imageSize)']);
    end
    sketchchecktemplate(elements, 'sketchrender', 'TEMPLATE', 'drawing');
    bank = elements.bank;
    imageSize = elements.imageSize;
  elseif numel(args) < 2
    error('sketchrender:badArgument', ['sketchrender: BANK and IMAGESIZE are needed ' ...
          'unless ELEMENTS is a template from sketchlearn']);
  else
    bank = args{1};
    imageSize = args{2};
    args = args(3:end);
  end
  opts = sketchparseopts(defaults, args, 'sketchrender');
  if isstruct(elements)
    if ~all(isfield(elements, {'filter', 'x', 'y'}))
      error('sketchrender:badArgument', 'sketchrender: ELEMENTS needs fields filter, x and y');
    end
    el = [elements.filter(:), elements.x(:), elements.y(:)];
  else
    el = elements;
    if isempty(el)
      el = zeros(0, 3);
    end
  end
  if ~isnumeric(el) || size(el, 2) ~= 3 || ~isreal(el) || any(~isfinite(el(:)))
    error('sketchrender:badArgument', 'sketchrender: ELEMENTS must be an n-by-3 matrix [filter x y]');
  end
  if ~isstruct(bank) || ~all(isfield(bank, {'nFilter', 'halfSize', 'angle'}))
    error('sketchrender:badArgument', 'sketchrender: BANK must be a filter bank from sketchbank');
  end
  if any(el(:, 1) < 1 | el(:, 1) > bank.nFilter | el(:, 1) ~= round(el(:, 1)))
    error('sketchrender:badArgument', 'sketchrender: filter indices must lie in 1..%d', bank.nFilter);
  end
  if ~isnumeric(imageSize) || numel(imageSize) ~= 2 || any(imageSize < 0)
    error('sketchrender:badArgument', 'sketchrender: IMAGESIZE must be [sx sy]');
  end
  z = opts.zoom;
  sketchcheckoption(z, 'sketchrender', 'zoom', 'whole', 1);
  if isempty(opts.canvasSize)
    HW = z * double(imageSize(:)');
  else
    HW = double(opts.canvasSize(:)');
    if numel(HW) ~= 2 || any(HW < 0) || any(HW ~= round(HW))
      error('sketchrender:badArgument', 'sketchrender: ''canvasSize'' must be [H W] whole numbers');
    end
  end
  thickness = opts.thickness;
  if isempty(thickness)
    thickness = max(1, z / 2);
  end
  n = size(el, 1);
  w = opts.weights;
  if isempty(w)
    w = ones(n, 1);
  elseif numel(w) ~= n || ~isnumeric(w)
    error('sketchrender:badArgument', 'sketchrender: ''weights'' needs one value per element');
  else
    w = double(w(:));
    m = max(abs(w));
    if m > 0
      w = abs(w) / m;
    end
  end

  if n > 0 && exist('patchplace', 'file') ~= 3
    error('sketchrender:noModule', ...
          ['sketchrender: the patchplace module is not on the path; build it ' ...
           '(make build) and add its folder (build/mex) with addpath']);
  end
  canvas = zeros(HW);
  cache = cell(1, bank.nFilter);
  for k = 1:n
    f = el(k, 1);
    if isempty(cache{f})
      h = round(bank.halfSize(f));
      a = z * h + ceil(thickness);
      if isnan(bank.angle(f))
        cache{f} = single(sketchstroke(a, NaN, z * h / 3));
      else
        cache{f} = single(sketchstroke(a, bank.angle(f), z * (h + 0.5) - 0.5, thickness));
      end
    end
    cx = round(z * (el(k, 2) - 0.5) + 0.5);
    cy = round(z * (el(k, 3) - 0.5) + 0.5);
    placed = patchplace(cache{f} * single(w(k)), HW(1), HW(2), cx, cy);
    canvas = max(canvas, double(placed));
  end
end

%!test
%! bank = sketchbank ('nOrient', 8, 'halfSizes', 4);
%! c = sketchrender ([1 10 10; 5 20 20], bank, [30 30], 'zoom', 2);
%! assert (size (c), [60 60]);
%! assert (c(20, 20), 1);
%! assert (min (c(:)), 0);
%!test
%! bank = sketchbank ('nOrient', 8, 'halfSizes', 4);
%! t = struct ('filter', 3, 'x', 12, 'y', 9, 'bank', bank, 'imageSize', [20 24]);
%! assert (sketchrender (t), sketchrender ([3 12 9], bank, [20 24]));
%!error <BANK and IMAGESIZE> sketchrender ([1 5 5])
%!error <filter indices> sketchrender ([9 5 5], sketchbank ('nOrient', 8, 'halfSizes', 4), [20 20])
