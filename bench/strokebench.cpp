// strokebench - the shipped pursuit against the straightforward one.
//
//   strokebench [--repeats N] [--csv FILE] [--quick] [--no-large]
//               [--phases-only] [--phase-threads N] [--workload small|reference|large]
//               [--one-thread [--threads N]]
//
// 1. The thread table: on a small workload (20 images of 100x100, the front
//    end's default bank: two scales of 16 orientations, half sizes 5 and 7,
//    locShift 3, orientShift 1, 40 elements), the reference workload (20
//    images of 128x128, three scales of 8 orientations plus two position-only
//    filters, half sizes 5, 8 and 11, locShift 3, orientShift 1, 60 elements)
//    and a large one (80 images of 256x256, the reference bank), the shipped call on 1, 2, 4 and 8
//    threads and the straightforward one, alternating, medians of N runs
//    (the large straightforward call once); each time as a speedup over one
//    thread and over the straightforward call, and as a multiple of the
//    memory-streaming bound of the call's unavoidable traffic, the bandwidth
//    measured in the same run on as many threads. Every result is checked
//    bit for bit against the straightforward call's.
// 2. Page faults of the large call on one thread, first and later.
// 3. Where the shipped call spends its time (one thread), and a scaling
//    table of the shipped call on one thread as the number of images, the
//    image size, locShift and the number of elements grow (written to FILE
//    as CSV for the plot).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <thread>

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
    long faults;  // minor page faults during the call
    standin::Result result;
    std::vector<mxArray *> args;
};

long minorFaults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Processor time of this process so far, user and system.
double cpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A run on its own copy of the inputs (clones, or the inputs themselves when
// own is set: they are then written).
Run timed(standin::Entry fn, const std::vector<mxArray *> &inputs, bool own = false) {
    Run run;
    if (own)
        run.args = inputs;
    else
        for (mxArray *a : inputs) run.args.push_back(standin::clone(a));
    const long f0 = minorFaults();
    auto t0 = std::chrono::steady_clock::now();
    run.result = standin::call(fn, 0, run.args);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.faults = minorFaults() - f0;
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

// A fingerprint of everything a call wrote and printed, so that results can
// be compared after their arrays are gone.
uint64_t fingerprint(const Run &run) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void *p, size_t n) {
        const unsigned char *c = static_cast<const unsigned char *>(p);
        for (size_t k = 0; k < n; ++k) h = (h ^ c[k]) * 1099511628211ull;
    };
    mix(run.result.printed.data(), run.result.printed.size());
    std::vector<const mxArray *> todo;
    for (int k : strokecase::writtenArgs()) todo.push_back(run.args[k]);
    while (!todo.empty()) {
        const mxArray *a = todo.back();
        todo.pop_back();
        if (standin::classOf(a) == mxCELL_CLASS) {
            for (int k = int(standin::rows(a) * standin::cols(a)) - 1; k >= 0; --k)
                todo.push_back(standin::cell(a, k));
        } else {
            mix(standin::doubles(a), standin::rows(a) * standin::cols(a) * sizeof(double));
        }
    }
    return h;
}

void setThreads(int t) { setenv("OMP_NUM_THREADS", std::to_string(t).c_str(), 1); }

// Bytes per second that t threads move through memory, each streaming
// a[i] = a[i] + b[i] over its own slice of two arrays far bigger than any
// cache (two reads and one write of 8 bytes per element); the best of three.
double streamBandwidth(int t) {
    const size_t n = size_t(32) << 20;  // 256 MB per array
    static std::vector<double> a, b;
    if (a.empty()) {
        a.assign(n, 1.0);
        b.assign(n, 1e-9);
    }
    double best = 0.0;
    for (int rep = 0; rep < 3; ++rep) {
        std::vector<std::thread> pool;
        auto t0 = std::chrono::steady_clock::now();
        for (int w = 0; w < t; ++w)
            pool.emplace_back([&, w] {
                const size_t lo = n * size_t(w) / size_t(t), hi = n * size_t(w + 1) / size_t(t);
                double *pa = a.data();
                const double *pb = b.data();
                for (size_t i = lo; i < hi; ++i) pa[i] = pa[i] + pb[i];
            });
        for (std::thread &th : pool) th.join();
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, 3.0 * 8.0 * double(n) / sec);
    }
    return best;
}

