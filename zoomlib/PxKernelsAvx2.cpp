// The kernels for processors with AVX2 and fused multiply-add; called only
// where the processor has both.
#define PX_KERNEL_ISA avx2
#include "PxKernels.inc"
