#pragma once
// CMagnifierWnd: the small window in a slide view's top-left corner that
// shows the area around the mouse pointer at twice the view's scale, with a
// cross at its centre and the level-0 coordinates of the magnified point.
// It keeps no state: everything comes from its view at drawing time. It
// draws only tiles already in the cache (the view's PaintTiles with
// multiplier 2, one pyramid level finer included) and loads nothing; a
// plain picture it shows from the picture itself. It is repainted when a
// tile arrives under the part it magnifies.

#include "platform/Geometry.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class CFarrowView;

class CMagnifierWnd final : public QWidget {
    Q_OBJECT
public:
    explicit CMagnifierWnd(CFarrowView* view);
    // Builds the window from its template as a child of the view; false
    // when the template is missing.
    bool Create();

    // The level-0 region shown for the pointer at client point `cursor` of
    // the view, and the magnified point itself. False without a slide.
    bool RegionFor(CPoint cursor, CRect& region, CPoint& point) const;
    // The whole picture for the pointer at `cursor`: background, tiles at
    // twice the scale, the coordinates and the centre cross.
    void DrawMagnified(QImage& image, CPoint cursor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QPointer<CFarrowView> m_pView;
    QImage m_buffer;
    // Dragging by the inside: where the press grabbed the window.
    QPoint m_grab{-1, -1};
};
