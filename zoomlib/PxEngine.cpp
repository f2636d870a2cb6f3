#include "PxEngine.h"

#include <cstdlib>
#include <cstring>

namespace {

using std::int64_t;

// Sizes are at most 2^31 - 1 per side, so products of two sides and a
// pixel size fit 64 unsigned bits; whether a block that large can exist at
// all is checked against the address space.
constexpr std::uint64_t kMaxBlock = std::uint64_t(PTRDIFF_MAX);

bool RangesOverlap(const void* a, std::uint64_t aBytes, const void* b, std::uint64_t bBytes)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

bool FitsAddressSpace(const void* p, std::uint64_t bytes)
{
    return bytes <= kMaxBlock && reinterpret_cast<std::uintptr_t>(p) <= UINTPTR_MAX - bytes;
}

// Destination size within 0.01 to 8.1 times the source size, bounds included.
bool ScaleAllowed(int64_t source, int64_t destination)
{
    const double s = double(source), d = double(destination);
    return !(d < 0.01 * s) && !(d > 8.1 * s);
}

}  // namespace

CPX_Engine::~CPX_Engine() { Release(); }

void CPX_Engine::Release()
{
    std::free(m_pScratch);
    m_pScratch = nullptr;
    m_nScratchCapacity = 0;
    std::free(m_pSourceCopy);
    m_pSourceCopy = nullptr;
    m_nSourceCopyCapacity = 0;
}

bool CPX_Engine::Reserve(void*& block, std::size_t& capacity, std::size_t bytes)
{
    if (bytes <= capacity && block)
        return true;
    std::free(block);
    block = nullptr;
    capacity = 0;
    const std::size_t rounded = (bytes + 63) & ~std::size_t(63);
    block = std::aligned_alloc(64, rounded == 0 ? 64 : rounded);
    if (!block)
        return false;
    capacity = rounded;
    return true;
}

KV_RV CPX_Engine::Prepare(const image_info_tag* pSrc, const zoom_info_tag* pZoom, const image_info_tag* pDst)
{
    if (!pSrc || !pZoom || !pDst)
        return KV_PX_INVALID_ARGUMENT;
    if (pSrc->bitsPerPixel != 8 && pSrc->bitsPerPixel != 24)
        return KV_PX_INVALID_ARGUMENT;
    const int64_t sw = pSrc->width, sh = pSrc->height;
    const int64_t dw = pDst->width, dh = pDst->height;
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return KV_PX_INVALID_ARGUMENT;
    if (!ScaleAllowed(sw, dw) || !ScaleAllowed(sh, dh))
        return KV_PX_INVALID_ARGUMENT;
    if (!pSrc->pixels || !pDst->pixels)
        return KV_PX_INVALID_ARGUMENT;

    const int ch = pSrc->bitsPerPixel / 8;
    const std::uint64_t srcBytes = std::uint64_t(sw) * std::uint64_t(sh) * std::uint64_t(ch);
    const std::uint64_t dstBytes = std::uint64_t(dw) * std::uint64_t(dh) * std::uint64_t(ch);
    // No buffer this large can exist, nor can the working copy be made.
    if (!FitsAddressSpace(pSrc->pixels, srcBytes) || !FitsAddressSpace(pDst->pixels, dstBytes))
        return KV_PX_OUT_OF_MEMORY;

    m_nKind = pZoom->kind;
    m_geometry = pellux::PxGeometry{pSrc->pixels, pDst->pixels, sw, sh, dw, dh, ch};
    const std::size_t scratch = pellux::ZoomScratchBytes(m_nKind, m_geometry);
    if (scratch == 0)
        return KV_PX_SUCCESS;  // no kernel: nothing to read or write
    if (!Reserve(m_pScratch, m_nScratchCapacity, scratch))
        return KV_PX_OUT_OF_MEMORY;

    // The kernels read the source while they write the destination; a caller
    // may hand one buffer for both, so such a source is read from a copy.
    if (RangesOverlap(pSrc->pixels, srcBytes, pDst->pixels, dstBytes)) {
        if (!Reserve(m_pSourceCopy, m_nSourceCopyCapacity, std::size_t(srcBytes)))
            return KV_PX_OUT_OF_MEMORY;
        std::memcpy(m_pSourceCopy, pSrc->pixels, std::size_t(srcBytes));
        m_geometry.src = static_cast<const std::uint8_t*>(m_pSourceCopy);
    }
    return KV_PX_SUCCESS;
}

void CPX_Engine::Zoom()
{
    switch (m_nKind) {
    case PX_ZOOM_NEAREST: pellux::ZoomNearest(m_geometry, m_pScratch); break;
    case PX_ZOOM_BILINEAR: pellux::ZoomBilinear(m_geometry, m_pScratch); break;
    case PX_ZOOM_BICUBIC: pellux::ZoomBicubic(m_geometry, m_pScratch); break;
    default: break;
    }
}
