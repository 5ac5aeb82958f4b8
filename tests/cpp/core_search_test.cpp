// The core's perturbation search (core/search.h): the whole-box vector path
// against the read-for-read search at every position of boxes that reach
// past the image, on maps with NaN, -0, ties and values below the start.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/search.h"
#include "random_case.h"

namespace {

using strokecore::Box;
using strokecore::Record;
using strokecore::Search;

// Compares the bytes, because == would call NaN unequal to itself and -0.0 equal to 0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Owns the arrays a Search points into. The Search holds raw addresses of these vectors, so the
// Bank has to outlive it, and replaced maps need a new search() call to refresh ptr.
struct Bank {
    int nFilter, nOrient, nIso, locShift, orientShift, sx, sy;
    std::vector<int32_t> half;
    std::vector<std::vector<double>> maps;
    std::vector<const double *> ptr;
    std::vector<int32_t> cosOff, sinOff;
    Search search() {
        cosOff.assign(strokecore::offsetTableLength(nOrient, locShift), 0);
        // The copy only gives sinOff the right length; buildOffsetTables then fills both tables.
        sinOff = cosOff;
        strokecore::buildOffsetTables(nOrient, locShift, cosOff.data(), sinOff.data());
        // Without the clear, a second call would append after the old addresses and filter 0 would
        // still read its old map.
        ptr.clear();
        for (auto &m : maps) ptr.push_back(m.data());
        return {nFilter, nOrient, nIso, half.data(), locShift, orientShift, cosOff.data(),
                sinOff.data(), ptr.data(), 1, sx, sy};
    }
};

// Style 0 draws below 1, so it gets plain random values from the default. Other styles draw among
// twelve cases, five of them special values.
double value(strokecase::Rng &r, int style) {
    switch (r.below(style == 0 ? 1 : 12)) {
        case 1: return std::numeric_limits<double>::quiet_NaN();
        case 2: return -0.0;
        case 3: return 0.0;
        case 4: return -2e10;  // below the start: never wins
        case 5: return 1.0;    // ties
        default: return r.uniform();
    }
}

TEST(CoreSearch, OffsetTablesRoundAsThePursuit) {
    std::vector<int32_t> c(strokecore::offsetTableLength(6, 3)), s(c.size());
    strokecore::buildOffsetTables(6, 3, c.data(), s.data());
    // One row of seven steps, -3 to 3, per orientation. Rows 1 and 5 both have a nominal sine of
    // one half, yet step 3 gives 1 in the first and 2 in the other: the double product falls just
    // under or over 1.5, so the table also pins how that product is formed.
    const std::vector<int32_t> wantSin = {0,  0,  0,  0, 0, 0, 0, -1, -1, 0, 0, 0, 1, 1,
                                          -3, -2, -1, 0, 1, 2, 3, -3, -2, -1, 0, 1, 2, 3,
                                          -3, -2, -1, 0, 1, 2, 3, -2, -1, -1, 0, 1, 1, 2};
    const std::vector<int32_t> wantCos = {-3, -2, -1, 0, 1, 2, 3, -3, -2, -1, 0, 1,  2,  3,
                                          -2, -1, -1, 0, 1, 1, 2, 0,  0,  0,  0, 0,  0,  0,
                                          1,  1,  0,  0, 0, -1, -1, 3, 2,  1,  0, -1, -2, -3};
    EXPECT_EQ(s, wantSin);
    EXPECT_EQ(c, wantCos);
}

TEST(CoreSearch, BoxValuesAndRecordsMatchTheSearchReadForRead) {
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        strokecase::Rng r(seed);
        Bank b;
        b.nOrient = r.range(1, 5);
        const int scales = r.range(0, 2);
        b.nIso = r.range(0, 2);
        b.nFilter = scales * b.nOrient + b.nIso;
        if (b.nFilter == 0) continue;
        b.locShift = r.range(0, 3);
        // A shift as large as nOrient makes the window wrap past a full turn: 3 orientations with
        // shift 3 give 7 steps, so orientations repeat.
        b.orientShift = r.chance(0.1) ? -1 : r.range(0, b.nOrient);
        b.sx = r.range(1, 14);
        b.sy = r.range(1, 14);
        for (int f = 0; f < b.nFilter; ++f) b.half.push_back(r.range(0, 2));
        const int style = r.below(2);
        for (int f = 0; f < b.nFilter; ++f) {
            std::vector<double> m(size_t(b.sx) * b.sy);
            for (double &v : m) v = value(r, style);
            b.maps.push_back(m);
        }
        // Taken only after half and maps are filled, since growing them later could leave the
        // Search with stale addresses.
        const Search s = b.search();
        for (int f = 0; f < b.nFilter; ++f) {
            // Any box: inside, across the border or wholly outside.
            const int xa = r.range(-4, b.sx + 2), ya = r.range(-4, b.sy + 2);
            const Box box = {xa, xa + r.range(0, b.sx + 4), ya, ya + r.range(0, b.sy + 4)};
            // The box includes both ends, hence the + 1. A stride wider than n leaves gaps that
            // the search must skip.
            const int n = box.xb - box.xa + 1, stride = n + r.range(0, 3);
            std::vector<double> out(size_t(stride) * (box.yb - box.ya + 1), 7.0);
            // The extra element keeps data() a real address even if scratchInner asks for none.
            std::vector<double> inner(strokecore::scratchInner(s, f, box) + 1);
            std::vector<const double *> src(strokecore::scratchSteps(s));
            std::vector<int64_t> delta(src.size());
            const strokecore::Scratch scratch{inner.data(), src.data(), delta.data()};
            strokecore::searchValues(s, f, box, out.data(), stride, scratch);
            // Both finders reuse the scratch of the box search and are called in turn below, so
            // neither may be upset by what the other leaves there.
            const strokecore::RecordFinder finder(s, f, scratch);
            const strokecore::ValueFinder values(s, f, scratch);
            for (int y = box.ya; y <= box.yb; ++y)
                for (int x = box.xa; x <= box.xb; ++x) {
                    Record want;
                    const double v = strokecore::searchAt(s, f, x, y, &want);
                    const double got = out[size_t(y - box.ya) * stride + (x - box.xa)];
                    ASSERT_TRUE(sameBits(got, v)) << "seed " << seed << " filter " << f << " at ("
                                                  << x << ", " << y << "): " << got << " vs " << v;
                    int32_t code;
                    strokecore::searchCode(s, f, x, y, &code);
                    EXPECT_EQ(strokecore::recordCode(s, f, x, y, v), code);
                    EXPECT_EQ(finder.code(x, y, v), code);
                    EXPECT_TRUE(sameBits(values.value(x, y), v));
                    // Zeroed first so that a code without a record still compares equal to want,
                    // which searchAt sets to zeros when nothing wins.
                    Record rec{0, 0, 0};
                    EXPECT_EQ(strokecore::decodeRecord(s, f, x, y, code, &rec), v > -1e10);
                    EXPECT_TRUE(rec.x == want.x && rec.y == want.y && rec.filter == want.filter);
                }
            for (int y = 0; y <= box.yb - box.ya; ++y)  // the gaps between columns untouched
                for (int j = n; j < stride; ++j) EXPECT_EQ(out[size_t(y) * stride + j], 7.0);
        }
    }
}

