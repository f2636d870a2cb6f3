// Size, zoom and pan of the slide view: the zoom bounds, the navigation
// overlay's place, panning, the previous/next view ring and the zoom
// slider bar.

#include "ViewTestSupport.h"

#include "app/SmallControls.h"
#include "app/ZoomSliderBar.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "res/ResourceIds.h"
#include "view/ViewGlobals.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <cmath>

using namespace viewtest;

namespace {

// ---- Zoom bounds -----------------------------------------------------------------------

struct ZoomBound {
    const char* name;
    double requested;  // negative: the fit
    double expected;   // negative: the fit
};

class ZoomBoundsTest : public ::testing::TestWithParam<ZoomBound> {};

// A 40x slide of pixel size 0.0001: scales from min(fit, 0.025) to 2.5,
// both carrying the single-precision pixel size.
TEST_P(ZoomBoundsTest, ClampedToShownMagnificationsOneToHundred)
{
    const ZoomBound c = GetParam();
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    const double fit = lone.view.FitScale();
    ASSERT_GT(fit, 0.025);
    lone.view.SetZoom(c.requested, false);
    // The bounds carry the single-precision pixel size.
    const double expected = c.expected < 0 ? fit : c.expected;
    EXPECT_NEAR(lone.doc.m_dViewScale, expected, 1e-6) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZoomBoundsTest,
    ::testing::Values(ZoomBound{"fit", -1.0, -1.0}, ZoomBound{"within", 1.0, 1.0}, ZoomBound{"upper", 5.0, 2.5},
                      ZoomBound{"just above the upper", 2.6, 2.5}, ZoomBound{"lower", 0.001, 0.025},
                      ZoomBound{"zero", 0.0, 0.025}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(ZoomBounds, TheExactBoundsCarryTheSinglePrecisionPixelSize)
{
    LoneView lone(SmallSlide().path, 800, 600);
    const double p = 0.0001f;
    EXPECT_EQ(lone.view.MaxZoom(), p * 1000000.0 / 40);
    EXPECT_EQ(lone.view.MinZoom(), p * 10000.0 / 40);
}

TEST(ZoomBounds, AFitBelowTheLowerBoundIsTheLowestScale)
{
    LoneView lone(SmallSlide().path, 60, 40);
    const double fit = lone.view.FitScale();
    ASSERT_LT(fit, 0.025);
    lone.view.SetZoom(0.0001, false);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, fit);
}

TEST(ZoomBounds, AFitAboveTheUpperBoundGivesTheUpperBound)
{
    // A 4 x 3 picture (magnification 1) fits at 200 in an 800 x 600 view.
    LoneView lone(SamplePicture(4, 3), 800, 600);
    ASSERT_TRUE(lone.opened);
    ASSERT_GT(lone.view.FitScale(), 100.0);
    lone.view.SetZoom(-1, false);
    EXPECT_EQ(lone.doc.m_dViewScale, lone.view.MaxZoom());
    EXPECT_NEAR(lone.doc.m_dViewScale, 100.0, 1e-5);
}

TEST(ZoomBounds, CompareModeIgnoresTinyChangesUnlessForced)
{
    LoneView lone(SmallSlide().path, 800, 600);
    lone.view.SetZoom(0.5, false);
    g_bCompareMode = true;
    lone.view.SetZoom(0.5004, false);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
    lone.view.SetZoom(0.5004, true);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5004);
    g_bCompareMode = false;
    lone.view.SetZoom(0.5008, false);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5008);
}

TEST(ZoomBounds, TheLevelFollowsTheScale)
{
    LoneView lone(SmallSlide().path, 800, 600);
    for (const auto& [scale, level] : {std::pair{2.0, 0}, std::pair{0.5, 1}, std::pair{0.3, 1}, std::pair{0.26, 2},
                                       std::pair{0.1, 3}}) {
        lone.view.SetZoom(scale, true);
        EXPECT_EQ(lone.doc.m_nCurLevel, level) << scale;
    }
}

// ---- Overlay and image placement --------------------------------------------------------

