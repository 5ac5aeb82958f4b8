// The stand-in host itself: what the module tests rely on it to record.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "standin.h"

namespace {

// Small entries that exercise one host behaviour each.
extern "C" void allocThreeFreeTwo(int, mxArray *[], int, const mxArray *[]) {
    // Blocks get ids from 1 in request order, so a is 1, b is 2 and c is 3. Freeing b before a
    // makes the recorded list {2, 1}, which tells free order from allocation order, and c is left
    // for the host to reclaim.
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
    // Summing magnitudes keeps leftover positive and negative values from cancelling, so the sum
    // is 0 only if all 1000 elements are zero.
    for (int k = 0; k < 1000; ++k) sum += std::fabs(p[k]);
    mwSize dims[2] = {1, 1};
    plhs[0] = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);
    // The result has to leave through the output array, since p is freed before the entry returns.
    mxGetPr(plhs[0])[0] = sum;
    mxFree(p);
}

// Needs at least one input, because prhs[0] is read. Printing before raising the error lets the
// test check that earlier output survives.
extern "C" void printsAndFails(int, mxArray *[], int nrhs, const mxArray *prhs[]) {
    mexPrintf("n = %d, first = %.2f\n", nrhs, mxGetScalar(prhs[0]));
    mexErrMsgIdAndTxt("demo:failed", "argument %d was %s", 1, "wrong");
}

extern "C" void failsPlain(int, mxArray *[], int, const mxArray *[]) {
    mexErrMsgTxt("plain message");
}

// Two blocks and two arrays; prints what each request gave (0: null).
extern "C" void requestsAndPrints(int, mxArray *[], int, const mxArray *prhs[]) {
    const size_t n = size_t(mxGetScalar(prhs[0]));
    void *a = mxCalloc(n, 8);
    void *b = mxCalloc(1, 8);
    mwSize dims[3] = {n, 2, 1};
    mxArray *x = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
    mxArray *y = mxCreateNumericArray(3, dims, mxSINGLE_CLASS, mxREAL);
    // Reached only if no request ended the call, so empty output means one of the four did. The
    // digits stand for a, b, x and y in that order.
    mexPrintf("%d%d%d%d", a != nullptr, b != nullptr, x != nullptr, y != nullptr);
    mxFree(b);
    // In the rows where a request gives null, a or b can be null here. The test still expects
    // badFrees to be 0, so freeing null must not count as a bad free.
    mxFree(a);
}

// Callers must pass two inputs; the first is only a filler.
extern "C" void readsScalarOfSecond(int, mxArray *[], int, const mxArray *prhs[]) {
    mexPrintf("%g", mxGetScalar(prhs[1]));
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
    // Only the first free is listed under the block's id; the repeated one shows up in badFrees
    // alone.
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
    // The failed request is itself recorded: with failAt 2, allocs holds a and the failed b,
    // nothing has been freed, and a is reclaimed. With failAt 4 the three requests never reach the
    // failing one, so the call runs to its end.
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

TEST(Standin, FailedRequestsEndTheCallOrReturnNull) {
    // The call asks for 4 doubles (32 bytes), 1 double, a 4-by-2 double array
    // (64 bytes) and a 4-by-2 single one (32 bytes).
    struct Case {
        // Both positions count from 1, separately for blocks and for arrays; 0 makes no request
        // fail by position.
        int failAllocAt, failCreateAt;
        size_t maxRequestBytes;  // 0: the default
        bool returnsNull;
        bool allocFailed;
        const char *printed;
        // Counts attempts, including a failed one: failing the first array gives 1, while failing
        // a block earlier gives 0.
        int creates;
    };
    // With a limit of 40, the 32, 8 and 32 byte requests pass and the 64 byte one fails, hence
    // "1101". With 16 only the 8 byte block passes. A limit of 64 shows that a request equal to
    // the limit is granted.
    const Case cases[] = {
        {0, 0, 0, false, false, "1111", 2},
        {2, 0, 0, false, true, "", 0},
        {2, 0, 0, true, false, "1011", 2},
        {0, 1, 0, false, true, "", 1},
        {0, 2, 0, true, false, "1110", 2},
        // Requests above maxRequestBytes fail too.
        {0, 0, 40, true, false, "1101", 2},
        {0, 0, 16, true, false, "0100", 2},
        {0, 0, 16, false, true, "", 0},
        {0, 0, 64, false, false, "1111", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.failAllocAt) + ", " + std::to_string(c.failCreateAt) + ", " +
                     std::to_string(c.maxRequestBytes) + (c.returnsNull ? ", null" : ""));
        standin::Options opt;
        opt.failAllocAt = c.failAllocAt;
        opt.failCreateAt = c.failCreateAt;
        if (c.maxRequestBytes) opt.maxRequestBytes = c.maxRequestBytes;
        opt.failureReturnsNull = c.returnsNull;
        standin::Result r = standin::call(requestsAndPrints, 0, {standin::newScalar(4)}, opt);
        EXPECT_EQ(r.allocFailed, c.allocFailed);
        EXPECT_EQ(r.returned, !c.allocFailed);
        // A failed allocation ends the call through allocFailed and must not be reported as a
        // raised error.
        EXPECT_FALSE(r.errored);
        EXPECT_EQ(r.printed, c.printed);
        EXPECT_EQ(r.creates, c.creates);
        EXPECT_EQ(r.badFrees, 0);
    }
}

