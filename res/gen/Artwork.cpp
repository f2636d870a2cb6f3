/*
 * Turns a design name into a transparent ARGB image. Most designs are lambdas that paint in a 16 x
 * 16 design space, which drawArtwork centres and scales to the requested size. Names of the form
 * "kind:arg" fall back to parameterised arrows and lettered circles, and "text:" names become
 * blocky pixel digits at device scale. Shared helpers (pens, glyph filling, magnifier, hand,
 * crosshair, badge) are reused by several designs, and two designs reuse others through a mirror
 * transform. The Bitmap kind accepts only the key-help picture besides text designs, and Cursor
 * images get a post-pass that paints white pixels around dark opaque ones.
 */
#include "Artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace lumavo::resgen {
namespace {

// Shared palette; several designs derive rim shades from these colours with darker().
const QColor kInk(40, 40, 40);
const QColor kBlue(37, 99, 200);
const QColor kSky(170, 210, 240);
const QColor kGreen(34, 150, 60);
const QColor kRed(210, 40, 40);
const QColor kYellow(240, 190, 40);
const QColor kGrey(120, 120, 120);
const QColor kSkin(250, 222, 185);

// Pixel fonts, one string per row, '#' for a set pixel. Drawn without
// antialiasing so small texts stay sharp and do not depend on installed fonts.
const std::map<QChar, std::array<const char*, 5>> kFont3x5 = {
    {u'0', {"###", "#.#", "#.#", "#.#", "###"}}, {u'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {u'2', {"###", "..#", "###", "#..", "###"}}, {u'3', {"###", "..#", "###", "..#", "###"}},
    {u'4', {"#.#", "#.#", "###", "..#", "..#"}}, {u'5', {"###", "#..", "###", "..#", "###"}},
    {u'6', {"###", "#..", "###", "#.#", "###"}}, {u'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {u'8', {"###", "#.#", "###", "#.#", "###"}}, {u'9', {"###", "#.#", "###", "..#", "###"}},
    {u'x', {"...", "#.#", ".#.", "#.#", "..."}},
};
// Holds only the letters A to E, used for cell classes, plus '?' and 'i', used by help and about;
// any other letter draws nothing.
const std::map<QChar, std::array<const char*, 7>> kFont5x7 = {
    {u'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {u'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {u'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {u'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {u'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {u'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {u'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
};

// Fills the set pixels of `rows` as cells of cw x ch starting at `origin`.
// The cells are merged into one outline first, so scaled glyphs show no
// seams between their pixels.
template <size_t N>
void drawGlyph(QPainter& p, const std::array<const char*, N>& rows, QPointF origin, double cw, double ch,
               const QColor& color)
{
    // Rows are scanned up to their terminating null, so each row may have its own length; a 3x5
    // glyph with cw 1 and ch 2 covers 3 x 10 units.
    QPainterPath path;
    for (size_t r = 0; r < N; ++r)
        for (int c = 0; rows[r][c] != '\0'; ++c)
            if (rows[r][c] == '#')
                path.addRect(QRectF(origin.x() + c * cw, origin.y() + r * ch, cw, ch));
    // simplified() merges the touching squares into one outline, and fillPath uses no pen, so only
    // the fill is drawn.
    p.fillPath(path.simplified(), color);
}

// One 5x7 letter centred on `centre` in design units, `cell` units a pixel.
void drawLetter(QPainter& p, QChar letter, QPointF centre, double cell, const QColor& color)
{
    // A letter missing from kFont5x7 is skipped silently, so the caller's circle is left without a
    // letter.
    const auto it = kFont5x7.find(letter);
    if (it == kFont5x7.end())
        return;
    // The 5 x 7 block is shifted back by half its size so it centres on `centre`; with cell 1.25
    // at (8, 8) the glyph spans (4.875, 3.625) to (11.125, 12.375).
    drawGlyph(p, it->second, centre - QPointF(2.5 * cell, 3.5 * cell), cell, cell, color);
}

// A magnification label such as "10x" in device pixels: 3x5 digits drawn
// twice as tall, centred in the image.
bool drawMagnificationText(QImage& img, const QString& text)
{
    // Every character is checked before any painting, so an unknown one leaves the image untouched
    // and drawArtwork returns a null image.
    for (QChar c : text)
        if (!kFont3x5.count(c))
            return false;
    // Each glyph is 3 pixels wide with a 1 pixel gap, minus the gap after the last glyph: "10x"
    // gives 3 * 4 - 1 = 11.
    const int width = text.size() * 4 - 1;
    // 5 rows, each 2 pixels tall.
    const int height = 10;
    // This painter gets no antialiasing hint, so the unit squares stay crisp.
    QPainter p(&img);
    // Integer division centres the block; "10x" on a 16 x 16 image starts at (2, 3).
    int x = (img.width() - width) / 2;
    const int y = (img.height() - height) / 2;
    for (QChar c : text) {
        // x then advances by the 4-pixel glyph pitch.
        drawGlyph(p, kFont3x5.at(c), QPointF(x, y), 1, 2, kBlue);
        x += 4;
    }
    return true;
}

// Round caps and joins for every outline built through this helper.
QPen pen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

QPolygonF poly(std::initializer_list<QPointF> pts) { return QPolygonF(QList<QPointF>(pts)); }

// Mirrors the design space left to right for the rest of the painter's life.
void mirror(QPainter& p)
{
    // Together these map x to 16 - x, reflecting about the vertical middle of the design space;
    // with no save/restore the flip stays for all later drawing on this painter.
    p.translate(16, 0);
    p.scale(-1, 1);
}

// A fat arrow from the centre towards the right, turned by `degrees`
// (clockwise, 0 = right, 90 = down).
void fatArrow(QPainter& p, double degrees, const QColor& fill, const QColor& outline)
{
    // save/restore keeps the rotation local, so later drawing on the same painter is unaffected.
    p.save();
    // Rotating between two translations turns the arrow about the design centre (8, 8) instead of
    // the origin.
    p.translate(8, 8);
    p.rotate(degrees);
    p.translate(-8, -8);
    p.setPen(pen(outline, 0.8));
    p.setBrush(fill);
    // Unrotated shape: a shaft from x 2 to 8.5 and a head whose tip reaches x 14.5 on the centre
    // line.
    p.drawPolygon(poly({{2, 6.5}, {8.5, 6.5}, {8.5, 3}, {14.5, 8}, {8.5, 13}, {8.5, 9.5}, {2, 9.5}}));
    p.restore();
}

double directionAngle(const QString& dir, bool* ok)
{
    // Angles follow the painter's y-down axis, so a positive rotation turns clockwise on screen;
    // "up" and "down" are aliases of "top" and "bottom".
    static const std::map<QString, double> angles = {
        {"right", 0},      {"bottom-right", 45}, {"bottom", 90},     {"bottom-left", 135}, {"left", 180},
        {"top-left", 225}, {"top", 270},         {"top-right", 315}, {"up", 270},          {"down", 90},
    };
    const auto it = angles.find(dir);
    *ok = it != angles.end();
    // An unknown name yields 0 with *ok set to false, so callers must check ok.
    return *ok ? it->second : 0;
}

void magnifierGlass(QPainter& p, QPointF centre, double radius, const QColor& lens)
{
    p.setPen(pen(kInk, 2.4));
    // The handle runs along the 45-degree diagonal from 0.72 * sqrt(2) r to 2.1 times that from
    // the centre; with r 4.6 at (6.5, 6.5) it goes from about (9.81, 9.81) to (13.46, 13.46).
    const QPointF d(radius * 0.72, radius * 0.72);
    p.drawLine(centre + d, centre + d * 2.1);
    // The lens is drawn after the handle, so it sits on top of the handle's inner end.
    p.setPen(pen(kInk, 1.3));
    p.setBrush(lens);
    p.drawEllipse(centre, radius, radius);
}

void fourWayArrows(QPainter& p, const QColor& color)
{
    // Shafts first, then the four heads at the ends.
    p.setPen(pen(color, 1.2));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
    // With no pen, the head tips at 0.5 and 15.5 stay inside the design square.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(poly({{8, 0.5}, {10.5, 3.5}, {5.5, 3.5}}));
    p.drawPolygon(poly({{8, 15.5}, {10.5, 12.5}, {5.5, 12.5}}));
    p.drawPolygon(poly({{0.5, 8}, {3.5, 5.5}, {3.5, 10.5}}));
    p.drawPolygon(poly({{15.5, 8}, {12.5, 5.5}, {12.5, 10.5}}));
}

void hand(QPainter& p, const QColor& fill)
{
    // Palm, four fingers of staggered heights and a thumb are united and simplified into one path,
    // so a single outline is stroked with no lines where the parts overlap.
    QPainterPath path;
    path.addRoundedRect(QRectF(3.5, 7, 9.5, 8), 2.5, 2.5);
    for (const QRectF& finger :
         {QRectF(3.5, 3.5, 2.2, 6), QRectF(5.9, 1.5, 2.2, 8), QRectF(8.3, 2, 2.2, 8), QRectF(10.7, 3.5, 2.2, 6)})
        path.addRoundedRect(finger, 1.1, 1.1);
    QPainterPath thumb;
    thumb.addPolygon(poly({{1, 8.5}, {2.4, 7.6}, {5, 10.5}, {4, 12.5}}));
    path = path.united(thumb).simplified();
    p.setPen(pen(kInk, 0.8));
    p.setBrush(fill);
    p.drawPath(path);
}

void arrowPointer(QPainter& p, QPointF tip)
{
    p.save();
    // The polygon is defined with its tip at the origin; the translation moves that tip to `tip`.
    p.translate(tip);
    p.setPen(pen(kInk, 0.8));
    p.setBrush(Qt::white);
    p.drawPolygon(poly({{0, 0}, {0, 11.5}, {3, 8.7}, {5.3, 13.2}, {7.1, 12.3}, {4.9, 7.9}, {8.8, 7.9}}));
    p.restore();
}

void layers(QPainter& p)
{
    p.setPen(pen(kInk, 0.7));
    const QColor fills[] = {QColor(150, 190, 230), QColor(190, 215, 240), QColor(225, 238, 250)};
    for (int i = 0; i < 3; ++i) {
        // The layers step up by 3.2 units from the bottom (y 14, 10.8, 7.6) and are drawn bottom
        // first, so each lighter layer overlaps the one below it.
        const double y = 14 - i * 3.2;
        p.setBrush(fills[i]);
        p.drawPolygon(poly({{0.8, y}, {3.8, y - 2.6}, {10.8, y - 2.6}, {7.8, y}}));
    }
}

void upArrow(QPainter& p, const QColor& color)
{
    p.setPen(pen(kInk, 0.6));
    p.setBrush(color);
    // The arrow fills the right strip from x 10.2 to 15.8, with its tip at y 1 and the shaft end
    // at y 14, beside the layers.
    p.drawPolygon(poly({{13, 1}, {15.8, 5}, {14, 5}, {14, 14}, {12, 14}, {12, 5}, {10.2, 5}}));
}

void crosshair(QPainter& p, double gap)
{
    p.setPen(pen(kInk, 1.0));
    // Each arm stops `gap` units from the centre; a gap of 0 gives an unbroken cross.
    p.drawLine(QPointF(8, 1), QPointF(8, 8 - gap));
    p.drawLine(QPointF(8, 8 + gap), QPointF(8, 15));
    p.drawLine(QPointF(1, 8), QPointF(8 - gap, 8));
    p.drawLine(QPointF(8 + gap, 8), QPointF(15, 8));
}

void badge(QPainter& p, const QColor& color, bool plus)
{
    p.setPen(pen(kInk, 0.6));
    p.setBrush(color);
    // A radius-3 disc in the lower-right corner; the white minus stroke is always drawn, and
    // `plus` adds the vertical stroke.
    p.drawEllipse(QPointF(12.5, 12.5), 3, 3);
    p.setPen(pen(Qt::white, 1.0));
    p.drawLine(QPointF(11, 12.5), QPointF(14, 12.5));
    if (plus)
        p.drawLine(QPointF(12.5, 11), QPointF(12.5, 14));
}

void circleWithLetter(QPainter& p, const QColor& fill, QChar letter)
{
    // The rim is the fill darkened with darker(150), so every fill colour gets a matching outline.
    p.setPen(pen(fill.darker(150), 0.8));
    p.setBrush(fill);
    p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
    drawLetter(p, letter, QPointF(8, 8), 1.25, Qt::white);
}

void keyHelpPicture(QPainter& p, QSize size)
{
    // Unlike the designs, this works in device pixels with no 16-unit scaling; every length
    // derives from key = width / 6.
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(36, 74, 140));
    g.setColorAt(1, QColor(120, 170, 220));
    p.fillRect(QRect(QPoint(0, 0), size), g);
    p.setPen(pen(QColor(20, 40, 80), 1));
    const double key = size.width() / 6.0;
    // Three rows of keycaps, then the arrow-key cluster.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            p.setBrush(QColor(235, 240, 248));
            // Five caps per row starting at 0.5 key, each 0.85 key wide, on a 1.1 key row pitch
            // beginning 40 pixels down.
            p.drawRoundedRect(QRectF(key * 0.5 + col * key, 40 + row * key * 1.1, key * 0.85, key * 0.85), 5, 5);
        }
    // The cluster starts one empty row below the three key rows, because it uses 4 pitches instead
    // of 3.
    const double top = 40 + 4 * key * 1.1;
    // Grid positions: one cap in column 2 on top, then columns 1, 2 and 3 below it, on a 1.05 key
    // row pitch.
    const QPointF cluster[] = {{2, 0}, {1, 1}, {2, 1}, {3, 1}};
    for (const QPointF& c : cluster) {
        const QRectF cap(key * 0.5 + c.x() * key, top + c.y() * key * 1.05, key * 0.85, key * 0.85);
        p.setBrush(QColor(235, 240, 248));
        p.drawRoundedRect(cap, 5, 5);
    }
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    // h sets the triangle size; the base triangle points along +x, so rotations of 270, 180, 90
    // and 0 give up, left, down and right.
    const double h = key * 0.2;
    auto tri = [&](QPointF c, double deg) {
        p.save();
        p.translate(c);
        p.rotate(deg);
        p.drawPolygon(poly({{h, 0}, {-h, -h}, {-h, h}}));
        p.restore();
    };
    // Centre of a column-0 cap; adding n keys moves it to column n. With width 120, key is 20, cx
    // is 18.5 and the up triangle sits at (58.5, 136.5).
    const double cx = key * 0.5 + key * 0.425;
    tri(QPointF(cx + 2 * key, top + key * 0.425), 270);
    tri(QPointF(cx + 1 * key, top + key * 1.05 + key * 0.425), 180);
    tri(QPointF(cx + 2 * key, top + key * 1.05 + key * 0.425), 90);
    tri(QPointF(cx + 3 * key, top + key * 1.05 + key * 0.425), 0);
}

using Painter = std::function<void(QPainter&)>;

// Designs drawn in a 16 x 16 design space.
const std::map<QString, Painter>& designs()
{
    // Built once on the first call. Each lambda expects the painter already mapped to the 16 x 16
    // space by drawArtwork. "blank" paints nothing but still counts as a known design, so it
    // yields a transparent image instead of a failure.
    static const std::map<QString, Painter> table = {
        {"blank", [](QPainter&) {}},
        {"open",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.8));
             // Back of the folder in darker yellow, then the front flap drawn over it; the flap
             // reaches x 16, the edge of the design space.
             p.setBrush(kYellow.darker(115));
             p.drawPolygon(poly({{1, 3.5}, {6, 3.5}, {7.2, 5}, {14, 5}, {14, 14}, {1, 14}}));
             p.setBrush(kYellow);
             p.drawPolygon(poly({{1, 14}, {3.8, 7.5}, {16, 7.5}, {14, 14}}));
         }},
        {"open-remote",
         [](QPainter& p) {
             p.setPen(pen(kBlue, 1.0));
             p.setBrush(kSky);
             p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
             p.setBrush(Qt::NoBrush);
             // A narrow ellipse and three horizontal lines over the sky-coloured disc form the
             // meridian and latitude lines.
             p.drawEllipse(QPointF(8, 8), 3, 6.5);
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
             p.drawLine(QPointF(2.6, 4.8), QPointF(13.4, 4.8));
             p.drawLine(QPointF(2.6, 11.2), QPointF(13.4, 11.2));
         }},
        {"extract-region",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 0.9, Qt::DashLine));
             p.drawRect(QRectF(1, 1, 8, 8));
             p.setPen(pen(kBlue, 0.9));
             p.setBrush(kSky);
             p.drawRect(QRectF(8, 8, 7, 7));
             p.setPen(pen(kRed, 1.3));
             // The arrow runs from the dashed source square into the filled target, and the two
             // short strokes at (10, 10) form its head.
             p.drawLine(QPointF(4, 4), QPointF(10, 10));
             p.drawLine(QPointF(10, 10), QPointF(10, 7));
             p.drawLine(QPointF(10, 10), QPointF(7, 10));
         }},
        {"snapshot",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.8));
             p.setBrush(QColor(90, 90, 90));
             p.drawRect(QRectF(5, 2.5, 5, 2.5));
             p.drawRoundedRect(QRectF(1, 4.5, 14, 9.5), 1.5, 1.5);
             p.setPen(pen(Qt::white, 1.0));
             p.setBrush(kSky);
             p.drawEllipse(QPointF(8, 9.25), 3.2, 3.2);
         }},
        {"magnifier", [](QPainter& p) { magnifierGlass(p, QPointF(6.5, 6.5), 4.6, kSky); }},
        {"zoom",
         [](QPainter& p) {
             magnifierGlass(p, QPointF(6.5, 6.5), 4.6, kSky);
             p.setPen(pen(kInk, 1.3));
             p.drawLine(QPointF(4.3, 6.5), QPointF(8.7, 6.5));
             p.drawLine(QPointF(6.5, 4.3), QPointF(6.5, 8.7));
         }},
        {"navigation",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.8));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(1, 2, 14, 12));
             p.setPen(pen(kBlue, 0.8));
             p.setBrush(kSky);
             p.drawRect(QRectF(8, 3, 6, 5));
             p.setPen(pen(kRed, 0.8));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(9.8, 4.4, 2.4, 2));
         }},
        {"move-panel", [](QPainter& p) { fourWayArrows(p, kBlue); }},
        {"comment",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.8));
             p.setBrush(Qt::white);
             QPainterPath bubble;
             bubble.addRoundedRect(QRectF(1.5, 2, 13, 9), 2, 2);
             QPainterPath tail;
             tail.addPolygon(poly({{4, 10.5}, {4, 14.5}, {8, 10.5}}));
             p.drawPath(bubble.united(tail).simplified());
             p.setPen(pen(kGrey, 0.9));
             p.drawLine(QPointF(4, 5), QPointF(12, 5));
             p.drawLine(QPointF(4, 8), QPointF(10, 8));
         }},
        {"full-screen",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.8));
             p.setBrush(kSky);
             p.drawRect(QRectF(3.5, 4, 9, 8));
             p.setPen(pen(kBlue, 1.3));
             for (const auto& [x, y, dx, dy] :
                  {std::array<double, 4>{1, 1, 1, 1}, {15, 1, -1, 1}, {1, 15, 1, -1}, {15, 15, -1, -1}}) {
                 // Each tuple holds a corner and the signs that point inward; for (15, 1, -1, 1)
                 // the bracket runs left to x 12 and down to y 4.
                 p.drawLine(QPointF(x, y), QPointF(x + 3 * dx, y));
                 p.drawLine(QPointF(x, y), QPointF(x, y + 3 * dy));
             }
         }},
        {"previous-mark",
         [](QPainter& p) {
             p.setPen(pen(kRed, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(10.5, 8), 4.3, 3.5);
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             // A triangle at the left edge points left, away from the red ring.
             p.drawPolygon(poly({{0.5, 8}, {5, 3.5}, {5, 12.5}}));
         }},
        {"next-mark",
         [](QPainter& p) {
             // Reuses the previous-mark lambda under the mirror. The lookup runs only when this
             // lambda is called, which is after the table's initialisation has finished.
             mirror(p);
             designs().at("previous-mark")(p);
         }},
        {"previous-view",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.7));
             p.setBrush(kBlue);
             p.drawPolygon(poly({{1, 8}, {7, 2.5}, {7, 5.5}, {15, 5.5}, {15, 10.5}, {7, 10.5}, {7, 13.5}}));
         }},
        {"next-view",
         [](QPainter& p) {
             // Same mirroring reuse as next-mark, applied to previous-view.
             mirror(p);
             designs().at("previous-view")(p);
         }},
        {"upper-level",
         [](QPainter& p) {
             layers(p);
             upArrow(p, kGreen);
         }},
        {"lower-level",
         [](QPainter& p) {
             layers(p);
             // The layers are drawn before the flip so they keep their place; the flip maps y to
             // 15 - y, so the red arrow points down with its tip at y 14.
             p.translate(0, 15);
             p.scale(1, -1);
             upArrow(p, kRed);
         }},
        {"draw-roi",
         [](QPainter& p) {
             p.setPen(QPen(kGreen, 1.2, Qt::DashLine));
             p.drawRect(QRectF(2, 3, 12, 10));
             // Solid square handles centred on the four corners of the dashed frame.
             for (const QPointF& c : {QPointF(2, 3), QPointF(14, 3), QPointF(2, 13), QPointF(14, 13)})
                 p.fillRect(QRectF(c - QPointF(1.2, 1.2), QSizeF(2.4, 2.4)), kGreen.darker(130));
         }},
        {"draw-mark",
         [](QPainter& p) {
             p.setPen(pen(kRed, 1.5));
             p.drawEllipse(QRectF(1.5, 2.5, 12, 8));
             p.setPen(pen(kInk, 1.6));
             p.drawLine(QPointF(9.5, 14.5), QPointF(15, 9));
         }},
        {"anomaly-mark",
         [](QPainter& p) {
             // Three cubic segments form an irregular closed outline that ends back at its start,
             // (3, 8).
             QPainterPath blob(QPointF(3, 8));
             blob.cubicTo(QPointF(2, 2), QPointF(9, 0.5), QPointF(12, 4));
             blob.cubicTo(QPointF(16, 8), QPointF(13, 14), QPointF(8, 13));
             blob.cubicTo(QPointF(5, 12.5), QPointF(6, 10), QPointF(3, 8));
             p.setPen(pen(kRed, 1.4));
             p.drawPath(blob);
         }},
        {"select", [](QPainter& p) { arrowPointer(p, QPointF(4, 1.5)); }},
        {"pan", [](QPainter& p) { hand(p, kSkin); }},
        {"roi-rolling",
         [](QPainter& p) {
             p.setPen(QPen(kGrey, 0.8, Qt::DashLine));
             p.drawRect(QRectF(1, 1, 14, 14));
             p.setPen(pen(kBlue, 1.4));
             p.drawPolyline(poly({{3, 4}, {13, 4}, {13, 8}, {3, 8}, {3, 12}, {11, 12}}));
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             p.drawPolygon(poly({{14, 12}, {10.5, 9.8}, {10.5, 14.2}}));
         }},
        {"record",
         [](QPainter& p) {
             p.setPen(pen(kRed.darker(140), 0.8));
             p.setBrush(kRed);
             p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
         }},
        {"cross-mark",
         [](QPainter& p) {
             p.setPen(pen(kGreen, 1.6));
             p.drawLine(QPointF(8, 1), QPointF(8, 15));
             p.drawLine(QPointF(1, 8), QPointF(15, 8));
         }},
        {"compare",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.8));
             p.setBrush(kSky);
             p.drawRect(QRectF(0.8, 3, 5.8, 10));
             p.drawRect(QRectF(9.4, 3, 5.8, 10));
             p.setPen(pen(kBlue, 1.0));
             p.drawLine(QPointF(7.2, 6.8), QPointF(8.8, 6.8));
             p.drawLine(QPointF(7.2, 9.2), QPointF(8.8, 9.2));
         }},
        {"cell-mark",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.6));
             p.setBrush(kRed);
             p.drawEllipse(QPointF(4.8, 5), 2.6, 2.6);
             p.setBrush(kGreen);
             p.drawEllipse(QPointF(11.2, 6), 2.6, 2.6);
             p.setBrush(kBlue);
             p.drawEllipse(QPointF(7.5, 11.5), 2.6, 2.6);
         }},
        {"measure",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.7));
             p.setBrush(kYellow);
             p.drawPolygon(poly({{1, 11}, {11, 1}, {15, 5}, {5, 15}}));
             // Ticks sit along one edge of the ruler at (3, 9), (5, 7), (7, 5) and (9, 3); odd t
             // gets the short 1.2 tick and even t the long 2.2 one.
             for (int t = 1; t <= 4; ++t) {
                 const QPointF a(1 + 2 * t, 11 - 2 * t);
                 const double len = (t % 2) ? 1.2 : 2.2;
                 p.drawLine(a, a + QPointF(len, len));
             }
         }},
        {"image-setting",
         [](QPainter& p) {
             p.setPen(pen(kInk, 1.0));
             for (double y : {4.0, 8.0, 12.0})
                 p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
             p.setPen(pen(kInk, 0.6));
             p.setBrush(kBlue);
             const double knobs[] = {4, 10, 7};
             for (int i = 0; i < 3; ++i)
                 p.drawRect(QRectF(knobs[i], 2.2 + 4 * i, 2.6, 3.6));
         }},
        {"help", [](QPainter& p) { circleWithLetter(p, kBlue, u'?'); }},
        {"about", [](QPainter& p) { circleWithLetter(p, kBlue, u'i'); }},
        {"fit",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.8));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(1, 1, 14, 14));
             p.setBrush(kSky);
             p.drawRect(QRectF(5, 5, 6, 6));
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             // Four triangles with their points at the inner corners of the frame.
             p.drawPolygon(poly({{2, 2}, {5, 2.8}, {2.8, 5}}));
             p.drawPolygon(poly({{14, 2}, {11, 2.8}, {13.2, 5}}));
             p.drawPolygon(poly({{2, 14}, {5, 13.2}, {2.8, 11}}));
             p.drawPolygon(poly({{14, 14}, {11, 13.2}, {13.2, 11}}));
         }},
        // Cursors
        {"move", [](QPainter& p) { fourWayArrows(p, kInk); }},
        {"size-horizontal",
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawPolygon(
                 poly({{1, 8}, {5, 4.5}, {5, 7}, {11, 7}, {11, 4.5}, {15, 8}, {11, 11.5}, {11, 9}, {5, 9}, {5, 11.5}}));
         }},
        {"zoom-in",
         [](QPainter& p) {
             // Same as the zoom button, but with a white lens and a slightly smaller glass.
             magnifierGlass(p, QPointF(6, 6), 4.4, Qt::white);
             p.setPen(pen(kInk, 1.2));
             p.drawLine(QPointF(4, 6), QPointF(8, 6));
             p.drawLine(QPointF(6, 4), QPointF(6, 8));
         }},
        {"zoom-out",
         [](QPainter& p) {
             magnifierGlass(p, QPointF(6, 6), 4.4, Qt::white);
             p.setPen(pen(kInk, 1.2));
             p.drawLine(QPointF(4, 6), QPointF(8, 6));
         }},
        {"select-cursor", [](QPainter& p) { arrowPointer(p, QPointF(2, 1)); }},
        {"hand", [](QPainter& p) { hand(p, Qt::white); }},
        {"crosshair",
         [](QPainter& p) {
             // An unbroken cross with a small ring at its centre.
             crosshair(p, 0);
             p.setPen(pen(kInk, 0.8));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(8, 8), 2, 2);
         }},
        {"cell-add",
         [](QPainter& p) {
             // The gap leaves the centre open; the green badge carries a plus.
             crosshair(p, 1.5);
             badge(p, kGreen, true);
         }},
        {"cell-delete",
         [](QPainter& p) {
             crosshair(p, 1.5);
             badge(p, kRed, false);
         }},
        // Icons
        {"application",
         [](QPainter& p) {
             p.setPen(pen(kBlue, 0.7));
             p.setBrush(QColor(225, 240, 250));
             p.drawRoundedRect(QRectF(0.5, 3.5, 15, 7.5), 1, 1);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(0.5, 3.5, 3.5, 7.5));
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(225, 120, 170));
             p.drawEllipse(QRectF(6, 4.8, 7, 5));
             // Semi-transparent white (alpha 120) lens, so the pink shape shows through the glass.
             magnifierGlass(p, QPointF(10.5, 10.5), 2.8, QColor(255, 255, 255, 120));
         }},
        {"document",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.7));
             p.setBrush(Qt::white);
             p.drawPolygon(poly({{3, 1}, {10, 1}, {13, 4}, {13, 15}, {3, 15}}));
             // The folded corner is outlined over the page polygon.
             p.drawPolyline(poly({{10, 1}, {10, 4}, {13, 4}}));
             p.setPen(pen(kBlue, 0.6));
             p.setBrush(kSky);
             p.drawRect(QRectF(4.5, 7, 7, 3.5));
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(225, 120, 170));
             p.drawEllipse(QPointF(8.5, 8.75), 1.8, 1.2);
         }},
        {"shape-circle",
         [](QPainter& p) {
             p.setPen(pen(kRed, 1.4));
             p.drawEllipse(QPointF(8, 8), 6, 6);
         }},
        {"shape-rectangle",
         [](QPainter& p) {
             p.setPen(pen(kRed, 1.4));
             p.drawRect(QRectF(2, 3.5, 12, 9));
         }},
        {"shape-ellipse",
         [](QPainter& p) {
             p.setPen(pen(kRed, 1.4));
             p.drawEllipse(QRectF(1.5, 4, 13, 8));
         }},
        {"shape-line",
         [](QPainter& p) {
             p.setPen(pen(kRed, 1.4));
             p.drawLine(QPointF(2, 14), QPointF(13, 3));
             p.setPen(Qt::NoPen);
             p.setBrush(kRed);
             p.drawPolygon(poly({{14.5, 1.5}, {13.5, 6.5}, {9.5, 2.5}}));
         }},
        {"clear",
         [](QPainter& p) {
             p.setPen(pen(kRed, 2.2));
             p.drawLine(QPointF(4, 4), QPointF(12, 12));
             p.drawLine(QPointF(12, 4), QPointF(4, 12));
         }},
        {"stop",
         [](QPainter& p) {
             p.setPen(pen(kInk, 0.6));
             p.setBrush(QColor(60, 60, 60));
             p.drawRect(QRectF(3.5, 3.5, 9, 9));
         }},
        {"play",
         [](QPainter& p) {
             p.setPen(pen(kGreen.darker(140), 0.6));
             p.setBrush(kGreen);
             p.drawPolygon(poly({{4, 2.5}, {13.5, 8}, {4, 13.5}}));
         }},
    };
    return table;
}

