// sketchmtimes: every element summed in its one order (against a literal
// sequential sum, bit for bit), rows independent of the other rows in the
// call, and bad calls refused with their ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/mtimes.h"
#include "scoped_env.h"
#include "bad_calls.h"
#include "standin.h"

// The gateway has the usual MEX argument list under a name of its own, so the tests can hand it to
// standin::call and expectRefused as a plain function pointer.
extern "C" void sketchmtimes_mexFunction(int, mxArray *[], int, const mxArray *[]);

namespace {

// Compares bytes, not values: 0.0 and -0.0 differ here though == calls them equal, and a NaN
// matches only a NaN of the same sign and payload.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Values whose sums round differently in every other order: magnitudes over
// 40 binary orders, both signs, and a few specials.
std::vector<double> values(size_t n, unsigned seed, bool specials) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-20, 20);
    std::vector<double> v(n);
    // A mantissa of 0.5 with exponent 3 gives 4.0, and no magnitude passes 2^20, so sums of these
    // values stay far from overflow.
    for (double &x : v) x = std::ldexp(mant(gen), expo(gen));
    // In a column-major matrix of at least 6 rows the three specials fall in rows 1, 3 and 5 of
    // the first column. The other rows stay finite and still test the rounding. Short arrays go
    // without specials, which also keeps the indices in range.
    if (specials && n > 6) {
        v[1] = -0.0;
        v[3] = std::numeric_limits<double>::infinity();
        v[5] = std::numeric_limits<double>::quiet_NaN();
    }
    return v;
}

// The reference for the tests below. All matrices are column-major: A is M-by-K, B is K-by-N, and
// k runs upwards for each element. The product and the sum are meant to round separately, so a
// build that fuses them into one operation would change the expected bits.
std::vector<double> literal(const std::vector<double> &A, const std::vector<double> &B, size_t M,
                            size_t K, size_t N) {
    std::vector<double> C(M * N);
    for (size_t j = 0; j < N; ++j)
        for (size_t i = 0; i < M; ++i) {
            // Starting from +0.0 fixes two edge cases: K = 0 gives 0.0, and a sum of nothing but
            // -0.0 products gives +0.0, not -0.0.
            double c = 0.0;
            for (size_t k = 0; k < K; ++k) c = c + A[i + k * M] * B[k + j * K];
            C[i + j * M] = c;
        }
    return C;
}

// A is M-by-K, B is K-by-N and the product is M-by-N; any of the three may be 0.
struct Size { size_t M, K, N; };

TEST(FixedOrderProduct, EveryElementIsTheSequentialSum) {
    // Ragged sizes around the tiles (4, 8 and 12 rows, 1 to 4 columns), single rows
    // and columns, K = 0.
    const Size sizes[] = {{1, 1, 1}, {1, 1000, 1}, {7, 13, 3}, {12, 9, 4}, {13, 5, 5},
                          {24, 31, 8}, {20, 17, 3}, {11, 6, 6}, {257, 31, 10}, {600, 40, 7}, {3, 0, 2}, {0, 4, 3}, {5, 4, 0}};
    unsigned seed = 1;
    for (const Size &s : sizes) {
        const std::vector<double> A = values(s.M * s.K, seed++, true);
        // B stays finite on purpose. A NaN in B would turn a whole column of the product into NaN
        // and hide its rounding, while one in A costs a single row.
        const std::vector<double> B = values(s.K * s.N, seed++, false);
        const std::vector<double> want = literal(A, B, s.M, s.K, s.N);
        for (bool vectors : {true, false}) {
            // The fill of 42.0 exposes elements that are never written. With 3-by-0 times 0-by-2
            // all six must become 0.0. When M or N is 0 there is nothing to compare and the call
            // only has to return.
            std::vector<double> C(s.M * s.N, 42.0);
            strokecore::fixedOrderProduct(A.data(), B.data(), C.data(), s.M, s.K, s.N, vectors);
            // A NaN is accepted for any other NaN, because the sign and payload that arithmetic
            // gives a NaN are not fixed. Everything else must agree in every bit.
            for (size_t e = 0; e < C.size(); ++e)
                ASSERT_TRUE(sameBits(C[e], want[e]) || (std::isnan(C[e]) && std::isnan(want[e])))
                    << s.M << "x" << s.K << "x" << s.N << " element " << e << " vectors " << vectors;
        }
    }
}

