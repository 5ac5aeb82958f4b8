// A host ends a call when it cannot supply a block. Failing every allocation of
// a call in turn: the call ends there as an allocation failure, nothing is freed
// twice, and every block still held is left for the host to reclaim.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "random_case.h"
#include "standin.h"

namespace {

std::vector<mxArray *> cloneAll(const std::vector<mxArray *> &args) {
    std::vector<mxArray *> out;
    for (mxArray *a : args) out.push_back(standin::clone(a));
    return out;
}

// A small call that selects a few elements, so that every kind of block (views,
// offset tables, local-maximum maps, the pursuit's own) is allocated.
std::vector<mxArray *> smallStrokeCall() {
    strokecase::Rng rng(77);
    strokecase::Params p;
    p.nImage = 2;
    p.nOrient = 2;
    p.nScaleFilters = 1;
    p.nIso = 1;
    p.locShift = 1;
    p.orientShift = 1;
    p.sx = 9;
    p.sy = 8;
    p.halfSize = {1, 1, 0};
    p.maxElements = 3;
    p.threshold = 0.2;
    return strokecase::build(p, rng);
}

std::vector<mxArray *> smallPatchCall() {
    return {standin::newSingle(2, 3, {1, 2, 3, 4, 5, 6}), standin::newScalar(4),
            standin::newScalar(5), standin::newScalar(2), standin::newScalar(3)};
}

// Fails allocation 1, 2, ... of the call until one run completes; returns the
// number of allocations of the complete run.
size_t failEveryAllocation(standin::Entry entry, int nlhs, const std::vector<mxArray *> &args) {
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        standin::Options opt;
        opt.failAllocAt = failAt;
        standin::Result r = standin::call(entry, nlhs, cloneAll(args), opt);
        EXPECT_EQ(r.badFrees, 0);
        std::set<int> freed(r.frees.begin(), r.frees.end());
        EXPECT_EQ(freed.size(), r.frees.size()) << "a block was freed twice";
        if (r.returned) {
            EXPECT_EQ(r.allocs.size(), size_t(failAt - 1));
            return r.allocs.size();
        }
        EXPECT_TRUE(r.allocFailed) << r.errorId << ": " << r.errorText;
        EXPECT_FALSE(r.errored);
        // The failing request is the last one made; it never became a block.
        EXPECT_EQ(r.allocs.size(), size_t(failAt));
        for (int id : r.frees) EXPECT_LT(id, failAt);
        EXPECT_EQ(r.frees.size() + size_t(r.reclaimed), size_t(failAt - 1));
        if (::testing::Test::HasFailure() || failAt > 100000) return 0;
    }
}

struct Module {
    const char *name;
    standin::Entry entry;
};

TEST(AllocFailure, StrokelearnModulesEndCleanlyAtEveryAllocation) {
    const Module modules[] = {
        {"strokelearn", strokelearn_mexFunction},
        {"baseline strokelearn", baseline_strokelearn_mexFunction},
    };
    for (const Module &m : modules) {
        SCOPED_TRACE(m.name);
        std::vector<mxArray *> args = smallStrokeCall();
        std::vector<mxArray *> full = cloneAll(args);
        standin::Result whole = standin::call(m.entry, 0, full);
        ASSERT_TRUE(whole.returned) << whole.errorId << ": " << whole.errorText;
        ASSERT_GT(standin::doubles(full[31])[0], 0.0) << "the call should select something";
        EXPECT_EQ(whole.reclaimed, 0);
        EXPECT_EQ(whole.frees.size(), whole.allocs.size());
        const size_t n = failEveryAllocation(m.entry, 0, args);
        EXPECT_EQ(n, whole.allocs.size());
        EXPECT_GT(n, 14u);  // at least the pointer tables of the views
        standin::clearArrays();
    }
}

TEST(AllocFailure, PatchplaceEndsCleanlyAtEveryAllocation) {
    std::vector<mxArray *> args = smallPatchCall();
    standin::Result whole = standin::call(patchplace_mexFunction, 1, cloneAll(args));
    ASSERT_TRUE(whole.returned) << whole.errorText;
    const size_t n = failEveryAllocation(patchplace_mexFunction, 1, args);
    EXPECT_EQ(n, whole.allocs.size());
}

}  // namespace
