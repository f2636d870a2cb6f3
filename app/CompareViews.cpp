#include "app/CompareViews.h"

#include "app/ChildFrame.h"
#include "app/DocumentSeams.h"
#include "app/SlideDocTemplate.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "slide/FarrowDoc.h"
#include "slide/SlideMirror.h"
#include "view/FarrowView.h"
#include "view/Magnifier.h"

namespace lumavo::app {

namespace {

// The client point by which the document's view is aligned: its cross
// point, mirrored for its display switches inside the image rectangle. A
// cross point never placed stands just outside the top-left corner of the
// picture as it is shown; for a mirrored slide that is another corner of
// the slide itself. So slides without a cross point line up by the
// top-left corners the user sees, whichever of them are mirrored, and
// follow each other's movements.
CPoint CrossOnScreen(CFarrowDoc& doc, const CRect& image)
{
    const SlideMirror mirror = doc.Mirror();
    CPoint p = AnnotationsOf(doc).m_ptCross;
    if (p == CDocumentAnnotations::kUnplacedCross)
        p = mirror.Point(p, CRect(0, 0, doc.m_nImageWidth, doc.m_nImageHeight));
    doc.ImageToClient(p);
    return mirror.Point(p, image);
}

}  // namespace

CCompareViews::CCompareViews(CSlideDocTemplate& docs) : m_docs(docs) { SetCompareHost(this); }

CCompareViews::~CCompareViews()
{
    if (CompareHost() == this)
        SetCompareHost(nullptr);
}

int CCompareViews::ActiveIndex() const
{
    IDocumentWorkspace* frame = m_docs.Workspace();
    CChildFrame* active = frame ? frame->ActiveChildFrame() : nullptr;
    if (!active)
        return -1;
    for (int i = 0; i < m_docs.DocumentCount(); ++i)
        if (m_docs.Frame(i) == active && m_docs.Document(i) && m_docs.View(i))
            return i;
    return -1;
}

void CCompareViews::MakeCurrent(int index)
{
    if (IDocumentWorkspace* frame = m_docs.Workspace())
        frame->SetCurrentDocument(m_docs.ShellDocument(m_docs.Document(index)));
}

void CCompareViews::SyncToolMode()
{
    const int active = ActiveIndex();
    if (active < 0)
        return;
    MakeCurrent(active);
    const int mode = m_docs.View(active)->m_nToolMode;
    for (int i = 0; i < m_docs.DocumentCount(); ++i)
        if (i != active && m_docs.View(i))
            m_docs.View(i)->m_nToolMode = mode;
}

void CCompareViews::SyncViews()
{
    // The other views' zooms and pans made here come back here; this call
    // brings them along already.
    if (m_bSyncing)
        return;
    const int active = ActiveIndex();
    if (active < 0)
        return;
    m_bSyncing = true;
    MakeCurrent(active);
    CFarrowDoc& current = *m_docs.Document(active);
    CFarrowView& currentView = *m_docs.View(active);
    const CPoint a = CrossOnScreen(current, currentView.m_rcImage);
    const double fa = current.m_nMagnification * current.m_dViewScale;

    for (int i = 0; i < m_docs.DocumentCount(); ++i) {
        CFarrowDoc* doc = m_docs.Document(i);
        CFarrowView* view = m_docs.View(i);
        if (i == active || !doc || !view)
            continue;
        view->m_nToolMode = currentView.m_nToolMode;

        const double fd = doc->m_nMagnification * doc->m_dViewScale;
        if (!(fa - 0.0005 < fd && fd < fa + 0.0005) && doc->m_nMagnification > 0) {
            const double s = fa / doc->m_nMagnification;
            if (s > 100.0 / doc->m_nMagnification + 0.000001) {
                // That slide cannot follow so far: the active view steps back
                // (whose own sync brings the others to it) and this sync ends.
                m_bSyncing = false;
                currentView.OnViewPreviousView();
                return;
            }
            view->SetZoom(s, true);
        }

        const CPoint b = CrossOnScreen(*doc, view->m_rcImage);
        const double k = doc->m_dOverviewScale * doc->m_dViewScale;
        if (CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame; overlay && k > 0.0)
            overlay->OffsetViewport(-static_cast<double>(a.x - b.x) / k, -static_cast<double>(a.y - b.y) / k);
        doc->UpdateVisibleRect(view->m_rcImage);
        // It shows what it follows now, also when its window is resized.
        view->EndPendingFit();
        if (view->m_bShowMagnifier && view->m_pMagnifier)
            view->m_pMagnifier->update();
        view->update();

        // The bar keeps showing the active slide.
        if (IDocumentWorkspace* frame = m_docs.Workspace()) {
            frame->SetZoomBarView(current.m_nMagnification, &currentView);
            frame->SetZoomBarMagnification(currentView.ShownMagnification(), true);
        }
    }
    m_bSyncing = false;
}

}  // namespace lumavo::app
