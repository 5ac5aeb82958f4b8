// sketchsoftmax: the fit's standardisation summed in order, the same bits on
// every thread count, a fit that separates what is separable, a warm start
// that continues where it was left, and bad calls refused with their ids
// before anything is allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "scoped_env.h"
#include "bad_calls.h"
#include "standin.h"

// Declared by hand with C linkage, so the signature has to agree with the definition. The tests
// reach it through standin::call or expectRefused.
extern "C" void sketchsoftmax_mexFunction(int, mxArray *[], int, const mxArray *[]);

namespace {

// The test for n == 0 comes first because memcmp may not be given null pointers, even for a length
// of zero.
bool sameBits(const double *a, const double *b, size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// Rows of three classes around three centres, and a constant input.
struct Data {
    // X is column-major, N rows by D inputs, so row n of input j sits at n + j * N. y holds the
    // class of each row, counted from 1.
    size_t N, D, K;
    std::vector<double> X, y;
};

Data classes(size_t N, size_t D, size_t K, unsigned seed, double spread) {
    // The generator's sequence is fixed by the standard, but normal_distribution's is not, so the
    // data may differ between standard libraries. Expected values therefore have to be computed
    // from the data rather than written down.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, spread);
    Data d{N, D, K, std::vector<double>(N * D), std::vector<double>(N)};
    for (size_t n = 0; n < N; ++n) {
        // Classes take turns by row: with K = 3, row 4 has k = 1 and the label 2.
        const size_t k = n % K;
        d.y[n] = double(k + 1);
        // Input 1 is constant and draws no noise. Elsewhere the centre is 3 where (j + k) % K is
        // 0. With D = 4 and K = 3, class 1 is high in inputs 0 and 3 and class 2 in input 2, while
        // class 3 would be high in the constant input and so stays near 0 in the others. The three
        // remain distinct.
        for (size_t j = 0; j < D; ++j)
            d.X[n + j * N] = j == 1 ? 7.0 : double((j + k) % K == 0) * 3.0 + noise(gen);
    }
    return d;
}

// Runs the entry with its four outputs: offset, scale, weights and biases. An empty start is
// passed as a 0 by 0 array. The labels go in as a row here, whereas the separation test passes
// them as a column, so both shapes get used.
standin::Result fit(const Data &d, double lambda, double maxIter, const std::vector<double> &start) {
    mxArray *s = start.empty() ? standin::newDouble(0, 0)
                               : standin::newDouble(int(start.size()), 1, start);
    return standin::call(sketchsoftmax_mexFunction, 4,
                         {standin::newDouble(int(d.N), int(d.D), d.X),
                          standin::newDouble(1, int(d.N), d.y), standin::newScalar(double(d.K)),
                          standin::newScalar(lambda), standin::newScalar(maxIter), s});
}

TEST(SketchsoftmaxEntry, StandardisesInOrderAndNoIterationsKeepTheStart) {
    const Data d = classes(7, 3, 2, 1, 1.0);
    // The start holds (D + 1) * K = 8 values: three weights for each of the two classes, then the
    // two biases -0.5 and 4. With maxIter at 0 they must come back bit for bit.
    const std::vector<double> start = {0.5, -1, 2, 0.25, 0, 3, -0.5, 4};
    standin::Result r = fit(d, 0.1, 0, start);
    ASSERT_TRUE(r.returned) << r.errorText;
    for (size_t j = 0; j < d.D; ++j) {
        double s = 0.0;
        // The sum runs in row order because floating-point addition isn't associative. Another
        // order could change the last bit and fail the bitwise checks below, which is also why the
        // deviations are summed the same way.
        for (size_t n = 0; n < d.N; ++n) s = s + d.X[n + j * d.N];
        const double o = s / double(d.N);
        double q = 0.0;
        for (size_t n = 0; n < d.N; ++n) q = q + (d.X[n + j * d.N] - o) * (d.X[n + j * d.N] - o);
        // The deviation divides by N - 1, here 6, and not by N.
        double sd = std::sqrt(q / double(d.N - 1));
        if (!(sd > 0)) sd = 1.0;  // the constant input
        EXPECT_TRUE(sameBits(&standin::doubles(r.outputs[0])[j], &o, 1)) << "offset " << j;
        EXPECT_TRUE(sameBits(&standin::doubles(r.outputs[1])[j], &sd, 1)) << "scale " << j;
    }
    // Seven rows of 7.0 sum to 49 and the mean is exactly 7, so the deviation is 0 and the scale
    // falls back to 1. Dividing by it then leaves the centred input at zero.
    EXPECT_EQ(standin::doubles(r.outputs[1])[1], 1.0);
    EXPECT_TRUE(sameBits(standin::doubles(r.outputs[2]), start.data(), 6));
    EXPECT_TRUE(sameBits(standin::doubles(r.outputs[3]), start.data() + 6, 2));
    EXPECT_EQ(standin::rows(r.outputs[2]), 3u);
    EXPECT_EQ(standin::cols(r.outputs[2]), 2u);
    EXPECT_EQ(standin::rows(r.outputs[3]), 1u);
}

TEST(SketchsoftmaxEntry, SeparatesClassesAndLeavesItsInputs) {
    // The noise of 0.3 is a tenth of the distance of 3 between the centres, which leaves the
    // classes wide apart.
    const Data d = classes(60, 4, 3, 2, 0.3);
    std::vector<mxArray *> in = {standin::newDouble(60, 4, d.X), standin::newDouble(60, 1, d.y),
                                 standin::newScalar(3), standin::newScalar(0.01),
                                 standin::newScalar(100), standin::newDouble(0, 0)};
    // The copies are made before the call, so a write into any input shows up in the comparison
    // after it.
    std::vector<mxArray *> before;
    for (mxArray *a : in) before.push_back(standin::clone(a));
    standin::Result r = standin::call(sketchsoftmax_mexFunction, 4, in);
    ASSERT_TRUE(r.returned) << r.errorText;
    for (size_t k = 0; k < in.size(); ++k) EXPECT_TRUE(standin::sameBits(in[k], before[k])) << k;
    const double *o = standin::doubles(r.outputs[0]), *s = standin::doubles(r.outputs[1]);
    const double *W = standin::doubles(r.outputs[2]), *b = standin::doubles(r.outputs[3]);
    for (size_t n = 0; n < d.N; ++n) {
        size_t best = 0;
        double top = -HUGE_VAL;
        for (size_t k = 0; k < d.K; ++k) {
            // The class score is the bias plus the weighted standardised inputs. New rows need the
            // returned offset and scale before the weights apply, since the weights belong to
            // standardised inputs.
            double v = b[k];
            for (size_t j = 0; j < d.D; ++j) v += (d.X[n + j * d.N] - o[j]) / s[j] * W[j + k * d.D];
            // The strict comparison gives a tie to the lower class, and a NaN score can't win.
            // best counts from 0, hence the + 1 against the label.
            if (v > top) top = v, best = k;
        }
        EXPECT_EQ(double(best + 1), d.y[n]) << "row " << n;
    }
}

TEST(SketchsoftmaxEntry, EveryThreadCountGivesTheSameBits) {
    // Products large enough to be split, with rows left after the last task.
    const Data d = classes(1000, 45, 10, 3, 1.0);
    std::vector<double> want;
    for (const char *threads : {"1", "2", "3", "8"}) {
        ScopedEnv env("OMP_NUM_THREADS", threads);
        standin::Result r = fit(d, 0.1, 20, {});
        ASSERT_TRUE(r.returned) << r.errorText;
        const double *W = standin::doubles(r.outputs[2]);
        // The run on one thread fills want, and the later thread counts are compared with it. The
        // weights are copied, 45 * 10 = 450 of them, because clearArrays follows in each pass.
        if (want.empty())
            want.assign(W, W + d.D * d.K);
        else
            EXPECT_TRUE(sameBits(W, want.data(), want.size())) << threads << " threads";
        standin::clearArrays();
    }
}

TEST(SketchsoftmaxEntry, AWarmStartFromItsOwnEndHasNothingLeftToDo) {
    // A fit run to its end (a strongly penalised one converges), started
    // again from its own weights, stays where it was: the start is used.
    const Data d = classes(40, 3, 2, 4, 0.8);
    standin::Result whole = fit(d, 0.5, 200, {});
    ASSERT_TRUE(whole.returned) << whole.errorText;
    // Rebuilds the start from the outputs in the order the entry takes it: the 3 * 2 weights, then
    // the 2 biases. They are copied out before the second fit runs.
    std::vector<double> w(standin::doubles(whole.outputs[2]), standin::doubles(whole.outputs[2]) + 6);
    w.insert(w.end(), standin::doubles(whole.outputs[3]), standin::doubles(whole.outputs[3]) + 2);
    standin::Result again = fit(d, 0.5, 200, w);
    ASSERT_TRUE(again.returned) << again.errorText;
    // The tolerance is absolute for small weights and relative for large ones: 1e-4 at w = 0 and
    // 3e-4 at w = 2. It leaves room for a last small step, so the bits need not match.
    for (size_t j = 0; j < 6; ++j)
        EXPECT_NEAR(standin::doubles(again.outputs[2])[j], w[j], 1e-4 * (1 + std::fabs(w[j])));
}

TEST(SketchsoftmaxEntry, BadCallsEndWithTheirIdsBeforeAnyAllocation) {
    // These lambdas build new arrays at each use, so the table's rows share none. Together they
    // form a valid call with 3 rows, D = 2 and K = 2, which each row below spoils; a full start
    // for it has (2 + 1) * 2 = 6 values.
    auto X = [] { return standin::newDouble(3, 2, {1, 2, 3, 4, 5, 6}); };
    auto y = [] { return standin::newDouble(1, 3, {1, 2, 1}); };
    auto S = [](double v) { return standin::newScalar(v); };
    auto none = [] { return standin::newDouble(0, 0); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A row gives a label, the inputs, the number of outputs asked for, the error id and a piece
    // of the message. Positions in the messages count from 1, so {1, 3, 1} is reported as element
    // 2.
    expectRefused(sketchsoftmax_mexFunction, {
        {"five inputs", {X(), y(), S(2), S(0.1), S(5)}, 4, "sketchsoftmax:badArgumentCount", "6 input"},
        {"five outputs", {X(), y(), S(2), S(0.1), S(5), none()}, 5, "sketchsoftmax:badArgumentCount",
         "at most 4 output"},
        {"single X", {standin::newSingle(3, 2), y(), S(2), S(0.1), S(5), none()}, 4,
         "sketchsoftmax:badArgument", "argument 1 (X)"},
        {"no rows", {standin::newDouble(0, 2), standin::newDouble(0, 0), S(2), S(0.1), S(5), none()},
         4, "sketchsoftmax:badArgument", "at least one row"},
        {"NaN in X", {standin::newDouble(3, 2, {1, 2, 3, nan, 5, 6}), y(), S(2), S(0.1), S(5), none()},
         4, "sketchsoftmax:badArgument", "finite"},
        {"class 3 of 2", {X(), standin::newDouble(1, 3, {1, 3, 1}), S(2), S(0.1), S(5), none()}, 4,
         "sketchsoftmax:badArgument", "element 2 is 3"},
        {"class 1.5", {X(), standin::newDouble(1, 3, {1, 1.5, 2}), S(2), S(0.1), S(5), none()}, 4,
         "sketchsoftmax:badArgument", "element 2 is 1.5"},
        {"two classes for three rows", {X(), standin::newDouble(1, 2, {1, 2}), S(2), S(0.1), S(5), none()},
         4, "sketchsoftmax:badArgument", "argument 2 (y)"},
        {"K 0", {X(), y(), S(0), S(0.1), S(5), none()}, 4, "sketchsoftmax:badArgument", "argument 3 (K)"},
        {"negative lambda", {X(), y(), S(2), S(-1), S(5), none()}, 4, "sketchsoftmax:badArgument",
         "argument 4 (lambda)"},
        {"NaN lambda", {X(), y(), S(2), S(nan), S(5), none()}, 4, "sketchsoftmax:badArgument",
         "argument 4 (lambda)"},
        {"maxIter 2.5", {X(), y(), S(2), S(0.1), S(2.5), none()}, 4, "sketchsoftmax:badArgument",
         "argument 5 (maxIter)"},
        {"start of 5", {X(), y(), S(2), S(0.1), S(5), standin::newDouble(5, 1)}, 4,
         "sketchsoftmax:badArgument", "(D + 1) * K = 6"},
        {"start with Inf", {X(), y(), S(2), S(0.1), S(5),
                            standin::newDouble(6, 1, {0, 0, HUGE_VAL, 0, 0, 0})},
         4, "sketchsoftmax:badArgument", "argument 6 (start) must be finite"},
    });
}

TEST(SketchsoftmaxEntry, AFitThatCannotFitIsRefusedBeforeItTakesMemory) {
    strokecore::setAvailableMemoryForTesting(1.0e5);
    const Data d = classes(500, 20, 3, 5, 1.0);  // 160 kB of standardised inputs
    standin::Result r = fit(d, 0.1, 5, {});
    // The setting goes back to -1 before the first ASSERT, which leaves the function when it fails
    // and would otherwise carry the small limit into later tests.
    strokecore::setAvailableMemoryForTesting(-1.0);
    ASSERT_TRUE(r.errored);
    EXPECT_EQ(r.errorId, "sketchsoftmax:outOfMemory");
    EXPECT_NE(r.errorText.find("are available"), std::string::npos) << r.errorText;
    EXPECT_TRUE(r.allocs.empty());
    EXPECT_EQ(r.creates, 0);
}

}  // namespace
