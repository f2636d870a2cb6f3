// Coordinate conversions, level choice, path classification and the part
// shown, on documents whose geometry is set directly.

#include "DocTestSupport.h"

#include <gtest/gtest.h>

using doctest::FakeAnnotations;
using doctest::RecordingView;

namespace {

// A document with a view whose image starts at (X0, Y0).
struct GeometryDoc {
    RecordingView view;
    FakeAnnotations annotations;
    CFarrowDoc doc{nullptr, annotations.Link()};
    GeometryDoc(double scale, CRect viewPos, CPoint origin = {0, 0})
    {
        view.image = CRect(origin.x, origin.y, origin.x + 800, origin.y + 600);
        doc.AttachView(&view);
        doc.m_dViewScale = scale;
        doc.m_rcViewPos = viewPos;
        doc.m_nImageWidth = 100000;
        doc.m_nImageHeight = 80000;
    }
    ~GeometryDoc() { doc.DetachView(&view); }
};

struct PointCase {
    double scale;
    CPoint origin;
    CPoint in;
    CPoint out;
};

TEST(DocConversions, ImageToClientRoundsHalfUpTowardZero)
{
    const PointCase cases[] = {
        {0.5, {0, 0}, {1001, 2001}, {1, 1}},     // 0.5 + 0.5 = 1
        {0.5, {0, 0}, {1003, 2003}, {2, 2}},     // 1.5 + 0.5 = 2
        {0.5, {10, 20}, {1003, 2003}, {12, 22}}, // plus the image origin
        {0.3, {0, 0}, {998, 1998}, {0, 0}},      // -0.6 + 0.5 = -0.1 truncates to 0, not -1
        {0.3, {0, 0}, {996, 1996}, {0, 0}},      // -1.2 + 0.5 = -0.7 truncates to 0
        {0.3, {0, 0}, {993, 1993}, {-1, -1}},    // -2.1 + 0.5 = -1.6 truncates to -1
        {2.0, {5, 5}, {1000, 2000}, {5, 5}},
    };
    for (const PointCase& c : cases) {
        GeometryDoc g(c.scale, CRect(1000, 2000, 3000, 4000), c.origin);
        CPoint p = c.in;
        EXPECT_TRUE(g.doc.ImageToClient(p));
        EXPECT_EQ(p, c.out) << "scale " << c.scale << " point " << c.in.x << "," << c.in.y;
    }
}

TEST(DocConversions, ClientToImageIsTheInverseWithinRounding)
{
    const PointCase cases[] = {
        {0.5, {0, 0}, {1, 1}, {1002, 2002}},      // 2 + 1000 = 1002
        {0.5, {10, 20}, {11, 21}, {1002, 2002}},  // the origin comes off first
        {4.0, {0, 0}, {3, 5}, {1001, 2001}},      // 0.75 + 0.5 -> 1, 1.25 + 0.5 -> 1
        {3.0, {0, 0}, {-2, -1}, {999, 2000}},     // 999.33 + 0.5 -> 999, 1999.67 + 0.5 -> 2000
    };
    for (const PointCase& c : cases) {
        GeometryDoc g(c.scale, CRect(1000, 2000, 3000, 4000), c.origin);
        CPoint p = c.in;
        EXPECT_TRUE(g.doc.ClientToImage(p));
        EXPECT_EQ(p, c.out) << "scale " << c.scale;
    }
}

TEST(DocConversions, ImageRectToClientNormalisesAndScalesTheSize)
{
    GeometryDoc g(0.5, CRect(1000, 2000, 3000, 4000), {10, 20});
    CRect r(1201, 2101, 1001, 2001);  // reversed
    EXPECT_TRUE(g.doc.ImageRectToClient(r));
    // left: 0.5 + 0.5 -> 1, + 10; right: 0.5 + 200 * 0.5 = 100.5 + 0.5 -> 101, + 10
    EXPECT_EQ(r, CRect(11, 21, 111, 71));
}

TEST(DocConversions, ClientRectToImageClampsToTheImage)
{
    GeometryDoc g(1.0, CRect(0, 0, 800, 600), {0, 0});
    g.doc.m_nImageWidth = 800;
    g.doc.m_nImageHeight = 600;
    CRect r(700, 500, 850, 700);  // 50 pixels beyond the client's right edge
    EXPECT_TRUE(g.doc.ClientRectToImage(r, true));
    EXPECT_EQ(r, CRect(700, 500, 800, 600));

    CRect negative(-30, -40, 100, 100);
    EXPECT_TRUE(g.doc.ClientRectToImage(negative, true));
    EXPECT_EQ(negative, CRect(0, 0, 100, 100));

    // Without clamping negative edges stay; -30 + 0.5 truncates to -29.
    CRect unclamped(-30, -40, 850, 100);
    EXPECT_TRUE(g.doc.ClientRectToImage(unclamped, false));
    EXPECT_EQ(unclamped, CRect(-29, -39, 850, 100));

    CRect scaled(10, 10, 30, 50);
    GeometryDoc h(0.5, CRect(100, 200, 900, 800), {10, 10});
    EXPECT_TRUE(h.doc.ClientRectToImage(scaled, true));
    EXPECT_EQ(scaled, CRect(100, 200, 140, 280));
}

TEST(DocConversions, ClientRectToImageNeedsAView)
{
    CFarrowDoc doc;
    CRect r(0, 0, 10, 10);
    EXPECT_FALSE(doc.ClientRectToImage(r, true));
    EXPECT_EQ(r, CRect(0, 0, 10, 10));
}

TEST(DocConversions, ClientToImageScaledAddsTheOverlayOrigin)
{
    GeometryDoc g(1.0, CRect(0, 0, 800, 600));
    g.doc.m_dOverviewScale = 40.0;
    g.annotations.position = CRect(600, 10, 790, 150);
    CPoint p(400, 300);
    EXPECT_TRUE(g.doc.ClientToImageScaled(p));
    EXPECT_EQ(p, CPoint(600 + 10, 10 + 8));  // 400 / 40 = 10, 300 / 40 = 7.5 -> 8
}

TEST(DocLevels, LevelFactorIsThePowerOfTheZoomStep)
{
    CFarrowDoc doc;
    doc.m_nZoomStep = 2;
    EXPECT_EQ(doc.LevelFactor(-3), 1);
    EXPECT_EQ(doc.LevelFactor(0), 1);
    EXPECT_EQ(doc.LevelFactor(3), 8);
    doc.m_nZoomStep = 4;
    EXPECT_EQ(doc.LevelFactor(2), 16);
    EXPECT_EQ(doc.LevelFactor(9), 262144);
}

struct LevelCase {
    int zoom;
    std::vector<int> factors;
    double scale;
    int level;
};

TEST(DocLevels, LevelFromScaleKeepsTheFinerLevelUntilCloseToTheCoarser)
{
    const LevelCase cases[] = {
        {2, {1, 2, 4, 8}, 0.3, 1},        // x = 3.33, threshold 3.75
        {2, {1, 2, 4, 8}, 0.26, 2},       // x = 3.85
        {2, {1, 2, 4, 8}, 0.1, 3},        // x = 10 beyond the last factor
        {2, {1, 2, 4, 8}, 2.0, 0},        // magnified
        {2, {1, 2, 4, 8}, 1.0, 0},
        {2, {1, 2, 4, 8}, 1.0 / 1.8, 0},  // x = 1.8 below (1 + 14) / 8 = 1.875
        {2, {1, 2, 4, 8}, 1.0 / 1.9, 1},
        {4, {1, 4, 16}, 1.0 / 12.0, 1},   // threshold (4 + 48) / 4 = 13
        {4, {1, 4, 16}, 1.0 / 13.5, 2},
        {4, {1, 4, 16}, 1.0 / 3.5, 1},    // threshold (1 + 12) / 4 = 3.25
        {4, {1, 4, 16}, 1.0 / 3.2, 0},
        {3, {1, 3, 9}, 1.0 / 2.4, 0},     // quarter rule: (1 + 9) / 4 = 2.5
        {3, {1, 3, 9}, 1.0 / 2.6, 1},
    };
    for (const LevelCase& c : cases) {
        CFarrowDoc doc;
        doc.m_nZoomStep = c.zoom;
        doc.m_nLevels = static_cast<int>(c.factors.size());
        doc.m_pLevelFactors = c.factors;
        int level = -1;
        ASSERT_TRUE(doc.LevelFromScale(c.scale, level));
        EXPECT_EQ(level, c.level) << "zoom " << c.zoom << " scale " << c.scale;
    }
}

TEST(DocLevels, LevelFromScaleNeedsLevelsAndFactors)
{
    CFarrowDoc doc;
    int level = 7;
    EXPECT_FALSE(doc.LevelFromScale(0.5, level));
    doc.m_nLevels = 3;
    EXPECT_FALSE(doc.LevelFromScale(0.5, level));
    EXPECT_EQ(level, 7);
}

struct PathCase {
    const char* in;
    const char* out;
};

TEST(DocPaths, ClassificationTakesTheTextFromTheMatch)
{
    const PathCase cases[] = {
        {"junk C:\\X\\Y.TMAP", "C:\\X\\Y.TMAP"},
        {"a.tmap", ""},                       // relative: no form matches
        {"/home/user/slides/S1.TMAP", "/home/user/slides/S1.TMAP"},
        {"/Mixed/Case/s1.tmap", "/Mixed/Case/s1.tmap"},  // the case is kept
        {"open http://host/dir/S.TMAP", "http://host/dir/S.TMAP"},
        {"HTTP://HOST/S.TMAP", "HTTP://HOST/S.TMAP"},
        {"x http:\\\\host\\S.TMAP", "http:\\\\host\\S.TMAP"},
        {"ftp://host/S.TMAP", "ftp://host/S.TMAP"},
        {"Ftp:\\\\host\\S.TMAP", "Ftp:\\\\host\\S.TMAP"},
        {"\\\\server\\share\\S.TMAP", "\\\\server\\share\\S.TMAP"},
        {"x \\\\srv\\\\share.tmap", "\\\\share.tmap"},  // the last double backslash
        {"C:/data/S.TMAP", "C:/data/S.TMAP"},
        {"x D:\\a\\E:\\b.tmap", "E:\\b.tmap"},  // the last drive form
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(CFarrowDoc::ClassifyPath(c.in), c.out) << c.in;
}

TEST(DocPaths, UncSearchResumesTwoCharactersOn)
{
    std::string three = "a\\\\\\b";  // a, three backslashes, b
    EXPECT_TRUE(CFarrowDoc::ExtractUncPath(three));
    EXPECT_EQ(three, "\\\\\\b");  // from the first pair: the next search starts past it
    std::string four = "a\\\\\\\\b";
    EXPECT_TRUE(CFarrowDoc::ExtractUncPath(four));
    EXPECT_EQ(four, "\\\\b");
}

// The part shown, from the overlay's viewport.
struct VisibleCase {
    const char* name;
    bool flip, upsideDown;
    double viewScale;
    CRect position;
    DoubleRect viewport, requested;  // top, bottom, left, right
    CRect client;
    CRect wantShown, wantDisplay;
};

TEST(DocVisibleRect, PartShownAndDisplayRectangle)
{
    const VisibleCase cases[] = {
        // Overlay 200 x 150 at (600, 10), 50 level-0 pixels per overlay
        // pixel (a 10000 x 7500 slide), scale 0.1: k = 5 screen pixels per
        // overlay pixel.
        {"inside", false, false, 0.1, CRect(600, 10, 800, 160), {60, 120, 700, 780}, {60, 120, 700, 780},
         CRect(0, 0, 400, 300), CRect(5000, 2500, 9000, 5500), CRect(0, 0, 400, 300)},
        // The whole slide smaller than the client: centred (500 x 375).
        {"centred", false, false, 0.05, CRect(600, 10, 800, 160), {10, 160, 600, 800}, {10, 160, 600, 800},
         CRect(0, 0, 1000, 800), CRect(0, 0, 10000, 7500), CRect(250, 212, 750, 587)},
        // Flipped: the viewport is mirrored within the overlay's height.
        {"flip", true, false, 0.1, CRect(600, 10, 800, 160), {20, 60, 700, 780}, {20, 60, 700, 780},
         CRect(0, 0, 400, 200), CRect(5000, 5000, 9000, 7000), CRect(0, 0, 400, 200)},
        // Upside down: mirrored in both directions.
        {"upside down", false, true, 0.1, CRect(600, 10, 800, 160), {20, 60, 610, 690}, {20, 60, 610, 690},
         CRect(0, 0, 400, 200), CRect(5500, 5000, 9500, 7000), CRect(0, 0, 400, 200)},
        // The request went past the overlay's left edge and the viewport's
        // centre was held on it: the image moves right by what the overlay
        // held back (40 overlay pixels, 200 screen pixels).
        {"held back", false, false, 0.1, CRect(600, 10, 800, 160), {60, 120, 560, 640}, {60, 120, 550, 630},
         CRect(0, 0, 400, 300), CRect(0, 2500, 4000, 5500), CRect(200, 0, 600, 300)},
    };
    for (const VisibleCase& c : cases) {
        RecordingView view;
        view.client = c.client;
        FakeAnnotations annotations;
        annotations.position = c.position;
        annotations.viewport = c.viewport;
        annotations.requested = c.requested;
        CFarrowDoc doc(nullptr, annotations.Link());
        doc.AttachView(&view);
        doc.m_nOpenMode = CFarrowDoc::kPicture;  // no tiles to queue
        doc.m_nImageWidth = 10000;
        doc.m_nImageHeight = 7500;
        doc.m_dOverviewScale = 50.0;
        doc.m_dViewScale = c.viewScale;
        doc.m_bFlip = c.flip;
        doc.m_bUpsideDown = c.upsideDown;
        CRect display;
        ASSERT_TRUE(doc.UpdateVisibleRect(display)) << c.name;
        EXPECT_EQ(doc.m_rcViewPos, c.wantShown) << c.name;
        EXPECT_EQ(display, c.wantDisplay) << c.name;
        doc.DetachView(&view);
    }
}

TEST(DocVisibleRect, RefusedWithoutOverlayOrFactors)
{
    FakeAnnotations annotations;
    annotations.hasOverlay = false;
    CFarrowDoc doc(nullptr, annotations.Link());
    doc.m_nOpenMode = CFarrowDoc::kPicture;
    CRect display;
    EXPECT_FALSE(doc.UpdateVisibleRect(display));
    annotations.hasOverlay = true;
    annotations.position = CRect(0, 0, 100, 100);
    EXPECT_TRUE(doc.UpdateVisibleRect(display));
    doc.m_nOpenMode = CFarrowDoc::kLocalTmap;  // a slide without its factor table
    EXPECT_FALSE(doc.UpdateVisibleRect(display));
    CFarrowDoc unlinked;
    EXPECT_FALSE(unlinked.UpdateVisibleRect(display));
}

}  // namespace
