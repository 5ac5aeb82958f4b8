// arguments.cpp - the argument checks of a strokelearn call (see arguments.h).
//
// The pursuit itself trusts its arguments: it indexes the caller's arrays by
// the dimensions it is given and writes through their data pointers. So every
// call is checked here first, against the limits the pursuit relies on, and a
// call outside them ends with a host error before anything is allocated or
// written.
//
// The host error does not return (a host may unwind the call without running
// C++ destructors), so the checks never raise it while an object owning memory
// is alive: they write their verdict into a fixed buffer, let every container
// go, and only then raise.
#include "arguments.h"
#include "layout.h"
#include "glue/glue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

const int64_t kArgIndexLimit = int64_t(1) << 31;  // sizes and indices are int32

using namespace strokelearn;  // the layout of the arguments (layout.h)
using strokeglue::isNumericClass;
using strokeglue::isRealDouble;
using strokeglue::numberText;
using strokeglue::reject;
using strokeglue::Verdict;

const char *const kArgBadId = "strokelearn:badArgument";

// The dimensions of a call, as the entry binds them.
struct ArgDims {
    int64_t nImage, nFilter, nOrient, nIso, sx, sy, locShift, orientShift;
    int64_t nScale;
    int64_t nMaps, nPairs, nPerScale, imageSize;
    const double *halfSize;
};

const char *argClassName(mxClassID c) {
    switch (c) {
        case mxCELL_CLASS: return "cell";
        case mxSTRUCT_CLASS: return "struct";
        case mxLOGICAL_CLASS: return "logical";
        case mxCHAR_CLASS: return "char";
        case mxDOUBLE_CLASS: return "double";
        case mxSINGLE_CLASS: return "single";
        case mxINT8_CLASS: return "int8";
        case mxUINT8_CLASS: return "uint8";
        case mxINT16_CLASS: return "int16";
        case mxUINT16_CLASS: return "uint16";
        case mxINT32_CLASS: return "int32";
        case mxUINT32_CLASS: return "uint32";
        case mxINT64_CLASS: return "int64";
        case mxUINT64_CLASS: return "uint64";
        case mxFUNCTION_CLASS: return "function handle";
        default: return "unknown";
    }
}

// "a complex 2-by-3 double array", "an empty 0-by-0 double array", "no array".
const char *argDescribe(const mxArray *a, char *buf, size_t n) {
    if (!a) {
        std::snprintf(buf, n, "no array");
        return buf;
    }
    const mxClassID c = mxGetClassID(a);
    const bool empty = mxGetNumberOfElements(a) == 0;
    const bool cplx = c != mxCELL_CLASS && mxIsComplex(a);
    const bool sparse = c != mxCELL_CLASS && mxIsSparse(a);
    std::snprintf(buf, n, "%s%s%s%zu-by-%zu %s array", empty ? "an empty " : "a ",
                  cplx ? "complex " : "", sparse ? "sparse " : "", size_t(mxGetM(a)),
                  size_t(mxGetN(a)), argClassName(c));
    return buf;
}

// Class and emptiness of every argument, by what the entry reads from it.
bool argCheckClass(const mxArray *a, int k, Verdict &v) {
    const ArgInfo &info = kArgTable[k];
    char got[96];
    const mxClassID c = a ? mxGetClassID(a) : mxUNKNOWN_CLASS;
    switch (info.kind) {
        case ARGKIND_INTEGER:
        case ARGKIND_REAL:
            if (!a || !isNumericClass(c) || mxIsComplex(a) || mxIsSparse(a) ||
                mxGetNumberOfElements(a) == 0)
                return reject(v, kArgBadId, "argument %d (%s) must be a real numeric or logical "
                              "scalar; got %s", k + 1, info.role,
                              argDescribe(a, got, sizeof got));
            return true;
        case ARGKIND_IGNORED:
            if (!a || !isNumericClass(c) || mxGetNumberOfElements(a) == 0)
                return reject(v, kArgBadId, "argument %d (%s) must be a numeric or logical "
                              "value; got %s", k + 1, info.role,
                              argDescribe(a, got, sizeof got));
            return true;
        case ARGKIND_DATA:
            if (!isRealDouble(a))
                return reject(v, kArgBadId, "argument %d (%s) must be a real double array; "
                              "got %s", k + 1, info.role, argDescribe(a, got, sizeof got));
            return true;
        case ARGKIND_LIST:
            if (!a || c != mxCELL_CLASS)
                return reject(v, kArgBadId, "argument %d (%s) must be a cell array of real "
                              "double arrays; got %s", k + 1, info.role,
                              argDescribe(a, got, sizeof got));
            return true;
    }
    return true;
}

