// filterargs.h - the checks of a stack of images and a filter bank, and the
// bank's tables for core/filtering.h: shared by sketchfilter and by the
// scorer's form that filters its images itself. Header-only, as glue.h.
#ifndef STROKEGLUE_FILTERARGS_H
#define STROKEGLUE_FILTERARGS_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/filtering.h"
#include "glue/glue.h"

namespace strokeglue {

struct FilterDims {
    int32_t sx = 0, sy = 0, nImage = 0, nFilter = 0, largestHalf = 0;
};

// Sizes, counts and map elements stay below 2^31.
const double kFilterIndexLimit = 2147483648.0;

// `what` names the argument in messages, e.g. "argument 1 (stack)".
inline bool checkFilterStack(const mxArray *a, const char *what, const char *id, FilterDims &d,
                             Verdict &v) {
    const mwSize nd = a ? mxGetNumberOfDimensions(a) : 0;
    if (!isRealDouble(a) || nd < 2 || nd > 3 || mxGetNumberOfElements(a) == 0)
        return reject(v, id, "%s must be a non-empty sx-by-sy-by-n real double array (n images, "
                      "one per page)", what);
    const mwSize *dims = mxGetDimensions(a);
    const double n = nd == 3 ? double(dims[2]) : 1.0;
    if (double(dims[0]) >= kFilterIndexLimit || double(dims[1]) >= kFilterIndexLimit ||
        n >= kFilterIndexLimit)
        return reject(v, id, "%s is too large", what);
    d.sx = int32_t(dims[0]);
    d.sy = int32_t(dims[1]);
    d.nImage = int32_t(n);
    const double *p = mxGetPr(a);
    const size_t count = mxGetNumberOfElements(a);
    for (size_t k = 0; k < count; ++k)
        if (!std::isfinite(p[k])) return reject(v, id, "%s element %zu is not finite", what, k + 1);
    return true;
}

// A cell of square kernels of odd size with finite values; the sine kernels
// (like: the cosine kernels, named likeWhat) must match them in count and size.
inline bool checkFilterKernels(const mxArray *a, const char *what, const mxArray *like,
                               const char *likeWhat, const char *id, FilterDims &d, Verdict &v) {
    if (!a || mxGetClassID(a) != mxCELL_CLASS || mxGetNumberOfElements(a) == 0)
        return reject(v, id, "%s must be a non-empty cell array of kernels, one per filter", what);
    const size_t n = mxGetNumberOfElements(a);
    if (double(n) >= kFilterIndexLimit) return reject(v, id, "%s has too many kernels", what);
    if (like && n != mxGetNumberOfElements(like))
        return reject(v, id, "%s has %zu kernels, but %s has %zu: one cosine and one sine kernel "
                      "per filter", what, n, likeWhat, size_t(mxGetNumberOfElements(like)));
    for (size_t f = 0; f < n; ++f) {
        const mxArray *e = mxGetCell(a, mwIndex(f));
        const size_t m = e ? mxGetM(e) : 0;
        if (!isRealDouble(e) || mxGetNumberOfDimensions(e) != 2 || m != mxGetN(e) || m % 2 != 1)
            return reject(v, id, "%s element %zu must be a real double (2h+1)-by-(2h+1) kernel",
                          what, f + 1);
        if (like && m != mxGetM(mxGetCell(like, mwIndex(f))))
            return reject(v, id, "%s element %zu is %zu-by-%zu, but its cosine kernel is "
                          "%zu-by-%zu", what, f + 1, m, m,
                          size_t(mxGetM(mxGetCell(like, mwIndex(f)))),
                          size_t(mxGetM(mxGetCell(like, mwIndex(f)))));
        const double *p = mxGetPr(e);
        for (size_t t = 0; t < m * m; ++t)
            if (!std::isfinite(p[t]))
                return reject(v, id, "%s element %zu has a value that is not finite", what, f + 1);
        const int32_t h = int32_t((m - 1) / 2);
        if (h > d.largestHalf) d.largestHalf = h;
    }
    d.nFilter = int32_t(n);
    return true;
}

// The limits of a whole call: padded columns and the maps' elements.
inline bool checkFilterSizes(const FilterDims &d, const char *id, Verdict &v) {
    if (double(d.sx) + 2.0 * d.largestHalf >= kFilterIndexLimit)
        return reject(v, id, "the images are too tall for kernels of half size %d", d.largestHalf);
    const double elements = double(d.sx) * d.sy * d.nImage * d.nFilter;
    if (elements >= kFilterIndexLimit)
        return reject(v, id, "the maps of this call would have %.0f elements each (at most "
                      "2^31 - 1): filter fewer images per call", elements);
    return true;
}

// A true-or-false argument: logical, or a real double 0 or 1.
inline bool checkFlag(const mxArray *a, const char *what, const char *id, bool &out, Verdict &v) {
    const mxClassID c = a ? mxGetClassID(a) : mxUNKNOWN_CLASS;
    if (!a || (c != mxDOUBLE_CLASS && c != mxLOGICAL_CLASS) || mxIsComplex(a) ||
        mxGetNumberOfElements(a) != 1 || !(mxGetScalar(a) == 0 || mxGetScalar(a) == 1))
        return reject(v, id, "%s must be true or false", what);
    out = mxGetScalar(a) == 1;
    return true;
}

// The bank's tables of a checked call: kernel f's cosine and sine values and
// half size, read from the cells (views; nothing is copied).
inline void bankTables(const mxArray *cosCell, const mxArray *sinCell, int32_t nFilter,
                       const double **cosK, const double **sinK, int32_t *half) {
    for (int32_t f = 0; f < nFilter; ++f) {
        const mxArray *kc = mxGetCell(cosCell, mwIndex(f));
        cosK[f] = mxGetPr(kc);
        sinK[f] = mxGetPr(mxGetCell(sinCell, mwIndex(f)));
        half[f] = int32_t((mxGetM(kc) - 1) / 2);
    }
}

// The FilterCall of a checked call: its sizes, the stack, the bank's tables
// (cosK, sinK and half, nFilter each, filled from the cells), the host, and
// the call's threads and vector loops. The results are the caller's to set.
inline strokecore::FilterCall filterCallOf(const FilterDims &d, const mxArray *stack,
                                           const mxArray *cosCell, const mxArray *sinCell,
                                           bool normalize, const double **cosK, const double **sinK,
                                           int32_t *half, const strokecore::Host *host,
                                           const CallSettings &settings) {
    bankTables(cosCell, sinCell, d.nFilter, cosK, sinK, half);
    strokecore::FilterCall call = strokecore::FilterCall();
    call.sx = d.sx;
    call.sy = d.sy;
    call.nImage = d.nImage;
    call.nFilter = d.nFilter;
    call.stack = mxGetPr(stack);
    call.cosKernel = cosK;
    call.sinKernel = sinK;
    call.half = half;
    call.normalize = normalize;
    call.host = host;
    call.threads = strokecore::filterThreads(call, settings.threads);
    call.kernels = settings.kernels;
    return call;
}

}  // namespace strokeglue

#endif  // STROKEGLUE_FILTERARGS_H
