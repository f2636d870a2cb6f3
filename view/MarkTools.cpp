// The mark tools: the selection tool and the five shape tools.

#include "view/MarkTools.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "platform/RectFit.h"
#include "slide/FarrowDoc.h"
#include "view/SmartView.h"

#include <algorithm>
#include <cstdlib>

// Constructed in this order at start-up, destroyed in the reverse order:
// the list first, then the selection tool, then the shape tools 0 to 4.
std::list<CMarkTool*> g_listMarkTools;
int g_nCurrentMarkTool = kMarkToolNone;
int g_nMarkDragMode = kMarkDragNone;
CPoint g_ptMarkDown{0, 0};
CPoint g_ptMarkLast{0, 0};
CPoint g_ptDragPrev{0, 0};
int g_nDragGrip = 0;

namespace {

CMarkSelectTool g_selectTool;
CMarkShapeTool g_circleTool(kShapeCircle);
CMarkShapeTool g_rectangleTool(kShapeRectangle);
CMarkShapeTool g_ellipseTool(kShapeEllipse);
CMarkShapeTool g_lineTool(kShapeArrowLine);
CMarkShapeTool g_freehandTool(kShapeFreehand);

bool IsOverlay(const CFarrowDoc* doc, const CDrawObj* object)
{
    return doc && object && object == static_cast<const CDrawObj*>(AnnotationsOf(*doc).m_pNavFrame);
}

bool ShiftHeld(Qt::KeyboardModifiers flags) { return (flags & Qt::ShiftModifier) != 0; }

// A corner grip of a circle pulled onto the square around the centre of
// its rectangle, so the rectangle stays square.
CPoint SquareCorner(const CRect& r, CPoint p)
{
    const int cx = static_cast<int>((int64_t{r.left} + r.right) / 2);
    const int cy = static_cast<int>((int64_t{r.top} + r.bottom) / 2);
    const int64_t d = std::min(std::llabs(int64_t{p.x} - cx), std::llabs(int64_t{p.y} - cy));
    p.x = static_cast<int>(std::clamp<int64_t>(p.x, cx - d, cx + d));
    p.y = static_cast<int>(std::clamp<int64_t>(p.y, cy - d, cy + d));
    return p;
}

}  // namespace

CMarkTool* FindMarkTool(int number)
{
    for (CMarkTool* tool : g_listMarkTools)
        if (tool && tool->Number() == number)
            return tool;
    return nullptr;
}

// ---- CMarkTool ----------------------------------------------------------------------

CMarkTool::CMarkTool(int number) : m_nNumber(number) { g_listMarkTools.push_back(this); }

// The list outlives the tools and is not walked after the event loop.
CMarkTool::~CMarkTool() = default;

void CMarkTool::OnLButtonDown(CSmartView* view, Qt::KeyboardModifiers, const CPoint& point)
{
    view->SetCapture();
    g_ptMarkDown = point;
    g_ptMarkLast = point;
}

void CMarkTool::OnLButtonUp(CSmartView* view, Qt::KeyboardModifiers, const CPoint&)
{
    view->ReleaseCapture();
    g_nMarkDragMode = kMarkDragNone;
    g_nCurrentMarkTool = kMarkToolSelect;
}

void CMarkTool::OnMouseMove(CSmartView*, Qt::KeyboardModifiers, const CPoint& point) { g_ptMarkLast = point; }

// ---- The selection tool ------------------------------------------------------------------

void CMarkSelectTool::OnLButtonDown(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point)
{
    CFarrowDoc* doc = view->GetDocument();
    g_nMarkDragMode = kMarkDragNone;
    // A grip of the one selected object resizes it. The overlay is never
    // resized, and its grips are client pixels: it is not tested.
    if (view->m_listSelection.size() == 1 && !IsOverlay(doc, view->m_listSelection.front())) {
        const int grip = view->m_listSelection.front()->HitTestGrip(point.x, point.y, view);
        g_nDragGrip = grip;
        if (grip != 0)
            g_nMarkDragMode = kMarkDragResize;
    }
    if (g_nMarkDragMode != kMarkDragResize) {
        CDrawObj* hit = doc ? doc->HitTestMark(point) : nullptr;
        if (hit) {
            g_nMarkDragMode = kMarkDragMove;
            // A press on a selected object keeps the whole selection, so
            // the selected objects move together.
            if (!view->IsSelected(hit))
                view->SelectMark(hit, ShiftHeld(flags));
        } else {
            if (!ShiftHeld(flags))
                view->SelectMark(nullptr, false);
            g_nMarkDragMode = kMarkDragNet;
            view->SetNetBand(point, point);
        }
    }
    g_ptDragPrev = point;
    CMarkTool::OnLButtonDown(view, flags, point);
}

