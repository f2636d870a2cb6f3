/*
 * Implements the base annotation object and the mark drawn over the slide. CDrawObj keeps a
 * level-0 rectangle and freehand points. Its eight grips, hit tests, moves and repaints all work
 * from that rectangle, and MoveGripTo ends in MoveTo, so every resize takes the same path.
 * CDrawRect::Draw maps the rectangle to client pixels through the document and mirrors it. It then
 * draws the shape with a Qt pen and brush built from the stored pen and brush, followed by the
 * area text that ComputeArea stored in m_dArea.
 */
#include "marks/DrawObj.h"

#include "marks/MarkArea.h"
#include "marks/MarkGeometry.h"

#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Factories of the run-time records below.
CMarkObject* MakeDrawObj() { return new CDrawObj; }
CMarkObject* MakeDrawRect() { return new CDrawRect; }

// Kept inside the int range.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The Qt pen of a mark pen; false when the pen cannot be made.
bool MakePen(const MarkPen& pen, QPen& out)
{
    Qt::PenStyle style;
    switch (pen.style) {
    case kPenSolid:
    // An inside-frame pen draws solid; DrawClosedShape keeps its stroke inside the rectangle.
    case kPenInsideFrame: style = Qt::SolidLine; break;
    case kPenDash: style = Qt::DashLine; break;
    case kPenDot: style = Qt::DotLine; break;
    case kPenDashDot: style = Qt::DashDotLine; break;
    case kPenDashDotDot: style = Qt::DashDotDotLine; break;
    case kPenNull: style = Qt::NoPen; break;
    // Any other style yields false, and CDrawRect::Draw then paints nothing.
    default: return false;
    }
    // A width a file may hold beyond what the property dialog takes is
    // drawn as the widest the dialog allows; the stored value stays.
    out = QPen(ToQColor(pen.color), std::clamp(pen.width, 1, kMaxPenWidth), style, Qt::RoundCap, Qt::RoundJoin);
    return true;
}

// Only solid and null brushes can be drawn; any other style stops CDrawRect::Draw.
bool BrushUsable(const MarkBrush& brush) { return brush.style == kBrushSolid || brush.style == kBrushNull; }

// The outline and fill of a rectangle or ellipse in client rectangle c
// (right and bottom exclusive). An inside-frame pen keeps its whole stroke
// within c.
void DrawClosedShape(QPainter& p, const CRect& c, bool ellipse, const QPen* pen, bool insideFrame, const QBrush* fill)
{
    // An empty client rectangle draws neither fill nor outline.
    if (c.IsRectEmpty())
        return;
    const QRect area(c.left, c.top, c.Width(), c.Height());
    // Without a pen w is 0, and it is only read when a pen is given.
    const int w = pen ? pen->width() : 0;
    if (!ellipse) {
        if (fill)
            p.fillRect(area, *fill);
        if (!pen)
            return;
        // A solid pen that is either 1 pixel wide or inside-frame is drawn as filled bands, which
        // put exactly w pixels inside c rather than a stroke centred on the edge.
        if (pen->style() == Qt::SolidLine && (insideFrame || w == 1)) {
            // Bands of the pen's width along the four edges, inside c.
            const int bw = std::min(w, c.Width()), bh = std::min(w, c.Height());
            const QColor color = pen->color();
            p.fillRect(QRect(c.left, c.top, c.Width(), bh), color);
            p.fillRect(QRect(c.left, c.bottom - bh, c.Width(), bh), color);
            p.fillRect(QRect(c.left, c.top, bw, c.Height()), color);
            p.fillRect(QRect(c.right - bw, c.top, bw, c.Height()), color);
            return;
        }
        p.setPen(*pen);
        p.setBrush(Qt::NoBrush);
        // Other pens are stroked centred on the edges with drawRect, which reaches one pixel past
        // its size, hence the width and height less one.
        p.drawRect(QRect(c.left, c.top, c.Width() - 1, c.Height() - 1));
        return;
    }
    // An inside-frame pen's centre line is inset by half its width, 2 pixels for width 4, so the
    // whole stroke stays in c; otherwise the inset of 0.5 puts the line on pixel centres.
    const double inset = (pen && insideFrame) ? w / 2.0 : 0.5;
    const QRectF shape(c.left + inset, c.top + inset, c.Width() - 2 * inset, c.Height() - 2 * inset);
    p.setPen(pen ? *pen : QPen(Qt::NoPen));
    p.setBrush(fill ? *fill : QBrush(Qt::NoBrush));
    p.drawEllipse(shape);
}

}  // namespace

