// glue.h - what every module's entry shares between the host (mexhost.h) and
// the core: the verdict of its argument checks, the predicates they test, the
// core's Host filled with the host's functions, the call's thread count and
// vector level, and running work on the core's threads. Header-only, so a
// module takes what it uses and links nothing more for it.
#ifndef STROKEGLUE_GLUE_H
#define STROKEGLUE_GLUE_H

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "mexhost.h"
#include "core/host.h"
#include "core/kernels.h"
#include "core/threads.h"
#include "core/workers.h"

#if defined(__GNUC__)
#define STROKEGLUE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define STROKEGLUE_PRINTF(f, a)
#endif

namespace strokeglue {

// ---- argument checks -------------------------------------------------------

// What the checks of a call concluded: no id means the call may go ahead.
// The host error does not return (a host may unwind the call without running
// C++ destructors), so checks write their verdict here, let everything that
// owns memory go, and only then raise it.
struct Verdict {
    const char *id = nullptr;
    char text[768] = "";
};

// Fills v with id and the formatted message; false, for `return reject(...)`.
STROKEGLUE_PRINTF(3, 4)
inline bool reject(Verdict &v, const char *id, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(v.text, sizeof v.text, fmt, ap);
    va_end(ap);
    v.id = id;
    return false;
}

// Raises the verdict's error when it has one.
inline void raiseIfRejected(const Verdict &v) {
    if (v.id) mexErrMsgIdAndTxt(v.id, "%s", v.text);
}

inline bool isRealDouble(const mxArray *a) {
    return a && mxGetClassID(a) == mxDOUBLE_CLASS && !mxIsComplex(a) && !mxIsSparse(a);
}

// The numeric classes and logical: those whose value a host can give.
inline bool isNumericClass(mxClassID c) {
    switch (c) {
        case mxLOGICAL_CLASS: case mxDOUBLE_CLASS: case mxSINGLE_CLASS:
        case mxINT8_CLASS: case mxUINT8_CLASS: case mxINT16_CLASS: case mxUINT16_CLASS:
        case mxINT32_CLASS: case mxUINT32_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS:
            return true;
        default:
            return false;
    }
}

// A finite whole number in lo..hi.
inline bool isWholeIn(double v, double lo, double hi) {
    return std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi;
}

// A real double scalar holding a whole number in lo..hi.
inline bool isWholeScalar(const mxArray *a, double lo, double hi) {
    return isRealDouble(a) && mxGetNumberOfElements(a) == 1 && isWholeIn(*mxGetPr(a), lo, hi);
}

// A number as text that reads back as the same double: "%g" would print
// 2147483648 as 2.14748e+09 and hide the very value a caller must change.
// Used as numberText(x).text within one message.
struct NumberText {
    char text[32];
};
inline NumberText numberText(double x) {
    NumberText n;
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(n.text, sizeof n.text, "%.*g", digits, x);
        if (!std::isfinite(x) || std::strtod(n.text, nullptr) == x) break;
    }
    return n;
}

// ---- the core's Host -------------------------------------------------------

// A host that cannot supply a block either returns null or ends the call with
// its own error, which carries no identifier (Octave's does not); that error
// is caught here and the block comes back null, so the caller ends the call
// with <module>:outOfMemory either way. The context is the module's name.
inline void *hostCalloc(void *, size_t n, size_t size) {
    try {
        return mxCalloc(n, size);
    } catch (...) {
        return nullptr;
    }
}
// For blocks the core writes in full before reading them: a real host's
// mxMalloc leaves them unzeroed (the stand-in host of the tests has only
// mxCalloc).
inline void *hostMalloc(void *context, size_t n, size_t size) {
#if defined(STANDIN_HOST)
    return hostCalloc(context, n, size);
#else
    (void)context;
    if (size != 0 && n > size_t(-1) / size) return nullptr;
    try {
        return mxMalloc(n * size > 0 ? n * size : 1);
    } catch (...) {
        return nullptr;
    }
#endif
}
// The same for an array: null when the host cannot make it, whether it
// returns null or ends the call with its own error.
inline mxArray *hostArray(size_t ndim, const mwSize *dims, mxClassID type) {
    try {
        return mxCreateNumericArray(mwSize(ndim), dims, type, mxREAL);
    } catch (...) {
        return nullptr;
    }
}
// Straight from mxCalloc: a host that cannot supply a block ends the call
// with its own error (sketchfilter's blocks so far).
inline void *hostCallocUncaught(void *, size_t n, size_t size) { return mxCalloc(n, size); }
inline void hostFree(void *, void *block) { mxFree(block); }
inline void hostPrint(void *, const char *text) { mexPrintf("%s", text); }
// Ends the call with the id <module>:<reason>.
inline void hostFail(void *context, const char *reason, const char *text) {
    char id[64];
    std::snprintf(id, sizeof id, "%s:%s", static_cast<const char *>(context), reason);
    mexErrMsgIdAndTxt(id, "%s", text);
}

// The Host of a module: zero-filled blocks, and errors named for the module.
constexpr strokecore::Host hostFor(const char *module) {
    return {hostCalloc, hostFree, hostPrint, hostFail, const_cast<char *>(module)};
}
// The same with the host's own error when it cannot supply a block.
constexpr strokecore::Host uncaughtHostFor(const char *module) {
    return {hostCallocUncaught, hostFree, hostPrint, hostFail, const_cast<char *>(module)};
}
// The same with blocks that are not zeroed (mxMalloc on a real host).
constexpr strokecore::Host fillHostFor(const char *module) {
    return {hostMalloc, hostFree, hostPrint, hostFail, const_cast<char *>(module)};
}

// ---- threads and vector level ----------------------------------------------

// The threads of a call starting now (OMP_NUM_THREADS, core/threads.h).
inline int callThreads() { return strokecore::threadsForCall(); }

// The threads and vector loops of a call starting now: OMP_NUM_THREADS and
// STROKEBOX_SIMD, read again at every call (core/threads.h, core/kernels.h).
struct CallSettings {
    int threads;
    const strokecore::Kernels *kernels;
};
inline CallSettings callSettings() { return {callThreads(), &strokecore::kernelsForCall()}; }

// Has job(task, worker) called once for every task 0..tasks - 1 on at most
// `threads` threads (the calling one is worker 0; workers are numbered below
// min(threads, tasks)), on a WorkerPool of the core made for this run, and
// returns when all are done. The pool lives at `place` when given (at least
// sizeof(strokecore::WorkerPool) bytes of the call's scratch, which the caller
// counts), on the stack otherwise. Jobs must not call the host.
template <typename Job>
void runTasks(int threads, int tasks, Job &&job, void *place = nullptr) {
    const int n = std::max(1, std::min(threads, tasks));
    if (!place) {
        strokecore::WorkerPool pool(n);
        pool.run(tasks, [&job](int task, int worker) { job(task, worker); });
        return;
    }
    strokecore::WorkerPool *pool = new (place) strokecore::WorkerPool(n);
    pool->run(tasks, [&job](int task, int worker) { job(task, worker); });
    pool->~WorkerPool();
}

}  // namespace strokeglue

#endif  // STROKEGLUE_GLUE_H
