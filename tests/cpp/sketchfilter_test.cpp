// sketchfilter and core/filtering: the maps against a straightforward
// correlation written here, bit for bit on every kernel level, thread count
// and stack size, ragged and tiny images included; bad calls end with an id
// before anything is allocated, and the caller's arrays are never written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/filtering.h"
#include "core/kernels.h"
#include "kernel_levels.h"
#include "random_case.h"
#include "scoped_env.h"
#include "standin.h"

extern "C" void sketchfilter_mexFunction(int, mxArray *[], int, const mxArray *[]);

namespace {

// Compares representations, not values: 0.0 and -0.0 count as different although == calls them
// equal, and two NaNs with the same bits count as equal although == calls them different.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Images and a bank. Values: random of both signs, with zeros, -0 and runs
// of equal values; one image may be blank.
struct Bank {
    // The stack holds the images one after another, x running fastest, so pixel (x, y) of image i
    // is at i * sx * sy + y * sx + x.
    int sx, sy, nImage;
    // One entry per filter; a filter of half size h has (2h+1) * (2h+1) taps, so half, cosK and
    // sinK must keep the same length and order.
    std::vector<int> half;
    std::vector<double> stack;
    std::vector<std::vector<double>> cosK, sinK;

    // The same seed gives the same bank, because the draws come in a fixed order: the whole stack
    // first, then each filter's cosine and sine taps. Changing that order changes the data of
    // every test.
    Bank(int sx_, int sy_, int nImage_, std::vector<int> half_, uint64_t seed, bool blankLast = false)
        : sx(sx_), sy(sy_), nImage(nImage_), half(std::move(half_)) {
        strokecase::Rng r(seed);
        stack.resize(size_t(sx) * size_t(sy) * size_t(nImage));
        // About one value in ten is 0.0, one in ten -0.0 and one in ten 0.5; the rest lie in
        // [-0.7, 1.3). The signed zeros matter because the results are compared by bits.
        for (double &v : stack) {
            const int k = r.below(10);
            v = k == 0 ? 0.0 : k == 1 ? -0.0 : k == 2 ? 0.5 : r.uniform() * 2.0 - 0.7;
        }
        // The blanking overwrites values already drawn, so the kernels that follow are the same
        // with or without it. With a single image it would blank the whole stack, which is why the
        // tables ask for it when nImage > 1.
        if (blankLast)
            for (size_t k = stack.size() - size_t(sx) * size_t(sy); k < stack.size(); ++k) stack[k] = 0.0;
        for (int h : half) {
            const size_t w = size_t(2 * h + 1);
            cosK.emplace_back(w * w);
            sinK.emplace_back(w * w);
            for (double &v : cosK.back()) v = r.uniform() - 0.5;
            // Some sine taps are exactly zero, so products of either zero sign enter the sums; the
            // others lie in [-0.1, 0.2).
            for (double &v : sinK.back()) v = r.chance(0.1) ? 0.0 : r.uniform() * 0.3 - 0.1;
        }
    }
    int nFilter() const { return int(half.size()); }
    size_t area() const { return size_t(sx) * size_t(sy); }
};

// The map of image i under filter f starts at (i + f * nImage) * sx * sy, images running faster
// than filters. total has one value per image: its summed energy before any normalisation.
struct Maps {
    std::vector<double> cos, sin, energy, total;
};

// The definition, read literally: for every position the taps inside the
// image, dy outer and dx inner, summed from 0.0; energies; the totals filter
// after filter, each filter's column by column; the division.
Maps reference(const Bank &b, bool normalize) {
    Maps m;
    const size_t A = b.area(), nMap = A * size_t(b.nImage) * size_t(b.nFilter());
    m.cos.assign(nMap, 0.0);
    m.sin.assign(nMap, 0.0);
    m.energy.assign(nMap, 0.0);
    m.total.assign(size_t(b.nImage), 0.0);
    for (int f = 0; f < b.nFilter(); ++f) {
        const int h = b.half[size_t(f)], w = 2 * h + 1;
        for (int i = 0; i < b.nImage; ++i) {
            const double *img = b.stack.data() + size_t(i) * A;
            // With 2x2 images, two of them, image 1 under filter 1 starts at (1 + 1 * 2) * 4 = 12.
            const size_t at = (size_t(i) + size_t(f) * size_t(b.nImage)) * A;
            for (int y = 0; y < b.sy; ++y)
                for (int x = 0; x < b.sx; ++x) {
                    // Starting from +0.0 fixes the sign of an empty-looking result: +0.0 plus a
                    // product of -0.0 is +0.0, so a sum of zeros comes out positive. Starting from
                    // the first product could give -0.0 and fail the bit comparison.
                    double c = 0.0, s = 0.0;
                    for (int dy = -h; dy <= h; ++dy)
                        for (int dx = -h; dx <= h; ++dx) {
                            // Taps beyond the border are skipped, so they add nothing. At a corner
                            // of a large image a filter of half size 1 uses 4 of its 9 taps.
                            if (x + dx < 0 || x + dx >= b.sx || y + dy < 0 || y + dy >= b.sy) continue;
                            const double v = img[size_t(y + dy) * size_t(b.sx) + size_t(x + dx)];
                            // This is a correlation: tap (dx, dy) meets the pixel at (x + dx, y +
                            // dy), without flipping the kernel.
                            const size_t t = size_t(dy + h) * size_t(w) + size_t(dx + h);
                            c = c + b.cosK[size_t(f)][t] * v;
                            s = s + b.sinK[size_t(f)][t] * v;
                        }
                    m.cos[at + size_t(y) * size_t(b.sx) + size_t(x)] = c;
                    m.sin[at + size_t(y) * size_t(b.sx) + size_t(x)] = s;
                }
        }
    }
    // A divisor of 1.0 leaves the bits of every finite value as they are, so raw calls and images
    // that cannot be scaled go through the same division loop below.
    std::vector<double> divisor(size_t(b.nImage), 1.0);
    for (int i = 0; i < b.nImage; ++i) {
        double t = 0.0;
        for (int f = 0; f < b.nFilter(); ++f) {
            const size_t at = (size_t(i) + size_t(f) * size_t(b.nImage)) * A;
            // Floating-point addition is not associative, so the grouping is part of the expected
            // result: pixels into a column sum, columns into a filter sum, cosine plus sine, then
            // the filters. A flat sum over all pixels could differ in the last bits.
            double sc = 0.0, ss = 0.0;
            for (int y = 0; y < b.sy; ++y) {
                double colC = 0.0, colS = 0.0;
                for (int x = 0; x < b.sx; ++x) {
                    const size_t k = at + size_t(y) * size_t(b.sx) + size_t(x);
                    colC = colC + m.cos[k] * m.cos[k];
                    colS = colS + m.sin[k] * m.sin[k];
                }
                sc = sc + colC;
                ss = ss + colS;
            }
            t = t + (sc + ss);
        }
        // Stored before the division, so the totals are the same whether normalize is set or not.
        m.total[size_t(i)] = t;
        // The mean runs over pixels and filters. For a 12x10 image and 2 filters a total of 1200
        // gives 1200 / 240 = 5; dividing both maps by sqrt(5) divides the energies by 5 and brings
        // their mean to 1.
        const double mean = t / (double(b.sx) * double(b.sy) * double(b.nFilter()));
        // A blank image has mean 0 and keeps the divisor 1.0, which avoids 0/0 and leaves its maps
        // zero. An overflowed or NaN mean is not used either.
        if (normalize && mean > 0 && std::isfinite(mean)) divisor[size_t(i)] = std::sqrt(mean);
    }
    for (int f = 0; f < b.nFilter(); ++f)
        for (int i = 0; i < b.nImage; ++i) {
            const size_t at = (size_t(i) + size_t(f) * size_t(b.nImage)) * A;
            for (size_t k = 0; k < A; ++k) {
                const double c = m.cos[at + k] / divisor[size_t(i)], s = m.sin[at + k] / divisor[size_t(i)];
                m.cos[at + k] = c;
                m.sin[at + k] = s;
                // The energy is formed from the divided values. Dividing the raw energy by the
                // mean instead would round differently and break the bit comparison.
                m.energy[at + k] = c * c + s * s;
            }
        }
    return m;
}

// A host that counts its blocks; it may be called from the calling thread only.
struct CountingHost {
    // live is the number of blocks not yet given back, taken the number ever handed out. They are
    // plain integers, which is why calls from several threads would not count correctly.
    int live = 0, taken = 0;
    // Adds up every request and is not reduced by free, so it bounds the peak from above.
    size_t bytes = 0;
    static void *calloc(void *self, size_t n, size_t size) {
        CountingHost *h = static_cast<CountingHost *>(self);
        ++h->live;
        ++h->taken;
        h->bytes += n * size;
        // A request for zero bytes still gets a real block, so a null result means that memory ran
        // out and the matching free balances live.
        return std::calloc(n ? n : 1, size ? size : 1);
    }
    static void free(void *self, void *p) {
        --static_cast<CountingHost *>(self)->live;
        std::free(p);
    }
    static void print(void *, const char *) {}
    // No test of the core expects a failure, so a reported one ends the whole test program.
    static void fail(void *, const char *, const char *) { std::abort(); }
    // The returned Host points back to this object, which must therefore outlive the call that
    // uses it.
    strokecore::Host host() { return {calloc, free, print, fail, this}; }
};

// energyOnly: the cosine and sine maps are not asked for (left empty).
Maps runCore(const Bank &b, bool normalize, int threads, const strokecore::Kernels *k,
             CountingHost *counted = nullptr, bool energyOnly = false) {
    Maps m;
    const size_t nMap = b.area() * size_t(b.nImage) * size_t(b.nFilter());
    // Sentinels: every element must be written.
    m.cos.assign(nMap, 7.0);
    m.sin.assign(nMap, 7.0);
    m.energy.assign(nMap, 7.0);
    m.total.assign(size_t(b.nImage), 7.0);
    // These tables point into the Bank's own vectors and the call gets the tables' addresses, so
    // both must stay unchanged until filterStack returns.
    std::vector<const double *> ck, sk;
    for (int f = 0; f < b.nFilter(); ++f) {
        ck.push_back(b.cosK[size_t(f)].data());
        sk.push_back(b.sinK[size_t(f)].data());
    }
    std::vector<int32_t> half(b.half.begin(), b.half.end());
    // The caller's counter is used when it wants to read the byte count afterwards; otherwise a
    // local one serves, so the check for leftover blocks runs in either case.
    CountingHost own;
    CountingHost &h = counted ? *counted : own;
    const strokecore::Host host = h.host();
    // Value initialisation zeroes the fields that are not set below, so no field reaches the core
    // undefined.
    strokecore::FilterCall c = strokecore::FilterCall();
    c.sx = b.sx;
    c.sy = b.sy;
    c.nImage = b.nImage;
    c.nFilter = b.nFilter();
    c.stack = b.stack.data();
    c.cosKernel = ck.data();
    c.sinKernel = sk.data();
    c.half = half.data();
    c.normalize = normalize;
    c.cosMap = m.cos.data();
    c.sinMap = m.sin.data();
    c.energyMap = m.energy.data();
    c.total = m.total.data();
    c.host = &host;
    c.threads = threads;
    c.kernels = k;
    // The null pointers are what tells the core to deliver energies alone. The vectors are emptied
    // as well, so that the result has the shape withoutMaps() gives the expected side.
    if (energyOnly) {
        m.cos.clear();
        m.sin.clear();
        c.cosMap = c.sinMap = nullptr;
    }
    strokecore::filterStack(c);
    EXPECT_EQ(h.live, 0) << "scratch blocks left";
    return m;
}

// The first element where two results differ, or "" when none do.
std::string firstDifference(const Maps &a, const Maps &b) {
    // The member pointers and the names below are parallel lists and must keep the same order, or
    // a message would name the wrong map.
    const std::vector<double> Maps::*fields[] = {&Maps::cos, &Maps::sin, &Maps::energy, &Maps::total};
    const char *names[] = {"cos", "sin", "energy", "total"};
    for (int q = 0; q < 4; ++q) {
        const std::vector<double> &x = a.*fields[q], &y = b.*fields[q];
        // Checked before the elements are read, because the loop below indexes both vectors by the
        // length of the first.
        if (x.size() != y.size()) return std::string(names[q]) + ": sizes differ";
        // The decision is by bits but the message prints six decimals, so a difference in the last
        // bits can read as two equal numbers. The element index is then the useful part.
        for (size_t k = 0; k < x.size(); ++k)
            if (!sameBits(x[k], y[k]))
                return std::string(names[q]) + " element " + std::to_string(k) + ": " +
                       std::to_string(x[k]) + " vs " + std::to_string(y[k]);
    }
    return "";
}

TEST(CoreFiltering, MatchesTheDefinitionBitForBitOnEveryLevel) {
    // {sx, sy, images, half sizes}: tiny, ragged (columns not a multiple of
    // any vector width), narrower and shorter than the kernels, one row or
    // one column, and the size of the classification images.
    struct Row {
        int sx, sy, nImage;
        std::vector<int> half;
    } rows[] = {
        {2, 2, 2, {0, 1, 2, 4}}, {1, 1, 1, {0, 3}},     {1, 13, 2, {1, 2}},  {13, 1, 2, {2, 1}},
        {3, 5, 2, {4, 1}},       {7, 9, 3, {2, 4, 1}},  {5, 17, 1, {1, 2}},  {28, 28, 2, {1, 2, 4}},
        {33, 6, 2, {3, 0}},      {9, 4, 2, {5}},        {17, 3, 1, {1, 6}},
    };
    // The seed is advanced for each row and each normalize value, so the 11 rows give 22 different
    // banks, seeds 12 to 33.
    uint64_t seed = 11;
    for (const Row &row : rows) {
        for (bool normalize : {false, true}) {
            const Bank b(row.sx, row.sy, row.nImage, row.half, ++seed, row.nImage > 1);
            // Computed once per bank, outside the loops over levels and threads, since the direct
            // sum is the slow part.
            const Maps want = reference(b, normalize);
            for (const strokecore::Kernels *k : supportedKernels())
                for (int threads : {1, 3}) {
                    const std::string d = firstDifference(runCore(b, normalize, threads, k), want);
                    EXPECT_EQ(d, "") << row.sx << "x" << row.sy << ", " << row.nImage << " images, "
                                     << (normalize ? "normalised" : "raw") << ", " << k->name
                                     << ", " << threads << " threads";
                }
        }
    }
}

// Seven images do not divide evenly among 2 or 3 threads, and 8 threads outnumber them. The
// single-thread result is the yardstick here; its agreement with the definition is the previous
// test's subject.
TEST(CoreFiltering, SameBitsForEveryThreadCountAndStackSize) {
    const Bank b(28, 28, 7, {1, 2, 4, 1, 2, 4}, 5);
    for (bool normalize : {false, true}) {
        const Maps one = runCore(b, normalize, 1, nullptr);
        for (int threads : {2, 3, 8})
            EXPECT_EQ(firstDifference(runCore(b, normalize, threads, nullptr), one), "")
                << threads << " threads";
        // Each image alone gives its part of the stack's results.
        const size_t A = b.area();
        for (int i = 0; i < b.nImage; ++i) {
            // Copying the bank keeps the kernels; just the stack is cut down to one image, so any
            // difference must come from the stack size.
            Bank alone = b;
            alone.nImage = 1;
            alone.stack.assign(b.stack.begin() + long(size_t(i) * A), b.stack.begin() + long(size_t(i + 1) * A));
            const Maps m = runCore(alone, normalize, 4, nullptr);
            Maps part;
            for (int f = 0; f < b.nFilter(); ++f) {
                // One image's maps are not adjacent in the full result. With 7 images of 784
                // pixels, image 2 under filter 1 starts at (2 + 1 * 7) * 784 = 7056, while alone
                // it starts at 784, so the pieces are collected filter by filter.
                const size_t at = (size_t(i) + size_t(f) * size_t(b.nImage)) * A;
                part.cos.insert(part.cos.end(), one.cos.begin() + long(at), one.cos.begin() + long(at + A));
                part.sin.insert(part.sin.end(), one.sin.begin() + long(at), one.sin.begin() + long(at + A));
                part.energy.insert(part.energy.end(), one.energy.begin() + long(at),
                                   one.energy.begin() + long(at + A));
            }
            part.total = {one.total[size_t(i)]};
            EXPECT_EQ(firstDifference(m, part), "") << "image " << i + 1 << " alone";
        }
    }
}

// Energies alone: kept per column, per image in a thread's scratch, or
// computed twice (the totals first), by the sizes and thread counts below;
// every way gives the energies and totals of the full call.
Maps withoutMaps(Maps m) {
    // Takes its argument by value, so the caller's maps stay whole; the emptied fields match what
    // runCore() returns with energyOnly.
    m.cos.clear();
    m.sin.clear();
    return m;
}

TEST(CoreFiltering, EnergiesAloneAreTheSameBitsWhateverIsKept) {
    struct Row {
        int sx, sy, nImage;
        std::vector<int> half;
        std::vector<int> threads;
    } rows[] = {
        {28, 28, 9, {1, 2, 4, 1, 2, 4}, {1, 2, 3, 8}},  // small images, several per thread
        {1, 1, 1, {0, 3}, {1, 4}},                     // one pixel, one image
        {7, 9, 3, {2, 4, 1}, {1, 2}},                  // fewer images than twice the threads
        {300, 230, 1, {2, 1}, {1, 3}},                 // an image's maps above a thread's scratch
        {33, 6, 2, {3, 0}, {1, 5}},
    };
    uint64_t seed = 101;
    for (const Row &row : rows) {
        const Bank b(row.sx, row.sy, row.nImage, row.half, ++seed, row.nImage > 1);
        for (bool normalize : {false, true}) {
            const Maps want = withoutMaps(reference(b, normalize));
            for (const strokecore::Kernels *k : supportedKernels())
                for (int threads : row.threads) {
                    // A fresh counter for each run, so a block left by one combination is reported
                    // for that combination and not for the later ones.
                    CountingHost h;
                    const std::string d = firstDifference(runCore(b, normalize, threads, k, &h, true), want);
                    EXPECT_EQ(d, "") << row.sx << "x" << row.sy << ", " << row.nImage << " images, "
                                     << (normalize ? "normalised" : "raw") << ", " << k->name << ", "
                                     << threads << " threads";
                }
        }
    }
}

TEST(CoreFiltering, NormalisedImagesHaveMeanEnergyOneAndBlankOnesStayZero) {
    const Bank b(12, 10, 3, {1, 3}, 9, true);
    const Maps m = runCore(b, true, 2, nullptr);
    const size_t A = b.area();
    for (int i = 0; i < b.nImage; ++i) {
        double sum = 0.0;
        for (int f = 0; f < b.nFilter(); ++f)
            for (size_t k = 0; k < A; ++k) sum += m.energy[(size_t(i) + size_t(f) * 3) * A + k];
        // A * 2 is pixels times the two filters. The tolerance covers the rounding of the square
        // root, the divisions and this sum; the blank image has no rounding, so it must be exactly
        // zero.
        if (i < 2)
            EXPECT_NEAR(sum / double(A * 2), 1.0, 1e-13) << "image " << i + 1;
        else
            EXPECT_EQ(sum, 0.0) << "the blank image";
    }
    EXPECT_EQ(m.total[2], 0.0);
}

TEST(CoreFiltering, ScratchIsWhatItSaysAndAllFreed) {
    const Bank b(20, 15, 4, {2, 5}, 3);
    // For 20x15 images and a largest half size of 5, each column is padded by 5 at both ends: 30 *
    // 15 = 450 doubles. The tap table has 11 * 11 = 121, and four columns of both maps take 2 * 4
    // * 20 = 160.
    const size_t padded = size_t(20 + 2 * 5) * 15, taps = 11 * 11, columns = 2 * 4 * 20;
    // Cosine and sine maps of one image under both filters: 2 * 300 * 2 = 1200 doubles.
    const size_t imageMaps = 2 * size_t(20 * 15) * 2;
    // {normalize, energies only, threads, doubles per thread}: a padded image
    // and a tap table of the largest kernel, with four columns of each map for
    // energies alone, and an image's maps where they are kept per image
    // (normalised, images enough for the threads).
    struct Row {
        bool normalize, energyOnly;
        int threads;
        // The expected sizes are 571 for full calls, 731 for energies computed twice and 1931
        // where an image's maps are kept. Four images are enough for 2 threads but not for 3,
        // which separates the last two rows.
        size_t perThread;
    } rows[] = {
        {false, false, 1, padded + taps},
        {false, false, 3, padded + taps},
        {true, false, 3, padded + taps},
        {false, true, 3, padded + taps + columns},
        {true, true, 1, padded + taps + columns + imageMaps},
        {true, true, 2, padded + taps + columns + imageMaps},
        {true, true, 3, padded + taps + columns},  // 4 images: computed twice
    };
    for (const Row &r : rows) {
        CountingHost h;
        runCore(b, r.normalize, r.threads, nullptr, &h, r.energyOnly);
        strokecore::FilterCall c = strokecore::FilterCall();
        std::vector<int32_t> half(b.half.begin(), b.half.end());
        // Serves as a non-null address that marks the maps as wanted. This second FilterCall goes
        // to the size queries and not to filterStack, so nothing is written through it.
        double someMap = 0.0;
        c.sx = b.sx, c.sy = b.sy, c.nImage = b.nImage, c.nFilter = b.nFilter(), c.half = half.data();
        c.normalize = r.normalize, c.threads = r.threads;
        c.cosMap = c.sinMap = r.energyOnly ? nullptr : &someMap;
        const size_t doubles = strokecore::filterScratchShared(c) +
                               size_t(r.threads) * strokecore::filterScratchPerThread(c);
        EXPECT_EQ(strokecore::filterScratchPerThread(c), r.perThread)
            << r.threads << " threads, normalize " << r.normalize << ", energies only " << r.energyOnly;
        // An upper bound, not an equality: the core may request less than announced. The extra 64
        // bytes per thread leave room for small additions such as alignment.
        EXPECT_LE(h.bytes, doubles * sizeof(double) + 64 * size_t(r.threads)) << r.threads << " threads";
        EXPECT_EQ(h.live, 0);
    }
}

TEST(CoreFiltering, ThreadsOnlyWhereTheWorkPaysForThem) {
    // The classifier's bank: 16 orientations of half sizes 1, 2 and 4, 1840
    // taps, 2.9e6 products per 28x28 image.
    std::vector<int32_t> bank;
    // The taps add up to 16 * (9 + 25 + 81) = 1840. Times 784 pixels and two maps, that is
    // 2,885,120 products per 28x28 image.
    for (int h : {1, 2, 4})
        for (int o = 0; o < 16; ++o) bank.push_back(h);
    struct Row {
        // The expected counts fit one thread per roughly 4.2e6 products, rounded down, at least 1
        // and at most the number offered. Ten 28x28 images make 28.9e6 products, hence 6 of 8
        // threads; one 112x112 image makes 46.2e6, hence 11 of 256.
        int sx, sy, nImage, threads, want;
    } rows[] = {
        {28, 28, 1, 4, 1}, {28, 28, 10, 4, 4}, {28, 28, 10, 8, 6}, {28, 28, 10, 1, 1},
        {112, 112, 1, 4, 4}, {112, 112, 1, 256, 11}, {2, 2, 100, 4, 1}, {2, 2, 1000, 4, 3},
    };
    for (const Row &r : rows) {
        strokecore::FilterCall c = strokecore::FilterCall();
        c.sx = r.sx, c.sy = r.sy, c.nImage = r.nImage, c.nFilter = int32_t(bank.size());
        c.half = bank.data();
        EXPECT_EQ(strokecore::filterThreads(c, r.threads), r.want)
            << r.sx << "x" << r.sy << ", " << r.nImage << " images, " << r.threads << " threads";
    }
}

// ---- the module ---------------------------------------------------------------

mxArray *stackArray(const Bank &b) {
    // A single image is passed as a plain matrix, so the module is also tested with a
    // two-dimensional stack.
    if (b.nImage == 1) return standin::newDouble(b.sx, b.sy, b.stack);
    return standin::newDoubleArray({size_t(b.sx), size_t(b.sy), size_t(b.nImage)}, b.stack);
}

mxArray *kernelCell(const Bank &b, const std::vector<std::vector<double>> &k) {
    mxArray *c = standin::newCell(1, b.nFilter());
    for (int f = 0; f < b.nFilter(); ++f) {
        const int w = 2 * b.half[size_t(f)] + 1;
        standin::setCell(c, f, standin::newDouble(w, w, k[size_t(f)]));
    }
    return c;
}

mxArray *logicalScalar(bool v) {
    mxArray *a = standin::newOfClass(mxLOGICAL_CLASS, 1, 1);
    *static_cast<unsigned char *>(mxGetData(a)) = v ? 1 : 0;
    return a;
}

// Copies the elements so they can be put into a Maps. For the four-dimensional outputs this covers
// everything provided that cols counts all dimensions after the first together, as mxGetN does.
std::vector<double> valuesOf(const mxArray *a) {
    const double *p = standin::doubles(a);
    return std::vector<double>(p, p + standin::rows(a) * standin::cols(a));
}

TEST(SketchfilterModule, ReturnsTheCoresMapsInFourDimensions) {
    struct Row {
        Bank b;
        // With 3 arguments normalize is left out, and the row then expects the raw maps.
        int nrhs;
        bool normalize;
    } rows[] = {
        {Bank(9, 7, 3, {1, 2, 4}, 21, true), 4, true},
        {Bank(9, 7, 3, {1, 2, 4}, 21, true), 3, false},
        {Bank(5, 11, 1, {2}, 22), 4, false},
        {Bank(2, 2, 2, {3, 0}, 23), 4, true},
    };
    for (const Row &r : rows) {
        std::vector<mxArray *> in = {stackArray(r.b), kernelCell(r.b, r.b.cosK), kernelCell(r.b, r.b.sinK)};
        if (r.nrhs == 4) in.push_back(logicalScalar(r.normalize));
        std::vector<mxArray *> before;
        for (mxArray *a : in) before.push_back(standin::clone(a));
        for (const char *simd : {"scalar", "sse2", "avx"})
            for (const char *threads : {"1", "8"}) {
                // Both variables are restored at the end of each pass, before the next pair is
                // set, so no setting leaks into another combination or test.
                ScopedEnv e1("STROKEBOX_SIMD", simd), e2("OMP_NUM_THREADS", threads);
                const standin::Result res = standin::call(sketchfilter_mexFunction, 4, in);
                const std::string label = std::to_string(r.b.sx) + "x" + std::to_string(r.b.sy) +
                                          ", " + simd + ", " + threads + " threads";
                ASSERT_TRUE(res.returned) << label << ": " << res.errorText;
                const std::vector<size_t> dims = {size_t(r.b.sx), size_t(r.b.sy),
                                                  size_t(r.b.nImage), size_t(r.b.nFilter())};
                // MATLAB drops trailing dimensions of length 1 beyond the second. For 5x11, one
                // image and one filter, 5x11x1x1 becomes 5x11. One image with several filters
                // keeps all four dimensions, so the image dimension is dropped here only after the
                // filter dimension has gone.
                std::vector<size_t> mapDims = dims;
                if (r.b.nFilter() == 1) mapDims.pop_back();
                if (mapDims.size() == 3 && r.b.nImage == 1) mapDims.pop_back();
                for (int o = 0; o < 3; ++o) {
                    EXPECT_EQ(standin::classOf(res.outputs[size_t(o)]), mxDOUBLE_CLASS);
                    EXPECT_EQ(standin::dimsOf(res.outputs[size_t(o)]), mapDims) << label;
                }
                EXPECT_EQ(standin::dimsOf(res.outputs[3]), (std::vector<size_t>{size_t(r.b.nImage), 1}));
                Maps got{valuesOf(res.outputs[0]), valuesOf(res.outputs[1]), valuesOf(res.outputs[2]),
                         valuesOf(res.outputs[3])};
                EXPECT_EQ(firstDifference(got, reference(r.b, r.normalize)), "") << label;
                EXPECT_EQ(res.reclaimed, 0) << label;
                EXPECT_EQ(res.badFrees, 0) << label;
                for (size_t k = 0; k < in.size(); ++k)
                    EXPECT_TRUE(standin::sameBits(in[k], before[k])) << label << ": argument " << k + 1;
            }
        standin::clearArrays();
    }
}

TEST(SketchfilterModule, BadCallsEndWithAnIdBeforeAnythingIsAllocated) {
    const Bank b(6, 5, 2, {1, 2}, 31);
    const double inf = std::numeric_limits<double>::infinity();
    // Builds new arrays on every call, so each row owns its arguments and replacing one cannot
    // affect another row.
    auto good = [&]() {
        return std::vector<mxArray *>{stackArray(b), kernelCell(b, b.cosK), kernelCell(b, b.sinK),
                                      logicalScalar(true)};
    };
    // k counts from 0 while the module's messages count from 1: with(3, ...) replaces what the
    // messages call argument 4.
    auto with = [&](int k, mxArray *a) {
        std::vector<mxArray *> in = good();
        in[size_t(k)] = a;
        return in;
    };
    auto cellOf = [](std::vector<mxArray *> e) {
        mxArray *c = standin::newCell(1, int(e.size()));
        for (size_t k = 0; k < e.size(); ++k) standin::setCell(c, int(k), e[k]);
        return c;
    };
    std::vector<double> nanStack = b.stack;
    // Index 17 is reported as element 18, since the messages count from 1.
    nanStack[17] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> k3(9, 0.1), k5(25, 0.1);
    std::vector<double> k3inf = k3;
    k3inf[4] = inf;
    struct Row {
        std::vector<mxArray *> in;
        int nlhs;
        // The id must match exactly, while words has to occur somewhere in the message, so the
        // rest of the wording is free to change.
        const char *id, *words;
    } rows[] = {
        {{stackArray(b), kernelCell(b, b.cosK)}, 1, "sketchfilter:badArgumentCount", "3 to 5 input"},
        {[&] { auto in = good(); in.push_back(standin::newScalar(1)); in.push_back(standin::newScalar(1)); return in; }(), 1,
         "sketchfilter:badArgumentCount", "got 6"},
        {[&] { auto in = good(); in.push_back(standin::newScalar(2)); return in; }(), 1,
         "sketchfilter:badArgument", "argument 5 (energyOnly) must be true or false"},
        {[&] { auto in = good(); in.push_back(standin::newScalar(1)); return in; }(), 3,
         "sketchfilter:badArgumentCount", "at most 2 outputs"},
        {good(), 5, "sketchfilter:badArgumentCount", "at most 4 outputs"},
        {with(0, standin::newSingle(6, 5)), 1, "sketchfilter:badArgument", "(stack) must be"},
        {with(0, standin::newOfClass(mxDOUBLE_CLASS, 6, 5, true)), 1, "sketchfilter:badArgument", "(stack)"},
        {with(0, standin::newDoubleArray({2, 2, 2, 2})), 1, "sketchfilter:badArgument", "sx-by-sy-by-n"},
        {with(0, standin::newDouble(0, 5)), 1, "sketchfilter:badArgument", "non-empty"},
        {with(0, standin::newDoubleArray({6, 5, 2}, nanStack)), 1, "sketchfilter:badArgument",
         "element 18 is not finite"},
        {with(1, standin::newDouble(3, 3, k3)), 1, "sketchfilter:badArgument", "(cosKernels) must be"},
        {with(1, standin::newCell(1, 0)), 1, "sketchfilter:badArgument", "non-empty cell"},
        {with(1, cellOf({standin::newDouble(3, 3, k3), standin::newDouble(4, 4)})), 1,
         "sketchfilter:badArgument", "element 2 must be a real double (2h+1)-by-(2h+1)"},
        {with(1, cellOf({standin::newDouble(3, 5), standin::newDouble(5, 5)})), 1,
         "sketchfilter:badArgument", "element 1 must be"},
        {with(1, cellOf({standin::newDouble(3, 3, k3inf), standin::newDouble(5, 5, k5)})), 1,
         "sketchfilter:badArgument", "not finite"},
        {with(1, cellOf({standin::newDouble(3, 3, k3), standin::newSingle(5, 5)})), 1,
         "sketchfilter:badArgument", "element 2"},
        {with(2, cellOf({standin::newDouble(3, 3, k3)})), 1, "sketchfilter:badArgument",
         "has 1 kernels, but argument 2 (cosKernels) has 2"},
        {with(2, cellOf({standin::newDouble(3, 3, k3), standin::newDouble(3, 3, k3)})), 1,
         "sketchfilter:badArgument", "element 2 is 3-by-3, but its cosine kernel is 5-by-5"},
        {with(3, standin::newScalar(2)), 1, "sketchfilter:badArgument", "(normalize) must be true or false"},
        {with(3, standin::newOfClass(mxCHAR_CLASS, 1, 1)), 1, "sketchfilter:badArgument", "(normalize)"},
        {with(3, standin::newDouble(1, 2, {1, 1})), 1, "sketchfilter:badArgument", "(normalize)"},
    };
    int n = 0;
    for (Row &r : rows) {
        ++n;
        std::vector<mxArray *> before;
        for (mxArray *a : r.in) before.push_back(standin::clone(a));
        const standin::Result res = standin::call(sketchfilter_mexFunction, r.nlhs, r.in);
        EXPECT_TRUE(res.errored) << "row " << n;
        EXPECT_EQ(res.errorId, r.id) << "row " << n << ": " << res.errorText;
        EXPECT_NE(res.errorText.find(r.words), std::string::npos) << "row " << n << ": " << res.errorText;
        // Holds the module to checking all its arguments first: an allocation made before a late
        // check, such as the one on normalize, would show up here.
        EXPECT_TRUE(res.allocs.empty()) << "row " << n << ": allocated before the error";
        for (size_t k = 0; k < r.in.size(); ++k)
            EXPECT_TRUE(standin::sameBits(r.in[k], before[k])) << "row " << n << ": argument " << k + 1;
    }
    standin::clearArrays();
}

TEST(SketchfilterModule, EnergyOnlyGivesTheSameEnergiesAndTotals) {
    const Bank b(9, 7, 3, {1, 2}, 43);
    // normalize is given as a double 0 or 1 here, where other tests pass a logical, so this form
    // of the flag is covered too.
    for (double normalize : {0.0, 1.0}) {
        std::vector<mxArray *> in = {stackArray(b), kernelCell(b, b.cosK), kernelCell(b, b.sinK),
                                     standin::newScalar(normalize)};
        const standin::Result full = standin::call(sketchfilter_mexFunction, 4, in);
        in.push_back(standin::newScalar(1));
        // With energyOnly the outputs move up: energies come first and totals second, and they are
        // compared with outputs 3 and 4 of the full call.
        const standin::Result energy = standin::call(sketchfilter_mexFunction, 2, in);
        ASSERT_TRUE(full.returned && energy.returned) << energy.errorText;
        EXPECT_TRUE(standin::sameBits(energy.outputs[0], full.outputs[2])) << "normalize " << normalize;
        EXPECT_TRUE(standin::sameBits(energy.outputs[1], full.outputs[3])) << "normalize " << normalize;
    }
    standin::clearArrays();
}

TEST(SketchfilterModule, AFailedAllocationEndsTheCallAndChangesNothing) {
    const Bank b(8, 8, 3, {1, 2}, 41);
    std::vector<mxArray *> in = {stackArray(b), kernelCell(b, b.cosK), kernelCell(b, b.sinK),
                                 standin::newScalar(1)};
    std::vector<mxArray *> before;
    for (mxArray *a : in) before.push_back(standin::clone(a));
    ScopedEnv threads("OMP_NUM_THREADS", "3");
    // A run without failures shows how many allocations the call makes. The loop below relies on
    // the same inputs and thread setting producing the same sequence again.
    const standin::Result full = standin::call(sketchfilter_mexFunction, 4, in);
    ASSERT_TRUE(full.returned);
    // Makes sure that the loop has several points of failure to try; with an empty list it would
    // pass without testing anything.
    ASSERT_GE(full.allocs.size(), 5u);
    EXPECT_EQ(full.frees.size(), full.allocs.size());
    // Fails the first allocation, then the second, and so on to the last, so that the call is cut
    // off at each stage in turn; after each one the inputs must still equal their clones.
    for (int at = 1; at <= int(full.allocs.size()); ++at) {
        standin::Options opt;
        opt.failAllocAt = at;
        const standin::Result res = standin::call(sketchfilter_mexFunction, 4, in, opt);
        EXPECT_TRUE(res.allocFailed) << "allocation " << at;
        for (size_t k = 0; k < in.size(); ++k)
            EXPECT_TRUE(standin::sameBits(in[k], before[k])) << "allocation " << at << ": argument " << k + 1;
    }
    standin::clearArrays();
}

}  // namespace