// The class records link CDrawObj to CMarkObject and CDrawRect to CDrawObj, each with its factory.
const MarkRuntimeClass CDrawObj::classRecord = {"CDrawObj", 0, &CMarkObject::classRecord, &MakeDrawObj};
const MarkRuntimeClass CDrawRect::classRecord = {"CDrawRect", 0, &CDrawObj::classRecord, &MakeDrawRect};

std::string MarkAreaText(double area)
{
    char text[400];  // the widest double printed whole fits
    // %.0f prints the area as a whole number, so 1234.6 becomes "Area: 1235 pixel(s)".
    std::snprintf(text, sizeof text, "Area: %.0f pixel(s)", area);
    return text;
}

// ---- CDrawObj ----------------------------------------------------------------------

CDrawObj::CDrawObj(const CRect& position) : m_rcMark(position) {}

CDrawObj::~CDrawObj() = default;

CPoint CDrawObj::GetGrip(int grip) const
{
    const CRect& r = m_rcMark;
    // The midpoints use 64-bit sums so that edges near the int limits do not overflow; for
    // (0,0,11,7) the centre is (5,3).
    const int cx = ClampToInt(int64_t{r.left} + (int64_t{r.right} - r.left) / 2);
    const int cy = ClampToInt(int64_t{r.top} + (int64_t{r.bottom} - r.top) / 2);
    // Grip 1 is the top-left, then 2 top-middle, 3 top-right, 4 right-middle, 5 bottom-right, 6
    // bottom-middle, 7 bottom-left and 8 left-middle, taken from the stored edges, not normalised
    // ones.
    switch (grip) {
    case 2: return {cx, r.top};
    case 3: return {r.right, r.top};
    case 4: return {r.right, cy};
    case 5: return {r.right, r.bottom};
    case 6: return {cx, r.bottom};
    case 7: return {r.left, r.bottom};
    case 8: return {r.left, cy};
    default: return {r.left, r.top};
    }
}

CRect CDrawObj::GetGripRect(int grip, IMarkView* view) const
{
    // Without a document from the object or the view, the scale falls back to 1.
    const CFarrowDoc* doc = m_pMarkDoc ? m_pMarkDoc : (view ? view->GetDocument() : nullptr);
    const double scale = doc ? doc->m_dViewScale : 1.0;
    // About three screen pixels in level-0 pixels; no extent for a scale
    // that has no meaning.
    int64_t d = 0;
    // At scale 0.5, d is 6 (3/0.5 + 0.5, truncated); at scale 2 it is 2. A zero or negative scale
    // leaves d at 0 and the rectangle empty.
    if (scale > 0.0)
        d = std::min<int64_t>(TruncToInt(3.0 / scale + 0.5), INT32_MAX);
    const CPoint g = GetGrip(grip);
    // Each edge is clamped so that g ± d stays in int range.
    return CRect(ClampToInt(g.x - d), ClampToInt(g.y - d), ClampToInt(g.x + d), ClampToInt(g.y + d));
}

Qt::CursorShape CDrawObj::GetGripCursor(int grip) const
{
    // The top and bottom middles get the vertical cursor and the left and right middles the
    // horizontal one; 3 and 7 get one diagonal, and grips 1 and 5 (and any other number) get the
    // other.
    switch (grip) {
    case 2:
    case 6: return Qt::SizeVerCursor;
    case 3:
    case 7: return Qt::SizeBDiagCursor;
    case 4:
    case 8: return Qt::SizeHorCursor;
    default: return Qt::SizeFDiagCursor;
    }
}

int CDrawObj::HitTestGrip(int x, int y, IMarkView* view) const
{
    const int count = GetGripCount();
    // Grips are tried from 1 upward, so where the grip squares of a small mark overlap, the lowest
    // number wins.
    for (int grip = 1; grip <= count; ++grip)
        if (GetGripRect(grip, view).PtInRect(CPoint(x, y)))
            return grip;
    return 0;
}

