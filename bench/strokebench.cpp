// strokebench - the shipped pursuit against the straightforward one.
//
//   strokebench [--repeats N] [--csv FILE] [--quick]
//
// Times both, alternating, on the reference workload (20 images of 128x128,
// three scales of 8 orientations plus two position-only filters, half sizes 5,
// 8 and 11, locShift 3, orientShift 1, 60 elements), checks that they agree bit
// for bit, and prints the medians, their ratio, peak scratch memory and where
// the shipped call spends its time. Then a scaling table of the shipped call as
// the number of images, the image size, locShift and the number of elements
// grow (written to FILE as CSV for the plot).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/pursuit_state.h"
#include "random_case.h"

extern "C" {
void strokelearn_phases_mexFunction(int, mxArray *[], int, const mxArray *[]);
double strokelearn_phase_seconds[strokecore::PHASE_COUNT];
long long strokelearn_phase_alive[2];
}

namespace {

struct Run {
    double seconds;
    standin::Result result;
    std::vector<mxArray *> args;
};

Run timed(standin::Entry fn, const std::vector<mxArray *> &inputs) {
    Run run;
    for (mxArray *a : inputs) run.args.push_back(standin::clone(a));
    auto t0 = std::chrono::steady_clock::now();
    run.result = standin::call(fn, 0, run.args);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!run.result.returned) {
        std::fprintf(stderr, "call failed: %s\n", run.result.errorText.c_str());
        std::exit(1);
    }
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

strokecase::Params reference() {
    strokecase::Params p;
    p.nImage = 20;
    p.nOrient = 8;
    p.nScaleFilters = 3;
    p.nIso = 2;
    p.locShift = 3;
    p.orientShift = 1;
    p.sx = p.sy = 128;
    p.halfSize.clear();
    const double scaleHalf[] = {5, 8, 11};
    for (double h : scaleHalf)
        for (int o = 0; o < p.nOrient; ++o) p.halfSize.push_back(h);
    p.halfSize.push_back(5);
    p.halfSize.push_back(8);
    p.maxElements = 60;
    // About two in five candidates fall below it in the first scan.
    p.threshold = 1.5;
    p.style = 0;
    return p;
}

std::vector<mxArray *> workload(const strokecase::Params &p, uint64_t seed) {
    strokecase::Rng r(seed);
    return strokecase::build(p, r);
}

bool sameResults(const Run &a, const Run &b) {
    if (a.result.printed != b.result.printed) return false;
    for (int k : strokecase::writtenArgs())
        if (!standin::sameBits(a.args[k], b.args[k])) return false;
    return true;
}

void freeArgs(Run &run) { run.args.clear(); }

}  // namespace

