// strokelearn: every block of a call, in the order it is obtained and released.
// The straightforward pursuit must give exactly the order below; the shipped
// one may hold other scratch blocks, so it is only held to freeing every block
// once and leaving none to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "strokelearn_fixture.h"

namespace {

using slfix::Call;
using slfix::CallSetup;

class StrokelearnMemory : public ::testing::TestWithParam<slfix::Impl> {};
STROKELEARN_INSTANTIATE(StrokelearnMemory);

const size_t P = sizeof(void *);
using Blocks = std::vector<std::pair<size_t, size_t>>;  // (count, size) per block

// n blocks of `count` elements of `size` bytes.
Blocks rep(int n, size_t count, size_t size) { return Blocks(size_t(n), {count, size}); }
Blocks operator+(Blocks a, const Blocks &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<int> ids(int from, int to) {
    std::vector<int> v(size_t(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct MemoryRow {
    const char *name;
    CallSetup setup;
    Blocks allocs;
    std::vector<int> frees;  // block ids, 1-based in allocation order
};

CallSetup twoByTwo(int nImage, int nFilter, int nOrient) {
    CallSetup s;
    s.nImage = nImage;
    s.nFilter = nFilter;
    s.nOrient = nOrient;
    s.sx = 6;
    s.sy = 5;
    s.locShift = 1;
    s.halfSize.assign(size_t(nFilter), 0);
    if (nFilter > 1) s.halfSize[1] = 1;
    s.threshold = 1;
    return s;
}

// Blocks 1-14: the entry's pointer tables, in binding order. Then the driver's
// aliveMask table and one flag array per filter (sx * sy = 30), the sine then
// the cosine offset table with a row of 2L + 1 = 3 per orientation, the four
// local-maximum lists and, image outer and filter inner, the four arrays of
// each image and filter: (6 - 2(1 + h)) * (5 - 2(1 + h)) elements, 12 for
// h = 0 and 2 for h = 1.
//
// Release: the 14 tables; the arrays of local-maximum entry k = f + i * nFilter
// in ascending k; the four lists; sinOffset[o], cosOffset[o] per orientation;
// the two offset tables; the flag arrays; the aliveMask table.
const MemoryRow kMemoryRows[] = {
    {"two images, two filters, one selection", twoByTwo(2, 2, 2),
     rep(7, 4, P) + rep(3, 2, P) + rep(1, 2, P) + rep(1, 2, P) + rep(1, 4, P) + rep(1, 2, P) +
         rep(1, 2, P) + rep(2, 30, 4) + rep(1, 2, P) + rep(2, 3, 4) + rep(1, 2, P) +
         rep(2, 3, 4) + rep(4, 4, P) +
         rep(3, 12, 4) + rep(1, 12, 8) + rep(3, 2, 4) + rep(1, 2, 8) +  // image 0
         rep(3, 12, 4) + rep(1, 12, 8) + rep(3, 2, 4) + rep(1, 2, 8),   // image 1
     ids(1, 14) + ids(28, 43) + ids(24, 27) + std::vector<int>{19, 22, 20, 23, 18, 21, 16, 17, 15}},
    {"no image", twoByTwo(0, 2, 2),
     rep(3, 0, P) + rep(4, 4, P) + rep(3, 2, P) + rep(1, 2, P) + rep(3, 0, P) + rep(1, 2, P) +
         rep(2, 30, 4) + rep(1, 2, P) + rep(2, 3, 4) + rep(1, 2, P) + rep(2, 3, 4) + rep(4, 0, P),
     ids(1, 14) + ids(24, 27) + std::vector<int>{19, 22, 20, 23, 18, 21, 16, 17, 15}},
    // nScale = floor(1 / 1) = 1: scale lists of 2.
    {"no filter", twoByTwo(2, 0, 1),
     rep(10, 0, P) + rep(1, 2, P) + rep(1, 2, P) + rep(1, 4, P) + rep(1, 2, P) + rep(1, 0, P) +
         rep(1, 1, P) + rep(1, 3, 4) + rep(1, 1, P) + rep(1, 3, 4) + rep(4, 0, P),
     ids(1, 14) + ids(20, 23) + std::vector<int>{17, 19, 16, 18, 15}},
};

TEST_P(StrokelearnMemory, EveryBlockIsFreedOnceInReleaseOrder) {
    for (const MemoryRow &row : kMemoryRows) {
        SCOPED_TRACE(row.name);
        Call c(row.setup);
        if (row.setup.nImage > 0 && row.setup.nFilter > 0) c.at(c.energy(0, 0), 3, 3) = 5;
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        if (row.setup.nImage > 0 && row.setup.nFilter > 0) {
            // Orientation 0 moves along x: (2, 3) is the first to reach (3, 3).
            EXPECT_EQ(r.printed, slfix::progressLine(1, 1, 2, 3, "2.500000"));
        }
        EXPECT_EQ(r.reclaimed, 0);
        EXPECT_EQ(r.badFrees, 0);
        std::vector<int> sorted = r.frees;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, ids(1, int(r.allocs.size()))) << "every block freed exactly once";

        if (!slfix::isBaseline(GetParam())) continue;
        Blocks got;
        for (const standin::Block &b : r.allocs) got.push_back({b.count, b.size});
        EXPECT_EQ(got, row.allocs);
        EXPECT_EQ(r.frees, row.frees);
    }
}

}  // namespace