// Octave raises an error without identifier for the value of an array that
// has none; outside a call (a test reading its own arrays) it is 0.
TEST(Standin, ScalarOfAnArrayWithNoNumberEndsTheCall) {
    // The first three classes hold no numeric value at all; the last two could, but have zero
    // elements.
    mxArray *const noNumber[] = {standin::newCell(1, 1), standin::newOfClass(mxSTRUCT_CLASS, 1, 1),
                                 standin::newOfClass(mxFUNCTION_CLASS, 1, 1),
                                 standin::newDouble(0, 0), standin::newOfClass(mxLOGICAL_CLASS, 1, 0)};
    for (mxArray *a : noNumber) {
        standin::Result r = standin::call(readsScalarOfSecond, 0, {standin::newScalar(1), a});
        EXPECT_TRUE(r.errored);
        EXPECT_EQ(r.errorId, "");
        // The value is fetched before mexPrintf runs, so empty output shows that mxGetScalar
        // itself ended the call.
        EXPECT_EQ(r.printed, "");
        EXPECT_EQ(mxGetScalar(a), 0.0);
    }
    mxArray *logical = standin::newOfClass(mxLOGICAL_CLASS, 1, 1);  // zero-filled: false
    // A single false element does have a value, so the call prints 0 instead of failing.
    EXPECT_EQ(standin::call(readsScalarOfSecond, 0, {standin::newScalar(1), logical}).printed, "0");
}

TEST(Standin, PartialViewsShareStorageFromTheirOffset) {
    mxArray *a = standin::newDouble(1, 4, {1, 2, 3, 4});
    // Offset 2 with 2 rows and 1 column, so the view covers the elements 3 and 4.
    mxArray *v = standin::newSharedView(a, 2, 2, 1);
    EXPECT_EQ(mxGetPr(v), mxGetPr(a) + 2);
    EXPECT_EQ(standin::rows(v), 2u);
    EXPECT_EQ(standin::cols(v), 1u);
    EXPECT_EQ(mxGetNumberOfElements(v), 2u);
    // Offset 3 plus 1 * 2 elements would end at 5, past the 4 that a has.
    EXPECT_THROW(standin::newSharedView(a, 3, 1, 2), std::out_of_range);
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
    // This write goes through a, so it shows in both cells of c, while the copy keeps its 4s
    // because clone duplicated the storage.
    standin::doubles(a)[3] = -0.0;
    EXPECT_FALSE(standin::sameBits(c, copy));  // -0 differs from 4 ...
    standin::doubles(standin::cell(copy, 0))[3] = 0.0;
    // Cell 1 now matches c, so the mismatch rests on the sign of zero in cell 0, which == would
    // not notice. It also needs the copy's two cells to have separate storage; otherwise this
    // write would turn cell 0 into -0 too.
    standin::doubles(standin::cell(copy, 1))[3] = -0.0;
    EXPECT_FALSE(standin::sameBits(c, copy));  // ... and +0 from -0, bit for bit
}

}  // namespace