TEST(Placement, TheOverlaySitsTopRightAtAQuarterOfTheClient)
{
    LoneView lone(SamplePicture(1000, 500), 1200, 800);
    ASSERT_TRUE(lone.opened);
    ASSERT_NE(AnnotationsOf(lone.doc).m_pNavFrame, nullptr);
    EXPECT_EQ(AnnotationsOf(lone.doc).m_pNavFrame->m_rcMark, CRect(890, 10, 1190, 160));
    EXPECT_DOUBLE_EQ(lone.doc.m_dOverviewScale, 1000.0 / 300.0);
    EXPECT_EQ(lone.doc.m_pSlideView, static_cast<ISlideViewLink*>(&lone.view));

    // A new size re-places it; the part shown keeps its centre.
    const CRect before = lone.doc.m_rcViewPos;
    lone.view.resize(1000, 700);
    lone.view.OnSize();  // a hidden widget hears of its size only once shown
    EXPECT_EQ(AnnotationsOf(lone.doc).m_pNavFrame->m_rcMark.right, 990);
    EXPECT_EQ(AnnotationsOf(lone.doc).m_pNavFrame->m_rcMark.Width(), 250);
    const CRect after = lone.doc.m_rcViewPos;
    EXPECT_NEAR((after.left + after.right) / 2.0, (before.left + before.right) / 2.0, 4.0);
}

TEST(Placement, AnImageSmallerThanTheViewIsCentred)
{
    // A picture (magnification 1) is shown at scale 1 at least (in the
    // single precision of its pixel size).
    LoneView lone(SamplePicture(400, 200), 1200, 800);
    lone.view.SetZoom(0.5, true);
    EXPECT_EQ(lone.doc.m_dViewScale, lone.view.MinZoom());
    EXPECT_NEAR(lone.doc.m_dViewScale, 1.0, 1e-6);
    const CRect image = lone.view.m_rcImage;
    EXPECT_NEAR(image.left, 400, 1);
    EXPECT_NEAR(image.top, 300, 1);
    EXPECT_NEAR(image.right, 800, 1);
    EXPECT_NEAR(image.bottom, 500, 1);
    EXPECT_EQ(lone.doc.m_rcViewPos, CRect(0, 0, 400, 200));
}

TEST(Pan, APictureSmallerThanTheViewDoesNotMove)
{
    LoneView lone(SamplePicture(300, 200), 1200, 800);
    lone.view.SetZoom(1.0, true);
    const CRect before = lone.doc.m_rcViewPos;
    const DoubleRect viewport = AnnotationsOf(lone.doc).m_pNavFrame->m_drcViewport;
    lone.view.PanBy(-50, -50);
    EXPECT_EQ(lone.doc.m_rcViewPos, before);
    EXPECT_EQ(AnnotationsOf(lone.doc).m_pNavFrame->m_drcViewport, viewport);
}

TEST(Pan, APictureWiderThanTheViewPansSideways)
{
    LoneView lone(SamplePicture(3000, 200), 1200, 800);
    lone.view.SetZoom(1.0, true);
    const CRect before = lone.doc.m_rcViewPos;
    ASSERT_EQ(before.Width(), 1200);
    lone.view.PanBy(-100, 0);  // the content moves left: the part shown moves right
    EXPECT_EQ(lone.doc.m_rcViewPos.left, before.left + 100);
    lone.view.PanBy(100, 0);
    EXPECT_EQ(lone.doc.m_rcViewPos.left, before.left);
}

TEST(Pan, CenterOnBringsAPointToTheMiddle)
{
    LoneView lone(SmallSlide().path, 800, 600);
    lone.view.SetZoom(1.0, true);
    lone.view.CenterOn(1000, 900);
    const CRect shown = lone.doc.m_rcViewPos;
    EXPECT_NEAR((shown.left + shown.right) / 2.0, 1000, 2.0);
    EXPECT_NEAR((shown.top + shown.bottom) / 2.0, 900, 2.0);
}

// ---- The ring of previous and next views --------------------------------------------------

class RingTest : public ::testing::Test {
protected:
    void Push(const CRect& region, double scale)
    {
        lone.doc.m_rcViewPos = region;
        lone.doc.m_dViewScale = scale;
        lone.view.PushViewHistory(&lone.doc);
    }
    LoneView lone{SmallSlide().path, 800, 600};
};

TEST_F(RingTest, EntriesAreAddedForAZoomOrAVerticalMoveOf64)
{
    const CRect r(100, 100, 900, 700);
    Push(r, 0.5);
    EXPECT_EQ(lone.view.m_nViewRingIndex, 0);
    Push(r, 1.0);
    EXPECT_EQ(lone.view.m_nViewRingIndex, 1);
    Push(CRect(r.left + 500, r.top + 63, r.right + 500, r.bottom + 63), 1.005);
    EXPECT_EQ(lone.view.m_nViewRingIndex, 1);
    Push(CRect(r.left, r.top + 64, r.right, r.bottom + 64), 1.0);
    EXPECT_EQ(lone.view.m_nViewRingIndex, 2);
    EXPECT_EQ(lone.view.m_rcViewRing[2].top, 164);
}

