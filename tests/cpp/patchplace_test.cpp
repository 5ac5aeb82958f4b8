// patchplace: placement, clipping, truncation, bit-exact copies, the class test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "standin.h"

namespace {

// One call and its expected result. The landing stated by hand checks the test's own placement
// formula as well as the module; pr = 0 means that nothing lands. cx counts canvas rows and cy
// columns. In "3x3 at corner" patch element (2, 2) lands on (1, 1), so only patch rows and columns
// 2 to 3 fit and landed is 4.
struct Placement {
    const char *name;
    int m, n;             // patch size
    double h, w, cx, cy;  // arguments 2..5, before truncation
    int rows, cols;       // canvas size after truncation
    int landed;           // how many patch elements land on the canvas
    // One landing stated by hand: patch element (pr, pc) on canvas (r, c), 1-based.
    int pr, pc, r, c;
};

// Every case: patch element (i, j) holds i + 100*j (1-based), so each landed
// value tells where it came from.
const Placement kPlacements[] = {
    {"3x3 at corner", 3, 3, 5, 5, 1, 1, 5, 5, 4, 2, 2, 1, 1},
    {"7x7 on 3x3", 7, 7, 3, 3, 2, 2, 3, 3, 9, 3, 3, 1, 1},
    {"centre outside", 2, 3, 4, 4, 0, 0, 4, 4, 1, 2, 3, 1, 1},
    {"nothing lands", 3, 3, 4, 4, -5, 2, 4, 4, 0, 0, 0, 0, 0},
    {"beyond far edge", 3, 3, 4, 4, 9, 9, 4, 4, 0, 0, 0, 0, 0},
    {"zero rows", 3, 3, 0, 4, 1, 1, 0, 4, 0, 0, 0, 0, 0},
    {"zero cols", 3, 3, 4, 0, 1, 1, 4, 0, 0, 0, 0, 0, 0},
    {"empty patch", 0, 3, 4, 4, 2, 2, 4, 4, 0, 0, 0, 0, 0},
    {"2x2 even", 2, 2, 6, 6, 3, 3, 6, 6, 4, 1, 1, 3, 3},
    {"4x4 even", 4, 4, 6, 6, 3, 3, 6, 6, 16, 2, 2, 3, 3},
    {"4x4 even far corner", 4, 4, 6, 6, 3, 3, 6, 6, 16, 4, 4, 5, 5},
    {"5x5 fills exactly", 5, 5, 5, 5, 3, 3, 5, 5, 25, 3, 3, 3, 3},
    {"1x1 inside", 1, 1, 4, 5, 4, 5, 4, 5, 1, 1, 1, 4, 5},
    {"1x1 outside", 1, 1, 4, 5, 5, 5, 4, 5, 0, 0, 0, 0, 0},
    {"truncated sizes", 3, 3, 4.9, 3.2, 2.6, 2.99, 4, 3, 9, 2, 2, 2, 2},
    {"-0.9 truncates to 0", 3, 3, 4, 4, -0.9, 1, 4, 4, 2, 3, 2, 1, 1},
    {"row vector patch", 1, 4, 3, 6, 2, 3, 3, 6, 4, 1, 2, 2, 3},
};

// Fills in column order, the layout of mxArray data, so element (2, 3) holds 302 and sits at index
// 1 + 2 * m. Values stay distinct while m is below 100, and floats hold them exactly.
std::vector<float> numbered(int m, int n) {
    std::vector<float> v(size_t(m) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) v[i + size_t(j) * m] = float((i + 1) + 100 * (j + 1));
    return v;
}

// Recomputes the whole canvas from the centre rule and compares every element, so a stray write
// outside the patch area fails as surely as a misplaced value.
TEST(Patchplace, PlacesClipsAndTruncates) {
    for (const Placement &p : kPlacements) {
        SCOPED_TRACE(p.name);
        mxArray *patch = standin::newSingle(p.m, p.n, numbered(p.m, p.n));
        standin::Result r = standin::call(
            patchplace_mexFunction, 1,
            {patch, standin::newScalar(p.h), standin::newScalar(p.w), standin::newScalar(p.cx),
             standin::newScalar(p.cy)});
        ASSERT_TRUE(r.returned) << r.errorText;
        mxArray *out = r.outputs[0];
        // Class and size are asserted before the data is read, because the loops below index the
        // canvas as floats by p.rows and p.cols.
        ASSERT_EQ(standin::classOf(out), mxSINGLE_CLASS);
        ASSERT_FALSE(standin::isComplex(out));
        ASSERT_EQ(standin::rows(out), size_t(p.rows));
        ASSERT_EQ(standin::cols(out), size_t(p.cols));
        const float *canvas = standin::singles(out);
        // The centre rule: patch element (ceil(M/2), ceil(N/2)) lands on (cx, cy).
        const int cx = int(std::trunc(p.cx)), cy = int(std::trunc(p.cy));
        int landed = 0;
        for (int j = 1; j <= p.cols; ++j) {
            for (int i = 1; i <= p.rows; ++i) {
                // Inverts the centre rule to find which patch element belongs at (i, j); (m + 1) /
                // 2 in integers is ceil(m / 2). For "-0.9 truncates to 0", cx is 0 and row 1 gives
                // 1 - 0 + 2 = 3, the last patch row. Row 2 gives 4, which is outside, so only two
                // elements of that row land.
                int pi = i - cx + (p.m + 1) / 2, pj = j - cy + (p.n + 1) / 2;
                bool inside = pi >= 1 && pi <= p.m && pj >= 1 && pj <= p.n;
                float want = inside ? float(pi + 100 * pj) : 0.0f;
                landed += inside;
                ASSERT_EQ(canvas[(i - 1) + size_t(j - 1) * p.rows], want) << i << "," << j;
            }
        }
        EXPECT_EQ(landed, p.landed);
        // Cases where nothing lands have no element to look up, and their zero indices would point
        // before the canvas.
        if (p.pr > 0) {
            EXPECT_EQ(canvas[(p.r - 1) + size_t(p.c - 1) * p.rows], float(p.pr + 100 * p.pc));
        }
        EXPECT_TRUE(r.allocs.empty());
        EXPECT_EQ(r.reclaimed, 0);
    }
}

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A 2x2 patch has its centre element at (1, 1), so centring it on (1, 1) of a 2x2 canvas covers
// the canvas exactly and index k is the same on both sides.
TEST(Patchplace, CopiesSpecialValuesBitForBit) {
    float nanPayload;
    // A quiet NaN with extra low bits set; a copy that replaced it by the default NaN would lose
    // them.
    uint32_t payload = 0x7fc01234u;
    std::memcpy(&nanPayload, &payload, 4);
    const std::vector<float> v = {nanPayload, std::numeric_limits<float>::infinity(), -0.0f,
                                  -std::numeric_limits<float>::infinity()};
    standin::Result r = standin::call(
        patchplace_mexFunction, 1,
        {standin::newSingle(2, 2, v), standin::newScalar(2), standin::newScalar(2),
         standin::newScalar(1), standin::newScalar(1)});
    ASSERT_TRUE(r.returned);
    const float *c = standin::singles(r.outputs[0]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(c[k]), bits(v[k])) << k;
}

// The extreme centres strain the index arithmetic: for cy = -2147483647, column 1 maps to 1 +
// 2147483647 + 2, which does not fit in 32 bits. A wrapped sum could land elements that belong far
// outside.
TEST(Patchplace, SizesAndCentresAtTheEndsOfTheirRange) {
    // {H, W, cx, cy}: every one lands nothing, and none is refused.
    const double cases[][4] = {{536870912.0, 0, 1, 1},      // 2^29 rows, no column
                               {0, 2147483647.0, 1, 1},     // the widest empty canvas
                               {4, 4, 2147483647.0, 1},     // centres at the 32-bit ends
                               {4, 4, 1, -2147483647.0},
                               {4, 4, 1073741824.0, 2}};
    for (const auto &c : cases) {
        // The sum serves as the label of the case; it differs for each row of the table.
        SCOPED_TRACE(c[0] + c[1] + c[2] + c[3]);
        standin::Result r = standin::call(
            patchplace_mexFunction, 1,
            {standin::newSingle(3, 3, numbered(3, 3)), standin::newScalar(c[0]),
             standin::newScalar(c[1]), standin::newScalar(c[2]), standin::newScalar(c[3])});
        ASSERT_TRUE(r.returned) << r.errorText;
        // An empty canvas must still keep its other dimension, so 0 by 2147483647 may not collapse
        // to 0 by 0.
        EXPECT_EQ(standin::rows(r.outputs[0]), size_t(c[0]));
        EXPECT_EQ(standin::cols(r.outputs[0]), size_t(c[1]));
        const float *p = standin::singles(r.outputs[0]);
        // The product is taken in double, so it cannot overflow an int; it is 0 for the empty
        // canvases and 16 for the rest.
        for (size_t k = 0; k < size_t(c[0] * c[1]); ++k) ASSERT_EQ(p[k], 0.0f);
    }
}

TEST(Patchplace, ComplexPatchPlacesItsRealPart) {
    standin::Result r = standin::call(
        patchplace_mexFunction, 1,
        {standin::newComplexSingle(1, 1, {7.5f}, {3.0f}), standin::newScalar(2),
         standin::newScalar(2), standin::newScalar(2), standin::newScalar(1)});
    ASSERT_TRUE(r.returned);
    EXPECT_FALSE(standin::isComplex(r.outputs[0]));
    const float *c = standin::singles(r.outputs[0]);
    // Row 2, column 1 of a 2x2 canvas is index 1 in column order.
    EXPECT_EQ(c[1], 7.5f);
    // The imaginary part, 3.0, would show up in this sum if it were written to another element.
    EXPECT_EQ(c[0] + c[2] + c[3], 0.0f);
}

TEST(Patchplace, RejectsAnyPatchThatIsNotSingleFirst) {
    const mxClassID classes[] = {mxDOUBLE_CLASS, mxINT32_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS,
                                 mxCELL_CLASS};
    for (mxClassID cls : classes) {
        // Even with a bad canvas size, the class test is the one that reports.
        standin::Result r = standin::call(
            patchplace_mexFunction, 1,
            {standin::newOfClass(cls, 2, 2), standin::newScalar(-3), standin::newScalar(2),
             standin::newScalar(1), standin::newScalar(1)});
        SCOPED_TRACE(int(cls));
        EXPECT_TRUE(r.errored);
        EXPECT_EQ(r.errorId, "patchplace:notSingle");
        EXPECT_EQ(r.errorText, "warning !! single precision required.");
        // The refusal has to come before anything is allocated, and the output slot stays null.
        EXPECT_TRUE(r.allocs.empty());
        EXPECT_EQ(r.outputs[0], nullptr);
    }
}

}  // namespace
