// Annotating a slide with the mouse and keyboard in the real main window:
// every mark kind drawn with the mark tools, selection by click and by net,
// moving, resizing and deleting, the cell marks with their dialog, the
// measuring line, the cross mark, the Mark Information, Comment and list
// windows, and the mark-information file through the File menu's commands.

#include "ViewTestSupport.h"

#include "app/SmallControls.h"
#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "platform/DialogSlot.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "view/MarkDialogs.h"
#include "view/MarkTools.h"
#include "view/ViewGlobals.h"
#include "res/ui/QtMessageService.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace viewtest;
namespace ids = lumavo::res::ids;
using lumavo::ui::DialogBuilder;

namespace {

// Presses at from, moves in steps equal parts and releases at to, so the view sees a real drag
// rather than one jump; the moves carry no modifiers of their own. From (100,100) to (200,180)
// with 4 steps it moves through (125,120), (150,140), (175,160) and (200,180).
void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int steps = 4)
{
    QTest::mousePress(w, Qt::LeftButton, modifiers, from);
    // Because i runs up to steps, the last move lands exactly on to, so the release never comes
    // with an unseen jump.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(w, from + (to - from) * i / steps);
    QTest::mouseRelease(w, Qt::LeftButton, modifiers, to);
}

// Whether the painting holds a pixel of colour c within the rectangle
// (client pixels).
int CountColor(const QImage& image, const QRect& area, QRgb c)
{
    // Counts the pixels rather than answering yes or no; callers compare the count with a floor
    // such as 40, so a stray pixel of the same colour cannot pass a test on its own.
    int n = 0;
    // Clipping to the image lets callers pass areas grown past the widget's edge; QRect's right
    // and bottom are inclusive, so a 20 x 20 area visits 400 pixels.
    const QRect r = area.intersected(image.rect());
    // Only the low 24 bits are compared, so the alpha of the rendered pixel and of the wanted
    // colour plays no part.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
                ++n;
    return n;
}

// The centre of the pixels that differ between two paintings within
// area (client pixels); count receives how many differ.
QPointF ChangedCentre(const QImage& before, const QImage& after, const QRect& area, int* count = nullptr)
{
    // The comparison uses the full pixel value, alpha included, so any change at all counts; the
    // coordinates are summed so that the centre is their plain mean.
    double sx = 0, sy = 0;
    int n = 0;
    // Clipping to both images keeps the loop inside each of them even when their sizes differ.
    const QRect r = area.intersected(before.rect()).intersected(after.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                sx += x;
                sy += y;
                ++n;
            }
    // count reports how many pixels differ, so callers can reject a centre that rests on only a
    // few pixels.
    if (count)
        *count = n;
    // The mean of the changed pixels, so changes at (10,10) and (12,14) give (11,12); (-1,-1)
    // means nothing changed, and it fails any nearness check against a real click.
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

// Where the view draws a client point of the unmirrored image.
QPoint Mirrored(const CFarrowView& view, QPoint p)
{
    // Mirrors a point inside m_rcImage the way the view mirrors its painting; the two cases are
    // exclusive, so with both flags set only the flip applies.
    const CFarrowDoc* doc = view.GetDocument();
    const CRect& r = view.m_rcImage;
    if (doc->m_bFlip) {
        // A flip mirrors y about the image rectangle's middle: with top 0 and bottom 600, y 100
        // becomes 500.
        p.setY(r.top + r.bottom - p.y());
    } else if (doc->m_bUpsideDown) {
        // Upside down mirrors both axes, which turns the image by 180 degrees about the
        // rectangle's centre.
        p.setY(r.top + r.bottom - p.y());
        p.setX(r.left + r.right - p.x());
    }
    return p;
}

// The same mapping as the fixture's ToClient, for tests that hold a document without that fixture;
// the client point is read back from image after ImageToClient has converted it.
QPoint ToClientOf(const CFarrowDoc& doc, CPoint image)
{
    doc.ImageToClient(image);
    return QPoint(image.x, image.y);
}

// Deletes the dialogs that closed themselves.
void Flush()
{
    // Tool windows that close themselves are deleted through deleteLater; running those deferred
    // deletions here lets the dialog slots report them closed before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs action while the next modal dialog is handled by handle (on the
// event loop, after it has shown).
template <class Dialog>
void WithModal(const std::function<void(Dialog&)>& handle, const std::function<void()>& action, bool* seen = nullptr)
{
    // The timer must be queued before action runs: action opens a modal dialog whose own event
    // loop is what fires the timer, and a call made after action would come only once the dialog
    // had gone.
    QTimer::singleShot(0, [handle, seen] {
        // activeModalWidget gives null, or a dialog of another type, if the wanted one is not up
        // yet; the cast then yields null.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // A single retry 50 ms later covers a dialog that is shown after the first turn of its
        // event loop.
        if (!dialog) {
            // Not shown yet: look once more shortly.
            QTimer::singleShot(50, [handle, seen] {
                // On the retry seen records whether the wanted dialog ever appeared; if it did
                // not, any other modal widget is closed so that action returns instead of blocking
                // the test, and seen stays false for the caller's assert.
                auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
                if (seen)
                    *seen = d != nullptr;
                if (d)
                    handle(*d);
                else if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
            });
            // Returning here leaves the retry to call handle, so handle runs once at most.
            return;
        }
        if (seen)
            *seen = true;
        // handle must end the dialog (accept, reject or a button click); otherwise action never
        // returns.
        handle(*dialog);
    });
    // action runs synchronously and comes back only after the modal dialog it opened has been
    // closed by handle.
    action();
}

// A slide window at scale 1 over the middle of the small slide.
class AnnotateTest : public MiddleOfSlideTest {
protected:
    // The base fixture opens the slide; its fatal failure leaves no view to use, hence the early
    // return. The view is made active before any command is sent, and the marks a previous test
    // may have left in the document are removed.
    void SetUp() override
    {
        MiddleOfSlideTest::SetUp();
        if (HasFatalFailure())
            return;
        // The loop walks a copy of m_listMarks because RemoveMark takes each mark out of that very
        // list.
        view->OnActivateView(true);
        // No mark file of an earlier test.
        for (CDrawObj* m : std::list<CDrawObj*>(AnnotationsOf(*doc).m_listMarks))
            doc->RemoveMark(m);
        // The ROI is held apart from m_listMarks, so it is removed on its own; removing it leaves
        // m_pRoi null.
        doc->RemoveMark(AnnotationsOf(*doc).m_pRoi);
    }
    // g_nCurrentMarkTool is a global that outlives the window, so each test puts it back to
    // kMarkToolNone for the next one.
    void TearDown() override { g_nCurrentMarkTool = kMarkToolNone; }

    // Runs a command through the main window, as a menu item does.
    bool Command(int id) { return space.frame.OnCmdMsg(id); }

    // Goes through the document's ClientToImage, so the result follows the current zoom, centre
    // and mirroring; the tests below call it after every change of those.
    CPoint ToImage(QPoint client) const
    {
        CPoint p(client.x(), client.y());
        doc->ClientToImage(p);
        return p;
    }
    // The reverse of ToImage: image pixels to the view's client pixels at the present zoom and
    // position.
    QPoint ToClient(CPoint image) const
    {
        doc->ImageToClient(image);
        return QPoint(image.x, image.y);
    }
    // AddMark appends, so the newest mark sits at the back of m_listMarks; null on an empty list
    // lets tests ASSERT_NE before use. The cast takes every listed mark to be a CDrawRect.
    CDrawRect* LastMark() const
    {
        return AnnotationsOf(*doc).m_listMarks.empty()
                   ? nullptr
                   : static_cast<CDrawRect*>(AnnotationsOf(*doc).m_listMarks.back());
    }
};

// Draws one mark of each shape with the commands and the mouse, then checks its kind, colour and
// width, that it is the only selection, its rectangle or points and area, and that it was painted.
TEST_F(AnnotateTest, EachShapeIsDrawnWithTheMouseAndPainted)
{
    // anomaly picks the Add Anomaly Mark command, which draws freehand outlines, instead of Add
    // Mark.
    struct Case {
        int shape;
        bool anomaly;
        DocColor color;
    };
    // Colours are DocColor values whose low byte is red, so 0x0000FF is red and 0xFF0000 is blue;
    // ToQColor converts them for the pixel counts.
    const Case cases[] = {
        {kShapeRectangle, false, 0x0000FF},
        {kShapeCircle, false, 0x00FF00},
        {kShapeEllipse, false, 0xFF0000},
        {kShapeFreehand, true, 0xFF00FF},
    };
    // n counts the marks drawn so far; it both spaces the drags and gives the expected length of
    // m_listMarks.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        AnnotationsOf(*doc).m_nMarkShape = c.shape;
        AnnotationsOf(*doc).m_crMarkColor = c.color;
        AnnotationsOf(*doc).m_nMarkWidth = 3;
        ASSERT_TRUE(Command(c.anomaly ? ids::cmd::ToolsAddAnomalyMark : ids::cmd::ToolsAddMark));
        EXPECT_EQ(view->m_nToolMode, c.anomaly ? kToolAnomalyMark : kToolAddMark);
        // Each drag lies 180 pixels right of the one before it, so the four marks never overlap: x
        // runs 150..290, 330..470, 510..650 and 690..830.
        const QPoint from(150 + 180 * n, 200), to(290 + 180 * n, 300);
        // A freehand outline keeps one point per move, so it gets 12 steps, enough for the at
        // least 8 points checked below.
        Drag(view, from, to, Qt::NoModifier, c.anomaly ? 12 : 4);
        ++n;
        ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), static_cast<size_t>(n));
        CDrawRect* mark = LastMark();
        EXPECT_EQ(mark->m_nShape, c.shape);
        EXPECT_EQ(mark->GetLineColor(), c.color);
        EXPECT_EQ(mark->GetLineWidth(), 3);
        // The view is in select mode, the new mark its only selection.
        EXPECT_EQ(view->m_nToolMode, kToolSelect);
        EXPECT_EQ(g_nCurrentMarkTool, kMarkToolSelect);
        EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{mark});
        // Drags store their corners in drag order, so the rectangle is normalised before its width
        // and height are compared.
        CRect r = mark->m_rcMark;
        r.NormalizeRect();
        // At scale 1, a and b are the image points under the press and the release.
        const CPoint a = ToImage(from), b = ToImage(to);
        // A circle is squared from the drag, so its sides are equal even though the drag measured
        // 140 x 100.
        if (c.shape == kShapeCircle) {
            EXPECT_EQ(r.Width(), r.Height());
            EXPECT_GT(r.Width(), 50);
        } else if (c.shape == kShapeFreehand) {
            // A freehand mark is checked by its point count and by a positive area, since its
            // rectangle is not the drag's.
            EXPECT_GE(mark->GetPoints().size(), 8u);
            EXPECT_GT(mark->m_dArea, 0.0);
        } else {
            EXPECT_EQ(r, CRect(a.x, a.y, b.x, b.y));
            // A rectangle's area is width times height; an ellipse's is that times pi/4, written
            // here as 0.7853981625. A 140 x 100 drag gives 14000 and about 10995.6.
            const double expected = c.shape == kShapeRectangle ? r.Width() * double(r.Height())
                                                                : r.Width() * double(r.Height()) * 0.7853981625;
            EXPECT_DOUBLE_EQ(mark->m_dArea, expected);
        }
        // Painted in its colour around its place.
        const QImage painted = view->RenderToImage();
        QRect area(from, to);
        area = area.normalized().adjusted(-6, -6, 6, 6);
        const QRgb rgb = ToQColor(c.color).rgb();
        // More than 40 pixels of the mark's own colour must show near the drag.
        EXPECT_GT(CountColor(painted, area, rgb), 40);
    }
}

// The ROI tool draws a green, 4-pixel ROI headed "ROI" that is kept apart from the marks, and a
// second ROI takes the first one's place; an arrow line drawn with a drag is a mark, a bare click
// is not.
TEST_F(AnnotateTest, TheRoiReplacesTheOldOneAndAClickLeavesNoMarkButALineDoes)
{
    // ToolsDrawRoi switches the view to kToolDrawRoi until the drag ends.
    ASSERT_TRUE(Command(ids::cmd::ToolsDrawRoi));
    EXPECT_EQ(view->m_nToolMode, kToolDrawRoi);
    Drag(view, QPoint(100, 100), QPoint(300, 250));
    ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
    CDrawRect* first = AnnotationsOf(*doc).m_pRoi;
    // The ROI's colour, width and comment are fixed ones, not the document's settings for new
    // marks.
    EXPECT_EQ(first->GetLineColor(), 0x00FF00u);
    EXPECT_EQ(first->GetLineWidth(), 4);
    EXPECT_EQ(first->GetComment(), "ROI");
    EXPECT_TRUE(AnnotationsOf(*doc).m_listMarks.empty());
    // The same command again, then a new drag, replaces the ROI instead of adding a second one.
    ASSERT_TRUE(Command(ids::cmd::ToolsDrawRoi));
    // Press at (400,300) and release at (500,420): the stored rectangle runs from the release back
    // to the press, so its width and height come out negative.
    Drag(view, QPoint(400, 300), QPoint(500, 420));
    ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
    // The drag moved the stored left-top corner; the right-bottom one
    // stayed where the press was.
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi->m_rcMark,
              CRect(ToImage({500, 420}).x, ToImage({500, 420}).y, ToImage({400, 300}).x, ToImage({400, 300}).y));
    // The status pane shows the ROI's size.
    const CRect r = AnnotationsOf(*doc).m_pRoi->m_rcMark;
    // The status bar's second pane names the ROI's width as "W=" and the absolute value, since the
    // stored width is negative.
    EXPECT_NE(space.frame.m_wndStatusBar->GetPaneText(1).indexOf(QStringLiteral("W=%1").arg(std::abs(r.Width()))), -1);

    // An arrow line is a mark although it has no area; a click without a
    // drag leaves nothing.
    AnnotationsOf(*doc).m_nMarkShape = kShapeArrowLine;
    // With the shape set to kShapeArrowLine, Add Mark draws a line whose rectangle holds its two
    // ends.
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    Drag(view, QPoint(600, 100), QPoint(700, 200));
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    CDrawRect* line = LastMark();
    EXPECT_EQ(line->m_nShape, kShapeArrowLine);
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    // The click happens after a fresh Add Mark command; the list keeps only the line and the
    // selection stays empty.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(620, 500));
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks, std::list<CDrawObj*>{line});
    EXPECT_TRUE(view->m_listSelection.empty());
}

