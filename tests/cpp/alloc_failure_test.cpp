// A host ends a call when it cannot supply a block, with an error of its own
// that has no identifier, or returns null. Failing every allocation of a call
// in turn: the call ends there with the module's outOfMemory identifier
// (the straightforward pursuit leaves it to the host), nothing is freed twice,
// and every block still held is left for the host to reclaim.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "random_case.h"
#include "scoped_env.h"
#include "standin.h"

extern "C" void sketchscore_mexFunction(int, mxArray *[], int, const mxArray *[]);
extern "C" void sketchsoftmax_mexFunction(int, mxArray *[], int, const mxArray *[]);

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

// A small scoring call that takes every kind of block and makes every
// result: two images on two threads, a map and six outputs.
std::vector<mxArray *> smallScoreCall() {
    mxArray *maps = standin::newCell(2, 3);
    for (int k = 0; k < 6; ++k) {
        std::vector<double> v(30);
        for (size_t j = 0; j < v.size(); ++j) v[j] = double((j * 7 + size_t(k) * 3) % 11);
        standin::setCell(maps, k, standin::newDouble(6, 5, v));
    }
    return {maps, standin::newScalar(2), standin::newScalar(1), standin::newScalar(1),
            standin::newScalar(1), standin::newDouble(2, 4, {1, 3, 0, 1, -1, 1, 1, 1}),
            standin::newDouble(2, 1, {1, 0.5}), standin::newDouble(2, 1, {0, 0.25}),
            standin::newDouble(1, 2, {0, 1}), standin::newDouble(2, 2, {2, 3, 2, 3}),
            standin::newScalar(1), standin::newScalar(1)};
}

// A fit of six rows, two inputs and three classes, from a warm start.
std::vector<mxArray *> smallSoftmaxCall() {
    return {standin::newDouble(6, 2, {1, 2, 3, 4, 5, 6, 0, 1, 0, 1, 1, 0}),
            standin::newDouble(1, 6, {1, 2, 3, 1, 2, 3}), standin::newScalar(3),
            standin::newScalar(0.1), standin::newScalar(5),
            standin::newDouble(9, 1, {0.1, 0, 0, 0.2, 0, 0, 0, 0, 0})};
}

enum class Request { kCalloc, kCreate };

struct Module {
    const char *name;
    standin::Entry entry;
    int nlhs;
    std::vector<mxArray *> (*args)();
    // The error a failed request ends the call with; null: the host's own,
    // with no identifier (the straightforward pursuit leaves it to the host).
    const char *id;
    bool writesInPlace;   // strokelearn writes the caller's arrays as it goes
    bool releasesFirst;   // every block is released before the error
};

const Module kStrokelearn = {"strokelearn", strokelearn_mexFunction, 0, smallStrokeCall,
                             "strokelearn:outOfMemory", true, false};
const Module kStrokelearnResponses = {"strokelearn, the responses asked for",
                                      strokelearn_mexFunction, 1, smallStrokeCall,
                                      "strokelearn:outOfMemory", true, false};
const Module kBaselineStrokelearn = {"baseline strokelearn", baseline_strokelearn_mexFunction, 0,
                                     smallStrokeCall, nullptr, true, false};
const Module kSketchscore = {"sketchscore", sketchscore_mexFunction, 6, smallScoreCall,
                             "sketchscore:outOfMemory", false, true};
const Module kSketchsoftmax = {"sketchsoftmax", sketchsoftmax_mexFunction, 4, smallSoftmaxCall,
                               "sketchsoftmax:outOfMemory", false, true};
const Module kPatchplace = {"patchplace", patchplace_mexFunction, 1, smallPatchCall,
                            "patchplace:outOfMemory", false, true};

