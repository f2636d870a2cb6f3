// The main window's controls as slide windows come and go, in the real
// main window with the slide document template, driven by real mouse and
// key events: the bars and buttons once the last slide has closed, the
// Window menu's list of slide windows, the folders the file dialogs start
// in, and the titles of the font and colour choices.

#include "ViewTestSupport.h"

#include "app/SmallControls.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "app/ZoomSliderBar.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "view/MarkDialogs.h"
#include "view/ToolWindows.h"
#include "view/ViewGlobals.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace viewtest;
using lumavo::app::CChildFrame;
using lumavo::app::CMainFrame;
using lumavo::ui::DialogBuilder;
using lumavo::ui::ScriptedMessageService;
namespace ids = lumavo::res::ids;

namespace {

QToolButton* ButtonOf(QToolBar* bar, QAction* action)
{
    return qobject_cast<QToolButton*>(bar->widgetForAction(action));
}

// The main window shown and active.
struct ShownWorkspace {
    ShownWorkspace()
    {
        space.frame.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&space.frame));
    }
    Workspace space{1000, 800};
};

TEST(FrameControls, OnceTheLastSlideHasClosedTheBarsAndButtonsShowThatNoSlideIsOpen)
{
    ShownWorkspace w;
    Workspace& space = w.space;
    CMainFrame& frame = space.frame;
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    lumavo::app::CZoomSliderBar* zoomBar = frame.m_wndZoomBar;
    ASSERT_NE(zoomBar, nullptr);

    // Navigation, Cross Mark and Zoom switched on from the main toolbar,
    // 5x from the magnification toolbar.
    const int toggles[] = {ids::cmd::ViewNavigation, ids::cmd::ViewCrossMark, ids::cmd::ToolsZoom};
    for (int id : toggles) {
        QAction* action = space.commands.find(id);
        ASSERT_NE(action, nullptr) << id;
        frame.UpdateToolBars();
        if (!action->isChecked())
            QTest::mouseClick(ButtonOf(frame.m_wndToolBar, action), Qt::LeftButton);
        frame.UpdateToolBars();
        ASSERT_TRUE(action->isChecked()) << id;
        ASSERT_TRUE(ButtonOf(frame.m_wndToolBar, action)->isChecked()) << id;
    }
    QTest::mouseClick(ButtonOf(frame.m_wndMagBar, space.commands.find(ids::cmd::Mag5x)), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return zoomBar->MagnificationField()->text() == QStringLiteral("5.00 x"); }));
    ASSERT_TRUE(zoomBar->isEnabled());
    ASSERT_TRUE(frame.m_wndMagBar->isEnabled());

    ChooseFromMenu(space, kFileMenu, ids::cmd::FileClose);
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().isEmpty(); }));
    // The toolbars are brought up to date while the program is idle.
    QTest::qWait(3 * CMainFrame::kIdleUpdateMs);
    for (int id : toggles) {
        QAction* action = space.commands.find(id);
        EXPECT_FALSE(action->isChecked()) << id;
        EXPECT_FALSE(action->isEnabled()) << id;
        EXPECT_FALSE(ButtonOf(frame.m_wndToolBar, action)->isChecked()) << id;
    }
    EXPECT_FALSE(zoomBar->isEnabled());
    EXPECT_FALSE(zoomBar->Slider()->isEnabled());
    EXPECT_EQ(zoomBar->BoundView(), nullptr);
    EXPECT_EQ(zoomBar->Slider()->value(), 4000);
    EXPECT_EQ(zoomBar->MagnificationField()->text(), QStringLiteral("100.00 x"));
    EXPECT_EQ(zoomBar->MagnificationField()->BkColor(), QColor(Qt::white));
    EXPECT_FALSE(frame.m_wndMagBar->isEnabled());

    // The next slide brings them back.
    view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    QTest::qWait(3 * CMainFrame::kIdleUpdateMs);
    EXPECT_TRUE(zoomBar->isEnabled());
    EXPECT_EQ(zoomBar->BoundView(), view);
    EXPECT_TRUE(frame.m_wndMagBar->isEnabled());
    EXPECT_TRUE(space.commands.find(ids::cmd::ViewNavigation)->isEnabled());
}

// The texts of the Window menu's list, after its own items, one a line.
std::string ListedWindows(CMainFrame& frame)
{
    QStringList texts;
    for (QAction* entry : frame.WindowListEntries())
        if (!entry->isSeparator())
            texts.append(entry->text() + (entry->isChecked() ? QStringLiteral(" *") : QString()));
    return texts.join(QLatin1Char('\n')).toStdString();
}