// roundHalfUp of an integer argument, which must land in the int32 range.
bool argRounded(const mxArray *prhs[], int k, int64_t &out, Verdict &v) {
    const double x = mxGetScalar(prhs[k]);
    const double r = std::floor(x + 0.5);
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return reject(v, kArgBadId, "argument %d (%s) must be a finite value that rounds to a "
                      "32-bit integer; got %s", k + 1, kArgTable[k].role, numberText(x).text);
    out = int64_t(r);
    return true;
}

int64_t argHalf(const ArgDims &d, int64_t f) {
    return int64_t(std::floor(d.halfSize[f] + 0.5));
}

bool argCheckScalars(const mxArray *prhs[], ArgDims &d, Verdict &v) {
    if (!argRounded(prhs, kNImage, d.nImage, v) ||
        !argRounded(prhs, kNFilter, d.nFilter, v) ||
        !argRounded(prhs, kNOrient, d.nOrient, v) ||
        !argRounded(prhs, kNIso, d.nIso, v) || !argRounded(prhs, kSx, d.sx, v) ||
        !argRounded(prhs, kSy, d.sy, v) || !argRounded(prhs, kLocShift, d.locShift, v) ||
        !argRounded(prhs, kOrientShift, d.orientShift, v))
        return false;
    if (d.nImage < 0)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 0; got %lld", kNImage + 1,
                      kArgTable[kNImage].role,
                      (long long)d.nImage);
    if (d.nFilter < 0)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 0; got %lld", kNFilter + 1,
                      kArgTable[kNFilter].role,
                      (long long)d.nFilter);
    // Every filter, position-only ones included, belongs to scale f div nOrient,
    // and the offset tables have nOrient rows.
    if (d.nOrient < 1)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 1; got %lld", kNOrient + 1,
                      kArgTable[kNOrient].role,
                      (long long)d.nOrient);
    if (d.nIso < 0 || d.nIso > d.nFilter)
        return reject(v, kArgBadId, "argument %d (%s) must be between 0 and nFilter = %lld; "
                      "got %lld", kNIso + 1, kArgTable[kNIso].role, (long long)d.nFilter,
                      (long long)d.nIso);
    // An oriented search reaches every orientation of its scale.
    if ((d.nFilter - d.nIso) % d.nOrient != 0)
        return reject(v, kArgBadId, "argument %d (%s) must leave whole scales of nOrient = "
                      "%lld oriented filters; got nFilter - nIso = %lld", kNIso + 1,
                      kArgTable[kNIso].role,
                      (long long)d.nOrient, (long long)(d.nFilter - d.nIso));
    if (d.sx < 1)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 1; got %lld", kSx + 1,
                      kArgTable[kSx].role,
                      (long long)d.sx);
    if (d.sy < 1)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 1; got %lld", kSy + 1,
                      kArgTable[kSy].role,
                      (long long)d.sy);
    if (d.locShift < 0)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 0; got %lld", kLocShift + 1,
                      kArgTable[kLocShift].role,
                      (long long)d.locShift);
    if (d.orientShift > d.nOrient)
        return reject(v, kArgBadId, "argument %d (%s) must be at most nOrient = %lld; "
                      "got %lld", kOrientShift + 1, kArgTable[kOrientShift].role,
                      (long long)d.nOrient, (long long)d.orientShift);
    // The search runs d from -orientShift, which must itself be an int32.
    if (d.orientShift < -2147483647)
        return reject(v, kArgBadId, "argument %d (%s) must be at least -2147483647; "
                      "got %lld", kOrientShift + 1, kArgTable[kOrientShift].role,
                      (long long)d.orientShift);

    // A search takes 2*locShift + 1 steps, counted in 32 bits; with no filter
    // nothing else bounds locShift. (The pursuit sizes its step and offset
    // tables by what the filters use, so nOrient, orientShift and locShift
    // cost nothing where no filter uses them.)
    if (2 * d.locShift + 1 >= kArgIndexLimit)
        return reject(v, kArgBadId, "argument %d (%s) must be below 2^30 (each orientation "
                      "offset row holds 2*locShift + 1 entries); got %lld", kLocShift + 1,
                      kArgTable[kLocShift].role,
                      (long long)d.locShift);

    d.nMaps = d.nImage * d.nFilter;
    if (d.nMaps >= kArgIndexLimit)
        return reject(v, kArgBadId, "nImage*nFilter (arguments %d and %d) must be below 2^31; "
                      "got %lld", kNImage + 1, kNFilter + 1, (long long)d.nMaps);
    d.nPairs = d.nFilter * d.nFilter;
    if (d.nPairs >= kArgIndexLimit)
        return reject(v, kArgBadId, "nFilter*nFilter (argument %d) must be below 2^31; got %lld",
                      kNFilter + 1,
                      (long long)d.nPairs);
    // As the entry works it out; finite, as nOrient >= 1, and at most nFilter + 1.
    d.nScale = scaleCount(d.nFilter, d.nOrient);
    d.nPerScale = d.nImage * (d.nScale + 1);
    if (d.nPerScale >= kArgIndexLimit)
        return reject(v, kArgBadId, "nImage*(nScale + 1) (arguments %d to %d) must be below 2^31; "
                      "got %lld", kNImage + 1, kNOrient + 1, (long long)d.nPerScale);
    d.imageSize = d.sx * d.sy;
    if (d.imageSize >= kArgIndexLimit)
        return reject(v, kArgBadId, "sx*sy (arguments %d and %d) must be below 2^31; got %lld",
                      kSx + 1, kSy + 1,
                      (long long)d.imageSize);
    return true;
}

