// The document services of the annotations: filing marks, the ROI and
// cell marks, removing them with the current positions, and finding the
// object under a point.

#include "MarkTestSupport.h"

#include "marks/CellMarkObj.h"
#include "marks/DrawLogo.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// A mark that counts its deletions.
int g_deleted = 0;
class CountedRect : public CDrawRect {
public:
    using CDrawRect::CDrawRect;
    ~CountedRect() override { ++g_deleted; }
};
class CountedCell : public CCellMarkObj {
public:
    ~CountedCell() override { ++g_deleted; }
};

class DocumentMarksTest : public MarkDocTest {
protected:
    void SetUp() override
    {
        MarkDocTest::SetUp();
        g_deleted = 0;
    }
    CDrawObj* Current() const
    {
        return doc->m_posCurMark == doc->m_listMarks.end() ? nullptr : *doc->m_posCurMark;
    }
};

TEST_F(DocumentMarksTest, AddMarkFilesMarksAndMakesTheNewestCurrent)
{
    auto* a = new CountedRect(CRect(0, 0, 10, 10));
    auto* b = new CountedRect(CRect(5, 5, 20, 20));
    doc->AddMark(a);
    EXPECT_EQ(a->GetDocument(), doc.get());
    EXPECT_EQ(Current(), a);
    doc->AddMark(b);
    EXPECT_EQ(doc->m_listMarks, (std::list<CDrawObj*>{a, b}));
    EXPECT_EQ(Current(), b);
    EXPECT_EQ(doc->m_pRoi, nullptr);
    doc->AddMark(nullptr);
    EXPECT_EQ(doc->m_listMarks.size(), 2u);
}

