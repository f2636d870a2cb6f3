// The working part behind CPX_Interface: checks a request, holds the working
// memory between calls and runs the kernel of the chosen interpolation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PelluxDll.h"
#include "PxKernels.h"

class CPX_Engine {
public:
    CPX_Engine() = default;
    ~CPX_Engine();
    CPX_Engine(const CPX_Engine&) = delete;
    CPX_Engine& operator=(const CPX_Engine&) = delete;

    // Checks the request and makes the working memory ready; nothing is
    // written to the destination. KV_PX_SUCCESS, KV_PX_INVALID_ARGUMENT or
    // KV_PX_OUT_OF_MEMORY.
    KV_RV Prepare(const image_info_tag* pSrc, const zoom_info_tag* pZoom, const image_info_tag* pDst);
    // Resamples the prepared request into the destination. A kind without a
    // kernel leaves the destination as it was.
    void Zoom();
    // Frees the working memory.
    void Release();

private:
    // Makes a block of at least `bytes` (64-byte aligned) available in
    // `block`, keeping a larger one from an earlier call.
    static bool Reserve(void*& block, std::size_t& capacity, std::size_t bytes);

    pellux::PxGeometry m_geometry{};
    int m_nKind = 0;
    void* m_pScratch = nullptr;  // kernel tables and row buffers
    std::size_t m_nScratchCapacity = 0;
    void* m_pSourceCopy = nullptr;  // the source, when it overlaps the destination
    std::size_t m_nSourceCopyCapacity = 0;
};
