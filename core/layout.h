// layout.h - where the map of image i and filter f lies in the lists the core
// is given or makes, defined once (images and filters counted from 0).
#ifndef STROKECORE_LAYOUT_H
#define STROKECORE_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace strokecore {

// The caller's per-image map lists (an nImage-by-nFilter cell array of the
// host, the filtering's results): image fastest, i + f*nImage.
inline size_t imageFastestIndex(int32_t i, int32_t f, int32_t nImage) {
    return size_t(i) + size_t(f) * size_t(nImage);
}

// The tables the core keeps per image (the local-maximum maps, the scorer's
// energy table): filter fastest, f + i*nFilter, so that one image's maps lie
// side by side as a search reads them.
inline size_t filterFastestIndex(int32_t i, int32_t f, int32_t nFilter) {
    return size_t(f) + size_t(i) * size_t(nFilter);
}

// The filter-pair kernel lists: the kernel carrying filter fs onto filter f
// at fs + f*nFilter.
inline size_t pairIndex(int32_t fs, int32_t f, int32_t nFilter) {
    return size_t(fs) + size_t(f) * size_t(nFilter);
}

}  // namespace strokecore

#endif  // STROKECORE_LAYOUT_H
