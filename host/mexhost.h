/* mexhost.h - the host operations the extension modules use.
 *
 * The modules include this header and nothing host-specific. It has one switch:
 *  - built for GNU Octave (mkoctfile --mex) or MATLAB (mex), it brings in the
 *    host's own mex.h, so the modules link against the real array and extension
 *    libraries;
 *  - built with STANDIN_HOST defined (the C++ tests and fuzzers), it declares the
 *    same operations with our own types; tests/standin implements them.
 *
 * Module code uses only what is declared in the STANDIN_HOST branch, so whatever
 * compiles against the stand-in compiles against a real host too.
 */
#ifndef MEXHOST_H
#define MEXHOST_H

#if !defined(STANDIN_HOST)

#include "mex.h"

#else /* STANDIN_HOST */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxLOGICAL_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxVOID_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
    mxFUNCTION_CLASS = 16
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Reading arguments. */
double mxGetScalar(const mxArray *a);
double *mxGetPr(const mxArray *a);
void *mxGetData(const mxArray *a);
mxArray *mxGetCell(const mxArray *a, mwIndex k);
mxClassID mxGetClassID(const mxArray *a);
size_t mxGetM(const mxArray *a);
size_t mxGetN(const mxArray *a);
size_t mxGetNumberOfElements(const mxArray *a);
mwSize mxGetNumberOfDimensions(const mxArray *a);
const mwSize *mxGetDimensions(const mxArray *a);
size_t mxGetElementSize(const mxArray *a);
int mxIsComplex(const mxArray *a);
int mxIsSparse(const mxArray *a);

/* Call-scoped memory: zero-filled; a host that cannot supply a block ends
 * the call with an error of its own (no identifier) or returns null, and it
 * reclaims unfreed blocks when the call ends. */
void *mxCalloc(size_t n, size_t size);
void mxFree(void *p);

/* Results. */
mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls,
                              mxComplexity flag);

/* Console and errors; the two error calls end the call and do not return. */
int mexPrintf(const char *fmt, ...);
#if defined(__GNUC__)
#define MEXHOST_NORETURN __attribute__((noreturn))
#else
#define MEXHOST_NORETURN
#endif
MEXHOST_NORETURN void mexErrMsgTxt(const char *msg);
MEXHOST_NORETURN void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...);

/* The entry point every module exports. */
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

#ifdef __cplusplus
}
#endif

#endif /* STANDIN_HOST */

#endif /* MEXHOST_H */
