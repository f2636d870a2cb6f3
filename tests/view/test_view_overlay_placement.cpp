// The navigation overlay's placement on its own (OverlayPlacement): its
// size for a client and an overview, its place in the client, and a
// viewport centre carried over to a new place.

#include "view/OverlayPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(OverlayPlacement, AWideOverviewTakesAQuarterOfTheClientsWidth)
{
    OverlayPlacement p;
    const CRect client(0, 0, 1200, 800);
    ASSERT_TRUE(OverlayPlacement::For(client, 1000, 500, 1000, 500, true, p));
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 150);
    EXPECT_DOUBLE_EQ(p.overviewScale, 1000.0 / 300);
    EXPECT_EQ(p.Position(client), CRect(890, 10, 1190, 160));
}

TEST(OverlayPlacement, AnyOtherOverviewTakesAQuarterOfItsHeight)
{
    const CRect client(0, 0, 1200, 800);
    const struct {
        const char* name;
        int overviewWidth, overviewHeight;
        int width, height;
    } cases[] = {
        {"tall", 500, 1000, 100, 200},
        {"square", 700, 700, 200, 200},
        {"tall, width truncated", 333, 1000, 66, 200},  // 66.6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayPlacement p;
        ASSERT_TRUE(OverlayPlacement::For(client, c.overviewWidth, c.overviewHeight, 40000, 80000, true, p));
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_DOUBLE_EQ(p.overviewScale, 80000.0 / 200);
        EXPECT_EQ(p.Position(client), CRect(1190 - c.width, 10, 1190, 10 + c.height));
    }
}

TEST(OverlayPlacement, TheFirstPlacementRoundsAWideOverviewsHeightANewSizeTruncatesIt)
{
    const CRect client(0, 0, 1200, 800);
    OverlayPlacement first, resized;
    // 300 wide: 505 / (1000 / 300) = 151.5.
    ASSERT_TRUE(OverlayPlacement::For(client, 1000, 505, 1000, 505, true, first));
    ASSERT_TRUE(OverlayPlacement::For(client, 1000, 505, 1000, 505, false, resized));
    EXPECT_EQ(first.height, 152);
    EXPECT_EQ(resized.height, 151);
}

TEST(OverlayPlacement, NoOverviewNoPlacement)
{
    OverlayPlacement p;
    EXPECT_FALSE(OverlayPlacement::For(CRect(0, 0, 800, 600), 0, 100, 10, 10, true, p));
    EXPECT_FALSE(OverlayPlacement::For(CRect(0, 0, 800, 600), 100, 0, 10, 10, true, p));
    // A client not laid out still gives an overlay of a pixel.
    ASSERT_TRUE(OverlayPlacement::For(CRect(), 100, 50, 1000, 500, true, p));
    EXPECT_EQ(p.width, 1);
}

TEST(OverlayPlacement, AViewportCentreKeepsItsPlaceInTheOverlay)
{
    const CRect from(890, 10, 1190, 160), to(740, 10, 990, 135);
    EXPECT_EQ(OverlayPlacement::Follow(1040, 85, from, to), CPoint(865, 73));  // the middle: 72.5 rounds up
    EXPECT_EQ(OverlayPlacement::Follow(890, 10, from, to), CPoint(740, 10));
    EXPECT_EQ(OverlayPlacement::Follow(1190, 160, from, to), CPoint(990, 135));
    // A rectangle of no size counts as one pixel.
    EXPECT_EQ(OverlayPlacement::Follow(5, 5, CRect(5, 5, 5, 5), to), CPoint(740, 10));
}

}  // namespace
