// fuzz_sketchscore.cpp - libFuzzer target for the sketchscore module, driven
// through the stand-in host.
//
// An input decodes (front to back, see decodeCall) into a small call that
// keeps every limit - maps with ties, -0 and NaN (as a cell, one array, or a
// stack and kernels for the scorer to filter), elements, placements,
// several templates - and then into up to three mutations, each of an
// argument picked by its kind in the module's layout (sketchscore/layout.h):
// another class, a special scalar, an empty array, a special value inside a
// table or vector, a map of another size or class. The argument count (the
// cell size may be left out) and the number of outputs are decoded too.
//
// Rules checked on every call, besides what the sanitizers catch:
//  - a rejected call raised one of the module's identifiers before allocating
//    anything, created no output and left every argument bit-identical;
//  - a call whose results the stand-in host cannot give (over 1 GiB a block)
//    ended with sketchscore:outOfMemory and gave back every block it took;
//  - an accepted call returned, freed every block it took exactly once and
//    left every argument bit-identical;
//  - an accepted call's score at each placement is its map there, bit for bit;
//  - one thread and the scalar loops give the same bits as three threads and
//    the best vector loops.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "sketchscore/layout.h"
#include "standin.h"

extern "C" void sketchscore_mexFunction(int, mxArray *[], int, const mxArray *[]);

