function v = detectinterp(Z, xq, yq, outside)
% DETECTINTERP  Bilinear values of a matrix on a grid of rows and columns.
%   V = DETECTINTERP(Z, XQ, YQ) is Z read at rows XQ (a column) and
%   columns YQ (a row), bilinear: the same values, bit for bit, as
%   interp2(Z, YQ, XQ, 'linear') on their meshgrid, which it replaces where
%   the queries form a grid (each level of SKETCHDETECT's pyramid and each
%   neighbour level read for its scale smoothing). Each cell's corner
%   values and differences are gathered once per row and column index,
%   so no grid of indices, no index search and no coefficients for cells
%   that are never read are made.
%   V = DETECTINTERP(Z, XQ, YQ, OUTSIDE) gives OUTSIDE where a query lies
%   outside Z, as interp2(Z, YQ, XQ, 'linear', OUTSIDE) does; without
%   OUTSIDE, queries outside Z are extended from its border cells.
%
%   Arguments:
%     Z        a real matrix, at least 2x2.
%     XQ, YQ   finite query rows (numel(XQ)-by-1) and columns (1-by-numel(YQ)),
%              in Z's 1-based coordinates.
%     OUTSIDE  the value of queries outside Z [none: extended].
%
%   Example (from a toolbox function):
%     Z = magic(4);
%     v = detectinterp(Z, [1; 2.5], [1.5 4]);
%     isequal(v, interp2(Z, [1.5 4; 1.5 4], [1 1; 2.5 2.5], 'linear'))   % true
%
%   See also: interp2, sketchdetect.
  [zr, zc] = size(Z);
  xq = xq(:);
  yq = yq(:)';
  % interp2 finds each query's cell with lookup(..., 'lr'): the grid is
  % 1:n, so that is the floor kept inside 1..n-1; its fraction divides by
  % the cell's width, 1, which changes no bit.
  i = min(max(floor(xq), 1), zr - 1);
  j = min(max(floor(yq), 1), zc - 1);
  fx = xq - i;
  fy = yq - j;
  % interp2's plane z = a + b fy + c fx + d fy fx per cell, summed in its
  % order. Its coefficients are made where they are fewer: on the cells
  % read (a shrinking grid) or on every cell, then read (an enlarging one).
  if numel(xq) * numel(yq) <= (zr - 1) * (zc - 1)
    a = Z(i, j);
    b = Z(i, j + 1) - a;
    c = Z(i + 1, j) - a;
    d = Z(i + 1, j + 1) - a - b - c;
  else
    A = Z(1:zr - 1, 1:zc - 1);
    B = Z(1:zr - 1, 2:zc) - A;
    C = Z(2:zr, 1:zc - 1) - A;
    D = Z(2:zr, 2:zc) - A - B - C;
    a = A(i, j);
    b = B(i, j);
    c = C(i, j);
    d = D(i, j);
  end
  v = a + b .* fy + c .* fx + d .* fy .* fx;
  if nargin > 3
    v(xq < 1 | xq > zr, :) = outside;
    v(:, yq < 1 | yq > zc) = outside;
  end
end
