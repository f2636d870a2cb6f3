// Document services of the annotations: filing marks, the ROI and cell
// marks in the document, and finding the object under a point.

#include "marks/DocumentMarks.h"

#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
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

IMarkView* MarkViewOf(const CFarrowDoc* doc) { return doc ? dynamic_cast<IMarkView*>(doc->GetSlideView()) : nullptr; }

namespace annotations {

void AddMark(CFarrowDoc& doc, CDrawObj* mark)
{
    CDocumentAnnotations& part = AnnotationsOf(doc);
    if (!mark)
        return;
    mark->SetDocument(&doc);
    // The ROI slot holds a rectangle mark; any other object joins the list.
    CDrawRect* roi = part.m_bMarkMode ? nullptr : dynamic_cast<CDrawRect*>(mark);
    if (!roi) {
        part.m_listMarks.push_back(mark);
        part.m_posCurMark = std::prev(part.m_listMarks.end());
        return;
    }
    if (part.m_pRoi && part.m_pRoi != roi)
        RemoveMark(doc, part.m_pRoi);
    part.m_pRoi = roi;
}

void RemoveMark(CFarrowDoc& doc, CDrawObj* mark)
{
    CDocumentAnnotations& part = AnnotationsOf(doc);
    if (!mark)
        return;
    // No view keeps a pointer to an object that is about to go.
    if (IMarkView* view = MarkViewOf(&doc))
        view->RemoveFromSelection(mark);
    if (mark == part.m_pRoi) {
        part.m_pRoi = nullptr;
        delete mark;
        return;
    }
    const auto pos = std::find(part.m_listMarks.begin(), part.m_listMarks.end(), mark);
    if (pos == part.m_listMarks.end())
        return;  // not the document's: the overlay, or already gone
    EraseKeepingCurrent(part.m_listMarks, pos, part.m_posCurMark);
    delete mark;
}

void AddCellMark(CFarrowDoc& doc, CCellMarkObj* mark)
{
    CDocumentAnnotations& part = AnnotationsOf(doc);
    if (!mark)
        return;
    mark->SetDocument(&doc);
    part.m_listCellMarks.push_back(mark);
    part.m_posCurCellMark = std::prev(part.m_listCellMarks.end());
}

void RemoveCellMark(CFarrowDoc& doc, CCellMarkObj* mark)
{
    CDocumentAnnotations& part = AnnotationsOf(doc);
    if (!mark)
        return;
    const auto pos = std::find(part.m_listCellMarks.begin(), part.m_listCellMarks.end(), mark);
    if (pos == part.m_listCellMarks.end())
        return;
    EraseKeepingCurrent(part.m_listCellMarks, pos, part.m_posCurCellMark);
    delete mark;
}

CDrawObj* HitTestMark(CFarrowDoc& doc, CPoint pt)
{
    CDocumentAnnotations& part = AnnotationsOf(doc);
    const ISlideViewLink* view = doc.GetSlideView();
    if (!view)
        return nullptr;
    const CRect test(pt.x - 1, pt.y - 1, pt.x + 2, pt.y + 2);
    if (part.m_pRoi && view->ShowsRoi() && part.m_pRoi->Intersects(test))
        return part.m_pRoi;
    if (part.m_pNavFrame && view->ShowsNavigation()) {
        // The overlay lives in client pixels.
        CPoint c = pt;
        doc.ImageToClient(c);
        if (part.m_pNavFrame->Intersects(CRect(c.x - 1, c.y - 1, c.x + 2, c.y + 2)))
            return part.m_pNavFrame;
    }
    if (view->ShowsMarks()) {
        for (auto it = part.m_listMarks.rbegin(); it != part.m_listMarks.rend(); ++it)
            if (*it && (*it)->Intersects(test))
                return *it;
    }
    return nullptr;
}

void DeleteRoi(CFarrowDoc& doc)
{
    RemoveMark(doc, AnnotationsOf(doc).m_pRoi);
    doc.UpdateAllViews(kHintRepaintAll);
}

}  // namespace annotations