namespace {

using fuzz::Bytes;
using namespace sketchscore;  // the arguments' positions and kinds

struct Dims {
    int nImage, nOrient, nFilter, nIso, sx, sy, nTemplate, nElem, nPlace;
};

double mapValue(fuzz::Lcg &r) {
    const uint32_t u = r.next() % 20;
    if (u == 0) return std::numeric_limits<double>::quiet_NaN();
    if (u == 1) return -0.0;
    if (u < 5) return 1.0;  // ties
    return double(r.next() % 1000) / 100.0;
}

std::vector<mxArray *> decodeCall(Bytes &in, Dims &d) {
    d.nImage = 1 + in.below(3);
    d.nOrient = 1 + in.below(3);
    const int nScaleFilters = in.below(3);
    d.nIso = in.below(3);
    d.nFilter = nScaleFilters * d.nOrient + d.nIso;
    if (d.nFilter == 0) d.nFilter = d.nIso = 1;
    d.sx = 1 + in.below(8);
    d.sy = 1 + in.below(8);
    const int locShift = in.below(3), orientShift = in.below(d.nOrient + 1);
    d.nTemplate = 1 + in.below(3);
    d.nElem = in.below(5);
    std::vector<double> el(size_t(d.nElem) * 4), weights, offsets;
    for (int e = 0; e < d.nElem; ++e) {
        el[size_t(e)] = 1 + in.below(d.nFilter);
        el[size_t(e + d.nElem)] = in.below(9) - 4;
        el[size_t(e + 2 * d.nElem)] = in.below(9) - 4;
        el[size_t(e + 3 * d.nElem)] = 1 + in.below(d.nTemplate);
        weights.push_back(in.below(9) * 0.25 - 1.0);
        offsets.push_back(in.below(5) * 0.5);
    }
    static const double kLevels[] = {0.5, 1, 2, 3};
    const double kind = in.below(2), level = kLevels[in.below(4)];
    d.nPlace = in.below(5);
    std::vector<double> pl(size_t(d.nPlace) * 2);
    for (int k = 0; k < d.nPlace; ++k) {
        pl[size_t(k)] = 1 + in.below(d.sx);
        pl[size_t(k + d.nPlace)] = 1 + in.below(d.sy);
    }
    const bool wantMap = in.below(4) != 0;
    fuzz::Lcg r(uint32_t(in.byte()) | uint32_t(in.byte()) << 8);

    std::vector<mxArray *> a(kArgCount);
    a[kEnergyMap] = standin::newCell(d.nImage, d.nFilter);
    for (int k = 0; k < d.nImage * d.nFilter; ++k) {
        std::vector<double> v(size_t(d.sx * d.sy));
        for (double &x : v) x = mapValue(r);
        standin::setCell(a[kEnergyMap], k, standin::newDouble(d.sx, d.sy, v));
    }
    // The energies' form, from the input's last bytes (an input that ends
    // before them keeps the cell of maps): one double array, or a filtering
    // request {stack, cosKernels, sinKernels, normalize[, divisors]}.
    const int form = in.below(4);
    if (form == 2) {
        std::vector<double> v(size_t(d.sx * d.sy * d.nImage * d.nFilter));
        for (double &x : v) x = mapValue(r);
        a[kEnergyMap] = standin::newDoubleArray({size_t(d.sx), size_t(d.sy), size_t(d.nImage),
                                                 size_t(d.nFilter)}, v);
    } else if (form == 3) {
        std::vector<double> v(size_t(d.sx * d.sy * d.nImage));
        for (double &x : v) x = r.next() % 16 == 0 ? mapValue(r) : double(r.next() % 1000) / 250.0;
        const bool normalize = in.below(2) == 1, divisors = normalize && in.below(3) == 0;
        mxArray *req = standin::newCell(1, divisors ? 5 : 4);
        standin::setCell(req, 0, standin::newDoubleArray({size_t(d.sx), size_t(d.sy), size_t(d.nImage)}, v));
        for (int c = 1; c <= 2; ++c) {
            mxArray *kernels = standin::newCell(1, d.nFilter);
            for (int f = 0; f < d.nFilter; ++f) {
                const int w = 2 * ((f * 7) % 3) + 1;  // the same size for a filter's two kernels
                std::vector<double> k(size_t(w * w));
                for (double &x : k) x = double(int(r.next() % 201) - 100) / 100.0;
                standin::setCell(kernels, f, standin::newDouble(w, w, k));
            }
            standin::setCell(req, c, kernels);
        }
        standin::setCell(req, 3, standin::newScalar(normalize ? 1 : 0));
        if (divisors) {
            std::vector<double> g(size_t(d.nImage));
            for (double &x : g) x = 0.25 + double(r.next() % 16) / 4.0;
            standin::setCell(req, 4, standin::newDouble(d.nImage, 1, g));
        }
        a[kEnergyMap] = req;
    }
    a[kNOrient] = standin::newScalar(d.nOrient);
    a[kNIso] = standin::newScalar(d.nIso);
    a[kLocShift] = standin::newScalar(locShift);
    a[kOrientShift] = standin::newScalar(orientShift);
    a[kElements] = standin::newDouble(d.nElem, kArgTable[kElements].columns, el);
    a[kWeights] = standin::newDouble(d.nElem, 1, weights);
    a[kOffsets] = standin::newDouble(d.nElem, 1, offsets);
    a[kTransform] = standin::newDouble(1, 2, {kind, level});
    a[kPlacements] = standin::newDouble(d.nPlace, kArgTable[kPlacements].columns, pl);
    a[kWantMap] = standin::newScalar(wantMap);
    a[kNTemplate] = standin::newScalar(d.nTemplate);
    // The cells' maxima in the map's place now and then (refused with the map).
    a[kCellSize] = standin::newScalar(in.below(4) == 3 ? 1 + in.below(4) : 0);
    return a;
}

// One mutation of the argument k, by its kind.
void mutate(Bytes &in, std::vector<mxArray *> &a, const Dims &d) {
    const int k = in.below(kArgCount);
    const ArgKind kind = kArgTable[k].kind;
    switch (in.below(5)) {
        case 0: {
            const mxClassID cls = fuzz::kClasses[in.below(12)];
            a[size_t(k)] = standin::newOfClass(cls, 1, 1,
                                               cls != mxCELL_CLASS && cls != mxSTRUCT_CLASS && in.below(2));
            return;
        }
        case 1: a[size_t(k)] = standin::newScalar(in.special()); return;
        case 2: a[size_t(k)] = standin::newDouble(in.below(2), 0); return;
        case 3: {
            // A special value inside a table, a vector or a scalar.
            if (kind == ARGKIND_MAPS) break;
            mxArray *x = standin::clone(a[size_t(k)]);
            const size_t n = standin::rows(x) * standin::cols(x);
            if (n > 0 && standin::classOf(x) == mxDOUBLE_CLASS)
                standin::doubles(x)[size_t(in.below(int(n)))] = in.special();
            a[size_t(k)] = x;
            return;
        }
        default: break;
    }
    // A map of another size or class, or a table of another width.
    if (kind == ARGKIND_MAPS) {
        const mxArray *maps = a[kEnergyMap];  // an earlier mutation may have replaced it
        if (standin::classOf(maps) != mxCELL_CLASS ||
            mxGetNumberOfElements(maps) != size_t(d.nImage * d.nFilter))
            return;
        mxArray *c = standin::clone(maps);
        const int e = in.below(d.nImage * d.nFilter);
        standin::setCell(c, e, in.below(2) ? standin::newSingle(d.sx, d.sy)
                                           : standin::newDouble(d.sx + 1, d.sy));
        a[kEnergyMap] = c;
    } else if (kind == ARGKIND_TABLE) {
        a[size_t(k)] = standin::newDouble(1, kArgTable[k].columns + 1);
    } else if (kind == ARGKIND_PER_ELEMENT) {
        a[size_t(k)] = standin::newDouble(d.nElem + 1, 1);
    }
}

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

standin::Result callWith(const char *threads, const char *simd, int nlhs,
                         const std::vector<mxArray *> &args) {
    setenv("OMP_NUM_THREADS", threads, 1);
    setenv("STROKEBOX_SIMD", simd, 1);
    standin::Result r = standin::call(sketchscore_mexFunction, nlhs, args);
    unsetenv("OMP_NUM_THREADS");
    unsetenv("STROKEBOX_SIMD");
    return r;
}

void runOne(const uint8_t *data, size_t size) {
    Bytes in(data, size);
    const uint8_t countSel = in.byte();
    const int nlhs = in.below(kOutCount + 2);
    Dims d;
    std::vector<mxArray *> args = decodeCall(in, d);
    const int nMut = in.below(4);
    for (int m = 0; m < nMut; ++m) mutate(in, args, d);
    if (countSel >= 250) args.resize(size_t(countSel - 250) * 2 + 1, nullptr);
    for (mxArray *&x : args)
        if (!x) x = standin::newScalar(1);

    const std::vector<mxArray *> before = fuzz::cloneAll(args);
    const standin::Result r = callWith("3", "avx", nlhs, args);
    for (size_t k = 0; k < args.size(); ++k)
        if (!standin::sameBits(args[k], before[k]))
            fuzz::broken("the call changed an argument",
                         "argument " + std::to_string(k + 1) + "\n" + fuzz::summary(args));
    if (r.allocFailed) fuzz::broken("an allocation failed", r.errorText);
    if (r.errored && r.errorId == "sketchscore:outOfMemory") {
        // Results larger than the stand-in host gives (1 GiB a block): the
        // call must end cleanly, every block it took given back.
        if (r.badFrees != 0 || r.reclaimed != 0)
            fuzz::broken("a call refused for memory did not give its blocks back", r.errorText);
        return;
    }
    if (r.errored) {
        if (r.errorId != "sketchscore:badArgument" && r.errorId != "sketchscore:badArgumentCount")
            fuzz::broken("unexpected error identifier",
                         r.errorId + ": " + r.errorText + "\n" + fuzz::summary(args));
        if (!r.allocs.empty()) fuzz::broken("a rejected call allocated", r.errorText);
        if (r.creates != 0) fuzz::broken("a rejected call created an output", r.errorText);
        return;
    }
    if (!r.returned) fuzz::broken("the call neither returned nor raised an error", "");
    if (r.badFrees != 0 || r.reclaimed != 0 || r.frees.size() != r.allocs.size())
        fuzz::broken("blocks not freed exactly once", fuzz::summary(args));

    // The map of image i and template t at (x, y), and the score there.
    const int nOut = nlhs < 1 ? 1 : nlhs;
    const bool wantMap = mxGetScalar(args[kWantMap]) == 1;
    if (wantMap && nOut > kOutScore) {
        const double *map = standin::doubles(r.outputs[kOutMap]);
        const double *score = standin::doubles(r.outputs[kOutScore]);
        // The sizes as the accepted call has them (a mutation may have changed them).
        const mxArray *plArg = args[kPlacements];
        const double *pl = standin::doubles(plArg);
        const size_t K = mxGetNumberOfElements(plArg) ? standin::rows(plArg) : 0;
        // The energies as a cell of maps, or (a mutation's double array) as
        // one sx-by-sy-by-nImage-by-nFilter array.
        const mxArray *energy = args[kEnergyMap];
        const bool request = standin::classOf(energy) == mxCELL_CLASS &&
                             mxGetNumberOfElements(energy) >= 4 && mxGetNumberOfElements(energy) <= 5 &&
                             standin::classOf(standin::cell(energy, 1)) == mxCELL_CLASS;
        if (request) energy = standin::cell(energy, 0);  // the stack's sizes
        const bool inCells = standin::classOf(energy) == mxCELL_CLASS;
        const std::vector<size_t> dims = standin::dimsOf(energy);
        const size_t nImage = inCells ? standin::rows(energy) : (dims.size() > 2 ? dims[2] : 1);
        const size_t nTemplate = size_t(mxGetScalar(args[kNTemplate]));
        const size_t sx = inCells ? standin::rows(standin::cell(energy, 0)) : dims[0];
        const size_t area = sx * (inCells ? standin::cols(standin::cell(energy, 0)) : dims[1]);
        for (size_t t = 0; t < nTemplate; ++t)
            for (size_t i = 0; i < nImage; ++i)
                for (size_t k = 0; k < K; ++k) {
                    const size_t x = size_t(pl[k]) - 1, y = size_t(pl[k + K]) - 1;
                    const double m = map[x + sx * y + area * (i + nImage * t)];
                    if (!sameBits(m, score[k + K * (i + nImage * t)]))
                        fuzz::broken("a placement's score is not its map there", fuzz::summary(args));
                }
    }

    const standin::Result one = callWith("1", "scalar", nlhs, args);
    if (!one.returned || one.outputs.size() != r.outputs.size())
        fuzz::broken("one thread did not return as three did", one.errorText);
    for (size_t o = 0; o < r.outputs.size(); ++o)
        if (!r.outputs[o] || !one.outputs[o] || !standin::sameBits(r.outputs[o], one.outputs[o]))
            fuzz::broken("one thread and the scalar loops differ from three and the vector loops",
                         "output " + std::to_string(o + 1) + ": " +
                             fuzz::firstDifference(r.outputs[o], one.outputs[o]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    runOne(data, size);
    standin::clearArrays();
    return 0;
}
