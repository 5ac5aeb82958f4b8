// softmax.cpp - the read-out's fit of softmax.h.
//
// Every sum below is one element's own, taken in ascending order from +0.0
// with each multiply and add rounded on its own (the build keeps the
// compiler from fusing them), exactly as the front end wrote the fit with
// its fixed-order product: the two give the same bits. Threads only split
// independent elements (rows of a product, columns of the inputs).
#include "core/softmax.h"

#include <algorithm>
#include <cmath>

#include "core/mtimes.h"
#include "core/workers.h"

namespace strokecore {

namespace {

// Rows or columns per task: a multiple of the product's row tiles.
const size_t kTaskRows = 96;

// fn(first, last) over 0..n in blocks of kTaskRows, on the pool's threads.
template <typename Fn>
void blocks(WorkerPool *pool, size_t n, Fn &&fn) {
    const size_t tasks = (n + kTaskRows - 1) / kTaskRows;
    if (!pool || pool->size() < 2 || tasks < 2) {
        if (n) fn(size_t(0), n);
        return;
    }
    pool->run(int(tasks), [&](int task, int) {
        const size_t first = size_t(task) * kTaskRows;
        fn(first, std::min(n, first + kTaskRows));
    });
}

double dot(const double *a, const double *b, size_t n) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s = s + a[i] * b[i];
    return s;
}

struct Fit {
    const SoftmaxProblem &p;
    WorkerPool *pool;
    const double *Z;   // N-by-D standardised inputs
    const double *Zt;  // D-by-N, the same transposed (for the gradient's Z' * G)
    double *S;         // N-by-K scores, then their shifted values
    double *G;         // N-by-K
    double *lse;       // N
    int evaluations = 0;

    // The loss at w and its gradient g.
    double loss(const double *w, double *g) {
        ++evaluations;
        const size_t N = p.N, D = p.D, K = p.K;
        const double *W = w, *b = w + D * K;
        blocks(pool, N, [&](size_t first, size_t last) {
            fixedOrderProductRows(Z, W, S, N, D, K, first, last);
        });
        double sum = 0.0;
        for (size_t n = 0; n < N; ++n) {
            double top = NAN;  // the largest that is not NaN, as the front end's max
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
        const double inv = double(N);
        for (size_t k = 0; k < K; ++k)
            for (size_t n = 0; n < N; ++n)
                G[n + k * N] = (std::exp(S[n + k * N] - lse[n]) - double(p.y[n] == k)) / inv;
        blocks(pool, D, [&](size_t first, size_t last) {
            fixedOrderProductRows(Zt, G, g, D, N, K, first, last);
        });
        for (size_t j = 0; j < D * K; ++j) g[j] = g[j] + p.lambda * W[j];
        for (size_t k = 0; k < K; ++k) {
            double c = 0.0;
            for (size_t n = 0; n < N; ++n) c = c + 1.0 * G[n + k * N];
            g[D * K + k] = c;
        }
        return sum / inv + p.lambda / 2 * dot(w, w, D * K);
    }
};

// Column means and deviations (N - 1), and the standardised inputs in both
// layouts.
void standardise(const SoftmaxProblem &p, double *offset, double *scale, double *Z, double *Zt,
                 WorkerPool *pool) {
    const size_t N = p.N, D = p.D;
    blocks(pool, D, [&](size_t first, size_t last) {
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
            double *z = Z + d * N;
            for (size_t n = 0; n < N; ++n) {
                z[n] = (x[n] - o) / sd;
                Zt[d + n * D] = z[n];
            }
        }
    });
}

}  // namespace

double softmaxScratchDoubles(size_t N, size_t D, size_t K) {
    const double P = double(D + 1) * double(K);
    return 2.0 * double(N) * double(D) + 2.0 * double(N) * double(K) + double(N) +
           (5.0 + 2.0 * double(kSoftmaxPairs)) * P;
}