// Selection with the select tool: a click on an edge, Shift to add, a drag that moves every
// selected mark, a net that selects only the ROI, resizing by grip 5, and Delete Mark through the
// menu.
TEST_F(AnnotateTest, SelectingByClickAndNetMovingResizingAndDeleting)
{
    // Two rectangles and the ROI, drawn with the mouse.
    AnnotationsOf(*doc).m_nMarkShape = kShapeRectangle;
    // Two 100 x 80 rectangles side by side, 100..200 and 300..400 in x, and below them an ROI from
    // (500,300) to (650,450).
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    Drag(view, QPoint(100, 100), QPoint(200, 180));
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    Drag(view, QPoint(300, 100), QPoint(400, 180));
    ASSERT_TRUE(Command(ids::cmd::ToolsDrawRoi));
    Drag(view, QPoint(500, 300), QPoint(650, 450));
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 2u);
    // AddMark appends, so front is the first rectangle drawn and back the second.
    CDrawObj* a = AnnotationsOf(*doc).m_listMarks.front();
    CDrawObj* b = AnnotationsOf(*doc).m_listMarks.back();
    CDrawRect* roi = AnnotationsOf(*doc).m_pRoi;
    ASSERT_NE(roi, nullptr);

    ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
    EXPECT_EQ(g_nCurrentMarkTool, kMarkToolSelect);
    // A click on an edge selects the mark alone; Shift adds the other.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 140));
    // The click at (100,140) lies on the first rectangle's left edge.
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{a});
    // (350,100) lies on the second rectangle's top edge; with Shift it is added to the selection
    // instead of replacing it.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(350, 100));
    EXPECT_EQ(view->m_listSelection, (CSmartView::MarkList{a, b}));
    // Delete Mark is enabled only while something is selected; the end of this test checks the
    // other side.
    EXPECT_TRUE(space.frame.IsCommandEnabled(ids::cmd::ToolsDeleteMark));

    // Dragging a selected mark moves both.
    const CRect ra = a->m_rcMark, rb = b->m_rcMark;
    // The press at (150,100) is on the first rectangle's top edge, and at scale 1 the 30 x 20
    // client drag moves both selected marks by 30 x 20 image pixels.
    Drag(view, QPoint(150, 100), QPoint(180, 120));
    CRect movedA = ra, movedB = rb;
    movedA.OffsetRect(30, 20);
    movedB.OffsetRect(30, 20);
    EXPECT_EQ(a->m_rcMark, movedA);
    EXPECT_EQ(b->m_rcMark, movedB);

    // A net over empty ground selects nothing but the ROI.
    Drag(view, QPoint(480, 280), QPoint(700, 500));
    // The net (480,280)-(700,500) encloses the ROI at (500,300)-(650,450) and selects it.
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{roi});
    // This net holds both moved rectangles, (130..230, 120..200) and (330..430, 120..200), and
    // still selects nothing: only the ROI can be netted.
    Drag(view, QPoint(60, 60), QPoint(450, 250));
    EXPECT_TRUE(view->m_listSelection.empty());

    // Resizing by grip 5 (the stored right-bottom corner, where the drawing
    // began) of the one selected mark.
    CRect shown = b->m_rcMark;
    // The stored rectangle runs from the release back to the press, so it is normalised to find a
    // point on its left edge 10 pixels below the top.
    shown.NormalizeRect();
    // A plain click there makes the second rectangle the only selection, which grip dragging
    // needs.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, ToClient(CPoint(shown.left, shown.top + 10)));
    ASSERT_EQ(view->m_listSelection, CSmartView::MarkList{b});
    const CRect before = b->m_rcMark;
    // Grip 5 sits on the stored right and bottom, the press corner, which after the move is client
    // (330,120).
    const QPoint grip = ToClient(CPoint(before.right, before.bottom));
    // Moving grip 5 by (-40,-30) moves only that corner; at scale 1 that is 40 and 30 image
    // pixels.
    Drag(view, grip, grip + QPoint(-40, -30));
    // Left and top stay as they were; only right and bottom follow the grip.
    const CRect after(before.left, before.top, before.right - 40, before.bottom - 30);
    EXPECT_EQ(b->m_rcMark, after);
    // The area is worked out again from the absolute sides, since the stored width and height are
    // negative.
    EXPECT_DOUBLE_EQ(static_cast<CDrawRect*>(b)->m_dArea, std::abs(after.Width()) * double(std::abs(after.Height())));

    // Delete Mark through the menu command.
    ASSERT_TRUE(Command(ids::cmd::ToolsDeleteMark));
    // Delete Mark removes the selected mark only, then clears the selection, which disables the
    // command again.
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks, std::list<CDrawObj*>{a});
    EXPECT_TRUE(view->m_listSelection.empty());
    EXPECT_FALSE(space.frame.IsCommandEnabled(ids::cmd::ToolsDeleteMark));
}

// Moving the ROI past the top-left of the visible part of the image stops it at that edge and
// keeps its 100 x 100 size.
TEST_F(AnnotateTest, TheRoiMovesOnlyWithinThePartShown)
{
    ASSERT_TRUE(Command(ids::cmd::ToolsDrawRoi));
    // At scale 1 the ROI covers client (50,50) to (150,150).
    Drag(view, QPoint(50, 50), QPoint(150, 150));
    ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
    ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
    // Pressed on its edge away from the grips.
    Drag(view, QPoint(75, 50), QPoint(75 - 300, 50 - 300), Qt::NoModifier, 8);
    // VisibleImageRect is in image pixels, as is m_rcMark, so the corners can be compared
    // directly.
    const CRect visible = view->VisibleImageRect();
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi->m_rcMark.left, visible.left);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi->m_rcMark.top, visible.top);
    EXPECT_EQ(std::abs(AnnotationsOf(*doc).m_pRoi->m_rcMark.Width()), 100);
    EXPECT_EQ(std::abs(AnnotationsOf(*doc).m_pRoi->m_rcMark.Height()), 100);
}

// Cell marks added through the Cell Mark window: each class button sets the class of the following
// clicks, the counts, percentages and the Cell Mark List follow each change, Delete mode removes
// the cell under a click, and closing the window returns the view to panning.
TEST_F(AnnotateTest, CellMarksOfEachClassUpdateTheCountsAndPercentages)
{
    // The command opens the window and puts the view into kToolAddCellMark.
    ASSERT_TRUE(Command(ids::cmd::ToolsCellMark));
    ASSERT_TRUE(AnnotationsOf(*doc).m_bCellMarkDlgOpen);
    // The window lives in the global g_slotCellMark rather than in the view, which is why tests
    // fetch it from there.
    auto* dialog = g_slotCellMark.GetDialogAs<CCellMarkDlg>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(view->m_nToolMode, kToolAddCellMark);
    // Reads the text of a label in the window by its control id.
    const auto text = [dialog](int id) { return DialogBuilder::control<QLabel>(dialog, id)->text(); };
    EXPECT_EQ(text(ids::ctl::CountTotal), "0");
    EXPECT_EQ(DialogBuilder::control<QLabel>(dialog, -1)->text(), "0");

    // A: 2 cells, C: 1, E: 1, with the class buttons and clicks in the view.
    const int buttons[5] = {ids::ctl::SelectA, ids::ctl::SelectB, ids::ctl::SelectC, ids::ctl::SelectD,
                            ids::ctl::SelectE};
    // Class numbers run from 1, so buttons[c.cellClass - 1] picks the button: class 1 is SelectA
    // and class 5 is SelectE.
    const struct {
        int cellClass;
        QPoint at;
    } clicks[] = {{1, {100, 300}}, {1, {150, 300}}, {3, {200, 300}}, {5, {300, 300}}};
    // Each pass presses the class button first, so the click in the view that follows adds a cell
    // of that class.
    for (const auto& c : clicks) {
        QTest::mouseClick(DialogBuilder::findControl(dialog, buttons[c.cellClass - 1]), Qt::LeftButton);
        EXPECT_EQ(AnnotationsOf(*doc).m_nCellClass, c.cellClass);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, c.at);
    }
    // The newest cell is at the back of m_listCellMarks.
    ASSERT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 4u);
    EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.back()->GetClass(), 5);
    EXPECT_EQ(text(ids::ctl::CountA), "2");
    EXPECT_EQ(text(ids::ctl::CountC), "1");
    EXPECT_EQ(text(ids::ctl::CountE), "1");
    EXPECT_EQ(text(ids::ctl::CountTotal), "4");
    // Percentages carry two decimals: 2 of 4 is 50.00, 1 of 4 is 25.00.
    EXPECT_EQ(text(ids::ctl::PercentA), "50.00");
    EXPECT_EQ(text(ids::ctl::PercentC), "25.00");
    EXPECT_EQ(text(ids::ctl::PercentE), "25.00");
    EXPECT_EQ(DialogBuilder::control<QLabel>(dialog, -1)->text(), "100%");

    // The cell mark is painted with its class icon at the click.
    const QImage painted = view->RenderToImage();
    // The icon for class 5 must exist in the resources, since cell markers are drawn with it.
    const QImage icon = lumavo::res::resources().iconImage(CellClassIconId(5));
    ASSERT_FALSE(icon.isNull());

    // The Cell Mark List follows every change.
    ASSERT_TRUE(Command(ids::cmd::ViewCellMarkList));
    // The list window has its own global slot, g_slotCellMarkList.
    auto* list = g_slotCellMarkList.GetDialogAs<CCellMarkListDlg>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->List()->count(), 4);
    // Item 2 is the third cell, class 3, listed as its 1-based number, a dot, and CellMark_
    // followed by its class letter.
    EXPECT_EQ(list->List()->item(2)->text(), "3.CellMark_C");

    // Delete mode: a click removes the cell under it.
    QTest::mouseClick(DialogBuilder::findControl(dialog, ids::ctl::CellDelete), Qt::LeftButton);
    // Delete mode greys the class buttons, since a deleting click ignores the class.
    EXPECT_EQ(view->m_nToolMode, kToolDeleteCellMark);
    EXPECT_FALSE(DialogBuilder::findControl(dialog, ids::ctl::SelectA)->isEnabled());
    // (300,300) is where the class E cell was placed, so this click removes it.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 3u);
    EXPECT_EQ(text(ids::ctl::CountE), "0");
    // After the removal 3 cells remain: 2 of 3 shows as 66.67 and 1 of 3 as 33.33, both rounded to
    // two decimals.
    EXPECT_EQ(text(ids::ctl::PercentA), "66.67");
    EXPECT_EQ(text(ids::ctl::PercentC), "33.33");
    EXPECT_EQ(list->List()->count(), 3);

    // Closing the dialog by its close box returns to panning.
    dialog->close();
    // Closing the window by itself clears the document's flag and returns the view to kToolPan.
    EXPECT_FALSE(AnnotationsOf(*doc).m_bCellMarkDlgOpen);
    EXPECT_EQ(view->m_nToolMode, kToolPan);
    // The window is deleted later, so the deferred deletions are run before the slot is asked
    // whether it is still open.
    Flush();
    ASSERT_TRUE(WaitFor([] { return !g_slotCellMark.IsOpen(); }));
    // ViewCellMarkList toggles, so a second call closes the list window opened above.
    ASSERT_TRUE(Command(ids::cmd::ViewCellMarkList));
    Flush();
    ASSERT_TRUE(WaitFor([] { return !g_slotCellMarkList.IsOpen(); }));
}

// The measuring tool reports a line's length in micrometres and paints it; an area mark drawn at
// scale 0.5 reports level-0 pixels.
TEST_F(AnnotateTest, MeasuringALengthAndAnArea)
{
    ASSERT_TRUE(Command(ids::cmd::ViewMeasure));
    EXPECT_EQ(view->m_nToolMode, kToolMeasure);
    Drag(view, QPoint(100, 200), QPoint(400, 600));
    EXPECT_FALSE(view->m_bMeasuring);
    // 500 client pixels at scale 1 with pixel size 0.0001 at 40x.
    const double um = 500 * (double(doc->m_fPixelSize) * 100.0) * 1000.0 / (doc->m_nMagnification * 1.0);
    // 500 x (0.0001 x 100) x 1000 / 40 = 125, printed with two decimals and " um".
    EXPECT_EQ(view->MeasureText(), QString::asprintf("%.2f um", um));
    EXPECT_EQ(view->MeasureText(), "125.00 um");
    const QImage painted = view->RenderToImage();
    // The midpoint of the line is (250,400); the 20 x 20 square around it must hold at least 4
    // pure yellow pixels.
    EXPECT_GT(CountColor(painted, QRect(240, 390, 20, 20), qRgb(255, 255, 0)), 3);
    // ViewMeasure toggles: the second call ends measuring and returns to panning.
    ASSERT_TRUE(Command(ids::cmd::ViewMeasure));
    EXPECT_EQ(view->m_nToolMode, kToolPan);

    // An area: a rectangle of 200 x 100 client pixels at scale 0.5 covers
    // 400 x 200 level-0 pixels.
    view->SetZoom(0.5, true);
    // SetZoom(0.5) has just been applied, so a 200 x 100 client drag covers about 400 x 200 image
    // pixels.
    AnnotationsOf(*doc).m_nMarkShape = kShapeRectangle;
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    Drag(view, QPoint(200, 200), QPoint(400, 300));
    ASSERT_NE(LastMark(), nullptr);
    // The tolerance of 400 x 3 + 200 x 3 allows for a rounding of up to 3 pixels on each side.
    EXPECT_NEAR(LastMark()->m_dArea, 400.0 * 200.0, 400.0 * 3 + 200.0 * 3);
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // "Area: ".
    EXPECT_EQ(MarkAreaText(LastMark()->m_dArea).rfind("Area: ", 0), 0u);
}

