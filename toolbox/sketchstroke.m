function k = sketchstroke(a, angle, halfLength, thickness)
% SKETCHSTROKE  Centred picture of one stroke: an antialiased bar or a disc.
%   K = SKETCHSTROKE(A, ANGLE, HALFLENGTH, THICKNESS) returns a (2A+1)-by-(2A+1)
%   matrix with values in [0, 1] whose centre element is offset (0, 0). Row
%   offsets are x, column offsets y, as in every map of this toolbox. For a
%   finite ANGLE the stroke is a bar through the centre along the direction
%   (cos(ANGLE), sin(ANGLE)) in (x, y), THICKNESS wide, at full weight up to
%   HALFLENGTH from the centre and fading out over one element beyond. For
%   ANGLE = NaN it is a disc of radius HALFLENGTH, the mark of a
%   position-only filter.
%
%   Arguments:
%     A           half size of the result, a whole number >= 0.
%     ANGLE       direction in radians, or NaN for a disc.
%     HALFLENGTH  half length of the bar, or radius of the disc (default A).
%     THICKNESS   width of the bar in elements (default 1).
%
%   Example:
%     k = sketchstroke(5, 0, 5);        % a vertical bar (along x, the rows)
%     k = sketchstroke(5, pi/2, 5);     % a horizontal bar (along y)
%     imwrite(1 - sketchstroke(20, pi/4, 18, 3), 'stroke.png');  % dark on white
%
%   See also: sketchbank, sketchrender.
  if nargin < 3 || isempty(halfLength)
    halfLength = a;
  end
  if nargin < 4 || isempty(thickness)
    thickness = 1;
  end
  if ~isnumeric(a) || ~isscalar(a) || a < 0 || a ~= round(a)
    error('sketchstroke:badArgument', 'sketchstroke: A must be a whole number >= 0');
  end
  [dy, dx] = meshgrid(-a:a, -a:a);
  half = thickness / 2;
  if isnan(angle)
    r = sqrt(dx .^ 2 + dy .^ 2);
    k = min(max(halfLength + 0.5 - r, 0), 1);
  else
    along = dx * cos(angle) + dy * sin(angle);
    across = -dx * sin(angle) + dy * cos(angle);
    k = min(max(half + 0.5 - abs(across), 0), 1) .* ...
        min(max(halfLength + 1 - abs(along), 0), 1);
  end
end

%!test
%! k = sketchstroke (5, 0, 5);
%! assert (size (k), [11 11]);
%! assert (k(:, 6), ones (11, 1));
%! assert (nnz (k), 11);
%!test
%! k = sketchstroke (3, NaN, 1);
%! assert (k(4, 4), 1);
%! assert (k(1, 1), 0);
%!error <whole number> sketchstroke (1.5, 0)
