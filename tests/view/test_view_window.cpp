// The slide window in the real main window, driven by real key and mouse
// events: every key of the accelerator table and of the menus sends its
// own command, full screen comes and goes with F8 and Esc, every way of
// opening shows the whole slide fitted in a maximised window, Fit On
// Screen after a pan, Cascade, and Flip and 180 degrees repainting at once.

#include "ViewTestSupport.h"

#include "app/FarrowApp.h"
#include "support/TempEnvironment.h"

#include "app/SmallControls.h"
#include "app/ZoomSliderBar.h"
#include "res/ResourceIds.h"
#include "view/ViewGlobals.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

using namespace viewtest;
using lumavo::app::CChildFrame;
using lumavo::app::CommandRegistry;
namespace ids = lumavo::res::ids;

namespace {

// Every command the registry sends, in order.
struct CommandLog {
    explicit CommandLog(CommandRegistry& registry)
    {
        connection = QObject::connect(&registry, &CommandRegistry::commandTriggered,
                                      [this](int id) { sent.push_back(id); });
    }
    ~CommandLog() { QObject::disconnect(connection); }
    std::vector<int> sent;
    QMetaObject::Connection connection;
};

// The pop-up of the frame's menu bar with that title.
QMenu* MenuNamed(lumavo::app::CMainFrame& frame, const QString& title)
{
    for (QAction* a : frame.menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

// The main window shown and active, one slide open and its view focused.
struct ActiveWorkspace {
    ActiveWorkspace()
    {
        space.frame.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&space.frame));
        view = space.Open(SmallSlide().path);
        EXPECT_NE(view, nullptr);
        if (view) {
            view->setFocus();
            EXPECT_TRUE(WaitFor([&] { return view->hasFocus(); }));
        }
    }
    Workspace space{1000, 800};
    CFarrowView* view = nullptr;
};

// The image lies inside the client area, centred within the rounding of
// the navigation overlay's whole pixels, and touches two opposite edges.
void ExpectCentred(const CFarrowView& view)
{
    const CRect client = view.GetClientRect();
    const CRect& image = view.m_rcImage;
    const auto where = [&] {
        return "client " + std::to_string(client.right) + "x" + std::to_string(client.bottom) + " image " +
               std::to_string(image.left) + "," + std::to_string(image.top) + "," + std::to_string(image.right) + "," +
               std::to_string(image.bottom);
    };
    const int slack = 3;
    EXPECT_TRUE(image.left >= client.left - slack && image.top >= client.top - slack &&
                image.right <= client.right + slack && image.bottom <= client.bottom + slack)
        << where();
    EXPECT_LE(std::abs((image.left - client.left) - (client.right - image.right)), 2 + client.Width() / 100) << where();
    EXPECT_LE(std::abs((image.top - client.top) - (client.bottom - image.bottom)), 2 + client.Height() / 100)
        << where();
    EXPECT_TRUE(image.Width() >= client.Width() - 2 || image.Height() >= client.Height() - 2) << where();
}

// The slide is shown whole at the fit scale, centred, in a maximised
// window that shows no title bar and puts its buttons into the menu bar.
void ExpectWholeSlideInMaximisedWindow(lumavo::app::CMainFrame& frame, CFarrowView* view, const char* how)
{
    SCOPED_TRACE(how);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    CChildFrame* child = frame.ActiveChildFrame();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetView(), view);
    ASSERT_TRUE(WaitFor([&] { return child->isMaximized(); }));
    EXPECT_EQ(child->geometry(), frame.m_wndMdiClient->viewport()->rect());
    // No title bar strip above the slide.
    EXPECT_EQ(view->geometry(), child->rect());
    QWidget* buttons = frame.menuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(buttons->isVisible());
    EXPECT_TRUE(WaitFor([&] { return std::fabs(doc->m_dViewScale - view->FitScale()) < 1e-6; }))
        << doc->m_dViewScale << " fit " << view->FitScale();
    EXPECT_EQ(doc->m_rcViewPos, CRect(0, 0, doc->m_nImageWidth, doc->m_nImageHeight));
    ExpectCentred(*view);
}