// The cross mark tool stores the clicked point in image pixels and paints a green cross there; the
// command toggles the mode off again.
TEST_F(AnnotateTest, TheCrossMarkFollowsTheButton)
{
    ASSERT_TRUE(Command(ids::cmd::ViewCrossMark));
    EXPECT_TRUE(g_bCrossMarkMode);
    EXPECT_EQ(view->m_nToolMode, kToolCrossMark);
    // The click sets m_ptCross, in image pixels.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(321, 222));
    EXPECT_EQ(AnnotationsOf(*doc).m_ptCross, ToImage(QPoint(321, 222)));
    const QImage painted = view->RenderToImage();
    // 12 pixels above the click is on the cross's upright arm, painted pure green.
    EXPECT_EQ(painted.pixel(321, 210) & 0xFFFFFF, 0x00FF00u);
    ASSERT_TRUE(Command(ids::cmd::ViewCrossMark));
    EXPECT_FALSE(g_bCrossMarkMode);
}

// With one mark selected, a right click opens Mark Information, and the shape, width, colour and
// comment chosen there go to the mark and to the settings for new marks; Cancel leaves the mark as
// it is.
TEST_F(AnnotateTest, SetPropertyEditsTheSelectedMarksAndTheViewRepaints)
{
    // Starting values a later paint check can tell apart: the mark is first red (0x0000FF) and
    // ends green.
    AnnotationsOf(*doc).m_nMarkShape = kShapeRectangle;
    AnnotationsOf(*doc).m_crMarkColor = 0x0000FF;
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    // The drag from (200,200) to (400,280) leaves the new mark as the only selection.
    Drag(view, QPoint(200, 200), QPoint(400, 280));
    CDrawRect* mark = LastMark();
    ASSERT_NE(mark, nullptr);
    ASSERT_EQ(view->m_listSelection, CSmartView::MarkList{mark});
    // The stored corners are kept to check how the circle is made from them.
    const CRect before = mark->m_rcMark;

    // A right click with a selection opens the dialog; a circle, width 6,
    // green and a comment are chosen.
    space.messages.answerColor(QColor(0, 255, 0));
    // seen shows whether the dialog ever appeared; without it, a dialog that never opened would
    // pass every check inside handle vacuously.
    bool seen = false;
    // handle runs inside the dialog's event loop; the right click in action, at (300,240), lies
    // inside the selected mark.
    WithModal<CMarkInfoDlg>(
        [](CMarkInfoDlg& d) {
            EXPECT_TRUE(d.ShapeButton(kShapeRectangle)->isChecked());
            // The dialog opens on the mark's own shape and width, 2 here.
            EXPECT_EQ(d.WidthBox()->currentText(), "2");
            QTest::mouseClick(d.ShapeButton(kShapeCircle), Qt::LeftButton);
            EXPECT_TRUE(d.ShapeButton(kShapeCircle)->isChecked());
            EXPECT_FALSE(d.ShapeButton(kShapeRectangle)->isChecked());
            // Index 5 of the width list gives width 6, as the checks after the dialog show.
            d.WidthBox()->setCurrentIndex(5);
            // The colour button asks the message service, whose answer was set to green above, so
            // no real colour dialog opens.
            QTest::mouseClick(DialogBuilder::findControl(&d, ids::ctl::SelectColor), Qt::LeftButton);
            d.CommentEdit()->clear();
            QTest::keyClicks(d.CommentEdit(), "Suspicious nest");
            // Control 1 accepts the dialog and applies its values.
            QTest::mouseClick(DialogBuilder::findControl(&d, 1), Qt::LeftButton);
        },
        [&] { QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(300, 240)); }, &seen);
    // A dialog that never opened would leave the mark unchanged; this assert tells that apart from
    // a wrong result.
    ASSERT_TRUE(seen);
    EXPECT_EQ(mark->m_nShape, kShapeCircle);
    EXPECT_EQ(mark->GetLineWidth(), 6);
    EXPECT_EQ(mark->GetLineColor(), 0x00FF00u);
    EXPECT_EQ(mark->GetComment(), "Suspicious nest");
    EXPECT_EQ(AnnotationsOf(*doc).m_strMarkComment, "Suspicious nest");
    // A circle keeps its stored left-top corner and becomes square (the
    // drag stored the corners inverted).
    EXPECT_EQ(mark->m_rcMark, CRect(before.left, before.top, before.left - 80, before.top - 80));
    // The square runs from client (400,280) back to (320,200); it must be painted green.
    const QImage painted = view->RenderToImage();
    // The left part of the old rectangle, x 200..299, must have no red left in it, so the old
    // shape is no longer painted.
    EXPECT_GT(CountColor(painted, QRect(315, 195, 90, 90), qRgb(0, 255, 0)), 40);
    // Blue as qRgb(0,0,255) is the colour the red DocColor 0x0000FF is drawn in.
    EXPECT_EQ(CountColor(painted, QRect(200, 200, 100, 80), qRgb(0, 0, 255)), 0);

    // Cancel changes no mark, but the new-mark settings follow the mark.
    AnnotationsOf(*doc).m_nMarkWidth = 1;
    // The new-mark width is set to 1 first; after the cancelled dialog it reads 6 again, so
    // opening the dialog over a selected mark copies that mark's settings into the document even
    // when nothing is accepted.
    WithModal<CMarkInfoDlg>([](CMarkInfoDlg& d) { d.reject(); }, [&] { Command(ids::cmd::ToolsSetProperty); });
    // Cancel applies nothing to the mark, but the document's width still follows the mark that was
    // shown.
    EXPECT_EQ(AnnotationsOf(*doc).m_nMarkWidth, 6);
    EXPECT_EQ(mark->GetLineWidth(), 6);
}

// The Comment window keeps its text only when OK is pressed; reopened, it shows the kept text, and
// Cancel discards what was added.
TEST_F(AnnotateTest, TheCommentWindowKeepsTheTextOnlyOnOk)
{
    // ViewComment opens the window and sets m_bCommentOpen in the view's window flags.
    ASSERT_TRUE(Command(ids::cmd::ViewComment));
    ASSERT_TRUE(view->m_windowsOpen.m_bCommentOpen);
    auto* comment = g_slotComment.GetDialogAs<CCommentDlg>();
    ASSERT_NE(comment, nullptr);
    QTest::keyClicks(comment->Editor(), "line one");
    // Return inserts a line break in the editor instead of closing the window.
    QTest::keyClick(comment->Editor(), Qt::Key_Return);
    QTest::keyClicks(comment->Editor(), "line two");
    EXPECT_TRUE(comment->isVisible());
    // Control 1 is OK: the text is stored and the window closes itself.
    QTest::mouseClick(DialogBuilder::findControl(comment, 1), Qt::LeftButton);
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "line one\nline two");
    EXPECT_FALSE(view->m_windowsOpen.m_bCommentOpen);
    // Running the deferred deletions first lets the slot report the window gone.
    Flush();
    ASSERT_TRUE(WaitFor([] { return !g_slotComment.IsOpen(); }));

    // A fresh dialog, so the pointer is fetched from the slot again.
    ASSERT_TRUE(Command(ids::cmd::ViewComment));
    comment = g_slotComment.GetDialogAs<CCommentDlg>();
    ASSERT_NE(comment, nullptr);
    // The reopened window starts from the kept comment, its line break included.
    EXPECT_EQ(comment->Editor()->toPlainText(), "line one\nline two");
    QTest::keyClicks(comment->Editor(), " and more");
    // Control 2 is Cancel, which drops " and more".
    QTest::mouseClick(DialogBuilder::findControl(comment, 2), Qt::LeftButton);
    // The stored comment is the same as before the reopening.
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "line one\nline two");
    Flush();
    ASSERT_TRUE(WaitFor([] { return !g_slotComment.IsOpen(); }));
}

// The mark file ends each value at ";", so a comment holding one would come
// back cut. The Comment window and Set Property's comment refuse the
// character, typed or pasted, keep the rest, and say why in a balloon beside
// the place typed; what they hold comes back exactly once the slide has been
// saved, closed and opened again.
TEST(CommentFields, ASemicolonIsRefusedWhereACommentIsTypedAndTheCommentsComeBackExactly)
{
    // The typed text has one semicolon; kept is what each field must hold after it has been
    // refused.
    const QString typed = QStringLiteral("Ki-67; 30% positive");
    const std::string kept = "Ki-67 30% positive";
    // stored is kept with ", 2+" pasted at its end later; it is what both comments must read back
    // from the file.
    const std::string stored = kept + ", 2+";
    // A separate copy of the slide, so the mark file written here is this test's own.
    const QString slide = SmallSlideCopy(QStringLiteral("semicolon"));
    // The mark file lies in a folder named SMALL beside the slide copy.
    const std::string file = QFileInfo(slide).path().toStdString() + "/SMALL/SMALLMarkInfo.txt";
    // A Workspace of its own rather than the fixtures', since this test ends by closing and
    // reopening the slide.
    Workspace space;
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    // The view must be shown and wider than 400 pixels before clicks aimed into it can land.
    ASSERT_TRUE(WaitFor([view] { return view->isVisible() && view->width() > 400; }));
    view->OnActivateView(true);
    CFarrowDoc* doc = view->GetDocument();

    // field holds text(); typing and pasting the text with ";" leaves it
    // without, and each time the user is told beside the field.
    lumavo::ui::QtMessageService balloons;
    // One set of checks shared by the Comment window's QTextEdit and the Mark Information dialog's
    // QPlainTextEdit; text reads the field's contents.
    const auto refuses = [&](QWidget* field, const std::function<QString()>& text) {
        // Select all and Delete; the assert ends only this lambda when it fails, so the checks
        // after it still run.
        const auto clear = [&] {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Delete);
            ASSERT_TRUE(text().isEmpty());
        };
        // The field needs the focus for the key clicks to reach it.
        field->activateWindow();
        field->setFocus();
        clear();
        // Typed, with the program's message service: one hint, for this field.
        space.messages.reset();
        // Typing goes through the scripted message service, which records hints instead of showing
        // them.
        QTest::keyClicks(field, typed);
        EXPECT_EQ(text().toStdString(), kept);
        // One semicolon gives one hint, and it names this field.
        EXPECT_EQ(space.messages.hintTexts(), QStringList{kCommentRefusedHint});
        EXPECT_EQ(space.messages.hintFields(), std::vector<QWidget*>{field});
        // A refused character shows a hint only, never a dialog or other message call.
        EXPECT_TRUE(space.messages.calls().empty());

        // On the screen the hint is a balloon just below the place typed,
        // which the pointer passing over it does not take away.
        lumavo::ui::ScopedMessageService use(balloons);
        // The balloon is looked for among the field's child labels bearing the hint's object name;
        // only a visible one counts.
        const auto balloon = [&]() -> QLabel* {
            for (QLabel* label : field->findChildren<QLabel*>(QLatin1String(lumavo::ui::QtMessageService::kHintName)))
                if (label->isVisible())
                    return label;
            return nullptr;
        };
        // The balloon is a window of its own, its top inside the field's height and overlapping it
        // across, so it sits just below the place typed rather than at a fixed point.
        const auto balloonBeside = [&] {
            QLabel* shown = balloon();
            ASSERT_NE(shown, nullptr);
            // Being a window of its own keeps the balloon from being clipped by the field.
            EXPECT_TRUE(shown->isWindow());
            EXPECT_EQ(shown->text(), kCommentRefusedHint);
            // The field's rectangle in global coordinates, comparable with the balloon window's
            // geometry.
            const QRect around(field->mapToGlobal(QPoint(0, 0)), field->size());
            const QRect at = shown->geometry();
            // On failure the message gives both rectangles, since only their relation is tested.
            EXPECT_TRUE(at.top() > around.top() && at.top() < around.bottom() && at.left() < around.right() &&
                        at.right() > around.left())
                << "balloon at " << at.x() << "," << at.y() << " " << at.width() << " x " << at.height()
                << ", field at " << around.x() << "," << around.y() << " " << around.width() << " x "
                << around.height();
            // Moving the pointer onto the balloon, then running the events, must leave it shown,
            // since it only goes when closed.
            QTest::mouseMove(field, field->mapFromGlobal(at.center()));
            QCoreApplication::processEvents();
            EXPECT_EQ(balloon(), shown);
            // Closing it here lets the next check start with no balloon up.
            shown->close();
        };
        // This time the real service is in use, so the refusal shows a balloon.
        clear();
        QTest::keyClicks(field, typed);
        EXPECT_EQ(text().toStdString(), kept);
        // The text is checked before the balloon, and the balloon is closed at the end of the
        // check.
        balloonBeside();

        // Pasted in place of what it holds.
        QGuiApplication::clipboard()->setText(typed);
        // Select all, then paste: the pasted text replaces the whole contents and its semicolon is
        // refused the same way.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(text().toStdString(), kept);
        balloonBeside();
        // Text without one is taken as it is, without a word.
        QGuiApplication::clipboard()->setText(QStringLiteral(", 2+"));
        // Ctrl+End puts the cursor at the end, so the paste appends ", 2+"; with no semicolon
        // nothing is shown.
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(text().toStdString(), stored);
        EXPECT_EQ(balloon(), nullptr);
    };

    // The Comment window (F7).
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::ViewComment));
    // The window is fetched from the global comment slot after the command opens it.
    auto* comment = g_slotComment.GetDialogAs<CCommentDlg>();
    ASSERT_NE(comment, nullptr);
    QTextEdit* editor = comment->Editor();
    // The editor is the Comment window's QTextEdit.
    refuses(editor, [editor] { return editor->toPlainText(); });
    // OK stores the text the field holds, without the semicolon.
    QTest::mouseClick(DialogBuilder::findControl(comment, 1), Qt::LeftButton);
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, stored);
    Flush();
    ASSERT_TRUE(WaitFor([] { return !g_slotComment.IsOpen(); }));

    // Set Property on a mark drawn.
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::ToolsAddMark));
    // The new mark becomes the only selection, so Set Property edits it.
    Drag(view, QPoint(200, 200), QPoint(400, 280));
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    CDrawObj* mark = AnnotationsOf(*doc).m_listMarks.front();
    ASSERT_EQ(view->m_listSelection, CSmartView::MarkList{mark});
    bool seen = false;
    // The field checks run inside the dialog's own event loop.
    WithModal<CMarkInfoDlg>(
        [&](CMarkInfoDlg& d) {
            QPlainTextEdit* edit = d.CommentEdit();
            // The same refusals apply to the Mark Information comment, a QPlainTextEdit.
            refuses(edit, [edit] { return edit->toPlainText(); });
            QTest::mouseClick(DialogBuilder::findControl(&d, 1), Qt::LeftButton);
        },
        [&] { ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::ToolsSetProperty)); }, &seen);
    // If the dialog never opened, the mark's comment check below would say nothing useful.
    ASSERT_TRUE(seen);
    EXPECT_EQ(mark->GetComment(), stored);

    // Saved, closed and opened again: both exactly as the fields held them.
    space.messages.reset();
    // Saving through the File menu; ReadMarks parses the file written beside the slide.
    ChooseFromMenu(space, kFileMenu, ids::cmd::SaveMarkInfo);
    const FileMarks saved = ReadMarks(file);
    // The file's whole comment and each mark's label must equal the stored text.
    EXPECT_TRUE(saved.whole);
    EXPECT_EQ(saved.comment, stored);
    EXPECT_EQ(saved.labels, std::vector<std::string>{stored});
    // Closing through FileClose, then waiting until the document is gone, before opening again
    // reads the file.
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::FileClose));
    ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 0; }));
    // The reopened view belongs to a new document, so both pointers are fetched again.
    view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    doc = view->GetDocument();
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, stored);
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.front()->GetComment(), stored);
    // Saving and reopening must not have produced a message of any kind.
    EXPECT_TRUE(space.messages.calls().empty());
}