void CDrawObj::Draw(MarkDC&) {}

void CDrawObj::DrawSelection(MarkDC& dc, int state)
{
    // Without a document there is no mapping to client pixels, so nothing is drawn.
    if ((state != 1 && state != 2) || !m_pMarkDoc)
        return;
    const MarkMirror mirror = MarkMirror::ForDocument(m_pMarkDoc);
    QPainter& p = dc.painter;
    p.save();
    // NotDestination inverts the pixels under each square, so the grips show on any background.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    const int count = GetGripCount();
    for (int grip = 1; grip <= count; ++grip) {
        CPoint g = GetGrip(grip);
        m_pMarkDoc->ImageToClient(g);
        g = mirror.PointMinusOne(g);
        // Each grip is a 7 by 7 square centred on its point.
        p.fillRect(QRect(g.x - 3, g.y - 3, 7, 7), Qt::white);
    }
    p.restore();
    CRect c = m_rcMark;
    m_pMarkDoc->ImageRectToClient(c);
    c = mirror.RectMinusOne(c);
    dc.textColor = ToQColor(m_penOutline.color);
    // The comment is written in the outline colour, starting 8 pixels below the mark's bottom, in
    // a box 92 pixels high and 100 pixels wider than the mark.
    DrawTextEndEllipsis(dc, m_strLabel, CRect(c.left, c.bottom + 8, c.right + 100, c.bottom + 100));
}

void CDrawObj::MoveTo(const CRect& position, IMarkView* view, bool apply)
{
    // An unchanged position does nothing, not even a repaint.
    if (position == m_rcMark)
        return;
    // The old screen area is repainted before the change and the new one after it.
    RepaintArea(view);
    if (apply) {
        const CRect& old = m_rcMark;
        const int64_t ow = int64_t{old.right} - old.left, oh = int64_t{old.bottom} - old.top;
        // A rectangle without width (height) sends every point to the new
        // left (top) edge; every point stays within the new rectangle.
        const double fx = ow != 0 ? static_cast<double>(int64_t{position.right} - position.left) / ow : 0.0;
        const double fy = oh != 0 ? static_cast<double>(int64_t{position.bottom} - position.top) / oh : 0.0;
        CRect bounds = position;
        bounds.NormalizeRect();
        for (CPoint& pt : m_arrPoints) {
            // For an old rectangle (0,0,10,10) and a new one (100,100,120,110), fx is 2 and fy is
            // 1, so a point (5,5) goes to (110,105); results are clamped into the new, normalised
            // rectangle.
            const int64_t x = TruncToInt(static_cast<double>(int64_t{pt.x} - old.left) * fx) + int64_t{position.left};
            const int64_t y = TruncToInt(static_cast<double>(int64_t{pt.y} - old.top) * fy) + int64_t{position.top};
            pt.x = static_cast<int>(std::clamp<int64_t>(x, bounds.left, bounds.right));
            pt.y = static_cast<int>(std::clamp<int64_t>(y, bounds.top, bounds.bottom));
        }
        // Without apply, m_rcMark is left as it was, and only the repaints and the views' update
        // happen.
        m_rcMark = position;
    }
    RepaintArea(view);
    // Every view of the document is then told to repaint fully.
    if (m_pMarkDoc)
        m_pMarkDoc->UpdateAllViews(kHintRepaintAll);
}

bool CDrawObj::Intersects(const CRect& r) const
{
    // Both rectangles are normalised first, so a mark whose corners are stored in reverse, such as
    // an arrow line drawn leftward, still hits.
    CRect a = r, b = m_rcMark, both;
    a.NormalizeRect();
    b.NormalizeRect();
    return both.IntersectRect(a, b);
}

