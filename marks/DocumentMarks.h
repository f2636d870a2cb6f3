#pragma once
// The document services of the annotations: filing, removing and finding
// marks, the ROI and cell marks in a document (the document's AddMark,
// RemoveMark, AddCellMark, RemoveCellMark, HitTestMark and OnDeleteRoi
// reach these through its annotation link), and helpers for that link.

#include "platform/Geometry.h"
#include "platform/RectFit.h"

class CFarrowDoc;
class CDrawObj;
class CCellMarkObj;

namespace annotations {

// With the document's mark mode set the mark joins the mark list and
// becomes the current mark; otherwise a rectangle mark becomes the ROI and
// the previous ROI is deleted.
void AddMark(CFarrowDoc& doc, CDrawObj* mark);
// Deletes the ROI or a mark of the list (the current mark moves to the
// previous one, or the head); every view drops it from its selection.
void RemoveMark(CFarrowDoc& doc, CDrawObj* mark);
void AddCellMark(CFarrowDoc& doc, CCellMarkObj* mark);
void RemoveCellMark(CFarrowDoc& doc, CCellMarkObj* mark);
// The ROI, the navigation overlay or the newest mark under the level-0
// point, as the view shows them; null for none.
CDrawObj* HitTestMark(CFarrowDoc& doc, CPoint pt);
// "Delete ROI": removes the ROI and repaints every view.
void DeleteRoi(CFarrowDoc& doc);

}  // namespace annotations
