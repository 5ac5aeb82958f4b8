// search.h - the pursuit's perturbation search, as the scorer calls it.
//
// Every read of the search goes through this one pair of functions, so the
// scorer perturbs an element exactly as the pursuit does while learning: an
// oriented filter is moved along the line of its orientation by up to
// locShift steps and turned by up to orientShift steps within its scale at
// each step; a positional filter is moved within the square of half width
// locShift. Steps that leave the image are skipped; the maximum starts from
// kNoValue and takes only strictly greater values, so ties keep the first
// read and a NaN never wins.
#ifndef SKETCHSCORE_SEARCH_H
#define SKETCHSCORE_SEARCH_H

#include <cstddef>
#include <cstdint>

namespace sketchscore {

const double kNoValue = -1e10;

// One image's energy maps: filter g at energy[g * stride], each sx-by-sy,
// column-major. cosOffset and sinOffset hold nOrient rows of 2 locShift + 1
// entries (offsetTableSize), filled by fillOffsetTables.
struct SearchImage {
    const double *const *energy;
    size_t stride;
    int32_t sx, sy, nFilter, nOrient, nIso, locShift, orientShift;
    const int32_t *cosOffset, *sinOffset;
};

size_t offsetTableSize(int32_t nOrient, int32_t locShift);
void fillOffsetTables(int32_t nOrient, int32_t locShift, int32_t *cosOffset, int32_t *sinOffset);

// The search's value of filter f at every position of the image, into out
// (sx-by-sy, column-major); kNoValue where it reads no value.
void searchWholeMap(const SearchImage &im, int32_t f, double *out);

// The search of filter f at (x, y), 1-based and inside the image: its value,
// and in rec the winning x, y and 0-based filter ((0, 0, 0) with kNoValue).
double searchAt(const SearchImage &im, int32_t f, int32_t x, int32_t y, int32_t rec[3]);

}  // namespace sketchscore

#endif  // SKETCHSCORE_SEARCH_H
