// firstmax.cpp - the running-maximum kernel. Two lanes at a time with SSE2 (on
// every x86-64); AVX2 was measured slower here, the columns being short.
#include "firstmax.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strokelearn {

void firstMaxOf(const double *const *src, const double *const *codes, const double *bases,
                int count, double none, int n, double *best, double *code) {
    int j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= n; j += 2) {
        __m128d b = _mm_set1_pd(none), c = _mm_set1_pd(-1.0);
        for (int k = 0; k < count; ++k) {
            const __m128d x = _mm_loadu_pd(src[k] + j);
            const __m128d m = _mm_cmpgt_pd(x, b);
            b = _mm_or_pd(_mm_and_pd(m, x), _mm_andnot_pd(m, b));
            __m128d kc = _mm_set1_pd(bases[k]);
            if (codes) kc = _mm_add_pd(kc, _mm_loadu_pd(codes[k] + j));
            c = _mm_or_pd(_mm_and_pd(m, kc), _mm_andnot_pd(m, c));
        }
        _mm_storeu_pd(best + j, b);
        _mm_storeu_pd(code + j, c);
    }
#endif
    for (; j < n; ++j) {
        double b = none, c = -1.0;
        for (int k = 0; k < count; ++k) {
            if (src[k][j] > b) {
                b = src[k][j];
                c = codes ? bases[k] + codes[k][j] : bases[k];
            }
        }
        best[j] = b;
        code[j] = c;
    }
}

}  // namespace strokelearn