TEST(Window, EveryWayOfOpeningShowsTheWholeSlideFittedInAMaximisedWindow)
{
    const struct Way {
        const char* how;
        std::function<CFarrowView*(Workspace&)> open;
    } ways[] = {
        {"into a frame that is not shown yet",
         [](Workspace& s) {
             s.frame.hide();
             CFarrowView* v = s.Open(SmallSlide().path);
             s.frame.show();
             return v;
         }},
        {"into a shown frame without slides", [](Workspace& s) { return s.Open(SmallSlide().path); }},
        {"into a frame that grows afterwards (maximised by the window manager)",
         [](Workspace& s) {
             CFarrowView* v = s.Open(SmallSlide().path);
             s.frame.resize(1300, 950);
             return v;
         }},
        {"again after the first window closed",
         [](Workspace& s) {
             s.Open(SmallSlide().path);
             s.frame.OnCmdMsg(ids::cmd::FileClose);
             WaitFor([&] { return s.frame.ChildFrames().isEmpty(); });
             return s.Open(SmallSlide().path);
         }},
    };
    for (const Way& way : ways) {
        Workspace space;
        CFarrowView* view = way.open(space);
        ExpectWholeSlideInMaximisedWindow(space.frame, view, way.how);
    }
}

TEST(Window, TheSlideReopenedAtStartUpIsFittedLikeEveryOther)
{
    TempEnvironment env;
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService useMessages(messages);
    env.write(QStringLiteral("xdg_config_home/Lumavo/Lumavo/config.txt"),
              ("path=" + SmallSlide().path + "; \r\n \r\n").toUtf8());
    CSlideDocTemplate docs;
    lumavo::app::CFarrowApp::Options options;
    options.instanceFolder = env.path(QStringLiteral("instance"));
    options.opener = &docs;
    lumavo::app::CFarrowApp app(options);
    docs.SetApplication(&app);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(docs.DocumentCount(), 1);
    ASSERT_TRUE(WaitFor([&] { return app.MainFrame()->isMaximized(); }));
    ExpectWholeSlideInMaximisedWindow(*app.MainFrame(), docs.View(0), "reopened at start-up");
    app.MainFrame()->close();
    ASSERT_TRUE(WaitFor([&] { return docs.DocumentCount() == 0; }));
    app.ExitInstance();
}

TEST(Window, FitOnScreenAfterAPanShowsTheWholeSlideCentred)
{
    ActiveWorkspace w;
    ASSERT_NE(w.view, nullptr);
    CFarrowDoc* doc = w.view->GetDocument();
    w.view->SetZoom(10.0 / doc->m_nMagnification, false);
    for (int i = 0; i < 6; ++i)
        w.view->PanBy(-600, -600);
    ASSERT_NE(doc->m_rcViewPos, CRect(0, 0, 4096, 3072));
    // The Fit On Screen button of the magnification toolbar.
    lumavo::app::CMainFrame& frame = w.space.frame;
    QAction* fit = w.space.commands.find(ids::cmd::FitOnScreen);
    ASSERT_NE(fit, nullptr);
    frame.UpdateToolBars();
    auto* button = qobject_cast<QToolButton*>(frame.m_wndMagBar->widgetForAction(fit));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_NEAR(doc->m_dViewScale, w.view->FitScale(), 1e-6);
    EXPECT_EQ(doc->m_rcViewPos, CRect(0, 0, 4096, 3072));
    ExpectCentred(*w.view);
    // A zoom after the fit is the user's: a later size keeps it.
    w.view->SetZoom(5.0 / doc->m_nMagnification, false);
    const double zoomed = doc->m_dViewScale;
    frame.resize(1100, 850);
    ASSERT_TRUE(WaitFor([&] { return frame.width() == 1100; }));
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(doc->m_dViewScale, zoomed);
}

