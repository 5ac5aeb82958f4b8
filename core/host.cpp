// host.cpp - the core's side of the host interface (see host.h).
#include "core/host.h"

#include <cstdio>
#include <cstdlib>

namespace strokecore {

void *Host::alloc(size_t n, size_t size) const {
    void *p = calloc(context, n, size);
    if (!p) {
        char text[160];
        std::snprintf(text, sizeof text, "cannot allocate %.0f bytes of scratch memory (%zu "
                      "elements of %zu bytes)", double(n) * double(size), n, size);
        fail(context, "outOfMemory", text);
        std::abort();  // a host whose fail returns breaks the contract
    }
    return p;
}

}  // namespace strokecore
