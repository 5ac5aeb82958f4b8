// softmax.cpp - the read-out's fit of softmax.h.
//
// Every sum below is one element's own, taken in ascending order from +0.0
// with each multiply and add rounded on its own (the build keeps the
// compiler from fusing them), but the optimiser's dot products (see dot),
// in an order as fixed. Threads only split independent elements (rows of a
// product, columns of the inputs).
#include "core/softmax.h"

#include <algorithm>
#include <cmath>

#include "core/mtimes.h"
#include "core/workers.h"

namespace strokecore {

namespace {

// Panels of the products (and columns of the standardisation) per task.
const size_t kTaskPanels = 8;
const size_t kTaskColumns = 96;

// fn(first, last) over 0..n in blocks of `per`, on the pool's threads.
template <typename Fn>
void blocks(WorkerPool *pool, size_t n, size_t per, Fn &&fn) {
    const size_t tasks = (n + per - 1) / per;
    if (!pool || pool->size() < 2 || tasks < 2) {
        if (n) fn(size_t(0), n);
        return;
    }
    pool->run(int(tasks), [&](int task, int) {
        const size_t first = size_t(task) * per;
        fn(first, std::min(n, first + per));
    });
}

// Vectors that do not overlap, so that the compiler may run the loops over
// the weights in vector lanes (elementwise: the same bits).
#if defined(__GNUC__) || defined(__clang__)
#define SOFTMAX_RESTRICT __restrict__
#elif defined(_MSC_VER)
#define SOFTMAX_RESTRICT __restrict
#else
#define SOFTMAX_RESTRICT
#endif

// q = q + c * v, elementwise.
void addScaled(double *SOFTMAX_RESTRICT q, const double *SOFTMAX_RESTRICT v, double c, size_t n) {
    for (size_t j = 0; j < n; ++j) q[j] = q[j] + v[j] * c;
}

// out = a + c * b, elementwise.
void sumScaled(double *SOFTMAX_RESTRICT out, const double *SOFTMAX_RESTRICT a,
               const double *SOFTMAX_RESTRICT b, double c, size_t n) {
    for (size_t j = 0; j < n; ++j) out[j] = a[j] + c * b[j];
}

// out = a - b, elementwise.
void difference(double *SOFTMAX_RESTRICT out, const double *SOFTMAX_RESTRICT a,
                const double *SOFTMAX_RESTRICT b, size_t n) {
    for (size_t j = 0; j < n; ++j) out[j] = a[j] - b[j];
}

// The optimiser's dot products, over vectors of all the weights: in
// kDotLanes interleaved sums (lane l takes terms l, l + kDotLanes, ..., each
// from 0 in order; the last group as if padded with zeros), then the lanes
// added in order from 0. One sum in order would wait on each add in turn,
// most of a small fit's time; this order is as fixed.
const size_t kDotLanes = 8;

double dot(const double *SOFTMAX_RESTRICT a, const double *SOFTMAX_RESTRICT b, size_t n) {
    double c[kDotLanes] = {};
    size_t j = 0;
    for (; j + kDotLanes <= n; j += kDotLanes)
        for (size_t l = 0; l < kDotLanes; ++l) c[l] = c[l] + a[j + l] * b[j + l];
    if (j < n)
        for (size_t l = 0; l < kDotLanes; ++l) c[l] = c[l] + (j + l < n ? a[j + l] * b[j + l] : 0.0);
    double s = 0.0;
    for (size_t l = 0; l < kDotLanes; ++l) s = s + c[l];
    return s;
}

struct Fit {
    const SoftmaxProblem &p;
    WorkerPool *pool;
    const double *Z;   // N-by-D standardised inputs, in panels (mtimes.h)
    const double *Zt;  // D-by-N, the same transposed (for the gradient's Z' * G), in panels
    double *S;         // N-by-K scores, then their shifted values
    double *G;         // N-by-K
    double *lse;       // N

