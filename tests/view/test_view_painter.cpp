// The slide picture painted on its own (CViewPainter), without a view: a
// document showing part of the small sample slide in an 800 x 600 area,
// its cache filled by the test.

#include "ViewTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "view/ViewPainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace viewtest;

namespace {

class PainterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(doc.OnOpenDocument(SmallSlide().path.toStdString()));
        // Nothing arrives but what the test loads.
        doc.StopTileLoader();
        doc.AllocTileCache(CFarrowDoc::kCacheSlots, doc.m_nBlockWidth, doc.m_nBlockHeight, doc.m_nBitCount);
        Show(CRect(800, 600, 2400, 1800), 0.5, 1);
        painter.SetDocument(&doc);
    }
    void TearDown() override { doc.StopTileLoader(); }

    // The part shown, its tiles asked for (none arrives unless loaded).
    void Show(const CRect& region, double scale, int level)
    {
        doc.m_rcViewPos = region;
        doc.m_dViewScale = scale;
        doc.m_nCurLevel = level;
        // As an 800-pixel-wide view places the navigation overlay.
        doc.m_dOverviewScale = 4096.0 / 200;
        doc.QueueVisibleTiles(region);
    }
    // The picture painted into a white 800 x 600 image over the whole of it.
    QImage Paint()
    {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        drew = painter.PaintSlide(p, kImage);
        return image;
    }
    double Error(const QImage& image, int level, const CRect& inside = CRect())
    {
        return CompareWithPattern(image, doc, kImage, kImage, level, inside).mean;
    }

    static constexpr CRect kImage{0, 0, 800, 600};
    static constexpr CRect kSlide{0, 0, 4096, 3072};
    CFarrowDoc doc{nullptr, std::make_unique<CDocumentAnnotations>()};
    CViewPainter painter;
    bool drew = false;
};

TEST_F(PainterTest, WithoutASlideNothingIsPainted)
{
    CViewPainter lone;
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    EXPECT_FALSE(lone.PaintSlide(p, CRect(0, 0, 100, 100)));
    EXPECT_EQ(lone.LastPath(), CViewPainter::PaintPath::None);
    doc.m_nCurLevel = -1;  // not read yet
    EXPECT_FALSE(painter.PaintSlide(p, CRect(0, 0, 100, 100)));
    EXPECT_EQ(painter.LastPath(), CViewPainter::PaintPath::None);
    EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255));
}

TEST_F(PainterTest, TheOverviewShowsUntilEveryTileIsCachedThenTheSharpPicture)
{
    const QImage blurred = Paint();
    EXPECT_TRUE(drew);
    EXPECT_EQ(painter.LastPath(), CViewPainter::PaintPath::Overview);
    EXPECT_EQ(painter.LastTileCount(), 0);
    EXPECT_LT(Error(blurred, sample::kOverviewLevel), kPatternTolerance);

    // The left half cached: its tiles are drawn over the overview.
    const CRect shown = doc.m_rcViewPos;
    ASSERT_TRUE(LoadRegion(doc, CRect(shown.left, shown.top, shown.left + shown.Width() / 2, shown.bottom)));
    const QImage half = Paint();
    EXPECT_EQ(painter.LastPath(), CViewPainter::PaintPath::Overview);
    EXPECT_GT(painter.LastTileCount(), 0);
    EXPECT_LT(Error(half, 1, CRect(0, 0, 380, 600)), kPatternTolerance);

    ASSERT_TRUE(LoadRegion(doc, kSlide));
    const QImage sharp = Paint();
    EXPECT_EQ(painter.LastPath(), CViewPainter::PaintPath::Sharp);
    EXPECT_LT(Error(sharp, 1), kPatternTolerance);
    EXPECT_GT(Error(blurred, 1), Error(sharp, 1));
}

TEST_F(PainterTest, ARepaintOverTheSameBlocksComposesNothingNew)
{
    ASSERT_TRUE(LoadRegion(doc, kSlide));
    Paint();
    ASSERT_EQ(painter.LastPath(), CViewPainter::PaintPath::Sharp);
    const int composed = painter.ComposeCount();
    const QImage first = Paint();
    EXPECT_EQ(painter.ComposeCount(), composed);
    Show(CRect(900, 600, 2500, 1800), 0.5, 1);
    const QImage moved = Paint();
    EXPECT_EQ(painter.ComposeCount(), composed + 1);
    EXPECT_NE(moved, first);
    EXPECT_LT(Error(moved, 1), kPatternTolerance);
}

TEST_F(PainterTest, TheDisplaySwitchesMirrorBothPathsAsPaintingShowsThem)
{
    const struct {
        const char* name;
        bool flip, upsideDown;
    } states[] = {{"flip", true, false}, {"180 degrees", false, true}, {"both switches", true, true}};
    const CRect shown = doc.m_rcViewPos;
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        doc.AllocTileCache(CFarrowDoc::kCacheSlots, doc.m_nBlockWidth, doc.m_nBlockHeight, doc.m_nBitCount);
        doc.QueueVisibleTiles(shown);
        doc.m_bFlip = state.flip;
        doc.m_bUpsideDown = state.upsideDown;
        const QImage blurred = Paint();
        ASSERT_EQ(painter.LastPath(), CViewPainter::PaintPath::Overview);
        EXPECT_LT(Error(blurred, sample::kOverviewLevel), kPatternTolerance);
        // The left half of the slide's part cached: its tiles are drawn on
        // the side of the picture the slide's left shows on.
        ASSERT_TRUE(LoadRegion(doc, CRect(shown.left, shown.top, shown.left + shown.Width() / 2, shown.bottom)));
        const QImage tiles = Paint();
        const CRect leftOfSlide = doc.Mirror().MirrorsX() ? CRect(420, 0, 800, 600) : CRect(0, 0, 380, 600);
        EXPECT_LT(Error(tiles, 1, leftOfSlide), kPatternTolerance);
        ASSERT_TRUE(LoadRegion(doc, kSlide));
        const QImage sharp = Paint();
        ASSERT_EQ(painter.LastPath(), CViewPainter::PaintPath::Sharp);
        EXPECT_LT(Error(sharp, 1), kPatternTolerance);
    }
}

TEST_F(PainterTest, TheMagnifiersTilesComeFromTheCacheOnly)
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const CRect region(1000, 800, 1200, 950);
    // A slide's part is no plain picture; without cached tiles nothing shows.
    EXPECT_FALSE(painter.PaintPictureRegion(p, region, CSize(200, 150)));
    EXPECT_EQ(painter.PaintTiles(p, region, CPoint(0, 0), CSize(200, 150), 2), 0);
    EXPECT_EQ(image.pixel(100, 75), qRgb(255, 255, 255));
    // Tiles one level finer than the view's (level 1) are drawn too.
    doc.m_nCurLevel = 0;
    ASSERT_TRUE(LoadRegion(doc, CRect(900, 700, 1300, 1000)));
    doc.m_nCurLevel = 1;
    EXPECT_GT(painter.PaintTiles(p, region, CPoint(0, 0), CSize(200, 150), 2), 0);
    EXPECT_NE(image.pixel(100, 75), qRgb(255, 255, 255));
    // The buffers kept hold one tile, not the picture.
    EXPECT_LE(painter.TilePaintBufferBytes(), size_t{4} * doc.m_nBlockWidth * doc.m_nBlockHeight);
}

}  // namespace