TEST(FrameControls, TheWindowMenuListsTheSlideWindowsAndActivatesTheOneChosen)
{
    ShownWorkspace w;
    Workspace& space = w.space;
    CMainFrame& frame = space.frame;
    // Each window is named by its slide's path, as its title bar names it.
    QStringList names;
    for (const QString& path : {SmallSlide().path, LayeredSlide().path, SamplePicture(320, 240)}) {
        ASSERT_NE(space.Open(path), nullptr);
        names.append(QFileInfo(path).absoluteFilePath());
        EXPECT_EQ(frame.ChildFrames().back()->windowTitle(), names.back());
    }
    ASSERT_EQ(frame.ChildFrames().size(), 3);
    // The entries "&1 NAME", ..., the active window's checked (" *").
    const auto listed = [&](std::initializer_list<int> windows, int active) {
        QStringList texts;
        int number = 0;
        for (int i : windows)
            texts.append(QStringLiteral("&%1 %2%3").arg(++number).arg(names[i], i == active ? " *" : ""));
        return texts.join(QLatin1Char('\n')).toStdString();
    };
    const QList<CChildFrame*> windows = frame.ChildFrames();

    QMenu* menu = OpenMenu(frame, kWindowMenu);
    ASSERT_NE(menu, nullptr);
    // After the menu's own items, a separator and one entry a window.
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ(items[items.size() - 5], space.commands.find(ids::cmd::WindowRotate180));
    EXPECT_TRUE(items[items.size() - 4]->isSeparator());
    EXPECT_EQ(ListedWindows(frame), listed({0, 1, 2}, 2));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items[items.size() - 3 + i], frame.WindowListEntries().value(i + 1));

    // Its number chooses a window.
    QTest::keyClick(menu, Qt::Key_1);
    EXPECT_TRUE(WaitFor([&] { return frame.ActiveChildFrame() == windows[0]; }));
    EXPECT_EQ(frame.m_wndMdiClient->activeSubWindow(), windows[0]);
    EXPECT_EQ(ListedWindows(frame), listed({0, 1, 2}, 0));

    // A click too, also on a window that is minimised; choosing the active
    // window again keeps it checked.
    windows[1]->showMinimized();
    frame.m_wndMdiClient->setActiveSubWindow(windows[0]);
    ASSERT_EQ(ListedWindows(frame), listed({0, 1, 2}, 0));
    for (int again = 0; again < 2; ++again) {
        menu = OpenMenu(frame, kWindowMenu);
        ClickItem(menu, frame.WindowListEntries().value(2));
        EXPECT_TRUE(WaitFor([&] { return frame.ActiveChildFrame() == windows[1]; }));
        EXPECT_FALSE(windows[1]->isMinimized());
        EXPECT_EQ(ListedWindows(frame), listed({0, 1, 2}, 1));
    }

    // Activating a window elsewhere moves the check; a window that closes
    // leaves the list, which is numbered again.
    frame.m_wndMdiClient->setActiveSubWindow(windows[2]);
    EXPECT_EQ(ListedWindows(frame), listed({0, 1, 2}, 2));
    windows[1]->close();
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().size() == 2; }));
    EXPECT_EQ(ListedWindows(frame), listed({0, 2}, 2));
    menu = OpenMenu(frame, kWindowMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), items.size() - 1);
    QTest::keyClick(menu, Qt::Key_Escape);

    // Without slide windows the menu bar has no Window menu, and no list.
    for (CChildFrame* child : frame.ChildFrames())
        child->close();
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().isEmpty(); }));
    EXPECT_TRUE(frame.WindowListEntries().isEmpty());
}

