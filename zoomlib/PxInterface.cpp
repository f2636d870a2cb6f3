/*
 * Gives the public zoom entry point. It creates a CPX_Engine on the first ZoomImage, keeps it
 * between calls, and runs Prepare then Zoom. It also holds a version number and the interpolation
 * descriptions.
 */
#include <new>

#include "PelluxDll.h"
#include "PxEngine.h"

// Descriptions of the three interpolations, in the order nearest, bilinear, bicubic.
const char* const chAlgoState[3] = {
    ("Nearest neighbor interpolation, where the fractional part of the pixel address "
     "\tis discarded, and the pixel brightness value at the resulting integral address "
     "\tin the source image is copied to the zoomed image"),
    ("Bilinear interpolation algorithm, where the fractional part of the pixel address "
     "\tis used to compute a weighted average of pixel brightness values over a small "
     "\tneighborhood of pixels in the source image"),
    ("Bicubic interpolation produces less blurring of edges and other distortion "
     "\tartifacts than bilinear interpolation, but is more computationally demanding"),
};

CPX_Interface::CPX_Interface() : m_pEngine(nullptr), m_dVersionNumber(1.0) {}

// A copy starts without an engine, so two interfaces never hold the same engine pointer.
CPX_Interface::CPX_Interface(const CPX_Interface& other) : m_pEngine(nullptr), m_dVersionNumber(other.m_dVersionNumber)
{
}

CPX_Interface::~CPX_Interface()
{
    if (m_pEngine) {
        // Frees the working memory explicitly before deleting the engine.
        m_pEngine->Release();
        delete m_pEngine;
    }
}

// Only the version is copied, and this object keeps its own engine.
CPX_Interface& CPX_Interface::operator=(const CPX_Interface& other)
{
    m_dVersionNumber = other.m_dVersionNumber;
    return *this;
}

double CPX_Interface::GetVersionNumber() { return m_dVersionNumber; }

KV_RV CPX_Interface::ZoomImage(const image_info_tag* pSrc, const zoom_info_tag* pZoom, const image_info_tag* pDst,
                               PX_PROGRESS_CALLBACK pfnProgress)
{
    (void)pfnProgress;  // accepted for the interface; progress is not reported
    if (!m_pEngine) {
        // If allocation fails, ZoomImage returns out of memory, and the next call tries to create
        // the engine again.
        m_pEngine = new (std::nothrow) CPX_Engine;
        if (!m_pEngine)
            return KV_PX_OUT_OF_MEMORY;
    }
    const KV_RV rv = m_pEngine->Prepare(pSrc, pZoom, pDst);
    if (rv != KV_PX_SUCCESS)
        return rv;
    // A successful Prepare may stand for a kind with no kernel, in which case Zoom leaves the
    // destination unchanged.
    m_pEngine->Zoom();
    return KV_PX_SUCCESS;
}
