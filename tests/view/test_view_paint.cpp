// Painting of the slide view, checked pixel by pixel against the sample
// pattern: the overview first, the tiles once cached, at several zooms,
// mirrored, with the image settings, and the overlays drawn over it.

#include "ViewTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "res/ResourceIds.h"
#include "slide/FarrowDoc.h"
#include "view/ViewGlobals.h"
#include "support/SampleSlides.h"

#include <QAction>
#include <QPainter>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

using namespace viewtest;
using PaintPath = CFarrowView::PaintPath;

namespace {

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = space.Open(SmallSlide().path);
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
        ASSERT_NE(doc, nullptr);
    }

    Workspace space;
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
};

TEST_F(PaintTest, ShowsTheOverviewFirstThenTheTilesOnceCached)
{
    HoldLoader(*doc, *view);
    QImage first = view->RenderToImage();
    EXPECT_EQ(view->LastPaintPath(), PaintPath::Overview);
    EXPECT_EQ(view->LastPaintTileCount(), 0);
    const PatternError overview = CompareWithPattern(first, *view, sample::kOverviewLevel);
    EXPECT_GT(overview.points, 200);
    EXPECT_LE(overview.mean, kPatternTolerance);
    EXPECT_GE(CompareWithPattern(first, *view, doc->m_nCurLevel).mean, kWrongTintAtLeast);

    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    QImage sharp = view->RenderToImage();
    EXPECT_EQ(view->LastPaintPath(), PaintPath::Sharp);
    const PatternError tiles = CompareWithPattern(sharp, *view, doc->m_nCurLevel);
    EXPECT_LE(tiles.mean, kPatternTolerance) << "level " << doc->m_nCurLevel;
    EXPECT_GE(CompareWithPattern(sharp, *view, sample::kOverviewLevel).mean, kWrongTintAtLeast);
}

TEST_F(PaintTest, TheWindowItselfSharpensAsTheLoaderDeliversTiles)
{
    // The loader's repaint requests reach the window through the event
    // loop; its back buffer ends up painted by the sharp path.
    view->update();
    ASSERT_TRUE(WaitFor([&] {
        return doc->WaitForTileLoads(std::chrono::milliseconds(5)) && view->LastPaintPath() == PaintPath::Sharp;
    }));
    const QImage shown = view->grab().toImage();
    EXPECT_LE(CompareWithPattern(shown, *view, doc->m_nCurLevel).mean, kPatternTolerance);
}

struct ZoomCase {
    double scale;
    int level;
};

class PaintZoomTest : public PaintTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(PaintZoomTest, TilesOfTheLevelForTheScale)
{
    const ZoomCase c = GetParam();
    view->SetZoom(c.scale, true);
    ASSERT_DOUBLE_EQ(doc->m_dViewScale, c.scale);
    ASSERT_EQ(doc->m_nCurLevel, c.level);
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    const QImage painted = view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), PaintPath::Sharp);
    const PatternError e = CompareWithPattern(painted, *view, c.level);
    EXPECT_GT(e.points, 200);
    EXPECT_LE(e.mean, kPatternTolerance);
}

// 1 / scale against the factors 1, 2, 4, 8: the finer level stays until
// seven eighths of the way to the coarser one.
INSTANTIATE_TEST_SUITE_P(Scales, PaintZoomTest,
                         ::testing::Values(ZoomCase{2.0, 0}, ZoomCase{1.0, 0}, ZoomCase{0.5, 1}, ZoomCase{0.3, 1},
                                           ZoomCase{0.26, 2}, ZoomCase{0.2, 2}));

