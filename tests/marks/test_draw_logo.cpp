// The navigation overlay: its viewport from the view state, the moves the
// view and the tools make, the rounding that keeps the frame steady, its
// hit test, and its drawing on real pixels.

#include "MarkTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "platform/ImageFilters.h"
#include "slide/TileIndex.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>

namespace {

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kGreen = 0x00FF00;

DoubleRect DR(double left, double top, double right, double bottom)
{
    DoubleRect d;
    d.left = left;
    d.top = top;
    d.right = right;
    d.bottom = bottom;
    return d;
}

void ExpectNear(const DoubleRect& a, const DoubleRect& b)
{
    EXPECT_NEAR(a.left, b.left, 1e-9);
    EXPECT_NEAR(a.top, b.top, 1e-9);
    EXPECT_NEAR(a.right, b.right, 1e-9);
    EXPECT_NEAR(a.bottom, b.bottom, 1e-9);
}

// An overlay at (600, 10)-(790, 150) of an 800 x 600 view; 50 level-0
// pixels per overlay pixel and a view scale of 0.1, so one overlay pixel
// covers 5 screen pixels.
class DrawLogoTest : public MarkDocTest {
protected:
    void SetUp() override
    {
        MarkDocTest::SetUp();
        doc->m_dOverviewScale = 50.0;
        doc->m_dViewScale = 0.1;
        logo = new CDrawLogo(CRect(600, 10, 790, 150), nullptr);
        logo->SetDocument(doc.get());
        AnnotationsOf(*doc).m_pNavFrame = logo;
    }
    CDrawLogo* logo = nullptr;
};

TEST_F(DrawLogoTest, ConstructedWithTheViewportOnItsRectangle)
{
    EXPECT_EQ(logo->m_rcMark, CRect(600, 10, 790, 150));
    EXPECT_EQ(logo->m_rcViewport, CRect(600, 10, 790, 150));
    ExpectNear(logo->m_drcViewport, DR(600, 10, 790, 150));
    EXPECT_EQ(logo->m_crHighlight, kButtonFaceColor);
    EXPECT_EQ(logo->m_nShape, kShapeRectangle);
    EXPECT_EQ(logo->m_pWorkDib, nullptr);
    EXPECT_FALSE(IsKindOf<CDrawRect>(logo));
}

TEST_F(DrawLogoTest, ViewportFromTheViewState)
{
    struct Case {
        CRect client;
        double overviewScale, viewScale;
        double cx, cy;
        DoubleRect viewport;
        CRect rounded;
    };
    const Case cases[] = {
        // k = 5: 800 x 600 client pixels are 160 x 120 overlay pixels.
        {{0, 0, 800, 600}, 50.0, 0.1, 695, 80, DR(615, 20, 775, 140), {615, 20, 775, 140}},
        // k = 2: 400 x 300 are 200 x 150.
        {{0, 0, 400, 300}, 20.0, 0.1, 650.25, 70.5, DR(550.25, -4.5, 750.25, 145.5), {550, -4, 750, 146}},
        // Zoomed in: k = 50, the viewport is 16 x 12.
        {{0, 0, 800, 600}, 50.0, 1.0, 700, 100, DR(692, 94, 708, 106), {692, 94, 708, 106}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.overviewScale * c.viewScale);
        view.client = c.client;
        doc->m_dOverviewScale = c.overviewScale;
        doc->m_dViewScale = c.viewScale;
        ASSERT_TRUE(logo->SetViewportCenter(c.cx, c.cy, &view));
        ExpectNear(logo->m_drcViewport, c.viewport);
        ExpectNear(logo->m_drcRequested, c.viewport);
        EXPECT_EQ(logo->m_rcViewport, c.rounded);
    }

    // The document reads what the view set.
    CRect position;
    DoubleRect viewport, requested;
    ASSERT_TRUE(doc->GetAnnotationLink()->GetNavigationViewport(*doc, position, viewport, requested));
    EXPECT_EQ(position, logo->m_rcMark);
    EXPECT_EQ(viewport, logo->m_drcViewport);
    EXPECT_EQ(requested, logo->m_drcRequested);
}

TEST_F(DrawLogoTest, SetViewportCenterNeedsAViewWithScales)
{
    const DoubleRect before = logo->m_drcViewport;
    EXPECT_FALSE(logo->SetViewportCenter(700, 80, nullptr));
    doc->m_dViewScale = 0.0;
    EXPECT_FALSE(logo->SetViewportCenter(700, 80, &view));
    doc->m_dViewScale = 0.1;
    doc->m_dOverviewScale = -1.0;
    EXPECT_FALSE(logo->SetViewportCenter(700, 80, &view));
    EXPECT_EQ(logo->m_drcViewport, before);
    EXPECT_EQ(logo->m_rcViewport, CRect(600, 10, 790, 150));

    CRect position;
    DoubleRect viewport, requested;
    AnnotationsOf(*doc).m_pNavFrame = nullptr;
    EXPECT_FALSE(doc->GetAnnotationLink()->GetNavigationViewport(*doc, position, viewport, requested));
    AnnotationsOf(*doc).m_pNavFrame = logo;
}

TEST_F(DrawLogoTest, RoundingKeepsTheSizeWhenItWaversByOnePixel)
{
    doc->m_dOverviewScale = 1.0;
    doc->m_dViewScale = 1.0;
    struct Step {
        int clientSize;
        CRect rounded;
    };
    const Step steps[] = {
        {40, {680, 60, 720, 100}},  // 40 x 40, taken (the overlay was 190 x 140)
        {41, {680, 60, 720, 100}},  // 41 x 41 rounds to (680, 60, 721, 101): keeps 40
        {42, {679, 59, 721, 101}},  // 42 x 42: taken
        {43, {679, 59, 721, 101}},  // 43 rounds to (679, 59, 722, 102): keeps 42
        {39, {681, 61, 720, 100}},  // 39 vs 42: taken
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.clientSize);
        view.client = CRect(0, 0, s.clientSize, s.clientSize);
        ASSERT_TRUE(logo->SetViewportCenter(700, 80, &view));
        EXPECT_EQ(logo->m_rcViewport, s.rounded);
    }
    // Only one axis wavering is enough to keep both sizes: 60 x 40 after
    // 39 x 39 keeps 39 x 39.
    view.client = CRect(0, 0, 60, 40);
    ASSERT_TRUE(logo->SetViewportCenter(700, 80, &view));
    EXPECT_EQ(logo->m_rcViewport, CRect(670, 60, 709, 99));
}

