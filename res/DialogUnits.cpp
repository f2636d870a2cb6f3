/*
 * Converts dialog-template units to pixels from a font's measures, with mulDiv doing each rounded
 * scaling, and builds the QFont a template names.
 */
#include "res/DialogUnits.h"

#include <QFontMetrics>

#include <cstdint>

namespace lumavo::ui {

int mulDiv(int a, int b, int c)
{
    if (c == 0)
        return 0;
    // Rounds by adding half of |c| to the magnitude before dividing, then restores the sign:
    // mulDiv(1, 6, 4) is (6 + 2) / 4 = 2 and mulDiv(-1, 6, 4) is -2, so 1.5 rounds away from zero.
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c > 0 ? c : -c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

DialogUnits DialogUnits::fromMetrics(const QFontMetrics& metrics)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(alphabet);
    // (w / 26 + 1) / 2 rounds w / 52, the average over the 52 letters: a width of 390 gives 15,
    // then 8.
    return {(width / 26 + 1) / 2, metrics.height()};
}

DialogUnits DialogUnits::fromFont(const QFont& font) { return fromMetrics(QFontMetrics(font)); }

QRect DialogUnits::toPixels(const QRect& units) const
{
    return QRect(toPixelsX(units.x()), toPixelsY(units.y()), toPixelsX(units.width()), toPixelsY(units.height()));
}

QSize DialogUnits::toPixels(const QSize& units) const
{
    return QSize(toPixelsX(units.width()), toPixelsY(units.height()));
}

QFont dialogFont(const QString& faceName, int pointSize)
{
    QFont font(faceName, pointSize);
    font.setStyleHint(faceName.contains(QStringLiteral("Times"), Qt::CaseInsensitive) ? QFont::Serif
                                                                                      : QFont::SansSerif);
    return font;
}

}  // namespace lumavo::ui
