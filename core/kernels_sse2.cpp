// kernels_sse2.cpp - the kernels two lanes at a time (every x86-64).
#include "core/kernels.h"
#include "core/lanes.h"

#ifdef STROKECORE_X86
#define STROKECORE_KERNEL_NS sse2
#define STROKECORE_KERNEL_TARGET
#include "core/kernels_impl.h"

namespace strokecore {
extern const Kernels kSse2Kernels = {KERNEL_SSE2, "sse2", &sse2::maxOfColumns<Sse2Lanes>,
                                     &sse2::addColumn<Sse2Lanes>,
                                     &sse2::explainSquare<Sse2Lanes>,
                                     &sse2::correlateColumn<Sse2Lanes>};
}  // namespace strokecore
#endif
