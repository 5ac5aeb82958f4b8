// pursuit.h - the greedy pursuit of one strokelearn call, host-free.
//
// The caller (the module glue in strokelearn/strokelearn.cpp, or any other)
// fills a PursuitCall with the dimensions, the parameters and views onto its
// arrays, and calls runPursuit. The pursuit allocates its scratch through the
// Host, runs (pursuit.cpp) over cached local maxima (localmax.cpp), drawing
// each selected element (drawing.cpp) and explaining it away (explain.cpp),
// on up to `threads` threads, prints one progress line per element, writes the
// results in place into the arrays viewed, and frees its scratch before it
// returns. All state lives in the call's own objects: calls may run at once.
#ifndef STROKECORE_PURSUIT_H
#define STROKECORE_PURSUIT_H

#include <cstddef>
#include <cstdint>

#include "core/host.h"

namespace strokecore {

struct PursuitCall {
    // Dimensions and parameters.
    int32_t nImage, nFilter, nOrient, nScale, nIso, sx, sy;
    int32_t locShift, orientShift;
    double maxElements, threshold;

    // Views onto the caller's data.
    const double *halfSize;
    double **cosMap, **sinMap, **energyMap;  // image i, filter f at i + f*nImage
    const double **corrCC, **corrCS, **corrSC, **corrSS;  // fs onto f at fs + f*nFilter
    const double **cosKernel, **sinKernel, **sketchKernel;
    double *commonSketch;
    double **scaleSketch, **imageRecon, **imageScaleSketch, **imageSketch;
    double *outFilter, *outX, *outY, *outCount;
    // Null, or room for max(1, ceil(maxElements)) doubles: each selected
    // element's average response, the value its progress line prints.
    double *outResponse;

    const Host *host;
    // Where the blocks come from that the pursuit writes in full before it
    // reads them (the local-maximum maps): a host whose blocks need not be
    // zero-filled, since zeroing them is one more pass over them on the
    // calling thread (a host's calloc may do it even for fresh memory) while
    // the build's threads write them anyway. Null: host.
    const Host *fillHost;
    int threads;  // at least 1 (core/threads.h gives the count of a call)
    const struct Kernels *kernels;  // null: the best level (core/kernels.h)
};

void runPursuit(const PursuitCall &call);

}  // namespace strokecore

#endif  // STROKECORE_PURSUIT_H
