// The document's functions for its annotations: the marks, cell marks,
// ROI and mark-information file belong to the annotation part, which the
// document reaches through its annotation link. Without a link the
// document keeps no annotations.

#include "slide/FarrowDoc.h"

// Each forwarder here does nothing, or returns false, null or an empty string, when the document
// has no annotation link.
void CFarrowDoc::AddMark(CDrawObj* mark)
{
    if (m_pAnnotations)
        m_pAnnotations->AddMark(*this, mark);
}

void CFarrowDoc::RemoveMark(CDrawObj* mark)
{
    if (m_pAnnotations)
        m_pAnnotations->RemoveMark(*this, mark);
}

void CFarrowDoc::AddCellMark(CCellMarkObj* mark)
{
    if (m_pAnnotations)
        m_pAnnotations->AddCellMark(*this, mark);
}

void CFarrowDoc::RemoveCellMark(CCellMarkObj* mark)
{
    if (m_pAnnotations)
        m_pAnnotations->RemoveCellMark(*this, mark);
}

CDrawObj* CFarrowDoc::HitTestMark(CPoint pt)
{
    return m_pAnnotations ? m_pAnnotations->HitTestMark(*this, pt) : nullptr;
}

void CFarrowDoc::RefreshCellMarkDlg()
{
    if (m_pAnnotations)
        m_pAnnotations->RefreshCellMarkDlg(*this);
}

void CFarrowDoc::RefreshCellMarkList()
{
    if (m_pAnnotations)
        m_pAnnotations->RefreshCellMarkList(*this);
}

// Without a link, rect is left unchanged.
bool CFarrowDoc::GetRoiRect(CRect& rect) const { return m_pAnnotations && m_pAnnotations->GetRoiRect(*this, rect); }

void CFarrowDoc::OnDeleteRoi()
{
    if (m_pAnnotations)
        m_pAnnotations->OnDeleteRoi(*this);
}

bool CFarrowDoc::SaveMarkInfo(const std::string& path)
{
    return m_pAnnotations && m_pAnnotations->SaveMarkInfoTo(*this, path);
}

bool CFarrowDoc::LoadMarkInfo(const std::string& path)
{
    return m_pAnnotations && m_pAnnotations->LoadMarkInfo(*this, path);
}

std::string CFarrowDoc::GetLocalMarkInfoPath()
{
    return m_pAnnotations ? m_pAnnotations->GetLocalMarkInfoPath(*this) : std::string();
}

bool CFarrowDoc::OnSaveMarkInfo() { return m_pAnnotations && m_pAnnotations->OnSaveMarkInfo(*this); }

bool CFarrowDoc::OnSaveMarkInfoAs(const std::string& chosenPath)
{
    return m_pAnnotations && m_pAnnotations->OnSaveMarkInfoAs(*this, chosenPath);
}

bool CFarrowDoc::OnLoadMarkInfoFrom(const std::string& chosenPath)
{
    return m_pAnnotations && m_pAnnotations->OnLoadMarkInfoFrom(*this, chosenPath);
}

bool CFarrowDoc::BeginUserTransfer(std::function<void()> cancel)
{
    // Only one user transfer runs at a time: a second Begin fails and keeps the first cancel
    // function.
    if (m_bUserTransfer)
        return false;
    m_bUserTransfer = true;
    // The cancel function is kept so that OnCloseDocument and the destructor can stop a transfer
    // that is still running.
    m_cancelUserTransfer = std::move(cancel);
    return true;
}

void CFarrowDoc::EndUserTransfer()
{
    // Clearing both means a later close or destruction calls no stale cancel function.
    m_bUserTransfer = false;
    m_cancelUserTransfer = nullptr;
}

void CFarrowDoc::OnUploadMarkInfo()
{
    if (m_pAnnotations)
        m_pAnnotations->OnUploadMarkInfo(*this);
}

void CFarrowDoc::OnDownloadMarkInfo()
{
    if (m_pAnnotations)
        m_pAnnotations->OnDownloadMarkInfo(*this);
}

std::string CFarrowDoc::GetMarkInfoUrl() const
{
    // Passes false for beside here; GetMarkInfoUrlFlat passes true.
    return m_pAnnotations ? m_pAnnotations->GetMarkInfoUrl(*this, false) : std::string();
}

std::string CFarrowDoc::GetMarkInfoUrlFlat() const
{
    return m_pAnnotations ? m_pAnnotations->GetMarkInfoUrl(*this, true) : std::string();
}
