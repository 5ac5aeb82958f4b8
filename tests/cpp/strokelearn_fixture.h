// strokelearn_fixture.h - the 32 arguments of a strokelearn call, built from a
// compact description (sizes, half sizes, scalars), with views onto every map,
// kernel and image so a test sets only the values it is about. Tests run the
// same call on either implementation: the straightforward one and the shipped one.
#ifndef STROKELEARN_FIXTURE_H
#define STROKELEARN_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../strokelearn/layout.h"
#include "standin.h"

namespace slfix {

struct Impl {
    const char *name;
    standin::Entry entry;
};

extern const Impl kBaseline;
extern const Impl kShipped;
bool isBaseline(const Impl &impl);
std::string implName(const ::testing::TestParamInfo<Impl> &info);
void PrintTo(const Impl &impl, std::ostream *os);

// Argument positions (0-based) of a strokelearn call: the module's own layout.
using namespace strokelearn;

struct CallSetup {
    int nImage = 1;
    int nFilter = 1;
    int nOrient = 1;
    int nIso = 0;
    int sx = 5;
    int sy = 5;
    std::vector<double> halfSize;  // one per filter; empty: all 0
    double locShift = 0;
    double orientShift = 0;
    double maxElements = 1;
    double threshold = 0;
    int outLength = -1;       // elements of outFilter, outX and outY; -1: enough + 1
    double outFill = -7;      // the caller's values in the four output arrays
    double sketchFill = 0;    // every sketch image starts at this value
    double reconFill = 0;     // every reconstruction image starts at this value
    // Sketch kernels: 0 except the centre, which holds 100 + f, so that every
    // stamp shows its position and filter (see stamps()).
    bool markedSketches = true;
};

// One stamp found in an image: a position whose value differs from the fill.
struct Stamp {
    int x, y;
    double value;
    bool operator==(const Stamp &o) const { return x == o.x && y == o.y && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Stamp &s);

class Call {
public:
    explicit Call(const CallSetup &setup);

    CallSetup setup;
    int nScale;  // floor((nFilter + 1) / nOrient): scale lists hold nScale + 1 images
    std::vector<mxArray *> args;

    int h(int f) const;  // rounded half size
    int pairHalf(int fs, int f) const { return h(f) + h(fs); }

    double *cosMap(int i, int f);
    double *sinMap(int i, int f);
    double *energy(int i, int f);
    double *corr(Arg list, int fs, int f);  // list: kCorrCC .. kCorrSS
    double *kernel(Arg list, int f);        // list: kCosKernel .. kSketchKernel
    double *commonSketch();
    double *scaleSketch(int s);
    double *imageRecon(int i);
    double *imageScaleSketch(int i, int s);
    double *imageSketch(int i);
    double *out(Arg a);  // kOutFilter .. kOutCount

    void setScalar(Arg a, double v);

    // Image element (x, y), 1-based, column-major.
    double &at(double *image, int x, int y) const;
    double at(const mxArray *image, int x, int y) const;
    void fill(double *image, double v) const;
    // Every element of a centred kernel of half width a, from its offset.
    static void fillKernel(double *k, int a, const std::function<double(int, int)> &value);

    // The positions of an image whose value is not `fill`, in image order.
    std::vector<Stamp> stamps(double *image, double fill = 0) const;

    standin::Result run(const Impl &impl, int nlhs = 0);
    // Deep copies of all 32 arguments, for before/after comparisons.
    std::vector<mxArray *> snapshot() const;
    bool unchangedSince(const std::vector<mxArray *> &before) const;

private:
    double *cellData(Arg a, int k) const;
};

// The progress line of the n-th selected element; filter is 1-based.
std::string progressLine(int n, int filter, int x, int y, const std::string &average);

// For calls outside the caller's limits: the shipped module may reject them.
// True when impl is the shipped one and it did reject, with a strokelearn
// error and every argument unchanged (checked here); the test then stops. The
// baseline never rejects.
bool rejectedCleanly(const Impl &impl, const standin::Result &r, const Call &call,
                     const std::vector<mxArray *> &before);

}  // namespace slfix

// Every strokelearn test suite runs on both implementations; the instances are
// named Baseline/... and Shipped/... so that either can be filtered.
#define STROKELEARN_INSTANTIATE(Suite)                                                 \
    INSTANTIATE_TEST_SUITE_P(Baseline, Suite, ::testing::Values(slfix::kBaseline),     \
                             slfix::implName);                                          \
    INSTANTIATE_TEST_SUITE_P(Shipped, Suite, ::testing::Values(slfix::kShipped),       \
                             slfix::implName)

#endif  // STROKELEARN_FIXTURE_H
