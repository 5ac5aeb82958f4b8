// random_case.h - the tests' one builder of strokelearn calls: random calls
// for the differential tests, the benchmark and the fuzzer, and (style 3,
// zeros) the designed calls of the fixture (strokelearn_fixture.h). A case is
// the 32 arguments of one call, laid out as the module's own table says
// (strokelearn/layout.h); run it on a clone so the same inputs can be given
// to several implementations.
#ifndef RANDOM_CASE_H
#define RANDOM_CASE_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "../../strokelearn/layout.h"
#include "standin.h"

namespace strokecase {

// A small, fully specified generator: the same seed gives the same case with
// every compiler and library.
class Rng {
  public:
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    int below(int n) { return int(next() % uint64_t(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(double p) { return uniform() < p; }

  private:
    uint64_t s_;
};

struct Params {
    int nImage = 2, nOrient = 4, nScaleFilters = 1, nIso = 1;
    int locShift = 2, orientShift = 1;
    int sx = 20, sy = 22;
    std::vector<double> halfSize;  // one per filter
    double maxElements = 5, threshold = 0.5;
    double unused1 = 0, unused2 = 0;
    // Value style of the maps: 0 smooth random, 1 small integers (many ties),
    // 2 random with NaN, infinity and negative zero sprinkled in, 3 zeros
    // (maps and kernels; the test sets the values it is about).
    int style = 0;
    int nFilterOverride = -1;  // nFilter when >= 0, whole scales or not
    int outLength = -1;        // of outFilter, outX, outY; -1: max(1, ceil(maxElements))
    double outFill = -7;       // the caller's values in the four output arrays
    double sketchFill = NAN, reconFill = NAN;  // NaN: random sketch and recon images
    int nFilter() const { return nFilterOverride >= 0 ? nFilterOverride : nScaleFilters * nOrient + nIso; }
    int nScale() const { return int(std::floor((nFilter() + 1.0) / nOrient)); }
};

// The arguments a call writes.
inline const std::vector<int> &writtenArgs() {
    static const std::vector<int> w = [] {
        std::vector<int> v;
        for (int k = 0; k < strokelearn::kArgCount; ++k)
            if (strokelearn::kArgTable[k].written) v.push_back(k);
        return v;
    }();
    return w;
}

inline int rounded(double v) { return int(std::floor(v + 0.5)); }

inline double mapValue(Rng &r, int style) {
    switch (style) {
        case 3: return 0.0;
        case 1: return double(r.range(-2, 3));
        case 2: {
            int u = r.below(40);
            if (u == 0) return std::numeric_limits<double>::quiet_NaN();
            if (u == 1) return std::numeric_limits<double>::infinity();
            if (u == 2) return -std::numeric_limits<double>::infinity();
            if (u == 3) return -0.0;
            return r.uniform() * 2.0 - 1.0;
        }
        default: return r.uniform() * 2.0 - 1.0;
    }
}

inline mxArray *image(Rng &r, int sx, int sy, int style, double scale) {
    std::vector<double> v(size_t(sx) * sy);
    for (double &x : v) x = mapValue(r, style) * scale;
    return standin::newDouble(sx, sy, v);
}

// A centred kernel of half width a; a negative half width (outside the
// caller's limits) still gets one element so the cell holds an array.
inline mxArray *kernel(Rng &r, int a, int style) {
    int side = 2 * a + 1 > 0 ? 2 * a + 1 : 1;
    std::vector<double> v(size_t(side) * side);
    for (double &x : v)
        x = style == 3 ? 0.0
                       : style == 1 ? double(r.range(-1, 1)) * 0.25 : (r.uniform() - 0.5) * 0.4;
    return standin::newDouble(side, side, v);
}

inline mxArray *filled(int sx, int sy, double v) {
    return standin::newDouble(sx, sy, std::vector<double>(size_t(sx) * sy, v));
}

// The 32 arguments of a call with parameters p; maps and kernels from r.
inline std::vector<mxArray *> build(const Params &p, Rng &r) {
    using namespace strokelearn;
    const int nF = p.nFilter(), nI = p.nImage, nS = p.nScale();
    std::vector<int> h(nF);
    for (int f = 0; f < nF; ++f) h[f] = rounded(p.halfSize[f]);
    std::vector<mxArray *> a(kArgCount, nullptr);
    a[kNImage] = standin::newScalar(nI);
    a[kNFilter] = standin::newScalar(nF);
    a[kNOrient] = standin::newScalar(p.nOrient);
    a[kNIso] = standin::newScalar(p.nIso);
    mxArray *cosMap = standin::newCell(nI, nF), *sinMap = standin::newCell(nI, nF),
            *energy = standin::newCell(nI, nF);
    for (int f = 0; f < nF; ++f) {
        for (int i = 0; i < nI; ++i) {
            mxArray *c = image(r, p.sx, p.sy, p.style, 1.0);
            mxArray *s = image(r, p.sx, p.sy, p.style, 1.0);
            mxArray *e = standin::newDouble(p.sx, p.sy);
            const double *cv = standin::doubles(c), *sv = standin::doubles(s);
            double *ev = standin::doubles(e);
            for (int k = 0; k < p.sx * p.sy; ++k) ev[k] = cv[k] * cv[k] + sv[k] * sv[k];
            standin::setCell(cosMap, i + f * nI, c);
            standin::setCell(sinMap, i + f * nI, s);
            standin::setCell(energy, i + f * nI, e);
        }
    }
    a[kCosMap] = cosMap;
    a[kSinMap] = sinMap;
    a[kEnergyMap] = energy;
    for (int list = kCorrCC; list <= kCorrSS; ++list) {
        mxArray *c = standin::newCell(nF, nF);
        for (int f = 0; f < nF; ++f)
            for (int fs = 0; fs < nF; ++fs)
                standin::setCell(c, fs + f * nF, kernel(r, h[f] + h[fs], p.style));
        a[list] = c;
    }
    a[kHalfSize] = standin::newDouble(1, nF, p.halfSize);
    a[kSx] = standin::newScalar(p.sx);
    a[kSy] = standin::newScalar(p.sy);
    for (int list = kCosKernel; list <= kSketchKernel; ++list) {
        mxArray *c = standin::newCell(1, nF);
        for (int f = 0; f < nF; ++f) standin::setCell(c, f, kernel(r, h[f], p.style));
        a[list] = c;
    }
    auto picture = [&](double fill) {
        return std::isnan(fill) ? image(r, p.sx, p.sy, 0, 0.1) : filled(p.sx, p.sy, fill);
    };
    a[kCommonSketch] = picture(p.sketchFill);
    auto images = [&](int m, int n, double fill) {
        mxArray *c = standin::newCell(m, n);
        for (int k = 0; k < m * n; ++k) standin::setCell(c, k, picture(fill));
        return c;
    };
    a[kScaleSketch] = images(1, nS + 1, p.sketchFill);
    a[kImageRecon] = images(1, nI, p.reconFill);
    a[kImageScaleSketch] = images(nS + 1, nI, p.sketchFill);
    a[kImageSketch] = images(1, nI, p.sketchFill);
    a[kLocShift] = standin::newScalar(p.locShift);
    a[kOrientShift] = standin::newScalar(p.orientShift);
    a[kMaxElements] = standin::newScalar(p.maxElements);
    a[kUnused26] = standin::newScalar(p.unused1);
    a[kUnused27] = standin::newScalar(p.unused2);
    a[kThreshold] = standin::newScalar(p.threshold);
    double cap = std::isnan(p.maxElements) ? 1.0 : std::max(1.0, std::ceil(p.maxElements));
    const int n = p.outLength >= 0 ? p.outLength : int(std::min(cap, 1e6));
    for (int k = kOutFilter; k <= kOutY; ++k)
        a[k] = standin::newDouble(1, n, std::vector<double>(size_t(n), p.outFill));
    a[kOutCount] = standin::newScalar(p.outFill);
    return a;
}

// Random parameters that respect every limit of a call.
inline Params randomParams(Rng &r) {
    Params p;
    p.nImage = r.range(0, 4);
    p.nOrient = r.range(1, 6);
    p.nScaleFilters = r.range(0, 2);
    p.nIso = r.range(0, 2);
    if (p.nFilter() == 0 && r.chance(0.8)) p.nIso = 1;
    p.locShift = r.range(0, 3);
    p.orientShift = r.chance(0.1) ? -1 : r.range(0, std::min(p.nOrient, 3));
    const double halves[] = {0, 0.49, 0.5, 1, 1.5, 2, 2.4999, 3};
    p.halfSize.resize(p.nFilter());
    for (int s = 0; s < p.nScaleFilters; ++s) {
        double h = halves[r.below(8)];
        for (int o = 0; o < p.nOrient; ++o)
            p.halfSize[s * p.nOrient + o] = r.chance(0.2) ? halves[r.below(8)] : h;
    }
    for (int k = 0; k < p.nIso; ++k) p.halfSize[p.nScaleFilters * p.nOrient + k] = halves[r.below(8)];
    int hmax = 0;
    for (double v : p.halfSize) hmax = std::max(hmax, rounded(v));
    const int least = 2 * (p.locShift + hmax);
    p.sx = std::max(1, least + r.range(0, 10));
    p.sy = std::max(1, least + r.range(0, 10));
    p.style = r.below(3);
    const double maxes[] = {0, 0.5, 1, 2.2, 3, 5, 8, -1};
    p.maxElements = maxes[r.below(8)];
    const double thresholds[] = {0.0, 0.3, 0.6, 1.0, 1.5, -0.5, 2.5};
    p.threshold = thresholds[r.below(7)];
    if (r.chance(0.05)) p.threshold = std::numeric_limits<double>::quiet_NaN();
    if (r.chance(0.05) && p.nImage > 0) p.threshold = -1e11 / p.nImage;  // below every score
    p.unused1 = r.uniform() * 100;
    p.unused2 = -r.uniform();
    return p;
}

// Random calls with several images and several selections: explaining away
// an image's instance, up to locShift from the selected position, writes
// energies that candidates outside the refresh window read, so their records
// are kept; later windows meet them in the sums, and some of them win later
// selections.
inline Params keptRecordParams(Rng &r, uint64_t seed) {
    Params p = randomParams(r);
    p.nImage = 5 + int(seed % 5);
    p.maxElements = 6;
    p.threshold = 0.2;
    return p;
}

}  // namespace strokecase

#endif  // RANDOM_CASE_H
