// The main frame: bars, status panes, menus 128 and 129, command routing
// and update handlers, full screen, the workspace background, dropped files.

#include "ShellFakes.h"
#include "app/CommandRegistry.h"
#include "app/SmallControls.h"
#include "res/ResourceIds.h"
#include "support/TempEnvironment.h"

#include <QAction>
#include <QDirIterator>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace lumavo::app;
using namespace fakes;
namespace ids = lumavo::res::ids;

namespace {

// The application's link of the chain: File Open only.
class AppTarget : public CCommandTarget {
public:
    // Registers a single handler, for File Open, and it only counts its calls. The toolbar test
    // reads the count to see that a command handled by neither the view nor the document reaches
    // this target.
    AppTarget() {
        m_messageMap.On(ids::cmd::FileOpen, [this] { ++fileOpens; });
    }
    int fileOpens = 0;
};

// Each test gets its own temporary environment, registry and frame, all built from the shared
// library(), so state held in these members starts fresh for every test.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry comes first, because the frame is constructed from a reference to it and to
        // the same library.
        registry = std::make_unique<CommandRegistry>(library());
        frame = std::make_unique<CMainFrame>(*registry, library());
        // LoadFrame builds the bars and menus. The assertion stops the test before anything on a
        // half-built frame is touched.
        ASSERT_TRUE(frame->LoadFrame());
        // The application target joins the command chain after the frame exists, and AppTarget's
        // File Open handler is reached through it.
        frame->SetApplicationTarget(&app);
        // FakeOpener opens its slides into the frame it is given here.
        opener.frame = frame.get();
    }
    // Returns the titles of the top-level menus in menu-bar order, mnemonic markers included, so a
    // test can compare a menu resource's whole layout at once.
    QStringList menuTitles() const {
        QStringList titles;
        for (QAction* a : frame->menuBar()->actions()) titles.append(a->text());
        return titles;
    }
    // Matches the exact text, ampersand and suffix included, and returns nullptr when no top-level
    // menu has that text.
    QMenu* menuNamed(const QString& title) const {
        for (QAction* a : frame->menuBar()->actions())
            if (a->text() == title) return a->menu();
        return nullptr;
    }
    // Keeps only actions the registry gives a command id to. Anything commandOf maps to 0, as it
    // does for actions the registry did not make, is left out of the sizes and indexes the tests
    // check.
    std::vector<int> commands(QToolBar* bar) const {
        std::vector<int> out;
        for (QAction* a : bar->actions())
            if (int id = registry->commandOf(a)) out.push_back(id);
        return out;
    }
    // Reads the state of the button widget rather than of the action. The result is also false
    // when the action has no button on that bar.
    bool buttonEnabled(QToolBar* bar, int id) const {
        QWidget* button = bar->widgetForAction(registry->find(id));
        return button && button->isEnabled();
    }

    // Members are destroyed in reverse order, so the frame goes before the registry it references
    // and before app, whose address it was given.
    TempEnvironment env;
    AppTarget app;
    FakeOpener opener;
    std::unique_ptr<CommandRegistry> registry;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, BarsAsTheFrameIsBuilt) {
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Lumavo"));
    const std::vector<int> main = commands(frame->m_wndToolBar);
    // The 30 are command buttons only, because commands() has already dropped everything without
    // an id.
    ASSERT_EQ(main.size(), 30u);
    EXPECT_EQ(main.front(), ids::cmd::FileOpen);
    // Full screen is the ninth command button, counting command buttons only.
    EXPECT_EQ(main[8], ids::cmd::ViewFullScreen);
    EXPECT_EQ(main.back(), ids::cmd::AppAbout);
    EXPECT_TRUE(frame->m_wndToolBar->isEnabled());
    EXPECT_EQ(frame->toolBarArea(frame->m_wndToolBar), Qt::TopToolBarArea);

    EXPECT_EQ(commands(frame->m_wndMagBar),
              (std::vector<int>{ids::cmd::FitOnScreen, ids::cmd::Mag1x, ids::cmd::Mag2x, ids::cmd::Mag5x,
                                ids::cmd::Mag10x, ids::cmd::Mag20x, ids::cmd::Mag40x, ids::cmd::Mag63x,
                                ids::cmd::Mag100x}));
    // The magnification bar starts disabled. Opening a document enables it, as the update-handler
    // test checks.
    EXPECT_FALSE(frame->m_wndMagBar->isEnabled());
    EXPECT_EQ(frame->toolBarArea(frame->m_wndMagBar), Qt::LeftToolBarArea);

    ASSERT_NE(frame->m_wndZoomBar, nullptr);
    EXPECT_FALSE(frame->m_wndZoomBar->isEnabled());
    EXPECT_EQ(frame->m_wndZoomBar->windowTitle(), QStringLiteral("Zoom Slider"));
    // The zoom slider may dock only at the top or the bottom.
    EXPECT_EQ(frame->m_wndZoomBar->allowedAreas(), Qt::TopToolBarArea | Qt::BottomToolBarArea);
    EXPECT_EQ(frame->toolBarArea(frame->m_wndZoomBar), Qt::TopToolBarArea);
    // No toolbar break precedes it, so it is placed on the main toolbar's row rather than starting
    // a new one. The geometry checks below confirm this once the frame is shown.
    EXPECT_FALSE(frame->toolBarBreak(frame->m_wndZoomBar));

    // At 1400 pixels both bars fit on one row. The narrow-window test shows widths of 990 and 960
    // pushing the slider onto its own row.
    frame->resize(1400, 800);
    frame->show();
    // Toolbar layout happens after show returns, so visibility is polled before any geometry is
    // read.
    ASSERT_TRUE(waitFor([&] { return frame->m_wndZoomBar->isVisible(); }));
    // On the main toolbar's row, right of it.
    EXPECT_EQ(frame->m_wndZoomBar->y(), frame->m_wndToolBar->y());
    EXPECT_GE(frame->m_wndZoomBar->x(), frame->m_wndToolBar->x() + frame->m_wndToolBar->width());
}

