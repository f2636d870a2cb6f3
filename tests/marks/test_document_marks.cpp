// The document services of the annotations: filing marks, the ROI and
// cell marks, removing them with the current positions, and finding the
// object under a point.

#include "MarkTestSupport.h"

#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

// A mark that counts its deletions.
int g_deleted = 0;
// Inherits the rectangle constructors so it can be filed wherever a CDrawRect is taken; its
// destructor is the only place g_deleted grows.
class CountedRect : public CDrawRect {
public:
    using CDrawRect::CDrawRect;
    ~CountedRect() override { ++g_deleted; }
};
// The cell-mark counterpart, built by its default constructor; both kinds share g_deleted, so a
// count mixes rectangle and cell deletions.
class CountedCell : public CCellMarkObj {
public:
    ~CountedCell() override { ++g_deleted; }
};

// Adds a reset of the shared deletion count to the base set-up. g_deleted is a namespace-scope
// global, so without the reset one test's deletions would show up in the next.
class DocumentMarksTest : public MarkDocTest {
protected:
    void SetUp() override
    {
        MarkDocTest::SetUp();
        g_deleted = 0;
    }
    // The end iterator of m_listMarks means no current mark. This returns nullptr for it, so a
    // test can compare with a mark without dereferencing end.
    CDrawObj* Current() const
    {
        return AnnotationsOf(*doc).m_posCurMark == AnnotationsOf(*doc).m_listMarks.end()
                   ? nullptr
                   : *AnnotationsOf(*doc).m_posCurMark;
    }
};

// The fixture starts in mark mode, so filed marks go to the list and none becomes the ROI. Filing
// sets the mark's document and makes the newest mark current. A null mark is ignored, so the list
// keeps two entries.
TEST_F(DocumentMarksTest, AddMarkFilesMarksAndMakesTheNewestCurrent)
{
    auto* a = new CountedRect(CRect(0, 0, 10, 10));
    auto* b = new CountedRect(CRect(5, 5, 20, 20));
    doc->AddMark(a);
    EXPECT_EQ(a->GetDocument(), doc.get());
    EXPECT_EQ(Current(), a);
    doc->AddMark(b);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks, (std::list<CDrawObj*>{a, b}));
    EXPECT_EQ(Current(), b);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, nullptr);
    doc->AddMark(nullptr);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 2u);
}

// With mark mode off, a rectangle becomes the ROI instead of being listed. The former ROI is
// deleted and dropped from the view's selection. Filing the ROI already in place deletes nothing.
TEST_F(DocumentMarksTest, WithMarkModeOffTheNewRectangleReplacesTheRoi)
{
    AnnotationsOf(*doc).m_bMarkMode = false;
    auto* first = new CountedRect(CRect(0, 0, 10, 10));
    auto* second = new CountedRect(CRect(0, 0, 20, 20));
    doc->AddMark(first);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, first);
    doc->AddMark(second);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, second);
    EXPECT_EQ(g_deleted, 1);  // the first ROI is gone
    EXPECT_TRUE(AnnotationsOf(*doc).m_listMarks.empty());
    EXPECT_EQ(view.dropped, std::vector<CDrawObj*>{first});
    // Filing the current ROI again keeps it.
    doc->AddMark(second);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, second);
    EXPECT_EQ(g_deleted, 1);
}

// A plain CDrawObj fails the rectangle check, so even with mark mode off it goes to the mark list
// and not to the ROI.
TEST_F(DocumentMarksTest, AnObjectThatIsNoRectangleNeverBecomesTheRoi)
{
    AnnotationsOf(*doc).m_bMarkMode = false;
    auto* plain = new CDrawObj(CRect(0, 0, 10, 10));
    doc->AddMark(plain);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, nullptr);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks, std::list<CDrawObj*>{plain});  // kept, and deleted with the document
}

