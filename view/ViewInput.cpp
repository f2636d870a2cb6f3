// CFarrowView: the mouse by tool mode, the wheel and the keys.
//
// Pan mode drags the image, moves the viewport through the navigation
// overlay, scrolls while the button is held in an edge zone and centres on
// a double click; zoom mode zooms by a click or to a rubber band. The mark,
// cell-mark, measuring and cross-mark modes go on in ViewAnnotate.cpp.

#include "view/FarrowView.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/MarkGeometry.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"
#include "view/Magnifier.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace cur = lumavo::res::ids::cur;

namespace {

// Half-open test: the right and bottom edges lie outside, so a rect whose left equals its right
// contains no point.
bool Inside(const CRect& r, CPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Reorders a band dragged up or left, e.g. (50,40)-(10,20) becomes (10,20)-(50,40).
CRect Normalised(const CRect& band)
{
    return CRect(std::min(band.left, band.right), std::min(band.top, band.bottom), std::max(band.left, band.right),
                 std::max(band.top, band.bottom));
}

// The cursor of the modes whose cursor does not depend on the pointer's
// place; 0 for zoom, pan and the others.
int FixedModeCursor(int mode)
{
    switch (mode) {
    case kToolDrawRoi:
    case kToolAddMark:
    case kToolAnomalyMark:
    case kToolMeasure: return cur::Draw;
    case kToolSelect: return cur::Select;
    case kToolAddCellMark: return cur::AddCellMark;
    case kToolDeleteCellMark: return cur::DeleteCellMark;
    default: return 0;
    }
}

// Flooring before truncation maps a fractional position such as -0.5 to -1 rather than 0.
CPoint PointOf(const QPointF& p) { return CPoint(TruncToInt(std::floor(p.x())), TruncToInt(std::floor(p.y()))); }

}  // namespace

// ---- Qt events ----------------------------------------------------------------------------

void CFarrowView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->modifiers(), PointOf(event->position()));
    else if (event->button() == Qt::RightButton)
        OnRButtonDown();
    // Every press is accepted; buttons other than left and right do nothing.
    event->accept();
}

void CFarrowView::mouseMoveEvent(QMouseEvent* event)
{
    // The held flag comes from the live button state, apart from m_bButtonDown, which is set only
    // by a press the view handled.
    OnMouseMove(event->modifiers(), (event->buttons() & Qt::LeftButton) != 0, PointOf(event->position()));
    event->accept();
}

void CFarrowView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->modifiers(), PointOf(event->position()));
    event->accept();
}

void CFarrowView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(event->modifiers(), PointOf(event->position()));
    event->accept();
}

void CFarrowView::wheelEvent(QWheelEvent* event)
{
    // Only the vertical wheel counts; a purely horizontal scroll gives 0 and is dropped.
    const int delta = event->angleDelta().y();
    if (delta != 0)
        OnMouseWheel(event->modifiers(), delta);
    event->accept();
}

void CFarrowView::keyPressEvent(QKeyEvent* event)
{
    // The view handles the key first and the base class still receives it.
    OnKeyDown(event->key(), event->modifiers());
    CSmartView::keyPressEvent(event);
}

void CFarrowView::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeated releases are skipped, so a held Shift does not keep resetting the zoom cursor.
    if (!event->isAutoRepeat())
        OnKeyUp(event->key());
    CSmartView::keyReleaseEvent(event);
}

// ---- Helpers ------------------------------------------------------------------------------

void CFarrowView::SetToolCursor(int id)
{
    // setCursor runs only when the id changes.
    if (m_nCursorId == id)
        return;
    m_nCursorId = id;
    setCursor(lumavo::res::resources().cursor(id));
}

bool CFarrowView::OnMagnifier(CPoint point) const
{
    // The magnifier counts only when it is enabled, created, visible and the point is inside its
    // geometry.
    return m_bShowMagnifier && m_pMagnifier && m_pMagnifier->isVisible() &&
           m_pMagnifier->geometry().contains(point.x, point.y);
}