TEST_F(PaintTest, FlippedAndUpsideDownBothPaths)
{
    view->SetZoom(0.5, true);
    for (const bool rotate : {false, true}) {
        if (rotate)
            view->OnWindowRotate180();
        else
            view->OnWindowFlip();
        ASSERT_EQ(doc->m_bFlip, !rotate);
        ASSERT_EQ(doc->m_bUpsideDown, rotate);

        HoldLoader(*doc, *view);
        QImage overview = view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), PaintPath::Overview);
        EXPECT_LE(CompareWithPattern(overview, *view, sample::kOverviewLevel).mean, kPatternTolerance);

        ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
        QImage sharp = view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), PaintPath::Sharp);
        EXPECT_LE(CompareWithPattern(sharp, *view, 1).mean, kPatternTolerance) << (rotate ? "rotated" : "flipped");

        // The same picture unmirrored would not match.
        const bool flip = doc->m_bFlip, upsideDown = doc->m_bUpsideDown;
        doc->m_bFlip = doc->m_bUpsideDown = false;
        EXPECT_GE(CompareWithPattern(sharp, *view, 1).mean, kWrongTintAtLeast);
        doc->m_bFlip = flip;
        doc->m_bUpsideDown = upsideDown;
    }
    // Turning again switches it off.
    view->OnWindowRotate180();
    EXPECT_FALSE(doc->m_bFlip);
    EXPECT_FALSE(doc->m_bUpsideDown);
}

// Every change of the mirroring keeps the same part of the slide in view:
// the level-0 point at the view's centre stays there, and the pixels
// around the centre show the slide around it, mirrored as the switches
// now say. "Both" (both switches on, as a mark-information file may
// leave them) shows the slide flipped.
TEST_F(PaintTest, FlipAndTurnKeepTheSamePartOfTheSlideInView)
{
    namespace ids = lumavo::res::ids;
    struct Mirror {
        const char* name;
        bool flip, upsideDown;
    };
    const Mirror normal{"normal", false, false}, flipped{"flip", true, false}, turned{"180", false, true},
        both{"both", true, true};
    const struct {
        Mirror from;
        int command;
        Mirror to;
    } cases[] = {
        {normal, ids::cmd::WindowFlip, flipped},  {normal, ids::cmd::WindowRotate180, turned},
        {flipped, ids::cmd::WindowFlip, normal},  {flipped, ids::cmd::WindowRotate180, turned},
        {turned, ids::cmd::WindowFlip, flipped},  {turned, ids::cmd::WindowRotate180, normal},
        {both, ids::cmd::WindowFlip, turned},     {both, ids::cmd::WindowRotate180, flipped},
    };
    view->m_bShowNavigation = false;
    view->SetZoom(0.5, true);
    HoldLoader(*doc, *view);
    // Off the middle of the slide, so that a mirrored place differs.
    const CPoint place(1300, 1000);
    const auto centreOf = [](const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from.name) + " to " + c.to.name);
        doc->m_bFlip = c.from.flip;
        doc->m_bUpsideDown = c.from.upsideDown;
        view->CenterOn(place.x, place.y);
        const CPoint before = centreOf(doc->m_rcViewPos);
        const double slack = doc->m_dOverviewScale + 2;
        ASSERT_NEAR(before.x, place.x, slack);
        ASSERT_NEAR(before.y, place.y, slack);

        // From the Window menu's command.
        QAction* action = space.commands.find(c.command);
        ASSERT_NE(action, nullptr);
        action->trigger();
        ASSERT_EQ(doc->m_bFlip, c.to.flip);
        ASSERT_EQ(doc->m_bUpsideDown, c.to.upsideDown);
        const CPoint after = centreOf(doc->m_rcViewPos);
        EXPECT_NEAR(after.x, before.x, slack);
        EXPECT_NEAR(after.y, before.y, slack);

        // The pixels within 150 of the view's centre show the slide around
        // the same point.
        const QImage painted = view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), PaintPath::Overview);
        const CRect& image = view->m_rcImage;
        const CPoint mid = centreOf(image);
        const bool leftRight = !c.to.flip && c.to.upsideDown, topBottom = c.to.flip || c.to.upsideDown;
        const double s = doc->m_dViewScale;
        int64_t sum = 0;
        int points = 0;
        for (int dy = -150; dy <= 150; dy += 10) {
            for (int dx = -150; dx <= 150; dx += 10) {
                const int x = mid.x + dx, y = mid.y + dy;
                const double u = (leftRight ? -1 : 1) * (x + 0.5 - (image.left + image.right) / 2.0);
                const double v = (topBottom ? -1 : 1) * (y + 0.5 - (image.top + image.bottom) / 2.0);
                const sample::Bgr want = sample::SampleColour(static_cast<int>(before.x + u / s),
                                                              static_cast<int>(before.y + v / s),
                                                              sample::kOverviewLevel, 0);
                const QRgb got = painted.pixel(x, y);
                sum += std::abs(qRed(got) - want.r) + std::abs(qGreen(got) - want.g) + std::abs(qBlue(got) - want.b);
                ++points;
            }
        }
        EXPECT_LT(static_cast<double>(sum) / (3.0 * points), kPatternTolerance);
    }
}

