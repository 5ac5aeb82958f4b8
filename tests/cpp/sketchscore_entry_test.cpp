// sketchscore: score maps and placements against a literal brute-force scorer
// (borders, ties, NaN, -0, several templates, threads), and bad calls that end
// with an id before anything is written, the caller's arrays unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/memory.h"
#include "scoped_env.h"
#include "sketchscore/layout.h"
#include "standin.h"

// The scorer is under test. The filter's gateway is declared too because its energies are the
// reference for calls that pass the scorer an image stack instead of maps.
extern "C" void sketchscore_mexFunction(int, mxArray *[], int, const mxArray *[]);
extern "C" void sketchfilter_mexFunction(int, mxArray *[], int, const mxArray *[]);

namespace {

// Tells -0.0 from 0.0. It needs no exception for NaN, since the literal scorer and the literal
// cell maxima skip NaN energies.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A small call: 2 images, 2 scales of 4 orientations and one positional filter.
struct Case {
    // The counts depend on each other: nFilter - nIso must be a multiple of nOrient. Here filters
    // 0 to 3 are the first scale, 4 to 7 the second, and 8 is positional. The bad-call table
    // relies on these values as well.
    int nImage = 2, nOrient = 4, nIso = 1, nFilter = 9, sx = 9, sy = 11, L = 1, orientShift = 1;
    std::vector<std::vector<double>> maps;  // image i, filter f at i + f*nImage
    // [filter dx dy template]
    std::vector<std::vector<double>> elements = {
        {1, 0, 0, 1}, {3, -3, 2, 1}, {6, 4, -5, 1}, {9, 1, 1, 1}, {2, 0, 0, 2}, {9, -8, 0, 2}};
    // Both run parallel to the rows of elements, so adding an element means adding a weight and an
    // offset.
    std::vector<double> weights = {1, 0.5, 2, 1, 1.5, 1}, offsets = {0, 0.25, 0, 1, 0, 0.5};
    // Kind 1 bends the energies towards the ceiling level; kind 0 leaves them as they are.
    double kind = 1, level = 2;
    // The centre of the 9-by-11 map and its four corners. At the corners many elements fall
    // outside: the one with dx = -8 is inside only when X is 9.
    std::vector<std::vector<double>> placements = {{5, 6}, {1, 1}, {9, 11}, {1, 11}, {9, 1}};

    explicit Case(unsigned seed, int images = 2) : nImage(images) {
        // Seeding here makes a Case repeatable: two built with the same seed and number of images
        // hold the same maps within one build.
        std::srand(seed);
        maps.resize(size_t(nImage * nFilter));
        for (auto &m : maps) {
            m.resize(size_t(sx * sy));
            for (double &v : m) {
                // Of the 20 outcomes one gives NaN, one -0.0 and three exactly 1.0. The rest give
                // hundredths from 0.00 to 9.99. The repeated 1.0 makes the winner of a search
                // depend on the order of its reads.
                const int r = std::rand() % 20;
                v = r == 0 ? std::numeric_limits<double>::quiet_NaN()
                  : r == 1 ? -0.0
                  : r < 5  ? 1.0  // ties
                           : double(std::rand() % 1000) / 100.0;
            }
        }
    }
    // Builds a fresh list of arrays on each call, so a test may replace entries without touching
    // the Case. The order ends with nTemplate and then cellSize, and tests that shorten the list
    // from its end rely on that.
    std::vector<mxArray *> args(double wantMap = 1) const {
        mxArray *cell = standin::newCell(nImage, nFilter);
        // The cell is nImage-by-nFilter and column-major, which is the same i + f*nImage order as
        // maps, so k indexes both.
        for (size_t k = 0; k < maps.size(); ++k)
            standin::setCell(cell, int(k), standin::newDouble(sx, sy, maps[k]));
        using namespace sketchscore;  // the arguments' positions (layout.h)
        std::vector<mxArray *> a(kArgCount);
        a[kEnergyMap] = cell;
        a[kNOrient] = standin::newScalar(nOrient);
        a[kNIso] = standin::newScalar(nIso);
        a[kLocShift] = standin::newScalar(L);
        a[kOrientShift] = standin::newScalar(orientShift);
        // The width comes from the module's own argument table, so rows of elements and placements
        // must be as long as it says.
        a[kElements] = table(elements, kArgTable[kElements].columns);
        a[kWeights] = standin::newDouble(int(weights.size()), 1, weights);
        a[kOffsets] = standin::newDouble(int(offsets.size()), 1, offsets);
        a[kTransform] = standin::newDouble(1, 2, {kind, level});
        a[kPlacements] = table(placements, kArgTable[kPlacements].columns);
        a[kWantMap] = standin::newScalar(wantMap);
        a[kNTemplate] = standin::newScalar(2);
        // Size 0 asks for no cells. It goes with wantMap 1, as a positive size is refused when the
        // map is wanted.
        a[kCellSize] = standin::newScalar(0);
        return a;
    }
    // Turns a list of rows into a column-major array. For the five placements, row 0 column 1 (the
    // 6 of {5, 6}) goes to index 5. Each row needs at least cols entries.
    static mxArray *table(const std::vector<std::vector<double>> &rows, int cols) {
        std::vector<double> v(rows.size() * size_t(cols));
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < cols; ++c) v[r + rows.size() * size_t(c)] = rows[r][size_t(c)];
        return standin::newDouble(int(rows.size()), cols, v);
    }

