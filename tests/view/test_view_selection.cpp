// The selection of the view base: marks, the ROI and the navigation
// overlay, the repaints of their screen areas, the update hints and Delete
// Mark.

#include "ViewTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "res/ResourceIds.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QRegion>

#include <gtest/gtest.h>

#include <functional>

using namespace viewtest;
namespace ids = lumavo::res::ids;

namespace {

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lone.opened);
        lone.view.SetZoom(1.0, true);
        lone.view.CenterOn(400, 300);
        for (int i = 0; i < 3; ++i) {
            marks[i] = new CDrawRect(CRect(100 + 150 * i, 100, 200 + 150 * i, 180));
            lone.doc.AddMark(marks[i]);
        }
        roi = new CDrawRect(CRect(50, 300, 350, 500));
        AnnotationsOf(lone.doc).m_bMarkMode = false;
        lone.doc.AddMark(roi);
        AnnotationsOf(lone.doc).m_bMarkMode = true;
        ASSERT_EQ(AnnotationsOf(lone.doc).m_pRoi, roi);
    }

    const CFarrowView::MarkList& selection() const { return lone.view.m_listSelection; }

    LoneView lone{SmallSlide().path, 800, 600};
    CDrawRect* marks[3] = {};
    CDrawRect* roi = nullptr;
};

TEST_F(SelectionTest, SelectingAloneAndAdding)
{
    CFarrowView& v = lone.view;
    v.SelectMark(marks[0], false);
    v.SelectMark(marks[1], true);
    v.SelectMark(marks[1], true);  // once only
    EXPECT_EQ(selection(), (CFarrowView::MarkList{marks[0], marks[1]}));
    EXPECT_TRUE(marks[0]->GetSelected());
    EXPECT_TRUE(v.IsSelected(marks[1]));
    EXPECT_FALSE(v.IsSelected(marks[2]));

    v.SelectMark(marks[2], false);
    EXPECT_EQ(selection(), CFarrowView::MarkList{marks[2]});
    EXPECT_FALSE(marks[0]->GetSelected());
    EXPECT_FALSE(marks[1]->GetSelected());

    v.SelectMark(nullptr, false);
    EXPECT_TRUE(selection().empty());
    EXPECT_FALSE(marks[2]->GetSelected());
}

TEST_F(SelectionTest, TheRoiAndTheOverlayAreSelectedAlone)
{
    CFarrowView& v = lone.view;
    v.SelectMark(marks[0], false);
    v.SelectMark(roi, true);  // refused beside a mark
    EXPECT_EQ(selection(), CFarrowView::MarkList{marks[0]});
    v.SelectMark(AnnotationsOf(lone.doc).m_pNavFrame, true);
    EXPECT_EQ(selection(), CFarrowView::MarkList{marks[0]});

    v.SelectMark(roi, false);
    EXPECT_EQ(selection(), CFarrowView::MarkList{roi});
    v.SelectMark(marks[1], true);  // the ROI makes way
    EXPECT_EQ(selection(), CFarrowView::MarkList{marks[1]});
}

TEST_F(SelectionTest, ARubberBandSelectsOnlyTheRoi)
{
    CFarrowView& v = lone.view;
    v.SelectMark(marks[0], false);
    v.SelectRoiAt(CRect(0, 0, 800, 600), false);  // meets marks and the ROI
    EXPECT_EQ(selection(), CFarrowView::MarkList{roi});
    v.SelectRoiAt(CRect(700, 0, 800, 50), false);  // meets nothing
    EXPECT_TRUE(selection().empty());
}

TEST_F(SelectionTest, DeselectingLeavesTheFlagAndRestoresTheOverlayHighlight)
{
    CFarrowView& v = lone.view;
    v.SelectMark(marks[0], false);
    v.DeselectMark(marks[0]);
    EXPECT_TRUE(selection().empty());
    EXPECT_TRUE(marks[0]->GetSelected());

    CDrawLogo* overlay = AnnotationsOf(lone.doc).m_pNavFrame;
    v.SelectMark(overlay, false);
    overlay->m_crHighlight = 0x0000FF;
    v.DeselectMark(overlay);
    EXPECT_EQ(overlay->m_crHighlight, kButtonFaceColor);
}

