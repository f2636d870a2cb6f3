#include "marks/CellMarkObj.h"

#include "marks/MarkGeometry.h"
#include "slide/FarrowDoc.h"

namespace {
CMarkObject* MakeCellMark() { return new CCellMarkObj; }
}  // namespace

const MarkRuntimeClass CCellMarkObj::classRecord = {"CCellMarkObj", 0, &CMarkObject::classRecord, &MakeCellMark};

int CellClassIconId(int cellClass)
{
    static constexpr int kIcons[5] = {248, 243, 244, 245, 246};
    return cellClass >= 1 && cellClass <= 5 ? kIcons[cellClass - 1] : 0;
}

void CCellMarkObj::Draw(MarkDC& dc)
{
    if (!m_pMarkDoc || m_hClassIcon.isNull())
        return;
    CPoint p = m_ptCell;
    m_pMarkDoc->ImageToClient(p);
    p = MarkMirror::ForDocument(m_pMarkDoc).Point(p);
    dc.painter.drawImage(QPoint(p.x - 5, p.y - 28), m_hClassIcon);
}