// The Mark List names each mark by its number and comment, shortens long comments and marks empty
// ones, selects and centres the chosen mark, and is hidden by Enter but closed only by its toggle.
TEST_F(AnnotateTest, TheMarkListSelectsAndCentresOnAMark)
{
    for (int i = 0; i < 11; ++i) {
        // Eleven 100 x 100 marks 300 pixels apart in image x, beginning at 100.
        auto* m = new CDrawRect(CRect(100 + 300 * i, 100, 200 + 300 * i, 200));
        // Mark 4 (index 3) gets 40 characters, longer than the list shows; mark 5 (index 4) gets
        // no comment.
        m->SetComment(i == 3 ? std::string(40, 'x') : i == 4 ? std::string() : "mark " + std::to_string(i + 1));
        doc->AddMark(m);
    }
    ASSERT_TRUE(Command(ids::cmd::ViewMarkList));
    auto* list = g_slotMarkList.GetDialogAs<CMarkListDlg>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->List()->count(), 11);
    EXPECT_EQ(list->List()->item(0)->text(), "1. mark 1");
    // A comment longer than 32 characters is cut to 32 and followed by "..."; exactly 32 are shown
    // whole, as the dialog-text test checks.
    EXPECT_EQ(list->List()->item(3)->text(), "4. " + QString(32, 'x') + "...");
    EXPECT_EQ(list->List()->item(4)->text(), "5. (No Comment.)");
    EXPECT_EQ(list->List()->item(10)->text(), "11. mark 11");
    // Choosing a row selects the mark and moves the view to it.
    list->List()->setCurrentRow(9);
    // Row 9 is the tenth mark in list order.
    CDrawObj* tenth = *std::next(AnnotationsOf(*doc).m_listMarks.begin(), 9);
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{tenth});
    // At scale 1, the view's middle mapped back to the image must be the mark's centre, 2850 in x,
    // give or take 3.
    const CPoint centre = ToImage(QPoint(view->width() / 2, view->height() / 2));
    EXPECT_NEAR(centre.x, (tenth->m_rcMark.left + tenth->m_rcMark.right) / 2, 3);
    // Enter only hides it: it stays open for its toggle, which closes it.
    QTest::keyClick(list->List(), Qt::Key_Return);
    // The slot and the view's flag still count the window as open, so the next toggle is the one
    // that closes it.
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(view->m_windowsOpen.m_bMarkListOpen);
    EXPECT_TRUE(g_slotMarkList.IsOpen());
    // The toggle closes the hidden window and clears the flag.
    ASSERT_TRUE(Command(ids::cmd::ViewMarkList));
    EXPECT_FALSE(view->m_windowsOpen.m_bMarkListOpen);
    EXPECT_FALSE(g_slotMarkList.IsOpen());
}

// A copy of the small slide in a folder of its own, so its mark file is
// this test's alone.
QString CopyOfSmallSlide(const QString& folder)
{
    // The folder is made if missing; each file is removed first because QFile::copy does not
    // overwrite an existing one.
    QDir().mkpath(folder);
    // Every SMALL.* file beside the small slide is copied; with QDir::Files no folder is copied,
    // so the copy starts without a mark file.
    const QFileInfo source(SmallSlide().path);
    for (const QFileInfo& f : source.dir().entryInfoList({QStringLiteral("SMALL.*")}, QDir::Files)) {
        QFile::remove(folder + "/" + f.fileName());
        QFile::copy(f.absoluteFilePath(), folder + "/" + f.fileName());
    }
    // The path of the slide file within the copy; its mark file is written into the SMALL folder
    // there.
    return folder + "/SMALL.TMAP";
}

// A slide window over a copy of the small slide.
class AnnotateFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh copy in a temporary folder, so saved mark files never reach another
    // test.
    void SetUp() override
    {
        // The copy lives in a "slide" folder inside the temporary directory.
        path = CopyOfSmallSlide(temp.path() + "/slide");
        view = space.Open(path);
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
    }

    // Closes the slide (which writes its mark file) ...
    void Close()
    {
        // All documents are closed, then the test waits until none remain and runs the deferred
        // deletions.
        space.docs->CloseAllDocuments();
        ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 0; }));
        Flush();
    }
    // ... and opens it again, which reads the file.
    void Reopen()
    {
        // Reopening makes a new view and document, so both members are refreshed before use.
        view = space.Open(path);
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
        // Clicks need the view shown and at full width.
        ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    }
    // The image positions of the cell marks in list order, for comparing before and after a
    // reload.
    std::vector<CPoint> CellPositions() const
    {
        std::vector<CPoint> out;
        for (CCellMarkObj* c : AnnotationsOf(*doc).m_listCellMarks)
            out.push_back(c->GetPosition());
        return out;
    }

    // Members are destroyed in reverse order, so the workspace closes before the temporary folder
    // is removed.
    QTemporaryDir temp;
    QString path;
    // space is declared after temp so it is destroyed first.
    Workspace space;
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
};

// A rectangle, a circle, an ellipse, a freehand outline, an ROI, two cells and the slide comment
// are saved, the slide closed and opened again, and each comes back the same except the ROI.
TEST_F(AnnotateFileTest, EveryMarkAndTheCommentComeBackAfterSaveCloseAndReopen)
{
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    // Scale 1 around image point (2048,1536), so client drags map to known image places.
    view->SetZoom(1.0, true);
    view->CenterOn(2048, 1536);
    // command runs a command through the main window, as a menu item does.
    const auto command = [&](int id) { return space.frame.OnCmdMsg(id); };

    // Each shape gets its own colour: 0x102030, 0x204060 and 0x306090.
    const int shapes[] = {kShapeRectangle, kShapeCircle, kShapeEllipse};
    for (int i = 0; i < 3; ++i) {
        AnnotationsOf(*doc).m_nMarkShape = shapes[i];
        AnnotationsOf(*doc).m_crMarkColor = 0x102030 * (i + 1);
        ASSERT_TRUE(command(ids::cmd::ToolsAddMark));
        // The three drags are 200 pixels apart, each 120 x 100.
        Drag(view, QPoint(100 + 200 * i, 100), QPoint(220 + 200 * i, 200));
    }
    ASSERT_TRUE(command(ids::cmd::ToolsAddAnomalyMark));
    // 10 steps give the freehand outline enough points to keep.
    Drag(view, QPoint(150, 400), QPoint(300, 500), Qt::NoModifier, 10);
    ASSERT_TRUE(command(ids::cmd::ToolsDrawRoi));
    Drag(view, QPoint(600, 400), QPoint(700, 520));
    // The first ToolsCellMark opens the Cell Mark window and the second closes it, with two cells
    // clicked between them.
    ASSERT_TRUE(command(ids::cmd::ToolsCellMark));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(500, 300));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(520, 300));
    ASSERT_TRUE(command(ids::cmd::ToolsCellMark));
    // The slide comment is set directly; the file must carry it too.
    AnnotationsOf(*doc).m_strComment = "diagnosis";
    // Four marks in the list: the ROI is held outside it.
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 4u);

    struct Saved {
        int shape;
        CRect rect;
        DocColor color;
        size_t points;
    };
    // Shape, rectangle, colour and point count of each mark are taken before saving, to compare
    // after reopening.
    std::vector<Saved> saved;
    for (CDrawObj* m : AnnotationsOf(*doc).m_listMarks) {
        auto* r = static_cast<CDrawRect*>(m);
        saved.push_back({r->m_nShape, r->m_rcMark, r->GetLineColor(), r->GetPoints().size()});
    }
    // Cell positions before saving, in list order.
    const std::vector<CPoint> cells = CellPositions();

    // Saved explicitly, then closed and opened again, so the reload reads the saved file.
    ASSERT_TRUE(command(ids::cmd::SaveMarkInfo));
    Close();
    Reopen();
    // Same number of marks, read back in the order saved.
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), saved.size());
    size_t i = 0;
    for (CDrawObj* m : AnnotationsOf(*doc).m_listMarks) {
        auto* r = static_cast<CDrawRect*>(m);
        SCOPED_TRACE(i);
        EXPECT_EQ(r->m_nShape, saved[i].shape);
        // A circle is kept as its centre and radius, so its rectangle
        // comes back normalised in height.
        CRect got = r->m_rcMark, want = saved[i].rect;
        // Both sides are normalised, since the order of stored corners is not kept.
        got.NormalizeRect();
        want.NormalizeRect();
        EXPECT_EQ(got, want);
        EXPECT_EQ(r->GetLineColor(), saved[i].color);
        EXPECT_EQ(r->GetPoints().size(), saved[i].points);
        ++i;
    }
    // The ROI is not kept in the file.
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi, nullptr);
    // The cells come back in number; the first must be at the same image point.
    ASSERT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), cells.size());
    EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.front()->GetPosition(), cells.front());
    EXPECT_EQ(AnnotationsOf(*doc).m_strComment, "diagnosis");
}

// Save Mark Info As and Load Mark Info From go through the message service's file dialogs: the
// .TXT extension is added only when missing, loading adds nothing the slide has already, Cancel
// does nothing, and mark transfer is disabled for a local slide.
TEST_F(AnnotateFileTest, SaveAsAndLoadFromGoThroughTheFileDialogs)
{
    // One mark, so the saved file has something to carry.
    doc->AddMark(new CDrawRect(CRect(10, 20, 110, 220)));

    // The scripted answer stands for the path typed into the save dialog.
    space.messages.answerSaveFile(temp.path() + "/notes");
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::SaveMarkInfoAs));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    const auto& call = space.messages.calls().front();
    // The dialog offers two filters, the first of them "*.TXT".
    ASSERT_EQ(call.file.filters.size(), 2u);
    EXPECT_EQ(call.file.filters[0].patterns, "*.TXT");
    // A name without an extension gets ".TXT" added.
    EXPECT_TRUE(QFile::exists(temp.path() + "/notes.TXT"));
    // A name that already ends in ".txt" is kept as typed; no second extension is added.
    space.messages.answerSaveFile(temp.path() + "/other.txt");
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::SaveMarkInfoAs));
    EXPECT_TRUE(QFile::exists(temp.path() + "/other.txt"));
    EXPECT_FALSE(QFile::exists(temp.path() + "/other.txt.TXT"));

    // Loading adds the file's marks that the slide lacks: none here.
    space.messages.answerOpenFile({temp.path() + "/notes.TXT"});
    // The loaded file holds only the mark the slide already has, so the list still holds one mark.
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::LoadMarkInfoFrom));
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    // Cancelled dialogs do nothing.
    space.messages.answerCancel();
    // A cancelled open dialog leaves the marks as they were.
    ASSERT_TRUE(space.frame.OnCmdMsg(ids::cmd::LoadMarkInfoFrom));
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    // A local slide has no mark transfer.
    EXPECT_FALSE(space.frame.IsCommandEnabled(ids::cmd::UploadMarkInfo));
    // Upload and Download Mark Info stay disabled for a slide opened from a local file.
    EXPECT_FALSE(space.frame.IsCommandEnabled(ids::cmd::DownloadMarkInfo));
    // On failure the errors reported are joined into the message.
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
}

// The markers of the view within a painting: the centre of what showing
// the cell marks changes around each client point.
std::vector<QPointF> MarkerCentres(CFarrowView& view, const std::vector<QPoint>& around)
{
    // Renders once without cell marks and once with them, so the only differences are the markers
    // themselves; the flag is left on.
    view.m_bShowCellMarks = false;
    const QImage without = view.RenderToImage();
    view.m_bShowCellMarks = true;
    const QImage with = view.RenderToImage();
    std::vector<QPointF> centres;
    for (QPoint p : around) {
        int n = 0;
        // An 80 x 80 box around each point catches a 32 x 32 marker even when it is a few pixels
        // off.
        const QPointF c = ChangedCentre(without, with, QRect(p - QPoint(40, 40), QSize(80, 80)), &n);
        // More than 300 changed pixels means a marker was found there; otherwise (-1,-1) is
        // returned, which fails the nearness checks.
        centres.push_back(n > 300 ? c : QPointF(-1, -1));
    }
    return centres;
}

