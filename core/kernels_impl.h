// kernels_impl.h - every kernel of kernels.h, written once over a lane type L
// (lanes.h). Included by one source file per instruction-set level, which
// defines STROKECORE_KERNEL_NS (a namespace of its own) and
// STROKECORE_KERNEL_TARGET (the target attribute, or nothing) first; no
// include guard, on purpose.
//
// Where a column's length is not a multiple of the lane count, the maxima of
// its last lanes are done by one vector that overlaps the one before (a
// result is a pure function of the sources, so the shared lanes get the same
// values twice); the other kernels finish with the scalar expression, compiled
// in the same encoding as the vector loop.

namespace strokecore {
namespace STROKECORE_KERNEL_NS {
namespace {

// The block's lines of column k, asked a few columns before it is done.
STROKECORE_KERNEL_TARGET inline void askMaxColumn(const MaxColumns &m, int k) {
    if (k >= m.columns) return;
    if (m.askSources)
        for (int s = 0; s < m.count; ++s) prefetchColumn(m.src[s] + m.srcStride * k, m.n, false);
    if (m.askResults) prefetchColumn(m.dst + m.dstStride * k, m.n, true);
}

template <typename L>
STROKECORE_KERNEL_TARGET void maxOfColumns(const MaxColumns &m) {
    using V = typename L::V;
    const int n = m.n, count = m.count, N = L::N;
    if (n <= 0 || m.columns <= 0) return;
    const int ahead = 3;
    const V none = L::set1(m.none);
    for (int k = 0; k < ahead; ++k) askMaxColumn(m, k);
    for (int k = 0; k < m.columns; ++k) {
        askMaxColumn(m, k + ahead);
        const ptrdiff_t off = m.srcStride * k;
        double *best = m.dst + m.dstStride * k;
        int j = 0;
        // Two vectors at a time, then the rest in one or two vectors, the last
        // one overlapping.
        for (; j + 2 * N <= n; j += 2 * N) {
            V b0 = none, b1 = none;
            for (int s = 0; s < count; ++s) {
                const double *p = m.src[s] + off + j;
                b0 = L::max(L::load(p), b0);
                b1 = L::max(L::load(p + N), b1);
            }
            L::store(best + j, b0);
            L::store(best + j + N, b1);
        }
        if (j < n && n >= N) {
            for (;;) {
                if (j + N > n) j = n - N;
                V b0 = none;
                for (int s = 0; s < count; ++s) b0 = L::max(L::load(m.src[s] + off + j), b0);
                L::store(best + j, b0);
                j += N;
                if (j >= n) break;
            }
        }
        for (; j < n; ++j) {  // columns shorter than one vector
            double b = m.none;
            for (int s = 0; s < count; ++s) {
                const double v = m.src[s][off + j];
                b = v > b ? v : b;
            }
            best[j] = b;
        }
    }
    L::leave();
}

template <typename L>
STROKECORE_KERNEL_TARGET int addColumn(double *sum, const double *v, int n) {
    const int N = L::N;
    int j = 0;
    for (; j + N <= n; j += N) {
        const typename L::V a = L::load(v + j);
        if (L::anyNaN(a)) break;  // a kept record: the scalar loop stops at it
        L::store(sum + j, L::add(L::load(sum + j), a));
    }
    for (; j < n && v[j] == v[j]; ++j) sum[j] = sum[j] + v[j];
    L::leave();
    return j;
}

// Elements j..n - 1 of column k of a square, one at a time.
STROKECORE_KERNEL_TARGET inline void explainScalar(const ExplainSquare &q, size_t at, size_t kat,
                                                   int j, int n) {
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

// The maps and pair kernels of column k of a square, asked for a few columns
// before it is updated (three measured best); past the square's last column,
// the first ones of the next square. A selection's pair kernels together are
// larger than the nearest caches, like the maps.
const int kAhead = 3;
STROKECORE_KERNEL_TARGET inline void askColumn(const ExplainSquare &q, const ExplainSquare *next,
                                               int k) {
    const ExplainSquare *at = &q;
    if (k >= q.columns) {
        k -= q.columns;
        if (!next || k >= next->columns || k >= kAhead) return;
        at = next;
    }
    const size_t off = at->mapStride * size_t(k), koff = at->kernelStride * size_t(k);
    prefetchColumn(at->cosMap + off, at->n, true);
    prefetchColumn(at->sinMap + off, at->n, true);
    prefetchColumn(at->energy + off, at->n, true);
    prefetchColumn(at->kCC + koff, at->n, false);
    prefetchColumn(at->kCS + koff, at->n, false);
    prefetchColumn(at->kSC + koff, at->n, false);
    prefetchColumn(at->kSS + koff, at->n, false);
}

template <typename L>
STROKECORE_KERNEL_TARGET void explainSquare(const ExplainSquare &q, const ExplainSquare *next) {
    using V = typename L::V;
    const int n = q.n, N = L::N;
    if (n <= 0 || q.columns <= 0) return;
    const V vc = L::set1(q.c), vs = L::set1(q.s);
    for (int k = 0; k < kAhead; ++k) askColumn(q, nullptr, k);
    for (int k = 0; k < q.columns; ++k) {
        askColumn(q, next, k + kAhead);
        const size_t at = q.mapStride * size_t(k), kat = q.kernelStride * size_t(k);
        double *cm = q.cosMap + at, *sm = q.sinMap + at, *em = q.energy + at;
        const double *kcc = q.kCC + kat, *kcs = q.kCS + kat, *ksc = q.kSC + kat,
                     *kss = q.kSS + kat;
        int j = 0;
        for (; j + N <= n; j += N) {
            const V cv = L::sub(L::load(cm + j),
                                L::add(L::mul(vs, L::load(ksc + j)), L::mul(vc, L::load(kcc + j))));
            const V sv = L::sub(L::load(sm + j),
                                L::add(L::mul(vs, L::load(kss + j)), L::mul(vc, L::load(kcs + j))));
            const V ev = L::add(L::mul(sv, sv), L::mul(cv, cv));
            // Results that are not NaN do not depend on the order of the
            // operands of a sum or a product; which NaN comes out where two
            // meet does: such lanes are done by the scalar expression.
            if (L::anyNaN(ev)) {
                explainScalar(q, at, kat, j, j + N);
                continue;
            }
            L::store(cm + j, cv);
            L::store(sm + j, sv);
            L::store(em + j, ev);
        }
        explainScalar(q, at, kat, j, n);
    }
    L::leave();
}

// Rows j..j + G*N - 1 of one output column of a correlation, G vectors at
// a time: 2G running sums, which keeps the adders busy although each sum is
// one chain of dependent adds. Every lane adds the same products in the same
// order as the scalar loop (L = ScalarLanes, G = 1). The taps are one loop,
// kernel columns after one another, so that a narrow kernel does not cost a
// mispredicted loop exit per column.
#if defined(__GNUC__)
#define STROKECORE_UNROLLED _Pragma("GCC unroll 8")
#else
#define STROKECORE_UNROLLED
#endif
template <typename L, int G>
STROKECORE_KERNEL_TARGET inline void correlateRows(const CorrelateColumn &q, int j) {
    using V = typename L::V;
    const int N = L::N, taps = q.width * q.columns;
    // Unrolled, so that the sums stay in registers.
    V c[G], s[G];
    STROKECORE_UNROLLED
    for (int g = 0; g < G; ++g) c[g] = s[g] = L::set1(0.0);
    const double *p = q.src + j;
    for (int t = 0; t < taps; ++t) {
        const V a = L::set1(q.kc[t]), b = L::set1(q.ks[t]);
        const double *pt = p + q.offsets[t];
        STROKECORE_UNROLLED
        for (int g = 0; g < G; ++g) {
            const V v = L::load(pt + g * N);
            c[g] = L::add(c[g], L::mul(a, v));
            s[g] = L::add(s[g], L::mul(b, v));
        }
    }
    STROKECORE_UNROLLED
    for (int g = 0; g < G; ++g) {
        L::store(q.cosOut + j + g * N, c[g]);
        L::store(q.sinOut + j + g * N, s[g]);
    }
}

// Blocks of G vectors down the column, the last one overlapping the one
// before where n is not a multiple (a row's sums depend on its own inputs
// only, so rows done twice get the same bits twice).
template <typename L, int G>
STROKECORE_KERNEL_TARGET inline void correlateBlocks(const CorrelateColumn &q) {
    const int B = G * L::N, n = q.n;
    for (int j = 0;; j += B) {
        if (j + B > n) j = n - B;
        correlateRows<L, G>(q, j);
        if (j + B >= n) break;
    }
}

template <typename L>
STROKECORE_KERNEL_TARGET void correlateColumn(const CorrelateColumn &q) {
    const int n = q.n, N = L::N;
    if (n <= 0) return;
    if (n >= 4 * N) {
        correlateBlocks<L, 4>(q);
    } else if (n >= 2 * N) {
        correlateBlocks<L, 2>(q);
    } else if (n >= N) {
        correlateBlocks<L, 1>(q);
    } else {
        for (int j = 0; j < n; ++j) correlateRows<ScalarLanes, 1>(q, j);  // shorter than a vector
    }
    L::leave();
}

}  // namespace
}  // namespace STROKECORE_KERNEL_NS
}  // namespace strokecore
