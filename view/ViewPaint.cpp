// Painting of the slide view: the slide picture (CViewPainter), then the
// overlays.

#include "marks/DocumentAnnotations.h"
#include "view/FarrowView.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "slide/FarrowDoc.h"
#include "slide/SlideMirror.h"
#include "view/ViewGlobals.h"

#include <QDateTime>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// The outline of a rectangle with a 1-pixel pen, right and bottom
// exclusive.
void FrameRect(QPainter& p, const CRect& r)
{
    // An empty rectangle draws nothing. Otherwise the size shrinks by one because a 1-pixel pen
    // covers both edges. For example, CRect(10, 10, 20, 20) becomes QRect(10, 10, 9, 9), whose
    // outline covers pixels 10 to 19.
    if (r.IsRectEmpty())
        return;
    p.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

// Text with its top-left corner at (x, y), as the window system draws it.
void TextAt(QPainter& p, int x, int y, const QString& text)
{
    // A 1x1 box with top-left alignment and TextDontClip puts the text's top-left corner at (x,
    // y). drawText(x, y, text) would put the baseline there instead.
    p.drawText(QRect(x, y, 1, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
}

}  // namespace

// ---- The back buffer ----------------------------------------------------------------

void CFarrowView::paintEvent(QPaintEvent* event)
{
    // The back buffer is reused while the widget keeps its size. A null image, from a zero size or
    // a failed allocation, skips the paint.
    QImage& buffer = m_painter.BackBuffer(size());
    if (buffer.isNull())
        return;
    {
        // This painter is scoped so it finishes before the buffer is drawn onto the window.
        QPainter back(&buffer);
        OnDraw(back);
    }
    QPainter window(this);
    // The whole frame is rendered on every paint, but only the exposed rectangle is copied to the
    // window.
    window.drawImage(event->rect(), buffer, event->rect());
}

// Renders the same frame as the window into a fresh image of the widget's size, leaving the back
// buffer untouched. If the image cannot be allocated, the null image is returned.
QImage CFarrowView::RenderToImage()
{
    QImage image(size(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    OnDraw(painter);
    return image;
}

// ---- OnDraw -------------------------------------------------------------------------------

void CFarrowView::OnDraw(QPainter& painter)
{
    // With antialiasing off, the 1-pixel XOR lines and frames land on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The white fill shows wherever the slide picture does not reach.
    painter.fillRect(QRect(0, 0, width(), height()), Qt::white);
    // Without a slide picture (nothing read yet, no overview) no overlays
    // either.
    if (m_painter.PaintSlide(painter, m_rcImage))
        DrawOverlays(painter);
}

int CFarrowView::PaintTiles(QPainter& painter, const CRect& region, CPoint origin, CSize size, int multiplier)
{
    return m_painter.PaintTiles(painter, region, origin, size, multiplier);
}

// ---- Overlays --------------------------------------------------------------------------------

void CFarrowView::DrawOverlays(QPainter& painter)
{
    // The order of the calls below is the stacking order: each overlay is drawn over the ones
    // before it.
    CFarrowDoc* doc = m_pDoc;
    if (m_bShowGrid)
        DrawGrid(painter);
    if (m_bShowScaleBar)
        DrawScaleBar(painter);

    MarkDC dc(painter);
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    if (part.m_pRoi && m_bShowRoi) {
        part.m_pRoi->Draw(dc);
        // The ROI's selection handles are drawn only when the ROI is the one and only selected
        // object.
        if (m_listSelection.size() == 1 && m_listSelection.front() == part.m_pRoi)
            part.m_pRoi->DrawSelection(dc, 1);
    }
    if (m_bShowMarks) {
        for (CDrawObj* mark : part.m_listMarks) {
            mark->Draw(dc);
            // Selection handles of marks are drawn only while the view is active.
            if (m_bViewActive && IsSelected(mark))
                mark->DrawSelection(dc, 1);
        }
    }
    if (m_bShowCellMarks)
        for (CCellMarkObj* cell : part.m_listCellMarks)
            cell->Draw(dc);
    if (m_nToolMode == kToolZoom && !m_bBandInOverlay)
        DrawRubberBand(painter, m_rcZoomBand.left, m_rcZoomBand.top, m_rcZoomBand.right, m_rcZoomBand.bottom);
    if (part.m_pNavFrame && m_bShowNavigation)
        part.m_pNavFrame->Draw(dc, m_byContrastTables.data());
    if (m_nToolMode == kToolZoom && m_bBandInOverlay)
        DrawRubberBand(painter, m_rcOverlayBand.left, m_rcOverlayBand.top, m_rcOverlayBand.right,
                       m_rcOverlayBand.bottom);
    // Status texts, view history and operation recording all run on every paint, so any repaint
    // also updates them.
    ShowStatusTexts();
    if (g_bCrossMarkMode)
        DrawCrossMark(painter);
    PushViewHistory(doc);
    if (doc->m_bRecording)
        RecordOperation(doc);
    if (m_nToolMode == kToolMeasure)
        DrawMeasure(painter);
    DrawNetBand(painter);
}

void CFarrowView::DrawGrid(QPainter& painter)
{
    painter.save();
    // XOR with white inverts each pixel, so the lines show on both light and dark tissue.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    const int w = width(), h = height();
    for (int y = kGridStep; y < h; y += kGridStep)
        painter.drawLine(0, y, w - 1, y);
    for (int x = kGridStep; x < w; x += kGridStep)
        painter.drawLine(x, 0, x, h - 1);
    painter.restore();
}

void CFarrowView::DrawScaleBar(QPainter& painter)
{
    const CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    const int r = width(), b = height();
    // Slides of 8 bits or fewer get green marks; colour slides get black ones.
    const bool grey = doc->m_nBitCount <= 8;
    const QColor green(0, 255, 0);
    painter.save();
    painter.setPen(QPen(grey ? green : QColor(0, 0, 0), 1));
    // The bracket is 200 pixels wide (r-240 to r-40) and 10 tall. These are the 200 screen pixels
    // that ScaleBarText converts.
    const QPoint bracket[] = {{r - 240, b - 50}, {r - 240, b - 40}, {r - 40, b - 40}, {r - 40, b - 50}};
    painter.drawPolyline(bracket, 4);

    const QString text = ScaleBarText();
    painter.setPen(grey ? green : QColor(0, 0, 0));
    TextAt(painter, r - 160, b - 60, text);

    QFont caption(QStringLiteral("Times New Roman"));
    caption.setPixelSize(23);
    caption.setBold(true);
    caption.setItalic(true);
    painter.setFont(caption);
    TextAt(painter, r - 170, b - 30, QStringLiteral("Lumavo"));
    painter.restore();
}

QString CFarrowView::ScaleBarText() const
{
    const CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return {};
    // 200 screen pixels in level-0 pixels, or in micrometres.
    const double perPixel = doc->m_dViewScale * doc->m_nMagnification;
    // Example: a view scale of 0.5 with magnification 1 gives perPixel 0.5, so a plain picture
    // reads "400.00 pixels".
    if (doc->m_nOpenMode == CFarrowDoc::kPicture)
        return QString::asprintf("%.2f pixels", 200.0 / perPixel);
    return QString::asprintf("%.2f um", (static_cast<double>(doc->m_fPixelSize) * 100.0) * 200.0 / perPixel * 1000.0);
}

QString CFarrowView::MeasureText() const
{
    const CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return {};
    return m_measure.Text(doc->m_fPixelSize, doc->m_nMagnification, doc->m_dViewScale);
}

void CFarrowView::DrawRubberBand(QPainter& painter, int x1, int y1, int x2, int y2)
{
    const CFarrowDoc* doc = m_pDoc;
    // A negative corner means no band is in progress. The band is normalised and then clipped to
    // the navigation frame (overlay band) or to the shown image. If the band does not overlap that
    // area, nothing is drawn.
    if (x1 < 0 || y1 < 0 || !doc)
        return;
    CRect band(x1, y1, x2, y2);
    band.NormalizeRect();
    const CRect bounds =
        (m_bBandInOverlay && AnnotationsOf(*doc).m_pNavFrame) ? AnnotationsOf(*doc).m_pNavFrame->m_rcMark : m_rcImage;
    if (!band.IntersectRect(band, bounds))
        return;
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    painter.setBrush(Qt::NoBrush);
    FrameRect(painter, band);
    painter.restore();
}

void CFarrowView::DrawCrossMark(QPainter& painter)
{
    const CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    // The cross point is converted from image to client coordinates, then mirrored within the
    // shown image so it follows the display switches.
    CPoint p = AnnotationsOf(*doc).m_ptCross;
    doc->ImageToClient(p);
    p = doc->Mirror().Point(p, m_rcImage);
    painter.save();
    painter.setPen(QPen(QColor(0, 255, 0), 1));
    painter.drawLine(p.x, p.y - 20, p.x, p.y + 20);
    painter.drawLine(p.x - 20, p.y, p.x + 20, p.y);
    painter.restore();
}

void CFarrowView::DrawMeasure(QPainter& painter)
{
    const CPoint a = m_measure.m_ptMeasureStart, b = m_measure.m_ptMeasureEnd;
    painter.save();
    painter.setPen(QPen(QColor(255, 255, 0), 2));
    painter.drawLine(a.x, a.y, b.x, b.y);
    // While the user is still dragging, only the line is drawn. The length text appears once
    // measuring has ended.
    if (!m_measure.m_bMeasuring) {
        const CPoint at = m_measure.TextOrigin();
        TextAt(painter, at.x, at.y, MeasureText());
    }
    painter.restore();
}

void CFarrowView::RecordOperation(CFarrowDoc* doc)
{
    if (!doc)
        return;
    const CRect region = doc->m_rcViewPos;
    const double scale = doc->m_dViewScale;
    // The range check covers an index of -1 (no record yet) as well as one beyond the array.
    if (doc->m_nOperationIndex >= 0 && doc->m_nOperationIndex < static_cast<int>(doc->m_arrOperations.size())) {
        const OperationRecord& last = doc->m_arrOperations[static_cast<size_t>(doc->m_nOperationIndex)];
        // Only the scale and the top edge are compared. Example: last record at scale 0.50 and top
        // 1000, current view at 0.505 and top 1050 is skipped. A top of 1064 is recorded. A purely
        // horizontal pan never adds a record.
        if (std::fabs(last.scale - scale) < 0.01 && std::llabs(int64_t{last.rect.top} - region.top) < 64)
            return;
    }
    OperationRecord record;
    record.rect = region;
    record.scale = static_cast<float>(scale);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    record.time.year = static_cast<uint16_t>(date.year());
    record.time.month = static_cast<uint16_t>(date.month());
    // Qt numbers weekdays Monday=1 to Sunday=7. The modulo turns Sunday into 0 and leaves Monday
    // to Saturday as 1 to 6.
    record.time.dayOfWeek = static_cast<uint16_t>(date.dayOfWeek() % 7);
    record.time.day = static_cast<uint16_t>(date.day());
    record.time.hour = static_cast<uint16_t>(time.hour());
    record.time.minute = static_cast<uint16_t>(time.minute());
    record.time.second = static_cast<uint16_t>(time.second());
    record.time.milliseconds = static_cast<uint16_t>(time.msec());
    doc->m_arrOperations.push_back(record);
    // An index of -1 becomes 0; any other index moves one step forward.
    doc->m_nOperationIndex = doc->m_nOperationIndex < 0 ? 0 : doc->m_nOperationIndex + 1;
}
