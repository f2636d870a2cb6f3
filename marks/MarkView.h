#pragma once
// What the annotation objects need from the slide view that shows them,
// and the drawing context they paint into.
//
// The slide view (CSmartView) implements IMarkView on the same object it
// attaches to its document as ISlideViewLink (CFarrowDoc::AttachView): the
// marks and the document's mark services reach the view through
// MarkViewOf(), which looks for IMarkView on that object. A view attached
// without it gets whole repaints instead of mark repaints, and is never
// asked to drop a deleted mark from a selection.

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
