// sketchmtimes.cpp - entry of the sketchmtimes module.
//
//   C = sketchmtimes(A, B)
//
// A * B with every element summed in one fixed order (core/mtimes.h), for the
// front end's read-out, whose results must not depend on the BLAS, its
// threads or how many rows are scored at once. The caller's arrays are only
// read. Large products are split by rows over the call's threads
// (OMP_NUM_THREADS, as the other modules): each element is still summed by
// one thread in its one order, so the thread count changes no bit.
#include <algorithm>
#include <cstdint>

#include "mexhost.h"
#include "core/mtimes.h"
#include "glue/glue.h"

namespace {

enum { IN_A = 0, IN_B, IN_END };
const char *const kRole[IN_END] = {"A", "B"};
const char *const kBadId = "sketchmtimes:badArgument";
// Counts and the result's bytes stay far inside size_t and the hosts' limits.
const double kElementLimit = 2147483648.0;  // 2^31
// Below this many multiplies a second thread costs more than it saves.
const double kThreadedWork = 4.0e6;
// Rows per task: a multiple of the product's row tile.
const size_t kTaskRows = 96;

void checkMatrix(const mxArray *a, int k) {
    if (!strokeglue::isRealDouble(a))
        mexErrMsgIdAndTxt(kBadId, "argument %d (%s) must be a real, full double matrix", k + 1,
                          kRole[k]);
    if (double(mxGetM(a)) * double(mxGetN(a)) != double(mxGetNumberOfElements(a)))
        mexErrMsgIdAndTxt(kBadId, "argument %d (%s) must be a matrix (2 dimensions)", k + 1,
                          kRole[k]);
}

void multiply(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nrhs != IN_END)
        mexErrMsgIdAndTxt("sketchmtimes:badArgumentCount",
                          "expected 2 input arguments (A, B); got %d", nrhs);
    if (nlhs > 1)
        mexErrMsgIdAndTxt("sketchmtimes:badArgumentCount",
                          "expected at most 1 output argument; got %d", nlhs);
    checkMatrix(prhs[IN_A], IN_A);
    checkMatrix(prhs[IN_B], IN_B);
    const size_t M = mxGetM(prhs[IN_A]), K = mxGetN(prhs[IN_A]);
    const size_t K2 = mxGetM(prhs[IN_B]), N = mxGetN(prhs[IN_B]);
    if (K != K2)
        mexErrMsgIdAndTxt(kBadId,
                          "A has %llu columns but B has %llu rows: the inner sizes must agree",
                          (unsigned long long)K, (unsigned long long)K2);
    if (double(M) * double(N) >= kElementLimit)
        mexErrMsgIdAndTxt(kBadId, "the product would have %llu-by-%llu elements (at most 2^31 - 1)",
                          (unsigned long long)M, (unsigned long long)N);
    mwSize dims[2] = {mwSize(M), mwSize(N)};
    mxArray *out = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);
    if (!out) mexErrMsgIdAndTxt("sketchmtimes:outOfMemory", "no memory for the %llu-by-%llu result",
                                (unsigned long long)M, (unsigned long long)N);
    plhs[0] = out;
    if (M == 0 || N == 0) return;
    const double *A = mxGetPr(prhs[IN_A]), *B = mxGetPr(prhs[IN_B]);
    double *C = mxGetPr(out);
    const size_t tasks = (M + kTaskRows - 1) / kTaskRows;
    const int threads = double(M) * double(K) * double(N) < kThreadedWork
                            ? 1
                            : int(std::min<size_t>(size_t(strokeglue::callThreads()), tasks));
    if (threads <= 1) {
        strokecore::fixedOrderProduct(A, B, C, M, K, N);
        return;
    }
    strokeglue::runTasks(threads, int(tasks), [&](int task, int) {
        const size_t first = size_t(task) * kTaskRows;
        strokecore::fixedOrderProductRows(A, B, C, M, K, N, first, std::min(M, first + kTaskRows));
    });
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    multiply(nlhs, plhs, nrhs, prhs);
}
