/*
 * Implements the document's annotation link by forwarding each call to the markinfo or annotations
 * function that does the work. The only logic kept here is small: LoadDefaultMarkInfo turns the
 * reader's four statuses into three load results, and GetRoiRect reports whether an ROI exists.
 * Both save entry points pass an empty path to their markinfo function. GetMarkInfoUrl picks one
 * of two URL forms for the slide path.
 */
#include "marks/MarkInfoLink.h"

#include "marks/DocumentMarks.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "marks/MarkTransfer.h"
#include "slide/FarrowDoc.h"

IAnnotationLink::LoadResult CMarkInfoLink::LoadDefaultMarkInfo(CFarrowDoc& doc)
{
    // Only a complete read counts as Loaded. A file that is read only partly, or cannot be opened,
    // is reported as Unreadable, not NoFile.
    switch (markinfo::ReadDefaultMarkInfo(doc).status) {
    case markinfo::ReadStatus::Read: return LoadResult::Loaded;
    case markinfo::ReadStatus::NoFile: return LoadResult::NoFile;
    case markinfo::ReadStatus::Incomplete:
    case markinfo::ReadStatus::CannotOpen: break;
    }
    // Incomplete and CannotOpen reach this line, and so does any status that is not one of the
    // listed cases.
    return LoadResult::Unreadable;
}

// The empty path passed here makes this the same call as SaveMarkInfoTo with an empty path.
bool CMarkInfoLink::SaveMarkInfo(CFarrowDoc& doc) { return markinfo::SaveMarkInfo(doc, std::string()); }

void CMarkInfoLink::DeleteAnnotations(CFarrowDoc& doc) { DeleteDocumentAnnotations(doc); }

bool CMarkInfoLink::GetNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                                          DoubleRect& requested) const
{
    return GetDocumentNavigationViewport(doc, position, viewport, requested);
}

bool CMarkInfoLink::GetRoiRect(const CFarrowDoc& doc, CRect& rect) const
{
    // Without an ROI, the function returns false and leaves rect as it was.
    if (!doc.m_pRoi)
        return false;
    rect = doc.m_pRoi->m_rcMark;
    return true;
}

void CMarkInfoLink::AddMark(CFarrowDoc& doc, CDrawObj* mark) { annotations::AddMark(doc, mark); }

void CMarkInfoLink::RemoveMark(CFarrowDoc& doc, CDrawObj* mark) { annotations::RemoveMark(doc, mark); }

void CMarkInfoLink::AddCellMark(CFarrowDoc& doc, CCellMarkObj* mark) { annotations::AddCellMark(doc, mark); }

void CMarkInfoLink::RemoveCellMark(CFarrowDoc& doc, CCellMarkObj* mark) { annotations::RemoveCellMark(doc, mark); }

CDrawObj* CMarkInfoLink::HitTestMark(CFarrowDoc& doc, CPoint pt) { return annotations::HitTestMark(doc, pt); }

void CMarkInfoLink::OnDeleteRoi(CFarrowDoc& doc) { annotations::DeleteRoi(doc); }

bool CMarkInfoLink::SaveMarkInfoTo(CFarrowDoc& doc, const std::string& path) { return markinfo::SaveMarkInfo(doc, path); }

bool CMarkInfoLink::LoadMarkInfo(CFarrowDoc& doc, const std::string& path) { return markinfo::LoadMarkInfo(doc, path); }

std::string CMarkInfoLink::GetLocalMarkInfoPath(CFarrowDoc& doc) { return markinfo::LocalMarkInfoPath(doc); }

// An empty path is passed, as SaveMarkInfo does for the default file.
bool CMarkInfoLink::OnSaveMarkInfo(CFarrowDoc& doc) { return markinfo::SaveOnRequest(doc, std::string()); }

bool CMarkInfoLink::OnSaveMarkInfoAs(CFarrowDoc& doc, const std::string& chosenPath)
{
    return markinfo::SaveOnRequestAs(doc, chosenPath);
}

bool CMarkInfoLink::OnLoadMarkInfoFrom(CFarrowDoc& doc, const std::string& chosenPath)
{
    return markinfo::LoadFrom(doc, chosenPath);
}

void CMarkInfoLink::OnUploadMarkInfo(CFarrowDoc& doc) { markinfo::UploadMarkInfo(doc); }

void CMarkInfoLink::OnDownloadMarkInfo(CFarrowDoc& doc) { markinfo::DownloadMarkInfo(doc); }

std::string CMarkInfoLink::GetMarkInfoUrl(const CFarrowDoc& doc, bool beside) const
{
    // The beside flag picks the flat URL form of the slide path; otherwise the regular
    // mark-information URL is used.
    return beside ? markinfo::MarkInfoUrlFlat(doc.m_strSlidePath) : markinfo::MarkInfoUrl(doc.m_strSlidePath);
}
