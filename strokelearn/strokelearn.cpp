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
// into the arrays passed. A call may ask for one output, responses =
// strokelearn(...): the count-by-1 average response of each selected element,
// the values the progress lines print to six decimals; without it no output
// argument is created. The arguments are
// checked first (arguments.cpp), so a bad call ends with an error before
// anything is allocated or written. This file is the glue: it binds the
// arguments into a strokecore::PursuitCall and fills the core's Host with the
// host's functions; the pursuit itself is in core/.
#include <cmath>
#include <cstdio>
#include <new>

#include "arguments.h"
#include "layout.h"
#include "core/pursuit.h"
#include "core/search.h"
#include "glue/glue.h"
#include "mexhost.h"

namespace strokelearn {
namespace {

using strokecore::PursuitCall;
using strokecore::roundHalfUp;


int32_t rounded(const mxArray *a) { return roundHalfUp(mxGetScalar(a)); }

// The host's functions, for the core (glue/glue.h): a block the host cannot
// supply ends the call with strokelearn:outOfMemory; the blocks already taken
// are the host's to reclaim. The fill host's blocks are not zeroed: the core
// writes them in full before reading them.
constexpr strokecore::Host kHost = strokeglue::hostFor("strokelearn");
constexpr strokecore::Host kFillHost = strokeglue::fillHostFor("strokelearn");

// A pointer table viewing the data of the first n elements of a cell array.
template <typename T>
T **listOf(const mxArray *cellArray, int64_t n) {
    T **table = kHost.allocate<T *>(size_t(n));
    for (int64_t k = 0; k < n; ++k) table[k] = mxGetPr(mxGetCell(cellArray, mwIndex(k)));
    return table;
}

void bind(const mxArray *prhs[], PursuitCall &s) {
    s.nImage = rounded(prhs[kNImage]);
    s.nFilter = rounded(prhs[kNFilter]);
    s.nOrient = rounded(prhs[kNOrient]);
    s.nScale = int32_t(scaleCount(s.nFilter, s.nOrient));
    s.nIso = rounded(prhs[kNIso]);
    // Each list as long as the layout says.
    auto list = [&](Arg k) {
        return listOf<double>(prhs[k], listLength(kArgTable[k].length, s.nImage, s.nFilter,
                                                  s.nScale));
    };
    auto kernels = [&](Arg k) { return const_cast<const double **>(list(k)); };
    s.cosMap = list(kCosMap);
    s.sinMap = list(kSinMap);
    s.energyMap = list(kEnergyMap);
    s.corrCC = kernels(kCorrCC);
    s.corrCS = kernels(kCorrCS);
    s.corrSC = kernels(kCorrSC);
    s.corrSS = kernels(kCorrSS);
    s.halfSize = mxGetPr(prhs[kHalfSize]);
    s.sx = rounded(prhs[kSx]);
    s.sy = rounded(prhs[kSy]);
    s.cosKernel = kernels(kCosKernel);
    s.sinKernel = kernels(kSinKernel);
    s.sketchKernel = kernels(kSketchKernel);
    s.commonSketch = mxGetPr(prhs[kCommonSketch]);
    s.scaleSketch = list(kScaleSketch);
    s.imageRecon = list(kImageRecon);
    s.imageScaleSketch = list(kImageScaleSketch);
    s.imageSketch = list(kImageSketch);
    s.locShift = rounded(prhs[kLocShift]);
    s.orientShift = rounded(prhs[kOrientShift]);
    s.maxElements = mxGetScalar(prhs[kMaxElements]);
    (void)mxGetScalar(prhs[kUnused26]);  // kept in place for callers; no effect
    (void)mxGetScalar(prhs[kUnused27]);
    s.threshold = mxGetScalar(prhs[kThreshold]);
    s.outFilter = mxGetPr(prhs[kOutFilter]);
    s.outX = mxGetPr(prhs[kOutX]);
    s.outY = mxGetPr(prhs[kOutY]);
    s.outCount = mxGetPr(prhs[kOutCount]);
}

void releaseViews(const PursuitCall &s) {
    void *views[] = {s.cosMap, s.sinMap, s.energyMap, s.corrCC, s.corrCS,
                     s.corrSC, s.corrSS, s.cosKernel, s.sinKernel, s.sketchKernel,
                     s.scaleSketch, s.imageRecon, s.imageScaleSketch, s.imageSketch};
    for (void *p : views) mxFree(p);
}

}  // namespace
}  // namespace strokelearn

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    checkArguments(nlhs, nrhs, prhs);
    strokecore::PursuitCall call = strokecore::PursuitCall();
    strokelearn::bind(prhs, call);
    // Room for every response the pursuit may select: the checks bound it by
    // the lengths of outFilter, outX and outY.
    if (nlhs == strokelearn::kMaxOutputs)
        call.outResponse = strokelearn::kHost.allocate<double>(
            size_t(strokelearn::elementRoom(call.maxElements)));
    call.host = &strokelearn::kHost;
    call.fillHost = &strokelearn::kFillHost;
    const strokeglue::CallSettings settings = strokeglue::callSettings();
    call.threads = settings.threads;
    call.kernels = settings.kernels;
    // The core's own containers (its worker threads) may throw; the blocks it
    // held are the host's to reclaim. Raised once nothing is being unwound.
    bool outOfMemory = false;
    try {
        strokecore::runPursuit(call);
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    }
    strokelearn::releaseViews(call);
    if (outOfMemory)
        mexErrMsgIdAndTxt("strokelearn:outOfMemory", "out of memory while running the pursuit");
    if (call.outResponse) {
        const mwSize dims[2] = {mwSize(call.outCount[0]), 1};
        mxArray *responses = nullptr;
        try {
            responses = mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, mxREAL);
        } catch (...) {
            responses = nullptr;  // the host's own error, which has no identifier
        }
        if (!responses)
            mexErrMsgIdAndTxt("strokelearn:outOfMemory",
                              "cannot allocate the responses (%.0f doubles)", double(dims[0]));
        double *to = mxGetPr(responses);
        for (mwSize k = 0; k < dims[0]; ++k) to[k] = call.outResponse[k];
        mxFree(call.outResponse);
        plhs[0] = responses;
    }
}