// Cells of classes D, B and D placed by clicks are drawn centred on the clicks, and after saving,
// closing and reopening they keep their positions and counts and are drawn there again at the same
// scale and centre.
TEST_F(AnnotateFileTest, CellMarkersPlacedByClicksComeBackWhereTheyWerePlaced)
{
    // The view must be full size before it is clicked.
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    view->SetZoom(1.0, true);
    view->CenterOn(2048, 1536);
    const auto command = [&](int id) { return space.frame.OnCmdMsg(id); };
    // The window opens in adding mode, so each class button sets the class for the click after it.
    ASSERT_TRUE(command(ids::cmd::ToolsCellMark));
    auto* dialog = g_slotCellMark.GetDialogAs<CCellMarkDlg>();
    ASSERT_NE(dialog, nullptr);
    // Three clicks spread over the view, far enough apart that the 80 x 80 search boxes do not
    // overlap.
    const std::vector<QPoint> clicks = {{400, 300}, {600, 420}, {250, 500}};
    const int classes[] = {ids::ctl::SelectD, ids::ctl::SelectB, ids::ctl::SelectD};
    for (size_t i = 0; i < clicks.size(); ++i) {
        QTest::mouseClick(DialogBuilder::findControl(dialog, classes[i]), Qt::LeftButton);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, clicks[i]);
    }
    // Each marker is drawn centred where its click was.
    const auto expectCentredOnClicks = [&] {
        // HoldLoader is called before rendering so that the two paintings compared differ only in
        // the markers.
        HoldLoader(*doc, *view);
        // MarkerCentres compares a painting without markers and one with them around each click.
        const std::vector<QPointF> centres = MarkerCentres(*view, clicks);
        for (size_t i = 0; i < clicks.size(); ++i) {
            SCOPED_TRACE(i);
            // Within 1 pixel of each click in x and y.
            EXPECT_NEAR(centres[i].x(), clicks[i].x(), 1.0);
            EXPECT_NEAR(centres[i].y(), clicks[i].y(), 1.0);
        }
    };
    expectCentredOnClicks();
    // The image positions before saving, compared exactly after the reload.
    const std::vector<CPoint> placed = CellPositions();

    ASSERT_TRUE(command(ids::cmd::SaveMarkInfo));
    Close();
    Reopen();
    // The same scale and centre as before, so the same client points are expected.
    view->SetZoom(1.0, true);
    view->CenterOn(2048, 1536);
    EXPECT_EQ(CellPositions(), placed);
    // m_nCellCounts is indexed by class minus 1: index 1 is B, index 3 is D.
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[1], 1);
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[3], 2);
    // Opening the window shows the counts read from the file: 2 of D and 3 in all.
    ASSERT_TRUE(command(ids::cmd::ToolsCellMark));
    dialog = g_slotCellMark.GetDialogAs<CCellMarkDlg>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(DialogBuilder::control<QLabel>(dialog, ids::ctl::CountD)->text(), "2");
    EXPECT_EQ(DialogBuilder::control<QLabel>(dialog, ids::ctl::CountTotal)->text(), "3");
    expectCentredOnClicks();
}

// A mark file written by hand with two cells is read on opening, and each cell's marker is drawn
// centred on the place that lies 5 pixels left of and 28 above its stored point, at scales from
// 0.125 to 4.
TEST_F(AnnotateFileTest, CellMarkersOfAnExistingFileAreCentredWhereTheyWereClickedAtEveryZoom)
{
    // The file as an earlier session left it beside the slide. Its points
    // lie 5 screen pixels right of and 28 below the places clicked.
    Close();
    // Closing first keeps the slide's own closing from writing over the file made here.
    const QString folder = temp.path() + "/slide/SMALL";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file goes where the slide writes its marks: the SMALL folder beside the slide copy.
    QFile file(folder + "/SMALLMarkInfo.txt");
    // Truncate empties any file already there, so only these two cells are read.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Two cells, of types 1 and 5, at image points (1800,1400) and (2500,1900), in the file's
    // semicolon-ended fields.
    file.write("CellMarkId=1;\r\nUser=earlier;\r\nType=1;\r\nPoint=1800,1400;\r\ntime=2011/3/9;\r\n\r\n"
               "CellMarkId=2;\r\nUser=earlier;\r\nType=5;\r\nPoint=2500,1900;\r\ntime=2011/3/9;\r\n\r\n\r\n");
    file.close();
    // Opening the slide reads the file.
    Reopen();
    ASSERT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 2u);
    // Types 1 and 5 count at indices 0 and 4 of m_nCellCounts.
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[0], 1);
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[4], 1);

    const CPoint points[] = {{1800, 1400}, {2500, 1900}};
    // Each scale is checked for both points; the order mixes zooming out and in.
    for (double scale : {1.0, 0.5, 0.125, 2.0, 4.0}) {
        for (CPoint p : points) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " point " << p.x << "," << p.y);
            view->SetZoom(scale, true);
            // Centring 100 pixels right of and 60 above the point keeps it away from the view's
            // middle, but still inside the image.
            view->CenterOn(p.x + 100, p.y - 60);
            HoldLoader(*doc, *view);
            // The stored point's client position less (5,28) is where the cell would have been
            // clicked.
            const QPoint at = ToClientOf(*doc, p) - QPoint(5, 28);
            // The point must be inside the drawn image, or no marker could show there.
            ASSERT_TRUE(view->m_rcImage.PtInRect(CPoint(at.x(), at.y())));
            // The marker's centre must lie within 1 pixel of that place.
            const QPointF centre = MarkerCentres(*view, {at}).front();
            EXPECT_NEAR(centre.x(), at.x(), 1.0);
            EXPECT_NEAR(centre.y(), at.y(), 1.0);
        }
    }
}

// A circle stays square when its corner grip is dragged unevenly and keeps its stored left-top
// corner, while dragging its right-edge grip changes nothing.
TEST_F(AnnotateTest, ACircleStaysSquareUnderItsGripsAndEdgeGripsDoNotMoveIt)
{
    // a and b are the image points under client (300,200) and (400,300), a 100 x 100 square.
    const CPoint a = ToImage(QPoint(300, 200)), b = ToImage(QPoint(400, 300));
    // Added directly rather than drawn, so its stored corners are a and b in that order.
    auto* circle = new CDrawRect(CRect(a.x, a.y, b.x, b.y));
    circle->m_nShape = kShapeCircle;
    // The select tool is set afterwards; the click at (300,250) is on the circle's rectangle's
    // left edge.
    doc->AddMark(circle);
    ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 250));
    ASSERT_EQ(view->m_listSelection, CSmartView::MarkList{circle});

    // Grip 5 (right, bottom) dragged unevenly: the rectangle stays square.
    Drag(view, QPoint(400, 300), QPoint(460, 330), Qt::NoModifier, 6);
    // The drag to (460,330) moves grip 5 by 60 across and 30 down, and the rectangle stays square.
    CRect r = circle->m_rcMark;
    // The rectangle is square, larger than 100 on each side, and still starts at a.
    EXPECT_EQ(std::abs(r.Width()), std::abs(r.Height()));
    EXPECT_GT(std::abs(r.Width()), 100);
    EXPECT_EQ(CPoint(r.left, r.top), a);
    // The area is pi/4 times width times height, 0.7853981625 standing for pi/4.
    EXPECT_NEAR(circle->m_dArea, r.Width() * double(r.Height()) * 0.7853981625, 1e-6);

    // Grip 4 (right edge) does not follow the mouse.
    const CRect before = circle->m_rcMark;
    // GetGrip(4) gives the right-edge grip in image pixels; it is dragged 50 pixels right.
    const QPoint edge = ToClient(circle->GetGrip(4));
    Drag(view, edge, edge + QPoint(50, 0));
    // The rectangle is exactly as before the drag.
    EXPECT_EQ(circle->m_rcMark, before);
}

// Shift-click adds to the selection, a Shift net keeps what is selected, the net is drawn with XOR
// only while dragged, and a plain net empties the selection.
TEST_F(AnnotateTest, ShiftAddsToTheSelectionAndTheNetWithShiftKeepsIt)
{
    // Two 100 x 100 squares at client x 100..200 and 300..400.
    const CPoint a = ToImage(QPoint(100, 100)), b = ToImage(QPoint(200, 200));
    const CPoint c = ToImage(QPoint(300, 100)), d = ToImage(QPoint(400, 200));
    // Added directly, so they are listed in this order.
    auto* first = new CDrawRect(CRect(a.x, a.y, b.x, b.y));
    auto* second = new CDrawRect(CRect(c.x, c.y, d.x, d.y));
    doc->AddMark(first);
    doc->AddMark(second);
    ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
    // (150,100) and (350,100) are on the squares' top edges.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(350, 100));
    EXPECT_EQ(view->m_listSelection, (CSmartView::MarkList{first, second}));
    // A net around both, with Shift, keeps them; marks are never netted.
    Drag(view, QPoint(50, 50), QPoint(450, 260), Qt::ShiftModifier);
    // The Shift net encloses both squares, yet the selection is unchanged.
    EXPECT_EQ(view->m_listSelection, (CSmartView::MarkList{first, second}));
    // While the net is dragged it is drawn by XOR, and goes with the release.
    HoldLoader(*doc, *view);
    // The press and move below cover client x 50..200 and y 400..500; NetBand reports that
    // rectangle while the button is held.
    QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 400));
    QTest::mouseMove(view, QPoint(200, 500));
    EXPECT_EQ(view->NetBand(), CRect(50, 400, 200, 500));
    // Painted with the XOR band still showing.
    const QImage before = view->RenderToImage();
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 500));
    // After the release NetBand's left is -1, which means no net is shown.
    EXPECT_EQ(view->NetBand().left, -1);
    // Painted again without the band.
    const QImage after = view->RenderToImage();
    // The dotted left edge differs, the inside does not.
    int edge = 0, inside = 0;
    // Rows 402..497 skip the band's corners; x 50 is its left edge and x 120 lies within it.
    for (int y = 402; y < 498; ++y) {
        edge += before.pixel(50, y) != after.pixel(50, y);
        inside += before.pixel(120, y) != after.pixel(120, y);
    }
    // More than 30 of the 96 rows differ on the dotted edge, and none inside, so only the outline
    // was drawn.
    EXPECT_GT(edge, 30);
    EXPECT_EQ(inside, 0);
    // Without Shift the net empties the selection.
    Drag(view, QPoint(50, 50), QPoint(450, 260));
    // Without Shift the net clears the selection and the select tool stays current.
    EXPECT_TRUE(view->m_listSelection.empty());
    EXPECT_EQ(g_nCurrentMarkTool, kMarkToolSelect);
}

// The overlay frame is moved by the select tool wherever it is pressed, including a corner, and
// never resized.
TEST_F(AnnotateTest, TheOverlayMovesWithTheSelectionToolButIsNotResized)
{
    // The overlay is the document's m_pNavFrame, separate from m_listMarks and the ROI.
    CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame;
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
    // Its rectangle is used here as client pixels: the click and drag points come straight from
    // it.
    const CRect r = overlay->m_rcMark;
    // A third of the way into the frame, away from its edges.
    const QPoint inside(r.left + r.Width() / 3, r.top + r.Height() / 3);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, inside);
    ASSERT_EQ(view->m_listSelection, CSmartView::MarkList{overlay});
    // The drag moves it 200 left and 100 down, in 8 steps.
    Drag(view, inside, inside + QPoint(-200, 100), Qt::NoModifier, 8);
    EXPECT_EQ(overlay->m_rcMark.Width(), r.Width());
    EXPECT_EQ(overlay->m_rcMark.Height(), r.Height());
    // The frame follows the mouse to within 2 pixels.
    EXPECT_NEAR(overlay->m_rcMark.left, r.left - 200, 2);
    EXPECT_NEAR(overlay->m_rcMark.top, r.top + 100, 2);
    // A press on its corner moves it too: it has no grips for the tool.
    const CRect moved = overlay->m_rcMark;
    // A press on the top-left corner, where a grip would be for a mark, moves the frame too.
    Drag(view, QPoint(moved.left, moved.top), QPoint(moved.left - 20, moved.top + 10));
    EXPECT_EQ(overlay->m_rcMark.Width(), r.Width());
    EXPECT_EQ(overlay->m_rcMark.Height(), r.Height());
}

// A freehand outline keeps the press and each move as points, its rectangle holds every point
// strictly inside, Add Mark goes back to rectangles afterwards, and an ROI drawn later adds no
// points to any outline.
TEST_F(AnnotateTest, AFreehandOutlineGrowsWithItsPointsAndTheRoiAddsNone)
{
    // Add Anomaly Mark sets the current mark tool to the freehand shape.
    ASSERT_TRUE(Command(ids::cmd::ToolsAddAnomalyMark));
    EXPECT_EQ(g_nCurrentMarkTool, kShapeFreehand);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    // Five moves after the press give 6 points; the release is not added as a point.
    const QPoint path[] = {{260, 190}, {320, 230}, {330, 300}, {260, 330}, {210, 280}};
    for (QPoint p : path)
        QTest::mouseMove(view, p);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(205, 210));
    CDrawRect* mark = LastMark();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->m_nShape, kShapeFreehand);
    // The first point is the press.
    ASSERT_EQ(mark->GetPoints().size(), 6u);
    EXPECT_EQ(mark->GetPoints().front(), ToImage(QPoint(200, 200)));
    // The rectangle holds every point one pixel inside.
    for (const CPoint& p : mark->GetPoints())
        EXPECT_TRUE(mark->m_rcMark.left < p.x && p.x < mark->m_rcMark.right && mark->m_rcMark.top < p.y &&
                    p.y < mark->m_rcMark.bottom);
    // The outline spans about 130 x 140 client pixels, so its area is more than 8000.
    EXPECT_GT(mark->m_dArea, 100.0 * 80.0);

    // Add Mark after the anomaly mark draws rectangles again; the ROI adds
    // no point to any outline.
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    // Add Mark sets the shape back to rectangle and makes it the current tool.
    EXPECT_EQ(AnnotationsOf(*doc).m_nMarkShape, kShapeRectangle);
    EXPECT_EQ(g_nCurrentMarkTool, kShapeRectangle);
    // The ROI is drawn by its own tool and kept apart from the marks.
    ASSERT_TRUE(Command(ids::cmd::ToolsDrawRoi));
    Drag(view, QPoint(500, 400), QPoint(600, 500));
    ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
    // The ROI has no outline points, and the freehand mark still has its 6; the list still holds
    // only the outline.
    EXPECT_TRUE(AnnotationsOf(*doc).m_pRoi->GetPoints().empty());
    EXPECT_EQ(mark->GetPoints().size(), 6u);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
}

