// The slide view reaches the main window's zoom slider bar only through its
// host: what it reports there, and that a host that has gone is left alone.

#include "ViewTestSupport.h"

#include "view/ViewHost.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace viewtest;
using lumavo::view::IViewHost;
using lumavo::view::IZoomTarget;

namespace {

class RecordingViewHost : public IViewHost {
public:
    void EnableZoomBar() override { ++enables; }
    void SetZoomBarView(int scanMagnification, IZoomTarget* view) override
    {
        bound.emplace_back(scanMagnification, view);
    }
    void SetZoomBarMagnification(double magnification, bool notify) override
    {
        shown.emplace_back(magnification, notify);
    }
    bool SendCommand(int id) override
    {
        routed.push_back(id);
        return false;
    }

    int enables = 0;
    std::vector<int> routed;
    std::vector<std::pair<int, IZoomTarget*>> bound;
    std::vector<std::pair<double, bool>> shown;
};

// A host that is a QObject, as the main frame is.
class ObjectViewHost : public QObject, public RecordingViewHost {};

}  // namespace

TEST(ViewHost, EveryZoomOfTheActiveViewIsShownOnTheHostsBar)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    RecordingViewHost host;
    lone.view.SetHost(&host);
    EXPECT_EQ(lone.view.Host(), &host);

    // While another view is active, the bar is that view's: a zoom of this
    // one (a fit after its window was resized) does not reach it.
    lone.view.OnActivateView(false);
    ASSERT_TRUE(lone.view.SetZoom(0.125, true));
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.125);
    EXPECT_TRUE(host.bound.empty());
    EXPECT_TRUE(host.shown.empty());

    lone.view.OnActivateView(true);
    host.bound.clear();
    host.shown.clear();
    ASSERT_TRUE(lone.view.SetZoom(0.25, true));
    ASSERT_EQ(host.bound.size(), 1u);
    EXPECT_EQ(host.bound[0].first, SmallSlide().options.magnification);
    EXPECT_EQ(host.bound[0].second, static_cast<IZoomTarget*>(&lone.view));
    ASSERT_EQ(host.shown.size(), 1u);
    // Magnification 40 at the scale applied, the pixel size being the usual.
    EXPECT_NEAR(host.shown[0].first, 40.0 * lone.doc.m_dViewScale, 1e-4);
    EXPECT_FALSE(host.shown[0].second);  // the bar only shows it
}

TEST(ViewHost, ActivationEnablesTheBarAndHandsItTheView)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    RecordingViewHost host;
    lone.view.SetHost(&host);

    lone.view.OnActivateView(true);
    EXPECT_EQ(host.enables, 1);
    ASSERT_EQ(host.bound.size(), 1u);
    EXPECT_EQ(host.bound[0].second, static_cast<IZoomTarget*>(&lone.view));
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_NEAR(host.shown[0].first, 40.0 * lone.doc.m_dViewScale, 1e-4);
    EXPECT_TRUE(host.shown[0].second);  // the bar zooms the view to it

    // Deactivation only enables the bar.
    lone.view.OnActivateView(false);
    EXPECT_EQ(host.enables, 2);
    EXPECT_EQ(host.bound.size(), 1u);
    EXPECT_EQ(host.shown.size(), 1u);
}

TEST(ViewHost, AHostThatHasGoneIsLeftAlone)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    auto host = std::make_unique<ObjectViewHost>();
    lone.view.SetHost(host.get());
    EXPECT_EQ(lone.view.Host(), host.get());

    host.reset();
    EXPECT_EQ(lone.view.Host(), nullptr);
    // Zooming and activating still work, without the bar.
    ASSERT_TRUE(lone.view.SetZoom(0.5, true));
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
    lone.view.OnActivateView(true);
}

TEST(ViewHost, WithoutAHostTheViewZoomsAlone)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    EXPECT_EQ(lone.view.Host(), nullptr);
    ASSERT_TRUE(lone.view.SetZoom(0.5, true));
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
}

TEST(ViewHost, CommandsOfTheKeysGoThroughTheHostsRouting)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    RecordingViewHost host;
    lone.view.SetHost(&host);

    // F8 (full screen) is the main window's command: the view hands it on.
    const int command = CFarrowView::KeyCommand(Qt::Key_F8, Qt::NoModifier);
    ASSERT_NE(command, 0);
    EXPECT_FALSE(lone.view.SendCommand(command));  // the host took none
    ASSERT_EQ(host.routed.size(), 1u);
    EXPECT_EQ(host.routed[0], command);

    // Without a host the view runs its own commands itself.
    lone.view.SetHost(nullptr);
    const int scale = CFarrowView::KeyCommand(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(scale, 0);
    EXPECT_TRUE(lone.view.SendCommand(scale));
    EXPECT_EQ(host.routed.size(), 1u);
}
