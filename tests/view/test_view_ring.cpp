// The ring of previous and next views on its own (CViewRing): which
// paints add an entry, the oldest entry dropped from a full ring, and
// stepping back and forward.

#include "view/ViewRing.h"

#include <gtest/gtest.h>

namespace {

const CRect kRegion(100, 100, 900, 700);

CRect Down(int by) { return CRect(kRegion.left, kRegion.top + by, kRegion.right, kRegion.bottom + by); }

TEST(ViewRing, AnEmptyRingStepsNowhere)
{
    CViewRing ring;
    EXPECT_EQ(ring.m_nViewRingIndex, -1);
    EXPECT_FALSE(ring.CanGoPrevious());
    EXPECT_FALSE(ring.CanGoNext());
    EXPECT_FALSE(ring.Previous());
    EXPECT_FALSE(ring.Next());
    EXPECT_EQ(ring.m_nViewRingIndex, -1);
}

TEST(ViewRing, AZoomOfAHundredthOrAMoveDownOf64AddsAnEntry)
{
    const struct {
        const char* name;
        CRect region;
        double scale;
        bool added;
    } paints[] = {
        {"the same view", kRegion, 0.5, false},
        {"a zoom by less than 0.01", kRegion, 0.509, false},
        {"a zoom by 0.01", kRegion, 0.51, true},
        {"a move down by 63 and sideways", CRect(600, 100 + 63, 1400, 700 + 63), 0.5, false},
        {"a move down by 64", Down(64), 0.5, true},
        {"a move up by 64", Down(-64), 0.5, true},
    };
    for (const auto& paint : paints) {
        SCOPED_TRACE(paint.name);
        CViewRing ring;
        ring.Push(kRegion, 0.5);
        ASSERT_EQ(ring.m_nViewRingIndex, 0);
        ring.Push(paint.region, paint.scale);
        EXPECT_EQ(ring.m_nViewRingIndex, paint.added ? 1 : 0);
        EXPECT_EQ(ring.CanGoPrevious(), paint.added);
        if (paint.added) {
            EXPECT_EQ(ring.Region(), paint.region);
            EXPECT_EQ(ring.Scale(), paint.scale);
        }
    }
}

TEST(ViewRing, AFullRingDropsItsOldestEntry)
{
    CViewRing ring;
    for (int i = 0; i < 33; ++i)
        ring.Push(Down(i * 100), 0.5);
    EXPECT_EQ(ring.m_nViewRingIndex, CViewRing::kSize - 1);
    EXPECT_EQ(ring.m_rcViewRing[0], Down(100));
    EXPECT_EQ(ring.Region(), Down(3200));
    EXPECT_FALSE(ring.CanGoNext());
    // Back to the oldest kept entry, and no further.
    int steps = 0;
    while (ring.Previous())
        ++steps;
    EXPECT_EQ(steps, CViewRing::kSize - 1);
    EXPECT_EQ(ring.Region(), Down(100));
}

TEST(ViewRing, TheViewSteppedToAddsNothingAndANewOneDropsTheForwardEntries)
{
    CViewRing ring;
    ring.Push(kRegion, 0.5);
    ring.Push(kRegion, 1.0);
    ring.Push(kRegion, 2.0);

    ASSERT_TRUE(ring.Previous());
    EXPECT_EQ(ring.Scale(), 1.0);
    EXPECT_TRUE(ring.CanGoNext());
    // The paint that shows it adds nothing, even where it shows the part a
    // little off (the overlay places the view on its own pixels).
    ring.Push(Down(10), 1.02);
    EXPECT_EQ(ring.m_nViewRingIndex, 1);
    EXPECT_TRUE(ring.CanGoNext());

    ASSERT_TRUE(ring.Next());
    EXPECT_EQ(ring.Scale(), 2.0);
    EXPECT_FALSE(ring.CanGoNext());
    ring.Push(kRegion, 2.0);

    ASSERT_TRUE(ring.Previous());
    ASSERT_TRUE(ring.Previous());
    EXPECT_EQ(ring.Scale(), 0.5);
    ring.Push(kRegion, 0.5);
    // A new view after going back: the entries after it are gone.
    ring.Push(kRegion, 4.0);
    EXPECT_EQ(ring.m_nViewRingIndex, 1);
    EXPECT_EQ(ring.Scale(), 4.0);
    EXPECT_FALSE(ring.CanGoNext());
    EXPECT_EQ(ring.m_dViewRingScale[2], -1.0);
}

}  // namespace
