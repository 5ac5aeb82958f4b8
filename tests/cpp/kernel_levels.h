// kernel_levels.h - the vector levels of the core's kernels that this build
// and processor can run, scalar first, for tests that compare every level.
#ifndef KERNEL_LEVELS_H
#define KERNEL_LEVELS_H

#include <vector>

#include "core/kernels.h"

inline std::vector<const strokecore::Kernels *> supportedKernels() {
    std::vector<const strokecore::Kernels *> k;
    for (int l = 0; l < strokecore::KERNEL_LEVELS; ++l)
        if (strokecore::kernelLevelSupported(strokecore::KernelLevel(l)))
            k.push_back(&strokecore::kernelsFor(strokecore::KernelLevel(l)));
    return k;
}

#endif  // KERNEL_LEVELS_H