// Windows of one slide (Clone Image, Change RB) are told apart in their
// titles and in the Window menu by ":1", ":2", ... in the order they
// opened; when one closes the others are numbered again, and a window
// left alone with its slide goes by the slide's name only.
TEST(FrameControls, WindowsOfOneSlideAreToldApartByTheirNumbers)
{
    ShownWorkspace w;
    Workspace& space = w.space;
    CMainFrame& frame = space.frame;
    const QString slide = SmallSlideCopy(QStringLiteral("frame-windows-of-one-slide"));
    ASSERT_NE(space.Open(slide), nullptr);
    ASSERT_NE(space.Open(LayeredSlide().path), nullptr);
    const QString name = QFileInfo(slide).absoluteFilePath();
    const QString other = QFileInfo(LayeredSlide().path).absoluteFilePath();
    const QList<CChildFrame*> opened = frame.ChildFrames();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0]->windowTitle(), name);

    // File > Clone Image in the slide's window.
    frame.m_wndMdiClient->setActiveSubWindow(opened[0]);
    ChooseFromMenu(space, kFileMenu, ids::cmd::FileCloneImage);
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().size() == 3; }));
    // Tools > Change RB in the clone: a third window of the slide.
    ChooseFromMenu(space, QStringLiteral("&Tools(T)"), ids::cmd::ToolsChangeRB);
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().size() == 4; }));
    EXPECT_TRUE(space.messages.calls().empty());
    const QList<CChildFrame*> windows = frame.ChildFrames();
    const auto titles = [&] {
        QStringList texts;
        for (CChildFrame* child : frame.ChildFrames())
            texts.append(child->windowTitle());
        return texts;
    };
    EXPECT_EQ(titles(), QStringList({name + ":1", other, name + ":2", name + ":3"}));
    QMenu* menu = OpenMenu(frame, kWindowMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ListedWindows(frame), QStringLiteral("&1 %1:1\n&2 %2\n&3 %1:2\n&4 %1:3 *")
                                        .arg(name, other)
                                        .toStdString());
    QTest::keyClick(menu, Qt::Key_Escape);
    // The slide windows lie side by side; the main window's title names the
    // active one.
    EXPECT_EQ(frame.windowTitle().toStdString(), QStringLiteral("Lumavo - %1:3").arg(name).toStdString());

    // The first window of the slide closes: the two left are 1 and 2.
    windows[0]->close();
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().size() == 3; }));
    EXPECT_EQ(titles(), QStringList({other, name + ":1", name + ":2"}));
    EXPECT_EQ(ListedWindows(frame),
              QStringLiteral("&1 %2\n&2 %1:1\n&3 %1:2 *").arg(name, other).toStdString());
    // One more: the last window of the slide goes by its name alone.
    windows[3]->close();
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().size() == 2; }));
    EXPECT_EQ(titles(), QStringList({other, name}));
    EXPECT_EQ(ListedWindows(frame).find(':'), std::string::npos);
}

TEST(FrameControls, TheViewsFileDialogsStartInTheSlidesFolder)
{
    // The slide lies in a folder of its own, not the working folder.
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/slides");
    QDir().mkpath(folder);
    const QString slide = folder + QStringLiteral("/SMALL.TMAP");
    for (const QString& name :
         QDir(QFileInfo(SmallSlide().path).absolutePath()).entryList({QStringLiteral("SMALL.*")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(QFileInfo(SmallSlide().path).absolutePath() + QLatin1Char('/') + name,
                                folder + QLatin1Char('/') + name));
    ASSERT_NE(QDir::currentPath(), folder);
    lumavo::ui::rememberFileDialogFolder(temp.path() + QStringLiteral("/elsewhere.txt"));

    ShownWorkspace w;
    Workspace& space = w.space;
    ASSERT_NE(space.Open(slide), nullptr);
    const struct {
        int command;
        ScriptedMessageService::Kind kind;
    } dialogs[] = {
        {ids::cmd::Snapshot, ScriptedMessageService::Kind::SaveFile},
        {ids::cmd::ExtractRegion, ScriptedMessageService::Kind::SaveFile},
        {ids::cmd::SaveMarkInfoAs, ScriptedMessageService::Kind::SaveFile},
        {ids::cmd::LoadMarkInfoFrom, ScriptedMessageService::Kind::OpenFile},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.command);
        const size_t before = space.messages.calls().size();
        space.messages.answerCancel();
        ChooseFromMenu(space, kFileMenu, d.command);
        ASSERT_TRUE(WaitFor([&] { return space.messages.calls().size() > before; }));
        const ScriptedMessageService::Call& call = space.messages.calls().back();
        EXPECT_EQ(call.kind, d.kind);
        EXPECT_EQ(call.file.directory, folder);
    }
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    lumavo::ui::rememberFileDialogFolder(QString());
}

TEST(FrameControls, FontAsksForTheFontAndThenItsColourEachWithItsTitle)
{
    ShownWorkspace w;
    Workspace& space = w.space;
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();

    // Set Property's "Font...".
    CMarkInfoDlg properties(doc, &space.frame);
    ASSERT_TRUE(properties.Create());
    properties.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&properties));
    // The Comment window's "Font ...".
    view->OnViewComment();
    auto* comment = g_slotComment.GetDialogAs<CCommentDlg>();
    ASSERT_NE(comment, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(comment));

    const struct {
        const char* what;
        QWidget* dialog;
        int button;
    } fonts[] = {{"Set Property", &properties, ids::ctl::MarkFont}, {"Comment", comment, ids::ctl::CommentFont}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.what);
        space.messages.answerFont(QFont(QStringLiteral("DejaVu Serif"), 14));
        space.messages.answerColor(QColor(0, 0, 255));
        const size_t before = space.messages.calls().size();
        auto* button = DialogBuilder::control<QAbstractButton>(f.dialog, f.button);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        const std::vector<ScriptedMessageService::Call>& calls = space.messages.calls();
        ASSERT_EQ(calls.size(), before + 2);
        EXPECT_EQ(calls[before].kind, ScriptedMessageService::Kind::Font);
        EXPECT_EQ(calls[before].title, QStringLiteral("Font"));
        EXPECT_EQ(calls[before + 1].kind, ScriptedMessageService::Kind::Color);
        EXPECT_EQ(calls[before + 1].title, QStringLiteral("Font Color"));
    }
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    properties.reject();
    view->OnViewComment();
}

}  // namespace

