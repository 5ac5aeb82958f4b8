// fuzz_common.h - what both fuzz targets share: a byte reader that decodes an
// input front to back (0 once the input runs out, so every input decodes), the
// special values worth trying, and the report of a broken rule.
#ifndef FUZZ_COMMON_H
#define FUZZ_COMMON_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "standin.h"

namespace fuzz {

class Bytes {
  public:
    Bytes(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    uint8_t byte() { return k_ < n_ ? p_[k_++] : 0; }
    int below(int n) { return n > 0 ? int(byte() % n) : 0; }
    double raw() {
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= uint64_t(byte()) << (8 * i);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // A double that is often one of the values the checks must handle.
    double special() {
        static const double kValues[] = {
            0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.5, -1.5, 0.49999999999999994,
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), 2147483647.0, 2147483647.5,
            2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0, 4294967296.0, 1e300,
            -1e300, 1e-300, 46340.0, 46341.0, 65536.0, 1073741824.0, 536870912.0, 3.0, 7.0,
            -1e10, -1e11};
        const int n = int(sizeof kValues / sizeof kValues[0]);
        const int pick = below(n + 1);
        return pick < n ? kValues[pick] : raw();
    }
    bool done() const { return k_ >= n_; }

  private:
    const uint8_t *p_;
    size_t n_, k_ = 0;
};

// A small generator for array contents, seeded from the input.
class Lcg {
  public:
    explicit Lcg(uint32_t seed) : s_(seed * 2654435761u + 12345u) {}
    uint32_t next() {
        s_ = s_ * 1664525u + 1013904223u;
        return s_ >> 8;
    }
    double uniform() { return double(next()) / 16777216.0; }

  private:
    uint32_t s_;
};

[[noreturn]] inline void broken(const char *what, const std::string &detail) {
    std::fprintf(stderr, "\n*** broken rule: %s\n%s\n", what, detail.c_str());
    std::abort();
}

inline std::vector<mxArray *> cloneAll(const std::vector<mxArray *> &args) {
    std::vector<mxArray *> out;
    out.reserve(args.size());
    for (mxArray *a : args) out.push_back(standin::clone(a));
    return out;
}

// One line per argument: class, size, the first value of a scalar, the
// elements of a cell; for the report of a broken rule.
inline std::string summary(const std::vector<mxArray *> &args) {
    std::string out;
    char buf[160];
    auto one = [&](const mxArray *a) {
        if (!a) return std::string("unset");
        std::snprintf(buf, sizeof buf, "%s%d %zux%zu", standin::isComplex(a) ? "complex " : "",
                      int(standin::classOf(a)), standin::rows(a), standin::cols(a));
        std::string s = buf;
        if (standin::classOf(a) == mxDOUBLE_CLASS && standin::rows(a) * standin::cols(a) > 0) {
            std::snprintf(buf, sizeof buf, " [%.17g] @%p", standin::doubles(a)[0],
                          static_cast<const void *>(standin::doubles(a)));
            s += buf;
        }
        return s;
    };
    for (size_t k = 0; k < args.size(); ++k) {
        out += "  " + std::to_string(k + 1) + ": " + one(args[k]);
        const mxArray *a = args[k];
        if (a && standin::classOf(a) == mxCELL_CLASS) {
            out += " {";
            for (size_t e = 0; e < standin::rows(a) * standin::cols(a); ++e)
                out += (e ? "; " : "") + one(standin::cell(a, int(e)));
            out += "}";
        }
        out += "\n";
    }
    return out;
}

// Where two arrays of the same shape differ: the first differing element,
// of the first differing cell element.
inline std::string firstDifference(const mxArray *a, const mxArray *b) {
    if (!a || !b || standin::classOf(a) != standin::classOf(b) ||
        standin::rows(a) != standin::rows(b) || standin::cols(a) != standin::cols(b))
        return "different class or shape";
    const size_t n = standin::rows(a) * standin::cols(a);
    char buf[200];
    if (standin::classOf(a) == mxCELL_CLASS) {
        for (size_t e = 0; e < n; ++e)
            if (!standin::sameBits(standin::cell(a, int(e)), standin::cell(b, int(e))))
                return "element " + std::to_string(e + 1) + ": " +
                       firstDifference(standin::cell(a, int(e)), standin::cell(b, int(e)));
        return "no difference";
    }
    if (standin::classOf(a) != mxDOUBLE_CLASS) return "non-double data differ";
    for (size_t k = 0; k < n; ++k) {
        const double x = standin::doubles(a)[k], y = standin::doubles(b)[k];
        if (std::memcmp(&x, &y, 8) != 0) {
            std::snprintf(buf, sizeof buf, "value %zu: %.17g against %.17g", k + 1, x, y);
            return buf;
        }
    }
    return "no difference";
}

const mxClassID kClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS,
                              mxINT8_CLASS,   mxUINT8_CLASS,  mxINT32_CLASS,   mxUINT32_CLASS,
                              mxINT64_CLASS,  mxCELL_CLASS,   mxSTRUCT_CLASS,  mxINT16_CLASS};

}  // namespace fuzz

#endif  // FUZZ_COMMON_H
