// The keyboard table and the view commands of the slide view: each key as
// the main window's shortcut and on a view without a window, the fixed
// magnifications of the magnification toolbar, the focal layers, Clone
// Image, operation recording and ROI rolling.

#include "ViewTestSupport.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "res/ResourceIds.h"
#include "view/Magnifier.h"
#include "view/ViewGlobals.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace viewtest;
namespace cmd = lumavo::res::ids::cmd;

namespace {

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = ws.Open(SmallSlide().path);
        ASSERT_NE(view, nullptr);
        // SetUp returns at the first failed ASSERT, so a test body runs only once the view is
        // shown and wider than 400 pixels, which is laid out past its first size.
        ASSERT_TRUE(WaitFor([this] { return view->isVisible() && view->width() > 400; }));
        view->setFocus();
        doc = view->GetDocument();
        // Both modes are process-wide globals that F9 and other tests switch, so they are cleared
        // before and after each test, or one test's switch would leak into the next.
        g_bCrossMarkMode = false;
        g_bCompareMode = false;
    }
    void TearDown() override
    {
        g_bCrossMarkMode = false;
        g_bCompareMode = false;
    }

    Workspace ws{1000, 800};
    // Set in SetUp from the workspace; the fixture does not own them.
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
};

// ---- Switch keys --------------------------------------------------------------------------

struct SwitchKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The state the key switches, read from the view, its document or the
    // main window.
    std::function<int(CFarrowView&, lumavo::app::CMainFrame&)> state;
    // The state expected before the key, as the row's state function returns it.
    int before;
    // The state after one key press; for F4 it is 3 because the state adds 1 for the flag and 2
    // for a visible magnifier window, so both must turn on.
    int afterOnce;
};

// Each row turns its state into an int so that one comparison covers flags, tool modes and sums of
// them; the Ctrl+R row adds the rolling flag to twice the tool mode, so 2 * kToolPan means rolling
// off and pan mode.
const SwitchKey kSwitchKeys[] = {
    {"F4 magnifier", Qt::Key_F4, Qt::NoModifier,
     [](CFarrowView& v, auto&) { return (v.m_bShowMagnifier ? 1 : 0) + (v.m_pMagnifier && v.m_pMagnifier->isVisible() ? 2 : 0); },
     0, 3},
    {"F5 navigation", Qt::Key_F5, Qt::NoModifier, [](CFarrowView& v, auto&) { return v.m_bShowNavigation ? 1 : 0; },
     1, 0},
    {"F6 move panel", Qt::Key_F6, Qt::NoModifier,
     [](CFarrowView& v, auto&) { return v.m_windowsOpen.m_bMovePanelOpen ? 1 : 0; }, 0, 1},
    {"F7 comment", Qt::Key_F7, Qt::NoModifier,
     [](CFarrowView& v, auto&) { return v.m_windowsOpen.m_bCommentOpen ? 1 : 0; }, 0, 1},
    {"F8 full screen", Qt::Key_F8, Qt::NoModifier,
     [](CFarrowView&, lumavo::app::CMainFrame& f) { return f.isFullScreen() || f.windowState().testFlag(Qt::WindowFullScreen) ? 1 : 0; },
     0, 1},
    {"F9 cross mark", Qt::Key_F9, Qt::NoModifier, [](CFarrowView&, auto&) { return g_bCrossMarkMode ? 1 : 0; }, 0, 1},
    {"Ctrl+H recording", Qt::Key_H, Qt::ControlModifier,
     [](CFarrowView& v, auto&) { return v.GetDocument()->m_bRecording ? 1 : 0; }, 0, 1},
    {"Ctrl+Z zoom mode", Qt::Key_Z, Qt::ControlModifier, [](CFarrowView& v, auto&) { return v.m_nToolMode; }, kToolPan,
     kToolZoom},
    {"Ctrl+S select mode", Qt::Key_S, Qt::ControlModifier, [](CFarrowView& v, auto&) { return v.m_nToolMode; },
     kToolPan, kToolSelect},
    // Without a ROI rolling switches itself off at once, in pan mode.
    {"Ctrl+R rolling without a ROI", Qt::Key_R, Qt::ControlModifier,
     [](CFarrowView& v, auto&) { return (v.m_bRoiRolling ? 1 : 0) + 2 * v.m_nToolMode; }, 2 * kToolPan,
     2 * kToolPan},
    // The letters alone are no commands.
    {"H alone", Qt::Key_H, Qt::NoModifier, [](CFarrowView& v, auto&) { return v.GetDocument()->m_bRecording ? 1 : 0; },
     0, 0},
    {"Z alone", Qt::Key_Z, Qt::NoModifier, [](CFarrowView& v, auto&) { return v.m_nToolMode; }, kToolPan, kToolPan},
};

