// localmax.cpp - the perturbation searches and their cache, the local-maximum maps.
//
// A search is a maximum over a fixed sequence of energy reads, started at
// kNoValue and replaced only on a strictly greater value: it returns the first
// read that holds the maximum, and where that read was (its record).
//
// Values. Both searches are two nested loops, and the maximum of the whole
// sequence is the maximum, over the outer loop, of the inner loops' maxima. The
// maps' values are computed that way for whole regions at once: the inner
// maxima first (over orientations for an oriented filter, over column shifts
// for a positional one), then the outer maxima, column by column, so every
// loop runs over contiguous memory.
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
//
//   oriented filter:   code = (l + L)*(2*orientShift + 1) + (d + orientShift)
//   positional filter: code = (dx + L)*(2L + 1) + (dy + L)
#include <algorithm>
#include <cstring>

#include "columns.h"
#include "pursuit.h"

namespace strokelearn {
namespace {

inline int32_t orientationOf(int32_t f) { return f - (f / S.nOrient) * S.nOrient; }

// Wraps o + d into 0..nOrient - 1 with the single correction the search makes.
inline int32_t wrapped(int32_t o) {
    if (o >= S.nOrient) return o - S.nOrient;
    if (o < 0) return o + S.nOrient;
    return o;
}

inline bool isOriented(int32_t f) { return f < S.nFilter - S.nIso; }

inline const double *energyOf(int32_t i, int32_t g) {
    return S.energyMap[size_t(g) * size_t(S.nImage) + size_t(i)];
}

inline double energyAt(const double *e, int32_t x, int32_t y) {
    return e[size_t(y - 1) * size_t(S.sx) + size_t(x - 1)];
}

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

// How far the outer steps of filter f's search reach, in rows and columns:
// along its line for an oriented filter, over the square for a positional one.
Box stepReach(int32_t f) {
    const int32_t L = S.locShift;
    if (!isOriented(f)) return {-L, L, -L, L};
    const int32_t o = orientationOf(f);
    Box r = {0, 0, 0, 0};
    for (int32_t l = 0; l <= 2 * L; ++l) {
        r.xa = std::min(r.xa, S.cosOffset[o][l]);
        r.xb = std::max(r.xb, S.cosOffset[o][l]);
        r.ya = std::min(r.ya, S.sinOffset[o][l]);
        r.yb = std::max(r.yb, S.sinOffset[o][l]);
    }
    return r;
}

// The candidates of filter f whose search can read an energy that explaining
// away an element of half size hs at (x, y) writes: the written squares, grown
// by the reach of the search's steps.
Box candidatesReading(int32_t f, int32_t x, int32_t y, int32_t hs) {
    if (isOriented(f) && S.orientShift < 0) return {1, 0, 1, 0};  // reads nothing
    const Box reach = stepReach(f);
    const int32_t a = S.readHalf[f] + hs;
    const int32_t lo = firstCandidate(f);
    return {std::max(lo, x - a - reach.xb), std::min(lo + S.candRows[f] - 1, x + a - reach.xa),
            std::max(lo, y - a - reach.yb), std::min(lo + S.candCols[f] - 1, y + a - reach.ya)};
}

// Calls visit(v, code) for each energy v that the search of image i, filter f
// at (x, y) reads, in the search's order, with the code of where it was read,
// until visit returns true. The oriented search walks the line of f's
// orientation (outer) and the orientations of f's scale (inner), the
// positional one the rows (outer) and columns (inner) of the square; steps
// that leave the image are skipped.
template <typename Visit>
void forEachRead(int32_t i, int32_t f, int32_t x, int32_t y, Visit visit) {
    const int32_t L = S.locShift;
    if (isOriented(f)) {
        const int32_t scaleBase = (f / S.nOrient) * S.nOrient;
        const int32_t o = orientationOf(f), inner = 2 * S.orientShift + 1;
        for (int32_t l = -L; l <= L; ++l) {
            const int32_t xx = x + S.cosOffset[o][l + L], yy = y + S.sinOffset[o][l + L];
            if (xx < 1 || xx > S.sx || yy < 1 || yy > S.sy) continue;
            for (int32_t d = -S.orientShift; d <= S.orientShift; ++d)
                if (visit(energyAt(energyOf(i, scaleBase + wrapped(o + d)), xx, yy),
                          (l + L) * inner + (d + S.orientShift)))
                    return;
        }
    } else {
        const double *e = energyOf(i, f);
        for (int32_t dx = -L; dx <= L; ++dx) {
            for (int32_t dy = -L; dy <= L; ++dy) {
                const int32_t xx = x + dx, yy = y + dy;
                if (xx < 1 || xx > S.sx || yy < 1 || yy > S.sy) continue;
                if (visit(energyAt(e, xx, yy), (dx + L) * (2 * L + 1) + (dy + L))) return;
            }
        }
    }
}

// The search of image i, filter f at (x, y), read for read: its value, and
// its record's code.
double search(int32_t i, int32_t f, int32_t x, int32_t y, int32_t *code) {
    double best = kNoValue;
    *code = kNoRecord;
    forEachRead(i, f, x, y, [&](double v, int32_t c) {
        if (v > best) {
            best = v;
            *code = c;
        }
        return false;
    });
    return best;
}

// The record of a clean element whose value is known. The winner of a strictly
// greater running maximum is the first read equal to the maximum, so the reads
// are visited only up to it.
int32_t recordOf(int32_t i, int32_t f, int32_t x, int32_t y, double value) {
    int32_t code = kNoRecord;
    if (value > kNoValue) {
        forEachRead(i, f, x, y, [&](double v, int32_t c) {
            if (v == value) code = c;
            return v == value;
        });
    }
    return code;
}

// recordOf for many candidates of one image and filter: the reads' maps and
// position offsets worked out once. Usable when no read of a candidate can
// leave the image, which holds whenever h(f) >= 0.
struct ReadTable {
    bool usable;
    bool oriented;
    int32_t outer, inner;
    const double *const *src;  // oriented: the map of each inner step
    const double *map;         // positional: the filter's own map
    const int64_t *delta;      // position offset of each outer step
    ReadTable(int32_t i, int32_t f)
        : usable(S.half[f] >= 0 && !(isOriented(f) && S.orientShift < 0)),
          oriented(isOriented(f)), outer(2 * S.locShift + 1),
          inner(oriented ? 2 * S.orientShift + 1 : 2 * S.locShift + 1), src(S.stepSrc),
          map(energyOf(i, f)), delta(S.stepDelta) {
        if (!usable) return;
        const int32_t L = S.locShift;
        if (oriented) {
            const int32_t scaleBase = (f / S.nOrient) * S.nOrient, o = orientationOf(f);
            for (int32_t d = 0; d < inner; ++d)
                S.stepSrc[d] = energyOf(i, scaleBase + wrapped(o + d - S.orientShift));
            for (int32_t l = 0; l < outer; ++l)
                S.stepDelta[l] = int64_t(S.sinOffset[o][l]) * S.sx + S.cosOffset[o][l];
        } else {
            for (int32_t l = 0; l < outer; ++l) S.stepDelta[l] = l - L;  // a row shift
        }
    }
    int32_t recordOf(int32_t x, int32_t y, double value) const {
        if (!(value > kNoValue)) return kNoRecord;
        const int64_t base = int64_t(y - 1) * S.sx + (x - 1);
        if (oriented) {
            for (int32_t l = 0; l < outer; ++l)
                for (int32_t d = 0; d < inner; ++d)
                    if (src[d][base + delta[l]] == value) return l * inner + d;
        } else {
            const int32_t L = S.locShift;
            for (int32_t l = 0; l < outer; ++l)
                for (int32_t dy = 0; dy < inner; ++dy)
                    if (map[base + delta[l] + int64_t(dy - L) * S.sx] == value)
                        return l * inner + dy;
        }
        return kNoRecord;  // not reached: the value is one of the reads
    }
};

// Inner maxima of image i and filter f over rows xa..xb and columns ya..yb
// (inside the image), into bufValue column by column, xb - xa + 1 apart: a
// compact block, where the image's own stride would make the columns share
// cache sets.
void innerMaxima(int32_t i, int32_t f, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
    const int32_t sx = S.sx, L = S.locShift, n = xb - xa + 1;
    const size_t stride = size_t(n);
    // The energies around a written square are mostly not in cache yet: the
    // sources are asked ahead.
    if (isOriented(f)) {
        // The same maps in every column.
        const int32_t scaleBase = (f / S.nOrient) * S.nOrient, o = orientationOf(f);
        const size_t col = size_t(ya - 1) * size_t(sx) + size_t(xa - 1);
        int32_t count = 0;
        for (int32_t d = -S.orientShift; d <= S.orientShift; ++d)
            S.stepSrc[count++] = energyOf(i, scaleBase + wrapped(o + d)) + col;
        maxOfColumns({S.stepSrc, count, ptrdiff_t(sx), kNoValue, n, yb - ya + 1, S.bufValue,
                      ptrdiff_t(stride), true, false});
        return;
    }
    // Column shifts, cut to the image.
    const double *e = energyOf(i, f);
    for (int32_t y = ya; y <= yb; ++y) {
        int32_t count = 0;
        for (int32_t dy = -L; dy <= L; ++dy)
            if (y + dy >= 1 && y + dy <= S.sy)
                S.stepSrc[count++] = e + size_t(y + dy - 1) * size_t(sx) + size_t(xa - 1);
        if (y + L + 3 <= S.sy)
            prefetchColumn(e + size_t(y + L + 2) * size_t(sx) + size_t(xa - 1), n, false);
        maxOfColumns({S.stepSrc, count, 0, kNoValue, n, 1, S.bufValue + size_t(y - ya) * stride,
                      0, false, false});
    }
}

// Values of the map elements of image i and filter f in box b (candidates);
// every one of them is clean afterwards.
void computeValues(int32_t i, int32_t f, const Box &b) {
    const int32_t L = S.locShift, sx = S.sx, sy = S.sy;
    const int32_t lo = firstCandidate(f), nx = S.candRows[f];
    double *lmValue = S.lmValue[mapOf(i, f)];
    const bool oriented = isOriented(f);
    const int32_t n = b.xb - b.xa + 1;
    if (oriented && S.orientShift < 0) {
        for (int32_t y = b.ya; y <= b.yb; ++y) {
            const size_t k = size_t(y - lo) * size_t(nx) + size_t(b.xa - lo);
            std::fill(lmValue + k, lmValue + k + n, kNoValue);
        }
        return;
    }
    // Inner maxima wherever an outer step can land, cut to the image (a
    // positional filter's inner loop runs over the columns itself).
    const Box reach = stepReach(f);
    const Box in = {std::max(1, b.xa + reach.xa), std::min(sx, b.xb + reach.xb),
                    oriented ? std::max(1, b.ya + reach.ya) : b.ya,
                    oriented ? std::min(sy, b.yb + reach.yb) : b.yb};
    innerMaxima(i, f, in.xa, in.xb, in.ya, in.yb);
    const size_t stride = size_t(in.xb - in.xa + 1);

    // Outer maxima, over runs of columns where every step of every candidate
    // stays inside the image. The maps of all images and filters are far
    // bigger than any cache: the values are asked ahead of their writing.
    const int32_t o = oriented ? orientationOf(f) : 0;
    auto stepDx = [&](int32_t l) { return oriented ? S.cosOffset[o][l] : l - L; };
    auto stepDy = [&](int32_t l) { return oriented ? S.sinOffset[o][l] : 0; };
    auto inside = [&](int32_t y) {
        for (int32_t l = 0; l <= 2 * L; ++l) {
            const int32_t dx = stepDx(l), yy = y + stepDy(l);
            if (yy < in.ya || yy > in.yb || b.xa + dx < in.xa || b.xb + dx > in.xb) return false;
        }
        return true;
    };
    for (int32_t y = b.ya; y <= b.yb;) {
        const size_t k = size_t(y - lo) * size_t(nx) + size_t(b.xa - lo);
        if (!inside(y)) {
            // A step leaves the image for some candidate of this column (never
            // with half sizes of 0 or more): search those one by one.
            for (int32_t j = 0; j < n; ++j) {
                int32_t code;
                lmValue[k + j] = search(i, f, b.xa + j, y, &code);
            }
            ++y;
            continue;
        }
        int32_t last = y;
        while (last < b.yb && inside(last + 1)) ++last;
        for (int32_t l = 0; l <= 2 * L; ++l)
            S.stepSrc[l] = S.bufValue + size_t(y + stepDy(l) - in.ya) * stride +
                           size_t(b.xa + stepDx(l) - in.xa);
        maxOfColumns({S.stepSrc, 2 * L + 1, ptrdiff_t(stride), kNoValue, n, last - y + 1,
                      lmValue + k, ptrdiff_t(nx), false, true});
        y = last + 1;
    }
}

}  // namespace

void buildOffsetTables() {
    const int32_t L = S.locShift, nOrient = S.nOrient;
    const size_t width = size_t(2 * int64_t(L) + 1);
    S.sinOffset = static_cast<int32_t **>(mxCalloc(size_t(nOrient), sizeof(int32_t *)));
    for (int32_t o = 0; o < nOrient; ++o)
        S.sinOffset[o] = static_cast<int32_t *>(mxCalloc(width, sizeof(int32_t)));
    S.cosOffset = static_cast<int32_t **>(mxCalloc(size_t(nOrient), sizeof(int32_t *)));
    for (int32_t o = 0; o < nOrient; ++o)
        S.cosOffset[o] = static_cast<int32_t *>(mxCalloc(width, sizeof(int32_t)));
    for (int32_t o = 0; o < nOrient; ++o) {
        const double theta = (double(o) * 3.1415926) / double(nOrient);
        const double st = std::sin(theta), ct = std::cos(theta);
        for (int32_t l = -L; l <= L; ++l) {
            S.sinOffset[o][l + L] = roundHalfUp(double(l) * st);
            S.cosOffset[o][l + L] = roundHalfUp(double(l) * ct);
        }
    }
    // The largest half size among the filters each filter's search reads.
    for (int32_t f = 0; f < S.nFilter; ++f) {
        S.readHalf[f] = S.half[f];
        if (!isOriented(f)) continue;
        const int32_t scaleBase = (f / nOrient) * nOrient, o = orientationOf(f);
        for (int32_t d = -S.orientShift; d <= S.orientShift; ++d)
            S.readHalf[f] = std::max(S.readHalf[f], S.half[scaleBase + wrapped(o + d)]);
    }
}

void buildLocalMaxMaps() {
    const int64_t nMaps = int64_t(S.nImage) * S.nFilter;
    S.lmValue = static_cast<double **>(mxCalloc(size_t(nMaps), sizeof(double *)));
    for (int32_t i = 0; i < S.nImage; ++i) {
        for (int32_t f = 0; f < S.nFilter; ++f) {
            const int32_t nx = S.candRows[f], ny = S.candCols[f];
            const size_t n = nx > 0 && ny > 0 ? size_t(nx) * size_t(ny) : 0;
            S.lmValue[mapOf(i, f)] = static_cast<double *>(mxCalloc(n, sizeof(double)));
            if (n == 0) continue;
            const int32_t lo = firstCandidate(f);
            computeValues(i, f, {lo, lo + nx - 1, lo, lo + ny - 1});
        }
    }
}

void keepRecordsBeforeWrite(int32_t i, int32_t fs, int32_t x, int32_t y, int32_t xi,
                            int32_t yi, int32_t fi, int32_t f0, int32_t f1) {
    const int32_t hi = S.half[fi];
    for (int32_t f = f0; f < f1; ++f) {
        const Box reading = candidatesReading(f, xi, yi, hi);
        if (reading.empty()) continue;
        const Box w = refreshWindow(f, fs, x, y);
        double *lmValue = S.lmValue[mapOf(i, f)];
        const ReadTable reads(i, f);
        // The refresh rewrites the window: only the reading box's part outside
        // it loses its energies unrecomputed.
        forEachOutside(reading, w, [&](int32_t xx, int32_t yy) {
            // The flags are small and mostly in cache, the maps are not.
            if (!isAlive(f, xx, yy)) return;
            const size_t k = candidateIndex(f, xx, yy);
            const double v = lmValue[k];
            if (isKept(v)) return;
            lmValue[k] = keptRecord(reads.usable ? reads.recordOf(xx, yy, v)
                                                 : recordOf(i, f, xx, yy, v));
        });
    }
}

void refreshLocalMaxMaps(int32_t i, int32_t fs, int32_t x, int32_t y, bool written,
                         int32_t xi, int32_t yi, int32_t fi, int32_t f0, int32_t f1) {
    if (!written) return;
    for (int32_t f = f0; f < f1; ++f) {
        const Box window = refreshWindow(f, fs, x, y);
        if (window.empty()) continue;
        // Clean elements would come out as they are: only those whose energies
        // were just written are searched again here, and those written earlier
        // while they lay outside every window (kept) as the sums meet them.
        const Box reading = candidatesReading(f, xi, yi, S.half[fi]);
        const Box changed = {std::max(window.xa, reading.xa), std::min(window.xb, reading.xb),
                             std::max(window.ya, reading.ya), std::min(window.yb, reading.yb)};
        if (!changed.empty()) computeValues(i, f, changed);
    }
}

void addLocalMaxima(int32_t i, int32_t f, const Box &w, double *sum) {
    const int32_t n = w.xb - w.xa + 1;
    double *lm = S.lmValue[mapOf(i, f)];
    for (int32_t y = w.ya; y <= w.yb; ++y) {
        double *v = lm + candidateIndex(f, w.xa, y);
        double *s = sum + size_t(y - w.ya) * size_t(n);
        for (int32_t j = 0; (j += addColumn(s + j, v + j, n - j)) < n;) {
            int32_t code;
            v[j] = search(i, f, w.xa + j, y, &code);
        }
    }
}

bool localMaxRecord(int32_t i, int32_t f, int32_t x, int32_t y, int32_t *xOut, int32_t *yOut,
                    int32_t *fOut) {
    const double v = S.lmValue[mapOf(i, f)][candidateIndex(f, x, y)];
    const int32_t code = isKept(v) ? keptCode(v) : recordOf(i, f, x, y, v);
    if (code == kNoRecord) return false;
    const int32_t L = S.locShift;
    if (isOriented(f)) {
        const int32_t inner = 2 * S.orientShift + 1;
        const int32_t l = code / inner, d = code - l * inner - S.orientShift;
        const int32_t o = orientationOf(f);
        *xOut = x + S.cosOffset[o][l];
        *yOut = y + S.sinOffset[o][l];
        *fOut = (f / S.nOrient) * S.nOrient + wrapped(o + d);
    } else {
        const int32_t inner = 2 * L + 1;
        const int32_t dx = code / inner - L, dy = code % inner - L;
        *xOut = x + dx;
        *yOut = y + dy;
        *fOut = f;
    }
    return true;
}

}  // namespace strokelearn
