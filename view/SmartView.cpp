/*
 * Keeps one view's selection of document marks and turns changes to marks into repaints of client
 * rectangles. The selection calls (SelectMark, SelectRoiAt, DeselectMark) update m_listSelection
 * and the marks' selected flags, then call InvalidateMark. InvalidateMark works out the screen
 * area a mark, its grips and its label cover and passes it to InvalidateClient. OnUpdate maps the
 * document's hints onto these repaints, and OnActivateView repaints the selection when the view's
 * active state flips. The selection holds pointers only, and Delete Mark goes through the
 * document.
 */
#include "view/SmartView.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "res/ResourceIds.h"
#include "slide/FarrowDoc.h"

#include <QFontMetrics>

#include <algorithm>

namespace ids = lumavo::res::ids;

CSmartView::CSmartView(QWidget* parent) : QWidget(parent)
{
    // Painting covers the whole client area: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    // Delete Mark is enabled only while at least one object is selected.
    m_messageMap.On(ids::cmd::ToolsDeleteMark, [this] { OnToolsDeleteMark(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsDeleteMark,
                          [this](lumavo::platform::CCmdUI& ui) { ui.Enable(!m_listSelection.empty()); });
    RegisterMarkCommands();
}

// The marks belong to the document: only the pointers go.
CSmartView::~CSmartView()
{
    // Clears the shared capture pointer only if it names this view.
    ForgetCapture();
    m_listSelection.clear();
}

void CSmartView::InvalidateClient(const CRect& rect)
{
    // A rectangle with zero width or height schedules nothing.
    if (!rect.IsRectEmpty())
        update(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

CRect CSmartView::MarkClientRect(const CRect& imageRect) const
{
    CRect r = imageRect;
    // Without a document the rectangle stays in level-0 pixels and is only mirrored.
    if (m_pDocument)
        m_pDocument->ImageRectToClient(r);
    return MarkMirror::ForDocument(m_pDocument).Rect(r);
}

QSize CSmartView::LabelExtent(const CDrawObj* mark) const
{
    const std::string& label = const_cast<CDrawObj*>(mark)->GetComment();
    // A mark without a comment has a zero label extent, which still leaves the label box below a
    // 32-pixel band around the mark's bottom edge.
    if (label.empty())
        return {0, 0};
    const QFontMetrics metrics(font());
    return metrics.size(0, QString::fromStdString(label));
}

void CSmartView::InvalidateMark(CDrawObj* mark)
{
    if (!mark)
        return;
    const QSize label = LabelExtent(mark);
    // A logo overlay's m_rcMark is taken as client pixels directly, without MarkClientRect.
    if (dynamic_cast<CDrawLogo*>(mark)) {
        // The overlay lives in client pixels; it shows its selection only
        // in the active view.
        if (!m_bViewActive)
            return;
        CRect r = mark->m_rcMark;
        r.NormalizeRect();
        CRect frame = r;
        frame.InflateRect(16, 16);
        InvalidateClient(frame);
        CRect box(r.left, r.bottom + 8, r.left + label.width(), r.bottom + label.height());
        box.InflateRect(32, 32);
        InvalidateClient(box);
        return;
    }
    CRect r = mark->m_rcMark;
    r.NormalizeRect();
    // A mark being selected or deselected repaints its grips too.
    if (m_bViewActive && (IsSelected(mark) || mark->GetSelected()))
        r.InflateRect(50, 50);  // level-0 pixels
    r = MarkClientRect(r);
    CRect area = r;
    // The margin is added after conversion, in client pixels: a line width of 3 gives 23 pixels on
    // each side.
    const int pen = mark->GetLineWidth() + 20;
    area.InflateRect(pen, pen);
    InvalidateClient(area);
    // With a label 14 pixels high and a mark bottom of 100, the box runs from 108 to 114 and,
    // inflated by 32, from 76 to 146.
    CRect box(r.left, r.bottom + 8, r.right, r.bottom + label.height());
    box.InflateRect(32, 32);
    InvalidateClient(box);
}

bool CSmartView::IsSelected(const CDrawObj* object) const
{
    // A linear search; SelectMark never stores a mark twice, so one match is enough.
    return std::find(m_listSelection.begin(), m_listSelection.end(), object) != m_listSelection.end();
}

void CSmartView::RemoveFromSelection(CDrawObj* mark) { m_listSelection.remove(mark); }

void CSmartView::SelectMark(CDrawObj* mark, bool add)
{
    // The flags are cleared and the still-listed marks repainted before the list empties. If the
    // list were cleared first, OnUpdate would find no marks and the old grips would stay on
    // screen.
    if (!add) {
        for (CDrawObj* selected : m_listSelection)
            selected->SetSelected(false);
        OnUpdate(kUpdateSelection);
        m_listSelection.clear();
    }
    // A null mark with add false only empties the selection.
    if (!mark || IsSelected(mark))
        return;
    CFarrowDoc* doc = m_pDocument;
    const auto isLone = [doc](const CDrawObj* object) {
        return doc && (object == static_cast<const CDrawObj*>(AnnotationsOf(*doc).m_pRoi) ||
                       object == static_cast<const CDrawObj*>(AnnotationsOf(*doc).m_pNavFrame));
    };
    // A lone object does not join a non-empty selection, and when a lone object is in front, the
    // list is emptied before the new mark goes in.
    if (!m_listSelection.empty()) {
        if (isLone(mark))
            return;
        if (isLone(m_listSelection.front()))
            m_listSelection.clear();
    }
    m_listSelection.push_back(mark);
    mark->SetSelected(true);
    InvalidateMark(mark);
}

void CSmartView::SelectRoiAt(const CRect& rect, bool add)
{
    // The selection is emptied even when the ROI is missed.
    if (!add)
        SelectMark(nullptr, false);
    CFarrowDoc* doc = m_pDocument;
    if (doc && AnnotationsOf(*doc).m_pRoi && AnnotationsOf(*doc).m_pRoi->Intersects(rect))
        SelectMark(AnnotationsOf(*doc).m_pRoi, true);
}

void CSmartView::DeselectMark(CDrawObj* mark)
{
    if (!mark || !IsSelected(mark))
        return;
    if (auto* overlay = dynamic_cast<CDrawLogo*>(mark))
        overlay->m_crHighlight = kButtonFaceColor;
    // The repaint comes before removal, so IsSelected still widens the area to cover the grips.
    InvalidateMark(mark);
    m_listSelection.remove(mark);
}

void CSmartView::OnUpdate(int hint, CDrawObj* mark, const MarkList* list)
{
    switch (hint) {
    case kUpdateAll: update(); break;
    case kUpdateMark: InvalidateMark(mark); break;
    case kUpdateSelection: {
        // A null list means the view's own selection.
        const MarkList marks = list ? *list : m_listSelection;
        for (CDrawObj* m : marks)
            InvalidateMark(m);
        break;
    }
    case kUpdateDropMarks:
        // Passing the view's own selection does nothing under this hint; any other list is walked
        // as a copy while its marks leave the selection.
        if (list && list != &m_listSelection) {
            const MarkList marks = *list;
            for (CDrawObj* m : marks) {
                InvalidateMark(m);
                RemoveFromSelection(m);
            }
        }
        break;
    default: break;
    }
}

void CSmartView::OnActivateView(bool activate)
{
    // Nothing happens when the state does not change.
    if (activate == m_bViewActive)
        return;
    // Repainted with the larger area of an active view both ways, so grips
    // appear and disappear whole.
    if (activate)
        m_bViewActive = true;
    // When the view deactivates, m_bViewActive is still true during this repaint, and it is set
    // false only afterwards on the next line.
    if (!m_listSelection.empty())
        OnUpdate(kUpdateSelection);
    m_bViewActive = activate;
}

void CSmartView::OnToolsDeleteMark()
{
    CFarrowDoc* doc = m_pDocument;
    if (!doc)
        return;
    // RemoveMark drops each object from every view's selection, this list
    // included, so walk a copy.
    const MarkList marks = m_listSelection;
    for (CDrawObj* mark : marks)
        doc->RemoveMark(mark);
    // The whole view is repainted after the removals.
    update();
}
