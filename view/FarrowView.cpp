// CFarrowView: structure, size, zoom and pan, the previous/next view ring,
// the tool-mode commands and the display switches. Painting is in
// ViewPaint.cpp.

#include "view/FarrowView.h"
#include "marks/DocumentAnnotations.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "res/ResourceIds.h"
#include "slide/FarrowDoc.h"
#include "slide/SlideMirror.h"
#include "view/Magnifier.h"
#include "view/MarkTools.h"
#include "view/ViewGlobals.h"

#include <QCursor>
#include <QMetaObject>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace ids = lumavo::res::ids;
using lumavo::platform::CCmdUI;

CFarrowView::CFarrowView(QWidget* parent) : CSmartView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The edge and overlay cursors follow the pointer without a button.
    setMouseTracking(true);
    RegisterCommands();
    RegisterCompareCommands();
}

CFarrowView::~CFarrowView()
{
    // Attached commands (a running export) end before anything they read goes.
    m_attachedCommands.clear();
    m_bRoiRolling = false;
    CloseToolWindows();
    delete m_pMagnifier;
    m_pMagnifier = nullptr;
    // After this the loader thread no longer posts to the view.
    if (m_pDoc)
        m_pDoc->DetachView(this);
    m_pDoc = nullptr;
    SetDocumentPointer(nullptr);
}

void CFarrowView::SetDocument(CFarrowDoc* doc)
{
    if (m_pDoc == doc)
        return;
    if (m_pDoc)
        m_pDoc->DetachView(this);
    m_pDoc = doc;
    m_zoom.SetDocument(doc);
    m_painter.SetDocument(doc);
    SetDocumentPointer(doc);
    if (doc)
        doc->AttachView(this);
}

void CFarrowView::SetHost(lumavo::view::IViewHost* host)
{
    m_pHost = host;
    m_hostObject = dynamic_cast<QObject*>(host);
    m_bHostIsObject = m_hostObject != nullptr;
}

lumavo::view::IViewHost* CFarrowView::Host() const
{
    if (m_bHostIsObject && !m_hostObject)
        return nullptr;
    return m_pHost;
}

// ---- Repaint requests (any thread) -----------------------------------------------

void CFarrowView::RequestRepaint(const CRect& r)
{
    const QRect area(r.left, r.top, r.Width(), r.Height());
    QMetaObject::invokeMethod(
        this,
        [this, area] {
            update(area);
            RepaintMagnifierOver(area);
        },
        Qt::QueuedConnection);
}

void CFarrowView::RepaintMagnifierOver(const QRect& area)
{
    if (!m_bShowMagnifier || !m_pMagnifier)
        return;
    // The magnifier shows, at twice the scale, the client area of half its
    // size around the pointer (a pixel more for the tiles' seam pads).
    const QSize size = m_pMagnifier->size();
    const QRect magnified(m_ptLastMouse.x - size.width() / 4 - 2, m_ptLastMouse.y - size.height() / 4 - 2,
                          size.width() / 2 + 4, size.height() / 2 + 4);
    if (area.isNull() || area.intersects(magnified))
        m_pMagnifier->update();
}

bool CFarrowView::GetCursorPosition(CPoint& client) const
{
    const QPoint local = mapFromGlobal(QCursor::pos());
    client = CPoint(local.x(), local.y());
    return true;
}

void CFarrowView::RequestRepaintAll()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            update();
            RepaintMagnifierOver(QRect());
        },
        Qt::QueuedConnection);
}

// ---- Commands ----------------------------------------------------------------------

void CFarrowView::ToggleSwitch(bool& value)
{
    value = !value;
    update();
}

