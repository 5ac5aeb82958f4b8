// search.h - the perturbation search of one image, stateless and host-free.
//
// A filter element (filter f, position x, y) is searched over small
// perturbations of its location and orientation:
//   - an oriented filter (f < nFilter - nIso) moves along the line of its own
//     orientation o by l = -L..L steps (row offset cosOffset[o][l + L], column
//     offset sinOffset[o][l + L]), and at each moved position tries the
//     orientations o + d, d = -orientShift..orientShift (wrapped once into
//     0..nOrient - 1), within f's scale;
//   - a positional filter (the last nIso) moves within the square of half
//     width L, rows outer, columns inner, and keeps its filter.
// Steps that leave the image are skipped with all their orientations. The
// search is a running maximum from kNoValue that takes a value only when it is
// strictly greater: NaN never wins, of equal values (also -0 and +0) the first
// read stays, and a search that takes no value returns kNoValue and no record.
//
// Everything here reads only what it is given; nothing is allocated, nothing
// is global, so any number of threads may search at once, each with its own
// scratch. The strokelearn pursuit and the scoring module both search through
// these functions.
#ifndef STROKECORE_SEARCH_H
#define STROKECORE_SEARCH_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace strokecore {

struct Kernels;

// Where every maximum search starts, and what a search that took no value
// returns.
const double kNoValue = -1e10;
// The record code of a search that took no value.
const int32_t kNoRecord = -1;

// floor(v + 0.5), then truncated to a 32-bit integer: how every integer
// argument and every half size is rounded.
inline int32_t roundHalfUp(double v) { return int32_t(std::floor(v + 0.5)); }

// A box of positions: rows xa..xb, columns ya..yb, 1-based; empty when
// xa > xb or ya > yb.
struct Box {
    int32_t xa, xb, ya, yb;
    bool empty() const { return xa > xb || ya > yb; }
};

// The orientation offset tables: nOrient rows of 2L + 1 entries each, row o
// at o*(2L + 1), the entry of shift l (-L..L) at l + L; cosOffset is the row
// (x) offset, sinOffset the column (y) offset, roundHalfUp(l*cos theta) and
// roundHalfUp(l*sin theta) with theta = (o*3.1415926)/nOrient.
inline size_t offsetTableLength(int32_t nOrient, int32_t locShift) {
    return size_t(nOrient) * size_t(2 * int64_t(locShift) + 1);
}
void buildOffsetTables(int32_t nOrient, int32_t locShift, int32_t *cosOffset,
                       int32_t *sinOffset);

// The winner of a search: its position and its filter (0-based).
struct Record {
    int32_t x, y, filter;
};

// One image's search set-up. The bank: nFilter filters, nOrient orientations
// per scale, the last nIso positional; half[f] = h(f), the rounded half size.
// energy[g*energyStride] is the energy map of filter g: sx*sy doubles,
// column-major ((x, y) at (y - 1)*sx + (x - 1)).
struct Search {
    int32_t nFilter, nOrient, nIso;
    const int32_t *half;
    int32_t locShift, orientShift;
    const int32_t *cosOffset, *sinOffset;  // from buildOffsetTables
    const double *const *energy;
    size_t energyStride;
    int32_t sx, sy;
    // The vector loops to use (core/kernels.h); null: the best this
    // processor has.
    const Kernels *kernels = nullptr;

    bool oriented(int32_t f) const { return f < nFilter - nIso; }
    int32_t orientationOf(int32_t f) const { return f - (f / nOrient) * nOrient; }
    int32_t scaleBase(int32_t f) const { return (f / nOrient) * nOrient; }
    // o + d wrapped with the single correction the search makes.
    int32_t wrapped(int32_t o) const {
        if (o >= nOrient) return o - nOrient;
        if (o < 0) return o + nOrient;
        return o;
    }
    const double *energyOf(int32_t g) const { return energy[size_t(g) * energyStride]; }
    const int32_t *cosRow(int32_t o) const {
        return cosOffset + size_t(o) * size_t(2 * int64_t(locShift) + 1);
    }
    const int32_t *sinRow(int32_t o) const {
        return sinOffset + size_t(o) * size_t(2 * int64_t(locShift) + 1);
    }
    // True when the oriented search of f has an empty inner range.
    bool readsNothing(int32_t f) const { return oriented(f) && orientShift < 0; }
};

