// baseline_strokelearn.cpp - the pursuit written plainly, step by step, with no
// shortcuts: the reference that the optimized module in strokelearn/ must match
// bit for bit. It trusts its arguments (the shipped module checks them).
//
// Keep it literal: the same allocations in the same order, the same loops in
// the same order, strict comparisons, and floating-point expressions grouped
// exactly as written here. Two faults of the plain algorithm are mended:
//  - an iteration in which no alive candidate scores above -1e10 has no best
//    candidate; it selects nothing and ends the pursuit;
//  - an image whose local-maximum record of the selected element holds no
//    position (its search read no value) is neither drawn into nor explained
//    away from.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mexhost.h"

namespace {

// What a local maximum search found besides its value; (0, 0, 0) when it took
// no value.
struct LocalMaxRecord {
    int32_t x;
    int32_t y;
    int32_t filter;
};

// All state of one call. Every member is bound by the entry before it is read.
struct PursuitState {
    // Dimensions and parameters.
    int32_t nImage;
    int32_t nFilter;
    int32_t nOrient;
    int32_t nScale;
    int32_t nIso;
    int32_t sx;
    int32_t sy;
    int32_t locShift;
    int32_t orientShift;
    double maxElements;
    double threshold;

    // Views onto the caller's data.
    double *halfSize;
    double **cosMap;    // image i, filter f at i + f*nImage
    double **sinMap;
    double **energyMap;
    double **corrCC;    // selected filter fs onto filter f at fs + f*nFilter
    double **corrCS;
    double **corrSC;
    double **corrSS;
    double **cosKernel;  // filter f at f
    double **sinKernel;
    double **sketchKernel;
    double *commonSketch;
    double **scaleSketch;       // scale s at s
    double **imageRecon;        // image i at i
    double **imageScaleSketch;  // image i, scale s at i*(nScale + 1) + s
    double **imageSketch;       // image i at i
    double *outFilter;
    double *outX;
    double *outY;
    double *outCount;