TEST_F(PaintTest, CachedTilesSharpenTheOverview)
{
    view->SetZoom(0.5, true);
    HoldLoader(*doc, *view);
    // Only the left half of the part shown is in the cache.
    const CRect shown = doc->m_rcViewPos;
    const CRect half(shown.left, shown.top, shown.left + shown.Width() / 2, shown.bottom);
    ASSERT_TRUE(LoadRegion(*doc, half));
    const QImage painted = view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), PaintPath::Overview);
    EXPECT_GT(view->LastPaintTileCount(), 0);

    // The blocks that meet the half reach to the next block edge.
    const CRect image = view->m_rcImage;
    const int blockWidth = doc->m_nBlockWidth * doc->LevelFactor(1);
    const int loadedEnd = (half.right + blockWidth - 1) / blockWidth * blockWidth;
    const auto client = [&](int x) { return image.left + static_cast<int>((x - shown.left) * doc->m_dViewScale); };
    const CRect left(image.left, image.top, client(half.right) - 8, image.bottom);
    const CRect right(client(loadedEnd) + 8, image.top, image.right, image.bottom);
    ASSERT_GT(right.Width(), 100);
    EXPECT_LE(CompareWithPattern(painted, *view, 1, left).mean, kPatternTolerance);
    EXPECT_LE(CompareWithPattern(painted, *view, sample::kOverviewLevel, right).mean, kPatternTolerance);
    EXPECT_GE(CompareWithPattern(painted, *view, 1, right).mean, kWrongTintAtLeast);
}

TEST(ManyBlocksPaint, APartShownThatNeedsMoreBlocksThanTheCacheHoldsKeepsTheOverviewInsteadOfHoles)
{
    // Blocks of 64 x 48 in three levels: the whole slide, shown at the
    // coarsest level, needs 40 x 40 blocks, four times the cache's slots.
    // The loader drops what finds no slot; the view must not be painted
    // from the blocks it has, which would leave the rest blank.
    static const FixtureSlide slide = [] {
        FixtureSlide s;
        s.path = TempPath(QStringLiteral("MANYBLOCKS.TMAP"));
        s.options.width = 10000;
        s.options.height = 7500;
        s.options.levels = 3;
        s.options.frameWidth = 256;
        s.options.frameHeight = 192;
        s.options.threads = 2;
        std::string why;
        EXPECT_EQ(testsupport::ProvideSampleSlide(s.path.toStdString(), s.options, &s.result, &why), KV_OK) << why;
        return s;
    }();
    Workspace space;
    CFarrowView* view = space.Open(slide.path);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::FitOnScreen));
    ASSERT_EQ(doc->m_nCurLevel, 2);
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    const QImage painted = view->RenderToImage();
    EXPECT_EQ(view->LastPaintPath(), PaintPath::Overview);
    const PatternError error = CompareWithPattern(painted, *view, sample::kOverviewLevel);
    EXPECT_GT(error.points, 200);
    EXPECT_LE(error.mean, kPatternTolerance);
}