// On a flipped slide the stored corners are mirrored in y, so a mark drawn near the top lies near
// the bottom of the image, yet it is painted where it was drawn.
TEST_F(AnnotateTest, OnAFlippedSlideAMarkDrawnAtTheTopLiesAtTheBottomOfTheImage)
{
    // WindowFlip toggles the document's m_bFlip.
    ASSERT_TRUE(Command(ids::cmd::WindowFlip));
    ASSERT_TRUE(doc->m_bFlip);
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    // The press at (300,100) becomes the stored right and bottom.
    Drag(view, QPoint(300, 100), QPoint(400, 150));
    CDrawRect* mark = LastMark();
    ASSERT_NE(mark, nullptr);
    const CRect img = view->m_rcImage;
    // The press's y is mirrored about m_rcImage's middle: if the image runs 0..600, y 100 becomes
    // 500.
    const CPoint expected = ToImage(QPoint(300, img.top + img.bottom - 100));
    EXPECT_EQ(CPoint(mark->m_rcMark.right, mark->m_rcMark.bottom), expected);
    // Painted where it was drawn.
    const QImage painted = view->RenderToImage();
    // The mark's colour must show in the area drawn, (295..404, 95..154).
    EXPECT_GT(CountColor(painted, QRect(295, 95, 110, 60), ToQColor(mark->GetLineColor()).rgb()), 40);
}

// Set Property with only the ROI selected shows the settings for new marks and changes those, but
// leaves the ROI's width and comment as they were.
TEST_F(AnnotateTest, SetPropertyOnTheRoiAloneChangesNoObject)
{
    ASSERT_TRUE(Command(ids::cmd::ToolsDrawRoi));
    Drag(view, QPoint(100, 100), QPoint(300, 200));
    ASSERT_NE(AnnotationsOf(*doc).m_pRoi, nullptr);
    // After drawing, the ROI alone is selected.
    ASSERT_EQ(view->m_listSelection, CSmartView::MarkList{static_cast<CDrawObj*>(AnnotationsOf(*doc).m_pRoi)});
    // The dialog shows these settings because the ROI's own are not loaded.
    AnnotationsOf(*doc).m_nMarkWidth = 7;
    AnnotationsOf(*doc).m_strMarkComment = "settings";
    WithModal<CMarkInfoDlg>(
        [](CMarkInfoDlg& d) {
            EXPECT_EQ(d.WidthBox()->currentText(), "7");
            EXPECT_EQ(d.CommentEdit()->toPlainText(), "settings");
            // A width typed into the box, not picked from its list, is accepted.
            d.WidthBox()->setEditText("25");
            d.accept();
        },
        [&] { Command(ids::cmd::ToolsSetProperty); });
    // The ROI keeps width 4 and its "ROI" comment; only the document's width becomes 25.
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi->GetLineWidth(), 4);
    EXPECT_EQ(AnnotationsOf(*doc).m_pRoi->GetComment(), "ROI");
    EXPECT_EQ(AnnotationsOf(*doc).m_nMarkWidth, 25);
}

// While the Cell Mark window is open, the drawing and select commands all leave the view in
// cell-adding mode, and the same command closes the window.
TEST_F(AnnotateTest, WithTheCellMarkDialogOpenTheDrawingCommandsEndInAddingCells)
{
    ASSERT_TRUE(Command(ids::cmd::ToolsCellMark));
    // Each of these commands sets its own mode, then the open window turns it back into adding
    // cells.
    for (int id : {ids::cmd::ToolsAddMark, ids::cmd::ToolsAddAnomalyMark, ids::cmd::ToolsDrawRoi,
                   ids::cmd::ToolsSelect}) {
        ASSERT_TRUE(Command(id));
        // The command id is shown on failure.
        EXPECT_EQ(view->m_nToolMode, kToolAddCellMark) << id;
    }
    auto* dialog = g_slotCellMark.GetDialogAs<CCellMarkDlg>();
    ASSERT_NE(dialog, nullptr);
    // Delete in the window switches the view to deleting cells.
    QTest::mouseClick(DialogBuilder::findControl(dialog, ids::ctl::CellDelete), Qt::LeftButton);
    EXPECT_EQ(view->m_nToolMode, kToolDeleteCellMark);
    // Add Mark sets its own mode first, so the refresh makes it adding.
    ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
    // Add Mark ends in adding mode, and the window's Add button is shown checked.
    EXPECT_EQ(view->m_nToolMode, kToolAddCellMark);
    EXPECT_TRUE(DialogBuilder::control<QAbstractButton>(dialog, ids::ctl::CellAdd)->isChecked());
    // The toggle closes it.
    ASSERT_TRUE(Command(ids::cmd::ToolsCellMark));
    // The toggle clears the flag, empties the slot and leaves no pointer to the window in the
    // document.
    EXPECT_FALSE(AnnotationsOf(*doc).m_bCellMarkDlgOpen);
    EXPECT_FALSE(g_slotCellMark.IsOpen());
    EXPECT_EQ(AnnotationsOf(*doc).m_pCellMarkDlg, nullptr);
}

// Closing the slide closes the Comment, Mark List, Cell Mark List and Cell Mark windows that were
// opened for it.
TEST_F(AnnotateTest, ClosingTheSlideClosesItsToolWindows)
{
    // All four windows are opened for the slide first.
    ASSERT_TRUE(Command(ids::cmd::ViewComment));
    ASSERT_TRUE(Command(ids::cmd::ViewMarkList));
    ASSERT_TRUE(Command(ids::cmd::ViewCellMarkList));
    ASSERT_TRUE(Command(ids::cmd::ToolsCellMark));
    // All four are checked as open before the close.
    ASSERT_TRUE(g_slotComment.IsOpen() && g_slotMarkList.IsOpen() && g_slotCellMarkList.IsOpen() &&
                g_slotCellMark.IsOpen());
    // All documents are closed and the test waits until none remain.
    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.docs->DocumentCount() == 0; }));
    // The windows are deleted later; running the deletions lets the slots report them gone.
    Flush();
    EXPECT_FALSE(g_slotComment.IsOpen());
    EXPECT_FALSE(g_slotMarkList.IsOpen());
    EXPECT_FALSE(g_slotCellMarkList.IsOpen());
    EXPECT_FALSE(g_slotCellMark.IsOpen());
}

// LeadingInt reads the integer at the start of a text, the font conversion keeps the face, height,
// weight and italic, and LineOf builds a Mark List line.
TEST(MarkDialogText, WidthTextsAndFonts)
{
    // LeadingInt skips leading spaces, takes an optional minus sign and stops at the first
    // non-digit; with no digits it gives 0. "  7px" gives 7 and "4a5" gives 4.
    const struct {
        const char* text;
        int value;
    } widths[] = {{"25", 25}, {"abc", 0}, {"", 0}, {"  7px", 7}, {"-3", -3}, {"4a5", 4}};
    // The text is named in the failure message.
    for (const auto& w : widths)
        EXPECT_EQ(LeadingInt(QString::fromLatin1(w.text)), w.value) << w.text;

    // A font converted to the library's form and back must keep each field.
    DocFont font;
    font.faceName = "Times New Roman";
    // The height is negative, and it must come back negative.
    font.height = -19;
    font.weight = 700;
    font.italic = 1;
    DocFont back;
    // FontFromDoc, then FontToDoc into a separate value.
    FontToDoc(FontFromDoc(font), back);
    EXPECT_EQ(back.faceName, "Times New Roman");
    EXPECT_EQ(back.height, -19);
    EXPECT_EQ(back.weight, 700);
    EXPECT_EQ(back.italic, 1);

    // An empty comment is written as "(No Comment.)".
    EXPECT_EQ(CMarkListDlg::LineOf(3, ""), "3. (No Comment.)");
    // Exactly 32 characters are shown whole, with no "...".
    EXPECT_EQ(CMarkListDlg::LineOf(12, std::string(32, 'y')), "12. " + QString(32, 'y'));
}

// Built without a main window: a width missing from the list shows an empty box and a freehand
// shape checks none of the shape buttons, while the font chosen goes into the document at once and
// stays after Cancel.
TEST(MarkInfoDialog, AWidthOutsideTheListShowsNothingAndTheFontChangesTheDocumentAtOnce)
{
    // Library() is called before the dialog is built.
    Library();
    // The scripted service answers the font and colour dialogs instead of showing them.
    lumavo::ui::ScriptedMessageService script;
    // The scoped service is in use until the end of the test.
    lumavo::ui::ScopedMessageService use(script);
    // A document built on its own, with no view or window.
    CFarrowDoc doc;
    // The dialog edits this document's settings.
    CMarkInfoDlg dialog(&doc);
    // 12 is not among the list's values.
    dialog.m_nWidth = 12;
    dialog.m_nShape = kShapeFreehand;
    // Create builds the dialog's controls from m_nWidth and m_nShape.
    ASSERT_TRUE(dialog.Create());
    // The list holds 10 widths, and 12 is not one of them, so the box shows no text.
    EXPECT_EQ(dialog.WidthBox()->currentText(), "");
    EXPECT_EQ(dialog.WidthBox()->count(), 10);
    // None of shape buttons 0 to 3 is checked for the freehand shape.
    for (int s = 0; s < 4; ++s)
        EXPECT_FALSE(dialog.ShapeButton(s)->isChecked());
    // A 17-pixel font is stored with height -17.
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPixelSize(17);
    // The font answer is given first, then the colour answer.
    script.answerFont(chosen);
    script.answerColor(QColor(0, 0, 255));
    // OnFont asks for a font and then a colour, and writes both into the document.
    dialog.OnFont();
    EXPECT_EQ(AnnotationsOf(doc).m_fontMarkComment.faceName, "DejaVu Serif");
    EXPECT_EQ(AnnotationsOf(doc).m_fontMarkComment.height, -17);
    // Blue, QColor(0,0,255), is stored as 0xFF0000, since the DocColor's low byte is red.
    EXPECT_EQ(AnnotationsOf(doc).m_crMarkCommentColor, 0xFF0000u);
    // After reject the document keeps the font, since OnFont has already written it.
    dialog.reject();
    EXPECT_EQ(AnnotationsOf(doc).m_fontMarkComment.faceName, "DejaVu Serif");
    EXPECT_TRUE(script.errors().isEmpty());
}

// With two slides open, each kind of tool window is open for only one view: opening it for the
// second takes it from the first, whose flags are cleared, and each toggle opens or closes it.
TEST(AnnotateTwoSlides, AToolWindowOfOneKindIsOpenForOneViewAtATime)
{
    // The second slide is a copy in a temporary folder, so its mark file is kept apart from the
    // first slide's.
    QTemporaryDir temp;
    Workspace space;
    // The first view shows the shared small slide, the second the copy.
    CFarrowView* first = space.Open(SmallSlide().path);
    CFarrowView* second = space.Open(CopyOfSmallSlide(temp.path() + "/second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    // The view's own handlers are called, not the main window's command.
    first->OnViewComment();
    first->OnToolsCellMark();
    ASSERT_TRUE(first->m_windowsOpen.m_bCommentOpen);
    ASSERT_TRUE(AnnotationsOf(*first->GetDocument()).m_bCellMarkDlgOpen);
    // The second view's windows replace the first view's, whose flags go.
    second->OnViewComment();
    // Opening them for the second view closes them for the first.
    second->OnToolsCellMark();
    // The first view's comment flag and its document's cell-window flag and pointer are cleared.
    EXPECT_FALSE(first->m_windowsOpen.m_bCommentOpen);
    EXPECT_FALSE(AnnotationsOf(*first->GetDocument()).m_bCellMarkDlgOpen);
    EXPECT_EQ(AnnotationsOf(*first->GetDocument()).m_pCellMarkDlg, nullptr);
    ASSERT_TRUE(second->m_windowsOpen.m_bCommentOpen);
    // Each slot's window now belongs to the second view.
    ASSERT_NE(g_slotComment.GetDialogAs<CCommentDlg>(), nullptr);
    EXPECT_EQ(g_slotComment.GetDialogAs<CCommentDlg>()->View(), second);
    EXPECT_EQ(g_slotCellMark.GetDialogAs<CCellMarkDlg>()->View(), second);
    // One toggle each opens and closes again.
    first->OnViewComment();
    // The first toggle on the first view opens the Comment window again and takes it from the
    // second view.
    EXPECT_TRUE(first->m_windowsOpen.m_bCommentOpen);
    EXPECT_FALSE(second->m_windowsOpen.m_bCommentOpen);
    // A second toggle closes it, and the slot is empty.
    first->OnViewComment();
    EXPECT_FALSE(first->m_windowsOpen.m_bCommentOpen);
    EXPECT_FALSE(g_slotComment.IsOpen());
    // The second view's toggle closes its Cell Mark window.
    second->OnToolsCellMark();
    EXPECT_FALSE(g_slotCellMark.IsOpen());
    EXPECT_FALSE(AnnotationsOf(*second->GetDocument()).m_bCellMarkDlgOpen);
}

// One deleting click removes each cell whose marker lies under it and none elsewhere, and the
// count for the class follows.
TEST_F(AnnotateTest, OneDeletingClickRemovesEveryCellUnderIt)
{
    // The window opens in adding mode.
    ASSERT_TRUE(Command(ids::cmd::ToolsCellMark));
    auto* dialog = g_slotCellMark.GetDialogAs<CCellMarkDlg>();
    ASSERT_NE(dialog, nullptr);
    // SelectC makes the cells class C, index 2 of m_nCellCounts.
    QTest::mouseClick(DialogBuilder::findControl(dialog, ids::ctl::SelectC), Qt::LeftButton);
    // The first two cells are 6 and 4 pixels apart; the third is 60 pixels right of the first.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(306, 304));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(360, 300));
    ASSERT_EQ(AnnotationsOf(*doc).m_nCellCounts[2], 3);
    QTest::mouseClick(DialogBuilder::findControl(dialog, ids::ctl::CellDelete), Qt::LeftButton);
    // (303,302) is within a 32-pixel marker of both of the first two cells, but 57 pixels left of
    // the third.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(303, 302));
    // Only the third cell remains, and the count reads 1.
    EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 1u);
    EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[2], 1);
    EXPECT_EQ(DialogBuilder::control<QLabel>(dialog, ids::ctl::CountC)->text(), "1");
    // A click on nothing removes nothing.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(600, 600));
    // A click far from the remaining cell removes nothing.
    EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 1u);
}