bool argCheckHalfSizes(const mxArray *prhs[], ArgDims &d, Verdict &v) {
    const mxArray *a = prhs[kHalfSize];
    const size_t n = mxGetNumberOfElements(a);
    if (int64_t(n) < d.nFilter)
        return reject(v, kArgBadId, "argument %d (%s) must have at least %lld elements "
                      "(nFilter); got %zu", kHalfSize + 1, kArgTable[kHalfSize].role,
                      (long long)d.nFilter, n);
    d.halfSize = mxGetPr(a);
    int64_t widest = -1, hMax = -1;
    for (int64_t f = 0; f < d.nFilter; ++f) {
        const double x = d.halfSize[f];
        const double r = std::floor(x + 0.5);
        if (!(r >= 0.0 && r <= 2147483647.0))
            return reject(v, kArgBadId, "argument %d (%s) element %lld must be a finite "
                          "value that rounds to a half size in 0..2147483647; got %s",
                          kHalfSize + 1, kArgTable[kHalfSize].role,
                          (long long)(f + 1), numberText(x).text);
        if (int64_t(r) > hMax) {
            hMax = int64_t(r);
            widest = f;
        }
    }
    if (widest < 0) return true;
    // Every filter's candidate range must not be negative: sx >= 2(L + h(f)).
    const int64_t least = 2 * (d.locShift + hMax);
    if (d.sx < least)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 2*(locShift + h(%lld)) = "
                      "%lld; got %lld", kSx + 1, kArgTable[kSx].role, (long long)(widest + 1),
                      (long long)least,
                      (long long)d.sx);
    if (d.sy < least)
        return reject(v, kArgBadId, "argument %d (%s) must be at least 2*(locShift + h(%lld)) = "
                      "%lld; got %lld", kSy + 1, kArgTable[kSy].role, (long long)(widest + 1),
                      (long long)least,
                      (long long)d.sy);
    // The largest pair kernel is that of the widest filter onto itself. The
    // local-maximum arrays are never larger than sx*sy.
    const int64_t side = 2 * (2 * hMax) + 1;
    if (side * side >= kArgIndexLimit)
        return reject(v, kArgBadId, "argument %d (%s): the pair kernel of filter %lld "
                      "onto itself would need (2*(h(%lld) + h(%lld)) + 1)^2 = %lld "
                      "elements, which must be below 2^31", kHalfSize + 1,
                      kArgTable[kHalfSize].role, (long long)(widest + 1),
                      (long long)(widest + 1), (long long)(widest + 1),
                      (long long)(side * side));
    return true;
}

