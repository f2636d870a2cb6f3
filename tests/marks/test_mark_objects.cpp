// Mark objects: class records and dynamic creation, defaults, grips, grip
// rectangles and hit tests, grip moves, moves and freehand points.

#include "MarkInfoTestSupport.h"
#include "MarkTestSupport.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkClass.h"
#include "marks/MarkInfoFile.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <string>

namespace {

// ---------------------------------------------------------- class records

TEST(MarkClassRecords, KindOfFollowsTheRecordsNotTheCxxBases)
{
    CDrawObj obj(CRect(0, 0, 1, 1));
    CDrawRect rect(CRect(0, 0, 1, 1));
    CDrawLogo logo(CRect(0, 0, 1, 1), nullptr);
    CCellMarkObj cell;

    EXPECT_TRUE(IsKindOf<CDrawRect>(&rect));
    EXPECT_TRUE(IsKindOf<CDrawObj>(&rect));
    EXPECT_TRUE(IsKindOf<CMarkObject>(&rect));
    EXPECT_FALSE(IsKindOf<CDrawRect>(&obj));
    EXPECT_TRUE(IsKindOf<CDrawObj>(&obj));

    // The overlay is built on CDrawRect, but its record names CDrawObj.
    EXPECT_FALSE(IsKindOf<CDrawRect>(&logo));
    EXPECT_TRUE(IsKindOf<CDrawObj>(&logo));
    EXPECT_TRUE(IsKindOf<CDrawLogo>(&logo));
    EXPECT_FALSE(IsKindOf<CDrawLogo>(&rect));

    EXPECT_FALSE(IsKindOf<CDrawObj>(&cell));
    EXPECT_TRUE(IsKindOf<CCellMarkObj>(&cell));
    EXPECT_TRUE(IsKindOf<CMarkObject>(&cell));
    EXPECT_FALSE(IsKindOf<CDrawRect>(nullptr));

    EXPECT_EQ(CDrawLogo::classRecord.baseClass, &CDrawObj::classRecord);
    EXPECT_EQ(CDrawRect::classRecord.baseClass, &CDrawObj::classRecord);
    EXPECT_EQ(CCellMarkObj::classRecord.baseClass, &CMarkObject::classRecord);
}

TEST(MarkClassRecords, DynamicCreationByName)
{
    struct Case {
        const char* name;
        const MarkRuntimeClass* expected;
    };
    const Case cases[] = {
        {"CDrawObj", &CDrawObj::classRecord},
        {"CDrawRect", &CDrawRect::classRecord},
        {"CDrawLogo", &CDrawLogo::classRecord},
        {"CCellMarkObj", &CCellMarkObj::classRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkRuntimeClass* cls = FindMarkClass(c.name);
        ASSERT_EQ(cls, c.expected);
        EXPECT_EQ(cls->schema, 0);
        EXPECT_STREQ(cls->className, c.name);
        std::unique_ptr<CMarkObject> obj = CreateMarkObject(c.name);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->GetRuntimeClass(), c.expected);
    }
    EXPECT_EQ(CreateMarkObject("CMarkObject"), nullptr);  // no factory
    EXPECT_EQ(CreateMarkObject("cdrawrect"), nullptr);    // names match exactly
    EXPECT_EQ(CreateMarkObject("CDrawSomething"), nullptr);
    EXPECT_EQ(FindMarkClass(""), nullptr);

    // A dynamically created overlay is still not a kind of CDrawRect.
    std::unique_ptr<CMarkObject> logo = CreateMarkObject("CDrawLogo");
    EXPECT_FALSE(IsKindOf<CDrawRect>(logo.get()));
}

// ---------------------------------------------------------- defaults

// A document showing its slide at scale 1 (MarkDocTest) to the user
// "anna", the marks drawn into a white back buffer and written to a
// mark-information file in a temporary folder.
class MarkDefaults : public MarkDocTest {
protected:
    void SetUp() override
    {
        MarkDocTest::SetUp();
        doc->m_strUser = "anna";
    }

