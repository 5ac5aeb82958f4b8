// strokelearn: the pursuit loop. When it stops, which candidate wins, when a
// candidate is retired, and the two cases where there is nothing to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "strokelearn_fixture.h"

namespace {

using slfix::Call;
using slfix::CallSetup;
using slfix::Stamp;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class StrokelearnDriver : public ::testing::TestWithParam<slfix::Impl> {};
STROKELEARN_INSTANTIATE(StrokelearnDriver);

// Every argument except outCount is as it was: nothing was selected or drawn.
void expectNothingSelected(const standin::Result &r, Call &c, const std::vector<mxArray *> &before) {
    EXPECT_EQ(r.printed, "");
    EXPECT_EQ(c.out(slfix::kOutCount)[0], 0.0);
    for (int a = 0; a < slfix::kOutCount; ++a)
        EXPECT_TRUE(standin::sameBits(c.args[a], before[a])) << "argument " << a + 1;
}

// ---- maxElements ----------------------------------------------------------------

struct BoundRow {
    double maxElements;
    int count;
};

// The first iteration always runs; then the loop goes on while maxElements >
// count. maxElements is not rounded.
const BoundRow kBoundRows[] = {{-1, 1}, {0, 1}, {0.5, 1}, {1, 1}, {2, 2},
                               {2.2, 3}, {3, 3}, {kNaN, 1}};

// One candidate whose maps are consistent (energy 25 = 3^2 + 4^2) and whose
// kernels are 0: explaining it away changes nothing, so it stays alive and
// wins every iteration. Each selection adds (4 * 0.5 + 3 * 1) to the
// reconstruction; stamping it again leaves the sketches as after the first.
TEST_P(StrokelearnDriver, MaxElementsBoundsTheCount) {
    for (const BoundRow &row : kBoundRows) {
        SCOPED_TRACE("maxElements " + std::to_string(row.maxElements));
        CallSetup s;
        s.nIso = 1;
        s.sx = s.sy = 1;
        s.threshold = 1;
        s.maxElements = row.maxElements;
        Call c(s);
        c.at(c.cosMap(0, 0), 1, 1) = 3;
        c.at(c.sinMap(0, 0), 1, 1) = 4;
        c.at(c.energy(0, 0), 1, 1) = 25;
        c.kernel(slfix::kCosKernel, 0)[0] = 1;
        c.kernel(slfix::kSinKernel, 0)[0] = 0.5;
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        std::string lines;
        for (int n = 1; n <= row.count; ++n) lines += slfix::progressLine(n, 1, 1, 1, "25.000000");
        EXPECT_EQ(r.printed, lines);
        EXPECT_EQ(c.out(slfix::kOutCount)[0], row.count);
        for (int n = 0; n < row.count; ++n) {
            EXPECT_EQ(c.out(slfix::kOutFilter)[n], 1);
            EXPECT_EQ(c.out(slfix::kOutX)[n], 1);
            EXPECT_EQ(c.out(slfix::kOutY)[n], 1);
        }
        EXPECT_EQ(c.out(slfix::kOutFilter)[row.count], -7);  // the caller's value
        EXPECT_EQ(c.at(c.imageRecon(0), 1, 1), 5.0 * row.count);
        EXPECT_EQ(c.at(c.commonSketch(), 1, 1), 100);
        EXPECT_EQ(c.at(c.imageSketch(0), 1, 1), 100);
        EXPECT_EQ(c.at(c.energy(0, 0), 1, 1), 25);
    }
}

// ---- the threshold --------------------------------------------------------------

struct ThresholdRow {
    const char *name;
    int nImage;
    double values[2];  // the one candidate's energy in each image
    double threshold;
    const char *average;  // of the one selected element; null: none
};

const ThresholdRow kThresholdRows[] = {
    {"an average equal to the threshold ends the pursuit", 1, {2, 0}, 2, nullptr},
    {"(1 + 2) / 2 equal to 1.5", 2, {1, 2}, 1.5, nullptr},
    {"below the threshold", 1, {5, 0}, 5.5, nullptr},
    {"the next double above the threshold", 1, {std::nextafter(2.0, 3.0), 0}, 2, "2.000000"},
};

TEST_P(StrokelearnDriver, SelectionNeedsAnAverageAboveTheThreshold) {
    for (const ThresholdRow &row : kThresholdRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nImage = row.nImage;
        s.nIso = 1;
        s.sx = s.sy = 1;
        s.threshold = row.threshold;
        Call c(s);
        for (int i = 0; i < row.nImage; ++i) c.at(c.energy(i, 0), 1, 1) = row.values[i];
        std::vector<mxArray *> before = c.snapshot();
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        if (row.average)
            EXPECT_EQ(r.printed, slfix::progressLine(1, 1, 1, 1, row.average));
        else
            expectNothingSelected(r, c, before);
    }
}

struct RetireRow {
    const char *name;
    double energyA;  // candidate A's first energy; the threshold is 2
    int count;
};

// Two one-position filters. B (filter 0, energy 9) is selected first; explaining
// it away raises A's (filter 1) cosine from 0 to 3 through the kernel -1, so
// after the refresh A's value is 9. A is then selected only if the first scan
// left it alive: the retire test is strict, and a retired candidate stays
// retired.
const RetireRow kRetireRows[] = {
    {"equal to the threshold: stays alive", 2, 2},
    {"above the threshold but not the best: stays alive", 2.5, 2},
    {"NaN energy: its search takes no value, scores -1e10, retired", kNaN, 1},
    {"just below the threshold: retired for good", std::nextafter(2.0, 0.0), 1},
};

TEST_P(StrokelearnDriver, RetirementIsStrictAndFinal) {
    for (const RetireRow &row : kRetireRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nFilter = 2;
        s.nIso = 2;
        s.sx = s.sy = 1;
        s.threshold = 2;
        s.maxElements = 5;
        Call c(s);
        c.at(c.cosMap(0, 0), 1, 1) = 3;
        c.at(c.energy(0, 0), 1, 1) = 9;
        c.at(c.energy(0, 1), 1, 1) = row.energyA;
        c.corr(slfix::kCorrCC, 0, 0)[0] = 1;   // B's own cosine goes to 0
        c.corr(slfix::kCorrCC, 0, 1)[0] = -1;  // B onto A: 0 - 3 * -1 = 3
        c.corr(slfix::kCorrCC, 1, 1)[0] = 1;   // A's own cosine goes to 0
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        std::string lines = slfix::progressLine(1, 1, 1, 1, "9.000000");
        if (row.count == 2) lines += slfix::progressLine(2, 2, 1, 1, "9.000000");
        EXPECT_EQ(r.printed, lines);
        EXPECT_EQ(c.out(slfix::kOutCount)[0], row.count);
    }
}

// ---- equal scores and the sum over images ----------------------------------------

struct Energy {
    int i, f, x, y;
    double v;
};

struct TieRow {
    const char *name;
    int nImage;
    std::vector<Energy> energies;
    int filter, x, y;  // the selected element, filter 1-based
    const char *average;
};

const TieRow kTieRows[] = {
    {"the lower filter first", 1, {{0, 0, 3, 3, 5}, {0, 1, 1, 1, 5}}, 1, 3, 3, "5.000000"},
    {"then the lower x", 1, {{0, 1, 2, 1, 5}, {0, 1, 1, 3, 5}}, 2, 1, 3, "5.000000"},
    {"then the lower y", 1, {{0, 0, 2, 3, 5}, {0, 0, 2, 1, 5}}, 1, 2, 1, "5.000000"},
    {"a larger score met later wins", 1, {{0, 0, 1, 1, 5}, {0, 1, 3, 3, 6}}, 2, 3, 3, "6.000000"},
    // ((0 + 0.3) + 0.2) + 0.1 = 0.6, but ((0 + 0.1) + 0.2) + 0.3 is the next double up.
    {"images are summed in ascending order", 3,
     {{0, 0, 1, 1, 0.3}, {1, 0, 1, 1, 0.2}, {2, 0, 1, 1, 0.1},
      {0, 0, 1, 2, 0.1}, {1, 0, 1, 2, 0.2}, {2, 0, 1, 2, 0.3}},
     1, 1, 2, "0.200000"},
};

TEST_P(StrokelearnDriver, EqualScoresKeepTheFirstInScanOrder) {
    for (const TieRow &row : kTieRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nImage = row.nImage;
        s.nFilter = 2;
        s.nIso = 2;
        s.sx = s.sy = 3;
        s.threshold = 0.1;
        Call c(s);
        for (const Energy &e : row.energies) c.at(c.energy(e.i, e.f), e.x, e.y) = e.v;
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.printed, slfix::progressLine(1, row.filter, row.x, row.y, row.average));
    }
}

