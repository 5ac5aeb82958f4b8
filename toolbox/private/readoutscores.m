function a = readoutscores(r, x)
% READOUTSCORES  Linear class scores of a read-out, row by row in a fixed order.
%   A = READOUTSCORES(R, X) returns ((X - R.offset) ./ R.scale) * R.weights
%   + R.bias for the n-by-F inputs X: n-by-K scores, before the softmax.
%   The product goes through SKETCHMTIMES, so row i depends only on X(i, :)
%   and R, bit for bit, however many rows are scored at once, on whatever
%   BLAS or machine.
%
%   Example (from a toolbox function):
%     r = struct('offset', [0 0], 'scale', [1 1], 'weights', eye(2), 'bias', [0 0]);
%     a = readoutscores(r, [1 2; 3 4]);      % [1 2; 3 4]
%
%   See also: readoutfit, sketchclassify, sketchmtimes.
  z = bsxfun(@rdivide, bsxfun(@minus, x, r.offset), r.scale);
  a = bsxfun(@plus, sketchmtimes(z, r.weights), r.bias);
end
