// The kernels as built for each instruction set; PxDispatch.cpp chooses.
#pragma once

#include "PxKernels.h"

#define PX_DECLARE_KERNELS(isa)                                                                                        \
    namespace isa {                                                                                                    \
    std::size_t ZoomScratchBytes(int kind, const PxGeometry& g);                                                       \
    void ZoomNearest(const PxGeometry& g, void* scratch);                                                              \
    void ZoomBilinear(const PxGeometry& g, void* scratch);                                                             \
    void ZoomBicubic(const PxGeometry& g, void* scratch);                                                              \
    }

namespace pellux {
PX_DECLARE_KERNELS(generic)  // any x86-64 or other processor
PX_DECLARE_KERNELS(avx2)     // AVX2 with fused multiply-add
PX_DECLARE_KERNELS(avx512)   // AVX-512 F, VL, BW, DQ with fused multiply-add
}  // namespace pellux

#undef PX_DECLARE_KERNELS
