// standin.cpp - the stand-in host behind standin.h.
#include "standin.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

// Plays the host for MEX-style modules: it builds arrays, runs a module's entry point and answers
// the mx and mex functions that module calls. Each array comes from make() and belongs to the
// arena, so the raw pointers handed out stay valid until clearArrays(). call() resets the shared
// state cs, and while cs.active is set the extern "C" functions record into its Result and apply
// its limits. Errors and refused requests throw CallEnded, which call() catches and turns into
// Result flags.
struct mxArray_tag {
    mxClassID cls = mxDOUBLE_CLASS;
    size_t m = 0, n = 0;
    std::vector<size_t> dims;  // m, n and any further dimensions (n is their product)
    bool complex = false;
    size_t elemSize = 8;
    std::vector<unsigned char> re, im;  // owned storage
    unsigned char *data = nullptr;      // re.data(), or a shared view's source
    // Null unless the array is complex.
    unsigned char *imag = nullptr;
    // Elements are not owned here; the arena holds them, and an unset one is null.
    std::vector<mxArray *> cells;
};

namespace standin {
namespace {

// Holding pointers rather than arrays keeps each mxArray at its address when the vector grows.
std::vector<std::unique_ptr<mxArray>> arena;

// Ends a call the way a host does: control goes back to the host, not to the module.
struct CallEnded {
    bool allocFailure;
    std::string id, text;
};

struct CallState {
    bool active = false;
    Result *result = nullptr;
    Options opt;
    // Counts refused requests too, so block id k is always entry k - 1 of result->allocs.
    int callocs = 0;
    std::map<void *, int> live;  // block -> id
    size_t liveBytes = 0;
};
// There is one state for the whole program, so calls must not nest or run on two threads at once.
CallState cs;

size_t elementSize(mxClassID c) {
    switch (c) {
        case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS: return 2;
        case mxCELL_CLASS: case mxSTRUCT_CLASS: return sizeof(void *);
        default: return 1;
    }
}

mxArray *make(mxClassID cls, size_t m, size_t n, bool complex) {
    auto a = std::make_unique<mxArray>();
    a->cls = cls;
    a->m = m;
    a->n = n;
    a->dims = {m, n};
    a->complex = complex;
    a->elemSize = elementSize(cls);
    if (cls == mxCELL_CLASS) {
        a->cells.assign(m * n, nullptr);
    } else {
        // One spare element so that data() of an empty array is a real pointer.
        a->re.assign((m * n + 1) * a->elemSize, 0);
        // Set only after assign() has sized the buffer; resizing re later would leave data
        // dangling.
        a->data = a->re.data();
        if (complex) {
            a->im.assign((m * n + 1) * a->elemSize, 0);
            a->imag = a->im.data();
        }
    }
    arena.push_back(std::move(a));
    return arena.back().get();
}

// The exception unwinds the module's frames and only call() catches it, so this belongs inside a
// running call.
[[noreturn]] void endCall(bool alloc, const char *id, const std::string &text) {
    throw CallEnded{alloc, id ? id : "", text};
}

// A request the host cannot satisfy: null, or the call ends there.
void *refuse() {
    // Nothing is thrown on this path, so the call can still end with returned set and allocFailed
    // false.
    if (cs.opt.failureReturnsNull) return nullptr;
    endCall(true, nullptr, "out of memory");
}

}  // namespace

mxArray *newDouble(int m, int n, const std::vector<double> &values) {
    mxArray *a = make(mxDOUBLE_CLASS, m, n, false);
    if (!values.empty()) {
        // Checked before the copy so that it cannot overrun: a 2-by-3 array takes exactly 6
        // values. The array already belongs to the arena, so throwing here leaks nothing.
        if (values.size() != size_t(m) * size_t(n))
            throw std::invalid_argument("newDouble: value count does not match size");
        std::memcpy(a->data, values.data(), values.size() * sizeof(double));
    }
    return a;
}

mxArray *newScalar(double v) { return newDouble(1, 1, {v}); }

mxArray *newDoubleArray(const std::vector<size_t> &dims, const std::vector<double> &values) {
    mwSize d[8] = {};
    if (dims.size() < 2 || dims.size() > 8)
        throw std::invalid_argument("newDoubleArray: 2 to 8 dimensions");
    for (size_t k = 0; k < dims.size(); ++k) d[k] = dims[k];
    // Dimensions {2, 3, 4} give m = 2 and n = 12, hence 24 values below.
    mxArray *a = mxCreateNumericArray(mwSize(dims.size()), d, mxDOUBLE_CLASS, mxREAL);
    if (!values.empty()) {
        if (values.size() != a->m * a->n)
            throw std::invalid_argument("newDoubleArray: value count does not match size");
        std::memcpy(a->data, values.data(), values.size() * sizeof(double));
    }
    return a;
}

mxArray *newSingle(int m, int n, const std::vector<float> &values) {
    mxArray *a = make(mxSINGLE_CLASS, m, n, false);
    if (!values.empty()) {
        if (values.size() != size_t(m) * size_t(n))
            throw std::invalid_argument("newSingle: value count does not match size");
        std::memcpy(a->data, values.data(), values.size() * sizeof(float));
    }
    return a;
}

mxArray *newComplexSingle(int m, int n, const std::vector<float> &re,
                          const std::vector<float> &im) {
    mxArray *a = make(mxSINGLE_CLASS, m, n, true);
    // Unlike newSingle, empty lists pass only when the array itself is empty.
    if (re.size() != size_t(m) * size_t(n) || im.size() != re.size())
        throw std::invalid_argument("newComplexSingle: value count does not match size");
    if (!re.empty()) {
        std::memcpy(a->data, re.data(), re.size() * sizeof(float));
        std::memcpy(a->imag, im.data(), im.size() * sizeof(float));
    }
    return a;
}

mxArray *newOfClass(mxClassID cls, int m, int n, bool complex) {
    return make(cls, m, n, complex);
}

mxArray *newCell(int m, int n) { return make(mxCELL_CLASS, m, n, false); }

void setCell(mxArray *c, int k, mxArray *e) {
    // k is tested for being negative before the cast, which would turn it into a huge index.
    if (!c || c->cls != mxCELL_CLASS || k < 0 || size_t(k) >= c->cells.size())
        throw std::out_of_range("setCell: not a cell or index out of range");
    c->cells[k] = e;
}

mxArray *newSharedView(mxArray *source) {
    // Only m and n are passed on, so a 2-by-3-by-4 source is seen as 2-by-12.
    mxArray *a = make(source->cls, source->m, source->n, source->complex);
    // The view gives up its own storage and borrows the source's, so a write through either array
    // shows in both.
    a->re.clear();
    a->im.clear();
    a->data = source->data;
    a->imag = source->imag;
    return a;
}

mxArray *newSharedView(mxArray *source, size_t offset, int m, int n) {
    // Counted in elements: on a 2-by-3 source, a 2-by-2 view may start at offset 2 (2 + 4 = 6) but
    // not at 3. Cells are refused because they have no data buffer.
    if (source->cls == mxCELL_CLASS || offset + size_t(m) * size_t(n) > source->m * source->n)
        throw std::out_of_range("newSharedView: the view does not lie within its source");
    mxArray *a = newSharedView(source);
    a->m = size_t(m);
    a->n = size_t(n);
    a->dims = {a->m, a->n};
    a->data = source->data + offset * source->elemSize;
    // A real source has no imaginary part, and the view then keeps the null it copied.
    if (source->imag) a->imag = source->imag + offset * source->elemSize;
    return a;
}

mxArray *newCellOfDoubles(int m, int n, int r, int c) {
    mxArray *cellArr = newCell(m, n);
    for (int k = 0; k < m * n; ++k) setCell(cellArr, k, newDouble(r, c));
    return cellArr;
}

// Invalidates every array pointer handed out so far, including cell elements and the outputs of
// earlier calls.
void clearArrays() { arena.clear(); }

// These readers check neither null nor class, so the caller must know what the array holds.
double *doubles(const mxArray *a) { return reinterpret_cast<double *>(a->data); }
float *singles(const mxArray *a) { return reinterpret_cast<float *>(a->data); }
size_t rows(const mxArray *a) { return a->m; }
size_t cols(const mxArray *a) { return a->n; }
std::vector<size_t> dimsOf(const mxArray *a) { return a->dims; }
mxClassID classOf(const mxArray *a) { return a->cls; }
bool isComplex(const mxArray *a) { return a->complex; }
// at() throws for an index out of range, negative ones included.
mxArray *cell(const mxArray *c, int k) { return c->cells.at(k); }

mxArray *clone(const mxArray *a) {
    if (!a) return nullptr;
    mxArray *b = make(a->cls, a->m, a->n, a->complex);
    // make() knows only m and n; this restores the full dimension list.
    b->dims = a->dims;
    if (a->cls == mxCELL_CLASS) {
        // An element that sits in several cells becomes a separate copy in each.
        for (size_t k = 0; k < a->cells.size(); ++k) b->cells[k] = clone(a->cells[k]);
    } else {
        std::memcpy(b->data, a->data, a->m * a->n * a->elemSize);
        if (a->complex) std::memcpy(b->imag, a->imag, a->m * a->n * a->elemSize);
    }
    return b;
}

bool sameBits(const mxArray *a, const mxArray *b) {
    if (!a || !b) return a == b;
    // Equal dims imply equal m and n, so the loop and byte counts below fit both arrays.
    if (a->cls != b->cls || a->dims != b->dims || a->complex != b->complex)
        return false;
    if (a->cls == mxCELL_CLASS) {
        for (size_t k = 0; k < a->cells.size(); ++k)
            if (!sameBits(a->cells[k], b->cells[k])) return false;
        return true;
    }
    size_t bytes = a->m * a->n * a->elemSize;
    // Comparing bytes makes identical NaNs equal, while 0.0 and -0.0 differ.
    if (std::memcmp(a->data, b->data, bytes) != 0) return false;
    return !a->complex || std::memcmp(a->imag, b->imag, bytes) == 0;
}

Result call(Entry fn, int nlhs, const std::vector<mxArray *> &inputs, Options opt) {
    Result r;
    // At least one slot exists even for nlhs = 0, because a MEX function may still set plhs[0].
    std::vector<mxArray *> plhs(std::max(nlhs, 1), nullptr);
    std::vector<const mxArray *> prhs(inputs.begin(), inputs.end());
    cs = CallState();
    cs.active = true;
    cs.result = &r;
    cs.opt = opt;
    try {
        fn(nlhs, plhs.data(), int(prhs.size()), prhs.data());
        r.returned = true;
    } catch (const CallEnded &e) {
        r.allocFailed = e.allocFailure;
        r.errored = !e.allocFailure;
        r.errorId = e.id;
        r.errorText = e.text;
    }
    // The host reclaims whatever the call left allocated.
    r.reclaimed = int(cs.live.size());
    // Must come before cs is reset, since live is the only record of these blocks.
    for (auto &kv : cs.live) std::free(kv.first);
    cs = CallState();
    // With nlhs = 0 an array left in plhs[0] is not reported, though the arena still owns it.
    r.outputs.assign(plhs.begin(), plhs.begin() + nlhs);
    return r;
}

}  // namespace standin

