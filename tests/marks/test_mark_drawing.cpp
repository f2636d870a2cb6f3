// Drawing of marks and cell marks, checked on the pixels of a back buffer:
// positions in client pixels, mirroring inside the view's image rectangle,
// inverted grips, the label and the area text.

#include "MarkTestSupport.h"

#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

namespace {

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kRed = 0xFF0000;
constexpr DocColor kDocRed = 0x0000FF;  // red + 256 x green + 65536 x blue

// Pixels of a colour inside a rectangle of the buffer (clipped to it).
int CountColor(const QImage& img, const CRect& r, QRgb color)
{
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(img.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(img.width(), r.right); ++x)
            n += Px(img, x, y) == color;
    return n;
}

int CountNotWhite(const QImage& img, const CRect& r) { return r.Width() * r.Height() - CountColor(img, r, kWhite); }

class MarkDrawingTest : public MarkDocTest {
protected:
    void SetUp() override
    {
        MarkDocTest::SetUp();
        // The image occupies (0, 0)-(200, 150) of the client: T + B = 150,
        // L + R = 200 for mirroring.
        view.image = CRect(0, 0, 200, 150);
        img = WhiteBuffer(400, 300);
    }

    // Paints with a font that draws whole pixels only, as checks of text
    // colours need.
    template <class F>
    void Paint(F draw)
    {
        QPainter p(&img);
        QFont font = p.font();
        font.setPixelSize(12);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        MarkDC dc(p);
        draw(dc);
    }

    CDrawRect* RedMark(const CRect& r, int shape = kShapeRectangle)
    {
        CDrawRect* mark = AddRectMark(r, shape);
        mark->SetLineColor(kDocRed);
        return mark;
    }

    QImage img;
};

TEST_F(MarkDrawingTest, RectangleMarkAtItsClientPosition)
{
    CDrawRect* mark = RedMark(CRect(20, 30, 60, 50));
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    ExpectFrame(img, CRect(20, 30, 60, 50), kRed, 2);
}

TEST_F(MarkDrawingTest, RectangleFollowsTheViewScaleAndOrigin)
{
    doc->m_rcViewPos = CRect(1000, 2000, 3000, 4000);
    doc->m_dViewScale = 0.5;
    view.image = CRect(10, 5, 210, 155);
    CDrawRect* mark = RedMark(CRect(1040, 2060, 1120, 2100));
    mark->SetLineWidth(3);
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    // (1040 - 1000) x 0.5 + 10 = 30, (2060 - 2000) x 0.5 + 5 = 35; 40 x 20.
    ExpectFrame(img, CRect(30, 35, 70, 55), kRed, 3);
}

TEST_F(MarkDrawingTest, MirroredUnderFlipAndUpsideDown)
{
    struct Case {
        bool flip, upsideDown;
        CRect drawn;
    };
    const Case cases[] = {
        {false, false, {20, 30, 60, 50}},
        {true, false, {20, 100, 60, 120}},   // y: 150 - 50, 150 - 30
        {false, true, {140, 100, 180, 120}}, // x: 200 - 60, 200 - 20 as well
        {true, true, {20, 100, 60, 120}},    // flip wins: upside down not looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flip " << c.flip << " upside down " << c.upsideDown);
        img.fill(Qt::white);
        doc->m_bFlip = c.flip;
        doc->m_bUpsideDown = c.upsideDown;
        CDrawRect mark(CRect(20, 30, 60, 50));
        mark.SetDocument(doc.get());
        mark.SetLineColor(kDocRed);
        Paint([&](MarkDC& dc) { mark.Draw(dc); });
        ExpectFrame(img, c.drawn, kRed, 2);
    }
}

// Marks read with coordinates at the far end of what a file may hold,
// painted at a large scale with the image away from the client's origin:
// every shape and mirroring stays in range, and the part on screen is
// where it belongs.
TEST_F(MarkDrawingTest, FarMarksPaintTheirVisiblePart)
{
    const std::string far = std::to_string(markinfo::kMaxCoordinate);
    const std::string text =
        "markid=1;\r\nshape=2;\r\nposition=-2147483648,-2147483648,10,20;\r\ncolor=255;\r\n\r\n"
        "markid=2;\r\nshape=1;\r\nposition=2147483647,0,-2147483647,0;\r\n\r\n"
        "markid=3;\r\nshape=3;\r\nposition=-2147483648,5,2147483647,6;\r\n\r\n"
        "markid=4;\r\nshape=4;\r\nposition=-2147483648,2147483647,2147483647,-2147483648;\r\n\r\n"
        "markid=5;\r\nshape=5;\r\npoint_list=(-2147483648,1),(2147483647,2),(5,-2147483648),(1,1);\r\n\r\n"
        "CellMarkId=1;\r\nType=2;\r\nPoint=2147483647,-2147483648;\r\n\r\n\r\n";
    markinfo::ParseMarkInfoText(*doc, text);
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 5u);
    doc->m_rcViewPos = CRect(0, 0, 100, 100);
    doc->m_dViewScale = 8.0;
    view.image = CRect(10, 5, 210, 155);  // L + R = 220, T + B = 160
    const struct {
        bool flip, upsideDown;
        int edgeX;  // the column of the rectangle's visible vertical edge band
        int outsideX;
    } cases[] = {
        {false, false, 88, 90},  // right edge at 10 x 8 + 10 = 90
        {true, false, 88, 90},
        {false, true, 130, 129},  // 220 - 90
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flip " << c.flip << " upside down " << c.upsideDown);
        img.fill(Qt::white);
        doc->m_bFlip = c.flip;
        doc->m_bUpsideDown = c.upsideDown;
        Paint([&](MarkDC& dc) {
            for (CDrawObj* m : AnnotationsOf(*doc).m_listMarks) {
                m->Draw(dc);
                m->DrawSelection(dc, 1);
            }
            for (CCellMarkObj* cell : AnnotationsOf(*doc).m_listCellMarks)
                cell->Draw(dc);
        });
        // The first mark alone is drawn in red.
        EXPECT_EQ(Px(img, c.edgeX, 100), kRed);
        EXPECT_EQ(Px(img, c.edgeX + 1, 100), kRed);
        EXPECT_NE(Px(img, c.outsideX, 100), kRed);
    }
}

