#pragma once
// The annotation objects drawn over a slide: CDrawObj, the base of
// everything that can be selected, moved and resized, and CDrawRect, the
// mark proper (circle, rectangle, ellipse, arrow line or freehand outline)
// and the region of interest.
//
// Marks and the ROI are positioned in level-0 image pixels and drawn in the
// client coordinates of the document's slide view, mirrored inside the
// view's image rectangle for the flip and upside-down switches. A mark
// belongs to its document (CFarrowDoc::AddMark), which deletes it.

#include "marks/MarkClass.h"
#include "marks/MarkView.h"
#include "platform/Geometry.h"
#include "slide/FarrowDoc.h"

#include <Qt>

#include <cstdint>
#include <string>
#include <vector>

// Pen styles (the numbering of the mark-information world).
enum MarkPenStyle : int {
    kPenSolid = 0,
    kPenDash = 1,
    kPenDot = 2,
    kPenDashDot = 3,
    kPenDashDotDot = 4,
    kPenNull = 5,
    kPenInsideFrame = 6,  // solid; a closed shape keeps its stroke inside its rectangle
};

// Brush styles.
enum MarkBrushStyle : int { kBrushSolid = 0, kBrushNull = 1 };

// The widest stroke the property dialog takes (four digits).
inline constexpr int kMaxPenWidth = 9999;

struct MarkPen {
    int style = kPenInsideFrame;
    int width = 2;       // screen pixels
    DocColor color = 0;  // black
};

struct MarkBrush {
    int style = kBrushSolid;
    DocColor color = 0xC8FFFF;  // RGB(255, 255, 200)
    int hatch = 0;
};

// Shapes of a mark; stored plus one in the mark-information file.
enum MarkShape : int {
    kShapeCircle = 0,
    kShapeRectangle = 1,
    kShapeEllipse = 2,
    kShapeArrowLine = 3,
    kShapeFreehand = 4,
};

// Update hints a document passes to its views.
enum UpdateHint : int { kHintRepaintAll = 0, kHintRepaintMark = 1, kHintRepaintList = 2, kHintDropList = 3 };

// The area text painted above a mark: "Area: %.0f pixel(s)".
std::string MarkAreaText(double area);

class CDrawObj : public CMarkObject {
public:
    static const MarkRuntimeClass classRecord;
    const MarkRuntimeClass* GetRuntimeClass() const override { return &classRecord; }

    // Members only (dynamic creation).
    CDrawObj() = default;
    explicit CDrawObj(const CRect& position);
    ~CDrawObj() override;

    // Properties: references to the stored values; setters only store.
    virtual std::string& GetUser() { return m_strAuthor; }
    virtual void SetUser(const std::string& user) { m_strAuthor = user; }
    virtual std::string& GetComment() { return m_strLabel; }
    virtual void SetComment(const std::string& comment) { m_strLabel = comment; }
    virtual DocColor& GetLineColor() { return m_penOutline.color; }
    virtual void SetLineColor(DocColor color) { m_penOutline.color = color; }
    virtual int& GetLineWidth() { return m_penOutline.width; }
    virtual void SetLineWidth(int width) { m_penOutline.width = width; }
    virtual DocColor& GetFillColor() { return m_brFill.color; }
    virtual void SetFillColor(DocColor color) { m_brFill.color = color; }
    virtual void SetSelected(bool selected) { m_bSelected = selected; }
    virtual bool GetSelected() const { return m_bSelected; }

    // Grips 1..8, clockwise from the stored top-left corner.
    virtual int GetGripCount() const { return 8; }
    // The grip's point in level-0 pixels; any other number acts as grip 1.
    virtual CPoint GetGrip(int grip) const;
    // The square in which a press catches the grip: about 3 screen pixels
    // to each side at the document's view scale (right and bottom
    // exclusive). The view is not needed; it is accepted for the callers.
    CRect GetGripRect(int grip, IMarkView* view) const;
    virtual Qt::CursorShape GetGripCursor(int grip) const;
    // The first grip whose grip rectangle holds the image point, or 0.
    virtual int HitTestGrip(int x, int y, IMarkView* view) const;

    virtual void Draw(MarkDC& dc);
    // Grips (inverted squares) and the comment under the mark, for state 1
    // or 2; nothing for any other state.
    virtual void DrawSelection(MarkDC& dc, int state);

    // New position (level-0 pixels). With apply the freehand points follow
    // the rectangle; without it only the screen areas are repainted.
    virtual void MoveTo(const CRect& position, IMarkView* view, bool apply);
    // Whether the image rectangle r meets the object (both normalised).
    virtual bool Intersects(const CRect& r) const;
    // Moves the edges that belong to the grip to (x, y), then MoveTo.
    virtual void MoveGripTo(int grip, int x, int y, IMarkView* view, bool apply);

    // Repaints the object's screen area in its document's view.
    void Invalidate();
    // Repaints the object's screen area: through the given view, or
    // without one through Invalidate.
    void RepaintArea(IMarkView* view);

    CFarrowDoc* GetDocument() const { return m_pMarkDoc; }
    void SetDocument(CFarrowDoc* doc) { m_pMarkDoc = doc; }
    const std::vector<CPoint>& GetPoints() const { return m_arrPoints; }

    CRect m_rcMark;                   // not kept normalised: an arrow line's ends in drawing order
    std::vector<CPoint> m_arrPoints;  // freehand outline, level-0 pixels
    CFarrowDoc* m_pMarkDoc = nullptr;
    bool m_bOutline = true;
    MarkPen m_penOutline;
    bool m_bFill = false;
    MarkBrush m_brFill;
    bool m_bSelected = false;
    std::string m_strAuthor;
    std::string m_strLabel;
};

class CDrawRect : public CDrawObj {
public:
    static const MarkRuntimeClass classRecord;
    const MarkRuntimeClass* GetRuntimeClass() const override { return &classRecord; }

    CDrawRect() = default;
    explicit CDrawRect(const CRect& position) : CDrawObj(position) {}

    void Draw(MarkDC& dc) override;

    // Appends a point to the freehand outline and grows the rectangle to
    // hold it one pixel inside; a repeat of the last point is ignored.
    void AddPoint(CPoint p);
    // The same on an outline held elsewhere: its rectangle, points and last
    // point.
    static void AddOutlinePoint(CRect& rect, std::vector<CPoint>& points, CPoint& last, CPoint p);
    // Computes, stores in m_dArea and returns the area in level-0 pixels.
    // A freehand outline spends from cellBudget when one is given (see
    // PolygonPixelArea).
    double ComputeArea(int64_t* cellBudget = nullptr);

    int m_nShape = kShapeRectangle;
    CPoint m_ptLast{0, 0};
    double m_dArea = 0.0;

protected:
    // The arrow head at (x2, y2), with the painter's current pen.
    static void DrawArrowHead(QPainter& p, int x1, int y1, int x2, int y2);
};