TEST_F(MainFrameTest, SixStatusPanes) {
    CStatusBar* bar = frame->m_wndStatusBar;
    // Six panes in index order, where pane 0 is the message pane.
    ASSERT_EQ(bar->PaneCount(), 6);
    EXPECT_EQ(bar->GetPaneText(0), QStringLiteral("Ready"));
    EXPECT_EQ(bar->GetPaneText(1), QString());
    // Pane 2 starts out showing its own width template, the cursor indicator string.
    EXPECT_EQ(bar->GetPaneText(2), library().string(ids::str::IndicatorCursor));
    // CommandToIndex maps an indicator string id to the pane that uses it: the ROI indicator to
    // pane 1 and the scroll indicator to pane 5.
    EXPECT_EQ(bar->CommandToIndex(ids::str::IndicatorRoi), 1);
    EXPECT_EQ(bar->CommandToIndex(ids::str::IndicatorScroll), 5);
    // Panes 1 and 2 are as wide as their width templates.
    for (int pane : {1, 2}) {
        const QString widthText = library().string(pane == 1 ? ids::str::IndicatorRoi : ids::str::IndicatorCursor);
        // The width is measured in the pane's own font. The pane must be at least as wide, in
        // pixels, as its template text.
        EXPECT_GE(bar->Pane(pane)->minimumWidth(), QFontMetrics(bar->Pane(pane)->font()).horizontalAdvance(widthText));
    }
    // Pane text round-trips unchanged, including the run of spaces.
    bar->SetPaneText(2, QStringLiteral("x:12pulse;    y:34pulse"));
    EXPECT_EQ(bar->GetPaneText(2), QStringLiteral("x:12pulse;    y:34pulse"));
    // A fly-by prompt covers the message pane only for a while.
    bar->showMessage(library().commandPrompt(ids::cmd::FileOpen));
    // The text shown is the library's prompt for File Open.
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("Open an existing document"));
    bar->clearMessage();
    // Clearing the message brings back "Ready", so the prompt covers pane 0 without replacing its
    // text.
    EXPECT_EQ(bar->GetPaneText(0), QStringLiteral("Ready"));
}

