// CFarrowView: annotating a slide - the mouse in the mark, cell-mark,
// measuring and cross-mark modes, the annotation commands of the View and
// File menus (measure, cross mark, the cell marks, the mark walk, the mark
// list, cell-mark list and comment windows, and the mark-information file
// commands), and the closing of the view's tool windows.

#include "marks/DocumentAnnotations.h"
#include "view/FarrowView.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "marks/MarkInfoFile.h"
#include "platform/DialogSlot.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"
#include "view/MarkDialogs.h"
#include "view/MarkTools.h"
#include "view/ViewGlobals.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPen>

#include <iterator>

namespace ids = lumavo::res::ids;
namespace cur = lumavo::res::ids::cur;
using lumavo::platform::CCmdUI;

// ---- Commands ----------------------------------------------------------------------------

void CFarrowView::RegisterAnnotationCommands()
{
    const auto check = [](const bool& value) { return CheckUpdate(value); };
    m_messageMap.On(ids::cmd::ViewMeasure, [this] { OnViewMeasure(); });
    // The Measure command carries no Enable call of its own, and its check mark follows only the
    // tool mode, so it clears as soon as another tool takes over.
    m_messageMap.OnUpdate(ids::cmd::ViewMeasure,
                          [this](CCmdUI& ui) { ui.SetCheck(m_nToolMode == kToolMeasure ? 1 : 0); });
    m_messageMap.On(ids::cmd::ViewCrossMark, [this] { OnViewCrossMark(); });
    // The check follows the global cross-mark flag rather than the tool mode, because
    // OnViewCrossMark sets kToolCrossMark on both toggles, including the one that switches the
    // cross off.
    m_messageMap.OnUpdate(ids::cmd::ViewCrossMark, [](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(g_bCrossMarkMode ? 1 : 0);
    });
    m_messageMap.On(ids::cmd::ViewCellMark, [this] { OnViewCellMark(); });
    m_messageMap.OnUpdate(ids::cmd::ViewCellMark, check(m_bShowCellMarks));
    m_messageMap.On(ids::cmd::ViewCellMarkList, [this] { OnViewCellMarkList(); });
    m_messageMap.OnUpdate(ids::cmd::ViewCellMarkList, check(m_windowsOpen.m_bCellMarkListOpen));
    m_messageMap.On(ids::cmd::ViewMarkList, [this] { OnViewMarkList(); });
    m_messageMap.OnUpdate(ids::cmd::ViewMarkList, check(m_windowsOpen.m_bMarkListOpen));
    m_messageMap.On(ids::cmd::ViewComment, [this] { OnViewComment(); });
    m_messageMap.OnUpdate(ids::cmd::ViewComment, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_windowsOpen.m_bCommentOpen ? 1 : 0);
    });
    // Previous and Next Mark are enabled only for a document with at least one mark. WalkMarks
    // still copes with an empty list when it is called another way, such as by the arrow keys.
    const auto hasMarks = [this](CCmdUI& ui) { ui.Enable(m_pDoc && !AnnotationsOf(*m_pDoc).m_listMarks.empty()); };
    m_messageMap.On(ids::cmd::ViewPreviousMark, [this] { OnViewPreviousMark(); });
    m_messageMap.OnUpdate(ids::cmd::ViewPreviousMark, hasMarks);
    m_messageMap.On(ids::cmd::ViewNextMark, [this] { OnViewNextMark(); });
    m_messageMap.OnUpdate(ids::cmd::ViewNextMark, hasMarks);

    // The mark-information file object adds its own File commands to the same map that the view's
    // commands go into.
    m_markFile.Register(m_messageMap);
}

void CFarrowView::OnViewMeasure()
{
    // Measure toggles between measuring and panning, and from any other mode it goes to measuring.
    // A measurement in progress is dropped so that a half-drawn line is never continued in the new
    // mode.
    m_nToolMode = m_nToolMode == kToolMeasure ? kToolPan : kToolMeasure;
    m_measure.m_bMeasuring = false;
    update();
}