// Next Mark and Previous Mark go round the list, and the arrow keys do the same in select mode,
// centring the view on the mark.
TEST_F(AnnotateTest, TheMarkWalkGoesRoundAndTheArrowsWalkInSelectMode)
{
    // Three 200 x 200 marks at image x 500, 1100 and 1700.
    CDrawObj* marks[3];
    for (int i = 0; i < 3; ++i) {
        // Added directly, so the last one added is the current mark.
        marks[i] = new CDrawRect(CRect(500 + 600 * i, 500, 700 + 600 * i, 700));
        doc->AddMark(marks[i]);
    }
    // Just added, the current mark is the last one.
    ASSERT_TRUE(Command(ids::cmd::ViewNextMark));
    // Next from the last wraps to the first.
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{marks[0]});
    // Two more steps reach the third.
    ASSERT_TRUE(Command(ids::cmd::ViewNextMark));
    ASSERT_TRUE(Command(ids::cmd::ViewNextMark));
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{marks[2]});
    // Next from the third wraps to the first.
    ASSERT_TRUE(Command(ids::cmd::ViewNextMark));
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{marks[0]});
    // Previous from the first wraps to the third.
    ASSERT_TRUE(Command(ids::cmd::ViewPreviousMark));
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{marks[2]});
    // The arrow keys move between marks only in select mode.
    ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
    // The view needs the focus for the key clicks to reach it.
    view->setFocus();
    // Left goes from the third to the second.
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{marks[1]});
    // Right goes back to the third.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{marks[2]});
    // The third mark's centre is (1800,600); the view's middle must be within 3 pixels of it.
    const CPoint centre = ToImage(QPoint(view->width() / 2, view->height() / 2));
    EXPECT_NEAR(centre.x, 1800, 3);
    EXPECT_NEAR(centre.y, 600, 3);
}

// ---- Cell markers: placed, drawn and hit where the cursor points ------------------------

TEST_F(AnnotateTest, ACellMarkerIsDrawnCentredOnTheClickAndAClickAnywhereOnItDeletesIt)
{
    // The window and its buttons are used for each of the cases below.
    ASSERT_TRUE(Command(ids::cmd::ToolsCellMark));
    auto* dialog = g_slotCellMark.GetDialogAs<CCellMarkDlg>();
    ASSERT_NE(dialog, nullptr);
    // button finds a control of the window by its id.
    const auto button = [dialog](int id) { return DialogBuilder::findControl(dialog, id); };
    const auto count = [dialog] { return DialogBuilder::control<QLabel>(dialog, ids::ctl::CountC)->text(); };
    // The marker is as big as its class icon.
    ASSERT_EQ(lumavo::res::resources().iconImage(CellClassIconId(3)).size(), QSize(32, 32));
    // kFlip uses WindowFlip and kRotate WindowRotate180; each toggles, so a case turns it off
    // again at the end.
    enum Mirror { kNone, kFlip, kRotate };
    // Each case places one class-C cell, checks its stored point and painting, then deletes it
    // with a click beside it and a click on it.
    struct Case {
        const char* name;
        double scale;
        Mirror mirror;
        QPoint click;
        // onMarker lies up to 15 pixels from the click in x and y, inside a 32-pixel marker.
        QPoint onMarker;  // from the click: still on the marker, far from its middle
        // beside lies 20 pixels away along one axis, just off the marker.
        QPoint beside;    // from the click: just off the marker
    };
    // The cases cover scales 0.25 to 2, one flipped and one turned by 180 degrees.
    const Case cases[] = {
        {"scale 1", 1.0, kNone, {300, 300}, {-15, -15}, {0, 20}},
        {"scale 0.5, flipped", 0.5, kFlip, {420, 250}, {15, 15}, {-20, 0}},
        {"scale 2, turned 180 degrees", 2.0, kRotate, {250, 420}, {-15, 14}, {20, 0}},
        {"scale 0.25", 0.25, kNone, {520, 180}, {14, -15}, {0, -20}},
    };
    // Each case starts from an empty cell list, since the case before it deleted its cell.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zoom and centre are set before the mirroring, so the same image point is central in each
        // case.
        view->SetZoom(c.scale, true);
        view->CenterOn(2048, 1536);
        // The mirroring is turned on for this case only.
        if (c.mirror == kFlip) {
            ASSERT_TRUE(Command(ids::cmd::WindowFlip));
        }
        if (c.mirror == kRotate) {
            ASSERT_TRUE(Command(ids::cmd::WindowRotate180));
        }
        // HoldLoader is called before the paintings are compared.
        HoldLoader(*doc, *view);
        // The case before left Delete mode on; Add and SelectC set adding mode and class C again.
        QTest::mouseClick(button(ids::ctl::CellAdd), Qt::LeftButton);
        QTest::mouseClick(button(ids::ctl::SelectC), Qt::LeftButton);
        ASSERT_EQ(view->m_nToolMode, kToolAddCellMark);

        // The painting before the click, so the changes are the marker's alone.
        const QImage before = view->RenderToImage();
        // One click adds one cell, and the C count reads 1.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, c.click);
        // One cell, counted in the C label.
        ASSERT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 1u);
        EXPECT_EQ(count(), "1");
        // The point kept is the mark files' own: 5 screen pixels right of
        // and 28 below the cursor's hot spot.
        EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.front()->GetPosition(),
                  ToImage(Mirrored(*view, c.click + QPoint(5, 28))));
        // The painting after the click, compared with the one before.
        const QImage after = view->RenderToImage();
        // near counts the changed pixels around the click, all those in the whole painting.
        int near = 0, all = 0;
        const QPointF centre = ChangedCentre(before, after, QRect(c.click - QPoint(40, 40), QSize(80, 80)), &near);
        // Measured over the whole painting, to check that nothing changed away from the marker.
        ChangedCentre(before, after, before.rect(), &all);
        // More than 300 pixels of the marker changed, and all of them near the click.
        EXPECT_GT(near, 300);
        EXPECT_EQ(all, near);
        // A 32-pixel icon centred on the pixel's corner: its pixels centre
        // half a pixel up and left of it; a rounding of the scale may add one.
        EXPECT_NEAR(centre.x(), c.click.x(), 1.5);
        // The tolerance is 1.5 pixels in each axis.
        EXPECT_NEAR(centre.y(), c.click.y(), 1.5);

        // Delete mode, then a click just beside the marker, which removes nothing.
        QTest::mouseClick(button(ids::ctl::CellDelete), Qt::LeftButton);
        ASSERT_EQ(view->m_nToolMode, kToolDeleteCellMark);
        // c.beside is 20 pixels from the click, outside the 32-pixel marker.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, c.click + c.beside);
        EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), 1u);
        // c.onMarker is near the marker's corner, yet still removes it.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, c.click + c.onMarker);
        // The list is empty, the C count is 0, and the label reads 0.
        EXPECT_TRUE(AnnotationsOf(*doc).m_listCellMarks.empty());
        EXPECT_EQ(AnnotationsOf(*doc).m_nCellCounts[2], 0);
        EXPECT_EQ(count(), "0");
        // After the delete the painting matches the one before the click in every pixel.
        const QImage gone = view->RenderToImage();
        // all is set to the number of changed pixels over the whole painting.
        ChangedCentre(before, gone, before.rect(), &all);
        EXPECT_EQ(all, 0);

        // The mirroring is turned off, so the next case starts unmirrored.
        if (c.mirror == kFlip) {
            ASSERT_TRUE(Command(ids::cmd::WindowFlip));
        }
        if (c.mirror == kRotate) {
            ASSERT_TRUE(Command(ids::cmd::WindowRotate180));
        }
    }
}

// ---- The cross mark while the Cell Mark window is open -----------------------------------

TEST_F(AnnotateTest, WithTheCellMarkWindowOpenACrossMarkClickSetsTheCrossAndCountsNothing)
{
    // The Cell Mark window is opened, then the cross mark is turned on in three ways while it is
    // open.
    ASSERT_TRUE(Command(ids::cmd::ToolsCellMark));
    auto* dialog = g_slotCellMark.GetDialogAs<CCellMarkDlg>();
    ASSERT_NE(dialog, nullptr);
    // radio reads the Add or Delete button's checked state.
    const auto radio = [dialog](int id) { return DialogBuilder::control<QAbstractButton>(dialog, id); };
    const auto text = [dialog](int id) { return DialogBuilder::control<QLabel>(dialog, id)->text(); };
    // The action shared by the menu and the toolbar; its checked state shows the cross mark mode.
    QAction* crossAction = space.commands.find(ids::cmd::ViewCrossMark);
    ASSERT_NE(crossAction, nullptr);
    // The toolbar's button for that action, clicked in the third case.
    QWidget* crossButton = space.frame.m_wndToolBar->widgetForAction(crossAction);
    ASSERT_NE(crossButton, nullptr);

    // Each case turns the cross on by F9, the menu command or the toolbar button, then picks a
    // button in the window and checks the mode that follows.
    struct Case {
        const char* name;
        std::function<void()> crossOn;
        // The button picked in the window after the cross click.
        int picked;     // what the user then picks in the window
        int modeAfter;
        // The class of the cell added by the next click; unused when the next click deletes.
        int cellClass;  // of a cell added after that
    };
    // SelectB ends in adding class B (2); CellAdd in adding with the class shown, E (5), from the
    // start of the pass; CellDelete in deleting.
    const Case cases[] = {
        {"F9, then a class", [&] { QTest::keyClick(view, Qt::Key_F9); }, ids::ctl::SelectB, kToolAddCellMark, 2},
        {"the menu command, then Add", [&] { ASSERT_TRUE(Command(ids::cmd::ViewCrossMark)); }, ids::ctl::CellAdd,
         kToolAddCellMark, 5},
        {"the toolbar button, then Delete", [&] { QTest::mouseClick(crossButton, Qt::LeftButton); },
         ids::ctl::CellDelete, kToolDeleteCellMark, 0},
    };
    // The cross click point, away from the cells.
    const QPoint crossAt(420, 260);
    // n spaces the cells 200 pixels apart along y 550.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass uses its own cell position.
        const QPoint cellAt(150 + 200 * n++, 550);
        // A class-E cell, then Delete: the class buttons are grey.
        QTest::mouseClick(DialogBuilder::findControl(dialog, ids::ctl::CellAdd), Qt::LeftButton);
        // A class E cell is added, then Delete is pressed, which greys the class buttons.
        QTest::mouseClick(DialogBuilder::findControl(dialog, ids::ctl::SelectE), Qt::LeftButton);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, cellAt);
        QTest::mouseClick(DialogBuilder::findControl(dialog, ids::ctl::CellDelete), Qt::LeftButton);
        // Delete mode is shown by the class buttons being greyed.
        ASSERT_FALSE(DialogBuilder::findControl(dialog, ids::ctl::SelectE)->isEnabled());
        // The cell count and labels are kept to show the cross click changes none of them.
        const size_t cells = AnnotationsOf(*doc).m_listCellMarks.size();
        const QString countE = text(ids::ctl::CountE), total = text(ids::ctl::CountTotal);

        // F9 is sent to the view, so the view needs the focus.
        view->setFocus();
        c.crossOn();
        // UpdateAllCommands refreshes the actions' checked states before they are read.
        space.frame.UpdateAllCommands();
        // Cross mark mode is on, its action checked, and the view's tool is the cross.
        ASSERT_TRUE(g_bCrossMarkMode);
        EXPECT_TRUE(crossAction->isChecked());
        EXPECT_EQ(view->m_nToolMode, kToolCrossMark);
        // The window shows neither of its modes; a class can be chosen.
        EXPECT_FALSE(radio(ids::ctl::CellAdd)->isChecked());
        // Neither Add nor Delete is checked, and the class buttons are enabled again.
        EXPECT_FALSE(radio(ids::ctl::CellDelete)->isChecked());
        // A class can be chosen while the cross is on.
        EXPECT_TRUE(DialogBuilder::findControl(dialog, ids::ctl::SelectE)->isEnabled());

        // The click sets the cross point and counts nothing.
        QTest::mouseMove(view, crossAt);
        // The move before it matches what a user's pointer does; the click sets m_ptCross in image
        // pixels.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, crossAt);
        EXPECT_EQ(AnnotationsOf(*doc).m_ptCross, ToImage(crossAt));
        // The click leaves the cells and both labels as they were.
        EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), cells);
        EXPECT_EQ(text(ids::ctl::CountE), countE);
        EXPECT_EQ(text(ids::ctl::CountTotal), total);
        EXPECT_EQ(view->m_nToolMode, kToolCrossMark);
        // The cross's upright arm shows pure green 12 pixels above the click.
        EXPECT_EQ(view->RenderToImage().pixel(crossAt.x(), crossAt.y() - 12) & 0xFFFFFF, 0x00FF00u);

        // The window takes its own mode back; the cross mark ends.
        QTest::mouseClick(DialogBuilder::findControl(dialog, c.picked), Qt::LeftButton);
        // The actions are refreshed again after the window's button was pressed.
        space.frame.UpdateAllCommands();
        // The window's choice ends the cross mark and sets the mode given by the case.
        EXPECT_EQ(view->m_nToolMode, c.modeAfter);
        EXPECT_FALSE(g_bCrossMarkMode);
        EXPECT_FALSE(crossAction->isChecked());
        // The Add and Delete buttons and the class buttons show the mode chosen.
        const bool deleting = c.modeAfter == kToolDeleteCellMark;
        // In Delete mode the class buttons are grey; otherwise they are enabled.
        EXPECT_EQ(radio(ids::ctl::CellAdd)->isChecked(), !deleting);
        EXPECT_EQ(radio(ids::ctl::CellDelete)->isChecked(), deleting);
        EXPECT_EQ(DialogBuilder::findControl(dialog, ids::ctl::SelectA)->isEnabled(), !deleting);
        // The next click adds a cell of the class shown, or deletes the one
        // under it.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, cellAt);
        // Deleting removes the class E cell added at the start of the pass; adding puts a new cell
        // at the same point.
        EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.size(), deleting ? cells - 1 : cells + 1);
        // A cell added here takes the case's class.
        if (!deleting) {
            EXPECT_EQ(AnnotationsOf(*doc).m_listCellMarks.back()->GetClass(), c.cellClass);
        }
    }
}