TEST_F(DrawLogoTest, RoundingIsPlusHalfTruncatedTowardZero)
{
    doc->m_dOverviewScale = 1.0;
    doc->m_dViewScale = 1.0;
    view.client = CRect(0, 0, 3, 3);
    ASSERT_TRUE(logo->SetViewportCenter(0.8, 0.8, &view));
    // (-0.7, -0.7, 2.3, 2.3): -0.7 + 0.5 = -0.2 truncates to 0.
    EXPECT_EQ(logo->m_rcViewport, CRect(0, 0, 2, 2));
}

TEST_F(DrawLogoTest, OffsetKeepsTheCentreInsideButRemembersTheRequest)
{
    ASSERT_TRUE(logo->SetViewportCenter(695, 80, &view));  // (615, 20)-(775, 140)
    // Centre 20 pixels right of the right edge (790).
    logo->OffsetViewport(115, 0);
    ExpectNear(logo->m_drcRequested, DR(730, 20, 890, 140));
    ExpectNear(logo->m_drcViewport, DR(710, 20, 870, 140));  // centre on 790
    EXPECT_EQ(logo->m_rcViewport, CRect(710, 20, 870, 140));

    struct Case {
        double dx, dy;
        DoubleRect viewport;  // from (615, 20)-(775, 140), centre (695, 80)
    };
    const Case cases[] = {
        {-200, 0, DR(520, 20, 680, 140)},    // centre 495 -> 600 (left edge)
        {0, -100, DR(615, -50, 775, 70)},    // centre -20 -> 10 (top edge)
        {0, 90, DR(615, 90, 775, 210)},      // centre 170 -> 150 (bottom edge)
        {30, 20, DR(645, 40, 805, 160)},     // inside: unchanged
        {95.0000005, 0, DR(710.0000005, 20, 870.0000005, 140)},  // within the slack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        ASSERT_TRUE(logo->SetViewportCenter(695, 80, &view));
        logo->OffsetViewport(c.dx, c.dy);
        ExpectNear(logo->m_drcViewport, c.viewport);
        ExpectNear(logo->m_drcRequested, DR(615 + c.dx, 20 + c.dy, 775 + c.dx, 140 + c.dy));
    }
}

