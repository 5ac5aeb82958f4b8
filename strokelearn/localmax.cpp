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

#include "core/columns.h"
#include "pursuit.h"

namespace strokelearn {
namespace {

// The search set-up of image i.
strokecore::Search searchOf(int32_t i) {
    return {S.nFilter,   S.nOrient,   S.nIso,         S.half, S.locShift, S.orientShift,
            S.cosOffset, S.sinOffset, S.energyMap + i, size_t(S.nImage), S.sx, S.sy};
}

inline bool isOriented(int32_t f) { return f < S.nFilter - S.nIso; }

inline size_t mapOf(int32_t i, int32_t f) { return size_t(f) + size_t(i) * size_t(S.nFilter); }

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
inline bool isAlive(int32_t f, int32_t x, int32_t y) { return S.alive[scanIndex(f, x, y)] != 0; }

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
Box candidatesReading(const strokecore::Search &s, int32_t f, int32_t x, int32_t y, int32_t hs) {
    if (s.readsNothing(f)) return {1, 0, 1, 0};
    const Box reach = strokecore::stepReach(s, f);
    const int32_t a = S.readHalf[f] + hs;
    const int32_t lo = firstCandidate(f);
    return {std::max(lo, x - a - reach.xb), std::min(lo + S.candRows[f] - 1, x + a - reach.xa),
            std::max(lo, y - a - reach.yb), std::min(lo + S.candCols[f] - 1, y + a - reach.ya)};
}

}  // namespace

void buildOffsetTables() {
    // With an oriented filter, nOrient <= nFilter and 2L < sx; without one no
    // row is read, and nOrient rows of 2L + 1 could run to gigabytes.
    const bool oriented = S.nFilter > S.nIso;
    const size_t n = oriented ? strokecore::offsetTableLength(S.nOrient, S.locShift) : 0;
    S.sinOffset = static_cast<int32_t *>(mxCalloc(n, sizeof(int32_t)));
    S.cosOffset = static_cast<int32_t *>(mxCalloc(n, sizeof(int32_t)));
    if (oriented) strokecore::buildOffsetTables(S.nOrient, S.locShift, S.cosOffset, S.sinOffset);
    // The largest half size among the filters each filter's search reads.
    const strokecore::Search s = searchOf(0);
    for (int32_t f = 0; f < S.nFilter; ++f) {
        S.readHalf[f] = S.half[f];
        if (!s.oriented(f)) continue;
        const int32_t base = s.scaleBase(f), o = s.orientationOf(f);
        for (int32_t d = -S.orientShift; d <= S.orientShift; ++d)
            S.readHalf[f] = std::max(S.readHalf[f], S.half[base + s.wrapped(o + d)]);
    }
}

void buildLocalMaxMaps() {
    const int64_t nMaps = int64_t(S.nImage) * S.nFilter;
    S.lmValue = static_cast<double **>(mxCalloc(size_t(nMaps), sizeof(double *)));
    for (int32_t i = 0; i < S.nImage; ++i) {
        const strokecore::Search s = searchOf(i);
        for (int32_t f = 0; f < S.nFilter; ++f) {
            const int32_t nx = S.candRows[f], ny = S.candCols[f];
            const size_t n = nx > 0 && ny > 0 ? size_t(nx) * size_t(ny) : 0;
            double *lm = static_cast<double *>(mxCalloc(n, sizeof(double)));
            S.lmValue[mapOf(i, f)] = lm;
            if (n == 0) continue;
            const int32_t lo = firstCandidate(f);
            strokecore::searchValues(s, f, {lo, lo + nx - 1, lo, lo + ny - 1}, lm, nx, S.scratch);
        }
    }
}

void keepRecordsBeforeWrite(int32_t i, int32_t fs, int32_t x, int32_t y, int32_t xi,
                            int32_t yi, int32_t fi, int32_t f0, int32_t f1) {
    const strokecore::Search s = searchOf(i);
    const int32_t hi = S.half[fi];
    for (int32_t f = f0; f < f1; ++f) {
        const Box reading = candidatesReading(s, f, xi, yi, hi);
        if (reading.empty()) continue;
        const Box w = refreshWindow(f, fs, x, y);
        double *lmValue = S.lmValue[mapOf(i, f)];
        const strokecore::RecordFinder reads(s, f, S.scratch);
        // The refresh rewrites the window: only the reading box's part outside
        // it loses its energies unrecomputed.
        forEachOutside(reading, w, [&](int32_t xx, int32_t yy) {
            // The flags are small and mostly in cache, the maps are not.
            if (!isAlive(f, xx, yy)) return;
            const size_t k = candidateIndex(f, xx, yy);
            const double v = lmValue[k];
            if (isKept(v)) return;
            lmValue[k] = keptRecord(reads.code(xx, yy, v));
        });
    }
}

void refreshLocalMaxMaps(int32_t i, int32_t fs, int32_t x, int32_t y, bool written,
                         int32_t xi, int32_t yi, int32_t fi, int32_t f0, int32_t f1) {
    if (!written) return;
    const strokecore::Search s = searchOf(i);
    for (int32_t f = f0; f < f1; ++f) {
        const Box window = refreshWindow(f, fs, x, y);
        if (window.empty()) continue;
        // Clean elements would come out as they are: only those whose energies
        // were just written are searched again here, and those written earlier
        // while they lay outside every window (kept) as the sums meet them.
        const Box reading = candidatesReading(s, f, xi, yi, S.half[fi]);
        const Box changed = {std::max(window.xa, reading.xa), std::min(window.xb, reading.xb),
                             std::max(window.ya, reading.ya), std::min(window.yb, reading.yb)};
        if (changed.empty()) continue;
        strokecore::searchValues(s, f, changed,
                                 S.lmValue[mapOf(i, f)] + candidateIndex(f, changed.xa, changed.ya),
                                 S.candRows[f], S.scratch);
    }
}

void addLocalMaxima(int32_t i, int32_t f, const Box &w, double *sum) {
    const int32_t n = w.xb - w.xa + 1;
    double *lm = S.lmValue[mapOf(i, f)];
    const strokecore::Search s = searchOf(i);
    for (int32_t y = w.ya; y <= w.yb; ++y) {
        double *v = lm + candidateIndex(f, w.xa, y);
        double *sm = sum + size_t(y - w.ya) * size_t(n);
        for (int32_t j = 0; (j += strokecore::addColumn(sm + j, v + j, n - j)) < n;) {
            int32_t code;
            v[j] = strokecore::searchCode(s, f, w.xa + j, y, &code);
        }
    }
}

bool localMaxRecord(int32_t i, int32_t f, int32_t x, int32_t y, int32_t *xOut, int32_t *yOut,
                    int32_t *fOut) {
    const strokecore::Search s = searchOf(i);
    const double v = S.lmValue[mapOf(i, f)][candidateIndex(f, x, y)];
    const int32_t code = isKept(v) ? keptCode(v) : strokecore::recordCode(s, f, x, y, v);
    strokecore::Record rec;
    if (!strokecore::decodeRecord(s, f, x, y, code, &rec)) return false;
    *xOut = rec.x;
    *yOut = rec.y;
    *fOut = rec.filter;
    return true;
}

}  // namespace strokelearn