// Three marks a, b, c, with b made current by hand. Removing the current mark steps back to its
// predecessor. Removing another mark leaves the position alone. Removing the last mark leaves the
// position at end.
TEST_F(DocumentMarksTest, RemoveMarkMovesTheCurrentPositionBack)
{
    auto* a = new CountedRect(CRect(0, 0, 1, 1));
    auto* b = new CountedRect(CRect(0, 0, 1, 1));
    auto* c = new CountedRect(CRect(0, 0, 1, 1));
    for (CDrawObj* m : {static_cast<CDrawObj*>(a), static_cast<CDrawObj*>(b), static_cast<CDrawObj*>(c)})
        doc->AddMark(m);
    // std::next of begin is the second entry.
    AnnotationsOf(*doc).m_posCurMark = std::next(AnnotationsOf(*doc).m_listMarks.begin());  // b
    doc->RemoveMark(b);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(Current(), a);
    EXPECT_EQ(view.dropped, std::vector<CDrawObj*>{b});

    doc->RemoveMark(c);  // not current: the position stays
    EXPECT_EQ(Current(), a);
    doc->RemoveMark(a);  // the first and current: no previous, no mark left
    EXPECT_TRUE(AnnotationsOf(*doc).m_listMarks.empty());
    EXPECT_EQ(AnnotationsOf(*doc).m_posCurMark, AnnotationsOf(*doc).m_listMarks.end());
    EXPECT_EQ(g_deleted, 3);
}

// When the current mark is the head it has no predecessor, so the position moves forward to the
// next mark instead of falling to end.
TEST_F(DocumentMarksTest, RemovingTheHeadWhileCurrentMakesTheNewHeadCurrent)
{
    auto* a = new CountedRect(CRect(0, 0, 1, 1));
    auto* b = new CountedRect(CRect(0, 0, 1, 1));
    doc->AddMark(a);
    doc->AddMark(b);
    AnnotationsOf(*doc).m_posCurMark = AnnotationsOf(*doc).m_listMarks.begin();
    doc->RemoveMark(a);
    EXPECT_EQ(Current(), b);
}

// OnDeleteRoi deletes the ROI, clears m_pRoi and sends the view a single whole-view repaint hint.
TEST_F(DocumentMarksTest, RemoveMarkOfTheRoiAndOfForeignObjects)
{
    AnnotationsOf(*doc).m_bMarkMode = false;
    auto* roi = new CountedRect(CRect(0, 0, 10, 10));
    doc->AddMark(roi);
    doc->OnDeleteRoi();
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, nullptr);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(view.hints, std::vector<int>{kHintRepaintAll});

    // The overlay is not filed as a mark: removing it drops it from the
    // selection only, and the document still owns it.
    AnnotationsOf(*doc).m_pNavFrame = new CDrawLogo(CRect(0, 0, 10, 10), nullptr);
    doc->RemoveMark(AnnotationsOf(*doc).m_pNavFrame);
    EXPECT_NE(AnnotationsOf(*doc).m_pNavFrame, nullptr);
    EXPECT_EQ(view.dropped.back(), AnnotationsOf(*doc).m_pNavFrame);
    // A null mark is accepted and changes nothing; the deletion count below stays at 1.
    doc->RemoveMark(nullptr);
    doc->OnDeleteRoi();  // without a ROI only the repaint
    EXPECT_EQ(g_deleted, 1);
}

// Cell marks have their own list and current position. The newest is current; removing it makes
// the earlier one current. A cell not in the list, or null, is left alone.
TEST_F(DocumentMarksTest, CellMarksAndTheirCurrentPosition)
{
    auto* a = new CountedCell;
    auto* b = new CountedCell;
    doc->AddCellMark(a);
    doc->AddCellMark(b);
    EXPECT_EQ(a->GetDocument(), doc.get());
    EXPECT_EQ(*AnnotationsOf(*doc).m_posCurCellMark, b);
    doc->RemoveCellMark(b);
    EXPECT_EQ(*AnnotationsOf(*doc).m_posCurCellMark, a);
    // This stack object is not owned by the document. Its own destructor bumps g_deleted at the
    // end of the test, after the count has been checked.
    CountedCell stranger;
    doc->RemoveCellMark(&stranger);  // not in the list: untouched
    doc->RemoveCellMark(nullptr);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 1u);
}