    // The literal scorer: the search read for read, then the sum in element order.
    double energy(int i, int g, int x, int y) const {
        return maps[size_t(i + g * nImage)][size_t((y - 1) * sx + (x - 1))];
    }
    // Returns the largest energy near (x, y) for filter f, counted from 0, and puts the winning x,
    // y and filter in rec. The caller makes sure (x, y) is on the map. The order of the reads is
    // part of the expected result, because it settles ties.
    double search(int i, int f, int x, int y, int rec[3]) const {
        double best = -1e10;
        rec[0] = x, rec[1] = y, rec[2] = f;
        auto read = [&](int xx, int yy, int g) {
            if (xx < 1 || xx > sx || yy < 1 || yy > sy) return;
            const double v = energy(i, g, xx, yy);
            // The strict comparison does three things: the first of equal values keeps its place
            // in rec, a NaN never wins, and a -0.0 read before a 0.0 stays -0.0.
            if (v > best) best = v, rec[0] = xx, rec[1] = yy, rec[2] = g;
        };
        if (f < nFilter - nIso) {
            // Splits f into an orientation and the first filter of its scale, so the search never
            // leaves the scale. For f = 6, o is 2 and base is 4.
            const int o = f % nOrient, base = f - o;
            const double theta = (o * 3.1415926) / nOrient;
            for (int l = -L; l <= L; ++l) {
                // Adding 0.5 and taking the floor rounds to the nearest pixel, for negative steps
                // too. For o = 1 the cosine is about 0.707, so l = 1 gives floor(1.207) = 1 and l
                // = -1 gives floor(-0.207) = -1.
                const int xx = x + int(std::floor(l * std::cos(theta) + 0.5));
                const int yy = y + int(std::floor(l * std::sin(theta) + 0.5));
                if (xx < 1 || xx > sx || yy < 1 || yy > sy) continue;
                // Orientations wrap around: for o = 0 and d = -1, (0 - 1 + 4) % 4 is 3. Adding
                // nOrient once keeps the sum from going negative only as long as orientShift is at
                // most nOrient.
                for (int d = -orientShift; d <= orientShift; ++d)
                    read(xx, yy, base + (o + d + nOrient) % nOrient);
            }
        } else {
            // A positional filter searches the square around the point and keeps its own filter
            // index. dx is the outer loop, so among equal values the smallest dx wins, then the
            // smallest dy.
            for (int dx = -L; dx <= L; ++dx)
                for (int dy = -L; dy <= L; ++dy) read(x + dx, y + dy, f);
        }
        // Reached when every energy read was NaN. The element then counts as energy 0 at its own
        // unshifted place, and the floor of -1e10 never gets into a score.
        if (!(best > -1e10)) best = 0.0, rec[0] = x, rec[1] = y, rec[2] = f;
        return best;
    }
    // For kind 1 this equals level * tanh(v / level): at level 2 an energy of 2 becomes about
    // 1.523, and 0 stays 0. The expression has to keep this form, since another arrangement may
    // round differently and the scores are compared by bits.
    double T(double v) const { return kind == 1 ? level * (2.0 / (1.0 + std::exp(-2.0 * v / level)) - 1.0) : v; }
    // Score of template t at (X, Y) in image i.
    double score(int i, int t, int X, int Y) const {
        double s = 0.0;
        for (size_t e = 0; e < elements.size(); ++e) {
            // The template number in the fourth column counts from 1, as t does. Skipping the
            // other templates' elements keeps the sum in the order of the rows, which its rounding
            // depends on.
            if (int(elements[e][3]) != t) continue;
            const int x = X + int(elements[e][1]), y = Y + int(elements[e][2]);
            int rec[3];
            // An element off the map has energy 0 but is not dropped: its offset still counts.
            // With weight 0.5 and offset 0.25 it adds 0.5 * (0 - 0.25) = -0.125.
            double v = 0.0;
            if (x >= 1 && x <= sx && y >= 1 && y <= sy) v = search(i, int(elements[e][0]) - 1, x, y, rec);
            s += weights[e] * (T(v) - offsets[e]);
        }
        return s;
    }
};

