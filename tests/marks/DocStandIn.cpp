// A stand-in for the slide document's own functions that the annotation
// tests reach (construction, the view link, update hints, conversions),
// built only while the tree has no document implementation of its own.
// The conversions follow the document's rules exactly: rounded means plus
// 0.5 truncated toward zero, the origin is the view's image rectangle, and
// none of them mirrors.

#include "slide/FarrowDoc.h"

#include <cmath>
#include <cstdint>

namespace {

int Rounded(double v)
{
    const double r = v + 0.5;
    if (std::isnan(r))
        return 0;
    if (r <= -2147483648.0)
        return INT32_MIN;
    if (r >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(r);
}

CRect ImageOrigin(const CFarrowDoc& doc)
{
    const ISlideViewLink* view = doc.GetSlideView();
    return view ? view->GetImageRect() : CRect();
}

}  // namespace

CFarrowDoc::CFarrowDoc(IDocumentHost* host, IAnnotationLink* annotations)
    : m_pHost(host), m_pAnnotations(annotations)
{
}

CFarrowDoc::~CFarrowDoc()
{
    m_bDestroying = true;
    if (m_pAnnotations)
        m_pAnnotations->DeleteAnnotations(*this);
}

void CFarrowDoc::AttachView(ISlideViewLink* view)
{
    std::lock_guard lock(m_csViewLink);
    m_pViewLink = view;
}

void CFarrowDoc::DetachView(ISlideViewLink* view)
{
    std::lock_guard lock(m_csViewLink);
    if (m_pViewLink == view)
        m_pViewLink = nullptr;
    if (m_pSlideView == view)
        m_pSlideView = nullptr;
}

ISlideViewLink* CFarrowDoc::GetSlideView() const
{
    std::lock_guard lock(m_csViewLink);
    return m_pViewLink;
}

void CFarrowDoc::UpdateAllViews(int hint)
{
    if (ISlideViewLink* view = GetSlideView())
        view->OnDocumentUpdate(hint);
}

bool CFarrowDoc::ImageToClient(CPoint& pt) const
{
    const CRect image = ImageOrigin(*this);
    pt.x = Rounded((static_cast<double>(pt.x) - m_rcViewPos.left) * m_dViewScale) + image.left;
    pt.y = Rounded((static_cast<double>(pt.y) - m_rcViewPos.top) * m_dViewScale) + image.top;
    return true;
}

bool CFarrowDoc::ImageRectToClient(CRect& rect) const
{
    rect.NormalizeRect();
    const CRect image = ImageOrigin(*this);
    const double s = m_dViewScale;
    const double dl = (static_cast<double>(rect.left) - m_rcViewPos.left) * s;
    const double dt = (static_cast<double>(rect.top) - m_rcViewPos.top) * s;
    const double w = static_cast<double>(rect.right) - rect.left;
    const double h = static_cast<double>(rect.bottom) - rect.top;
    rect.left = Rounded(dl) + image.left;
    rect.top = Rounded(dt) + image.top;
    rect.right = Rounded(dl + w * s) + image.left;
    rect.bottom = Rounded(dt + h * s) + image.top;
    return true;
}