TEST_F(MainFrameTest, MenuSwapsWithTheFirstAndLastSlideWindow) {
    frame->showMaximized();
    // With no slide window, the frame carries the MainFrame menu.
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::MainFrame);
    EXPECT_EQ(menuTitles(), (QStringList{"&File(F)", "&View(V)", "&Help(H)"}));

    // The first slide window swaps in the Document menu, which adds Tools and Window between the
    // other menus.
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/A.TMAP")));
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::Document);
    EXPECT_EQ(menuTitles(), (QStringList{"&File(F)", "&Tools(T)", "&View(V)", "&Window(W)", "&Help(H)"}));
    // The maximised window's buttons sit in the menu bar, its title joins
    // the frame's in brackets, and it shows no title bar of its own.
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Lumavo - [A.TMAP]"));
    EXPECT_TRUE(frame->ActiveChildFrame()->isMaximized());
    QWidget* buttons = frame->menuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(buttons->isVisible());
    // The view fills the child window exactly, so no space is left for a title bar.
    EXPECT_EQ(frame->ActiveChildFrame()->GetView()->geometry(), frame->ActiveChildFrame()->rect());
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/B.TMAP")));
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::Document);
    // The second opens maximised too.
    EXPECT_TRUE(frame->ActiveChildFrame()->isMaximized());

    const QList<CChildFrame*> children = frame->ChildFrames();
    ASSERT_EQ(children.size(), 2);
    // The newest window becomes active, and ChildFrames lists the windows in the order they were
    // opened.
    EXPECT_EQ(frame->ActiveChildFrame(), children[1]);
    // The current document is the second FakeDocument, which the opener still owns.
    EXPECT_EQ(frame->m_pCurrentDoc, opener.documents[1].get());

    // The current document's window goes: the pointer does not dangle.
    ASSERT_TRUE(children[1]->close());
    // One slide window remains, so the Document menu stays.
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::Document);
    // m_pCurrentDoc is cleared rather than switched to the remaining window's document.
    EXPECT_EQ(frame->m_pCurrentDoc, nullptr);
    // The title falls back to the remaining maximised window, still in brackets.
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Lumavo - [A.TMAP]"));
    EXPECT_EQ(frame->ActiveChildFrame(), children[0]);
    EXPECT_TRUE(children[0]->isMaximized());
    ASSERT_TRUE(children[0]->close());
    // Closing the last window swaps the MainFrame menu back in and drops the slide name from the
    // title.
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::MainFrame);
    EXPECT_EQ(menuTitles(), (QStringList{"&File(F)", "&View(V)", "&Help(H)"}));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Lumavo"));
    EXPECT_TRUE(frame->ChildFrames().isEmpty());
}

TEST_F(MainFrameTest, ASlideOpenedBeforeTheFrameShowsNamesItInTheTitle) {
    // As at start-up with a slide on the command line: the window is
    // maximised before the frame is first shown.
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/A.TMAP")));
    // The frame is shown only after the open, yet it must still pick up the child's maximised
    // state for its title.
    frame->showMaximized();
    // The title is checked only after the frame is exposed and pending events have run, since
    // window-state changes arrive as events.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->ActiveChildFrame()->isMaximized());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Lumavo - [A.TMAP]"));
    // Restored, the slide window shows its own title bar and the frame
    // names the slide without brackets.
    frame->ActiveChildFrame()->showNormal();
    // The title follows the child's state change only once that event has been processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Lumavo - A.TMAP"));
    frame->ActiveChildFrame()->showMaximized();
    // Maximising again puts the brackets back.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Lumavo - [A.TMAP]"));
}

