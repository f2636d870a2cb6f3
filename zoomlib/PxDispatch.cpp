// Chooses the build of the kernels for the processor at hand. Every build
// gives the same bytes; PELLUXDLL_KERNELS=generic or =avx2 in the
// environment caps the choice (the tests run each build).
#include <cstdlib>
#include <cstring>

#include "PxKernelsIsa.h"

namespace pellux {
namespace {

// The builds are ordered from the fallback up to the widest vector set.
enum class Isa { Generic, Avx2, Avx512 };

#if defined(PX_HAVE_X86_KERNELS)
Isa ChooseIsa()
{
    Isa best = Isa::Generic;
    // AVX2 is chosen only together with FMA. AVX-512 needs all four subsets and is checked only
    // after AVX2 qualifies.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        best = Isa::Avx2;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
            best = Isa::Avx512;
    }
    // The environment value can only lower the choice. "avx2" on a machine with only AVX2 leaves
    // Avx2, and any other value is ignored.
    const char* cap = std::getenv("PELLUXDLL_KERNELS");
    if (cap && std::strcmp(cap, "generic") == 0)
        return Isa::Generic;
    // An "avx2" cap changes the result only when AVX-512 was detected.
    if (cap && std::strcmp(cap, "avx2") == 0 && best == Isa::Avx512)
        return Isa::Avx2;
    return best;
}

// ChooseIsa is evaluated on each kernel call, so the CPU checks and the environment read run every
// time.
#define PX_DISPATCH(kernel, g, scratch)                                                                                \
    switch (ChooseIsa()) {                                                                                             \
    case Isa::Avx512: avx512::kernel(g, scratch); break;                                                               \
    case Isa::Avx2: avx2::kernel(g, scratch); break;                                                                   \
    default: generic::kernel(g, scratch); break;                                                                       \
    }
#else
// Without the x86 kernels, every call goes straight to the generic build.
#define PX_DISPATCH(kernel, g, scratch) generic::kernel(g, scratch)
#endif

}  // namespace

// The scratch size always comes from the generic build, whichever build then runs the kernel.
std::size_t ZoomScratchBytes(int kind, const PxGeometry& g) { return generic::ZoomScratchBytes(kind, g); }

void ZoomNearest(const PxGeometry& g, void* scratch) { PX_DISPATCH(ZoomNearest, g, scratch); }

void ZoomBilinear(const PxGeometry& g, void* scratch) { PX_DISPATCH(ZoomBilinear, g, scratch); }

void ZoomBicubic(const PxGeometry& g, void* scratch) { PX_DISPATCH(ZoomBicubic, g, scratch); }

}  // namespace pellux
