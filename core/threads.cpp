// threads.cpp - the thread count of a call (see threads.h).
#include "core/threads.h"

#include <cstdlib>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

namespace strokecore {

int threadsFor(const char *ompNumThreads, int processors) {
    const int fallback = processors < 1 ? 1 : (processors < kDefaultThreads ? processors
                                                                           : kDefaultThreads);
    if (!ompNumThreads) return fallback;
    const char *p = ompNumThreads;
    while (*p == ' ' || *p == '\t') ++p;
    long n = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        if (n > kMaxThreads) n = kMaxThreads + 1;  // no overflow on long inputs
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (p == digits || (*p != '\0' && *p != ',') || n < 1) return fallback;
    return n > kMaxThreads ? kMaxThreads : int(n);
}

int threadsForCall() {
    int processors = int(std::thread::hardware_concurrency());
#if defined(__linux__)
    // The processors this process may run on (a batch job's share).
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
#endif
    return threadsFor(std::getenv("OMP_NUM_THREADS"), processors);
}

}  // namespace strokecore