enum ArgElementNeed { ARGNEED_IMAGE, ARGNEED_PAIR_KERNEL, ARGNEED_KERNEL };

// A list argument: at least count elements, each a real double array of at
// least the size its role needs. Elements past count are never read.
bool argCheckList(const mxArray *prhs[], int k, int64_t count, const char *countName,
                  ArgElementNeed need, const ArgDims &d, Verdict &v) {
    const mxArray *list = prhs[k];
    const char *role = kArgTable[k].role;
    const size_t n = mxGetNumberOfElements(list);
    if (int64_t(n) < count)
        return reject(v, kArgBadId, "argument %d (%s) must have at least %lld elements (%s); "
                      "got %zu", k + 1, role, (long long)count, countName, n);
    for (int64_t e = 0; e < count; ++e) {
        const mxArray *a = mxGetCell(list, mwIndex(e));
        if (!isRealDouble(a)) {
            char got[96];
            return reject(v, kArgBadId, "argument %d (%s) element %lld must be a real double "
                          "array; got %s", k + 1, role, (long long)(e + 1),
                          argDescribe(a, got, sizeof got));
        }
        const int64_t have = int64_t(mxGetNumberOfElements(a));
        if (need == ARGNEED_IMAGE) {
            if (have < d.imageSize)
                return reject(v, kArgBadId, "argument %d (%s) element %lld must have at least "
                              "%lld elements (sx*sy); got %lld", k + 1, role,
                              (long long)(e + 1), (long long)d.imageSize, (long long)have);
        } else if (need == ARGNEED_PAIR_KERNEL) {
            const int64_t fs = e % d.nFilter, f = e / d.nFilter;
            const int64_t side = 2 * (argHalf(d, f) + argHalf(d, fs)) + 1;
            if (have < side * side)
                return reject(v, kArgBadId, "argument %d (%s) element %lld (row %lld, column "
                              "%lld) must have at least %lld elements ((2*(h(%lld) + "
                              "h(%lld)) + 1)^2); got %lld", k + 1, role, (long long)(e + 1),
                              (long long)(fs + 1), (long long)(f + 1),
                              (long long)(side * side), (long long)(fs + 1),
                              (long long)(f + 1), (long long)have);
        } else {
            const int64_t side = 2 * argHalf(d, e) + 1;
            if (have < side * side)
                return reject(v, kArgBadId, "argument %d (%s) element %lld must have at least "
                              "%lld elements ((2*h(%lld) + 1)^2); got %lld", k + 1, role,
                              (long long)(e + 1), (long long)(side * side),
                              (long long)(e + 1), (long long)have);
        }
    }
    return true;
}

bool argCheckLists(const mxArray *prhs[], const ArgDims &d, Verdict &v) {
    for (int k = kCosMap; k <= kEnergyMap; ++k)
        if (!argCheckList(prhs, k, d.nMaps, "nImage*nFilter", ARGNEED_IMAGE, d, v)) return false;
    for (int k = kCorrCC; k <= kCorrSS; ++k)
        if (!argCheckList(prhs, k, d.nPairs, "nFilter*nFilter", ARGNEED_PAIR_KERNEL, d, v))
            return false;
    for (int k = kCosKernel; k <= kSketchKernel; ++k)
        if (!argCheckList(prhs, k, d.nFilter, "nFilter", ARGNEED_KERNEL, d, v)) return false;
    return argCheckList(prhs, kScaleSketch, d.nScale + 1, "nScale + 1", ARGNEED_IMAGE, d, v) &&
           argCheckList(prhs, kImageRecon, d.nImage, "nImage", ARGNEED_IMAGE, d, v) &&
           argCheckList(prhs, kImageScaleSketch, d.nPerScale, "nImage*(nScale + 1)",
                        ARGNEED_IMAGE, d, v) &&
           argCheckList(prhs, kImageSketch, d.nImage, "nImage", ARGNEED_IMAGE, d, v);
}

