// search.cpp - the perturbation search of search.h.
#include "search.h"

#include <algorithm>
#include <cmath>

namespace sketchscore {
namespace {

int32_t roundHalfUp(double v) { return int32_t(std::floor(v + 0.5)); }

bool isOriented(const SearchImage &im, int32_t f) { return f < im.nFilter - im.nIso; }

int32_t wrapped(int32_t o, int32_t nOrient) {
    if (o >= nOrient) return o - nOrient;
    if (o < 0) return o + nOrient;
    return o;
}

// Calls read(dx, dy, g) for the reads of filter f's search in its order:
// position offset (dx, dy) from the searched position and the filter read.
template <typename Read>
void forEachStep(const SearchImage &im, int32_t f, Read read) {
    const int32_t L = im.locShift;
    if (isOriented(im, f)) {
        const int32_t base = (f / im.nOrient) * im.nOrient, o = f - base;
        const int32_t *co = im.cosOffset + size_t(o) * size_t(2 * L + 1);
        const int32_t *so = im.sinOffset + size_t(o) * size_t(2 * L + 1);
        for (int32_t l = 0; l <= 2 * L; ++l)
            for (int32_t d = -im.orientShift; d <= im.orientShift; ++d)
                read(co[l], so[l], base + wrapped(o + d, im.nOrient));
    } else {
        for (int32_t dx = -L; dx <= L; ++dx)
            for (int32_t dy = -L; dy <= L; ++dy) read(dx, dy, f);
    }
}

}  // namespace

size_t offsetTableSize(int32_t nOrient, int32_t locShift) {
    return size_t(nOrient) * size_t(2 * locShift + 1);
}

void fillOffsetTables(int32_t nOrient, int32_t locShift, int32_t *cosOffset, int32_t *sinOffset) {
    const int32_t L = locShift;
    for (int32_t o = 0; o < nOrient; ++o) {
        // The pursuit's constant for pi: the tables depend on it.
        const double theta = (double(o) * 3.1415926) / double(nOrient);
        const double s = std::sin(theta), c = std::cos(theta);
        for (int32_t l = -L; l <= L; ++l) {
            cosOffset[size_t(o) * size_t(2 * L + 1) + size_t(l + L)] = roundHalfUp(double(l) * c);
            sinOffset[size_t(o) * size_t(2 * L + 1) + size_t(l + L)] = roundHalfUp(double(l) * s);
        }
    }
}

void searchWholeMap(const SearchImage &im, int32_t f, double *out) {
    const int32_t sx = im.sx, sy = im.sy;
    std::fill(out, out + size_t(sx) * size_t(sy), kNoValue);
    // Read by read over the whole map: every position sees the reads in the
    // search's order, each over the block of positions it stays inside from.
    forEachStep(im, f, [&](int32_t dx, int32_t dy, int32_t g) {
        const double *e = im.energy[size_t(g) * im.stride];
        const int32_t xa = std::max(1, 1 - dx), xb = std::min(sx, sx - dx);
        const int32_t ya = std::max(1, 1 - dy), yb = std::min(sy, sy - dy);
        for (int32_t y = ya; y <= yb; ++y) {
            double *o = out + size_t(y - 1) * size_t(sx);
            const double *src = e + size_t(y + dy - 1) * size_t(sx) + ptrdiff_t(dx);
            for (int32_t x = xa - 1; x < xb; ++x) o[x] = src[x] > o[x] ? src[x] : o[x];
        }
    });
}

double searchAt(const SearchImage &im, int32_t f, int32_t x, int32_t y, int32_t rec[3]) {
    double best = kNoValue;
    rec[0] = rec[1] = rec[2] = 0;
    forEachStep(im, f, [&](int32_t dx, int32_t dy, int32_t g) {
        const int32_t xx = x + dx, yy = y + dy;
        if (xx < 1 || xx > im.sx || yy < 1 || yy > im.sy) return;
        const double v = im.energy[size_t(g) * im.stride][size_t(yy - 1) * size_t(im.sx) + size_t(xx - 1)];
        if (v > best) {
            best = v;
            rec[0] = xx;
            rec[1] = yy;
            rec[2] = g;
        }
    });
    return best;
}

}  // namespace sketchscore
