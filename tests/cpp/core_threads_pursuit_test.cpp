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

#include "../../strokelearn/layout.h"
#include "core/pursuit.h"
#include "random_case.h"
#include "scoped_env.h"

namespace {

using namespace strokelearn;  // argument positions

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
    // Argument k's list, as long as the module's layout says.
    double **list(const std::vector<mxArray *> &a, strokelearn::Arg k) {
        const int64_t n = strokelearn::listLength(strokelearn::kArgTable[k].length, call.nImage,
                                                  call.nFilter, call.nScale);
        lists.emplace_back();
        for (int64_t e = 0; e < n; ++e)
            lists.back().push_back(standin::doubles(standin::cell(a[k], int(e))));
        return lists.back().data();
    }
    explicit Views(const std::vector<mxArray *> &a, const strokecase::Params &p) {
        lists.reserve(kArgCount);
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
        c.halfSize = standin::doubles(a[kHalfSize]);
        c.cosMap = list(a, kCosMap);
        c.sinMap = list(a, kSinMap);
        c.energyMap = list(a, kEnergyMap);
        c.corrCC = const_cast<const double **>(list(a, kCorrCC));
        c.corrCS = const_cast<const double **>(list(a, kCorrCS));
        c.corrSC = const_cast<const double **>(list(a, kCorrSC));
        c.corrSS = const_cast<const double **>(list(a, kCorrSS));
        c.cosKernel = const_cast<const double **>(list(a, kCosKernel));
        c.sinKernel = const_cast<const double **>(list(a, kSinKernel));
        c.sketchKernel = const_cast<const double **>(list(a, kSketchKernel));
        c.commonSketch = standin::doubles(a[kCommonSketch]);
        c.scaleSketch = list(a, kScaleSketch);
        c.imageRecon = list(a, kImageRecon);
        c.imageScaleSketch = list(a, kImageScaleSketch);
        c.imageSketch = list(a, kImageSketch);
        c.outFilter = standin::doubles(a[kOutFilter]);
        c.outX = standin::doubles(a[kOutX]);
        c.outY = standin::doubles(a[kOutY]);
        c.outCount = standin::doubles(a[kOutCount]);
    }
};

// A kept-record case drawn from rngSeed and seed, and the baseline
// module's run of a copy of it: the results every other run must give.
struct Reference {
    strokecase::Params p;
    std::vector<mxArray *> args, base;
    standin::Result rb;
    Reference(uint64_t rngSeed, uint64_t seed) {
        strokecase::Rng r(rngSeed);
        p = strokecase::keptRecordParams(r, seed);
        args = strokecase::build(p, r);
        base = cloneAll(args);
        rb = standin::call(baseline_strokelearn_mexFunction, 0, base);
    }
};

TEST(PursuitThreads, TwoCallsAtOnceFromAMultiThreadedHost) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        const Reference ref(100 + seed, seed);
        const strokecase::Params &p = ref.p;
        const std::vector<mxArray *> &args = ref.args, &base = ref.base;
        const standin::Result &rb = ref.rb;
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

// A fill host whose blocks hold garbage, so that any element read before the
// pursuit wrote it changes the results: a huge value (which a sum would
// carry into a score), or a quiet NaN whose payload reads as a kept record
// (code 5). It counts what it hands out and takes back.
struct GarbageHost {
    uint64_t garbage;
    int blocks = 0, freed = 0;
    static void *calloc(void *self, size_t n, size_t size) {
        GarbageHost &h = *static_cast<GarbageHost *>(self);
        const size_t bytes = n * size != 0 ? n * size : 1;
        void *p = std::malloc(bytes);
        for (size_t b = 0; b + sizeof h.garbage <= bytes; b += sizeof h.garbage)
            std::memcpy(static_cast<char *>(p) + b, &h.garbage, sizeof h.garbage);
        ++h.blocks;
        return p;
    }
    static void free(void *self, void *p) {
        ++static_cast<GarbageHost *>(self)->freed;
        std::free(p);
    }
    strokecore::Host host() { return {calloc, free, PlainHost::print, PlainHost::fail, this}; }
};

TEST(PursuitFillHost, BlocksThatAreNotZeroedGiveTheSameBits) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const Reference ref(200 + seed, seed);
        const strokecase::Params &p = ref.p;
        const std::vector<mxArray *> &args = ref.args, &base = ref.base;
        const standin::Result &rb = ref.rb;
        ASSERT_TRUE(rb.returned);
        const double huge = 1e300;
        uint64_t hugeBits;
        std::memcpy(&hugeBits, &huge, sizeof hugeBits);
        const struct {
            int threads;
            uint64_t bits;
        } cases[] = {{1, hugeBits}, {1, 0x7ff8000000000005ull}, {3, hugeBits}, {3, 0x7ff8000000000005ull}};
        for (const auto &c : cases) {
            const int threads = c.threads;
            const uint64_t bits = c.bits;
            const std::string label = "seed " + std::to_string(seed) + ", " +
                                      std::to_string(threads) + " threads, garbage " +
                                      std::to_string(bits);
            std::vector<mxArray *> mine = cloneAll(args);
            Views v(mine, p);
            PlainHost plain;
            GarbageHost garbage{bits};
            const strokecore::Host host = plain.host(), fill = garbage.host();
            v.call.host = &host;
            v.call.fillHost = &fill;
            v.call.threads = threads;
            strokecore::runPursuit(v.call);
            EXPECT_EQ(plain.printed, rb.printed) << label;
            for (int k : strokecase::writtenArgs())
                EXPECT_TRUE(standin::sameBits(mine[k], base[k])) << label << ": argument " << k + 1;
            // The maps come from the fill host, one block per image, all freed.
            EXPECT_EQ(garbage.blocks, p.nImage) << label;
            EXPECT_EQ(garbage.freed, garbage.blocks) << label;
        }
        standin::clearArrays();
        if (HasFailure()) return;
    }
}

}  // namespace
