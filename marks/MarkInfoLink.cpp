#include "marks/MarkInfoLink.h"

#include "marks/DocumentMarks.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "slide/FarrowDoc.h"

IAnnotationLink::LoadResult CMarkInfoLink::LoadDefaultMarkInfo(CFarrowDoc& doc)
{
    switch (markinfo::ReadDefaultMarkInfo(doc).status) {
    case markinfo::ReadStatus::Read: return LoadResult::Loaded;
    case markinfo::ReadStatus::NoFile: return LoadResult::NoFile;
    case markinfo::ReadStatus::Incomplete:
    case markinfo::ReadStatus::CannotOpen: break;
    }
    return LoadResult::Unreadable;
}

bool CMarkInfoLink::SaveMarkInfo(CFarrowDoc& doc) { return doc.SaveMarkInfo(); }

void CMarkInfoLink::DeleteAnnotations(CFarrowDoc& doc) { DeleteDocumentAnnotations(doc); }

bool CMarkInfoLink::GetNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                                          DoubleRect& requested) const
{
    return GetDocumentNavigationViewport(doc, position, viewport, requested);
}

bool CMarkInfoLink::GetRoiRect(const CFarrowDoc& doc, CRect& rect) const
{
    if (!doc.m_pRoi)
        return false;
    rect = doc.m_pRoi->m_rcMark;
    return true;
}