TEST_F(MainFrameTest, ToolbarButtonsFollowTheUpdateHandlers) {
    frame->show();
    // UpdateToolBars runs the update handlers at once, without waiting for the idle timer.
    frame->UpdateToolBars();
    QToolBar* bar = frame->m_wndToolBar;
    EXPECT_TRUE(buttonEnabled(bar, ids::cmd::FileOpen));          // the application handles it
    EXPECT_FALSE(buttonEnabled(bar, ids::cmd::ViewFullScreen));   // no current document
    EXPECT_FALSE(buttonEnabled(bar, ids::cmd::ExtractRegion));    // nobody handles it yet
    // About is on the main bar but stays disabled here, because AppTarget registers only File
    // Open.
    EXPECT_FALSE(buttonEnabled(bar, ids::cmd::AppAbout));

    // prepare lets the fake document and view declare the commands they handle. Both get Snapshot,
    // so the test can see which one the chain picks; only the document gets SaveMarkInfo.
    opener.prepare = [](FakeDocument& document, FakeView& view) {
        view.handles(ids::cmd::ExtractRegion);
        view.handles(ids::cmd::Snapshot);
        document.handles(ids::cmd::Snapshot);
        document.handles(ids::cmd::SaveMarkInfo);
    };
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/A.TMAP")));
    // The idle timer brings the buttons up to date.
    ASSERT_TRUE(waitFor([&] { return buttonEnabled(bar, ids::cmd::ExtractRegion); }));
    // Full screen becomes available once there is a current document.
    EXPECT_TRUE(buttonEnabled(bar, ids::cmd::ViewFullScreen));
    // The magnification toolbar is enabled by the document's open.
    EXPECT_TRUE(frame->m_wndMagBar->isEnabled());

    // A button press runs the first handler of the chain: the view's.
    registry->find(ids::cmd::Snapshot)->trigger();
    registry->find(ids::cmd::SaveMarkInfo)->trigger();
    registry->find(ids::cmd::FileOpen)->trigger();
    // The cast holds because the fake opener builds FakeView views.
    auto* view = static_cast<FakeView*>(frame->ActiveChildFrame()->GetView());
    // The view ran Snapshot and the document did not, so the chain stops at the first handler it
    // finds.
    EXPECT_EQ(view->ran, (std::vector<int>{ids::cmd::Snapshot}));
    EXPECT_EQ(opener.documents[0]->ran, (std::vector<int>{ids::cmd::SaveMarkInfo}));
    // File Open, handled by neither the view nor the document, reached the application exactly
    // once.
    EXPECT_EQ(app.fileOpens, 1);
    // A disabled command does not run, whatever its button shows.
    EXPECT_FALSE(frame->OnCmdMsg(ids::cmd::ConvertFile));
}

TEST_F(MainFrameTest, MenuChecksFollowTheBars) {
    frame->show();
    // The lookup text includes the mnemonic and the "(V)" suffix.
    QMenu* view = menuNamed(QStringLiteral("&View(V)"));
    ASSERT_NE(view, nullptr);
    QAction* slideBar = registry->find(ids::cmd::ViewSlideBar);
    QAction* toolBar = registry->find(ids::cmd::ViewToolbar);
    // Emitting aboutToShowMenu runs the update handlers for that menu's items, setting their check
    // and enabled states as they would be set before the menu opens.
    emit registry->aboutToShowMenu(view);
    EXPECT_TRUE(slideBar->isChecked());
    EXPECT_TRUE(toolBar->isChecked());
    EXPECT_TRUE(slideBar->isEnabled());

    // OnCmdMsg returns true for a handled command; View Slide Bar toggles the zoom bar.
    ASSERT_TRUE(frame->OnCmdMsg(ids::cmd::ViewSlideBar));
    EXPECT_TRUE(frame->m_wndZoomBar->isHidden());
    // Checks change only on the next update pass, hence the emit after each toggle.
    emit registry->aboutToShowMenu(view);
    EXPECT_FALSE(slideBar->isChecked());
    ASSERT_TRUE(frame->OnCmdMsg(ids::cmd::ViewSlideBar));
    EXPECT_FALSE(frame->m_wndZoomBar->isHidden());
    // Shown again, the zoom bar is back in the top area.
    EXPECT_EQ(frame->toolBarArea(frame->m_wndZoomBar), Qt::TopToolBarArea);
    emit registry->aboutToShowMenu(view);
    EXPECT_TRUE(slideBar->isChecked());

    ASSERT_TRUE(frame->OnCmdMsg(ids::cmd::ViewToolbar));
    EXPECT_TRUE(frame->m_wndToolBar->isHidden());
    // View Status Bar toggles the status bar the same way.
    ASSERT_TRUE(frame->OnCmdMsg(ids::cmd::ViewStatusBar));
    EXPECT_TRUE(frame->m_wndStatusBar->isHidden());
    emit registry->aboutToShowMenu(view);
    EXPECT_FALSE(toolBar->isChecked());
    EXPECT_FALSE(registry->find(ids::cmd::ViewStatusBar)->isChecked());
}

