#pragma once
// How a slide's two display switches mirror it on the screen, decided in
// one place: Flip mirrors it top to bottom, 180 degrees in both
// directions. With both switches on (a mark-information file may say so)
// Flip wins, as the painted picture shows it; so the pointer, the marks,
// the navigation overlay and every restored view see the slide as it is
// painted.
//
// A mirror maps points and rectangles inside a frame (the rectangle in
// which the slide is shown, or the slide itself): along a mirrored
// direction x becomes L + R - x. The pixel form (less = 1) gives
// L + R - 1 - x, which mirrors pixels rather than edges.

#include "platform/Geometry.h"
#include "platform/RectFit.h"

#include <algorithm>
#include <climits>
#include <cstdint>

class SlideMirror {
public:
    // No mirroring.
    constexpr SlideMirror() = default;
    // The mirroring of the display switches.
    constexpr SlideMirror(bool flip, bool upsideDown) : m_x(!flip && upsideDown), m_y(flip || upsideDown) {}
    // The mirroring of given directions (left to right, top to bottom).
    static constexpr SlideMirror Directions(bool x, bool y)
    {
        SlideMirror m;
        m.m_x = x;
        m.m_y = y;
        return m;
    }

    constexpr bool MirrorsX() const { return m_x; }
    constexpr bool MirrorsY() const { return m_y; }
    constexpr bool Any() const { return m_x || m_y; }
    friend constexpr bool operator==(const SlideMirror&, const SlideMirror&) = default;

    // A point mirrored inside frame; results beyond the int range stop at
    // its ends.
    constexpr CPoint Point(CPoint p, const CRect& frame, int less = 0) const
    {
        return CPoint(m_x ? Saturated(int64_t{frame.left} + frame.right - less - p.x) : p.x,
                      m_y ? Saturated(int64_t{frame.top} + frame.bottom - less - p.y) : p.y);
    }
    // A rectangle mirrored inside frame, its mirrored edges exchanged so
    // that a normalised rectangle stays normalised.
    constexpr CRect Rect(const CRect& r, const CRect& frame, int less = 0) const
    {
        const CPoint a = Point(r.TopLeft(), frame, less), b = Point(r.BottomRight(), frame, less);
        return CRect(m_x ? b.x : a.x, m_y ? b.y : a.y, m_x ? a.x : b.x, m_y ? a.y : b.y);
    }
    // The same for a rectangle of doubles inside the frame (left, top,
    // right, bottom).
    constexpr DoubleRect Rect(const DoubleRect& r, double left, double top, double right, double bottom) const
    {
        DoubleRect m = r;
        if (m_x) {
            m.left = left + right - r.right;
            m.right = left + right - r.left;
        }
        if (m_y) {
            m.top = top + bottom - r.bottom;
            m.bottom = top + bottom - r.top;
        }
        return m;
    }
    // A movement as it shows on the mirrored screen: it turns round along
    // the mirrored directions.
    constexpr void Movement(double& dx, double& dy) const
    {
        if (m_x)
            dx = -dx;
        if (m_y)
            dy = -dy;
    }

    // The source of a stretch (left, top, width, height, in pixels of a
    // picture) that reads the part (x, y, w, h) mirrored: along a mirrored
    // direction it starts at the part's far pixel and has a negative
    // extent.
    struct Source {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        friend constexpr bool operator==(const Source&, const Source&) = default;
    };
    constexpr Source StretchSource(int x, int y, int w, int h) const
    {
        return Source{m_x ? x + w - 1 : x, m_y ? y + h - 1 : y, m_x ? -w : w, m_y ? -h : h};
    }

private:
    static constexpr int Saturated(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

    bool m_x = false;
    bool m_y = false;
};
