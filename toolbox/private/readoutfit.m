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
%   the images (in the order they first appear), the folds' fits learn and
%   are scored on each image's first row alone (the image as given; with
%   all eight copies, 9 times the work, the accuracy was the same within
%   0.2 points: SKETCHTRAIN's 'folds'), the final fit learns from every
%   row, and cvFold has one entry per image.
%
%   The loss of weights W (F-by-K) and bias b (1-by-K) on standardised
%   inputs Z is the mean cross-entropy of softmax(Z*W + b) plus
%   lambda/2 * sum(W(:).^2); it is minimised by limited-memory BFGS (ten
%   pairs, backtracking line search) for at most MAXITER iterations, in
%   the SKETCHSOFTMAX module, which sums in one fixed order: the fit is the
%   same bit for bit whatever the BLAS, the threads, the engine or the
%   machine that runs it.
%
%   Example (from a toolbox function):
%     r = struct('lambdas', [1 0.1]);
%     r = readoutfit(r, [randn(20, 2) + 2; randn(20, 2)], [ones(1, 20), 2 * ones(1, 20)], 2, 3, 100, false);
%
%   See also: sketchtrain, sketchclassify, readoutscores, sketchsoftmax.
  n = size(X, 1);
  if nargin < 8
    origin = (1:n)';
  end
  [images, firstRow] = unique(origin(:), 'first');
  imageRow = sort(firstRow);               % images in the order they first appear
  yImage = y(imageRow);
  lambdas = r.lambdas;
  folds = min(folds, min(accumarray(yImage(:), 1, [K 1])));
  cvAccuracy = nan(1, numel(lambdas));
  foldImage = zeros(numel(images), 1);
  if folds >= 2
    for k = 1:K
      in = find(yImage == k);
      foldImage(in) = mod(0:numel(in) - 1, folds) + 1;
    end
    % The folds fit and score each image's own row only: its copies would
    % make every fold's fit nine times the work for the same choice.
    Xi = X(imageRow, :);
    correct = zeros(1, numel(lambdas));
    for j = 1:folds
      train = foldImage ~= j;
      test = foldImage == j;
      w = [];
      for li = 1:numel(lambdas)            % strongest penalty first: warm starts
        [fit, w] = fitOne(Xi(train, :), yImage(train), K, lambdas(li), maxIter, w);
        [~, p] = max(readoutscores(fit, Xi(test, :)), [], 2);
        truth = yImage(test);
        correct(li) = correct(li) + sum(p(:) == truth(:));
      end
    end
    clear Xi;
    cvAccuracy = correct / numel(images);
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
% One fit (sketchsoftmax: the loss and optimiser above, summed in one fixed
% order); W holds the weights and biases for a warm start.
  [fit.offset, fit.scale, fit.weights, fit.bias] = sketchsoftmax(X, y, K, lambda, maxIter, w);
  w = [fit.weights(:); fit.bias(:)];
end