TEST_F(MarkDrawingTest, WithoutSlideViewNothingIsMirrored)
{
    doc->m_bFlip = true;
    doc->DetachView(&view);
    CDrawRect* mark = RedMark(CRect(20, 30, 60, 50));
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    ExpectFrame(img, CRect(20, 30, 60, 50), kRed, 2);
    doc->AttachView(&view);
}

TEST_F(MarkDrawingTest, NoOutlineDrawsNoShapeButTheAreaText)
{
    CDrawRect* mark = RedMark(CRect(20, 60, 60, 80));
    mark->m_bOutline = false;
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    EXPECT_EQ(CountNotWhite(img, CRect(15, 55, 65, 85)), 0);
    EXPECT_GT(CountNotWhite(img, CRect(20, 30, 160, 52)), 0);
}

TEST_F(MarkDrawingTest, UnknownPenStyleDrawsNothing)
{
    CDrawRect* mark = RedMark(CRect(20, 60, 60, 80));
    mark->m_penOutline.style = 42;
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    EXPECT_EQ(CountNotWhite(img, CRect(0, 0, 400, 300)), 0);
}

TEST_F(MarkDrawingTest, FillIsUsedOnlyWhileSwitchedOn)
{
    CDrawRect* mark = RedMark(CRect(20, 60, 60, 80));
    mark->SetFillColor(0x00FF00);  // green
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    EXPECT_EQ(Px(img, 40, 70), kWhite);
    mark->m_bFill = true;
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    EXPECT_EQ(Px(img, 40, 70), 0x00FF00u);
    EXPECT_EQ(Px(img, 20, 60), kRed);  // the outline is drawn over the fill
}

TEST_F(MarkDrawingTest, AreaTextAboveTheMarkInTheContextsTextColour)
{
    CDrawRect* mark = RedMark(CRect(20, 60, 60, 80));
    mark->ComputeArea();
    Paint([&](MarkDC& dc) {
        dc.textColor = QColor(0, 0, 255);
        mark->Draw(dc);
    });
    // The text box is (c.left, c.top - 30, c.right + 100, c.top - 8).
    const CRect box(20, 30, 160, 52);
    EXPECT_GT(CountColor(img, box, 0x0000FF), 10);
    EXPECT_EQ(CountNotWhite(img, CRect(0, 0, 400, 30)), 0);
    // Nothing of the text lies outside its box.
    EXPECT_EQ(CountColor(img, CRect(0, 0, 400, 300), 0x0000FF), CountColor(img, box, 0x0000FF));
}