// ---- nothing to select -----------------------------------------------------------

struct EmptyRow {
    const char *name;
    int nImage, nFilter, sx, sy;
    double locShift, halfSize;
    bool nanEnergy;
    double threshold;
    bool outsideLimits;  // threshold below -1e10 / nImage
};

// Without a candidate that scores above -1e10 an iteration has no best
// candidate. Within the limits its test fails; below them (threshold under
// -1e10 / nImage) it still selects nothing and ends the pursuit.
const EmptyRow kEmptyRows[] = {
    {"nImage 0: every average is 0 / 0", 0, 1, 3, 3, 0, 0, false, -1, false},
    {"nFilter 0", 1, 0, 3, 3, 0, 0, false, -1e10, false},
    {"no candidate position: sx = 2(L + h)", 1, 2, 4, 5, 1, 1, false, -1e10, false},
    {"no candidate, threshold below -1e10", 1, 2, 4, 5, 1, 1, false, -2e10, true},
    {"every energy NaN, threshold below -1e10", 1, 1, 3, 3, 1, 0, true, -2e10, true},
    {"every energy NaN, threshold -1e10 / 2 for two images", 2, 1, 3, 3, 1, 0, true, -5e9, false},
};

TEST_P(StrokelearnDriver, NothingIsSelectedWithoutACandidate) {
    for (const EmptyRow &row : kEmptyRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nImage = row.nImage;
        s.nFilter = row.nFilter;
        s.nIso = row.nFilter;
        s.sx = row.sx;
        s.sy = row.sy;
        s.locShift = row.locShift;
        s.halfSize.assign(size_t(row.nFilter), row.halfSize);
        s.threshold = row.threshold;
        s.maxElements = 3;
        Call c(s);
        if (row.nanEnergy)
            for (int i = 0; i < row.nImage; ++i)
                for (int f = 0; f < row.nFilter; ++f) c.fill(c.energy(i, f), kNaN);
        std::vector<mxArray *> before = c.snapshot();
        standin::Result r = c.run(GetParam());
        if (row.outsideLimits && slfix::rejectedCleanly(GetParam(), r, c, before)) continue;
        ASSERT_TRUE(r.returned) << r.errorText;
        expectNothingSelected(r, c, before);
    }
}

