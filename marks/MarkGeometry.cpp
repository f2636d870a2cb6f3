#include "marks/MarkGeometry.h"

#include "marks/MarkView.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <algorithm>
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

int ClampClient(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kMaxClientCoordinate, kMaxClientCoordinate)); }

CPoint MarkMirror::Apply(CPoint p, int less) const
{
    const int64_t x = p.x, y = p.y;
    return CPoint(ClampClient(MirrorsX() ? int64_t{image.left} + image.right - less - x : x),
                  ClampClient(MirrorsY() ? int64_t{image.top} + image.bottom - less - y : y));
}

CRect MarkMirror::ApplyRect(const CRect& r, int less) const
{
    const CPoint a = Apply(CPoint(r.left, r.top), less), b = Apply(CPoint(r.right, r.bottom), less);
    // The mirrored edges change places, so the rectangle stays normalised.
    return CRect(MirrorsX() ? b.x : a.x, MirrorsY() ? b.y : a.y, MirrorsX() ? a.x : b.x, MirrorsY() ? a.y : b.y);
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