bool CFarrowView::InOverlay(CPoint point) const
{
    // Without a document there is no overlay, so the test is false.
    const CDrawLogo* overlay = m_pDoc ? AnnotationsOf(*m_pDoc).m_pNavFrame : nullptr;
    return m_bShowNavigation && overlay && Inside(overlay->m_rcMark, point);
}

CRect CFarrowView::EdgeZoneRect(int zone) const { return CEdgePan::ZoneRect(GetClientRect(), zone); }

int CFarrowView::EdgeZoneAt(CPoint point, int& dx, int& dy) const
{
    return CEdgePan::ZoneAt(GetClientRect(), point, dx, dy);
}

// ---- Edge scroll --------------------------------------------------------------------------

CEdgePan::Host CFarrowView::EdgePanHost()
{
    CEdgePan::Host host;
    host.client = [this] { return GetClientRect(); };
    host.pointer = [this] { return m_ptLastMouse; };
    host.held = [this] { return m_bButtonDown && m_pDoc; };
    // The edge direction is scaled by the pan step, e.g. dx of -1 with a step of 40 pans by -40.
    host.pan = [this](int dx, int dy) { PanBy(dx * m_nPanStep, dy * m_nPanStep); };
    // Runs when the edge scroll ends; the band is reset only if a pan drag had begun, marked by
    // its left not being -1.
    host.stopped = [this] {
        // A drag that goes on from here pans from where the pointer is.
        if (m_bButtonDown && m_rcZoomBand.left != -1)
            m_rcZoomBand = CRect(m_ptLastMouse.x, m_ptLastMouse.y, m_ptLastMouse.x, m_ptLastMouse.y);
    };
    return host;
}

// The zone and direction come from EdgeZoneAt on the press point.
void CFarrowView::AutoScrollEdge(int zone, CPoint start, int dx, int dy) { m_edgePan.Start(zone, start, dx, dy); }

bool CFarrowView::EdgeScrolling() const { return m_edgePan.Scrolling(); }

// ---- Button down --------------------------------------------------------------------------

void CFarrowView::PressInOverlay(CPoint point)
{
    // Callers test InOverlay first, so the overlay exists here.
    CDrawLogo* overlay = AnnotationsOf(*m_pDoc).m_pNavFrame;
    SetToolCursor(cur::OverlayDrag);
    // Clears m_bFitPending, as every hand move of the viewport in this file does.
    m_bFitPending = false;
    overlay->SetViewportCenter(point.x, point.y, this);
    InvalidateMark(overlay);
    UpdateVisibleRect();
    update();
    // The band's corner is the drag origin; later moves offset the viewport from it.
    m_rcOverlayBand = CRect(point.x, point.y, point.x, point.y);
    m_bBandInOverlay = true;
}

void CFarrowView::OnLButtonDown(Qt::KeyboardModifiers modifiers, CPoint point)
{
    // With no document the press is ignored whole, so m_bButtonDown stays false.
    if (!m_pDoc)
        return;
    m_ptLastMouse = point;
    // A left of -1 marks a band as not started; the move and release code test for it.
    m_rcZoomBand = CRect(-1, -1, -1, -1);
    m_rcOverlayBand = CRect(-1, -1, -1, -1);
    m_bBandInOverlay = false;
    m_bButtonDown = true;
    // A new press ends any edge scroll still running.
    m_edgePan.Stop();
    // FixedModeCursor gives 0 for zoom and pan, which pick their cursor below.
    if (const int fixed = FixedModeCursor(m_nToolMode))
        SetToolCursor(fixed);
    switch (m_nToolMode) {
    case kToolZoom:
        // m_bZoomedOut tells OnLButtonUp that this press already zoomed, so no band zoom follows.
        m_bZoomedOut = false;
        if (modifiers & Qt::ShiftModifier) {
            SetToolCursor(cur::ZoomOut);
            // Shift zooms out at once to half the scale, e.g. 0.4 becomes 0.2, and starts no band.
            SetZoom(m_pDoc->m_dViewScale * 0.5, false);
            m_bZoomedOut = true;
        } else {
            SetToolCursor(cur::ZoomIn);
            // A plain zoom press starts a rubber band, kept in overlay coordinates when it starts
            // inside the navigation overlay.
            if (InOverlay(point)) {
                m_rcOverlayBand = CRect(point.x, point.y, point.x, point.y);
                m_bBandInOverlay = true;
            } else {
                m_rcZoomBand = CRect(point.x, point.y, point.x, point.y);
            }
        }
        break;
    case kToolPan: {
        if (InOverlay(point)) {
            PressInOverlay(point);
            break;
        }
        // A press on the magnifier starts no band, so the following moves do not pan.
        if (OnMagnifier(point))
            break;
        // The drag starts here; an edge zone scrolls first.
        m_rcZoomBand = CRect(point.x, point.y, point.x, point.y);
        int dx = 0, dy = 0;
        const int zone = EdgeZoneAt(point, dx, dy);
        // A negative zone means the point is in no edge zone.
        if (zone >= 0) {
            SetToolCursor(CEdgePan::ZoneCursor(zone));
            AutoScrollEdge(zone, point, dx, dy);
        }
        break;
    }
    // Every other tool mode is handled by the annotation code.
    default: AnnotationButtonDown(modifiers, point); break;
    }
}

