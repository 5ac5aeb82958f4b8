// sketchfilter.cpp - entry of the sketchfilter module.
//
//   [cosMaps, sinMaps, energyMaps, total] = sketchfilter(stack, cosKernels,
//       sinKernels, normalize)
//   [energyMaps, total] = sketchfilter(stack, cosKernels, sinKernels,
//       normalize, true)
//
// The cosine, sine and energy maps of a stack of images under a filter bank,
// by direct correlation summed in one fixed order (core/filtering.h and
// toolbox/modules/sketchfilter.m). Every argument is checked before anything
// is allocated; the caller's arrays are only read.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "mexhost.h"
#include "core/filtering.h"
#include "glue/glue.h"

namespace {

using strokeglue::isRealDouble;
using strokeglue::reject;
using strokeglue::Verdict;

enum { IN_STACK = 0, IN_COS, IN_SIN, IN_NORMALIZE, IN_ENERGY_ONLY, IN_END };
enum { OUT_COS = 0, OUT_SIN, OUT_ENERGY, OUT_TOTAL, OUT_END };

const char *const kRole[IN_END] = {"stack", "cosKernels", "sinKernels", "normalize",
                                   "energyOnly"};
const char *const kBadId = "sketchfilter:badArgument";
const double kIndexLimit = 2147483648.0;  // sizes, counts and map elements stay below 2^31

struct Dims {
    int32_t sx = 0, sy = 0, nImage = 0, nFilter = 0, largestHalf = 0;
    bool normalize = false;
    // Only the energies and totals are made: a third of the memory, and no
    // cosine and sine arrays for the host to fill with zeros and copy.
    bool energyOnly = false;
};

bool flagArgument(const mxArray *a, int k, bool &out, Verdict &v) {
    const mxClassID c = a ? mxGetClassID(a) : mxUNKNOWN_CLASS;
    if (!a || (c != mxDOUBLE_CLASS && c != mxLOGICAL_CLASS) || mxIsComplex(a) ||
        mxGetNumberOfElements(a) != 1 || !(mxGetScalar(a) == 0 || mxGetScalar(a) == 1))
        return reject(v, kBadId, "argument %d (%s) must be true or false", k + 1, kRole[k]);
    out = mxGetScalar(a) == 1;
    return true;
}

bool checkStack(const mxArray *a, Dims &d, Verdict &v) {
    const mwSize nd = a ? mxGetNumberOfDimensions(a) : 0;
    if (!isRealDouble(a) || nd < 2 || nd > 3 || mxGetNumberOfElements(a) == 0)
        return reject(v, kBadId, "argument 1 (stack) must be a non-empty sx-by-sy-by-n real "
                      "double array (n images, one per page)");
    const mwSize *dims = mxGetDimensions(a);
    const double n = nd == 3 ? double(dims[2]) : 1.0;
    if (double(dims[0]) >= kIndexLimit || double(dims[1]) >= kIndexLimit || n >= kIndexLimit)
        return reject(v, kBadId, "argument 1 (stack) is too large");
    d.sx = int32_t(dims[0]);
    d.sy = int32_t(dims[1]);
    d.nImage = int32_t(n);
    const double *p = mxGetPr(a);
    const size_t count = mxGetNumberOfElements(a);
    for (size_t k = 0; k < count; ++k)
        if (!std::isfinite(p[k]))
            return reject(v, kBadId, "argument 1 (stack) element %zu is not finite", k + 1);
    return true;
}

// A cell of square kernels of odd size with finite values; the sine kernels
// must match the cosine kernels in count and size.
bool checkKernels(const mxArray *a, int k, const mxArray *like, Dims &d, Verdict &v) {
    if (!a || mxGetClassID(a) != mxCELL_CLASS || mxGetNumberOfElements(a) == 0)
        return reject(v, kBadId, "argument %d (%s) must be a non-empty cell array of kernels, "
                      "one per filter", k + 1, kRole[k]);
    const size_t n = mxGetNumberOfElements(a);
    if (double(n) >= kIndexLimit)
        return reject(v, kBadId, "argument %d (%s) has too many kernels", k + 1, kRole[k]);
    if (like && n != mxGetNumberOfElements(like))
        return reject(v, kBadId, "argument %d (%s) has %zu kernels, but argument 2 (cosKernels) "
                      "has %zu: one cosine and one sine kernel per filter", k + 1, kRole[k], n,
                      size_t(mxGetNumberOfElements(like)));
    for (size_t f = 0; f < n; ++f) {
        const mxArray *e = mxGetCell(a, mwIndex(f));
        const size_t m = e ? mxGetM(e) : 0;
        if (!isRealDouble(e) || mxGetNumberOfDimensions(e) != 2 || m != mxGetN(e) || m % 2 != 1)
            return reject(v, kBadId, "argument %d (%s) element %zu must be a real double "
                          "(2h+1)-by-(2h+1) kernel", k + 1, kRole[k], f + 1);
        if (like && m != mxGetM(mxGetCell(like, mwIndex(f))))
            return reject(v, kBadId, "argument %d (%s) element %zu is %zu-by-%zu, but its cosine "
                          "kernel is %zu-by-%zu", k + 1, kRole[k], f + 1, m, m,
                          size_t(mxGetM(mxGetCell(like, mwIndex(f)))),
                          size_t(mxGetM(mxGetCell(like, mwIndex(f)))));
        const double *p = mxGetPr(e);
        for (size_t t = 0; t < m * m; ++t)
            if (!std::isfinite(p[t]))
                return reject(v, kBadId, "argument %d (%s) element %zu has a value that is not "
                              "finite", k + 1, kRole[k], f + 1);
        const int32_t h = int32_t((m - 1) / 2);
        if (h > d.largestHalf) d.largestHalf = h;
    }
    d.nFilter = int32_t(n);
    return true;
}

bool checkCall(int nlhs, int nrhs, const mxArray *prhs[], Dims &d, Verdict &v) {
    if (nrhs < IN_NORMALIZE || nrhs > IN_END)
        return reject(v, "sketchfilter:badArgumentCount", "expected 3 to 5 input arguments "
                      "(stack, cosKernels, sinKernels, normalize, energyOnly); got %d", nrhs);
    if (nrhs > IN_ENERGY_ONLY && !flagArgument(prhs[IN_ENERGY_ONLY], IN_ENERGY_ONLY, d.energyOnly, v))
        return false;
    const int most = d.energyOnly ? 2 : int(OUT_END);
    if (nlhs > most)
        return reject(v, "sketchfilter:badArgumentCount", "at most %d outputs; %d asked for",
                      most, nlhs);
    if (!checkStack(prhs[IN_STACK], d, v)) return false;
    if (!checkKernels(prhs[IN_COS], IN_COS, nullptr, d, v)) return false;
    if (!checkKernels(prhs[IN_SIN], IN_SIN, prhs[IN_COS], d, v)) return false;
    if (nrhs > IN_NORMALIZE && !flagArgument(prhs[IN_NORMALIZE], IN_NORMALIZE, d.normalize, v))
        return false;
    if (double(d.sx) + 2.0 * d.largestHalf >= kIndexLimit)
        return reject(v, kBadId, "the images are too tall for kernels of half size %d",
                      d.largestHalf);
    const double elements = double(d.sx) * d.sy * d.nImage * d.nFilter;
    if (elements >= kIndexLimit)
        return reject(v, kBadId, "the maps of this call would have %.0f elements each (at most "
                      "2^31 - 1): filter fewer images per call", elements);
    return true;
}

mxArray *newArray(mwSize ndim, const mwSize *dims) {
    mxArray *a = mxCreateNumericArray(ndim, dims, mxDOUBLE_CLASS, mxREAL);
    if (!a) mexErrMsgIdAndTxt("sketchfilter:outOfMemory", "no memory for the maps of this call");
    return a;
}

// A block the host cannot supply ends the call with the host's own error.
constexpr strokecore::Host kHost = strokeglue::uncaughtHostFor("sketchfilter");

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    Dims d;
    Verdict verdict;
    checkCall(nlhs, nrhs, prhs, d, verdict);
    strokeglue::raiseIfRejected(verdict);

