// Document services of the annotations: filing marks, the ROI and cell
// marks in the document, and finding the object under a point.

#include "marks/DocumentMarks.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "slide/FarrowDoc.h"

#include <algorithm>
#include <iterator>

namespace {

// Removes the entry at pos from list, moving the current position cur to
// the previous entry when it was pos, or to the head when no current
// position is left.
template <class T>
void EraseKeepingCurrent(std::list<T*>& list, typename std::list<T*>::iterator pos,
                         typename std::list<T*>::iterator& cur)
{
    if (cur == pos)
        cur = pos == list.begin() ? list.end() : std::prev(pos);
    list.erase(pos);
    if (cur == list.end())
        cur = list.begin();
}

}  // namespace

IMarkView* MarkViewOf(const CFarrowDoc* doc)
{
    return doc ? dynamic_cast<IMarkView*>(doc->GetSlideView()) : nullptr;
}

void CFarrowDoc::AddMark(CDrawObj* mark)
{
    if (!mark)
        return;
    mark->SetDocument(this);
    // The ROI slot holds a rectangle mark; any other object joins the list.
    CDrawRect* roi = m_bMarkMode ? nullptr : dynamic_cast<CDrawRect*>(mark);
    if (!roi) {
        m_listMarks.push_back(mark);
        m_posCurMark = std::prev(m_listMarks.end());
        return;
    }
    if (m_pRoi && m_pRoi != roi)
        RemoveMark(m_pRoi);
    m_pRoi = roi;
}

void CFarrowDoc::RemoveMark(CDrawObj* mark)
{
    if (!mark)
        return;
    // No view keeps a pointer to an object that is about to go.
    if (IMarkView* view = MarkViewOf(this))
        view->RemoveFromSelection(mark);
    if (mark == m_pRoi) {
        m_pRoi = nullptr;
        delete mark;
        return;
    }
    const auto pos = std::find(m_listMarks.begin(), m_listMarks.end(), mark);
    if (pos == m_listMarks.end())
        return;  // not the document's: the overlay, or already gone
    EraseKeepingCurrent(m_listMarks, pos, m_posCurMark);
    delete mark;
}

void CFarrowDoc::AddCellMark(CCellMarkObj* mark)
{
    if (!mark)
        return;
    mark->SetDocument(this);
    m_listCellMarks.push_back(mark);
    m_posCurCellMark = std::prev(m_listCellMarks.end());
}

void CFarrowDoc::RemoveCellMark(CCellMarkObj* mark)
{
    if (!mark)
        return;
    const auto pos = std::find(m_listCellMarks.begin(), m_listCellMarks.end(), mark);
    if (pos == m_listCellMarks.end())
        return;
    EraseKeepingCurrent(m_listCellMarks, pos, m_posCurCellMark);
    delete mark;
}

CDrawObj* CFarrowDoc::HitTestMark(CPoint pt)
{
    const ISlideViewLink* view = GetSlideView();
    if (!view)
        return nullptr;
    const CRect test(pt.x - 1, pt.y - 1, pt.x + 2, pt.y + 2);
    if (m_pRoi && view->ShowsRoi() && m_pRoi->Intersects(test))
        return m_pRoi;
    if (m_pNavFrame && view->ShowsNavigation()) {
        // The overlay lives in client pixels.
        CPoint c = pt;
        ImageToClient(c);
        if (m_pNavFrame->Intersects(CRect(c.x - 1, c.y - 1, c.x + 2, c.y + 2)))
            return m_pNavFrame;
    }
    if (view->ShowsMarks()) {
        for (auto it = m_listMarks.rbegin(); it != m_listMarks.rend(); ++it)
            if (*it && (*it)->Intersects(test))
                return *it;
    }
    return nullptr;
}

void CFarrowDoc::OnDeleteRoi()
{
    RemoveMark(m_pRoi);
    UpdateAllViews(kHintRepaintAll);
}

void DeleteDocumentAnnotations(CFarrowDoc& doc)
{
    delete doc.m_pNavFrame;
    doc.m_pNavFrame = nullptr;
    delete doc.m_pRoi;
    doc.m_pRoi = nullptr;
    for (CDrawObj* mark : doc.m_listMarks)
        delete mark;
    doc.m_listMarks.clear();
    doc.m_posCurMark = doc.m_listMarks.end();
    for (CCellMarkObj* mark : doc.m_listCellMarks)
        delete mark;
    doc.m_listCellMarks.clear();
    doc.m_posCurCellMark = doc.m_listCellMarks.end();
}

bool GetDocumentNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                                   DoubleRect& requested)
{
    const CDrawLogo* logo = doc.m_pNavFrame;
    if (!logo)
        return false;
    position = logo->m_rcMark;
    viewport = logo->m_drcViewport;
    requested = logo->m_drcRequested;
    return true;
}
