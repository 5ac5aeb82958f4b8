// phases.h - the benchmark's timers of the pursuit's phases.
//
// The core names its phases and marks them with PHASE() (core/pursuit_state.h);
// only the benchmark's own build of the module (STROKELEARN_PHASES, see
// CMakeLists.txt) includes this file, which gives PHASE() a timer and keeps
// the figures that bench/strokebench.cpp defines and prints.
#ifndef STROKEBOX_BENCH_PHASES_H
#define STROKEBOX_BENCH_PHASES_H

#include <chrono>
#include <cstdint>

extern "C" double strokelearn_phase_seconds[3];
// Candidates alive after the first scan, and all candidates.
extern "C" long long strokelearn_phase_alive[2];

namespace strokebench {

class PhaseTimer {
  public:
    explicit PhaseTimer(int p) : p_(p), t0_(std::chrono::steady_clock::now()) {}
    ~PhaseTimer() {
        strokelearn_phase_seconds[p_] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }

  private:
    int p_;
    std::chrono::steady_clock::time_point t0_;
};

// Counts the candidates still alive after the first scan of a pursuit state.
template <typename State>
void countAlive(const State &S) {
    strokelearn_phase_alive[0] = strokelearn_phase_alive[1] = 0;
    for (int32_t f = 0; f < S.nFilter; ++f) {
        if (S.candExtentX[f] <= 0 || S.candExtentY[f] <= 0) continue;
        const int64_t n = int64_t(S.candExtentX[f]) * S.candExtentY[f];
        strokelearn_phase_alive[1] += n;
        for (int64_t k = 0; k < n; ++k) strokelearn_phase_alive[0] += S.alive[S.candBase[f] + k];
    }
}

}  // namespace strokebench

#define PHASE(p) ::strokebench::PhaseTimer phaseTimer_(p)
#define PHASE_ALIVE(S) ::strokebench::countAlive(S)

#endif  // STROKEBOX_BENCH_PHASES_H
