// search.cpp - the perturbation search (see search.h).
//
// Values. Both searches are two nested loops, and the maximum of the whole
// sequence is the maximum, over the outer loop, of the inner loops' maxima
// (a running maximum that keeps the first of equals is lexicographic, so the
// nesting changes nothing, -0 and NaN included). searchValues computes them
// that way for whole boxes at once: the inner maxima first (over orientations
// for an oriented filter, over column shifts for a positional one), then the
// outer maxima, column by column, so every loop runs over contiguous memory.
//
// Records. The winner of a strictly greater running maximum is the first read
// equal to the maximum, so a record is found again from the value by walking
// the reads up to it.
#include "core/search.h"

#include "core/kernels.h"

namespace strokecore {
namespace {

inline double energyAt(const double *e, int32_t sx, int32_t x, int32_t y) {
    return e[size_t(y - 1) * size_t(sx) + size_t(x - 1)];
}

// Calls visit(v, code) for each energy v that the search of f at (x, y)
// reads, in the search's order, with the code of where it was read, until
// visit returns true.
template <typename Visit>
void forEachRead(const Search &s, int32_t f, int32_t x, int32_t y, Visit visit) {
    const int32_t L = s.locShift;
    if (s.oriented(f)) {
        const int32_t base = s.scaleBase(f), o = s.orientationOf(f);
        const int32_t inner = 2 * s.orientShift + 1;
        const int32_t *cosRow = s.cosRow(o), *sinRow = s.sinRow(o);
        for (int32_t l = -L; l <= L; ++l) {
            const int32_t xx = x + cosRow[l + L], yy = y + sinRow[l + L];
            if (xx < 1 || xx > s.sx || yy < 1 || yy > s.sy) continue;
            for (int32_t d = -s.orientShift; d <= s.orientShift; ++d)
                if (visit(energyAt(s.energyOf(base + s.wrapped(o + d)), s.sx, xx, yy),
                          (l + L) * inner + (d + s.orientShift)))
                    return;
        }
    } else {
        const double *e = s.energyOf(f);
        for (int32_t dx = -L; dx <= L; ++dx) {
            for (int32_t dy = -L; dy <= L; ++dy) {
                const int32_t xx = x + dx, yy = y + dy;
                if (xx < 1 || xx > s.sx || yy < 1 || yy > s.sy) continue;
                if (visit(energyAt(e, s.sx, xx, yy), (dx + L) * (2 * L + 1) + (dy + L))) return;
            }
        }
    }
}

// Where inner maxima are needed for the positions of box b: wherever an outer
// step can land, cut to the image (a positional filter's inner loop runs over
// the columns itself, so its columns are b's).
Box innerRegion(const Search &s, int32_t f, const Box &b) {
    const Box reach = stepReach(s, f);
    const bool oriented = s.oriented(f);
    return {std::max(1, b.xa + reach.xa), std::min(s.sx, b.xb + reach.xb),
            oriented ? std::max(1, b.ya + reach.ya) : b.ya,
            oriented ? std::min(s.sy, b.yb + reach.yb) : b.yb};
}

// Inner maxima of f over region `in` (inside the image's rows), into
// scratch.inner column by column, in.xb - in.xa + 1 apart: a compact block,
// where the image's own stride would make the columns share cache sets.
inline const Kernels &kernelsOf(const Search &s) { return s.kernels ? *s.kernels : bestKernels(); }

void innerMaxima(const Search &s, int32_t f, const Box &in, const Scratch &scratch) {
    const auto maxOfColumns = kernelsOf(s).maxOfColumns;
    const int32_t sx = s.sx, L = s.locShift, n = in.xb - in.xa + 1;
    if (n <= 0 || in.ya > in.yb) return;
    const size_t stride = size_t(n);
    // The energies around a written square are mostly not in cache yet: the
    // sources are asked ahead.
    if (s.oriented(f)) {
        // The same maps in every column.
        const int32_t base = s.scaleBase(f), o = s.orientationOf(f);
        const size_t col = size_t(in.ya - 1) * size_t(sx) + size_t(in.xa - 1);
        int32_t count = 0;
        for (int32_t d = -s.orientShift; d <= s.orientShift; ++d)
            scratch.src[count++] = s.energyOf(base + s.wrapped(o + d)) + col;
        maxOfColumns({scratch.src, count, ptrdiff_t(sx), kNoValue, n, in.yb - in.ya + 1,
                      scratch.inner, ptrdiff_t(stride), true, false});
        return;
    }
    // Column shifts, cut to the image.
    const double *e = s.energyOf(f);
    for (int32_t y = in.ya; y <= in.yb; ++y) {
        int32_t count = 0;
        for (int32_t dy = -L; dy <= L; ++dy)
            if (y + dy >= 1 && y + dy <= s.sy)
                scratch.src[count++] = e + size_t(y + dy - 1) * size_t(sx) + size_t(in.xa - 1);
        if (y + L + 3 <= s.sy && y + L + 2 >= 0)
            prefetchColumn(e + size_t(y + L + 2) * size_t(sx) + size_t(in.xa - 1), n, false);
        maxOfColumns({scratch.src, count, 0, kNoValue, n, 1,
                      scratch.inner + size_t(y - in.ya) * stride, 0, false, false});
    }
}

}  // namespace

void buildOffsetTables(int32_t nOrient, int32_t locShift, int32_t *cosOffset,
                       int32_t *sinOffset) {
    const int32_t L = locShift;
    const size_t width = size_t(2 * int64_t(L) + 1);
    for (int32_t o = 0; o < nOrient; ++o) {
        const double theta = (double(o) * 3.1415926) / double(nOrient);
        const double st = std::sin(theta), ct = std::cos(theta);
        for (int32_t l = -L; l <= L; ++l) {
            sinOffset[size_t(o) * width + size_t(l + L)] = roundHalfUp(double(l) * st);
            cosOffset[size_t(o) * width + size_t(l + L)] = roundHalfUp(double(l) * ct);
        }
    }
}

Box stepReach(const Search &s, int32_t f) {
    const int32_t L = s.locShift;
    if (!s.oriented(f)) return {-L, L, -L, L};
    const int32_t o = s.orientationOf(f);
    const int32_t *cosRow = s.cosRow(o), *sinRow = s.sinRow(o);
    Box r = {0, 0, 0, 0};
    for (int32_t l = 0; l <= 2 * L; ++l) {
        r.xa = std::min(r.xa, cosRow[l]);
        r.xb = std::max(r.xb, cosRow[l]);
        r.ya = std::min(r.ya, sinRow[l]);
        r.yb = std::max(r.yb, sinRow[l]);
    }
    return r;
}

size_t scratchInner(const Search &s, int32_t f, const Box &b) {
    if (b.empty() || s.readsNothing(f)) return 0;
    const Box in = innerRegion(s, f, b);
    if (in.empty()) return 0;
    return size_t(in.xb - in.xa + 1) * size_t(in.yb - in.ya + 1);
}

double searchCode(const Search &s, int32_t f, int32_t x, int32_t y, int32_t *code) {
    double best = kNoValue;
    *code = kNoRecord;
    forEachRead(s, f, x, y, [&](double v, int32_t c) {
        if (v > best) {
            best = v;
            *code = c;
        }
        return false;
    });
    return best;
}

int32_t recordCode(const Search &s, int32_t f, int32_t x, int32_t y, double value) {
    int32_t code = kNoRecord;
    if (value > kNoValue) {
        forEachRead(s, f, x, y, [&](double v, int32_t c) {
            if (v == value) code = c;
            return v == value;
        });
    }
    return code;
}

bool decodeRecord(const Search &s, int32_t f, int32_t x, int32_t y, int32_t code, Record *rec) {
    if (code == kNoRecord) return false;
    const int32_t L = s.locShift;
    if (s.oriented(f)) {
        const int32_t inner = 2 * s.orientShift + 1;
        const int32_t l = code / inner, d = code - l * inner - s.orientShift;
        const int32_t o = s.orientationOf(f);
        *rec = Record{x + s.cosRow(o)[l], y + s.sinRow(o)[l], s.scaleBase(f) + s.wrapped(o + d)};
    } else {
        const int32_t inner = 2 * L + 1;
        *rec = Record{x + code / inner - L, y + code % inner - L, f};
    }
    return true;
}

RecordFinder::RecordFinder(const Search &s, int32_t f, const Scratch &scratch)
    : s_(s), f_(f), oriented_(s.oriented(f)), outer_(2 * s.locShift + 1),
      inner_(oriented_ ? 2 * s.orientShift + 1 : 2 * s.locShift + 1), src_(scratch.src),
      map_(s.energyOf(f)), delta_(scratch.delta) {
    if (s.readsNothing(f)) return;
    if (oriented_) {
        const int32_t base = s.scaleBase(f), o = s.orientationOf(f);
        for (int32_t d = 0; d < inner_; ++d)
            scratch.src[d] = s.energyOf(base + s.wrapped(o + d - s.orientShift));
        const int32_t *cosRow = s.cosRow(o), *sinRow = s.sinRow(o);
        for (int32_t l = 0; l < outer_; ++l)
            scratch.delta[l] = int64_t(sinRow[l]) * s.sx + cosRow[l];
    } else {
        for (int32_t l = 0; l < outer_; ++l) scratch.delta[l] = l - s.locShift;  // a row shift
    }
}

int32_t RecordFinder::code(int32_t x, int32_t y, double value) const {
    if (!(value > kNoValue)) return kNoRecord;
    const int32_t L = s_.locShift;
    // Every table entry for shift l lies within -|l|..|l|.
    if (x - L < 1 || x + L > s_.sx || y - L < 1 || y + L > s_.sy)
        return recordCode(s_, f_, x, y, value);
    const int64_t base = int64_t(y - 1) * s_.sx + (x - 1);
    if (oriented_) {
        for (int32_t l = 0; l < outer_; ++l)
            for (int32_t d = 0; d < inner_; ++d)
                if (src_[d][base + delta_[l]] == value) return l * inner_ + d;
    } else {
        for (int32_t l = 0; l < outer_; ++l)
            for (int32_t dy = 0; dy < inner_; ++dy)
                if (map_[base + delta_[l] + int64_t(dy - L) * s_.sx] == value)
                    return l * inner_ + dy;
    }
    return kNoRecord;  // not reached: the value is one of the reads
}

ValueFinder::ValueFinder(const Search &s, int32_t f, const Scratch &scratch)
    : s_(s), f_(f), oriented_(s.oriented(f)), none_(s.readsNothing(f)),
      outer_(2 * s.locShift + 1), inner_(oriented_ ? 2 * s.orientShift + 1 : 2 * s.locShift + 1),
      src_(scratch.src), map_(s.energyOf(f)), delta_(scratch.delta) {
    const RecordFinder tables(s, f, scratch);  // fills src and delta
    (void)tables;
}

double ValueFinder::value(int32_t x, int32_t y) const {
    if (none_) return kNoValue;
    const int32_t L = s_.locShift;
    // Every table entry for shift l lies within -|l|..|l|.
    if (x - L < 1 || x + L > s_.sx || y - L < 1 || y + L > s_.sy) {
        int32_t code;
        return searchCode(s_, f_, x, y, &code);
    }
    const int64_t base = int64_t(y - 1) * s_.sx + (x - 1);
    double best = kNoValue;
    if (oriented_) {
        for (int32_t l = 0; l < outer_; ++l) {
            const int64_t at = base + delta_[l];
            for (int32_t d = 0; d < inner_; ++d) {
                const double v = src_[d][at];
                if (v > best) best = v;
            }
        }
    } else {
        for (int32_t l = 0; l < outer_; ++l) {
            const double *row = map_ + base + delta_[l] - int64_t(L) * s_.sx;
            for (int32_t dy = 0; dy < inner_; ++dy) {
                const double v = row[int64_t(dy) * s_.sx];
                if (v > best) best = v;
            }
        }
    }
    return best;
}

void searchValues(const Search &s, int32_t f, const Box &b, double *out, ptrdiff_t outStride,
                  const Scratch &scratch) {
    if (b.empty()) return;
    const int32_t L = s.locShift;
    const bool oriented = s.oriented(f);
    const int32_t n = b.xb - b.xa + 1;
    if (s.readsNothing(f)) {
        for (int32_t y = b.ya; y <= b.yb; ++y)
            std::fill(out + (y - b.ya) * outStride, out + (y - b.ya) * outStride + n, kNoValue);
        return;
    }
    const Box in = innerRegion(s, f, b);
    innerMaxima(s, f, in, scratch);
    const auto maxOfColumns = kernelsOf(s).maxOfColumns;
    const size_t stride = size_t(in.xb - in.xa + 1);

    // Outer maxima, over runs of columns where every step of every position
    // stays inside the image. The results are asked ahead of their writing:
    // the pursuit's maps are far bigger than any cache.
    const int32_t o = oriented ? s.orientationOf(f) : 0;
    const int32_t *cosRow = s.cosRow(o), *sinRow = s.sinRow(o);
    auto stepDx = [&](int32_t l) { return oriented ? cosRow[l] : l - L; };
    auto stepDy = [&](int32_t l) { return oriented ? sinRow[l] : 0; };
    // Every step of every position of column y stays inside: the rows'
    // condition holds for all columns or none, the columns' for a range.
    bool rowsInside = !in.empty();
    int32_t dyLo = 0, dyHi = 0;
    for (int32_t l = 0; l <= 2 * L; ++l) {
        const int32_t dx = stepDx(l), dy = stepDy(l);
        rowsInside = rowsInside && b.xa + dx >= in.xa && b.xb + dx <= in.xb;
        dyLo = l == 0 ? dy : std::min(dyLo, dy);
        dyHi = l == 0 ? dy : std::max(dyHi, dy);
    }
    const int32_t yFirst = in.ya - dyLo, yLast = in.yb - dyHi;
    auto inside = [&](int32_t y) { return rowsInside && y >= yFirst && y <= yLast; };
    for (int32_t y = b.ya; y <= b.yb;) {
        double *col = out + (y - b.ya) * outStride;
        if (!inside(y)) {
            // A step leaves the image for some position of this column:
            // those are searched one by one.
            for (int32_t j = 0; j < n; ++j) {
                int32_t code;
                col[j] = searchCode(s, f, b.xa + j, y, &code);
            }
            ++y;
            continue;
        }
        int32_t last = y;
        while (last < b.yb && inside(last + 1)) ++last;
        for (int32_t l = 0; l <= 2 * L; ++l)
            scratch.src[l] = scratch.inner + size_t(y + stepDy(l) - in.ya) * stride +
                             size_t(b.xa + stepDx(l) - in.xa);
        maxOfColumns({scratch.src, 2 * L + 1, ptrdiff_t(stride), kNoValue, n, last - y + 1, col,
                      outStride, false, true});
        y = last + 1;
    }
}

}  // namespace strokecore
