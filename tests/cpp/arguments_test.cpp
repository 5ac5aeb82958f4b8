// Bad calls end with a clear error before anything is allocated or written;
// in-contract edge cases are not rejected.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../../strokelearn/arguments.h"
#include "../../strokelearn/layout.h"
#include "random_case.h"
#include "standin.h"

namespace {

using namespace strokelearn;  // argument positions

// The checks alone, so that in-contract calls can be told apart from what the
// pursuit then does with them.
extern "C" void checksOnly(int nlhs, mxArray *[], int nrhs, const mxArray *prhs[]) {
    // The same call that opens strokelearn_mexFunction, run alone. It gives no result: a refusal
    // ends the call through the host's error function, so standin::call reporting `returned` is
    // what tells a test that the arguments were accepted.
    checkArguments(nlhs, nrhs, prhs);
}

using Args = std::vector<mxArray *>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The valid call every table row starts from: 2 images, 3 filters (one scale
// of 2 orientations and 1 position-only filter), h = 1, 1, 0, 6-by-7 images,
// locShift 1, so nScale = 2 and the scale lists hold 3 images.
struct Shape {
    // The fields depend on one another, so a row that changes one has to keep the rest in step:
    // halfSize holds nFilter values, nFilter - nIso must be a multiple of nOrient, and sx and sy
    // must be at least 2*(locShift + h) for each filter. In the base call that is 2*(1 + 1) = 4,
    // below both 6 and 7.
    int nImage = 2, nFilter = 3, nOrient = 2, nIso = 1;
    // The 0.4 rounds to a half size of 0, so filter 3 has 1-by-1 kernels and the rounding is
    // exercised even by the base call.
    std::vector<double> halfSize = {1, 1, 0.4};
    int sx = 6, sy = 7, locShift = 1, orientShift = 1;
    double maxElements = 2, threshold = 0.5;
    // Length of outFilter, outX and outY. The checks ask for max(1, ceil(maxElements)) elements,
    // so it has to follow maxElements: 2 needs 2, 2.2 needs 3, and 0 or less still needs 1.
    int nOut = 2;
    // Adding 1.0 moves the sum into doubles, so the division keeps its fraction until floor drops
    // it. Examples: (3 + 1)/2 = 2, (4 + 1)/2 = 2.5 gives 2, and with no filter (0 + 1)/2 = 0.5
    // gives 0, where the scale lists still hold nScale + 1 = 1 image.
    int nScale() const { return int(std::floor((nFilter + 1.0) / nOrient)); }
};

int h(const Shape &s, int f) { return int(std::floor(s.halfSize[f] + 0.5)); }

// Fills an m-by-n array with sines of evenly spaced angles. The data is the same on each run,
// finite and within -1..1, and a different seed shifts it, so that lists do not hold identical
// arrays.
mxArray *ramp(int m, int n, double seed) {
    // The cast widens m before the multiplication, so the product is formed in size_t and not in
    // int.
    std::vector<double> v(size_t(m) * n);
    for (size_t k = 0; k < v.size(); ++k) v[k] = std::sin(seed + 0.37 * double(k));
    return standin::newDouble(m, n, v);
}

// Each cell gets an array of its own, with seed + k as its seed. Separate storage matters: the
// checks refuse a written image that shares its data with another argument, so one array placed in
// every cell would turn the valid call into a bad one.
mxArray *images(int m, int n, const Shape &s, double seed) {
    mxArray *c = standin::newCell(m, n);
    // With nImage or nFilter at 0 the product is 0, the loop does not run and the list stays an
    // empty cell, which is the right length for such a call.
    for (int k = 0; k < m * n; ++k) standin::setCell(c, k, ramp(s.sx, s.sy, seed + k));
    return c;
}

// Builds the 32 arguments for a shape, each in fresh storage and exactly as long as the checks
// require, so a single change by a row is the only thing wrong with the call. The shape itself is
// not validated here: an inconsistent one gives an inconsistent call.
Args build(const Shape &s) {
    const int nI = s.nImage, nF = s.nFilter, nS = s.nScale();
    Args a(kArgCount, nullptr);
    a[kNImage] = standin::newScalar(nI);
    a[kNFilter] = standin::newScalar(nF);
    a[kNOrient] = standin::newScalar(s.nOrient);
    a[kNIso] = standin::newScalar(s.nIso);
    a[kCosMap] = images(nI, nF, s, 1);
    a[kSinMap] = images(nI, nF, s, 2);
    a[kEnergyMap] = images(nI, nF, s, 3);
    // Walks the four pair-kernel arguments, 8 to 11, by position, so it relies on corrCC, corrCS,
    // corrSC and corrSS staying consecutive in the argument enumeration.
    for (int k = kCorrCC; k <= kCorrSS; ++k) {
        mxArray *c = standin::newCell(nF, nF);
        for (int f = 0; f < nF; ++f)
            for (int fs = 0; fs < nF; ++fs) {
                // A pair kernel covers every offset at which the two filters can overlap, up to
                // h(f) + h(fs) either way. Filter 1 onto itself needs 2*(1 + 1) + 1 = 5, so 25
                // elements; filters 1 and 3 need 2*(1 + 0) + 1 = 3, so 9.
                const int side = 2 * (h(s, f) + h(s, fs)) + 1;
                // Cells are stored column by column with fs as the row. For fs = 1 and f = 2 the
                // index is 1 + 2*3 = 7, which the messages call element 8 (row 2, column 3).
                standin::setCell(c, fs + f * nF, ramp(side, side, 0.1 * k + fs));
            }
        a[k] = c;
    }
    // Takes its length from nFilter and its values from the shape, which is why the rows that set
    // nFilter to 0 also clear halfSize.
    a[kHalfSize] = standin::newDouble(1, nF, s.halfSize);
    a[kSx] = standin::newScalar(s.sx);
    a[kSy] = standin::newScalar(s.sy);
    // Arguments 15 to 17, again by consecutive position. Unlike the pair kernels these depend on
    // one filter each, so a list has nFilter cells.
    for (int k = kCosKernel; k <= kSketchKernel; ++k) {
        mxArray *c = standin::newCell(1, nF);
        for (int f = 0; f < nF; ++f) {
            // The kernel reaches h to each side of its centre: h = 1 gives 3-by-3, or 9 elements,
            // and h = 0 gives a single one.
            const int side = 2 * h(s, f) + 1;
            standin::setCell(c, f, ramp(side, side, 0.2 * k + f));
        }
        a[k] = c;
    }
    a[kCommonSketch] = ramp(s.sx, s.sy, 4);
    // One image more than there are scales, so 3 in the base call. The per-image version two lines
    // below holds that many for each image: 2*3 = 6.
    a[kScaleSketch] = images(1, nS + 1, s, 5);
    a[kImageRecon] = images(1, nI, s, 6);
    a[kImageScaleSketch] = images(1, nI * (nS + 1), s, 7);
    a[kImageSketch] = images(1, nI, s, 8);
    a[kLocShift] = standin::newScalar(s.locShift);
    a[kOrientShift] = standin::newScalar(s.orientShift);
    a[kMaxElements] = standin::newScalar(s.maxElements);
    a[kUnused26] = standin::newScalar(0);
    a[kUnused27] = standin::newScalar(0);
    a[kThreshold] = standin::newScalar(s.threshold);
    // The three output arrays start at -7, a value that is neither a valid filter number nor a
    // position, so anything written before an error shows up when the arguments are compared with
    // their copies.
    for (int k = kOutFilter; k <= kOutY; ++k)
        a[k] = standin::newDouble(1, s.nOut, std::vector<double>(size_t(s.nOut), -7.0));
    // One element is enough here whatever maxElements is: the selection count is a single number.
    a[kOutCount] = standin::newScalar(-7.0);
    return a;
}

// A cell of n fresh images, for lists of the wrong length.
mxArray *imageList(int n, const Shape &s) { return images(1, n, s, 9); }

// Argument and element numbers below are 1-based, as in the messages.
void setArg(Args &a, int arg, mxArray *v) { a[size_t(arg - 1)] = v; }
// Replaces one cell inside a list argument and leaves the list itself in place. If two arguments
// hold the same cell array, the change is seen through both.
void setElem(Args &a, int arg, int elem, mxArray *v) {
    standin::setCell(a[size_t(arg - 1)], elem - 1, v);
}
// Returns the array held in the cell and not a copy. Putting it into another cell therefore makes
// two arguments share storage, which is how several rows below produce a sharedStorage error.
mxArray *elemOf(Args &a, int arg, int elem) { return standin::cell(a[size_t(arg - 1)], elem - 1); }

// One refused call: the base shape is changed by `shape`, built, then damaged by `mutate`. Changes
// to `shape` keep the lists consistent with the dimensions; changes in `mutate` do not, which is
// what most rows want.
struct BadCall {
    const char *name;
    std::function<void(Shape &)> shape;  // changes to the call's dimensions, applied first
    // Gets the finished arguments and the shape they were built from. Replacing a dimension scalar
    // here leaves the lists at their old lengths, so the check under test must come before the
    // checks of list lengths for its message to appear.
    std::function<void(Args &, const Shape &)> mutate;
    const char *id;
    // Each fragment has to occur somewhere in the message, in any order. Where a row gives two,
    // the text between them is left open, for example when the wording there is not what the row
    // is about.
    std::vector<std::string> fragments;
    // Number of outputs requested. Rows that leave it out ask for none.
    int nlhs = 0;
};

// The identifiers a refusal can carry. A row compares the whole identifier, so a call refused by
// the wrong group of checks fails even if its text happens to match.
const char *const kBad = "strokelearn:badArgument";
const char *const kCount = "strokelearn:badArgumentCount";
const char *const kShared = "strokelearn:sharedStorage";
const char *const kNoOutputs = "strokelearn:noOutputs";

// For rows whose fault lies in the arguments alone: the base shape stays as it is.
void noShape(Shape &) {}

const std::vector<BadCall> &badCalls() {
    static const std::vector<BadCall> rows = {
        // Count.
        {"31 inputs", noShape, [](Args &a, const Shape &) { a.pop_back(); }, kCount,
         {"expected 32 input arguments; got 31"}},
        {"33 inputs", noShape, [](Args &a, const Shape &) { a.push_back(standin::newScalar(1)); },
         kCount, {"expected 32 input arguments; got 33"}},
        // Classes.
        {"char nImage", noShape,
         [](Args &a, const Shape &) { setArg(a, 1, standin::newOfClass(mxCHAR_CLASS, 1, 1)); },
         kBad, {"argument 1 (nImage) must be a real numeric or logical scalar; got a 1-by-1 char array"}},
        {"empty nFilter", noShape,
         [](Args &a, const Shape &) { setArg(a, 2, standin::newDouble(0, 0)); }, kBad,
         {"argument 2 (nFilter) must be a real numeric or logical scalar; got an empty 0-by-0 "
          "double array"}},
        {"complex sx", noShape,
         [](Args &a, const Shape &) {
             // A double scalar of the right size, so being complex is its only fault.
             setArg(a, 13, standin::newOfClass(mxDOUBLE_CLASS, 1, 1, true));
         },
         kBad, {"argument 13 (sx) must be a real numeric or logical scalar; got a complex 1-by-1"}},
        {"cell threshold", noShape,
         [](Args &a, const Shape &) { setArg(a, 28, standin::newCell(1, 1)); }, kBad,
         {"argument 28 (threshold) must be a real numeric or logical scalar; got a 1-by-1 cell"}},
        {"char in an unused slot", noShape,
         [](Args &a, const Shape &) { setArg(a, 27, standin::newOfClass(mxCHAR_CLASS, 1, 3)); },
         kBad, {"argument 27 (unused) must be a numeric or logical value; got a 1-by-3 char"}},
        {"empty in an unused slot", noShape,
         [](Args &a, const Shape &) { setArg(a, 26, standin::newDouble(1, 0)); }, kBad,
         {"argument 26 (unused) must be a numeric or logical value; got an empty 1-by-0"}},
        {"single halfSize", noShape,
         [](Args &a, const Shape &) { setArg(a, 12, standin::newSingle(1, 3, {1, 1, 0})); },
         kBad, {"argument 12 (halfSize) must be a real double array; got a 1-by-3 single array"}},
        {"complex outFilter", noShape,
         [](Args &a, const Shape &) {
             // Two elements, as maxElements = 2 requires, so the length is right and only the
             // complex class can be refused.
             setArg(a, 29, standin::newOfClass(mxDOUBLE_CLASS, 1, 2, true));
         },
         kBad, {"argument 29 (outFilter) must be a real double array; got a complex 1-by-2"}},
        {"array where a list goes", noShape,
         [](Args &a, const Shape &) { setArg(a, 5, standin::newDouble(6, 7)); }, kBad,
         {"argument 5 (cosMap) must be a cell array of real double arrays; got a 6-by-7 double"}},
        // Integer scalars.
        {"NaN nImage", noShape, [](Args &a, const Shape &) { setArg(a, 1, standin::newScalar(kNaN)); },
         kBad, {"argument 1 (nImage) must be a finite value that rounds to a 32-bit integer"}},
        {"Inf locShift", noShape,
         [](Args &a, const Shape &) { setArg(a, 23, standin::newScalar(kInf)); }, kBad,
         {"argument 23 (locShift) must be a finite value that rounds to a 32-bit integer; got inf"}},
        {"sy rounding to 2^31", noShape,
         [](Args &a, const Shape &) { setArg(a, 14, standin::newScalar(2147483647.5)); }, kBad,
         {"argument 14 (sy) must be a finite value that rounds to a 32-bit integer; got "
          "2147483647.5"}},
        {"nImage 2^31, printed exactly", noShape,
         [](Args &a, const Shape &) { setArg(a, 1, standin::newScalar(2147483648.0)); }, kBad,
         {"argument 1 (nImage) must be a finite value that rounds to a 32-bit integer; got "
          "2147483648"}},
        {"nFilter 1e300", noShape,
         [](Args &a, const Shape &) { setArg(a, 2, standin::newScalar(1e300)); }, kBad,
         {"argument 2 (nFilter) must be a finite value that rounds to a 32-bit integer; got "
          "1e+300"}},
        {"orientShift -2^31", noShape,
         [](Args &a, const Shape &) { setArg(a, 24, standin::newScalar(-2147483648.0)); }, kBad,
         {"argument 24 (orientShift) must be at least -2147483647; got -2147483648"}},
        {"nImage -0.6", noShape, [](Args &a, const Shape &) { setArg(a, 1, standin::newScalar(-0.6)); },
         kBad, {"argument 1 (nImage) must be at least 0; got -1"}},
        {"nFilter -1", noShape, [](Args &a, const Shape &) { setArg(a, 2, standin::newScalar(-1)); },
         kBad, {"argument 2 (nFilter) must be at least 0; got -1"}},
        {"nOrient 0", noShape, [](Args &a, const Shape &) { setArg(a, 3, standin::newScalar(0.4)); },
         kBad, {"argument 3 (nOrient) must be at least 1; got 0"}},
        {"nIso above nFilter", noShape,
         [](Args &a, const Shape &) { setArg(a, 4, standin::newScalar(4)); }, kBad,
         {"argument 4 (nIso) must be between 0 and nFilter = 3; got 4"}},
        {"nIso negative", noShape,
         [](Args &a, const Shape &) { setArg(a, 4, standin::newScalar(-1)); }, kBad,
         {"argument 4 (nIso) must be between 0 and nFilter = 3; got -1"}},
        {"oriented filters not whole scales", noShape,
         [](Args &a, const Shape &) { setArg(a, 4, standin::newScalar(0)); }, kBad,
         {"argument 4 (nIso) must leave whole scales of nOrient = 2 oriented filters; got "
          "nFilter - nIso = 3"}},
        {"sx 0", noShape, [](Args &a, const Shape &) { setArg(a, 13, standin::newScalar(0)); },
         kBad, {"argument 13 (sx) must be at least 1; got 0"}},
        {"sy -3", noShape, [](Args &a, const Shape &) { setArg(a, 14, standin::newScalar(-3)); },
         kBad, {"argument 14 (sy) must be at least 1; got -3"}},
        {"locShift -1", noShape,
         [](Args &a, const Shape &) { setArg(a, 23, standin::newScalar(-1)); }, kBad,
         {"argument 23 (locShift) must be at least 0; got -1"}},
        {"orientShift above nOrient", noShape,
         [](Args &a, const Shape &) { setArg(a, 24, standin::newScalar(3)); }, kBad,
         {"argument 24 (orientShift) must be at most nOrient = 2; got 3"}},
        {"locShift 2^30 with no filter", [](Shape &s) { s.nFilter = 0; s.nIso = 0; s.halfSize.clear(); },
         [](Args &a, const Shape &) { setArg(a, 23, standin::newScalar(1073741824.0)); }, kBad,
         {"argument 23 (locShift) must be below 2^30 (each orientation offset row holds "
          "2*locShift + 1 entries); got 1073741824"}},
        // Products of dimensions.
        {"nImage*nFilter 2^31 and more", noShape,
         [](Args &a, const Shape &) { setArg(a, 1, standin::newScalar(1073741824.0)); }, kBad,
         {"nImage*nFilter (arguments 1 and 2) must be below 2^31; got 3221225472"}},
        {"nFilter^2 2^31 and more", noShape,
         [](Args &a, const Shape &) {
             // No images, so nImage*nFilter is 0 and passes; only then can the square of nFilter
             // be the product that is refused.
             setArg(a, 1, standin::newScalar(0));
             // 46341 is the smallest integer whose square reaches 2^31: 46341*46341 = 2147488281,
             // while 46340*46340 = 2147395600 is still below it.
             setArg(a, 2, standin::newScalar(46341));
             // Making every filter position-only leaves nFilter - nIso = 0 oriented filters, which
             // is a whole number of scales, so the check of argument 4 does not end the call
             // first.
             setArg(a, 4, standin::newScalar(46341));
         },
         kBad, {"nFilter*nFilter (argument 2) must be below 2^31; got 2147488281"}},
        {"nImage*(nScale + 1) 2^31", noShape,
         [](Args &a, const Shape &) {
             // With no filter, nImage*nFilter is 0. With nOrient = 1, nScale is floor((0 + 1)/1) =
             // 1, so the product is 2^30*(1 + 1) = 2^31, the first value refused.
             setArg(a, 1, standin::newScalar(1073741824.0));
             setArg(a, 2, standin::newScalar(0));
             setArg(a, 3, standin::newScalar(1));
             setArg(a, 4, standin::newScalar(0));
         },
         kBad, {"nImage*(nScale + 1) (arguments 1 to 3) must be below 2^31; got 2147483648"}},
        {"sx*sy 2^31", noShape,
         [](Args &a, const Shape &) {
             // 2^16*2^15 is exactly 2^31. Each side is valid by itself, so only the check of the
             // product can refuse the call, and it must run before the images are measured against
             // sx*sy.
             setArg(a, 13, standin::newScalar(65536));
             setArg(a, 14, standin::newScalar(32768));
         },
         kBad, {"sx*sy (arguments 13 and 14) must be below 2^31; got 2147483648"}},
        // Half sizes and the extent they need.
        {"halfSize too short", noShape,
         [](Args &a, const Shape &) { setArg(a, 12, standin::newDouble(1, 2, {1, 1})); }, kBad,
         {"argument 12 (halfSize) must have at least 3 elements (nFilter); got 2"}},
        {"NaN half size", noShape,
         [](Args &a, const Shape &) { standin::doubles(a[kHalfSize])[1] = kNaN; }, kBad,
         {"argument 12 (halfSize) element 2 must be a finite value that rounds to a half size in "
          "0..2147483647; got nan"}},
        {"half size rounding to -1", noShape,
         [](Args &a, const Shape &) { standin::doubles(a[kHalfSize])[2] = -0.6; }, kBad,
         {"argument 12 (halfSize) element 3 must be a finite value", "got -0.6"}},
        {"sx below 2(L + h)", noShape,
         [](Args &a, const Shape &) { setArg(a, 13, standin::newScalar(3)); }, kBad,
         {"argument 13 (sx) must be at least 2*(locShift + h(1)) = 4; got 3"}},
        {"sy below 2(L + h)", noShape,
         [](Args &a, const Shape &) {
             // locShift 3 with h(1) = 1 needs 2*(3 + 1) = 8 in both directions. Raising sx to
             // exactly 8 lets it pass, which leaves the unchanged sy = 7 as the one that is too
             // small.
             setArg(a, 23, standin::newScalar(3));
             setArg(a, 13, standin::newScalar(8));
         },
         kBad, {"argument 14 (sy) must be at least 2*(locShift + h(1)) = 8; got 7"}},
        {"pair kernel of 2^31 elements", noShape,
         [](Args &a, const Shape &) {
             // The pair kernel of filter 3 onto itself would have a side of 2*(11585 + 11585) + 1
             // = 46341, the smallest whose square exceeds the limit.
             standin::doubles(a[kHalfSize])[2] = 11585;
             // sx and sy equal 2*(0 + 11585), the least the extent check accepts, and their
             // product 536848900 is below 2^31. With locShift at 0 the call gets past the earlier
             // checks and fails at the kernel size, before any image is found too small.
             setArg(a, 13, standin::newScalar(23170));
             setArg(a, 14, standin::newScalar(23170));
             setArg(a, 23, standin::newScalar(0));
         },
         kBad, {"argument 12 (halfSize): the pair kernel of filter 3 onto itself would need "
                "(2*(h(3) + h(3)) + 1)^2 = 2147488281 elements, which must be below 2^31"}},
        // List lengths.
        {"cosMap short", noShape,
         [](Args &a, const Shape &s) { setArg(a, 5, imageList(5, s)); }, kBad,
         {"argument 5 (cosMap) must have at least 6 elements (nImage*nFilter); got 5"}},
        {"corrSS short", noShape,
         [](Args &a, const Shape &) { setArg(a, 11, standin::newCell(2, 4)); }, kBad,
         {"argument 11 (corrSS) must have at least 9 elements (nFilter*nFilter); got 8"}},
        {"sketchKernel short", noShape,
         [](Args &a, const Shape &) { setArg(a, 17, standin::newCell(1, 2)); }, kBad,
         {"argument 17 (sketchKernel) must have at least 3 elements (nFilter); got 2"}},
        {"scaleSketch short", noShape,
         [](Args &a, const Shape &s) { setArg(a, 19, imageList(2, s)); }, kBad,
         {"argument 19 (scaleSketch) must have at least 3 elements (nScale + 1); got 2"}},
        {"imageRecon short", noShape,
         [](Args &a, const Shape &s) { setArg(a, 20, imageList(1, s)); }, kBad,
         {"argument 20 (imageRecon) must have at least 2 elements (nImage); got 1"}},
        {"imageScaleSketch short", noShape,
         [](Args &a, const Shape &s) { setArg(a, 21, imageList(5, s)); }, kBad,
         {"argument 21 (imageScaleSketch) must have at least 6 elements (nImage*(nScale + 1)); "
          "got 5"}},
        {"imageSketch short", noShape,
         [](Args &a, const Shape &) { setArg(a, 22, standin::newCell(0, 0)); }, kBad,
         {"argument 22 (imageSketch) must have at least 2 elements (nImage); got 0"}},
        // List elements.
        {"single map", noShape,
         [](Args &a, const Shape &) { setElem(a, 7, 3, standin::newSingle(6, 7)); }, kBad,
         {"argument 7 (energyMap) element 3 must be a real double array; got a 6-by-7 single"}},
        {"unset cell element", noShape,
         [](Args &a, const Shape &) { setElem(a, 20, 2, nullptr); }, kBad,
         {"argument 20 (imageRecon) element 2 must be a real double array; got no array"}},
        {"complex kernel", noShape,
         [](Args &a, const Shape &) {
             // 3-by-3 is the size h(1) = 1 asks for, so the complex class is the only fault.
             setElem(a, 16, 1, standin::newOfClass(mxDOUBLE_CLASS, 3, 3, true));
         },
         kBad, {"argument 16 (sinKernel) element 1 must be a real double array; got a complex"}},
        {"small map", noShape,
         [](Args &a, const Shape &) { setElem(a, 7, 3, standin::newDouble(1, 41)); }, kBad,
         {"argument 7 (energyMap) element 3 must have at least 42 elements (sx*sy); got 41"}},
        {"small pair kernel", noShape,
         [](Args &a, const Shape &) { setElem(a, 9, 8, standin::newDouble(2, 4)); }, kBad,
         {"argument 9 (corrCS) element 8 (row 2, column 3) must have at least 9 elements "
          "((2*(h(2) + h(3)) + 1)^2); got 8"}},
        {"small kernel", noShape,
         [](Args &a, const Shape &) { setElem(a, 15, 1, standin::newDouble(2, 2)); }, kBad,
         {"argument 15 (cosKernel) element 1 must have at least 9 elements ((2*h(1) + 1)^2); "
          "got 4"}},
        {"small scale sketch", noShape,
         [](Args &a, const Shape &) { setElem(a, 19, 3, standin::newDouble(7, 5)); }, kBad,
         {"argument 19 (scaleSketch) element 3 must have at least 42 elements (sx*sy); got 35"}},
        {"small per-scale image sketch", noShape,
         [](Args &a, const Shape &) { setElem(a, 21, 6, standin::newDouble(6, 6)); }, kBad,
         {"argument 21 (imageScaleSketch) element 6 must have at least 42 elements"}},
        // Data arrays.
        {"small commonSketch", noShape,
         [](Args &a, const Shape &) { setArg(a, 18, standin::newDouble(6, 6)); }, kBad,
         {"argument 18 (commonSketch) must have at least 42 elements (sx*sy); got 36"}},
        {"maxElements Inf", noShape,
         [](Args &a, const Shape &) { setArg(a, 25, standin::newScalar(kInf)); }, kBad,
         {"argument 25 (maxElements) must not be Inf"}},
        {"outputs too short for maxElements 2.2", noShape,
         [](Args &a, const Shape &) { setArg(a, 25, standin::newScalar(2.2)); }, kBad,
         {"argument 29 (outFilter) must have at least 3 elements (max(1, ceil(maxElements)) with "
          "maxElements = 2.2); got 2"}},
        {"outputs too short for maxElements 2^32 - 0.5, printed exactly", noShape,
         [](Args &a, const Shape &) { setArg(a, 25, standin::newScalar(4294967295.5)); }, kBad,
         {"argument 29 (outFilter) must have at least 4294967296 elements (max(1, "
          "ceil(maxElements)) with maxElements = 4294967295.5); got 2"}},
        {"half size 3e9, printed exactly", noShape,
         [](Args &a, const Shape &) { standin::doubles(a[kHalfSize])[0] = 3e9; }, kBad,
         {"argument 12 (halfSize) element 1 must be a finite value that rounds to a half size "
          "in 0..2147483647; got 3000000000"}},
        {"outY short", noShape,
         [](Args &a, const Shape &) { setArg(a, 31, standin::newDouble(1, 1)); }, kBad,
         {"argument 31 (outY) must have at least 2 elements"}},
        {"outFilter empty with maxElements 0", noShape,
         [](Args &a, const Shape &) {
             // Even when nothing can be selected the output arrays need one element, as max(1,
             // ceil(0)) = 1. The row also pins the singular wording "1 element".
             setArg(a, 25, standin::newScalar(0));
             setArg(a, 29, standin::newDouble(0, 1));
         },
         kBad, {"argument 29 (outFilter) must have at least 1 element (max(1, ceil(maxElements)) with "
          "maxElements = 0); got 0"}},
        {"outCount empty", noShape,
         [](Args &a, const Shape &) { setArg(a, 32, standin::newDouble(1, 0)); }, kBad,
         {"argument 32 (outCount) must have at least 1 element; got 0"}},
        // Shared storage.
        {"outX is a copy of outFilter", noShape,
         [](Args &a, const Shape &) { setArg(a, 30, standin::newSharedView(a[kOutFilter])); }, kShared,
         {"argument 29 (outFilter)", "argument 30 (outX)", "needs storage of its own"}},
        // The message names the two by number, lower first, wherever each
        // lies in memory: outFilter and outX overlap by one element, either
        // one starting first.
        {"outFilter starts inside outX", noShape,
         [](Args &a, const Shape &) {
             // Three doubles, with views given by offset and shape. outFilter covers elements 1
             // and 2 and outX covers 0 and 1, so only element 1 is common and outX starts first in
             // memory.
             mxArray *both = standin::newDouble(1, 3);
             setArg(a, 29, standin::newSharedView(both, 1, 1, 2));
             setArg(a, 30, standin::newSharedView(both, 0, 1, 2));
         },
         kShared,
         {"argument 29 (outFilter) shares storage with argument 30 (outX); the call writes both "
          "in place, so each needs storage of its own"}},
        {"outX starts inside outFilter", noShape,
         [](Args &a, const Shape &) {
             // The mirror image of the row above: outFilter covers 0 and 1, outX covers 1 and 2.
             // The expected message is the same, which shows that the order of the names follows
             // argument numbers and not addresses.
             mxArray *both = standin::newDouble(1, 3);
             setArg(a, 29, standin::newSharedView(both, 0, 1, 2));
             setArg(a, 30, standin::newSharedView(both, 1, 1, 2));
         },
         kShared,
         {"argument 29 (outFilter) shares storage with argument 30 (outX); the call writes both "
          "in place, so each needs storage of its own"}},
        {"a read kernel starts inside a written map", noShape,
         [](Args &a, const Shape &s) {
             // Holds 42 + 9 = 51 doubles. The map takes elements 9 to 50 and the 5-by-5 kernel
             // takes 0 to 24, so both have their full size and overlap in 9 to 24. The overlap
             // begins inside the kernel, so comparing start addresses alone would miss it.
             mxArray *both = standin::newDouble(s.sx * s.sy + 9, 1);
             setElem(a, 7, 1, standin::newSharedView(both, 9, s.sx, s.sy));
             setElem(a, 8, 1, standin::newSharedView(both, 0, 5, 5));  // h(1) + h(1) = 2
         },
         kShared,
         {"argument 7 (energyMap) element 1 shares storage with argument 8 (corrCC) element 1; the "
          "call writes argument 7 (energyMap) element 1 in place"}},
        {"repeated cell element in cosMap", noShape,
         [](Args &a, const Shape &) { setElem(a, 5, 4, elemOf(a, 5, 1)); }, kShared,
         {"argument 5 (cosMap) element 1", "argument 5 (cosMap) element 4"}},
        {"same cell for sinMap and energyMap", noShape,
         [](Args &a, const Shape &) { setArg(a, 7, a[kSinMap]); }, kShared,
         {"argument 6 (sinMap) element ", "argument 7 (energyMap) element "}},
        {"written map is a read kernel", noShape,
         [](Args &a, const Shape &) { setElem(a, 8, 1, standin::newSharedView(elemOf(a, 7, 2))); },
         kShared,
         {"argument 7 (energyMap) element 2 shares storage with argument 8 (corrCC) element 1; "
          "the call writes argument 7 (energyMap) element 2 in place"}},
        {"outCount is a copy of halfSize", noShape,
         [](Args &a, const Shape &) { setArg(a, 32, standin::newSharedView(a[kHalfSize])); }, kShared,
         {"argument 12 (halfSize) shares storage with argument 32 (outCount)"}},
        {"image sketch is a reconstruction image", noShape,
         [](Args &a, const Shape &) { setElem(a, 22, 2, elemOf(a, 20, 1)); }, kShared,
         {"argument 20 (imageRecon) element 1", "argument 22 (imageSketch) element 2"}},
        {"common sketch inside a scale list", noShape,
         [](Args &a, const Shape &) { setElem(a, 19, 2, a[kCommonSketch]); }, kShared,
         {"argument 18 (commonSketch)", "argument 19 (scaleSketch) element 2"}},
        {"a map among the per-scale image sketches", [](Shape &s) { s.nImage = 1; },
         [](Args &a, const Shape &) { setElem(a, 21, 3, elemOf(a, 6, 3)); }, kShared,
         {"argument 6 (sinMap) element 3", "argument 21 (imageScaleSketch) element 3"}},
        // A written array shares storage with a scalar, an unused slot or a
        // list element the call never reads: the caller's copy would change.
        {"outCount is nImage", noShape,
         [](Args &a, const Shape &) { setArg(a, 32, standin::newSharedView(a[kNImage])); }, kShared,
         {"argument 1 (nImage) shares storage with argument 32 (outCount); the call writes "
          "argument 32 (outCount) in place"}},
        {"locShift is inside outX", noShape,
         [](Args &a, const Shape &) {
             // The output arrays are built with -7 in them. Read as locShift, that would be
             // refused as below 0 with badArgument, and the sharing would not be reached.
             standin::doubles(a[kOutX])[0] = 1;  // a valid locShift, so only the sharing is wrong
             setArg(a, 23, standin::newSharedView(a[kOutX]));
         },
         kShared,
         {"argument 23 (locShift) shares storage with argument 30 (outX)"}},
        {"unused slot 26 is outFilter", noShape,
         [](Args &a, const Shape &) { setArg(a, 26, standin::newSharedView(a[kOutFilter])); }, kShared,
         {"argument 26 (unused) shares storage with argument 29 (outFilter)"}},
        {"unused slot 27 is the common sketch", noShape,
         [](Args &a, const Shape &) { setArg(a, 27, standin::newSharedView(a[kCommonSketch])); }, kShared,
         {"argument 18 (commonSketch) shares storage with argument 27 (unused); the call writes "
          "argument 18 (commonSketch) in place"}},
        {"threshold is outY", noShape,
         [](Args &a, const Shape &) { setArg(a, 28, standin::newSharedView(a[kOutY])); }, kShared,
         {"argument 28 (threshold) shares storage with argument 31 (outY)"}},
        {"a list element past the count is outCount", noShape,
         [](Args &a, const Shape &s) {
             // Two images need two cells, so the third is beyond the count. A one-element array
             // there would be too small for an image within the count; here only its storage
             // matters, because the call writes outCount.
             setArg(a, 20, imageList(3, s));
             setElem(a, 20, 3, standin::newSharedView(a[kOutCount]));
         },
         kShared, {"argument 20 (imageRecon) element 3 shares storage with argument 32 (outCount)"}},
        {"a written element repeated past the count", noShape,
         [](Args &a, const Shape &s) {
             // The third cell holds the same array as the first. The pursuit writes element 1 in
             // place, and the caller would see element 3 change with it, so the pair is refused
             // although the count stops at 2.
             setArg(a, 22, imageList(3, s));
             setElem(a, 22, 3, elemOf(a, 22, 1));
         },
         kShared, {"argument 22 (imageSketch) element 1 shares storage with argument 22 "
                   "(imageSketch) element 3"}},
        {"a map inside a cell past the count of a read list", noShape,
         [](Args &a, const Shape &) {
             // The first three cells are the valid kernels and satisfy the length and size checks;
             // the shared data sits only in the fourth.
             mxArray *longer = standin::newCell(1, 4);
             for (int k = 0; k < 3; ++k) standin::setCell(longer, k, elemOf(a, 15, k + 1));
             // A cell within a cell, with its first element left unset. The search for sharing has
             // to pass over the unset one, go down to the second and still name the outer
             // position, element 4 of argument 15.
             mxArray *inner = standin::newCell(1, 2);
             standin::setCell(inner, 1, standin::newSharedView(elemOf(a, 5, 2)));
             standin::setCell(longer, 3, inner);
             setArg(a, 15, longer);
         },
         kShared, {"argument 5 (cosMap) element 2 shares storage with argument 15 (cosKernel) "
                   "element 4"}},
        // More outputs than the one (the responses): refused before the count
        // or anything else.
        {"two outputs asked for", noShape, [](Args &, const Shape &) {}, kNoOutputs,
         {"the call asks for 2 outputs, but strokelearn returns at most one (the selected "
          "elements' average responses): it writes its results in place", "sketchlearn"}, 2},
        {"one output and 31 inputs: the count is checked", noShape,
         [](Args &a, const Shape &) { a.pop_back(); }, kCount,
         {"expected 32 input arguments; got 31"}, 1},
        {"three outputs and 31 inputs", noShape, [](Args &a, const Shape &) { a.pop_back(); },
         kNoOutputs, {"the call asks for 3 outputs"}, 3},
    };
    return rows;
}

// A plain, case-sensitive substring search; an empty part would match any text.
bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Runs every bad row through the full entry point, not just the checks. That way it also shows
// that the checks come first: a pointer table allocated while binding, or an output element
// written, would fail the row.
TEST(Arguments, BadCallsEndWithAnErrorAndTouchNothing) {
    for (const BadCall &row : badCalls()) {
        SCOPED_TRACE(row.name);
        Shape s;
        // The order is fixed: the shape must be final before build() sizes the arrays from it, and
        // the mutation needs the built arrays to work on.
        row.shape(s);
        Args a = build(s);
        row.mutate(a, s);
        Args before;
        // Copies are taken after the mutation and before the call, so the comparison below covers
        // exactly what the call was given, including the wrong arguments.
        for (mxArray *x : a) before.push_back(standin::clone(x));
        standin::Result r = standin::call(strokelearn_mexFunction, row.nlhs, a);
        EXPECT_TRUE(r.errored);
        EXPECT_EQ(r.errorId, row.id);
        for (const std::string &f : row.fragments)
            EXPECT_TRUE(contains(r.errorText, f)) << "message: " << r.errorText << "\nwanted: " << f;
        // No block was requested at all, which is stricter than releasing what was taken: the
        // refusal came before bind() built its first pointer table.
        EXPECT_TRUE(r.allocs.empty());
        EXPECT_TRUE(r.printed.empty());
        for (mxArray *out : r.outputs) EXPECT_EQ(out, nullptr);
        // Loops over a.size() and not over 32, as some rows add or drop an argument. The
        // comparison is by bits because some rows carry NaN, which does not equal itself as a
        // number.
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_TRUE(standin::sameBits(a[k], before[k])) << "argument " << k + 1 << " changed";
        standin::clearArrays();
    }
}

// One accepted call. It is set up in the same two steps as a BadCall but has no expected error; it
// must pass the checks and then run to its end.
struct GoodCall {
    const char *name;
    std::function<void(Shape &)> shape;
    std::function<void(Args &, const Shape &)> mutate;
    int nlhs;
    // A limit in bytes; 0 means it is not checked. The rows that use it allow 1 << 16 = 65536,
    // while one 600-by-500 array of doubles takes 2400000, so a block sized by an unused dimension
    // exceeds it.
    size_t maxPeakBytes = 0;  // when set, the most the call may hold at once
};

// For rows where the shape alone makes the case and the built arguments are used untouched.
void noChange(Args &, const Shape &) {}

// Values at the edge of what the checks accept. Each has to be harmless in the pursuit as well, so
// a check may not be loosened to admit a new row without following the value through the code
// behind it.
const std::vector<GoodCall> &goodCalls() {
    static const std::vector<GoodCall> rows = {
        {"the base call", noShape, noChange, 0},
        {"nImage 0", [](Shape &s) { s.nImage = 0; }, noChange, 0},
        {"nImage -0.5 rounds to 0, lists as empty cells", [](Shape &s) { s.nImage = 0; },
         [](Args &a, const Shape &) {
             // -0.5 + 0.5 = 0, and the floor of that is 0, so the count is valid; -0.6 in the bad
             // table rounds to -1 and is refused.
             setArg(a, 1, standin::newScalar(-0.5));
             // The six lists whose required length has nImage as a factor. With no images each may
             // be a 0-by-0 cell; the kernels and scale sketches do not depend on nImage and stay
             // as built.
             for (int k : {5, 6, 7, 20, 21, 22}) setArg(a, k, standin::newCell(0, 0));
         },
         0},
        {"nFilter 0", [](Shape &s) { s.nFilter = 0; s.nIso = 0; s.halfSize.clear(); }, noChange, 0},
        {"nFilter 0 with an empty halfSize of another shape",
         [](Shape &s) { s.nFilter = 0; s.nIso = 0; s.halfSize.clear(); },
         [](Args &a, const Shape &) { setArg(a, 12, standin::newDouble(0, 0)); }, 0},
        {"position-only filters, nOrient 5", [](Shape &s) { s.nIso = 3; s.nOrient = 5; s.orientShift = 0; },
         noChange, 0},
        {"position-only filters, nOrient 1", [](Shape &s) { s.nIso = 3; s.nOrient = 1; s.orientShift = 1; },
         noChange, 0},
        {"all oriented", [](Shape &s) { s.nFilter = 4; s.nIso = 0; s.halfSize = {1, 1, 0, 0}; }, noChange, 0},
        {"negative orientShift", [](Shape &s) { s.orientShift = -3; }, noChange, 0},
        {"orientShift -2147483647", [](Shape &s) { s.orientShift = -2147483647; }, noChange, 0},
        {"orientShift = nOrient", [](Shape &s) { s.orientShift = 2; }, noChange, 0},
        {"threshold NaN", [](Shape &s) { s.threshold = kNaN; }, noChange, 0},
        {"threshold -Inf", [](Shape &s) { s.threshold = -kInf; }, noChange, 0},
        {"threshold +Inf", [](Shape &s) { s.threshold = kInf; }, noChange, 0},
        {"threshold below every score", [](Shape &s) { s.threshold = -1e11; }, noChange, 0},
        {"threshold -1e10", [](Shape &s) { s.threshold = -1e10; }, noChange, 0},
        {"maxElements 0", [](Shape &s) { s.maxElements = 0; s.nOut = 1; }, noChange, 0},
        {"maxElements -5", [](Shape &s) { s.maxElements = -5; s.nOut = 1; }, noChange, 0},
        {"maxElements 0.5", [](Shape &s) { s.maxElements = 0.5; s.nOut = 1; }, noChange, 0},
        {"maxElements 2.2", [](Shape &s) { s.maxElements = 2.2; s.nOut = 3; s.threshold = -1; },
         noChange, 0},
        {"maxElements NaN", [](Shape &s) { s.maxElements = kNaN; s.nOut = 1; }, noChange, 0},
        {"maxElements -Inf", [](Shape &s) { s.maxElements = -kInf; s.nOut = 1; }, noChange, 0},
        {"unused slots of other classes", noShape,
         [](Args &a, const Shape &) {
             // The unused slots need only be non-empty and numeric or logical. An int8 matrix and
             // a complex scalar would be refused as real double data elsewhere, but their values
             // have no effect on the call.
             setArg(a, 26, standin::newOfClass(mxINT8_CLASS, 3, 3));
             setArg(a, 27, standin::newOfClass(mxDOUBLE_CLASS, 1, 1, true));
         },
         0},
        {"unused slots NaN and logical", noShape,
         [](Args &a, const Shape &) {
             // NaN would be refused in an integer argument such as nImage; here it passes because
             // no range is applied to these two.
             setArg(a, 26, standin::newScalar(kNaN));
             setArg(a, 27, standin::newOfClass(mxLOGICAL_CLASS, 1, 1));
         },
         0},
        {"no candidates: sx = sy = 2(L + h)", [](Shape &s) { s.sx = 4; s.sy = 4; }, noChange, 0},
        {"one-pixel images", [](Shape &s) { s.sx = 1; s.sy = 1; s.locShift = 0; s.halfSize = {0, 0, 0}; },
         noChange, 0},
        {"rounding at the edges: 2.5, 3.5, -0.5", [](Shape &s) { s.halfSize = {0.5, 0.5, -0.5}; },
         [](Args &a, const Shape &) {
             // Halves round upward, so 2.5 filters become 3, 1.5 images become 2 and 0.5 becomes
             // one position-only filter. These are the base counts, and the lists already built
             // for them still fit. The half sizes 0.5, 0.5 and -0.5 likewise become 1, 1 and 0.
             setArg(a, 2, standin::newScalar(2.5));
             setArg(a, 1, standin::newScalar(1.5));
             setArg(a, 4, standin::newScalar(0.5));
         },
         0},
        {"integer and logical scalars", noShape,
         [](Args &a, const Shape &) {
             // Scalars may be of any numeric or logical class. Both values equal those of the base
             // call (nImage 2, orientShift 1), so only the class differs.
             mxArray *n = standin::newOfClass(mxINT32_CLASS, 1, 1);
             *static_cast<int *>(mxGetData(n)) = 2;
             setArg(a, 1, n);
             mxArray *t = standin::newOfClass(mxLOGICAL_CLASS, 1, 1);
             *static_cast<unsigned char *>(mxGetData(t)) = 1;
             setArg(a, 24, t);
         },
         0},
        {"longer lists, arrays and halfSize than needed", noShape,
         [](Args &a, const Shape &s) {
             // Required lengths are minimums. Five images stand where two are needed, and the
             // lines below do the same with 25 kernel elements for 9, 100 sketch elements for 42
             // and 9 count elements for 1.
             setArg(a, 20, imageList(5, s));
             setElem(a, 15, 2, standin::newDouble(5, 5));
             // The first three values are the base ones. The two extra would be refused if they
             // were read: 9 would need images of at least 2*(1 + 9) = 20 rows, and -3 is below 0.
             setArg(a, 12, standin::newDouble(1, 5, {1, 1, 0.4, 9, -3}));
             setArg(a, 18, standin::newDouble(10, 10));
             setArg(a, 32, standin::newDouble(3, 3));
         },
         0},
        {"read-only arrays sharing among themselves", noShape,
         [](Args &a, const Shape &) {
             // Sharing is refused only where one side is written. Kernels are just read, so one
             // cell may serve all four pair-kernel arguments; it fits each because their sizes
             // depend on the half sizes alone.
             setArg(a, 9, a[kCorrCC]);
             setArg(a, 10, a[kCorrCC]);
             setArg(a, 11, a[kCorrCC]);
             setArg(a, 16, a[kCosKernel]);
             // Sharing of a single element between two lists. Both kernels of filter 1 need
             // 3-by-3, so the same array has the right size in either place.
             setElem(a, 17, 1, elemOf(a, 15, 1));
         },
         0},
        // Values no filter uses cost nothing: no offset rows, steps or
        // candidates are sized by them.
        {"all positional, nOrient and orientShift 715827883",
         [](Shape &s) { s.nIso = 3; s.nOrient = 715827883; s.orientShift = 715827883; },
         noChange, 0, 1 << 16},
        {"no filter, nOrient 2^31 - 1, locShift 2^30 - 1",
         [](Shape &s) {
             // With no filter there is no extent to satisfy, so 6-by-7 images are accepted despite
             // the huge locShift.
             s.nFilter = 0; s.nIso = 0; s.halfSize.clear();
             // locShift is 2^30 - 1, the largest accepted: a row of offsets would have 2*(2^30 -
             // 1) + 1 = 2^31 - 1 entries, the last length that fits 32 bits. A table of nOrient
             // such rows could not be allocated, so the call completes only if it builds none when
             // there are no oriented filters.
             s.nOrient = 2147483647; s.orientShift = 2147483647; s.locShift = 1073741823;
         },
         noChange, 0, 1 << 16},
        {"no image, large images", [](Shape &s) { s.nImage = 0; s.sx = 600; s.sy = 500; },
         noChange, 0, 1 << 16},
    };
    return rows;
}

// Runs each accepted row twice over the same arrays, first through the checks alone and then
// through the module. A failure in the first points at the checks, one only in the second at the
// pursuit.
TEST(Arguments, InContractEdgeCasesAreNotRejected) {
    for (const GoodCall &row : goodCalls()) {
        SCOPED_TRACE(row.name);
        Shape s;
        row.shape(s);
        Args a = build(s);
        row.mutate(a, s);
        // This can come before the full call without affecting it, because the checks read the
        // arguments and write nothing to them.
        standin::Result checked = standin::call(checksOnly, row.nlhs, a);
        EXPECT_TRUE(checked.returned) << checked.errorId << ": " << checked.errorText;
        standin::Result r = standin::call(strokelearn_mexFunction, row.nlhs, a);
        EXPECT_TRUE(r.returned) << r.errorId << ": " << r.errorText;
        // A call that returns normally must have released its own blocks. Reclaiming by the host
        // is for calls that end in an error, so a count above 0 here means a leak on the normal
        // path.
        EXPECT_EQ(r.reclaimed, 0);
        EXPECT_EQ(r.badFrees, 0);
        if (row.maxPeakBytes) {
            EXPECT_LE(r.peakBytes, row.maxPeakBytes);
        }
        standin::clearArrays();
    }
}

// Guards against checks that are too strict for ordinary calls. Each seed gives its own generator,
// so a failing case can be rebuilt from the seed in the message without running the ones before
// it.
TEST(Arguments, RandomInContractCallsPassTheChecks) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        strokecase::Rng rng(seed);
        strokecase::Params p = strokecase::randomParams(rng);
        Args a = strokecase::build(p, rng);
        standin::Result r = standin::call(checksOnly, 0, a);
        // Stops at the first refused seed instead of reporting the same cause up to 300 times.
        ASSERT_TRUE(r.returned) << "seed " << seed << ": " << r.errorText;
        standin::clearArrays();
    }
}