TEST_F(PaintTest, TilesAreDrawnOverTheOverviewOnlyAboveThreeScreenPixelsPerOverlayPixel)
{
    const double threshold = 3.0 / doc->m_dOverviewScale;
    for (const auto& [scale, expectTiles] : {std::pair{threshold, false}, std::pair{threshold * 1.0001, true}}) {
        view->SetZoom(scale, true);
        ASSERT_EQ(doc->m_dViewScale, scale);
        HoldLoader(*doc, *view);
        const CRect shown = doc->m_rcViewPos;
        ASSERT_TRUE(LoadRegion(*doc, CRect(shown.left, shown.top, shown.left + 600, shown.top + 600)));
        view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), PaintPath::Overview);
        EXPECT_EQ(view->LastPaintTileCount() > 0, expectTiles) << scale;
    }
}

TEST_F(PaintTest, ARepaintOverTheSameTilesComposesNothingNewButAChangedBlockDoes)
{
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    doc->StopTileLoader();
    const QImage first = view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), PaintPath::Sharp);
    const int composed = view->ComposeCount();
    EXPECT_EQ(view->RenderToImage(), first);
    EXPECT_EQ(view->ComposeCount(), composed);

    // A visible block leaves the cache: the picture is composed again and
    // its place shows the background estimate instead.
    const CRect shown = doc->m_rcViewPos;
    bool dropped = false;
    for (size_t i = 0; i < doc->m_arrTileSlots.size(); ++i) {
        const TileSlot& slot = doc->m_arrTileSlots[i];
        if (!dropped && slot.state == SlotState::Ready && slot.node.level == doc->m_nCurLevel &&
            slot.node.x >= shown.left && slot.node.y >= shown.top)
            dropped = doc->m_pTileCache->SetSlot(static_cast<int>(i), SlotState::Free, TileNode{});
    }
    ASSERT_TRUE(dropped);
    const QImage second = view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), PaintPath::Sharp);
    EXPECT_EQ(view->ComposeCount(), composed + 1);
    EXPECT_NE(second, first);

    // Another zoom composes again, once its tiles are in.
    view->SetZoom(doc->m_dViewScale * 1.5, true);
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), PaintPath::Sharp);
    EXPECT_GT(view->ComposeCount(), composed + 1);
}

TEST_F(PaintTest, ImageSettingsChangeThePaintedPixels)
{
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    const QImage plain = view->RenderToImage();
    doc->m_bBrightness = true;
    doc->m_nBrightnessValue = -60;
    const QImage darker = view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), PaintPath::Sharp);
    // Every channel of the slide's pixels lost 60 (down to 0); the
    // overlays are left out.
    const CRect r = view->m_rcImage;
    int points = 0;
    for (int y = r.top + 10; y < r.bottom - 80; y += 37)
        for (int x = r.left + 10; x < r.left + r.Width() / 2; x += 41) {
            const QRgb a = plain.pixel(x, y), b = darker.pixel(x, y);
            ASSERT_EQ(qRed(b), std::max(0, qRed(a) - 60)) << x << "," << y;
            ASSERT_EQ(qGreen(b), std::max(0, qGreen(a) - 60));
            ASSERT_EQ(qBlue(b), std::max(0, qBlue(a) - 60));
            ++points;
        }
    EXPECT_GT(points, 50);
    // A second paint with the same settings shows the same; the cached
    // tiles and the composed picture keep their pixels.
    EXPECT_EQ(view->RenderToImage(), darker);
    doc->m_nBrightnessValue = -30;
    const QImage lighter = view->RenderToImage();
    EXPECT_EQ(qRed(lighter.pixel(r.left + 10, r.top + 10)), std::max(0, qRed(plain.pixel(r.left + 10, r.top + 10)) - 30));
    doc->m_bBrightness = false;
    EXPECT_EQ(view->RenderToImage(), plain);
}

