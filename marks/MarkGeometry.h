#pragma once
// Small helpers shared by the annotation objects: conversions of doubles
// to pixels, colours, mirroring for the document's display switches, and
// clipped text.

#include "platform/Geometry.h"
#include "slide/FarrowDoc.h"

#include <QColor>
#include <cstdint>
#include <string>

struct MarkDC;

// TruncToInt and RoundedToInt come with platform/Geometry.h.

// A document colour (red + 256 x green + 65536 x blue) as a Qt colour.
QColor ToQColor(DocColor c);

// Client coordinates of marks are kept within this (either sign): far
// beyond any screen, and every width, sum and mirror of them fits an int.
inline constexpr int kMaxClientCoordinate = 1 << 29;
int ClampClient(int64_t v);

// Mirroring of client coordinates inside the slide view's image rectangle
// (L, T, R, B) for the document's display switches: flip turns y into
// T + B - y; otherwise upside down turns x into L + R - x as well. The
// grips and label of a selected mark use the form one pixel less
// (T + B - 1 - y), which mirrors pixels rather than edges.
struct MarkMirror {
    bool flip = false;
    bool upsideDown = false;  // only looked at while flip is off
    CRect image;              // the view's m_rcImage

    // The document's switches and its slide view's image rectangle; no
    // mirroring without a slide view.
    static MarkMirror ForDocument(const CFarrowDoc* doc);

    bool MirrorsX() const { return !flip && upsideDown; }
    bool MirrorsY() const { return flip || upsideDown; }

    CPoint Point(CPoint p) const { return Apply(p, 0); }
    CPoint PointMinusOne(CPoint p) const { return Apply(p, 1); }
    // A normalised rectangle mirrored with its mirrored edges exchanged, so
    // that it stays normalised. Points and rectangles come back within
    // kMaxClientCoordinate, mirrored or not.
    CRect Rect(const CRect& r) const { return ApplyRect(r, 0); }
    CRect RectMinusOne(const CRect& r) const { return ApplyRect(r, 1); }

private:
    CPoint Apply(CPoint p, int less) const;
    CRect ApplyRect(const CRect& r, int less) const;
};

// Draws text into rect as DrawText with only the end-ellipsis flag does:
// top-left aligned, a line break only at the text's own line ends, each
// line that is too wide cut with "...", everything clipped to rect; in the
// context's text colour and the painter's font, background transparent.
// An empty or inverted rectangle shows nothing.
void DrawTextEndEllipsis(MarkDC& dc, const std::string& text, const CRect& rect);