// orientShift runs up to nOrient (4 here), as in the pursuit: every turn of
// the scale, the element's own orientation read three times.
struct Variant {
    double kind;
    int orientShift;
};

TEST(SketchscoreEntry, MapAndPlacementsMatchTheLiteralScorer) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // Crosses both transforms with a search over neighbouring orientations and one over the
        // whole scale.
        for (const Variant v : {Variant{0.0, 1}, Variant{1.0, 1}, Variant{0.0, 4}, Variant{1.0, 4}}) {
            SCOPED_TRACE("orientShift " + std::to_string(v.orientShift));
            const double kind = v.kind;
            Case c(seed);
            c.kind = kind;
            c.orientShift = v.orientShift;
            standin::Result r = standin::call(sketchscore_mexFunction, 6, c.args());
            ASSERT_TRUE(r.returned) << r.errorText;
            EXPECT_EQ(r.reclaimed, 0);
            EXPECT_EQ(r.badFrees, 0);
            // The map runs over x first, then y, image and template. With 99 pixels and 2 images,
            // template 2 of image 0 starts at 99 * 2 = 198.
            const double *map = standin::doubles(r.outputs[0]);
            const double *score = standin::doubles(r.outputs[2]);
            const double *vx = standin::doubles(r.outputs[3]);
            const double *vf = standin::doubles(r.outputs[5]);
            const size_t K = c.placements.size(), nE = c.elements.size();
            for (int t = 1; t <= 2; ++t)
                for (int i = 0; i < c.nImage; ++i)
                    for (int Y = 1; Y <= c.sy; ++Y)
                        for (int X = 1; X <= c.sx; ++X)
                            ASSERT_TRUE(sameBits(
                                map[size_t(X - 1 + c.sx * (Y - 1)) + size_t(c.sx * c.sy) * size_t(i + c.nImage * (t - 1))],
                                c.score(i, t, X, Y)))
                                << "seed " << seed << " template " << t << " image " << i << " at " << X << "," << Y;
            // Scores are laid out placement, image, template. The element records are laid out
            // placement, element, image, with no template dimension, because each element belongs
            // to exactly one template.
            for (size_t k = 0; k < K; ++k)
                for (int i = 0; i < c.nImage; ++i) {
                    const int X = int(c.placements[k][0]), Y = int(c.placements[k][1]);
                    for (int t = 1; t <= 2; ++t)
                        EXPECT_TRUE(sameBits(score[k + K * size_t(i + c.nImage * (t - 1))], c.score(i, t, X, Y)));
                    for (size_t e = 0; e < nE; ++e) {
                        int rec[3];
                        const int x = X + int(c.elements[e][1]), y = Y + int(c.elements[e][2]);
                        const bool inside = x >= 1 && x <= c.sx && y >= 1 && y <= c.sy;
                        // An element off the map is never searched, so its record must give the
                        // unshifted position, even though that lies outside, and its own filter.
                        if (inside) c.search(i, int(c.elements[e][0]) - 1, x, y, rec);
                        else rec[0] = x, rec[1] = y, rec[2] = int(c.elements[e][0]) - 1;
                        EXPECT_EQ(vx[k + K * (e + nE * size_t(i))], rec[0]);
                        // Filters count from 0 inside the literal scorer and from 1 in the
                        // outputs, hence the + 1.
                        EXPECT_EQ(vf[k + K * (e + nE * size_t(i))], rec[2] + 1);
                    }
                }
        }
    }
}

// More threads than images share each image's map (its filters' maps, then
// its columns): the same bits as one thread, whatever the split.
TEST(SketchscoreEntry, ThreadsGiveTheSameBits) {
    for (int images : {1, 2}) {
        Case c(7, images);
        standin::Result one;
        {
            // The inner block ends the one-thread setting before the loop makes its own; the
            // result is declared outside so that it outlives the block.
            ScopedEnv env("OMP_NUM_THREADS", "1");
            one = standin::call(sketchscore_mexFunction, 6, c.args());
        }
        ASSERT_TRUE(one.returned) << one.errorText;
        for (const char *threads : {"2", "3", "8", "20"}) {
            ScopedEnv env("OMP_NUM_THREADS", threads);
            standin::Result more = standin::call(sketchscore_mexFunction, 6, c.args());
            ASSERT_TRUE(more.returned) << more.errorText;
            EXPECT_EQ(more.reclaimed, 0);
            for (int o = 0; o < 6; ++o)
                EXPECT_TRUE(standin::sameBits(one.outputs[size_t(o)], more.outputs[size_t(o)]))
                    << "output " << o + 1 << ", " << images << " image(s), " << threads << " threads";
        }
    }
}

