// CSmartView: the mark commands of the Tools menu (Add Mark, the anomaly
// mark, Draw ROI, Set Property, the Cell Mark dialog) with their update
// handlers, the right button, and what the mark tools ask of a view: the
// mouse capture, their cursor, the net of the selection tool and the part
// of the image shown.

#include "view/SmartView.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"
#include "view/MarkDialogs.h"
#include "view/MarkTools.h"
#include "view/ViewGlobals.h"

#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

namespace ids = lumavo::res::ids;
using lumavo::platform::CCmdUI;

namespace {

// The view that holds the mouse from a tool's press to its release.
CSmartView* g_pCaptureView = nullptr;

}  // namespace

lumavo::platform::CommandMap::UpdateHandler CSmartView::ModeUpdate(int wanted)
{
    return [this, wanted](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_nToolMode == wanted ? 1 : 0);
    };
}

lumavo::platform::CommandMap::UpdateHandler CSmartView::CheckUpdate(const bool& value)
{
    return [&value](CCmdUI& ui) { ui.SetCheck(value ? 1 : 0); };
}

void CSmartView::RegisterMarkCommands()
{
    const auto mode = [this](int wanted) { return ModeUpdate(wanted); };
    m_messageMap.On(ids::cmd::ToolsAddMark, [this] { OnToolsAddMark(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsAddMark, mode(kToolAddMark));
    m_messageMap.On(ids::cmd::ToolsAddAnomalyMark, [this] { OnToolsAddAnomalyMark(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsAddAnomalyMark, mode(kToolAnomalyMark));
    m_messageMap.On(ids::cmd::ToolsDrawRoi, [this] { OnToolsDrawRoi(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsDrawRoi, mode(kToolDrawRoi));
    m_messageMap.On(ids::cmd::ToolsSetProperty, [this] { OnToolsSetProperty(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsSetProperty, [](CCmdUI& ui) { ui.Enable(true); });
    m_messageMap.On(ids::cmd::ToolsCellMark, [this] { OnToolsCellMark(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsCellMark, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_pDocument && AnnotationsOf(*m_pDocument).m_bCellMarkDlgOpen ? 1 : 0);
    });
}

// ---- Drawing commands ----------------------------------------------------------------------

void CSmartView::BeginDrawing(int toolMode)
{
    CFarrowDoc* doc = m_pDocument;
    doc->m_bStopReplay = true;
    StopRoiRolling();
    m_nToolMode = toolMode;
    SetDrawCursor();
    g_bCrossMarkMode = false;
}

void CSmartView::RefreshOpenCellMarkDlg()
{
    // The dialog's refresh turns every mode but deleting cell marks into
    // adding them.
    if (m_pDocument && AnnotationsOf(*m_pDocument).m_bCellMarkDlgOpen)
        m_pDocument->RefreshCellMarkDlg();
}

void CSmartView::OnToolsAddMark()
{
    CFarrowDoc* doc = m_pDocument;
    if (!doc)
        return;
    BeginDrawing(kToolAddMark);
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    if (part.m_nMarkShape >= kShapeFreehand || part.m_nMarkShape < 0)
        part.m_nMarkShape = kShapeRectangle;
    g_nCurrentMarkTool = part.m_nMarkShape;
    if (!part.m_bMarkCommentPending)
        part.m_strMarkComment.clear();
    part.m_bMarkMode = true;
    RefreshOpenCellMarkDlg();
}

void CSmartView::OnToolsAddAnomalyMark()
{
    CFarrowDoc* doc = m_pDocument;
    if (!doc)
        return;
    BeginDrawing(kToolAnomalyMark);
    g_nCurrentMarkTool = kShapeFreehand;
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    part.m_nMarkShape = kShapeFreehand;
    if (!part.m_bMarkCommentPending)
        part.m_strMarkComment.clear();
    part.m_bMarkMode = true;
    RefreshOpenCellMarkDlg();
}

void CSmartView::OnToolsDrawRoi()
{
    CFarrowDoc* doc = m_pDocument;
    if (!doc)
        return;
    BeginDrawing(kToolDrawRoi);
    g_nCurrentMarkTool = kShapeRectangle;
    // The next shape drawn becomes the document's ROI.
    AnnotationsOf(*doc).m_bMarkMode = false;
    RefreshOpenCellMarkDlg();
}

// ---- Set Property --------------------------------------------------------------------------------

bool CSmartView::RunMarkInfoDialog(CMarkInfoDlg& dialog)
{
    if (!dialog.Create())
        return false;
    return dialog.exec() == QDialog::Accepted;
}

void CSmartView::OnToolsSetProperty()
{
    CFarrowDoc* doc = m_pDocument;
    if (!doc)
        return;
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    const auto isRoi = [&part](const CDrawObj* o) { return o == static_cast<const CDrawObj*>(part.m_pRoi); };
    // The first selected mark's values become the settings for new marks
    // (and stay so when the dialog is cancelled).
    if (!m_listSelection.empty() && !isRoi(m_listSelection.front())) {
        CDrawObj* first = m_listSelection.front();
        if (const auto* rect = dynamic_cast<const CDrawRect*>(first))
            part.m_nMarkShape = rect->m_nShape;
        part.m_nMarkWidth = first->GetLineWidth();
        part.m_crMarkColor = first->GetLineColor();
        part.m_strMarkComment = first->GetComment();
        part.m_bMarkCommentPending = false;
    }
    CMarkInfoDlg dialog(doc, window());
    dialog.m_nShape = part.m_nMarkShape;
    dialog.m_nWidth = part.m_nMarkWidth;
    dialog.m_crColor = part.m_crMarkColor;
    dialog.m_strComment = part.m_strMarkComment;
    if (!RunMarkInfoDialog(dialog))
        return;
    part.m_nMarkShape = dialog.m_nShape;
    part.m_nMarkWidth = LeadingInt(dialog.m_strWidth);
    part.m_strMarkComment = dialog.m_strComment;
    part.m_crMarkColor = dialog.m_crColor;

    // A comment that no selected mark takes waits for the next mark drawn.
    part.m_bMarkCommentPending =
        !part.m_strMarkComment.empty() && (m_listSelection.empty() || isRoi(m_listSelection.front()));

    // The ROI is never changed: the walk ends where it is met.
    const MarkList selection = m_listSelection;
    for (CDrawObj* mark : selection) {
        if (isRoi(mark))
            break;
        mark->SetLineColor(part.m_crMarkColor);
        mark->SetLineWidth(part.m_nMarkWidth);
        mark->SetComment(part.m_strMarkComment);
        if (auto* rect = dynamic_cast<CDrawRect*>(mark); rect && IsKindOf<CDrawRect>(mark)) {
            rect->m_nShape = part.m_nMarkShape;
            if (rect->m_nShape == kShapeCircle) {
                // A circle keeps its left-top corner and becomes square.
                const int width = rect->GetLineWidth();
                rect->SetLineWidth(0);
                rect->Invalidate();
                rect->SetLineWidth(width);
                CRect& r = rect->m_rcMark;
                const int64_t d =
                    std::min(std::llabs(int64_t{r.right} - r.left), std::llabs(int64_t{r.bottom} - r.top));
                r.right = static_cast<int>(r.right >= r.left ? std::min<int64_t>(r.right, r.left + d)
                                                             : std::max<int64_t>(r.right, r.left - d));
                r.bottom = static_cast<int>(r.bottom >= r.top ? std::min<int64_t>(r.bottom, r.top + d)
                                                              : std::max<int64_t>(r.bottom, r.top - d));
            }
            rect->ComputeArea();
        }
        doc->UpdateAllViews(kUpdateAll);
    }
    OnUpdate(kUpdateSelection);
}

void CSmartView::OnRButtonDown()
{
    if (!m_listSelection.empty())
        OnToolsSetProperty();
}

// ---- The Cell Mark dialog --------------------------------------------------------------------------

void CSmartView::OnToolsCellMark()
{
    CFarrowDoc* doc = m_pDocument;
    if (!doc)
        return;
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    if (part.m_bCellMarkDlgOpen) {
        g_slotCellMark.Close();
        part.m_pCellMarkDlg = nullptr;
        part.m_bCellMarkDlgOpen = false;
        return;
    }
    // One Cell Mark dialog at a time: another view's goes first.
    g_slotCellMark.Close();
    auto* dialog = new CCellMarkDlg(&g_slotCellMark);
    part.m_pCellMarkDlg = dialog;
    dialog->SetView(this);
    if (!dialog->Create(ids::dlg::CellMark, this)) {
        part.m_pCellMarkDlg = nullptr;
        delete dialog;
        return;
    }
    // The bottom-right corner of the view, 10 pixels inside.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    dialog->move(origin.x() + width() - dialog->width() - 10, origin.y() + height() - dialog->height() - 10);
    dialog->show();
    part.m_bCellMarkDlgOpen = true;
}

// ---- What the tools ask of a view ---------------------------------------------------------------------

void CSmartView::SetCapture() { g_pCaptureView = this; }

void CSmartView::ReleaseCapture()
{
    if (g_pCaptureView == this)
        g_pCaptureView = nullptr;
}

bool CSmartView::HasCapture() const { return g_pCaptureView == this; }

void CSmartView::ForgetCapture()
{
    if (g_pCaptureView == this)
        g_pCaptureView = nullptr;
}

void CSmartView::SetMarkCursor(Qt::CursorShape shape) { setCursor(shape); }

CPoint CSmartView::ImageToClientMirrored(CPoint p) const
{
    if (!m_pDocument)
        return p;
    m_pDocument->ImageToClient(p);
    return MarkMirror::ForDocument(m_pDocument).Point(p);
}

void CSmartView::SetNetBand(CPoint from, CPoint to)
{
    const CPoint a = ImageToClientMirrored(from), b = ImageToClientMirrored(to);
    CRect band(a.x, a.y, b.x, b.y);
    band.NormalizeRect();
    ShowNetBand(band);
}

void CSmartView::ClearNetBand() { ShowNetBand(CRect(-1, -1, -1, -1)); }

void CSmartView::ShowNetBand(const CRect& band)
{
    // The old net and the new one are repainted; painting draws the net
    // by XOR over everything else.
    const auto area = [](const CRect& r) {
        CRect a = r;
        a.InflateRect(2, 2);
        return a;
    };
    if (m_rcNetBand.left != -1)
        InvalidateClient(area(m_rcNetBand));
    m_rcNetBand = band;
    if (m_rcNetBand.left != -1)
        InvalidateClient(area(m_rcNetBand));
}

CRect CSmartView::VisibleImageRect() const
{
    CRect r = GetClientRect();
    if (m_pDocument)
        m_pDocument->ClientRectToImage(r, true);
    return r;
}

void CSmartView::SetDrawCursor() { setCursor(lumavo::res::resources().cursor(ids::cur::Draw)); }
