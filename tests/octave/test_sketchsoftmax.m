function test_sketchsoftmax()
% TEST_SKETCHSOFTMAX  The compiled read-out fit: the loss and optimiser written out, bit for bit.
%   The module against the fit written out below in the language itself,
%   every sum through SKETCHMTIMES (the toolbox's fit before the module,
%   but for the dot products of weight vectors, summed in eight lanes):
%   offsets, scales, weights and biases bit for bit, on a table of cases
%   (a constant input, one row, no inputs, one class, no penalty, a warm
%   start, a fit that converges, no iterations), on one thread and on four.
  if exist('sketchsoftmax') ~= 3 %#ok<EXIST>
    error('test_sketchsoftmax:noModule', 'the sketchsoftmax module is not on the path');
  end
  restoreThreads = keep_env('OMP_NUM_THREADS'); %#ok<NASGU>
  randn('seed', 5); %#ok<RAND>
  % {N, D, K, lambda, maxIter, warm}
  cases = {60, 7, 3, 0.1, 30, false
           200, 40, 10, 1, 50, false
           200, 40, 10, 0.03, 50, true
           13, 5, 2, 0, 20, false
           1, 4, 3, 0.1, 10, false
           30, 0, 4, 0.1, 10, false
           25, 6, 1, 0.1, 10, false
           40, 3, 2, 0.5, 500, false
           50, 8, 3, 0.1, 0, true};
  for c = 1:size(cases, 1)
    [N, D, K, lambda, maxIter, warm] = cases{c, :};
    X = randn(N, D) * 3 + 1;
    if D >= 2
      X(:, 2) = 5;                          % a constant input: scale 1
    end
    y = 1 + mod(0:N - 1, K);
    start = [];
    if warm
      start = randn((D + 1) * K, 1);
    end
    want = writtenOut(X, y, K, lambda, maxIter, start);
    for threads = {'1', '4'}
      setenv('OMP_NUM_THREADS', threads{1});
      [offset, scale, W, b] = sketchsoftmax(X, y, K, lambda, maxIter, start);
      got = struct('offset', offset, 'scale', scale, 'weights', W, 'bias', b);
      for f = fieldnames(want)'
        assert(isequal(size(got.(f{1})), size(want.(f{1}))) && ...
               isequal(sameBits(got.(f{1})), sameBits(want.(f{1}))), ...
               'case %d (%s threads): %s differs from the written-out fit', c, threads{1}, f{1});
      end
    end
  end
  % The one-class and the no-iteration fits: nothing to learn, the start kept.
  [~, ~, W, b] = sketchsoftmax(randn(5, 2), ones(1, 5), 1, 0.1, 10, []);
  assert(isequal(W, zeros(2, 1)) && isequal(b, 0), 'one class: the weights moved');
end

function v = sameBits(x)
% The bits of every element (so that -0 and 0 differ).
  v = typecast(x(:), 'uint64');
end

function fit = writtenOut(X, y, K, lambda, maxIter, w)
% The fit as the toolbox wrote it in its own language, every product and sum
% through the fixed-order product.
  [N, D] = size(X);
  ones1 = ones(1, N);
  fit.offset = sketchmtimes(ones1, X) / N;
  d = bsxfun(@minus, X, fit.offset);
  scale = sqrt(sketchmtimes(ones1, d .^ 2) / max(N - 1, 1));
  scale(~(scale > 0)) = 1;
  fit.scale = scale;
  Z = bsxfun(@rdivide, d, scale);
  Zt = Z';
  Y = zeros(N, K);
  Y(sub2ind([N K], (1:N)', y(:))) = 1;
  if isempty(w)
    w = zeros((D + 1) * K, 1);
  end
  w = lbfgs(@(w) softmaxLoss(w, Z, Zt, Y, lambda), w, maxIter);
  fit.weights = reshape(w(1:D * K), D, K);
  fit.bias = reshape(w(D * K + 1:end), 1, K);
end

function [loss, grad] = softmaxLoss(w, Z, Zt, Y, lambda)
% Mean cross-entropy plus lambda/2 times the squared weights (not the biases).
  [N, D] = size(Z);
  K = size(Y, 2);
  W = reshape(w(1:D * K), D, K);
  b = reshape(w(D * K + 1:end), 1, K);
  S = bsxfun(@plus, sketchmtimes(Z, W), b);
  S = bsxfun(@minus, S, max(S, [], 2));
  lse = log(sketchmtimes(exp(S), ones(K, 1)));
  onesN = ones(1, N);
  picked = sketchmtimes(Y .* S, ones(K, 1));
  wv = W(:);
  loss = sketchmtimes(onesN, lse - picked) / N + lambda / 2 * dotp(wv, wv);
  G = (exp(bsxfun(@minus, S, lse)) - Y) / N;
  gW = sketchmtimes(Zt, G) + lambda * W;
  grad = [gW(:); sketchmtimes(onesN, G)'];
end

function x = lbfgs(fun, x, maxIter)
% Limited-memory BFGS (ten pairs) with a backtracking line search.
  m = 10;
  S = zeros(numel(x), 0);
  Y = zeros(numel(x), 0);
  [f, g] = fun(x);
  for it = 1:maxIter
    k = size(S, 2);
    q = g;
    alpha = zeros(k, 1);
    rho = zeros(k, 1);
    for i = k:-1:1
      rho(i) = 1 / dotp(Y(:, i), S(:, i));
      alpha(i) = rho(i) * dotp(S(:, i), q);
      q = q - alpha(i) * Y(:, i);
    end
    if k > 0
      q = q * (dotp(S(:, k), Y(:, k)) / dotp(Y(:, k), Y(:, k)));
    else
      q = q / max(sqrt(dotp(g, g)), 1);
    end
    for i = 1:k
      beta = rho(i) * dotp(Y(:, i), q);
      q = q + S(:, i) * (alpha(i) - beta);
    end
    d = -q;
    slope = dotp(g, d);
    if ~(slope < 0)
      d = -g;
      slope = -dotp(g, g);
    end
    if slope == 0
      break;
    end
    t = 1;
    while true
      xNew = x + t * d;
      [fNew, gNew] = fun(xNew);
      if fNew <= f + 1e-4 * t * slope || t < 1e-10
        break;
      end
      t = t / 2;
    end
    s = xNew - x;
    v = gNew - g;
    if dotp(s, v) > 1e-12
      S = [S(:, max(1, k - m + 2):k), s];
      Y = [Y(:, max(1, k - m + 2):k), v];
    end
    done = abs(f - fNew) <= 1e-9 * max(1, abs(f));
    x = xNew;
    f = fNew;
    g = gNew;
    if done
      break;
    end
  end
end

function s = dotp(a, b)
% The dot product of two weight vectors: eight interleaved sums (lane l
% takes terms l, l + 8, ..., each in order; zeros pad the last group),
% then the lanes summed in order.
  m = ceil(numel(a) / 8);
  pa = zeros(8 * m, 1);
  pb = pa;
  pa(1:numel(a)) = a;
  pb(1:numel(b)) = b;
  lanes = sketchmtimes(reshape(pa, 8, m) .* reshape(pb, 8, m), ones(m, 1));
  s = sketchmtimes(ones(1, 8), lanes);
end
