// strokelearn: explaining away, sketch stamping and reconstruction, seen
// through the call: the squares cut at the image border and corners, the
// pixelwise-maximum rule, and the grouping of the sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "strokelearn_fixture.h"

namespace {

using slfix::Call;
using slfix::CallSetup;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

uint64_t bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

class StrokelearnDrawing : public ::testing::TestWithParam<slfix::Impl> {};
STROKELEARN_INSTANTIATE(StrokelearnDrawing);

// ---- squares at the border ----------------------------------------------------

struct SquareRow {
    const char *name;
    int sx, sy;
    double h0, h1;
    int px, py;    // filter 0's energy peak: every image record is (px, py, 0)
    int selected;  // the selected filter: 0 where it has a candidate at the peak
};

// Two filters of one scale, L 0, orientShift 1: filter 0 has the only energy
// (5 at the peak). Filter 1, with h 0, has a candidate everywhere and reads
// filter 0 there, so near the border it is selected with the record
// (px, py, 0). The record is drawn with filter 0's square (half width h0) and
// explained away with half width h(f) + h0 from every filter f's maps.
const SquareRow kSquareRows[] = {
    {"top-left corner", 6, 7, 2, 0, 1, 1, 1},
    {"bottom-right corner", 6, 7, 2, 0, 6, 7, 1},
    {"top edge", 6, 7, 2, 0, 1, 4, 1},
    {"right edge", 6, 7, 2, 0, 3, 7, 1},
    {"interior: filter 0 itself is selected", 6, 7, 2, 0, 3, 4, 0},
    {"squares past every edge", 4, 4, 2, 0, 2, 2, 1},
    {"a = 0: only the position changes", 6, 7, 0, 0, 3, 4, 0},
};

// Kernel values tell the offset they belong to: element k of a kernel holds
// base + k. Maps: cosine 2 and sine 0.5 everywhere, so the coefficient pair is
// (c, s) = (2, 0.5), read before anything is written; every value is exact.
Call squareCall(const SquareRow &row) {
    CallSetup s;
    s.nFilter = 2;
    s.nOrient = 2;
    s.sx = row.sx;
    s.sy = row.sy;
    s.orientShift = 1;
    s.halfSize = {row.h0, row.h1};
    s.threshold = 1;
    s.sketchFill = -1;
    s.reconFill = 0.25;
    s.markedSketches = false;
    Call c(s);
    auto numbered = [](double *k, int a, double base) {
        Call::fillKernel(k, a, [&](int dx, int dy) { return base + (dy + a) * (2 * a + 1) + (dx + a); });
    };
    for (int f = 0; f < 2; ++f) {
        numbered(c.kernel(slfix::kSketchKernel, f), c.h(f), 10 * (f + 1));
        numbered(c.kernel(slfix::kCosKernel, f), c.h(f), 100);
        numbered(c.kernel(slfix::kSinKernel, f), c.h(f), 200);
        for (int fs = 0; fs < 2; ++fs) {
            const int a = c.pairHalf(fs, f);
            numbered(c.corr(slfix::kCorrCC, fs, f), a, 1000);
            numbered(c.corr(slfix::kCorrCS, fs, f), a, 2000);
            numbered(c.corr(slfix::kCorrSC, fs, f), a, 3000);
            numbered(c.corr(slfix::kCorrSS, fs, f), a, 4000);
        }
        c.fill(c.cosMap(0, f), 2);
        c.fill(c.sinMap(0, f), 0.5);
    }
    c.at(c.energy(0, 0), row.px, row.py) = 5;
    return c;
}

TEST_P(StrokelearnDrawing, SquaresAreCutToTheImage) {
    for (const SquareRow &row : kSquareRows) {
        SCOPED_TRACE(row.name);
        Call c = squareCall(row);
        std::vector<mxArray *> before = c.snapshot();
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        ASSERT_EQ(r.printed, slfix::progressLine(1, row.selected + 1, row.px, row.py, "5.000000"));

        const int hs = c.h(0);  // the record's filter
        const int hSel = c.h(row.selected);
        auto inside = [&](int x, int y, int a) {
            return std::abs(x - row.px) <= a && std::abs(y - row.py) <= a;
        };
        auto k = [&](int x, int y, int a) {
            return double((y - row.py + a) * (2 * a + 1) + (x - row.px + a));
        };
        for (int y = 1; y <= row.sy; ++y) {
            for (int x = 1; x <= row.sx; ++x) {
                SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y));
                // Template sketches: the selected filter at the template position.
                double tmpl = inside(x, y, hSel) ? 10 * (row.selected + 1) + k(x, y, hSel) : -1;
                EXPECT_EQ(c.at(c.commonSketch(), x, y), tmpl);
                EXPECT_EQ(c.at(c.scaleSketch(0), x, y), tmpl);
                // The image's sketches and reconstruction: the record's filter 0.
                double sk = inside(x, y, hs) ? 10 + k(x, y, hs) : -1;
                EXPECT_EQ(c.at(c.imageSketch(0), x, y), sk);
                EXPECT_EQ(c.at(c.imageScaleSketch(0, 0), x, y), sk);
                double rec = inside(x, y, hs)
                                 ? (0.5 * (200 + k(x, y, hs)) + 2 * (100 + k(x, y, hs))) + 0.25
                                 : 0.25;
                EXPECT_EQ(c.at(c.imageRecon(0), x, y), rec);
                for (int f = 0; f < 2; ++f) {
                    const int a = c.h(f) + hs;
                    if (!inside(x, y, a)) {
                        EXPECT_EQ(c.at(c.cosMap(0, f), x, y), 2) << "filter " << f;
                        EXPECT_EQ(c.at(c.sinMap(0, f), x, y), 0.5) << "filter " << f;
                        EXPECT_EQ(c.at(c.energy(0, f), x, y),
                                  c.at(standin::cell(before[slfix::kEnergyMap], f), x, y));
                        continue;
                    }
                    const double kk = k(x, y, a);
                    const double cosNew = 2 - (0.5 * (3000 + kk) + 2 * (1000 + kk));
                    const double sinNew = 0.5 - (0.5 * (4000 + kk) + 2 * (2000 + kk));
                    EXPECT_EQ(c.at(c.cosMap(0, f), x, y), cosNew) << "filter " << f;
                    EXPECT_EQ(c.at(c.sinMap(0, f), x, y), sinNew) << "filter " << f;
                    EXPECT_EQ(c.at(c.energy(0, f), x, y), sinNew * sinNew + cosNew * cosNew)
                        << "filter " << f;
                }
            }
        }
        // The other scale's sketches are not drawn into.
        EXPECT_TRUE(standin::sameBits(standin::cell(c.args[slfix::kScaleSketch], 1),
                                      standin::cell(before[slfix::kScaleSketch], 1)));
        EXPECT_TRUE(standin::sameBits(standin::cell(c.args[slfix::kImageScaleSketch], 1),
                                      standin::cell(before[slfix::kImageScaleSketch], 1)));
    }
}

