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

namespace annotations {

void AddMark(CFarrowDoc& doc, CDrawObj* mark)
{
    if (!mark)
        return;
    mark->SetDocument(&doc);
    // The ROI slot holds a rectangle mark; any other object joins the list.
    CDrawRect* roi = doc.m_bMarkMode ? nullptr : dynamic_cast<CDrawRect*>(mark);
    if (!roi) {
        doc.m_listMarks.push_back(mark);
        doc.m_posCurMark = std::prev(doc.m_listMarks.end());
        return;
    }
    if (doc.m_pRoi && doc.m_pRoi != roi)
        RemoveMark(doc, doc.m_pRoi);
    doc.m_pRoi = roi;
}

void RemoveMark(CFarrowDoc& doc, CDrawObj* mark)
{
    if (!mark)
        return;
    // No view keeps a pointer to an object that is about to go.
    if (IMarkView* view = MarkViewOf(&doc))
        view->RemoveFromSelection(mark);
    if (mark == doc.m_pRoi) {
        doc.m_pRoi = nullptr;
        delete mark;
        return;
    }
    const auto pos = std::find(doc.m_listMarks.begin(), doc.m_listMarks.end(), mark);
    if (pos == doc.m_listMarks.end())
        return;  // not the document's: the overlay, or already gone
    EraseKeepingCurrent(doc.m_listMarks, pos, doc.m_posCurMark);
    delete mark;
}

void AddCellMark(CFarrowDoc& doc, CCellMarkObj* mark)
{
    if (!mark)
        return;
    mark->SetDocument(&doc);
    doc.m_listCellMarks.push_back(mark);
    doc.m_posCurCellMark = std::prev(doc.m_listCellMarks.end());
}

void RemoveCellMark(CFarrowDoc& doc, CCellMarkObj* mark)
{
    if (!mark)
        return;
    const auto pos = std::find(doc.m_listCellMarks.begin(), doc.m_listCellMarks.end(), mark);
    if (pos == doc.m_listCellMarks.end())
        return;
    EraseKeepingCurrent(doc.m_listCellMarks, pos, doc.m_posCurCellMark);
    delete mark;
}

CDrawObj* HitTestMark(CFarrowDoc& doc, CPoint pt)
{
    const ISlideViewLink* view = doc.GetSlideView();
    if (!view)
        return nullptr;
    const CRect test(pt.x - 1, pt.y - 1, pt.x + 2, pt.y + 2);
    if (doc.m_pRoi && view->ShowsRoi() && doc.m_pRoi->Intersects(test))
        return doc.m_pRoi;
    if (doc.m_pNavFrame && view->ShowsNavigation()) {
        // The overlay lives in client pixels.
        CPoint c = pt;
        doc.ImageToClient(c);
        if (doc.m_pNavFrame->Intersects(CRect(c.x - 1, c.y - 1, c.x + 2, c.y + 2)))
            return doc.m_pNavFrame;
    }
    if (view->ShowsMarks()) {
        for (auto it = doc.m_listMarks.rbegin(); it != doc.m_listMarks.rend(); ++it)
            if (*it && (*it)->Intersects(test))
                return *it;
    }
    return nullptr;
}

void DeleteRoi(CFarrowDoc& doc)
{
    RemoveMark(doc, doc.m_pRoi);
    doc.UpdateAllViews(kHintRepaintAll);
}

}  // namespace annotations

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
