// strokelearn: how the entry binds its 32 arguments (rounding, the two
// arguments without effect, the scale lists), what it returns (the output
// arrays and count, and at most one output argument: the responses) and what
// it prints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "random_case.h"
#include "strokelearn_fixture.h"

namespace {

using slfix::Arg;
using slfix::Call;
using slfix::CallSetup;
using slfix::Stamp;

class StrokelearnEntry : public ::testing::TestWithParam<slfix::Impl> {};
STROKELEARN_INSTANTIATE(StrokelearnEntry);

// ---- rounding of integer arguments -----------------------------------------------

struct RoundRow {
    const char *name;
    Arg arg;
    double value;
    Arg arg2;  // a second integer argument set for the case, or kArgCount
    double value2;
    int peakFilter;
    int filter, x, y;  // the selected element (filter 1-based; 0: none)
    const char *average;
    bool outsideLimits;
};

const Arg kNone = slfix::kArgCount;

// Three images with one energy peak each at (9, 9), of 3, 6 and 9, in filter
// peakFilter of three positional filters; L 2 in a 16x16 image. The first
// candidate whose search reaches the peak is selected: (9 - L, 9 - L) for a
// positional search, (9 - L, 9) for an oriented one (nOrient 1: along x).
const RoundRow kRoundRows[] = {
    {"locShift 3.5 binds 4", slfix::kLocShift, 3.5, kNone, 0, 0, 1, 5, 5, "6.000000", false},
    {"locShift 2.5 binds 3", slfix::kLocShift, 2.5, kNone, 0, 0, 1, 6, 6, "6.000000", false},
    {"locShift 2.4999 binds 2", slfix::kLocShift, 2.4999, kNone, 0, 0, 1, 7, 7, "6.000000", false},
    {"locShift -0.5 binds 0", slfix::kLocShift, -0.5, kNone, 0, 0, 1, 9, 9, "6.000000", false},
    {"nImage 2.5 binds 3", slfix::kNImage, 2.5, kNone, 0, 0, 1, 7, 7, "6.000000", false},
    {"nImage 2.4999 binds 2", slfix::kNImage, 2.4999, kNone, 0, 0, 1, 7, 7, "4.500000", false},
    {"nFilter 2.5 binds 3", slfix::kNFilter, 2.5, slfix::kNIso, 2, 2, 3, 7, 7, "6.000000", false},
    {"nFilter 2.4999 binds 2", slfix::kNFilter, 2.4999, slfix::kNIso, 2, 2, 0, 0, 0, "", false},
    {"nIso 2.5 binds 3: filter 0 positional", slfix::kNIso, 2.5, kNone, 0, 0, 1, 7, 7, "6.000000",
     false},
    {"nIso 2.4999 binds 2: filter 0 oriented", slfix::kNIso, 2.4999, kNone, 0, 0, 1, 7, 9,
     "6.000000", false},
    {"nIso -0.5 binds 0", slfix::kNIso, -0.5, kNone, 0, 0, 1, 7, 9, "6.000000", false},
    {"nIso 3.5 binds 4, beyond nFilter: all positional", slfix::kNIso, 3.5, kNone, 0, 0, 1, 7, 7,
     "6.000000", true},
    {"orientShift -0.5 binds 0", slfix::kOrientShift, -0.5, slfix::kNIso, 0, 0, 1, 7, 9,
     "6.000000", false},
    // -1: the oriented search has no orientation to read and takes no value.
    {"orientShift -1.5 binds -1", slfix::kOrientShift, -1.5, slfix::kNIso, 0, 0, 0, 0, 0, "",
     true},
};

TEST_P(StrokelearnEntry, IntegerArgumentsRoundHalfUp) {
    for (const RoundRow &row : kRoundRows) {
        SCOPED_TRACE(row.name);
        CallSetup s;
        s.nImage = 3;
        s.nFilter = 3;
        s.nIso = 3;
        s.sx = s.sy = 16;
        s.locShift = 2;
        s.threshold = 1;
        Call c(s);
        for (int i = 0; i < 3; ++i) c.at(c.energy(i, row.peakFilter), 9, 9) = 3.0 * (i + 1);
        c.setScalar(row.arg, row.value);
        if (row.arg2 != kNone) c.setScalar(row.arg2, row.value2);
        std::vector<mxArray *> before = c.snapshot();
        standin::Result r = c.run(GetParam());
        if (row.outsideLimits && slfix::rejectedCleanly(GetParam(), r, c, before)) continue;
        ASSERT_TRUE(r.returned) << r.errorText;
        if (row.filter == 0) {
            EXPECT_EQ(r.printed, "");
            EXPECT_EQ(c.out(slfix::kOutCount)[0], 0);
        } else {
            EXPECT_EQ(r.printed, slfix::progressLine(1, row.filter, row.x, row.y, row.average));
        }
    }
}

struct HalfRow {
    double halfSize;
    int h;
    bool outsideLimits;  // a half size below 0
};

const HalfRow kHalfRows[] = {{2.5, 3, false}, {2.4999, 2, false}, {3.5, 4, false}, {-0.5, 0, true}};

// The half size decides the stamped square: a sketch kernel of ones over
// (2h + 1)^2 positions around the selected (6, 6).
TEST_P(StrokelearnEntry, HalfSizesRoundHalfUp) {
    for (const HalfRow &row : kHalfRows) {
        SCOPED_TRACE("halfSize " + std::to_string(row.halfSize));
        CallSetup s;
        s.nIso = 1;
        s.sx = s.sy = 11;
        s.halfSize = {row.halfSize};
        s.threshold = 1;
        s.markedSketches = false;
        Call c(s);
        ASSERT_EQ(c.h(0), row.h);
        Call::fillKernel(c.kernel(slfix::kSketchKernel, 0), row.h, [](int, int) { return 1.0; });
        c.at(c.energy(0, 0), 6, 6) = 5;
        std::vector<mxArray *> before = c.snapshot();
        standin::Result r = c.run(GetParam());
        if (row.outsideLimits && slfix::rejectedCleanly(GetParam(), r, c, before)) continue;
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.printed, slfix::progressLine(1, 1, 6, 6, "5.000000"));
        std::vector<Stamp> st = c.stamps(c.commonSketch());
        EXPECT_EQ(st.size(), size_t((2 * row.h + 1) * (2 * row.h + 1)));
        for (const Stamp &p : st) {
            EXPECT_LE(std::abs(p.x - 6), row.h);
            EXPECT_LE(std::abs(p.y - 6), row.h);
        }
    }
}