// The top-left corner worked out by hand: filter 1 is selected at (1, 1); the
// record (1, 1, 0) has offset (0, 0) at element 12 of a 5x5 kernel and at
// element 40 of a 9x9 one.
TEST_P(StrokelearnDrawing, CornerValuesWorkedByHand) {
    Call c = squareCall(kSquareRows[0]);
    standin::Result r = c.run(GetParam());
    ASSERT_TRUE(r.returned) << r.errorText;
    EXPECT_EQ(c.at(c.commonSketch(), 1, 1), 20);  // filter 1, element 0
    EXPECT_EQ(c.at(c.commonSketch(), 2, 1), -1);
    EXPECT_EQ(c.at(c.imageSketch(0), 1, 1), 22);
    EXPECT_EQ(c.at(c.imageSketch(0), 3, 1), 24);
    EXPECT_EQ(c.at(c.imageSketch(0), 1, 3), 32);
    EXPECT_EQ(c.at(c.imageSketch(0), 3, 3), 34);
    EXPECT_EQ(c.at(c.imageSketch(0), 4, 1), -1);
    EXPECT_EQ(c.at(c.imageRecon(0), 1, 1), 330.25);  // (0.5 * 212 + 2 * 112) + 0.25
    // Filter 0, the record's own: 2 - (0.5 * 3040 + 2 * 1040), 0.5 - (0.5 * 4040 + 2 * 2040).
    EXPECT_EQ(c.at(c.cosMap(0, 0), 1, 1), -3598);
    EXPECT_EQ(c.at(c.sinMap(0, 0), 1, 1), -6099.5);
    EXPECT_EQ(c.at(c.energy(0, 0), 1, 1), 50149504.25);
    // Filter 1, after the record's filter, with the same (c, s) = (2, 0.5).
    EXPECT_EQ(c.at(c.cosMap(0, 1), 1, 1), -3528);
    EXPECT_EQ(c.at(c.sinMap(0, 1), 1, 1), -6029.5);
    EXPECT_EQ(c.at(c.energy(0, 1), 1, 1), 48801654.25);
    EXPECT_EQ(c.at(c.cosMap(0, 1), 4, 1), 2);  // beyond its square of half width 2
    EXPECT_EQ(c.at(c.energy(0, 0), 6, 7), 0);  // beyond filter 0's square of half width 4
}

