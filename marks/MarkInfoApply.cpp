/*
 * Turns parsed records into document objects: ApplyMarkInfo either hands all the data to
 * MergeMarkInfo with no common base, or replaces the general values and appends each mark and cell
 * mark in the data's order, counting them in the result.
 */
#include "marks/MarkInfoApply.h"

#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DocumentMarks.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoGeneral.h"
#include "marks/MarkInfoMerge.h"

#include <iterator>
#include <memory>

namespace markinfo {

void AddMarkValues(CFarrowDoc& doc, const MarkValues& v, int64_t& areaBudget)
{
    CDocumentAnnotations& part = AnnotationsOf(doc);
    auto mark = std::make_unique<CDrawRect>(v.rect);
    mark->SetUser(doc.m_strUser);
    mark->m_nShape = v.shape;
    mark->m_arrPoints = v.points;
    mark->m_ptLast = v.lastPoint;
    mark->SetLineColor(v.color);
    mark->SetLineWidth(v.stroke);
    mark->SetComment(v.comment);
    // Freehand areas draw on the budget shared by one read, so later large outlines may get area
    // 0.
    mark->ComputeArea(&areaBudget);
    mark->SetDocument(&doc);
    // Ownership passes to the list only here, and the new mark becomes the current one.
    part.m_listMarks.push_back(mark.release());
    part.m_posCurMark = std::prev(part.m_listMarks.end());
}

void AddCellValues(CFarrowDoc& doc, const CellValues& v)
{
    auto cell = std::make_unique<CCellMarkObj>();
    cell->SetClass(v.cellClass);
    cell->SetPosition(v.point.x, v.point.y);
    // The counts are indexed from class 1, so cellClass must be at least 1 and within the count
    // array.
    ++AnnotationsOf(doc).m_nCellCounts[v.cellClass - 1];
    annotations::AddCellMark(doc, cell.release());
}

ReadResult ApplyMarkInfo(CFarrowDoc& doc, const MarkInfoData& data, Merge merge, int64_t areaBudget)
{
    if (merge == Merge::SkipHeld)
        return MergeMarkInfo(doc, nullptr, data, MergeQuestions(), areaBudget);
    ReadResult result;
    result.status = data.ReadCompletely() ? ReadStatus::Read : ReadStatus::Incomplete;
    result.view = {data.general.viewPos, data.general.viewScale};
    SetGeneralValues(doc, data.general);
    for (const MarkValues& v : data.marks) {
        AddMarkValues(doc, v, areaBudget);
        ++result.marks;
    }
    for (const CellValues& v : data.cells) {
        AddCellValues(doc, v);
        ++result.cellMarks;
    }
    return result;
}

}  // namespace markinfo