// ---- arguments 26 and 27, output arguments -----------------------------------------

// A call with several selections over varied data: two images, one scale of
// four orientations and one positional filter.
std::vector<mxArray *> variedCase() {
    strokecase::Params p;
    p.halfSize = {1, 1, 1, 1, 2};
    p.maxElements = 4;
    p.threshold = 0.3;
    strokecase::Rng rng(7);
    return strokecase::build(p, rng);
}

// Everything a call writes or prints, compared bit for bit with a reference run.
void expectSameResults(const std::vector<mxArray *> &got, const standin::Result &r,
                       const std::vector<mxArray *> &want, const standin::Result &ref) {
    EXPECT_EQ(r.printed, ref.printed);
    for (int a = 0; a < slfix::kArgCount; ++a) {
        if (a == slfix::kUnused26 || a == slfix::kUnused27) continue;
        EXPECT_TRUE(standin::sameBits(got[size_t(a)], want[size_t(a)])) << "argument " << a + 1;
    }
}

TEST_P(StrokelearnEntry, Arguments26And27HaveNoEffect) {
    std::vector<mxArray *> ref = variedCase();
    standin::Result refResult = standin::call(GetParam().entry, 0, ref);
    ASSERT_TRUE(refResult.returned) << refResult.errorText;
    ASSERT_GE(standin::doubles(ref[slfix::kOutCount])[0], 2);  // a call worth comparing

    mxArray *int32s = standin::newOfClass(mxINT32_CLASS, 2, 3);
    static_cast<int32_t *>(mxGetData(int32s))[0] = -4;
    const std::pair<mxArray *, mxArray *> variants[] = {
        {standin::newScalar(std::numeric_limits<double>::quiet_NaN()),
         standin::newScalar(std::numeric_limits<double>::infinity())},
        {standin::newScalar(-1e300), standin::newScalar(7.5)},
        {standin::newDouble(2, 2, {1, 2, 3, 4}), int32s},
        {standin::newSingle(1, 1, {2.5f}), standin::newScalar(0)},
    };
    int n = 0;
    for (const auto &v : variants) {
        SCOPED_TRACE("variant " + std::to_string(n++));
        std::vector<mxArray *> args = variedCase();
        args[slfix::kUnused26] = v.first;
        args[slfix::kUnused27] = v.second;
        standin::Result r = standin::call(GetParam().entry, 0, args);
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.reclaimed, 0);
        expectSameResults(args, r, ref, refResult);
    }
}

