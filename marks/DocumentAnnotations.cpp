/*
 * Implements the document's IAnnotationLink mostly by forwarding to the free functions of markinfo
 * and annotations, while owning the marks, cell marks, ROI and navigation overlay itself.
 * DeleteObjects is the single teardown, used by both DeleteAnnotations and the destructor.
 * AnnotationsOf reaches the part through the document's link and creates it when a document has
 * none.
 */
#include "marks/DocumentAnnotations.h"

#include "marks/CellMarkObj.h"
#include "marks/DocumentMarks.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "marks/MarkTransfer.h"

#include <memory>
#include <stdexcept>

CDocumentAnnotations::~CDocumentAnnotations() { DeleteObjects(); }

void CDocumentAnnotations::DeleteObjects()
{
    // Each pointer and list is reset after deleting, so the destructor's call after
    // DeleteAnnotations finds nothing left to delete twice.
    delete m_pNavFrame;
    m_pNavFrame = nullptr;
    delete m_pRoi;
    m_pRoi = nullptr;
    for (CDrawObj* mark : m_listMarks)
        delete mark;
    m_listMarks.clear();
    // The current positions pointed at erased nodes, so they are reset to end() of the emptied
    // lists.
    m_posCurMark = m_listMarks.end();
    for (CCellMarkObj* mark : m_listCellMarks)
        delete mark;
    m_listCellMarks.clear();
    m_posCurCellMark = m_listCellMarks.end();
}

IAnnotationLink::LoadResult CDocumentAnnotations::LoadDefaultMarkInfo(CFarrowDoc& doc)
{
    const markinfo::ReadStatus status = markinfo::ReadDefaultMarkInfo(doc).status;
    // What the slide opens with is what closing compares with.
    markinfo::NoteContentSaved(doc);
    switch (status) {
    case markinfo::ReadStatus::Read: return LoadResult::Loaded;
    case markinfo::ReadStatus::NoFile: return LoadResult::NoFile;
    case markinfo::ReadStatus::Incomplete:
    case markinfo::ReadStatus::CannotOpen:
    // These three statuses all report Unreadable.
    case markinfo::ReadStatus::Cancelled: break;  // the default read asks nothing
    }
    return LoadResult::Unreadable;
}

bool CDocumentAnnotations::SaveMarkInfo(CFarrowDoc& doc) { return markinfo::SaveAtEnd(doc); }

void CDocumentAnnotations::DeleteAnnotations(CFarrowDoc& /*doc*/) { DeleteObjects(); }

bool CDocumentAnnotations::GetNavigationViewport(const CFarrowDoc& /*doc*/, CRect& position, DoubleRect& viewport,
                                                 DoubleRect& requested) const
{
    // With no overlay the outputs are left unchanged.
    if (!m_pNavFrame)
        return false;
    position = m_pNavFrame->m_rcMark;
    viewport = m_pNavFrame->m_drcViewport;
    requested = m_pNavFrame->m_drcRequested;
    return true;
}

bool CDocumentAnnotations::GetRoiRect(const CFarrowDoc& /*doc*/, CRect& rect) const
{
    if (!m_pRoi)
        return false;
    rect = m_pRoi->m_rcMark;
    return true;
}

void CDocumentAnnotations::AddMark(CFarrowDoc& doc, CDrawObj* mark) { annotations::AddMark(doc, mark); }

void CDocumentAnnotations::RemoveMark(CFarrowDoc& doc, CDrawObj* mark) { annotations::RemoveMark(doc, mark); }

void CDocumentAnnotations::AddCellMark(CFarrowDoc& doc, CCellMarkObj* mark) { annotations::AddCellMark(doc, mark); }

void CDocumentAnnotations::RemoveCellMark(CFarrowDoc& doc, CCellMarkObj* mark)
{
    annotations::RemoveCellMark(doc, mark);
}

CDrawObj* CDocumentAnnotations::HitTestMark(CFarrowDoc& doc, CPoint pt) { return annotations::HitTestMark(doc, pt); }

void CDocumentAnnotations::OnDeleteRoi(CFarrowDoc& doc) { annotations::DeleteRoi(doc); }

void CDocumentAnnotations::RefreshCellMarkDlg(CFarrowDoc& /*doc*/)
{
    // The pointer is null while the window is closed, and then the refresh is skipped.
    if (m_pCellMarkDlg)
        m_pCellMarkDlg->RefreshCellMarks();
}

void CDocumentAnnotations::RefreshCellMarkList(CFarrowDoc& /*doc*/)
{
    if (m_pCellMarkListDlg)
        m_pCellMarkListDlg->RefreshCellMarks();
}

bool CDocumentAnnotations::SaveMarkInfoTo(CFarrowDoc& doc, const std::string& path)
{
    return markinfo::SaveMarkInfo(doc, path);
}

bool CDocumentAnnotations::LoadMarkInfo(CFarrowDoc& doc, const std::string& path)
{
    return markinfo::LoadMarkInfo(doc, path);
}

std::string CDocumentAnnotations::GetLocalMarkInfoPath(CFarrowDoc& doc) { return markinfo::LocalMarkInfoPath(doc); }

bool CDocumentAnnotations::OnSaveMarkInfo(CFarrowDoc& doc) { return markinfo::SaveOnRequest(doc, std::string()); }

bool CDocumentAnnotations::OnSaveMarkInfoAs(CFarrowDoc& doc, const std::string& chosenPath)
{
    return markinfo::SaveOnRequestAs(doc, chosenPath);
}

bool CDocumentAnnotations::OnLoadMarkInfoFrom(CFarrowDoc& doc, const std::string& chosenPath)
{
    // Only a complete read counts as success; NoFile, Cancelled and the failures give false.
    return markinfo::LoadFrom(doc, chosenPath).status == markinfo::ReadStatus::Read;
}

void CDocumentAnnotations::OnUploadMarkInfo(CFarrowDoc& doc) { markinfo::UploadMarkInfo(doc); }

void CDocumentAnnotations::OnDownloadMarkInfo(CFarrowDoc& doc) { markinfo::DownloadMarkInfo(doc); }

std::string CDocumentAnnotations::GetMarkInfoUrl(const CFarrowDoc& doc, bool beside) const
{
    // Selects MarkInfoUrlFlat when beside is set, otherwise MarkInfoUrl, both built from the slide
    // path.
    return beside ? markinfo::MarkInfoUrlFlat(doc.m_strSlidePath) : markinfo::MarkInfoUrl(doc.m_strSlidePath);
}

CDocumentAnnotations& AnnotationsOf(CFarrowDoc& doc)
{
    IAnnotationLink* link = doc.GetAnnotationLink();
    if (!link) {
        auto part = std::make_unique<CDocumentAnnotations>();
        // The reference stays valid after the move, because moving the unique_ptr transfers
        // ownership to the document without moving the object.
        CDocumentAnnotations& made = *part;
        doc.SetAnnotationLink(std::move(part));
        return made;
    }
    auto* part = dynamic_cast<CDocumentAnnotations*>(link);
    // A link of another kind cannot be replaced here without discarding what the document holds,
    // so this throws instead.
    if (!part)
        throw std::logic_error("the document's annotation link keeps no annotations");
    return *part;
}

const CDocumentAnnotations& AnnotationsOf(const CFarrowDoc& doc)
{
    // One shared empty part, default-initialised and kept until exit, answers for every document
    // without annotations.
    static const CDocumentAnnotations kNone;
    const auto* part = dynamic_cast<const CDocumentAnnotations*>(doc.GetAnnotationLink());
    // A null link also casts to null, so a missing link and a foreign link both read as kNone.
    return part ? *part : kNone;
}
