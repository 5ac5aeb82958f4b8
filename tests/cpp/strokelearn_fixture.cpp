// strokelearn_fixture.cpp - builder of strokelearn calls for the C++ tests.
#include "strokelearn_fixture.h"

#include "random_case.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace slfix {

const Impl kBaseline{"baseline", baseline_strokelearn_mexFunction};
const Impl kShipped{"shipped", strokelearn_mexFunction};

// Compares entry points, not names, so the copy of an Impl that a test receives as its parameter
// still matches.
bool isBaseline(const Impl &impl) { return impl.entry == kBaseline.entry; }

std::string implName(const ::testing::TestParamInfo<Impl> &info) { return info.param.name; }

// GoogleTest finds this overload by argument-dependent lookup and shows the name in failure
// messages instead of the raw bytes.
void PrintTo(const Impl &impl, std::ostream *os) { *os << impl.name; }

std::ostream &operator<<(std::ostream &os, const Stamp &s) {
    return os << "(" << s.x << ", " << s.y << ": " << s.value << ")";
}

Call::Call(const CallSetup &s) : setup(s) {
    // The stored setup is filled in, because h() indexes halfSize by filter without a check; a
    // list given by the test needs nFilter entries.
    if (setup.halfSize.empty()) setup.halfSize.assign(size_t(setup.nFilter), 0.0);
    // Adding 1.0 makes this a floating-point division before the floor: 15 filters and 8
    // orientations give 2, 14 and 8 give 1.
    nScale = int(std::floor((setup.nFilter + 1.0) / setup.nOrient));
    if (setup.outLength < 0) {
        // Room for every element the pursuit may select, and one entry more
        // that must keep the caller's value.
        const double m = setup.maxElements;
        // A limit of 2.5 gives 3 + 1 = 4 entries; a limit of 1 or less, infinite or NaN gives 2.
        setup.outLength = (std::isfinite(m) && m > 1 ? int(std::ceil(m)) : 1) + 1;
    }
    // The tests' one builder of calls, with every map and kernel zero.
    strokecase::Params p;
    p.nImage = setup.nImage;
    p.nFilterOverride = setup.nFilter;
    p.nOrient = setup.nOrient;
    p.nIso = setup.nIso;
    p.sx = setup.sx;
    p.sy = setup.sy;
    p.halfSize = setup.halfSize;
    p.maxElements = setup.maxElements;
    p.threshold = setup.threshold;
    p.style = 3;
    p.outLength = setup.outLength;
    p.outFill = setup.outFill;
    p.sketchFill = setup.sketchFill;
    p.reconFill = setup.reconFill;
    strokecase::Rng r(1);
    args = strokecase::build(p, r);
    // Shifts as given, fractions included (build takes whole numbers).
    setScalar(kLocShift, setup.locShift);
    setScalar(kOrientShift, setup.orientShift);
    if (setup.markedSketches) {
        for (int f = 0; f < setup.nFilter; ++f) {
            int a = h(f);
            // The centre is the middle element: a = 2 gives 2 * 5 + 2 = 12 of 25. A half size that
            // rounds below 0 has no centre and is skipped.
            if (a >= 0) kernel(kSketchKernel, f)[a * (2 * a + 1) + a] = 100 + f;
        }
    }
}

// Rounds half up for negative values too: 2.5 gives 3 and -0.5 gives 0, where std::round would
// give -1.
int Call::h(int f) const { return int(std::floor(setup.halfSize[size_t(f)] + 0.5)); }

double *Call::cellData(Arg a, int k) const {
    return standin::doubles(standin::cell(args[a], k));
}

// The image index runs fastest in the map lists: with 3 images, image 2 of filter 1 is cell 2 + 1
// * 3 = 5.
double *Call::cosMap(int i, int f) { return cellData(kCosMap, i + f * setup.nImage); }
double *Call::sinMap(int i, int f) { return cellData(kSinMap, i + f * setup.nImage); }
double *Call::energy(int i, int f) { return cellData(kEnergyMap, i + f * setup.nImage); }
double *Call::corr(Arg list, int fs, int f) { return cellData(list, fs + f * setup.nFilter); }
double *Call::kernel(Arg list, int f) { return cellData(list, f); }
double *Call::commonSketch() { return standin::doubles(args[kCommonSketch]); }
double *Call::scaleSketch(int s) { return cellData(kScaleSketch, s); }
double *Call::imageRecon(int i) { return cellData(kImageRecon, i); }
// Here the scale runs fastest, unlike the map lists: with nScale 2, scale 1 of image 1 is cell 1 *
// 3 + 1 = 4.
double *Call::imageScaleSketch(int i, int s) {
    return cellData(kImageScaleSketch, i * (nScale + 1) + s);
}
double *Call::imageSketch(int i) { return cellData(kImageSketch, i); }
double *Call::out(Arg a) { return standin::doubles(args[a]); }

