// pursuit_state.h - the state of one pursuit and the procedures that share it.
//
// runPursuit (pursuit.h) makes one PursuitState for its call: the call's
// inputs, and the scratch that the build, the scans, the refreshes and the
// drawing share. Nothing in it outlives the call.
#ifndef STROKECORE_PURSUIT_STATE_H
#define STROKECORE_PURSUIT_STATE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/pursuit.h"
#include "core/search.h"

namespace strokecore {

class WorkerPool;

// Scratch of one thread, all of it in one block.
struct Worker {
    Scratch scratch;
    double *colValue;
    double *block;
};
// Doubles between the parts of a thread's scratch, and between the scratch of
// one thread and anything else: two cache lines.
const size_t kKeepApart = 16;

// Image i's instance of the element being selected: its position and filter
// (found: its search took a value) and its coefficient pair.
struct Instance {
    int32_t x, y, filter;
    bool found;
    double c, s;
};

struct PursuitState : PursuitCall {
    // Filters: rounded half size and candidate range, candidates x0..x1 by y0..y1.
    int32_t *half;       // h(f)
    int32_t *candExtentX;  // Nx(f) = sx - 2(L + h) candidates along x, may be <= 0
    int32_t *candExtentY;  // Ny(f) along y
    int32_t *readHalf;   // largest h among the filters whose energy f's search reads

    // Orientation offset tables (core/search.h): row o at o*(2L + 1). Only
    // oriented searches read them: with no oriented filter they are empty.
    int32_t *sinOffset, *cosOffset;

    // Local-maximum maps of image i and filter f at f + i*nFilter. Within one
    // map, candidate (x, y) lies at (y - y0)*Nx + (x - x0): x fastest, like the
    // energy maps the searches read. An element holds its value, or a kept
    // record (see localmax.cpp). Image i's maps lie in block lmBlock[i].
    double **lmValue;
    double **lmBlock;

    // Each thread's scratch: one image of inner maxima, step sources and
    // offsets, and one column of sums.
    Worker *workers;
    WorkerPool *pool;

