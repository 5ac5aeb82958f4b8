// driver.cpp - the greedy pursuit.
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
#include <algorithm>

#include "pursuit.h"

namespace strokelearn {
namespace {

// New scores, and retirement, of the candidates of filter f in window w, from
// sums laid out column by column (x fastest) in sum.
void applyScores(int32_t f, const Box &w, const double *sum) {
    const int32_t n = w.xb - w.xa + 1;
    const double nImage = double(S.nImage);
    // Row by row, the order of the scores and flags (the sums are small).
    for (int32_t j = 0; j < n; ++j) {
        const size_t row = scanIndex(f, w.xa + j, w.ya);
        for (int32_t y = w.ya; y <= w.yb; ++y) {
            const double v = sum[size_t(y - w.ya) * size_t(n) + size_t(j)];
            const size_t at = row + size_t(y - w.ya);
            S.score[at] = v;
            if (S.alive[at] && S.threshold > v / nImage) S.alive[at] = 0;
        }
    }
}

void rebestRow(int32_t f, int32_t x) {
    const int32_t lo = firstCandidate(f), ny = S.candCols[f];
    const size_t base = scanIndex(f, x, lo);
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

// Scores, retirement and row bests of every candidate, for the first scan.
void scoreAll() {
    for (int32_t f = 0; f < S.nFilter; ++f) {
        const int32_t lo = firstCandidate(f);
        if (S.candRows[f] <= 0 || S.candCols[f] <= 0) continue;
        // Column by column, so that the sums fit the scratch column.
        for (int32_t y = lo; y < lo + S.candCols[f]; ++y) {
            const Box w = {lo, lo + S.candRows[f] - 1, y, y};
            std::fill(S.colValue, S.colValue + S.candRows[f], 0.0);
            for (int32_t i = 0; i < S.nImage; ++i) addLocalMaxima(i, f, w, S.colValue);
            applyScores(f, w, S.colValue);
        }
        for (int32_t x = lo; x < lo + S.candRows[f]; ++x) rebestRow(f, x);
    }
}

// The best alive candidate; false when none scores above kNoValue.
bool bestCandidate(double *best, int32_t *bf, int32_t *bx, int32_t *by) {
    *best = kNoValue;
    bool found = false;
    for (int32_t f = 0; f < S.nFilter; ++f) {
        const int32_t nx = S.candRows[f];
        if (nx <= 0 || S.candCols[f] <= 0) continue;
        const double *value = S.rowBestValue + S.rowBase[f];
        const int32_t *col = S.rowBestY + S.rowBase[f];
        for (int32_t r = 0; r < nx; ++r) {
            if (col[r] >= 0 && value[r] > *best) {
                *best = value[r];
                *bf = f;
                *bx = firstCandidate(f) + r;
                *by = col[r];
                found = true;
            }
        }
    }
    return found;
}

void prepareFilters() {
    const int32_t nFilter = S.nFilter, L = S.locShift;
    S.half = static_cast<int32_t *>(mxCalloc(size_t(nFilter), sizeof(int32_t)));
    S.candRows = static_cast<int32_t *>(mxCalloc(size_t(nFilter), sizeof(int32_t)));
    S.candCols = static_cast<int32_t *>(mxCalloc(size_t(nFilter), sizeof(int32_t)));
    S.readHalf = static_cast<int32_t *>(mxCalloc(size_t(nFilter), sizeof(int32_t)));
    S.candBase = static_cast<int64_t *>(mxCalloc(size_t(nFilter), sizeof(int64_t)));
    S.rowBase = static_cast<int64_t *>(mxCalloc(size_t(nFilter), sizeof(int64_t)));
    S.sumBase = static_cast<int64_t *>(mxCalloc(size_t(nFilter), sizeof(int64_t)));
    int32_t hMax = 0;
    for (int32_t f = 0; f < nFilter; ++f) {
        S.half[f] = roundHalfUp(S.halfSize[f]);
        hMax = std::max(hMax, S.half[f]);
    }
    int64_t cands = 0, rows = 0, sums = 0;
    for (int32_t f = 0; f < nFilter; ++f) {
        S.candRows[f] = S.sx - 2 * (L + S.half[f]);
        S.candCols[f] = S.sy - 2 * (L + S.half[f]);
        S.candBase[f] = cands;
        S.rowBase[f] = rows;
        S.sumBase[f] = sums;
        if (S.candRows[f] > 0 && S.candCols[f] > 0) {
            cands += int64_t(S.candRows[f]) * S.candCols[f];
            rows += S.candRows[f];
            // The largest refresh window of f, cut to its candidates.
            const int64_t side = 2 * (int64_t(L) + S.half[f] + hMax) + 1;
            sums += std::min<int64_t>(side, S.candRows[f]) * std::min<int64_t>(side, S.candCols[f]);
        }
    }
    const size_t image = size_t(S.sx) * size_t(S.sy);
    S.scratch.inner = static_cast<double *>(mxCalloc(image, sizeof(double)));
    S.colValue = static_cast<double *>(mxCalloc(size_t(S.sx), sizeof(double)));
    // The steps of one search: 2L + 1 along x or a line, 2*orientShift + 1
    // across orientations. With no filter neither is taken, and with no
    // oriented one orientShift is bounded only by nOrient.
    const int32_t orientSteps = nFilter > S.nIso ? std::max(S.orientShift, 0) : 0;
    const size_t steps = nFilter > 0 ? size_t(2 * int64_t(std::max(L, orientSteps)) + 1) : 1;
    S.scratch.src = static_cast<const double **>(mxCalloc(steps, sizeof(double *)));
    S.scratch.delta = static_cast<int64_t *>(mxCalloc(steps, sizeof(int64_t)));
    S.score = static_cast<double *>(mxCalloc(size_t(cands), sizeof(double)));
    S.alive = static_cast<uint8_t *>(mxCalloc(size_t(cands), sizeof(uint8_t)));
    S.rowBestValue = static_cast<double *>(mxCalloc(size_t(rows), sizeof(double)));
    S.rowBestY = static_cast<int32_t *>(mxCalloc(size_t(rows), sizeof(int32_t)));
    S.windowSum = static_cast<double *>(mxCalloc(size_t(sums), sizeof(double)));
    for (int64_t k = 0; k < cands; ++k) S.alive[k] = 1;
}

// Draws the element (f, x, y) into the template and every image's perturbed
// instance of it into that image, explains the instance away, refreshes the
// image's local maxima and adds them to the window sums. An image's refresh
// reads only that image's maps, and the instances of the images after it are
// read from their own, untouched maps, so refreshing each image right after
// explaining it away gives what refreshing all images after the last would,
// while its maps are still in cache; the sums still run over the images in
// ascending order, from 0.0.
void select(int32_t f, int32_t x, int32_t y) {
    const int32_t s = f / S.nOrient;
    {
        PHASE(PHASE_EXPLAIN);
        stampSketch(S.commonSketch, x, y, f);
        stampSketch(S.scaleSketch[s], x, y, f);
    }
    for (int32_t g = 0; g < S.nFilter; ++g) {
        const Box w = refreshWindow(g, f, x, y);
        if (!w.empty())
            std::fill(S.windowSum + S.sumBase[g],
                      S.windowSum + S.sumBase[g] + size_t(w.xb - w.xa + 1) * size_t(w.yb - w.ya + 1),
                      0.0);
    }
    for (int32_t i = 0; i < S.nImage; ++i) {
        int32_t xi = 0, yi = 0, fi = 0;
        // An image whose search found no value holds no instance to draw.
        const bool found = localMaxRecord(i, f, x, y, &xi, &yi, &fi);
        double c = 0.0, sn = 0.0;
        if (found) {
            PHASE(PHASE_EXPLAIN);
            addReconstruction(S.imageRecon[i], xi, yi, fi, i);
            stampSketch(S.imageScaleSketch[size_t(i) * size_t(S.nScale + 1) + size_t(s)], xi,
                        yi, fi);
            stampSketch(S.imageSketch[i], xi, yi, fi);
            // The coefficient pair, read once before explaining away rewrites it.
            const size_t own = size_t(i) + size_t(fi) * size_t(S.nImage);
            const size_t at = size_t(yi - 1) * size_t(S.sx) + size_t(xi - 1);
            c = S.cosMap[own][at];
            sn = S.sinMap[own][at];
        }
        // A filter's maps are written only by its own explaining away and read
        // only by its own search and by the searches of its scale, so image i is
        // handled one scale (or one positional filter) at a time, while that
        // group's maps are in cache.
        for (int32_t f0 = 0; f0 < S.nFilter;) {
            const int32_t oriented = S.nFilter - S.nIso;
            const int32_t f1 =
                f0 < oriented ? std::min(oriented, (f0 / S.nOrient + 1) * S.nOrient) : f0 + 1;
            if (found) {
                PHASE(PHASE_EXPLAIN);
                keepRecordsBeforeWrite(i, f, x, y, xi, yi, fi, f0, f1);
                explainAway(i, fi, xi, yi, c, sn, f0, f1);
            }
            {
                PHASE(PHASE_REFRESH);
                // Each filter's sums right after its refresh, while its maps
                // are in the nearest cache.
                for (int32_t g = f0; g < f1; ++g) {
                    refreshLocalMaxMaps(i, f, x, y, found, xi, yi, fi, g, g + 1);
                    const Box w = refreshWindow(g, f, x, y);
                    if (!w.empty()) addLocalMaxima(i, g, w, S.windowSum + S.sumBase[g]);
                }
            }
            f0 = f1;
        }
    }
}

// Scores, retirement and row bests for the next scan, after the selection of
// filter fs at (x, y).
void rescoreWindows(int32_t fs, int32_t x, int32_t y) {
    for (int32_t g = 0; g < S.nFilter; ++g) {
        const Box w = refreshWindow(g, fs, x, y);
        if (w.empty()) continue;
        applyScores(g, w, S.windowSum + S.sumBase[g]);
        for (int32_t r = w.xa; r <= w.xb; ++r) rebestRow(g, r);
    }
}

}  // namespace

void runPursuit() {
    // With no image nothing is selected (the first average is not above any
    // threshold), and the candidate arrays would be sized by nFilter*sx*sy
    // alone, with no map of the caller's to bound them.
    if (S.nImage == 0) {
        S.outCount[0] = 0.0;
        return;
    }
    {
        PHASE(PHASE_BUILD);
        prepareFilters();
        buildOffsetTables();
        buildLocalMaxMaps();
    }
    {
        PHASE(PHASE_SCAN);
        scoreAll();
    }
#ifdef STROKELEARN_PHASES
    strokelearn_phase_alive[0] = strokelearn_phase_alive[1] = 0;
    for (int32_t f = 0; f < S.nFilter; ++f) {
        if (S.candRows[f] <= 0 || S.candCols[f] <= 0) continue;
        const int64_t n = int64_t(S.candRows[f]) * S.candCols[f];
        strokelearn_phase_alive[1] += n;
        for (int64_t k = 0; k < n; ++k) strokelearn_phase_alive[0] += S.alive[S.candBase[f] + k];
    }
#endif
    const double nImage = double(S.nImage);
    int32_t count = 0;
    for (;;) {
        double best;
        int32_t f = 0, x = 0, y = 0;
        bool found;
        {
            PHASE(PHASE_SCAN);
            found = bestCandidate(&best, &f, &x, &y);
        }
        if (!found || !(best / nImage > S.threshold)) break;
        select(f, x, y);
        ++count;
        mexPrintf("No. %d:  (filter = %d   x = %d   y = %d) --> average response = %f\n", count,
                  f + 1, x, y, best / nImage);
        S.outFilter[count - 1] = double(f + 1);
        S.outX[count - 1] = double(x);
        S.outY[count - 1] = double(y);
        if (!(S.maxElements > double(count))) break;
        PHASE(PHASE_SCAN);
        rescoreWindows(f, x, y);
    }
    S.outCount[0] = double(count);
}

}  // namespace strokelearn