// Combines the opened-slide fixture with one row of kSwitchKeys per test.
class SwitchKeyTest : public KeysTest, public ::testing::WithParamInterface<SwitchKey> {};

// Once through the main window's shortcut, the key changes its switch
// exactly once (a key that acted twice would leave it unchanged).
TEST_P(SwitchKeyTest, TheMainWindowsKeyActsOnce)
{
    const SwitchKey& c = GetParam();
    ASSERT_EQ(c.state(*view, ws.frame), c.before) << c.name;
    QTest::keyClick(view, c.key, c.modifiers);
    // Events the command posted, such as the window's full-screen change, are handled before the
    // state is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.state(*view, ws.frame), c.afterOnce) << c.name;
}

// Test names may hold only letters, digits and underscores, so every other character of the row's
// name becomes '_': "Ctrl+H recording" names the test Ctrl_H_recording.
INSTANTIATE_TEST_SUITE_P(Table, SwitchKeyTest, ::testing::ValuesIn(kSwitchKeys), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// A view outside any window acts on the same keys itself.
TEST(LoneViewKeys, TheKeyTableWorksWithoutAMainWindow)
{
    LoneView lone(SmallSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    CFarrowView& v = lone.view;
    // A plain TEST has no fixture, so the global is cleared here and again at the end.
    g_bCrossMarkMode = false;
    // The rows run in order on one view, so each expectation follows from the rows before it:
    // Ctrl+Z leaves zoom mode, which Ctrl+W then turns back to pan.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<int()> state;
        int after;
    } cases[] = {
        {Qt::Key_F5, Qt::NoModifier, [&] { return v.m_bShowNavigation ? 1 : 0; }, 0},
        {Qt::Key_F4, Qt::NoModifier, [&] { return v.m_bShowMagnifier ? 1 : 0; }, 1},
        {Qt::Key_F9, Qt::NoModifier, [&] { return g_bCrossMarkMode ? 1 : 0; }, 1},
        {Qt::Key_H, Qt::ControlModifier, [&] { return lone.doc.m_bRecording ? 1 : 0; }, 1},
        {Qt::Key_Z, Qt::ControlModifier, [&] { return v.m_nToolMode; }, kToolZoom},
        {Qt::Key_W, Qt::ControlModifier, [&] { return v.m_nToolMode; }, kToolPan},
    };
    for (const auto& c : cases) {
        QTest::keyClick(&v, c.key, c.modifiers);
        // On failure the key's number is printed to tell the rows apart.
        EXPECT_EQ(c.state(), c.after) << c.key;
    }
    g_bCrossMarkMode = false;
}

// KeyCommand maps a key and its modifiers to a command id, 0 meaning no command: R counts only
// with Ctrl, F6 gives the same command with or without Ctrl, and F10 gives none.
TEST(KeyTable, CtrlRowsNeedCtrlAndTheOthersTakeItOrNot)
{
    EXPECT_EQ(CFarrowView::KeyCommand(Qt::Key_R, Qt::ControlModifier), cmd::ViewRoiRolling);
    EXPECT_EQ(CFarrowView::KeyCommand(Qt::Key_R, Qt::NoModifier), 0);
    EXPECT_EQ(CFarrowView::KeyCommand(Qt::Key_F6, Qt::NoModifier), cmd::ViewMovePanel);
    EXPECT_EQ(CFarrowView::KeyCommand(Qt::Key_F6, Qt::ControlModifier), cmd::ViewMovePanel);
    EXPECT_EQ(CFarrowView::KeyCommand(Qt::Key_Space, Qt::NoModifier), cmd::KeyHelp);
    EXPECT_EQ(CFarrowView::KeyCommand(Qt::Key_F10, Qt::NoModifier), 0);
}

// Select mode: Left and Right walk the marks, one mark per key.
TEST_F(KeysTest, SelectModeArrowsWalkTheMarks)
{
    for (int i = 0; i < 3; ++i) {
        // Three 100 by 100 rectangles 800 apart, at x = 500, 1300 and 2100.
        auto* mark = new CDrawRect(CRect(500 + 800 * i, 500, 600 + 800 * i, 600));
        doc->AddMark(mark);
    }
    view->SetZoom(1.0, true);
    view->OnToolsSelect();
    // Kept to show that walking to a mark moved the part of the slide shown.
    const CRect before = doc->m_rcViewPos;
    QTest::keyClick(view, Qt::Key_Right);
    ASSERT_NE(AnnotationsOf(*doc).m_posCurMark, AnnotationsOf(*doc).m_listMarks.end());
    // The index of the current mark is its distance from the list's start; the first Right, with
    // no mark current yet, makes the first one current.
    EXPECT_EQ(std::distance(AnnotationsOf(*doc).m_listMarks.begin(), AnnotationsOf(*doc).m_posCurMark), 0);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(std::distance(AnnotationsOf(*doc).m_listMarks.begin(), AnnotationsOf(*doc).m_posCurMark), 1);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(std::distance(AnnotationsOf(*doc).m_listMarks.begin(), AnnotationsOf(*doc).m_posCurMark), 0);
    EXPECT_NE(doc->m_rcViewPos, before);
}

// ---- Magnification toolbar ----------------------------------------------------------------

TEST_F(KeysTest, EachMagnificationButtonShowsItsNumberAndHasAName)
{
    const struct {
        int command;
        double shown;
    } buttons[] = {{cmd::Mag1x, 1},   {cmd::Mag2x, 2},   {cmd::Mag5x, 5},   {cmd::Mag10x, 10},
                   {cmd::Mag20x, 20}, {cmd::Mag40x, 40}, {cmd::Mag63x, 63}, {cmd::Mag100x, 100}};
    // Refreshes the enabled state of every action before it is read.
    ws.frame.UpdateAllCommands();
    for (const auto& b : buttons) {
        QAction* action = ws.commands.find(b.command);
        ASSERT_NE(action, nullptr) << b.command;
        EXPECT_TRUE(action->isEnabled()) << b.command;
        EXPECT_FALSE(action->toolTip().isEmpty()) << b.command;
        action->trigger();
        // Pixel size 0.0001: the scale is the number over the scan's 40,
        // within the view's bounds (1x is below the fit here).
        const double expected = std::clamp(b.shown / 40.0, view->MinZoom(), view->MaxZoom());
        EXPECT_NEAR(doc->m_dViewScale, expected, 1e-6) << b.command;
    }
}

TEST_F(KeysTest, AMagnificationButtonStopsRollingAndPlayback)
{
    // Cleared first so the assert below sees the command set it.
    doc->m_bStopReplay = false;
    view->m_bRoiRolling = true;
    view->OnMagnification(10);
    EXPECT_TRUE(doc->m_bStopReplay);
    EXPECT_FALSE(view->m_bRoiRolling);
    // 10 over the scan's 40 is 0.25.
    EXPECT_NEAR(doc->m_dViewScale, 0.25, 1e-6);
}

// ---- Focal layers --------------------------------------------------------------------------

TEST(FocalLayers, UpperAndLowerStayWithinTheLayersAndUpdateTheirButtons)
{
    LoneView lone(LayeredSlide().path, 800, 600);
    ASSERT_TRUE(lone.opened);
    // With m_nMaxLayer 1 the steps below move the layer from -1 up to 1.
    ASSERT_EQ(lone.doc.m_nMaxLayer, 1);
    // Asks the view's update handler through a fresh CCmdUI and reads back whether it enabled the
    // command.
    const auto enabled = [&](int id) {
        lumavo::platform::CCmdUI ui(id);
        lone.view.OnUpdateCommandUI(ui);
        return ui.m_bEnabled;
    };
    const struct {
        int command;
        int layer;
        bool upper, lower;  // enabled afterwards
    } steps[] = {{cmd::ViewUpperLevel, 1, false, true},  {cmd::ViewUpperLevel, 1, false, true},
                 {cmd::ViewLowerLevel, 0, true, true},   {cmd::ViewLowerLevel, -1, true, false},
                 {cmd::ViewLowerLevel, -1, true, false}, {cmd::ViewUpperLevel, 0, true, true}};
    // Traced: Upper goes 0 to 1 and disables itself; Upper again stays at 1; Lower goes to 0, then
    // -1, and disables itself there; Upper brings it back to 0.
    for (const auto& s : steps) {
        // A disabled button does not run (the layer stays).
        lone.view.SendCommand(s.command);
        EXPECT_EQ(lone.doc.m_nCurLayer, s.layer);
        EXPECT_EQ(enabled(cmd::ViewUpperLevel), s.upper);
        EXPECT_EQ(enabled(cmd::ViewLowerLevel), s.lower);
    }
}

TEST_F(KeysTest, LayerButtonsAreDisabledWithoutLayers)
{
    EXPECT_FALSE(ws.frame.IsCommandEnabled(cmd::ViewUpperLevel));
    EXPECT_FALSE(ws.frame.IsCommandEnabled(cmd::ViewLowerLevel));
    // Called straight, not through the disabled button, the handler still leaves the layer at 0.
    view->OnViewUpperLevel();
    EXPECT_EQ(doc->m_nCurLayer, 0);
}

// ---- Clone Image ---------------------------------------------------------------------------

TEST_F(KeysTest, CloneImageOpensTheSameSlideAsASecondDocument)
{
    const int before = ws.docs->DocumentCount();
    const int listed = ws.frame.m_arrFileList.size();
    ASSERT_TRUE(ws.frame.OnCmdMsg(cmd::FileCloneImage));
    ASSERT_EQ(ws.docs->DocumentCount(), before + 1);
    // The clone is appended, so it sits at the old document count.
    EXPECT_EQ(ws.docs->Document(before)->m_strSlidePath, doc->m_strSlidePath);
    EXPECT_NE(ws.docs->Document(before), doc);
    // The clone adds no entry to the main window's list of files.
    EXPECT_EQ(ws.frame.m_arrFileList.size(), listed);
}

// ---- Change RB ------------------------------------------------------------------------------

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which fails the size assert at the caller instead
    // of comparing nothing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The view at half size with every tile it shows loaded, as painted.
QImage PaintedSharp(CFarrowView& view)
{
    view.SetZoom(0.5, true);
    // Returns a null image when a visible tile did not load or the painting took a path other than
    // Sharp, so callers' isNull asserts catch a blurry paint.
    if (!LoadVisibleTiles(*view.GetDocument(), view))
        return {};
    QImage painted = view.RenderToImage();
    return view.LastPaintPath() == CFarrowView::PaintPath::Sharp ? painted : QImage();
}

TEST(ChangeRb, FlipsTheFileFlagAndANewWindowPaintsRedAndBlueSwapped)
{
    // A copy of the small slide of its own, since Change RB rewrites it.
    const QString path = SmallSlideCopy(QStringLiteral("change-rb"));
    const QByteArray before = FileBytes(path);
    ASSERT_GT(before.size(), 15);
    Workspace ws;
    CFarrowView* first = ws.Open(path);
    ASSERT_NE(first, nullptr);
    const QImage firstPainted = PaintedSharp(*first);
    ASSERT_FALSE(firstPainted.isNull());
    // The first window paints the pattern as stored, to within the tolerance.
    ASSERT_LE(CompareWithPattern(firstPainted, *first, 1).mean, kPatternTolerance);

    ASSERT_TRUE(ws.frame.OnCmdMsg(cmd::ToolsChangeRB));
    EXPECT_TRUE(ws.messages.calls().empty());
    QByteArray after = FileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    // Change RB adds one to byte 15; both sides are cast to uint8_t so a byte of 255 compares with
    // 0.
    EXPECT_EQ(static_cast<uint8_t>(after[15]), static_cast<uint8_t>(before[15] + 1));
    // Byte 15 is put back so the whole file can be compared with what it held before.
    after[15] = before[15];
    EXPECT_EQ(after, before);  // nothing else changed

    // The old window stays; a new one shows the slide as it now reads.
    ASSERT_EQ(ws.docs->DocumentCount(), 2);
    // Change RB opened a second child window and left the first.
    ASSERT_EQ(ws.frame.ChildFrames().size(), 2);
    CFarrowView* second = ws.docs->View(1);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetDocument()->m_strSlidePath, first->GetDocument()->m_strSlidePath);
    EXPECT_NE(second->GetDocument()->m_byRedBlueSwap, first->GetDocument()->m_byRedBlueSwap);
    const QImage secondPainted = PaintedSharp(*second);
    ASSERT_FALSE(secondPainted.isNull());
    // Swapped back, the new painting matches the pattern; as painted it differs from it by at
    // least kWrongTintAtLeast.
    EXPECT_LE(CompareWithPattern(secondPainted.rgbSwapped(), *second, 1).mean, kPatternTolerance);
    EXPECT_GT(CompareWithPattern(secondPainted, *second, 1).mean, kWrongTintAtLeast);

    // A second Change RB from the new window adds one to what it read,
    // which reads as the flag of the first opening again.
    ASSERT_TRUE(ws.frame.OnCmdMsg(cmd::ToolsChangeRB));
    // Each Change RB opens one more document.
    ASSERT_EQ(ws.docs->DocumentCount(), 3);
    EXPECT_EQ(static_cast<uint8_t>(FileBytes(path)[15]), static_cast<uint8_t>(before[15] + 2));
    EXPECT_EQ(ws.docs->Document(2)->m_byRedBlueSwap, first->GetDocument()->m_byRedBlueSwap);
}