    // What the mark draws into a white 400 x 300 buffer.
    static QImage Drawn(CDrawObj& mark)
    {
        QImage img = WhiteBuffer(400, 300);
        {
            QPainter p(&img);
            MarkDC dc(p);
            mark.Draw(dc);
        }
        return img;
    }

    // A new mark of the document as the drawing tool makes it: only its
    // place is given.
    CDrawRect* NewMark()
    {
        auto* mark = new CDrawRect(place);
        doc->AddMark(mark);
        return mark;
    }

    // The document's marks written to a mark-information file and read
    // back, complete, into `read`; `back` is the one mark read.
    void ReadBack(mitest::PlainDoc& read, CDrawRect*& back)
    {
        const std::string file = dir.Path("S1MarkInfo.txt");
        ASSERT_TRUE(markinfo::WriteMarkInfoFile(*doc, file));
        const markinfo::ReadResult result = markinfo::ReadMarkInfoFile(*read, file);
        ASSERT_EQ(result.status, markinfo::ReadStatus::Read);
        ASSERT_EQ(result.marks, 1);
        back = mitest::Marks(*read).front();
        ASSERT_NE(back, nullptr);
    }

    const CRect place{20, 30, 60, 50};
    mitest::TempFolder dir;
};

TEST_F(MarkDefaults, RectangleConstructorValues)
{
    CDrawRect* mark = NewMark();
    mark->SetUser(doc->m_strUser);

    // A rectangle with a 2-pixel black outline inside its place, not filled.
    ExpectFrame(Drawn(*mark), place, 0x000000, 2);
    // Switched on, the fill is pale yellow (RGB 255, 255, 200).
    mark->m_bFill = true;
    ExpectFrame(Drawn(*mark), place, 0x000000, 2, 0xFFFFC8);
    mark->m_bFill = false;

    // The file keeps the shape, the place, the outline, the author and the
    // empty comment: the mark read back draws as the new one did.
    mitest::PlainDoc read;
    CDrawRect* back = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadBack(read, back));
    EXPECT_EQ(back->m_nShape, kShapeRectangle);
    EXPECT_EQ(back->m_rcMark, place);
    EXPECT_TRUE(back->GetPoints().empty());
    EXPECT_EQ(back->m_penOutline.color, 0u);
    EXPECT_EQ(back->m_penOutline.width, 2);
    EXPECT_EQ(back->m_strAuthor, "anna");
    EXPECT_EQ(back->m_strLabel, "");
    ExpectFrame(Drawn(*back), place, 0x000000, 2);
}

TEST_F(MarkDefaults, AccessorsReturnTheStoredValues)
{
    CDrawRect* mark = NewMark();
    mark->SetUser("anna");
    mark->SetComment("mitosis");
    mark->SetLineColor(0x0000FF);  // red
    mark->SetLineWidth(5);
    mark->SetFillColor(0x123456);  // RGB(0x56, 0x34, 0x12)
    mark->m_bFill = true;

    // Drawn in the colours and width set.
    ExpectFrame(Drawn(*mark), place, 0xFF0000, 5, 0x563412);

    // The getters hand out the stored values themselves: what is changed
    // through them is what is drawn and filed.
    mark->GetLineWidth() = 7;
    mark->GetLineColor() = 0x00FF00;  // green
    mark->GetFillColor() = 0xFF0000;  // blue
    mark->GetComment() += "!";
    EXPECT_EQ(mark->GetUser(), "anna");
    ExpectFrame(Drawn(*mark), place, 0x00FF00, 7, 0x0000FF);

    // The file keeps them, and the author: the document's user, who made
    // the mark.
    mitest::PlainDoc read;
    CDrawRect* back = nullptr;
    ASSERT_NO_FATAL_FAILURE(ReadBack(read, back));
    EXPECT_EQ(back->m_rcMark, place);
    EXPECT_EQ(back->GetLineColor(), 0x00FF00u);
    EXPECT_EQ(back->GetLineWidth(), 7);
    EXPECT_EQ(back->GetComment(), "mitosis!");
    EXPECT_EQ(back->GetUser(), "anna");
    // The fill is not part of the file: the mark read back is outlined only.
    ExpectFrame(Drawn(*back), place, 0x00FF00, 7);
}