    // Scratch tables of the call.
    int32_t **aliveMask;  // filter f, position (x, y) at (y - 1)*sx + (x - 1)
    int32_t **sinOffset;  // orientation o, shift l at l + locShift
    int32_t **cosOffset;
    int32_t **lmX;  // image i, filter f at f + i*nFilter
    int32_t **lmY;
    int32_t **lmFilter;
    double **lmValue;
};

PursuitState st;

// floor(v + 0.5), then truncated to a 32-bit integer.
int32_t roundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// The rounded half size of filter f.
int32_t halfOf(int32_t f) { return roundHalfUp(st.halfSize[f]); }

// Element (dx, dy) of a centred kernel of half width a. The index is widened:
// (2a + 1)^2 is not bounded by the product of the image dimensions.
ptrdiff_t kernelIndex(int32_t dx, int32_t dy, int32_t a) {
    return (static_cast<ptrdiff_t>(dy) + a) * (2 * static_cast<ptrdiff_t>(a) + 1) +
           (static_cast<ptrdiff_t>(dx) + a);
}

// Element (x, y) of an image (1-based positions, column-major).
int32_t pixelIndex(int32_t x, int32_t y) { return (y - 1) * st.sx + (x - 1); }

int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

int32_t *allocInts(int32_t n) {
    return static_cast<int32_t *>(mxCalloc(static_cast<size_t>(n), sizeof(int32_t)));
}
double *allocDoubles(int32_t n) {
    return static_cast<double *>(mxCalloc(static_cast<size_t>(n), sizeof(double)));
}
int32_t **allocIntTable(int32_t n) {
    return static_cast<int32_t **>(mxCalloc(static_cast<size_t>(n), sizeof(int32_t *)));
}
double **allocDoubleTable(int32_t n) {
    return static_cast<double **>(mxCalloc(static_cast<size_t>(n), sizeof(double *)));
}

double *dataOfCell(const mxArray *list, int32_t k) {
    return mxGetPr(mxGetCell(list, static_cast<mwIndex>(k)));
}

// ---- orientation offset tables and local maximum maps ----------------------

void buildOffsetTables() {
    const int32_t L = st.locShift;
    st.sinOffset = allocIntTable(st.nOrient);
    for (int32_t o = 0; o < st.nOrient; ++o) st.sinOffset[o] = allocInts(2 * L + 1);
    st.cosOffset = allocIntTable(st.nOrient);
    for (int32_t o = 0; o < st.nOrient; ++o) st.cosOffset[o] = allocInts(2 * L + 1);
    for (int32_t o = 0; o < st.nOrient; ++o) {
        // The constant is 3.1415926, not full-precision pi: the tables depend on it.
        const double theta = (static_cast<double>(o) * 3.1415926) / static_cast<double>(st.nOrient);
        const double sinTheta = std::sin(theta);
        const double cosTheta = std::cos(theta);
        for (int32_t l = -L; l <= L; ++l) {
            st.sinOffset[o][l + L] = roundHalfUp(static_cast<double>(l) * sinTheta);
            st.cosOffset[o][l + L] = roundHalfUp(static_cast<double>(l) * cosTheta);
        }
    }
}

// Moves (x, y) along the line of f's orientation and, at each moved position,
// tries the orientations within orientShift of f's in f's scale.
double searchOriented(int32_t i, int32_t f, int32_t x, int32_t y, LocalMaxRecord *record) {
    const int32_t L = st.locShift;
    const int32_t s = f / st.nOrient;
    const int32_t o = f - s * st.nOrient;
    double best = -1e10;
    record->x = 0;
    record->y = 0;
    record->filter = 0;
    for (int32_t l = -L; l <= L; ++l) {
        const int32_t xp = x + st.cosOffset[o][l + L];
        const int32_t yp = y + st.sinOffset[o][l + L];
        if (xp < 1 || xp > st.sx || yp < 1 || yp > st.sy) continue;
        for (int32_t d = -st.orientShift; d <= st.orientShift; ++d) {
            int32_t op = o + d;
            if (op >= st.nOrient) {
                op = op - st.nOrient;
            } else if (op < 0) {
                op = op + st.nOrient;
            }
            const int32_t g = s * st.nOrient + op;
            const double v = st.energyMap[g * st.nImage + i][pixelIndex(xp, yp)];
            if (v > best) {
                best = v;
                record->x = xp;
                record->y = yp;
                record->filter = g;
            }
        }
    }
    return best;
}

// Moves (x, y) within the square of half width locShift; the filter stays f.
double searchPositional(int32_t i, int32_t f, int32_t x, int32_t y, LocalMaxRecord *record) {
    const int32_t L = st.locShift;
    double best = -1e10;
    record->x = 0;
    record->y = 0;
    record->filter = 0;
    for (int32_t dx = -L; dx <= L; ++dx) {
        for (int32_t dy = -L; dy <= L; ++dy) {
            const int32_t xp = x + dx;
            const int32_t yp = y + dy;
            if (xp < 1 || xp > st.sx || yp < 1 || yp > st.sy) continue;
            const double v = st.energyMap[f * st.nImage + i][pixelIndex(xp, yp)];
            if (v > best) {
                best = v;
                record->x = xp;
                record->y = yp;
                record->filter = f;
            }
        }
    }
    return best;
}

// Runs the search chosen for f from candidate (x, y) of image i and stores its
// value and record in the maps of (i, f).
void computeLocalMax(int32_t i, int32_t f, int32_t x, int32_t y) {
    const int32_t L = st.locShift;
    const int32_t h = halfOf(f);
    LocalMaxRecord record;
    double value;
    if (f < st.nFilter - st.nIso) {
        value = searchOriented(i, f, x, y, &record);
    } else {
        value = searchPositional(i, f, x, y, &record);
    }
    const int32_t k = (x - L - h - 1) * (st.sy - 2 * (L + h)) + (y - L - h - 1);
    const int32_t entry = f + i * st.nFilter;
    st.lmX[entry][k] = record.x;
    st.lmY[entry][k] = record.y;
    st.lmFilter[entry][k] = record.filter;
    st.lmValue[entry][k] = value;
}

void buildLocalMaxMaps() {
    const int32_t L = st.locShift;
    const int32_t nMaps = st.nFilter * st.nImage;
    st.lmX = allocIntTable(nMaps);
    st.lmY = allocIntTable(nMaps);
    st.lmFilter = allocIntTable(nMaps);
    st.lmValue = allocDoubleTable(nMaps);
    for (int32_t i = 0; i < st.nImage; ++i) {
        for (int32_t f = 0; f < st.nFilter; ++f) {
            const int32_t h = halfOf(f);
            const int32_t n = (st.sx - 2 * (L + h)) * (st.sy - 2 * (L + h));
            const int32_t entry = f + i * st.nFilter;
            st.lmX[entry] = allocInts(n);
            st.lmY[entry] = allocInts(n);
            st.lmFilter[entry] = allocInts(n);
            st.lmValue[entry] = allocDoubles(n);
            for (int32_t x = L + h + 1; x <= st.sx - L - h; ++x) {
                for (int32_t y = L + h + 1; y <= st.sy - L - h; ++y) computeLocalMax(i, f, x, y);
            }
        }
    }
}

// Recomputes, in every image and for every filter, the candidates whose
// search can read an energy that explaining away fs at (x, y) changed.
void refreshLocalMaxMaps(int32_t fs, int32_t x, int32_t y) {
    const int32_t L = st.locShift;
    const int32_t hs = halfOf(fs);
    for (int32_t i = 0; i < st.nImage; ++i) {
        for (int32_t f = 0; f < st.nFilter; ++f) {
            const int32_t h = halfOf(f);
            const int32_t R = L + h + hs;
            const int32_t xFrom = imax(L + h + 1, x - R);
            const int32_t xTo = imin(st.sx - L - h, x + R);
            const int32_t yFrom = imax(L + h + 1, y - R);
            const int32_t yTo = imin(st.sy - L - h, y + R);
            for (int32_t xx = xFrom; xx <= xTo; ++xx) {
                for (int32_t yy = yFrom; yy <= yTo; ++yy) computeLocalMax(i, f, xx, yy);
            }
        }
    }
}

// ---- explaining away --------------------------------------------------------

// Subtracts the contribution of filter fs at (x, y) from every filter's cosine
// and sine maps of image i, and recomputes their energy over the same square.
void explainAway(int32_t i, int32_t fs, int32_t x, int32_t y) {
    const int32_t hs = halfOf(fs);
    // Read once: the loop below rewrites the maps of fs at (x, y) too.
    const double c = st.cosMap[i + fs * st.nImage][pixelIndex(x, y)];
    const double s = st.sinMap[i + fs * st.nImage][pixelIndex(x, y)];
    for (int32_t f = 0; f < st.nFilter; ++f) {
        const int32_t m = halfOf(f);
        const int32_t a = m + hs;
        double *cosValues = st.cosMap[i + f * st.nImage];
        double *sinValues = st.sinMap[i + f * st.nImage];
        double *energyValues = st.energyMap[i + f * st.nImage];
        const double *cc = st.corrCC[fs + f * st.nFilter];
        const double *cs = st.corrCS[fs + f * st.nFilter];
        const double *sc = st.corrSC[fs + f * st.nFilter];
        const double *ss = st.corrSS[fs + f * st.nFilter];
        const int32_t xFrom = imax(1, x - a);
        const int32_t xTo = imin(st.sx, x + a);
        const int32_t yFrom = imax(1, y - a);
        const int32_t yTo = imin(st.sy, y + a);
        for (int32_t xx = xFrom; xx <= xTo; ++xx) {
            for (int32_t yy = yFrom; yy <= yTo; ++yy) {
                const ptrdiff_t k = kernelIndex(xx - x, yy - y, a);
                const int32_t p = pixelIndex(xx, yy);
                cosValues[p] = cosValues[p] - (s * sc[k] + c * cc[k]);
                sinValues[p] = sinValues[p] - (s * ss[k] + c * cs[k]);
                energyValues[p] = sinValues[p] * sinValues[p] + cosValues[p] * cosValues[p];
            }
        }
    }
}

// ---- drawing ----------------------------------------------------------------

// Draws filter f's sketch kernel centred at (x, y) into image p as a pixelwise
// maximum; an equal or NaN image value takes the kernel value.
void stampSketch(double *p, int32_t x, int32_t y, int32_t f) {
    const int32_t a = halfOf(f);
    const double *kernel = st.sketchKernel[f];
    const int32_t xFrom = imax(1, x - a);
    const int32_t xTo = imin(st.sx, x + a);
    const int32_t yFrom = imax(1, y - a);
    const int32_t yTo = imin(st.sy, y + a);
    for (int32_t xx = xFrom; xx <= xTo; ++xx) {
        for (int32_t yy = yFrom; yy <= yTo; ++yy) {
            const ptrdiff_t k = kernelIndex(xx - x, yy - y, a);
            const int32_t q = pixelIndex(xx, yy);
            if (!(p[q] > kernel[k])) p[q] = kernel[k];
        }
    }
}

// Adds filter f's cosine and sine kernels centred at (x, y), weighted by image
// i's cosine and sine responses of f at (x, y), into image p.
void addReconstruction(double *p, int32_t x, int32_t y, int32_t f, int32_t i) {
    const double c = st.cosMap[i + f * st.nImage][pixelIndex(x, y)];
    const double s = st.sinMap[i + f * st.nImage][pixelIndex(x, y)];
    const int32_t a = halfOf(f);
    const double *cosK = st.cosKernel[f];
    const double *sinK = st.sinKernel[f];
    const int32_t xFrom = imax(1, x - a);
    const int32_t xTo = imin(st.sx, x + a);
    const int32_t yFrom = imax(1, y - a);
    const int32_t yTo = imin(st.sy, y + a);
    for (int32_t xx = xFrom; xx <= xTo; ++xx) {
        for (int32_t yy = yFrom; yy <= yTo; ++yy) {
            const ptrdiff_t k = kernelIndex(xx - x, yy - y, a);
            const int32_t q = pixelIndex(xx, yy);
            p[q] = (s * sinK[k] + c * cosK[k]) + p[q];
        }
    }
}

// ---- the pursuit -------------------------------------------------------------

// Draws the selected candidate (f, x, y) and explains it away in every image,
// then refreshes the local maxima around it.
void selectElement(int32_t f, int32_t x, int32_t y) {
    const int32_t L = st.locShift;
    const int32_t h = halfOf(f);
    const int32_t k = (x - L - h - 1) * (st.sy - 2 * (L + h)) + (y - L - h - 1);
    const int32_t s = f / st.nOrient;
    stampSketch(st.commonSketch, x, y, f);
    stampSketch(st.scaleSketch[s], x, y, f);
    for (int32_t i = 0; i < st.nImage; ++i) {
        const int32_t entry = f + i * st.nFilter;
        const int32_t xp = st.lmX[entry][k];
        const int32_t yp = st.lmY[entry][k];
        const int32_t fp = st.lmFilter[entry][k];
        // This image's search read no value: it has no instance of the element.
        if (xp == 0 && yp == 0 && fp == 0) continue;
        addReconstruction(st.imageRecon[i], xp, yp, fp, i);
        stampSketch(st.imageScaleSketch[i * (st.nScale + 1) + s], xp, yp, fp);
        stampSketch(st.imageSketch[i], xp, yp, fp);
        explainAway(i, fp, xp, yp);
    }
    refreshLocalMaxMaps(f, x, y);
}

void runPursuit() {
    const int32_t L = st.locShift;
    st.aliveMask = allocIntTable(st.nFilter);
    for (int32_t f = 0; f < st.nFilter; ++f) st.aliveMask[f] = allocInts(st.sx * st.sy);
    for (int32_t f = 0; f < st.nFilter; ++f) {
        for (int32_t q = 0; q < st.sx * st.sy; ++q) st.aliveMask[f][q] = 1;
    }
    buildOffsetTables();
    buildLocalMaxMaps();

    int32_t count = 0;
    double best;
    do {
        best = -1e10;
        bool haveBest = false;
        int32_t bestF = 0;
        int32_t bestX = 0;
        int32_t bestY = 0;
        for (int32_t f = 0; f < st.nFilter; ++f) {
            const int32_t h = halfOf(f);
            for (int32_t x = L + h + 1; x <= st.sx - L - h; ++x) {
                for (int32_t y = L + h + 1; y <= st.sy - L - h; ++y) {
                    if (st.aliveMask[f][pixelIndex(x, y)] == 0) continue;
                    const int32_t k = (x - L - h - 1) * (st.sy - 2 * (L + h)) + (y - L - h - 1);
                    double score = 0.0;
                    for (int32_t i = 0; i < st.nImage; ++i) score += st.lmValue[f + i * st.nFilter][k];
                    if (score > best) {
                        best = score;
                        haveBest = true;
                        bestF = f;
                        bestX = x;
                        bestY = y;
                    }
                    if (st.threshold > score / static_cast<double>(st.nImage)) {
                        st.aliveMask[f][pixelIndex(x, y)] = 0;
                    }
                }
            }
        }
        // No alive candidate scored above -1e10: there is nothing to select.
        if (!haveBest) break;
        if (best / static_cast<double>(st.nImage) > st.threshold) {
            selectElement(bestF, bestX, bestY);
            count = count + 1;
            mexPrintf("No. %d:  (filter = %d   x = %d   y = %d) --> average response = %f\n", count,
                      bestF + 1, bestX, bestY, best / static_cast<double>(st.nImage));
            st.outFilter[count - 1] = static_cast<double>(bestF + 1);
            st.outX[count - 1] = static_cast<double>(bestX);
            st.outY[count - 1] = static_cast<double>(bestY);
        }
    } while (best / static_cast<double>(st.nImage) > st.threshold &&
             st.maxElements > static_cast<double>(count));
    st.outCount[0] = static_cast<double>(count);
}

}  // namespace