// ---- Mouse move -----------------------------------------------------------------------------

void CFarrowView::OnMouseMove(Qt::KeyboardModifiers modifiers, bool leftHeld, CPoint point)
{
    // Done before the document check, so the other views follow the tool mode even when this view
    // has no document.
    SyncToolModeOfOthers();
    if (!m_pDoc)
        return;
    // The overlay may lie outside the image: it is tested before clamping.
    const CPoint raw = point;
    m_ptLastMouse = raw;
    // Clamps to the image's last pixel; std::max keeps the upper bound at or above the lower one
    // when the image is empty, as std::clamp needs.
    point.x = std::clamp(point.x, m_rcImage.left, std::max(m_rcImage.left, m_rcImage.right - 1));
    point.y = std::clamp(point.y, m_rcImage.top, std::max(m_rcImage.top, m_rcImage.bottom - 1));
    // The mark tools choose their own cursor while the pointer moves.
    const bool markTool = m_nToolMode == kToolDrawRoi || m_nToolMode == kToolAddMark || m_nToolMode == kToolSelect ||
                          m_nToolMode == kToolAnomalyMark;
    // Mark tools leave the cursor to the annotation handler.
    if (const int fixed = FixedModeCursor(m_nToolMode); fixed && !markTool)
        SetToolCursor(fixed);
    switch (m_nToolMode) {
    case kToolZoom: {
        if (modifiers & Qt::ShiftModifier) {
            SetToolCursor(cur::ZoomOut);
            break;
        }
        SetToolCursor(cur::ZoomIn);
        if (!m_bButtonDown)
            break;
        CRect& band = m_bBandInOverlay ? m_rcOverlayBand : m_rcZoomBand;
        // A band not begun on the press, as after a Shift press, is not grown.
        if (band.left == -1 && band.top == -1)
            break;
        // An overlay band takes the unclamped point, since the overlay may lie outside the image.
        const CPoint current = m_bBandInOverlay ? raw : point;
        CRect old = Normalised(band);
        band.right = current.x;
        band.bottom = current.y;
        const CRect now = Normalised(band);
        // The union of old and new band grown by 2 pixels is repainted so the old outline is
        // wiped, e.g. old (10,10)-(30,30) and new (10,10)-(50,20) repaint (8,8)-(52,32).
        const CRect both(std::min(old.left, now.left) - 2, std::min(old.top, now.top) - 2,
                         std::max(old.right, now.right) + 2, std::max(old.bottom, now.bottom) + 2);
        InvalidateClient(both);
        break;
    }
    case kToolPan: {
        if (InOverlay(raw)) {
            // The viewport moves by the pointer's offset since the last move, then this point
            // becomes the new origin.
            if (leftHeld && m_bBandInOverlay && m_rcOverlayBand.left != -1) {
                CDrawLogo* overlay = AnnotationsOf(*m_pDoc).m_pNavFrame;
                SetToolCursor(cur::OverlayDrag);
                overlay->OffsetViewport(raw.x - m_rcOverlayBand.left, raw.y - m_rcOverlayBand.top);
                InvalidateMark(overlay);
                UpdateVisibleRect();
                // repaint draws at once during the drag, where update would wait for the event
                // loop.
                repaint();
                m_rcOverlayBand.left = raw.x;
                m_rcOverlayBand.top = raw.y;
            } else {
                SetToolCursor(cur::Pan);
            }
            break;
        }
        int dx = 0, dy = 0;
        const int zone = EdgeZoneAt(raw, dx, dy);
        SetToolCursor(zone >= 0 ? CEdgePan::ZoneCursor(zone) : static_cast<int>(cur::Pan));
        const CRect client = GetClientRect();
        // An image that fits with more than 16 pixels to spare on both axes has nothing to pan.
        if (m_rcImage.Width() < client.Width() - 16 && m_rcImage.Height() < client.Height() - 16)
            break;
        // While the edge scroll runs, it moves the view.
        if (EdgeScrolling())
            break;
        // Only a held drag that began outside the overlay with a live band pans.
        if (!leftHeld || m_bBandInOverlay || !m_bButtonDown || m_rcZoomBand.left == -1)
            break;
        // w turns client pixels into overview units; the pan is skipped with no overlay or a zero,
        // negative or NaN factor.
        const double w = m_pDoc->m_dViewScale * m_pDoc->m_dOverviewScale;
        CDrawLogo* overlay = AnnotationsOf(*m_pDoc).m_pNavFrame;
        if (!overlay || !(w > 0.0))
            break;
        m_bFitPending = false;
        // The negation makes the image follow the pointer, e.g. a 20 pixel move right with w of
        // 0.5 shifts the viewport by -40.
        overlay->OffsetViewport(-(point.x - m_rcZoomBand.left) / w, -(point.y - m_rcZoomBand.top) / w);
        UpdateVisibleRect();
        repaint();
        // Resetting the origin makes each move pan only by its own step.
        m_rcZoomBand.left = point.x;
        m_rcZoomBand.top = point.y;
        break;
    }
    default: AnnotationMouseMove(modifiers, leftHeld, point); break;
    }
    // The magnifier is refreshed on each move so it follows the pointer.
    if (m_bShowMagnifier && m_pMagnifier)
        m_pMagnifier->update();
    // Status texts get the clamped point, so they refer to a pixel inside the image.
    m_pDoc->UpdateStatusTexts(point);
}