// The search of one image whose maps are energy[g*energyStride], the bank's
// other fields read by name from a call's record c (one that names them as
// Search does: the pursuit's state, the scorer's problem), half given apart.
template <typename Call>
Search searchFor(const Call &c, const int32_t *half, const double *const *energy,
                 size_t energyStride) {
    Search s{};
    s.nFilter = c.nFilter;
    s.nOrient = c.nOrient;
    s.nIso = c.nIso;
    s.half = half;
    s.locShift = c.locShift;
    s.orientShift = c.orientShift;
    s.cosOffset = c.cosOffset;
    s.sinOffset = c.sinOffset;
    s.energy = energy;
    s.energyStride = energyStride;
    s.sx = c.sx;
    s.sy = c.sy;
    s.kernels = c.kernels;
    return s;
}

// Scratch of one searching thread: `inner` doubles for the inner maxima,
// `steps` pointers and offsets.
struct Scratch {
    double *inner;
    const double **src;
    int64_t *delta;
};
// Pointers and offsets a Scratch needs: 2*max(L, orientShift, 0) + 1.
inline size_t scratchSteps(const Search &s) {
    return size_t(2 * int64_t(std::max(s.locShift, std::max(s.orientShift, 0))) + 1);
}
// Doubles of inner maxima that searchValues over box b of filter f needs; at
// most sx*sy when b lies inside the image.
size_t scratchInner(const Search &s, int32_t f, const Box &b);

// How far the outer steps of f's search reach, in rows (xa..xb) and columns
// (ya..yb): along its line for an oriented filter, over the square for a
// positional one.
Box stepReach(const Search &s, int32_t f);

// The value of f's search at every position (x, y) of box b, written column by
// column: (x, y) at out[(y - b.ya)*outStride + (x - b.xa)]. Any positions
// (within +-2^30): steps that leave the image are skipped. Inner maxima of
// the whole box first, then outer maxima over runs of columns, in vector
// code; columns where some step of some position leaves the image are
// searched position by position. Bit for bit the value of searchAt.
void searchValues(const Search &s, int32_t f, const Box &b, double *out, ptrdiff_t outStride,
                  const Scratch &scratch);

// The search of f at (x, y), read for read: its value, and the code of its
// winning read (kNoRecord when it took no value).
double searchCode(const Search &s, int32_t f, int32_t x, int32_t y, int32_t *code);
// The code of the winning read of f at (x, y), given the search's value
// there (the first read equal to it); kNoRecord when value is not above
// kNoValue.
int32_t recordCode(const Search &s, int32_t f, int32_t x, int32_t y, double value);
// The winner that code stands for: false (and rec untouched) for kNoRecord.
//   oriented filter:   code = (l + L)*(2*orientShift + 1) + (d + orientShift)
//   positional filter: code = (dx + L)*(2L + 1) + (dy + L)
bool decodeRecord(const Search &s, int32_t f, int32_t x, int32_t y, int32_t code, Record *rec);

// The search of f at (x, y): its value, and its winner in rec ((0, 0, 0) when
// it took no value).
inline double searchAt(const Search &s, int32_t f, int32_t x, int32_t y, Record *rec) {
    int32_t code;
    const double v = searchCode(s, f, x, y, &code);
    *rec = Record{0, 0, 0};
    decodeRecord(s, f, x, y, code, rec);
    return v;
}

// recordCode for many positions of one filter, the reads' maps and offsets
// worked out once (into the scratch's src and delta); positions whose reads
// could leave the image go through recordCode.
class RecordFinder {
  public:
    RecordFinder(const Search &s, int32_t f, const Scratch &scratch);
    int32_t code(int32_t x, int32_t y, double value) const;

  private:
    const Search &s_;
    int32_t f_;
    bool oriented_;
    int32_t outer_, inner_;
    const double *const *src_;
    const double *map_;
    const int64_t *delta_;
};

// searchCode's value for many positions of one filter, the reads' maps and
// offsets worked out once (into the scratch's src and delta, as RecordFinder
// fills them); positions whose reads could leave the image go through
// searchCode. The same reads in the same order: the same bits.
class ValueFinder {
  public:
    ValueFinder(const Search &s, int32_t f, const Scratch &scratch);
    double value(int32_t x, int32_t y) const;

  private:
    const Search &s_;
    int32_t f_;
    bool oriented_, none_;
    int32_t outer_, inner_;
    const double *const *src_;
    const double *map_;
    const int64_t *delta_;
};

}  // namespace strokecore

#endif  // STROKECORE_SEARCH_H
