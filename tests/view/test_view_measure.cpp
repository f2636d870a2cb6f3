// The measuring line on its own (CMeasure): a press, moves and the
// release, and the length text with its place.

#include "view/Measure.h"

#include <gtest/gtest.h>

namespace {

TEST(Measure, APressStartsTheLineMovesCarryItsEndTheReleaseEndsIt)
{
    CMeasure m;
    // No line being drawn: moves change nothing.
    EXPECT_FALSE(m.MoveTo(CPoint(50, 50), false));
    EXPECT_EQ(m.m_ptMeasureEnd, CPoint(0, 0));

    m.Press(CPoint(100, 200));
    EXPECT_TRUE(m.m_bMeasuring);
    EXPECT_EQ(m.m_ptMeasureStart, CPoint(100, 200));
    EXPECT_EQ(m.m_ptMeasureEnd, CPoint(100, 200));
    EXPECT_TRUE(m.MoveTo(CPoint(150, 200), false));
    EXPECT_TRUE(m.m_bMeasuring);
    EXPECT_TRUE(m.MoveTo(CPoint(200, 200), true));
    EXPECT_FALSE(m.m_bMeasuring);
    EXPECT_EQ(m.m_ptMeasureEnd, CPoint(200, 200));
    // The line stays as released.
    EXPECT_FALSE(m.MoveTo(CPoint(300, 300), false));
    EXPECT_EQ(m.m_ptMeasureStart, CPoint(100, 200));
    EXPECT_EQ(m.m_ptMeasureEnd, CPoint(200, 200));
}

TEST(Measure, TheLengthInMicrometresAtTheViewScale)
{
    const double p = 0.0001f;  // a slide's pixel size, single precision
    const struct {
        CPoint end;
        int magnification;
        double scale;
        const char* text;
    } cases[] = {
        {{100, 0}, 40, 1.0, "25.00 um"},   // 100 pixels at 40x: 0.25 um a pixel
        {{100, 0}, 40, 0.5, "50.00 um"},   // half the scale, twice the length
        {{30, 40}, 40, 1.0, "12.50 um"},   // 50 pixels along the diagonal
        {{0, 0}, 40, 1.0, "0.00 um"},
        {{100, 10}, 20, 1.0, "50.00 um"},  // 100.499 pixels count as 100
        {{100, 15}, 20, 1.0, "50.50 um"},  // 101.12 pixels count as 101
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CMeasure m;
        m.Press(CPoint(0, 0));
        m.MoveTo(c.end, true);
        EXPECT_EQ(m.Text(p, c.magnification, c.scale).toStdString(), c.text);
    }
}

TEST(Measure, TheTextSitsUpAndLeftOfTheLinesMiddle)
{
    CMeasure m;
    m.Press(CPoint(100, 200));
    m.MoveTo(CPoint(301, 401), true);
    EXPECT_EQ(m.TextOrigin(), CPoint(200 - 20, 300 - 20));
    m.Press(CPoint(-5, -5));
    m.MoveTo(CPoint(0, 0), true);
    EXPECT_EQ(m.TextOrigin(), CPoint(-2 - 20, -2 - 20));  // halves toward zero
}

}  // namespace