TEST(CoreSearch, TiesKeepTheFirstReadAndNothingReadGivesNoRecord) {
    Bank b{12, 6, 0, 3, 2, 20, 20, std::vector<int32_t>(12, 0), {}, {}, {}, {}};
    b.maps.assign(12, std::vector<double>(400, 5.0));
    const Search s = b.search();
    Record rec;
    EXPECT_EQ(strokecore::searchAt(s, 7, 10, 10, &rec), 5.0);
    // Filter 7 is orientation 1 of the second scale. The first read takes orientation shift -2,
    // which wraps from -1 to 5 and gives filter 6 + 5 = 11, and step -3 along orientation 1, whose
    // offsets (-3, -1) lead from (10, 10) to (7, 9).
    EXPECT_TRUE(rec.x == 7 && rec.y == 9 && rec.filter == 11);
    b.maps.assign(12, std::vector<double>(400, std::numeric_limits<double>::quiet_NaN()));
    const Search n = b.search();
    // No comparison with NaN holds, so the start value of -1e10 comes back unchanged.
    EXPECT_EQ(strokecore::searchAt(n, 7, 10, 10, &rec), -1e10);
    EXPECT_TRUE(rec.x == 0 && rec.y == 0 && rec.filter == 0);
    // Far outside the image every step leaves it.
    EXPECT_EQ(strokecore::searchAt(s, 7, 100, -50, &rec), -1e10);
}

}  // namespace