void CFarrowView::OnViewCrossMark()
{
    StopMovingCommands();
    g_bCompareMode = false;
    // Only the global flag flips, while the tool mode is set to kToolCrossMark either way.
    // AnnotationButtonUp therefore tests g_bCrossMarkMode before it places the cross. Compare mode
    // is switched off on both toggles.
    g_bCrossMarkMode = !g_bCrossMarkMode;
    m_nToolMode = kToolCrossMark;
    RefreshOpenCellMarkDlg();
    update();
}

void CFarrowView::OnViewCellMark()
{
    m_bShowCellMarks = !m_bShowCellMarks;
    update();
}

QPoint CFarrowView::ToolWindowOrigin() const { return mapToGlobal(QPoint(0, 0)); }

// The view is handed over before Create. If Create fails, the dialog is deleted here and false is
// returned, which the callers store as their open flag. Example: a 200x300 dialog with 1/1 and
// 3/5, and the view's corner at (100,50), lands at (300, 50 + 900/5 = 230).
bool CFarrowView::OpenToolWindow(CMarkToolDialog* dialog, int templateId, int dxNum, int dxDen, int dyNum, int dyDen)
{
    dialog->SetView(this);
    if (!dialog->Create(templateId, this)) {
        delete dialog;
        return false;
    }
    // Placed from the view's corner by parts of the dialog's own size.
    const QPoint origin = ToolWindowOrigin();
    dialog->move(origin.x() + dialog->width() * dxNum / dxDen, origin.y() + dialog->height() * dyNum / dyDen);
    dialog->show();
    return true;
}

void CFarrowView::OnViewCellMarkList()
{
    // Closing this window also clears the document's pointer to it, so nothing is left pointing at
    // the closed dialog.
    if (m_windowsOpen.m_bCellMarkListOpen) {
        g_slotCellMarkList.Close();
        m_windowsOpen.m_bCellMarkListOpen = false;
        if (m_pDoc)
            AnnotationsOf(*m_pDoc).m_pCellMarkListDlg = nullptr;
    } else {
        // One window of a kind at a time: another view's goes first.
        g_slotCellMarkList.Close();
        // The document points at the new window before it is created. The pointer is taken back
        // below if OpenToolWindow fails, since that call has already deleted the dialog.
        auto* dialog = new CCellMarkListDlg(&g_slotCellMarkList);
        if (m_pDoc)
            AnnotationsOf(*m_pDoc).m_pCellMarkListDlg = dialog;
        m_windowsOpen.m_bCellMarkListOpen = OpenToolWindow(dialog, ids::dlg::CellMarkList, 1, 1, 0, 1);
        if (!m_windowsOpen.m_bCellMarkListOpen && m_pDoc)
            AnnotationsOf(*m_pDoc).m_pCellMarkListDlg = nullptr;
    }
    update();
}

void CFarrowView::OnViewMarkList()
{
    if (m_windowsOpen.m_bMarkListOpen) {
        g_slotMarkList.Close();
        m_windowsOpen.m_bMarkListOpen = false;
    } else {
        g_slotMarkList.Close();
        // The mark list is placed one dialog width right of the view's corner and three fifths of
        // its own height down.
        m_windowsOpen.m_bMarkListOpen =
            OpenToolWindow(new CMarkListDlg(&g_slotMarkList), ids::dlg::MarkList, 1, 1, 3, 5);
    }
    update();
}

void CFarrowView::OnViewComment()
{
    if (m_windowsOpen.m_bCommentOpen) {
        g_slotComment.Close();
        m_windowsOpen.m_bCommentOpen = false;
    } else {
        g_slotComment.Close();
        // The comment window is placed half its width right of the view's corner and two fifths of
        // its height down.
        m_windowsOpen.m_bCommentOpen = OpenToolWindow(new CCommentDlg(&g_slotComment), ids::dlg::Comment, 1, 2, 2, 5);
    }
    update();
}