// A slide fitted in its window shows all of itself: the navigation
// overlay's box spans the overlay in the direction the fit fills, at once
// after the open and after Fit On Screen, whatever sizes the window went
// through on its way to being maximised.
TEST(FrameControls, TheNavigationBoxOfAFittedSlideSpansTheOverlay)
{
    ShownWorkspace w;
    Workspace& space = w.space;
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    ASSERT_NE(doc, nullptr);
    QTest::qWait(50);
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame;
        ASSERT_NE(overlay, nullptr);
        const CRect mark = overlay->m_rcMark;
        const DoubleRect& box = overlay->m_drcViewport;
        // The box covers the overlay, to within a pixel: at least where the
        // slide fills the view, and beyond it where the view is wider.
        EXPECT_LE(box.left, mark.left + 1.0);
        EXPECT_GE(box.right, mark.right - 1.0);
        EXPECT_LE(box.top, mark.top + 1.0);
        EXPECT_GE(box.bottom, mark.bottom - 1.0);
    };
    check("opened");
    space.frame.resize(1400, 900);
    QTest::qWait(50);
    ASSERT_TRUE(space.commands.find(ids::cmd::FitOnScreen));
    space.commands.find(ids::cmd::FitOnScreen)->trigger();
    check("fitted after the main window grew");
}

namespace {

// Two slides side by side: A made active from the Window menu and zoomed
// to 40x from the magnification toolbar, B untouched since it opened (so it
// fits itself to every size its window gets).
struct ActiveAt40x {
    CFarrowView* a = nullptr;
    CFarrowView* b = nullptr;
    QList<CChildFrame*> windows;
};

void OpenTwoWithTheFirstActiveAt40x(Workspace& space, ActiveAt40x& out)
{
    CMainFrame& frame = space.frame;
    out.a = space.Open(SmallSlide().path);
    ASSERT_NE(out.a, nullptr);
    out.b = space.Open(LayeredSlide().path);
    ASSERT_NE(out.b, nullptr);
    out.windows = frame.ChildFrames();
    ASSERT_EQ(out.windows.size(), 2);
    QMenu* menu = OpenMenu(frame, kWindowMenu);
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_1);
    ASSERT_TRUE(WaitFor([&] { return frame.ActiveChildFrame() == out.windows[0]; }));
    QTest::mouseClick(ButtonOf(frame.m_wndMagBar, space.commands.find(ids::cmd::Mag40x)), Qt::LeftButton);
}

}  // namespace

