// drawing.cpp - drawing a selected element: sketch stamps and reconstruction.
//
// Every operation here visits the square of half width a around (x, y), cut
// to the image. Each position's update reads and writes that position only,
// so the square is walked column by column, the order in which both the
// images and the centred kernels are laid out.
#include "core/layout.h"
#include "core/pursuit_state.h"

namespace strokecore {

void stampSketch(PursuitState &S, double *p, int32_t x, int32_t y, int32_t f) {
    const int32_t a = S.half[f];
    const double *kernel = S.sketchKernel[f];
    const Square q = clippedSquare(S, x, y, a);
    const int32_t n = q.xb - q.xa + 1;
    for (int32_t yy = q.ya; yy <= q.yb; ++yy) {
        double *img = p + imageAt(S, q.xa, yy);
        const double *k = kernel + kernelAt(q.xa, yy, x, y, a);
        for (int32_t j = 0; j < n; ++j) img[j] = img[j] > k[j] ? img[j] : k[j];
    }
}

void addReconstruction(PursuitState &S, double *p, int32_t x, int32_t y, int32_t f, int32_t i) {
    const size_t map = imageFastestIndex(i, f, S.nImage);
    const double c = S.cosMap[map][imageAt(S, x, y)];
    const double s = S.sinMap[map][imageAt(S, x, y)];
    const int32_t a = S.half[f];
    const Square q = clippedSquare(S, x, y, a);
    const int32_t n = q.xb - q.xa + 1;
    for (int32_t yy = q.ya; yy <= q.yb; ++yy) {
        double *img = p + imageAt(S, q.xa, yy);
        const size_t k0 = kernelAt(q.xa, yy, x, y, a);
        const double *ks = S.sinKernel[f] + k0;
        const double *kc = S.cosKernel[f] + k0;
        for (int32_t j = 0; j < n; ++j) img[j] = (s * ks[j] + c * kc[j]) + img[j];
    }
}

}  // namespace strokecore