// Two listed marks, one ROI (mark mode is switched off before the third), one cell mark and an
// overlay. The count is 4 because the CDrawLogo does not count, yet all five objects are gone and
// the current position is back at end.
TEST_F(DocumentMarksTest, DeletingTheAnnotationsDeletesEveryObject)
{
    doc->AddMark(new CountedRect(CRect(0, 0, 1, 1)));
    doc->AddMark(new CountedRect(CRect(0, 0, 1, 1)));
    AnnotationsOf(*doc).m_bMarkMode = false;
    doc->AddMark(new CountedRect(CRect(0, 0, 1, 1)));
    doc->AddCellMark(new CountedCell);
    AnnotationsOf(*doc).m_pNavFrame = new CDrawLogo(CRect(0, 0, 10, 10), nullptr);
    doc->GetAnnotationLink()->DeleteAnnotations(*doc);
    EXPECT_EQ(g_deleted, 4);
    EXPECT_EQ(AnnotationsOf(*doc).m_pNavFrame, nullptr);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, nullptr);
    EXPECT_TRUE(AnnotationsOf(*doc).m_listMarks.empty());
    EXPECT_TRUE(AnnotationsOf(*doc).m_listCellMarks.empty());
    EXPECT_EQ(AnnotationsOf(*doc).m_posCurMark, AnnotationsOf(*doc).m_listMarks.end());
}

// ---------------------------------------------------------- hit test

TEST_F(DocumentMarksTest, HitTestOrderRoiOverlayNewestMark)
{
    // The ROI is filed with mark mode off and the later rectangles with it on. The document then
    // holds one ROI and two listed marks, all covering (55, 55).
    AnnotationsOf(*doc).m_bMarkMode = false;
    auto* roi = new CDrawRect(CRect(0, 0, 100, 100));
    doc->AddMark(roi);
    AnnotationsOf(*doc).m_bMarkMode = true;
    CDrawRect* older = AddRectMark(CRect(40, 40, 60, 60));
    CDrawRect* newer = AddRectMark(CRect(50, 50, 70, 70));
    // The overlay in client pixels; with scale 0.5 and origin (100, 100)
    // the image point (300, 300) is the client point (100, 100).
    AnnotationsOf(*doc).m_pNavFrame = new CDrawLogo(CRect(95, 95, 105, 105), nullptr);
    AnnotationsOf(*doc).m_pNavFrame->SetDocument(doc.get());

    // The ROI wins while it is shown. With the ROI hidden, the newer of two overlapping marks
    // wins. Hiding marks leaves nothing under the point.
    EXPECT_EQ(doc->HitTestMark(CPoint(55, 55)), roi);
    view.showRoi = false;
    EXPECT_EQ(doc->HitTestMark(CPoint(55, 55)), newer);
    EXPECT_EQ(doc->HitTestMark(CPoint(45, 45)), older);
    view.showMarks = false;
    EXPECT_EQ(doc->HitTestMark(CPoint(55, 55)), nullptr);
    view.showMarks = true;

    // After this change, client and image pixels differ. The overlay is found at image (300, 300),
    // while the marks lie far from that point.
    doc->m_rcViewPos = CRect(100, 100, 900, 700);
    doc->m_dViewScale = 0.5;
    EXPECT_EQ(doc->HitTestMark(CPoint(300, 300)), AnnotationsOf(*doc).m_pNavFrame);
    view.showNavigation = false;
    EXPECT_EQ(doc->HitTestMark(CPoint(300, 300)), nullptr);
}

// Each point is widened to the rectangle (x-1, y-1)-(x+2, y+2). A mark at (10, 10)-(20, 20) is
// therefore hit from 9 to 20 on both axes and missed at 8 and 21.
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

