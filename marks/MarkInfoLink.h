#pragma once
// The annotation link a slide document is given: its mark-information file
// is read when the slide opens and written when the document is destroyed
// (the document writes only for a slide whose open succeeded and whose
// file could be read completely), and its annotations are deleted with it.

#include "slide/DocumentLinks.h"

class CMarkInfoLink : public IAnnotationLink {
public:
    LoadResult LoadDefaultMarkInfo(CFarrowDoc& doc) override;
    bool SaveMarkInfo(CFarrowDoc& doc) override;
    void DeleteAnnotations(CFarrowDoc& doc) override;
    bool GetNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                               DoubleRect& requested) const override;
    bool GetRoiRect(const CFarrowDoc& doc, CRect& rect) const override;
};
