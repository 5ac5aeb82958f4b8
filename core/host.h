// host.h - what the core needs from whoever calls it: memory, printing and
// failure. The module glue fills it with the host's functions (mxCalloc,
// mxFree, mexPrintf, mexErrMsgIdAndTxt); the stand-in host of the tests and
// any other caller fill it with their own. The core calls these from the
// calling thread only, never from a worker thread.
#ifndef STROKECORE_HOST_H
#define STROKECORE_HOST_H

#include <cstddef>

namespace strokecore {

struct Host {
    // A zero-filled block of n elements of `size` bytes. A host that cannot
    // supply one either ends the call itself or returns null; the core then
    // calls fail.
    void *(*calloc)(void *context, size_t n, size_t size);
    void (*free)(void *context, void *block);
    // Text for the console, printed as it comes.
    void (*print)(void *context, const char *text);
    // Ends the call with an error; must not return. reason is a short word
    // ("outOfMemory"), text the message.
    void (*fail)(void *context, const char *reason, const char *text);
    void *context;

    void *alloc(size_t n, size_t size) const;
    template <typename T>
    T *allocate(size_t n) const {
        return static_cast<T *>(alloc(n, sizeof(T)));
    }
    void release(void *block) const { free(context, block); }
};

}  // namespace strokecore

#endif  // STROKECORE_HOST_H
