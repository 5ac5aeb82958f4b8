// localmax.cpp - the perturbation searches and their cache, the local-maximum maps.
//
// Each search is a maximum over a fixed sequence of energy reads, started at
// kNoValue and replaced only on a strictly greater value, so it returns the
// first read that holds the maximum. Both searches are two nested loops, and
// the first maximum of the whole sequence is the first maximum, over the outer
// loop, of the inner loops' first maxima. The maps are computed that way: the
// inner maxima of a whole region first (over orientations for an oriented
// filter, over column shifts for a positional one), then the outer maxima of
// every candidate of the region, column by column, so that every inner loop
// runs over contiguous memory.
//
// A map element holds the winning energy and a code for where it was found:
//   oriented filter:   code = (l + L)*(2*orientShift + 1) + (d + orientShift)
//   positional filter: code = (dx + L)*(2L + 1) + (dy + L)
// or kNoRecord when the search took no value.
#include <algorithm>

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

// Inner maxima of an oriented filter f of image i over rows xa..xb and columns
// ya..yb (inside the image): the first maximum over d = -orientShift..orientShift
// of the energies of orientation o + d of f's scale. Stored at the image index
// of each position in bufValue/bufCode (code d + orientShift, -1 for none).
void orientationMaxima(int32_t i, int32_t f, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
    const int32_t sx = S.sx;
    const int32_t scaleBase = (f / S.nOrient) * S.nOrient;
    const int32_t o = orientationOf(f);
    const int32_t n = xb - xa + 1;
    for (int32_t y = ya; y <= yb; ++y) {
        const size_t col = size_t(y - 1) * size_t(sx) + size_t(xa - 1);
        double *bv = S.bufValue + col;
        int32_t *bc = S.bufCode + col;
        for (int32_t j = 0; j < n; ++j) {
            bv[j] = kNoValue;
            bc[j] = -1;
        }
        for (int32_t d = -S.orientShift; d <= S.orientShift; ++d) {
            const double *e = energyOf(i, scaleBase + wrapped(o + d)) + col;
            const int32_t code = d + S.orientShift;
            for (int32_t j = 0; j < n; ++j) {
                const double v = e[j];
                const bool gt = v > bv[j];
                bv[j] = gt ? v : bv[j];
                bc[j] = gt ? code : bc[j];
            }
        }
    }
}

// Inner maxima of a positional filter f of image i: for rows xa..xb and
// columns ya..yb, the first maximum over dy = -L..L of the energy at
// (x, y + dy), skipping columns outside the image.
void columnShiftMaxima(int32_t i, int32_t f, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
    const int32_t sx = S.sx, L = S.locShift;
    const int32_t n = xb - xa + 1;
    const double *energy = energyOf(i, f);
    for (int32_t y = ya; y <= yb; ++y) {
        const size_t col = size_t(y - 1) * size_t(sx) + size_t(xa - 1);
        double *bv = S.bufValue + col;
        int32_t *bc = S.bufCode + col;
        for (int32_t j = 0; j < n; ++j) {
            bv[j] = kNoValue;
            bc[j] = -1;
        }
        for (int32_t dy = -L; dy <= L; ++dy) {
            if (y + dy < 1 || y + dy > S.sy) continue;
            const double *e = energy + size_t(y + dy - 1) * size_t(sx) + size_t(xa - 1);
            const int32_t code = dy + L;
            for (int32_t j = 0; j < n; ++j) {
                const double v = e[j];
                const bool gt = v > bv[j];
                bv[j] = gt ? v : bv[j];
                bc[j] = gt ? code : bc[j];
            }
        }
    }
}