// Each letter here also has a 5x7 glyph, so every accepted cell class draws its letter.
const std::map<QChar, QColor> kCellClassColours = {
    {u'A', QColor(210, 40, 40)},  {u'B', QColor(34, 150, 60)},  {u'C', QColor(37, 99, 200)},
    {u'D', QColor(230, 130, 20)}, {u'E', QColor(140, 60, 180)},
};

// Paints a parameterised design ("edge:left", "arrow:up", "cell:A").
bool drawParameterised(QPainter& p, const QString& kind, const QString& arg)
{
    // Edge arrows are dark with a white outline and plain arrows are blue with a dark outline; an
    // unknown direction paints nothing and returns false.
    if (kind == "edge" || kind == "arrow") {
        bool ok = false;
        const double angle = directionAngle(arg, &ok);
        if (ok)
            fatArrow(p, angle, kind == "edge" ? QColor(kInk) : kBlue, kind == "edge" ? Qt::white : kInk);
        return ok;
    }
    // The argument must be exactly one character that has a colour: "cell:A" works, "cell:AB" and
    // "cell:F" fail.
    if (kind == "cell" && arg.size() == 1 && kCellClassColours.count(arg[0])) {
        circleWithLetter(p, kCellClassColours.at(arg[0]), arg[0]);
        return true;
    }
    return false;
}