    // The groups of filters explained away together, group k from
    // groupStart[k] to groupStart[k + 1] - 1; the instances of a selection.
    int32_t nGroups;
    int32_t *groupStart;
    Instance *instances;
    // Per group: the image whose turn it is to add the group's window sums;
    // per image and group (at i*nGroups + k): 2n once the image's refresh for
    // selection n is done, 2n + 1 once a thread has taken its sums.
    std::atomic<int32_t> *sumTurn;
    std::atomic<int32_t> *sumState;
    // Per image: the number of the selection whose instance it holds (0:
    // none yet), set once the instance is read and waited for by the
    // image's other groups.
    std::atomic<int32_t> *drawn;
    // The order in which the groups' tasks are handed out (see select in
    // pursuit.cpp), and whether the scores are formed again after this
    // selection (another scan follows).
    int32_t *groupOrder;
    bool rescore;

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

// The first candidate row (and column) of filter f: L + h(f) + 1.
inline int32_t firstCandidate(PursuitState &S, int32_t f) { return S.locShift + S.half[f] + 1; }

// Where candidate (x, y) of filter f lies within one of its local-maximum
// maps (x fastest), and among the driver's scores and alive flags (scan
// order, y fastest).
inline size_t candidateIndex(PursuitState &S, int32_t f, int32_t x, int32_t y) {
    const int32_t lo = firstCandidate(S, f);
    return size_t(y - lo) * size_t(S.candExtentX[f]) + size_t(x - lo);
}
inline size_t scanIndex(PursuitState &S, int32_t f, int32_t x, int32_t y) {
    const int32_t lo = firstCandidate(S, f);
    return size_t(S.candBase[f]) + size_t(x - lo) * size_t(S.candExtentY[f]) + size_t(y - lo);
}

// The candidates of filter f within Chebyshev distance r of (x, y).
inline Box candidatesNear(PursuitState &S, int32_t f, int32_t x, int32_t y, int32_t r) {
    const int32_t lo = firstCandidate(S, f);
    return {std::max(lo, x - r), std::min(lo + S.candExtentX[f] - 1, x + r), std::max(lo, y - r),
            std::min(lo + S.candExtentY[f] - 1, y + r)};
}

// The candidates of filter f whose local maxima the refresh after a selection
// of filter fs at (x, y) rewrites.
inline Box refreshWindow(PursuitState &S, int32_t f, int32_t fs, int32_t x, int32_t y) {
    return candidatesNear(S, f, x, y, S.locShift + S.half[f] + S.half[fs]);
}

// The square of half width a around (x, y), cut to the image: clipped rows
// and columns, 1-based; the image index of (xx, yy), and the index of the
// kernel element for offset (xx - x, yy - y) of a centred kernel.
struct Square {
    int32_t xa, xb, ya, yb;
};
inline Square clippedSquare(const PursuitState &S, int32_t x, int32_t y, int32_t a) {
    return {std::max(1, x - a), std::min(S.sx, x + a), std::max(1, y - a), std::min(S.sy, y + a)};
}
inline size_t imageAt(const PursuitState &S, int32_t xx, int32_t yy) {
    return size_t(yy - 1) * size_t(S.sx) + size_t(xx - 1);
}
inline size_t kernelAt(int32_t xx, int32_t yy, int32_t x, int32_t y, int32_t a) {
    return size_t(yy - y + a) * size_t(2 * a + 1) + size_t(xx - x + a);
}

// Searches and their cache (localmax.cpp).
void buildOffsetTables(PursuitState &S);
// The maps' blocks, allocated on the calling thread; then the build fills
// them, image by image on the threads; the release frees them and the offset
// tables.
void allocateLocalMaxMaps(PursuitState &S);
void buildLocalMaxMaps(PursuitState &S);
void releaseLocalMaxMaps(PursuitState &S);
// Before explaining away the instance (xi, yi, fi) of a selection (fs, x, y)
// from image i: keeps the records that the write would lose.
void keepRecordsBeforeWrite(PursuitState &S, const Scratch &scratch, int32_t i, int32_t fs, int32_t x, int32_t y, int32_t xi,
                            int32_t yi, int32_t fi, int32_t f0, int32_t f1);
// Recomputes image i's maps of filters f0..f1 - 1 in the window around (x, y)
// that a selection of filter fs there can reach; written tells whether the
// instance (xi, yi, fi) was explained away from image i. The window is up to
// date once addLocalMaxima has read it.
void refreshLocalMaxMaps(PursuitState &S, const Scratch &scratch, int32_t i, int32_t fs, int32_t x, int32_t y, bool written,
                         int32_t xi, int32_t yi, int32_t fi, int32_t f0, int32_t f1);
// Adds image i's local maxima of filter f in box w to sum (column by column,
// x fastest), searching again, first, any element that holds a kept record.
void addLocalMaxima(PursuitState &S, int32_t i, int32_t f, const Box &w, double *sum);
// The same for every image, in ascending order.
void sumLocalMaxima(PursuitState &S, int32_t f, const Box &w, double *sum);
// The perturbed instance that candidate (f, x, y) of image i stands for:
// false when its search took no value.
bool localMaxRecord(PursuitState &S, int32_t i, int32_t f, int32_t x, int32_t y, int32_t *xOut,
                    int32_t *yOut, int32_t *fOut);

// Drawing (drawing.cpp) and explaining away (explain.cpp).
void stampSketch(PursuitState &S, double *p, int32_t x, int32_t y, int32_t f);
void addReconstruction(PursuitState &S, double *p, int32_t x, int32_t y, int32_t f, int32_t i);
// Explains filter fs at (x, y), with its coefficient pair (c, s) read from
// image i's maps before any write, away from image i's maps of filters
// f0..f1 - 1.
void explainAway(PursuitState &S, int32_t i, int32_t fs, int32_t x, int32_t y, double c, double s, int32_t f0,
                 int32_t f1);

// Where a call spends its time, for the benchmark: the phases are marked
// here and timed only in the benchmark's build (STROKELEARN_PHASES brings in
// bench/phases.h); otherwise PHASE() and PHASE_ALIVE() are nothing. The
// phases are timed on the calling thread, around whole runs of the threads:
// the build, the scans (with the window sums), and the work in the images
// (drawing, explaining away, refreshing).
enum Phase { PHASE_BUILD = 0, PHASE_SCAN, PHASE_IMAGES, PHASE_COUNT };

}  // namespace strokecore

#ifdef STROKELEARN_PHASES
#include "bench/phases.h"
static_assert(strokecore::PHASE_COUNT == 3, "bench/phases.h keeps three phase times");
#else
#define PHASE(p) ((void)0)
#define PHASE_ALIVE(S) ((void)0)
#endif

#endif  // STROKECORE_PURSUIT_STATE_H