// A filtering request for Case's 9 filters (4 orientations at half sizes 1
// and 2, then one positional filter of half size 1) on a 9-by-11 stack of
// `images`: {stack, cosKernels, sinKernels, normalize[, divisors]}.
// fault: 0 none, 1 a NaN pixel, 2 one sine kernel short, 3 a divisor of 0,
// 4 divisors without normalize.
mxArray *kernelsOf(unsigned seed) {
    // Seeds 1 and 2 give the cosine and sine kernels different weights, and the same seed gives
    // the same kernels again.
    std::srand(seed);
    mxArray *c = standin::newCell(1, 9);
    for (int f = 0; f < 9; ++f) {
        // A kernel of half size h is 2h + 1 wide: 5 for filters 4 to 7, and 3 for the first scale
        // and the positional filter.
        const int w = f >= 4 && f < 8 ? 5 : 3;
        std::vector<double> k(size_t(w * w));
        for (double &v : k) v = double(std::rand() % 2001) / 1000.0 - 1.0;
        standin::setCell(c, f, standin::newDouble(w, w, k));
    }
    return c;
}

mxArray *request(int images, int fault, bool normalize = true, const std::vector<double> &divisors = {}) {
    // The seed is fixed, so two requests for the same number of images hold identical pixels and
    // kernels. The test that hands divisors back depends on this. The pixels must be drawn before
    // kernelsOf, which seeds the generator again.
    std::srand(17);
    std::vector<double> pixels(size_t(9 * 11 * images));
    for (double &v : pixels) v = double(std::rand() % 1000) / 250.0;
    // Index 5 is the element 6 that the expected message names.
    if (fault == 1) pixels[5] = std::numeric_limits<double>::quiet_NaN();
    // The fifth entry exists only when divisors are passed or the fault concerns them; otherwise
    // the request has four.
    const bool withDivisors = !divisors.empty() || fault >= 3;
    mxArray *r = standin::newCell(1, withDivisors ? 5 : 4);
    standin::setCell(r, 0, standin::newDoubleArray({9, 11, size_t(images)}, pixels));
    standin::setCell(r, 1, kernelsOf(1));
    mxArray *sines = kernelsOf(2);
    // Rebuilds the sine cell with 8 of its 9 kernels, so that it disagrees with the cosine cell in
    // length only.
    if (fault == 2) {
        mxArray *fewer = standin::newCell(1, 8);
        for (int f = 0; f < 8; ++f) standin::setCell(fewer, f, standin::clone(standin::cell(sines, f)));
        sines = fewer;
    }
    standin::setCell(r, 2, sines);
    standin::setCell(r, 3, standin::newScalar(normalize && fault != 4 ? 1 : 0));
    // Fault 3 puts a single 0 here. Fault 4 has no divisors of its own, so a valid 2.0 stands in,
    // and the only thing wrong is that normalize is 0.
    if (withDivisors)
        standin::setCell(r, 4, fault == 3 ? standin::newScalar(0)
                                          : standin::newDouble(int(divisors.empty() ? 1 : divisors.size()), 1,
                                                               divisors.empty() ? std::vector<double>{2.0} : divisors));
    return r;
}

// The scorer filtering a stack itself gives the bits of scoring sketchfilter's
// energies of it, raw and normalised, one image and two, on 1 and 3 threads;
// given its own divisors back, the same again.
TEST(SketchscoreEntry, AFilteringRequestScoresAsTheFiltersEnergies) {
    for (int images : {1, 2})
        for (bool normalize : {false, true})
            for (const char *threads : {"1", "3"}) {
                ScopedEnv env("OMP_NUM_THREADS", threads);
                const std::string what = std::to_string(images) + " image(s), normalize " +
                                         std::to_string(normalize) + ", " + threads + " thread(s)";
                Case c(9, images);
                mxArray *req = request(images, 0, normalize);
                // The filter gets clones of the request's stack and kernels, as the request itself
                // goes to the scorer further down.
                const std::vector<mxArray *> filterArgs = {standin::clone(standin::cell(req, 0)),
                                                           standin::clone(standin::cell(req, 1)),
                                                           standin::clone(standin::cell(req, 2)),
                                                           standin::newScalar(normalize ? 1 : 0),
                                                           standin::newScalar(1)};
                standin::Result f = standin::call(sketchfilter_mexFunction, 1, filterArgs);
                ASSERT_TRUE(f.returned) << f.errorText;
                std::vector<mxArray *> a = c.args();
                // The maps that the Case made are replaced here and in the second call. Only its
                // elements, weights, placements and settings are used.
                a[sketchscore::kEnergyMap] = f.outputs[0];
                standin::Result want = standin::call(sketchscore_mexFunction, 7, a);
                ASSERT_TRUE(want.returned) << what << ": " << want.errorText;
                std::vector<mxArray *> b = c.args();
                b[sketchscore::kEnergyMap] = req;
                standin::Result got = standin::call(sketchscore_mexFunction, 7, b);
                ASSERT_TRUE(got.returned) << what << ": " << got.errorText;
                EXPECT_EQ(got.reclaimed, 0) << what;
                EXPECT_EQ(got.badFrees, 0) << what;
                // Only the first six outputs are compared. The seventh holds the divisors, which
                // exist for a filtering request but not for given maps.
                for (int o = 0; o < 6; ++o)
                    EXPECT_TRUE(standin::sameBits(got.outputs[size_t(o)], want.outputs[size_t(o)]))
                        << what << ": output " << o + 1;
                EXPECT_EQ(standin::rows(want.outputs[6]), 0u) << "given maps have no divisors";
                ASSERT_EQ(standin::rows(got.outputs[6]), size_t(images));
                const double *d = standin::doubles(got.outputs[6]);
                std::vector<double> divisors(d, d + images);
                // Without normalisation the divisors are exactly 1.0, one for each image.
                for (double v : divisors) EXPECT_TRUE(normalize ? v > 0 : v == 1.0) << what;
                // The raw case stops here, because a request with divisors but without normalize
                // is refused.
                if (!normalize) continue;
                std::vector<mxArray *> g = c.args();
                // The same stack with the divisors just reported. All seven outputs must repeat,
                // so the given divisors come back unchanged as well.
                g[sketchscore::kEnergyMap] = request(images, 0, true, divisors);
                standin::Result given = standin::call(sketchscore_mexFunction, 7, g);
                ASSERT_TRUE(given.returned) << what << ": " << given.errorText;
                for (int o = 0; o < 7; ++o)
                    EXPECT_TRUE(standin::sameBits(given.outputs[size_t(o)], got.outputs[size_t(o)]))
                        << what << ", divisors given: output " << o + 1;
            }
}

