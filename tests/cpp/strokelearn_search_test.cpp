// strokelearn: the perturbation searches, seen through the call. The selected
// element's perturbed instance in image i is stamped into imageSketch[i]; with
// sketch kernels that are 0 except a centre of 100 + f, each stamp shows the
// position and the filter of that image's local-maximum record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "strokelearn_fixture.h"

namespace {

using slfix::Call;
using slfix::CallSetup;
using slfix::Stamp;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class StrokelearnSearch : public ::testing::TestWithParam<slfix::Impl> {};
STROKELEARN_INSTANTIATE(StrokelearnSearch);

// ---- orientation offset tables, nOrient 6 and L 3 ----------------------------

struct OffsetRow {
    int o;
    int sinRow[7];  // l = -3..3
    int cosRow[7];
};

// The tables are built with the constant 3.1415926: rows 1 and 5 of the sine
// table differ from what full-precision pi gives (-1 -1 0 0 1 1 1).
const OffsetRow kOffsetRows[] = {
    {0, {0, 0, 0, 0, 0, 0, 0}, {-3, -2, -1, 0, 1, 2, 3}},
    {1, {-1, -1, 0, 0, 0, 1, 1}, {-3, -2, -1, 0, 1, 2, 3}},
    {2, {-3, -2, -1, 0, 1, 2, 3}, {-2, -1, -1, 0, 1, 1, 2}},
    {3, {-3, -2, -1, 0, 1, 2, 3}, {0, 0, 0, 0, 0, 0, 0}},
    {4, {-3, -2, -1, 0, 1, 2, 3}, {1, 1, 0, 0, 0, -1, -1}},
    {5, {-2, -1, -1, 0, 1, 1, 2}, {3, 2, 1, 0, -1, -2, -3}},
};

// Seven images; image i holds one energy peak of filter o, at the position that
// shift l = i - 3 of orientation o reaches from (6, 6). Only the candidate
// (6, 6) reaches all seven, and every image's record is its own peak.
TEST_P(StrokelearnSearch, OrientedShiftsFollowTheOffsetTables) {
    for (const OffsetRow &row : kOffsetRows) {
        SCOPED_TRACE("orientation " + std::to_string(row.o));
        CallSetup s;
        s.nImage = 7;
        s.nFilter = 6;
        s.nOrient = 6;
        s.sx = s.sy = 11;
        s.locShift = 3;
        s.orientShift = 0;
        s.threshold = 0.5;
        Call c(s);
        for (int i = 0; i < 7; ++i)
            c.at(c.energy(i, row.o), 6 + row.cosRow[i], 6 + row.sinRow[i]) = 1.0;
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.printed, slfix::progressLine(1, row.o + 1, 6, 6, "1.000000"));
        EXPECT_EQ(c.out(slfix::kOutCount)[0], 1.0);
        for (int i = 0; i < 7; ++i) {
            std::vector<Stamp> want = {{6 + row.cosRow[i], 6 + row.sinRow[i], 100.0 + row.o}};
            EXPECT_EQ(c.stamps(c.imageSketch(i)), want) << "image " << i;
            EXPECT_EQ(c.stamps(c.imageScaleSketch(i, 0)), want) << "image " << i;
        }
        EXPECT_EQ(c.stamps(c.commonSketch()), (std::vector<Stamp>{{6, 6, 100.0 + row.o}}));
    }
}

// ---- ties and the orientation wrap -------------------------------------------

struct WrapRow {
    const char *name;
    double e[6];  // energy of filters 6..11, the same at every position
    int recordFilter;
    const char *average;
};

// Filter 7 (scale 1, orientation 1) with orientShift 2 reads filters 11, 6, 7,
// 8, 9 in that order at each position of its line, never 10. Every other filter
// has a half size that leaves it no candidate, and filter 7's first candidate
// is (10, 10): its line starts at l = -3, position (7, 9).
const WrapRow kWrapRows[] = {
    {"all equal: the first position and the first d win", {2, 2, 2, 2, 2, 2}, 11, "2.000000"},
    {"11 lower: 6 is read next", {3, 3, 3, 3, 9, 1}, 6, "3.000000"},
    {"11 and 6 lower: 7", {1, 3, 3, 3, 9, 1}, 7, "3.000000"},
    {"only 8 and 9 high: 8", {1, 1, 3, 3, 9, 1}, 8, "3.000000"},
    {"only 9 high: 9", {1, 1, 1, 3, 9, 1}, 9, "3.000000"},
};

