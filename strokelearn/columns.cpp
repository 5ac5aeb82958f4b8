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
// STROKELEARN_NO_AVX builds the SSE2 loops alone (the tests run that build too).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(STROKELEARN_NO_AVX)
#include <immintrin.h>
#define STROKELEARN_AVX 1
#endif

namespace strokelearn {
namespace {

// The scalar loops are inlined into the AVX functions below, so that they are
// compiled in the same (VEX) encoding: legacy SSE code run while the upper
// halves of the vector registers are dirty costs hundreds of cycles a call on
// some processors.
__attribute__((always_inline)) inline void maxOfTail(const double *const *src, int count,
                                                     double none, int j, int n, double *best) {
    for (; j < n; ++j) {
        double b = none;
        for (int k = 0; k < count; ++k) {
            const double v = src[k][j];
            b = v > b ? v : b;
        }
        best[j] = b;
    }
}

// The scalar loop, elements j..n - 1.
__attribute__((always_inline)) inline void explainScalar(double *cm, double *sm, double *em, const double *kcc, const double *kcs,
                   const double *ksc, const double *kss, double c, double s, int j, int n) {
    for (; j < n; ++j) {
        const double cv = cm[j] - (s * ksc[j] + c * kcc[j]);
        const double sv = sm[j] - (s * kss[j] + c * kcs[j]);
        cm[j] = cv;
        sm[j] = sv;
        em[j] = sv * sv + cv * cv;
    }
}

void explainSse2(double *cm, double *sm, double *em, const double *kcc, const double *kcs,
                 const double *ksc, const double *kss, double c, double s, int n) {
    int j = 0;
#ifdef STROKELEARN_SSE2
    const __m128d vc = _mm_set1_pd(c), vs = _mm_set1_pd(s);
    for (; j + 2 <= n; j += 2) {
        const __m128d cv = _mm_sub_pd(_mm_loadu_pd(cm + j),
                                      _mm_add_pd(_mm_mul_pd(vs, _mm_loadu_pd(ksc + j)),
                                                 _mm_mul_pd(vc, _mm_loadu_pd(kcc + j))));
        const __m128d sv = _mm_sub_pd(_mm_loadu_pd(sm + j),
                                      _mm_add_pd(_mm_mul_pd(vs, _mm_loadu_pd(kss + j)),
                                                 _mm_mul_pd(vc, _mm_loadu_pd(kcs + j))));
        const __m128d ev = _mm_add_pd(_mm_mul_pd(sv, sv), _mm_mul_pd(cv, cv));
        if (_mm_movemask_pd(_mm_cmpunord_pd(ev, ev))) {
            explainScalar(cm, sm, em, kcc, kcs, ksc, kss, c, s, j, j + 2);
            continue;
        }
        _mm_storeu_pd(cm + j, cv);
        _mm_storeu_pd(sm + j, sv);
        _mm_storeu_pd(em + j, ev);
    }
#endif
    explainScalar(cm, sm, em, kcc, kcs, ksc, kss, c, s, j, n);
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
    // GCC does not clear the upper halves itself in a target("avx") function.
    _mm256_zeroupper();
}

__attribute__((target("avx"))) void explainAvx(double *cm, double *sm, double *em,
                                               const double *kcc, const double *kcs,
                                               const double *ksc, const double *kss, double c,
                                               double s, int n) {
    int j = 0;
    const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s);
    for (; j + 4 <= n; j += 4) {
        const __m256d cv =
            _mm256_sub_pd(_mm256_loadu_pd(cm + j),
                          _mm256_add_pd(_mm256_mul_pd(vs, _mm256_loadu_pd(ksc + j)),
                                        _mm256_mul_pd(vc, _mm256_loadu_pd(kcc + j))));
        const __m256d sv =
            _mm256_sub_pd(_mm256_loadu_pd(sm + j),
                          _mm256_add_pd(_mm256_mul_pd(vs, _mm256_loadu_pd(kss + j)),
                                        _mm256_mul_pd(vc, _mm256_loadu_pd(kcs + j))));
        const __m256d ev = _mm256_add_pd(_mm256_mul_pd(sv, sv), _mm256_mul_pd(cv, cv));
        if (_mm256_movemask_pd(_mm256_cmp_pd(ev, ev, _CMP_UNORD_Q))) {
            explainScalar(cm, sm, em, kcc, kcs, ksc, kss, c, s, j, j + 4);
            continue;
        }
        _mm256_storeu_pd(cm + j, cv);
        _mm256_storeu_pd(sm + j, sv);
        _mm256_storeu_pd(em + j, ev);
    }
    explainScalar(cm, sm, em, kcc, kcs, ksc, kss, c, s, j, n);
    _mm256_zeroupper();
}

bool haveAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#endif

}  // namespace

void explainColumn(double *cosMap, double *sinMap, double *energy, const double *kCC,
                   const double *kCS, const double *kSC, const double *kSS, double c, double s,
                   int n) {
#ifdef STROKELEARN_AVX
    if (haveAvx()) return explainAvx(cosMap, sinMap, energy, kCC, kCS, kSC, kSS, c, s, n);
#endif
    explainSse2(cosMap, sinMap, energy, kCC, kCS, kSC, kSS, c, s, n);
}

void maxOf(const double *const *src, int count, double none, int n, double *best) {
#ifdef STROKELEARN_AVX
    if (haveAvx()) return maxOfAvx(src, count, none, n, best);
#endif
    maxOfSse2(src, count, none, n, best);
}

}  // namespace strokelearn
