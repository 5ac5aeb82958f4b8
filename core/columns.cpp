// columns.cpp - the innermost loops, with AVX where the processor has it and
// SSE2 (every x86-64) otherwise.
//
// MAXPD returns its first operand only when that is greater than the second,
// and the second otherwise (equal, or either one NaN): exactly "replace only on
// a strictly greater value".
#include "core/columns.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define STROKELEARN_SSE2 1
#endif
// STROKELEARN_NO_AVX builds the SSE2 loops alone (the tests run that build too).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(STROKELEARN_NO_AVX)
#include <immintrin.h>
#define STROKELEARN_AVX 1
#endif

// The scalar loops are inlined into the AVX functions, so that they are
// compiled in the same (VEX) encoding: legacy SSE code run while the upper
// halves of the vector registers are dirty costs hundreds of cycles a call on
// some processors.
#if defined(__GNUC__)
#define STROKELEARN_INLINE __attribute__((always_inline)) inline
#else
#define STROKELEARN_INLINE inline
#endif

namespace strokecore {
namespace {

// Elements j..n - 1 of column k of a block of maxima, one at a time.
STROKELEARN_INLINE void maxScalar(const MaxColumns &m, ptrdiff_t off, int j, double *best) {
    for (; j < m.n; ++j) {
        double b = m.none;
        for (int s = 0; s < m.count; ++s) {
            const double v = m.src[s][off + j];
            b = v > b ? v : b;
        }
        best[j] = b;
    }
}

// Elements j..n - 1 of one column of a square, one at a time.
STROKELEARN_INLINE void explainScalar(const ExplainSquare &q, size_t at, size_t kat, int j,
                                      int n) {
    double *cm = q.cosMap + at, *sm = q.sinMap + at, *em = q.energy + at;
    const double *kcc = q.kCC + kat, *kcs = q.kCS + kat, *ksc = q.kSC + kat, *kss = q.kSS + kat;
    const double c = q.c, s = q.s;
    for (; j < n; ++j) {
        const double cv = cm[j] - (s * ksc[j] + c * kcc[j]);
        const double sv = sm[j] - (s * kss[j] + c * kcs[j]);
        cm[j] = cv;
        sm[j] = sv;
        em[j] = sv * sv + cv * cv;
    }
}

// The block's lines of column k, asked a few columns before it is done.
STROKELEARN_INLINE void askMaxColumn(const MaxColumns &m, int k) {
    if (k >= m.columns) return;
    if (m.askSources)
        for (int s = 0; s < m.count; ++s) prefetchColumn(m.src[s] + m.srcStride * k, m.n, false);
    if (m.askResults) prefetchColumn(m.dst + m.dstStride * k, m.n, true);
}

// The maps of column k of a square: each column is asked for three columns
// before it is updated (measured best), the first ones of the next square
// during the last ones of this square.
const int kAhead = 3;
STROKELEARN_INLINE void askColumn(const ExplainSquare &q, const ExplainSquare *next, int k) {
    if (k >= q.columns) {
        if (!next) return;
        k -= q.columns;
        if (k >= next->columns || k >= kAhead) return;
        return askColumn(*next, nullptr, k);
    }
    const size_t at = q.mapStride * size_t(k);
    prefetchColumn(q.cosMap + at, q.n, true);
    prefetchColumn(q.sinMap + at, q.n, true);
    prefetchColumn(q.energy + at, q.n, true);
}

void explainSse2(const ExplainSquare &q, const ExplainSquare *next) {
    const int n = q.n;
    for (int k = 0; k < kAhead; ++k) askColumn(q, nullptr, k);
    for (int k = 0; k < q.columns; ++k) {
        askColumn(q, next, k + kAhead);
        const size_t at = q.mapStride * size_t(k), kat = q.kernelStride * size_t(k);
        int j = 0;
#ifdef STROKELEARN_SSE2
        double *cm = q.cosMap + at, *sm = q.sinMap + at, *em = q.energy + at;
        const double *kcc = q.kCC + kat, *kcs = q.kCS + kat, *ksc = q.kSC + kat,
                     *kss = q.kSS + kat;
        const __m128d vc = _mm_set1_pd(q.c), vs = _mm_set1_pd(q.s);
        for (; j + 2 <= n; j += 2) {
            const __m128d cv = _mm_sub_pd(_mm_loadu_pd(cm + j),
                                          _mm_add_pd(_mm_mul_pd(vs, _mm_loadu_pd(ksc + j)),
                                                     _mm_mul_pd(vc, _mm_loadu_pd(kcc + j))));
            const __m128d sv = _mm_sub_pd(_mm_loadu_pd(sm + j),
                                          _mm_add_pd(_mm_mul_pd(vs, _mm_loadu_pd(kss + j)),
                                                     _mm_mul_pd(vc, _mm_loadu_pd(kcs + j))));
            const __m128d ev = _mm_add_pd(_mm_mul_pd(sv, sv), _mm_mul_pd(cv, cv));
            if (_mm_movemask_pd(_mm_cmpunord_pd(ev, ev))) {
                explainScalar(q, at, kat, j, j + 2);
                continue;
            }
            _mm_storeu_pd(cm + j, cv);
            _mm_storeu_pd(sm + j, sv);
            _mm_storeu_pd(em + j, ev);
        }
#endif
        explainScalar(q, at, kat, j, n);
    }
}

int addSse2(double *sum, const double *v, int n) {
    int j = 0;
#ifdef STROKELEARN_SSE2
    for (; j + 2 <= n; j += 2) {
        const __m128d a = _mm_loadu_pd(v + j);
        if (_mm_movemask_pd(_mm_cmpunord_pd(a, a))) break;
        _mm_storeu_pd(sum + j, _mm_add_pd(_mm_loadu_pd(sum + j), a));
    }
#endif
    for (; j < n && v[j] == v[j]; ++j) sum[j] = sum[j] + v[j];
    return j;
}

// Results are a pure function of the sources, so where a column's length is
// not a multiple of the lane count its last lanes are done by one vector that
// overlaps the one before: the lanes they share get the same values twice.
void maxColumnsSse2(const MaxColumns &m) {
    const int n = m.n, count = m.count;
    for (int k = 0; k < kAhead; ++k) askMaxColumn(m, k);
    for (int k = 0; k < m.columns; ++k) {
        askMaxColumn(m, k + kAhead);
        const ptrdiff_t off = m.srcStride * k;
        double *best = m.dst + m.dstStride * k;
        int j = 0;
#ifdef STROKELEARN_SSE2
        if (n >= 2) {
            for (;;) {
                if (j + 2 > n) j = n - 2;
                __m128d b0 = _mm_set1_pd(m.none);
                for (int s = 0; s < count; ++s) b0 = _mm_max_pd(_mm_loadu_pd(m.src[s] + off + j), b0);
                _mm_storeu_pd(best + j, b0);
                j += 2;
                if (j >= n) break;
            }
        }
#endif
        maxScalar(m, off, j, best);
    }
}

#ifdef STROKELEARN_AVX
__attribute__((target("avx"))) void explainAvx(const ExplainSquare &q,
                                               const ExplainSquare *next) {
    const int n = q.n;
    const __m256d vc = _mm256_set1_pd(q.c), vs = _mm256_set1_pd(q.s);
    for (int k = 0; k < kAhead; ++k) askColumn(q, nullptr, k);
    for (int k = 0; k < q.columns; ++k) {
        askColumn(q, next, k + kAhead);
        const size_t at = q.mapStride * size_t(k), kat = q.kernelStride * size_t(k);
        double *cm = q.cosMap + at, *sm = q.sinMap + at, *em = q.energy + at;
        const double *kcc = q.kCC + kat, *kcs = q.kCS + kat, *ksc = q.kSC + kat,
                     *kss = q.kSS + kat;
        int j = 0;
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
                explainScalar(q, at, kat, j, j + 4);
                continue;
            }
            _mm256_storeu_pd(cm + j, cv);
            _mm256_storeu_pd(sm + j, sv);
            _mm256_storeu_pd(em + j, ev);
        }
        explainScalar(q, at, kat, j, n);
    }
    _mm256_zeroupper();
}

