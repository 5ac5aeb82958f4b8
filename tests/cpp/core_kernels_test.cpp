// The vector loops (core/kernels.h) on every level this processor runs,
// against the scalar expressions they stand for: ragged column lengths (every
// length from 0 to several vectors), NaN, -0 and +0, infinities and values
// below the maxima's start, strides between columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/kernels.h"
#include "kernel_levels.h"
#include "random_case.h"

namespace {

using strokecore::Kernels;

// Compares bit patterns, because == would take -0 for +0 and would call a NaN different from
// itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Cases 0 to 6 return fixed values, so equal entries turn up often; the remaining draws stretch
// uniform(), for example 0.25 becomes -0.5.
double special(strokecase::Rng &r) {
    switch (r.below(10)) {
        case 0: return kNaN;
        case 1: return -0.0;
        case 2: return 0.0;
        case 3: return kInf;
        case 4: return -kInf;
        case 5: return -2e10;  // below the maxima's start
        case 6: return 1.0;    // ties
        default: return r.uniform() * 2 - 1;
    }
}

TEST(CoreKernels, EveryLevelIsThereAndTheSwitchPicksIt) {
    EXPECT_STREQ(strokecore::kernelsFor("scalar").name, "scalar");
    // An unknown name falls back to the scalar table, while a null name and "fastest" both lead to
    // the best one.
    EXPECT_STREQ(strokecore::kernelsFor("none").name, "scalar");
    // The cast picks the string overload, since kernelsFor also takes a level constant such as
    // KERNEL_SCALAR.
    EXPECT_EQ(&strokecore::kernelsFor(static_cast<const char *>(nullptr)), &strokecore::bestKernels());
    EXPECT_EQ(&strokecore::kernelsFor("fastest"), &strokecore::bestKernels());
    for (const Kernels *k : supportedKernels()) EXPECT_EQ(&strokecore::kernelsFor(k->name), k);
#if defined(__x86_64__)
    EXPECT_GE(supportedKernels().size(), 2u);  // scalar and SSE2 at least
#endif
}

TEST(CoreKernels, MaximaOverColumnsKeepTheFirstOfEqualsAndSkipNaN) {
    strokecase::Rng r(5);
    for (const Kernels *k : supportedKernels()) {
        // With four doubles to a vector, for instance, 19 is four full vectors and three lanes
        // left over; 0 must write nothing.
        for (int n = 0; n <= 19; ++n) {
            // With a count of 0 there is no source to read, and every lane must come out as the
            // start value.
            for (int count = 0; count <= 4; ++count) {
                const int columns = r.range(1, 3), srcStride = n + r.range(0, 3);
                const int dstStride = n + r.range(0, 2);
                std::vector<std::vector<double>> src(static_cast<size_t>(count));
                std::vector<const double *> ptr;
                for (auto &s : src) {
                    // The extra element keeps the vector non-empty when the stride is 0, so data()
                    // points at real storage. The resize has to come before the pointer is taken,
                    // as it may move the elements.
                    s.resize(size_t(srcStride) * columns + 1);
                    // The gaps between columns are filled too, so an infinity read from beyond n
                    // would show up in the maxima.
                    for (double &v : s) v = special(r);
                    ptr.push_back(s.data());
                }
                std::vector<double> dst(size_t(dstStride) * columns + 1, 42.0);
                const double none = -1e10;
                // The last two flags are drawn at random and play no part in the expected value,
                // so the result must be the same whichever way they fall.
                k->maxOfColumns({ptr.data(), count, srcStride, none, n, columns, dst.data(),
                                 dstStride, r.chance(0.5), r.chance(0.5)});
                for (int c = 0; c < columns; ++c)
                    for (int j = 0; j < dstStride; ++j) {
                        const double got = dst[size_t(c) * dstStride + j];
                        if (j >= n) {
                            EXPECT_EQ(got, 42.0) << "written past the column";
                            continue;
                        }
                        double b = none;
                        for (int s = 0; s < count; ++s) {
                            const double v = src[s][size_t(c) * srcStride + j];
                            // The strict comparison is false for NaN and for equals. With -0 first
                            // and +0 second, -0 stays; -2e10 never replaces the start of -1e10.
                            if (v > b) b = v;
                        }
                        ASSERT_TRUE(sameBits(got, b)) << k->name << " n " << n << " count "
                                                      << count << " lane " << j << ": " << got
                                                      << " vs " << b;
                    }
            }
        }
    }
}

TEST(CoreKernels, ColumnSumsStopAtTheFirstKeptRecord) {
    strokecase::Rng r(9);
    for (const Kernels *k : supportedKernels()) {
        for (int n = 0; n <= 19; ++n) {
            for (int stop = 0; stop <= n; ++stop) {  // stop == n: no NaN
                std::vector<double> sum(size_t(n) + 1), v(size_t(n) + 1);
                for (int j = 0; j <= n; ++j) {
                    sum[j] = r.chance(0.3) ? 0.0 : special(r);
                    // Sums start without NaN, though adding opposite infinities can still produce
                    // one.
                    if (sum[j] != sum[j]) sum[j] = 0.5;
                    v[j] = r.chance(0.2) ? -0.0 : special(r);
                    // Clears any NaN ahead of the stop. Adding -0 leaves every sum's bits alone,
                    // whereas +0 would turn a sum of -0 into +0.
                    if (j < stop && v[j] != v[j]) v[j] = -0.0;
                }
                // Later lanes may hold NaN as well, so the kernel must report the first of
                // several. When stop equals n, a NaN may sit at v[n], past the length, and must
                // not count.
                if (stop < n) v[stop] = kNaN;
                const std::vector<double> before = sum;
                const int got = k->addColumn(sum.data(), v.data(), n);
                ASSERT_EQ(got, stop) << k->name << " n " << n;
                for (int j = 0; j <= n; ++j) {
                    // With n = 5 and stop = 2, lanes 0 and 1 grow by v and lanes 2 to 5 keep their
                    // old bits, even where they share a vector with the summed ones.
                    const double want = j < stop ? before[j] + v[j] : before[j];
                    ASSERT_TRUE(sameBits(sum[j], want)) << k->name << " n " << n << " lane " << j;
                }
            }
        }
    }
}

TEST(CoreKernels, ExplainingAwayMatchesTheScalarExpressionInEveryLane) {
    strokecase::Rng r(13);
    const Kernels &scalar = strokecore::kernelsFor(strokecore::KERNEL_SCALAR);
    for (const Kernels *k : supportedKernels()) {
        for (int n = 1; n <= 13; ++n) {
            const int columns = r.range(1, 3);
            // Kernel columns always have one element between them, while map columns may touch;
            // the two strides differ in general, so neither can stand in for the other.
            const size_t mapStride = size_t(n) + r.range(0, 3), kernelStride = size_t(n) + 1;
            std::vector<double> maps[3], kern[4];
            for (auto &m : maps) {
                m.resize(mapStride * columns);
                for (double &v : m) v = r.chance(0.85) ? r.uniform() - 0.5 : special(r);
            }
            for (auto &m : kern) {
                m.resize(kernelStride * columns);
                for (double &v : m) v = r.chance(0.85) ? r.uniform() - 0.5 : special(r);
            }
            const double c = r.chance(0.8) ? r.uniform() : special(r), s = r.uniform() - 0.5;
            // The kernels update the maps in place, so each run gets its own copy and the
            // untouched originals serve the check by hand below.
            std::vector<double> mine[3] = {maps[0], maps[1], maps[2]}, ref[3] = {maps[0], maps[1], maps[2]};
            // The square holds bare pointers into these vectors, which must not be resized while
            // it is in use. Both squares share the kernel columns, c and s.
            auto square = [&](std::vector<double> *m) {
                return strokecore::ExplainSquare{m[0].data(), m[1].data(), m[2].data(),
                                                 kern[0].data(), kern[1].data(), kern[2].data(),
                                                 kern[3].data(), mapStride, kernelStride, c, s, n,
                                                 columns};
            };
            const strokecore::ExplainSquare q = square(mine), qr = square(ref);
            // At this point qr still holds the original maps, so a kernel that wrote to its second
            // argument would spoil the reference run that follows.
            k->explainSquare(q, r.chance(0.5) ? &qr : nullptr);  // the next square is only asked
            scalar.explainSquare(qr, nullptr);
            for (int m = 0; m < 3; ++m)
                for (size_t e = 0; e < mine[m].size(); ++e) {
                    // Which NaN comes out where two NaNs meet depends on the
                    // order in which the compiler puts the operands of a sum
                    // or product (the differential tests hold the module to
                    // the straightforward pursuit's NaNs).
                    ASSERT_TRUE(sameBits(mine[m][e], ref[m][e]) ||
                                (std::isnan(mine[m][e]) && std::isnan(ref[m][e])))
                        << k->name << " map " << m << " element " << e << ": " << mine[m][e]
                        << " vs " << ref[m][e];
                    // For example, with n = 3 and a map stride of 5, element 7 is column 1, lane
                    // 2, and the kernel stride of 4 puts its partner at index 6.
                    const size_t col = e / mapStride, j = e % mapStride;
                    if (j >= size_t(n)) {
                        // Gap elements must keep their exact bits, even those of a NaN, since
                        // nothing may be computed there.
                        EXPECT_TRUE(sameBits(mine[m][e], maps[m][e])) << "written past the column";
                        continue;
                    }
                    // The scalar expression, as written.
                    const size_t kk = col * kernelStride + j;
                    const double cv = maps[0][e] - (s * kern[2][kk] + c * kern[0][kk]);
                    const double sv = maps[1][e] - (s * kern[3][kk] + c * kern[1][kk]);
                    // The third map is rebuilt from the new values of the first two; its old
                    // content is never read, so a NaN there must vanish.
                    const double want[3] = {cv, sv, sv * sv + cv * cv};
                    EXPECT_TRUE(sameBits(mine[m][e], want[m]) ||
                                (std::isnan(mine[m][e]) && std::isnan(want[m])))
                        << k->name << " map " << m << " element " << e;
                }
        }
    }
}

}  // namespace
