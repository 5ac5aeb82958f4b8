// mtimes.cpp - the fixed-order product of mtimes.h.
//
// Tiles of C are summed in local accumulators (registers) while k runs
// through A and B once: every accumulator is one element's own sum, in
// order, so the tiling and the vector width change the speed, never a bit.
#include "core/mtimes.h"

#include <algorithm>

// The vector tiles use GCC's and Clang's target attributes and CPU check;
// another compiler (MSVC for MATLAB on Windows) takes the portable tiles,
// which give the same bits.
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
#include <immintrin.h>
#define STROKECORE_MTIMES_AVX 1
#endif

namespace strokecore {

namespace {

const size_t kRows = 8;
const size_t kCols = 4;

// One tile at row i, column j: R rows and C columns.
template <size_t R, size_t C>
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

// Columns j.. of rows i..i + R - 1, in tiles of kCols columns.
template <size_t R>
void rowsFrom(const double *A, const double *B, double *Cm, size_t M, size_t K, size_t N, size_t i,
              size_t j) {
    for (; j + kCols <= N; j += kCols) tile<R, kCols>(A, B, Cm, M, K, i, j);
    switch (N - j) {
        case 3: tile<R, 3>(A, B, Cm, M, K, i, j); break;
        case 2: tile<R, 2>(A, B, Cm, M, K, i, j); break;
        case 1: tile<R, 1>(A, B, Cm, M, K, i, j); break;
        default: break;
    }
}

void portableRows(const double *A, const double *B, double *C, size_t M, size_t K, size_t N,
                  size_t first, size_t last) {
    size_t i = first;
    for (; i + kRows <= last; i += kRows) rowsFrom<kRows>(A, B, C, M, K, N, i, 0);
    for (; i < last; ++i) rowsFrom<1>(A, B, C, M, K, N, i, 0);
}

#ifdef STROKECORE_MTIMES_AVX
// A tile of V vectors of four rows by C columns in V * C vector
// accumulators (the loops unrolled, so that they stay in registers). Each
// lane is one element: a multiply and an add per k, rounded on their own,
// as the portable loop.
template <size_t V, size_t C>
__attribute__((target("avx"))) inline void avxTile(const double *A, const double *B, double *Cm,
                                                   size_t M, size_t K, size_t i, size_t j) {
    __m256d acc[C][V];
    _Pragma("GCC unroll 4") for (size_t c = 0; c < C; ++c)
        _Pragma("GCC unroll 3") for (size_t v = 0; v < V; ++v) acc[c][v] = _mm256_setzero_pd();
    const double *a = A + i;
    const double *b = B + j * K;
    for (size_t k = 0; k < K; ++k, a += M) {
        __m256d av[V];
        _Pragma("GCC unroll 3") for (size_t v = 0; v < V; ++v) av[v] = _mm256_loadu_pd(a + 4 * v);
        _Pragma("GCC unroll 4") for (size_t c = 0; c < C; ++c) {
            const __m256d bk = _mm256_broadcast_sd(b + k + c * K);
            _Pragma("GCC unroll 3") for (size_t v = 0; v < V; ++v)
                acc[c][v] = _mm256_add_pd(acc[c][v], _mm256_mul_pd(av[v], bk));
        }
    }
    _Pragma("GCC unroll 4") for (size_t c = 0; c < C; ++c)
        _Pragma("GCC unroll 3") for (size_t v = 0; v < V; ++v)
            _mm256_storeu_pd(Cm + i + 4 * v + (j + c) * M, acc[c][v]);
}

// Rows i..i + 4V - 1, every column: tiles of four columns, then one of the
// one to three left.
template <size_t V>
__attribute__((target("avx"))) void avxRowsFrom(const double *A, const double *B, double *C,
                                                size_t M, size_t K, size_t N, size_t i) {
    size_t j = 0;
    for (; j + 4 <= N; j += 4) avxTile<V, 4>(A, B, C, M, K, i, j);
    switch (N - j) {
        case 3: avxTile<V, 3>(A, B, C, M, K, i, j); break;
        case 2: avxTile<V, 2>(A, B, C, M, K, i, j); break;
        case 1: avxTile<V, 1>(A, B, C, M, K, i, j); break;
        default: break;
    }
}

// Strips of 12 rows (three vectors), then one of eight or four rows; the
// last one to three rows go to the portable tiles.
__attribute__((target("avx"))) void avxRows(const double *A, const double *B, double *C,
                                            size_t M, size_t K, size_t N, size_t first,
                                            size_t last) {
    size_t i = first;
    for (; i + 12 <= last; i += 12) avxRowsFrom<3>(A, B, C, M, K, N, i);
    if (i + 8 <= last) {
        avxRowsFrom<2>(A, B, C, M, K, N, i);
        i += 8;
    } else if (i + 4 <= last) {
        avxRowsFrom<1>(A, B, C, M, K, N, i);
        i += 4;
    }
    _mm256_zeroupper();
    portableRows(A, B, C, M, K, N, i, last);
}

bool haveAvx() {
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

}  // namespace

void fixedOrderProductRows(const double *A, const double *B, double *C, size_t M, size_t K,
                           size_t N, size_t first, size_t last, bool vectors) {
#ifdef STROKECORE_MTIMES_AVX
    if (vectors && haveAvx()) {
        avxRows(A, B, C, M, K, N, first, last);
        return;
    }
#endif
    (void)vectors;
    portableRows(A, B, C, M, K, N, first, last);
}

void fixedOrderProductPanels(const double *panels, const double *B, double *C, size_t M,
                             size_t K, size_t N, size_t firstPanel, size_t lastPanel,
                             bool vectors) {
    // A panel is a kPanelRows-row matrix of its own: its tiles read it in
    // order. The columns go in chunks through a small block of the stack.
    const size_t kChunk = 32;
    double tmp[kPanelRows * kChunk];
    for (size_t p = firstPanel; p < lastPanel; ++p) {
        const double *panel = panels + p * kPanelRows * K;
        const size_t rows = std::min(kPanelRows, M - p * kPanelRows);
        for (size_t j0 = 0; j0 < N; j0 += kChunk) {
            const size_t cols = std::min(kChunk, N - j0);
            fixedOrderProductRows(panel, B + j0 * K, tmp, kPanelRows, K, cols, 0, kPanelRows,
                                  vectors);
            for (size_t j = 0; j < cols; ++j)
                for (size_t r = 0; r < rows; ++r)
                    C[p * kPanelRows + r + (j0 + j) * M] = tmp[r + j * kPanelRows];
        }
    }
}

void fixedOrderProduct(const double *A, const double *B, double *C, size_t M, size_t K,
                       size_t N, bool vectors) {
    fixedOrderProductRows(A, B, C, M, K, N, 0, M, vectors);
}

}  // namespace strokecore