// ---- the pixelwise maximum ----------------------------------------------------

struct MaxCase {
    const char *name;
    double image, kernel, result;
};

// Nine cases in one 3x3 stamp: case j sits at kernel element j, which is also
// image element j for a stamp centred at (2, 2) of a 3x3 image.
const MaxCase kMaxCases[9] = {
    {"a larger image value stays", 3, 2, 3},
    {"an equal value is replaced", 2, 2, 2},
    {"equal zeros: the kernel's -0 replaces +0", 0.0, -0.0, -0.0},
    {"a NaN image value takes the kernel value", kNaN, 2, 2},
    {"a NaN kernel value is written", 1, kNaN, kNaN},
    {"a smaller image value is replaced", -1, 2, 2},
    {"-inf in the kernel never wins", 5, -kInf, 5},
    {"-inf over -inf", -kInf, -kInf, -kInf},
    {"+inf in the image stays", kInf, 1, kInf},
};

TEST_P(StrokelearnDrawing, StampKeepsOnlyStrictlyLargerImageValues) {
    CallSetup s;
    s.nIso = 1;
    s.sx = s.sy = 3;
    s.halfSize = {1};  // the one candidate is (2, 2)
    s.threshold = 1;
    s.markedSketches = false;
    Call c(s);
    c.at(c.energy(0, 0), 2, 2) = 5;
    double *kernel = c.kernel(slfix::kSketchKernel, 0);
    double *targets[4] = {c.commonSketch(), c.scaleSketch(0), c.imageSketch(0),
                          c.imageScaleSketch(0, 0)};
    for (int j = 0; j < 9; ++j) {
        kernel[j] = kMaxCases[j].kernel;
        for (double *t : targets) t[j] = kMaxCases[j].image;
    }
    standin::Result r = c.run(GetParam());
    ASSERT_TRUE(r.returned) << r.errorText;
    for (double *t : targets)
        for (int j = 0; j < 9; ++j) {
            SCOPED_TRACE(kMaxCases[j].name);
            if (std::isnan(kMaxCases[j].result))
                EXPECT_TRUE(std::isnan(t[j]));
            else
                EXPECT_EQ(bits(t[j]), bits(kMaxCases[j].result)) << t[j];
        }
}

// ---- grouping of the sums -----------------------------------------------------

// Near 1e16 doubles are 2 apart, so adding or subtracting 1 + 1 one term at a
// time gives another result than the sum of the two products taken at once.
TEST_P(StrokelearnDrawing, ProductsAreSummedBeforeTheyMeetTheImage) {
    CallSetup s;
    s.nIso = 1;
    s.sx = s.sy = 3;
    s.halfSize = {1};
    s.threshold = 1;
    Call c(s);
    c.at(c.energy(0, 0), 2, 2) = 5;
    c.at(c.cosMap(0, 0), 2, 2) = 1;  // (c, s) = (1, 1)
    c.at(c.sinMap(0, 0), 2, 2) = 1;
    c.at(c.cosMap(0, 0), 1, 1) = 1e16;
    c.at(c.sinMap(0, 0), 1, 1) = 1e16;
    c.at(c.imageRecon(0), 1, 1) = 1e16;
    for (slfix::Arg list : {slfix::kCorrCC, slfix::kCorrCS, slfix::kCorrSC, slfix::kCorrSS})
        Call::fillKernel(c.corr(list, 0, 0), 2, [](int, int) { return 1.0; });
    for (slfix::Arg list : {slfix::kCosKernel, slfix::kSinKernel})
        Call::fillKernel(c.kernel(list, 0), 1, [](int, int) { return 1.0; });
    standin::Result r = c.run(GetParam());
    ASSERT_TRUE(r.returned) << r.errorText;
    EXPECT_EQ(c.at(c.imageRecon(0), 1, 1), 10000000000000002.0);  // (1 + 1) + 1e16
    EXPECT_EQ(c.at(c.imageRecon(0), 2, 2), 2.0);
    const double lowered = 9999999999999998.0;                     // 1e16 - (1 + 1)
    EXPECT_EQ(c.at(c.cosMap(0, 0), 1, 1), lowered);
    EXPECT_EQ(c.at(c.sinMap(0, 0), 1, 1), lowered);
    EXPECT_EQ(c.at(c.energy(0, 0), 1, 1), lowered * lowered + lowered * lowered);
    EXPECT_EQ(c.at(c.cosMap(0, 0), 2, 2), -1.0);
    EXPECT_EQ(c.at(c.energy(0, 0), 2, 2), 2.0);
    EXPECT_EQ(c.at(c.energy(0, 0), 3, 3), 8.0);  // (0 - 2)^2 + (0 - 2)^2
}

}  // namespace