void CMarkSelectTool::OnMouseMove(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point)
{
    CFarrowDoc* doc = view->GetDocument();
    if (!view->HasCapture()) {
        // Hovering: a grip of the one selected object shows its sizing
        // cursor.
        if (g_nCurrentMarkTool == kMarkToolSelect) {
            if (view->m_listSelection.size() == 1 && !IsOverlay(doc, view->m_listSelection.front())) {
                CDrawObj* only = view->m_listSelection.front();
                const int grip = only->HitTestGrip(point.x, point.y, view);
                if (grip != 0) {
                    view->SetMarkCursor(only->GetGripCursor(grip));
                    return;
                }
            }
            CMarkTool::OnMouseMove(view, flags, point);
        }
        return;
    }
    if (g_nMarkDragMode == kMarkDragNet) {
        view->SetNetBand(g_ptMarkDown, point);
        CMarkTool::OnMouseMove(view, flags, point);
        return;
    }

    CPoint p = point;
    const int dx = p.x - g_ptDragPrev.x, dy = p.y - g_ptDragPrev.y;
    // Moving changes the list (a mark repaints every view): walk a copy.
    const CSmartView::MarkList selection = view->m_listSelection;
    for (CDrawObj* object : selection) {
        if (!view->IsSelected(object))
            continue;
        if (g_nMarkDragMode == kMarkDragMove) {
            CRect r = object->m_rcMark;
            const bool overlay = IsOverlay(doc, object);
            if (overlay && doc)
                doc->ClientRectToImage(r, false);
            r.OffsetRect(dx, dy);
            if (doc && object == static_cast<CDrawObj*>(AnnotationsOf(*doc).m_pRoi)) {
                // The ROI stays within the part of the image shown.
                CRect visible = view->VisibleImageRect();
                FitRectInside(r, visible);
            }
            object->MoveTo(r, view, true);
        } else if (g_nMarkDragMode == kMarkDragNewMark || g_nMarkDragMode == kMarkDragResize) {
            auto* rect = IsKindOf<CDrawRect>(object) ? static_cast<CDrawRect*>(object) : nullptr;
            if (rect && rect->m_nShape == kShapeCircle) {
                // A circle keeps its rectangle square: an edge grip does
                // not follow the mouse, a corner grip is pulled onto the
                // square.
                if (g_nDragGrip % 2 == 0)
                    p = g_ptDragPrev;
                else
                    p = SquareCorner(rect->m_rcMark, p);
            }
            const bool overlayByTool = IsOverlay(doc, object) && g_nCurrentMarkTool == kMarkToolSelect;
            if (g_nDragGrip != 0 && !overlayByTool) {
                // A freehand outline being drawn keeps the rectangle its
                // points made.
                const bool apply = !(g_nCurrentMarkTool == kShapeFreehand && g_nMarkDragMode == kMarkDragNewMark);
                object->MoveGripTo(g_nDragGrip, p.x, p.y, view, apply);
            }
        }
    }
    g_ptDragPrev = p;
    if (g_nMarkDragMode == kMarkDragResize && g_nCurrentMarkTool == kMarkToolSelect) {
        g_ptMarkLast = p;
        if (!view->m_listSelection.empty())
            view->SetMarkCursor(view->m_listSelection.front()->GetGripCursor(g_nDragGrip));
        return;
    }
    g_ptMarkLast = p;
    if (g_nCurrentMarkTool == kMarkToolSelect)
        CMarkTool::OnMouseMove(view, flags, p);
}