int main(int argc, char **argv) {
    int repeats = 5;  // the machines are shared: medians of five
    bool quick = false;
    std::string csv;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--repeats") && k + 1 < argc) repeats = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--csv") && k + 1 < argc) csv = argv[++k];
        else if (!std::strcmp(argv[k], "--quick")) quick = true;
        else {
            std::fprintf(stderr, "usage: strokebench [--repeats N] [--csv FILE] [--quick]\n");
            return 2;
        }
    }

    const strokecase::Params ref = reference();
    std::vector<mxArray *> inputs = workload(ref, 7);
    std::vector<double> tBase, tShip;
    size_t peakBase = 0, peakShip = 0;
    int selected = 0;
    std::printf("reference workload: %d images of %dx%d, %d filters, locShift %d, "
                "orientShift %d, %g elements\n",
                ref.nImage, ref.sx, ref.sy, ref.nFilter(), ref.locShift, ref.orientShift,
                ref.maxElements);
    for (int k = 0; k < repeats; ++k) {
        Run b = timed(baseline_strokelearn_mexFunction, inputs);
        Run s = timed(strokelearn_mexFunction, inputs);
        if (!sameResults(b, s)) {
            std::printf("MISMATCH: the shipped call differs from the straightforward one\n");
            return 1;
        }
        tBase.push_back(b.seconds);
        tShip.push_back(s.seconds);
        peakBase = b.result.peakBytes;
        peakShip = s.result.peakBytes;
        selected = int(standin::doubles(s.args[strokecase::A_OUT_COUNT])[0]);
        std::printf("  run %d: straightforward %.3f s, shipped %.3f s\n", k + 1, b.seconds,
                    s.seconds);
        std::fflush(stdout);
    }
    const double mb = median(tBase), ms = median(tShip);
    std::printf("elements selected: %d (identical results in every run)\n", selected);
    std::printf("median straightforward: %.3f s\n", mb);
    std::printf("median shipped:         %.3f s\n", ms);
    std::printf("ratio:                  %.1fx\n", mb / ms);
    std::printf("peak scratch memory:    straightforward %.1f MB, shipped %.1f MB\n",
                peakBase / 1048576.0, peakShip / 1048576.0);

    std::memset(strokelearn_phase_seconds, 0, sizeof strokelearn_phase_seconds);
    Run phased = timed(strokelearn_phases_mexFunction, inputs);
    const char *names[] = {"building the maps", "scans (scores, window sums, best)",
                           "drawing, explaining away, refreshing"};
    std::printf("shipped call, split (one instrumented run, %.3f s):\n", phased.seconds);
    for (int p = 0; p < strokecore::PHASE_COUNT; ++p)
        std::printf("  %-32s %7.3f s  %5.1f%%\n", names[p], strokelearn_phase_seconds[p],
                    100.0 * strokelearn_phase_seconds[p] / phased.seconds);
    std::printf("  candidates alive after the first scan: %lld of %lld\n",
                strokelearn_phase_alive[0], strokelearn_phase_alive[1]);
    freeArgs(phased);
    standin::clearArrays();

    // Scaling: one parameter at a time away from the reference.
    struct Row { const char *what; double value; strokecase::Params p; };
    std::vector<Row> rows;
    for (int n : {5, 10, 20, 40}) {
        Row r{"images", double(n), ref};
        r.p.nImage = n;
        rows.push_back(r);
    }
    for (int s : {64, 128, 192, 256}) {
        Row r{"image size", double(s), ref};
        r.p.sx = r.p.sy = s;
        rows.push_back(r);
    }
    for (int l : {1, 3, 5, 7}) {
        Row r{"locShift", double(l), ref};
        r.p.locShift = l;
        rows.push_back(r);
    }
    for (double t : {1.5, 1.6, 1.7}) {
        Row r{"threshold", t, ref};
        r.p.threshold = t;
        rows.push_back(r);
    }
    for (int e : {15, 30, 60, 120}) {
        Row r{"elements", double(e), ref};
        r.p.maxElements = e;
        r.p.threshold = 0.0;  // let every requested element be selected
        rows.push_back(r);
    }
    FILE *out = csv.empty() ? nullptr : std::fopen(csv.c_str(), "w");
    if (out) std::fprintf(out, "parameter,value,seconds,straightforward_seconds\n");
    std::printf("\nscaling (shipped, median of %d; straightforward once where shown)\n",
                quick ? 1 : 3);
    std::printf("  %-12s %6s %10s %16s %6s\n", "parameter", "value", "shipped", "straightforward",
                "ratio");
    for (const Row &r : rows) {
        std::vector<mxArray *> in = workload(r.p, 11);
        std::vector<double> t;
        for (int k = 0; k < (quick ? 1 : 3); ++k) {
            Run s = timed(strokelearn_mexFunction, in);
            t.push_back(s.seconds);
        }
        double ts = median(t), tb = 0.0;
        // The straightforward call is timed on the smaller rows only: the
        // large ones would take minutes.
        const bool withBase = !quick && r.p.nImage * r.p.sx * r.p.sy <= 20 * 128 * 128 &&
                              r.p.maxElements <= 60 && r.p.locShift <= 3;
        if (withBase) tb = timed(baseline_strokelearn_mexFunction, in).seconds;
        if (withBase)
            std::printf("  %-12s %6g %9.3fs %15.3fs %5.1fx\n", r.what, r.value, ts, tb, tb / ts);
        else
            std::printf("  %-12s %6g %9.3fs %16s %6s\n", r.what, r.value, ts, "-", "-");
        std::fflush(stdout);
        if (out) std::fprintf(out, "%s,%g,%.6f,%.6f\n", r.what, r.value, ts, tb);
        standin::clearArrays();
    }
    if (out) std::fclose(out);
    return 0;
}
