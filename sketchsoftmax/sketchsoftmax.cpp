// sketchsoftmax.cpp - entry of the sketchsoftmax module.
//
//   [offset, scale, weights, bias] = sketchsoftmax(X, y, K, lambda, maxIter, start)
//
// The read-out's fit (core/softmax.h) in one call: the front end's optimiser
// made hundreds of small host calls per fit, most of its time. Every sum
// is taken in one fixed order, so the weights are the same bit for bit
// whatever the thread count (OMP_NUM_THREADS, as the other modules) or the
// machine. Everything is checked before anything is allocated; the caller's
// arrays are only read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "mexhost.h"
#include "core/memory.h"
#include "core/softmax.h"
#include "glue/glue.h"

namespace {

enum { IN_X = 0, IN_Y, IN_K, IN_LAMBDA, IN_MAXITER, IN_START, IN_END };
enum { OUT_OFFSET = 0, OUT_SCALE, OUT_WEIGHTS, OUT_BIAS, OUT_END };
const char *const kBadId = "sketchsoftmax:badArgument";
constexpr strokecore::Host kHost = strokeglue::fillHostFor("sketchsoftmax");
// Sizes stay far inside size_t and the hosts' limits.
const double kSizeLimit = 2147483647.0;  // 2^31 - 1

struct Call {
    const double *X = nullptr, *start = nullptr;
    const double *y = nullptr;
    size_t N = 0, D = 0, K = 0;
    double lambda = 0;
    int maxIter = 0;
};

bool allFinite(const double *a, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(a[i])) return false;
    return true;
}

bool check(int nlhs, int nrhs, const mxArray *prhs[], Call &c, strokeglue::Verdict &v) {
    using strokeglue::reject;
    if (nrhs != IN_END)
        return reject(v, "sketchsoftmax:badArgumentCount",
                      "expected 6 input arguments (X, y, K, lambda, maxIter, start); got %d", nrhs);
    if (nlhs > OUT_END)
        return reject(v, "sketchsoftmax:badArgumentCount",
                      "expected at most 4 output arguments; got %d", nlhs);
    const mxArray *X = prhs[IN_X];
    if (!strokeglue::isRealDouble(X) || mxGetNumberOfDimensions(X) != 2)
        return reject(v, kBadId, "argument 1 (X) must be a real, full double matrix");
    c.N = mxGetM(X);
    c.D = mxGetN(X);
    if (c.N < 1) return reject(v, kBadId, "argument 1 (X) must have at least one row");
    if (double(c.N) * double(c.D) > kSizeLimit)
        return reject(v, kBadId, "argument 1 (X) has %llu-by-%llu elements (at most 2^31 - 1)",
                      (unsigned long long)c.N, (unsigned long long)c.D);
    c.X = mxGetPr(X);
    if (!allFinite(c.X, c.N * c.D))
        return reject(v, kBadId, "argument 1 (X) must be finite (no NaN or Inf)");
    if (!strokeglue::isWholeScalar(prhs[IN_K], 1, kSizeLimit))
        return reject(v, kBadId, "argument 3 (K) must be a whole number of classes, at least 1");
    c.K = size_t(*mxGetPr(prhs[IN_K]));
    if ((double(c.D) + 1.0) * double(c.K) > kSizeLimit || double(c.N) * double(c.K) > kSizeLimit)
        return reject(v, kBadId, "%llu inputs and %llu classes are too many (weights or scores "
                      "of 2^31 elements or more)", (unsigned long long)c.D,
                      (unsigned long long)c.K);
    const mxArray *y = prhs[IN_Y];
    if (!strokeglue::isRealDouble(y) || mxGetNumberOfElements(y) != c.N ||
        (mxGetM(y) != 1 && mxGetN(y) != 1))
        return reject(v, kBadId, "argument 2 (y) must be a real double vector of %llu classes, "
                      "one per row of X", (unsigned long long)c.N);
    c.y = mxGetPr(y);
    for (size_t n = 0; n < c.N; ++n)
        if (!strokeglue::isWholeIn(c.y[n], 1, double(c.K)))
            return reject(v, kBadId, "argument 2 (y): element %llu is %s, not a class 1..%llu",
                          (unsigned long long)n + 1, strokeglue::numberText(c.y[n]).text,
                          (unsigned long long)c.K);
    const mxArray *lambda = prhs[IN_LAMBDA];
    if (!strokeglue::isRealDouble(lambda) || mxGetNumberOfElements(lambda) != 1 ||
        !(std::isfinite(*mxGetPr(lambda)) && *mxGetPr(lambda) >= 0))
        return reject(v, kBadId, "argument 4 (lambda) must be a finite number, at least 0");
    c.lambda = *mxGetPr(lambda);
    if (!strokeglue::isWholeScalar(prhs[IN_MAXITER], 0, kSizeLimit))
        return reject(v, kBadId, "argument 5 (maxIter) must be a whole number, at least 0");
    c.maxIter = int(*mxGetPr(prhs[IN_MAXITER]));
    const mxArray *start = prhs[IN_START];
    const size_t P = (c.D + 1) * c.K;
    if (!strokeglue::isRealDouble(start))
        return reject(v, kBadId, "argument 6 (start) must be [] or a real double vector");
    if (mxGetNumberOfElements(start) > 0) {
        if (mxGetNumberOfElements(start) != P || (mxGetM(start) != 1 && mxGetN(start) != 1))
            return reject(v, kBadId, "argument 6 (start) must be [] or a vector of (D + 1) * K = "
                          "%llu weights (the weights column by column, then the biases)",
                          (unsigned long long)P);
        c.start = mxGetPr(start);
        if (!allFinite(c.start, P))
            return reject(v, kBadId, "argument 6 (start) must be finite (no NaN or Inf)");
    }
    return true;
}