void CFarrowView::CloseToolWindows()
{
    // Each shared slot is closed only when this view's flags, or its document's, mark that window
    // as open.
    if (m_windowsOpen.m_bCommentOpen)
        g_slotComment.Close();
    if (m_windowsOpen.m_bMarkListOpen)
        g_slotMarkList.Close();
    if (m_windowsOpen.m_bCellMarkListOpen)
        g_slotCellMarkList.Close();
    if (m_pDoc && AnnotationsOf(*m_pDoc).m_bCellMarkDlgOpen)
        g_slotCellMark.Close();
    if (m_windowsOpen.m_bMovePanelOpen)
        g_slotMovePanel.Close();
    if (m_windowsOpen.m_bImageSettingOpen)
        g_slotImageSetting.Close();
    if (m_pDoc && m_pDoc->m_bHistoryOpen)
        g_slotHistory.Close();
    // Windows that were only hidden, or are on their way out, go now while
    // the view can still be told.
    for (CMarkToolDialog* dialog : findChildren<CMarkToolDialog*>(QString(), Qt::FindDirectChildrenOnly))
        delete dialog;
    // All of the view's open flags are reset afterwards, whether or not closing the slots already
    // cleared them.
    m_windowsOpen = {};
    if (m_pDoc) {
        m_pDoc->m_bHistoryOpen = false;
        AnnotationsOf(*m_pDoc).m_bCellMarkDlgOpen = false;
        AnnotationsOf(*m_pDoc).m_pCellMarkDlg = nullptr;
        AnnotationsOf(*m_pDoc).m_pCellMarkListDlg = nullptr;
    }
}

// Forward from the last mark, ++ reaches end() and wraps to the first mark. With no current mark
// (end), it starts at the first. Backward from the first mark, or from end(), goes to the last
// mark. An empty list leaves pos at end(), and GoToMark is then given end().
void CFarrowView::WalkMarks(bool forward)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    StopMovingCommands();
    auto& list = AnnotationsOf(*doc).m_listMarks;
    auto& pos = AnnotationsOf(*doc).m_posCurMark;
    if (forward) {
        if (pos != list.end())
            ++pos;
        if (pos == list.end())
            pos = list.begin();
    } else if (pos == list.end() || pos == list.begin()) {
        pos = list.empty() ? list.end() : std::prev(list.end());
    } else {
        --pos;
    }
    GoToMark(pos);
    // SyncCompare runs after the move, so it sees the mark just shown.
    SyncCompare();
}

void CFarrowView::OnViewPreviousMark() { WalkMarks(false); }

void CFarrowView::OnViewNextMark() { WalkMarks(true); }

// ---- The mark-information file --------------------------------------------------------------

QString CFarrowView::LocalSlidePath() const
{
    // A slide opened from a server, and a view without a document, both give an empty path.
    if (!m_pDoc || m_pDoc->m_nOpenMode == CFarrowDoc::kRemoteTmap)
        return QString();
    return QString::fromStdString(m_pDoc->m_strSlidePath);
}

void CFarrowView::ShowLoadedView(const markinfo::StoredView& stored)
{
    CFarrowDoc* doc = m_pDoc;
    // The view returns when the file stored neither a region nor a scale, and the moving commands
    // are then left alone.
    if (!doc || (!stored.region && !stored.scale))
        return;
    // The file's part shown: its scale through the zoom (bounded as every
    // zoom is, and told to the zoom bar), then its middle brought to the
    // middle of the view, which moves the overlay's viewport with it.
    StopMovingCommands();
    if (stored.scale)
        SetZoom(*stored.scale, false);
    if (stored.region) {
        const CRect& r = *stored.region;
        // The midpoint is summed in 64 bits so that two large coordinates cannot overflow int. For
        // example, left 2,000,000,000 and right 2,100,000,000 give 2,050,000,000.
        CenterOn(static_cast<int>((int64_t{r.left} + r.right) / 2), static_cast<int>((int64_t{r.top} + r.bottom) / 2));
    }
    UpdateVisibleRect();
    update();
}

// ---- The mouse in the annotation modes --------------------------------------------------------------

CPoint CFarrowView::ToolModePoint(CPoint p) const
{
    if (m_pDoc) {
        // The client point is mirrored first and then converted into image coordinates. Without a
        // document it comes back unchanged.
        p = m_pDoc->Mirror().Point(p, m_rcImage);
        m_pDoc->ClientToImage(p);
    }
    return p;
}