void CFarrowView::RegisterCommands()
{
    const auto check = [](const bool& value) { return CheckUpdate(value); };
    m_messageMap.On(ids::cmd::ViewNavigation, [this] { ToggleSwitch(m_bShowNavigation); });
    m_messageMap.OnUpdate(ids::cmd::ViewNavigation, check(m_bShowNavigation));
    m_messageMap.On(ids::cmd::ViewScale, [this] { ToggleSwitch(m_bShowScaleBar); });
    m_messageMap.OnUpdate(ids::cmd::ViewScale, check(m_bShowScaleBar));
    m_messageMap.On(ids::cmd::ViewGrid, [this] { ToggleSwitch(m_bShowGrid); });
    m_messageMap.OnUpdate(ids::cmd::ViewGrid, check(m_bShowGrid));
    m_messageMap.On(ids::cmd::ViewMark, [this] { ToggleSwitch(m_bShowMarks); });
    m_messageMap.OnUpdate(ids::cmd::ViewMark, check(m_bShowMarks));
    m_messageMap.On(ids::cmd::ViewRoi, [this] { ToggleSwitch(m_bShowRoi); });
    m_messageMap.OnUpdate(ids::cmd::ViewRoi, check(m_bShowRoi));
    m_messageMap.On(ids::cmd::ViewMagnifier, [this] {
        if (!m_pMagnifier)
            return;
        m_bShowMagnifier = !m_bShowMagnifier;
        m_pMagnifier->setVisible(m_bShowMagnifier);
    });
    m_messageMap.OnUpdate(ids::cmd::ViewMagnifier, check(m_bShowMagnifier));

    const auto mode = [this](int wanted) { return ModeUpdate(wanted); };
    m_messageMap.On(ids::cmd::ToolsSelect, [this] { OnToolsSelect(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsSelect, mode(kToolSelect));
    m_messageMap.On(ids::cmd::ToolsPanning, [this] { OnToolsPanning(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsPanning, [this](CCmdUI& ui) { ui.SetCheck(m_nToolMode == kToolPan ? 1 : 0); });
    m_messageMap.On(ids::cmd::ToolsZoom, [this] { OnToolsZoom(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsZoom, mode(kToolZoom));

    m_messageMap.On(ids::cmd::WindowFlip, [this] { OnWindowFlip(); });
    m_messageMap.OnUpdate(ids::cmd::WindowFlip, [this](CCmdUI& ui) { ui.SetCheck(m_pDoc && m_pDoc->m_bFlip ? 1 : 0); });
    m_messageMap.On(ids::cmd::WindowRotate180, [this] { OnWindowRotate180(); });
    m_messageMap.OnUpdate(ids::cmd::WindowRotate180,
                          [this](CCmdUI& ui) { ui.SetCheck(m_pDoc && m_pDoc->m_bUpsideDown ? 1 : 0); });

    m_messageMap.On(ids::cmd::FitOnScreen, [this] { OnViewFitOnScreen(); });
    m_messageMap.OnUpdate(ids::cmd::FitOnScreen, [](CCmdUI& ui) { ui.Enable(true); });
    m_messageMap.On(ids::cmd::ViewPreviousView, [this] { OnViewPreviousView(); });
    m_messageMap.OnUpdate(ids::cmd::ViewPreviousView, [this](CCmdUI& ui) { ui.Enable(CanGoPrevious()); });
    m_messageMap.On(ids::cmd::ViewNextView, [this] { OnViewNextView(); });
    m_messageMap.OnUpdate(ids::cmd::ViewNextView, [this](CCmdUI& ui) { ui.Enable(CanGoNext()); });
    RegisterAnnotationCommands();
    RegisterViewCommands();
}

void CFarrowView::AttachCommands(std::unique_ptr<CAttachedCommands> commands)
{
    if (!commands)
        return;
    commands->Register(m_messageMap);
    m_attachedCommands.push_back(std::move(commands));
}

void CFarrowView::StopMovingCommands()
{
    if (m_pDoc)
        m_pDoc->m_bStopReplay = true;
    m_bRoiRolling = false;
}

void CFarrowView::OnToolsSelect()
{
    StopMovingCommands();
    g_bCrossMarkMode = false;
    m_nToolMode = kToolSelect;
    g_nCurrentMarkTool = kMarkToolSelect;
    RefreshOpenCellMarkDlg();
}

void CFarrowView::OnToolsPanning()
{
    StopMovingCommands();
    g_bCrossMarkMode = false;
    m_nToolMode = kToolPan;
    g_nCurrentMarkTool = kMarkToolNone;
    RefreshOpenCellMarkDlg();
}

void CFarrowView::OnToolsZoom()
{
    StopMovingCommands();
    g_bCrossMarkMode = false;
    m_nToolMode = kToolZoom;
    m_rcZoomBand = CRect(-1, -1, -1, -1);
    g_nCurrentMarkTool = kMarkToolNone;
    RefreshOpenCellMarkDlg();
}

void CFarrowView::ApplyDisplaySwitch(bool flip)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    const SlideMirror was = doc->Mirror();
    bool& on = flip ? doc->m_bFlip : doc->m_bUpsideDown;
    on = !on;
    if (on) {
        (flip ? doc->m_bUpsideDown : doc->m_bFlip) = false;
        // Grips would show at mirrored places: the selection is dropped,
        // the marks keep their flags.
        m_listSelection.clear();
    }
    // The viewport is mirrored in each direction whose mirroring changed,
    // so the same part of the slide stays in view (from 180 degrees to
    // Flip only left and right change). FlipViewport mirrors top to bottom
    // for its first switch and in both directions for its second.
    const SlideMirror now = doc->Mirror();
    const bool changeX = was.MirrorsX() != now.MirrorsX(), changeY = was.MirrorsY() != now.MirrorsY();
    CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame;
    if (overlay && (changeX || changeY))
        overlay->FlipViewport(changeY != changeX, changeX, this);
    UpdateVisibleRect();
    update();
    // The slide's aligned point now shows elsewhere: in compare mode the
    // other views line up with it at once, so that the next move of this
    // view carries them along as far as it goes itself.
    SyncCompare();
}

void CFarrowView::OnWindowFlip() { ApplyDisplaySwitch(true); }

void CFarrowView::OnWindowRotate180() { ApplyDisplaySwitch(false); }

void CFarrowView::OnActivateView(bool activate)
{
    // A view is activated once its slide is shown (after the initial
    // update), as its frame is.
    if (!m_bInitialUpdateDone) {
        CSmartView::OnActivateView(activate);
        return;
    }
    lumavo::view::IViewHost* host = Host();
    if (host)
        host->EnableZoomBar();
    if (activate && m_pDoc) {
        if (host) {
            host->SetZoomBarView(m_pDoc->m_nMagnification, this);
            host->SetZoomBarMagnification(ShownMagnification(), true);
        }
        m_pDoc->GetHost()->SetCurrentDocument(m_pDoc);
    }
    CSmartView::OnActivateView(activate);
    if (activate)
        ShowStatusTexts();
}

void CFarrowView::ShowStatusTexts()
{
    // The status panes belong to the active view, as the zoom bar does: a
    // view that paints or moves while another is active (a window fitted
    // again when Tile or Cascade resized it, a slide compare mode moves
    // along) leaves them alone, and the view that becomes active writes its
    // own.
    if (m_pDoc && m_bViewActive)
        m_pDoc->UpdateStatusTexts(CPoint());
}

// ---- Size ----------------------------------------------------------------------------

bool CFarrowView::PlaceOverlay(bool roundHeight, OverlayPlacement& placement) const
{
    const CFarrowDoc* doc = m_pDoc;
    return doc && OverlayPlacement::For(GetClientRect(), doc->m_nOverviewWidth, doc->m_nOverviewHeight,
                                        doc->m_nImageWidth, doc->m_nImageHeight, roundHeight, placement);
}

void CFarrowView::CreateNavigationOverlay(const OverlayPlacement& placement)
{
    CFarrowDoc* doc = m_pDoc;
    // A document owns one overlay.
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    delete part.m_pNavFrame;
    part.m_pNavFrame = nullptr;
    auto* overlay = new CDrawLogo(placement.Position(GetClientRect()), doc->m_pOverviewDib.get());
    overlay->SetDocument(doc);
    part.m_pNavFrame = overlay;
}

void CFarrowView::UpdateVisibleRect()
{
    if (m_pDoc)
        m_pDoc->UpdateVisibleRect(m_rcImage);
}

void CFarrowView::OnInitialUpdate()
{
    m_rcImage = GetClientRect();
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    OverlayPlacement placement;
    if (PlaceOverlay(true, placement)) {
        doc->m_dOverviewScale = placement.overviewScale;
        CreateNavigationOverlay(placement);
    }
    // Fitted now. The size the view has now may not be the one it keeps
    // (a window not shown yet, a frame the window manager maximises later):
    // until the user zooms or pans, every new size fits again, so every
    // way of opening shows the whole slide, centred.
    m_bFitPending = true;
    FitWholeSlide(true);
    PlaceMagnifier();
    doc->m_pSlideView = this;
    m_bInitialUpdateDone = true;
}

void CFarrowView::OnSize()
{
    m_rcImage = GetClientRect();
    if (m_pMagnifier)
        PlaceMagnifier();
    CFarrowDoc* doc = m_pDoc;
    if (!doc || doc->m_nOverviewWidth == 0 || doc->m_nOverviewHeight == 0)
        return;
    OverlayPlacement placement;
    if (!PlaceOverlay(false, placement))
        return;
    doc->m_dOverviewScale = placement.overviewScale;
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    if (CDrawLogo* overlay = part.m_pNavFrame) {
        // Its viewport keeps its place in the overlay.
        const CRect old = overlay->m_rcMark;
        const DoubleRect& v = overlay->m_drcViewport;
        overlay->m_rcMark = placement.Position(GetClientRect());
        const CPoint c =
            OverlayPlacement::Follow((v.left + v.right) / 2, (v.top + v.bottom) / 2, old, overlay->m_rcMark);
        overlay->SetViewportCenter(c.x, c.y, this);
    } else {
        CreateNavigationOverlay(placement);
        const CRect& r = part.m_pNavFrame->m_rcMark;
        part.m_pNavFrame->SetViewportCenter((r.left + r.right) / 2, (r.top + r.bottom) / 2, this);
    }
    if (m_bFitPending && isVisible()) {
        // A size of a view not zoomed or panned since it was fitted. The
        // views painted at the sizes before were never the one the user
        // sees at opening: the ring starts again with the view fitted now.
        m_viewRing = CViewRing();
        FitWholeSlide(true);
    }
    UpdateVisibleRect();
    update();
}

void CFarrowView::resizeEvent(QResizeEvent* event)
{
    CSmartView::resizeEvent(event);
    OnSize();
}

void CFarrowView::showEvent(QShowEvent* event)
{
    CSmartView::showEvent(event);
    if (m_bFitPending)
        OnSize();
}

// ---- Zoom -------------------------------------------------------------------------------

float CFarrowView::PixelSize() const { return m_pDoc ? m_pDoc->m_fPixelSize : 0.0f; }

int CFarrowView::ScanMagnification() const { return m_pDoc ? m_pDoc->m_nMagnification : 0; }

bool CFarrowView::SetZoom(double scale, bool force)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc || !(FitScale() > 0.0))
        return true;
    scale = m_zoom.Clamp(scale);
    const double previous = doc->m_dViewScale;
    if (g_bCompareMode && !force && std::fabs(scale - previous) < 0.0005)
        return true;
    // Only a zoom to another scale ends a pending fit (the zoom bar echoes
    // the scale back when the view is activated); the fit itself keeps it
    // (FitWholeSlide).
    if (std::fabs(scale - previous) > previous * 1e-6)
        m_bFitPending = false;

    m_rcImage = GetClientRect();
    m_zoom.Set(scale);
    if (CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame) {
        const DoubleRect& v = overlay->m_drcViewport;
        overlay->SetViewportCenter((v.left + v.right) / 2, (v.top + v.bottom) / 2, this);
        UpdateVisibleRect();
        update();
    }
    ReportZoomToBar();
    SyncCompare();
    update();
    return true;
}

void CFarrowView::ReportZoomToBar()
{
    // The bar belongs to the active view. A view that zooms while another
    // is active (a window fitted again when Tile or Cascade resized it, a
    // slide that compare mode moves along) leaves the bar alone: it shows
    // the active view's magnification and its arrows and slider act on
    // that view. Activation hands the bar to a view.
    lumavo::view::IViewHost* host = Host();
    if (!host || !m_pDoc || !m_bViewActive)
        return;
    host->SetZoomBarView(m_pDoc->m_nMagnification, this);
    host->SetZoomBarMagnification(ShownMagnification(), false);
}

double CFarrowView::ShownMagnification() const
{
    if (!m_pDoc)
        return 0.0;
    // A pixel size of 0 counts as the usual 0.0001.
    const double p = m_pDoc->m_fPixelSize;
    return m_pDoc->m_nMagnification * m_pDoc->m_dViewScale * (p != 0.0 ? 0.0001 / p : 1.0);
}

void CFarrowView::FitWholeSlide(bool force)
{
    const bool pending = m_bFitPending;
    SetZoom(FitScale(), force);
    m_bFitPending = pending;
    // The whole slide, centred: the viewport is centred on the overlay, as
    // when the slide was first shown, wherever the view had been panned.
    if (CDrawLogo* overlay = m_pDoc ? AnnotationsOf(*m_pDoc).m_pNavFrame : nullptr) {
        const CRect& r = overlay->m_rcMark;
        overlay->SetViewportCenter((r.left + r.right) / 2, (r.top + r.bottom) / 2, this);
        UpdateVisibleRect();
        update();
    }
}

void CFarrowView::OnViewFitOnScreen()
{
    StopMovingCommands();
    FitWholeSlide(false);
}

// ---- Pan -------------------------------------------------------------------------------

void CFarrowView::PanBy(int dx, int dy)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    const CRect client = GetClientRect();
    if (m_rcImage.Width() < client.Width() && m_rcImage.Height() < client.Height())
        return;
    m_bFitPending = false;
    const double k = doc->m_dOverviewScale * doc->m_dViewScale;
    if (CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame; overlay && k > 0.0) {
        overlay->OffsetViewport(-dx / k, -dy / k);
        UpdateVisibleRect();
        update();
        if (m_bShowMagnifier && m_pMagnifier)
            m_pMagnifier->update();
    }
    ShowStatusTexts();
    SyncCompare();
}

void CFarrowView::CenterOn(int x, int y)
{
    CFarrowDoc* doc = m_pDoc;
    CDrawLogo* overlay = doc ? AnnotationsOf(*doc).m_pNavFrame : nullptr;
    const double S = doc ? doc->m_dOverviewScale : 0.0;
    if (!overlay || !(S > 0.0))
        return;
    x = std::clamp(x, 0, doc->m_nImageWidth);
    y = std::clamp(y, 0, doc->m_nImageHeight);
    // The viewport as last requested, relative to the overlay and as the
    // slide is shown.
    const CRect& R = overlay->m_rcMark;
    DoubleRect q = overlay->m_drcRequested;
    q.Offset(-R.left, -R.top);
    const SlideMirror mirror = doc->Mirror();
    q = mirror.Rect(q, 0, 0, R.Width(), R.Height());
    const int il = TruncToInt(q.left * S), ir = TruncToInt(q.right * S);
    const int it = TruncToInt(q.top * S), ib = TruncToInt(q.bottom * S);
    const int cx = static_cast<int>((int64_t{il} + ir) / 2), cy = static_cast<int>((int64_t{it} + ib) / 2);
    double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
    mirror.Movement(dx, dy);
    if (dx == 0.0 && dy == 0.0)
        return;
    m_bFitPending = false;
    overlay->OffsetViewport(dx / S, dy / S);
    UpdateVisibleRect();
    update();
    if (m_bShowMagnifier && m_pMagnifier)
        m_pMagnifier->update();
}

void CFarrowView::GoToMark(std::list<CDrawObj*>::iterator pos)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc || pos == AnnotationsOf(*doc).m_listMarks.end())
        return;
    CDrawObj* mark = *pos;
    SelectMark(mark, false);
    const CRect& r = mark->m_rcMark;
    CenterOn(static_cast<int>((int64_t{r.left} + r.right) / 2), static_cast<int>((int64_t{r.top} + r.bottom) / 2));
}

