// columns.h - the innermost loop of the local-maximum search, over one column
// (a contiguous run) of an image at a time, two or four lanes at once. It only
// compares and copies, so the results do not depend on the lane count.
#ifndef STROKELEARN_COLUMNS_H
#define STROKELEARN_COLUMNS_H

namespace strokelearn {

// For every j = 0..n - 1, best[j] = the largest of none, src[0][j], ...,
// src[count - 1][j] as a running maximum that takes a value only when it is
// strictly greater: NaN never wins, and of equal values the earliest stays
// (which matters for -0 and +0).
void maxOf(const double *const *src, int count, double none, int n, double *best);

}  // namespace strokelearn

#endif  // STROKELEARN_COLUMNS_H
