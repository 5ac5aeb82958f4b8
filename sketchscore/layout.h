// layout.h - the 13 arguments (the last optional) and 7 outputs of a
// sketchscore call, defined
// once: their positions, roles and kinds. The entry and its checks
// (sketchscore.cpp), the tests' call builders and the fuzzer read this table.
#ifndef SKETCHSCORE_LAYOUT_H
#define SKETCHSCORE_LAYOUT_H

namespace sketchscore {

// Positions, 0-based (the messages and the help count from 1).
enum Arg : int {
    kEnergyMap = 0, kNOrient, kNIso, kLocShift, kOrientShift, kElements, kWeights, kOffsets,
    kTransform, kPlacements, kWantMap, kNTemplate, kCellSize, kArgCount
};
// A call of kArgCount - 1 arguments leaves out cellSize (no cells).
// kOutDivisor: the divisors a filtering request's images were normalised by.
// kOutMap holds the cells' maxima instead of the map when cellSize is given.
enum Out : int { kOutMap = 0, kOutValues, kOutScore, kOutX, kOutY, kOutFilter, kOutDivisor, kOutCount };

enum ArgKind {
    ARGKIND_MAPS,         // nImage-by-nFilter cell of equally sized real double maps, or
                          // one real double sx-by-sy-by-nImage-by-nFilter array
    ARGKIND_WHOLE,        // real double scalar holding a whole number
    ARGKIND_TABLE,        // real double matrix of `columns` columns, one row per item
    ARGKIND_PER_ELEMENT,  // real double vector of one finite value per element
    ARGKIND_TRANSFORM,    // [kind level]
    ARGKIND_FLAG          // true or false, logical or real double scalar
};

struct ArgInfo {
    const char *role;
    ArgKind kind;
    int columns;  // of a table; 0 otherwise
};

inline constexpr ArgInfo kArgTable[kArgCount] = {
    {"energyMap", ARGKIND_MAPS, 0},           // 1
    {"nOrient", ARGKIND_WHOLE, 0},            // 2
    {"nIso", ARGKIND_WHOLE, 0},               // 3
    {"locShift", ARGKIND_WHOLE, 0},           // 4
    {"orientShift", ARGKIND_WHOLE, 0},        // 5
    {"elements", ARGKIND_TABLE, 4},           // 6: [filter dx dy template]
    {"weights", ARGKIND_PER_ELEMENT, 0},      // 7
    {"offsets", ARGKIND_PER_ELEMENT, 0},      // 8
    {"transform", ARGKIND_TRANSFORM, 0},      // 9
    {"placements", ARGKIND_TABLE, 2},         // 10: [x y]
    {"wantMap", ARGKIND_FLAG, 0},             // 11
    {"nTemplate", ARGKIND_WHOLE, 0},          // 12
    {"cellSize", ARGKIND_WHOLE, 0},           // 13 (optional; 0: no cells)
};

}  // namespace sketchscore

#endif  // SKETCHSCORE_LAYOUT_H