TEST_F(MainFrameTest, FullScreenCoversTheScreenAndRestores) {
    frame->showMaximized();
    ASSERT_TRUE(waitFor([&] { return frame->isMaximized(); }));
    // Full screen stays disabled until a slide is open.
    EXPECT_FALSE(frame->IsCommandEnabled(ids::cmd::ViewFullScreen));
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/A.TMAP")));
    frame->OnViewSlideBar();  // hidden before full screen, hidden after
    ASSERT_TRUE(frame->OnCmdMsg(ids::cmd::ViewFullScreen));
    // The flag is set at once; the window-state change itself is awaited below.
    EXPECT_TRUE(frame->m_bFullScreen);
    ASSERT_TRUE(waitFor([&] { return frame->isFullScreen(); }));
    // The workspace grows to the whole screen and starts at the screen's top-left corner.
    ASSERT_TRUE(waitFor([&] { return frame->m_wndMdiClient->size() == frame->screen()->geometry().size(); }));
    EXPECT_EQ(frame->m_wndMdiClient->mapToGlobal(QPoint(0, 0)), frame->screen()->geometry().topLeft());
    // The menu bar takes no room (it keeps a maximised window's buttons).
    EXPECT_EQ(frame->menuBar()->height(), 0);
    // All three bars are hidden in full screen.
    EXPECT_TRUE(frame->m_wndToolBar->isHidden());
    EXPECT_TRUE(frame->m_wndMagBar->isHidden());
    EXPECT_TRUE(frame->m_wndStatusBar->isHidden());

    // The same command leaves full screen.
    ASSERT_TRUE(frame->OnCmdMsg(ids::cmd::ViewFullScreen));
    EXPECT_FALSE(frame->m_bFullScreen);
    // The frame returns to the maximised state it had before.
    ASSERT_TRUE(waitFor([&] { return frame->isMaximized() && !frame->isFullScreen(); }));
    EXPECT_FALSE(frame->menuBar()->isHidden());
    // The menu bar's height comes back only after layout, so it is polled.
    EXPECT_TRUE(waitFor([&] { return frame->menuBar()->height() > 0; }));
    EXPECT_FALSE(frame->m_wndToolBar->isHidden());
    EXPECT_FALSE(frame->m_wndMagBar->isHidden());
    EXPECT_FALSE(frame->m_wndStatusBar->isHidden());
    // The zoom bar, hidden before full screen, is not reshown along with the other bars.
    EXPECT_TRUE(frame->m_wndZoomBar->isHidden());
}

TEST_F(MainFrameTest, ClosingTheLastSlideInFullScreenLeavesFullScreen) {
    frame->showMaximized();
    ASSERT_TRUE(waitFor([&] { return frame->isMaximized(); }));
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/A.TMAP")));
    // ToggleFullScreen enters full screen directly rather than through OnCmdMsg.
    frame->ToggleFullScreen();
    ASSERT_TRUE(waitFor([&] { return frame->isFullScreen(); }));
    // This closes the only slide window while the frame is in full screen.
    ASSERT_TRUE(frame->ActiveChildFrame()->close());
    // No empty full-screen window without a menu: the frame comes back as
    // it was, with menu 128 and its bars.
    EXPECT_FALSE(frame->m_bFullScreen);
    ASSERT_TRUE(waitFor([&] { return frame->isMaximized() && !frame->isFullScreen(); }));
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::MainFrame);
    EXPECT_FALSE(frame->menuBar()->isHidden());
    EXPECT_TRUE(waitFor([&] { return frame->menuBar()->height() > 0; }));
    EXPECT_FALSE(frame->m_wndToolBar->isHidden());
    EXPECT_FALSE(frame->m_wndStatusBar->isHidden());
    // Without a slide, full screen is disabled again, while File Open stays enabled through
    // AppTarget.
    EXPECT_FALSE(frame->IsCommandEnabled(ids::cmd::ViewFullScreen));
    EXPECT_TRUE(frame->IsCommandEnabled(ids::cmd::FileOpen));
    // A slide opened in full screen shows no title bar once full screen ends.
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/B.TMAP")));
    // B is open, so this call enters full screen; C then opens while the frame is in it.
    frame->SwitchFullScreen();
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/C.TMAP")));
    // The second call leaves full screen.
    frame->SwitchFullScreen();
    EXPECT_FALSE(frame->m_bFullScreen);
    ASSERT_TRUE(waitFor([&] { return frame->isMaximized(); }));
    EXPECT_FALSE(frame->menuBar()->isHidden());
    EXPECT_TRUE(waitFor([&] { return frame->menuBar()->height() > 0; }));
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::Document);
    CChildFrame* active = frame->ActiveChildFrame();
    ASSERT_NE(active, nullptr);
    // The active window, opened during full screen, comes back maximised, with its view filling it
    // and its buttons in the menu bar's corner.
    EXPECT_TRUE(active->isMaximized());
    EXPECT_EQ(active->GetView()->geometry(), active->rect());
    EXPECT_NE(frame->menuBar()->cornerWidget(Qt::TopRightCorner), nullptr);
}

