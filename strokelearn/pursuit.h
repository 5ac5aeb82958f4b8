// pursuit.h - the state of one strokelearn call and the procedures that share it.
//
// One call binds PursuitState from its 32 arguments (strokelearn.cpp), runs the
// greedy pursuit (driver.cpp) over cached local maxima (localmax.cpp), drawing
// and explaining away each selected element (drawing.cpp), and releases every
// scratch block before it returns. The state is module-wide, so the module is
// not reentrant; nothing in it outlives a call.
#ifndef STROKELEARN_PURSUIT_H
#define STROKELEARN_PURSUIT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/search.h"
#include "mexhost.h"

namespace strokelearn {

using strokecore::Box;
using strokecore::kNoRecord;
using strokecore::kNoValue;
using strokecore::roundHalfUp;

struct PursuitState {
    // Dimensions and parameters.
    int32_t nImage, nFilter, nOrient, nScale, nIso, sx, sy;
    int32_t locShift, orientShift;
    double maxElements, threshold;

    // Views onto the caller's data (pointer tables are call-scoped blocks).
    const double *halfSize;
    double **cosMap, **sinMap, **energyMap;  // image i, filter f at i + f*nImage
    const double **corrCC, **corrCS, **corrSC, **corrSS;  // fs onto f at fs + f*nFilter
    const double **cosKernel, **sinKernel, **sketchKernel;
    double *commonSketch;
    double **scaleSketch, **imageRecon, **imageScaleSketch, **imageSketch;
    double *outFilter, *outX, *outY, *outCount;

    // Filters: rounded half size and candidate range, candidates x0..x1 by y0..y1.
    int32_t *half;       // h(f)
    int32_t *candRows;   // Nx(f) = sx - 2(L + h), may be <= 0
    int32_t *candCols;   // Ny(f)
    int32_t *readHalf;   // largest h among the filters whose energy f's search reads

    // Orientation offset tables (core/search.h): row o at o*(2L + 1). Only
    // oriented searches read them: with no oriented filter they are empty.
    int32_t *sinOffset, *cosOffset;

    // Local-maximum maps of image i and filter f at f + i*nFilter. Within one
    // map, candidate (x, y) lies at (y - y0)*Nx + (x - x0): x fastest, like the
    // energy maps the searches read. An element holds its value, or a kept
    // record (see localmax.cpp).
    double **lmValue;

    // Search scratch (one image of inner maxima, step sources and offsets),
    // and one column of sums.
    strokecore::Scratch scratch;
    double *colValue;