    // The loss at w and its gradient g.
    double loss(const double *w, double *g) {
        const size_t N = p.N, D = p.D, K = p.K;
        const double *W = w, *b = w + D * K;
        blocks(pool, panelCount(N), kTaskPanels, [&](size_t first, size_t last) {
            fixedOrderProductPanels(Z, W, S, N, D, K, first, last);
        });
        double sum = 0.0;
        for (size_t n = 0; n < N; ++n) {
            double top = NAN;  // the largest that is not NaN, as max(S, [], 2) takes it
            for (size_t k = 0; k < K; ++k) {
                double &s = S[n + k * N];
                s = s + b[k];
                if (std::isnan(top) || s > top) top = s;
            }
            double e = 0.0, picked = 0.0;
            for (size_t k = 0; k < K; ++k) {
                double &s = S[n + k * N];
                s = s - top;
                e = e + std::exp(s) * 1.0;
                picked = picked + (double(p.y[n] == k) * s) * 1.0;
            }
            lse[n] = std::log(e);
            sum = sum + 1.0 * (lse[n] - picked);
        }
        const double rows = double(N);
        for (size_t k = 0; k < K; ++k)
            for (size_t n = 0; n < N; ++n)
                G[n + k * N] = (std::exp(S[n + k * N] - lse[n]) - double(p.y[n] == k)) / rows;
        blocks(pool, panelCount(D), kTaskPanels, [&](size_t first, size_t last) {
            fixedOrderProductPanels(Zt, G, g, D, N, K, first, last);
        });
        addScaled(g, W, p.lambda, D * K);
        for (size_t k = 0; k < K; ++k) {
            double c = 0.0;
            for (size_t n = 0; n < N; ++n) c = c + 1.0 * G[n + k * N];
            g[D * K + k] = c;
        }
        return sum / rows + p.lambda / 2 * dot(w, w, D * K);
    }
};

// Column means and deviations (N - 1), then the standardised inputs in both
// layouts, in panels (the panels' rows past the matrix are zeros), each
// panel written in one stream.
void standardise(const SoftmaxProblem &p, double *offset, double *scale, double *Z, double *Zt,
                 WorkerPool *pool) {
    const size_t N = p.N, D = p.D, R = kPanelRows;
    blocks(pool, D, kTaskColumns, [&](size_t first, size_t last) {
        for (size_t d = first; d < last; ++d) {
            const double *x = p.X + d * N;
            double s = 0.0;
            for (size_t n = 0; n < N; ++n) s = s + 1.0 * x[n];
            const double o = s / double(N);
            double q = 0.0;
            for (size_t n = 0; n < N; ++n) {
                const double v = x[n] - o;
                q = q + 1.0 * (v * v);
            }
            double sd = std::sqrt(q / double(std::max<size_t>(N - 1, 1)));
            if (!(sd > 0)) sd = 1.0;
            offset[d] = o;
            scale[d] = sd;
        }
    });
    // Z: panel q holds rows qR.. of every column.
    blocks(pool, panelCount(N), kTaskPanels, [&](size_t first, size_t last) {
        for (size_t q = first; q < last; ++q) {
            double *panel = Z + q * R * D;
            const size_t n0 = q * R, rows = std::min(R, N - n0);
            for (size_t d = 0; d < D; ++d) {
                const double *x = p.X + d * N + n0;
                for (size_t r = 0; r < rows; ++r) panel[d * R + r] = (x[r] - offset[d]) / scale[d];
                for (size_t r = rows; r < R; ++r) panel[d * R + r] = 0.0;
            }
        }
    });
    // Zt: panel q holds columns qR.. of every row, as rows.
    blocks(pool, panelCount(D), kTaskPanels, [&](size_t first, size_t last) {
        for (size_t q = first; q < last; ++q) {
            double *panel = Zt + q * R * N;
            const size_t d0 = q * R, cols = std::min(R, D - d0);
            for (size_t n = 0; n < N; ++n) {
                for (size_t c = 0; c < cols; ++c)
                    panel[n * R + c] = (p.X[(d0 + c) * N + n] - offset[d0 + c]) / scale[d0 + c];
                for (size_t c = cols; c < R; ++c) panel[n * R + c] = 0.0;
            }
        }
    });
}

}  // namespace

double softmaxScratchDoubles(size_t N, size_t D, size_t K) {
    const double P = double(D + 1) * double(K), R = double(kPanelRows);
    return double(panelCount(N)) * R * double(D) + double(panelCount(D)) * R * double(N) +
           2.0 * double(N) * double(K) + double(N) + (5.0 + 2.0 * double(kSoftmaxPairs)) * P;
}

void softmaxFit(const SoftmaxProblem &p, double *offset, double *scale, double *w, double *scratch,
                WorkerPool *pool) {
    const size_t N = p.N, D = p.D, K = p.K, P = (D + 1) * K, m = kSoftmaxPairs;
    double *Z = scratch, *Zt = Z + panelCount(N) * kPanelRows * D;
    double *S = Zt + panelCount(D) * kPanelRows * N, *G = S + N * K, *lse = G + N * K;
    double *g = lse + N, *q = g + P, *dir = q + P, *gNew = dir + P, *xNew = gNew + P;
    double *sHist = xNew + P, *yHist = sHist + m * P;
    standardise(p, offset, scale, Z, Zt, pool);
    Fit fit{p, pool, Z, Zt, S, G, lse};
    for (size_t j = 0; j < P; ++j) w[j] = p.start ? p.start[j] : 0.0;

    // The pairs, oldest first: pair i (0-based) lives in slot (head + i) % m,
    // with its s'y (the same sum whichever way round) and y'y, which do not
    // change while it is kept.
    size_t count = 0, head = 0;
    double alpha[kSoftmaxPairs], sy[kSoftmaxPairs], yy[kSoftmaxPairs];
    auto slotOf = [&](size_t i) { return (head + i) % m; };
    auto sCol = [&](size_t i) { return sHist + slotOf(i) * P; };
    auto yCol = [&](size_t i) { return yHist + slotOf(i) * P; };

    double f = fit.loss(w, g);
    for (int it = 0; it < p.maxIter; ++it) {
        std::copy(g, g + P, q);
        for (size_t i = count; i-- > 0;) {
            alpha[i] = (1 / sy[slotOf(i)]) * dot(sCol(i), q, P);
            addScaled(q, yCol(i), -alpha[i], P);
        }
        if (count > 0) {
            const double c = sy[slotOf(count - 1)] / yy[slotOf(count - 1)];
            for (size_t j = 0; j < P; ++j) q[j] = q[j] * c;
        } else {
            const double r = std::sqrt(dot(g, g, P));
            const double c = r > 1.0 ? r : 1.0;  // 1 for NaN, as max(NaN, 1)
            for (size_t j = 0; j < P; ++j) q[j] = q[j] / c;
        }
        for (size_t i = 0; i < count; ++i) {
            const double beta = (1 / sy[slotOf(i)]) * dot(yCol(i), q, P);
            addScaled(q, sCol(i), alpha[i] - beta, P);
        }
        for (size_t j = 0; j < P; ++j) dir[j] = -q[j];
        double slope = dot(g, dir, P);
        if (!(slope < 0)) {
            for (size_t j = 0; j < P; ++j) dir[j] = -g[j];
            slope = -dot(g, g, P);
        }
        if (slope == 0) break;
        double t = 1, fNew;
        while (true) {
            sumScaled(xNew, w, dir, t, P);
            fNew = fit.loss(xNew, gNew);
            if (fNew <= f + 1e-4 * t * slope || t < 1e-10) break;
            t = t / 2;
        }
        // The step and the gradient's change, formed in q and dir (free
        // until the next iteration), are kept only when they curve upward:
        // in the slot after the newest pair, the oldest's when all m are held.
        difference(q, xNew, w, P);
        difference(dir, gNew, g, P);
        const double syNew = dot(q, dir, P);
        if (syNew > 1e-12) {
            const size_t slot = (head + count) % m;
            std::copy(q, q + P, sHist + slot * P);
            std::copy(dir, dir + P, yHist + slot * P);
            sy[slot] = syNew;
            yy[slot] = dot(dir, dir, P);
            if (count == m)
                head = (head + 1) % m;
            else
                ++count;
        }
        const double af = std::fabs(f);
        const bool done = std::fabs(f - fNew) <= 1e-9 * (af > 1.0 ? af : 1.0);
        std::copy(xNew, xNew + P, w);
        std::copy(gNew, gNew + P, g);
        f = fNew;
        if (done) break;
    }
}

}  // namespace strokecore