TEST_F(MarkDrawingTest, CircleAndEllipseStayInsideTheirRectangles)
{
    CDrawRect* circle = RedMark(CRect(20, 60, 60, 100), kShapeCircle);
    CDrawRect* ellipse = RedMark(CRect(100, 60, 180, 100), kShapeEllipse);
    Paint([&](MarkDC& dc) {
        circle->Draw(dc);
        ellipse->Draw(dc);
    });
    for (const CRect& c : {CRect(20, 60, 60, 100), CRect(100, 60, 180, 100)}) {
        const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
        EXPECT_EQ(Px(img, cx, cy), kWhite);                  // not filled
        EXPECT_EQ(Px(img, c.left + 1, c.top + 1), kWhite);   // corners are outside the curve
        EXPECT_GT(CountColor(img, CRect(cx - 2, c.top, cx + 2, c.top + 3), kRed), 0);         // top
        EXPECT_GT(CountColor(img, CRect(c.left, cy - 2, c.left + 3, cy + 2), kRed), 0);       // left
        EXPECT_GT(CountColor(img, CRect(cx - 2, c.bottom - 3, cx + 2, c.bottom), kRed), 0);   // bottom
        // The stroke keeps inside the rectangle.
        EXPECT_EQ(CountColor(img, CRect(c.left - 3, c.top - 3, c.right + 3, c.top), kRed), 0);
        EXPECT_EQ(CountColor(img, CRect(c.left - 3, c.bottom, c.right + 3, c.bottom + 3), kRed), 0);
    }
}

TEST_F(MarkDrawingTest, ArrowLineWithItsHeadAtTheStoredSecondEnd)
{
    // Horizontal line from (20, 100) to (120, 100): the head at x = 120.
    CDrawRect* arrow = RedMark(CRect(20, 100, 120, 100), kShapeArrowLine);
    arrow->SetLineWidth(1);
    Paint([&](MarkDC& dc) { arrow->Draw(dc); });
    EXPECT_EQ(Px(img, 50, 100), kRed);
    // Half width grows by a quarter pixel per pixel back from the tip: 20
    // pixels back it spans y = 95..105.
    EXPECT_EQ(Px(img, 100, 95), kRed);
    EXPECT_EQ(Px(img, 100, 105), kRed);
    EXPECT_EQ(Px(img, 100, 92), kWhite);
    // No head at the first end.
    EXPECT_EQ(Px(img, 30, 97), kWhite);
    EXPECT_EQ(Px(img, 30, 103), kWhite);

    // Upside down both ends are mirrored: the head points left at x = 80.
    img.fill(Qt::white);
    doc->m_bUpsideDown = true;
    Paint([&](MarkDC& dc) { arrow->Draw(dc); });
    EXPECT_EQ(Px(img, 100, 50), kRed);   // y: 150 - 100
    EXPECT_EQ(Px(img, 100, 45), kRed);   // 20 pixels back from the tip at x = 80
    EXPECT_EQ(Px(img, 170, 45), kWhite);
}

TEST_F(MarkDrawingTest, FreehandOutlineAsAnOpenPolyline)
{
    auto* mark = new CDrawRect(CRect(50, 50, 50, 50));
    mark->m_nShape = kShapeFreehand;
    mark->SetLineColor(kDocRed);
    mark->SetLineWidth(1);
    for (CPoint p : {CPoint(50, 50), CPoint(90, 50), CPoint(90, 80)})
        mark->AddPoint(p);
    doc->AddMark(mark);
    doc->m_dViewScale = 2.0;
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    // Rectangle (49, 49, 91, 81) at scale 2: stored top-left at (98, 98);
    // the points at 98 + (p - 49) x 2.
    EXPECT_EQ(Px(img, 150, 100), kRed);  // on the first segment (100, 100)-(180, 100)
    EXPECT_EQ(Px(img, 180, 130), kRed);  // on the second (180, 100)-(180, 160)
    EXPECT_EQ(Px(img, 140, 130), kWhite);  // the outline is not closed
    EXPECT_EQ(Px(img, 120, 120), kWhite);

    // Flipped: y mirrored about 150 around the stored top-left corner.
    img.fill(Qt::white);
    doc->m_bFlip = true;
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    EXPECT_EQ(Px(img, 150, 50), kRed);   // 150 - 98 = 52, then - (100 - 98) = 50
    EXPECT_EQ(Px(img, 180, 20), kRed);
}

TEST_F(MarkDrawingTest, FreehandWithoutPointsDrawsNothingAtAll)
{
    CDrawRect* mark = RedMark(CRect(20, 60, 60, 80), kShapeFreehand);
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    EXPECT_EQ(CountNotWhite(img, CRect(0, 0, 400, 300)), 0);
}

