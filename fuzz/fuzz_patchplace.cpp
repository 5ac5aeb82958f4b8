// fuzz_patchplace.cpp - libFuzzer target for the patchplace module, driven
// through the stand-in host.
//
// An input decodes into the argument count, the number of outputs, a patch
// (mostly single precision, any small size, sometimes complex or of another
// class, with values that include NaN payloads, infinities and negative zero)
// and four scalars (small values, fractions, special and raw doubles, other
// classes, empty arrays).
//
// Rules checked on every call, besides what the sanitizers catch:
//  - a rejected call raised a patchplace identifier, allocated nothing,
//    created no output and left the arguments bit-identical;
//  - an accepted call returned the H-by-W single canvas that the placement
//    rule gives, bit for bit, and left the arguments bit-identical.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "standin.h"

namespace {

using fuzz::Bytes;

float patchValue(Bytes &in) {
    const uint8_t b = in.byte();
    uint32_t u;
    switch (b % 8) {
        case 0: u = 0x7fc00000u | (uint32_t(b) << 8) | in.byte(); break;  // NaN payloads
        case 1: u = 0x7f800000u; break;
        case 2: u = 0xff800000u; break;
        case 3: u = 0x80000000u; break;
        case 4: u = 0x00000001u; break;  // smallest subnormal
        default: {
            const float f = float(b) - 100.0f;
            std::memcpy(&u, &f, 4);
        }
    }
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

mxArray *scalarArg(Bytes &in) {
    switch (in.below(10)) {
        case 0: {
            const mxClassID cls = fuzz::kClasses[in.below(12)];
            return standin::newOfClass(cls, 1, 1,
                                       cls != mxCELL_CLASS && cls != mxSTRUCT_CLASS && in.below(2));
        }
        case 1: return standin::newDouble(in.below(2), 0);
        case 2:
        case 3: return standin::newScalar(in.special());
        case 4: return standin::newScalar(double(in.below(40)) * 0.25 - 3.0);
        default: return standin::newScalar(double(in.below(12)) - 2.0);
    }
}

// The start row of the placement rule, for sizes and centres this small.
int64_t startOf(int64_t size, int64_t centre) {
    const int64_t k = size % 2 == 0 ? size / 2 - 1 : (size - 1) / 2;
    return (centre - 1) - k;
}

void runOne(const uint8_t *data, size_t size) {
    Bytes in(data, size);
    const uint8_t countSel = in.byte();
    const int nlhs = in.below(3);
    const int m = in.below(7), n = in.below(7);
    const uint8_t kind = in.byte();
    mxArray *patch;
    if (kind % 10 == 0) {
        patch = standin::newOfClass(fuzz::kClasses[in.below(12)], m, n);
    } else if (kind % 10 == 1 && m * n == 0) {
        patch = standin::newOfClass(mxSINGLE_CLASS, m, n, true);
    } else if (kind % 10 == 1) {
        std::vector<float> re(size_t(m * n)), im(size_t(m * n));
        for (float &v : re) v = patchValue(in);
        for (float &v : im) v = patchValue(in);
        patch = standin::newComplexSingle(m, n, re, im);
    } else {
        std::vector<float> v(size_t(m * n));
        for (float &x : v) x = patchValue(in);
        patch = standin::newSingle(m, n, v);
    }
    std::vector<mxArray *> args = {patch};
    for (int k = 0; k < 4; ++k) args.push_back(scalarArg(in));
    if (countSel >= 248) {
        static const int kCounts[] = {0, 1, 2, 3, 4, 6, 7, 9};
        args.resize(size_t(kCounts[countSel - 248]), nullptr);
        for (mxArray *&x : args)
            if (!x) x = standin::newScalar(2);
    }
    // A valid canvas of many elements would only be slow to zero.
    if (args.size() == 5) {
        const double h = std::trunc(mxGetScalar(args[1])), w = std::trunc(mxGetScalar(args[2]));
        if (h >= 0 && w >= 0 && h * w >= 1048576.0 && h * w < 536870912.0) return;
    }

    const std::vector<mxArray *> before = fuzz::cloneAll(args);
    standin::Result r = standin::call(patchplace_mexFunction, nlhs, args);
    for (size_t k = 0; k < args.size(); ++k)
        if (!standin::sameBits(args[k], before[k]))
            fuzz::broken("the call changed an argument", "argument " + std::to_string(k + 1));
    if (r.allocFailed) fuzz::broken("an allocation failed", r.errorText);
    if (r.errored) {
        if (r.errorId != "patchplace:notSingle" && r.errorId != "patchplace:badArgument" &&
            r.errorId != "patchplace:badArgumentCount")
            fuzz::broken("unexpected error identifier", r.errorId + ": " + r.errorText);
        if (!r.allocs.empty()) fuzz::broken("a rejected call allocated", r.errorText);
        for (mxArray *out : r.outputs)
            if (out) fuzz::broken("a rejected call created an output", r.errorText);
        return;
    }
    if (nlhs == 0) return;  // the result went to slot 1, which the host then drops
    const mxArray *out = r.outputs[0];
    if (!out || standin::classOf(out) != mxSINGLE_CLASS || standin::isComplex(out))
        fuzz::broken("the result is not a real single array", "");
    const int64_t H = int64_t(std::trunc(mxGetScalar(args[1])));
    const int64_t W = int64_t(std::trunc(mxGetScalar(args[2])));
    const int64_t cx = int64_t(std::trunc(mxGetScalar(args[3])));
    const int64_t cy = int64_t(std::trunc(mxGetScalar(args[4])));
    if (int64_t(standin::rows(out)) != H || int64_t(standin::cols(out)) != W)
        fuzz::broken("the canvas has the wrong size", "");
    const int64_t r0 = startOf(m, cx), c0 = startOf(n, cy);
    const uint32_t *got = reinterpret_cast<const uint32_t *>(standin::singles(out));
    const uint32_t *src = reinterpret_cast<const uint32_t *>(standin::singles(patch));
    for (int64_t j = 0; j < W; ++j)
        for (int64_t i = 0; i < H; ++i) {
            const int64_t u = i - r0, t = j - c0;
            const uint32_t want = (u >= 0 && u < m && t >= 0 && t < n) ? src[u + t * m] : 0u;
            if (got[i + j * H] != want)
                fuzz::broken("the canvas differs from the placement rule",
                             "at " + std::to_string(i) + "," + std::to_string(j));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    runOne(data, size);
    standin::clearArrays();
    return 0;
}