// ---- Button up --------------------------------------------------------------------------------

void CFarrowView::OnLButtonUp(Qt::KeyboardModifiers modifiers, CPoint point)
{
    // Stopped before the document check, so no edge scroll outlives the release.
    m_edgePan.Stop();
    if (!m_pDoc) {
        m_bButtonDown = false;
        return;
    }
    m_ptLastMouse = point;
    // After a Shift press the zoom has already happened, so no band zoom is done.
    if (m_nToolMode == kToolZoom && m_bButtonDown && !m_bZoomedOut) {
        CDrawLogo* overlay = AnnotationsOf(*m_pDoc).m_pNavFrame;
        const bool inOverlay = m_bBandInOverlay && overlay;
        CRect band = Normalised(inOverlay ? m_rcOverlayBand : m_rcZoomBand);
        const bool started = (inOverlay ? m_rcOverlayBand : m_rcZoomBand).left != -1;
        if (started) {
            const CRect client = GetClientRect();
            double scale = m_pDoc->m_dViewScale;
            CPoint centre;
            // A band no wider or higher than 1 pixel counts as a click.
            if (band.Width() <= 1 && band.Height() <= 1) {
                // A click: twice the scale, centred on the point clicked.
                scale *= 2.0;
                centre = CPoint(band.left, band.top);
                // A click in the overlay keeps overlay coordinates; only a click in the image is
                // converted.
                if (!inOverlay)
                    m_pDoc->ClientToImageScaled(centre);
            } else if (inOverlay) {
                const CRect& r = overlay->m_rcMark;
                // The overlay band is clipped to the overlay rect before its size sets the scale.
                band = CRect(std::max(band.left, r.left), std::max(band.top, r.top), std::min(band.right, r.right),
                             std::min(band.bottom, r.bottom));
                centre = CPoint((band.left + band.right) / 2, (band.top + band.bottom) / 2);
                // A band cut to nothing counts as one pixel wide or high.
                const double bw = std::max(1, band.Width()), bh = std::max(1, band.Height());
                // The band fills the client and the result is turned into view scale, e.g. client
                // 800x600, band 40x20 and overview scale 0.01 give min(20,30)/0.01 = 2000.
                scale = std::min(client.Width() / bw, client.Height() / bh) / m_pDoc->m_dOverviewScale;
            } else {
                centre = CPoint((band.left + band.right) / 2, (band.top + band.bottom) / 2);
                m_pDoc->ClientToImageScaled(centre);
                // The band is measured against the visible image, the smaller of client and image,
                // e.g. client 800x600, image 1000x500, band 100x50 and view scale 0.5 give
                // min(8,10)*0.5 = 4.
                const double sw = std::min(client.Width(), m_rcImage.Width());
                const double sh = std::min(client.Height(), m_rcImage.Height());
                const double bw = std::max(1, band.Width()), bh = std::max(1, band.Height());
                scale = std::min(sw / bw, sh / bh) * m_pDoc->m_dViewScale;
            }
            SetZoom(scale, false);
            if (overlay)
                overlay->SetViewportCenter(centre.x, centre.y, this);
            UpdateVisibleRect();
            update();
        }
    } else if (m_nToolMode == kToolPan) {
        m_bBandInOverlay = false;
        // Ending a pan inside the overlay shows the overlay drag cursor.
        if (InOverlay(point))
            SetToolCursor(cur::OverlayDrag);
    } else {
        AnnotationButtonUp(modifiers, point);
    }
    // The band drawn by the zoom drag goes away.
    if (m_rcZoomBand.left != -1 || m_rcOverlayBand.left != -1)
        update();
    m_rcZoomBand = CRect(-1, -1, -1, -1);
    m_rcOverlayBand = CRect(-1, -1, -1, -1);
    m_bButtonDown = false;
    // With compare mode on, the other views then take over this view's new state.
    SyncCompare();
}