// One refused call: which argument of a valid Case to replace, with what, and how the error must
// read.
struct BadRow {
    const char *name;
    int arg;        // argument replaced (0-based), or -1 for a count change
    // A plain function pointer, so the lambdas in the table cannot capture anything. The bad array
    // is made when its row runs, not when the table is initialised.
    mxArray *(*make)();
    const char *id;
    const char *words;  // part of the message
};

// The values are wrong only relative to the Case of the test below: 9 filters, 4 orientations, 2
// templates, 6 elements and a 9-by-11 map. For instance, nIso 2 leaves 7 oriented filters, which
// is no multiple of 4. Changing the Case can make a row valid or make it fail for another reason.
const BadRow kBad[] = {
    {"energy neither a cell nor doubles", 0, [] { return standin::newSingle(1, 1); },
     "sketchscore:badArgument", "energyMap"},
    {"energy array of five dimensions", 0, [] { return standin::newDoubleArray({2, 2, 1, 1, 2}); },
     "sketchscore:badArgument", "sx-by-sy-by-nImage-by-nFilter"},
    {"nOrient 0", 1, [] { return standin::newScalar(0); }, "sketchscore:badArgument", "nOrient"},
    {"nOrient 2.5", 1, [] { return standin::newScalar(2.5); }, "sketchscore:badArgument", "nOrient"},
    {"nIso breaks the scales", 2, [] { return standin::newScalar(2); }, "sketchscore:badArgument", "whole scales"},
    {"locShift negative", 3, [] { return standin::newScalar(-1); }, "sketchscore:badArgument", "locShift"},
    {"orientShift above nOrient", 4, [] { return standin::newScalar(5); }, "sketchscore:badArgument", "orientShift"},
    {"elements of 3 columns", 5, [] { return standin::newDouble(1, 3, {1, 0, 0}); }, "sketchscore:badArgument", "4 columns"},
    {"filter 10 of 9", 5, [] { return standin::newDouble(1, 4, {10, 0, 0, 1}); }, "sketchscore:badArgument", "filter"},
    {"template 3 of 2", 5, [] { return standin::newDouble(1, 4, {1, 0, 0, 3}); }, "sketchscore:badArgument", "template"},
    {"weights too short", 6, [] { return standin::newDouble(1, 1, {1}); }, "sketchscore:badArgument", "weights"},
    {"offsets NaN", 7, [] { return standin::newDouble(6, 1, {0, 0, 0, NAN, 0, 0}); }, "sketchscore:badArgument", "offsets"},
    {"transform kind 2", 8, [] { return standin::newDouble(1, 2, {2, 1}); }, "sketchscore:badArgument", "transform"},
    {"level 0", 8, [] { return standin::newDouble(1, 2, {1, 0}); }, "sketchscore:badArgument", "transform"},
    {"placement outside", 9, [] { return standin::newDouble(1, 2, {10, 1}); }, "sketchscore:badArgument", "placements"},
    {"wantMap 2", 10, [] { return standin::newScalar(2); }, "sketchscore:badArgument", "wantMap"},
    // Values a host cannot give a number for: the class is checked first.
    {"wantMap a cell", 10, [] { return standin::newCell(1, 1); }, "sketchscore:badArgument",
     "argument 11 (wantMap)"},
    {"wantMap a struct", 10, [] { return standin::newOfClass(mxSTRUCT_CLASS, 1, 1); },
     "sketchscore:badArgument", "argument 11 (wantMap)"},
    {"wantMap a function handle", 10, [] { return standin::newOfClass(mxFUNCTION_CLASS, 1, 1); },
     "sketchscore:badArgument", "argument 11 (wantMap)"},
    {"wantMap empty", 10, [] { return standin::newDouble(0, 0); }, "sketchscore:badArgument",
     "argument 11 (wantMap)"},
    {"single energy map", 0,
     [] {
         // The array has the right sizes and only the class is wrong, and the message must point
         // at the first element.
         mxArray *c = standin::newCell(1, 9);
         for (int k = 0; k < 9; ++k) standin::setCell(c, k, standin::newSingle(9, 11));
         return c;
     },
     "sketchscore:badArgument", "element 1"},
    {"request with a NaN pixel", 0, [] { return request(1, 1); }, "sketchscore:badArgument",
     "element 1 (stack) element 6 is not finite"},
    {"request one sine kernel short", 0, [] { return request(1, 2); }, "sketchscore:badArgument",
     "element 3 (sinKernels) has 8 kernels"},
    {"request with a divisor of 0", 0, [] { return request(1, 3); }, "sketchscore:badArgument",
     "element 5 (divisors) element 1 must be positive"},
    {"request with divisors, not normalised", 0, [] { return request(1, 4); }, "sketchscore:badArgument",
     "normalize) must be true"},
    {"cellSize negative", 12, [] { return standin::newScalar(-1); }, "sketchscore:badArgument",
     "argument 13 (cellSize)"},
    {"cellSize 2.5", 12, [] { return standin::newScalar(2.5); }, "sketchscore:badArgument",
     "argument 13 (cellSize)"},
    {"cells with the map", 12, [] { return standin::newScalar(3); }, "sketchscore:badArgument",
     "the cells take the map's place"},
    {"too few arguments", -1, nullptr, "sketchscore:badArgumentCount", "12 or 13 input"},
};