TEST_F(RingTest, TheThirtyThirdEntryDropsTheOldest)
{
    for (int i = 0; i < 33; ++i)
        Push(CRect(0, i * 100, 800, i * 100 + 600), 0.5);
    EXPECT_EQ(lone.view.m_nViewRingIndex, 31);
    EXPECT_EQ(lone.view.m_rcViewRing[0].top, 100);
    EXPECT_EQ(lone.view.m_rcViewRing[31].top, 3200);
    EXPECT_FALSE(lone.view.CanGoNext());
}

TEST_F(RingTest, PreviousAndNextRestoreTheViewAndANewEntryDropsTheForwardOnes)
{
    CFarrowView& view = lone.view;
    view.SetZoom(0.5, true);
    view.RenderToImage();
    view.SetZoom(1.0, true);
    view.RenderToImage();
    ASSERT_EQ(view.m_nViewRingIndex, 1);
    EXPECT_TRUE(view.CanGoPrevious());
    EXPECT_FALSE(view.CanGoNext());

    view.OnViewPreviousView();
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.5);
    EXPECT_EQ(view.m_nViewRingIndex, 0);
    EXPECT_TRUE(view.CanGoNext());
    view.RenderToImage();  // the restored view adds nothing
    EXPECT_EQ(view.m_nViewRingIndex, 0);
    EXPECT_TRUE(view.CanGoNext());

    view.OnViewNextView();
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 1.0);
    view.RenderToImage();
    view.OnViewPreviousView();
    view.RenderToImage();
    view.SetZoom(2.0, true);
    view.RenderToImage();
    EXPECT_EQ(view.m_nViewRingIndex, 1);
    EXPECT_DOUBLE_EQ(view.m_dViewRingScale[1], 2.0);
    EXPECT_FALSE(view.CanGoNext());
}

// Compare mode ignores tiny zooms; a view shown again is still painted at
// the pyramid level of its own scale.
TEST_F(RingTest, InCompareModeARestoredViewIsPaintedAtTheLevelOfItsScale)
{
    CFarrowView& view = lone.view;
    view.SetZoom(0.1, true);
    view.RenderToImage();
    view.SetZoom(1.0, true);
    view.RenderToImage();
    ASSERT_EQ(lone.doc.m_nCurLevel, 0);
    g_bCompareMode = true;
    view.OnViewPreviousView();
    g_bCompareMode = false;
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 0.1);
    EXPECT_EQ(lone.doc.m_nCurLevel, 3);
}

// A view shown again, by Previous View or from the History, is framed in
// the overlay as a zoom to its scale followed by a move to its place would
// frame it: the frame takes the new scale where it is, then moves, so that
// it keeps its size on the way (a frame whose rounded size changes by one
// pixel keeps the old size).
TEST(RingFrame, ARestoredViewIsFramedAsAZoomToItsScaleAndAMoveToItsPlace)
{
    const struct {
        double from, to;  // the scale of the view restored and the one shown before the restore
        int panX, panY;   // a pan between the two
    } walks[] = {
        {0.5, 1.0, 0, 0}, {1.0, 0.5, 0, 0}, {0.3, 0.7, 37, -91}, {0.7, 0.3, -53, 77}, {0.45, 1.35, 211, 143},
        {1.35, 0.45, -17, 29}, {0.21, 0.63, 5, 300},
    };
    const struct {
        const char* how;
        std::function<void(LoneView&)> restore;
    } ways[] = {
        {"Previous View", [](LoneView& lone) { lone.view.OnViewPreviousView(); }},
        {"History", [](LoneView& lone) { lone.view.RestoreOperation(lone.doc.m_arrOperations[0]); }},
    };
    for (const auto& way : ways) {
        for (const auto& walk : walks) {
            SCOPED_TRACE(std::string(way.how) + " " + std::to_string(walk.from) + " -> " + std::to_string(walk.to));
            LoneView restored(SmallSlide().path, 800, 600), zoomed(SmallSlide().path, 800, 600);
            ASSERT_TRUE(restored.opened && zoomed.opened);
            for (LoneView* lone : {&restored, &zoomed}) {
                lone->doc.m_bRecording = true;
                lone->view.SetZoom(walk.from, true);
                lone->view.RenderToImage();
                lone->view.SetZoom(walk.to, true);
                lone->view.PanBy(walk.panX, walk.panY);
                lone->view.RenderToImage();
                ASSERT_EQ(lone->view.m_nViewRingIndex, 1);
                ASSERT_EQ(lone->doc.m_nOperationIndex, 1);
            }
            way.restore(restored);
            ASSERT_NEAR(restored.doc.m_dViewScale, walk.from, 1e-6);
            const CDrawLogo* shown = AnnotationsOf(restored.doc).m_pNavFrame;
            CDrawLogo* frame = AnnotationsOf(zoomed.doc).m_pNavFrame;
            ASSERT_TRUE(shown && frame);
            zoomed.view.SetZoom(restored.doc.m_dViewScale, false);
            const DoubleRect& v = shown->m_drcViewport;
            frame->SetViewportCenter((v.left + v.right) / 2, (v.top + v.bottom) / 2, &zoomed.view);
            EXPECT_EQ(shown->m_rcViewport, frame->m_rcViewport);
        }
    }
}