TEST(ChangeRb, APlainPictureGivesTheFailureAndChangesNothing)
{
    const QString picture = SamplePicture(640, 480);
    const QByteArray before = FileBytes(picture);
    Workspace ws;
    ASSERT_NE(ws.Open(picture), nullptr);
    lumavo::platform::CCmdUI ui(cmd::ToolsChangeRB);
    // The command is enabled for a plain picture too; the failure shows only when it runs.
    ws.frame.RouteCommandUI(ui);
    EXPECT_TRUE(ui.m_bEnableChanged && ui.m_bEnabled);
    ASSERT_TRUE(ws.frame.OnCmdMsg(cmd::ToolsChangeRB));
    ASSERT_EQ(ws.messages.calls().size(), 1u);
    EXPECT_EQ(ws.messages.calls()[0].text, QStringLiteral("Fail to change RB."));
    // The failure is one message with this exact text and no icon; no document opens and the
    // picture's bytes stay the same.
    EXPECT_EQ(ws.messages.calls()[0].icon, lumavo::ui::MessageIcon::None);
    EXPECT_EQ(ws.docs->DocumentCount(), 1);
    EXPECT_EQ(FileBytes(picture), before);
}

// ---- Recording ------------------------------------------------------------------------------

TEST_F(KeysTest, RecordOperationStopsRollingAndShowsItsCheck)
{
    // Set first to show that starting the recording stops rolling.
    view->m_bRoiRolling = true;
    ASSERT_TRUE(ws.frame.OnCmdMsg(cmd::ViewRecordOperation));
    EXPECT_TRUE(doc->m_bRecording);
    EXPECT_FALSE(view->m_bRoiRolling);
    lumavo::platform::CCmdUI ui(cmd::ViewRecordOperation);
    ws.frame.RouteCommandUI(ui);
    // check() is empty until the update handler sets a check state; 1 means checked.
    ASSERT_TRUE(ui.check());
    EXPECT_EQ(*ui.check(), 1);
}

