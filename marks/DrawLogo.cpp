/*
 * Draws the navigation overlay and keeps its viewport rectangle in step with the slide view. Draw
 * refreshes a 24-bit working copy of the overview, with grey expanded and the image settings
 * applied. It stretches that copy into the overlay rectangle and paints the viewport frame, its
 * cross, the outer frame and the layer areas over it. SetViewportCenter, OffsetViewport and
 * FlipViewport change the fractional m_drcViewport, copy it into m_drcRequested and then call
 * RoundViewport, the only writer of the whole-pixel m_rcViewport that Draw uses. MoveTo shifts the
 * overlay and its viewport together.
 */
#include "marks/DrawLogo.h"

#include "marks/MarkGeometry.h"
#include "platform/DibStretch.h"
#include "platform/ImageFilters.h"
#include "slide/SlideMirror.h"

#include <QPen>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Factory of the run-time record: a default-built overlay with no overview picture.
CMarkObject* MakeDrawLogo() { return new CDrawLogo; }

// Copies the four edges unchanged, so the fractional viewport starts exactly on the integer one.
DoubleRect ToDouble(const CRect& r)
{
    DoubleRect d;
    d.top = r.top;
    d.bottom = r.bottom;
    d.left = r.left;
    d.right = r.right;
    return d;
}

// The outline of a rectangle with a 1-pixel pen, right and bottom
// exclusive; nothing for an empty one.
void FrameRect(QPainter& p, const CRect& r)
{
    if (r.IsRectEmpty())
        return;
    // With a 1-pixel pen Qt's drawRect covers one pixel more each way than its size, so one is
    // taken off to stay inside r; for r (10,10,20,15) the outline covers x 10..19 and y 10..14.
    p.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

}  // namespace

const MarkRuntimeClass CDrawLogo::classRecord = {"CDrawLogo", 0, &CDrawObj::classRecord, &MakeDrawLogo};

CDrawLogo::CDrawLogo(const CRect& r, const CDib* overview)
    : CDrawRect(r), m_drcRequested(ToDouble(r)), m_drcViewport(ToDouble(r)), m_rcViewport(r), m_pSourceDib(overview)
{
}

CDrawLogo::~CDrawLogo() = default;

bool CDrawLogo::RefreshWorkCopy(const uint8_t* contrastTables)
{
    // Draw calls this only when m_pSourceDib is non-null and not empty.
    const CDib& source = *m_pSourceDib;
    const int width = source.GetWidth(), height = source.GetHeight(), bits = source.GetColorBits();
    if (source.IsEmpty() || (bits != 8 && bits != 24))
        return false;
    // The copy is kept between drawings; it is made again only when the
    // overview changed its size. Grey overviews are copied as 24-bit grey
    // so that the image settings act on them as on colour ones.
    if (!m_pWorkDib || m_pWorkDib->GetWidth() != width || m_pWorkDib->GetHeight() != height) {
        // A new size drops the old copy; after a failed Create the copy is released, so the next
        // drawing tries to create it again.
        m_pWorkDib = std::make_unique<CDib>();
        if (!m_pWorkDib->Create(width, height, 24)) {
            m_pWorkDib.reset();
            return false;
        }
    }
    CDib& work = *m_pWorkDib;
    if (bits == 24) {
        // Source and copy are both 24-bit and of the same size, so the pixel data is copied in one
        // block.
        std::memcpy(work.GetDIBData(), source.GetDIBData(), work.GetDataSize());
    } else {
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = source.GetRow(y);
            uint8_t* out = work.GetRow(y);
            // Each grey byte becomes the three equal channels of one 24-bit pixel, so a value of
            // 128 becomes (128, 128, 128).
            for (int x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = in[x];
        }
    }
    // Without a document the copy is drawn with no image settings.
    if (const CFarrowDoc* doc = m_pMarkDoc) {
        const FilterSettings settings = doc->GetFilterSettings();
        if (settings.AnyEnabled()) {
            // The view's tables are applied as they stand, never rebuilt.
            ContrastTables tables;
            if (contrastTables)
                std::memcpy(tables.data(), contrastTables, kContrastTableSize);
            ApplyImageFilters(work.GetDIBData(), width, height, work.GetBytePerLine(), settings, tables.data(), false);
        }
    }
    return true;
}

