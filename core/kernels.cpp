// kernels.cpp - the one place that picks the kernels' level (see kernels.h).
#include "core/kernels.h"

#include <cstdlib>
#include <cstring>

#include "core/lanes.h"

namespace strokecore {

// Requests by level, by name or from the environment all end in one downward walk over the levels,
// which stops at the scalar table at the latest.
extern const Kernels kScalarKernels;
#ifdef STROKECORE_X86
extern const Kernels kSse2Kernels;
extern const Kernels kAvxKernels;
#endif

bool kernelLevelSupported(KernelLevel level) {
    switch (level) {
        case KERNEL_SCALAR: return true;
#ifdef STROKECORE_X86
        case KERNEL_SSE2: return true;
        case KERNEL_AVX: {
            // Static, so the processor is asked once and later calls reuse the answer.
            static const bool avx = __builtin_cpu_supports("avx");
            return avx;
        }
#endif
        default: return false;
    }
}

const Kernels &kernelsFor(KernelLevel level) {
    // Without AVX, a request for level 2 skips it and returns the SSE2 table at level 1.
    for (int l = int(level); l > KERNEL_SCALAR; --l) {
        if (!kernelLevelSupported(KernelLevel(l))) continue;
#ifdef STROKECORE_X86
        if (l == KERNEL_AVX) return kAvxKernels;
        if (l == KERNEL_SSE2) return kSse2Kernels;
#endif
    }
    return kScalarKernels;
}

const Kernels &bestKernels() { return kernelsFor(KernelLevel(KERNEL_LEVELS - 1)); }

const Kernels &kernelsFor(const char *simd) {
    if (simd) {
        // Names are compared with the tables levels resolve to: without AVX, "avx" matches none
        // and falls through to bestKernels, giving SSE2.
        for (int l = 0; l < KERNEL_LEVELS; ++l)
            if (!std::strcmp(simd, kernelsFor(KernelLevel(l)).name) ||
                (l == KERNEL_SCALAR && !std::strcmp(simd, "none")))
                return kernelsFor(KernelLevel(l));
    }
    return bestKernels();
}

const Kernels &kernelsForCall() { return kernelsFor(std::getenv("STROKEBOX_SIMD")); }

}  // namespace strokecore