TEST_P(StrokelearnSearch, OrientationWrapAndTiesKeepTheFirstRead) {
    for (const WrapRow &row : kWrapRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nFilter = 12;
        s.nOrient = 6;
        s.sx = s.sy = 20;
        s.locShift = 3;
        s.orientShift = 2;
        s.halfSize.assign(12, 7.0);  // 2 * (3 + 7) = 20: no candidate
        s.halfSize[7] = 6;           // candidates x, y in 10..11
        s.threshold = 0.5;
        Call c(s);
        for (int g = 6; g < 12; ++g) c.fill(c.energy(0, g), row.e[g - 6]);
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.printed, slfix::progressLine(1, 8, 10, 10, row.average));
        EXPECT_EQ(c.stamps(c.imageSketch(0)),
                  (std::vector<Stamp>{{7, 9, 100.0 + row.recordFilter}}));
        EXPECT_EQ(c.stamps(c.commonSketch()), (std::vector<Stamp>{{10, 10, 107}}));
    }
}

// ---- small searches: one table, cases differ only in data ---------------------

struct Point {
    int f, x, y;
    double v;
};

struct SearchRow {
    const char *name;
    int nFilter, nOrient, nIso, sx, sy;
    double locShift, orientShift;
    std::vector<double> background;  // energy of each filter everywhere
    std::vector<Point> points;       // then these energies
    // Expected: the selected element (0 for none), its average, and image 0's record.
    int filter, x, y;
    const char *average;
    Stamp record;
};

const SearchRow kSearchRows[] = {
    {"repeated orientations: filter 1 wins, read at d = -1 and d = 1", 2, 2, 0, 3, 3, 0, 2,
     {1, 0}, {{1, 2, 3, 2}}, 1, 2, 3, "2.000000", {2, 3, 101}},
    {"orientShift 1 reads the neighbour orientation", 2, 2, 0, 3, 3, 0, 1,
     {1, 0}, {{1, 2, 3, 2}}, 1, 2, 3, "2.000000", {2, 3, 101}},
    {"orientShift 0 reads the filter itself only", 2, 2, 0, 3, 3, 0, 0,
     {1, 0}, {{1, 2, 3, 2}}, 2, 2, 3, "2.000000", {2, 3, 101}},
    {"L 0, positional: only the position itself", 1, 1, 1, 3, 3, 0, 0,
     {1}, {{0, 3, 1, 5}}, 1, 3, 1, "5.000000", {3, 1, 100}},
    {"L 0, oriented: only the position, over the orientations", 2, 2, 0, 3, 3, 0, 1,
     {0, 0}, {{1, 1, 2, 4}, {0, 3, 3, 4}}, 1, 1, 2, "4.000000", {1, 2, 101}},
    {"L 1, positional: the whole square", 1, 1, 1, 3, 3, 1, 0,
     {1}, {{0, 3, 1, 5}}, 1, 2, 2, "5.000000", {3, 1, 100}},
    {"positional ties: first dx, first dy", 1, 1, 1, 7, 7, 3, 0,
     {2}, {}, 1, 4, 4, "2.000000", {1, 1, 100}},
    {"positional: dx is the outer loop", 1, 1, 1, 7, 7, 3, 0,
     {0}, {{0, 7, 1, 5}, {0, 1, 7, 5}}, 1, 4, 4, "5.000000", {1, 7, 100}},
    {"positional: dy ascends within dx", 1, 1, 1, 7, 7, 3, 0,
     {0}, {{0, 3, 4, 5}, {0, 3, 3, 5}}, 1, 4, 4, "5.000000", {3, 3, 100}},
    {"NaN never wins", 1, 1, 1, 7, 7, 3, 0,
     {1}, {{0, 1, 1, kNaN}, {0, 5, 5, 4}, {0, 6, 6, kNaN}}, 1, 4, 4, "4.000000", {5, 5, 100}},
    {"NaN first: the next number is taken", 1, 1, 1, 7, 7, 3, 0,
     {1}, {{0, 1, 1, kNaN}}, 1, 4, 4, "1.000000", {1, 2, 100}},
    {"orientation 0 moves along x only, up to the image border", 1, 1, 0, 5, 5, 2, 0,
     {0}, {{0, 3, 1, 9}, {0, 5, 3, 4}}, 1, 3, 3, "4.000000", {5, 3, 100}},
    {"border: the last candidate reads the far corner", 1, 1, 1, 5, 5, 1, 0,
     {0}, {{0, 5, 5, 7}}, 1, 4, 4, "7.000000", {5, 5, 100}},
    {"border: the first candidate reads the near corner", 1, 1, 1, 5, 5, 1, 0,
     {0}, {{0, 1, 1, 7}}, 1, 2, 2, "7.000000", {1, 1, 100}},
    {"every value NaN: the search takes none, nothing is selected", 1, 1, 1, 3, 3, 1, 0,
     {kNaN}, {}, 0, 0, 0, "", {0, 0, 0}},
};

