function rgb = sketchdrawdetections(image, det, varargin)
% SKETCHDRAWDETECTIONS  Draw detections and their deformed templates on an image.
%   RGB = SKETCHDRAWDETECTIONS(IMAGE, DET, 'name', value, ...) returns the
%   grey-level IMAGE scaled up by 'zoom' as an RGB picture (values in 0..1)
%   with each detection of DET (from SKETCHDETECT) drawn on it: its box, and
%   every element of its deformed template as a bar of the element's filter
%   length along its bar angle (a small cross for a position-only filter),
%   at the position where the element's maximum was found.
%
%   Arguments:
%     IMAGE  the real matrix the detections were found in.
%     DET    struct array from SKETCHDETECT (fields box and elements).
%
%   Options (defaults in brackets):
%     'zoom'     whole-number scale factor of the picture [4]
%     'colors'   n-by-3 RGB rows, one per detection, reused in turn
%                [red, green, blue, yellow, magenta, cyan]
%
%   Example:
%     imgs = zeros(24, 24, 6);             % aligned images of an L, shifted a little
%     for k = 1:6
%       c = 7 + mod(k, 3);  imgs(5:18, c, k) = 1;  imgs(18, c:c+8, k) = 1;
%     end
%     t = sketchlearn(imgs, 'halfSizes', [2 4], 'locShift', 0, 'orientShift', 0, ...
%                     'threshold', 1);
%     canvas = zeros(60, 80);  canvas(25:38, 48) = 1;  canvas(38, 48:56) = 1;
%     det = sketchdetect(t, canvas, 'maxDetections', 2);
%     imwrite(sketchdrawdetections(canvas, det, 'zoom', 3), 'detections.png');
%
%   See also: sketchdetect, sketchrender.
  defaults = struct('zoom', 4, 'colors', [1 0.2 0.2; 0.2 1 0.2; 0.3 0.5 1; 1 1 0.2; 1 0.3 1; 0.2 1 1]);
  if nargin < 2
    error('sketchdrawdetections:badArgument', 'sketchdrawdetections: IMAGE and DET are needed');
  end
  opts = sketchparseopts(defaults, varargin, 'sketchdrawdetections');
  if ~isnumeric(image) || ~isreal(image) || ndims(image) ~= 2 || isempty(image)
    error('sketchdrawdetections:badArgument', 'sketchdrawdetections: IMAGE must be a real matrix');
  end
  if ~isstruct(det) || (~isempty(det) && ~all(isfield(det, {'box', 'elements'})))
    error('sketchdrawdetections:badArgument', ...
          'sketchdrawdetections: DET must be detections from sketchdetect');
  end
  z = opts.zoom;
  sketchcheckoption(z, 'sketchdrawdetections', 'zoom', 'whole', 1);
  colors = opts.colors;
  if ~isnumeric(colors) || size(colors, 2) ~= 3 || isempty(colors)
    error('sketchdrawdetections:badArgument', 'sketchdrawdetections: ''colors'' must be n-by-3 RGB rows');
  end
  im = double(image);
  lo = min(im(:));
  hi = max(im(:));
  im = (im - lo) / (hi - lo + (hi == lo));
  grey = kron(im, ones(z)) * 0.8;           % dimmed, so the strokes stand out
  rgb = repmat(grey, [1 1 3]);
  [H, W] = size(grey);
  for n = 1:numel(det)
    c = colors(1 + mod(n - 1, size(colors, 1)), :);
    b = det(n).box;                            % [xmin ymin xmax ymax], image units
    corners = [b(1) b(2); b(1) b(4); b(3) b(4); b(3) b(2); b(1) b(2)];
    for k = 1:4
      rgb = drawLine(rgb, toPicture(corners(k, :), z), toPicture(corners(k + 1, :), z), c, H, W);
    end
    el = det(n).elements;
    for e = 1:numel(el.x)
      p = [el.x(e) el.y(e)];
      h = el.halfSize(e);
      a = el.angle(e);
      if isnan(a)
        arms = [h 0; 0 h] / 2;
      else
        arms = h * [cos(a) sin(a)];             % along the bar: (x, y) = (row, column)
      end
      for k = 1:size(arms, 1)
        rgb = drawLine(rgb, toPicture(p - arms(k, :), z), toPicture(p + arms(k, :), z), c, H, W);
      end
    end
  end
end

function q = toPicture(p, z)
% Image position (row, column), pixel centres at whole numbers, to picture
% position.
  q = z * (p - 0.5) + 0.5;
end

function rgb = drawLine(rgb, a, b, c, H, W)
  n = max(2, ceil(2 * max(abs(b - a))) + 1);
  t = linspace(0, 1, n);
  x = round(a(1) + t * (b(1) - a(1)));
  y = round(a(2) + t * (b(2) - a(2)));
  ok = x >= 1 & x <= H & y >= 1 & y <= W;
  idx = x(ok) + (y(ok) - 1) * H;
  for ch = 1:3
    plane = rgb(:, :, ch);
    plane(idx) = c(ch);
    rgb(:, :, ch) = plane;
  end
end

%!error <IMAGE and DET> sketchdrawdetections (1)
%!test
%! det = struct ('box', [2 2 6 6], 'elements', struct ('x', 4, 'y', 4, 'halfSize', 2, 'angle', 0));
%! rgb = sketchdrawdetections (zeros (8), det, 'zoom', 2, 'colors', [1 0 0]);
%! assert (size (rgb), [16 16 3]);
%! r = rgb(:, :, 1);
%! g = rgb(:, :, 2);
%! assert (any (r(:) == 1 & g(:) == 0));
%! assert (max (g(:)), 0);