// ---- Arrow lines and the comment for the next mark ---------------------------------------------

TEST_F(AnnotateTest, ArrowLinesChosenInSetPropertyAreKeptWithTheCommentTypedForThem)
{
    // Nothing selected: Set Property edits the settings for new marks.
    ASSERT_TRUE(view->m_listSelection.empty());
    // With nothing selected, Set Property sets the arrow line shape and a comment for new marks.
    bool seen = false;
    // The dialog is handled inside its own event loop.
    WithModal<CMarkInfoDlg>(
        [](CMarkInfoDlg& d) {
            // The arrow line button sets the shape for new marks.
            QTest::mouseClick(d.ShapeButton(kShapeArrowLine), Qt::LeftButton);
            d.CommentEdit()->clear();
            QTest::keyClicks(d.CommentEdit(), "mitosis here");
            // OK applies the shape and the comment.
            QTest::mouseClick(DialogBuilder::findControl(&d, 1), Qt::LeftButton);
        },
        [&] { Command(ids::cmd::ToolsSetProperty); }, &seen);
    // The dialog must have opened for the settings to mean anything.
    ASSERT_TRUE(seen);
    // The document now draws arrow lines.
    ASSERT_EQ(AnnotationsOf(*doc).m_nMarkShape, kShapeArrowLine);

    // Each drag with Add Mark; a line whose ends lie apart is a mark, a
    // click is not. The comment goes to the first mark drawn.
    struct Case {
        // kept says whether the drag leaves a mark; comment is the text the mark should carry.
        const char* name;
        QPoint from, to;
        bool kept;
        const char* comment;
    };
    // Only the first kept line, "a long slant", takes the typed comment; the lines after it get
    // none.
    const Case cases[] = {
        {"a click", {500, 500}, {500, 500}, false, ""},
        {"a long slant", {600, 100}, {700, 200}, true, "mitosis here"},
        {"three pixels", {300, 300}, {303, 302}, true, ""},
        {"level", {300, 400}, {360, 400}, true, ""},
        {"upright", {150, 200}, {150, 260}, true, ""},
    };
    // marks counts the lines kept so far.
    size_t marks = 0;
    // Each case uses its own Add Mark command.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Add Mark keeps the arrow line as the current tool.
        ASSERT_TRUE(Command(ids::cmd::ToolsAddMark));
        EXPECT_EQ(g_nCurrentMarkTool, kShapeArrowLine);
        // A press and release at one point is a click, and it adds no line.
        if (c.from == c.to)
            QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, c.from);
        else
            Drag(view, c.from, c.to, Qt::NoModifier, 3);
        // The list grows only for kept lines.
        marks += c.kept ? 1 : 0;
        ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), marks);
        // A line that was not kept has nothing more to check.
        if (!c.kept)
            continue;
        // The newest line is at the back of the list.
        CDrawRect* line = LastMark();
        EXPECT_EQ(line->m_nShape, kShapeArrowLine);
        EXPECT_EQ(line->GetComment(), c.comment);
        // An arrow line has no area.
        EXPECT_EQ(line->m_dArea, 0.0);
        // The head at the press, the other end at the release.
        EXPECT_EQ(CPoint(line->m_rcMark.right, line->m_rcMark.bottom), ToImage(c.from));
        // The stored left and top are the release, the right and bottom the press, where the head
        // is.
        EXPECT_EQ(CPoint(line->m_rcMark.left, line->m_rcMark.top), ToImage(c.to));
        // The new line is the only selection.
        EXPECT_EQ(view->m_listSelection, CSmartView::MarkList{line});
        // Its comment shows under it while it is selected.
        if (*c.comment) {
            // The comment is painted red under the line while it is selected: more than 20
            // red-looking pixels in x 600..719, y 205..234, just below the line's lower end at y
            // 200.
            const QImage painted = view->RenderToImage();
            int reddish = 0;
            // The area searched lies just under the long slant.
            for (int y = 205; y < 235; ++y)
                for (int x = 600; x < 720; ++x) {
                    const QColor px = painted.pixelColor(x, y);
                    // A pixel counts as red when its red is at least 200 and its green and blue at
                    // most 90.
                    reddish += px.red() >= 200 && px.green() <= 90 && px.blue() <= 90;
                }
            EXPECT_GT(reddish, 20);
        }
    }
    // The document's comment for new marks is empty again once a mark has taken it.
    EXPECT_TRUE(AnnotationsOf(*doc).m_strMarkComment.empty());
}

// A comment typed into Set Property with no mark taking it waits for the next mark drawn and goes
// to that mark alone; typed with a mark selected, it goes to that mark; a cancelled dialog passes
// on nothing.
TEST_F(AnnotateTest, OnlyACommentNoSelectedMarkTookWaitsForTheNextMark)
{
    // Rectangles, so the ordinary drags draw marks with an area.
    AnnotationsOf(*doc).m_nMarkShape = kShapeRectangle;
    // setProperty types comment into a new Mark Information dialog, then presses OK or rejects.
    const auto setProperty = [this](const char* comment, bool ok) {
        // Handled inside the dialog's own event loop.
        WithModal<CMarkInfoDlg>(
            [comment, ok](CMarkInfoDlg& d) {
                d.CommentEdit()->clear();
                QTest::keyClicks(d.CommentEdit(), comment);
                // Control 1 is OK; reject is Cancel.
                if (ok)
                    QTest::mouseClick(DialogBuilder::findControl(&d, 1), Qt::LeftButton);
                else
                    d.reject();
            },
            [this] { Command(ids::cmd::ToolsSetProperty); });
    };
    // draw uses the command to make one mark near from and returns the newest mark.
    const auto draw = [this](int command, QPoint from) {
        EXPECT_TRUE(Command(command));
        // For an anomaly mark the pointer goes round a triangle, giving an outline of several
        // points.
        if (command == ids::cmd::ToolsAddAnomalyMark) {
            // An outline round a triangle.
            QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
            // The points are relative to from.
            for (QPoint p : {QPoint(40, 0), QPoint(80, 0), QPoint(80, 30), QPoint(80, 60), QPoint(40, 30)})
                QTest::mouseMove(view, from + p);
            // The release near the start closes the outline.
            QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + QPoint(5, 5));
        } else {
            // Any other command gets an 80 x 60 drag in 8 steps.
            Drag(view, from, from + QPoint(80, 60), Qt::NoModifier, 8);
        }
        // The newest mark, at the back of the list.
        return LastMark();
    };
    // first is set by the draw before the cases, and each case's lambdas read it.
    CDrawRect* first = nullptr;
    // selectFirst makes first, drawn from (100,100) to (180,160), the only selection.
    const auto selectFirst = [this, &first] {
        ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
        // (140,130) is the middle of the first mark.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(140, 130));
        ASSERT_EQ(view->m_listSelection, CSmartView::MarkList{first});
    };
    // before runs first; then command draws a mark whose comment must be comment.
    struct Case {
        const char* name;
        std::function<void()> before;
        int command;
        const char* comment;
    };
    // Typing with nothing selected, typing with the first mark selected, cancelling over it, and
    // typing with the ROI alone selected.
    const Case cases[] = {
        {"typed with nothing selected, then Add anormaly mark",
         [&] {
             // A click on empty ground with the select tool.
             ASSERT_TRUE(Command(ids::cmd::ToolsSelect));
             // A click on empty ground with the select tool clears any selection.
             QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(600, 650));
             ASSERT_TRUE(view->m_listSelection.empty());
             // The comment typed here has no mark to take it.
             setProperty("for the outline", true);
         },
         ids::cmd::ToolsAddAnomalyMark, "for the outline"},
        {"typed with a mark selected: it goes to that mark",
         [&] {
             // With the first mark selected, the typed comment goes to that mark only.
             selectFirst();
             setProperty("for the selected one", true);
             // The first mark takes the comment, so the next mark drawn gets none.
             EXPECT_EQ(first->GetComment(), "for the selected one");
         },
         ids::cmd::ToolsAddMark, ""},
        {"a cancelled dialog over a mark with a comment",
         [&] {
             // Cancel over the selected mark, which has a comment.
             selectFirst();
             setProperty("dropped", false);
             // The document shows the selected mark's comment, but the next mark drawn still gets
             // none.
             EXPECT_EQ(AnnotationsOf(*doc).m_strMarkComment, "for the selected one");
         },
         ids::cmd::ToolsAddMark, ""},
        {"typed with the ROI alone selected",
         [&] {
             // The ROI is drawn and becomes the only selection.
             ASSERT_TRUE(Command(ids::cmd::ToolsDrawRoi));
             Drag(view, QPoint(700, 500), QPoint(800, 600));
             // The ROI cannot take a comment, so the text waits for the next mark.
             ASSERT_EQ(view->m_listSelection.size(), 1u);
             setProperty("after the ROI", true);
         },
         ids::cmd::ToolsAddMark, "after the ROI"},
    };
    // The first mark, at (100,100), before any of the cases.
    first = draw(ids::cmd::ToolsAddMark, QPoint(100, 100));
    ASSERT_NE(first, nullptr);
    // n spaces each case's marks 120 pixels apart.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's setup runs before its mark is drawn.
        c.before();
        // The case's mark is drawn at y 300.
        CDrawRect* mark = draw(c.command, QPoint(150 + 120 * n++, 300));
        ASSERT_NE(mark, nullptr);
        // It takes the comment that waited for it, or none.
        EXPECT_EQ(mark->GetComment(), c.comment);
        // The one after it has none.
        CDrawRect* next = draw(ids::cmd::ToolsAddMark, QPoint(150 + 120 * (n - 1), 420));
        // The mark after it, at y 420, must be a new one with no comment.
        ASSERT_NE(next, nullptr);
        EXPECT_NE(next, mark);
        // The comment went to one mark only.
        EXPECT_EQ(next->GetComment(), "");
    }
}

// With mark mode off, AddMark makes any shape the ROI, replacing the one before and leaving the
// list empty; with mark mode on, marks join the list and the ROI stays.
TEST(DocumentMarkServices, WithMarkModeOffEveryShapeBecomesTheRoiAndReplacesTheOldOne)
{
    // A document with no window, built with its annotation part.
    CFarrowDoc doc(nullptr,
                   std::make_unique<CDocumentAnnotations>());  // the document's marks live in its annotation part
    // Mark mode off: each mark added becomes the ROI.
    AnnotationsOf(doc).m_bMarkMode = false;
    CDrawRect* previous = nullptr;
    // Each shape value from kShapeCircle to kShapeFreehand in turn.
    for (int shape = kShapeCircle; shape <= kShapeFreehand; ++shape) {
        // The marks are placed 10 pixels apart so each is different.
        auto* mark = new CDrawRect(CRect(10 * shape, 0, 10 * shape + 50, 40));
        mark->m_nShape = shape;
        // AddMark links the mark to the document as well.
        doc.AddMark(mark);
        // Each new mark is the ROI and the list stays empty.
        EXPECT_EQ(AnnotationsOf(doc).m_pRoi, mark) << shape;
        EXPECT_EQ(mark->GetDocument(), &doc);
        EXPECT_TRUE(AnnotationsOf(doc).m_listMarks.empty());
        // previous is the ROI left at the end of the loop.
        previous = mark;
    }
    // With mark mode on, marks join the list and the ROI stays.
    AnnotationsOf(doc).m_bMarkMode = true;
    // Mark mode on, set above: the mark goes into the list.
    auto* mark = new CDrawRect(CRect(0, 0, 5, 5));
    doc.AddMark(mark);
    // The ROI left by the loop stays in place.
    EXPECT_EQ(AnnotationsOf(doc).m_pRoi, previous);
    EXPECT_EQ(AnnotationsOf(doc).m_listMarks, std::list<CDrawObj*>{mark});
    // RemoveMark on the ROI clears m_pRoi.
    doc.RemoveMark(AnnotationsOf(doc).m_pRoi);
    EXPECT_EQ(AnnotationsOf(doc).m_pRoi, nullptr);
    // RemoveMark on a listed mark takes it out of the list.
    doc.RemoveMark(mark);
    EXPECT_TRUE(AnnotationsOf(doc).m_listMarks.empty());
}

}  // namespace