TEST_P(StrokelearnSearch, SearchesPickTheFirstLargestValue) {
    for (const SearchRow &row : kSearchRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nFilter = row.nFilter;
        s.nOrient = row.nOrient;
        s.nIso = row.nIso;
        s.sx = row.sx;
        s.sy = row.sy;
        s.locShift = row.locShift;
        s.orientShift = row.orientShift;
        // At the limit for one image: a value of -1e10 is never above it.
        s.threshold = row.filter ? 0.5 : -1e10;
        Call c(s);
        for (int f = 0; f < row.nFilter; ++f) c.fill(c.energy(0, f), row.background[f]);
        for (const Point &p : row.points) c.at(c.energy(0, p.f), p.x, p.y) = p.v;
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        if (row.filter == 0) {
            EXPECT_EQ(r.printed, "");
            EXPECT_EQ(c.out(slfix::kOutCount)[0], 0.0);
            EXPECT_TRUE(c.stamps(c.imageSketch(0)).empty());
            continue;
        }
        EXPECT_EQ(r.printed, slfix::progressLine(1, row.filter, row.x, row.y, row.average));
        EXPECT_EQ(c.stamps(c.imageSketch(0)), std::vector<Stamp>{row.record});
        EXPECT_EQ(c.out(slfix::kOutFilter)[0], row.filter);
        EXPECT_EQ(c.out(slfix::kOutX)[0], row.x);
        EXPECT_EQ(c.out(slfix::kOutY)[0], row.y);
    }
}

// A negative half size is outside the caller's limits; the baseline then has
// candidates on the image border, whose searches skip the shifted positions
// outside the image, and draws and explains away nothing (every square is empty).
TEST_P(StrokelearnSearch, PositionsOutsideTheImageAreSkipped) {
    CallSetup s;
    s.nIso = 1;
    s.sx = s.sy = 4;
    s.locShift = 1;
    s.halfSize = {-1};
    s.threshold = 0.5;
    Call c(s);
    c.at(c.energy(0, 0), 1, 1) = 5;
    std::vector<mxArray *> before = c.snapshot();
    standin::Result r = c.run(GetParam());
    if (slfix::rejectedCleanly(GetParam(), r, c, before)) return;
    ASSERT_TRUE(r.returned) << r.errorText;
    EXPECT_EQ(r.printed, slfix::progressLine(1, 1, 1, 1, "5.000000"));
    for (int a : {slfix::kCosMap, slfix::kSinMap, slfix::kEnergyMap, slfix::kCommonSketch,
                  slfix::kScaleSketch, slfix::kImageRecon, slfix::kImageScaleSketch,
                  slfix::kImageSketch})
        EXPECT_TRUE(standin::sameBits(c.args[a], before[a])) << "argument " << a + 1;
}

}  // namespace