TEST_F(MainFrameTest, WorkspaceBackgroundWithTheCornerText) {
    frame->resize(900, 700);
    frame->show();
    CMdiClientWnd* client = frame->m_wndMdiClient;
    // The viewport gets its size only after the frame is laid out, so its width is awaited before
    // grabbing.
    ASSERT_TRUE(waitFor([&] { return client->viewport()->width() > 0; }));
    const QImage picture = client->viewport()->grab().toImage();
    // Setting LUMAVO_SAVE_GRAB to a file path saves the grabbed image there for inspection.
    if (qEnvironmentVariableIsSet("LUMAVO_SAVE_GRAB")) picture.save(qEnvironmentVariable("LUMAVO_SAVE_GRAB"));
    const QRgb desktop = client->DesktopColor().rgb();
    // A pixel near the top-left corner, far from the text, shows the desktop colour.
    EXPECT_EQ(picture.pixel(3, 3), desktop);

    // The three passes, placed from the font metrics in the bottom-right corner.
    const QList<QRect> passes = client->TextRects();
    ASSERT_EQ(passes.size(), 3);
    // Offsets come from the client's own font, while sizes come from the background font.
    const QFontMetrics current(client->font());
    const QFontMetrics corner(client->BackgroundFont());
    const int w = current.averageCharWidth();
    const QSize area = client->viewport()->size();
    // QRect's right and bottom are inclusive, hence the + 1: the first pass ends exactly at the
    // viewport's right and bottom edges.
    EXPECT_EQ(passes[0].right() + 1, area.width());
    EXPECT_EQ(passes[0].bottom() + 1, area.height());
    // For example, a viewport 880 wide, w of 8 and text 200 wide give 880 - 4 - 200 = 676.
    EXPECT_EQ(passes[0].left(), area.width() - w / 2 - corner.horizontalAdvance(client->BackgroundText()));
    // For example, height 660, current font height 16 and corner height 20 give 660 - 3 - 20 =
    // 637, with 16 / 5 truncating to 3.
    EXPECT_EQ(passes[0].top(), area.height() - current.height() / 5 - corner.height());
    // The second pass shifts left: w of 8 gives -24 / 5 = -4, so 676 becomes 672.
    EXPECT_EQ(passes[1].left(), passes[0].left() + (-3 * w) / 5);
    // The third pass moves back right by w / 5: 8 / 5 = 1, so 673.
    EXPECT_EQ(passes[2].left(), passes[1].left() + w / 5);

    // Green shows at the right edges of the letters, the button face fills
    // them; nothing is drawn outside the corner.
    const QRgb face = client->palette().color(QPalette::Button).rgb();
    int green = 0, filled = 0, outside = 0;
    // The box joins the first two passes and grows by 2 pixels on every side; pixels outside it
    // are checked against the desktop colour.
    const QRect textArea = passes[0].united(passes[1]).adjusted(-2, -2, 2, 2);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (!textArea.contains(x, y)) {
                // Any pixel outside the box that differs from the desktop colour counts as stray
                // drawing.
                outside += c != desktop;
                continue;
            }
            // A pixel counts as green when its green channel is more than 60 above the larger of
            // its red and blue channels.
            green += qGreen(c) - std::max(qRed(c), qBlue(c)) > 60;
            // Button-face pixels must match the palette colour exactly.
            filled += c == face;
        }
    }
    EXPECT_GT(green, 0);
    EXPECT_GT(filled, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(MainFrameTest, FirstSizeOnlyRecordsLaterSizesRedraw) {
    CMdiClientWnd client;
    client.resize(300, 200);
    client.show();
    // The first resize only stores the size, so no redraw is counted.
    ASSERT_TRUE(waitFor([&] { return client.StoredSize() == QSize(300, 200); }));
    EXPECT_EQ(client.SizeRedraws(), 0);
    // A later size change causes exactly one redraw.
    client.resize(320, 200);
    ASSERT_TRUE(waitFor([&] { return client.StoredSize() == QSize(320, 200); }));
    EXPECT_EQ(client.SizeRedraws(), 1);
}

TEST_F(MainFrameTest, DroppedFilesAreHandedOnAsLocalPaths) {
    // DragAcceptFiles switches on the frame's drop acceptance.
    frame->DragAcceptFiles();
    EXPECT_TRUE(frame->acceptDrops());
    QStringList dropped;
    QObject::connect(frame.get(), &CMainFrame::filesDropped, [&](const QStringList& paths) { dropped = paths; });
    // The web URL is left out, and the space in a local name comes through unescaped, because the
    // paths are taken from local-file URLs.
    dropUrls(frame.get(), {QUrl::fromLocalFile(QStringLiteral("/slides/A b.TMAP")), QUrl(QStringLiteral("http://h/x.TMAP")),
                           QUrl::fromLocalFile(QStringLiteral("/slides/c.jpg"))});
    // Local paths keep the order in which they were dropped.
    EXPECT_EQ(dropped, (QStringList{"/slides/A b.TMAP", "/slides/c.jpg"}));
}

// A copy of the library's resource tree without one toolbar.
lumavo::res::ResourceLibrary treeWithout(const TempEnvironment& env, int toolbarId) {
    // Copies every file under the library root into the temporary "tree" directory, skipping any
    // whose path relative to the root starts with /toolbars/<id>, then loads the copy as a new
    // library.
    const QString root = library().root();
    const QString copy = env.path(QStringLiteral("tree"));
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(root.size());
        if (relative.startsWith(QStringLiteral("/toolbars/%1").arg(toolbarId))) continue;
        // QFile::copy does not create directories, so the target's parent directory is made first.
        QDir().mkpath(QFileInfo(copy + relative).absolutePath());
        QFile::copy(file, copy + relative);
    }
    lumavo::res::ResourceLibrary tree;
    // A failed load marks the calling test as failed but still returns the tree.
    EXPECT_TRUE(tree.loadTree(copy));
    return tree;
}

