#pragma once
// The annotation part of a slide document, given to it as its annotation
// link: the document's marks, ROI, cell marks and navigation overlay are
// filed, found and deleted here; the mark-information file is read when
// the slide opens and written when the document is destroyed (only for a
// slide whose open succeeded and whose file could be read completely);
// and the document's mark commands (save, save as, load from, upload,
// download) run here. The document keeps its functions of the same names
// and forwards them; it never includes this part.

#include "slide/DocumentLinks.h"

class CMarkInfoLink : public IAnnotationLink {
public:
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

    bool SaveMarkInfoTo(CFarrowDoc& doc, const std::string& path) override;
    bool LoadMarkInfo(CFarrowDoc& doc, const std::string& path) override;
    std::string GetLocalMarkInfoPath(CFarrowDoc& doc) override;
    bool OnSaveMarkInfo(CFarrowDoc& doc) override;
    bool OnSaveMarkInfoAs(CFarrowDoc& doc, const std::string& chosenPath) override;
    bool OnLoadMarkInfoFrom(CFarrowDoc& doc, const std::string& chosenPath) override;
    void OnUploadMarkInfo(CFarrowDoc& doc) override;
    void OnDownloadMarkInfo(CFarrowDoc& doc) override;
    std::string GetMarkInfoUrl(const CFarrowDoc& doc, bool beside) const override;
};