// The baseline ignores the outputs asked for; the shipped module refuses a
// call that asks for more than its one output before it writes anything,
// since the host would report the missing outputs only after the caller's
// arrays had been written.
TEST_P(StrokelearnEntry, NoOutputArgumentIsCreated) {
    std::vector<mxArray *> ref = variedCase();
    standin::Result refResult = standin::call(GetParam().entry, 0, ref);
    ASSERT_TRUE(refResult.returned) << refResult.errorText;
    for (int nlhs : {2, 3}) {
        SCOPED_TRACE("nlhs " + std::to_string(nlhs));
        std::vector<mxArray *> args = variedCase();
        standin::Result r = standin::call(GetParam().entry, nlhs, args);
        ASSERT_EQ(r.outputs.size(), size_t(nlhs));
        for (mxArray *o : r.outputs) EXPECT_EQ(o, nullptr);
        if (!slfix::isBaseline(GetParam())) {
            EXPECT_EQ(r.errorId, "strokelearn:noOutputs");
            EXPECT_TRUE(r.allocs.empty() && r.printed.empty());
            std::vector<mxArray *> untouched = variedCase();
            for (size_t k = 0; k < args.size(); ++k)
                EXPECT_TRUE(standin::sameBits(args[k], untouched[k])) << "argument " << k + 1;
            continue;
        }
        ASSERT_TRUE(r.returned) << r.errorText;
        ASSERT_EQ(r.outputs.size(), size_t(nlhs));
        for (mxArray *o : r.outputs) EXPECT_EQ(o, nullptr);
        expectSameResults(args, r, ref, refResult);
    }
}

// The one output of the shipped module: the count-by-1 average responses,
// whole; the progress lines print them to six decimals, and the in-place
// results and lines are those of a call without it. The baseline creates none.
TEST_P(StrokelearnEntry, OneOutputHoldsTheResponses) {
    std::vector<mxArray *> ref = variedCase();
    standin::Result refResult = standin::call(GetParam().entry, 0, ref);
    ASSERT_TRUE(refResult.returned) << refResult.errorText;
    std::vector<mxArray *> args = variedCase();
    standin::Result r = standin::call(GetParam().entry, 1, args);
    ASSERT_TRUE(r.returned) << r.errorText;
    expectSameResults(args, r, ref, refResult);
    EXPECT_EQ(r.reclaimed, 0);
    ASSERT_EQ(r.outputs.size(), size_t(1));
    if (slfix::isBaseline(GetParam())) {
        EXPECT_EQ(r.outputs[0], nullptr);
        return;
    }
    const mxArray *out = r.outputs[0];
    ASSERT_NE(out, nullptr);
    const size_t count = size_t(standin::doubles(args[slfix::kOutCount])[0]);
    ASSERT_GE(count, size_t(2));
    EXPECT_EQ(standin::classOf(out), mxDOUBLE_CLASS);
    EXPECT_EQ(standin::dimsOf(out), (std::vector<size_t>{count, 1}));
    std::string lines;
    const double *filter = standin::doubles(args[slfix::kOutFilter]);
    const double *x = standin::doubles(args[slfix::kOutX]);
    const double *y = standin::doubles(args[slfix::kOutY]);
    bool fractional = false;
    for (size_t k = 0; k < count; ++k) {
        const double v = standin::doubles(out)[k];
        char line[256];
        std::snprintf(line, sizeof line,
                      "No. %d:  (filter = %d   x = %d   y = %d) --> average response = %f\n",
                      int(k + 1), int(filter[k]), int(x[k]), int(y[k]), v);
        lines += line;
        fractional = fractional || v * 1e6 != std::floor(v * 1e6);
    }
    EXPECT_EQ(lines, r.printed);
    EXPECT_TRUE(fractional) << "the responses look rounded to six decimals";
}

// ---- the scale lists ----------------------------------------------------------------

struct ScaleRow {
    int nFilter, nOrient, nIso;
    int target;  // a positional filter of scale 1 with the only energy
    int nScale;  // floor((nFilter + 1) / nOrient)
};

