// kernels_avx.cpp - the kernels four lanes at a time, for processors with
// AVX (picked at run time; the rest of the build needs no AVX).
#include "core/kernels.h"
#include "core/lanes.h"

#ifdef STROKECORE_X86
#define STROKECORE_KERNEL_NS avx
#define STROKECORE_KERNEL_TARGET __attribute__((target("avx")))
#include "core/kernels_impl.h"

namespace strokecore {
extern const Kernels kAvxKernels = {KERNEL_AVX, "avx", &avx::maxOfColumns<AvxLanes>,
                                    &avx::addColumn<AvxLanes>, &avx::explainSquare<AvxLanes>,
                                    &avx::correlateColumn<AvxLanes>};
}  // namespace strokecore
#endif
