#pragma once
// CMeasure: the measuring line of a slide view (tool mode 10). A press
// starts the line at a client point, moves carry its end along while the
// button is held, the release ends it; then its length shows beside it in
// micrometres.

#include "platform/Geometry.h"

#include <QString>

class CMeasure {
public:
    // The button pressed at a client point: a new line from there.
    void Press(CPoint point);
    // The pointer at point while measuring (released: the button came up
    // there); false, with nothing changed, when no line is being drawn.
    bool MoveTo(CPoint point, bool released);
    // The length, "%.2f um": the line's length in client pixels, rounded,
    // at the view scale of a slide with that pixel size and scan
    // magnification.
    QString Text(double pixelSize, int magnification, double scale) const;
    // Where the text's top-left corner goes: 20 pixels up and left of the
    // line's middle.
    CPoint TextOrigin() const;

    CPoint m_ptMeasureStart{0, 0};
    CPoint m_ptMeasureEnd{0, 0};
    bool m_bMeasuring = false;  // the button is held: the line shows without its length
};