void CDrawObj::MoveGripTo(int grip, int x, int y, IMarkView* view, bool apply)
{
    CRect r = m_rcMark;
    // Each grip moves the edges it sits on, and any number outside 2..8 moves the top-left corner
    // like grip 1. Edges may cross, because the rectangle is not normalised here.
    switch (grip) {
    case 2: r.top = y; break;
    case 3:
        r.right = x;
        r.top = y;
        break;
    case 4: r.right = x; break;
    case 5:
        r.right = x;
        r.bottom = y;
        break;
    case 6: r.bottom = y; break;
    case 7:
        r.left = x;
        r.bottom = y;
        break;
    case 8: r.left = x; break;
    default:
        r.left = x;
        r.top = y;
        break;
    }
    MoveTo(r, view, apply);
}

void CDrawObj::Invalidate()
{
    // An object with no document has nothing to repaint.
    if (!m_pMarkDoc)
        return;
    // A view that handles marks repaints just this object; otherwise every view of the document
    // repaints.
    if (IMarkView* view = MarkViewOf(m_pMarkDoc))
        view->InvalidateMark(this);
    else
        m_pMarkDoc->UpdateAllViews(kHintRepaintAll);
}

void CDrawObj::RepaintArea(IMarkView* view)
{
    if (view)
        view->InvalidateMark(this);
    else
        Invalidate();
}

// ---- CDrawRect ---------------------------------------------------------------------

void CDrawRect::AddPoint(CPoint p) { AddOutlinePoint(m_rcMark, m_arrPoints, m_ptLast, p); }

void CDrawRect::AddOutlinePoint(CRect& rect, std::vector<CPoint>& points, CPoint& last, CPoint p)
{
    // A repeat of the last point adds nothing and leaves the rectangle as it is.
    if (p == last)
        return;
    last = p;
    // The point's square reaches one pixel each way, so for p (10,20) it is (9,19,11,21), clamped
    // to int range.
    const CRect square(ClampToInt(int64_t{p.x} - 1), ClampToInt(int64_t{p.y} - 1), ClampToInt(int64_t{p.x} + 1),
                       ClampToInt(int64_t{p.y} + 1));
    CRect grown;
    grown.UnionRect(rect, square);
    rect = grown;
    points.push_back(p);
}

double CDrawRect::ComputeArea(int64_t* cellBudget)
{
    CRect r = m_rcMark;
    // Normalising keeps the width and height non-negative, so a mark drawn from the bottom-right
    // still has a positive area.
    r.NormalizeRect();
    const double w = static_cast<double>(int64_t{r.right} - r.left);
    const double h = static_cast<double>(int64_t{r.bottom} - r.top);
    double area = 0.0;
    switch (m_nShape) {
    case kShapeCircle:
    // An ellipse covers a quarter of pi times its bounding rectangle, so 100 by 40 gives about
    // 3141.6.
    case kShapeEllipse: area = h * w * 0.7853981625; break;
    case kShapeRectangle: area = h * w; break;
    case kShapeFreehand:
        if (!m_arrPoints.empty()) {
            const std::vector<CPoint> copy = m_arrPoints;
            area = PolygonPixelArea(r, copy.data(), static_cast<int>(copy.size()), cellBudget);
        }
        break;
    default: break;  // arrow line (and any unknown shape): no area
    }
    m_dArea = area;
    return area;
}

void CDrawRect::DrawArrowHead(QPainter& p, int x1, int y1, int x2, int y2)
{
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    // The head is a quarter of the line's length, at most 32 pixels. A line of 4 pixels or less
    // gets no head, and a line of 200 gets a 32-pixel head.
    const double n = std::min(length * 0.25, 32.0);
    if (n <= 1.0)
        return;
    const double theta = std::atan2(dy, dx);
    const double sinT = std::sin(theta), cosT = std::cos(theta);
    // Crosspieces every half pixel back from the tip, each reaching h/4 to either side of the line
    // at distance h, fill a triangle n long and n/2 wide at its base.
    for (double h = 1.0; h < n; h += 0.5) {
        const double bx = x2 - h * dx / length, by = y2 - h * dy / length;
        const double s = h * sinT * 0.25, c = h * cosT * 0.25;
        const double ax = bx + s, ay = by - c, ex = bx - s, ey = by + c;
        const auto t = TruncToInt;
        const auto r = RoundedToInt;
        // Each crosspiece is drawn four times, with its ends truncated or rounded in each
        // combination, covering the pixels that either choice picks.
        p.drawLine(t(ax), t(ay), r(ex), r(ey));
        p.drawLine(r(ax), r(ay), t(ex), t(ey));
        p.drawLine(r(ax), t(ay), t(ex), r(ey));
        p.drawLine(t(ax), r(ay), r(ex), t(ey));
    }
}

