// The shipped pursuit against the straightforward one, bit for bit, on many
// random calls: every array written in place, the count, the printed lines.
#include <gtest/gtest.h>

#include <string>

#include "core/kernels.h"
#include "kernel_levels.h"
#include "random_case.h"
#include "scoped_env.h"

namespace {

std::vector<mxArray *> cloneAll(const std::vector<mxArray *> &args) {
    std::vector<mxArray *> out;
    for (mxArray *a : args) out.push_back(standin::clone(a));
    return out;
}

void expectSameCall(const std::vector<mxArray *> &args, const std::string &label,
                    standin::Entry shipped = strokelearn_mexFunction) {
    std::vector<mxArray *> a = cloneAll(args), b = cloneAll(args);
    standin::Result ra = standin::call(baseline_strokelearn_mexFunction, 0, a);
    standin::Result rb = standin::call(shipped, 0, b);
    ASSERT_TRUE(ra.returned) << label << ra.errorText;
    ASSERT_TRUE(rb.returned) << label << rb.errorText;
    EXPECT_EQ(ra.printed, rb.printed) << label;
    for (int k : strokecase::writtenArgs())
        EXPECT_TRUE(standin::sameBits(a[k], b[k])) << label << " argument " << (k + 1);
    EXPECT_EQ(rb.reclaimed, 0) << label;
    EXPECT_EQ(rb.badFrees, 0) << label;
}

TEST(Differential, RandomCallsMatchTheStraightforwardPursuit) {
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        strokecase::Rng r(seed);
        strokecase::Params p = strokecase::randomParams(r);
        std::vector<mxArray *> args = strokecase::build(p, r);
        expectSameCall(args, "seed " + std::to_string(seed) + ": ");
        standin::clearArrays();
        if (HasFailure()) break;  // one seed's report is enough to debug
    }
}

// Every level of vector loops this processor runs, chosen at run time.
TEST(Differential, EveryKernelLevelMatchesToo) {
    for (const strokecore::Kernels *k : supportedKernels()) {
        const char *name = k->name;
        ScopedEnv simd("STROKEBOX_SIMD", name);
        for (uint64_t seed = 1; seed <= 150; ++seed) {
            strokecase::Rng r(seed);
            strokecase::Params p = strokecase::randomParams(r);
            std::vector<mxArray *> args = strokecase::build(p, r);
            expectSameCall(args, std::string(name) + " seed " + std::to_string(seed) + ": ");
            standin::clearArrays();
            if (HasFailure()) return;
        }
        // Kept records that later windows meet and that win later
        // selections: a sum loop that does not stop at them changes the
        // template. On one thread and on three.
        for (const char *threads : {"1", "3"}) {
            ScopedEnv env("OMP_NUM_THREADS", threads);
            for (uint64_t seed = 1; seed <= 40; ++seed) {
                strokecase::Rng r(seed);
                strokecase::Params p = strokecase::keptRecordParams(r, seed);
                std::vector<mxArray *> args = strokecase::build(p, r);
                expectSameCall(args, std::string(name) + " kept seed " + std::to_string(seed) +
                                         ", " + threads + " threads: ");
                standin::clearArrays();
                if (HasFailure()) return;
            }
        }
    }
}

TEST(Differential, LargerCallsWithManySelections) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        strokecase::Rng r(1000 + seed);
        strokecase::Params p;
        p.nImage = 3;
        p.nOrient = 4 + int(seed % 3);
        p.nScaleFilters = 2;
        p.nIso = 1;
        p.locShift = 1 + int(seed % 3);
        p.orientShift = int(seed % 2) + 1;
        p.halfSize.clear();
        for (int f = 0; f < p.nFilter(); ++f) p.halfSize.push_back(f < p.nOrient ? 2 : 3.5);
        p.sx = 40;
        p.sy = 36;
        p.style = int(seed % 3);
        p.maxElements = 25;
        p.threshold = 0.2;
        std::vector<mxArray *> args = strokecase::build(p, r);
        expectSameCall(args, "large seed " + std::to_string(seed) + ": ");
        standin::clearArrays();
    }
}

}  // namespace
