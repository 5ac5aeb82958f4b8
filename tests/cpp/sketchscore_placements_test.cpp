// sketchscore's placements: each used filter searched once over the box its
// placed elements cover gives, for every output, the bits of the search
// position by position, and the values are the search's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/search.h"
#include "random_case.h"
#include "sketchscore/scoring.h"

namespace {

// Energies with ties (few distinct values), -0 and NaN.
double energyOf(strokecase::Rng &r) {
    // Out of twelve equally likely draws, 0 gives NaN, 1 gives -0.0, 2 to 4 give the tied value
    // 1.0, and the remaining seven give a scaled uniform value.
    const int k = r.below(12);
    if (k == 0) return std::numeric_limits<double>::quiet_NaN();
    if (k == 1) return -0.0;
    if (k < 5) return 1.0;
    return r.uniform() * 4.0;
}

// A byte comparison, so a zero of the wrong sign counts as a difference while equal NaN patterns
// match.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// One random problem together with the storage it points into. The same case can be scored several
// times, since score changes only the box fields of p and the vectors behind them.
struct Case {
    sketchscore::Problem p{};
    std::vector<std::vector<double>> maps;
    std::vector<const double *> energy;
    std::vector<int32_t> cosOffset, sinOffset, filter, dx, dy, group, slot, px, py;
    std::vector<double> weight, offset;
    std::vector<strokecore::Box> box;
    std::vector<size_t> boxAt;

    // Every choice comes from one generator in a fixed order, so a seed names a reproducible case.
    // Adding or moving a draw changes everything drawn after it, for every seed.
    explicit Case(uint64_t seed) {
        strokecase::Rng r(seed);
        p.nOrient = r.range(1, 4);
        p.nIso = r.range(0, 1);
        // One or two scales of nOrient filters, plus the optional extra one: 2 scales, 3
        // orientations and nIso = 1 give 7 filters.
        p.nFilter = r.range(1, 2) * p.nOrient + p.nIso;
        p.locShift = r.range(0, 2);
        p.orientShift = r.range(0, p.nOrient);
        p.sx = r.range(3, 14);
        p.sy = r.range(3, 14);
        p.nImage = r.range(1, 2);
        for (int32_t k = 0; k < p.nImage * p.nFilter; ++k) {
            maps.emplace_back(size_t(p.sx) * size_t(p.sy));
            for (double &v : maps.back()) v = energyOf(r);
            energy.push_back(maps.back().data());  // filter fastest
        }
        p.energy = energy.data();
        cosOffset.resize(strokecore::offsetTableLength(p.nOrient, p.locShift));
        sinOffset.resize(cosOffset.size());
        strokecore::buildOffsetTables(p.nOrient, p.locShift, cosOffset.data(), sinOffset.data());
        p.cosOffset = cosOffset.data(), p.sinOffset = sinOffset.data();
        p.nTemplate = r.range(1, 2);
        p.nElem = r.range(1, 14);
        slot.assign(size_t(p.nFilter), -1);
        for (int32_t e = 0; e < p.nElem; ++e) {
            filter.push_back(r.below(p.nFilter));
            // Some elements reach outside the image from every placement.
            dx.push_back(r.range(-p.sx, p.sx));
            // The extremes miss the image from any placement: with sy = 8, dy = 8 puts y at 9 or
            // more and dy = -8 puts it at 0 or less.
            dy.push_back(r.range(-p.sy, p.sy));
            group.push_back(r.below(p.nTemplate));
            weight.push_back(r.uniform() * 2.0 - 0.5);
            offset.push_back(r.uniform());
            // Slots are numbered by first use and unused filters keep -1. Filters drawn as 4, 0, 4
            // give slot[4] = 0, slot[0] = 1 and nSlot = 2, so elements that share a filter share
            // its slot.
            if (slot[filter.back()] < 0) slot[filter.back()] = p.nSlot++;
        }
        // The addresses are taken once all push_back calls are done, because growth could have
        // moved the storage.
        p.filter = filter.data(), p.dx = dx.data(), p.dy = dy.data(), p.group = group.data();
        p.weight = weight.data(), p.offset = offset.data(), p.slot = slot.data();
        p.transform = r.chance(0.5) ? sketchscore::kSaturate : sketchscore::kPlain;
        p.level = 2.0;
        // A square around a point (a classifier's read-out) or scattered ones.
        const bool square = r.chance(0.6);
        const int32_t cx = r.range(1, p.sx), cy = r.range(1, p.sy), h = r.range(0, 2);
        for (int32_t a = -h; a <= h && square; ++a)
            for (int32_t b = -h; b <= h; ++b) {
                // Clamping keeps the square on the image and makes duplicates at the border: cx =
                // 1 with h = 2 gives the columns 1, 1, 1, 2, 3. Repeated placements are thus part
                // of what is tested.
                px.push_back(std::min(p.sx, std::max(1, cx + a)));
                py.push_back(std::min(p.sy, std::max(1, cy + b)));
            }
        for (int32_t k = r.range(1, 6); k > 0 && !square; --k) {
            px.push_back(r.range(1, p.sx));
            py.push_back(r.range(1, p.sy));
        }
        p.nPlace = int32_t(px.size());
        p.px = px.data(), p.py = py.data();
    }