TEST_F(MarkDrawingTest, SelectionGripsAreInvertedAndDrawingTwiceRestores)
{
    CDrawRect* mark = RedMark(CRect(20, 30, 60, 50));
    Paint([&](MarkDC& dc) { mark->Draw(dc); });
    const QImage before = img.copy();
    Paint([&](MarkDC& dc) { mark->DrawSelection(dc, 1); });
    // Grip 1 at (20, 30): the 7 x 7 square (17, 27)-(24, 34) inverted.
    EXPECT_EQ(Px(img, 17, 27), 0x000000u);   // white became black
    EXPECT_EQ(Px(img, 20, 30), 0x00FFFFu);   // red became cyan
    EXPECT_EQ(Px(img, 23, 33), 0x000000u);
    EXPECT_EQ(Px(img, 24, 34), kWhite);      // outside the square
    EXPECT_EQ(Px(img, 16, 30), kWhite);
    // Grip 4 at (60, 40).
    EXPECT_EQ(Px(img, 57, 37), 0x000000u);
    EXPECT_EQ(Px(img, 63, 43), 0x000000u);
    Paint([&](MarkDC& dc) { mark->DrawSelection(dc, 2); });
    EXPECT_EQ(img, before);
}

TEST_F(MarkDrawingTest, SelectionOnlyForStatesOneAndTwo)
{
    CDrawRect* mark = RedMark(CRect(20, 30, 60, 50));
    mark->SetComment("label");
    for (int state : {0, 3, -1}) {
        Paint([&](MarkDC& dc) { mark->DrawSelection(dc, state); });
        EXPECT_EQ(CountNotWhite(img, CRect(0, 0, 400, 300)), 0) << state;
    }
}

TEST_F(MarkDrawingTest, FlippedGripsLieOnePixelHigherThanTheMirroredEdges)
{
    doc->m_bFlip = true;
    CDrawRect* mark = RedMark(CRect(20, 30, 60, 50));
    Paint([&](MarkDC& dc) { mark->DrawSelection(dc, 1); });
    // The rectangle is drawn at (20, 100, 60, 120); grip 1 (the stored
    // top-left) at y = 150 - 1 - 30 = 119, one above the bottom edge 120.
    EXPECT_EQ(Px(img, 17, 116), 0x000000u);
    EXPECT_EQ(Px(img, 23, 122), 0x000000u);
    EXPECT_EQ(Px(img, 17, 123), kWhite);
    EXPECT_EQ(Px(img, 17, 115), kWhite);
}

TEST_F(MarkDrawingTest, LabelUnderTheMarkInTheLineColourWhichStaysSet)
{
    CDrawRect* mark = RedMark(CRect(20, 30, 60, 50));
    mark->SetComment("Tumour border");
    QColor after;
    Paint([&](MarkDC& dc) {
        mark->DrawSelection(dc, 1);
        after = dc.textColor;
    });
    EXPECT_EQ(after, QColor(255, 0, 0));
    // The label box is (c.left, c.bottom + 8, c.right + 100, c.bottom + 100).
    const CRect box(20, 58, 160, 150);
    EXPECT_GT(CountColor(img, box, kRed), 10);
    EXPECT_EQ(CountColor(img, CRect(0, 0, 400, 300), kRed), CountColor(img, box, kRed));
}

TEST_F(MarkDrawingTest, LongLabelIsCutAtTheBoxEdge)
{
    CDrawRect* mark = RedMark(CRect(20, 30, 40, 50));
    mark->SetComment(std::string(200, 'W'));
    Paint([&](MarkDC& dc) { mark->DrawSelection(dc, 1); });
    // Box right edge: 40 + 100 = 140.
    EXPECT_GT(CountColor(img, CRect(20, 58, 140, 150), kRed), 10);
    EXPECT_EQ(CountColor(img, CRect(140, 0, 400, 300), kRed), 0);
}

TEST_F(MarkDrawingTest, CellMarkIconCentredOnThePlaceClicked)
{
    QImage icon(11, 29, QImage::Format_RGB32);
    icon.fill(QColor(0, 0, 255));
    auto* cell = new CCellMarkObj;
    // Stored as the files keep it: 5 pixels right of and 28 below the place
    // clicked, which is (95, 52) here.
    cell->SetPosition(100, 80);
    cell->SetClass(2);
    cell->SetIcon(icon);
    doc->AddCellMark(cell);
    Paint([&](MarkDC& dc) { cell->Draw(dc); });
    // Top-left at (95 - 11 / 2, 52 - 29 / 2); the box a click hits is the
    // icon's.
    EXPECT_EQ(CountColor(img, CRect(90, 38, 101, 67), 0x0000FF), 11 * 29);
    EXPECT_EQ(CountNotWhite(img, CRect(0, 0, 400, 300)), 11 * 29);
    EXPECT_EQ(cell->ClientBox(), CRect(90, 38, 101, 67));

    img.fill(Qt::white);
    doc->m_bFlip = true;  // point (100, 70) after mirroring: clicked at (95, 42)
    Paint([&](MarkDC& dc) { cell->Draw(dc); });
    EXPECT_EQ(CountColor(img, CRect(90, 28, 101, 57), 0x0000FF), 11 * 29);
    EXPECT_EQ(cell->ClientBox(), CRect(90, 28, 101, 57));
}

}  // namespace
