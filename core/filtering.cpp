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
    double *colCos, *colSin;  // a block of columns of each map, when maps are not kept whole
    double *maps;  // an image's cosine and sine maps, filter after filter (Keep::ImageScratch)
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

void holdImage(const FilterCall &c, size_t rowsP, int32_t H, int32_t i, Worker &me) {
    if (me.image == i) return;
    padImage(c, rowsP, H, i, me.padded);
    me.image = i;
}

double *mapOf(const FilterCall &c, double *maps, int32_t i, int32_t f) {
    return maps + imageFastestIndex(i, f, c.nImage) * size_t(c.sx) * size_t(c.sy);
}

// total plus the sums of v*v over n columns of sx values, column by
// column: each column's sum from 0.0 in row order, added to the total in
// column order (from total = 0.0 over a whole map: Octave's
// sum(sum(v .^ 2))). Four columns go side by side: their sums are
// independent chains of adds.
double addSquares(double total, const double *v, int32_t sx, int32_t n) {
    int32_t y = 0;
    for (; y + 4 <= n; y += 4) {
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
    for (; y < n; ++y) {
        const double *a = v + size_t(y) * size_t(sx);
        double sa = 0.0;
        for (int32_t x = 0; x < sx; ++x) sa = sa + a[x] * a[x];
        total = total + sa;
    }
    return total;
}

double sumOfSquares(const double *v, int32_t sx, int32_t sy) { return addSquares(0.0, v, sx, sy); }

// Filter f's correlation over the image in me.padded, one output column at a
// time: setColumn(y) says where column y's cosine and sine values go, and
// done(y, cos, sin) is called once they are there.
template <typename Column, typename Done>
void correlateMap(const FilterCall &c, const Kernels &k, const Worker &me, size_t rowsP, int32_t H,
                  int32_t f, Column setColumn, Done done) {
    const int32_t h = c.half[f], w = 2 * h + 1, sx = c.sx, sy = c.sy;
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
        setColumn(y, q.cosOut, q.sinOut);
        k.correlateColumn(q);
        done(y, q.cosOut, q.sinOut);
    }
}

// Whole maps of image i under filter f at cm and sm (columns sx apart), and
// their energy sum t(i, f).
double filterWhole(const FilterCall &c, const Kernels &k, const Worker &me, size_t rowsP, int32_t H,
                   int32_t f, double *cm, double *sm) {
    const size_t sx = size_t(c.sx);
    correlateMap(
        c, k, me, rowsP, H, f,
        [&](int32_t y, double *&co, double *&so) {
            co = cm + size_t(y) * sx;
            so = sm + size_t(y) * sx;
        },
        [](int32_t, const double *, const double *) {});
    return sumOfSquares(cm, c.sx, c.sy) + sumOfSquares(sm, c.sx, c.sy);
}

// Image i under filter f kBlock columns at a time through the worker's
// column buffers, nothing kept but the energy sum t(i, f) and, where em is
// given, the energies: of the raw values, or of the values divided by d
// (then the sums are not made again: 0 is returned).
const int32_t kBlock = 4;

double filterStreamed(const FilterCall &c, const Kernels &k, const Worker &me, size_t rowsP, int32_t H,
                      int32_t f, bool raw, double d, double *em) {
    const int32_t sx = c.sx, sy = c.sy;
    double C = 0.0, S = 0.0;
    correlateMap(
        c, k, me, rowsP, H, f,
        [&](int32_t y, double *&co, double *&so) {
            co = me.colCos + size_t(y % kBlock) * size_t(sx);
            so = me.colSin + size_t(y % kBlock) * size_t(sx);
        },
        [&](int32_t y, const double *, const double *) {
            if (y % kBlock != kBlock - 1 && y != sy - 1) return;
            const int32_t n = y % kBlock + 1, y0 = y - n + 1;
            if (raw || !em) {  // the second pass of a normalised call has its sums already
                C = addSquares(C, me.colCos, sx, n);
                S = addSquares(S, me.colSin, sx, n);
            }
            if (!em) return;
            double *e = em + size_t(y0) * size_t(sx);
            const size_t m = size_t(n) * size_t(sx);
            const double *co = me.colCos, *so = me.colSin;
            if (raw) {
                for (size_t x = 0; x < m; ++x) e[x] = co[x] * co[x] + so[x] * so[x];
                return;
            }
            for (size_t x = 0; x < m; ++x) {
                const double cv = co[x] / d, sv = so[x] / d;
                e[x] = cv * cv + sv * sv;
            }
        });
    return C + S;
}

void energiesOf(size_t area, const double *cm, const double *sm, double *em) {
    for (size_t k = 0; k < area; ++k) em[k] = cm[k] * cm[k] + sm[k] * sm[k];
}

void divideInto(size_t area, double d, double *cm, double *sm, double *em, bool keepMaps) {
    for (size_t k = 0; k < area; ++k) {
        const double cv = cm[k] / d, sv = sm[k] / d;
        if (keepMaps) {
            cm[k] = cv;
            sm[k] = sv;
        }
        em[k] = cv * cv + sv * sv;
    }
}