void CFarrowView::AnnotationButtonDown(Qt::KeyboardModifiers modifiers, CPoint point)
{
    switch (m_nToolMode) {
    case kToolDrawRoi:
    case kToolAddMark:
    case kToolSelect:
    case kToolAnomalyMark:
        // Select mode shows the select cursor. The three drawing modes show the draw cursor.
        SetToolCursor(m_nToolMode == kToolSelect ? static_cast<int>(cur::Select) : static_cast<int>(cur::Draw));
        PressMarkTool(modifiers, point);
        break;
    case kToolAddCellMark:
        ShowCellModeCursor();
        AddCellMarkAt(point);
        break;
    case kToolDeleteCellMark:
        ShowCellModeCursor();
        DeleteCellMarksAt(point);
        break;
    case kToolMeasure:
        SetToolCursor(cur::Draw);
        m_measure.Press(point);
        break;
    default: break;
    }
}

void CFarrowView::PressMarkTool(Qt::KeyboardModifiers modifiers, CPoint point)
{
    const CPoint p = ToolModePoint(point);
    update();
    // The tool is looked up by the global current tool id, and an unknown id does nothing.
    // update() is requested before the tool runs.
    if (CMarkTool* tool = FindMarkTool(g_nCurrentMarkTool))
        tool->OnLButtonDown(this, modifiers, p);
}

bool CFarrowView::ShowCellModeCursor()
{
    // The return value is true only in the two cell-mark modes. The move and button-up handlers
    // use it to stop right after setting the cursor.
    if (m_nToolMode == kToolAddCellMark)
        SetToolCursor(cur::AddCellMark);
    else if (m_nToolMode == kToolDeleteCellMark)
        SetToolCursor(cur::DeleteCellMark);
    else
        return false;
    return true;
}

void CFarrowView::MeasureTo(CPoint point, bool released)
{
    SetToolCursor(cur::Draw);
    if (m_measure.MoveTo(point, released))
        update();
}

void CFarrowView::AnnotationMouseMove(Qt::KeyboardModifiers modifiers, bool leftHeld, CPoint point)
{
    if (ShowCellModeCursor())
        return;
    switch (m_nToolMode) {
    case kToolSelect:
        // While the left button drags a non-empty selection the cursor shows a move shape, and
        // after that the event falls through to the tool like the drawing modes.
        if (!m_listSelection.empty() && leftHeld)
            SetMarkCursor(Qt::SizeAllCursor);
        else
            SetToolCursor(cur::Select);
        [[fallthrough]];
    case kToolDrawRoi:
    case kToolAddMark:
    case kToolAnomalyMark:
        if (CMarkTool* tool = FindMarkTool(g_nCurrentMarkTool))
            tool->OnMouseMove(this, modifiers, ToolModePoint(point));
        break;
    case kToolMeasure: MeasureTo(point, false); break;
    default: break;
    }
}

void CFarrowView::AnnotationButtonUp(Qt::KeyboardModifiers modifiers, CPoint point)
{
    if (ShowCellModeCursor())
        return;
    switch (m_nToolMode) {
    case kToolDrawRoi:
    case kToolAddMark:
    case kToolSelect:
    case kToolAnomalyMark:
        if (CMarkTool* tool = FindMarkTool(g_nCurrentMarkTool))
            tool->OnLButtonUp(this, modifiers, ToolModePoint(point));
        // After a button-up in any of the four mark modes, the view drops into select mode,
        // whatever tool was drawing.
        m_nToolMode = kToolSelect;
        break;
    case kToolCrossMark:
        if (g_bCrossMarkMode && m_pDoc) {
            // The cross point is stored in image coordinates, and only while cross-mark mode is
            // on. Otherwise the release does nothing.
            AnnotationsOf(*m_pDoc).m_ptCross = ToolModePoint(point);
            update();
        }
        break;
    case kToolMeasure: MeasureTo(point, true); break;
    default: break;
    }
}