__attribute__((target("avx"))) int addAvx(double *sum, const double *v, int n) {
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d a = _mm256_loadu_pd(v + j);
        if (_mm256_movemask_pd(_mm256_cmp_pd(a, a, _CMP_UNORD_Q))) break;
        _mm256_storeu_pd(sum + j, _mm256_add_pd(_mm256_loadu_pd(sum + j), a));
    }
    for (; j < n && v[j] == v[j]; ++j) sum[j] = sum[j] + v[j];
    _mm256_zeroupper();
    return j;
}

__attribute__((target("avx"))) void maxColumnsAvx(const MaxColumns &m) {
    const int n = m.n, count = m.count;
    const __m256d none = _mm256_set1_pd(m.none);
    for (int k = 0; k < kAhead; ++k) askMaxColumn(m, k);
    for (int k = 0; k < m.columns; ++k) {
        askMaxColumn(m, k + kAhead);
        const ptrdiff_t off = m.srcStride * k;
        double *best = m.dst + m.dstStride * k;
        int j = 0;
        for (; j + 8 <= n; j += 8) {
            __m256d b0 = none, b1 = none;
            for (int s = 0; s < count; ++s) {
                const double *p = m.src[s] + off + j;
                b0 = _mm256_max_pd(_mm256_loadu_pd(p), b0);
                b1 = _mm256_max_pd(_mm256_loadu_pd(p + 4), b1);
            }
            _mm256_storeu_pd(best + j, b0);
            _mm256_storeu_pd(best + j + 4, b1);
        }
        if (j < n && n >= 4) {
            // The rest in one or two vectors, the last one overlapping.
            for (;;) {
                if (j + 4 > n) j = n - 4;
                __m256d b0 = none;
                for (int s = 0; s < count; ++s)
                    b0 = _mm256_max_pd(_mm256_loadu_pd(m.src[s] + off + j), b0);
                _mm256_storeu_pd(best + j, b0);
                j += 4;
                if (j >= n) break;
            }
        }
        maxScalar(m, off, j, best);
    }
    _mm256_zeroupper();
}

bool haveAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#endif

}  // namespace

void explainSquare(const ExplainSquare &q, const ExplainSquare *next) {
    if (q.n <= 0 || q.columns <= 0) return;
#ifdef STROKELEARN_AVX
    if (haveAvx()) return explainAvx(q, next);
#endif
    explainSse2(q, next);
}

int addColumn(double *sum, const double *v, int n) {
#ifdef STROKELEARN_AVX
    if (haveAvx()) return addAvx(sum, v, n);
#endif
    return addSse2(sum, v, n);
}

void maxOfColumns(const MaxColumns &m) {
    if (m.n <= 0 || m.columns <= 0) return;
#ifdef STROKELEARN_AVX
    if (haveAvx()) return maxColumnsAvx(m);
#endif
    maxColumnsSse2(m);
}

}  // namespace strokecore