double divisorOf(const FilterCall &c, double t) {
    const double count = double(c.sx) * double(c.sy) * double(c.nFilter);
    const double m = t / count;
    return m > 0 && std::isfinite(m) ? std::sqrt(m) : 1.0;
}

// Where a call keeps the cosine and sine maps. Every way computes every
// value the same way and sums the totals in the same order, so the choice
// changes the time and memory only.
enum class Keep {
    Results,       // in the caller's cosMap and sinMap
    Streamed,      // nowhere: energy-only, not normalised, one pass by columns
    ImageScratch,  // energy-only, normalised, an image's maps in the thread's scratch
    Recompute,     // energy-only, normalised: a pass for the totals, a second for the energies
};

// An image's cosine and sine maps are kept in a thread's scratch when they
// fit in about a core's cache and there are images enough for the threads
// (tasks are whole images then).
const double kImageScratchDoubles = 131072.0;  // 1 MiB

// The call as it runs: no more threads than tasks (whole images when an
// image's maps are kept in a thread's scratch).
Keep keepOf(const FilterCall &c);

FilterCall asRun(const FilterCall &call) {
    FilterCall c = call;
    const int64_t tasks = int64_t(c.nImage) * int64_t(c.nFilter);
    c.threads = int(std::max<int64_t>(1, std::min<int64_t>(c.threads, tasks)));
    if (keepOf(c) == Keep::ImageScratch) c.threads = std::max(1, std::min(c.threads, int(c.nImage)));
    return c;
}

Keep keepOf(const FilterCall &c) {
    if (c.cosMap) return Keep::Results;
    if (!c.normalize) return Keep::Streamed;
    if (c.givenDivisor) return Keep::Recompute;  // its second pass alone
    const double doubles = 2.0 * double(c.sx) * double(c.sy) * double(c.nFilter);
    const bool enoughImages = c.threads <= 1 || int64_t(c.nImage) >= 2 * int64_t(c.threads);
    return doubles <= kImageScratchDoubles && enoughImages ? Keep::ImageScratch : Keep::Recompute;
}

void filterResults(const FilterCall &c, const Kernels &k, WorkerPool &pool, Worker *workers, double *part,
                   double *divisor, size_t rowsP, int32_t H) {
    const int32_t nF = c.nFilter;
    const int tasks = int(int64_t(c.nImage) * int64_t(nF));
    const size_t area = size_t(c.sx) * size_t(c.sy);
    // Task t is image t / nFilter, filter t % nFilter: a thread pads an
    // image once for the run of its filters it takes.
    pool.run(tasks, [&](int t, int w) {
        const int32_t i = int32_t(t / nF), f = int32_t(t % nF);
        Worker &me = workers[w];
        holdImage(c, rowsP, H, i, me);
        double *cm = mapOf(c, c.cosMap, i, f), *sm = mapOf(c, c.sinMap, i, f);
        part[imageFastestIndex(i, f, c.nImage)] = filterWhole(c, k, me, rowsP, H, f, cm, sm);
        if (!c.normalize) energiesOf(area, cm, sm, mapOf(c, c.energyMap, i, f));
    });
    for (int32_t i = 0; i < c.nImage; ++i) {
        double t = 0.0;
        for (int32_t f = 0; f < nF; ++f) t = t + part[imageFastestIndex(i, f, c.nImage)];
        c.total[i] = t;
        divisor[i] = divisorOf(c, t);
    }
    if (c.normalize)
        pool.run(tasks, [&](int t, int) {
            const int32_t i = int32_t(t / nF), f = int32_t(t % nF);
            divideInto(area, divisor[i], mapOf(c, c.cosMap, i, f), mapOf(c, c.sinMap, i, f),
                       mapOf(c, c.energyMap, i, f), true);
        });
}