TEST(MainFrameCreation, MissingMagnificationToolbarFailsTheFrame) {
    TempEnvironment env;
    const lumavo::res::ResourceLibrary tree = treeWithout(env, ids::tb::Magnification);
    // Only the magnification toolbar is gone; the main toolbar is still there.
    ASSERT_NE(tree.toolbar(ids::tb::Main), nullptr);
    ASSERT_EQ(tree.toolbar(ids::tb::Magnification), nullptr);
    CommandRegistry registry(tree);
    CMainFrame frame(registry, tree);
    // Without the magnification toolbar, LoadFrame reports failure.
    EXPECT_FALSE(frame.LoadFrame());
}

TEST(MainFrameCreation, MissingZoomSliderBarOnlyLeavesItOut) {
    TempEnvironment env;
    const lumavo::res::ResourceLibrary tree = treeWithout(env, ids::tb::ZoomSlider);
    CommandRegistry registry(tree);
    CMainFrame frame(registry, tree);
    ASSERT_TRUE(frame.LoadFrame());
    // Without the zoom slider bar, the frame still loads but has no zoom bar pointer.
    EXPECT_EQ(frame.m_wndZoomBar, nullptr);
    // View Slide Bar is disabled when there is no bar for it to act on.
    EXPECT_FALSE(frame.IsCommandEnabled(ids::cmd::ViewSlideBar));
    frame.OnViewSlideBar();  // nothing to show or hide
}