using standin::cs;

extern "C" {

double mxGetScalar(const mxArray *a) {
    const bool number = a && a->cls != mxCELL_CLASS && a->cls != mxSTRUCT_CLASS &&
                        a->cls != mxFUNCTION_CLASS && a->cls != mxUNKNOWN_CLASS;
    if (!number || a->m * a->n == 0) {
        // Outside a call there is nothing to end, so the answer is 0.0.
        if (cs.active) standin::endCall(false, nullptr, "mxGetScalar: no number to give");
        return 0.0;
    }
    switch (a->cls) {
        case mxDOUBLE_CLASS: return *reinterpret_cast<const double *>(a->data);
        case mxSINGLE_CLASS: return *reinterpret_cast<const float *>(a->data);
        case mxINT32_CLASS: return *reinterpret_cast<const int32_t *>(a->data);
        case mxLOGICAL_CLASS: case mxUINT8_CLASS: return *a->data;
        case mxINT8_CLASS: return *reinterpret_cast<const int8_t *>(a->data);
        case mxCHAR_CLASS: case mxUINT16_CLASS:
            return *reinterpret_cast<const uint16_t *>(a->data);
        case mxINT16_CLASS: return *reinterpret_cast<const int16_t *>(a->data);
        case mxUINT32_CLASS: return *reinterpret_cast<const uint32_t *>(a->data);
        // Integers beyond 2^53 in magnitude may be rounded by the conversion.
        case mxINT64_CLASS: return double(*reinterpret_cast<const int64_t *>(a->data));
        case mxUINT64_CLASS: return double(*reinterpret_cast<const uint64_t *>(a->data));
        default: return 0.0;
    }
}

double *mxGetPr(const mxArray *a) {
    // The cast converts nothing: single data read through this pointer would be misread.
    return a ? reinterpret_cast<double *>(a->data) : nullptr;
}

void *mxGetData(const mxArray *a) { return a ? a->data : nullptr; }

mxArray *mxGetCell(const mxArray *a, mwIndex k) {
    // Null stands for both a bad index and an unset element.
    if (!a || a->cls != mxCELL_CLASS || k >= a->cells.size()) return nullptr;
    return a->cells[k];
}

mxClassID mxGetClassID(const mxArray *a) { return a ? a->cls : mxUNKNOWN_CLASS; }
size_t mxGetM(const mxArray *a) { return a ? a->m : 0; }
size_t mxGetN(const mxArray *a) { return a ? a->n : 0; }
size_t mxGetNumberOfElements(const mxArray *a) { return a ? a->m * a->n : 0; }
mwSize mxGetNumberOfDimensions(const mxArray *a) { return a ? mwSize(a->dims.size()) : 0; }
const mwSize *mxGetDimensions(const mxArray *a) { return a ? a->dims.data() : nullptr; }
size_t mxGetElementSize(const mxArray *a) { return a ? a->elemSize : 0; }
int mxIsComplex(const mxArray *a) { return a && a->complex; }
int mxIsSparse(const mxArray *) { return 0; }

void *mxCalloc(size_t n, size_t size) {
    // Unrecorded, so such a block must also be freed outside a call; inside one, mxFree would
    // count it as a bad free.
    if (!cs.active) return std::calloc(n ? n : 1, size ? size : 1);
    int id = ++cs.callocs;
    // Logged before the checks, so refused requests appear in allocs as well.
    cs.result->allocs.push_back(standin::Block{id, n, size});
    if ((cs.opt.failAllocAt > 0 && id == cs.opt.failAllocAt) ||
        (n > 0 && size > cs.opt.maxRequestBytes / n))
        return standin::refuse();
    // A zero-sized request still gets a distinct block, as hosts give.
    void *p = std::calloc(n ? n : 1, size ? size : 1);
    if (!p) return standin::refuse();
    cs.live[p] = id;
    cs.liveBytes += n * size;
    cs.result->peakBytes = std::max(cs.result->peakBytes, cs.liveBytes);
    return p;
}

void mxFree(void *p) {
    if (!cs.active) {
        std::free(p);
        return;
    }
    if (!p) return;
    auto it = cs.live.find(p);
    if (it == cs.live.end()) {
        // The pointer is counted but not passed to free(), so a double free leaves the heap
        // intact.
        ++cs.result->badFrees;  // never allocated in this call, or freed already
        return;
    }
    cs.result->frees.push_back(it->second);
    // Ids start at 1, so block 3 is allocs[2].
    const standin::Block &b = cs.result->allocs[size_t(it->second - 1)];
    cs.liveBytes -= b.count * b.size;
    std::free(p);
    cs.live.erase(it);
}

mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls,
                              mxComplexity flag) {
    // The first dimension becomes m and the others multiply into n; a single dimension {5} gives
    // 5-by-1.
    size_t m = ndim > 0 ? dims[0] : 0;
    size_t n = 1;
    for (mwSize d = 1; d < ndim; ++d) n *= dims[d];
    if (ndim == 0) n = 0;
    if (cs.active) {
        // Computed in double because an integer product could wrap: 65536 to the fourth power is 0
        // in 64 bits, yet far over the limit here.
        double bytes = double(standin::elementSize(cls));
        for (mwSize d = 0; d < ndim; ++d) bytes *= double(dims[d]);
        const int id = ++cs.result->creates;
        if ((cs.opt.failCreateAt > 0 && id == cs.opt.failCreateAt) ||
            bytes > double(cs.opt.maxRequestBytes))
            return static_cast<mxArray *>(standin::refuse());
    }
    mxArray *a = standin::make(cls, m, n, flag == mxCOMPLEX);
    // Trailing singleton dimensions beyond the second are dropped, as hosts do.
    mwSize kept = ndim;
    while (kept > 2 && dims[kept - 1] == 1) --kept;
    // {2, 3, 1} keeps the {2, 3} set by make(), while {2, 1, 4} is stored whole because its 1 is
    // not trailing.
    if (kept > 2) a->dims.assign(dims, dims + kept);
    return a;
}

int mexPrintf(const char *fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    // The result is the full length even when the text was cut, which tells whether a second pass
    // is needed.
    int len = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (len < 0) return len;
    std::string text;
    if (size_t(len) < sizeof small) {
        text = small;
    } else {
        // One extra byte holds the terminator and is trimmed afterwards: 600 characters need 601.
        text.resize(size_t(len) + 1);
        // The first pass used up the argument list, so it has to be started again.
        va_start(ap, fmt);
        std::vsnprintf(&text[0], text.size(), fmt, ap);
        va_end(ap);
        text.resize(size_t(len));
    }
    if (cs.active) cs.result->printed += text;
    return len;
}

// The message is taken literally, so percent signs are not treated as formats.
void mexErrMsgTxt(const char *msg) { standin::endCall(false, nullptr, msg ? msg : ""); }

void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 2047 characters is cut off.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    // Has to precede endCall(), which throws and never comes back.
    va_end(ap);
    standin::endCall(false, id, buf);
}

}  // extern "C"
