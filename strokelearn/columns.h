// columns.h - the innermost loops of the pursuit, over one column (a contiguous
// run) of an image at a time, two or four lanes at once. Every lane does what
// the scalar loop does, so the results do not depend on the lane count.
#ifndef STROKELEARN_COLUMNS_H
#define STROKELEARN_COLUMNS_H

namespace strokelearn {

// For every j = 0..n - 1, best[j] = the largest of none, src[0][j], ...,
// src[count - 1][j] as a running maximum that takes a value only when it is
// strictly greater: NaN never wins, and of equal values the earliest stays
// (which matters for -0 and +0).
void maxOf(const double *const *src, int count, double none, int n, double *best);

// Explaining away along one column: for every j,
//   cosMap[j] = cosMap[j] - (s*kSC[j] + c*kCC[j]),
//   sinMap[j] = sinMap[j] - (s*kSS[j] + c*kCS[j]),
//   energy[j] = sinMap[j]*sinMap[j] + cosMap[j]*cosMap[j], from the new values.
// Any result that is not NaN is the same whatever the order of the operands of
// a sum or a product; which NaN comes out where two meet is not, so lanes
// whose energy comes out NaN are done again by the scalar loop.
void explainColumn(double *cosMap, double *sinMap, double *energy, const double *kCC,
                   const double *kCS, const double *kSC, const double *kSS, double c, double s,
                   int n);

}  // namespace strokelearn

#endif  // STROKELEARN_COLUMNS_H