    // Every output; values alone when `valuesOnly`.
    std::vector<std::vector<double>> score(bool boxes, bool valuesOnly, size_t *boxed) {
        box.assign(size_t(p.nSlot), strokecore::Box{});
        boxAt.assign(size_t(p.nSlot), 0);
        // Null box pointers select the search position by position, and they also clear what an
        // earlier boxed call left in p. With boxes on, placementBoxes fills both arrays and
        // returns the length of the work space before p is pointed at them, and the scratch sizes
        // below are then taken from the finished p.
        p.box = nullptr, p.boxAt = nullptr;
        size_t nBox = 0;
        if (boxes) {
            nBox = sketchscore::placementBoxes(p, box.data(), boxAt.data());
            p.box = box.data(), p.boxAt = boxAt.data();
            for (const strokecore::Box &b : box) *boxed += b.empty() ? 0 : 1;
        }
        const size_t K = size_t(p.nPlace), nE = size_t(p.nElem), nI = size_t(p.nImage);
        std::vector<std::vector<double>> out(5);
        // The outputs start at 7.0 rather than zero, so an entry that one run writes and the other
        // skips shows up as a difference unless the written value happens to be 7.0.
        out[0].assign(K * nE * nI, 7.0);
        if (!valuesOnly) {
            out[1].assign(K * nI * size_t(p.nTemplate), 7.0);
            for (int o = 2; o < 5; ++o) out[o].assign(K * nE * nI, 7.0);
        }
        sketchscore::Results res{};
        res.values = out[0].data();
        if (!valuesOnly)
            res.score = out[1].data(), res.x = out[2].data(), res.y = out[3].data(),
            res.filter = out[4].data();
        // The extra element keeps a real buffer behind data() even when the computed size is zero,
        // as nBox is for the run without boxes.
        std::vector<double> inner(sketchscore::innerScratch(p) + 1), boxWork(nBox + 1);
        std::vector<const double *> src(sketchscore::stepScratch(p));
        std::vector<int64_t> delta(src.size());
        const sketchscore::Workspace w = {nullptr, {inner.data(), src.data(), delta.data()},
                                          boxWork.data()};
        sketchscore::scoreImages(p, res, 0, p.nImage, w);
        return out;
    }
};

TEST(SketchscorePlacements, BoxesGiveThePositionByPositionBitsAndTheSearchsValues) {
    size_t boxed = 0;
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        Case c(seed);
        const auto one = c.score(false, false, &boxed);
        const auto boxes = c.score(true, false, &boxed);
        for (int o = 0; o < 5; ++o) EXPECT_TRUE(sameBits(boxes[o], one[o])) << "output " << o;
        EXPECT_TRUE(sameBits(c.score(true, true, &boxed)[0], one[0])) << "values alone";
        // The values against the search itself: 0 outside the image or for no read.
        const sketchscore::Problem &p = c.p;
        for (int32_t i = 0; i < p.nImage; ++i) {
            // The energy pointers of image i start at i * nFilter, since filters run fastest. This
            // builds a search apart from scoreImages, which gives the expected values a second
            // source.
            const strokecore::Search s = strokecore::searchFor(
                p, nullptr, p.energy + size_t(i) * size_t(p.nFilter), 1);
            for (int32_t e = 0; e < p.nElem; ++e)
                for (int32_t k = 0; k < p.nPlace; ++k) {
                    const int32_t x = p.px[k] + p.dx[e], y = p.py[k] + p.dy[e];
                    double want = 0.0;
                    if (x >= 1 && x <= p.sx && y >= 1 && y <= p.sy) {
                        strokecore::Record rec;
                        want = strokecore::searchAt(s, p.filter[e], x, y, &rec);
                        // The negated comparison also turns a NaN into 0, as it does the marker
                        // for no value.
                        if (!(want > strokecore::kNoValue)) want = 0.0;
                    }
                    // Placements run fastest, then elements, then images. With 4 placements and 3
                    // elements, k = 2, e = 1, i = 1 lands at 2 + 4 * (1 + 3) = 18.
                    const double got =
                        one[0][size_t(k) + size_t(p.nPlace) * (size_t(e) + size_t(p.nElem) * i)];
                    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                        << "image " << i << " element " << e << " placement " << k;
                }
        }
    }
    // Keeps the test from passing without exercising boxes. Only non-empty boxes count, and each
    // is counted twice, once for the full run and once for values alone.
    EXPECT_GT(boxed, 100u) << "few filters were searched as boxes";
}

}  // namespace
