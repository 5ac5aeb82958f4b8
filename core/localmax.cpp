// localmax.cpp - the cache of the perturbation searches (core/search.h), the
// local-maximum maps.
//
// Records. The driver needs the record of the selected candidate only, so a
// map element holds a record in just one case. An element is clean when none
// of the energies its search reads has been written since the search ran: its
// record is found again, when needed, from the energies. When explaining away
// is about to write energies that a clean element reads, and the refresh that
// follows will not rewrite that element, its record is taken first, from the
// energies it was computed on, and kept in place of its value: a NaN whose
// payload is the record's code (kNoRecord when its search took no value). A
// value is never NaN, since NaN never wins a search, and a kept element's
// value is not read again: the refresh that next covers it searches it again
// before any sum reads it.
#include <algorithm>
#include <cstring>

#include "core/kernels.h"
#include "core/layout.h"
#include "core/pursuit_state.h"
#include "core/workers.h"

namespace strokecore {
namespace {

// The search set-up of image i.
Search searchOf(PursuitState &S, int32_t i) {
    return searchFor(S, S.half, S.energyMap + i, size_t(S.nImage));
}

// The local-maximum maps of image i and filter f: filter fastest (core/layout.h).
inline size_t mapOf(PursuitState &S, int32_t i, int32_t f) {
    return filterFastestIndex(i, f, S.nFilter);
}

inline bool isKept(double v) { return v != v; }
inline double keptRecord(int32_t code) {
    const uint64_t bits = 0x7ff8000000000000ull | uint64_t(uint32_t(code));
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline int32_t keptCode(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof v);
    return int32_t(uint32_t(bits));
}

// A retired candidate is never scored or selected again, so its map elements
// need no record and no exact value any more.
inline bool isAlive(PursuitState &S, int32_t f, int32_t x, int32_t y) { return S.alive[scanIndex(S, f, x, y)] != 0; }

// Calls visit(x, y) for every position of box outer that box hole does not
// hold, column by column.
template <typename Visit>
void forEachOutside(const Box &outer, const Box &hole, Visit visit) {
    for (int32_t y = outer.ya; y <= outer.yb; ++y) {
        const bool crosses = !hole.empty() && y >= hole.ya && y <= hole.yb;
        const int32_t above = crosses ? std::min(outer.xb, hole.xa - 1) : outer.xb;
        for (int32_t x = outer.xa; x <= above; ++x) visit(x, y);
        if (!crosses) continue;
        for (int32_t x = std::max(outer.xa, hole.xb + 1); x <= outer.xb; ++x) visit(x, y);
    }
}

// The candidates of filter f whose search can read an energy that explaining
// away an element of half size hs at (x, y) writes: the written squares, grown
// by the reach of the search's steps.
Box candidatesReading(PursuitState &S, const Search &s, int32_t f, int32_t x, int32_t y, int32_t hs) {
    if (s.readsNothing(f)) return {1, 0, 1, 0};
    const Box reach = stepReach(s, f);
    const int32_t a = S.readHalf[f] + hs;
    const int32_t lo = firstCandidate(S, f);
    return {std::max(lo, x - a - reach.xb), std::min(lo + S.candExtentX[f] - 1, x + a - reach.xa),
            std::max(lo, y - a - reach.yb), std::min(lo + S.candExtentY[f] - 1, y + a - reach.ya)};
}

}  // namespace

void buildOffsetTables(PursuitState &S) {
    // With an oriented filter, nOrient <= nFilter and 2L < sx; without one no
    // row is read, and nOrient rows of 2L + 1 could run to gigabytes.
    const bool oriented = S.nFilter > S.nIso;
    const size_t n = oriented ? offsetTableLength(S.nOrient, S.locShift) : 0;
    S.sinOffset = S.host->allocate<int32_t>(n);
    S.cosOffset = S.host->allocate<int32_t>(n);
    if (oriented) buildOffsetTables(S.nOrient, S.locShift, S.cosOffset, S.sinOffset);
    // The largest half size among the filters each filter's search reads.
    const Search s = searchOf(S, 0);
    for (int32_t f = 0; f < S.nFilter; ++f) {
        S.readHalf[f] = S.half[f];
        if (!s.oriented(f)) continue;
        const int32_t base = s.scaleBase(f), o = s.orientationOf(f);
        for (int32_t d = -S.orientShift; d <= S.orientShift; ++d)
            S.readHalf[f] = std::max(S.readHalf[f], S.half[base + s.wrapped(o + d)]);
    }
}

void allocateLocalMaxMaps(PursuitState &S) {
    S.lmValue = S.host->allocate<double *>(size_t(S.nImage) * size_t(S.nFilter));
    // A block per image, its maps one after the other, from the fill host:
    // the build writes every element before anything reads it, so the block
    // need not be zeroed first on the calling thread (Octave's mxCalloc zeroes
    // every block: 25 ms for 35 MB). The C library mostly maps such blocks
    // afresh at every call, and the build's threads fault them in, each its
    // own images'; a block per map, zeroed on the calling thread, met as many
    // page faults a call (freed memory goes back to the system) and was no
    // faster. (Advising two-megabyte pages for the blocks made calls slower:
    // the system compacts memory to find them.)
    size_t perImage = 0;
    for (int32_t f = 0; f < S.nFilter; ++f) {
        const int32_t nx = S.candExtentX[f], ny = S.candExtentY[f];
        if (nx > 0 && ny > 0) perImage += size_t(nx) * size_t(ny);
    }
    const Host &fill = S.fillHost ? *S.fillHost : *S.host;
    S.lmBlock = S.host->allocate<double *>(size_t(S.nImage));
    for (int32_t i = 0; i < S.nImage; ++i) {
        S.lmBlock[i] = fill.allocate<double>(perImage);
        double *at = S.lmBlock[i];
        for (int32_t f = 0; f < S.nFilter; ++f) {
            const int32_t nx = S.candExtentX[f], ny = S.candExtentY[f];
            S.lmValue[mapOf(S, i, f)] = at;
            if (nx > 0 && ny > 0) at += size_t(nx) * size_t(ny);
        }
    }
}

void buildLocalMaxMaps(PursuitState &S) {
    S.pool->run(S.nImage, [&](int i, int worker) {
        const Search s = searchOf(S, i);
        for (int32_t f = 0; f < S.nFilter; ++f) {
            const int32_t nx = S.candExtentX[f], ny = S.candExtentY[f];
            if (nx <= 0 || ny <= 0) continue;
            const int32_t lo = firstCandidate(S, f);
            searchValues(s, f, {lo, lo + nx - 1, lo, lo + ny - 1}, S.lmValue[mapOf(S, i, f)], nx,
                         S.workers[worker].scratch);
        }
    });
}

void releaseLocalMaxMaps(PursuitState &S) {
    const Host &fill = S.fillHost ? *S.fillHost : *S.host;
    if (S.lmBlock)
        for (int32_t i = S.nImage - 1; i >= 0; --i) fill.release(S.lmBlock[i]);
    S.host->release(S.lmBlock);
    S.host->release(S.lmValue);
    S.host->release(S.cosOffset);
    S.host->release(S.sinOffset);
}

void keepRecordsBeforeWrite(PursuitState &S, const Scratch &scratch, int32_t i, int32_t fs, int32_t x, int32_t y, int32_t xi,
                            int32_t yi, int32_t fi, int32_t f0, int32_t f1) {
    const Search s = searchOf(S, i);
    const int32_t hi = S.half[fi];
    for (int32_t f = f0; f < f1; ++f) {
        const Box reading = candidatesReading(S, s, f, xi, yi, hi);
        if (reading.empty()) continue;
        const Box w = refreshWindow(S, f, fs, x, y);
        double *lmValue = S.lmValue[mapOf(S, i, f)];
        const RecordFinder reads(s, f, scratch);
        // The refresh rewrites the window: only the reading box's part outside
        // it loses its energies unrecomputed.
        forEachOutside(reading, w, [&](int32_t xx, int32_t yy) {
            // The flags are small and mostly in cache, the maps are not.
            if (!isAlive(S, f, xx, yy)) return;
            const size_t k = candidateIndex(S, f, xx, yy);
            const double v = lmValue[k];
            if (isKept(v)) return;
            lmValue[k] = keptRecord(reads.code(xx, yy, v));
        });
    }
}

void refreshLocalMaxMaps(PursuitState &S, const Scratch &scratch, int32_t i, int32_t fs, int32_t x, int32_t y, bool written,
                         int32_t xi, int32_t yi, int32_t fi, int32_t f0, int32_t f1) {
    if (!written) return;
    const Search s = searchOf(S, i);
    for (int32_t f = f0; f < f1; ++f) {
        const Box window = refreshWindow(S, f, fs, x, y);
        if (window.empty()) continue;
        // Clean elements would come out as they are: only those whose energies
        // were just written are searched again here, and those written earlier
        // while they lay outside every window (kept) as the sums meet them.
        const Box reading = candidatesReading(S, s, f, xi, yi, S.half[fi]);
        const Box changed = {std::max(window.xa, reading.xa), std::min(window.xb, reading.xb),
                             std::max(window.ya, reading.ya), std::min(window.yb, reading.yb)};
        if (changed.empty()) continue;
        searchValues(s, f, changed,
                                 S.lmValue[mapOf(S, i, f)] + candidateIndex(S, f, changed.xa, changed.ya),
                                 S.candExtentX[f], scratch);
    }
}

namespace {

// Adds column y of image i's local maxima of filter f in box w to sum,
// searching again, first, any element that holds a kept record.
inline void addLocalMaximaColumn(PursuitState &S, int32_t i, int32_t f, const Box &w, int32_t y,
                                 double *sum) {
    const int32_t n = w.xb - w.xa + 1;
    double *v = S.lmValue[mapOf(S, i, f)] + candidateIndex(S, f, w.xa, y);
    for (int32_t j = 0; (j += S.kernels->addColumn(sum + j, v + j, n - j)) < n;) {
        int32_t code;
        v[j] = searchCode(searchOf(S, i), f, w.xa + j, y, &code);
    }
}

}  // namespace

void addLocalMaxima(PursuitState &S, int32_t i, int32_t f, const Box &w, double *sum) {
    const size_t n = size_t(w.xb - w.xa + 1);
    for (int32_t y = w.ya; y <= w.yb; ++y)
        addLocalMaximaColumn(S, i, f, w, y, sum + size_t(y - w.ya) * n);
}

void sumLocalMaxima(PursuitState &S, int32_t f, const Box &w, double *sum) {
    const int32_t n = w.xb - w.xa + 1, columns = w.yb - w.ya + 1;
    if (n <= 0 || columns <= 0) return;
    // The maps were written by other threads, in other caches: each column
    // is asked for a few columns ahead, across the images.
    const int ahead = 4;
    const int64_t total = int64_t(S.nImage) * columns;
    auto ask = [&](int64_t k) {
        if (k >= total) return;
        const int32_t i = int32_t(k / columns), y = w.ya + int32_t(k % columns);
        prefetchColumn(S.lmValue[mapOf(S, i, f)] + candidateIndex(S, f, w.xa, y), n, false);
    };
    for (int64_t k = 0; k < ahead; ++k) ask(k);
    for (int64_t k = 0; k < total; ++k) {
        ask(k + ahead);
        const int32_t i = int32_t(k / columns), y = w.ya + int32_t(k % columns);
        addLocalMaximaColumn(S, i, f, w, y, sum + size_t(y - w.ya) * size_t(n));
    }
}

bool localMaxRecord(PursuitState &S, int32_t i, int32_t f, int32_t x, int32_t y, int32_t *xOut, int32_t *yOut,
                    int32_t *fOut) {
    const Search s = searchOf(S, i);
    const double v = S.lmValue[mapOf(S, i, f)][candidateIndex(S, f, x, y)];
    const int32_t code = isKept(v) ? keptCode(v) : recordCode(s, f, x, y, v);
    Record rec;
    if (!decodeRecord(s, f, x, y, code, &rec)) return false;
    *xOut = rec.x;
    *yOut = rec.y;
    *fOut = rec.filter;
    return true;
}

}  // namespace strokecore
