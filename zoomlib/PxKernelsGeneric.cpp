// The kernels for any processor.
#define PX_KERNEL_ISA generic
#include "PxKernels.inc"
