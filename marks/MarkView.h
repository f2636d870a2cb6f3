#pragma once
// What the annotation objects need from the slide view that shows them,
// and the drawing context they paint into.
//
// The slide view (CSmartView) implements IMarkView beside the document's
// ISlideViewLink; the marks reach the document's view through
// MarkViewOf(), so a view that is not a mark view is simply not told.

#include "platform/Geometry.h"

#include <QColor>
#include <QPainter>

class CDrawObj;
class CFarrowDoc;

class IMarkView {
public:
    virtual ~IMarkView() = default;

    // The view's document (may be null).
    virtual CFarrowDoc* GetDocument() const = 0;
    // The view's client rectangle, origin (0, 0).
    virtual CRect GetClientRect() const = 0;
    // Repaints (without erasing) the screen area of one object; nothing for
    // a null object.
    virtual void InvalidateMark(CDrawObj* mark) = 0;
    // Drops the object from the view's selection without repainting.
    virtual void RemoveFromSelection(CDrawObj* mark) = 0;
};

// The mark view of a document's slide view, or null when the document has
// no slide view or its view does not show marks.
IMarkView* MarkViewOf(const CFarrowDoc* doc);

// A painter with the text state the marks share between drawings: text is
// drawn in the context's text colour (not the painter's pen), and a
// selected mark's label leaves its line colour set for whatever text is
// drawn after it. Text is always drawn on a transparent background.
struct MarkDC {
    explicit MarkDC(QPainter& p) : painter(p) {}
    QPainter& painter;
    QColor textColor = QColor(0, 0, 0);
};
