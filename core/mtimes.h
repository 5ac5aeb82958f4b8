// mtimes.h - a matrix product whose every element is summed in one fixed
// order, so that it is the same bit for bit on every machine, for every
// thread count and whatever other rows or columns are multiplied with it.
//
// A BLAS splits and reorders its sums by size, thread count and CPU (and may
// fuse multiplies and adds), so the same row can come out one ulp apart in a
// product of 7 rows and of 3. Here element (i, j) of C = A * B is
//     c = +0.0; for k = 0, 1, ..., K - 1: c = c + A(i, k) * B(k, j)
// with each multiply and add rounded on its own. Only independent elements
// are computed side by side (vector lanes along i), never parts of one sum.
#ifndef STROKECORE_MTIMES_H
#define STROKECORE_MTIMES_H

#include <cstddef>

namespace strokecore {

// A is M-by-K, B is K-by-N, C is M-by-N, all column-major and dense; C must
// not overlap A or B. vectors false keeps to the portable loops (the tests
// compare both; the bits are the same).
void fixedOrderProduct(const double *A, const double *B, double *C, size_t M, size_t K,
                       size_t N, bool vectors = true);
// Only rows first..last - 1 of C (the others are not touched): threads may
// each take a range of rows, and every element still has its one sum.
void fixedOrderProductRows(const double *A, const double *B, double *C, size_t M, size_t K,
                           size_t N, size_t first, size_t last, bool vectors = true);

// A matrix kept in panels of kPanelRows rows, for products that read it
// many times: panel p holds rows p * kPanelRows.. (zeros past the last row)
// column after column, so a product streams through it instead of jumping
// a whole column between terms. Row i, column k of an M-by-K matrix is
// element (i / kPanelRows) * kPanelRows * K + k * kPanelRows + i % kPanelRows.
const size_t kPanelRows = 12;
inline size_t panelCount(size_t M) { return (M + kPanelRows - 1) / kPanelRows; }
// Rows of panels first..last - 1 of C = A * B, A given in panels; every
// element is the same sum as fixedOrderProduct's.
void fixedOrderProductPanels(const double *panels, const double *B, double *C, size_t M, size_t K,
                             size_t N, size_t firstPanel, size_t lastPanel, bool vectors = true);

}  // namespace strokecore

#endif  // STROKECORE_MTIMES_H
