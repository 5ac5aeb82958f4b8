// explain.cpp - explaining a selected element away from one image's maps.
//
// For every filter f, the square of half width h(f) + h(fs) around (x, y),
// cut to the image, loses the pair kernels' share of the coefficient pair, and
// its energy is recomputed from the new values (the vector loop in
// kernels_impl.h).
#include "core/kernels.h"
#include "core/layout.h"
#include "core/pursuit_state.h"

namespace strokecore {

void explainAway(PursuitState &S, int32_t i, int32_t fs, int32_t x, int32_t y, double c, double s, int32_t f0,
                 int32_t f1) {
    const int32_t hs = S.half[fs];
    auto squareOf = [&](int32_t f) {
        const int32_t a = S.half[f] + hs;
        const size_t map = imageFastestIndex(i, f, S.nImage);
        const size_t pair = pairIndex(fs, f, S.nFilter);
        const Square q = clippedSquare(S, x, y, a);
        const size_t at = imageAt(S, q.xa, q.ya), k0 = kernelAt(q.xa, q.ya, x, y, a);
        return ExplainSquare{S.cosMap[map] + at,   S.sinMap[map] + at,   S.energyMap[map] + at,
                             S.corrCC[pair] + k0,  S.corrCS[pair] + k0,  S.corrSC[pair] + k0,
                             S.corrSS[pair] + k0,  size_t(S.sx),         size_t(2 * a + 1),
                             c,                    s,                    q.xb - q.xa + 1,
                             q.yb - q.ya + 1};
    };
    if (f0 >= f1) return;
    ExplainSquare here = squareOf(f0);
    for (int32_t f = f0; f < f1; ++f) {
        if (f + 1 < f1) {
            const ExplainSquare next = squareOf(f + 1);
            S.kernels->explainSquare(here, &next);
            here = next;
        } else {
            S.kernels->explainSquare(here, nullptr);
        }
    }
}

}  // namespace strokecore