void CFarrowView::GoToCellMark(std::list<CCellMarkObj*>::iterator pos)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc || pos == AnnotationsOf(*doc).m_listCellMarks.end())
        return;
    const CPoint p = (*pos)->GetPosition();
    CenterOn(p.x, p.y);
}

// ---- Previous and next view ----------------------------------------------------------

void CFarrowView::PushViewHistory(CFarrowDoc* doc)
{
    if (doc)
        m_viewRing.Push(doc->m_rcViewPos, doc->m_dViewScale);
}

CPoint CFarrowView::OverlayCentreOf(const CRect& region) const
{
    // Taken from the region itself: the image rectangle still belongs to the
    // view shown before, at another scale, and where the slide was smaller
    // than the window it would put the centre far outside the slide.
    const CFarrowDoc* doc = m_pDoc;
    const CDrawLogo* overlay = doc ? AnnotationsOf(*doc).m_pNavFrame : nullptr;
    if (!overlay || !(doc->m_dOverviewScale > 0.0))
        return CPoint();
    const double x = (static_cast<double>(region.left) + region.right) / 2 / doc->m_dOverviewScale;
    const double y = (static_cast<double>(region.top) + region.bottom) / 2 / doc->m_dOverviewScale;
    return CPoint(RoundedToInt(x) + overlay->m_rcMark.left, RoundedToInt(y) + overlay->m_rcMark.top);
}

