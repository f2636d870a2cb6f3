/*
 * Derives the view's scale bounds and sets the scale for a document. FitScale comes from the
 * client rectangle callback and the image size. MinZoom and MaxZoom also use the pixel size and
 * magnification. Set clamps the scale, writes the document's scale, and picks the level for the
 * clamped value.
 */
#include "view/ViewZoom.h"

#include "slide/FarrowDoc.h"

#include <algorithm>
#include <cmath>
#include <utility>

CViewZoom::CViewZoom(std::function<CRect()> client) : m_client(std::move(client)) {}

double CViewZoom::FitScale() const
{
    const CFarrowDoc* doc = m_pDoc;
    if (!doc || doc->m_nImageWidth < 1 || doc->m_nImageHeight < 1)
        return 0.0;
    const CRect client = m_client();
    // A zero-sized client counts as 1 pixel, so the fit stays positive.
    const double cw = std::max(1, client.Width()), ch = std::max(1, client.Height());
    // For example, a 1000x500 image in an 800x600 client gives min(0.8, 1.2) = 0.8.
    return std::min(cw / doc->m_nImageWidth, ch / doc->m_nImageHeight);
}

double CViewZoom::MinZoom() const
{
    const double fit = FitScale();
    const double p = m_pDoc ? m_pDoc->m_fPixelSize : 0.0;
    const int mag = m_pDoc ? m_pDoc->m_nMagnification : 0;
    // For example, p 0.25 and mag 40 give 62.5, and the lower of that and the fit is used.
    return (p != 0.0 && mag > 0) ? std::min(fit, p * 10000.0 / mag) : fit;
}

double CViewZoom::MaxZoom() const
{
    const double p = m_pDoc ? m_pDoc->m_fPixelSize : 0.0;
    const int mag = m_pDoc ? m_pDoc->m_nMagnification : 0;
    return (p != 0.0 && mag > 0) ? p * 1000000.0 / mag : 100.0;
}

double CViewZoom::Clamp(double scale) const
{
    if (scale < 0.0 || std::isnan(scale))
        scale = FitScale();
    // The upper bound wins where the two cross.
    return std::min(std::max(scale, MinZoom()), MaxZoom());
}

double CViewZoom::Set(double scale, Given given)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc || !(FitScale() > 0.0))
        return 0.0;
    const double clamped = Clamp(scale);
    // A recorded scale is stored unclamped, but the level is always chosen from the clamped value.
    doc->m_dViewScale = given == Given::Recorded ? scale : clamped;
    int level = doc->m_nCurLevel;
    // m_nCurLevel changes only when LevelFromScale succeeds.
    if (doc->LevelFromScale(clamped, level))
        doc->m_nCurLevel = level;
    return doc->m_dViewScale;
}