TEST_F(SelectionTest, HintThreeDropsTheListedMarks)
{
    CFarrowView& v = lone.view;
    v.SelectMark(marks[0], false);
    v.SelectMark(marks[1], true);
    const CFarrowView::MarkList gone{marks[0]};
    v.OnUpdate(kUpdateDropMarks, nullptr, &gone);
    EXPECT_EQ(selection(), CFarrowView::MarkList{marks[1]});
    // The selection itself as the list changes nothing.
    v.OnUpdate(kUpdateDropMarks, nullptr, &v.m_listSelection);
    EXPECT_EQ(selection(), CFarrowView::MarkList{marks[1]});
}

TEST_F(SelectionTest, DeleteMarkIsEnabledWithASelectionAndDeletesItAll)
{
    CFarrowView& v = lone.view;
    lumavo::platform::CCmdUI empty(ids::cmd::ToolsDeleteMark);
    ASSERT_TRUE(v.OnUpdateCommandUI(empty));
    EXPECT_FALSE(empty.m_bEnabled);

    for (CDrawRect* m : marks)
        v.SelectMark(m, true);
    lumavo::platform::CCmdUI three(ids::cmd::ToolsDeleteMark);
    v.OnUpdateCommandUI(three);
    EXPECT_TRUE(three.m_bEnabled);
    EXPECT_TRUE(v.OnCommand(ids::cmd::ToolsDeleteMark));
    EXPECT_TRUE(AnnotationsOf(lone.doc).m_listMarks.empty());
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(AnnotationsOf(lone.doc).m_pRoi, roi);
}

// The region the view is asked to repaint.
struct PaintRegions : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// What the view is asked to repaint while action runs, with the grips of
// marks[1] as the area that must be in it.
class GripRepaintTest : public SelectionTest {
protected:
    void SetUp() override
    {
        SelectionTest::SetUp();
        // No tile arrives to repaint the view meanwhile.
        lone.doc.StopTileLoader();
        lone.view.show();
        lone.view.OnActivateView(true);
        lone.view.SelectMark(marks[1], false);
        ASSERT_TRUE(WaitFor([&] { return lone.view.LastPaintPath() != CFarrowView::PaintPath::None; }));
        QCoreApplication::processEvents();
    }
    QRegion Repainted(const std::function<void()>& action)
    {
        PaintRegions regions;
        lone.view.installEventFilter(&regions);
        action();
        EXPECT_TRUE(WaitFor([&] { return !regions.painted.isEmpty(); }));
        lone.view.removeEventFilter(&regions);
        return regions.painted;
    }
    // Whether the repainted region covers the whole grip area (QRegion's
    // own contains() only asks for an overlap).
    bool CoversGrips(const QRegion& painted) const { return (QRegion(Grips()) - painted).isEmpty(); }
    QRect Grips() const
    {
        // 50 level-0 pixels around the mark, at scale 1.
        CRect r = marks[1]->m_rcMark;
        lone.doc.ImageRectToClient(r);
        r.InflateRect(50, 50);
        return QRect(r.left, r.top, r.Width(), r.Height());
    }
};

TEST_F(GripRepaintTest, DeactivatingRepaintsTheGripsOfTheSelection)
{
    EXPECT_TRUE(CoversGrips(Repainted([&] { lone.view.OnActivateView(false); })));
    EXPECT_FALSE(lone.view.m_bViewActive);
}

TEST_F(GripRepaintTest, EmptyingTheSelectionRepaintsTheGrips)
{
    // The marks' flags are cleared before the repaint; the grips go all
    // the same.
    EXPECT_TRUE(CoversGrips(Repainted([&] { lone.view.SelectMark(nullptr, false); })));
    EXPECT_FALSE(marks[1]->GetSelected());
}

TEST_F(GripRepaintTest, DeselectingRepaintsTheGrips)
{
    EXPECT_TRUE(CoversGrips(Repainted([&] { lone.view.DeselectMark(marks[1]); })));
}

}  // namespace
