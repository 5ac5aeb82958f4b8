function [stack, moves] = sketchcentre(stack, reach)
% SKETCHCENTRE  Move each image by whole pixels so that its object's box is centred.
%   [STACK, MOVES] = SKETCHCENTRE(STACK, REACH) finds in each image the box
%   of its bright part: the rows and the columns that hold at least two
%   pixels above 30% of the image's range (min + 0.3 * (max - min)); it
%   moves the image by the box centre's offset from the image centre
%   ((sx + 1) / 2, (sy + 1) / 2), rounded with halves toward zero (the
%   smallest move that brings the box centre within half a pixel of the
%   image centre) and clipped to REACH pixels along each axis, filling with
%   zeros. An image without such a box (constant, or one bright pixel per
%   row) stays as it is. Each image's move depends on that image alone, and
%   a whole-pixel move of an image whose object stays inside it is undone
%   exactly: the same pixels come back.
%
%   Arguments:
%     STACK  sx-by-sy-by-n real images (SKETCHIMAGESTACK's).
%     REACH  largest move along each axis, in pixels (0: no move).
%
%   Returns STACK moved and MOVES, n-by-2 [dx dy]: image i's pixel (x, y)
%   went to (x + dx, y + dy).
%
%   Example (from a toolbox function):
%     im = zeros(9); im(1:3, 2:4) = 1;        % a box centred on (2, 3)
%     [c, m] = sketchcentre(im, 4)            % moved by [3 2]: centred on (5, 5)
%
%   See also: sketchtrain, sketchclassify, sketchmove.
  [sx, sy, n] = size(stack);
  moves = zeros(n, 2);
  if reach <= 0 || n == 0
    return;
  end
  flat = reshape(stack, sx * sy, n);
  low = min(flat, [], 1);
  high = max(flat, [], 1);
  bright = bsxfun(@gt, stack, reshape(low + 0.3 * (high - low), 1, 1, n));
  inRows = reshape(sum(bright, 2) >= 2, sx, n);
  inCols = reshape(sum(bright, 1) >= 2, sy, n);
  has = any(inRows, 1) & any(inCols, 1);
  moves(has, 1) = boxMove(inRows(:, has), sx, reach);
  moves(has, 2) = boxMove(inCols(:, has), sy, reach);
  % One block copy for all images that move alike.
  [kinds, ~, kind] = unique(moves, 'rows');
  for k = 1:size(kinds, 1)
    dx = kinds(k, 1);
    dy = kinds(k, 2);
    if dx == 0 && dy == 0
      continue;
    end
    pages = find(kind == k);
    stack(:, :, pages) = sketchmove(stack(:, :, pages), dx, dy);
  end
end

function d = boxMove(inside, s, reach)
% The whole-pixel move along one axis of each column's box (INSIDE: s-by-m
% flags of the lines in the box), halves toward zero, within REACH.
  m = size(inside, 2);
  [~, first] = max(inside, [], 1);
  [~, last] = max(flipud(inside), [], 1);
  last = s + 1 - last;
  % A multiple of 1/2, so truncation rounds it with halves toward zero.
  d = fix((s + 1) / 2 - (first + last) / 2);
  d = reshape(max(-reach, min(reach, d)), m, 1);
end
