// fuzz_strokelearn.cpp - libFuzzer target for the strokelearn module, driven
// through the stand-in host.
//
// An input decodes (front to back, see decodeCall) into a small call that keeps
// every limit, and then into up to four mutations of it: a special scalar, an
// argument of another class, an empty or shortened list, a cell element of the
// wrong class or size or unset, storage shared between arguments (the same
// array in two cells, or a view of another array), special half sizes and map
// values, short output arrays, swapped arguments. The argument count and the
// number of outputs are decoded too.
//
// Rules checked on every call, besides what the sanitizers catch:
//  - a rejected call raised one of the module's identifiers before allocating
//    anything, printed nothing and left every caller array bit-identical;
//  - an accepted call returned (never a failed allocation), freed every block it
//    took exactly once and created no output;
//  - an accepted call gives the straightforward pursuit's results bit for bit
//    (arrays written in place and printed lines).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "random_case.h"
#include "standin.h"

namespace {

using fuzz::Bytes;

struct Dims {
    int nImage, nOrient, nScaleFilters, nIso, locShift, orientShift, sx, sy, style, nOut;
    std::vector<double> halfSize;
    double maxElements, threshold;
    uint32_t seed;
    int nFilter() const { return nScaleFilters * nOrient + nIso; }
    int nScale() const { return int(strokelearn::scaleCount(nFilter(), nOrient)); }
};

using strokecase::rounded;

Dims decodeDims(Bytes &in) {
    static const double kHalves[] = {0, 0.49, 0.5, 1, 1.5, 2, 2.4999, 0.4};
    static const double kMax[] = {0, 0.5, 1, 2.2, 3, 5, -1, std::numeric_limits<double>::quiet_NaN()};
    static const double kThreshold[] = {0, 0.3, 0.6, 1, -0.5,
                                        std::numeric_limits<double>::quiet_NaN(), -1e11, 2};
    Dims d;
    d.nImage = in.below(4);
    d.nOrient = 1 + in.below(4);
    d.nScaleFilters = in.below(3);
    d.nIso = in.below(3);
    d.locShift = in.below(3);
    d.orientShift = in.below(d.nOrient + 2) - 1;
    d.halfSize.resize(size_t(d.nFilter()));
    int hMax = 0;
    for (double &h : d.halfSize) {
        h = kHalves[in.below(8)];
        hMax = std::max(hMax, rounded(h));
    }
    d.sx = std::max(1, 2 * (d.locShift + hMax) + in.below(5));
    d.sy = std::max(1, 2 * (d.locShift + hMax) + in.below(5));
    d.maxElements = kMax[in.below(8)];
    d.threshold = kThreshold[in.below(8)];
    d.style = in.below(3);
    d.seed = uint32_t(in.byte()) | uint32_t(in.byte()) << 8;
    const double need = std::isnan(d.maxElements) ? 1.0 : std::max(1.0, std::ceil(d.maxElements));
    d.nOut = int(need) + in.below(2);
    return d;
}

// The call of these dimensions, from the tests' one builder of calls.
std::vector<mxArray *> buildCall(const Dims &d) {
    strokecase::Params p;
    p.nImage = d.nImage;
    p.nOrient = d.nOrient;
    p.nScaleFilters = d.nScaleFilters;
    p.nIso = d.nIso;
    p.locShift = d.locShift;
    p.orientShift = d.orientShift;
    p.sx = d.sx;
    p.sy = d.sy;
    p.halfSize = d.halfSize;
    p.maxElements = d.maxElements;
    p.threshold = d.threshold;
    p.style = d.style;
    p.outLength = d.nOut;
    strokecase::Rng r(d.seed);
    p.unused1 = r.uniform() * 100;
    p.unused2 = -r.uniform();
    return strokecase::build(p, r);
}

// The arguments of each kind, from the module's layout.
std::vector<int> argsOfKind(bool (*pick)(strokelearn::ArgKind)) {
    std::vector<int> v;
    for (int k = 0; k < strokelearn::kArgCount; ++k)
        if (pick(strokelearn::kArgTable[k].kind)) v.push_back(k);
    return v;
}
const std::vector<int> kScalarArgs = argsOfKind([](strokelearn::ArgKind k) {
    return k == strokelearn::ARGKIND_INTEGER || k == strokelearn::ARGKIND_REAL ||
           k == strokelearn::ARGKIND_IGNORED;
});
const std::vector<int> kListArgs =
    argsOfKind([](strokelearn::ArgKind k) { return k == strokelearn::ARGKIND_LIST; });
const std::vector<int> kDataArgs =
    argsOfKind([](strokelearn::ArgKind k) { return k == strokelearn::ARGKIND_DATA; });

int pickOf(Bytes &in, const std::vector<int> &v) { return v[size_t(in.below(int(v.size())))]; }

bool isCell(const mxArray *a) { return a && standin::classOf(a) == mxCELL_CLASS; }
int numel(const mxArray *a) { return a ? int(standin::rows(a) * standin::cols(a)) : 0; }

// Some double array of the call: a data argument or an element of a list.
mxArray *someDouble(Bytes &in, std::vector<mxArray *> &a) {
    if (in.below(2) == 0) {
        mxArray *x = a[size_t(pickOf(in, kDataArgs))];
        return x && standin::classOf(x) == mxDOUBLE_CLASS ? x : nullptr;
    }
    mxArray *list = a[size_t(pickOf(in, kListArgs))];
    if (!isCell(list) || numel(list) == 0) return nullptr;
    mxArray *e = standin::cell(list, in.below(numel(list)));
    return e && standin::classOf(e) == mxDOUBLE_CLASS ? e : nullptr;
}

void mutate(Bytes &in, std::vector<mxArray *> &a, const Dims &d) {
    switch (in.below(12)) {
        case 0:  // a special scalar
            a[size_t(pickOf(in, kScalarArgs))] = standin::newScalar(in.special());
            break;
        case 1: {  // an argument of another class
            const mxClassID cls = fuzz::kClasses[in.below(12)];
            const int m = in.below(3), n = in.below(3);
            const bool cplx = cls != mxCELL_CLASS && cls != mxSTRUCT_CLASS && in.below(3) == 0;
            a[size_t(in.below(strokelearn::kArgCount))] = standin::newOfClass(cls, m, n, cplx);
            break;
        }
        case 2: {  // an empty argument
            const size_t k = size_t(in.below(strokelearn::kArgCount));
            a[k] = in.below(2) ? standin::newCell(0, in.below(2)) : standin::newDouble(in.below(2), 0);
            break;
        }
        case 3:
        case 4: {  // a shorter or longer list; extra elements of any class
            const size_t k = size_t(pickOf(in, kListArgs));
            if (!isCell(a[k])) break;
            const int n = numel(a[k]);
            const int len = std::max(0, n + in.below(4) - 2);
            mxArray *c = standin::newCell(1, len);
            for (int e = 0; e < len; ++e)
                standin::setCell(c, e, e < n ? standin::cell(a[k], e)
                                              : standin::newOfClass(fuzz::kClasses[in.below(12)], 1, 1));
            a[k] = c;
            break;
        }
        case 5: {  // a cell element of the wrong class or size, or unset
            mxArray *list = a[size_t(pickOf(in, kListArgs))];
            if (!isCell(list) || numel(list) == 0) break;
            const int e = in.below(numel(list));
            mxArray *old = standin::cell(list, e);
            const int m = old ? int(standin::rows(old)) : 1, n = old ? int(standin::cols(old)) : 1;
            mxArray *repl = nullptr;
            switch (in.below(6)) {
                case 0: repl = nullptr; break;
                case 1: repl = standin::newSingle(m, n); break;
                case 2: repl = standin::newDouble(1, std::max(0, m * n - 1 - in.below(3))); break;
                case 3: repl = standin::newOfClass(mxDOUBLE_CLASS, m, n, true); break;
                case 4: repl = standin::newCell(1, 1); break;
                default: repl = standin::newDouble(m + 1, n); break;
            }
            standin::setCell(list, e, repl);
            break;
        }
        case 6: {  // the same array in two places of the lists
            mxArray *list = a[size_t(pickOf(in, kListArgs))];
            mxArray *source = someDouble(in, a);
            if (!isCell(list) || numel(list) == 0 || !source) break;
            standin::setCell(list, in.below(numel(list)), source);
            break;
        }
        case 7: {  // a data argument whose storage is another array's
            const size_t k = size_t(pickOf(in, kDataArgs));
            mxArray *source = someDouble(in, a);
            if (source) a[k] = standin::newSharedView(source);
            break;
        }
        case 8: {  // a special half size
            mxArray *h = a[11];
            if (h && standin::classOf(h) == mxDOUBLE_CLASS && numel(h) > 0)
                standin::doubles(h)[in.below(numel(h))] = in.special();
            break;
        }
        case 9: {  // a short output array
            a[size_t(28 + in.below(4))] = standin::newDouble(1, in.below(3));
            break;
        }
        case 10: {  // two arguments swapped
            std::swap(a[size_t(in.below(strokelearn::kArgCount))], a[size_t(in.below(strokelearn::kArgCount))]);
            break;
        }
        default: {  // a special value inside a map or kernel (within the limits)
            mxArray *e = someDouble(in, a);
            if (e && numel(e) > 0 && e != a[11]) standin::doubles(e)[in.below(numel(e))] = in.special();
            break;
        }
    }
    (void)d;
}

std::string describe(const standin::Result &r) {
    return "id '" + r.errorId + "', text '" + r.errorText + "', " +
           std::to_string(r.allocs.size()) + " allocations, " + std::to_string(r.frees.size()) +
           " frees, " + std::to_string(r.reclaimed) + " reclaimed, " +
           std::to_string(r.badFrees) + " bad frees";
}

// The call an input stands for. Decoding is deterministic, so decoding twice
// gives two calls of the same values and the same storage sharing.
std::vector<mxArray *> decodeCall(const uint8_t *data, size_t size, int &nlhs) {
    Bytes in(data, size);
    static const int kCounts[] = {0, 1, 16, 31, 33, 40};
    const uint8_t countSel = in.byte();
    nlhs = in.below(3);  // none, the responses, or one too many
    const Dims d = decodeDims(in);
    std::vector<mxArray *> args = buildCall(d);
    const int nMut = in.below(5);
    for (int k = 0; k < nMut; ++k) mutate(in, args, d);
    if (countSel >= 250) {
        args.resize(size_t(kCounts[countSel - 250]), nullptr);
        for (mxArray *&x : args)
            if (!x) x = standin::newScalar(1);
    }
    return args;
}

// A call the straightforward pursuit would take too long over: it allocates
// nOrient offset rows of 2*locShift + 1 whether a filter uses them or not
// (nOrient is free when no filter is oriented, locShift when there is no
// filter). The module itself sizes them by what the filters use, so it still
// runs such calls; only the comparison is skipped.
bool slowForBaseline(const std::vector<mxArray *> &args) {
    const double nOrient = std::floor(mxGetScalar(args[2]) + 0.5);
    const double loc = std::floor(mxGetScalar(args[22]) + 0.5);
    return nOrient * (2.0 * loc + 1.0) >= 65536.0;
}

// With FUZZ_STATS set, how the inputs run ended is printed at exit, to see
// that the corpus reaches the pursuit and not only the checks.
struct Stats {
    long rejected = 0, accepted = 0, selecting = 0;
    ~Stats() {
        if (std::getenv("FUZZ_STATS"))
            std::fprintf(stderr, "fuzz_strokelearn: %ld rejected, %ld accepted (%ld selecting)\n",
                         rejected, accepted, selecting);
    }
} stats;

void runOne(const uint8_t *data, size_t size) {
    int nlhs = 0;
    std::vector<mxArray *> args = decodeCall(data, size, nlhs);
    const std::vector<mxArray *> before = fuzz::cloneAll(args);
    standin::Result r = standin::call(strokelearn_mexFunction, nlhs, args);
    if (r.allocFailed)
        fuzz::broken("a checked call ran out of blocks", describe(r) + "\n" + fuzz::summary(args));
    if (r.errored) {
        if (r.errorId != "strokelearn:badArgument" && r.errorId != "strokelearn:badArgumentCount" &&
            r.errorId != "strokelearn:sharedStorage" && r.errorId != "strokelearn:noOutputs")
            fuzz::broken("unexpected error identifier", describe(r));
        if ((nlhs > 1) != (r.errorId == "strokelearn:noOutputs"))
            fuzz::broken("outputs asked for and strokelearn:noOutputs disagree", describe(r));
        if (!r.allocs.empty() || !r.printed.empty())
            fuzz::broken("a rejected call allocated or printed", describe(r));
        for (size_t k = 0; k < args.size(); ++k)
            if (!standin::sameBits(args[k], before[k]))
                fuzz::broken("a rejected call changed the caller's data",
                             "argument " + std::to_string(k + 1) + "; " + describe(r) + "\n" +
                                 fuzz::summary(args));
        ++stats.rejected;
        return;
    }
    if (nlhs > 1) fuzz::broken("a call that asks for two outputs was accepted", describe(r));
    ++stats.accepted;
    if (!r.printed.empty()) ++stats.selecting;
    if (r.badFrees != 0 || r.reclaimed != 0 || r.frees.size() != r.allocs.size())
        fuzz::broken("an accepted call did not return every block exactly once", describe(r));
    // The responses when asked for: count-by-1 doubles.
    const size_t count = size_t(standin::doubles(args[strokelearn::kOutCount])[0]);
    if (nlhs == 1 && (!r.outputs[0] || standin::classOf(r.outputs[0]) != mxDOUBLE_CLASS ||
                      standin::dimsOf(r.outputs[0]) != std::vector<size_t>{count, 1}))
        fuzz::broken("the responses are not count-by-1 doubles", describe(r));
    if (nlhs == 0 && !r.outputs.empty() && r.outputs[0])
        fuzz::broken("an output was created", describe(r));
    if (slowForBaseline(args)) return;

    std::vector<mxArray *> forBaseline = decodeCall(data, size, nlhs);
    standin::Result b = standin::call(baseline_strokelearn_mexFunction, nlhs, forBaseline);
    if (!b.returned) fuzz::broken("the straightforward pursuit did not return", describe(b));
    if (b.printed != r.printed)
        fuzz::broken("printed lines differ from the straightforward pursuit",
                     "module:\n" + r.printed + "straightforward:\n" + b.printed);
    for (size_t k = 0; k < args.size(); ++k)
        if (!standin::sameBits(args[k], forBaseline[k]))
            fuzz::broken("results differ from the straightforward pursuit",
                         "argument " + std::to_string(k + 1) + ", " +
                             fuzz::firstDifference(args[k], forBaseline[k]) +
                             " (module against straightforward pursuit); the call:\n" +
                             fuzz::summary(args));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    runOne(data, size);
    standin::clearArrays();
    return 0;
}
