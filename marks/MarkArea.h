#pragma once
// Pixel area of a freehand outline.

#include "platform/Geometry.h"

#include <cstdint>

// Writes the integer points strictly between a and b, in order from a, and
// returns their number; -1 (nothing written) when |dx| + |dy| reaches
// capacity. The longer axis steps by one pixel, the other by the ratio of
// the two held in single precision.
int RasterizeSegment(CPoint a, CPoint b, CPoint* out, int capacity);

// Counts the pixels enclosed by the closed outline through points, within
// bounds (normalised; right and bottom are cells too): the outline's cells
// are marked, then each row is scanned from the left, a marked cell
// toggling between outside and inside; an entering boundary cell and the
// cells up to the next boundary cell count, the leaving one does not, and
// a row that ends inside adds nothing for its open gap. 0 for empty bounds,
// fewer than three points, or an outline too long to hold.
//
// Only the marked cells are kept (not a grid over the bounds), so a large
// outline costs time and memory by its length, not by its area; a point
// outside the bounds marks nothing outside them.
//
// cellBudget, when given, is what a caller computing many areas may still
// spend, in boundary cells: an outline that needs more gives 0 (as one too
// long to hold does) and spends nothing; one that fits spends what it needs.
double PolygonPixelArea(const CRect& bounds, const CPoint* points, int count, int64_t* cellBudget = nullptr);