// What a key must do besides sending its command; null when the command
// has nothing to show yet.
using Effect = std::function<void(ActiveWorkspace&, const char* key)>;

TEST(Window, EveryKeyOfTheResourcesSendsItsOwnCommandAndNoOther)
{
    ActiveWorkspace w;
    ASSERT_NE(w.view, nullptr);
    lumavo::app::CMainFrame& frame = w.space.frame;
    CFarrowView* view = w.view;
    CFarrowDoc* doc = view->GetDocument();
    // A zoom first, so that Previous View and Next View have somewhere to go.
    view->SetZoom(doc->m_dViewScale * 4.0, false);
    view->repaint();

    int ringBefore = 0;
    const auto mode = [](int wanted) {
        return [wanted](ActiveWorkspace& a, const char* key) { EXPECT_EQ(a.view->m_nToolMode, wanted) << key; };
    };
    // A modal window a key opens is closed at once; its class is kept.
    const char* modalClass = "";
    const std::map<int, Effect> effects = {
        {ids::cmd::KeyHelp,
         [&modalClass](ActiveWorkspace&, const char* key) { EXPECT_STREQ(modalClass, "CKeyHelpDlg") << key; }},
        {ids::cmd::ViewCompareMode,
         [](ActiveWorkspace& a, const char* key) {
             EXPECT_TRUE(g_bCompareMode) << key;
             a.space.frame.OnCmdMsg(ids::cmd::ViewCompareMode);
             EXPECT_FALSE(g_bCompareMode) << key;
         }},
        {ids::cmd::ToolsZoom, mode(kToolZoom)},
        {ids::cmd::ToolsSelect, mode(kToolSelect)},
        {ids::cmd::ToolsPanning, mode(kToolPan)},
        {ids::cmd::ViewNavigation,
         [](ActiveWorkspace& a, const char* key) { EXPECT_FALSE(a.view->m_bShowNavigation) << key; }},
        {ids::cmd::ViewFullScreen,
         [](ActiveWorkspace& a, const char* key) {
             EXPECT_TRUE(a.space.frame.m_bFullScreen) << key;
             // Esc brings the frame back.
             QTest::keyClick(a.view, Qt::Key_Escape);
             EXPECT_FALSE(a.space.frame.m_bFullScreen) << key;
         }},
        {ids::cmd::ViewPreviousView,
         [&ringBefore](ActiveWorkspace& a, const char* key) {
             EXPECT_EQ(a.view->m_nViewRingIndex, ringBefore - 1) << key;
         }},
        {ids::cmd::ViewNextView,
         [&ringBefore](ActiveWorkspace& a, const char* key) {
             EXPECT_EQ(a.view->m_nViewRingIndex, ringBefore + 1) << key;
         }},
    };

    const std::vector<CommandRegistry::KeyCommand> keys =
        w.space.commands.KeyTable(ids::acc::MainFrame, {ids::menu::MainFrame, ids::menu::Document});
    ASSERT_FALSE(keys.empty());
    std::set<int> commandsWithAKey;
    for (const CommandRegistry::KeyCommand& k : keys) {
        const std::string name = k.key.toString(QKeySequence::PortableText).toStdString();
        SCOPED_TRACE(name);
        ASSERT_EQ(k.key.count(), 1);
        commandsWithAKey.insert(k.command);
        view->setFocus();
        view->repaint();
        ringBefore = view->m_nViewRingIndex;
        CommandLog log(w.space.commands);
        modalClass = "";
        QTimer::singleShot(0, [&modalClass] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalClass = modal->metaObject()->className();
                modal->close();
            }
        });
        QTest::keyClick(view, k.key[0].key(), k.key[0].keyboardModifiers());
        EXPECT_EQ(log.sent, std::vector<int>{k.command});
        // Nothing else acted: the slide window is still there and active.
        ASSERT_EQ(frame.ChildFrames().size(), 1);
        EXPECT_EQ(frame.ActiveChildFrame()->GetView(), view);
        if (const auto effect = effects.find(k.command); effect != effects.end())
            effect->second(w, name.c_str());
    }
    // Every command with an effect above was reached by its key.
    for (const auto& [command, effect] : effects)
        EXPECT_TRUE(commandsWithAKey.count(command)) << command;
    // The window menu's close keys of the platform close nothing.
    CommandLog log(w.space.commands);
    QTest::keyClick(view, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(log.sent.empty());
    EXPECT_EQ(frame.ChildFrames().size(), 1);
}

