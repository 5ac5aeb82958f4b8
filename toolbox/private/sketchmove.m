function moved = sketchmove(stack, dx, dy)
% SKETCHMOVE  Images moved by whole pixels, the uncovered part filled with zeros.
%   MOVED = SKETCHMOVE(STACK, DX, DY): pixel (x, y) of every page of STACK
%   goes to (x + DX, y + DY) of MOVED; what leaves the image is dropped.
%
%   Arguments:
%     STACK   sx-by-sy-by-n real images.
%     DX, DY  whole numbers of pixels along the first and second dimension.
%
%   Example (from a toolbox function):
%     sketchmove(magic(4), 1, -2)
%
%   See also: sketchcentre, sketchtrain.
  [sx, sy, n] = size(stack);
  moved = zeros(sx, sy, n);
  to = {max(1, 1 + dx):min(sx, sx + dx), max(1, 1 + dy):min(sy, sy + dy)};
  from = {max(1, 1 - dx):min(sx, sx - dx), max(1, 1 - dy):min(sy, sy - dy)};
  moved(to{1}, to{2}, :) = stack(from{1}, from{2}, :);
end
