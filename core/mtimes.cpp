// mtimes.cpp - the fixed-order product of mtimes.h.
//
// Tiles of kRows rows by kCols columns of C are summed in local
// accumulators while k runs through A and B once: every accumulator is one
// element's own sum, in order, so the tiling changes the speed, never a bit.
#include "core/mtimes.h"

#include <algorithm>

namespace strokecore {

namespace {

const size_t kRows = 8;
const size_t kCols = 4;

// One tile at row i, column j: R rows and C columns.
template <size_t R, size_t C>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void tile(const double *A, const double *B, double *Cm, size_t M, size_t K, size_t i,
                 size_t j) {
    double acc[C][R];
    for (size_t c = 0; c < C; ++c)
        for (size_t r = 0; r < R; ++r) acc[c][r] = 0.0;
    const double *a = A + i;
    const double *b = B + j * K;
    for (size_t k = 0; k < K; ++k, a += M) {
        for (size_t c = 0; c < C; ++c) {
            const double bk = b[k + c * K];
            for (size_t r = 0; r < R; ++r) acc[c][r] = acc[c][r] + a[r] * bk;
        }
    }
    for (size_t c = 0; c < C; ++c)
        for (size_t r = 0; r < R; ++r) Cm[i + r + (j + c) * M] = acc[c][r];
}

// The tiles of rows i..i + R - 1 across all columns: the rows of A stay in
// cache from one column tile to the next.
template <size_t R>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void rows(const double *A, const double *B, double *Cm, size_t M, size_t K, size_t N,
                 size_t i) {
    size_t j = 0;
    for (; j + kCols <= N; j += kCols) tile<R, kCols>(A, B, Cm, M, K, i, j);
    switch (N - j) {
        case 3: tile<R, 3>(A, B, Cm, M, K, i, j); break;
        case 2: tile<R, 2>(A, B, Cm, M, K, i, j); break;
        case 1: tile<R, 1>(A, B, Cm, M, K, i, j); break;
        default: break;
    }
}

}  // namespace

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
// Wider lanes where the processor has them; lanes run along i, so every
// version gives the same bits.
__attribute__((target_clones("avx2", "default")))
#endif
void fixedOrderProductRows(const double *A, const double *B, double *C, size_t M, size_t K,
                           size_t N, size_t first, size_t last) {
    size_t i = first;
    for (; i + kRows <= last; i += kRows) rows<kRows>(A, B, C, M, K, N, i);
    for (; i < last; ++i) rows<1>(A, B, C, M, K, N, i);
}

void fixedOrderProduct(const double *A, const double *B, double *C, size_t M, size_t K,
                       size_t N) {
    fixedOrderProductRows(A, B, C, M, K, N, 0, M);
}

}  // namespace strokecore