void CMarkSelectTool::OnLButtonUp(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point)
{
    CFarrowDoc* doc = view->GetDocument();
    if (view->HasCapture()) {
        if (g_nMarkDragMode == kMarkDragNet) {
            view->ClearNetBand();
            CRect net(g_ptMarkDown.x, g_ptMarkDown.y, g_ptMarkLast.x, g_ptMarkLast.y);
            net.NormalizeRect();
            view->SelectRoiAt(net, true);
        } else if (g_nMarkDragMode == kMarkDragResize) {
            if (view->m_listSelection.size() == 1 && IsKindOf<CDrawRect>(view->m_listSelection.front()))
                static_cast<CDrawRect*>(view->m_listSelection.front())->ComputeArea();
            if (doc)
                doc->UpdateAllViews(kHintRepaintAll);
        } else if (g_nMarkDragMode == kMarkDragNewMark || g_nMarkDragMode == kMarkDragMove) {
            if (doc)
                doc->UpdateAllViews(kHintRepaintAll);
        }
    }
    CMarkTool::OnLButtonUp(view, flags, point);
}

// ---- The shape tools ------------------------------------------------------------------------

void CMarkShapeTool::OnLButtonDown(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point)
{
    CMarkTool::OnLButtonDown(view, flags, point);
    CFarrowDoc* doc = view->GetDocument();
    if (!doc)
        return;
    auto* mark = new CDrawRect(CRect(point.x, point.y, point.x, point.y));
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    if (part.m_bMarkMode) {
        mark->SetLineColor(part.m_crMarkColor);
        mark->SetLineWidth(part.m_nMarkWidth);
        mark->SetComment(part.m_strMarkComment);
        mark->m_nShape = part.m_nMarkShape;
        mark->SetUser(doc->m_strUser);
        if (mark->m_nShape == kShapeFreehand)
            mark->AddPoint(point);
    } else {
        // The ROI: a green rectangle.
        mark->SetLineColor(0x00FF00);
        mark->SetLineWidth(4);
        mark->SetComment("ROI");
        mark->m_nShape = kShapeRectangle;
    }
    doc->AddMark(mark);
    view->SelectMark(mark, false);
    g_nMarkDragMode = kMarkDragNewMark;
    g_nDragGrip = 1;
    g_ptDragPrev = point;
}

void CMarkShapeTool::OnMouseMove(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point)
{
    if (g_nMarkDragMode != kMarkDragNewMark)
        view->SetMarkCursor(Qt::CrossCursor);
    if (g_nMarkDragMode == kMarkDragNewMark && view->m_listSelection.size() == 1) {
        CDrawObj* only = view->m_listSelection.front();
        if (IsKindOf<CDrawRect>(only)) {
            auto* mark = static_cast<CDrawRect*>(only);
            if (mark->m_nShape == kShapeFreehand && view->GetDocument() &&
                AnnotationsOf(*view->GetDocument()).m_bMarkMode)
                mark->AddPoint(point);
        }
    }
    g_selectTool.OnMouseMove(view, flags, point);
}

void CMarkShapeTool::OnLButtonUp(CSmartView* view, Qt::KeyboardModifiers flags, const CPoint& point)
{
    CFarrowDoc* doc = view->GetDocument();
    if (g_nMarkDragMode == kMarkDragNewMark && !view->m_listSelection.empty() && doc) {
        CDrawObj* last = view->m_listSelection.back();
        if (IsKindOf<CDrawRect>(last)) {
            auto* mark = static_cast<CDrawRect*>(last);
            CDocumentAnnotations& part = AnnotationsOf(*doc);
            const double area = mark->ComputeArea();
            // A mark without area (a click) is dropped; an arrow line has
            // none and is a mark while its ends lie apart.
            const CRect& r = mark->m_rcMark;
            const bool kept = mark->m_nShape == kShapeArrowLine ? r.left != r.right || r.top != r.bottom : area >= 1.0;
            if (!kept) {
                doc->RemoveMark(mark);
            } else if (mark != part.m_pRoi && part.m_bMarkCommentPending) {
                // The comment set for the next mark is spent.
                part.m_bMarkCommentPending = false;
                part.m_strMarkComment.clear();
            }
        }
    }
    g_selectTool.OnLButtonUp(view, flags, point);
}