// ---- ROI rolling ----------------------------------------------------------------------------

TEST_F(KeysTest, RollingASmallRoiMovesToItsCornerAndStops)
{
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(CRect(1000, 800, 1100, 900));
    // Starts at 0.5, so the jump to scale 1.0 below comes from rolling.
    view->SetZoom(0.5, true);
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(view->m_bRoiRolling);
    EXPECT_EQ(view->m_nToolMode, kToolPan);
    EXPECT_DOUBLE_EQ(doc->m_dViewScale, 1.0);
    const CRect shown = view->VisibleImageRect();
    // Rolling ends showing the ROI's top-left corner; the tolerance lets the position be off by up
    // to m_dOverviewScale + 1.
    EXPECT_NEAR(shown.left, 1000, doc->m_dOverviewScale + 1);
    EXPECT_NEAR(shown.top, 800, doc->m_dOverviewScale + 1);
}

TEST(RoiRolling, ASerpentineCoversTheRoiAndEndsAtItsBottom)
{
    LoneView lone(SmallSlide().path, 600, 400);
    ASSERT_TRUE(lone.opened);
    // A 1000 by 1000 ROI in a 600 by 400 view needs several sweeps and rows.
    const CRect roi(200, 200, 1200, 1200);
    AnnotationsOf(lone.doc).m_pRoi = new CDrawRect(roi);
    // The view is sampled during the loop's pumps: the sweeps reach both
    // sides of the ROI, and it goes down between them.
    std::vector<CRect> seen;
    // OnViewRoiRolling returns only when rolling ends, so a 0 ms timer that fires at each of its
    // event pumps is what records the visible rectangle during the roll.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { seen.push_back(lone.view.VisibleImageRect()); });
    sampler.start(0);
    lone.view.OnViewRoiRolling();
    sampler.stop();
    // The samples from before the zoom to scale 1 show the whole slide.
    std::erase_if(seen, [](const CRect& r) { return r.Width() > 601; });
    ASSERT_GT(seen.size(), 10u);
    const CRect end = lone.view.VisibleImageRect();
    EXPECT_FALSE(lone.view.m_bRoiRolling);
    EXPECT_EQ(lone.view.m_nToolMode, kToolPan);
    EXPECT_GE(end.bottom, roi.bottom);
    EXPECT_DOUBLE_EQ(lone.doc.m_dViewScale, 1.0);
    // firstRightAt is the first sample reaching the ROI's right side; leftAgainAt is the first
    // later one back at its left side.
    int maxRight = 0, firstRightAt = -1, leftAgainAt = -1;
    for (size_t i = 0; i < seen.size(); ++i) {
        maxRight = std::max(maxRight, seen[i].right);
        if (firstRightAt < 0 && seen[i].right >= roi.right)
            firstRightAt = static_cast<int>(i);
        if (firstRightAt >= 0 && leftAgainAt < 0 && seen[i].left <= roi.left)
            leftAgainAt = static_cast<int>(i);
    }
    EXPECT_GE(maxRight, roi.right);
    ASSERT_GE(firstRightAt, 0);
    ASSERT_GT(leftAgainAt, firstRightAt);
    // Back on the left it is lower by at least the view's height.
    EXPECT_GE(seen[static_cast<size_t>(leftAgainAt)].top - seen[static_cast<size_t>(firstRightAt)].top,
              seen[0].Height() - 30);
}

TEST(RoiRolling, DeletingTheViewAndDocumentDuringTheLoopEndsItUntouched)
{
    // Held by a pointer so the timer can destroy the view and its document while OnViewRoiRolling
    // is still running.
    auto lone = std::make_unique<LoneView>(SmallSlide().path, 600, 400);
    ASSERT_TRUE(lone->opened);
    // A ROI of 4000 by 3000 keeps the roll going past the timer's 100 ms.
    AnnotationsOf(lone->doc).m_pRoi = new CDrawRect(CRect(0, 0, 4000, 3000));
    // Kept raw because lone is reset while this call is still on the stack.
    CFarrowView* view = &lone->view;
    // The slide goes away from inside one of the loop's pumps.
    QTimer::singleShot(100, [&] {
        // The document is marked as being destroyed before the view and document go.
        lone->doc.m_bDestroying = true;
        lone.reset();
    });
    view->OnViewRoiRolling();
    // Getting here with lone reset shows the loop returned after the deletion without touching the
    // freed view.
    EXPECT_EQ(lone, nullptr);
}

}  // namespace