void CFarrowView::AnnotationDoubleClick(Qt::KeyboardModifiers modifiers, CPoint point)
{
    // The tools have no double click of their own: it presses again.
    if (m_nToolMode == kToolDrawRoi || m_nToolMode == kToolAddMark || m_nToolMode == kToolSelect)
        PressMarkTool(modifiers, point);
    else
        ShowCellModeCursor();
}

void CFarrowView::RefreshCellMarkWindows()
{
    if (!m_pDoc)
        return;
    if (AnnotationsOf(*m_pDoc).m_bCellMarkDlgOpen)
        m_pDoc->RefreshCellMarkDlg();
    if (m_windowsOpen.m_bCellMarkListOpen)
        m_pDoc->RefreshCellMarkList();
}

void CFarrowView::AddCellMarkAt(CPoint point)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    // The cell under the cursor's hot spot, stored with the mark files'
    // offset; its marker is drawn centred on the hot spot.
    const CPoint p = ToolModePoint(point + CCellMarkObj::kCellPointOffset);
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    // A class outside 1..5 falls back to 1, which keeps the counter index below within 0..4. The
    // document's chosen icon wins over the class icon when it is non-zero.
    const int cellClass = part.m_nCellClass >= 1 && part.m_nCellClass <= 5 ? part.m_nCellClass : 1;
    const int icon = part.m_hCellIcon != 0 ? part.m_hCellIcon : CellClassIconId(cellClass);
    auto* cell = new CCellMarkObj;
    cell->SetPosition(p.x, p.y);
    cell->SetIcon(lumavo::res::resources().iconImage(icon));
    cell->SetClass(cellClass);
    doc->AddCellMark(cell);
    // Example: class 3 adds one to m_nCellCounts[2].
    ++part.m_nCellCounts[cellClass - 1];
    RefreshCellMarkWindows();
    update();
}

void CFarrowView::DeleteCellMarksAt(CPoint point)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    // Every marker drawn under the click goes.
    std::vector<CCellMarkObj*> hit;
    CDocumentAnnotations& part = AnnotationsOf(*doc);
    // Hits are gathered first and removed afterwards, so the list is not walked while
    // RemoveCellMark runs. The click is tested in client coordinates against each marker's client
    // box.
    for (CCellMarkObj* cell : part.m_listCellMarks)
        if (cell->ClientBox().PtInRect(point))
            hit.push_back(cell);
    for (CCellMarkObj* cell : hit) {
        // The class is read before the mark is removed.
        const int cellClass = cell->GetClass();
        doc->RemoveCellMark(cell);
        // A counter never goes below the cell marks it counts.
        if (cellClass >= 1 && cellClass <= 5 && part.m_nCellCounts[cellClass - 1] > 0)
            --part.m_nCellCounts[cellClass - 1];
    }
    RefreshCellMarkWindows();
    update();
}

void CFarrowView::contextMenuEvent(QContextMenuEvent* event)
{
    // No context menu: the right button's own work is Set Property.
    event->accept();
}

void CFarrowView::SetMarkCursor(Qt::CursorShape shape)
{
    // The next resource cursor is set again.
    m_nCursorId = 0;
    // Resetting m_nCursorId to 0 means the next SetToolCursor does not match the last resource
    // cursor and sets it again.
    setCursor(shape);
}

void CFarrowView::SetDrawCursor() { SetToolCursor(cur::Draw); }

void CFarrowView::AnnotationKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Left:
        // The arrow keys walk the marks only in select mode. In every other mode they are ignored
        // here.
        if (m_nToolMode == kToolSelect)
            OnViewPreviousMark();
        break;
    case Qt::Key_Right:
        if (m_nToolMode == kToolSelect)
            OnViewNextMark();
        break;
    default: break;
    }
}

void CFarrowView::DrawNetBand(QPainter& painter)
{
    const CRect& band = NetBand();
    // A left edge of -1 means there is no band to draw.
    if (band.left == -1 || band.IsRectEmpty())
        return;
    // A dotted focus rectangle, by XOR.
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // The width and height are shortened by one because drawRect with a 1-pixel pen covers one
    // pixel past each edge. This keeps the outline inside the band.
    painter.drawRect(QRect(band.left, band.top, band.Width() - 1, band.Height() - 1));
    painter.restore();
}