TEST_F(MainFrameTest, FileListHelpers) {
    // Two files that match the wildcard below.
    env.write(QStringLiteral("s/A.TMAP"), "TMAP05");
    env.write(QStringLiteral("s/B.TMAP"), "TMAP05");
    // A leftover entry shows that collecting replaces the list instead of appending to it.
    frame->m_arrFileList = {QStringLiteral("old")};
    // The wildcard expands to the matching files in name order, and the http entry adds nothing.
    frame->CollectConfiguredTmaps({env.path(QStringLiteral("s/*.TMAP")), QStringLiteral("http://h/C.TMAP")});
    EXPECT_EQ(frame->m_arrFileList, (QStringList{env.path("s/A.TMAP"), env.path("s/B.TMAP")}));
    // The last listed file is the list's last entry.
    EXPECT_EQ(frame->GetLastListedFile(), env.path("s/B.TMAP"));
    frame->ClearFileList();
    // After clearing, the last listed file is an empty string.
    EXPECT_EQ(frame->GetLastListedFile(), QString());
}

}  // namespace

namespace {

TEST_F(MainFrameTest, TheZoomBarStaysWholeOnANarrowWindow) {
    const struct {
        int width;
        bool ownRow;
    } widths[] = {{990, true}, {1900, false}, {1450, false}, {960, true}};
    frame->show();
    for (const auto& w : widths) {
        frame->resize(w.width, 700);
        // The actual width is printed when the wait fails.
        ASSERT_TRUE(waitFor([&] { return frame->width() == w.width; })) << frame->width();
        QCoreApplication::processEvents();
        // Each failure is tagged with the width under test.
        SCOPED_TRACE(w.width);
        // ZoomBarOnOwnRow reports whether the slider was put on a row of its own.
        EXPECT_EQ(frame->ZoomBarOnOwnRow(), w.ownRow);
        CZoomSliderBar* bar = frame->m_wndZoomBar;
        // The field, the arrows and the slider show, inside the window; none
        // went into an overflow menu.
        for (QWidget* control : {static_cast<QWidget*>(bar->MagnificationField()), static_cast<QWidget*>(bar->Slider()),
                                 static_cast<QWidget*>(bar->LeftArrow()), static_cast<QWidget*>(bar->RightArrow())}) {
            ASSERT_TRUE(waitFor([&] { return control->isVisible(); })) << control->metaObject()->className();
            // The control's rectangle, in frame coordinates, must lie inside the frame, so nothing
            // is cut off at the window's edge.
            const QRect inFrame(control->mapTo(frame.get(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(frame->rect().contains(inFrame));
        }
        // The main toolbar's top serves as the reference row.
        const int mainRow = frame->m_wndToolBar->geometry().top();
        if (w.ownRow)
            EXPECT_GT(bar->geometry().top(), mainRow);
        else
            EXPECT_EQ(bar->geometry().top(), mainRow);
    }
}

}  // namespace

namespace {

TEST_F(MainFrameTest, TiledWindowsKeepTheirPlacesWhenTheWorkspaceChangesSize) {
    frame->resize(1000, 800);
    frame->show();
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/A.TMAP")));
    ASSERT_TRUE(opener.OpenDocumentFile(QStringLiteral("/slides/B.TMAP")));
    // Vertical tiling places the two windows side by side.
    frame->TileChildrenVertically();
    // The check passes when the left window starts at x 0, the right window reaches the viewport's
    // right edge, there is at most one pixel of gap or overlap between them, and both are as tall
    // as the viewport.
    const auto covered = [&] {
        // Side by side, together covering the whole workspace.
        const QRect area = frame->m_wndMdiClient->viewport()->rect();
        const QList<CChildFrame*> children = frame->ChildFrames();
        return children[0]->geometry().left() == 0 && children[1]->geometry().right() == area.right() &&
               std::abs(children[0]->geometry().right() + 1 - children[1]->geometry().left()) <= 1 &&
               children[0]->height() == area.height() && children[1]->height() == area.height();
    };
    ASSERT_TRUE(covered());
    // Full screen and back, then a plain resize: the tiles follow.
    frame->ToggleFullScreen();
    ASSERT_TRUE(waitFor([&] { return frame->isFullScreen(); }));
    // After entering full screen the workspace is larger, and the tiles must fill it again.
    EXPECT_TRUE(waitFor(covered));
    frame->ToggleFullScreen();
    ASSERT_TRUE(waitFor([&] { return !frame->isFullScreen(); }));
    EXPECT_TRUE(waitFor(covered));
    frame->resize(1200, 700);
    // A plain resize re-tiles the windows too.
    EXPECT_TRUE(waitFor(covered));
}

}  // namespace
