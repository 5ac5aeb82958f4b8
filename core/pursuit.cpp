// pursuit.cpp - the greedy pursuit.
//
// Each iteration takes the alive candidate with the largest score (the sum of
// its local maxima over the images), first in scan order (filter, then x, then
// y) among equals, retires candidates whose average falls below the threshold,
// and selects the best while its average exceeds the threshold.
//
// A score changes only where a refresh rewrote local maxima, so scores are kept
// per candidate and recomputed in the refresh windows alone, summed image by
// image as each image is refreshed; each candidate row keeps its best alive
// candidate, and a scan visits rows, not candidates. Retiring first and then
// taking the best of the rest selects what a full scan would: a retired
// candidate averages below the threshold, below any candidate that stays, and
// when the best of all is retired nothing stays that could be selected.
//
// Threads. The work of a selection in one image (its record, drawing,
// explaining away and refresh) reads and writes that image's maps and images
// only, so the images (and within an image the groups of filters) are shared
// among the threads; the window sums add the images in ascending order from
// 0.0, each image after the one before (a turn per group of filters). The
// first scores are formed filter by filter, the map build image by image.
// Every value is computed by the same operations in the same order as on one
// thread. The host is called from the calling thread only: everything is
// allocated before the threads start and freed after they end.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <thread>

#include "core/kernels.h"
#include "core/pursuit_state.h"
#include "core/workers.h"

