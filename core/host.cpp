// host.cpp - the core's side of the host interface (see host.h).
#include "core/host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace strokecore {

void *Host::alloc(size_t n, size_t size) const {
    void *p = calloc(context, n, size);
    if (!p) {
        char text[160];
        std::snprintf(text, sizeof text, "cannot allocate %zu blocks of %zu bytes of scratch memory",
                      n, size);
        fail(context, "outOfMemory", text);
        std::abort();  // a host whose fail returns breaks the contract
    }
    return p;
}

void *allocateLarge(const Host &host, size_t n, size_t size) {
    void *p = host.alloc(n, size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + n * size) & ~(huge - 1);
    // Advice only: a host whose allocator says no changes nothing.
    // STROKEBOX_HUGEPAGES=0 leaves it out, for measuring.
    const char *ask = std::getenv("STROKEBOX_HUGEPAGES");
    if (ask && ask[0] == '0' && ask[1] == '\0') return p;
    if (last > first) (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
    return p;
}

}  // namespace strokecore
