% SKETCHSOFTMAX  Fit a penalised softmax regression, summed in one fixed order (compiled module).
%   [OFFSET, SCALE, WEIGHTS, BIAS] = SKETCHSOFTMAX(X, Y, K, LAMBDA, MAXITER, START)
%   fits an L2-penalised multinomial logistic regression of the classes Y
%   on the rows of X, on standardised inputs, and returns the
%   standardisation and the weights. It is the fit of SKETCHTRAIN's
%   read-out, whose scores are
%       softmax(((x - OFFSET) ./ SCALE) * WEIGHTS + BIAS)
%   for a row x. With the inputs standardised,
%       Z(n, d) = (X(n, d) - OFFSET(d)) / SCALE(d)
%       OFFSET(d) = sum over n of X(n, d), divided by N
%       SCALE(d) = sqrt(sum over n of (X(n, d) - OFFSET(d))^2 / max(N - 1, 1)),
%                  or 1 where that is not positive (a constant input),
%   it minimises the mean cross-entropy of softmax(Z * W + b) plus
%   LAMBDA / 2 * sum(W(:) .^ 2) (the biases are not penalised) by
%   limited-memory BFGS: ten pairs, the first step scaled to at most unit
%   length, a step halved until the loss falls by 1e-4 of the step's slope
%   (or below 1e-10), at most MAXITER iterations, and an end when the loss
%   changes by at most 1e-9 of max(1, |loss|).
%
%   Every sum is taken in one fixed order, with each multiply and each add
%   rounded on its own (no fused multiply-add): from 0 in ascending order of
%   its terms, as SKETCHMTIMES sums, but for the dot products of two weight
%   vectors (the penalty's and the optimiser's), which sum in eight lanes
%   (lane l takes terms l, l + 8, ..., in order, the last group padded with
%   zeros) added in order. The results are the same bit for bit on one
%   thread or many (OMP_NUM_THREADS, read at every call; unset, up to 4) and
%   whatever the BLAS, and on every machine that shares the C math library
%   (exp and log).
%
%   Arguments:
%     X        N-by-D real full double matrix, finite, N >= 1 (D may be 0).
%     Y        N classes, whole numbers 1..K (a real double vector).
%     K        the number of classes, a whole number >= 1.
%     LAMBDA   the penalty, a finite number >= 0.
%     MAXITER  the most iterations, a whole number >= 0 (0 returns START).
%     START    [] (start from zeros) or the (D + 1) * K weights to start
%              from: WEIGHTS(:) then BIAS(:) of an earlier fit, e.g. of a
%              stronger penalty (a warm start).
%
%   Outputs: OFFSET and SCALE (1-by-D), WEIGHTS (D-by-K), BIAS (1-by-K).
%
%   Cost: two products of N*D*K multiplies and adds (split by rows over the
%   threads) per loss evaluation, most often one evaluation per iteration
%   (the line search's first step); memory about 16 bytes per element of X
%   (the standardised inputs in two layouts) plus 21 * (D + 1) * K doubles
%   for the optimiser.
%
%   Errors: sketchsoftmax:badArgument (X not a finite real full double
%   matrix with a row, classes outside 1..K, a bad K, LAMBDA, MAXITER or
%   START, weights or scores of 2^31 elements or more),
%   sketchsoftmax:badArgumentCount, sketchsoftmax:outOfMemory.
%
%   Example:
%     X = [randn(20, 2) + 2; randn(20, 2)];  y = [ones(1, 20), 2 * ones(1, 20)];
%     [offset, scale, W, b] = sketchsoftmax(X, y, 2, 0.1, 100, []);
%     z = bsxfun(@rdivide, bsxfun(@minus, X, offset), scale);
%     [~, predicted] = max(bsxfun(@plus, z * W, b), [], 2);
%     mean(predicted' == y)                 % most of the training rows
%
%   See also: sketchtrain, sketchmtimes.
