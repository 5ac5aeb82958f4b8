// columns.h - the innermost loops of the pursuit, over one column (a contiguous
// run) of an image at a time, two or four lanes at once. Every lane does what
// the scalar loop does, so the results do not depend on the lane count.
#ifndef STROKELEARN_COLUMNS_H
#define STROKELEARN_COLUMNS_H

#include <cstddef>

namespace strokelearn {

// For every j = 0..n - 1, best[j] = the largest of none, src[0][j], ...,
// src[count - 1][j] as a running maximum that takes a value only when it is
// strictly greater: NaN never wins, and of equal values the earliest stays
// (which matters for -0 and +0).
void maxOf(const double *const *src, int count, double none, int n, double *best);

// maxOf over a block of `columns` columns of n elements: in column k the
// sources are src[0..count - 1] + k*srcStride and the result goes to dst +
// k*dstStride. No source may overlap dst. askSources or askResults has the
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
void maxOfColumns(const MaxColumns &m);

// sum[j] = sum[j] + v[j] for j = 0, 1, ... up to the first v[j] that is NaN;
// returns how many were added (n when no v[j] is NaN).
int addColumn(double *sum, const double *v, int n);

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
// next, when not null, is the square to be explained away right after this
// one: its first columns are asked from memory while this one ends.
void explainSquare(const ExplainSquare &q, const ExplainSquare *next);

}  // namespace strokelearn

#endif  // STROKELEARN_COLUMNS_H