TEST_F(PaintTest, GridLinesInvertThePixelsUnderThem)
{
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    const QImage plain = view->RenderToImage();
    view->m_bShowGrid = true;
    const QImage grid = view->RenderToImage();
    const QRgb before = plain.pixel(210, 40), after = grid.pixel(210, 40);
    EXPECT_EQ(qRed(after), 255 - qRed(before));
    EXPECT_EQ(qGreen(after), 255 - qGreen(before));
    EXPECT_EQ(qBlue(after), 255 - qBlue(before));
    // Crossings are inverted twice.
    EXPECT_EQ(grid.pixel(200, 200), plain.pixel(200, 200));
    EXPECT_EQ(grid.pixel(201, 201), plain.pixel(201, 201));
}

TEST_F(PaintTest, OverlaysAreDrawnAndSwitchedOff)
{
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    ASSERT_NE(AnnotationsOf(*doc).m_pNavFrame, nullptr);
    const CRect overlay = AnnotationsOf(*doc).m_pNavFrame->m_rcMark;
    const QImage with = view->RenderToImage();
    // The overlay's frame is black on a 24-bit slide.
    EXPECT_EQ(with.pixel(overlay.left, overlay.top + 5), qRgb(0, 0, 0));
    view->m_bShowNavigation = false;
    view->m_bShowScaleBar = false;
    const QImage without = view->RenderToImage();
    EXPECT_NE(without.pixel(overlay.left, overlay.top + 5), qRgb(0, 0, 0));
    // The scale bar's bracket.
    const int r = view->width(), b = view->height();
    EXPECT_EQ(with.pixel(r - 140, b - 40), qRgb(0, 0, 0));
    EXPECT_NE(without.pixel(r - 140, b - 40), qRgb(0, 0, 0));
}

TEST_F(PaintTest, ScaleBarAndMeasureTexts)
{
    view->SetZoom(1.0, true);
    EXPECT_EQ(view->ScaleBarText(), QStringLiteral("50.00 um"));
    view->m_ptMeasureStart = CPoint(10, 10);
    view->m_ptMeasureEnd = CPoint(70, 90);  // 100 pixels
    EXPECT_EQ(view->MeasureText(), QStringLiteral("25.00 um"));
}

TEST_F(PaintTest, TheStatusPanesTellTheSizeShown)
{
    view->RenderToImage();
    const CRect shown = doc->m_rcViewPos;
    const QString pane = space.frame.m_wndStatusBar->GetPaneText(1);
    EXPECT_TRUE(pane.startsWith(QStringLiteral("ROI: W=%1  H=%2  Data Size=").arg(shown.Width()).arg(shown.Height())))
        << pane.toStdString();
    EXPECT_TRUE(space.frame.m_wndStatusBar->GetPaneText(2).startsWith(QStringLiteral("Cursor-XY: ")));

    auto* roi = new CDrawRect(CRect(0, 0, 1000, 500));
    AnnotationsOf(*doc).m_bMarkMode = false;
    doc->AddMark(roi);
    doc->UpdateStatusTexts(CPoint());
    EXPECT_EQ(space.frame.m_wndStatusBar->GetPaneText(1),
              QStringLiteral("ROI: W=1000  H=500  Data Size=1.430511 MByte"));
}

TEST(PicturePaint, APlainPictureIsPaintedFromItselfWithoutTiles)
{
    Workspace space;
    CFarrowView* view = space.Open(SamplePicture(900, 600));
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    EXPECT_EQ(doc->m_nOpenMode, CFarrowDoc::kPicture);
    EXPECT_FALSE(doc->IsLoaderRunning());
    for (const double scale : {-1.0, 1.0, 2.0}) {
        view->SetZoom(scale, true);
        const QImage painted = view->RenderToImage();
        EXPECT_EQ(view->LastPaintPath(), PaintPath::Overview);
        EXPECT_EQ(view->LastPaintTileCount(), 0);
        // The picture holds the pattern of level 0; PNG keeps it exactly.
        EXPECT_LE(CompareWithPattern(painted, *view, 0).mean, 2.0) << scale;
    }
    EXPECT_EQ(view->ScaleBarText(), QStringLiteral("100.00 pixels"));
}

}  // namespace