TEST_F(MarkDefaults, CellMarkAndIcons)
{
    CCellMarkObj cell;
    cell.SetPosition(12, 34);
    cell.SetClass(3);
    EXPECT_EQ(cell.GetPosition(), CPoint(12, 34));
    EXPECT_EQ(cell.GetClass(), 3);
    EXPECT_TRUE(cell.GetIcon().isNull());
    const int expected[] = {0, 248, 243, 244, 245, 246, 0};
    for (int c = 0; c <= 6; ++c)
        EXPECT_EQ(CellClassIconId(c), expected[c]) << "class " << c;
    EXPECT_EQ(CellClassIconId(-1), 0);
}

// ---------------------------------------------------------- grips

TEST(MarkGrips, PointsAndCursorsOfEveryGrip)
{
    // Stored as given, also inverted: grips follow the stored corners.
    struct Case {
        CRect rect;
        int grip;
        CPoint point;
        Qt::CursorShape cursor;
    };
    const CRect a(10, 20, 31, 41);  // cx = 10 + 21 / 2 = 20, cy = 30
    const CRect inv(31, 41, 10, 20);  // cx = 31 + (-21) / 2 = 21, cy = 31
    const Case cases[] = {
        {a, 1, {10, 20}, Qt::SizeFDiagCursor},  {a, 2, {20, 20}, Qt::SizeVerCursor},
        {a, 3, {31, 20}, Qt::SizeBDiagCursor},  {a, 4, {31, 30}, Qt::SizeHorCursor},
        {a, 5, {31, 41}, Qt::SizeFDiagCursor},  {a, 6, {20, 41}, Qt::SizeVerCursor},
        {a, 7, {10, 41}, Qt::SizeBDiagCursor},  {a, 8, {10, 30}, Qt::SizeHorCursor},
        {a, 0, {10, 20}, Qt::SizeFDiagCursor},  {a, 9, {10, 20}, Qt::SizeFDiagCursor},
        {a, -3, {10, 20}, Qt::SizeFDiagCursor}, {inv, 1, {31, 41}, Qt::SizeFDiagCursor},
        {inv, 2, {21, 41}, Qt::SizeVerCursor},  {inv, 4, {10, 31}, Qt::SizeHorCursor},
        {inv, 5, {10, 20}, Qt::SizeFDiagCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grip " << c.grip << " of (" << c.rect.left << "," << c.rect.top << ","
                                        << c.rect.right << "," << c.rect.bottom << ")");
        CDrawRect mark(c.rect);
        EXPECT_EQ(mark.GetGrip(c.grip), c.point);
        EXPECT_EQ(mark.GetGripCursor(c.grip), c.cursor);
    }
}

class MarkGripTest : public MarkDocTest {};

TEST_F(MarkGripTest, GripRectangleShrinksWithTheViewScale)
{
    CDrawRect* mark = AddRectMark(CRect(100, 200, 300, 400));
    struct Case {
        double scale;
        CRect rect;  // of grip 1 at (100, 200)
    };
    const Case cases[] = {
        {1.0, {97, 197, 103, 203}},      // d = 3
        {0.5, {94, 194, 106, 206}},      // d = trunc(6.5) = 6
        {0.1, {70, 170, 130, 230}},      // d = 30
        {2.0, {98, 198, 102, 202}},      // d = trunc(2.0) = 2
        {6.0, {99, 199, 101, 201}},      // d = trunc(1.0) = 1
        {6.5, {100, 200, 100, 200}},     // d = 0
        {100.0, {100, 200, 100, 200}},   // d = 0
        {0.0, {100, 200, 100, 200}},     // no meaningful scale: no extent
        {-1.0, {100, 200, 100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        doc->m_dViewScale = c.scale;
        EXPECT_EQ(mark->GetGripRect(1, &view), c.rect);
    }
}

TEST_F(MarkGripTest, HitTestGripTable)
{
    CDrawRect* mark = AddRectMark(CRect(100, 200, 300, 400));
    struct Case {
        double scale;
        CPoint p;
        int grip;
    };
    const Case cases[] = {
        {1.0, {100, 200}, 1},  // on the grip
        {1.0, {97, 197}, 1},   // left and top edge of the square are inside
        {1.0, {102, 202}, 1},
        {1.0, {103, 200}, 0},  // right edge is outside
        {1.0, {100, 203}, 0},  // bottom edge is outside
        {1.0, {96, 200}, 0},
        {1.0, {200, 200}, 2},
        {1.0, {300, 200}, 3},
        {1.0, {302, 300}, 4},
        {1.0, {300, 400}, 5},
        {1.0, {200, 398}, 6},
        {1.0, {100, 400}, 7},
        {1.0, {100, 300}, 8},
        {1.0, {200, 300}, 0},  // the middle has no grip
        {0.5, {105, 205}, 1},  // d = 6 at scale 0.5
        {0.5, {106, 200}, 0},
        {6.0, {100, 200}, 1},  // d = 1
        {6.0, {101, 200}, 0},
        {7.0, {100, 200}, 0},  // above scale 6 no grip can be caught
        {7.0, {300, 400}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " point " << c.p.x << "," << c.p.y);
        doc->m_dViewScale = c.scale;
        EXPECT_EQ(mark->HitTestGrip(c.p.x, c.p.y, &view), c.grip);
    }
}

TEST_F(MarkGripTest, FirstGripWinsWhereSquaresOverlap)
{
    // A 2 x 2 mark: grips 1, 2 and 8 lie within one pixel of each other.
    CDrawRect* mark = AddRectMark(CRect(10, 10, 12, 12));
    EXPECT_EQ(mark->HitTestGrip(11, 11, &view), 1);
    EXPECT_EQ(mark->HitTestGrip(13, 11, &view), 2);  // outside grip 1's square, inside grip 2's
}

TEST(MarkGripsWithoutDocument, ScaleOneIsAssumed)
{
    CDrawRect mark(CRect(0, 0, 50, 50));
    EXPECT_EQ(mark.GetGripRect(5, nullptr), CRect(47, 47, 53, 53));
    EXPECT_EQ(mark.HitTestGrip(52, 52, nullptr), 5);
}

// ---------------------------------------------------------- grip moves

TEST_F(MarkGripTest, MoveGripToMovesTheGripsEdges)
{
    const CRect start(10, 20, 30, 40);
    struct Case {
        int grip;
        CRect expected;  // after moving to (50, 60)
    };
    const Case cases[] = {
        {1, {50, 60, 30, 40}}, {2, {10, 60, 30, 40}}, {3, {10, 60, 50, 40}}, {4, {10, 20, 50, 40}},
        {5, {10, 20, 50, 60}}, {6, {10, 20, 30, 60}}, {7, {50, 20, 30, 60}}, {8, {50, 20, 30, 40}},
        {0, {50, 60, 30, 40}}, {12, {50, 60, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grip);
        CDrawRect* mark = AddRectMark(start);
        mark->MoveGripTo(c.grip, 50, 60, &view, true);
        // Not normalised: grip 1 dragged past the opposite corner inverts it.
        EXPECT_EQ(mark->m_rcMark, c.expected);
    }
}

TEST_F(MarkGripTest, GripMoveOfAFreehandMarkMapsItsPoints)
{
    auto* mark = new CDrawRect(CRect(0, 0, 10, 10));
    mark->m_nShape = kShapeFreehand;
    mark->m_arrPoints = {CPoint(4, 6), CPoint(0, 0), CPoint(10, 10), CPoint(5, 9)};
    doc->AddMark(mark);
    mark->MoveGripTo(5, 20, 10, &view, true);
    EXPECT_EQ(mark->m_rcMark, CRect(0, 0, 20, 10));
    const std::vector<CPoint> expected = {CPoint(8, 6), CPoint(0, 0), CPoint(20, 10), CPoint(10, 9)};
    EXPECT_EQ(mark->m_arrPoints, expected);
}

// ---------------------------------------------------------- moves

TEST_F(MarkGripTest, MoveToTheCurrentRectangleDoesNothing)
{
    CDrawRect* mark = AddRectMark(CRect(1, 2, 3, 4));
    mark->MoveTo(CRect(1, 2, 3, 4), &view, true);
    mark->MoveTo(CRect(1, 2, 3, 4), nullptr, true);
    EXPECT_TRUE(view.invalidated.empty());
    EXPECT_TRUE(view.hints.empty());
}

TEST_F(MarkGripTest, MoveToRepaintsOldAndNewAreasThenEveryView)
{
    CDrawRect* mark = AddRectMark(CRect(0, 0, 10, 10));
    mark->MoveTo(CRect(5, 5, 15, 15), &view, true);
    EXPECT_EQ(mark->m_rcMark, CRect(5, 5, 15, 15));
    EXPECT_EQ(view.invalidated, (std::vector<CDrawObj*>{mark, mark}));
    EXPECT_EQ(view.hints, std::vector<int>{kHintRepaintAll});

    // Without a view the mark repaints itself through its document's view.
    view.invalidated.clear();
    view.hints.clear();
    mark->MoveTo(CRect(6, 6, 16, 16), nullptr, true);
    EXPECT_EQ(view.invalidated, (std::vector<CDrawObj*>{mark, mark}));
    EXPECT_EQ(view.hints, std::vector<int>{kHintRepaintAll});
}

TEST_F(MarkGripTest, MoveWithoutApplyOnlyRepaints)
{
    auto* mark = new CDrawRect(CRect(0, 0, 10, 10));
    mark->m_arrPoints = {CPoint(4, 6)};
    doc->AddMark(mark);
    mark->MoveTo(CRect(0, 0, 40, 40), &view, false);
    EXPECT_EQ(mark->m_rcMark, CRect(0, 0, 10, 10));
    EXPECT_EQ(mark->m_arrPoints, std::vector<CPoint>{CPoint(4, 6)});
    EXPECT_EQ(view.invalidated.size(), 2u);
    EXPECT_EQ(view.hints, std::vector<int>{kHintRepaintAll});
}

TEST_F(MarkGripTest, PointsOfARectangleWithoutWidthStayInsideTheNewOne)
{
    auto* mark = new CDrawRect(CRect(10, 0, 10, 10));  // no width
    mark->m_nShape = kShapeFreehand;
    mark->m_arrPoints = {CPoint(10, 2), CPoint(10, 8), CPoint(10, 5)};
    doc->AddMark(mark);
    mark->MoveTo(CRect(0, 0, 30, 20), &view, true);
    for (const CPoint& p : mark->m_arrPoints) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 30);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 20);
    }
    EXPECT_EQ(mark->m_arrPoints[0], CPoint(0, 4));
    // And the area of the moved outline stays countable.
    EXPECT_GE(mark->ComputeArea(), 0.0);
}

TEST_F(MarkGripTest, PointsOutsideTheOldRectangleAreKeptInsideTheNewOne)
{
    auto* mark = new CDrawRect(CRect(0, 0, 10, 10));
    mark->m_arrPoints = {CPoint(-500, 40), CPoint(2000000000, -2000000000)};
    doc->AddMark(mark);
    mark->MoveTo(CRect(100, 100, 200, 200), &view, true);
    EXPECT_EQ(mark->m_arrPoints[0], CPoint(100, 200));
    EXPECT_EQ(mark->m_arrPoints[1], CPoint(200, 100));
}

// ---------------------------------------------------------- freehand points

TEST(MarkFreehandPoints, AddPointGrowsTheRectangleAroundEachPoint)
{
    CDrawRect mark(CRect(50, 60, 50, 60));  // created at a single point
    mark.AddPoint(CPoint(50, 60));
    EXPECT_EQ(mark.m_rcMark, CRect(49, 59, 51, 61));  // exactly the square
    mark.AddPoint(CPoint(50, 60));                    // repeated: ignored
    EXPECT_EQ(mark.m_arrPoints.size(), 1u);
    mark.AddPoint(CPoint(70, 40));
    EXPECT_EQ(mark.m_rcMark, CRect(49, 39, 71, 61));
    mark.AddPoint(CPoint(50, 60));  // not the last point any more: appended
    EXPECT_EQ(mark.m_arrPoints.size(), 3u);
    EXPECT_EQ(mark.m_ptLast, CPoint(50, 60));
    // Every point lies at least one pixel inside the edges.
    for (const CPoint& p : mark.m_arrPoints) {
        EXPECT_GT(p.x, mark.m_rcMark.left);
        EXPECT_LT(p.x, mark.m_rcMark.right);
        EXPECT_GT(p.y, mark.m_rcMark.top);
        EXPECT_LT(p.y, mark.m_rcMark.bottom);
    }
}

TEST(MarkFreehandPoints, OriginAsTheFirstPointIsNotAppended)
{
    CDrawRect mark(CRect(0, 0, 0, 0));
    mark.AddPoint(CPoint(0, 0));
    EXPECT_TRUE(mark.m_arrPoints.empty());
    EXPECT_EQ(mark.m_rcMark, CRect(0, 0, 0, 0));
    mark.AddPoint(CPoint(3, 3));
    EXPECT_EQ(mark.m_arrPoints, std::vector<CPoint>{CPoint(3, 3)});
}

TEST(MarkFreehandPoints, PointsAtTheEdgeOfTheIntRangeDoNotOverflow)
{
    CDrawRect mark(CRect(0, 0, 0, 0));
    mark.AddPoint(CPoint(INT32_MAX, INT32_MIN));
    EXPECT_EQ(mark.m_rcMark, CRect(INT32_MAX - 1, INT32_MIN, INT32_MAX, INT32_MIN + 1));
    EXPECT_EQ(mark.m_arrPoints.size(), 1u);
}

// ---------------------------------------------------------- intersection

TEST(MarkIntersects, RectangleTestOnNormalisedCopies)
{
    struct Case {
        CRect mark;
        CRect probe;
        bool hit;
    };
    const Case cases[] = {
        {{10, 10, 20, 20}, {15, 15, 16, 16}, true},
        {{20, 20, 10, 10}, {15, 15, 16, 16}, true},   // inverted mark
        {{10, 10, 20, 20}, {16, 16, 15, 15}, true},   // inverted probe
        {{10, 10, 20, 20}, {20, 10, 25, 20}, false},  // touching the right edge
        {{10, 10, 20, 20}, {8, 8, 11, 11}, true},     // the probe reaches the corner
        {{10, 10, 20, 20}, {7, 7, 10, 10}, false},
        {{10, 15, 50, 15}, {20, 14, 23, 17}, false},  // horizontal arrow line: never hit
        {{30, 10, 30, 50}, {29, 20, 32, 23}, false},  // vertical arrow line
        {{10, 10, 50, 40}, {29, 24, 32, 27}, true},   // diagonal arrow line: its box
    };
    for (const Case& c : cases) {
        CDrawRect mark(c.mark);
        EXPECT_EQ(mark.Intersects(c.probe), c.hit)
            << "(" << c.mark.left << "," << c.mark.top << "," << c.mark.right << "," << c.mark.bottom << ")";
        CDrawObj base(c.mark);
        EXPECT_EQ(base.Intersects(c.probe), c.hit);
    }
}

}  // namespace
