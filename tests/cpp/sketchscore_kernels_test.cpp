// sketchscore's vector level: the scorer searches with the kernels it is
// given, the call takes them from STROKEBOX_SIMD (through the glue), and
// every level gives the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "core/search.h"
#include "glue/glue.h"
#include "kernel_levels.h"
#include "scoped_env.h"
#include "sketchscore/layout.h"
#include "sketchscore/scoring.h"
#include "standin.h"

// The entry point is declared by hand with C linkage, so this signature has to match the
// definition at link time. The test below hands it to standin::call as a plain function pointer.
extern "C" void sketchscore_mexFunction(int, mxArray *[], int, const mxArray *[]);

namespace {

using strokecore::Kernels;

const Kernels &scalarKernels() { return strokecore::kernelsFor(strokecore::KERNEL_SCALAR); }

// The scalar kernels, counting the column maxima the searches ask for.
int gMaxCalls = 0;
// Counts, then forwards to the scalar kernel, so a search run through kCounting yields the scalar
// results and leaves a trace in gMaxCalls. The other three wrappers forward without counting.
void countingMax(const strokecore::MaxColumns &m) {
    ++gMaxCalls;
    scalarKernels().maxOfColumns(m);
}
int countingAdd(double *sum, const double *v, int n) { return scalarKernels().addColumn(sum, v, n); }
void countingExplain(const strokecore::ExplainSquare &q, const strokecore::ExplainSquare *next) {
    scalarKernels().explainSquare(q, next);
}
void countingCorrelate(const strokecore::CorrelateColumn &q) { scalarKernels().correlateColumn(q); }
// The initialiser is positional: level, name, then the four functions in the order Kernels
// declares them. A field added or moved there has to be followed here.
const Kernels kCounting = {strokecore::KERNEL_SCALAR, "counting", countingMax, countingAdd,
                           countingExplain, countingCorrelate};

// Energy values with ties, -0 and NaN.
double energyValue(size_t k) {
    // With a 64-bit size_t the product doesn't wrap for the indices used here, and r equals 11k
    // mod 23. Any 23 consecutive k therefore hold one NaN, one -0.0 and three 1.0. For example k =
    // 0 gives NaN, k = 21 gives 231 mod 23 = 1 and so -0.0, and k = 1 gives r = 11 and 623 / 100 =
    // 6.23.
    const size_t r = (k * 2654435761u) % 23;
    if (r == 0) return std::numeric_limits<double>::quiet_NaN();
    if (r == 1) return -0.0;
    if (r < 5) return 1.0;
    return double((k * 40503u) % 997) / 100.0;
}

// Two images of three filters (one scale of two orientations, one
// positional), scored as a whole map with three elements.
struct Scoring {
    static const int32_t nImage = 2, nFilter = 3, sx = 10, sy = 9;
    std::vector<std::vector<double>> maps;
    std::vector<const double *> energy;
    std::vector<int32_t> cosOffset, sinOffset;
    std::vector<int32_t> filter = {0, 1, 2}, dx = {0, 2, -1}, dy = {1, 0, -3}, group = {0, 0, 0},
                         slot = {0, 1, 2};
    std::vector<double> weight = {1, 0.5, 2}, offset = {0, 0.25, 1};
    sketchscore::Problem p{};

    Scoring() {
        // The step of 131 exceeds the 90 values of a map, so no two maps share an index of
        // energyValue. The pointers kept in energy survive the growth of maps, because moving an
        // inner vector keeps its heap buffer.
        for (int32_t k = 0; k < nImage * nFilter; ++k) {
            maps.emplace_back(size_t(sx * sy));
            for (size_t e = 0; e < maps.back().size(); ++e)
                maps.back()[e] = energyValue(e + size_t(k) * 131);
            energy.push_back(maps.back().data());  // filter fastest: g + i*nFilter
        }
        // From here p borrows pointers into this object's own vectors, so they must keep their
        // storage for as long as p is used. The offset tables are sized before their addresses are
        // taken for the same reason.
        p.energy = energy.data();
        p.nImage = nImage, p.nFilter = nFilter, p.nOrient = 2, p.nIso = 1, p.sx = sx, p.sy = sy;
        p.locShift = 1, p.orientShift = 1;
        cosOffset.resize(strokecore::offsetTableLength(p.nOrient, p.locShift));
        sinOffset.resize(cosOffset.size());
        strokecore::buildOffsetTables(p.nOrient, p.locShift, cosOffset.data(), sinOffset.data());
        p.cosOffset = cosOffset.data(), p.sinOffset = sinOffset.data();
        p.nElem = 3, p.nTemplate = 1;
        p.filter = filter.data(), p.dx = dx.data(), p.dy = dy.data(), p.group = group.data();
        p.weight = weight.data(), p.offset = offset.data();
        p.transform = sketchscore::kSaturate, p.level = 2.0;
        p.wantMap = true, p.slot = slot.data(), p.nSlot = 3;
    }