bool argCheckOutputs(const mxArray *prhs[], const ArgDims &d, Verdict &v) {
    const size_t nCommon = mxGetNumberOfElements(prhs[kCommonSketch]);
    if (int64_t(nCommon) < d.imageSize)
        return reject(v, kArgBadId, "argument %d (%s) must have at least %lld elements "
                      "(sx*sy); got %zu", kCommonSketch + 1, kArgTable[kCommonSketch].role,
                      (long long)d.imageSize, nCommon);
    // The first iteration always runs, and the pursuit stops at the first count
    // not below maxElements: max(1, ceil(maxElements)) entries, 1 for NaN.
    const double maxElements = mxGetScalar(prhs[kMaxElements]);
    if (maxElements == HUGE_VAL)
        return reject(v, kArgBadId, "argument %d (%s) must not be Inf: outFilter, outX "
                      "and outY (arguments %d to %d) need max(1, ceil(maxElements)) "
                      "elements", kMaxElements + 1, kArgTable[kMaxElements].role, kOutFilter + 1,
                      kOutY + 1);
    const double need = elementRoom(maxElements);
    for (int k = kOutFilter; k <= kOutY; ++k) {
        const size_t n = mxGetNumberOfElements(prhs[k]);
        if (double(n) < need)
            return reject(v, kArgBadId, "argument %d (%s) must have at least %s element%s "
                          "(max(1, ceil(maxElements)) with maxElements = %s); got %zu",
                          k + 1, kArgTable[k].role, numberText(need).text,
                          need == 1.0 ? "" : "s", numberText(maxElements).text, n);
    }
    if (mxGetNumberOfElements(prhs[kOutCount]) < 1)
        return reject(v, kArgBadId, "argument %d (%s) must have at least 1 element; got 0",
                      kOutCount + 1, kArgTable[kOutCount].role);
    return true;
}

// The data range of one array of the call.
struct ArgSpan {
    uintptr_t begin, end;
    int arg;       // 0-based argument index
    int64_t elem;  // 0-based cell element, -1 for the argument itself
    bool written;
};

// Any array with data, of any class: a written array must not share storage
// with a scalar argument or an unused one either, or the caller's scalar
// changes. An empty array has no storage to share.
void argAddSpan(std::vector<ArgSpan> &spans, const mxArray *a, int k, int64_t elem,
                bool written) {
    if (!a) return;
    const mxClassID c = mxGetClassID(a);
    if ((!isNumericClass(c) && c != mxCHAR_CLASS) || mxIsSparse(a)) return;
    const size_t n = mxGetNumberOfElements(a);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(mxGetData(a));
    if (n == 0 || begin == 0) return;
    spans.push_back(ArgSpan{begin, begin + n * mxGetElementSize(a), k, elem, written});
}

// The elements past the count are never read, yet they are the caller's
// arrays too; so are the arrays inside a cell element past the count.
void argAddNested(std::vector<ArgSpan> &spans, const mxArray *a, int k, int64_t elem) {
    if (!a || mxGetClassID(a) != mxCELL_CLASS) {
        argAddSpan(spans, a, k, elem, false);
        return;
    }
    const size_t n = mxGetNumberOfElements(a);
    for (size_t e = 0; e < n; ++e) argAddNested(spans, mxGetCell(a, mwIndex(e)), k, elem);
}

void argAddList(std::vector<ArgSpan> &spans, const mxArray *prhs[], int k, int64_t count) {
    const int64_t n = int64_t(mxGetNumberOfElements(prhs[k]));
    for (int64_t e = 0; e < n; ++e) {
        const mxArray *a = mxGetCell(prhs[k], mwIndex(e));
        if (e < count) argAddSpan(spans, a, k, e, kArgTable[k].written);
        else argAddNested(spans, a, k, e);
    }
}

const char *argSpanName(const ArgSpan &s, char *buf, size_t n) {
    if (s.elem < 0)
        std::snprintf(buf, n, "argument %d (%s)", s.arg + 1, kArgTable[s.arg].role);
    else
        std::snprintf(buf, n, "argument %d (%s) element %lld", s.arg + 1, kArgTable[s.arg].role,
                      (long long)(s.elem + 1));
    return buf;
}