// Fails request 1, 2, ... of one kind (mxCalloc or mxCreateNumericArray) in
// turn until one run completes; returns the number of such requests of the
// complete run. A failed request either ends the call with the host's error
// or returns null (returnsNull); either way a shipped module ends the call
// with its own identifier, frees nothing twice and leaves the caller's data
// as it was (but what strokelearn has already written in place).
size_t failEveryRequest(const Module &m, Request kind, bool returnsNull) {
    const std::vector<mxArray *> args = m.args();
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(std::string(kind == Request::kCalloc ? "mxCalloc " : "mxCreateNumericArray ") +
                     std::to_string(failAt) + " fails" + (returnsNull ? ", returning null" : ""));
        standin::Options opt;
        (kind == Request::kCalloc ? opt.failAllocAt : opt.failCreateAt) = failAt;
        opt.failureReturnsNull = returnsNull;
        std::vector<mxArray *> given = cloneAll(args);
        standin::Result r = standin::call(m.entry, m.nlhs, given, opt);
        EXPECT_EQ(r.badFrees, 0);
        std::set<int> freed(r.frees.begin(), r.frees.end());
        EXPECT_EQ(freed.size(), r.frees.size()) << "a block was freed twice";
        const size_t made = kind == Request::kCalloc ? r.allocs.size() : size_t(r.creates);
        if (r.returned) {
            EXPECT_EQ(made, size_t(failAt - 1));
            return made;
        }
        if (m.id) {
            EXPECT_TRUE(r.errored && !r.allocFailed) << "the host's own error ended the call";
            EXPECT_EQ(r.errorId, m.id) << r.errorText;
            EXPECT_NE(r.errorText.find("allocate"), std::string::npos) << r.errorText;
        } else {
            EXPECT_TRUE(r.allocFailed) << r.errorId << ": " << r.errorText;
            EXPECT_FALSE(r.errored);
        }
        // The failing request is the last one made; it never became a block.
        EXPECT_EQ(made, size_t(failAt));
        if (kind == Request::kCalloc) {
            for (int id : r.frees) EXPECT_LT(id, failAt);
        }
        EXPECT_EQ(r.frees.size() + size_t(r.reclaimed), r.allocs.size() - (kind == Request::kCalloc));
        if (m.releasesFirst) {
            EXPECT_EQ(r.reclaimed, 0) << "blocks still held at the error";
        }
        for (mxArray *out : r.outputs) EXPECT_EQ(out, nullptr);
        if (!m.writesInPlace) {
            for (size_t k = 0; k < args.size(); ++k)
                EXPECT_TRUE(standin::sameBits(given[k], args[k])) << "argument " << k + 1;
        }
        if (::testing::Test::HasFailure() || failAt > 100000) return 0;
    }
}

TEST(AllocFailure, StrokelearnModulesEndCleanlyAtEveryAllocation) {
    for (const Module *m : {&kStrokelearn, &kBaselineStrokelearn}) {
        SCOPED_TRACE(m->name);
        std::vector<mxArray *> full = m->args();
        standin::Result whole = standin::call(m->entry, 0, full);
        ASSERT_TRUE(whole.returned) << whole.errorId << ": " << whole.errorText;
        ASSERT_GT(standin::doubles(full[31])[0], 0.0) << "the call should select something";
        EXPECT_EQ(whole.reclaimed, 0);
        EXPECT_EQ(whole.frees.size(), whole.allocs.size());
        const size_t n = failEveryRequest(*m, Request::kCalloc, false);
        EXPECT_EQ(n, whole.allocs.size());
        EXPECT_GT(n, 14u);  // at least the pointer tables of the views
        standin::clearArrays();
    }
}

// Each module's every allocation, of blocks and of results, by either way a
// host fails it: the call ends with <module>:outOfMemory, never with an
// error without identifier.
TEST(AllocFailure, EveryModuleEndsWithItsOwnIdAtEveryAllocation) {
    ScopedEnv threads("OMP_NUM_THREADS", "2");
    struct Row {
        const Module *module;
        size_t callocs, creates;  // at least this many of each in the complete call
    };
    const Row rows[] = {{&kStrokelearn, 15, 0}, {&kStrokelearnResponses, 16, 1},
                        {&kSketchscore, 16, 6}, {&kPatchplace, 0, 1},
                        {&kSketchsoftmax, 2, 4}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.module->name);
        standin::Result whole = standin::call(row.module->entry, row.module->nlhs, row.module->args());
        ASSERT_TRUE(whole.returned) << whole.errorId << ": " << whole.errorText;
        for (bool returnsNull : {false, true}) {
            EXPECT_EQ(failEveryRequest(*row.module, Request::kCalloc, returnsNull), whole.allocs.size());
            EXPECT_EQ(failEveryRequest(*row.module, Request::kCreate, returnsNull),
                      size_t(whole.creates));
        }
        EXPECT_GE(whole.allocs.size(), row.callocs);
        EXPECT_EQ(size_t(whole.creates), row.creates);
        standin::clearArrays();
    }
}

TEST(AllocFailure, PatchplaceEndsCleanlyAtEveryAllocation) {
    std::vector<mxArray *> args = smallPatchCall();
    standin::Result whole = standin::call(patchplace_mexFunction, 1, cloneAll(args));
    ASSERT_TRUE(whole.returned) << whole.errorText;
    const size_t n = failEveryRequest(kPatchplace, Request::kCalloc, false);
    EXPECT_EQ(n, whole.allocs.size());
}

}  // namespace
