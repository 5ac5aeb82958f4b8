// standin.h - a stand-in for the host, so the modules can be driven from C++
// tests and fuzzers without Octave or MATLAB.
//
// Arrays made here live until clearArrays() (the test main calls it after each
// test). A module's mexFunction is reached through call(), which records every
// mxCalloc/mxFree, captures mexPrintf output, turns mexErrMsg* and a failed
// allocation into an ended call, and reclaims the blocks a call left behind, the
// way a real host does. Inside a call, mxGetScalar of an array with no number
// to give (a cell, struct or function handle, or an empty array) ends the call
// with an error without identifier, as Octave does.
#ifndef STANDIN_H
#define STANDIN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mexhost.h"

namespace standin {

using Entry = void (*)(int, mxArray *[], int, const mxArray *[]);

// --- making arrays -------------------------------------------------------
mxArray *newDouble(int m, int n, const std::vector<double> &values = {});
mxArray *newScalar(double v);
// A double array of any dimensions (at least 2), zero-filled or holding values.
mxArray *newDoubleArray(const std::vector<size_t> &dims, const std::vector<double> &values = {});
mxArray *newSingle(int m, int n, const std::vector<float> &values = {});
mxArray *newComplexSingle(int m, int n, const std::vector<float> &re,
                          const std::vector<float> &im);
// Any numeric or char/logical class, zero-filled; complex when asked.
mxArray *newOfClass(mxClassID cls, int m, int n, bool complex = false);
mxArray *newCell(int m, int n);
// Puts e into element k of cell c. The same array may sit in several cells:
// that is how a host shares storage between cell elements.
void setCell(mxArray *c, int k, mxArray *e);
// A double array whose data is a view of another's (storage shared, as after
// `b = a` in the host language). The view must not outlive its source.
mxArray *newSharedView(mxArray *source);
// An m-by-n view of source's data from element `offset` on, which must lie
// within source: storage partly shared, with the two starts in a chosen order.
mxArray *newSharedView(mxArray *source, size_t offset, int m, int n);
// Cell of m-by-n doubles, each element a fresh rows-by-cols array of zeros.
mxArray *newCellOfDoubles(int m, int n, int rows, int cols);
void clearArrays();

// --- reading arrays ------------------------------------------------------
double *doubles(const mxArray *a);
float *singles(const mxArray *a);
size_t rows(const mxArray *a);
size_t cols(const mxArray *a);
// Every dimension, as mxGetDimensions gives them (cols is the product of all but the first).
std::vector<size_t> dimsOf(const mxArray *a);
mxClassID classOf(const mxArray *a);
bool isComplex(const mxArray *a);
mxArray *cell(const mxArray *c, int k);
// Deep copy of an array's values (cells recursively), for before/after checks.
mxArray *clone(const mxArray *a);
// True when a and b hold the same class, shape and bit-identical data.
bool sameBits(const mxArray *a, const mxArray *b);

// --- calling a module ----------------------------------------------------
struct Block {
    int id;            // 1-based order of the mxCalloc that made it
    size_t count;      // element count passed to mxCalloc
    size_t size;       // element size passed to mxCalloc
};

struct Result {
    bool returned = false;     // mexFunction returned normally
    bool errored = false;      // ended by mexErrMsgTxt / mexErrMsgIdAndTxt
    bool allocFailed = false;  // ended by a failed mxCalloc
    std::string errorId;       // empty for mexErrMsgTxt
    std::string errorText;
    std::string printed;       // everything mexPrintf wrote
    std::vector<Block> allocs; // in allocation order
    std::vector<int> frees;    // block ids, in the order mxFree released them
    int reclaimed = 0;         // blocks still held when the call ended
    int badFrees = 0;          // mxFree of a pointer that is not a live block
    size_t peakBytes = 0;      // most bytes held in mxCalloc blocks at one time
    int creates = 0;           // mxCreateNumericArray requests, failed ones included
    std::vector<mxArray *> outputs;  // the nlhs output slots after the call
};

struct Options {
    // When > 0, the failAllocAt-th mxCalloc of the call fails.
    int failAllocAt = 0;
    // When > 0, the failCreateAt-th mxCreateNumericArray of the call fails.
    int failCreateAt = 0;
    // A request for more bytes than this fails too, as on a host without the
    // memory; so a test can never take the machine's memory.
    size_t maxRequestBytes = size_t(1) << 30;
    // How a request fails: by default the host ends the call with its own
    // error, which has no identifier (Octave, MATLAB in a MEX call); with
    // failureReturnsNull the request returns null instead (the host's
    // libraries outside a MEX call) and the module carries on.
    bool failureReturnsNull = false;
};

Result call(Entry fn, int nlhs, const std::vector<mxArray *> &inputs,
            Options opt = Options());

}  // namespace standin

// The modules' entry points, renamed for the stand-in build so that several
// modules can be linked into one test program.
extern "C" {
void patchplace_mexFunction(int, mxArray *[], int, const mxArray *[]);
void strokelearn_mexFunction(int, mxArray *[], int, const mxArray *[]);
void baseline_strokelearn_mexFunction(int, mxArray *[], int, const mxArray *[]);
}

#endif  // STANDIN_H
