#pragma once
// Nearest-neighbour drawing of a CDib, scaled, with mirroring by negative
// sizes. Every path that paints slide pixels should use this one stretch
// so that the same picture gives the same pixels everywhere.

#include "platform/Dib.h"

#include <QPainter>

// Draws the part (sx, sy, sw, sh) of picture into the painter's rectangle
// (dx, dy, dw, dh). Source coordinates count rows from the top of the
// picture. A negative width (height), of either rectangle, runs from its
// x (y) backwards: (w - 1, 0, -w, h) is the picture mirrored left to right.
// Each destination pixel takes the source pixel under its centre; source
// pixels outside the picture leave the destination as it was. 8-bit
// pictures are grey levels. Only the part inside the painter's device is
// computed; the painter draws in device pixels (no transformation).
void StretchDib(QPainter& painter, int dx, int dy, int dw, int dh, const CDib& picture, int sx, int sy, int sw, int sh);