// Recomputes the map elements of image i and filter f for the candidates in
// rows xa..xb and columns ya..yb (a non-empty part of the candidate range).
void computeRegion(int32_t i, int32_t f, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
    const int32_t L = S.locShift, sx = S.sx, sy = S.sy;
    const int32_t lo = L + S.half[f] + 1;
    const int32_t nx = S.candRows[f];
    double *lmValue = S.lmValue[size_t(f) + size_t(i) * size_t(S.nFilter)];
    int32_t *lmCode = S.lmCode[size_t(f) + size_t(i) * size_t(S.nFilter)];
    const bool oriented = isOriented(f);
    if (oriented && S.orientShift < 0) {
        // No orientation to try: the search reads nothing.
        for (int32_t y = ya; y <= yb; ++y) {
            for (int32_t x = xa; x <= xb; ++x) {
                const size_t k = size_t(y - lo) * size_t(nx) + size_t(x - lo);
                lmValue[k] = kNoValue;
                lmCode[k] = kNoRecord;
            }
        }
        return;
    }
    // Inner maxima wherever an outer step can land, clipped to the image.
    const int32_t ra = std::max(1, xa - L), rb = std::min(sx, xb + L);
    if (oriented)
        orientationMaxima(i, f, ra, rb, std::max(1, ya - L), std::min(sy, yb + L));
    else
        columnShiftMaxima(i, f, ra, rb, ya, yb);

    const int32_t o = oriented ? orientationOf(f) : 0;
    const int32_t *rowStep = oriented ? S.cosOffset[o] : nullptr;
    const int32_t *colStep = oriented ? S.sinOffset[o] : nullptr;
    const int32_t inner = oriented ? 2 * S.orientShift + 1 : 2 * L + 1;
    const int32_t n = xb - xa + 1;
    double *cv = S.colValue;
    int32_t *cc = S.colCode;
    for (int32_t y = ya; y <= yb; ++y) {
        for (int32_t j = 0; j < n; ++j) {
            cv[j] = kNoValue;
            cc[j] = kNoRecord;
        }
        for (int32_t l = 0; l <= 2 * L; ++l) {
            // Oriented: a step along the line; positional: a row shift, same column.
            const int32_t dx = oriented ? rowStep[l] : l - L;
            const int32_t yy = oriented ? y + colStep[l] : y;
            if (yy < 1 || yy > sy) continue;
            // Candidates whose stepped position leaves the image skip this step.
            const int32_t ja = std::max(0, 1 - dx - xa);
            const int32_t jb = std::min(n - 1, sx - dx - xa);
            const size_t at = size_t(yy - 1) * size_t(sx) + size_t(xa + dx - 1);
            const double *bv = S.bufValue + at;
            const int32_t *bc = S.bufCode + at;
            const int32_t base = l * inner;
            for (int32_t j = ja; j <= jb; ++j) {
                const double v = bv[j];
                const bool gt = v > cv[j];
                cv[j] = gt ? v : cv[j];
                cc[j] = gt ? base + bc[j] : cc[j];
            }
        }
        const size_t k = size_t(y - lo) * size_t(nx) + size_t(xa - lo);
        std::copy(cv, cv + n, lmValue + k);
        std::copy(cc, cc + n, lmCode + k);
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
}

void buildLocalMaxMaps() {
    const int64_t nMaps = int64_t(S.nImage) * S.nFilter;
    S.lmValue = static_cast<double **>(mxCalloc(size_t(nMaps), sizeof(double *)));
    S.lmCode = static_cast<int32_t **>(mxCalloc(size_t(nMaps), sizeof(int32_t *)));
    for (int32_t i = 0; i < S.nImage; ++i) {
        for (int32_t f = 0; f < S.nFilter; ++f) {
            const int32_t nx = S.candRows[f], ny = S.candCols[f];
            const size_t n = nx > 0 && ny > 0 ? size_t(nx) * size_t(ny) : 0;
            const size_t at = size_t(f) + size_t(i) * size_t(S.nFilter);
            S.lmValue[at] = static_cast<double *>(mxCalloc(n, sizeof(double)));
            S.lmCode[at] = static_cast<int32_t *>(mxCalloc(n, sizeof(int32_t)));
            if (n == 0) continue;
            const int32_t lo = S.locShift + S.half[f] + 1;
            computeRegion(i, f, lo, lo + nx - 1, lo, lo + ny - 1);
        }
    }
}

void refreshLocalMaxMaps(int32_t fs, int32_t x, int32_t y) {
    const int32_t hs = S.half[fs];
    for (int32_t i = 0; i < S.nImage; ++i) {
        for (int32_t f = 0; f < S.nFilter; ++f) {
            const int32_t lo = S.locShift + S.half[f] + 1;
            const int32_t R = S.locShift + S.half[f] + hs;
            const int32_t xa = std::max(lo, x - R), xb = std::min(lo + S.candRows[f] - 1, x + R);
            const int32_t ya = std::max(lo, y - R), yb = std::min(lo + S.candCols[f] - 1, y + R);
            if (xa <= xb && ya <= yb) computeRegion(i, f, xa, xb, ya, yb);
        }
    }
}

bool localMaxRecord(int32_t i, int32_t f, int32_t x, int32_t y, int32_t *xOut, int32_t *yOut,
                    int32_t *fOut) {
    const int32_t code =
        S.lmCode[size_t(f) + size_t(i) * size_t(S.nFilter)][candidateIndex(f, x, y)];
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