TEST_F(DrawLogoTest, FlipViewportMirrorsInsideTheOverlay)
{
    struct Case {
        bool flip, upsideDown;
        DoubleRect viewport;  // from (620, 20)-(700, 60); T + B = 160, L + R = 1390
    };
    const Case cases[] = {
        {true, false, DR(620, 100, 700, 140)},
        {false, true, DR(690, 100, 770, 140)},
        {false, false, DR(620, 20, 700, 60)},
        {true, true, DR(690, 20, 770, 60)},  // mirrored twice top to bottom
    };
    for (const Case& c : cases) {
        logo->m_drcViewport = DR(620, 20, 700, 60);
        ASSERT_TRUE(logo->FlipViewport(c.flip, c.upsideDown, &view));
        ExpectNear(logo->m_drcViewport, c.viewport);
        ExpectNear(logo->m_drcRequested, c.viewport);
    }
    logo->m_drcViewport = DR(620, 20, 700, 60);
    EXPECT_FALSE(logo->FlipViewport(true, false, nullptr));
    ExpectNear(logo->m_drcViewport, DR(620, 20, 700, 60));
}

TEST_F(DrawLogoTest, DragStopsTenPixelsInsideTheClientArea)
{
    doc->m_dViewScale = 1.0;  // image pixels are client pixels here
    ASSERT_TRUE(logo->SetViewportCenter(695, 80, &view));
    const DoubleRect before = logo->m_drcViewport;
    struct Case {
        CRect request;  // image pixels
        CRect position;
    };
    const Case cases[] = {
        {{650, 200, 840, 340}, {600, 200, 790, 340}},   // right edge held at 790
        {{-100, -100, 90, 40}, {10, 10, 200, 150}},     // top-left corner at (10, 10)
        {{300, 500, 490, 640}, {300, 450, 490, 590}},   // bottom held at 590
        {{300, 300, 400, 350}, {300, 300, 490, 440}},   // the size never changes
    };
    CRect last = logo->m_rcMark;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request.left << "," << c.request.top);
        view.invalidated.clear();
        logo->MoveTo(c.request, &view, true);
        EXPECT_EQ(logo->m_rcMark, c.position);
        EXPECT_EQ(view.invalidated, (std::vector<CDrawObj*>{logo, logo}));
        // The viewport travels with the overlay, so the part shown stays.
        const double dx = c.position.left - 600.0, dy = c.position.top - 10.0;
        ExpectNear(logo->m_drcViewport, DR(before.left + dx, before.top + dy, before.right + dx, before.bottom + dy));
        last = c.position;
    }
    view.invalidated.clear();
    logo->MoveTo(last, &view, true);  // already there
    EXPECT_TRUE(view.invalidated.empty());
}

TEST_F(DrawLogoTest, DragTakesImageRectanglesAtTheViewScale)
{
    doc->m_rcViewPos = CRect(1000, 2000, 9000, 8000);
    doc->m_dViewScale = 0.5;
    // Image (1200, 2100) is client (100, 50).
    logo->MoveTo(CRect(1200, 2100, 1580, 2380), &view, true);
    EXPECT_EQ(logo->m_rcMark, CRect(100, 50, 290, 190));
}

TEST_F(DrawLogoTest, DragWithoutAViewMovesTheViewportToo)
{
    doc->m_dViewScale = 1.0;
    ASSERT_TRUE(logo->SetViewportCenter(695, 80, &view));
    view.invalidated.clear();
    logo->MoveTo(CRect(500, 110, 690, 250), nullptr, true);
    EXPECT_EQ(logo->m_rcMark, CRect(500, 110, 690, 250));
    ExpectNear(logo->m_drcViewport, DR(587, 174, 603, 186));  // (687, 74)-(703, 86) moved by (-100, 100)
    // Repainted through the document's view.
    EXPECT_EQ(view.invalidated, (std::vector<CDrawObj*>{logo, logo}));
}

TEST_F(DrawLogoTest, HitInClientPixels)
{
    EXPECT_TRUE(logo->Intersects(CRect(598, 8, 601, 11)));
    EXPECT_FALSE(logo->Intersects(CRect(597, 8, 600, 11)));
    EXPECT_TRUE(logo->Intersects(CRect(789, 149, 792, 152)));
    EXPECT_FALSE(logo->Intersects(CRect(790, 100, 793, 103)));
}

// ---------------------------------------------------------- drawing

// A 40 x 30 overview: top-left quarter red, top-right green, bottom-left
// blue, bottom-right yellow.
CDib QuarterOverview(int bits = 24)
{
    CDib dib(40, 30, bits);
    for (int y = 0; y < 30; ++y) {
        uint8_t* row = dib.GetRow(y);
        for (int x = 0; x < 40; ++x) {
            const bool right = x >= 20, bottom = y >= 15;
            uint8_t r = 0, g = 0, b = 0;
            if (!right && !bottom)
                r = 255;
            else if (right && !bottom)
                g = 255;
            else if (!right && bottom)
                b = 255;
            else
                r = g = 255;
            if (bits == 24) {
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            } else {
                row[x] = static_cast<uint8_t>((r + g + b) / 3);
            }
        }
    }
    return dib;
}

