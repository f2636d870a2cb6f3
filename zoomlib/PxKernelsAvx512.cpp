// The kernels for processors with AVX-512 (F, VL, BW, DQ) and fused
// multiply-add, in 512-bit vectors; called only where the processor has them.
#define PX_KERNEL_ISA avx512
#include "PxKernels.inc"
