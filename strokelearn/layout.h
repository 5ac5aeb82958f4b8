// layout.h - the 32 arguments of a strokelearn call, defined once: their
// positions, roles, kinds, which ones the call writes in place, and the
// length of each list. The entry (strokelearn.cpp), the checks
// (arguments.cpp), the tests' call builder and the fuzzer all read this
// table.
#ifndef STROKELEARN_LAYOUT_H
#define STROKELEARN_LAYOUT_H

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace strokelearn {

// Positions, 0-based (the messages and the help count from 1).
enum Arg : int {
    kNImage = 0, kNFilter, kNOrient, kNIso, kCosMap, kSinMap, kEnergyMap, kCorrCC, kCorrCS,
    kCorrSC, kCorrSS, kHalfSize, kSx, kSy, kCosKernel, kSinKernel, kSketchKernel,
    kCommonSketch, kScaleSketch, kImageRecon, kImageScaleSketch, kImageSketch, kLocShift,
    kOrientShift, kMaxElements, kUnused26, kUnused27, kThreshold, kOutFilter, kOutX, kOutY,
    kOutCount, kArgCount
};

enum ArgKind {
    ARGKIND_INTEGER,  // real numeric or logical scalar, rounded to int32
    ARGKIND_REAL,     // real numeric or logical scalar, used as a double
    ARGKIND_IGNORED,  // any numeric or logical value; read and discarded
    ARGKIND_DATA,     // real double array
    ARGKIND_LIST      // cell array of real double arrays
};

// How many elements a list has, in the call's dimensions.
enum ListLength {
    LEN_NONE,          // not a list
    LEN_MAPS,          // nImage*nFilter: image i, filter f at i + f*nImage
    LEN_PAIRS,         // nFilter*nFilter: filter fs onto filter f at fs + f*nFilter
    LEN_FILTERS,       // nFilter
    LEN_SCALES,        // nScale + 1
    LEN_IMAGES,        // nImage
    LEN_IMAGE_SCALES   // nImage*(nScale + 1): image i, scale s at i*(nScale + 1) + s
};

struct ArgInfo {
    const char *role;
    ArgKind kind;
    bool written;  // the call writes its data (or its elements' data) in place
    ListLength length;
};

inline constexpr ArgInfo kArgTable[kArgCount] = {
    {"nImage", ARGKIND_INTEGER, false, LEN_NONE},                // 1
    {"nFilter", ARGKIND_INTEGER, false, LEN_NONE},               // 2
    {"nOrient", ARGKIND_INTEGER, false, LEN_NONE},               // 3
    {"nIso", ARGKIND_INTEGER, false, LEN_NONE},                  // 4
    {"cosMap", ARGKIND_LIST, true, LEN_MAPS},                    // 5
    {"sinMap", ARGKIND_LIST, true, LEN_MAPS},                    // 6
    {"energyMap", ARGKIND_LIST, true, LEN_MAPS},                 // 7
    {"corrCC", ARGKIND_LIST, false, LEN_PAIRS},                  // 8
    {"corrCS", ARGKIND_LIST, false, LEN_PAIRS},                  // 9
    {"corrSC", ARGKIND_LIST, false, LEN_PAIRS},                  // 10
    {"corrSS", ARGKIND_LIST, false, LEN_PAIRS},                  // 11
    {"halfSize", ARGKIND_DATA, false, LEN_NONE},                 // 12
    {"sx", ARGKIND_INTEGER, false, LEN_NONE},                    // 13
    {"sy", ARGKIND_INTEGER, false, LEN_NONE},                    // 14
    {"cosKernel", ARGKIND_LIST, false, LEN_FILTERS},             // 15
    {"sinKernel", ARGKIND_LIST, false, LEN_FILTERS},             // 16
    {"sketchKernel", ARGKIND_LIST, false, LEN_FILTERS},          // 17
    {"commonSketch", ARGKIND_DATA, true, LEN_NONE},              // 18
    {"scaleSketch", ARGKIND_LIST, true, LEN_SCALES},             // 19
    {"imageRecon", ARGKIND_LIST, true, LEN_IMAGES},              // 20
    {"imageScaleSketch", ARGKIND_LIST, true, LEN_IMAGE_SCALES},  // 21
    {"imageSketch", ARGKIND_LIST, true, LEN_IMAGES},             // 22
    {"locShift", ARGKIND_INTEGER, false, LEN_NONE},              // 23
    {"orientShift", ARGKIND_INTEGER, false, LEN_NONE},           // 24
    {"maxElements", ARGKIND_REAL, false, LEN_NONE},              // 25
    {"unused", ARGKIND_IGNORED, false, LEN_NONE},                // 26
    {"unused", ARGKIND_IGNORED, false, LEN_NONE},                // 27
    {"threshold", ARGKIND_REAL, false, LEN_NONE},                // 28
    {"outFilter", ARGKIND_DATA, true, LEN_NONE},                 // 29
    {"outX", ARGKIND_DATA, true, LEN_NONE},                      // 30
    {"outY", ARGKIND_DATA, true, LEN_NONE},                      // 31
    {"outCount", ARGKIND_DATA, true, LEN_NONE},                  // 32
};

// Outputs a call may ask for: none (the results are written in place), or
// one, the count-by-1 average response of each selected element in order of
// selection, the values the progress lines print to six decimals.
inline constexpr int kMaxOutputs = 1;

// The length of outFilter, outX and outY that the checks require, and of the
// responses' scratch: max(1, ceil(maxElements)), 1 for NaN.
inline double elementRoom(double maxElements) {
    return std::isnan(maxElements) ? 1.0 : std::max(1.0, std::ceil(maxElements));
}

// nScale, which sizes the per-scale lists: floor((nFilter + 1) / nOrient),
// in doubles, for nOrient >= 1.
inline int64_t scaleCount(int64_t nFilter, int64_t nOrient) {
    return int64_t(std::floor((double(nFilter) + 1.0) / double(nOrient)));
}

// The number of elements of a list of the given length.
inline int64_t listLength(ListLength length, int64_t nImage, int64_t nFilter, int64_t nScale) {
    switch (length) {
        case LEN_MAPS: return nImage * nFilter;
        case LEN_PAIRS: return nFilter * nFilter;
        case LEN_FILTERS: return nFilter;
        case LEN_SCALES: return nScale + 1;
        case LEN_IMAGES: return nImage;
        case LEN_IMAGE_SCALES: return nImage * (nScale + 1);
        default: return 0;
    }
}

}  // namespace strokelearn

#endif  // STROKELEARN_LAYOUT_H
