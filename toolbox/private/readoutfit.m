function r = readoutfit(r, X, y, K, folds, maxIter, verbose, origin)
% READOUTFIT  Fit the read-out of SKETCHTRAIN: a penalised softmax regression.
%   R = READOUTFIT(R, X, Y, K, FOLDS, MAXITER, VERBOSE) fits, on the n-by-F
%   inputs X of classes Y (1..K), an L2-penalised multinomial logistic
%   regression on the standardised inputs, for each penalty of R.lambdas
%   (sorted strongest first), chooses the penalty by stratified FOLDS-fold
%   cross-validation (the j-th image of each class, j = 0, 1, ..., in fold
%   mod(j, FOLDS) + 1; ties go to the stronger penalty; FOLDS below 2 takes
%   the middle candidate), refits on all of X and returns R with offset,
%   scale, weights, bias, lambda, cvAccuracy and cvFold (each image's
%   fold, 0 without cross-validation) filled in.
%   R = READOUTFIT(..., ORIGIN) for rows made from other rows' images (moved
%   copies): ORIGIN(i) is the image row i came from, the folds are those of
%   the images (in the order they first appear), all rows of an image are
%   held out together, and cvFold has one entry per image.
%
%   Every product and sum that decides the fit goes through SKETCHMTIMES,
%   which sums in one fixed order: the fit is the same bit for bit whatever
%   the BLAS, its threads, the engine or the machine that runs it.
%
%   The loss of weights W (F-by-K) and bias b (1-by-K) on standardised
%   inputs Z is the mean cross-entropy of softmax(Z*W + b) plus
%   lambda/2 * sum(W(:).^2); it is minimised by limited-memory BFGS (ten
%   pairs, backtracking line search) for at most MAXITER iterations.
%
%   Example (from a toolbox function):
%     r = struct('lambdas', [1 0.1]);
%     r = readoutfit(r, [randn(20, 2) + 2; randn(20, 2)], [ones(1, 20), 2 * ones(1, 20)], 2, 3, 100, false);
%
%   See also: sketchtrain, sketchclassify, readoutscores, sketchmtimes.
  n = size(X, 1);
  if nargin < 8
    origin = (1:n)';
  end
  [images, firstRow, row] = unique(origin(:), 'first');
  [~, order] = sort(firstRow);             % images in the order they first appear
  rank = zeros(numel(images), 1);
  rank(order) = 1:numel(images);
  imageRow = firstRow(order);
  yImage = y(imageRow);
  lambdas = r.lambdas;
  folds = min(folds, min(accumarray(yImage(:), 1, [K 1])));
  cvAccuracy = nan(1, numel(lambdas));
  foldImage = zeros(numel(images), 1);
  fold = zeros(n, 1);
  if folds >= 2
    for k = 1:K
      in = find(yImage == k);
      foldImage(in) = mod(0:numel(in) - 1, folds) + 1;
    end
    fold = foldImage(rank(row));
    correct = zeros(1, numel(lambdas));
    for j = 1:folds
      train = fold ~= j;
      test = fold == j;
      w = [];
      for li = 1:numel(lambdas)            % strongest penalty first: warm starts
        [fit, w] = fitOne(X(train, :), y(train), K, lambdas(li), maxIter, w);
        [~, p] = max(readoutscores(fit, X(test, :)), [], 2);
        correct(li) = correct(li) + sum(p(:) == y(test)');
      end
    end
    cvAccuracy = correct / n;
    best = find(cvAccuracy == max(cvAccuracy), 1);   % ties: the stronger penalty
  else
    best = ceil(numel(lambdas) / 2);
  end
  fit = fitOne(X, y, K, lambdas(best), maxIter, []);
  r.offset = fit.offset;
  r.scale = fit.scale;
  r.weights = fit.weights;
  r.bias = fit.bias;
  r.lambda = lambdas(best);
  r.cvAccuracy = cvAccuracy;
  r.cvFold = foldImage;
  if verbose
    fprintf('sketchtrain: read-out on %d inputs of %d images, lambda %g (cross-validated accuracy %s)\n', ...
            size(X, 2), n, r.lambda, mat2str(cvAccuracy, 3));
  end
end

function [fit, w] = fitOne(X, y, K, lambda, maxIter, w)
  [N, D] = size(X);
  % Column means and standard deviations (N - 1), in a fixed order.
  ones1 = ones(1, N);
  fit.offset = sketchmtimes(ones1, X) / N;
  d = bsxfun(@minus, X, fit.offset);
  scale = sqrt(sketchmtimes(ones1, d .^ 2) / max(N - 1, 1));
  scale(~(scale > 0)) = 1;
  fit.scale = scale;
  Z = bsxfun(@rdivide, d, scale);
  Zt = Z';                                 % for the gradient's Z' * G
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
  picked = sketchmtimes(Y .* S, ones(K, 1));        % each row's own class
  wv = W(:);
  loss = sketchmtimes(onesN, lse - picked) / N + lambda / 2 * sketchmtimes(reshape(wv, 1, []), wv);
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
% The dot product of two columns, summed in order (reshape shares a's data;
% a transpose would copy it).
  s = sketchmtimes(reshape(a, 1, []), b);
end