void fit(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    Call c;
    strokeglue::Verdict v;
    check(nlhs, nrhs, prhs, c, v);
    strokeglue::raiseIfRejected(v);
    const size_t P = (c.D + 1) * c.K;
    const double scratchDoubles = strokecore::softmaxScratchDoubles(c.N, c.D, c.K);
    // The fit's scratch and weights, the classes, and the results.
    const double bytes = (scratchDoubles + double(P)) * 8.0 + double(c.N) * 4.0 +
                         (2.0 * double(c.D) + double(P)) * 8.0;
    const double available = strokecore::availableMemory();
    if (bytes > available)
        mexErrMsgIdAndTxt("sketchsoftmax:outOfMemory",
                          "this fit needs %.0f bytes (%s: twice the inputs, standardised, and the "
                          "optimiser's pairs) but %.0f bytes (%s) are available: fit fewer rows or "
                          "inputs", bytes, strokecore::bytesText(bytes).text, available,
                          strokecore::bytesText(available).text);
    // The results first, then the scratch: a block the host cannot give ends
    // the call with no block of this call's still held (the arrays made, and
    // those not asked for, are the host's to destroy).
    const size_t rows[OUT_END] = {1, 1, c.D, 1}, cols[OUT_END] = {c.D, c.D, c.K, c.K};
    mxArray *out[OUT_END] = {};
    bool ok = true;
    for (int o = 0; o < OUT_END && ok; ++o) {
        const mwSize dims[2] = {mwSize(rows[o]), mwSize(cols[o])};
        ok = (out[o] = strokeglue::hostArray(2, dims, mxDOUBLE_CLASS)) != nullptr;
    }
    double *scratch = nullptr;
    uint32_t *classes = nullptr;
    if (ok)
        scratch = static_cast<double *>(kHost.calloc(kHost.context, size_t(scratchDoubles) + P,
                                                     sizeof(double)));
    if (scratch) classes = static_cast<uint32_t *>(kHost.calloc(kHost.context, c.N, sizeof(uint32_t)));
    if (!classes) {
        if (scratch) kHost.release(scratch);
        mexErrMsgIdAndTxt("sketchsoftmax:outOfMemory", "cannot allocate the %.0f bytes (%s) of this fit",
                          bytes, strokecore::bytesText(bytes).text);
    }
    for (size_t n = 0; n < c.N; ++n) classes[n] = uint32_t(c.y[n]) - 1;
    double *wAll = scratch + size_t(scratchDoubles);  // W(:), then b
    strokecore::SoftmaxProblem p{c.X, classes, c.N, c.D, c.K, c.lambda, c.maxIter, c.start};
    {
        // Products of fewer multiplies than this are not worth a second thread.
        const double work = double(c.N) * double(c.D) * double(c.K);
        const int threads = work < 4.0e6 ? 1 : strokeglue::callThreads();
        strokecore::WorkerPool pool(threads);
        strokecore::softmaxFit(p, mxGetPr(out[OUT_OFFSET]), mxGetPr(out[OUT_SCALE]), wAll, scratch,
                               &pool);
    }
    std::copy(wAll, wAll + c.D * c.K, mxGetPr(out[OUT_WEIGHTS]));
    std::copy(wAll + c.D * c.K, wAll + P, mxGetPr(out[OUT_BIAS]));
    kHost.release(classes);
    kHost.release(scratch);
    for (int o = 0; o < std::max(nlhs, 1); ++o) plhs[o] = out[o];
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    fit(nlhs, plhs, nrhs, prhs);
}
