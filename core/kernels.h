// kernels.h - the innermost loops of the pursuit and its searches, over
// columns (contiguous runs) of images, several lanes at once. Each kernel is
// written once (kernels_impl.h) over a lane type (lanes.h) and compiled for
// every instruction-set level; one table per level, and one place that picks
// the level: the best the processor has, or the one asked for with the
// environment variable STROKEBOX_SIMD (scalar, sse2 or avx; read at every
// call, for tests and for users comparing). Every lane does what the scalar
// loop does, so the results do not depend on the level.
#ifndef STROKECORE_KERNELS_H
#define STROKECORE_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace strokecore {

// Asks the processor for the cache lines of n doubles from p on, to be
// written (or only read). The maps are far bigger than any cache and are
// visited in short columns, which hardware prefetching does not foresee. A
// hint only: nothing is read.
inline void prefetchColumn(const double *p, int n, bool forWriting) {
#if defined(__GNUC__)
    const uintptr_t first = reinterpret_cast<uintptr_t>(p);
    const uintptr_t last = first + uintptr_t(n > 0 ? n - 1 : 0) * sizeof(double);
    for (uintptr_t a = first & ~uintptr_t(63); a <= last; a += 64) {
        if (forWriting)
            __builtin_prefetch(reinterpret_cast<const void *>(a), 1);
        else
            __builtin_prefetch(reinterpret_cast<const void *>(a), 0);
    }
#else
    (void)p;
    (void)n;
    (void)forWriting;
#endif
}

// Maxima over a block of `columns` columns of n elements: in column k, for
// every j = 0..n - 1,
//   dst[k*dstStride + j] = the largest of none, src[0][k*srcStride + j], ...,
//                          src[count - 1][k*srcStride + j]
// as a running maximum that takes a value only when it is strictly greater:
// NaN never wins, and of equal values the earliest stays (which matters for
// -0 and +0). No source may overlap dst. askSources or askResults has the
// sources' or the results' cache lines asked for a few columns ahead.
struct MaxColumns {
    const double *const *src;
    int count;
    ptrdiff_t srcStride;
    double none;
    int n, columns;
    double *dst;
    ptrdiff_t dstStride;
    bool askSources, askResults;
};

// addColumn: sum[j] = sum[j] + v[j] for j = 0, 1, ... up to the first v[j]
// that is NaN; returns how many were added (n when no v[j] is NaN).

// Explaining away over a square of `columns` columns of n rows each: column k
// of a map starts at mapStride*k from the map pointer, of a kernel at
// kernelStride*k. For every element,
//   cosMap = cosMap - (s*kSC + c*kCC),
//   sinMap = sinMap - (s*kSS + c*kCS),
//   energy = sinMap*sinMap + cosMap*cosMap, from the new values,
// column after column. Any result that is not NaN is the same whatever the
// order of the operands of a sum or a product; which NaN comes out where two
// meet is not, so lanes whose energy comes out NaN are done again by the
// scalar loop.
struct ExplainSquare {
    double *cosMap, *sinMap, *energy;
    const double *kCC, *kCS, *kSC, *kSS;
    size_t mapStride, kernelStride;
    double c, s;
    int n, columns;
};
// explainSquare(q, next): next, when not null, is the square to be explained
// away right after this one: its first columns are asked from memory while
// this one ends.

// Correlation of one output column with a cosine and a sine kernel at once
// (core/filtering.h). The source is an image, column-major; kernel column c
// (width elements, tap dx at dx) lies at kc + width*c and ks + width*c, and
// offsets[dx + width*c] is where its tap reads, relative to src (dx plus c
// times the source's column stride). For every row j = 0..n - 1,
//   cosOut[j] = sum over c = 0..columns - 1 (outer), dx = 0..width - 1 (inner)
//               of kc[dx + width*c] * src[j + offsets[dx + width*c]],
// summed from 0.0 in exactly that order, each product and sum rounded on its
// own, and likewise sinOut[j] with ks. The lanes of a vector are rows j, so
// every level gives the scalar loop's bits.
struct CorrelateColumn {
    const double *src;
    const ptrdiff_t *offsets;
    const double *kc, *ks;
    int width, columns, n;
    double *cosOut, *sinOut;
};

enum KernelLevel { KERNEL_SCALAR = 0, KERNEL_SSE2, KERNEL_AVX, KERNEL_LEVELS };

struct Kernels {
    KernelLevel level;
    const char *name;  // "scalar", "sse2", "avx"
    void (*maxOfColumns)(const MaxColumns &m);
    int (*addColumn)(double *sum, const double *v, int n);
    void (*explainSquare)(const ExplainSquare &q, const ExplainSquare *next);
    void (*correlateColumn)(const CorrelateColumn &q);
};

// True when this build and this processor can run the level.
bool kernelLevelSupported(KernelLevel level);
// The kernels of a level; a level that is not supported gives the best one
// below it.
const Kernels &kernelsFor(KernelLevel level);
// The best supported level.
const Kernels &bestKernels();
// The level for a call starting now: STROKEBOX_SIMD when it names a level
// (capped at the best supported one), the best level otherwise.
const Kernels &kernelsForCall();
// The same rule for a given value of STROKEBOX_SIMD (null: unset).
const Kernels &kernelsFor(const char *simd);

}  // namespace strokecore

#endif  // STROKECORE_KERNELS_H