// Each filter's largest energy in every cell, read literally: NaN skipped, a
// cell of NaN alone 0, the cells cut by the edge holding what is inside; the
// values as without cells, the cell size left out the same as 0.
TEST(SketchscoreEntry, CellsHoldEachFiltersLargestEnergy) {
    using namespace sketchscore;
    Case c(7);
    // The same 3-by-3 corner is -0.0 in image 0 and NaN in image 1. At cell size 3 the first cell
    // must therefore be -0.0 for one image and +0.0 for the other.
    for (int i = 0; i < c.nImage; ++i)  // one cell of NaN alone: the first of image 1, filter 2
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x)
                c.maps[size_t(i + 1 * c.nImage)][size_t((y - 1) * c.sx + (x - 1))] =
                    i == 1 ? std::numeric_limits<double>::quiet_NaN() : -0.0;
    // The map is switched off here and in the loop, because cells are returned in the map's output
    // and the two cannot be asked for together.
    std::vector<mxArray *> plain = c.args(0);
    const standin::Result base = standin::call(sketchscore_mexFunction, 2, plain);
    // Drops cellSize, the last argument; the call must then act as it does with 0.
    plain.pop_back();
    const standin::Result left = standin::call(sketchscore_mexFunction, 2, plain);
    ASSERT_TRUE(base.returned && left.returned);
    EXPECT_TRUE(standin::sameBits(base.outputs[kOutMap], left.outputs[kOutMap]));
    EXPECT_TRUE(standin::sameBits(base.outputs[kOutValues], left.outputs[kOutValues]));
    // Size 1 makes each pixel a cell, 3 divides the width but not the height, 4 cuts cells on both
    // edges, and 11 and 20 cover the whole map with one cell.
    for (int size : {1, 3, 4, 11, 20}) {
        SCOPED_TRACE("cell size " + std::to_string(size));
        std::vector<mxArray *> a = c.args(0);
        a[kCellSize] = standin::newScalar(size);
        const standin::Result r = standin::call(sketchscore_mexFunction, 2, a);
        ASSERT_TRUE(r.returned) << r.errorText;
        EXPECT_TRUE(standin::sameBits(r.outputs[kOutValues], base.outputs[kOutValues]));
        // Division rounded up, so a cut cell still counts. For size 4 the width gives (9 + 3) / 4
        // = 3 and the height (11 + 3) / 4 = 3.
        const int nx = (c.sx + size - 1) / size, ny = (c.sy + size - 1) / size;
        const std::vector<size_t> dims = standin::dimsOf(r.outputs[kOutMap]);
        ASSERT_EQ(dims, (std::vector<size_t>{size_t(c.nImage), size_t(nx * ny), size_t(c.nFilter)}));
        const double *got = standin::doubles(r.outputs[kOutMap]);
        for (int g = 0; g < c.nFilter; ++g)
            for (int i = 0; i < c.nImage; ++i)
                for (int b = 0; b < ny; ++b)
                    for (int a0 = 0; a0 < nx; ++a0) {
                        // Starting below every finite energy lets a -0.0 win when it is read
                        // first; starting at 0.0 would turn it into +0.0.
                        double best = -std::numeric_limits<double>::infinity();
                        for (int y = b * size + 1; y <= std::min(c.sy, (b + 1) * size); ++y)
                            for (int x = a0 * size + 1; x <= std::min(c.sx, (a0 + 1) * size); ++x)
                                if (c.energy(i, g, x, y) > best) best = c.energy(i, g, x, y);
                        // The energies of a Case are never infinite, so an infinite best means
                        // that the cell held only NaN.
                        if (std::isinf(best)) best = 0.0;
                        // Images run fastest, then the cells with x before y, then the filters,
                        // matching the dimensions checked above.
                        const size_t at = size_t(i) + size_t(c.nImage) * (size_t(a0 + nx * b) +
                                                                           size_t(nx * ny) * size_t(g));
                        EXPECT_TRUE(sameBits(got[at], best))
                            << "image " << i << " filter " << g << " cell " << a0 << "," << b << ": "
                            << got[at] << " not " << best;
                    }
    }
}