void filterEnergies(const FilterCall &c, const Kernels &k, Keep keep, WorkerPool &pool, Worker *workers,
                    double *part, double *divisor, size_t rowsP, int32_t H) {
    const int32_t nF = c.nFilter;
    const int tasks = int(int64_t(c.nImage) * int64_t(nF));
    const size_t area = size_t(c.sx) * size_t(c.sy);
    if (keep == Keep::ImageScratch) {
        pool.run(int(c.nImage), [&](int i, int w) {
            Worker &me = workers[w];
            holdImage(c, rowsP, H, i, me);
            double t = 0.0;
            for (int32_t f = 0; f < nF; ++f) {
                double *cm = me.maps + 2 * size_t(f) * area;
                t = t + filterWhole(c, k, me, rowsP, H, f, cm, cm + area);
            }
            c.total[i] = t;
            const double d = divisorOf(c, t);
            for (int32_t f = 0; f < nF; ++f) {
                double *cm = me.maps + 2 * size_t(f) * area;
                divideInto(area, d, cm, cm + area, mapOf(c, c.energyMap, i, f), false);
            }
        });
        return;
    }
    if (c.givenDivisor) {  // one pass: the divisors are known
        pool.run(tasks, [&](int t, int w) {
            const int32_t i = int32_t(t / nF), f = int32_t(t % nF);
            Worker &me = workers[w];
            holdImage(c, rowsP, H, i, me);
            filterStreamed(c, k, me, rowsP, H, f, false, c.givenDivisor[i], mapOf(c, c.energyMap, i, f));
        });
        return;
    }
    // Streamed: one pass, the raw values' energies. Recompute: the first
    // pass gives the totals only.
    double *const rawEnergies = keep == Keep::Streamed ? c.energyMap : nullptr;
    pool.run(tasks, [&](int t, int w) {
        const int32_t i = int32_t(t / nF), f = int32_t(t % nF);
        Worker &me = workers[w];
        holdImage(c, rowsP, H, i, me);
        part[imageFastestIndex(i, f, c.nImage)] = filterStreamed(
            c, k, me, rowsP, H, f, true, 1.0, rawEnergies ? mapOf(c, rawEnergies, i, f) : nullptr);
    });
    for (int32_t i = 0; i < c.nImage; ++i) {
        double t = 0.0;
        for (int32_t f = 0; f < nF; ++f) t = t + part[imageFastestIndex(i, f, c.nImage)];
        c.total[i] = t;
        divisor[i] = divisorOf(c, t);
    }
    if (keep == Keep::Recompute)
        pool.run(tasks, [&](int t, int w) {
            const int32_t i = int32_t(t / nF), f = int32_t(t % nF);
            Worker &me = workers[w];
            holdImage(c, rowsP, H, i, me);
            filterStreamed(c, k, me, rowsP, H, f, false, divisor[i], mapOf(c, c.energyMap, i, f));
        });
}

}  // namespace

size_t filterScratchPerThread(const FilterCall &run) {
    const FilterCall call = asRun(run);
    const size_t taps = size_t(2 * largestHalf(call) + 1) * size_t(2 * largestHalf(call) + 1);
    // ptrdiff_t is no larger than a double
    size_t doubles = paddedRows(call) * size_t(call.sy) + taps;
    const Keep keep = keepOf(call);
    if (keep != Keep::Results) doubles += 2 * size_t(kBlock) * size_t(call.sx);
    if (keep == Keep::ImageScratch) doubles += 2 * size_t(call.sx) * size_t(call.sy) * size_t(call.nFilter);
    return doubles;
}

double filterDivisor(const FilterCall &call, double t) { return call.normalize ? divisorOf(call, t) : 1.0; }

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
    const FilterCall c = asRun(call);
    for (int32_t i = 0; i < c.nImage; ++i) c.total[i] = 0.0;
    const int64_t tasks = int64_t(c.nImage) * int64_t(c.nFilter);
    if (tasks == 0 || c.sx <= 0 || c.sy <= 0) return;
    const Kernels &k = c.kernels ? *c.kernels : bestKernels();
    const Host &host = *c.host;
    const int32_t H = largestHalf(c);
    const size_t rowsP = paddedRows(c);
    const Keep keep = keepOf(c);
    const int threads = c.threads;
    const size_t area = size_t(c.sx) * size_t(c.sy);

    // Every block is taken here, on the calling thread, before the pool starts.
    double *part = host.allocate<double>(size_t(c.nImage) * size_t(c.nFilter));
    double *divisor = host.allocate<double>(size_t(c.nImage));
    Worker *workers = host.allocate<Worker>(size_t(threads));
    for (int w = 0; w < threads; ++w) {
        Worker &me = workers[w];
        me.padded = host.allocate<double>(rowsP * size_t(c.sy));
        me.image = -1;
        me.offsets = host.allocate<ptrdiff_t>(size_t(2 * H + 1) * size_t(2 * H + 1));
        me.colCos = me.colSin = me.maps = nullptr;
        if (keep != Keep::Results) {
            me.colCos = host.allocate<double>(2 * size_t(kBlock) * size_t(c.sx));
            me.colSin = me.colCos + size_t(kBlock) * size_t(c.sx);
        }
        if (keep == Keep::ImageScratch) me.maps = host.allocate<double>(2 * area * size_t(c.nFilter));
    }
    {
        WorkerPool pool(threads);
        if (keep == Keep::Results)
            filterResults(c, k, pool, workers, part, divisor, rowsP, H);
        else
            filterEnergies(c, k, keep, pool, workers, part, divisor, rowsP, H);
    }
    for (int w = threads - 1; w >= 0; --w) {
        if (workers[w].maps) host.release(workers[w].maps);
        if (workers[w].colCos) host.release(workers[w].colCos);
        host.release(workers[w].offsets);
        host.release(workers[w].padded);
    }
    host.release(workers);
    host.release(divisor);
    host.release(part);
}

}  // namespace strokecore