// With no slide view attached, the hit test gives nullptr even over a mark. The view is attached
// again so that TearDown can detach it.
TEST_F(DocumentMarksTest, HitTestWithoutSlideViewFindsNothing)
{
    AddRectMark(CRect(10, 10, 20, 20));
    doc->DetachView(&view);
    EXPECT_EQ(doc->HitTestMark(CPoint(15, 15)), nullptr);
    doc->AttachView(&view);
}

// A filed mark's Invalidate reaches the fixture's view through the document, and the view records
// the mark.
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
    // A RecordingView that is not an IMarkView takes the fixture view's place. The fixture's view
    // is attached again at the end because TearDown detaches it.
    testsupport::RecordingView plain;
    plain.client = plain.image = CRect(0, 0, 100, 100);
    doc->DetachView(&view);
    doc->AttachView(&plain);
    CDrawRect* mark = AddRectMark(CRect(10, 10, 20, 20));
    mark->Invalidate();
    EXPECT_EQ(plain.hints, std::vector<int>{kHintRepaintAll});
    doc->RemoveMark(mark);  // no selection to drop from; still deleted
    EXPECT_TRUE(AnnotationsOf(*doc).m_listMarks.empty());
    doc->DetachView(&plain);
    doc->AttachView(&view);
}

// ---------------------------------------------------------- the document's part

// A part that notes when it is destroyed.
class NotedAnnotations : public CDocumentAnnotations {
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the part; the destructor
    // sets it.
    explicit NotedAnnotations(bool& destroyed) : m_destroyed(destroyed) {}
    ~NotedAnnotations() override { m_destroyed = true; }
    LoadResult LoadDefaultMarkInfo(CFarrowDoc&) override { return LoadResult::NoFile; }
    bool SaveMarkInfo(CFarrowDoc&) override { return false; }

private:
    bool& m_destroyed;
};

// A cell-mark window that counts its refreshes.
struct CountingWindow : ICellMarkWindow {
    // Counts RefreshCellMarks calls, which shows which of the two windows the document refreshed.
    int refreshes = 0;
    void RefreshCellMarks() override { ++refreshes; }
};

