// mtimes.cpp - the fixed-order product of mtimes.h.
#include "core/mtimes.h"

#include <algorithm>

namespace strokecore {

namespace {

// Rows per block: a block of C for a few dozen columns stays in the first
// level cache while the columns of A stream through once.
const size_t kRowBlock = 256;

}  // namespace

void fixedOrderProduct(const double *A, const double *B, double *C, size_t M, size_t K,
                       size_t N) {
    for (size_t i0 = 0; i0 < M; i0 += kRowBlock) {
        const size_t rows = std::min(kRowBlock, M - i0);
        for (size_t j = 0; j < N; ++j) std::fill(C + j * M + i0, C + j * M + i0 + rows, 0.0);
        for (size_t k = 0; k < K; ++k) {
            const double *a = A + k * M + i0;
            for (size_t j = 0; j < N; ++j) {
                const double b = B[k + j * K];
                double *c = C + j * M + i0;
                // Each c[i] is its own sum: the loop may run in vector lanes
                // along i without changing any element's order.
                for (size_t i = 0; i < rows; ++i) c[i] = c[i] + a[i] * b;
            }
        }
    }
}

}  // namespace strokecore
