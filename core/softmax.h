// softmax.h - the read-out's fit: an L2-penalised multinomial logistic
// regression on standardised inputs, minimised by limited-memory BFGS, with
// every sum taken in one fixed order (the products through mtimes.h), so
// that the weights are the same bit for bit for any thread count.
//
// The fit, for inputs X (N-by-D, column-major) of classes y (0..K-1):
//   offset(d) = sum_n X(n, d) / N, in order of n;
//   scale(d)  = sqrt(sum_n (X(n, d) - offset(d))^2 / max(N - 1, 1)), 1 where
//               that is not positive;
//   Z(n, d)   = (X(n, d) - offset(d)) / scale(d);
//   the loss of w = [W(:); b] (W D-by-K, b 1-by-K) is the mean cross-entropy
//   of softmax(Z * W + b) plus lambda / 2 * sum(W(:) .^ 2); the biases are
//   not penalised.
// Each term is computed and rounded as written in Fit::loss (softmax.cpp),
// every sum in ascending order from 0 except the dot products of weight
// vectors (the penalty's and the optimiser's), which sum in eight
// interleaved lanes added in order;
// the optimiser keeps ten pairs and halves its step until the loss falls by
// 1e-4 of the step's slope, and stops after maxIter iterations or when the
// loss changes by at most 1e-9 of max(1, |loss|).
#ifndef STROKECORE_SOFTMAX_H
#define STROKECORE_SOFTMAX_H

#include <cstddef>
#include <cstdint>

namespace strokecore {

class WorkerPool;

struct SoftmaxProblem {
    const double *X;      // N-by-D inputs, column-major
    const uint32_t *y;    // N classes, each below K
    size_t N, D, K;
    double lambda;        // the penalty, >= 0
    int maxIter;          // >= 0
    const double *start;  // (D + 1) * K weights to start from, or null: zeros
};

// Pairs the optimiser keeps.
const size_t kSoftmaxPairs = 10;

// Doubles of scratch a fit needs (softmaxFit's `scratch`).
double softmaxScratchDoubles(size_t N, size_t D, size_t K);

// Fits p: writes offset and scale (D each) and w ((D + 1) * K: W column by
// column, then b). scratch holds softmaxScratchDoubles(N, D, K) doubles. The
// products are shared out over pool's threads when pool is given (the bits
// do not depend on it); no memory is taken and the host is never called.
void softmaxFit(const SoftmaxProblem &p, double *offset, double *scale, double *w, double *scratch,
                WorkerPool *pool);

}  // namespace strokecore

#endif  // STROKECORE_SOFTMAX_H
