// Resampling kernels of the zoom library.
//
// Every kernel works on packed rows of interleaved pixels of `ch` bytes and
// treats each byte position of a pixel as a plane of its own: a destination
// byte of channel c is computed only from source bytes of channel c. All three
// map destination pixel (j, i) to source position (j * sw / dw, i * sh / dh)
// without a half-pixel shift.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellux {

struct PxGeometry {
    const std::uint8_t* src;      // sw x sh pixels, rows packed
    std::uint8_t* dst;            // dw x dh pixels, rows packed; must not overlap src
    std::int64_t sw, sh, dw, dh;  // each at least 1
    int ch;                       // bytes per pixel: 1 or 3
};

// Bytes of working memory (64-byte aligned) the kernel of `kind` needs for
// `g`; 0 for a kind without a kernel.
std::size_t ZoomScratchBytes(int kind, const PxGeometry& g);

// Nearest neighbour: source index (d/2 + k * s) div d, at most s - 1.
void ZoomNearest(const PxGeometry& g, void* scratch);

// Bilinear in 10-bit fixed point, truncated.
void ZoomBilinear(const PxGeometry& g, void* scratch);

// Natural cubic spline over 4 x 4 source pixels away from the border band of
// 4 pixels, bilinear in doubles inside the band.
void ZoomBicubic(const PxGeometry& g, void* scratch);

}  // namespace pellux