class DrawLogoPixelsTest : public MarkDocTest {
protected:
    void SetUp() override
    {
        MarkDocTest::SetUp();
        doc->m_dOverviewScale = 50.0;
        overview = QuarterOverview();
        // 40 x 30 at (100, 10): one overview pixel per client pixel.
        logo = new CDrawLogo(CRect(100, 10, 140, 40), &overview);
        logo->SetDocument(doc.get());
        AnnotationsOf(*doc).m_pNavFrame = logo;
        logo->m_rcViewport = CRect(110, 15, 150, 35);  // partly outside the overlay
        img = WhiteBuffer(300, 100);
    }
    // Draws on a white buffer with the document's display switches.
    void DrawMirrored(bool flip, bool upsideDown)
    {
        doc->m_bFlip = flip;
        doc->m_bUpsideDown = upsideDown;
        img.fill(Qt::white);
        Draw();
    }
    void Draw(const uint8_t* tables = nullptr)
    {
        QPainter p(&img);
        MarkDC dc(p);
        EXPECT_TRUE(logo->Draw(dc, tables));
    }

    CDib overview;
    CDrawLogo* logo = nullptr;
    QImage img;
};

TEST_F(DrawLogoPixelsTest, OverviewFrameViewportAndCross)
{
    Draw();
    // The picture, quarter by quarter, away from the lines.
    EXPECT_EQ(Px(img, 103, 13), 0xFF0000u);
    EXPECT_EQ(Px(img, 137, 13), 0x00FF00u);
    EXPECT_EQ(Px(img, 103, 37), 0x0000FFu);
    EXPECT_EQ(Px(img, 137, 37), 0xFFFF00u);
    // The frame of the overlay, black over a colour overview.
    EXPECT_EQ(Px(img, 100, 10), kBlack);
    EXPECT_EQ(Px(img, 139, 39), kBlack);
    EXPECT_EQ(Px(img, 100, 25), kBlack);
    EXPECT_EQ(Px(img, 99, 25), kWhite);
    EXPECT_EQ(Px(img, 140, 20), kWhite);
    // The viewport frame, cut to the overlay.
    EXPECT_EQ(Px(img, 110, 20), kBlack);
    EXPECT_EQ(Px(img, 120, 15), kBlack);
    EXPECT_EQ(Px(img, 120, 34), kBlack);
    EXPECT_EQ(Px(img, 145, 15), kWhite);
    EXPECT_EQ(Px(img, 149, 20), kWhite);
    // The cross at the viewport's centre (130, 25) is not cut.
    EXPECT_EQ(Px(img, 115, 25), kBlack);
    EXPECT_EQ(Px(img, 144, 25), kBlack);
    EXPECT_EQ(Px(img, 145, 25), kWhite);
    EXPECT_EQ(Px(img, 114, 25), 0x0000FFu);
    EXPECT_EQ(Px(img, 130, 12), kBlack);
    // The working copy stays for the next drawing.
    ASSERT_NE(logo->m_pWorkDib, nullptr);
    EXPECT_EQ(logo->m_pWorkDib->GetWidth(), 40);
}

TEST_F(DrawLogoPixelsTest, PictureMirroredInsideItsRectangle)
{
    struct Case {
        bool flip, upsideDown;
        QRgb topLeft, bottomRight;
    };
    const Case cases[] = {
        {false, false, 0xFF0000, 0xFFFF00},
        {true, false, 0x0000FF, 0x00FF00},
        {false, true, 0xFFFF00, 0xFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flip << c.upsideDown);
        DrawMirrored(c.flip, c.upsideDown);
        EXPECT_EQ(Px(img, 103, 13), c.topLeft);
        EXPECT_EQ(Px(img, 137, 37), c.bottomRight);
    }
}

TEST_F(DrawLogoPixelsTest, GreyOverviewGivesAGreenFrame)
{
    overview = QuarterOverview(8);
    Draw();
    EXPECT_EQ(Px(img, 100, 10), kGreen);
    EXPECT_EQ(Px(img, 110, 20), kGreen);
    EXPECT_EQ(Px(img, 144, 25), kGreen);
    EXPECT_EQ(Px(img, 103, 13), 0x555555u);  // grey 85
    // The image settings act on grey overviews too.
    doc->m_bBrightness = true;
    doc->m_nBrightnessValue = 40;
    Draw();
    EXPECT_EQ(Px(img, 103, 13), 0x7D7D7Du);
}