void CFarrowView::OnViewPreviousView()
{
    if (m_viewRing.Previous())
        RestoreRingEntry();
}

void CFarrowView::OnViewNextView()
{
    if (m_viewRing.Next())
        RestoreRingEntry();
}

void CFarrowView::RestoreRingEntry()
{
    if (!m_pDoc)
        return;
    StopMovingCommands();
    ShowRecordedView(m_viewRing.Region(), m_viewRing.Scale());
    SyncCompare();
}

void CFarrowView::ShowRecordedView(const CRect& region, double scale)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    m_bFitPending = false;
    // The region as the overlay shows it, mirrored as the slide is.
    const CRect shown = doc->Mirror().Rect(region, CRect(0, 0, doc->m_nImageWidth, doc->m_nImageHeight));
    doc->m_rcViewPos = shown;
    const CPoint centre = OverlayCentreOf(shown);
    m_rcImage = GetClientRect();
    m_zoom.Set(scale, CViewZoom::Given::Recorded);
    ReportZoomToBar();
    if (CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame) {
        // As a zoom to the scale does, the frame first takes the scale where
        // it is, so that its size carries over to the move; in compare mode
        // the restore moves it at once.
        if (!g_bCompareMode) {
            const DoubleRect& v = overlay->m_drcViewport;
            overlay->SetViewportCenter((v.left + v.right) / 2, (v.top + v.bottom) / 2, this);
        }
        overlay->SetViewportCenter(centre.x, centre.y, this);
    }
    UpdateVisibleRect();
    update();
}