// No array the call writes may share storage with any other array passed,
// whether the call reads it or not; read-only arrays may share among
// themselves. Hosts share storage silently (b = a, repmat, deal), so data
// ranges are compared, not arrays.
bool argCheckSharing(const mxArray *prhs[], const ArgDims &d, Verdict &v) {
    std::vector<ArgSpan> spans;
    size_t total = kArgCount;
    for (int k = 0; k < kArgCount; ++k)
        if (kArgTable[k].kind == ARGKIND_LIST) total += mxGetNumberOfElements(prhs[k]);
    spans.reserve(total);
    for (int k = 0; k < kArgCount; ++k) {
        if (kArgTable[k].kind == ARGKIND_LIST)
            argAddList(spans, prhs, k, listLength(kArgTable[k].length, d.nImage, d.nFilter,
                                    d.nScale));
        else argAddSpan(spans, prhs[k], k, -1, kArgTable[k].written);
    }

    std::sort(spans.begin(), spans.end(), [](const ArgSpan &a, const ArgSpan &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    // Sweep in order of start: a span overlaps an earlier one exactly when the
    // farthest end met so far lies beyond its start.
    const ArgSpan *farthest = nullptr, *farthestWritten = nullptr;
    for (const ArgSpan &s : spans) {
        const ArgSpan *hit = nullptr;
        if (s.written && farthest && farthest->end > s.begin) hit = farthest;
        else if (!s.written && farthestWritten && farthestWritten->end > s.begin)
            hit = farthestWritten;
        if (hit) {
            // Named by argument and element number, lower first, whichever
            // lies first in memory.
            const bool sFirst = s.arg != hit->arg ? s.arg < hit->arg : s.elem < hit->elem;
            const ArgSpan &first = sFirst ? s : *hit, &second = sFirst ? *hit : s;
            char firstName[96], secondName[96], written[128];
            argSpanName(first, firstName, sizeof firstName);
            argSpanName(second, secondName, sizeof secondName);
            if (first.written && second.written)
                std::snprintf(written, sizeof written, "both in place, so each needs");
            else
                std::snprintf(written, sizeof written, "%s in place, so it needs",
                              first.written ? firstName : secondName);
            return reject(v, "strokelearn:sharedStorage",
                          "%s shares storage with %s; the call writes %s storage of its own "
                          "(copies made by b = a, repmat or deal share storage until one of "
                          "them is changed)",
                          firstName, secondName, written);
        }
        if (!farthest || s.end > farthest->end) farthest = &s;
        if (s.written && (!farthestWritten || s.end > farthestWritten->end))
            farthestWritten = &s;
    }
    return true;
}

bool argCheckAll(int nlhs, int nrhs, const mxArray *prhs[], Verdict &v) {
    // Asked for before anything else: the host would report the missing value
    // only after the call had written the caller's arrays.
    if (nlhs > kMaxOutputs)
        return reject(v, "strokelearn:noOutputs",
                      "the call asks for %d outputs, but strokelearn returns at most one (the "
                      "selected elements' average responses): it writes its results in place "
                      "into the arrays passed as arguments 5 to 7, 18 to 22 and 29 to 32; call "
                      "it without an output, or with one (or use sketchlearn, which returns a "
                      "template)", nlhs);
    if (nrhs != kArgCount)
        return reject(v, "strokelearn:badArgumentCount",
                      "expected 32 input arguments; got %d", nrhs);
    for (int k = 0; k < kArgCount; ++k)
        if (!argCheckClass(prhs[k], k, v)) return false;
    ArgDims d = ArgDims();
    return argCheckScalars(prhs, d, v) && argCheckHalfSizes(prhs, d, v) &&
           argCheckLists(prhs, d, v) && argCheckOutputs(prhs, d, v) &&
           argCheckSharing(prhs, d, v);
}

}  // namespace

void checkArguments(int nlhs, int nrhs, const mxArray *prhs[]) {
    Verdict v;
    try {
        argCheckAll(nlhs, nrhs, prhs, v);
    } catch (const std::bad_alloc &) {
        v.id = "strokelearn:outOfMemory";
        std::snprintf(v.text, sizeof v.text, "out of memory while checking the arguments");
    }
    // Raised only here, with nothing left that owns memory.
    strokeglue::raiseIfRejected(v);
}