TEST_F(DocumentMarksTest, WithMarkModeOffTheNewRectangleReplacesTheRoi)
{
    doc->m_bMarkMode = false;
    auto* first = new CountedRect(CRect(0, 0, 10, 10));
    auto* second = new CountedRect(CRect(0, 0, 20, 20));
    doc->AddMark(first);
    EXPECT_EQ(doc->m_pRoi, first);
    doc->AddMark(second);
    EXPECT_EQ(doc->m_pRoi, second);
    EXPECT_EQ(g_deleted, 1);  // the first ROI is gone
    EXPECT_TRUE(doc->m_listMarks.empty());
    EXPECT_EQ(view.dropped, std::vector<CDrawObj*>{first});
    // Filing the current ROI again keeps it.
    doc->AddMark(second);
    EXPECT_EQ(doc->m_pRoi, second);
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(DocumentMarksTest, AnObjectThatIsNoRectangleNeverBecomesTheRoi)
{
    doc->m_bMarkMode = false;
    auto* plain = new CDrawObj(CRect(0, 0, 10, 10));
    doc->AddMark(plain);
    EXPECT_EQ(doc->m_pRoi, nullptr);
    EXPECT_EQ(doc->m_listMarks, std::list<CDrawObj*>{plain});  // kept, and deleted with the document
}

TEST_F(DocumentMarksTest, RemoveMarkMovesTheCurrentPositionBack)
{
    auto* a = new CountedRect(CRect(0, 0, 1, 1));
    auto* b = new CountedRect(CRect(0, 0, 1, 1));
    auto* c = new CountedRect(CRect(0, 0, 1, 1));
    for (CDrawObj* m : {static_cast<CDrawObj*>(a), static_cast<CDrawObj*>(b), static_cast<CDrawObj*>(c)})
        doc->AddMark(m);
    doc->m_posCurMark = std::next(doc->m_listMarks.begin());  // b
    doc->RemoveMark(b);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(Current(), a);
    EXPECT_EQ(view.dropped, std::vector<CDrawObj*>{b});

    doc->RemoveMark(c);  // not current: the position stays
    EXPECT_EQ(Current(), a);
    doc->RemoveMark(a);  // the first and current: no previous, no mark left
    EXPECT_TRUE(doc->m_listMarks.empty());
    EXPECT_EQ(doc->m_posCurMark, doc->m_listMarks.end());
    EXPECT_EQ(g_deleted, 3);
}

TEST_F(DocumentMarksTest, RemovingTheHeadWhileCurrentMakesTheNewHeadCurrent)
{
    auto* a = new CountedRect(CRect(0, 0, 1, 1));
    auto* b = new CountedRect(CRect(0, 0, 1, 1));
    doc->AddMark(a);
    doc->AddMark(b);
    doc->m_posCurMark = doc->m_listMarks.begin();
    doc->RemoveMark(a);
    EXPECT_EQ(Current(), b);
}

TEST_F(DocumentMarksTest, RemoveMarkOfTheRoiAndOfForeignObjects)
{
    doc->m_bMarkMode = false;
    auto* roi = new CountedRect(CRect(0, 0, 10, 10));
    doc->AddMark(roi);
    doc->OnDeleteRoi();
    EXPECT_EQ(doc->m_pRoi, nullptr);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(view.hints, std::vector<int>{kHintRepaintAll});

    // The overlay is not filed as a mark: removing it drops it from the
    // selection only, and the document still owns it.
    doc->m_pNavFrame = new CDrawLogo(CRect(0, 0, 10, 10), nullptr);
    doc->RemoveMark(doc->m_pNavFrame);
    EXPECT_NE(doc->m_pNavFrame, nullptr);
    EXPECT_EQ(view.dropped.back(), doc->m_pNavFrame);
    doc->RemoveMark(nullptr);
    doc->OnDeleteRoi();  // without a ROI only the repaint
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(DocumentMarksTest, CellMarksAndTheirCurrentPosition)
{
    auto* a = new CountedCell;
    auto* b = new CountedCell;
    doc->AddCellMark(a);
    doc->AddCellMark(b);
    EXPECT_EQ(a->GetDocument(), doc.get());
    EXPECT_EQ(*doc->m_posCurCellMark, b);
    doc->RemoveCellMark(b);
    EXPECT_EQ(*doc->m_posCurCellMark, a);
    CountedCell stranger;
    doc->RemoveCellMark(&stranger);  // not in the list: untouched
    doc->RemoveCellMark(nullptr);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(doc->m_listCellMarks.size(), 1u);
}

TEST_F(DocumentMarksTest, DestroyingTheDocumentDeletesEveryAnnotation)
{
    doc->AddMark(new CountedRect(CRect(0, 0, 1, 1)));
    doc->AddMark(new CountedRect(CRect(0, 0, 1, 1)));
    doc->m_bMarkMode = false;
    doc->AddMark(new CountedRect(CRect(0, 0, 1, 1)));
    doc->AddCellMark(new CountedCell);
    doc->m_pNavFrame = new CDrawLogo(CRect(0, 0, 10, 10), nullptr);
    DeleteDocumentAnnotations(*doc);
    EXPECT_EQ(g_deleted, 4);
    EXPECT_EQ(doc->m_pNavFrame, nullptr);
    EXPECT_EQ(doc->m_pRoi, nullptr);
    EXPECT_TRUE(doc->m_listMarks.empty());
    EXPECT_TRUE(doc->m_listCellMarks.empty());
    EXPECT_EQ(doc->m_posCurMark, doc->m_listMarks.end());
}

// ---------------------------------------------------------- hit test

TEST_F(DocumentMarksTest, HitTestOrderRoiOverlayNewestMark)
{
    doc->m_bMarkMode = false;
    auto* roi = new CDrawRect(CRect(0, 0, 100, 100));
    doc->AddMark(roi);
    doc->m_bMarkMode = true;
    CDrawRect* older = AddRectMark(CRect(40, 40, 60, 60));
    CDrawRect* newer = AddRectMark(CRect(50, 50, 70, 70));
    // The overlay in client pixels; with scale 0.5 and origin (100, 100)
    // the image point (300, 300) is the client point (100, 100).
    doc->m_pNavFrame = new CDrawLogo(CRect(95, 95, 105, 105), nullptr);
    doc->m_pNavFrame->SetDocument(doc.get());

    EXPECT_EQ(doc->HitTestMark(CPoint(55, 55)), roi);
    view.showRoi = false;
    EXPECT_EQ(doc->HitTestMark(CPoint(55, 55)), newer);
    EXPECT_EQ(doc->HitTestMark(CPoint(45, 45)), older);
    view.showMarks = false;
    EXPECT_EQ(doc->HitTestMark(CPoint(55, 55)), nullptr);
    view.showMarks = true;

    doc->m_rcViewPos = CRect(100, 100, 900, 700);
    doc->m_dViewScale = 0.5;
    EXPECT_EQ(doc->HitTestMark(CPoint(300, 300)), doc->m_pNavFrame);
    view.showNavigation = false;
    EXPECT_EQ(doc->HitTestMark(CPoint(300, 300)), nullptr);
}

TEST_F(DocumentMarksTest, HitTestReachesOnePixelBeforeAndTwoAfter)
{
    CDrawRect* mark = AddRectMark(CRect(10, 10, 20, 20));
    struct Case {
        CPoint p;
        bool hit;
    };
    const Case cases[] = {
        {{20, 15}, true},   // right edge (exclusive) is reached by x - 1
        {{21, 15}, false},
        {{9, 15}, true},    // (8, 14)-(11, 17) meets the left edge
        {{8, 15}, false},
        {{15, 9}, true},
        {{15, 8}, false},
        {{15, 20}, true},
        {{15, 21}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc->HitTestMark(c.p), c.hit ? mark : nullptr) << c.p.x << "," << c.p.y;
}

TEST_F(DocumentMarksTest, HitTestWithoutSlideViewFindsNothing)
{
    AddRectMark(CRect(10, 10, 20, 20));
    doc->DetachView(&view);
    EXPECT_EQ(doc->HitTestMark(CPoint(15, 15)), nullptr);
    doc->AttachView(&view);
}

TEST_F(DocumentMarksTest, InvalidateGoesToTheMarkViewOfTheDocument)
{
    CDrawRect* mark = AddRectMark(CRect(10, 10, 20, 20));
    mark->Invalidate();
    EXPECT_EQ(view.invalidated, std::vector<CDrawObj*>{mark});
    CDrawRect loose(CRect(0, 0, 1, 1));
    loose.Invalidate();  // no document: nobody to tell
    EXPECT_EQ(view.invalidated.size(), 1u);
}

// A slide view that is no mark view gets a whole repaint instead.
TEST_F(DocumentMarksTest, WithAViewThatIsNoMarkViewTheWholeViewRepaints)
{
    testsupport::RecordingView plain;
    plain.client = plain.image = CRect(0, 0, 100, 100);
    doc->DetachView(&view);
    doc->AttachView(&plain);
    CDrawRect* mark = AddRectMark(CRect(10, 10, 20, 20));
    mark->Invalidate();
    EXPECT_EQ(plain.hints, std::vector<int>{kHintRepaintAll});
    doc->RemoveMark(mark);  // no selection to drop from; still deleted
    EXPECT_TRUE(doc->m_listMarks.empty());
    doc->DetachView(&plain);
    doc->AttachView(&view);
}

}  // namespace