// Uses the checks alone, so the empty list of allocations speaks for them and not for the pursuit,
// which does allocate.
TEST(Arguments, ChecksAllocateNothingAndReadNoListBeyondItsLength) {
    // Elements past the needed count are never looked at, whatever they hold.
    Shape s;
    Args a = build(s);
    mxArray *longer = standin::newCell(1, 4);
    for (int k = 0; k < 3; ++k) standin::setCell(longer, k, elemOf(a, 15, k + 1));
    // A char array would be refused in any of the three cells that nFilter = 3 calls for. In the
    // fourth its class and size do not matter, though its storage still counts: the rows above
    // with shared elements past the count are refused.
    standin::setCell(longer, 3, standin::newOfClass(mxCHAR_CLASS, 1, 1));
    setArg(a, 15, longer);
    standin::Result r = standin::call(checksOnly, 0, a);
    EXPECT_TRUE(r.returned) << r.errorText;
    EXPECT_TRUE(r.allocs.empty());
}

// patchplace: the checks the Octave table does not cover.
struct PatchBadCall {
    // A refused patchplace call. `args` is a function for the same reason as the lambdas above:
    // the arrays are made when the row runs, after those of the previous row have been cleared.
    const char *name;
    int nlhs;
    std::function<std::vector<mxArray *>()> args;
    const char *id;
    const char *fragment;
};

