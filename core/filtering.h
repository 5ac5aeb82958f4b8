// filtering.h - the cosine, sine and energy maps of a stack of images under a
// filter bank, by direct correlation, host-free.
//
// Image i is sx-by-sy, column-major (x the row, y the column). Filter f has a
// cosine and a sine kernel K of half size h = half[f]: (2h+1)-by-(2h+1),
// column-major, tap (dx, dy) at (dy + h)*(2h+1) + (dx + h). Its maps are
//     cosMap(x, y) = sum over dy = -h..h (outer), dx = -h..h (inner)
//                    of K(dx, dy) * I(x + dx, y + dy),
// the image being zero outside its borders (conv2(I, rot90(K, 2), 'same')),
// each value summed from 0.0 in exactly that order, every product and sum
// rounded on its own; likewise sinMap. Terms outside the image are products
// with zero; whether they are added or left out gives the same bits (a sum
// started at +0.0 is never -0.0, and adding a zero leaves any other value
// unchanged), so kernels must be finite. energy = cos*cos + sin*sin.
//
// The energy total of image i is summed filter by filter:
//     t(i, f) = C + S, C = the sum over the map's columns in order, from 0.0,
//               of each column's sum of cos*cos in row order from 0.0, S
//               the same of sin*sin (Octave's sum(sum(c .^ 2)) +
//               sum(sum(s .^ 2)));
//     total[i] = ((0.0 + t(i, 0)) + t(i, 1)) + ... + t(i, nFilter - 1).
// With normalize, m = total[i] / (sx*sy*nFilter) (the product in doubles),
// d = sqrt(m) when m > 0 and finite, 1 otherwise, and the image's maps are
// cos / d and sin / d, its energies formed from those. total is of the maps
// before the division either way.
//
// Every value depends on its own image and filter only, and is computed by
// one thread in one fixed order whatever the thread count, the number of
// images in the call and the kernels' level: vector lanes are neighbouring
// rows of one map, never parts of one sum. Work is handed out in tasks of one
// image and one filter, images in order.
#ifndef STROKECORE_FILTERING_H
#define STROKECORE_FILTERING_H

#include <cstddef>
#include <cstdint>

#include "core/host.h"

namespace strokecore {

struct Kernels;

struct FilterCall {
    int32_t sx, sy, nImage, nFilter;
    const double *stack;  // image i at i*sx*sy
    const double *const *cosKernel, *const *sinKernel;  // filter f at f
    const int32_t *half;  // filter f's half size, 0 or more
    bool normalize;
    // Energies only (cosMap and sinMap null) and normalize: null, or image
    // i's divisor d at givenDivisor[i] (as another call found it, e.g. for
    // the whole image this one is a part of); then the energies are of the
    // values divided by it, and no totals are made (total stays 0).
    const double *givenDivisor;
    // Results: the maps of image i and filter f at (i + f*nImage)*sx*sy of
    // each (an sx-by-sy-by-nImage-by-nFilter array), and nImage totals.
    // cosMap and sinMap both null: the energies and totals only, the same
    // bits, the cosine and sine maps never held whole for a stack (at most
    // one image's, in a thread's scratch, or computed twice when the
    // normalisation needs the totals first and they would not fit).
    double *cosMap, *sinMap, *energyMap, *total;

    const Host *host;
    int threads;  // at least 1 (core/threads.h gives the count of a call)
    const Kernels *kernels;  // null: the best level (core/kernels.h)
};

// Doubles of scratch the call takes per thread (one zero-padded image, and
// for energies only a column of each map or an image's maps) and in all (an
// energy sum per image and filter, a divisor per image), for the caller's
// estimates. nImage*nFilter must stay below 2^31.
size_t filterScratchPerThread(const FilterCall &call);
size_t filterScratchShared(const FilterCall &call);

// The threads worth starting for a call, at most `threads` and at least
// one: one per kProductsPerThread products of the call (two, cosine and
// sine, per kernel tap of every filter at every pixel of every image).
// Starting and waking a thread costs about 0.1 ms, as much as some 10^6
// products; the results are the same for any count.
const double kProductsPerThread = 4194304.0;  // 2^22
int filterThreads(const FilterCall &call, int threads);

// The divisor of an image whose energy total is t (see above; 1 without
// normalize).
double filterDivisor(const FilterCall &call, double t);

// Fills the results. Scratch comes from the Host, on the calling thread, and
// is freed before the call returns; the stack and the kernels are only read.
void filterStack(const FilterCall &call);

}  // namespace strokecore

#endif  // STROKECORE_FILTERING_H
