// kernels_scalar.cpp - the kernels one lane at a time: the level every
// processor runs, and the reference the vector levels are tested against.
#include "core/kernels.h"
#include "core/lanes.h"

#define STROKECORE_KERNEL_NS scalar
#define STROKECORE_KERNEL_TARGET
#include "core/kernels_impl.h"

namespace strokecore {
extern const Kernels kScalarKernels = {KERNEL_SCALAR, "scalar",
                                       &scalar::maxOfColumns<ScalarLanes>,
                                       &scalar::addColumn<ScalarLanes>,
                                       &scalar::explainSquare<ScalarLanes>,
                                       &scalar::correlateColumn<ScalarLanes>};
}  // namespace strokecore
