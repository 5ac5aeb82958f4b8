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
#include "glue/filterargs.h"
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

struct Dims : strokeglue::FilterDims {
    bool normalize = false;
    // Only the energies and totals are made: a third of the memory, and no
    // cosine and sine arrays for the host to fill with zeros and copy.
    bool energyOnly = false;
};

// "argument k (role)", for the shared checks' messages.
struct ArgName {
    char text[48];
    explicit ArgName(int k) { std::snprintf(text, sizeof text, "argument %d (%s)", k + 1, kRole[k]); }
};

bool checkCall(int nlhs, int nrhs, const mxArray *prhs[], Dims &d, Verdict &v) {
    if (nrhs < IN_NORMALIZE || nrhs > IN_END)
        return reject(v, "sketchfilter:badArgumentCount", "expected 3 to 5 input arguments "
                      "(stack, cosKernels, sinKernels, normalize, energyOnly); got %d", nrhs);
    if (nrhs > IN_ENERGY_ONLY &&
        !strokeglue::checkFlag(prhs[IN_ENERGY_ONLY], ArgName(IN_ENERGY_ONLY).text, kBadId,
                               d.energyOnly, v))
        return false;
    const int most = d.energyOnly ? 2 : int(OUT_END);
    if (nlhs > most)
        return reject(v, "sketchfilter:badArgumentCount", "at most %d outputs; %d asked for",
                      most, nlhs);
    if (!strokeglue::checkFilterStack(prhs[IN_STACK], ArgName(IN_STACK).text, kBadId, d, v))
        return false;
    if (!strokeglue::checkFilterKernels(prhs[IN_COS], ArgName(IN_COS).text, nullptr, nullptr,
                                        kBadId, d, v))
        return false;
    if (!strokeglue::checkFilterKernels(prhs[IN_SIN], ArgName(IN_SIN).text, prhs[IN_COS],
                                        ArgName(IN_COS).text, kBadId, d, v))
        return false;
    if (nrhs > IN_NORMALIZE &&
        !strokeglue::checkFlag(prhs[IN_NORMALIZE], ArgName(IN_NORMALIZE).text, kBadId, d.normalize, v))
        return false;
    if (!strokeglue::checkFilterSizes(d, kBadId, v)) return false;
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
    strokecore::FilterCall call =
        strokeglue::filterCallOf(d, prhs[IN_STACK], prhs[IN_COS], prhs[IN_SIN], d.normalize, cosK, sinK,
                                 half, &kHost, strokeglue::callSettings());
    call.cosMap = d.energyOnly ? nullptr : mxGetPr(out[OUT_COS]);
    call.sinMap = d.energyOnly ? nullptr : mxGetPr(out[OUT_SIN]);
    call.energyMap = mxGetPr(out[OUT_ENERGY]);
    call.total = mxGetPr(out[OUT_TOTAL]);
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