TEST(FixedOrderProduct, ARowDoesNotDependOnTheOtherRows) {
    // The rows of a 300-row product against the same rows multiplied alone
    // and in blocks of 7 and 100.
    const size_t M = 300, K = 500, N = 10;
    // No specials here, so the comparison below can ask for equal bits without an exception for
    // NaN.
    const std::vector<double> A = values(M * K, 7, false), B = values(K * N, 8, false);
    std::vector<double> all(M * N);
    strokecore::fixedOrderProduct(A.data(), B.data(), all.data(), M, K, N);
    // 300 rows in blocks of 7 make 42 full blocks and one of 6, so a row also meets a different
    // position and a different number of neighbours than in the full product.
    for (size_t block : {size_t(1), size_t(7), size_t(100)}) {
        for (size_t first = 0; first < M; first += block) {
            const size_t rows = std::min(block, M - first);
            std::vector<double> part(rows * K), got(rows * N);
            // The copy changes the column stride from M to rows, since the product expects its
            // rows packed without gaps.
            for (size_t k = 0; k < K; ++k)
                for (size_t i = 0; i < rows; ++i) part[i + k * rows] = A[first + i + k * M];
            strokecore::fixedOrderProduct(part.data(), B.data(), got.data(), rows, K, N);
            for (size_t j = 0; j < N; ++j)
                for (size_t i = 0; i < rows; ++i)
                    ASSERT_TRUE(sameBits(got[i + j * rows], all[first + i + j * M]))
                        << "block " << block << " row " << first + i << " column " << j;
        }
    }
}

TEST(FixedOrderProduct, PanelsGiveThePlainProductsBits) {
    // A matrix in panels of 12 rows (the last one cut), multiplied panel
    // range by panel range, columns past a chunk of the stack's block.
    const Size sizes[] = {{1, 5, 3}, {12, 7, 4}, {13, 9, 10}, {40, 33, 37}, {95, 3, 1}, {7, 0, 2}};
    unsigned seed = 40;
    for (const Size &s : sizes) {
        const std::vector<double> A = values(s.M * s.K, seed++, true);
        const std::vector<double> B = values(s.K * s.N, seed++, false);
        const std::vector<double> want = literal(A, B, s.M, s.K, s.N);
        const size_t R = strokecore::kPanelRows, nPanel = strokecore::panelCount(s.M);
        // Element (i, k) goes to panel i / R, which starts at (i / R) * R * K, and there to k * R
        // + i % R. With R = 12 and K = 9, row 12 of column 0 lands at 108. The rows that pad a cut
        // last panel stay 0.
        std::vector<double> panels(nPanel * R * s.K, 0.0);
        for (size_t k = 0; k < s.K; ++k)
            for (size_t i = 0; i < s.M; ++i) panels[(i / R) * R * s.K + k * R + i % R] = A[i + k * s.M];
        for (bool vectors : {true, false}) {
            std::vector<double> C(s.M * s.N, 42.0);
            // Each call gets the whole C but a range of at most two panels, so it must leave the
            // rows of other ranges alone. For 95 rows there are 8 panels and 4 calls; 1 row makes
            // a single range of one panel.
            for (size_t p = 0; p < nPanel; p += 2)
                strokecore::fixedOrderProductPanels(panels.data(), B.data(), C.data(), s.M, s.K, s.N,
                                                    p, std::min(nPanel, p + 2), vectors);
            for (size_t e = 0; e < C.size(); ++e)
                ASSERT_TRUE(sameBits(C[e], want[e]) || (std::isnan(C[e]) && std::isnan(want[e])))
                    << s.M << "x" << s.K << "x" << s.N << " element " << e << " vectors " << vectors;
        }
    }
}

