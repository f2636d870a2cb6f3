#pragma once
// The document's side of its annotations: the document services that file,
// remove and find marks (CFarrowDoc::AddMark, RemoveMark, AddCellMark,
// RemoveCellMark, HitTestMark, OnDeleteRoi are defined with the marks),
// and helpers for the annotation link the document is given.

#include "platform/Geometry.h"
#include "platform/RectFit.h"

class CFarrowDoc;

// Deletes the navigation overlay, the ROI, every mark and every cell mark
// of the document and clears its pointers, lists and current positions.
void DeleteDocumentAnnotations(CFarrowDoc& doc);

// The navigation overlay's position rectangle, viewport and requested
// viewport; false when the document has none.
bool GetDocumentNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                                   DoubleRect& requested);
