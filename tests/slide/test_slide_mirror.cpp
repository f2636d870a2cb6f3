// How the display switches mirror a slide on the screen: which directions
// each state of the switches mirrors, and points, rectangles, movements
// and stretch sources mirrored inside a frame.

#include "slide/ImageSettings.h"
#include "slide/SlideMirror.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct SwitchCase {
    const char* name;
    bool flip;
    bool upsideDown;
    bool mirrorsX;
    bool mirrorsY;
};

// Flip mirrors top to bottom, 180 degrees both ways; both switches on (a
// mark file may say so) show the slide flipped.
const SwitchCase kSwitches[] = {
    {"upright", false, false, false, false},
    {"flip", true, false, false, true},
    {"180 degrees", false, true, true, true},
    {"both switches", true, true, false, true},
};

TEST(SlideMirror, EachStateOfTheSwitchesMirrorsItsDirections)
{
    for (const SwitchCase& c : kSwitches) {
        SCOPED_TRACE(c.name);
        const SlideMirror m(c.flip, c.upsideDown);
        EXPECT_EQ(m.MirrorsX(), c.mirrorsX);
        EXPECT_EQ(m.MirrorsY(), c.mirrorsY);
        EXPECT_EQ(m.Any(), c.mirrorsX || c.mirrorsY);
        // A document's image settings give the same mirror.
        ImageSettings settings;
        settings.m_bFlip = c.flip;
        settings.m_bUpsideDown = c.upsideDown;
        EXPECT_EQ(settings.Mirror(), m);
    }
    EXPECT_FALSE(SlideMirror().Any());
}

TEST(SlideMirror, PointsAreMirroredInsideTheFrame)
{
    const CRect frame(10, 20, 110, 220);  // L + R = 120, T + B = 240
    const CPoint p(30, 50);
    const struct {
        const char* name;
        SlideMirror mirror;
        CPoint edges;   // L + R - x, T + B - y where mirrored
        CPoint pixels;  // one less
    } cases[] = {
        {"upright", SlideMirror(false, false), {30, 50}, {30, 50}},
        {"flip", SlideMirror(true, false), {30, 190}, {30, 189}},
        {"180 degrees", SlideMirror(false, true), {90, 190}, {89, 189}},
        {"both switches", SlideMirror(true, true), {30, 190}, {30, 189}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mirror.Point(p, frame), c.edges);
        EXPECT_EQ(c.mirror.Point(p, frame, 1), c.pixels);
        // Mirrored again it comes back.
        EXPECT_EQ(c.mirror.Point(c.mirror.Point(p, frame), frame), p);
        EXPECT_EQ(c.mirror.Point(c.mirror.Point(p, frame, 1), frame, 1), p);
    }
    // The pixel form maps the frame's first pixel to its last.
    EXPECT_EQ(SlideMirror(false, true).Point(CPoint(10, 20), frame, 1), CPoint(109, 219));
}

TEST(SlideMirror, RectanglesStayNormalised)
{
    const CRect frame(0, 0, 1000, 800);
    const CRect r(100, 50, 300, 200);
    EXPECT_EQ(SlideMirror(true, false).Rect(r, frame), CRect(100, 600, 300, 750));
    EXPECT_EQ(SlideMirror(false, true).Rect(r, frame), CRect(700, 600, 900, 750));
    EXPECT_EQ(SlideMirror(true, true).Rect(r, frame), CRect(100, 600, 300, 750));
    EXPECT_EQ(SlideMirror().Rect(r, frame), r);
    EXPECT_EQ(SlideMirror(false, true).Rect(r, frame, 1), CRect(699, 599, 899, 749));

    DoubleRect d;
    d.left = 1.5;
    d.right = 4.0;
    d.top = 2.0;
    d.bottom = 3.25;
    const DoubleRect m = SlideMirror(false, true).Rect(d, 0.0, 0.0, 10.0, 8.0);
    EXPECT_DOUBLE_EQ(m.left, 6.0);
    EXPECT_DOUBLE_EQ(m.right, 8.5);
    EXPECT_DOUBLE_EQ(m.top, 4.75);
    EXPECT_DOUBLE_EQ(m.bottom, 6.0);
    EXPECT_EQ(SlideMirror(true, false).Rect(d, 0.0, 0.0, 10.0, 8.0).left, 1.5);
}

TEST(SlideMirror, MovementsTurnRoundAlongTheMirroredDirections)
{
    for (const SwitchCase& c : kSwitches) {
        SCOPED_TRACE(c.name);
        double dx = 3.0, dy = -7.0;
        SlideMirror(c.flip, c.upsideDown).Movement(dx, dy);
        EXPECT_EQ(dx, c.mirrorsX ? -3.0 : 3.0);
        EXPECT_EQ(dy, c.mirrorsY ? 7.0 : -7.0);
    }
}

TEST(SlideMirror, AStretchSourceReadsThePartFromItsFarPixelBackwards)
{
    // The part (2, 3, 4 x 5) of a picture: mirrored, its first pixel read
    // is the part's last one in that direction and the extent is negative,
    // so the pixels read are the same ones in reverse.
    using Source = SlideMirror::Source;
    EXPECT_EQ(SlideMirror().StretchSource(2, 3, 4, 5), (Source{2, 3, 4, 5}));
    EXPECT_EQ(SlideMirror(true, false).StretchSource(2, 3, 4, 5), (Source{2, 7, 4, -5}));
    EXPECT_EQ(SlideMirror(false, true).StretchSource(2, 3, 4, 5), (Source{5, 7, -4, -5}));
    EXPECT_EQ(SlideMirror(true, true).StretchSource(2, 3, 4, 5), (Source{2, 7, 4, -5}));
}

TEST(SlideMirror, ResultsBeyondTheIntRangeStopAtItsEnds)
{
    const CRect frame(0, 0, INT_MAX, INT_MAX);
    const CPoint far = SlideMirror(false, true).Point(CPoint(INT_MIN, INT_MIN), frame);
    EXPECT_EQ(far, CPoint(INT_MAX, INT_MAX));
    const CPoint near = SlideMirror(false, true).Point(CPoint(INT_MAX, INT_MAX), CRect(INT_MIN, INT_MIN, 0, 0));
    EXPECT_EQ(near, CPoint(INT_MIN, INT_MIN));
}

// The directions given outright (the navigation overlay mirrors its
// viewport by the directions whose mirroring changed).
TEST(SlideMirror, DirectionsGivenOutright)
{
    EXPECT_TRUE(SlideMirror::Directions(true, false).MirrorsX());
    EXPECT_FALSE(SlideMirror::Directions(true, false).MirrorsY());
    EXPECT_EQ(SlideMirror::Directions(false, true).Point(CPoint(1, 1), CRect(0, 0, 10, 10)), CPoint(1, 9));
}

}  // namespace
