// scoring.cpp - score maps and placed templates (see scoring.h).
#include "scoring.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/layout.h"

namespace sketchscore {
namespace {

using strokecore::kNoValue;

// The half sizes only bound the pursuit's candidate positions; the search
// itself never reads them, and a scorer searches wherever it is placed.
strokecore::Search searchOf(const Problem &p, int32_t i) {
    // The energy table holds image i's filters side by side, so the search gets the address of its
    // filter 0 and a stride of 1.
    return strokecore::searchFor(p, nullptr,
                                 p.energy + strokecore::filterFastestIndex(i, 0, p.nFilter), 1);
}

// Box bounds are 1-based and inclusive, in the order xa, xb, ya, yb; a lower bound above its upper
// one makes the box empty.
strokecore::Box wholeImage(const Problem &p) { return {1, p.sx, 1, p.sy}; }

double transformed(const Problem &p, double v) {
    // Equal to level * tanh(v / level): close to v near 0, held within -level..level, and exactly
    // 0 at 0. With level 6, v = 6 gives about 4.57. The level divides, so it must not be 0.
    if (p.transform == kSaturate) return p.level * (2.0 / (1.0 + std::exp(-2.0 * v / p.level)) - 1.0);
    return v;
}

}  // namespace

// The filter must be used by an element: a slot of -1 would index before maps. Different filters
// write different slots, so workers can run this side by side, each with its own search scratch.
void filterMap(const Problem &p, int32_t i, int32_t g, double *maps, const Workspace &w) {
    const size_t area = size_t(p.sx) * size_t(p.sy);
    const strokecore::Search s = searchOf(p, i);
    double *m = maps + size_t(p.slot[g]) * area;
    strokecore::searchValues(s, g, wholeImage(p), m, p.sx, w.search);
    // A position without a value becomes 0 before the transform, so it scores just as an element
    // placed outside the image does in addElements. The comparison is also false for NaN, which
    // becomes 0 too.
    for (size_t k = 0; k < area; ++k) m[k] = transformed(p, m[k] > kNoValue ? m[k] : 0.0);
}

// Reads the finished filter maps and writes only columns y0..y1-1, so calls on separate column
// ranges never touch the same sum. Elements stay in the outer loop because floating-point sums
// depend on their order.
void addElements(const Problem &p, const Results &r, int32_t i, const double *maps, int32_t y0,
                 int32_t y1) {
    const size_t area = size_t(p.sx) * size_t(p.sy), sx = size_t(p.sx);
    // The sums below only add, so the columns are cleared first; a template without elements keeps
    // 0.
    for (int32_t t = 0; t < p.nTemplate; ++t) {
        double *map = r.map + (size_t(i) + size_t(p.nImage) * size_t(t)) * area;
        for (size_t k = size_t(y0) * sx; k < size_t(y1) * sx; ++k) map[k] = 0.0;
    }
    for (int32_t e = 0; e < p.nElem; ++e) {
        double *map = r.map + (size_t(i) + size_t(p.nImage) * size_t(p.group[e])) * area;
        const double we = p.weight[e], b = p.offset[e];
        // An element off the image still counts, with value 0: weight 2 and offset 0.5 add -1.
        const double outside = we * (transformed(p, 0.0) - b);
        const double *m = maps + size_t(p.slot[p.filter[e]]) * area;
        const int32_t dx = p.dx[e], dy = p.dy[e];
        // Placements X whose element row X + dx lies in 1..sx, likewise Y.
        const int64_t xa = std::max<int64_t>(1, 1 - int64_t(dx)), xb = std::min<int64_t>(p.sx, int64_t(p.sx) - dx);
        // With sy = 10, dy = 3 gives 1..7, dy = -3 gives 4..10 and dy = 10 gives the empty range
        // 1..0.
        const int64_t ya = std::max<int64_t>(1, 1 - int64_t(dy)), yb = std::min<int64_t>(p.sy, int64_t(p.sy) - dy);
        for (int64_t y = int64_t(y0) + 1; y <= y1; ++y) {
            double *col = map + size_t(y - 1) * sx;
            // An empty x range must be caught here: with sx = 10 and dx = 12, xb is -2 and the
            // last loop below would start before the column.
            if (y < ya || y > yb || xa > xb) {
                for (int32_t x = 0; x < p.sx; ++x) col[x] += outside;
                continue;
            }
            const double *src = m + size_t(y + dy - 1) * sx;
            for (int64_t x = 0; x < xa - 1; ++x) col[x] += outside;
            // Here x is 0-based, so src[x + dx] is the element's row for placement x + 1. The map
            // is already transformed; only offset and weight remain.
            for (int64_t x = xa - 1; x < xb; ++x) col[x] += we * (src[x + dx] - b);
            for (int64_t x = xb; x < p.sx; ++x) col[x] += outside;
        }
    }
}

namespace {

// Whole-map scores of one image: each used filter's search over the whole
// image once, transformed in place; then every element adds its shifted map,
// column by column, in element order.
void scoreMap(const Problem &p, int32_t i, const Results &r, const Workspace &w) {
    for (int32_t g = 0; g < p.nFilter; ++g)
        if (p.slot[g] >= 0) filterMap(p, i, g, w.maps, w);
    addElements(p, r, i, w.maps, 0, p.sy);
}

// The asked placements of one image, element by element: one search per
// placement, its reads' maps and offsets worked out once per element. Every
// score still sums its elements in element order.
void scorePlacements(const Problem &p, const strokecore::Search &s, const Results &r, int32_t i,
                     const Workspace &w) {
    const size_t K = size_t(p.nPlace), nE = size_t(p.nElem);
    double *score = r.score;
    if (score)
        for (size_t t = 0; t < size_t(p.nTemplate); ++t)
            for (size_t k = 0; k < K; ++k) score[k + K * (size_t(i) + size_t(p.nImage) * t)] = 0.0;
    const bool records = r.x || r.y || r.filter;
    const bool boxes = p.box && p.boxAt && w.boxes;
    if (boxes)
        for (int32_t g = 0; g < p.nFilter; ++g)
            if (p.slot[g] >= 0 && !p.box[p.slot[g]].empty()) {
                const strokecore::Box &b = p.box[p.slot[g]];
                // Each used filter's box is searched once, however many elements share it, and
                // stored with its own width as the column stride.
                strokecore::searchValues(s, g, b, w.boxes + p.boxAt[p.slot[g]], b.xb - b.xa + 1,
                                         w.search);
            }
    for (size_t e = 0; e < nE; ++e) {
        const int32_t f = p.filter[e];
        const strokecore::Box none = {1, 0, 1, 0};
        const strokecore::Box &b = boxes ? p.box[p.slot[f]] : none;
        const double *found = b.empty() ? nullptr : w.boxes + p.boxAt[p.slot[f]];
        const ptrdiff_t stride = b.xb - b.xa + 1;
        double *sum = score ? score + K * (size_t(i) + size_t(p.nImage) * size_t(p.group[e]))
                            : nullptr;
        // Without records or scores, the stored box already holds all that is needed, so no search
        // is set up for the element.
        if (found && !records && !sum) {
            // The values alone (a classifier's read-out), read from the box.
            if (!r.values) continue;
            double *out = r.values + K * (e + nE * size_t(i));
            for (size_t k = 0; k < K; ++k) {
                const int64_t x = int64_t(p.px[k]) + p.dx[e], y = int64_t(p.py[k]) + p.dy[e];
                double v = kNoValue;
                // Testing against the image is enough: placementBoxes made the box cover every
                // in-image position of this filter's elements, so the index stays inside it.
                if (x >= 1 && x <= p.sx && y >= 1 && y <= p.sy)
                    v = found[(y - b.ya) * stride + (x - b.xa)];
                out[k] = v > kNoValue ? v : 0.0;
            }
            continue;
        }
        const strokecore::ValueFinder search(s, f, w.search);
        for (size_t k = 0; k < K; ++k) {
            const int64_t x = int64_t(p.px[k]) + p.dx[e], y = int64_t(p.py[k]) + p.dy[e];
            // The default record is the element's own position and filter, even off the image:
            // placement x = 2 with dx = -5 records -3.
            double rec[3] = {double(x), double(y), double(f)};
            double v = kNoValue;
            if (x >= 1 && x <= p.sx && y >= 1 && y <= p.sy) {
                v = found ? found[(y - b.ya) * stride + (x - b.xa)]
                          : search.value(int32_t(x), int32_t(y));
                strokecore::Record winner;
                // The winning position and filter are worked out from the value afterwards, and
                // only when a record output is wanted; if decoding fails, the default record
                // stays.
                if (records && v > kNoValue &&
                    strokecore::decodeRecord(s, f, int32_t(x), int32_t(y),
                                             strokecore::recordCode(s, f, int32_t(x), int32_t(y), v),
                                             &winner))
                    rec[0] = winner.x, rec[1] = winner.y, rec[2] = winner.filter;
            }
            if (!(v > kNoValue)) v = 0.0;
            // The score takes the transformed value, while the values output below keeps v
            // untransformed.
            if (sum) sum[k] += p.weight[e] * (transformed(p, v) - p.offset[e]);
            // Placements run fastest, then elements, then images: K = 10, nE = 4, k = 2, e = 3, i
            // = 1 gives 72.
            const size_t at = k + K * (e + nE * size_t(i));
            if (r.values) r.values[at] = v;
            if (r.x) r.x[at] = rec[0];
            if (r.y) r.y[at] = rec[1];
            if (r.filter) r.filter[at] = rec[2] + 1.0;
        }
    }
}

}  // namespace

size_t mapScratch(const Problem &p) {
    return p.wantMap ? size_t(p.nSlot) * size_t(p.sx) * size_t(p.sy) : 0;
}

// One buffer serves a worker's searches in turn, so the largest need counts, not the sum. Box
// sizes enter it, so placementBoxes must have filled p.box first.
size_t innerScratch(const Problem &p) {
    const strokecore::Search s = searchOf(p, 0);
    size_t n = 0;
    for (int32_t g = 0; g < p.nFilter; ++g) {
        if (p.slot[g] < 0) continue;
        if (p.wantMap) n = std::max(n, strokecore::scratchInner(s, g, wholeImage(p)));
        if (p.box && p.boxAt) n = std::max(n, strokecore::scratchInner(s, g, p.box[p.slot[g]]));
    }
    return n;
}

// Shifts the placements' bounding rectangle by each element's offset, cuts it to the image and
// joins the results per slot. It needs the slots, elements and placements already set in p.
size_t placementBoxes(const Problem &p, strokecore::Box *box, size_t *boxAt) {
    // First the boxes grow from empty ones and boxAt counts each slot's
    // elements placed inside the image.
    for (int32_t k = 0; k < p.nSlot; ++k) box[k] = {p.sx + 1, 0, p.sy + 1, 0}, boxAt[k] = 0;
    if (p.nPlace <= 0) return 0;
    int32_t pxa = p.px[0], pxb = p.px[0], pya = p.py[0], pyb = p.py[0];
    for (int32_t k = 1; k < p.nPlace; ++k) {
        pxa = std::min(pxa, p.px[k]), pxb = std::max(pxb, p.px[k]);
        pya = std::min(pya, p.py[k]), pyb = std::max(pyb, p.py[k]);
    }
    for (int32_t e = 0; e < p.nElem; ++e) {
        // The element's placed positions cut to the image (64 bits: offsets reach 2^30).
        const int64_t xa = std::max<int64_t>(1, int64_t(pxa) + p.dx[e]);
        const int64_t xb = std::min<int64_t>(p.sx, int64_t(pxb) + p.dx[e]);
        const int64_t ya = std::max<int64_t>(1, int64_t(pya) + p.dy[e]);
        const int64_t yb = std::min<int64_t>(p.sy, int64_t(pyb) + p.dy[e]);
        // An element wholly off the image neither widens its filter's box nor raises the count.
        if (xa > xb || ya > yb) continue;
        const int32_t k = p.slot[p.filter[e]];
        strokecore::Box &b = box[k];
        b.xa = std::min(b.xa, int32_t(xa)), b.xb = std::max(b.xb, int32_t(xb));
        b.ya = std::min(b.ya, int32_t(ya)), b.yb = std::max(b.yb, int32_t(yb));
        ++boxAt[k];
    }
    size_t n = 0;
    for (int32_t k = 0; k < p.nSlot; ++k) {
        const double area = box[k].empty() ? 0.0
                                           : double(box[k].xb - box[k].xa + 1) *
                                                 double(box[k].yb - box[k].ya + 1);
        // One placement with two elements in opposite corners of a 100-by-100 image gives area
        // 10000 against 8 * 2 * 1 = 16, so the box is emptied and its positions are searched
        // singly. Doubles keep the products from overflowing.
        if (area > kBoxSpread * double(boxAt[k]) * double(p.nPlace)) box[k] = {1, 0, 1, 0};
        // From here boxAt holds the slot's start in a worker's block instead of its count, so the
        // test above must come first.
        boxAt[k] = n;
        if (!box[k].empty()) n += size_t(area);
    }
    return n;
}

size_t stepScratch(const Problem &p) { return strokecore::scratchSteps(searchOf(p, 0)); }

// Images write separate parts of the results, so workers can score different ones at once, each
// with its own workspace.
void scoreImages(const Problem &p, const Results &r, int32_t i0, int32_t i1, const Workspace &w) {
    for (int32_t i = i0; i < i1; ++i) {
        const strokecore::Search s = searchOf(p, i);
        if (p.wantMap) scoreMap(p, i, r, w);
        if (p.nPlace > 0) scorePlacements(p, s, r, i, w);
    }
}

// Division rounded up: size 10 with c = 4 gives 3 cells. The sum is taken in 64 bits because size
// + c can pass the int32 range; c must be positive.
int32_t cellsAcross(int32_t size, int32_t c) { return int32_t((int64_t(size) + c - 1) / c); }

// Takes the raw energies of every filter, used by an element or not, without search or transform.
void cellMaxima(const Problem &p, int32_t i, int32_t c, double *out) {
    const int32_t nx = cellsAcross(p.sx, c), ny = cellsAcross(p.sy, c);
    const size_t nCell = size_t(nx) * size_t(ny), nImage = size_t(p.nImage);
    const double kNone = -std::numeric_limits<double>::infinity();
    for (int32_t g = 0; g < p.nFilter; ++g) {
        const double *e = p.energy[size_t(g) + size_t(i) * size_t(p.nFilter)];
        for (int32_t b = 0; b < ny; ++b)
            for (int32_t a = 0; a < nx; ++a) {
                const int64_t x0 = int64_t(a) * c, y0 = int64_t(b) * c;
                // The last cell is cut at the edge: with sx = 10 and c = 4, cell a = 2 covers rows
                // 8 and 9 only.
                const int64_t x1 = std::min<int64_t>(p.sx, x0 + c), y1 = std::min<int64_t>(p.sy, y0 + c);
                // NaN never compares greater, so it is skipped.
                double best = kNone;
                for (int64_t y = y0; y < y1; ++y) {
                    const double *col = e + size_t(p.sx) * size_t(y);
                    for (int64_t x = x0; x < x1; ++x) best = col[x] > best ? col[x] : best;
                }
                // The image index runs fastest, so images interleave in out, yet each call writes
                // only its own image's entries.
                out[size_t(i) + nImage * (size_t(a) + size_t(nx) * size_t(b) + nCell * size_t(g))] =
                    best == kNone ? 0.0 : best;
            }
    }
}

}  // namespace sketchscore