    // The driver's view of every candidate, filter by filter: score (sum over
    // images) and alive flag at candBase[f] + (x - x0)*Ny + (y - y0), scan
    // order; the best alive candidate of each candidate row x at rowBase[f] +
    // (x - x0), its column in rowBestY (-1 when the row has none).
    int64_t *candBase, *rowBase;
    // Sums of the local maxima over the images in filter f's refresh window,
    // at sumBase[f], column by column.
    int64_t *sumBase;
    double *windowSum;
    double *score;
    uint8_t *alive;
    double *rowBestValue;
    int32_t *rowBestY;
};

extern PursuitState S;

// The first candidate row (and column) of filter f: L + h(f) + 1.
inline int32_t firstCandidate(int32_t f) { return S.locShift + S.half[f] + 1; }

// Where candidate (x, y) of filter f lies within one of its local-maximum
// maps (x fastest), and among the driver's scores and alive flags (scan
// order, y fastest).
inline size_t candidateIndex(int32_t f, int32_t x, int32_t y) {
    const int32_t lo = firstCandidate(f);
    return size_t(y - lo) * size_t(S.candRows[f]) + size_t(x - lo);
}
inline size_t scanIndex(int32_t f, int32_t x, int32_t y) {
    const int32_t lo = firstCandidate(f);
    return size_t(S.candBase[f]) + size_t(x - lo) * size_t(S.candCols[f]) + size_t(y - lo);
}

// The candidates of filter f within Chebyshev distance r of (x, y).
inline Box candidatesNear(int32_t f, int32_t x, int32_t y, int32_t r) {
    const int32_t lo = firstCandidate(f);
    return {std::max(lo, x - r), std::min(lo + S.candRows[f] - 1, x + r), std::max(lo, y - r),
            std::min(lo + S.candCols[f] - 1, y + r)};
}

// The candidates of filter f whose local maxima the refresh after a selection
// of filter fs at (x, y) rewrites.
inline Box refreshWindow(int32_t f, int32_t fs, int32_t x, int32_t y) {
    return candidatesNear(f, x, y, S.locShift + S.half[f] + S.half[fs]);
}

// Searches and their cache (localmax.cpp).
void buildOffsetTables();
void buildLocalMaxMaps();
// Before explaining away the instance (xi, yi, fi) of a selection (fs, x, y)
// from image i: keeps the records that the write would lose.
void keepRecordsBeforeWrite(int32_t i, int32_t fs, int32_t x, int32_t y, int32_t xi,
                            int32_t yi, int32_t fi, int32_t f0, int32_t f1);
// Recomputes image i's maps of filters f0..f1 - 1 in the window around (x, y)
// that a selection of filter fs there can reach; written tells whether the
// instance (xi, yi, fi) was explained away from image i. The window is up to
// date once addLocalMaxima has read it.
void refreshLocalMaxMaps(int32_t i, int32_t fs, int32_t x, int32_t y, bool written,
                         int32_t xi, int32_t yi, int32_t fi, int32_t f0, int32_t f1);
// Adds image i's local maxima of filter f in box w to sum (column by column,
// x fastest), searching again, first, any element that holds a kept record.
void addLocalMaxima(int32_t i, int32_t f, const Box &w, double *sum);
// The perturbed instance that candidate (f, x, y) of image i stands for:
// false when its search took no value.
bool localMaxRecord(int32_t i, int32_t f, int32_t x, int32_t y, int32_t *xOut,
                    int32_t *yOut, int32_t *fOut);

// Drawing and explaining away (drawing.cpp).
void stampSketch(double *p, int32_t x, int32_t y, int32_t f);
void addReconstruction(double *p, int32_t x, int32_t y, int32_t f, int32_t i);
// Explains filter fs at (x, y), with its coefficient pair (c, s) read from
// image i's maps before any write, away from image i's maps of filters
// f0..f1 - 1.
void explainAway(int32_t i, int32_t fs, int32_t x, int32_t y, double c, double s, int32_t f0,
                 int32_t f1);

// The greedy loop (driver.cpp).
void runPursuit();

// Where a call spends its time, for the benchmark: compiled in only with
// STROKELEARN_PHASES, otherwise PHASE() is nothing.
enum Phase { PHASE_BUILD = 0, PHASE_SCAN, PHASE_EXPLAIN, PHASE_REFRESH, PHASE_COUNT };
#ifdef STROKELEARN_PHASES
}  // namespace strokelearn
#include <chrono>
extern "C" double strokelearn_phase_seconds[strokelearn::PHASE_COUNT];
// Candidates alive after the first scan, and all candidates.
extern "C" long long strokelearn_phase_alive[2];
namespace strokelearn {
class PhaseTimer {
  public:
    explicit PhaseTimer(Phase p) : p_(p), t0_(std::chrono::steady_clock::now()) {}
    ~PhaseTimer() {
        strokelearn_phase_seconds[p_] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }
  private:
    Phase p_;
    std::chrono::steady_clock::time_point t0_;
};
#define PHASE(p) ::strokelearn::PhaseTimer phaseTimer_(p)
#else
#define PHASE(p) ((void)0)
#endif

}  // namespace strokelearn

#endif  // STROKELEARN_PURSUIT_H