// Puts a new array in the argument's place, so a pointer taken earlier from out() no longer views
// the call. The setup is not updated: h(), nScale and the index strides keep the values from
// construction.
void Call::setScalar(Arg a, double v) { args[a] = standin::newScalar(v); }

// Coordinates are not range checked. With sx = 5, (2, 3) is element 2 * 5 + 1 = 11.
double &Call::at(double *image, int x, int y) const {
    return image[(y - 1) * setup.sx + (x - 1)];
}

double Call::at(const mxArray *image, int x, int y) const {
    return standin::doubles(image)[(y - 1) * setup.sx + (x - 1)];
}

void Call::fill(double *image, double v) const {
    for (int k = 0; k < setup.sx * setup.sy; ++k) image[k] = v;
}

void Call::fillKernel(double *k, int a, const std::function<double(int, int)> &value) {
    // The buffer must hold (2a + 1)^2 values, with dx running fastest; a negative a writes
    // nothing.
    for (int dy = -a; dy <= a; ++dy)
        for (int dx = -a; dx <= a; ++dx) k[(dy + a) * (2 * a + 1) + (dx + a)] = value(dx, dy);
}

std::vector<Stamp> Call::stamps(double *image, double fillValue) const {
    std::vector<Stamp> found;
    for (int y = 1; y <= setup.sy; ++y)
        for (int x = 1; x <= setup.sx; ++x) {
            double v = at(image, x, y);
            // A NaN equals no fill and is therefore reported, while a stamp whose value happens to
            // equal the fill goes unseen.
            if (!(v == fillValue)) found.push_back(Stamp{x, y, v});
        }
    return found;
}

standin::Result Call::run(const Impl &impl, int nlhs) {
    // The call works on args in place, so a second run would start from the first one's results.
    standin::Result r = standin::call(impl.entry, nlhs, args);
    // Every call that returns, whatever it is about, frees each of its blocks itself.
    if (r.returned) {
        // Checked only after a normal return, since a call that ends in an error may leave its
        // blocks to the host.
        EXPECT_EQ(r.reclaimed, 0) << impl.name << ": blocks left to the host";
    }
    EXPECT_EQ(r.badFrees, 0) << impl.name << ": mxFree of a block not held";
    return r;
}

// Take it after the last setScalar() or map edit and before run(), or the comparison will count
// the test's own changes.
std::vector<mxArray *> Call::snapshot() const {
    std::vector<mxArray *> copy;
    for (mxArray *a : args) copy.push_back(standin::clone(a));
    return copy;
}

bool Call::unchangedSince(const std::vector<mxArray *> &before) const {
    for (size_t k = 0; k < args.size(); ++k)
        if (!standin::sameBits(args[k], before[k])) return false;
    return true;
}

std::string progressLine(int n, int filter, int x, int y, const std::string &average) {
    return "No. " + std::to_string(n) + ":  (filter = " + std::to_string(filter) +
           "   x = " + std::to_string(x) + "   y = " + std::to_string(y) +
           ") --> average response = " + average + "\n";
}

bool rejectedCleanly(const Impl &impl, const standin::Result &r, const Call &call,
                     const std::vector<mxArray *> &before) {
    // A baseline that errors also gives false, so the caller's check that the call returned then
    // fails.
    if (isBaseline(impl) || !r.errored) return false;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(r.errorId.rfind("strokelearn:", 0), 0u) << r.errorId;
    EXPECT_FALSE(r.errorText.empty());
    EXPECT_TRUE(call.unchangedSince(before)) << "a rejected call changed the caller's data";
    return true;
}

}  // namespace slfix
