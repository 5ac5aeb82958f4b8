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

#include "firstmax.h"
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
    const int32_t scaleBase = (f / S.nOrient) * S.nOrient;
    const int32_t o = orientationOf(f);
    const int32_t count = 2 * S.orientShift + 1;
    for (int32_t k = 0; k < count; ++k) S.stepBase[k] = double(k);
    for (int32_t y = ya; y <= yb; ++y) {
        const size_t col = size_t(y - 1) * size_t(S.sx) + size_t(xa - 1);
        for (int32_t k = 0; k < count; ++k)
            S.stepSrc[k] = energyOf(i, scaleBase + wrapped(o + k - S.orientShift)) + col;
        firstMaxOf(S.stepSrc, nullptr, S.stepBase, count, kNoValue, xb - xa + 1,
                   S.bufValue + col, S.bufCode + col);
    }
}

// Inner maxima of a positional filter f of image i: for rows xa..xb and
// columns ya..yb, the first maximum over dy = -L..L of the energy at
// (x, y + dy), skipping columns outside the image.
void columnShiftMaxima(int32_t i, int32_t f, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
    const int32_t sx = S.sx, L = S.locShift;
    const double *energy = energyOf(i, f);
    for (int32_t y = ya; y <= yb; ++y) {
        int32_t count = 0;
        for (int32_t dy = -L; dy <= L; ++dy) {
            if (y + dy < 1 || y + dy > S.sy) continue;
            S.stepSrc[count] = energy + size_t(y + dy - 1) * size_t(sx) + size_t(xa - 1);
            S.stepBase[count++] = double(dy + L);
        }
        const size_t col = size_t(y - 1) * size_t(sx) + size_t(xa - 1);
        firstMaxOf(S.stepSrc, nullptr, S.stepBase, count, kNoValue, xb - xa + 1,
                   S.bufValue + col, S.bufCode + col);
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
    const int32_t n = xb - xa + 1;
    if (oriented && S.orientShift < 0) {
        // No orientation to try: the search reads nothing.
        for (int32_t y = ya; y <= yb; ++y) {
            const size_t k = size_t(y - lo) * size_t(nx) + size_t(xa - lo);
            std::fill(lmValue + k, lmValue + k + n, kNoValue);
            std::fill(lmCode + k, lmCode + k + n, kNoRecord);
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
    for (int32_t y = ya; y <= yb; ++y) {
        const size_t k = size_t(y - lo) * size_t(nx) + size_t(xa - lo);
        double *value = lmValue + k;
        double *code = S.colCode;
        // The outer steps in order. A step that leaves the image for some of
        // the column's candidates is skipped for those alone (never the case
        // for candidates of a filter with a half size of 0 or more).
        int32_t count = 0;
        bool clipped = false;
        for (int32_t l = 0; l <= 2 * L; ++l) {
            const int32_t dx = oriented ? rowStep[l] : l - L;
            const int32_t yy = oriented ? y + colStep[l] : y;
            if (yy < 1 || yy > sy || xa + dx < 1 || xb + dx > sx) {
                clipped = true;
                break;
            }
            const size_t at = size_t(yy - 1) * size_t(sx) + size_t(xa + dx - 1);
            S.stepSrc[count] = S.bufValue + at;
            S.stepCode[count] = S.bufCode + at;
            S.stepBase[count++] = double(l * inner);
        }
        if (!clipped) {
            firstMaxOf(S.stepSrc, S.stepCode, S.stepBase, count, kNoValue, n, value, code);
        } else {
            std::fill(value, value + n, kNoValue);
            std::fill(code, code + n, double(kNoRecord));
            for (int32_t l = 0; l <= 2 * L; ++l) {
                const int32_t dx = oriented ? rowStep[l] : l - L;
                const int32_t yy = oriented ? y + colStep[l] : y;
                if (yy < 1 || yy > sy) continue;
                const int32_t ja = std::max(0, 1 - dx - xa);
                const int32_t jb = std::min(n - 1, sx - dx - xa);
                const size_t at = size_t(yy - 1) * size_t(sx) + size_t(xa + dx - 1);
                for (int32_t j = ja; j <= jb; ++j) {
                    if (S.bufValue[at + j] > value[j]) {
                        value[j] = S.bufValue[at + j];
                        code[j] = double(l * inner) + S.bufCode[at + j];
                    }
                }
            }
        }
        for (int32_t j = 0; j < n; ++j) lmCode[k + j] = int32_t(code[j]);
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

void refreshLocalMaxMaps(int32_t i, int32_t fs, int32_t x, int32_t y) {
    const int32_t hs = S.half[fs];
    for (int32_t f = 0; f < S.nFilter; ++f) {
        const int32_t lo = S.locShift + S.half[f] + 1;
        const int32_t R = S.locShift + S.half[f] + hs;
        const int32_t xa = std::max(lo, x - R), xb = std::min(lo + S.candRows[f] - 1, x + R);
        const int32_t ya = std::max(lo, y - R), yb = std::min(lo + S.candCols[f] - 1, y + R);
        if (xa <= xb && ya <= yb) computeRegion(i, f, xa, xb, ya, yb);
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
