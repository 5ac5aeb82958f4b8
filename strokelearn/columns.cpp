// columns.cpp - the column loop, with AVX where the processor has it and SSE2
// (every x86-64) otherwise.
//
// MAXPD returns its first operand only when that is greater than the second,
// and the second otherwise (equal, or either one NaN): exactly "replace only on
// a strictly greater value".
#include "columns.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define STROKELEARN_SSE2 1
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define STROKELEARN_AVX 1
#endif

namespace strokelearn {
namespace {

inline void maxOfTail(const double *const *src, int count, double none, int j, int n,
                      double *best) {
    for (; j < n; ++j) {
        double b = none;
        for (int k = 0; k < count; ++k) {
            const double v = src[k][j];
            b = v > b ? v : b;
        }
        best[j] = b;
    }
}

void maxOfSse2(const double *const *src, int count, double none, int n, double *best) {
    int j = 0;
#ifdef STROKELEARN_SSE2
    for (; j + 4 <= n; j += 4) {
        __m128d b0 = _mm_set1_pd(none), b1 = b0;
        for (int k = 0; k < count; ++k) {
            b0 = _mm_max_pd(_mm_loadu_pd(src[k] + j), b0);
            b1 = _mm_max_pd(_mm_loadu_pd(src[k] + j + 2), b1);
        }
        _mm_storeu_pd(best + j, b0);
        _mm_storeu_pd(best + j + 2, b1);
    }
#endif
    maxOfTail(src, count, none, j, n, best);
}

#ifdef STROKELEARN_AVX
__attribute__((target("avx"))) void maxOfAvx(const double *const *src, int count, double none,
                                             int n, double *best) {
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256d b0 = _mm256_set1_pd(none), b1 = b0;
        for (int k = 0; k < count; ++k) {
            b0 = _mm256_max_pd(_mm256_loadu_pd(src[k] + j), b0);
            b1 = _mm256_max_pd(_mm256_loadu_pd(src[k] + j + 4), b1);
        }
        _mm256_storeu_pd(best + j, b0);
        _mm256_storeu_pd(best + j + 4, b1);
    }
    if (j + 4 <= n) {
        __m256d b0 = _mm256_set1_pd(none);
        for (int k = 0; k < count; ++k) b0 = _mm256_max_pd(_mm256_loadu_pd(src[k] + j), b0);
        _mm256_storeu_pd(best + j, b0);
        j += 4;
    }
    maxOfTail(src, count, none, j, n, best);
}

bool haveAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#endif

}  // namespace

void maxOf(const double *const *src, int count, double none, int n, double *best) {
#ifdef STROKELEARN_AVX
    if (haveAvx()) return maxOfAvx(src, count, none, n, best);
#endif
    maxOfSse2(src, count, none, n, best);
}

}  // namespace strokelearn
