// The pursuit on several threads: bit for bit what one thread gives, and what
// the straightforward pursuit gives, for every thread count; and two calls
// running at once, from two threads of a host, each with its own state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/pursuit.h"
#include "random_case.h"
#include "scoped_env.h"

namespace {

std::vector<mxArray *> cloneAll(const std::vector<mxArray *> &args) {
    std::vector<mxArray *> out;
    for (mxArray *a : args) out.push_back(standin::clone(a));
    return out;
}

TEST(PursuitThreads, EveryThreadCountGivesTheSameBits) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        strokecase::Rng r(seed);
        strokecase::Params p = strokecase::keptRecordParams(r, seed);
        const std::vector<mxArray *> args = strokecase::build(p, r);
        std::vector<mxArray *> base = cloneAll(args);
        standin::Result rb = standin::call(baseline_strokelearn_mexFunction, 0, base);
        ASSERT_TRUE(rb.returned) << rb.errorText;
        for (const char *threads : {"1", "2", "3", "8"}) {
            ScopedEnv env("OMP_NUM_THREADS", threads);
            std::vector<mxArray *> mine = cloneAll(args);
            standin::Result rm = standin::call(strokelearn_mexFunction, 0, mine);
            ASSERT_TRUE(rm.returned) << rm.errorText;
            const std::string label = "seed " + std::to_string(seed) + ", " + threads + " threads";
            EXPECT_EQ(rm.printed, rb.printed) << label;
            for (int k : strokecase::writtenArgs())
                EXPECT_TRUE(standin::sameBits(mine[k], base[k])) << label << ": argument " << k + 1;
            EXPECT_EQ(rm.reclaimed, 0) << label;
        }
        standin::clearArrays();
        if (HasFailure()) return;
    }
}

// A host of its own, safe to call from several threads at once: the stand-in
// host keeps one call's records and is not.
struct PlainHost {
    std::string printed;
    static void *calloc(void *, size_t n, size_t size) { return std::calloc(n ? n : 1, size ? size : 1); }
    static void free(void *, void *p) { std::free(p); }
    static void print(void *self, const char *text) { static_cast<PlainHost *>(self)->printed += text; }
    static void fail(void *, const char *, const char *) { std::abort(); }
    strokecore::Host host() { return {calloc, free, print, fail, this}; }
};

// The call's views onto the arguments of a strokelearn call, as the glue binds
// them (the arguments are within their limits).
struct Views {
    std::vector<std::vector<double *>> lists;
    strokecore::PursuitCall call = strokecore::PursuitCall();
    double **list(const mxArray *cell, int n) {
        lists.emplace_back();
        for (int k = 0; k < n; ++k) lists.back().push_back(standin::doubles(standin::cell(cell, k)));
        return lists.back().data();
    }
    explicit Views(const std::vector<mxArray *> &a, const strokecase::Params &p) {
        lists.reserve(32);
        strokecore::PursuitCall &c = call;
        c.nImage = p.nImage;
        c.nFilter = p.nFilter();
        c.nOrient = p.nOrient;
        c.nScale = p.nScale();
        c.nIso = p.nIso;
        c.sx = p.sx;
        c.sy = p.sy;
        c.locShift = p.locShift;
        c.orientShift = p.orientShift;
        c.maxElements = p.maxElements;
        c.threshold = p.threshold;
        const int nMaps = c.nImage * c.nFilter, nPairs = c.nFilter * c.nFilter;
        c.halfSize = standin::doubles(a[11]);
        c.cosMap = list(a[4], nMaps);
        c.sinMap = list(a[5], nMaps);
        c.energyMap = list(a[6], nMaps);
        c.corrCC = const_cast<const double **>(list(a[7], nPairs));
        c.corrCS = const_cast<const double **>(list(a[8], nPairs));
        c.corrSC = const_cast<const double **>(list(a[9], nPairs));
        c.corrSS = const_cast<const double **>(list(a[10], nPairs));
        c.cosKernel = const_cast<const double **>(list(a[14], c.nFilter));
        c.sinKernel = const_cast<const double **>(list(a[15], c.nFilter));
        c.sketchKernel = const_cast<const double **>(list(a[16], c.nFilter));
        c.commonSketch = standin::doubles(a[17]);
        c.scaleSketch = list(a[18], c.nScale + 1);
        c.imageRecon = list(a[19], c.nImage);
        c.imageScaleSketch = list(a[20], c.nImage * (c.nScale + 1));
        c.imageSketch = list(a[21], c.nImage);
        c.outFilter = standin::doubles(a[28]);
        c.outX = standin::doubles(a[29]);
        c.outY = standin::doubles(a[30]);
        c.outCount = standin::doubles(a[31]);
    }
};

TEST(PursuitThreads, TwoCallsAtOnceFromAMultiThreadedHost) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        strokecase::Rng r(100 + seed);
        strokecase::Params p = strokecase::keptRecordParams(r, seed);
        const std::vector<mxArray *> args = strokecase::build(p, r);
        std::vector<mxArray *> base = cloneAll(args);
        standin::Result rb = standin::call(baseline_strokelearn_mexFunction, 0, base);
        ASSERT_TRUE(rb.returned);
        std::vector<mxArray *> copies[2] = {cloneAll(args), cloneAll(args)};
        PlainHost hosts[2];
        std::vector<std::thread> callers;
        for (int c = 0; c < 2; ++c) {
            callers.emplace_back([&, c] {
                Views v(copies[c], p);
                const strokecore::Host host = hosts[c].host();
                v.call.host = &host;
                v.call.threads = 1 + 2 * c;
                strokecore::runPursuit(v.call);
            });
        }
        for (std::thread &t : callers) t.join();
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(hosts[c].printed, rb.printed) << "seed " << seed << ", call " << c;
            for (int k : strokecase::writtenArgs())
                EXPECT_TRUE(standin::sameBits(copies[c][k], base[k]))
                    << "seed " << seed << ", call " << c << ": argument " << k + 1;
        }
        standin::clearArrays();
        if (HasFailure()) return;
    }
}

}  // namespace
