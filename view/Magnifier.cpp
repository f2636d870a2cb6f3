#include "view/Magnifier.h"

#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "slide/FarrowDoc.h"
#include "view/FarrowView.h"

#include <QMouseEvent>
#include <QPainter>

CMagnifierWnd::CMagnifierWnd(CFarrowView* view) : QWidget(view), m_pView(view)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CMagnifierWnd::Create()
{
    if (!lumavo::ui::buildDialog(this, lumavo::res::ids::dlg::Magnifier))
        return false;
    setWindowFlags(Qt::Widget);
    // The template fixes a size; the view gives the window a quarter of its
    // client area instead, and again whenever it is resized.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return true;
}

bool CMagnifierWnd::RegionFor(CPoint cursor, CRect& region, CPoint& point) const
{
    const CFarrowView* view = m_pView;
    const CFarrowDoc* doc = view ? view->GetDocument() : nullptr;
    if (!doc || doc->m_dViewScale <= 0)
        return false;
    const double s = 1.0 / doc->m_dViewScale;
    // The pixel under the pointer, as the slide is painted.
    point = doc->ClientToSlidePixel(cursor, view->m_rcImage);
    const int hw = static_cast<int>((width() * s + 1) * 0.5);
    const int hh = static_cast<int>((height() * s + 1) * 0.5);
    region = CRect(point.x - hw / 2, point.y - hh / 2, point.x + hw / 2, point.y + hh / 2);
    return true;
}

void CMagnifierWnd::DrawMagnified(QImage& image, CPoint cursor)
{
    const QSize size = this->size();
    if (image.size() != size)
        image = QImage(size, QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    CFarrowView* view = m_pView;
    CRect region;
    CPoint point;
    if (view && RegionFor(cursor, region, point)) {
        // A plain picture is shown from itself; a slide from its cached tiles.
        const CSize shown(size.width(), size.height());
        if (!view->PaintPictureRegion(painter, region, shown))
            view->PaintTiles(painter, region, CPoint(0, 0), shown, 2);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(10, 10 + painter.fontMetrics().ascent(),
                         QString::asprintf("x: %3.3d, y: %3.3d", point.x, point.y));
    }
    // The cross: four arms of 5 pixels from the centre.
    painter.setPen(palette().color(QPalette::WindowText));
    const int cx = size.width() / 2, cy = size.height() / 2;
    painter.drawLine(cx, cy, cx + 5, cy);
    painter.drawLine(cx, cy, cx - 5, cy);
    painter.drawLine(cx, cy, cx, cy + 5);
    painter.drawLine(cx, cy, cx, cy - 5);
}

void CMagnifierWnd::paintEvent(QPaintEvent*)
{
    if (!m_pView)
        return;
    DrawMagnified(m_buffer, m_pView->LastMousePosition());
    QPainter painter(this);
    painter.drawImage(0, 0, m_buffer);
}

void CMagnifierWnd::mousePressEvent(QMouseEvent* event)
{
    // The window is dragged by its inside; the view does not see the press.
    if (event->button() == Qt::LeftButton)
        m_grab = event->position().toPoint();
    event->accept();
}

void CMagnifierWnd::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_grab.x() >= 0 && parentWidget()) {
        QPoint to = pos() + event->position().toPoint() - m_grab;
        const QRect room = parentWidget()->rect();
        to.setX(std::clamp(to.x(), 0, std::max(0, room.width() - width())));
        to.setY(std::clamp(to.y(), 0, std::max(0, room.height() - height())));
        move(to);
    }
    event->accept();
}

void CMagnifierWnd::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    update();
}