// ---- Double click ------------------------------------------------------------------------------

void CFarrowView::OnLButtonDblClk(Qt::KeyboardModifiers modifiers, CPoint point)
{
    if (const int fixed = FixedModeCursor(m_nToolMode))
        SetToolCursor(fixed);
    switch (m_nToolMode) {
    // In zoom mode a double click acts as another press.
    case kToolZoom: OnLButtonDown(modifiers, point); break;
    case kToolPan: {
        if (!m_pDoc)
            break;
        m_ptLastMouse = point;
        if (InOverlay(point)) {
            // A double click in the overlay acts as a press there, so the following moves drag the
            // viewport.
            m_bButtonDown = true;
            PressInOverlay(point);
            break;
        }
        if (OnMagnifier(point))
            break;
        m_edgePan.Stop();
        CDrawLogo* overlay = AnnotationsOf(*m_pDoc).m_pNavFrame;
        if (overlay) {
            CPoint centre = point;
            // The clicked point, turned into image coordinates, becomes the viewport centre.
            m_pDoc->ClientToImageScaled(centre);
            m_bFitPending = false;
            overlay->SetViewportCenter(centre.x, centre.y, this);
            UpdateVisibleRect();
            repaint();
        }
        // The button state is cleared so the following moves do not pan.
        m_bButtonDown = false;
        m_rcZoomBand = CRect(-1, -1, -1, -1);
        const CRect c = GetClientRect();
        // The pointer is moved to the middle of the client area.
        QCursor::setPos(mapToGlobal(QPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2)));
        SetToolCursor(cur::Pan);
        break;
    }
    default:
        if (m_pDoc)
            AnnotationDoubleClick(modifiers, point);
        break;
    }
    SyncCompare();
}

// ---- Wheel ----------------------------------------------------------------------------------