    // Scores both images with the given kernels, or with a null pointer when the choice is left to
    // the scorer. Scratch is sized from p after p.kernels is set and allocated anew on each call,
    // so no run sees another's leftovers.
    std::vector<double> map(const Kernels *kernels) {
        p.kernels = kernels;
        std::vector<double> out(size_t(sx * sy * nImage)), slots(sketchscore::mapScratch(p));
        std::vector<double> inner(sketchscore::innerScratch(p));
        std::vector<const double *> src(sketchscore::stepScratch(p));
        std::vector<int64_t> delta(src.size());
        sketchscore::Results r{};
        r.map = out.data();
        // Slot scratch is supplied because a map is wanted. The last member, the work space for
        // placement boxes, stays null since this problem sets no boxes.
        const sketchscore::Workspace w = {slots.data(), {inner.data(), src.data(), delta.data()},
                                          nullptr};
        sketchscore::scoreImages(p, r, 0, nImage, w);
        return out;
    }
};

// Comparing bytes tells -0.0 from 0.0 and lets a NaN match a NaN of the same bits, neither of
// which == would do. The size test comes first so memcmp stays inside both vectors.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SketchscoreKernels, TheScorerSearchesWithTheKernelsItIsGiven) {
    Scoring s;
    // The counter is global, so it is cleared right before the one run that uses kCounting. That
    // run also serves as the reference for every supported level and for the null pointer.
    gMaxCalls = 0;
    const std::vector<double> counted = s.map(&kCounting);
    EXPECT_GT(gMaxCalls, 0) << "the map's searches did not use the kernels of the problem";
    for (const Kernels *k : supportedKernels())
        EXPECT_TRUE(sameBits(s.map(k), counted)) << k->name;
    EXPECT_TRUE(sameBits(s.map(nullptr), counted)) << "the best level";
}

// A call with a map and every output, 3 images on 2 threads.
std::vector<mxArray *> scoreCall() {
    const int nImage = 3, nFilter = 5, sx = 12, sy = 7;
    mxArray *cell = standin::newCell(nImage, nFilter);
    for (int k = 0; k < nImage * nFilter; ++k) {
        std::vector<double> v(size_t(sx * sy));
        // A map holds 84 values and the step is 97, so the 15 maps draw on separate index ranges.
        for (size_t e = 0; e < v.size(); ++e) v[e] = energyValue(e + size_t(k) * 97);
        standin::setCell(cell, k, standin::newDouble(sx, sy, v));
    }
    // [filter dx dy template] rows, column-major.
    const std::vector<double> el = {1, 3, 5, 2, 0, -2, 4, 1, 1, 0, -3, 2, 1, 1, 2, 2};
    using namespace sketchscore;  // the arguments' positions (layout.h)
    std::vector<mxArray *> a(kArgCount);
    a[kEnergyMap] = cell;
    a[kNOrient] = standin::newScalar(2);
    a[kNIso] = standin::newScalar(1);
    a[kLocShift] = standin::newScalar(1);
    a[kOrientShift] = standin::newScalar(1);
    // Four rows of four columns. The third row reads 5, 4, -3, 2: filter 5, moved by 4 and -3, in
    // template 2.
    a[kElements] = standin::newDouble(4, kArgTable[kElements].columns, el);
    a[kWeights] = standin::newDouble(4, 1, {1, 0.5, 2, 1});
    a[kOffsets] = standin::newDouble(4, 1, {0, 0.25, 0, 1});
    a[kTransform] = standin::newDouble(1, 2, {1, 2});
    // Three placements, (6, 1, 12) being the x column and (4, 1, 7) the y column: an inner point
    // and two opposite corners of the 12 by 7 image. At (1, 1) the second element, with dx = -2,
    // falls outside at x = -1.
    a[kPlacements] = standin::newDouble(3, kArgTable[kPlacements].columns, {6, 1, 12, 4, 1, 7});
    a[kWantMap] = standin::newScalar(1);
    a[kNTemplate] = standin::newScalar(2);
    a[kCellSize] = standin::newScalar(0);
    return a;
}

TEST(SketchscoreKernels, StrokeboxSimdPicksTheLevelAndEveryLevelGivesTheSameBits) {
    ScopedEnv threads("OMP_NUM_THREADS", "2");
    std::vector<std::vector<double>> first;
    for (const char *name : {"scalar", "sse2", "avx"}) {
        SCOPED_TRACE(name);
        ScopedEnv simd("STROKEBOX_SIMD", name);
        // This compares addresses, not contents: the settings must point at the very table
        // kernelsFor returns for the name.
        EXPECT_EQ(strokeglue::callSettings().kernels, &strokecore::kernelsFor(name));
        const standin::Result r = standin::call(sketchscore_mexFunction, 6, scoreCall());
        ASSERT_TRUE(r.returned) << r.errorId << ": " << r.errorText;
        ASSERT_EQ(r.outputs.size(), 6u);
        for (size_t o = 0; o < r.outputs.size(); ++o) {
            const mxArray *out = r.outputs[o];
            const double *d = standin::doubles(out);
            const std::vector<double> got(d, d + mxGetNumberOfElements(out));
            // During the scalar pass first holds fewer than six vectors, so each output is stored.
            // From the second level on it is full and output o is compared with first[o]. The
            // values were copied into got because clearArrays ends each pass.
            if (first.size() < r.outputs.size()) first.push_back(got);
            else EXPECT_TRUE(sameBits(got, first[o])) << "output " << o + 1;
        }
        standin::clearArrays();
    }
}

}  // namespace
