// scoring.h - score maps and placed templates, host-free.
//
// A template element e is a filter and an offset (dx, dy) from the template's
// centre. At placement (X, Y) its value v is the pursuit's search of its filter
// at (X + dx, Y + dy) (core/search.h, the very code the pursuit searches
// with); an element placed outside the image, or whose
// search reads no value, has value 0 and keeps its own filter and position.
// Elements belong to templates (several templates may share one call, so the
// maps are read once for all). The score of a template's placement is the sum
// over its elements e, in element order from 0, of
//     weight[e] * (T(v) - offset[e]),
// T(v) = v (kPlain) or level * (2 / (1 + exp(-2 v / level)) - 1) (kSaturate).
#ifndef SKETCHSCORE_SCORING_H
#define SKETCHSCORE_SCORING_H

#include <cstddef>
#include <cstdint>

#include "core/search.h"

namespace sketchscore {

enum Transform { kPlain = 0, kSaturate = 1 };

struct Problem {
    // energy[g + i * nFilter]: image i, filter g, each sx-by-sy (filter
    // fastest, core/layout.h)
    const double *const *energy;
    int32_t nImage, nFilter, nOrient, nIso, sx, sy, locShift, orientShift;
    const int32_t *cosOffset, *sinOffset;  // strokecore::buildOffsetTables
    int32_t nElem, nTemplate;
    // 0-based filters, offsets from their template's centre, 0-based templates
    const int32_t *filter, *dx, *dy, *group;
    const double *weight, *offset;
    Transform transform;
    double level;
    int32_t nPlace;
    const int32_t *px, *py;  // 1-based placements, inside the image
    bool wantMap;
    // Map mode: slot[g] is the scratch map of filter g (-1: no element uses it).
    const int32_t *slot;
    int32_t nSlot;
    // The searches' vector loops (core/kernels.h); null: the best this
    // processor has. Every level gives the same bits.
    const strokecore::Kernels *kernels;
    // Placements: box[slot[g]] holds the positions inside the image that
    // filter g's elements are placed on, searched as one box into a
    // worker's boxes at boxAt[slot[g]] (placementBoxes); an empty box, or
    // null tables: searched position by position. The same bits either way.
    const strokecore::Box *box;
    const size_t *boxAt;
};

// Where results go; unwanted ones may be null. Layouts (column-major):
// map sx-by-sy-by-nImage-by-nTemplate; values, x, y, filter
// nPlace-by-nElem-by-nImage (records 1-based); score
// nPlace-by-nImage-by-nTemplate.
struct Results {
    double *map, *values, *score, *x, *y, *filter;
};

// A worker's scratch: in map mode one map per used filter, the search's, and
// the placements' boxes.
struct Workspace {
    double *maps;
    strokecore::Scratch search;
    double *boxes;
};
// Fills box and boxAt (nSlot each) for p's placements: a used filter is
// searched as one box when the box is at most kBoxSpread times the
// positions its elements are placed on (a box is read in vector code,
// positions one by one). Returns the doubles of boxes one worker needs.
const double kBoxSpread = 8.0;
size_t placementBoxes(const Problem &p, strokecore::Box *box, size_t *boxAt);
// Doubles of maps, doubles of search scratch and search steps one worker needs.
size_t mapScratch(const Problem &p);
size_t innerScratch(const Problem &p);
size_t stepScratch(const Problem &p);

// Scores images i0..i1-1 into r, with a worker's workspace.
void scoreImages(const Problem &p, const Results &r, int32_t i0, int32_t i1, const Workspace &w);

// One image's map in parts that workers may share, for calls of fewer images
// than threads: filterMap makes filter g's transformed search map in its slot
// of maps (nSlot maps of sx*sy, shared by the workers; w gives the search's
// scratch); once every used filter's is made, addElements sums columns
// y0..y1-1 (0-based) of the image's template maps, every value in element
// order as scoreImages adds them, so any split gives scoreImages' bits.
void filterMap(const Problem &p, int32_t i, int32_t g, double *maps, const Workspace &w);
void addElements(const Problem &p, const Results &r, int32_t i, const double *maps, int32_t y0,
                 int32_t y1);

// Each filter's largest energy in every c-by-c cell of image i, into
// out[i + nImage * (cell + nCell * g)], cells in column order (cell a + nx * b
// holds rows a*c.. and columns b*c.., 0-based; the last ones cut by the
// image's edge hold what is inside). NaN is skipped; a cell with nothing above
// -Inf (NaN alone) is 0, as an element that reads nothing.
int32_t cellsAcross(int32_t size, int32_t c);
void cellMaxima(const Problem &p, int32_t i, int32_t c, double *out);

}  // namespace sketchscore

#endif  // SKETCHSCORE_SCORING_H
