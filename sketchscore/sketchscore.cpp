// sketchscore.cpp - entry of the sketchscore module.
//
//   [map, values, score, x, y, filter, divisor] = sketchscore(energyMap, nOrient, nIso,
//       locShift, orientShift, elements, weights, offsets, transform,
//       placements, wantMap, nTemplate[, cellSize])
//
// Scores a template's placements in images from their energy maps (see
// scoring.h and toolbox/modules/sketchscore.m). Every argument is checked
// before anything is allocated or written; the caller's arrays are only read.
// A call whose results and scratch cannot fit in the memory available is
// refused before they are allocated, and a failed allocation ends the call
// with sketchscore:outOfMemory. The host error does not return, so it is
// raised only when nothing this call allocated is still held.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "mexhost.h"
#include "layout.h"
#include "scoring.h"
#include "core/layout.h"
#include "core/memory.h"
#include "core/filtering.h"
#include "glue/filterargs.h"
#include "glue/glue.h"

namespace {

using namespace sketchscore;
using strokeglue::isRealDouble;
using strokeglue::reject;
using strokeglue::Verdict;

// The arguments' positions and roles (layout.h).
const char *role(int k) { return kArgTable[k].role; }
const char *const kBadId = "sketchscore:badArgument";
const double kIndexLimit = 2147483648.0;  // counts and sizes are int32
const int32_t kShiftLimit = 1000;          // keeps the offset tables small
const double kOffsetLimit = 1073741824.0;  // element offsets: |dx| < 2^30

constexpr strokecore::Host kHost = strokeglue::hostFor("sketchscore");

bool isWhole(double v, double lo, double hi) { return strokeglue::isWholeIn(v, lo, hi); }

// A real double scalar holding a whole number in lo..hi.
bool wholeScalar(const mxArray *a, int k, double lo, double hi, int32_t *out, Verdict &v) {
    if (!strokeglue::isWholeScalar(a, lo, hi))
        return reject(v, kBadId, "argument %d (%s) must be a real double scalar holding a whole "
                      "number in %.0f..%.0f", k + 1, role(k), lo, hi);
    *out = int32_t(*mxGetPr(a));
    return true;
}

struct Dims {
    int32_t nImage, nFilter, sx, sy, nOrient, nIso, locShift, orientShift, nElem, nPlace, nTemplate;
    int32_t transform;
    double level;
    bool wantMap;
    int32_t cellSize = 0;  // > 0: the cells' maxima in place of the map
    // The filtering form of argument 1: {stack, cosKernels, sinKernels,
    // normalize}, filtered here (energies only) and scored.
    bool filters = false, normalize = false;
    const double *givenDivisor = nullptr;
    strokeglue::FilterDims stack;  // the request's sizes, as its checks found them
};

// The maps as one sx-by-sy-by-nImage-by-nFilter array (as sketchfilter
// returns them): no cell of nImage*nFilter arrays to make and cross.
bool checkEnergyArray(const mxArray *a, Dims &d, Verdict &v) {
    const size_t nd = mxGetNumberOfDimensions(a);
    const mwSize *dims = mxGetDimensions(a);
    if (!isRealDouble(a) || nd > 4 || mxGetNumberOfElements(a) == 0)
        return reject(v, kBadId, "argument %d (%s) must be a non-empty nImage-by-nFilter cell of "
                      "energy maps or a non-empty real double sx-by-sy-by-nImage-by-nFilter array",
                      kEnergyMap + 1, role(kEnergyMap));
    size_t n[4] = {1, 1, 1, 1};
    for (size_t k = 0; k < nd; ++k) n[k] = size_t(dims[k]);
    if (double(n[0]) * double(n[1]) >= kIndexLimit || double(n[2]) * double(n[3]) >= kIndexLimit)
        return reject(v, kBadId, "argument %d (%s) has too many maps, or too large ones, for one "
                      "call", kEnergyMap + 1, role(kEnergyMap));
    d.sx = int32_t(n[0]);
    d.sy = int32_t(n[1]);
    d.nImage = int32_t(n[2]);
    d.nFilter = int32_t(n[3]);
    return true;
}

// {stack, cosKernels, sinKernels, normalize[, divisors]}: a cell of four or
// five whose second element is a cell (no cell of maps has one).
bool isFilterRequest(const mxArray *a) {
    const size_t n = a && mxGetClassID(a) == mxCELL_CLASS ? mxGetNumberOfElements(a) : 0;
    if (n != 4 && n != 5) return false;
    const mxArray *k = mxGetCell(a, 1);
    return k && mxGetClassID(k) == mxCELL_CLASS;
}

bool checkFilterRequest(const mxArray *a, Dims &d, Verdict &v) {
    const char *const names[5] = {"stack", "cosKernels", "sinKernels", "normalize", "divisors"};
    char what[5][80];
    for (int k = 0; k < 5; ++k)
        std::snprintf(what[k], sizeof what[k], "argument %d (%s) element %d (%s)", kEnergyMap + 1,
                      role(kEnergyMap), k + 1, names[k]);
    strokeglue::FilterDims f;
    if (!strokeglue::checkFilterStack(mxGetCell(a, 0), what[0], kBadId, f, v)) return false;
    if (!strokeglue::checkFilterKernels(mxGetCell(a, 1), what[1], nullptr, nullptr, kBadId, f, v))
        return false;
    if (!strokeglue::checkFilterKernels(mxGetCell(a, 2), what[2], mxGetCell(a, 1), what[1], kBadId,
                                        f, v))
        return false;
    if (!strokeglue::checkFlag(mxGetCell(a, 3), what[3], kBadId, d.normalize, v)) return false;
    if (!strokeglue::checkFilterSizes(f, kBadId, v)) return false;
    if (mxGetNumberOfElements(a) == 5) {
        // Divisors found for the whole images these are parts of.
        const mxArray *g = mxGetCell(a, 4);
        if (!d.normalize)
            return reject(v, kBadId, "%s are given, so %s must be true", what[4], what[3]);
        if (!isRealDouble(g) || mxGetNumberOfElements(g) != size_t(f.nImage))
            return reject(v, kBadId, "%s must be a real double vector of one divisor per image "
                          "(%d)", what[4], f.nImage);
        const double *q = mxGetPr(g);
        for (int32_t i = 0; i < f.nImage; ++i)
            if (!(q[i] > 0) || !std::isfinite(q[i]))
                return reject(v, kBadId, "%s element %d must be positive and finite", what[4], i + 1);
        d.givenDivisor = q;
    }
    d.filters = true;
    d.sx = f.sx;
    d.sy = f.sy;
    d.nImage = f.nImage;
    d.nFilter = f.nFilter;
    d.stack = f;
    return true;
}

bool checkEnergy(const mxArray *a, Dims &d, Verdict &v) {
    if (isFilterRequest(a)) return checkFilterRequest(a, d, v);
    if (a && mxGetClassID(a) != mxCELL_CLASS) return checkEnergyArray(a, d, v);
    if (!a || mxGetNumberOfElements(a) == 0)
        return reject(v, kBadId, "argument %d (%s) must be a non-empty nImage-by-nFilter "
                      "cell of energy maps", kEnergyMap + 1, role(kEnergyMap));
    if (double(mxGetM(a)) >= kIndexLimit || double(mxGetN(a)) >= kIndexLimit ||
        double(mxGetNumberOfElements(a)) >= kIndexLimit)
        return reject(v, kBadId, "argument %d (%s) has too many maps for one call", kEnergyMap + 1,
                      role(kEnergyMap));
    d.nImage = int32_t(mxGetM(a));
    d.nFilter = int32_t(mxGetN(a));
    const size_t n = mxGetNumberOfElements(a);
    for (size_t k = 0; k < n; ++k) {
        const mxArray *m = mxGetCell(a, mwIndex(k));
        if (!isRealDouble(m) || mxGetNumberOfElements(m) == 0)
            return reject(v, kBadId, "argument %d (%s) element %zu must be a non-empty real "
                          "double map", kEnergyMap + 1, role(kEnergyMap), k + 1);
        if (k == 0) {
            if (double(mxGetM(m)) * double(mxGetN(m)) >= kIndexLimit)
                return reject(v, kBadId, "argument %d (%s): maps of %zu-by-%zu are too large",
                              kEnergyMap + 1, role(kEnergyMap), size_t(mxGetM(m)),
                              size_t(mxGetN(m)));
            d.sx = int32_t(mxGetM(m));
            d.sy = int32_t(mxGetN(m));
        } else if (mxGetM(m) != size_t(d.sx) || mxGetN(m) != size_t(d.sy)) {
            return reject(v, kBadId, "argument %d (%s) element %zu is %zu-by-%zu, but "
                          "element 1 is %d-by-%d: every map must have one size",
                          kEnergyMap + 1, role(kEnergyMap), k + 1,
                          size_t(mxGetM(m)), size_t(mxGetN(m)), d.sx, d.sy);
        }
    }
    return true;
}

// A real double matrix of rows-by-cols whole numbers (an empty one for no rows).
bool checkTable(const mxArray *a, int k, size_t cols, Verdict &v) {
    if (!isRealDouble(a) || (mxGetNumberOfElements(a) > 0 && mxGetN(a) != cols))
        return reject(v, kBadId, "argument %d (%s) must be a real double matrix with %zu "
                      "columns", k + 1, role(k), cols);
    if (double(mxGetM(a)) >= kIndexLimit)
        return reject(v, kBadId, "argument %d (%s) has too many rows", k + 1, role(k));
    return true;
}

bool checkPerElement(const mxArray *a, int k, const Dims &d, Verdict &v) {
    if (!isRealDouble(a) || mxGetNumberOfElements(a) != size_t(d.nElem))
        return reject(v, kBadId, "argument %d (%s) must be a real double vector of one value per "
                      "element (%d)", k + 1, role(k), d.nElem);
    const double *p = mxGetPr(a);
    for (int32_t e = 0; e < d.nElem; ++e)
        if (!std::isfinite(p[e]))
            return reject(v, kBadId, "argument %d (%s) element %d is not finite", k + 1, role(k),
                          e + 1);
    return true;
}

bool checkCall(int nlhs, int nrhs, const mxArray *prhs[], Dims &d, Verdict &v) {
    if (nrhs != kArgCount && nrhs != kArgCount - 1)
        return reject(v, "sketchscore:badArgumentCount", "expected %d or %d input arguments; got %d",
                      int(kArgCount) - 1, int(kArgCount), nrhs);
    if (nlhs > kOutCount)
        return reject(v, "sketchscore:badArgumentCount", "at most %d outputs; %d asked for",
                      int(kOutCount), nlhs);
    if (!checkEnergy(prhs[kEnergyMap], d, v)) return false;
    if (!wholeScalar(prhs[kNOrient], kNOrient, 1, d.nFilter, &d.nOrient, v)) return false;
    if (!wholeScalar(prhs[kNIso], kNIso, 0, d.nFilter, &d.nIso, v)) return false;
    if ((d.nFilter - d.nIso) % d.nOrient != 0)
        return reject(v, kBadId, "argument %d (%s): the %d oriented filters are not whole scales "
                      "of nOrient = %d", kNIso + 1, role(kNIso), d.nFilter - d.nIso, d.nOrient);
    if (!wholeScalar(prhs[kLocShift], kLocShift, 0, kShiftLimit, &d.locShift, v)) return false;
    if (!wholeScalar(prhs[kOrientShift], kOrientShift, 0, d.nOrient, &d.orientShift, v))
        return false;

    if (!wholeScalar(prhs[kNTemplate], kNTemplate, 1, kIndexLimit - 1, &d.nTemplate, v))
        return false;
    const mxArray *el = prhs[kElements];
    if (!checkTable(el, kElements, size_t(kArgTable[kElements].columns), v)) return false;
    d.nElem = int32_t(mxGetNumberOfElements(el) ? mxGetM(el) : 0);
    const double *ep = mxGetPr(el);
    for (int32_t e = 0; e < d.nElem; ++e) {
        if (!isWhole(ep[e], 1, d.nFilter))
            return reject(v, kBadId, "argument %d (%s) row %d: the filter must be a whole "
                          "number in 1..%d", kElements + 1, role(kElements), e + 1, d.nFilter);
        for (int c = 1; c <= 2; ++c)
            if (!isWhole(ep[e + size_t(c) * size_t(d.nElem)], -kOffsetLimit, kOffsetLimit))
                return reject(v, kBadId, "argument %d (%s) row %d: offsets must be whole "
                              "numbers of magnitude below 2^30", kElements + 1,
                              role(kElements), e + 1);
        if (!isWhole(ep[e + 3 * size_t(d.nElem)], 1, d.nTemplate))
            return reject(v, kBadId, "argument %d (%s) row %d: the template must be a whole "
                          "number in 1..nTemplate = %d", kElements + 1, role(kElements), e + 1,
                          d.nTemplate);
    }
    if (!checkPerElement(prhs[kWeights], kWeights, d, v)) return false;
    if (!checkPerElement(prhs[kOffsets], kOffsets, d, v)) return false;

    const mxArray *tr = prhs[kTransform];
    if (!isRealDouble(tr) || mxGetNumberOfElements(tr) != 2 || !isWhole(mxGetPr(tr)[0], 0, 1) ||
        !std::isfinite(mxGetPr(tr)[1]) || !(mxGetPr(tr)[1] > 0))
        return reject(v, kBadId, "argument %d (%s) must be [kind level]: kind 0 (plain) or "
                      "1 (saturate), level a positive finite number", kTransform + 1,
                      role(kTransform));
    d.transform = int32_t(mxGetPr(tr)[0]);
    d.level = mxGetPr(tr)[1];

    const mxArray *pl = prhs[kPlacements];
    if (!checkTable(pl, kPlacements, size_t(kArgTable[kPlacements].columns), v)) return false;
    d.nPlace = int32_t(mxGetNumberOfElements(pl) ? mxGetM(pl) : 0);
    const double *pp = mxGetPr(pl);
    for (int32_t k = 0; k < d.nPlace; ++k)
        if (!isWhole(pp[k], 1, d.sx) || !isWhole(pp[k + size_t(d.nPlace)], 1, d.sy))
            return reject(v, kBadId, "argument %d (%s) row %d must be whole numbers [x y] "
                          "inside the %d-by-%d image", kPlacements + 1, role(kPlacements), k + 1,
                          d.sx, d.sy);

    // The class first: a host cannot give the value of a cell, struct,
    // function handle or empty array, and says so without an identifier.
    const mxArray *wm = prhs[kWantMap];
    const mxClassID wc = wm ? mxGetClassID(wm) : mxUNKNOWN_CLASS;
    if (!wm || (wc != mxDOUBLE_CLASS && wc != mxLOGICAL_CLASS) || mxIsComplex(wm) ||
        mxIsSparse(wm) || mxGetNumberOfElements(wm) != 1)
        return reject(v, kBadId, "argument %d (%s) must be true or false (a logical or real "
                      "double scalar)", kWantMap + 1, role(kWantMap));
    const double w = mxGetScalar(wm);
    if (!(w == 0 || w == 1))
        return reject(v, kBadId, "argument %d (%s) must be true or false (a logical or real "
                      "double scalar)", kWantMap + 1, role(kWantMap));
    d.wantMap = w == 1;
    if (nrhs == kArgCount) {
        if (!wholeScalar(prhs[kCellSize], kCellSize, 0, kIndexLimit - 1, &d.cellSize, v))
            return false;
        if (d.cellSize > 0 && d.wantMap)
            return reject(v, kBadId, "argument %d (%s): the cells take the map's place, so "
                          "argument %d (%s) must be false", kCellSize + 1, role(kCellSize),
                          kWantMap + 1, role(kWantMap));
    }

    const double nImage = double(d.nImage) * d.nTemplate, area = double(d.sx) * d.sy;
    if ((d.wantMap && area * nImage >= kIndexLimit) || double(d.nPlace) * nImage >= kIndexLimit ||
        double(d.nPlace) * d.nElem * nImage >= kIndexLimit)
        return reject(v, kBadId, "the results of this call would have too many elements: score "
                      "fewer images per call");
    return true;
}

// The scratch blocks of one call, from the module's Host, released in the
// order taken. A host that cannot supply a block or an array either returns
// null or ends the call with its own error, which carries no identifier
// (Octave's does not); that error is caught (glue/glue.h, hostArray), so the
// call ends with sketchscore:outOfMemory either way, and only once every
// block it took is released. The results made so
// far are the host's: it destroys the arrays a call does not return.
struct Blocks {
    void *held[32];  // a call takes 26
    int count = 0;
    double bytes = 0;  // bytes of the blocks held
};

void releaseAll(Blocks &b) {
    for (int k = 0; k < b.count; ++k) kHost.release(b.held[k]);
    b.count = 0;
}

[[noreturn]] void outOfMemory(Blocks &b, const char *what, double bytes) {
    releaseAll(b);
    mexErrMsgIdAndTxt("sketchscore:outOfMemory", "cannot allocate %s of %.0f bytes (%s)", what,
                      bytes, strokecore::bytesText(bytes).text);
    std::abort();  // not reached: the host error does not return
}

double doubles(size_t a, size_t b, size_t c) { return double(a) * double(b) * double(c) * 8.0; }

mxArray *newArray(Blocks &held, size_t a, size_t b, size_t c) {
    const mwSize dims[3] = {mwSize(a), mwSize(b), mwSize(c)};
    mxArray *out = strokeglue::hostArray(3, dims, mxDOUBLE_CLASS);
    if (!out) outOfMemory(held, "a result array", doubles(a, b, c));
    return out;
}

// Blocks of at least one element, as the host gives for a request of none.
template <typename T>
double blockBytes(size_t n) {
    return double(n ? n : 1) * double(sizeof(T));
}

template <typename T>
T *scratch(Blocks &held, size_t n) {
    void *p = kHost.calloc(kHost.context, n ? n : 1, sizeof(T));
    if (!p) outOfMemory(held, "scratch memory", blockBytes<T>(n));
    held.held[held.count++] = p;
    held.bytes += blockBytes<T>(n);
    return static_cast<T *>(p);
}

// Octave copies every result into an array of its own as the call returns,
// so at that moment it holds the results twice.
#if defined(HAVE_OCTAVE)
const double kResultCopies = 2.0;
const char *const kResultCopiesNote = ", which the host holds twice as the call returns,";
#else
const double kResultCopies = 1.0;
const char *const kResultCopiesNote = " and";
#endif

// What the rest of a call takes, once its tables are held: the results asked
// for (as the host holds them) and every worker's scratch.
struct Need {
    double results, perThread, threadBlocks;
};

size_t nCells(const Dims &d) {
    return size_t(cellsAcross(d.sx, d.cellSize)) * size_t(cellsAcross(d.sy, d.cellSize));
}

// nMapCopies: the workers' filter maps, one set each or (sharing an image)
// one set for all.
Need needOf(const Dims &d, int nOut, int32_t nThread, size_t nMapD, size_t nInner,
            size_t nStep, int32_t nMapCopies, size_t nBox) {
    const size_t K = size_t(d.nPlace), nE = size_t(d.nElem), nI = size_t(d.nImage),
                 nT = size_t(d.nTemplate);
    Need n{};
    // The first output: the map, the cells in its place, or an empty array.
    n.results = d.wantMap          ? doubles(size_t(d.sx), size_t(d.sy), nI * nT)
                : d.cellSize > 0 ? doubles(nI, nCells(d), size_t(d.nFilter))
                                 : 0.0;
    if (nOut > kOutValues) n.results += doubles(K, nE, nI);
    if (nOut > kOutScore) n.results += doubles(K, nI, nT);
    for (int o = kOutX; o < std::min<int>(nOut, kOutDivisor); ++o) n.results += doubles(K, nE, nI);
    if (nOut > kOutDivisor) n.results += doubles(d.filters ? nI : 0, 1, 1);
    n.results *= kResultCopies;
    n.perThread = double(nMapCopies == nThread ? nMapD : 0) * 8.0 + double(nInner) * 8.0 +
                  double(nStep) * 16.0 + double(nBox) * 8.0;
    n.threadBlocks = blockBytes<double>(nMapD * size_t(nMapCopies)) +
                     blockBytes<double>(nInner * size_t(nThread)) +
                     blockBytes<const double *>(nStep * size_t(nThread)) +
                     blockBytes<int64_t>(nStep * size_t(nThread)) +
                     blockBytes<double>(nBox * size_t(nThread)) +
                     blockBytes<Workspace>(size_t(nThread)) +
                     blockBytes<strokecore::WorkerPool>(1);
    return n;
}

// Refuses, before the results and the workers' scratch are taken, a call
// they cannot fit in: a system that overcommits memory would hand them out
// and end the process only as the results are written.
void checkMemory(Blocks &held, const Need &n, int32_t nThread) {
    const double scratchBytes = held.bytes + n.threadBlocks;
    const double need = n.results + scratchBytes;
    const double available = strokecore::availableMemory();
    if (!(need > available)) return;
    releaseAll(held);
    char threads[160] = "";
    if (nThread > 1)
        std::snprintf(threads, sizeof threads, ", or fewer threads (OMP_NUM_THREADS; each of the "
                      "%d takes %s of the scratch)", int(nThread),
                      strokecore::bytesText(n.perThread).text);
    mexErrMsgIdAndTxt("sketchscore:outOfMemory",
                      "this call needs %.0f bytes (%s: %.0f for the results%s %.0f of scratch) "
                      "but %.0f bytes (%s) are available: score fewer images, templates, "
                      "elements or placements per call, ask for fewer outputs%s",
                      need, strokecore::bytesText(need).text, n.results, kResultCopiesNote,
                      scratchBytes, available, strokecore::bytesText(available).text, threads);
}

// The filtering form: the stack's energies (sketchfilter's, energy-only),
// in a block of the call, in the layout of the energy array. The block is
// refused before it is taken when it cannot fit; the filter's own scratch
// is small (a padded image and a few columns per thread).
const double *filtered(const mxArray *request, const Dims &d, const strokeglue::CallSettings &settings,
                       Blocks &held, double *divisors) {
    const size_t area = size_t(d.sx) * size_t(d.sy);
    const size_t n = area * size_t(d.nImage) * size_t(d.nFilter);
    const double bytes = double(n) * 8.0;
    const double available = strokecore::availableMemory();
    if (bytes + held.bytes > available) {
        releaseAll(held);
        mexErrMsgIdAndTxt("sketchscore:outOfMemory",
                          "the energies of these images need %.0f bytes (%s) but %.0f bytes (%s) "
                          "are available: score fewer or smaller images per call",
                          bytes, strokecore::bytesText(bytes).text, available,
                          strokecore::bytesText(available).text);
    }
    double *energy = scratch<double>(held, n);
    double *total = scratch<double>(held, size_t(d.nImage));
    const double **cosK = scratch<const double *>(held, size_t(d.nFilter));
    const double **sinK = scratch<const double *>(held, size_t(d.nFilter));
    int32_t *half = scratch<int32_t>(held, size_t(d.nFilter));
    strokecore::FilterCall call =
        strokeglue::filterCallOf(d.stack, mxGetCell(request, 0), mxGetCell(request, 1), mxGetCell(request, 2),
                                 d.normalize, cosK, sinK, half, &kHost, settings);
    call.givenDivisor = d.givenDivisor;
    call.energyMap = energy;
    call.total = total;
    strokecore::filterStack(call);
    for (int32_t i = 0; i < d.nImage; ++i)
        divisors[i] = d.givenDivisor ? d.givenDivisor[i] : strokecore::filterDivisor(call, total[i]);
    return energy;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    Dims d{};
    Verdict verdict;
    checkCall(nlhs, nrhs, prhs, d, verdict);
    strokeglue::raiseIfRejected(verdict);
    const strokeglue::CallSettings settings = strokeglue::callSettings();

    Problem p{};
    p.nImage = d.nImage;
    p.nFilter = d.nFilter;
    p.nOrient = d.nOrient;
    p.nIso = d.nIso;
    p.sx = d.sx;
    p.sy = d.sy;
    p.locShift = d.locShift;
    p.orientShift = d.orientShift;
    p.nElem = d.nElem;
    p.nTemplate = d.nTemplate;
    p.transform = Transform(d.transform);
    p.level = d.level;
    p.nPlace = d.nPlace;
    p.wantMap = d.wantMap;
    p.kernels = settings.kernels;

    Blocks held;
    const size_t nMaps = size_t(d.nImage) * size_t(d.nFilter);
    const double **energy = scratch<const double *>(held, nMaps);
    // Filter fastest: one image's maps side by side in the table, as a search reads them.
    const bool inCells = !d.filters && mxGetClassID(prhs[kEnergyMap]) == mxCELL_CLASS;
    double *divisors = scratch<double>(held, d.filters ? size_t(d.nImage) : 0);
    const double *whole = d.filters ? filtered(prhs[kEnergyMap], d, settings, held, divisors)
                          : inCells ? nullptr
                                    : mxGetPr(prhs[kEnergyMap]);
    const size_t area = size_t(d.sx) * size_t(d.sy);
    for (int32_t f = 0; f < d.nFilter; ++f)
        for (int32_t i = 0; i < d.nImage; ++i) {
            const size_t at = strokecore::imageFastestIndex(i, f, d.nImage);
            energy[strokecore::filterFastestIndex(i, f, d.nFilter)] =
                inCells ? mxGetPr(mxGetCell(prhs[kEnergyMap], mwIndex(at))) : whole + at * area;
        }
    p.energy = energy;
    const size_t tableSize = strokecore::offsetTableLength(d.nOrient, d.locShift);
    int32_t *cosOffset = scratch<int32_t>(held, tableSize);
    int32_t *sinOffset = scratch<int32_t>(held, tableSize);
    strokecore::buildOffsetTables(d.nOrient, d.locShift, cosOffset, sinOffset);
    p.cosOffset = cosOffset;
    p.sinOffset = sinOffset;

    const size_t nE = size_t(d.nElem);
    int32_t *filter = scratch<int32_t>(held, nE), *dx = scratch<int32_t>(held, nE);
    int32_t *dy = scratch<int32_t>(held, nE), *group = scratch<int32_t>(held, nE);
    int32_t *slot = scratch<int32_t>(held, size_t(d.nFilter));
    const double *el = mxGetPr(prhs[kElements]);
    for (int32_t g = 0; g < d.nFilter; ++g) slot[g] = -1;
    for (size_t e = 0; e < nE; ++e) {
        filter[e] = int32_t(el[e]) - 1;
        dx[e] = int32_t(el[e + nE]);
        dy[e] = int32_t(el[e + 2 * nE]);
        group[e] = int32_t(el[e + 3 * nE]) - 1;
        if (slot[filter[e]] < 0) slot[filter[e]] = p.nSlot++;
    }
    p.filter = filter;
    p.dx = dx;
    p.dy = dy;
    p.group = group;
    p.slot = slot;
    p.weight = mxGetPr(prhs[kWeights]);
    p.offset = mxGetPr(prhs[kOffsets]);
    const size_t K = size_t(d.nPlace);
    int32_t *px = scratch<int32_t>(held, K), *py = scratch<int32_t>(held, K);
    const double *pl = mxGetPr(prhs[kPlacements]);
    for (size_t k = 0; k < K; ++k) {
        px[k] = int32_t(pl[k]);
        py[k] = int32_t(pl[k + K]);
    }
    p.px = px;
    p.py = py;
    strokecore::Box *box = scratch<strokecore::Box>(held, size_t(p.nSlot));
    size_t *boxAt = scratch<size_t>(held, size_t(p.nSlot));
    const size_t nBox = placementBoxes(p, box, boxAt);
    p.box = box;
    p.boxAt = boxAt;

    // Only the outputs asked for are made; the map and score are always made.
    const int nOut = nlhs < 1 ? 1 : nlhs;
    // Fewer images than threads (a detector's pyramid level): the threads
    // share each image's map, its filters' maps first, then its columns.
    const bool shareImages = d.wantMap && p.nSlot > 0 && settings.threads > d.nImage;
    const int32_t nThread = shareImages ? std::min<int32_t>(settings.threads, std::max(p.nSlot, d.sy))
                                        : std::min<int32_t>(settings.threads, d.nImage);
    const int32_t nMapCopies = shareImages ? 1 : nThread;
    const size_t nMapD = mapScratch(p), nInner = innerScratch(p), nStep = stepScratch(p);
    checkMemory(held, needOf(d, nOut, nThread, nMapD, nInner, nStep, nMapCopies, nBox), nThread);
    mxArray *out[kOutCount] = {};
    const size_t nT = size_t(d.nTemplate);
    out[kOutMap] = d.wantMap          ? newArray(held, size_t(d.sx), size_t(d.sy), size_t(d.nImage) * nT)
                   : d.cellSize > 0 ? newArray(held, size_t(d.nImage), nCells(d), size_t(d.nFilter))
                                    : newArray(held, 0, 0, 1);
    double *cells = d.cellSize > 0 ? mxGetPr(out[kOutMap]) : nullptr;
    if (nOut > kOutValues) out[kOutValues] = newArray(held, K, nE, size_t(d.nImage));
    if (nOut > kOutScore) out[kOutScore] = newArray(held, K, size_t(d.nImage), nT);
    for (int o = kOutX; o < std::min<int>(nOut, kOutDivisor); ++o)
        out[o] = newArray(held, K, nE, size_t(d.nImage));
    // The divisors of a filtering request's images (none for given maps).
    if (nOut > kOutDivisor) {
        out[kOutDivisor] = newArray(held, d.filters ? size_t(d.nImage) : 0, d.filters ? 1 : 0, 1);
        for (int32_t i = 0; d.filters && i < d.nImage; ++i) mxGetPr(out[kOutDivisor])[i] = divisors[i];
    }
    Results r{};
    r.map = d.wantMap ? mxGetPr(out[kOutMap]) : nullptr;
    if (out[kOutValues]) r.values = mxGetPr(out[kOutValues]);
    if (out[kOutScore]) r.score = mxGetPr(out[kOutScore]);
    if (out[kOutX]) r.x = mxGetPr(out[kOutX]);
    if (out[kOutY]) r.y = mxGetPr(out[kOutY]);
    if (out[kOutFilter]) r.filter = mxGetPr(out[kOutFilter]);

    // Every block is taken here, on the calling thread; the workers only
    // compute, each on the images it takes and with its own scratch.
    double *mapWork = scratch<double>(held, nMapD * size_t(nMapCopies));
    double *innerWork = scratch<double>(held, nInner * size_t(nThread));
    const double **srcWork = scratch<const double *>(held, nStep * size_t(nThread));
    int64_t *deltaWork = scratch<int64_t>(held, nStep * size_t(nThread));
    double *boxWork = scratch<double>(held, nBox * size_t(nThread));
    Workspace *work = scratch<Workspace>(held, size_t(nThread));
    for (int32_t t = 0; t < nThread; ++t)
        work[t] = {mapWork + (shareImages ? 0 : nMapD * size_t(t)),
                   {innerWork + nInner * size_t(t), srcWork + nStep * size_t(t),
                    deltaWork + nStep * size_t(t)},
                   boxWork + nBox * size_t(t)};
    // One task per image, each image's results its own whichever worker
    // scores it; the pool lives in a block of the call, as the estimate counts.
    void *pool = scratch<strokecore::WorkerPool>(held, 1);
    if (shareImages) {
        int32_t *slotFilter = scratch<int32_t>(held, size_t(p.nSlot));
        for (int32_t g = 0; g < d.nFilter; ++g)
            if (slot[g] >= 0) slotFilter[slot[g]] = g;
        // Column blocks a few per thread, so that uneven ones even out.
        const int32_t nBlock = std::min<int32_t>(d.sy, 4 * nThread);
        Problem placed = p;
        placed.wantMap = false;
        for (int32_t i = 0; i < d.nImage; ++i) {
            strokeglue::runTasks(nThread, p.nSlot, [&](int k, int worker) {
                filterMap(p, i, slotFilter[k], mapWork, work[worker]);
            }, pool);
            strokeglue::runTasks(nThread, nBlock, [&](int b, int) {
                const int32_t y0 = int32_t(int64_t(d.sy) * b / nBlock);
                const int32_t y1 = int32_t(int64_t(d.sy) * (b + 1) / nBlock);
                addElements(p, r, i, mapWork, y0, y1);
            }, pool);
            if (p.nPlace > 0) scoreImages(placed, r, i, i + 1, work[0]);
        }
    } else {
        strokeglue::runTasks(nThread, d.nImage, [&](int i, int worker) {
            scoreImages(p, r, i, i + 1, work[worker]);
            if (cells) cellMaxima(p, i, d.cellSize, cells);
        }, pool);
    }

    releaseAll(held);
    for (int o = 0; o < nOut; ++o) plhs[o] = out[o];
}
