// patchplace.cpp - paste a single-precision patch into a zero canvas.
//
//   canvas = patchplace(patch, H, W, cx, cy)
//
// The patch's centre element (1-based row ceil(M/2), column ceil(N/2)) lands on
// canvas row cx, column cy; whatever falls outside the H-by-W canvas is dropped.
// Scalars are truncated toward zero. Values are copied as 32-bit words, so NaN
// payloads, infinities and negative zero pass unchanged.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mexhost.h"
#include "glue/glue.h"

namespace {

enum { IN_PATCH = 0, IN_ROWS, IN_COLS, IN_CX, IN_CY, IN_END };

const char *const kRole[IN_END] = {"patch", "canvas rows", "canvas columns",
                                   "centre row", "centre column"};

// Canvas element counts and byte counts stay below 2^31 with this bound.
const double kMaxCanvas = 536870912.0;  // 2^29
// Sizes and centres are 32-bit integers; a centre above the smallest one keeps
// cx - 1 a 32-bit integer too.
const double kInt32End = 2147483648.0;  // 2^31

// Reads scalar argument k and truncates it toward zero, after checking that the
// value lies in [lo, hi).
int32_t truncatedScalar(const mxArray *prhs[], int k, double lo, double hi) {
    const mxArray *a = prhs[k];
    if (!strokeglue::isNumericClass(mxGetClassID(a)) || mxIsComplex(a) || mxIsSparse(a) ||
        mxGetNumberOfElements(a) != 1)
        mexErrMsgIdAndTxt("patchplace:badArgument",
                          "argument %d (%s) must be a real numeric scalar", k + 1, kRole[k]);
    double v = std::trunc(mxGetScalar(a));
    if (!(v >= lo && v < hi))
        mexErrMsgIdAndTxt("patchplace:badArgument",
                          "argument %d (%s) must be finite and in [%.0f, %.0f); got %s", k + 1,
                          kRole[k], lo, hi, strokeglue::numberText(mxGetScalar(a)).text);
    return int32_t(v);
}

// Start row (or column) of the patch on the canvas, with the operation order
// and the single-precision steps of the placement rule. Truncated to 64 bits:
// a difference that leaves the 32-bit range (centres near 2^31) starts so far
// out that nothing lands, as a 32-bit truncation could not say.
int64_t startIndex(int32_t patchSize, int32_t centre) {
    float a = float(double(patchSize) * 0.5 - 1.0);
    float b = float(std::floor(double(a) + 0.5));
    return int64_t(float(centre - 1) - b);
}

// A host that cannot make the canvas either returns null or ends the call
// with its own error, which carries no identifier (Octave's does not); that
// error is caught (glue/glue.h), so the call ends with patchplace:outOfMemory either way.
mxArray *newCanvas(int32_t H, int32_t W) {
    const mwSize dims[2] = {mwSize(H), mwSize(W)};
    mxArray *out = strokeglue::hostArray(2, dims, mxSINGLE_CLASS);
    if (!out)
        mexErrMsgIdAndTxt("patchplace:outOfMemory",
                          "cannot allocate the %d-by-%d single canvas (%.0f bytes)", int(H),
                          int(W), double(H) * double(W) * 4.0);
    return out;
}

void placePatch(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nrhs != IN_END)
        mexErrMsgIdAndTxt("patchplace:badArgumentCount",
                          "expected 5 input arguments (patch, H, W, cx, cy); got %d", nrhs);
    if (nlhs > 1)
        mexErrMsgIdAndTxt("patchplace:badArgumentCount",
                          "expected at most 1 output argument; got %d", nlhs);
    // The class test comes before anything else is read.
    if (mxGetClassID(prhs[IN_PATCH]) != mxSINGLE_CLASS)
        mexErrMsgIdAndTxt("patchplace:notSingle", "warning !! single precision required.");

    const size_t m = mxGetM(prhs[IN_PATCH]);
    const size_t n = mxGetN(prhs[IN_PATCH]);
    if (m > INT32_MAX || n > INT32_MAX || double(m) * double(n) >= 2147483648.0)
        mexErrMsgIdAndTxt("patchplace:badArgument",
                          "argument 1 (patch) must have fewer than 2^31 elements");
    const int32_t M = int32_t(m), N = int32_t(n);

    const int32_t H = truncatedScalar(prhs, IN_ROWS, 0.0, kInt32End);
    const int32_t W = truncatedScalar(prhs, IN_COLS, 0.0, kInt32End);
    const int32_t cx = truncatedScalar(prhs, IN_CX, -kInt32End + 1.0, kInt32End);
    const int32_t cy = truncatedScalar(prhs, IN_CY, -kInt32End + 1.0, kInt32End);
    if (double(H) * double(W) >= kMaxCanvas)
        mexErrMsgIdAndTxt("patchplace:badArgument",
                          "the canvas (arguments 2 and 3) must have fewer than 2^29 "
                          "elements; got %d-by-%d",
                          int(H), int(W));

    // The new array is zero-filled by the host, so the patch is copied straight
    // into it.
    mxArray *out = newCanvas(H, W);
    plhs[0] = out;
    if (H == 0 || W == 0 || M == 0 || N == 0) return;

    const int64_t r0 = startIndex(M, cx);
    const int64_t c0 = startIndex(N, cy);
    // Patch rows u and columns t that land inside the canvas.
    const int64_t uBegin = r0 < 0 ? -r0 : 0;
    const int64_t uEnd = int64_t(H) - r0 < int64_t(M) ? int64_t(H) - r0 : int64_t(M);
    const int64_t tBegin = c0 < 0 ? -c0 : 0;
    const int64_t tEnd = int64_t(W) - c0 < int64_t(N) ? int64_t(W) - c0 : int64_t(N);
    if (uBegin >= uEnd || tBegin >= tEnd) return;

    const unsigned char *src = static_cast<const unsigned char *>(mxGetData(prhs[IN_PATCH]));
    unsigned char *dst = static_cast<unsigned char *>(mxGetData(out));
    const size_t run = size_t(uEnd - uBegin) * sizeof(float);
    for (int64_t t = tBegin; t < tEnd; ++t) {
        std::memcpy(dst + size_t((r0 + uBegin) + (c0 + t) * int64_t(H)) * sizeof(float),
                    src + size_t(uBegin + t * int64_t(M)) * sizeof(float), run);
    }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    placePatch(nlhs, plhs, nrhs, prhs);
}
