// drawing.cpp - drawing a selected element and explaining it away.
//
// Every operation here visits the square of half width a around (x, y), cut
// to the image. Each position's update reads and writes that position only,
// so the square is walked column by column, the order in which both the
// images and the centred kernels are laid out.
#include <algorithm>

#include "core/columns.h"
#include "pursuit.h"

namespace strokelearn {
namespace {

struct Square {
    int32_t xa, xb, ya, yb;  // clipped rows and columns, 1-based
};

inline Square clippedSquare(int32_t x, int32_t y, int32_t a) {
    return {std::max(1, x - a), std::min(S.sx, x + a), std::max(1, y - a), std::min(S.sy, y + a)};
}

// Image index and kernel index of the square's top clipped row in column yy.
inline size_t imageAt(int32_t xx, int32_t yy) {
    return size_t(yy - 1) * size_t(S.sx) + size_t(xx - 1);
}
inline size_t kernelAt(int32_t xx, int32_t yy, int32_t x, int32_t y, int32_t a) {
    return size_t(yy - y + a) * size_t(2 * a + 1) + size_t(xx - x + a);
}

}  // namespace

void stampSketch(double *p, int32_t x, int32_t y, int32_t f) {
    const int32_t a = S.half[f];
    const double *kernel = S.sketchKernel[f];
    const Square q = clippedSquare(x, y, a);
    const int32_t n = q.xb - q.xa + 1;
    for (int32_t yy = q.ya; yy <= q.yb; ++yy) {
        double *img = p + imageAt(q.xa, yy);
        const double *k = kernel + kernelAt(q.xa, yy, x, y, a);
        for (int32_t j = 0; j < n; ++j) img[j] = img[j] > k[j] ? img[j] : k[j];
    }
}

void addReconstruction(double *p, int32_t x, int32_t y, int32_t f, int32_t i) {
    const size_t map = size_t(i) + size_t(f) * size_t(S.nImage);
    const double c = S.cosMap[map][imageAt(x, y)];
    const double s = S.sinMap[map][imageAt(x, y)];
    const int32_t a = S.half[f];
    const Square q = clippedSquare(x, y, a);
    const int32_t n = q.xb - q.xa + 1;
    for (int32_t yy = q.ya; yy <= q.yb; ++yy) {
        double *img = p + imageAt(q.xa, yy);
        const size_t k0 = kernelAt(q.xa, yy, x, y, a);
        const double *ks = S.sinKernel[f] + k0;
        const double *kc = S.cosKernel[f] + k0;
        for (int32_t j = 0; j < n; ++j) img[j] = (s * ks[j] + c * kc[j]) + img[j];
    }
}

void explainAway(int32_t i, int32_t fs, int32_t x, int32_t y, double c, double s, int32_t f0,
                 int32_t f1) {
    const int32_t hs = S.half[fs];
    auto squareOf = [&](int32_t f) {
        const int32_t a = S.half[f] + hs;
        const size_t map = size_t(i) + size_t(f) * size_t(S.nImage);
        const size_t pair = size_t(fs) + size_t(f) * size_t(S.nFilter);
        const Square q = clippedSquare(x, y, a);
        const size_t at = imageAt(q.xa, q.ya), k0 = kernelAt(q.xa, q.ya, x, y, a);
        return strokecore::ExplainSquare{S.cosMap[map] + at,   S.sinMap[map] + at,   S.energyMap[map] + at,
                             S.corrCC[pair] + k0,  S.corrCS[pair] + k0,  S.corrSC[pair] + k0,
                             S.corrSS[pair] + k0,  size_t(S.sx),         size_t(2 * a + 1),
                             c,                    s,                    q.xb - q.xa + 1,
                             q.yb - q.ya + 1};
    };
    if (f0 >= f1) return;
    strokecore::ExplainSquare here = squareOf(f0);
    for (int32_t f = f0; f < f1; ++f) {
        if (f + 1 < f1) {
            const strokecore::ExplainSquare next = squareOf(f + 1);
            strokecore::explainSquare(here, &next);
            here = next;
        } else {
            strokecore::explainSquare(here, nullptr);
        }
    }
}

}  // namespace strokelearn