// Gives every opaque shape a one-pixel white rim.
void addHalo(QImage& img)
{
    // Neighbours are read from an unchanged copy, so pixels turned white in this pass never seed
    // more rim and the rim stays one pixel wide.
    const QImage src = img.copy();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Only pixels with alpha below 128 can become rim.
            if (qAlpha(src.pixel(x, y)) >= 128)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // A pixel qualifies when any of its eight in-bounds neighbours is opaque
                    // (alpha 128 or more) and dark (grey below 128); light-coloured shapes get no
                    // rim.
                    near = nx >= 0 && ny >= 0 && nx < img.width() && ny < img.height() &&
                           qAlpha(src.pixel(nx, ny)) >= 128 && qGray(src.pixel(nx, ny)) < 128;
                }
            // Rim pixels are written as fully opaque white.
            if (near)
                img.setPixel(x, y, qRgba(255, 255, 255, 255));
        }
}

}  // namespace

QImage drawArtwork(const QString& design, QSize size, ArtKind kind)
{
    // ARGB32 is filled transparent so unpainted areas stay see-through.
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Text designs are handled before the kind check, so any kind, bitmaps included, may name a
    // "text:" design; they skip the 16-unit scaling and the cursor halo.
    if (design.startsWith("text:"))
        return drawMagnificationText(img, design.mid(5)) ? img : QImage();
    if (kind == ArtKind::Bitmap) {
        // Bitmaps accept only key-help; any other name returns a null image, which writePicture
        // reports as an unknown design.
        if (design != "key-help")
            return QImage();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        keyHelpPicture(p, size);
        return img;
    }
    {
        // The painter lives in this block, so painting ends before addHalo reads and writes
        // pixels.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Designs live in a 16 x 16 square, centred and scaled to the image.
        const double scale = std::min(size.width(), size.height()) / 16.0;
        p.translate((size.width() - 16 * scale) / 2, (size.height() - 16 * scale) / 2);
        p.scale(scale, scale);
        const auto it = designs().find(design);
        if (it != designs().end()) {
            it->second(p);
        } else {
            // A name missing from the table is split at the first colon. A name with no colon, or
            // one that drawParameterised rejects, discards the partly painted image and returns
            // null.
            const int colon = design.indexOf(':');
            if (colon < 0 || !drawParameterised(p, design.left(colon), design.mid(colon + 1)))
                return QImage();
        }
    }
    // Only cursors get the rim.
    if (kind == ArtKind::Cursor)
        addHalo(img);
    return img;
}

}  // namespace lumavo::resgen