namespace strokecore {
namespace {

// New scores, and retirement, of the candidates of filter f in window w, from
// sums laid out column by column (x fastest) in sum.
void applyScores(PursuitState &S, int32_t f, const Box &w, const double *sum) {
    const int32_t n = w.xb - w.xa + 1;
    const double nImage = double(S.nImage);
    // Row by row, the order of the scores and flags (the sums are small).
    for (int32_t j = 0; j < n; ++j) {
        const size_t row = scanIndex(S, f, w.xa + j, w.ya);
        for (int32_t y = w.ya; y <= w.yb; ++y) {
            const double v = sum[size_t(y - w.ya) * size_t(n) + size_t(j)];
            const size_t at = row + size_t(y - w.ya);
            S.score[at] = v;
            if (S.alive[at] && S.threshold > v / nImage) S.alive[at] = 0;
        }
    }
}

void rebestRow(PursuitState &S, int32_t f, int32_t x) {
    const int32_t lo = firstCandidate(S, f), ny = S.candExtentY[f];
    const size_t base = scanIndex(S, f, x, lo);
    double best = kNoValue;
    int32_t at = -1;
    for (int32_t j = 0; j < ny; ++j) {
        if (S.alive[base + j] && S.score[base + j] > best) {
            best = S.score[base + j];
            at = j;
        }
    }
    S.rowBestValue[S.rowBase[f] + (x - lo)] = best;
    S.rowBestY[S.rowBase[f] + (x - lo)] = at < 0 ? -1 : lo + at;
}

// Scores, retirement and row bests of every candidate, for the first scan;
// the filters are shared among the threads.
void scoreAll(PursuitState &S) {
    S.pool->run(S.nFilter, [&](int f, int worker) {
        const int32_t lo = firstCandidate(S, f);
        if (S.candExtentX[f] <= 0 || S.candExtentY[f] <= 0) return;
        double *col = S.workers[worker].colValue;
        // Column by column, so that the sums fit the scratch column.
        for (int32_t y = lo; y < lo + S.candExtentY[f]; ++y) {
            const Box w = {lo, lo + S.candExtentX[f] - 1, y, y};
            std::fill(col, col + S.candExtentX[f], 0.0);
            sumLocalMaxima(S, f, w, col);
            applyScores(S, f, w, col);
        }
        for (int32_t x = lo; x < lo + S.candExtentX[f]; ++x) rebestRow(S, f, x);
    });
}

// The best alive candidate; false when none scores above kNoValue.
bool bestCandidate(PursuitState &S, double *best, int32_t *bf, int32_t *bx, int32_t *by) {
    *best = kNoValue;
    bool found = false;
    for (int32_t f = 0; f < S.nFilter; ++f) {
        const int32_t nx = S.candExtentX[f];
        if (nx <= 0 || S.candExtentY[f] <= 0) continue;
        const double *value = S.rowBestValue + S.rowBase[f];
        const int32_t *col = S.rowBestY + S.rowBase[f];
        for (int32_t r = 0; r < nx; ++r) {
            if (col[r] >= 0 && value[r] > *best) {
                *best = value[r];
                *bf = f;
                *bx = firstCandidate(S, f) + r;
                *by = col[r];
                found = true;
            }
        }
    }
    return found;
}

void prepareFilters(PursuitState &S) {
    const int32_t nFilter = S.nFilter, L = S.locShift;
    S.half = S.host->allocate<int32_t>(size_t(nFilter));
    S.candExtentX = S.host->allocate<int32_t>(size_t(nFilter));
    S.candExtentY = S.host->allocate<int32_t>(size_t(nFilter));
    S.readHalf = S.host->allocate<int32_t>(size_t(nFilter));
    S.candBase = S.host->allocate<int64_t>(size_t(nFilter));
    S.rowBase = S.host->allocate<int64_t>(size_t(nFilter));
    S.sumBase = S.host->allocate<int64_t>(size_t(nFilter));
    int32_t hMax = 0;
    for (int32_t f = 0; f < nFilter; ++f) {
        S.half[f] = roundHalfUp(S.halfSize[f]);
        hMax = std::max(hMax, S.half[f]);
    }
    int64_t cands = 0, rows = 0, sums = 0;
    for (int32_t f = 0; f < nFilter; ++f) {
        S.candExtentX[f] = S.sx - 2 * (L + S.half[f]);
        S.candExtentY[f] = S.sy - 2 * (L + S.half[f]);
        S.candBase[f] = cands;
        S.rowBase[f] = rows;
        S.sumBase[f] = sums;
        if (S.candExtentX[f] > 0 && S.candExtentY[f] > 0) {
            cands += int64_t(S.candExtentX[f]) * S.candExtentY[f];
            rows += S.candExtentX[f];
            // The largest refresh window of f, cut to its candidates.
            const int64_t side = 2 * (int64_t(L) + S.half[f] + hMax) + 1;
            sums += std::min<int64_t>(side, S.candExtentX[f]) * std::min<int64_t>(side, S.candExtentY[f]);
        }
    }
    // Each thread's scratch.
    const size_t image = size_t(S.sx) * size_t(S.sy);
    // The steps of one search: 2L + 1 along x or a line, 2*orientShift + 1
    // across orientations. With no filter neither is taken, and with no
    // oriented one orientShift is bounded only by nOrient.
    const int32_t orientSteps = nFilter > S.nIso ? std::max(S.orientShift, 0) : 0;
    const size_t steps = nFilter > 0 ? size_t(2 * int64_t(std::max(L, orientSteps)) + 1) : 1;
    S.workers = S.host->allocate<Worker>(size_t(S.threads));
    for (int w = 0; w < S.threads; ++w) {
        // One block per thread, its parts kKeepApart doubles apart and from
        // the ends: the step tables are written for every search and read in
        // the innermost loops, and a cache line shared with another thread's
        // scratch (small blocks lie side by side) would go back and forth.
        static_assert(sizeof(const double *) <= sizeof(double) && sizeof(int64_t) == sizeof(double),
                      "step tables laid out in doubles");
        Worker &k = S.workers[w];
        const size_t gap = kKeepApart;
        k.block = S.host->allocate<double>(gap + steps + gap + steps + gap + size_t(S.sx) + gap +
                                           image + gap);
        k.scratch.src = reinterpret_cast<const double **>(k.block + gap);
        k.scratch.delta = reinterpret_cast<int64_t *>(k.block + gap + steps + gap);
        k.colValue = k.block + gap + steps + gap + steps + gap;
        k.scratch.inner = k.colValue + size_t(S.sx) + gap;
    }
    // The groups of filters whose maps are explained away and refreshed
    // together: each scale, then each positional filter.
    S.groupStart = S.host->allocate<int32_t>(size_t(nFilter) + 1);
    S.nGroups = 0;
    for (int32_t f0 = 0; f0 < nFilter; ++S.nGroups) {
        S.groupStart[S.nGroups] = f0;
        const int32_t oriented = nFilter - S.nIso;
        f0 = f0 < oriented ? std::min(oriented, (f0 / S.nOrient + 1) * S.nOrient) : f0 + 1;
    }
    S.groupStart[S.nGroups] = nFilter;
    S.instances = S.host->allocate<Instance>(size_t(S.nImage));
    S.sumTurn = S.host->allocate<std::atomic<int32_t>>(size_t(S.nGroups));
    for (int32_t k = 0; k < S.nGroups; ++k) new (&S.sumTurn[k]) std::atomic<int32_t>(0);
    const size_t tasks = size_t(S.nImage) * size_t(S.nGroups);
    S.sumState = S.host->allocate<std::atomic<int32_t>>(tasks);
    for (size_t t = 0; t < tasks; ++t) new (&S.sumState[t]) std::atomic<int32_t>(0);
    S.drawn = S.host->allocate<std::atomic<int32_t>>(size_t(S.nImage));
    for (int32_t i = 0; i < S.nImage; ++i) new (&S.drawn[i]) std::atomic<int32_t>(0);
    S.groupOrder = S.host->allocate<int32_t>(size_t(S.nGroups));
    S.score = S.host->allocate<double>(size_t(cands));
    S.alive = S.host->allocate<uint8_t>(size_t(cands));
    S.rowBestValue = S.host->allocate<double>(size_t(rows));
    S.rowBestY = S.host->allocate<int32_t>(size_t(rows));
    S.windowSum = S.host->allocate<double>(size_t(sums));
    for (int64_t k = 0; k < cands; ++k) S.alive[k] = 1;
}

// Draws image i's perturbed instance of the selected element (f, x, y) into
// that image and reads its coefficient pair, before explaining away rewrites
// it.
void drawInImage(PursuitState &S, int32_t i, int32_t f, int32_t x, int32_t y) {
    const int32_t s = f / S.nOrient;
    Instance &in = S.instances[i];
    in = Instance();
    // An image whose search found no value holds no instance to draw.
    in.found = localMaxRecord(S, i, f, x, y, &in.x, &in.y, &in.filter);
    if (!in.found) return;
    addReconstruction(S, S.imageRecon[i], in.x, in.y, in.filter, i);
    stampSketch(S, S.imageScaleSketch[size_t(i) * size_t(S.nScale + 1) + size_t(s)], in.x, in.y,
                in.filter);
    stampSketch(S, S.imageSketch[i], in.x, in.y, in.filter);
    const size_t own = size_t(i) + size_t(in.filter) * size_t(S.nImage);
    const size_t at = size_t(in.y - 1) * size_t(S.sx) + size_t(in.x - 1);
    in.c = S.cosMap[own][at];
    in.s = S.sinMap[own][at];
}

// Adds image i's local maxima of filter g in its refresh window for the
// selection of filter f at (x, y) to the window sums.
void addWindowSum(PursuitState &S, int32_t i, int32_t g, int32_t f, int32_t x, int32_t y) {
    const Box w = refreshWindow(S, g, f, x, y);
    if (!w.empty()) addLocalMaxima(S, i, g, w, S.windowSum + S.sumBase[g]);
}

// Zeroes the window sums of filter g for a selection of filter f at (x, y).
void clearWindowSum(PursuitState &S, int32_t g, int32_t f, int32_t x, int32_t y) {
    const Box w = refreshWindow(S, g, f, x, y);
    if (!w.empty())
        std::fill(S.windowSum + S.sumBase[g],
                  S.windowSum + S.sumBase[g] + size_t(w.xb - w.xa + 1) * size_t(w.yb - w.ya + 1), 0.0);
}

void applyWindowScores(PursuitState &S, int32_t g, int32_t fs, int32_t x, int32_t y);

// Adds the window sums of group k's images whose refresh is done, in
// ascending order from the group's turn on, for selection `selection` of
// filter f at (x, y); returns at the first image not ready yet, or taken by
// another thread. The thread that makes image j ready and the one that
// hands the turn to j both come here after their write, and each then reads
// the other's (all sequentially consistent): one of them adds j, and no
// thread waits for another. Image 0's adder starts the sums from zero.
void addReadySums(PursuitState &S, int32_t k, int32_t f, int32_t x, int32_t y, int32_t selection) {
    const int32_t f0 = S.groupStart[k], f1 = S.groupStart[k + 1];
    std::atomic<int32_t> &turn = S.sumTurn[k];
    for (;;) {
        const int32_t j = turn.load(std::memory_order_seq_cst);
        if (j >= S.nImage) return;
        int32_t ready = 2 * selection;
        if (!S.sumState[size_t(j) * size_t(S.nGroups) + size_t(k)].compare_exchange_strong(
                ready, 2 * selection + 1, std::memory_order_seq_cst))
            return;
        for (int32_t g = f0; g < f1; ++g) {
            if (j == 0) clearWindowSum(S, g, f, x, y);
            addWindowSum(S, j, g, f, x, y);
        }
        turn.store(j + 1, std::memory_order_seq_cst);
    }
}

// Explains image i's instance away from the maps of filter group k (a scale,
// or one positional filter) and refreshes the group's local maxima, then adds
// the window sums of the group's images that are ready in turn. A filter's
// maps are written only by its own explaining away and read only by its own
// search and by the searches of its scale, so the groups of an image are
// independent of each other, and an image's refresh reads only that image's
// maps: the instances of the other images are read from their own, untouched
// maps. Tasks are handed out in ascending image order and take about as long
// as each other, so an image mostly finds its turn come and adds its own maps
// while they are in its cache.
void explainInGroup(PursuitState &S, const Worker &worker, int32_t i, int32_t k, int32_t f,
                    int32_t x, int32_t y, int32_t selection) {
    const Instance &in = S.instances[i];
    const int32_t f0 = S.groupStart[k], f1 = S.groupStart[k + 1];
    if (in.found) {
        keepRecordsBeforeWrite(S, worker.scratch, i, f, x, y, in.x, in.y, in.filter, f0, f1);
        explainAway(S, i, in.filter, in.x, in.y, in.c, in.s, f0, f1);
    }
    refreshLocalMaxMaps(S, worker.scratch, i, f, x, y, in.found, in.x, in.y, in.filter, f0, f1);
    S.sumState[size_t(i) * size_t(S.nGroups) + size_t(k)].store(2 * selection,
                                                                std::memory_order_seq_cst);
    addReadySums(S, k, f, x, y, selection);
}

// Scores, retirement and row bests of filter g for the next scan, after the
// selection of filter fs at (x, y), from the window sums the selection formed.
void applyWindowScores(PursuitState &S, int32_t g, int32_t fs, int32_t x, int32_t y) {
    const Box w = refreshWindow(S, g, fs, x, y);
    if (w.empty()) return;
    applyScores(S, g, w, S.windowSum + S.sumBase[g]);
    for (int32_t r = w.xa; r <= w.xb; ++r) rebestRow(S, g, r);
}

// The order in which several threads take the groups of an image for a
// selection of filter f: the largest squares first.
void orderGroups(PursuitState &S, int32_t f) {
    auto cost = [&](int32_t k) {
        int64_t c = 0;
        for (int32_t g = S.groupStart[k]; g < S.groupStart[k + 1]; ++g) {
            const int64_t side = 2 * (int64_t(S.half[g]) + S.half[f]) + 1;
            c += side * side;
        }
        return c;
    };
    // Insertion by cost, equal costs in group order.
    for (int32_t k = 0; k < S.nGroups; ++k) {
        const int64_t c = cost(k);
        int32_t j = k;
        for (; j > 0 && cost(S.groupOrder[j - 1]) < c; --j) S.groupOrder[j] = S.groupOrder[j - 1];
        S.groupOrder[j] = k;
    }
}

// Selection number `selection` (1, 2, ...) of filter f at (x, y): the template
// sketches, then one run of tasks, one per image and group, then, when
// another scan follows, one per filter for its scores. An image's first task
// draws its instance and reads its coefficient pair; its other tasks wait
// for that, then each explains the instance away from its group's maps,
// refreshes them and adds the window sums that are ready. The tasks go image
// by image, on several threads the largest groups of an image first, so that
// the run ends on small tasks; few images of a group are in work at once, and
// they mostly finish in order, each adding its own maps while they are in its
// cache (handed out group by group, the images of a group all ran at once,
// and half of the sums were added from other threads' caches, which took
// twice as long). A filter's scores wait for its group's sums. Every task
// waits only for tasks handed out before it, which are running or done.
void select(PursuitState &S, int32_t f, int32_t x, int32_t y, int32_t selection) {
    const int32_t s = f / S.nOrient;
    stampSketch(S, S.commonSketch, x, y, f);
    stampSketch(S, S.scaleSketch[s], x, y, f);
    if (S.threads == 1)
        for (int32_t k = 0; k < S.nGroups; ++k) S.groupOrder[k] = k;
    else
        orderGroups(S, f);
    for (int32_t k = 0; k < S.nGroups; ++k) S.sumTurn[k].store(0, std::memory_order_relaxed);
    const int32_t nImage = S.nImage, nGroups = S.nGroups, imageTasks = nImage * nGroups;
    S.pool->run(imageTasks + (S.rescore ? S.nFilter : 0), [&](int t, int worker) {
        if (t >= imageTasks) {
            // The filters of the groups in their order.
            int32_t g = t - imageTasks, kk = 0;
            for (;; ++kk) {
                const int32_t k = S.groupOrder[kk], n = S.groupStart[k + 1] - S.groupStart[k];
                if (g < n) {
                    while (S.sumTurn[k].load(std::memory_order_acquire) != nImage)
                        std::this_thread::yield();
                    applyWindowScores(S, S.groupStart[k] + g, f, x, y);
                    return;
                }
                g -= n;
            }
        }
        const int32_t i = t / nGroups, kk = t % nGroups;
        if (kk == 0) {
            drawInImage(S, i, f, x, y);
            S.drawn[i].store(selection, std::memory_order_release);
        } else {
            while (S.drawn[i].load(std::memory_order_acquire) != selection)
                std::this_thread::yield();
        }
        explainInGroup(S, S.workers[worker], i, S.groupOrder[kk], f, x, y, selection);
    });
}

// Frees every block the pursuit allocated, in the reverse order.
void releaseAll(PursuitState &S) {
    const Host &h = *S.host;
    h.release(S.windowSum);
    h.release(S.rowBestY);
    h.release(S.rowBestValue);
    h.release(S.alive);
    h.release(S.score);
    if (S.workers) {
        for (int w = S.threads - 1; w >= 0; --w) {
            h.release(S.workers[w].block);
        }
    }
    h.release(S.workers);
    h.release(S.groupOrder);
    h.release(S.drawn);
    h.release(S.sumState);
    h.release(S.sumTurn);
    h.release(S.instances);
    h.release(S.groupStart);
    void *filters[] = {S.sumBase, S.rowBase, S.candBase, S.readHalf, S.candExtentY, S.candExtentX, S.half};
    for (void *p : filters) h.release(p);
    releaseLocalMaxMaps(S);
}

}  // namespace

void runPursuit(const PursuitCall &call) {
    // With no image nothing is selected (the first average is not above any
    // threshold), and the candidate arrays would be sized by nFilter*sx*sy
    // alone, with no map of the caller's to bound them.
    if (call.nImage == 0) {
        call.outCount[0] = 0.0;
        return;
    }
    PursuitState S = PursuitState();
    static_cast<PursuitCall &>(S) = call;
    S.threads = std::max(1, std::min(call.threads, std::max(1, call.nImage)));
    if (!S.kernels) S.kernels = &bestKernels();
    {
        PHASE(PHASE_BUILD);
        prepareFilters(S);
        buildOffsetTables(S);
        allocateLocalMaxMaps(S);
    }
    int32_t count = 0;
    {
        // No host call from here until the pool is gone but the progress
        // lines, which the calling thread prints between runs.
        WorkerPool pool(S.threads);
        S.pool = &pool;
        {
            PHASE(PHASE_BUILD);
            buildLocalMaxMaps(S);
        }
        {
            PHASE(PHASE_SCAN);
            scoreAll(S);
        }
        PHASE_ALIVE(S);
        const double nImage = double(S.nImage);
        for (;;) {
            double best;
            int32_t f = 0, x = 0, y = 0;
            bool found;
            {
                PHASE(PHASE_SCAN);
                found = bestCandidate(S, &best, &f, &x, &y);
            }
            if (!found || !(best / nImage > S.threshold)) break;
            {
                PHASE(PHASE_IMAGES);
                S.rescore = S.maxElements > double(count + 1);
                select(S, f, x, y, count + 1);
            }
            ++count;
            char line[512];
            std::snprintf(line, sizeof line,
                          "No. %d:  (filter = %d   x = %d   y = %d) --> average response = %f\n",
                          count, f + 1, x, y, best / nImage);
            S.host->print(S.host->context, line);
            S.outFilter[count - 1] = double(f + 1);
            S.outX[count - 1] = double(x);
            S.outY[count - 1] = double(y);
            if (S.outResponse) S.outResponse[count - 1] = best / nImage;
            if (!(S.maxElements > double(count))) break;
        }
        S.pool = nullptr;
    }
    S.outCount[0] = double(count);
    releaseAll(S);
}

}  // namespace strokecore