TEST(Window, TheViewsKeysThatIgnoreCtrlActWithCtrlToo)
{
    ActiveWorkspace w;
    ASSERT_NE(w.view, nullptr);
    CFarrowView* view = w.view;
    const std::vector<int> keys = CFarrowView::KeysWithOrWithoutCtrl();
    ASSERT_FALSE(keys.empty());
    for (int key : keys) {
        SCOPED_TRACE(key);
        // Keys that open a window or leave the view are covered above.
        const int command = CFarrowView::KeyCommand(key, Qt::NoModifier);
        if (command == ids::cmd::KeyHelp || command == ids::cmd::ExtractRegion || command == ids::cmd::Snapshot ||
            command == ids::cmd::ViewFullScreen || command == ids::cmd::ViewCompareMode)
            continue;
        view->setFocus();
        CommandLog log(w.space.commands);
        QTest::keyClick(view, Qt::Key(key), Qt::ControlModifier);
        EXPECT_EQ(log.sent, std::vector<int>{command});
        // Twice, so each switch is back where it was.
        QTest::keyClick(view, Qt::Key(key), Qt::ControlModifier);
        ASSERT_EQ(w.space.frame.ChildFrames().size(), 1);
    }
    // Ctrl with a key of the Ctrl rows keeps its own command.
    CommandLog log(w.space.commands);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(log.sent, std::vector<int>{ids::cmd::ToolsZoom});
}

TEST(Window, F8AndEscLeaveFullScreenAndClosingTheSlideDoesToo)
{
    ActiveWorkspace w;
    ASSERT_NE(w.view, nullptr);
    lumavo::app::CMainFrame& frame = w.space.frame;
    const auto barsShown = [&] {
        return !frame.menuBar()->isHidden() && frame.menuBar()->height() > 0 && !frame.m_wndToolBar->isHidden() &&
               !frame.m_wndMagBar->isHidden() &&
               !frame.m_wndStatusBar->isHidden();
    };
    ASSERT_TRUE(barsShown());

    // Esc outside full screen sends nothing and changes nothing.
    {
        CommandLog log(w.space.commands);
        QTest::keyClick(w.view, Qt::Key_Escape);
        EXPECT_TRUE(log.sent.empty());
        EXPECT_FALSE(frame.m_bFullScreen);
    }
    const struct {
        const char* how;
        Qt::Key key;
    } leaves[] = {{"F8", Qt::Key_F8}, {"Esc", Qt::Key_Escape}};
    for (const auto& leave : leaves) {
        SCOPED_TRACE(leave.how);
        QTest::keyClick(w.view, Qt::Key_F8);
        ASSERT_TRUE(frame.m_bFullScreen);
        ASSERT_TRUE(WaitFor([&] { return frame.isFullScreen(); }));
        EXPECT_EQ(frame.menuBar()->height(), 0);
        EXPECT_TRUE(frame.m_wndToolBar->isHidden());
        EXPECT_TRUE(frame.m_wndMagBar->isHidden());
        EXPECT_TRUE(frame.m_wndStatusBar->isHidden());
        // The slide fills the whole window: no bar, no menu, no title bar.
        ASSERT_TRUE(WaitFor([&] {
            return frame.m_wndMdiClient->geometry() == frame.rect() &&
                   w.view->size() == frame.m_wndMdiClient->viewport()->size();
        })) << w.view->width() << "x" << w.view->height() << " in " << frame.width() << "x" << frame.height();
        QTest::keyClick(w.view, leave.key);
        EXPECT_FALSE(frame.m_bFullScreen);
        ASSERT_TRUE(WaitFor([&] { return !frame.isFullScreen(); }));
        EXPECT_TRUE(WaitFor(barsShown));
    }

    // Closing the slide in full screen leaves no empty full-screen window.
    QTest::keyClick(w.view, Qt::Key_F8);
    ASSERT_TRUE(frame.m_bFullScreen);
    frame.OnCmdMsg(ids::cmd::FileClose);
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().isEmpty(); }));
    EXPECT_FALSE(frame.m_bFullScreen);
    ASSERT_TRUE(WaitFor([&] { return !frame.isFullScreen(); }));
    EXPECT_TRUE(WaitFor(barsShown));
    EXPECT_EQ(frame.CurrentMenuId(), ids::menu::MainFrame);
}