// Two images; one has NaN energies everywhere, so its search from any
// candidate takes no value and its record is (0, 0, 0). The other has 4 at
// (2, 2). With the threshold at -1e10 / 2 the element (2, 2) is selected with
// (-1e10 + 4) / 2; it has no instance in the NaN image, which is neither drawn
// into nor explained away from, while the other image is handled as usual.
// With h 1, a square around the non-position (0, 0) would reach (1, 1).
TEST_P(StrokelearnDriver, AnImageWithoutARecordIsLeftAlone) {
    for (int nanImage : {0, 1}) {
        SCOPED_TRACE("NaN image " + std::to_string(nanImage));
        const int other = 1 - nanImage;
        CallSetup s;
        s.nImage = 2;
        s.nIso = 1;
        s.sx = 3;
        s.sy = 4;
        s.halfSize = {1};  // candidates (2, 2) and (2, 3)
        s.threshold = -5e9;
        s.markedSketches = false;
        Call c(s);
        c.fill(c.energy(nanImage, 0), kNaN);
        c.at(c.energy(other, 0), 2, 2) = 4;
        c.at(c.cosMap(other, 0), 2, 2) = 2;  // (c, s) = (2, 0)
        auto ones = [](int, int) { return 1.0; };
        Call::fillKernel(c.kernel(slfix::kSketchKernel, 0), 1, ones);
        Call::fillKernel(c.kernel(slfix::kCosKernel, 0), 1, ones);
        Call::fillKernel(c.corr(slfix::kCorrCC, 0, 0), 2, [](int, int) { return 0.5; });
        std::vector<mxArray *> before = c.snapshot();
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.printed, slfix::progressLine(1, 1, 2, 2, "-4999999998.000000"));
        EXPECT_EQ(c.out(slfix::kOutCount)[0], 1);

        // Drawn over rows 1..3, columns 1..3; explained away (half width 2) everywhere.
        for (int y = 1; y <= 4; ++y)
            for (int x = 1; x <= 3; ++x) {
                SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
                const double drawn = y <= 3 ? 1 : 0;
                EXPECT_EQ(c.at(c.commonSketch(), x, y), drawn);
                EXPECT_EQ(c.at(c.scaleSketch(0), x, y), drawn);
                EXPECT_EQ(c.at(c.imageSketch(other), x, y), drawn);
                EXPECT_EQ(c.at(c.imageScaleSketch(other, 0), x, y), drawn);
                EXPECT_EQ(c.at(c.imageRecon(other), x, y), 2 * drawn);  // (0 * 0 + 2 * 1) + 0
                // cos - (0 * 0 + 2 * 0.5): 1 at (2, 2), -1 elsewhere; energy 1 everywhere.
                EXPECT_EQ(c.at(c.cosMap(other, 0), x, y), x == 2 && y == 2 ? 1 : -1);
                EXPECT_EQ(c.at(c.energy(other, 0), x, y), 1);
            }

        // The NaN image's maps and images, bit for bit.
        auto same = [&](slfix::Arg a, int k) {
            return standin::sameBits(standin::cell(c.args[a], k), standin::cell(before[a], k));
        };
        EXPECT_TRUE(same(slfix::kCosMap, nanImage));
        EXPECT_TRUE(same(slfix::kSinMap, nanImage));
        EXPECT_TRUE(same(slfix::kEnergyMap, nanImage));
        EXPECT_TRUE(same(slfix::kImageRecon, nanImage));
        EXPECT_TRUE(same(slfix::kImageSketch, nanImage));
        for (int sc = 0; sc <= c.nScale; ++sc)
            EXPECT_TRUE(same(slfix::kImageScaleSketch, nanImage * (c.nScale + 1) + sc)) << sc;
    }
}

}  // namespace
