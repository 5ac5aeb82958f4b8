// The stand-in host itself: what the module tests rely on it to record.
#include <gtest/gtest.h>

#include <cmath>

#include "standin.h"

namespace {

// Small entries that exercise one host behaviour each.
extern "C" void allocThreeFreeTwo(int, mxArray *[], int, const mxArray *[]) {
    void *a = mxCalloc(3, 8);
    void *b = mxCalloc(5, 4);
    double *c = static_cast<double *>(mxCalloc(2, 8));
    c[0] = 1.0;
    mxFree(b);
    mxFree(a);
}

extern "C" void freeTwice(int, mxArray *[], int, const mxArray *[]) {
    void *a = mxCalloc(1, 8);
    mxFree(a);
    mxFree(a);
}

extern "C" void readsZeroFilled(int, mxArray *plhs[], int, const mxArray *[]) {
    double *p = static_cast<double *>(mxCalloc(1000, 8));
    double sum = 0.0;
    for (int k = 0; k < 1000; ++k) sum += std::fabs(p[k]);
    mwSize dims[2] = {1, 1};
    plhs[0] = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);
    mxGetPr(plhs[0])[0] = sum;
    mxFree(p);
}

extern "C" void printsAndFails(int, mxArray *[], int nrhs, const mxArray *prhs[]) {
    mexPrintf("n = %d, first = %.2f\n", nrhs, mxGetScalar(prhs[0]));
    mexErrMsgIdAndTxt("demo:failed", "argument %d was %s", 1, "wrong");
}

extern "C" void failsPlain(int, mxArray *[], int, const mxArray *[]) {
    mexErrMsgTxt("plain message");
}

TEST(Standin, RecordsAllocationsFreesAndReclaims) {
    standin::Result r = standin::call(allocThreeFreeTwo, 0, {});
    ASSERT_TRUE(r.returned);
    ASSERT_EQ(r.allocs.size(), 3u);
    EXPECT_EQ(r.allocs[1].id, 2);
    EXPECT_EQ(r.allocs[1].count, 5u);
    EXPECT_EQ(r.allocs[1].size, 4u);
    EXPECT_EQ(r.frees, (std::vector<int>{2, 1}));
    EXPECT_EQ(r.reclaimed, 1);
    EXPECT_EQ(r.badFrees, 0);
}

TEST(Standin, CountsASecondFreeOfOneBlock) {
    standin::Result r = standin::call(freeTwice, 0, {});
    EXPECT_EQ(r.frees, (std::vector<int>{1}));
    EXPECT_EQ(r.badFrees, 1);
}

TEST(Standin, CallocIsZeroFilled) {
    standin::Result r = standin::call(readsZeroFilled, 1, {});
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(standin::doubles(r.outputs[0])[0], 0.0);
}

TEST(Standin, FailingAllocationEndsTheCallAndReclaims) {
    struct Case { int failAt; size_t allocs; std::vector<int> frees; int reclaimed; };
    const Case cases[] = {{1, 1, {}, 0}, {2, 2, {}, 1}, {3, 3, {}, 2}, {4, 3, {2, 1}, 1}};
    for (const Case &c : cases) {
        standin::Options opt;
        opt.failAllocAt = c.failAt;
        standin::Result r = standin::call(allocThreeFreeTwo, 0, {}, opt);
        SCOPED_TRACE(c.failAt);
        EXPECT_EQ(r.allocFailed, c.failAt <= 3);
        EXPECT_EQ(r.returned, c.failAt > 3);
        EXPECT_EQ(r.allocs.size(), c.allocs);
        EXPECT_EQ(r.frees, c.frees);
        EXPECT_EQ(r.reclaimed, c.reclaimed);
    }
}

TEST(Standin, ErrorsEndTheCallWithIdAndTextAndKeepPrintedOutput) {
    standin::Result r = standin::call(printsAndFails, 0, {standin::newScalar(2.5)});
    EXPECT_FALSE(r.returned);
    EXPECT_TRUE(r.errored);
    EXPECT_EQ(r.errorId, "demo:failed");
    EXPECT_EQ(r.errorText, "argument 1 was wrong");
    EXPECT_EQ(r.printed, "n = 1, first = 2.50\n");

    r = standin::call(failsPlain, 0, {});
    EXPECT_TRUE(r.errored);
    EXPECT_EQ(r.errorId, "");
    EXPECT_EQ(r.errorText, "plain message");
}

TEST(Standin, SharedViewsAndSharedCellsShareStorage) {
    mxArray *a = standin::newDouble(2, 2, {1, 2, 3, 4});
    mxArray *v = standin::newSharedView(a);
    EXPECT_EQ(mxGetPr(a), mxGetPr(v));
    mxArray *c = standin::newCell(1, 2);
    standin::setCell(c, 0, a);
    standin::setCell(c, 1, a);
    EXPECT_EQ(mxGetPr(mxGetCell(c, 0)), mxGetPr(mxGetCell(c, 1)));
    mxArray *copy = standin::clone(c);
    EXPECT_TRUE(standin::sameBits(c, copy));
    standin::doubles(a)[3] = -0.0;
    EXPECT_FALSE(standin::sameBits(c, copy));  // -0 differs from 4 ...
    standin::doubles(standin::cell(copy, 0))[3] = 0.0;
    standin::doubles(standin::cell(copy, 1))[3] = -0.0;
    EXPECT_FALSE(standin::sameBits(c, copy));  // ... and +0 from -0, bit for bit
}

}  // namespace