TEST(Window, ClosingTheActiveSlideHandsTheMainWindowToTheOneLeft)
{
    ActiveWorkspace w;
    ASSERT_NE(w.view, nullptr);
    lumavo::app::CMainFrame& frame = w.space.frame;
    // Clone Image opens the slide again in a window of its own, active.
    frame.OnCmdMsg(ids::cmd::FileCloneImage);
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().size() == 2; }));
    ASSERT_NE(frame.ActiveChildFrame()->GetView(), w.view);
    ASSERT_NE(frame.m_pCurrentDoc, nullptr);

    frame.OnCmdMsg(ids::cmd::FileClose);
    ASSERT_TRUE(WaitFor([&] { return frame.ChildFrames().size() == 1; }));
    CChildFrame* left = frame.ChildFrames().front();
    EXPECT_EQ(frame.m_wndMdiClient->activeSubWindow(), left);
    EXPECT_EQ(left->GetView(), w.view);
    // The slide left is the current one: the frame's commands that need a
    // slide are enabled, and F8 switches full screen.
    EXPECT_EQ(frame.m_pCurrentDoc, left->GetDocument());
    QAction* fullScreen = w.space.commands.find(ids::cmd::ViewFullScreen);
    ASSERT_NE(fullScreen, nullptr);
    frame.UpdateAllCommands();
    EXPECT_TRUE(fullScreen->isEnabled());
    w.view->setFocus();
    QTest::keyClick(w.view, Qt::Key_F8);
    EXPECT_TRUE(frame.m_bFullScreen);
    QTest::keyClick(w.view, Qt::Key_F8);
    EXPECT_FALSE(frame.m_bFullScreen);
    // The zoom bar follows the view left.
    ASSERT_NE(frame.m_wndZoomBar, nullptr);
    EXPECT_TRUE(frame.m_wndZoomBar->isEnabled());
}