TEST(SketchscoreEntry, BadCallsEndWithAnIdAndChangeNothing) {
    for (const BadRow &row : kBad) {
        // A new Case for each row, so that the replaced argument is the only thing wrong with the
        // call.
        Case c(5);
        std::vector<mxArray *> args = c.args();
        if (row.arg >= 0) args[size_t(row.arg)] = row.make();
        else args.resize(args.size() - 2);  // cellSize may be left out, nTemplate not
        std::vector<mxArray *> before;
        // Cloned after the replacement, so the bad argument too is checked for changes.
        for (mxArray *a : args) before.push_back(standin::clone(a));
        standin::Result r = standin::call(sketchscore_mexFunction, 6, args);
        EXPECT_TRUE(r.errored) << row.name;
        EXPECT_EQ(r.errorId, row.id) << row.name;
        EXPECT_NE(r.errorText.find(row.words), std::string::npos) << row.name << ": " << r.errorText;
        // An empty list of allocations shows that the arguments are checked before the module
        // takes any memory.
        EXPECT_TRUE(r.allocs.empty()) << row.name << ": allocated before the error";
        for (size_t k = 0; k < args.size(); ++k)
            EXPECT_TRUE(standin::sameBits(args[k], before[k])) << row.name << ": argument " << k + 1;
    }
}

// The bytes a refusal says the call needs (the first number of its message).
double neededBytes(const std::string &text) {
    // Must match the wording of the refusal. Without the phrase the result is -1, which fails the
    // comparisons with the expected size.
    const std::string lead = "this call needs ";
    const size_t at = text.find(lead);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + lead.size(), nullptr);
}

// Sets what the module takes for available memory, for one scope.
struct AvailableMemory {
    explicit AvailableMemory(double bytes) { strokecore::setAvailableMemoryForTesting(bytes); }
    // A value of -1 lifts the limit again. Because the destructor does it, a failed ASSERT that
    // leaves the test early cannot carry the limit into later tests.
    ~AvailableMemory() { strokecore::setAvailableMemoryForTesting(-1.0); }
};

// A call of one 1-by-1 map and one element per template, with K placements at
// (1, 1) and nElem elements of template 1.
std::vector<mxArray *> tinyCall(int K, int nElem, bool wantMap, double nTemplate) {
    // The rows are stored by column: filter 1 in the first, template 1 in the fourth, and zero
    // shifts between them. Twelve arguments follow, with cellSize left out.
    std::vector<double> el(size_t(nElem) * 4, 0.0);
    for (int e = 0; e < nElem; ++e) el[size_t(e)] = 1, el[size_t(e) + 3 * size_t(nElem)] = 1;
    mxArray *maps = standin::newCell(1, 1);
    standin::setCell(maps, 0, standin::newScalar(1));
    return {maps, standin::newScalar(1), standin::newScalar(0), standin::newScalar(0),
            standin::newScalar(0), standin::newDouble(nElem, 4, el),
            standin::newDouble(nElem, 1, std::vector<double>(size_t(nElem), 1.0)),
            standin::newDouble(nElem, 1, std::vector<double>(size_t(nElem), 0.0)),
            standin::newDouble(1, 2, {0, 1}),
            standin::newDouble(K, 2, std::vector<double>(size_t(K) * 2, 1.0)),
            standin::newScalar(wantMap), standin::newScalar(nTemplate)};
}

