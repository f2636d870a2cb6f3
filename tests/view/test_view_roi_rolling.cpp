// ROI rolling on its own (CRoiRolling): the serpentine walk over a region
// of interest, with a stand-in view of 600 x 400 level-0 pixels (scale 1)
// that moves over a slide and cannot leave it.

#include "view/RoiRolling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct StandInView {
    CRect slide{0, 0, 3000, 3000};
    CRect visible{500, 500, 1100, 900};
    std::vector<CPoint> steps;
    int lastStep = 1000;  // the view goes away after this many steps
    std::function<void(int)> afterStep;
    CRoiRolling rolling;

    CRoiRolling::Host Host()
    {
        CRoiRolling::Host host;
        host.visible = [this] { return visible; };
        host.step = [this](int dx, int dy) {
            steps.push_back(CPoint(dx, dy));
            if (static_cast<int>(steps.size()) >= lastStep)
                return false;
            // The content moves by (dx, dy): the part shown the other way.
            const int x = std::clamp(visible.left - dx, slide.left, slide.right - visible.Width());
            const int y = std::clamp(visible.top - dy, slide.top, slide.bottom - visible.Height());
            visible = CRect(x, y, x + visible.Width(), y + visible.Height());
            if (afterStep)
                afterStep(static_cast<int>(steps.size()));
            return true;
        };
        return host;
    }
    bool Walk(const CRect& roi)
    {
        rolling.m_bRoiRolling = true;
        return rolling.Walk(roi, Host());
    }
    // The steps as runs of one direction: (direction, count).
    std::vector<std::pair<CPoint, int>> Runs() const
    {
        std::vector<std::pair<CPoint, int>> runs;
        for (const CPoint& s : steps) {
            if (runs.empty() || !(runs.back().first == s))
                runs.push_back({s, 0});
            ++runs.back().second;
        }
        return runs;
    }
};

using Runs = std::vector<std::pair<CPoint, int>>;

TEST(RoiRollingWalk, WalksRightDownLeftDownUntilTheViewsBottomReachesTheRoisBottom)
{
    StandInView view;
    const CRect roi(500, 500, 1500, 1500);
    EXPECT_TRUE(view.Walk(roi));
    // Right to 1500 (1100 + 14 x 30), down by at least a view's height
    // (420), left back to 500, down to the ROI's bottom.
    const Runs expected = {{{-30, 0}, 14}, {{0, -30}, 14}, {{30, 0}, 14}, {{0, -30}, 6}};
    EXPECT_EQ(view.Runs(), expected);
    EXPECT_EQ(view.visible.bottom, 1500);
    EXPECT_FALSE(view.rolling.m_bRoiRolling);
}

TEST(RoiRollingWalk, AnRoiAtTheSlidesBottomEndsWhereTheViewCannotMoveOn)
{
    StandInView view;
    view.slide = CRect(0, 0, 3000, 1200);
    // The view can only go down to the slide's bottom.
    EXPECT_TRUE(view.Walk(CRect(500, 500, 1500, 1200)));
    const Runs expected = {{{-30, 0}, 14}, {{0, -30}, 10}, {{30, 0}, 14}};
    EXPECT_EQ(view.Runs(), expected);
    EXPECT_EQ(view.visible.bottom, 1200);
    EXPECT_FALSE(view.rolling.m_bRoiRolling);
}

TEST(RoiRollingWalk, AViewThatCannotMoveDownEndsTheWalk)
{
    // The ROI reaches below what the view can show: the down step that
    // changes nothing ends the walk rather than sweeping for ever.
    StandInView view;
    view.slide = CRect(0, 0, 3000, 1000);
    EXPECT_TRUE(view.Walk(CRect(500, 500, 1500, 1200)));
    EXPECT_LT(view.steps.size(), 100u);
    EXPECT_EQ(view.visible.bottom, 1000);
    EXPECT_FALSE(view.rolling.m_bRoiRolling);
}

TEST(RoiRollingWalk, GivenAgainDuringAStepItStops)
{
    StandInView view;
    view.afterStep = [&](int n) {
        if (n == 5)
            view.rolling.m_bRoiRolling = false;
    };
    EXPECT_TRUE(view.Walk(CRect(500, 500, 1500, 1500)));
    EXPECT_EQ(view.steps.size(), 5u);
}

TEST(RoiRollingWalk, AViewThatWentAwayDuringAStepEndsTheWalkAtOnce)
{
    StandInView view;
    view.lastStep = 3;
    EXPECT_FALSE(view.Walk(CRect(500, 500, 1500, 1500)));
    EXPECT_EQ(view.steps.size(), 3u);
}

}  // namespace
