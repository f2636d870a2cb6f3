#pragma once
// The annotation part of a slide document: the document's marks, ROI, cell
// marks with their class counts, navigation overlay, the drawing settings
// of new marks and the slide comment. Whoever makes documents (the document
// template) gives each one its own part as its annotation link; the
// document owns it and destroys it with itself, and never includes this
// header.
//
// The part also carries the annotations' side of the document's functions:
// marks are filed, found and deleted here, the mark-information file is
// read when the slide opens and written when the document is destroyed
// (only for a slide whose open succeeded, whose file could be read
// completely and whose annotations changed since; what another writer
// changed in the file meanwhile joins by the three-way merge of
// MarkInfoMerge.h), and the document's mark commands (save, save as, load
// from, upload, download) run here. The document keeps its functions
// of the same names as its face and forwards them.
//
// Code of the annotation subsystem, the views and the tools reach the part
// of a document through AnnotationsOf(doc).

#include "marks/MarkInfoFile.h"
#include "slide/DocumentLinks.h"
#include "slide/FarrowDoc.h"

#include <list>
#include <optional>
#include <string>

class CDrawObj;
class CDrawRect;
class CDrawLogo;
class CCellMarkObj;

// A window that shows the document's cell marks (the cell-mark dialog and
// the cell-mark list) and is refreshed when they change.
class ICellMarkWindow {
public:
    virtual ~ICellMarkWindow() = default;
    virtual void RefreshCellMarks() = 0;
};

class CDocumentAnnotations : public IAnnotationLink {
public:
    CDocumentAnnotations() = default;
    // Deletes every object the part still owns.
    ~CDocumentAnnotations() override;
    CDocumentAnnotations(const CDocumentAnnotations&) = delete;
    CDocumentAnnotations& operator=(const CDocumentAnnotations&) = delete;

    // ---- The document's link ---------------------------------------------
    LoadResult LoadDefaultMarkInfo(CFarrowDoc& doc) override;
    bool SaveMarkInfo(CFarrowDoc& doc) override;
    void DeleteAnnotations(CFarrowDoc& doc) override;
    bool GetNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                               DoubleRect& requested) const override;
    bool GetRoiRect(const CFarrowDoc& doc, CRect& rect) const override;

    void AddMark(CFarrowDoc& doc, CDrawObj* mark) override;
    void RemoveMark(CFarrowDoc& doc, CDrawObj* mark) override;
    void AddCellMark(CFarrowDoc& doc, CCellMarkObj* mark) override;
    void RemoveCellMark(CFarrowDoc& doc, CCellMarkObj* mark) override;
    CDrawObj* HitTestMark(CFarrowDoc& doc, CPoint pt) override;
    void OnDeleteRoi(CFarrowDoc& doc) override;
    void RefreshCellMarkDlg(CFarrowDoc& doc) override;
    void RefreshCellMarkList(CFarrowDoc& doc) override;

    bool SaveMarkInfoTo(CFarrowDoc& doc, const std::string& path) override;
    bool LoadMarkInfo(CFarrowDoc& doc, const std::string& path) override;
    std::string GetLocalMarkInfoPath(CFarrowDoc& doc) override;
    bool OnSaveMarkInfo(CFarrowDoc& doc) override;
    bool OnSaveMarkInfoAs(CFarrowDoc& doc, const std::string& chosenPath) override;
    bool OnLoadMarkInfoFrom(CFarrowDoc& doc, const std::string& chosenPath) override;
    void OnUploadMarkInfo(CFarrowDoc& doc) override;
    void OnDownloadMarkInfo(CFarrowDoc& doc) override;
    std::string GetMarkInfoUrl(const CFarrowDoc& doc, bool beside) const override;

    // Deletes the navigation overlay, the ROI, every mark and every cell
    // mark and clears the pointers, lists and current positions.
    void DeleteObjects();

    // ---- Marks and the ROI -------------------------------------------------
    std::list<CDrawObj*> m_listMarks;                                 // owned
    std::list<CDrawObj*>::iterator m_posCurMark = m_listMarks.end();  // end(): none
    // Set: a new rectangle joins the marks; clear: it becomes the ROI.
    bool m_bMarkMode = true;
    CDrawRect* m_pRoi = nullptr;  // owned

    // ---- Cell marks ----------------------------------------------------------
    std::list<CCellMarkObj*> m_listCellMarks;  // owned
    std::list<CCellMarkObj*>::iterator m_posCurCellMark = m_listCellMarks.end();
    int m_nCellClass = 1;
    int m_hCellIcon = 0;  // resource id of the current cell-class icon
    int m_nCellCounts[5] = {0, 0, 0, 0, 0};
    float m_fCellPercents[5] = {0, 0, 0, 0, 0};
    // The view's cell-mark dialog and list while they are open (not owned).
    ICellMarkWindow* m_pCellMarkDlg = nullptr;
    ICellMarkWindow* m_pCellMarkListDlg = nullptr;
    bool m_bCellMarkDlgOpen = false;

    // ---- The navigation overlay ------------------------------------------------
    CDrawLogo* m_pNavFrame = nullptr;  // owned

    // ---- Drawing settings, comments ---------------------------------------------
    // The cross point until one is placed: just outside the slide's
    // top-left corner (a placed one lies on the slide).
    static constexpr CPoint kUnplacedCross{-10, -10};
    CPoint m_ptCross = kUnplacedCross;
    int m_nMarkShape = 1;
    int m_nMarkWidth = 2;
    DocColor m_crMarkColor = 255;  // red
    DocColor m_crCommentColor = 0;
    DocColor m_crMarkCommentColor = 0;
    DocFont m_fontComment;
    DocFont m_fontMarkComment;
    std::string m_strComment;
    std::string m_strMarkComment;
    // m_strMarkComment was set in Set Property for new marks: Add Mark
    // keeps it, and the next mark drawn takes it.
    bool m_bMarkCommentPending = false;

    // ---- The default mark-information file -----------------------------------
    // What the document last read from or wrote to it.
    markinfo::DefaultFileState m_markFile;
    // The content of the document as last read or saved (markinfo::ContentText).
    std::string m_strSavedContent;
    // Why the last save of the document wrote nothing (markinfo::LastSaveFailure).
    markinfo::SaveFailure m_lastSaveFailure;
    // The content the user chose to close the slide without
    // (markinfo::DropChangesAtClose); none when not.
    std::optional<std::string> m_droppedContent;
};

// The annotation part of doc. A document made without one (a test, a
// tool) is given one on first use; one whose link is of another kind is a
// programming error (std::logic_error).
CDocumentAnnotations& AnnotationsOf(CFarrowDoc& doc);
// The same for reading: a document without a part, or with a link of
// another kind, reads as one without annotations (nothing is made).
const CDocumentAnnotations& AnnotationsOf(const CFarrowDoc& doc);