// From a few bytes of input, results of up to 2^31 - 1 doubles each: refused
// before any result is made, every block released, the caller's data as it
// was, and the bytes needed and available in the message.
TEST(SketchscoreEntry, CallsThatCannotFitAreRefusedBeforeTheResultsAreMade) {
    struct Row {
        const char *name;
        std::vector<mxArray *> (*args)();
        int nlhs;
        double resultBytes;  // what the results asked for would take
    };
    // 46341 * 46340 is 2147441940, which is 41708 short of 2^31, so the size is refused for its
    // memory and not for a count beyond that bound.
    const double big = 46341.0 * 46340.0;  // just below 2^31 elements
    const Row rows[] = {
        {"a map of 2^31 - 1 templates", [] { return tinyCall(0, 1, true, 2147483647.0); }, 1,
         2147483647.0 * 8},
        {"values, x, y and filter of 46341 placements by 46340 elements",
         [] { return tinyCall(46341, 46340, false, 1); }, 6, 4 * big * 8 + 46341.0 * 8},
    };
    // Exactly 8 GiB, which both rows exceed: the map alone takes about 17.2e9 bytes and the four
    // record outputs about 68.7e9. Fixing the amount also makes the message the same on every
    // machine.
    AvailableMemory limit(8589934592.0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<mxArray *> args = row.args();
        std::vector<mxArray *> before;
        for (mxArray *a : args) before.push_back(standin::clone(a));
        standin::Result r = standin::call(sketchscore_mexFunction, row.nlhs, args);
        ASSERT_TRUE(r.errored) << "the call was not refused";
        EXPECT_EQ(r.errorId, "sketchscore:outOfMemory") << r.errorText;
        // At least, not exactly: the working blocks of the call come on top of its results.
        EXPECT_GE(neededBytes(r.errorText), row.resultBytes) << r.errorText;
        EXPECT_NE(r.errorText.find("but 8589934592 bytes (8.0 GB) are available"), std::string::npos)
            << r.errorText;
        // Working blocks may have been taken before the refusal, as long as each is freed again,
        // but no result array may have been created.
        EXPECT_EQ(r.creates, 0) << "a result was made";
        EXPECT_EQ(r.reclaimed, 0);
        EXPECT_EQ(r.frees.size(), r.allocs.size());
        for (mxArray *out : r.outputs) EXPECT_EQ(out, nullptr);
        for (size_t k = 0; k < args.size(); ++k)
            EXPECT_TRUE(standin::sameBits(args[k], before[k])) << "argument " << k + 1;
        standin::clearArrays();
    }
}

// What a refusal says a call needs is what it takes: its blocks at their
// peak and its results, give or take a little. A call that needs exactly
// what is available runs; one byte less and it is refused.
TEST(SketchscoreEntry, TheMemoryNeededIsWhatTheCallTakes) {
    for (const char *threads : {"1", "2"}) {
        ScopedEnv env("OMP_NUM_THREADS", threads);
        for (int nlhs : {1, 6}) {
            SCOPED_TRACE(std::string(threads) + " threads, " + std::to_string(nlhs) + " outputs");
            Case c(5);
            double need;
            {
                // With nothing available the call is refused, and its message tells the need. The
                // limit ends with this block, so that the next call can run and be measured.
                AvailableMemory none(0.0);
                standin::Result r = standin::call(sketchscore_mexFunction, nlhs, c.args());
                ASSERT_EQ(r.errorId, "sketchscore:outOfMemory") << r.errorText;
                need = neededBytes(r.errorText);
            }
            standin::Result r = standin::call(sketchscore_mexFunction, nlhs, c.args());
            ASSERT_TRUE(r.returned) << r.errorText;
            // The peak of the working blocks plus 8 bytes for each element of the results gives
            // what the call really took.
            double taken = double(r.peakBytes);
            for (mxArray *out : r.outputs)
                taken += double(standin::rows(out) * standin::cols(out)) * 8.0;
            // The stated need may never be too low, and may be too high by at most 1 percent and
            // 1024 bytes: for 100000 bytes taken, up to 102024.
            EXPECT_GE(need, taken);
            EXPECT_LE(need, taken * 1.01 + 1024.0);
            {
                // Together with the call below this pins the limit to the byte: need itself is
                // enough and need - 1 is not. The object has to be gone before the next one is
                // made, since its destructor would lift the new limit.
                AvailableMemory exact(need);
                EXPECT_TRUE(standin::call(sketchscore_mexFunction, nlhs, c.args()).returned);
            }
            AvailableMemory less(need - 1.0);
            EXPECT_EQ(standin::call(sketchscore_mexFunction, nlhs, c.args()).errorId,
                      "sketchscore:outOfMemory");
        }
    }
}

}  // namespace
