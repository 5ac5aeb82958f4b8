// filtering.cpp - the maps of a stack under a filter bank (see filtering.h).
#include "core/filtering.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/kernels.h"
#include "core/layout.h"
#include "core/workers.h"

namespace strokecore {
namespace {

int32_t largestHalf(const FilterCall &c) {
    int32_t H = 0;
    for (int32_t f = 0; f < c.nFilter; ++f) H = std::max(H, c.half[f]);
    return H;
}

// The padded image: every column with H zero rows above and below, so that
// the vector loops read whole windows along x. Along y only the kernel
// columns that fall inside the image are summed.
size_t paddedRows(const FilterCall &c) { return size_t(c.sx) + 2 * size_t(largestHalf(c)); }

struct Worker {
    double *padded;
    int32_t image;  // the image in padded, -1 before the first
    ptrdiff_t *offsets;  // where each tap of a kernel reads in padded
};

void padImage(const FilterCall &c, size_t rowsP, int32_t H, int32_t i, double *padded) {
    const size_t sx = size_t(c.sx), area = sx * size_t(c.sy);
    const double *img = c.stack + size_t(i) * area;
    for (size_t y = 0; y < size_t(c.sy); ++y) {
        double *col = padded + y * rowsP;
        std::fill(col, col + H, 0.0);
        std::memcpy(col + H, img + y * sx, sx * sizeof(double));
        std::fill(col + H + sx, col + rowsP, 0.0);
    }
}

double *mapOf(const FilterCall &c, double *maps, int32_t i, int32_t f) {
    return maps + imageFastestIndex(i, f, c.nImage) * size_t(c.sx) * size_t(c.sy);
}

// The sum of v*v over a map, column by column: each column's sum from 0.0 in
// row order, then the columns' sums in column order from 0.0 (Octave's
// sum(sum(v .^ 2))). Four columns go side by side: their sums are
// independent chains of adds.
double sumOfSquares(const double *v, int32_t sx, int32_t sy) {
    double total = 0.0;
    int32_t y = 0;
    for (; y + 4 <= sy; y += 4) {
        const double *a = v + size_t(y) * size_t(sx), *b = a + sx, *d = b + sx, *e = d + sx;
        double sa = 0.0, sb = 0.0, sd = 0.0, se = 0.0;
        for (int32_t x = 0; x < sx; ++x) {
            sa = sa + a[x] * a[x];
            sb = sb + b[x] * b[x];
            sd = sd + d[x] * d[x];
            se = se + e[x] * e[x];
        }
        total = total + sa;
        total = total + sb;
        total = total + sd;
        total = total + se;
    }
    for (; y < sy; ++y) {
        const double *a = v + size_t(y) * size_t(sx);
        double sa = 0.0;
        for (int32_t x = 0; x < sx; ++x) sa = sa + a[x] * a[x];
        total = total + sa;
    }
    return total;
}

// The raw maps of image i under filter f, column by column, and the image's
// energy sum t(i, f); without normalisation the energies too.
double filterOne(const FilterCall &c, const Kernels &k, const Worker &me, size_t rowsP, int32_t H,
                 int32_t i, int32_t f) {
    const int32_t h = c.half[f], w = 2 * h + 1, sx = c.sx, sy = c.sy;
    double *cm = mapOf(c, c.cosMap, i, f), *sm = mapOf(c, c.sinMap, i, f);
    double *em = mapOf(c, c.energyMap, i, f);
    for (int32_t t = 0; t < w * w; ++t) me.offsets[t] = ptrdiff_t(t % w) + ptrdiff_t(rowsP) * (t / w);
    CorrelateColumn q;
    q.offsets = me.offsets;
    q.width = w;
    q.n = sx;
    const double *padded = me.padded;
    for (int32_t y = 0; y < sy; ++y) {
        // Kernel columns dy = first..last, those whose image column y + dy
        // lies inside the image.
        const int32_t first = std::max(-h, -y), last = std::min(h, sy - 1 - y);
        q.columns = last - first + 1;
        q.src = padded + size_t(y + first) * rowsP + size_t(H - h);
        q.kc = c.cosKernel[f] + size_t(first + h) * size_t(w);
        q.ks = c.sinKernel[f] + size_t(first + h) * size_t(w);
        q.cosOut = cm + size_t(y) * size_t(sx);
        q.sinOut = sm + size_t(y) * size_t(sx);
        k.correlateColumn(q);
    }
    if (!c.normalize) {
        const size_t area = size_t(sx) * size_t(sy);
        for (size_t j = 0; j < area; ++j) em[j] = cm[j] * cm[j] + sm[j] * sm[j];
    }
    return sumOfSquares(cm, sx, sy) + sumOfSquares(sm, sx, sy);
}

void divideOne(const FilterCall &c, double d, int32_t i, int32_t f) {
    double *cm = mapOf(c, c.cosMap, i, f), *sm = mapOf(c, c.sinMap, i, f);
    double *em = mapOf(c, c.energyMap, i, f);
    const size_t area = size_t(c.sx) * size_t(c.sy);
    for (size_t k = 0; k < area; ++k) {
        const double cv = cm[k] / d, sv = sm[k] / d;
        cm[k] = cv;
        sm[k] = sv;
        em[k] = cv * cv + sv * sv;
    }
}

}  // namespace

size_t filterScratchPerThread(const FilterCall &call) {
    const size_t taps = size_t(2 * largestHalf(call) + 1) * size_t(2 * largestHalf(call) + 1);
    return paddedRows(call) * size_t(call.sy) + taps;  // ptrdiff_t is no larger than a double
}

size_t filterScratchShared(const FilterCall &call) {
    return size_t(call.nImage) * size_t(call.nFilter) + size_t(call.nImage);
}

int filterThreads(const FilterCall &call, int threads) {
    double taps = 0.0;
    for (int32_t f = 0; f < call.nFilter; ++f) {
        const double w = 2.0 * call.half[f] + 1.0;
        taps += w * w;
    }
    const double products = 2.0 * taps * double(call.sx) * double(call.sy) * double(call.nImage);
    const double worth = std::floor(products / kProductsPerThread);
    return int(std::max(1.0, std::min(double(threads), worth)));
}

void filterStack(const FilterCall &call) {
    const FilterCall &c = call;
    for (int32_t i = 0; i < c.nImage; ++i) c.total[i] = 0.0;
    const int64_t tasks = int64_t(c.nImage) * int64_t(c.nFilter);
    if (tasks == 0 || c.sx <= 0 || c.sy <= 0) return;
    const Kernels &k = c.kernels ? *c.kernels : bestKernels();
    const Host &host = *c.host;
    const int32_t H = largestHalf(c);
    const size_t rowsP = paddedRows(c);
    const int threads = int(std::max<int64_t>(1, std::min<int64_t>(c.threads, tasks)));

    // Every block is taken here, on the calling thread, before the pool starts.
    double *part = host.allocate<double>(size_t(c.nImage) * size_t(c.nFilter));
    double *divisor = host.allocate<double>(size_t(c.nImage));
    Worker *workers = host.allocate<Worker>(size_t(threads));
    for (int w = 0; w < threads; ++w) {
        workers[w].padded = host.allocate<double>(paddedRows(c) * size_t(c.sy));
        workers[w].image = -1;
        workers[w].offsets = host.allocate<ptrdiff_t>(size_t(2 * H + 1) * size_t(2 * H + 1));
    }
    {
        WorkerPool pool(threads);
        const int32_t nF = c.nFilter;
        // Task t is image t / nFilter, filter t % nFilter: a thread pads an
        // image once for the run of its filters it takes.
        pool.run(int(tasks), [&](int t, int w) {
            const int32_t i = int32_t(t / nF), f = int32_t(t % nF);
            Worker &me = workers[w];
            if (me.image != i) {
                padImage(c, rowsP, H, i, me.padded);
                me.image = i;
            }
            part[imageFastestIndex(i, f, c.nImage)] = filterOne(c, k, me, rowsP, H, i, f);
        });
        // The totals, filter after filter, on the calling thread.
        const double count = double(c.sx) * double(c.sy) * double(c.nFilter);
        for (int32_t i = 0; i < c.nImage; ++i) {
            double t = 0.0;
            for (int32_t f = 0; f < nF; ++f) t = t + part[imageFastestIndex(i, f, c.nImage)];
            c.total[i] = t;
            const double m = t / count;
            divisor[i] = m > 0 && std::isfinite(m) ? std::sqrt(m) : 1.0;
        }
        if (c.normalize)
            pool.run(int(tasks), [&](int t, int) {
                const int32_t i = int32_t(t / nF), f = int32_t(t % nF);
                divideOne(c, divisor[i], i, f);
            });
    }
    for (int w = threads - 1; w >= 0; --w) {
        host.release(workers[w].offsets);
        host.release(workers[w].padded);
    }
    host.release(workers);
    host.release(divisor);
    host.release(part);
}

}  // namespace strokecore
