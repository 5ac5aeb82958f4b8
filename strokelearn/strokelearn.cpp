// strokelearn.cpp - entry of the strokelearn module.
//
//   strokelearn(nImage, nFilter, nOrient, nIso, cosMap, sinMap, energyMap,
//               corrCC, corrCS, corrSC, corrSS, halfSize, sx, sy, cosKernel,
//               sinKernel, sketchKernel, commonSketch, scaleSketch, imageRecon,
//               imageScaleSketch, imageSketch, locShift, orientShift,
//               maxElements, unused, unused, threshold, outFilter, outX, outY,
//               outCount)
//
// Learns a sketch template by greedy pursuit and writes every result in place
// into the arrays passed; no output argument is created. The arguments are
// checked first (arguments.cpp), so a bad call ends with an error before
// anything is allocated or written. This file is the glue: it binds the
// arguments into a strokecore::PursuitCall and fills the core's Host with the
// host's functions; the pursuit itself is in core/.
#include <cmath>
#include <cstdio>

#include "arguments.h"
#include "core/kernels.h"
#include "core/pursuit.h"
#include "core/search.h"
#include "core/threads.h"
#include "mexhost.h"

namespace strokelearn {
namespace {

using strokecore::PursuitCall;
using strokecore::roundHalfUp;

enum {
    IN_N_IMAGE = 0, IN_N_FILTER, IN_N_ORIENT, IN_N_ISO, IN_COS_MAP, IN_SIN_MAP,
    IN_ENERGY_MAP, IN_CORR_CC, IN_CORR_CS, IN_CORR_SC, IN_CORR_SS, IN_HALF_SIZE,
    IN_SX, IN_SY, IN_COS_KERNEL, IN_SIN_KERNEL, IN_SKETCH_KERNEL, IN_COMMON_SKETCH,
    IN_SCALE_SKETCH, IN_IMAGE_RECON, IN_IMAGE_SCALE_SKETCH, IN_IMAGE_SKETCH,
    IN_LOC_SHIFT, IN_ORIENT_SHIFT, IN_MAX_ELEMENTS, IN_UNUSED_1, IN_UNUSED_2,
    IN_THRESHOLD, IN_OUT_FILTER, IN_OUT_X, IN_OUT_Y, IN_OUT_COUNT, IN_END
};

int32_t rounded(const mxArray *a) { return roundHalfUp(mxGetScalar(a)); }

// A pointer table viewing the data of the first n elements of a cell array.
template <typename T>
T **listOf(const mxArray *cellArray, int64_t n) {
    T **table = static_cast<T **>(mxCalloc(size_t(n), sizeof(T *)));
    for (int64_t k = 0; k < n; ++k) table[k] = mxGetPr(mxGetCell(cellArray, mwIndex(k)));
    return table;
}

void bind(const mxArray *prhs[], PursuitCall &s) {
    s.nImage = rounded(prhs[IN_N_IMAGE]);
    s.nFilter = rounded(prhs[IN_N_FILTER]);
    s.nOrient = rounded(prhs[IN_N_ORIENT]);
    s.nScale = int32_t(std::floor((double(s.nFilter) + 1.0) / double(s.nOrient)));
    s.nIso = rounded(prhs[IN_N_ISO]);
    const int64_t nMaps = int64_t(s.nImage) * s.nFilter;
    const int64_t nPairs = int64_t(s.nFilter) * s.nFilter;
    const int64_t nPerScale = int64_t(s.nImage) * (s.nScale + 1);
    s.cosMap = listOf<double>(prhs[IN_COS_MAP], nMaps);
    s.sinMap = listOf<double>(prhs[IN_SIN_MAP], nMaps);
    s.energyMap = listOf<double>(prhs[IN_ENERGY_MAP], nMaps);
    s.corrCC = const_cast<const double **>(listOf<double>(prhs[IN_CORR_CC], nPairs));
    s.corrCS = const_cast<const double **>(listOf<double>(prhs[IN_CORR_CS], nPairs));
    s.corrSC = const_cast<const double **>(listOf<double>(prhs[IN_CORR_SC], nPairs));
    s.corrSS = const_cast<const double **>(listOf<double>(prhs[IN_CORR_SS], nPairs));
    s.halfSize = mxGetPr(prhs[IN_HALF_SIZE]);
    s.sx = rounded(prhs[IN_SX]);
    s.sy = rounded(prhs[IN_SY]);
    s.cosKernel = const_cast<const double **>(listOf<double>(prhs[IN_COS_KERNEL], s.nFilter));
    s.sinKernel = const_cast<const double **>(listOf<double>(prhs[IN_SIN_KERNEL], s.nFilter));
    s.sketchKernel =
        const_cast<const double **>(listOf<double>(prhs[IN_SKETCH_KERNEL], s.nFilter));
    s.commonSketch = mxGetPr(prhs[IN_COMMON_SKETCH]);
    s.scaleSketch = listOf<double>(prhs[IN_SCALE_SKETCH], int64_t(s.nScale) + 1);
    s.imageRecon = listOf<double>(prhs[IN_IMAGE_RECON], s.nImage);
    s.imageScaleSketch = listOf<double>(prhs[IN_IMAGE_SCALE_SKETCH], nPerScale);
    s.imageSketch = listOf<double>(prhs[IN_IMAGE_SKETCH], s.nImage);
    s.locShift = rounded(prhs[IN_LOC_SHIFT]);
    s.orientShift = rounded(prhs[IN_ORIENT_SHIFT]);
    s.maxElements = mxGetScalar(prhs[IN_MAX_ELEMENTS]);
    (void)mxGetScalar(prhs[IN_UNUSED_1]);  // kept in place for callers; no effect
    (void)mxGetScalar(prhs[IN_UNUSED_2]);
    s.threshold = mxGetScalar(prhs[IN_THRESHOLD]);
    s.outFilter = mxGetPr(prhs[IN_OUT_FILTER]);
    s.outX = mxGetPr(prhs[IN_OUT_X]);
    s.outY = mxGetPr(prhs[IN_OUT_Y]);
    s.outCount = mxGetPr(prhs[IN_OUT_COUNT]);
}

void releaseViews(const PursuitCall &s) {
    void *views[] = {s.cosMap, s.sinMap, s.energyMap, s.corrCC, s.corrCS,
                     s.corrSC, s.corrSS, s.cosKernel, s.sinKernel, s.sketchKernel,
                     s.scaleSketch, s.imageRecon, s.imageScaleSketch, s.imageSketch};
    for (void *p : views) mxFree(p);
}

// The host's functions, for the core.
void *hostCalloc(void *, size_t n, size_t size) { return mxCalloc(n, size); }
void hostFree(void *, void *block) { mxFree(block); }
void hostPrint(void *, const char *text) { mexPrintf("%s", text); }
void hostFail(void *, const char *reason, const char *text) {
    char id[64];
    std::snprintf(id, sizeof id, "strokelearn:%s", reason);
    mexErrMsgIdAndTxt(id, "%s", text);
}
const strokecore::Host kHost = {hostCalloc, hostFree, hostPrint, hostFail, nullptr};

}  // namespace
}  // namespace strokelearn

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    (void)plhs;
    checkArguments(nlhs, nrhs, prhs);
    strokecore::PursuitCall call = strokecore::PursuitCall();
    strokelearn::bind(prhs, call);
    call.host = &strokelearn::kHost;
    call.threads = strokecore::threadsForCall();
    call.kernels = &strokecore::kernelsForCall();
    strokecore::runPursuit(call);
    strokelearn::releaseViews(call);
}