bool CDrawLogo::Draw(MarkDC& dc, const uint8_t* contrastTables)
{
    const bool haveOverview = m_pSourceDib && !m_pSourceDib->IsEmpty();
    // Overviews of 8 bits or fewer get a green frame and colour ones a black frame; the dashed pen
    // of the layer areas is green either way.
    const bool grey = haveOverview && m_pSourceDib->GetColorBits() <= 8;
    QPen framePen(grey ? QColor(0, 255, 0) : QColor(0, 0, 0), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    QPen dashPen(QColor(0, 255, 0), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dashes of 18 pixels with gaps of 6 at the 1-pixel width.
    dashPen.setDashPattern({18, 6});

    QPainter& p = dc.painter;
    // The painter's state is saved so that pen, brush and render hint come back at restore.
    p.save();
    // Antialiasing off keeps the 1-pixel lines on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(framePen);
    p.setBrush(Qt::NoBrush);

    const CFarrowDoc* doc = m_pMarkDoc;
    const ISlideViewLink* slideView = doc ? doc->GetSlideView() : nullptr;
    const CRect& R = m_rcMark;

    // Without a slide view no overview is stretched, but the frames and the cross are still drawn.
    if (haveOverview && RefreshWorkCopy(contrastTables) && slideView) {
        const CDib& work = *m_pWorkDib;
        // The document's mirror turns the whole copy into the source rectangle that StretchDib
        // reads.
        const SlideMirror::Source src = doc->Mirror().StretchSource(0, 0, work.GetWidth(), work.GetHeight());
        StretchDib(p, R.left, R.top, R.Width(), R.Height(), work, src.x, src.y, src.width, src.height);
    }

    // The viewport frame is cut to the overlay; its cross is not.
    CRect shown;
    // IntersectRect fails when the viewport lies wholly outside the overlay; then no viewport
    // frame is drawn.
    if (shown.IntersectRect(m_rcViewport, R))
        FrameRect(p, shown);
    // The centre is taken in 64 bits so that adding two edges cannot overflow int; for a viewport
    // (40,30,100,70) it is (70,50).
    const int cx = static_cast<int>((int64_t{m_rcViewport.left} + m_rcViewport.right) / 2);
    const int cy = static_cast<int>((int64_t{m_rcViewport.top} + m_rcViewport.bottom) / 2);
    // Each arm runs from 15 pixels before to 14 pixels after the centre, 30 pixels in all.
    p.drawLine(cx - 15, cy, cx + 14, cy);
    p.drawLine(cx, cy - 15, cx, cy + 14);

    FrameRect(p, R);

    // Layer rectangles are divided by the overview scale, shifted to the overlay's corner and
    // mirrored inside it; with a scale of 64 a layer at left 6400 lands 100 pixels right of
    // R.left. A scale of zero or less skips them.
    if (doc && !doc->m_arrLayerRects.empty() && doc->m_dOverviewScale > 0.0) {
        const double s = doc->m_dOverviewScale;
        p.setPen(dashPen);
        for (const CRect& area : doc->m_arrLayerRects) {
            CRect a(TruncToInt(area.left / s), TruncToInt(area.top / s), TruncToInt(area.right / s),
                    TruncToInt(area.bottom / s));
            a.OffsetRect(R.left, R.top);
            FrameRect(p, doc->Mirror().Rect(a, R));
        }
    }
    p.restore();
    return true;
}

bool CDrawLogo::SetViewportCenter(double cx, double cy, IMarkView* view)
{
    const CFarrowDoc* doc = view ? view->GetDocument() : nullptr;
    if (!doc)
        return false;
    // With a client area of 800 by 600 and k = 4, the viewport becomes 200 by 150 around (cx, cy).
    const double k = doc->m_dOverviewScale * doc->m_dViewScale;
    // The negated test also rejects NaN, and an infinite product is refused too.
    if (!(k > 0.0) || !std::isfinite(k))
        return false;
    const CRect client = view->GetClientRect();
    const double hw = client.Width() / k * 0.5;
    const double hh = client.Height() / k * 0.5;
    m_drcViewport.top = cy - hh;
    m_drcViewport.bottom = cy + hh;
    m_drcViewport.left = cx - hw;
    m_drcViewport.right = cx + hw;
    m_drcRequested = m_drcViewport;
    RoundViewport();
    return true;
}

void CDrawLogo::OffsetViewport(double dx, double dy)
{
    m_drcViewport.Offset(dx, dy);
    m_drcRequested = m_drcViewport;
    const CRect& R = m_rcMark;
    const double mx = (m_drcViewport.left + m_drcViewport.right) / 2.0;
    const double my = (m_drcViewport.top + m_drcViewport.bottom) / 2.0;
    constexpr double kSlack = 0.000001;
    double ox = 0.0, oy = 0.0;
    // Only the centre is held inside R, so half the viewport can hang outside it; with R
    // (0,0,100,80) and a centre at x 120, ox is -20 and the centre lands on the right edge.
    if (mx < R.left - kSlack)
        ox = R.left - mx;
    else if (mx > R.right + kSlack)
        ox = R.right - mx;
    if (my < R.top - kSlack)
        oy = R.top - my;
    else if (my > R.bottom + kSlack)
        oy = R.bottom - my;
    if (ox != 0.0 || oy != 0.0)
        m_drcViewport.Offset(ox, oy);
    RoundViewport();
}

bool CDrawLogo::FlipViewport(bool flip, bool upsideDown, IMarkView* view)
{
    if (!view)
        return false;
    // Flip mirrors top to bottom, upsideDown both ways; together they
    // mirror left to right only.
    const SlideMirror mirror = SlideMirror::Directions(upsideDown, flip != upsideDown);
    // The viewport is mirrored between the overlay's edges, so a viewport near its left edge ends
    // near its right edge under a left-right mirror.
    const DoubleRect v = mirror.Rect(m_drcViewport, m_rcMark.left, m_rcMark.top, m_rcMark.right, m_rcMark.bottom);
    m_drcViewport = v;
    m_drcRequested = v;
    RoundViewport();
    return true;
}

void CDrawLogo::MoveTo(const CRect& r, IMarkView* view, bool /*apply*/)
{
    // The document comes from the overlay's own link, or else from the view.
    CFarrowDoc* doc = m_pMarkDoc ? m_pMarkDoc : (view ? view->GetDocument() : nullptr);
    if (!doc)
        return;
    CRect c = r;
    doc->ImageRectToClient(c);
    const ISlideViewLink* slideView = doc->GetSlideView();
    if (view || slideView) {
        CRect bounds = view ? view->GetClientRect() : slideView->GetClientRect();
        // The bounds are the client area shrunk by 10 pixels on each side.
        bounds.DeflateRect(10, 10);
        FitRectInside(c, bounds);
    }
    if (c == m_rcMark)
        return;
    const int dx = c.left - m_rcMark.left, dy = c.top - m_rcMark.top;
    // The old area is repainted before the move and the new area after it, so no trace of the
    // overlay is left behind.
    RepaintArea(view);
    m_rcMark.OffsetRect(dx, dy);
    // The viewport moves with the overlay, so the part shown stays.
    OffsetViewport(dx, dy);
    RepaintArea(view);
}

void CDrawLogo::RoundViewport()
{
    const CRect previous = m_rcViewport;
    CRect next(RoundedToInt(m_drcViewport.left), RoundedToInt(m_drcViewport.top), RoundedToInt(m_drcViewport.right),
               RoundedToInt(m_drcViewport.bottom));
    const int64_t pw = int64_t{previous.right} - previous.left, ph = int64_t{previous.bottom} - previous.top;
    const int64_t nw = int64_t{next.right} - next.left, nh = int64_t{next.bottom} - next.top;
    // A size that wavers by one pixel while the viewport moves keeps the
    // previous size, so the frame does not flicker.
    if (std::llabs(nw - pw) == 1 || std::llabs(nh - ph) == 1) {
        // With a previous width of 40 and a new rounded width of 41, right becomes left + 40; a
        // change of 0, or of 2 or more, keeps the rounded size. When either size wavers, both are
        // reset to the previous ones, clamped to int range.
        next.right = static_cast<int>(std::clamp<int64_t>(next.left + pw, INT32_MIN, INT32_MAX));
        next.bottom = static_cast<int>(std::clamp<int64_t>(next.top + ph, INT32_MIN, INT32_MAX));
    }
    m_rcViewport = next;
}