int roundedHalf(double v) { return int(std::floor(v + 0.5)); }

// The traffic no implementation can avoid: the build reads every energy map
// and writes every local maximum once; each selection reads and writes the
// cosine, sine and energy maps of every image and filter inside the squares
// explaining away changes (of the selected filter; the images' own instances
// lie nearby), reads the four pair kernels of each filter once, and writes
// the local maxima of every image in the refresh windows.
double unavoidableBytes(const strokecase::Params &p, const Run &run) {
    const int nF = p.nFilter(), L = p.locShift;
    std::vector<int> h(nF);
    for (int f = 0; f < nF; ++f) h[f] = roundedHalf(p.halfSize[f]);
    double bytes = double(p.nImage) * nF * p.sx * p.sy * 8.0;
    for (int f = 0; f < nF; ++f) {
        const double nx = p.sx - 2 * (L + h[f]), ny = p.sy - 2 * (L + h[f]);
        if (nx > 0 && ny > 0) bytes += double(p.nImage) * nx * ny * 8.0;
    }
    const int count = int(standin::doubles(run.args[strokelearn::kOutCount])[0]);
    auto clipped = [](int c, int a, int lo, int hi) {
        return std::max(0, std::min(hi, c + a) - std::max(lo, c - a) + 1);
    };
    for (int n = 0; n < count; ++n) {
        const int fs = int(standin::doubles(run.args[strokelearn::kOutFilter])[n]) - 1;
        const int x = int(standin::doubles(run.args[strokelearn::kOutX])[n]);
        const int y = int(standin::doubles(run.args[strokelearn::kOutY])[n]);
        for (int f = 0; f < nF; ++f) {
            const int a = h[f] + h[fs];
            const double area = double(clipped(x, a, 1, p.sx)) * clipped(y, a, 1, p.sy);
            bytes += area * (6.0 * 8.0 * p.nImage + 4.0 * 8.0);
            const int lo = L + h[f] + 1, R = L + h[f] + h[fs];
            const double window = double(clipped(x, R, lo, p.sx - L - h[f])) *
                                  clipped(y, R, lo, p.sy - L - h[f]);
            bytes += window * 8.0 * p.nImage;
        }
    }
    return bytes;
}

strokecase::Params large() {
    strokecase::Params p = reference();
    p.nImage = 80;
    p.sx = p.sy = 256;
    return p;
}

// A small call, where waking threads and handing out work weigh most, with
// the front end's default bank: two scales of 16 orientations, half sizes 5
// and 7, no position-only filter, 40 elements.
strokecase::Params small() {
    strokecase::Params p = reference();
    p.sx = p.sy = 100;
    p.nOrient = 16;
    p.nScaleFilters = 2;
    p.nIso = 0;
    p.halfSize.clear();
    for (double h : {5.0, 7.0})
        for (int o = 0; o < p.nOrient; ++o) p.halfSize.push_back(h);
    p.maxElements = 40;
    return p;
}