SoftmaxResult softmaxFit(const SoftmaxProblem &p, double *offset, double *scale, double *w,
                         double *scratch, WorkerPool *pool) {
    const size_t N = p.N, D = p.D, K = p.K, P = (D + 1) * K, m = kSoftmaxPairs;
    double *Z = scratch, *Zt = Z + N * D, *S = Zt + N * D, *G = S + N * K, *lse = G + N * K;
    double *g = lse + N, *q = g + P, *dir = q + P, *gNew = dir + P, *xNew = gNew + P;
    double *sHist = xNew + P, *yHist = sHist + m * P;
    standardise(p, offset, scale, Z, Zt, pool);
    Fit fit{p, pool, Z, Zt, S, G, lse};
    for (size_t j = 0; j < P; ++j) w[j] = p.start ? p.start[j] : 0.0;

    // The pairs, oldest first: pair i (0-based) lives in slot (head + i) % m.
    size_t count = 0, head = 0;
    double alpha[kSoftmaxPairs], rho[kSoftmaxPairs];
    auto sCol = [&](size_t i) { return sHist + ((head + i) % m) * P; };
    auto yCol = [&](size_t i) { return yHist + ((head + i) % m) * P; };

    double f = fit.loss(w, g);
    int it = 0;
    while (it < p.maxIter) {
        ++it;
        std::copy(g, g + P, q);
        for (size_t i = count; i-- > 0;) {
            rho[i] = 1 / dot(yCol(i), sCol(i), P);
            alpha[i] = rho[i] * dot(sCol(i), q, P);
            const double *yi = yCol(i);
            for (size_t j = 0; j < P; ++j) q[j] = q[j] - alpha[i] * yi[j];
        }
        if (count > 0) {
            const double c = dot(sCol(count - 1), yCol(count - 1), P) /
                             dot(yCol(count - 1), yCol(count - 1), P);
            for (size_t j = 0; j < P; ++j) q[j] = q[j] * c;
        } else {
            const double r = std::sqrt(dot(g, g, P));
            const double c = r > 1.0 ? r : 1.0;  // 1 for NaN, as max(NaN, 1)
            for (size_t j = 0; j < P; ++j) q[j] = q[j] / c;
        }
        for (size_t i = 0; i < count; ++i) {
            const double beta = rho[i] * dot(yCol(i), q, P);
            const double *si = sCol(i);
            for (size_t j = 0; j < P; ++j) q[j] = q[j] + si[j] * (alpha[i] - beta);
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
            for (size_t j = 0; j < P; ++j) xNew[j] = w[j] + t * dir[j];
            fNew = fit.loss(xNew, gNew);
            if (fNew <= f + 1e-4 * t * slope || t < 1e-10) break;
            t = t / 2;
        }
        // The new pair goes into the slot after the newest (the oldest's
        // when all m are held); its step and gradient change are formed
        // there, and kept only when they curve upward.
        const size_t slot = (head + count) % m;
        double *sNew = sHist + slot * P, *yNew = yHist + slot * P;
        double *sOld = nullptr;
        if (count == m) {
            // Every slot is held: keep the oldest pair aside until the new
            // one is known to be kept.
            sOld = q;  // q is free until the next iteration
            std::copy(sNew, sNew + P, sOld);
            std::copy(yNew, yNew + P, dir);  // dir too
        }
        for (size_t j = 0; j < P; ++j) {
            sNew[j] = xNew[j] - w[j];
            yNew[j] = gNew[j] - g[j];
        }
        if (dot(sNew, yNew, P) > 1e-12) {
            if (count == m)
                head = (head + 1) % m;
            else
                ++count;
        } else if (sOld) {
            std::copy(sOld, sOld + P, sNew);
            std::copy(dir, dir + P, yNew);
        }
        const double af = std::fabs(f);
        const bool done = std::fabs(f - fNew) <= 1e-9 * (af > 1.0 ? af : 1.0);
        std::copy(xNew, xNew + P, w);
        std::copy(gNew, gNew + P, g);
        f = fNew;
        if (done) break;
    }
    return {it, fit.evaluations, f};
}

}  // namespace strokecore
