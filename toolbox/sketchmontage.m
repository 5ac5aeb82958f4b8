function m = sketchmontage(tiles, nCols, varargin)
% SKETCHMONTAGE  Arrange equally sized pictures in a grid, ready for imwrite.
%   M = SKETCHMONTAGE(TILES, NCOLS, 'name', value, ...) places the matrices of
%   the cell array TILES row by row into a grid of NCOLS columns, separated by
%   a border, and returns a double matrix with values in [0, 1]. Each tile is
%   first scaled to [0, 1] on its own (see 'scale') and enlarged by 'zoom'.
%
%   Arguments:
%     TILES  cell array of equally sized real matrices (empty cells stay blank).
%     NCOLS  number of columns of the grid (default: all in one row).
%
%   Options (defaults in brackets):
%     'zoom'    whole-number enlargement of each tile, by bilinear
%               interpolation [1]
%     'scale'   'minmax' (lowest value 0, highest 1), 'max' (0 stays 0,
%               largest absolute value 1) or 'none' (values clipped to
%               [0, 1]) ['minmax']
%     'invert'  show 1 - value: dark strokes on white [false]
%     'border'  border width in elements [2]
%     'background'  value of the border and of blank cells [0.5]
%
%   Example:
%     m = sketchmontage({rand(8), eye(8), magic(8)}, 2, 'zoom', 4);
%     imwrite(m, 'grid.png');
%
%   See also: sketchrender, strokedemo.
  defaults = struct('zoom', 1, 'scale', 'minmax', 'invert', false, 'border', 2, ...
                    'background', 0.5);
  opts = sketchparseopts(defaults, varargin, 'sketchmontage');
  if ~iscell(tiles) || isempty(tiles)
    error('sketchmontage:badArgument', 'sketchmontage: TILES must be a non-empty cell array');
  end
  if nargin < 2 || isempty(nCols)
    nCols = numel(tiles);
  end
  first = find(~cellfun('isempty', tiles), 1);
  if isempty(first)
    error('sketchmontage:badArgument', 'sketchmontage: every tile is empty');
  end
  [r, c] = size(tiles{first});
  z = opts.zoom;
  sketchcheckoption(z, 'sketchmontage', 'zoom', 'whole', 1);
  R = r * z;
  C = c * z;
  b = opts.border;
  nRows = ceil(numel(tiles) / nCols);
  m = opts.background * ones(b + nRows * (R + b), b + nCols * (C + b));
  for k = 1:numel(tiles)
    t = tiles{k};
    if isempty(t)
      continue;
    end
    if ~isequal(size(t), [r c])
      error('sketchmontage:badArgument', 'sketchmontage: tile %d is not %dx%d like tile %d', ...
            k, r, c, first);
    end
    t = double(t);
    switch lower(opts.scale)
      case 'minmax'
        lo = min(t(:));
        hi = max(t(:));
        if hi > lo
          t = (t - lo) / (hi - lo);
        else
          t = zeros(size(t));
        end
      case 'max'
        hi = max(abs(t(:)));
        if hi > 0
          t = abs(t) / hi;
        end
      case 'none'
        t = min(max(t, 0), 1);
      otherwise
        error('sketchmontage:badArgument', 'sketchmontage: unknown ''scale'' %s', opts.scale);
    end
    if z > 1
      t = enlarge(t, z);
    end
    if opts.invert
      t = 1 - t;
    end
    row = floor((k - 1) / nCols);
    col = mod(k - 1, nCols);
    m(b + row * (R + b) + (1:R), b + col * (C + b) + (1:C)) = t;
  end
end

function t = enlarge(t, z)
% Bilinear, with each source element at the centre of its z-by-z block.
  [r, c] = size(t);
  xi = ((1:r * z) - 0.5) / z + 0.5;
  yi = ((1:c * z) - 0.5) / z + 0.5;
  xi = min(max(xi, 1), r);
  yi = min(max(yi, 1), c);
  if r == 1 || c == 1
    t = kron(t, ones(z));
    return;
  end
  [Y, X] = meshgrid(yi, xi);
  t = interp2(t, Y, X, 'linear');
end

%!test
%! m = sketchmontage ({ones(2, 3), [], zeros(2, 3)}, 2, 'border', 1, 'scale', 'none');
%! assert (size (m), [7 9]);
%! assert (m(2:3, 2:4), ones (2, 3));
%! assert (m(2:3, 6:8), 0.5 * ones (2, 3));
%!error <non-empty cell> sketchmontage ({})