// The zoom slider bar shows and zooms the active slide. Two slides side by
// side: A active and zoomed to 40x, B untouched since it opened (so it
// fits itself to every size its window gets). Tile Horizontal and Cascade
// give both windows new sizes; B fits its new size while A stays active,
// and the bar keeps showing A's 40x, and ">>" zooms A, which stays active.
TEST(FrameControls, TheZoomBarStaysWithTheActiveSlideWhenTheWindowsAreArranged)
{
    for (const int arrange : {int(ids::cmd::WindowTileHorz), int(ids::cmd::WindowCascade)}) {
        SCOPED_TRACE(arrange);
        ShownWorkspace w;
        Workspace& space = w.space;
        CMainFrame& frame = space.frame;
        lumavo::app::CZoomSliderBar* bar = frame.m_wndZoomBar;
        ASSERT_NE(bar, nullptr);
        ActiveAt40x two;
        ASSERT_NO_FATAL_FAILURE(OpenTwoWithTheFirstActiveAt40x(space, two));
        CFarrowView* a = two.a;
        CFarrowView* b = two.b;
        const QList<CChildFrame*>& windows = two.windows;
        ASSERT_TRUE(WaitFor([&] { return bar->MagnificationField()->text() == QStringLiteral("40.00 x"); }));
        ASSERT_NEAR(a->ShownMagnification(), 40.0, 1e-3);
        ASSERT_EQ(bar->BoundView(), a);
        const double bBefore = b->GetDocument()->m_dViewScale;

        ChooseFromMenu(space, kWindowMenu, arrange);
        QTest::qWait(50);
        // B fitted the size its window got (the test's premise)...
        ASSERT_NE(b->GetDocument()->m_dViewScale, bBefore);
        ASSERT_NEAR(b->GetDocument()->m_dViewScale, b->FitScale(), 1e-9);
        // ...and the bar still shows the active slide.
        EXPECT_EQ(frame.ActiveChildFrame(), windows[0]);
        EXPECT_EQ(bar->BoundView(), a);
        EXPECT_EQ(bar->MagnificationField()->text().toStdString(), "40.00 x");

        // ">>" zooms A one step (0.025x at the slider's end of 100x); B keeps
        // its fit, and A stays the active slide.
        const double bFit = b->GetDocument()->m_dViewScale;
        QTest::mouseClick(bar->RightArrow(), Qt::LeftButton);
        EXPECT_NEAR(a->ShownMagnification(), 40.025, 1e-3);
        EXPECT_EQ(b->GetDocument()->m_dViewScale, bFit);
        QTest::qWait(50);
        EXPECT_EQ(frame.ActiveChildFrame(), windows[0]);
        EXPECT_EQ(bar->BoundView(), a);
        EXPECT_TRUE(bar->MagnificationField()->text().startsWith(QStringLiteral("40.0")))
            << bar->MagnificationField()->text().toStdString();
        EXPECT_NE(bar->MagnificationField()->text().toStdString(), "40.00 x");
    }
}

// The status panes tell the active slide too. A active and zoomed to 40x,
// B untouched: when Tile Horizontal or Cascade make B fit its new size and
// paint, the size pane still gives the part of A shown; activating B gives
// B's own.
TEST(FrameControls, TheStatusPanesStayWithTheActiveSlideWhenTheWindowsAreArranged)
{
    const auto sizeText = [](const CFarrowView* view) {
        const CRect shown = view->GetDocument()->m_rcViewPos;
        return QStringLiteral("ROI: W=%1  H=%2  Data Size=").arg(shown.Width()).arg(shown.Height());
    };
    for (const int arrange : {int(ids::cmd::WindowTileHorz), int(ids::cmd::WindowCascade)}) {
        SCOPED_TRACE(arrange);
        ShownWorkspace w;
        Workspace& space = w.space;
        CMainFrame& frame = space.frame;
        ActiveAt40x two;
        ASSERT_NO_FATAL_FAILURE(OpenTwoWithTheFirstActiveAt40x(space, two));
        CFarrowView* a = two.a;
        CFarrowView* b = two.b;
        const QList<CChildFrame*>& windows = two.windows;
        ASSERT_TRUE(WaitFor([&] { return frame.m_wndStatusBar->GetPaneText(1).startsWith(sizeText(a)); }));
        const double bBefore = b->GetDocument()->m_dViewScale;

        ChooseFromMenu(space, kWindowMenu, arrange);
        QTest::qWait(50);
        // B fitted its new size (the test's premise) and paints it...
        ASSERT_NE(b->GetDocument()->m_dViewScale, bBefore);
        ASSERT_NEAR(b->GetDocument()->m_dViewScale, b->FitScale(), 1e-9);
        ASSERT_FALSE(sizeText(b) == sizeText(a));
        b->repaint();
        // ...and the pane still tells A's part shown.
        EXPECT_EQ(frame.ActiveChildFrame(), windows[0]);
        EXPECT_TRUE(frame.m_wndStatusBar->GetPaneText(1).startsWith(sizeText(a)))
            << frame.m_wndStatusBar->GetPaneText(1).toStdString();

        // The slide made active tells its own.
        QMenu* menu = OpenMenu(frame, kWindowMenu);
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_2);
        ASSERT_TRUE(WaitFor([&] { return frame.ActiveChildFrame() == windows[1]; }));
        EXPECT_TRUE(WaitFor([&] { return frame.m_wndStatusBar->GetPaneText(1).startsWith(sizeText(b)); }))
            << frame.m_wndStatusBar->GetPaneText(1).toStdString();
    }
}
