#include "marks/MarkGeometry.h"

#include "marks/MarkView.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>

QColor ToQColor(DocColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

MarkMirror MarkMirror::ForDocument(const CFarrowDoc* doc)
{
    MarkMirror m;
    if (!doc)
        return m;
    const ISlideViewLink* view = doc->GetSlideView();
    if (!view)
        return m;
    m.flip = doc->m_bFlip;
    m.upsideDown = doc->m_bUpsideDown;
    m.image = view->GetImageRect();
    return m;
}

CPoint MarkMirror::Apply(CPoint p, int less) const
{
    if (MirrorsY())
        p.y = image.top + image.bottom - less - p.y;
    if (MirrorsX())
        p.x = image.left + image.right - less - p.x;
    return p;
}

CRect MarkMirror::ApplyRect(const CRect& r, int less) const
{
    CRect m = r;
    if (MirrorsY()) {
        m.top = image.top + image.bottom - less - r.bottom;
        m.bottom = image.top + image.bottom - less - r.top;
    }
    if (MirrorsX()) {
        m.left = image.left + image.right - less - r.right;
        m.right = image.left + image.right - less - r.left;
    }
    return m;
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
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        if (y >= rect.bottom)
            break;
        const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.Width());
        p.drawText(rect.left, y + metrics.ascent(), shown);
        y += metrics.height();
    }
    p.restore();
}