TEST_F(DrawLogoPixelsTest, WithoutSlideViewOrOverviewOnlyTheLines)
{
    doc->DetachView(&view);
    Draw();
    EXPECT_EQ(Px(img, 103, 13), kWhite);
    EXPECT_EQ(Px(img, 100, 10), kBlack);
    doc->AttachView(&view);

    img.fill(Qt::white);
    logo->m_pSourceDib = nullptr;
    Draw();
    EXPECT_EQ(Px(img, 103, 13), kWhite);
    EXPECT_EQ(Px(img, 100, 10), kBlack);
    EXPECT_EQ(Px(img, 144, 25), kBlack);
}

TEST_F(DrawLogoPixelsTest, ImageSettingsActOnAFreshCopyEveryTime)
{
    doc->m_bBrightness = true;
    doc->m_nBrightnessValue = 40;
    Draw();
    EXPECT_EQ(Px(img, 103, 13), 0xFF2828u);
    Draw();  // the copy is refreshed first: no brightness piles up
    EXPECT_EQ(Px(img, 103, 13), 0xFF2828u);
    // The overview itself is never changed.
    EXPECT_EQ(overview.GetRow(0)[1], 0);

    // A change of the overview shows at the next drawing.
    overview.GetRow(2)[3 * 3 + 1] = 100;  // pixel (3, 2): green 100
    doc->m_bBrightness = false;
    Draw();
    EXPECT_EQ(Px(img, 103, 12), 0xFF6400u);
}

TEST_F(DrawLogoPixelsTest, ContrastAppliesTheViewsTablesAsTheyStand)
{
    doc->m_bContrast = true;
    doc->m_nContrastValue = 80;
    uint8_t tables[kContrastTableSize];
    std::memset(tables, 7, sizeof tables);
    Draw(tables);
    EXPECT_EQ(Px(img, 103, 13), 0x070707u);
    EXPECT_EQ(tables[0], 7);  // never rebuilt
    // Without tables the identity applies.
    Draw(nullptr);
    EXPECT_EQ(Px(img, 103, 13), 0xFF0000u);
}

TEST_F(DrawLogoPixelsTest, LayerAreasDashedAndMirrored)
{
    logo->m_pSourceDib = nullptr;  // white inside, so only the lines show
    logo->m_rcViewport = logo->m_rcMark;
    // (250, 250)-(750, 500) at 50 per pixel: (5, 5)-(15, 10), at (105, 15).
    // One frame of focal layer 1 at (252, 252), 496 x 246: grown by 2 on
    // every side, the area (250, 250)-(750, 500).
    TileIndexGeometry geometry;
    geometry.levels = 1;
    geometry.imageWidth = 2000;
    geometry.imageHeight = 1500;
    geometry.blockWidth = 124;
    geometry.blockHeight = 123;
    geometry.frameWidth = 496;
    geometry.frameHeight = 246;
    TMAPTileRecord frame;
    frame.layer = 1;
    frame.x = 252;
    frame.y = 252;
    frame.blocks[0].size = 100;
    ASSERT_TRUE(doc->m_pTileIndex->Build(geometry, &frame, 1, nullptr, 0));
    ASSERT_EQ(doc->m_arrLayerRects, std::vector<CRect>{CRect(250, 250, 750, 500)});
    auto green = [&](const CRect& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += Px(img, x, y) == kGreen;
        return n;
    };
    struct Case {
        bool flip, upsideDown;
        CRect area;
    };
    const Case cases[] = {
        {false, false, {105, 15, 115, 20}},
        {true, false, {105, 30, 115, 35}},   // T + B = 50
        {false, true, {125, 30, 135, 35}},   // L + R = 240 as well
        {true, true, {105, 30, 115, 35}},    // both switches: flipped, as the slide is painted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flip << c.upsideDown);
        DrawMirrored(c.flip, c.upsideDown);
        const int all = green(CRect(0, 0, 300, 100));
        EXPECT_GT(all, 10);
        EXPECT_EQ(green(c.area), all);  // every green pixel on that outline
        EXPECT_EQ(green(CRect(c.area.left + 1, c.area.top + 1, c.area.right - 1, c.area.bottom - 1)), 0);
    }
}

}  // namespace