const ScaleRow kScaleRows[] = {{15, 8, 7, 14, 2}, {14, 8, 6, 13, 1}, {17, 16, 1, 16, 1}};

// Each image's per-scale sketch of scale 1 is element i * (nScale + 1) + 1 of
// argument 21; the template's is element 1 of argument 19. Nothing else is drawn.
TEST_P(StrokelearnEntry, ScaleListsHoldNScalePlusOneImages) {
    for (const ScaleRow &row : kScaleRows) {
        SCOPED_TRACE("nFilter " + std::to_string(row.nFilter) + " nOrient " +
                     std::to_string(row.nOrient));
        CallSetup s;
        s.nImage = 2;
        s.nFilter = row.nFilter;
        s.nOrient = row.nOrient;
        s.nIso = row.nIso;
        s.sx = s.sy = 4;
        s.threshold = 1;
        Call c(s);
        ASSERT_EQ(c.nScale, row.nScale);
        for (int i = 0; i < 2; ++i) c.at(c.energy(i, row.target), 3, 3) = 5;
        standin::Result r = c.run(GetParam());
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(r.printed, slfix::progressLine(1, row.target + 1, 3, 3, "5.000000"));
        const std::vector<Stamp> drawn = {{3, 3, 100.0 + row.target}};
        for (int sc = 0; sc <= row.nScale; ++sc) {
            SCOPED_TRACE("scale " + std::to_string(sc));
            EXPECT_EQ(c.stamps(c.scaleSketch(sc)), sc == 1 ? drawn : std::vector<Stamp>{});
            for (int i = 0; i < 2; ++i) {
                double *cellImage =
                    standin::doubles(standin::cell(c.args[slfix::kImageScaleSketch],
                                                   i * (row.nScale + 1) + sc));
                EXPECT_EQ(c.stamps(cellImage), sc == 1 ? drawn : std::vector<Stamp>{})
                    << "image " << i;
            }
        }
        if (slfix::isBaseline(GetParam())) {
            EXPECT_EQ(r.allocs[10].count, size_t(row.nScale + 1));        // scaleSketch table
            EXPECT_EQ(r.allocs[12].count, size_t(2 * (row.nScale + 1)));  // imageScaleSketch
        }
    }
}

// ---- progress lines and the output arrays ----------------------------------------------

// Three positional filters with one position each worth selecting; explaining an
// element away (kernels 0, maps 0) clears the energies at its position only, so
// the three are selected in order of their averages: 9 / 2, 4.5 / 2, 3 / 2.
TEST_P(StrokelearnEntry, ProgressLinesAndOutputArrays) {
    CallSetup s;
    s.nImage = 2;
    s.nFilter = 3;
    s.nIso = 3;
    s.sx = 3;
    s.sy = 4;
    s.threshold = 1;
    s.maxElements = 5;
    s.outLength = 6;
    Call c(s);
    c.at(c.energy(0, 2), 3, 4) = 7;
    c.at(c.energy(1, 2), 3, 4) = 2;
    c.at(c.energy(0, 1), 2, 1) = 4;
    c.at(c.energy(1, 1), 2, 1) = 0.5;
    c.at(c.energy(0, 0), 1, 2) = 1;
    c.at(c.energy(1, 0), 1, 2) = 2;
    standin::Result r = c.run(GetParam());
    ASSERT_TRUE(r.returned) << r.errorText;
    EXPECT_EQ(r.printed,
              "No. 1:  (filter = 3   x = 3   y = 4) --> average response = 4.500000\n"
              "No. 2:  (filter = 2   x = 2   y = 1) --> average response = 2.250000\n"
              "No. 3:  (filter = 1   x = 1   y = 2) --> average response = 1.500000\n");
    const double want[3][6] = {{3, 2, 1, -7, -7, -7}, {3, 2, 1, -7, -7, -7}, {4, 1, 2, -7, -7, -7}};
    const Arg outs[3] = {slfix::kOutFilter, slfix::kOutX, slfix::kOutY};
    for (int a = 0; a < 3; ++a)
        for (int n = 0; n < 6; ++n) EXPECT_EQ(c.out(outs[a])[n], want[a][n]) << a << " " << n;
    EXPECT_EQ(c.out(slfix::kOutCount)[0], 3);
}

}  // namespace