    const mwSize mapDims[4] = {mwSize(d.sx), mwSize(d.sy), mwSize(d.nImage), mwSize(d.nFilter)};
    const mwSize totalDims[2] = {mwSize(d.nImage), 1};
    mxArray *out[OUT_END] = {};
    for (int o = OUT_COS; o <= OUT_ENERGY; ++o)
        if (!d.energyOnly || o == OUT_ENERGY) out[o] = newArray(4, mapDims);
    out[OUT_TOTAL] = newArray(2, totalDims);

    const double **cosK = kHost.allocate<const double *>(size_t(d.nFilter));
    const double **sinK = kHost.allocate<const double *>(size_t(d.nFilter));
    int32_t *half = kHost.allocate<int32_t>(size_t(d.nFilter));
    for (int32_t f = 0; f < d.nFilter; ++f) {
        const mxArray *kc = mxGetCell(prhs[IN_COS], mwIndex(f));
        cosK[f] = mxGetPr(kc);
        sinK[f] = mxGetPr(mxGetCell(prhs[IN_SIN], mwIndex(f)));
        half[f] = int32_t((mxGetM(kc) - 1) / 2);
    }

    strokecore::FilterCall call = strokecore::FilterCall();
    call.sx = d.sx;
    call.sy = d.sy;
    call.nImage = d.nImage;
    call.nFilter = d.nFilter;
    call.stack = mxGetPr(prhs[IN_STACK]);
    call.cosKernel = cosK;
    call.sinKernel = sinK;
    call.half = half;
    call.normalize = d.normalize;
    call.cosMap = d.energyOnly ? nullptr : mxGetPr(out[OUT_COS]);
    call.sinMap = d.energyOnly ? nullptr : mxGetPr(out[OUT_SIN]);
    call.energyMap = mxGetPr(out[OUT_ENERGY]);
    call.total = mxGetPr(out[OUT_TOTAL]);
    call.host = &kHost;
    const strokeglue::CallSettings settings = strokeglue::callSettings();
    call.threads = strokecore::filterThreads(call, settings.threads);
    call.kernels = settings.kernels;
    strokecore::filterStack(call);

    kHost.release(half);
    kHost.release(sinK);
    kHost.release(cosK);
    const int nOut = nlhs < 1 ? 1 : nlhs;
    if (d.energyOnly) {
        plhs[0] = out[OUT_ENERGY];
        if (nOut > 1) plhs[1] = out[OUT_TOTAL];
        return;
    }
    for (int o = 0; o < nOut; ++o) plhs[o] = out[o];
}