// The thread table of one workload. Each round runs the straightforward call
// (when asked) and the shipped one on every thread count, the order of the
// counts turned by one from round to round; every run gets fresh inputs.
void threadTable(const char *name, const strokecase::Params &p, int repeats, int baseRuns) {
    const int counts[] = {1, 2, 4, 8};
    const int nCounts = 4;
    std::printf("\n%s workload: %d images of %dx%d, %d filters, locShift %d, orientShift %d, "
                "%g elements; %u processors\n",
                name, p.nImage, p.sx, p.sy, p.nFilter(), p.locShift, p.orientShift, p.maxElements,
                std::thread::hardware_concurrency());
    std::fflush(stdout);
    std::vector<double> tBase, t[nCounts];
    uint64_t want = 0;
    bool haveWant = false, same = true;
    double traffic = 0.0;
    int selected = 0;
    for (int k = 0; k < std::max(repeats, baseRuns); ++k) {
        if (k < baseRuns) {
            standin::clearArrays();
            Run b = timed(baseline_strokelearn_mexFunction, workload(p, 7), true);
            tBase.push_back(b.seconds);
            want = fingerprint(b);
            haveWant = true;
            std::printf("  straightforward: %.3f s\n", b.seconds);
            std::fflush(stdout);
        }
        if (k >= repeats) continue;
        for (int c = 0; c < nCounts; ++c) {
            const int which = (c + k) % nCounts;
            standin::clearArrays();
            setThreads(counts[which]);
            Run s = timed(strokelearn_mexFunction, workload(p, 7), true);
            t[which].push_back(s.seconds);
            const uint64_t got = fingerprint(s);
            if (!haveWant) {
                want = got;
                haveWant = true;
            }
            same = same && got == want;
            traffic = unavoidableBytes(p, s);
            selected = int(standin::doubles(s.args[strokelearn::kOutCount])[0]);
        }
    }
    standin::clearArrays();
    unsetenv("OMP_NUM_THREADS");
    const double base = tBase.empty() ? 0.0 : median(tBase), one = median(t[0]);
    std::printf("  %d elements selected; results %s\n", selected,
                same ? (baseRuns ? "identical bit for bit to the straightforward call's in every run"
                                 : "identical bit for bit on every thread count")
                     : "DIFFER");
    std::printf("  unavoidable traffic %.0f MB\n", traffic / 1048576.0);
    std::printf("  %-16s %9s %11s %17s %12s %14s\n", "threads", "median", "vs 1 thread",
                "vs straightforward", "x bound", "bandwidth");
    if (base > 0)
        std::printf("  %-16s %8.3fs %11s %17s\n", "straightforward", base, "", "1.0x");
    for (int c = 0; c < nCounts; ++c) {
        const double m = median(t[c]), bw = streamBandwidth(counts[c]);
        char vsBase[32] = "-";
        if (base > 0) std::snprintf(vsBase, sizeof vsBase, "%.1fx", base / m);
        std::printf("  %-16d %8.3fs %10.2fx %17s %11.1fx %10.1f GB/s\n", counts[c], m, one / m,
                    vsBase, m / (traffic / bw), bw / 1e9);
    }
    std::fflush(stdout);
    if (!same) std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    int repeats = 5;  // the machines are shared: medians of five
    bool quick = false, withLarge = true, tables = true, oneThread = false;
    int phaseThreads = 1, oneThreads = 1;
    std::string csv, workloadName = "reference";
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--repeats") && k + 1 < argc) repeats = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--csv") && k + 1 < argc) csv = argv[++k];
        else if (!std::strcmp(argv[k], "--quick")) quick = true;
        else if (!std::strcmp(argv[k], "--no-large")) withLarge = false;
        else if (!std::strcmp(argv[k], "--phases-only")) tables = false;
        else if (!std::strcmp(argv[k], "--one-thread")) oneThread = true;
        else if (!std::strcmp(argv[k], "--threads") && k + 1 < argc)
            oneThreads = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--workload") && k + 1 < argc)
            workloadName = argv[++k];
        else if (!std::strcmp(argv[k], "--phase-threads") && k + 1 < argc)
            phaseThreads = std::atoi(argv[++k]);
        else {
            std::fprintf(stderr,
                         "usage: strokebench [--repeats N] [--csv FILE] [--quick] [--no-large]\n"
                         "                   [--phases-only] [--phase-threads N]\n"
                         "                   [--one-thread [--threads N] [--workload NAME]]\n"
                         "  --one-thread  only the shipped call, on one thread (or N), on the\n"
                         "                reference workload (or NAME: small, reference, large)\n"
                         "  --phases-only only the split of one call (also by --workload NAME)\n");
            return 2;
        }
    }
    repeats = std::max(1, repeats);

    const strokecase::Params ref = reference();
    const strokecase::Params one = workloadName == "small" ? small()
                                   : workloadName == "large" ? large() : ref;
    if (oneThread) {
        // Only the shipped call on one thread (or --threads) on one workload,
        // for comparing builds run alternately and for profilers.
        setThreads(std::max(1, oneThreads));
        std::vector<double> t;
        for (int k = 0; k < repeats; ++k) {
            standin::clearArrays();
            std::vector<mxArray *> in = workload(one, 7);
            const double cpu0 = cpuSeconds();
            Run s = timed(strokelearn_mexFunction, in, true);
            const double cpu = cpuSeconds() - cpu0;
            t.push_back(s.seconds);
            std::printf("%d thread%s: %.4f s, %.4f s of processor time, %ld page faults, "
                        "fingerprint %016llx\n",
                        std::max(1, oneThreads), oneThreads > 1 ? "s" : "", s.seconds, cpu,
                        s.faults, (unsigned long long)fingerprint(s));
        }
        std::printf("median of %d: %.4f s\n", repeats, median(t));
        return 0;
    }
    if (tables) threadTable("small", small(), repeats, repeats);
    if (tables) threadTable("reference", ref, repeats, repeats);
    if (tables && withLarge) {
        const strokecase::Params big = large();
        threadTable("large", big, std::max(1, (repeats + 1) / 2), quick ? 0 : 1);
        // Page faults of a call on one thread: the first of the process, and
        // one after it, whose scratch the allocator hands back already mapped.
        setThreads(1);
        for (int k = 0; k < 2; ++k) {
            standin::clearArrays();
            Run s = timed(strokelearn_mexFunction, workload(big, 7), true);
            std::printf("  one thread, %s call: %.3f s, %ld page faults, %.0f MB scratch\n",
                        k ? "a later" : "the first", s.seconds, s.faults,
                        s.result.peakBytes / 1048576.0);
        }
        unsetenv("OMP_NUM_THREADS");
        standin::clearArrays();
    }

    setThreads(phaseThreads);
    std::vector<mxArray *> inputs = workload(one, 7);
    // The second of two runs: the first one meets the process's fresh heap.
    Run phased;
    for (int k = 0; k < 2; ++k) {
        std::memset(strokelearn_phase_seconds, 0, sizeof strokelearn_phase_seconds);
        phased = timed(strokelearn_phases_mexFunction, inputs);
    }
    const char *names[] = {"building the maps", "scans (scores, window sums, best)",
                           "drawing, explaining away, refreshing"};
    std::printf("\nshipped call on %d thread%s, %s workload, split (one instrumented run, %.3f s):\n",
                phaseThreads, phaseThreads == 1 ? "" : "s", workloadName.c_str(), phased.seconds);
    for (int p = 0; p < strokecore::PHASE_COUNT; ++p)
        std::printf("  %-38s %7.3f s  %5.1f%%\n", names[p], strokelearn_phase_seconds[p],
                    100.0 * strokelearn_phase_seconds[p] / phased.seconds);
    std::printf("  candidates alive after the first scan: %lld of %lld\n",
                strokelearn_phase_alive[0], strokelearn_phase_alive[1]);
    std::printf("  peak scratch memory: %.1f MB\n", phased.result.peakBytes / 1048576.0);
    standin::clearArrays();
    if (!tables) return 0;
    setThreads(1);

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
    std::printf("\nscaling (shipped on one thread, median of %d; straightforward once where shown)\n",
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