TEST_F(RingTest, ARestoredViewOfTheWholeSlideSmallerThanTheWindowComesBackCentred)
{
    CFarrowView& view = lone.view;
    CFarrowDoc& doc = lone.doc;
    doc.m_bRecording = true;
    const double fit = view.FitScale();
    view.SetZoom(fit, true);
    view.RenderToImage();
    view.SetZoom(fit / 4, true);
    view.RenderToImage();
    const CRect small = view.m_rcImage;
    const CRect client = view.GetClientRect();
    ASSERT_EQ(doc.m_rcViewPos, CRect(0, 0, doc.m_nImageWidth, doc.m_nImageHeight));
    ASSERT_LT(small.Width(), client.Width() / 2);
    ASSERT_NEAR(small.left - client.left, client.right - small.right, 2);
    ASSERT_GE(doc.m_nOperationIndex, 1);
    const OperationRecord smallRecord = doc.m_arrOperations[1];

    const struct {
        const char* how;
        std::function<void()> restore;
    } ways[] = {
        {"Previous View", [&] { view.OnViewPreviousView(); }},
        {"History", [&] { view.RestoreOperation(smallRecord); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        view.SetZoom(fit, true);
        view.RenderToImage();
        way.restore();
        view.RenderToImage();
        // The whole slide again, in the middle of the window, not pushed
        // into a corner with the overlay's viewport outside the slide.
        EXPECT_EQ(doc.m_rcViewPos, CRect(0, 0, doc.m_nImageWidth, doc.m_nImageHeight));
        EXPECT_NEAR(view.m_rcImage.left, small.left, 2);
        EXPECT_NEAR(view.m_rcImage.top, small.top, 2);
        EXPECT_NEAR(view.m_rcImage.right, small.right, 2);
        EXPECT_NEAR(view.m_rcImage.bottom, small.bottom, 2);
    }
}

// The slide window is painted once at the size it opens with, before the
// main window takes the size it keeps (as a window manager maximises it
// later); the slide is fitted again to that size. Going back with Page Up
// as far as it goes ends at that fit, the view the user saw at opening.
TEST(RingInWindow, TheFirstViewIsTheFitTheUserSawAtOpening)
{
    Workspace space(900, 560);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&space.frame));
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    CFarrowDoc* doc = view->GetDocument();
    view->repaint();
    const double openedAt = doc->m_dViewScale;
    const QSize before = view->size();
    space.frame.resize(1300, 980);
    ASSERT_TRUE(WaitFor([&] { return view->size() != before; }));
    const double fit = view->FitScale();
    ASSERT_GT(std::fabs(fit - openedAt), 0.01);  // far enough apart for an entry of its own
    ASSERT_DOUBLE_EQ(doc->m_dViewScale, fit);
    view->repaint();
    const CRect fitted = view->m_rcImage;

    // 20x, then back with Page Up, twice.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_5, Qt::ControlModifier);
    ASSERT_NEAR(doc->m_dViewScale, 0.5, 1e-9);
    view->repaint();
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(view, Qt::Key_PageUp);
        view->repaint();
    }
    EXPECT_FALSE(view->CanGoPrevious());
    EXPECT_DOUBLE_EQ(doc->m_dViewScale, fit);
    // The whole slide where the fit showed it, filling the window from top
    // to bottom (the direction that limits it here) without a gap, within
    // the overlay's rounding to whole pixels.
    EXPECT_EQ(doc->m_rcViewPos, CRect(0, 0, doc->m_nImageWidth, doc->m_nImageHeight));
    const CRect client = view->GetClientRect();
    ASSERT_NEAR(fit, client.Height() / static_cast<double>(doc->m_nImageHeight), 1e-12);
    const CRect& image = view->m_rcImage;
    const int rounding = 3;
    EXPECT_NEAR(image.left, fitted.left, rounding);
    EXPECT_NEAR(image.right, fitted.right, rounding);
    EXPECT_NEAR(image.top, client.top, rounding);
    EXPECT_NEAR(image.bottom, client.bottom, rounding);
}

