/*
 * Implements the shared helpers: unpacking document colours, building a mirror from the document's
 * view, clamping client coordinates, and drawing elided multi-line text inside a saved and
 * restored painter state, so its clip, pen and background mode never outlast the call.
 */
#include "marks/MarkGeometry.h"

#include "marks/MarkView.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

// The low byte is red, the next green and the third blue; any higher byte is ignored.
QColor ToQColor(DocColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

MarkMirror MarkMirror::ForDocument(const CFarrowDoc* doc)
{
    MarkMirror m;
    // Without a document or a slide view, the default-constructed mirror is returned.
    if (!doc)
        return m;
    const ISlideViewLink* view = doc->GetSlideView();
    if (!view)
        return m;
    m.mirror = doc->Mirror();
    m.image = view->GetImageRect();
    return m;
}

int ClampClient(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, -kMaxClientCoordinate, kMaxClientCoordinate));
}

void DrawTextEndEllipsis(MarkDC& dc, const std::string& text, const CRect& rect)
{
    if (rect.IsRectEmpty() || text.empty())
        return;
    QPainter& p = dc.painter;
    p.save();
    p.setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), Qt::IntersectClip);
    p.setPen(dc.textColor);
    p.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(p.font());
    // CR LF, LF and a lone CR all end a line.
    QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    int y = rect.top;
    // Each line moves y down by the font height; a line starting at or below rect.bottom is
    // skipped, and the clip cuts off a partly visible last line.
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        if (y >= rect.bottom)
            break;
        const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.Width());
        p.drawText(rect.left, y + metrics.ascent(), shown);
        y += metrics.height();
    }
    p.restore();
}