void CFarrowView::OnMouseWheel(Qt::KeyboardModifiers modifiers, int delta)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    if (modifiers & Qt::ControlModifier) {
        // Focal layers, one per notch.
        int layer = doc->m_nCurLayer + delta / 120;
        layer = std::min(layer, doc->m_nMaxLayer);
        // The layer stays within plus or minus m_nMaxLayer.
        layer = std::max(layer, -doc->m_nMaxLayer);
        doc->m_nCurLayer = layer;
        UpdateVisibleRect();
        update();
        return;
    }
    const int mag = doc->m_nMagnification;
    if (mag <= 0)
        return;
    // max is the scale that shows magnification 100, e.g. 2.5 for a magnification of 40.
    const double max = 100.0 / mag;
    // A positive delta lowers the scale; one notch of 120 at magnification 40 subtracts
    // 5*120*2.5/12000 = 0.125.
    double scale = doc->m_dViewScale - 5.0 * delta * max / 12000.0;
    // The lower bound keeps the scale positive.
    scale = std::clamp(scale, 0.0001, max);
    SetZoom(scale, false);
}

// ---- Keys -------------------------------------------------------------------------------------

void CFarrowView::OnKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    CFarrowDoc* doc = m_pDoc;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const int mag = doc ? doc->m_nMagnification : 0;
    // Ctrl+1 to Ctrl+8 pick a fixed magnification divided by the scan's, e.g. Ctrl+6 on a 20x scan
    // gives 40/20 = 2.
    if (ctrl && key >= Qt::Key_1 && key <= Qt::Key_8 && mag > 0) {
        static constexpr int kDigitMagnifications[8] = {1, 2, 5, 10, 20, 40, 63, 100};
        SetZoom(static_cast<double>(kDigitMagnifications[key - Qt::Key_1]) / mag, false);
    }
    // In the program these keys are shortcuts of the main window and do
    // not reach the view; a view without one acts on them here.
    if (const int command = KeyCommand(key, modifiers))
        SendCommand(command);
    // Runs even with no document, before the check below.
    AnnotationKeyDown(key);
    if (!doc)
        return;

    if (m_nToolMode == kToolZoom) {
        if (key == Qt::Key_Shift)
            SetToolCursor(cur::ZoomOut);
        if (mag <= 0)
            return;
        const double scale = doc->m_dViewScale;
        // m is the shown magnification; plain Up and Down step it by 10 percent, plain Left and
        // Right by 0.01, the Ctrl forms by a factor of 2 or by 0.1, with 0.01 as the floor where
        // it shrinks.
        const double m = mag * scale;
        switch (key) {
        case Qt::Key_Up: SetZoom(ctrl ? 2.0 * scale : m * 1.1 / mag, false); break;
        case Qt::Key_Down: SetZoom(ctrl ? 0.5 * scale : std::max(m - m * 0.1, 0.01) / mag, false); break;
        case Qt::Key_Left: SetZoom(ctrl ? std::max(m - 0.1, 0.01) / mag : (m + 0.01) / mag, false); break;
        case Qt::Key_Right: SetZoom(ctrl ? (m + 0.1) / mag : std::max(m - 0.01, 0.01) / mag, false); break;
        default: break;
        }
        SyncCompare();
    } else if (m_nToolMode == kToolPan) {
        // Ctrl pans on either axis by seven eighths of the image height, e.g. 700 for a height of
        // 800.
        const int step = ctrl ? 7 * m_rcImage.Height() / 8 : m_nPanStep;
        switch (key) {
        case Qt::Key_Left: PanBy(step, 0); break;
        case Qt::Key_Right: PanBy(-step, 0); break;
        case Qt::Key_Up: PanBy(0, step); break;
        case Qt::Key_Down: PanBy(0, -step); break;
        default: break;
        }
        SyncCompare();
    }
}

void CFarrowView::OnKeyUp(int key)
{
    // Only zoom mode reacts to released keys.
    if (m_nToolMode != kToolZoom)
        return;
    if (key == Qt::Key_Shift)
        SetToolCursor(cur::ZoomIn);
    SyncCompare();
}
