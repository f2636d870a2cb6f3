#pragma once
// Dialog units, the measure of dialog templates: a horizontal unit is a
// quarter of the dialog font's average character width, a vertical unit an
// eighth of its character height. Conversions round to the nearest pixel,
// halves away from zero, exactly as the templates were laid out.

#include <QFont>
#include <QRect>
#include <QSize>

class QFontMetrics;

namespace lumavo::ui {

// a * b / c rounded to the nearest whole number, halves away from zero, with
// a 64-bit intermediate; 0 when c is 0.
int mulDiv(int a, int b, int c);

struct DialogUnits {
    int baseX = 0;  // average character width in pixels
    int baseY = 0;  // character height in pixels

    // Average width of the 52 letters A-Z a-z, rounded, and the font height.
    static DialogUnits fromMetrics(const QFontMetrics& metrics);
    // Needs a QGuiApplication (font metrics).
    static DialogUnits fromFont(const QFont& font);

    int toPixelsX(int units) const { return mulDiv(units, baseX, 4); }
    int toPixelsY(int units) const { return mulDiv(units, baseY, 8); }
    // x, y, width and height converted one by one, as controls are placed.
    QRect toPixels(const QRect& units) const;
    QSize toPixels(const QSize& units) const;
};

// The font of a template: the face and point size it names. Faces that are
// not installed fall back to a sans-serif face (a serif one for faces that
// name Times).
QFont dialogFont(const QString& faceName, int pointSize);

}  // namespace lumavo::ui
