function assign = learnseed(crops, k, seed)
% LEARNSEED  The first split of a mixture: k-means on downsampled images, seeded.
%   ASSIGN = LEARNSEED(CROPS, K, SEED) splits the pages of the sx-by-sy-by-n
%   stack CROPS into K groups and returns each page's group (n-by-1, 1..K).
%   Each page is shrunk to block means (blocks of b-by-b pixels, b =
%   max(1, floor(min(sx, sy) / 8)), the last partial blocks dropped), the
%   first centres are picked by k-means++ (the first uniformly, each next
%   with probability proportional to its squared distance to the nearest
%   centre so far) from the minimal-standard generator (16807 modulo
%   2^31 - 1) started at SEED + 1, and Lloyd's rounds (nearest centre, ties
%   to the lower number; a centre left without pages keeps its place) run
%   until no page changes group, at most 100 rounds. Every sum runs in a
%   fixed order, so MATLAB and Octave give the same groups.
%
%   Example:
%     a = learnseed(cat(3, zeros(8), zeros(8), ones(8)), 2, 0);   % [1; 1; 2] or [2; 2; 1]
%
%   See also: sketchlearn, learnlatent.
  [sx, sy, n] = size(crops);
  b = max(1, floor(min(sx, sy) / 8));
  mx = floor(sx / b);
  my = floor(sy / b);
  F = zeros(mx * my, n);
  for i = 1:n
    c = crops(1:mx * b, 1:my * b, i);
    c = reshape(sum(reshape(c, b, []), 1), mx, my * b);       % sums over rows of a block
    c = reshape(sum(reshape(c', b, []), 1), my, mx)';         % then over its columns
    F(:, i) = c(:) / (b * b);
  end

  state = mod(seed, 2147483646) + 1;
  [u, state] = uniform(state);
  centres = zeros(size(F, 1), k);
  first = min(n, 1 + floor(u * n));
  centres(:, 1) = F(:, first);
  taken = false(n, 1);
  taken(first) = true;
  d = distances(F, centres(:, 1));
  for j = 2:k
    [u, state] = uniform(state);
    w = d;
    w(taken) = 0;
    total = sum(w);
    if total > 0
      i = find(cumsum(w) >= u * total & w > 0, 1);
    else
      i = find(~taken, 1);                  % every page sits on a centre already
    end
    centres(:, j) = F(:, i);
    taken(i) = true;
    d = min(d, distances(F, centres(:, j)));
  end

  assign = zeros(n, 1);
  for round = 1:100
    D = zeros(n, k);
    for j = 1:k
      D(:, j) = distances(F, centres(:, j));
    end
    [~, next] = min(D, [], 2);
    if isequal(next, assign)
      break;
    end
    assign = next;
    for j = 1:k
      m = assign == j;
      if any(m)
        centres(:, j) = sum(F(:, m), 2) / nnz(m);
      end
    end
  end
end

function d = distances(F, c)
  d = sum(bsxfun(@minus, F, c) .^ 2, 1)';
end

function [u, state] = uniform(state)
  state = mod(16807 * state, 2147483647);
  u = state / 2147483647;
end
