#pragma once
// Small helpers shared by the annotation objects: conversions of doubles
// to pixels, colours, mirroring for the document's display switches, and
// clipped text.

#include "platform/Geometry.h"
#include "slide/FarrowDoc.h"
#include "slide/SlideMirror.h"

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
// for the document's display switches (SlideMirror). The grips and label
// of a selected mark use the pixel form (T + B - 1 - y), which mirrors
// pixels rather than edges. Points and rectangles come back within
// kMaxClientCoordinate, mirrored or not.
struct MarkMirror {
    SlideMirror mirror;
    CRect image;  // the view's m_rcImage

    // The document's switches and its slide view's image rectangle; no
    // mirroring without a slide view.
    static MarkMirror ForDocument(const CFarrowDoc* doc);

    bool MirrorsX() const { return mirror.MirrorsX(); }
    bool MirrorsY() const { return mirror.MirrorsY(); }

    CPoint Point(CPoint p) const { return Clamped(mirror.Point(p, image)); }
    CPoint PointMinusOne(CPoint p) const { return Clamped(mirror.Point(p, image, 1)); }
    // A normalised rectangle stays normalised.
    CRect Rect(const CRect& r) const { return Clamped(mirror.Rect(r, image)); }
    CRect RectMinusOne(const CRect& r) const { return Clamped(mirror.Rect(r, image, 1)); }

private:
    static CPoint Clamped(CPoint p) { return CPoint(ClampClient(p.x), ClampClient(p.y)); }
    static CRect Clamped(const CRect& r)
    {
        return CRect(ClampClient(r.left), ClampClient(r.top), ClampClient(r.right), ClampClient(r.bottom));
    }
};

// Draws text into rect as DrawText with only the end-ellipsis flag does:
// top-left aligned, a line break only at the text's own line ends, each
// line that is too wide cut with "...", everything clipped to rect; in the
// context's text colour and the painter's font, background transparent.
// An empty or inverted rectangle shows nothing.
void DrawTextEndEllipsis(MarkDC& dc, const std::string& text, const CRect& rect);
