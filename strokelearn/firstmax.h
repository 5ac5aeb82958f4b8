// firstmax.h - many running maxima at once, the kernel of the local-maximum
// search.
#ifndef STROKELEARN_FIRSTMAX_H
#define STROKELEARN_FIRSTMAX_H

namespace strokelearn {

// The first maximum over k = 0..count - 1 of src[k][j], for every j = 0..n - 1:
// the value into best[j] and bases[k] + codes[k][j] (bases[k] alone when codes
// is null) into code[j]; none and -1 when no src[k][j] exceeds none. A value
// wins only when strictly greater, so NaN never wins and the first of equal
// values stays. Codes are small whole numbers held as doubles, so value and
// code are chosen with one mask; values are copied, never computed, so the
// result is the same with or without SIMD.
void firstMaxOf(const double *const *src, const double *const *codes, const double *bases,
                int count, double none, int n, double *best, double *code);

}  // namespace strokelearn

#endif  // STROKELEARN_FIRSTMAX_H