TEST(Window, CascadeKeepsEverySlideWindowLargeEnoughToShowItsSlide)
{
    Workspace space(1000, 800);
    ASSERT_NE(space.Open(SmallSlide().path), nullptr);
    ASSERT_NE(space.Open(SamplePicture(900, 600)), nullptr);
    ASSERT_EQ(space.frame.ChildFrames().size(), 2);
    space.frame.OnCmdMsg(ids::cmd::WindowCascade);
    QCoreApplication::processEvents();
    const QRect area = space.frame.m_wndMdiClient->viewport()->rect();
    QList<QPoint> corners;
    for (CChildFrame* child : space.frame.ChildFrames()) {
        EXPECT_FALSE(child->isMaximized());
        EXPECT_GE(child->width(), area.width() * 2 / 3);
        EXPECT_GE(child->height(), area.height() * 2 / 3);
        EXPECT_TRUE(area.contains(child->geometry()));
        corners.append(child->pos());
        auto* view = qobject_cast<CFarrowView*>(child->GetView());
        ASSERT_NE(view, nullptr);
        EXPECT_GT(view->height(), area.height() / 2);
        // Each shows its slide, fitted to its new size.
        const QImage painted = view->RenderToImage();
        EXPECT_NE(view->LastPaintPath(), CFarrowView::PaintPath::None);
        EXPECT_NEAR(view->GetDocument()->m_dViewScale, view->FitScale(), 1e-6);
        EXPECT_FALSE(painted.isNull());
    }
    // Each window is shifted from the one before, so every title shows.
    ASSERT_EQ(corners.size(), 2);
    EXPECT_GT(corners[1].x(), corners[0].x());
    EXPECT_GT(corners[1].y(), corners[0].y());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(Window, FlipAndTurnRepaintTheViewAtOnce)
{
    ActiveWorkspace w;
    ASSERT_NE(w.view, nullptr);
    CFarrowDoc* doc = w.view->GetDocument();
    // The window has its final size and the view its fit, so no late resize
    // refits it between the command and the picture.
    CChildFrame* child = w.space.frame.ActiveChildFrame();
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(WaitFor([&] { return child->isMaximized(); }));
    ASSERT_TRUE(WaitFor([&] { return std::fabs(doc->m_dViewScale - w.view->FitScale()) < 1e-6; }));
    // Both paths: the view at the fit with no tile cached (overview) and
    // with every tile cached (sharp). The loader is held for the first, so
    // that no block arriving meanwhile repaints the view or changes the
    // path it paints with.
    for (const bool sharp : {false, true}) {
        SCOPED_TRACE(sharp ? "sharp path" : "overview path");
        if (sharp) {
            ASSERT_TRUE(LoadVisibleTiles(*doc, *w.view));
        } else {
            HoldLoader(*doc, *w.view);
        }
        const struct {
            int command;
            bool flip, upsideDown;
        } steps[] = {{ids::cmd::WindowFlip, true, false},
                     {ids::cmd::WindowRotate180, false, true},
                     {ids::cmd::WindowRotate180, false, false}};
        for (const auto& step : steps) {
            QCoreApplication::processEvents();
            PaintCounter counter(w.view);
            // From the Window menu, as the user chooses it.
            QMenu* window = MenuNamed(w.space.frame, QStringLiteral("&Window(W)"));
            ASSERT_NE(window, nullptr);
            emit w.space.commands.aboutToShowMenu(window);
            w.space.commands.find(step.command)->trigger();
            EXPECT_EQ(doc->m_bFlip, step.flip);
            EXPECT_EQ(doc->m_bUpsideDown, step.upsideDown);
            // The view repaints without waiting for a pan or for the loader
            // (held or idle here, so the command is the only thing that asks
            // for a paint).
            EXPECT_TRUE(WaitFor([&] { return counter.paints > 0; }));
            const QImage shown = w.view->grab().toImage();
            EXPECT_EQ(w.view->LastPaintPath(), sharp ? CFarrowView::PaintPath::Sharp : CFarrowView::PaintPath::Overview);
            const PatternError e = CompareWithPattern(shown, *w.view,
                                                      w.view->LastPaintPath() == CFarrowView::PaintPath::Sharp
                                                          ? doc->m_nCurLevel
                                                          : sample::kOverviewLevel);
            EXPECT_LT(e.mean, kPatternTolerance * 2) << "points " << e.points;
        }
    }
}

TEST(Window, MarkInformationCommandsAreAlwaysEnabled)
{
    ActiveWorkspace w;
    ASSERT_NE(w.view, nullptr);
    QMenu* file = MenuNamed(w.space.frame, QStringLiteral("&File(F)"));
    ASSERT_NE(file, nullptr);
    emit w.space.commands.aboutToShowMenu(file);
    for (int id : {ids::cmd::SaveMarkInfo, ids::cmd::SaveMarkInfoAs, ids::cmd::LoadMarkInfoFrom}) {
        EXPECT_TRUE(w.space.frame.IsCommandEnabled(id)) << id;
        EXPECT_TRUE(w.space.commands.find(id)->isEnabled()) << id;
    }
}

}  // namespace