// The part is handed over by unique_ptr, so the document owns it. The flag stays false while the
// document lives. Leaving the scope destroys the part together with its mark, ROI and cell mark,
// which are the three counted deletions.
TEST(DocumentAnnotationPart, LivesAndDiesWithItsDocument)
{
    // A plain TEST does not use the fixture, so the shared count is reset here.
    g_deleted = 0;
    bool destroyed = false;
    {
        auto part = std::make_unique<NotedAnnotations>(destroyed);
        NotedAnnotations* kept = part.get();
        CFarrowDoc doc(nullptr, std::move(part));
        EXPECT_EQ(&AnnotationsOf(doc), kept);
        EXPECT_EQ(doc.GetAnnotationLink(), kept);
        doc.AddMark(new CountedRect(CRect(0, 0, 1, 1)));
        AnnotationsOf(doc).m_bMarkMode = false;
        doc.AddMark(new CountedRect(CRect(0, 0, 2, 2)));
        doc.AddCellMark(new CountedCell);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(g_deleted, 3);
}

// Two documents get separate parts. A mark and a comment on a leave b empty. A ROI set only in b
// (mark mode off) shows through b's GetRoiRect with its exact rectangle, never through a's.
TEST(DocumentAnnotationPart, EveryDocumentHasItsOwn)
{
    CFarrowDoc a(nullptr, std::make_unique<CDocumentAnnotations>());
    CFarrowDoc b(nullptr, std::make_unique<CDocumentAnnotations>());
    ASSERT_NE(&AnnotationsOf(a), &AnnotationsOf(b));
    auto* mark = new CDrawRect(CRect(0, 0, 10, 10));
    a.AddMark(mark);
    AnnotationsOf(a).m_strComment = "only a";
    EXPECT_EQ(AnnotationsOf(a).m_listMarks, std::list<CDrawObj*>{mark});
    EXPECT_TRUE(AnnotationsOf(b).m_listMarks.empty());
    EXPECT_EQ(AnnotationsOf(b).m_strComment, "");
    CRect roi;
    EXPECT_FALSE(a.GetRoiRect(roi));
    AnnotationsOf(b).m_bMarkMode = false;
    b.AddMark(new CDrawRect(CRect(4, 5, 40, 50)));
    ASSERT_TRUE(b.GetRoiRect(roi));
    EXPECT_EQ(roi, CRect(4, 5, 40, 50));
    EXPECT_FALSE(a.GetRoiRect(roi));
}

TEST(DocumentAnnotationPart, ADocumentMadeWithoutOneGetsOneOnFirstUse)
{
    // Built with no part. Const reads see empty annotations and create nothing. AddMark does
    // nothing, so the test deletes the stray mark itself. The first non-const AnnotationsOf
    // creates the part and links it to the document.
    CFarrowDoc doc;
    const CFarrowDoc& reader = doc;
    // Reading finds no annotations and makes no part.
    EXPECT_TRUE(AnnotationsOf(reader).m_listMarks.empty());
    EXPECT_EQ(AnnotationsOf(reader).m_pRoi, nullptr);
    EXPECT_EQ(doc.GetAnnotationLink(), nullptr);
    CRect roi;
    EXPECT_FALSE(doc.GetRoiRect(roi));
    // The document's own functions do nothing without a part.
    auto* stray = new CDrawRect(CRect(0, 0, 1, 1));
    doc.AddMark(stray);
    EXPECT_EQ(doc.GetAnnotationLink(), nullptr);
    delete stray;

    CDocumentAnnotations& part = AnnotationsOf(doc);
    EXPECT_EQ(doc.GetAnnotationLink(), &part);
    EXPECT_EQ(&AnnotationsOf(doc), &part);
    EXPECT_EQ(&AnnotationsOf(reader), &part);
    doc.AddMark(new CDrawRect(CRect(0, 0, 1, 1)));
    EXPECT_EQ(part.m_listMarks.size(), 1u);
}

TEST(DocumentAnnotationPart, ALinkOfAnotherKindKeepsNoAnnotations)
{
    // This link is not a CDocumentAnnotations. A const read returns empty annotations, while
    // non-const access throws std::logic_error instead of creating a part.
    testsupport::FakeAnnotations record;
    CFarrowDoc doc(nullptr, record.Link());
    const CFarrowDoc& reader = doc;
    EXPECT_TRUE(AnnotationsOf(reader).m_listMarks.empty());
    EXPECT_THROW(AnnotationsOf(doc), std::logic_error);
}

// SetAnnotationLink destroys the former part together with the mark it held, and leaves the new
// part empty.
TEST(DocumentAnnotationPart, ReplacingThePartDeletesTheFormerObjects)
{
    g_deleted = 0;
    bool destroyed = false;
    CFarrowDoc doc(nullptr, std::make_unique<NotedAnnotations>(destroyed));
    doc.AddMark(new CountedRect(CRect(0, 0, 1, 1)));
    doc.SetAnnotationLink(std::make_unique<CDocumentAnnotations>());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_TRUE(AnnotationsOf(doc).m_listMarks.empty());
}

// Refreshing with no window set does nothing. After that, each refresh call reaches only its own
// window: the dialog through m_pCellMarkDlg, the list through m_pCellMarkListDlg.
TEST(DocumentAnnotationPart, CellMarkWindowsAreRefreshedWhileOpen)
{
    CFarrowDoc doc(nullptr, std::make_unique<CDocumentAnnotations>());
    doc.RefreshCellMarkDlg();  // none open
    doc.RefreshCellMarkList();
    CountingWindow dialog, list;
    AnnotationsOf(doc).m_pCellMarkDlg = &dialog;
    doc.RefreshCellMarkDlg();
    EXPECT_EQ(dialog.refreshes, 1);
    EXPECT_EQ(list.refreshes, 0);
    AnnotationsOf(doc).m_pCellMarkListDlg = &list;
    doc.RefreshCellMarkList();
    EXPECT_EQ(dialog.refreshes, 1);
    EXPECT_EQ(list.refreshes, 1);
}

}  // namespace