TEST(SketchmtimesEntry, MultipliesAndLeavesItsInputs) {
    mxArray *a = standin::newDouble(2, 3, {1, 4, 2, 5, 3, 6});  // [1 2 3; 4 5 6]
    mxArray *b = standin::newDouble(3, 1, {1, std::ldexp(1.0, -53), std::ldexp(1.0, -53)});
    mxArray *aBefore = standin::clone(a), *bBefore = standin::clone(b);
    standin::Result r = standin::call(sketchmtimes_mexFunction, 1, {a, b});
    ASSERT_TRUE(r.returned) << r.errorText;
    ASSERT_EQ(standin::rows(r.outputs[0]), 2u);
    ASSERT_EQ(standin::cols(r.outputs[0]), 1u);
    // Left to right, each add rounded: (1 + 2u) + 3u is 1 + 4u (a tie, to even).
    const double u = std::ldexp(1.0, -53);
    EXPECT_TRUE(sameBits(standin::doubles(r.outputs[0])[0], 1.0 + 4 * u));
    // Doubles near 4 are 8u apart: 4 + 5u rounds to 4 + 8u, and adding 6u gives 4 + 14u, which
    // rounds to 4 + 16u. Adding the two small terms first would give 4 + 11u, rounded to 4 + 8u,
    // so this row detects a changed order.
    EXPECT_TRUE(sameBits(standin::doubles(r.outputs[0])[1], (4.0 + 5 * u) + 6 * u));
    EXPECT_TRUE(standin::sameBits(a, aBefore));
    EXPECT_TRUE(standin::sameBits(b, bBefore));
}

TEST(SketchmtimesEntry, EveryThreadCountGivesTheSameBits) {
    // Large enough to be split over threads, with rows left over after the
    // last full task.
    const int M = 1000, K = 700, N = 10;
    const std::vector<double> a = values(size_t(M) * K, 11, false), b = values(size_t(K) * N, 12, false);
    std::vector<double> want(size_t(M) * N);
    // The direct call is the reference, itself held to the literal sum by the tests above. The
    // inputs hold no NaN, so the whole result can be compared with memcmp.
    strokecore::fixedOrderProduct(a.data(), b.data(), want.data(), M, K, N);
    for (const char *threads : {"1", "2", "3", "8"}) {
        ScopedEnv env("OMP_NUM_THREADS", threads);
        standin::Result r = standin::call(sketchmtimes_mexFunction, 1,
                                          {standin::newDouble(M, K, a), standin::newDouble(K, N, b)});
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_EQ(std::memcmp(standin::doubles(r.outputs[0]), want.data(), want.size() * sizeof(double)), 0)
            << threads << " threads";
    }
}

TEST(SketchmtimesEntry, BadCallsEndWithTheirIds) {
    // Each row holds a name, the inputs, the number of outputs asked for, the expected id and
    // words the message must contain.
    expectRefused(sketchmtimes_mexFunction, {
        {"one input", {standin::newDouble(2, 2)}, 1, "sketchmtimes:badArgumentCount", "2 input"},
        {"two outputs", {standin::newDouble(2, 2), standin::newDouble(2, 2)}, 2,
         "sketchmtimes:badArgumentCount", "at most 1 output"},
        {"single A", {standin::newSingle(2, 2), standin::newDouble(2, 2)}, 1,
         "sketchmtimes:badArgument", "argument 1 (A)"},
        {"complex B", {standin::newDouble(2, 2), standin::newOfClass(mxDOUBLE_CLASS, 2, 2, true)},
         1, "sketchmtimes:badArgument", "argument 2 (B)"},
        {"inner sizes", {standin::newDouble(2, 3), standin::newDouble(2, 3)}, 1,
         "sketchmtimes:badArgument", "A has 3 columns but B has 2 rows"},
    });
}

}  // namespace
