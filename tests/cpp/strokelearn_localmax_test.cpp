// strokelearn: the cached local-maximum maps, seen through the call: which
// candidates exist, which map and list entries belong to which image and
// filter, and which entries a selection recomputes and which it leaves stale.
#include <gtest/gtest.h>

#include <algorithm>

#include "strokelearn_fixture.h"

namespace {

using slfix::Call;
using slfix::CallSetup;
using slfix::Stamp;

class StrokelearnLocalMax : public ::testing::TestWithParam<slfix::Impl> {};
STROKELEARN_INSTANTIATE(StrokelearnLocalMax);

// Three images, five positional filters, sx 10, sy 12, L 1. Filter 1 (h 2) has
// the candidates x 4..7, y 4..9: (4, 4) is its first map element and (7, 9)
// its last. Image 2's peak at (8, 10) is read only by (7, 9); image 0's peak at
// (3, 3) only by (4, 4). The energy of image i and filter f is element
// i + 3f of argument 7, while the maps of (i, f) are entry f + 5i of each
// local-maximum list: the call has to keep the two apart.
TEST_P(StrokelearnLocalMax, MapsCoverTheCandidatesOfEachImageAndFilter) {
    CallSetup s;
    s.nImage = 3;
    s.nFilter = 5;
    s.nIso = 5;
    s.sx = 10;
    s.sy = 12;
    s.locShift = 1;
    s.halfSize = {0, 2, 1, 0, 3};
    s.threshold = 1;
    s.maxElements = 5;
    Call c(s);
    c.at(c.energy(2, 1), 8, 10) = 9;
    c.at(c.energy(0, 1), 3, 3) = 6;
    standin::Result r = c.run(GetParam());
    ASSERT_TRUE(r.returned) << r.errorText;

    // First (7, 9) with (0 + 0 + 9) / 3; the refresh around it recomputes all of
    // filter 1's map (R = 1 + 2 + 2 = 5), and (4, 4) still reads image 0's peak,
    // which the square explained away around image 0's record (6, 8) misses.
    EXPECT_EQ(r.printed, slfix::progressLine(1, 2, 7, 9, "3.000000") +
                             slfix::progressLine(2, 2, 4, 4, "2.000000"));
    EXPECT_EQ(c.out(slfix::kOutCount)[0], 2.0);
    // Records: the peak where an image has one, else the first position read.
    EXPECT_EQ(c.stamps(c.imageSketch(0)), (std::vector<Stamp>{{3, 3, 101}, {6, 8, 101}}));
    EXPECT_EQ(c.stamps(c.imageSketch(1)), (std::vector<Stamp>{{3, 3, 101}, {6, 8, 101}}));
    EXPECT_EQ(c.stamps(c.imageSketch(2)), (std::vector<Stamp>{{3, 3, 101}, {8, 10, 101}}));

    if (!slfix::isBaseline(GetParam())) return;
    // The four arrays of each image and filter, image outer and filter inner,
    // each of (sx - 2(L + h)) * (sy - 2(L + h)) elements: 80, 24, 48, 80, 8.
    const size_t perFilter[5] = {80, 24, 48, 80, 8};
    ASSERT_EQ(r.allocs.size(), 28u + 60u);
    for (int i = 0; i < 3; ++i)
        for (int f = 0; f < 5; ++f)
            for (int t = 0; t < 4; ++t) {
                const standin::Block &b = r.allocs[size_t(28 + 4 * (f + 5 * i) + t)];
                EXPECT_EQ(b.count, perFilter[f]) << "image " << i << " filter " << f;
                EXPECT_EQ(b.size, t < 3 ? 4u : 8u) << "image " << i << " filter " << f;
            }
}

// ---- the refresh window -------------------------------------------------------

struct WindowRow {
    const char *name;
    int image, px, py;  // filter 1's one energy peak (value 3)
    int x, y;           // the second element selected: filter 1 at (x, y)
};

// Two images, two positional filters, L 2, h(0) = 5, h(1) = 3. The first
// selection is filter 0 at (25, 25): image 0 has its peak at (27, 27) and
// image 1 at (23, 23), both explained away. Filter 1's maps are explained away
// over the squares of half width 8 around the records (rows and columns 19..35
// in image 0, 15..31 in image 1); its local maxima are recomputed within
// R = 2 + 3 + 5 = 10 of (25, 25), at 15..35, and nowhere else. A peak of filter
// 1 inside an explained-away square is gone for the recomputed candidates and
// still seen by the stale ones beyond the window, the first of which is then
// selected with the stale average.
const WindowRow kWindowRows[] = {
    {"beyond the window's high x edge", 0, 35, 27, 36, 25},
    {"beyond the window's high y edge", 0, 27, 35, 25, 36},
    {"beyond the window's low x edge", 1, 15, 23, 13, 21},
    {"beyond the window's low y edge", 1, 23, 15, 21, 13},
    {"outside the explained-away square: recomputed, still there", 0, 36, 27, 34, 25},
};

TEST_P(StrokelearnLocalMax, RefreshRecomputesTheWindowAndLeavesTheRestStale) {
    for (const WindowRow &row : kWindowRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nImage = 2;
        s.nFilter = 2;
        s.nIso = 2;
        s.sx = s.sy = 50;
        s.locShift = 2;
        s.halfSize = {5, 3};
        s.threshold = 1;
        s.maxElements = 2;
        Call c(s);
        c.at(c.energy(0, 0), 27, 27) = 10;
        c.at(c.energy(1, 0), 23, 23) = 10;
        c.at(c.energy(row.image, 1), row.px, row.py) = 3;
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.printed, slfix::progressLine(1, 1, 25, 25, "10.000000") +
                                 slfix::progressLine(2, 2, row.x, row.y, "1.500000"));
        // The stale record still points at the peak.
        std::vector<Stamp> st = c.stamps(c.imageSketch(row.image));
        EXPECT_NE(std::find(st.begin(), st.end(), Stamp{row.px, row.py, 101}), st.end());
        EXPECT_EQ(c.out(slfix::kOutCount)[0], 2.0);
    }
}

}  // namespace