// The five patchplace arguments: a 2-by-2 single patch, canvas rows and columns, then the centre
// row and column. Note that cx goes to the centre row and cy to the centre column.
std::vector<mxArray *> patchArgs(double h, double w, double cx, double cy) {
    return {standin::newSingle(2, 2, {1, 2, 3, 4}), standin::newScalar(h), standin::newScalar(w),
            standin::newScalar(cx), standin::newScalar(cy)};
}

TEST(Patchplace, BadCallsEndWithAnErrorAndTouchNothing) {
    // The limits are tested one argument at a time. With 2^31 rows and 0 columns the canvas would
    // have no elements, so only the range check on rows can refuse it; 2^29 rows by 1 column
    // passes the ranges and fails on the element count.
    const PatchBadCall rows[] = {
        {"two outputs", 2, [] { return patchArgs(3, 3, 1, 1); }, "patchplace:badArgumentCount",
         "expected at most 1 output argument; got 2"},
        {"char rows", 1,
         [] {
             auto a = patchArgs(3, 3, 1, 1);
             // The strokelearn position names serve here only as indexes. kNFilter is the second
             // argument, which for patchplace is the number of canvas rows.
             a[kNFilter] = standin::newOfClass(mxCHAR_CLASS, 1, 1);
             return a;
         },
         "patchplace:badArgument", "argument 2 (canvas rows) must be a real numeric scalar"},
        {"empty columns", 1,
         [] {
             auto a = patchArgs(3, 3, 1, 1);
             // Index of the third argument, the canvas columns. An empty array has no value to
             // read, so it must be refused before the scalar is fetched.
             a[kNOrient] = standin::newDouble(0, 0);
             return a;
         },
         "patchplace:badArgument", "argument 3 (canvas columns) must be a real numeric scalar"},
        {"complex centre row", 1,
         [] {
             auto a = patchArgs(3, 3, 1, 1);
             // Index of the fourth argument, the centre row.
             a[kNIso] = standin::newOfClass(mxDOUBLE_CLASS, 1, 1, true);
             return a;
         },
         "patchplace:badArgument", "argument 4 (centre row) must be a real numeric scalar"},
        {"cell centre column", 1,
         [] {
             auto a = patchArgs(3, 3, 1, 1);
             // Index of the fifth and last argument, the centre column.
             a[kCosMap] = standin::newCell(1, 1);
             return a;
         },
         "patchplace:badArgument", "argument 5 (centre column) must be a real numeric scalar"},
        {"two-element rows", 1,
         [] {
             auto a = patchArgs(3, 3, 1, 1);
             // Either element would be a valid row count, so the refusal rests on there being two
             // of them: a scalar here means exactly one element.
             a[kNFilter] = standin::newDouble(1, 2, {3, 3});
             return a;
         },
         "patchplace:badArgument", "argument 2 (canvas rows) must be a real numeric scalar"},
        {"Inf columns", 1, [] { return patchArgs(3, kInf, 1, 1); }, "patchplace:badArgument",
         "argument 3 (canvas columns) must be finite and in [0, 2147483648); got inf"},
        {"2^31 rows, printed exactly", 1, [] { return patchArgs(2147483648.0, 0, 1, 1); },
         "patchplace:badArgument",
         "argument 2 (canvas rows) must be finite and in [0, 2147483648); got 2147483648"},
        {"centre row -2^31 - 0.7, printed exactly", 1,
         [] { return patchArgs(3, 3, -2147483648.7, 1); }, "patchplace:badArgument",
         "argument 4 (centre row) must be finite and in [-2147483647, 2147483648); got "
         "-2147483648.7"},
        {"2^29 canvas elements", 1, [] { return patchArgs(536870912.0, 1, 1, 1); },
         "patchplace:badArgument", "must have fewer than 2^29 elements; got 536870912-by-1"},
        {"centre column 2^31", 1, [] { return patchArgs(3, 3, 1, 2147483648.0); },
         "patchplace:badArgument", "argument 5 (centre column) must be finite"},
        {"centre row -2^31", 1, [] { return patchArgs(3, 3, -2147483648.0, 1); },
         "patchplace:badArgument", "argument 4 (centre row) must be finite"},
    };
    for (const PatchBadCall &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<mxArray *> a = row.args();
        std::vector<mxArray *> before;
        // Copies are made before the call, as in the strokelearn test, so that any write into the
        // caller's arrays shows in the comparison at the end of the row.
        for (mxArray *x : a) before.push_back(standin::clone(x));
        standin::Result r = standin::call(patchplace_mexFunction, row.nlhs, a);
        EXPECT_TRUE(r.errored);
        EXPECT_EQ(r.errorId, row.id);
        EXPECT_TRUE(contains(r.errorText, row.fragment)) << r.errorText;
        // The refusal must come before patchplace requests a block, and the outputs below must
        // still be unset, so the caller is left with nothing to release.
        EXPECT_TRUE(r.allocs.empty());
        for (mxArray *out : r.outputs) EXPECT_EQ(out, nullptr);
        for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(standin::sameBits(a[k], before[k]));
        standin::clearArrays();
    }
}

}  // namespace