extern "C" void mexFunction(int, mxArray *[], int, const mxArray *prhs[]) {
    st.nImage = roundHalfUp(mxGetScalar(prhs[0]));
    st.nFilter = roundHalfUp(mxGetScalar(prhs[1]));
    st.nOrient = roundHalfUp(mxGetScalar(prhs[2]));
    st.nScale = static_cast<int32_t>(
        std::floor((static_cast<double>(st.nFilter) + 1.0) / static_cast<double>(st.nOrient)));
    st.nIso = roundHalfUp(mxGetScalar(prhs[3]));

    const int32_t nMaps = st.nImage * st.nFilter;
    st.cosMap = allocDoubleTable(nMaps);
    st.sinMap = allocDoubleTable(nMaps);
    st.energyMap = allocDoubleTable(nMaps);
    for (int32_t i = 0; i < st.nImage; ++i) {
        for (int32_t f = 0; f < st.nFilter; ++f) {
            const int32_t k = i + f * st.nImage;
            st.cosMap[k] = dataOfCell(prhs[4], k);
            st.sinMap[k] = dataOfCell(prhs[5], k);
            st.energyMap[k] = dataOfCell(prhs[6], k);
        }
    }

    const int32_t nPairs = st.nFilter * st.nFilter;
    st.corrCC = allocDoubleTable(nPairs);
    st.corrCS = allocDoubleTable(nPairs);
    st.corrSC = allocDoubleTable(nPairs);
    st.corrSS = allocDoubleTable(nPairs);
    for (int32_t a = 0; a < st.nFilter; ++a) {
        for (int32_t b = 0; b < st.nFilter; ++b) {
            const int32_t k = a + b * st.nFilter;
            st.corrCC[k] = dataOfCell(prhs[7], k);
            st.corrCS[k] = dataOfCell(prhs[8], k);
            st.corrSC[k] = dataOfCell(prhs[9], k);
            st.corrSS[k] = dataOfCell(prhs[10], k);
        }
    }

    st.halfSize = mxGetPr(prhs[11]);
    st.sx = roundHalfUp(mxGetScalar(prhs[12]));
    st.sy = roundHalfUp(mxGetScalar(prhs[13]));

    st.cosKernel = allocDoubleTable(st.nFilter);
    st.sinKernel = allocDoubleTable(st.nFilter);
    st.sketchKernel = allocDoubleTable(st.nFilter);
    for (int32_t f = 0; f < st.nFilter; ++f) {
        st.cosKernel[f] = dataOfCell(prhs[14], f);
        st.sinKernel[f] = dataOfCell(prhs[15], f);
        st.sketchKernel[f] = dataOfCell(prhs[16], f);
    }

    st.commonSketch = mxGetPr(prhs[17]);

    st.scaleSketch = allocDoubleTable(st.nScale + 1);
    for (int32_t s = 0; s < st.nScale + 1; ++s) st.scaleSketch[s] = dataOfCell(prhs[18], s);

    st.imageRecon = allocDoubleTable(st.nImage);
    for (int32_t i = 0; i < st.nImage; ++i) st.imageRecon[i] = dataOfCell(prhs[19], i);

    const int32_t nImageScales = st.nImage * (st.nScale + 1);
    st.imageScaleSketch = allocDoubleTable(nImageScales);
    for (int32_t k = 0; k < nImageScales; ++k) st.imageScaleSketch[k] = dataOfCell(prhs[20], k);

    st.imageSketch = allocDoubleTable(st.nImage);
    for (int32_t i = 0; i < st.nImage; ++i) st.imageSketch[i] = dataOfCell(prhs[21], i);

    st.locShift = roundHalfUp(mxGetScalar(prhs[22]));
    st.orientShift = roundHalfUp(mxGetScalar(prhs[23]));
    st.maxElements = mxGetScalar(prhs[24]);
    (void)mxGetScalar(prhs[25]);  // kept in place for the callers; no effect
    (void)mxGetScalar(prhs[26]);
    st.threshold = mxGetScalar(prhs[27]);

    st.outFilter = mxGetPr(prhs[28]);
    st.outX = mxGetPr(prhs[29]);
    st.outY = mxGetPr(prhs[30]);
    st.outCount = mxGetPr(prhs[31]);

    runPursuit();

    mxFree(st.cosMap);
    mxFree(st.sinMap);
    mxFree(st.energyMap);
    mxFree(st.corrCC);
    mxFree(st.corrCS);
    mxFree(st.corrSC);
    mxFree(st.corrSS);
    mxFree(st.cosKernel);
    mxFree(st.sinKernel);
    mxFree(st.sketchKernel);
    mxFree(st.scaleSketch);
    mxFree(st.imageRecon);
    mxFree(st.imageScaleSketch);
    mxFree(st.imageSketch);
    for (int32_t k = 0; k < st.nImage * st.nFilter; ++k) {
        mxFree(st.lmX[k]);
        mxFree(st.lmY[k]);
        mxFree(st.lmFilter[k]);
        mxFree(st.lmValue[k]);
    }
    mxFree(st.lmX);
    mxFree(st.lmY);
    mxFree(st.lmFilter);
    mxFree(st.lmValue);
    for (int32_t o = 0; o < st.nOrient; ++o) {
        mxFree(st.sinOffset[o]);
        mxFree(st.cosOffset[o]);
    }
    mxFree(st.sinOffset);
    mxFree(st.cosOffset);
    for (int32_t f = 0; f < st.nFilter; ++f) mxFree(st.aliveMask[f]);
    mxFree(st.aliveMask);
}
