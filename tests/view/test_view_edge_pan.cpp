// Edge panning on its own (CEdgePan): the eight zones of a client area
// with their directions and cursors, and a scroll that pans while the
// button is held in its zone.

#include "ViewTestSupport.h"

#include "res/ResourceIds.h"
#include "view/EdgePan.h"

#include <gtest/gtest.h>

#include <vector>

using namespace viewtest;

namespace {

namespace cur = lumavo::res::ids::cur;

TEST(EdgePan, EightZonesAlongTheEdgesOfTheClient)
{
    // 800 high: 64 deep (an eighth would be 100).
    const CRect client(0, 0, 1000, 800);
    const struct {
        CPoint point;
        int zone, dx, dy, cursor;
    } cases[] = {
        {{0, 400}, 0, 1, 0, cur::EdgeLeft},          {{63, 63}, 1, 1, 1, cur::EdgeTopLeft},
        {{500, 0}, 2, 0, 1, cur::EdgeTop},           {{999, 0}, 3, -1, 1, cur::EdgeTopRight},
        {{936, 400}, 4, -1, 0, cur::EdgeRight},      {{999, 799}, 5, -1, -1, cur::EdgeBottomRight},
        {{500, 736}, 6, 0, -1, cur::EdgeBottom},     {{0, 799}, 7, 1, -1, cur::EdgeBottomLeft},
        {{64, 400}, -1, 0, 0, 0},                    {{500, 64}, -1, 0, 0, 0},
        {{935, 735}, -1, 0, 0, 0},                   {{1000, 400}, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.point.x << ", " << c.point.y << ")");
        int dx = 9, dy = 9;
        EXPECT_EQ(CEdgePan::ZoneAt(client, c.point, dx, dy), c.zone);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
        EXPECT_EQ(CEdgePan::ZoneCursor(c.zone), c.cursor);
    }
    // 400 high: 50 deep.
    EXPECT_EQ(CEdgePan::ZoneRect(CRect(0, 0, 1000, 400), 0), CRect(0, 50, 50, 350));
    EXPECT_EQ(CEdgePan::ZoneRect(client, 5), CRect(936, 736, 1000, 800));
    EXPECT_TRUE(CEdgePan::ZoneRect(client, 8).IsRectEmpty());
}

// A view stand-in: a 1000 x 800 client, the pointer and button as the
// test sets them, the steps panned and the scroll's end counted.
struct Scroller {
    CRect client{0, 0, 1000, 800};
    CPoint pointer{10, 10};
    bool held = true;
    std::vector<CPoint> steps;
    int stopped = 0;
    CEdgePan pan{CEdgePan::Host{[this] { return client; }, [this] { return pointer; }, [this] { return held; },
                                [this](int dx, int dy) { steps.push_back(CPoint(dx, dy)); }, [this] { ++stopped; }}};
};

TEST(EdgePan, AScrollPansAtOnceAndOnWhileTheButtonIsHeldInTheZone)
{
    Scroller s;
    s.pan.Start(1, s.pointer, 1, 1);
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_TRUE(s.pan.Scrolling());
    ASSERT_TRUE(WaitFor([&] { return s.steps.size() >= 4; }, 2000));
    for (const CPoint& step : s.steps)
        EXPECT_EQ(step, CPoint(1, 1));
    EXPECT_EQ(s.stopped, 0);

    // The pointer leaves the zone: the next step ends the scroll.
    s.pointer = CPoint(500, 400);
    ASSERT_TRUE(WaitFor([&] { return !s.pan.Scrolling(); }, 2000));
    EXPECT_EQ(s.stopped, 1);
    const size_t panned = s.steps.size();
    WaitFor([] { return false; }, 3 * CEdgePan::kIntervalMs);
    EXPECT_EQ(s.steps.size(), panned);
}

TEST(EdgePan, ReleasingTheButtonEndsTheScroll)
{
    Scroller s;
    s.pointer = CPoint(500, 790);
    s.pan.Start(6, s.pointer, 0, -1);
    EXPECT_EQ(s.steps.size(), 1u);
    s.held = false;
    ASSERT_TRUE(WaitFor([&] { return !s.pan.Scrolling(); }, 2000));
    EXPECT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.stopped, 1);
}

TEST(EdgePan, AStartOutsideItsZoneOrAStopPansNoMore)
{
    Scroller s;
    s.pointer = CPoint(10, 400);
    s.pan.Start(4, s.pointer, -1, 0);  // the right zone, the point on the left
    EXPECT_FALSE(s.pan.Scrolling());
    EXPECT_TRUE(s.steps.empty());
    s.pan.Start(0, s.pointer, 1, 0);
    EXPECT_TRUE(s.pan.Scrolling());
    s.pan.Stop();
    EXPECT_FALSE(s.pan.Scrolling());
    WaitFor([] { return false; }, 3 * CEdgePan::kIntervalMs);
    EXPECT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.stopped, 0);
}

}  // namespace