// A recorded view comes back where it was, in every state of the display
// switches; with both on (a mark file may say so) the slide is shown
// flipped, and the restore mirrors it so too.
TEST(History, ARecordedViewComesBackAsTheSlideIsShown)
{
    const struct {
        const char* name;
        bool flip, upsideDown;
    } states[] = {{"upright", false, false}, {"flip", true, false}, {"180 degrees", false, true}, {"both", true, true}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        LoneView lone(SmallSlide().path, 800, 600);
        ASSERT_TRUE(lone.opened);
        CFarrowView& view = lone.view;
        CFarrowDoc& doc = lone.doc;
        doc.m_bFlip = state.flip;
        doc.m_bUpsideDown = state.upsideDown;
        view.SetZoom(1.0, true);
        view.CenterOn(900, 700);
        doc.m_bRecording = true;
        view.RenderToImage();
        ASSERT_FALSE(doc.m_arrOperations.empty());
        const OperationRecord record = doc.m_arrOperations.back();
        ASSERT_NEAR((record.rect.left + record.rect.right) / 2.0, 900, 2.0);
        doc.m_bRecording = false;

        view.SetZoom(0.5, true);
        view.CenterOn(3000, 2400);
        view.RestoreOperation(record);
        // Within a pixel of the navigation overlay, where the view is placed.
        const double near = doc.m_dOverviewScale;
        EXPECT_NEAR(doc.m_rcViewPos.left, record.rect.left, near);
        EXPECT_NEAR(doc.m_rcViewPos.top, record.rect.top, near);
        EXPECT_NEAR(doc.m_rcViewPos.right, record.rect.right, near);
        EXPECT_NEAR(doc.m_rcViewPos.bottom, record.rect.bottom, near);
    }
}

// ---- The zoom slider bar ---------------------------------------------------------------------

TEST(ZoomBar, FollowsTheViewAndZoomsIt)
{
    Workspace space;
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    lumavo::app::CZoomSliderBar* bar = space.frame.m_wndZoomBar;
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_TRUE(space.frame.m_wndMagBar->isEnabled());
    EXPECT_EQ(bar->BoundView(), static_cast<lumavo::view::IZoomTarget*>(view));

    view->SetZoom(0.5, true);
    EXPECT_EQ(bar->MagnificationField()->text(), QStringLiteral("20.00 x"));
    // 20x from the bar is scale 0.5 again; 10x is 0.25.
    bar->SetMagnification(10.0, true);
    EXPECT_NEAR(view->GetDocument()->m_dViewScale, 0.25, 1e-6);
    EXPECT_EQ(bar->MagnificationField()->text(), QStringLiteral("10.00 x"));
}

TEST(Commands, ToolModesAndSwitchesThroughTheCommandChain)
{
    Workspace space;
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    namespace ids = lumavo::res::ids;
    EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::ToolsZoom));
    EXPECT_EQ(view->m_nToolMode, kToolZoom);
    EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::ToolsSelect));
    EXPECT_EQ(view->m_nToolMode, kToolSelect);
    EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::ToolsPanning));
    EXPECT_EQ(view->m_nToolMode, kToolPan);
    EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::ViewGrid));
    EXPECT_TRUE(view->m_bShowGrid);
    EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::ViewScale));
    EXPECT_FALSE(view->m_bShowScaleBar);

    view->SetZoom(1.0, true);
    view->RenderToImage();
    EXPECT_TRUE(space.frame.OnCmdMsg(ids::cmd::FitOnScreen));
    EXPECT_DOUBLE_EQ(view->GetDocument()->m_dViewScale, view->FitScale());
    // Previous and Next View are enabled as the ring allows.
    view->RenderToImage();
    EXPECT_TRUE(space.frame.IsCommandEnabled(ids::cmd::ViewPreviousView));
    EXPECT_FALSE(space.frame.IsCommandEnabled(ids::cmd::ViewNextView));
    view->OnViewPreviousView();
    EXPECT_TRUE(space.frame.IsCommandEnabled(ids::cmd::ViewNextView));
}

}  // namespace