void CDrawRect::Draw(MarkDC& dc)
{
    QPen pen;
    // A document, a drawable pen style and a usable brush are all needed; otherwise nothing is
    // drawn, not even the area text.
    if (!m_pMarkDoc || !MakePen(m_penOutline, pen) || !BrushUsable(m_brFill))
        return;
    // A switched-off outline or a null pen style draws no stroke, and a fill needs both m_bFill
    // and a solid brush.
    const bool stroke = m_bOutline && m_penOutline.style != kPenNull;
    const bool fill = m_bFill && m_brFill.style == kBrushSolid;
    const QBrush brush(ToQColor(m_brFill.color));
    const MarkMirror mirror = MarkMirror::ForDocument(m_pMarkDoc);

    QPainter& p = dc.painter;
    p.save();  // the previous pen and brush come back on every path
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(stroke ? pen : QPen(Qt::NoPen));
    p.setBrush(Qt::NoBrush);

    CRect c = m_rcMark;
    m_pMarkDoc->ImageRectToClient(c);
    c = mirror.Rect(c);
    // The client images of the stored corners, in stored order.
    CPoint first(m_rcMark.left, m_rcMark.top), second(m_rcMark.right, m_rcMark.bottom);
    m_pMarkDoc->ImageToClient(first);
    m_pMarkDoc->ImageToClient(second);
    first = mirror.Point(first);
    second = mirror.Point(second);

    bool showArea = true;
    CRect textAnchor = c;
    switch (m_nShape) {
    case kShapeCircle:
    case kShapeEllipse:
    case kShapeRectangle:
        DrawClosedShape(p, c, m_nShape != kShapeRectangle, stroke ? &pen : nullptr,
                        m_penOutline.style == kPenInsideFrame, fill ? &brush : nullptr);
        break;
    case kShapeArrowLine:
        // The arrow's line and text anchor use the stored corners in order, so the head sits at
        // the second corner, (right, bottom).
        textAnchor = CRect(first.x, first.y, second.x, second.y);
        p.drawLine(first.x, first.y, second.x, second.y);
        DrawArrowHead(p, first.x, first.y, second.x, second.y);
        break;
    case kShapeFreehand: {
        textAnchor = CRect(first.x, first.y, second.x, second.y);
        if (m_arrPoints.empty()) {
            showArea = false;
            break;
        }
        // Points are placed relative to the client image of the stored top-left corner, scaled by
        // the view scale and negated on each mirrored axis, because that corner was mirrored too;
        // at scale 0.5, with first at (200,100), a point 40 to the right of left lands at x 220.
        const double s = m_pMarkDoc->m_dViewScale;
        const double sx = mirror.MirrorsX() ? -1.0 : 1.0, sy = mirror.MirrorsY() ? -1.0 : 1.0;
        QPolygon line;
        line.reserve(static_cast<qsizetype>(m_arrPoints.size()));
        for (const CPoint& pt : m_arrPoints) {
            const int x =
                ClampClient(int64_t{first.x} + TruncToInt((static_cast<double>(pt.x) - m_rcMark.left) * sx * s));
            const int y =
                ClampClient(int64_t{first.y} + TruncToInt((static_cast<double>(pt.y) - m_rcMark.top) * sy * s));
            line << QPoint(x, y);
        }
        // A single point has no line to draw.
        if (line.size() > 1)
            p.drawPolyline(line);
        break;
    }
    default: break;
    }
    p.restore();

    // The area text shows m_dArea as last computed, 8 to 30 pixels above the anchor's top and
    // reaching 100 pixels past its right; an empty freehand mark shows none.
    if (showArea) {
        DrawTextEndEllipsis(dc, MarkAreaText(m_dArea),
                            CRect(textAnchor.left, textAnchor.top - 30, textAnchor.right + 100, textAnchor.top - 8));
    }
}
