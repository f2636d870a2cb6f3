// Start-up and the application's commands: the resource library, the
// profile's recent files, the command line, "config.txt" and the reopening
// of the last slide, File Open, dropped files, the single-instance signal.

#include "ShellFakes.h"
#include "app/CommandRegistry.h"
#include "app/SingleInstance.h"
#include "app/SlideEngineStandIn.h"
#include "res/ResourceIds.h"
#include "res/ScriptedMessageService.h"
#include "support/TempEnvironment.h"

#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMimeData>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumavo::app;
using namespace lumavo::ui;
using namespace fakes;
namespace ids = lumavo::res::ids;

namespace {

// Each test gets a fresh TempEnvironment, a scripted message service and a FakeOpener. Members are
// built in declaration order and destroyed in reverse, so messages exists before useMessages
// installs it, useMessages uninstalls it before messages goes away, and env is removed last.
class AppTest : public ::testing::Test {
protected:
    CFarrowApp::Options options(IDocumentOpener* documents) const {
        CFarrowApp::Options o;
        o.instanceFolder = env.path(QStringLiteral("instance"));
        o.opener = documents;
        return o;
    }
    // "config.txt" in the configuration folder.
    void writeConfig(const QByteArray& text) { env.write(QStringLiteral("xdg_config_home/Lumavo/Lumavo/config.txt"), text); }
    // Writes a small fixed file under "slides/" and returns its full path. The name may hold a
    // subfolder, as in "a/A.TMAP", which the File Open folder test uses to get two different
    // folders.
    QString slide(const char* name) {
        return env.write(QStringLiteral("slides/") + QLatin1String(name), "TMAP05");
    }

    // Declared first so it is destroyed last, after the service and the opener that may refer to
    // files inside it.
    TempEnvironment env;
    ScriptedMessageService messages;
    ScopedMessageService useMessages{messages};
    FakeOpener opener;
};

// An existing but empty resource directory stands for a missing resource library. Start-up must
// then fail with exactly one plain OK message, build no main frame, load no profile and open
// nothing.
TEST_F(AppTest, WithoutTheResourceLibraryShowsTheMessageAndEnds) {
    QDir().mkpath(env.path(QStringLiteral("empty")));
    CFarrowApp::Options o = options(&opener);
    o.resourceDirectory = env.path(QStringLiteral("empty"));
    CFarrowApp app(o);
    EXPECT_FALSE(app.InitInstance({}));
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.calls()[0].text, QStringLiteral("Failed to Load Dll"));
    EXPECT_EQ(messages.calls()[0].icon, MessageIcon::None);
    EXPECT_EQ(messages.calls()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(app.MainFrame(), nullptr);
    EXPECT_FALSE(app.ProfileLoaded());
    EXPECT_TRUE(opener.opened.isEmpty());
}

// A start with no config and no arguments: a visible, maximised frame with the main menu, empty
// status panes 1 and 2, drops accepted, the instance listening, and no messages, opens, recent
// paths or author.
TEST_F(AppTest, StartsMaximisedWithMenu128AndClearPanes) {
    CFarrowApp app(options(&opener));
    EXPECT_EQ(CFarrowApp::instance(), &app);
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    // Polled rather than checked once, because the maximised state is only read after events have
    // been processed.
    EXPECT_TRUE(waitFor([&] { return frame->isMaximized(); }));
    EXPECT_EQ(frame->CurrentMenuId(), ids::menu::MainFrame);
    EXPECT_EQ(frame->m_wndStatusBar->GetPaneText(1), QString());
    EXPECT_EQ(frame->m_wndStatusBar->GetPaneText(2), QString());
    EXPECT_TRUE(frame->acceptDrops());
    EXPECT_TRUE(app.Instance()->IsListening());
    EXPECT_TRUE(messages.calls().empty());
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(app.m_arrRecentPaths.isEmpty());
    EXPECT_TRUE(app.m_szAuthor.isEmpty());
}

TEST_F(AppTest, ReadsConfigAndReopensTheLastListedTmap) {
    slide("a.TMAP");
    const QString b = slide("b.TMAP");
    slide("c.jpg");
    const QByteArray pattern = env.path(QStringLiteral("slides/*.TMAP")).toUtf8();
    writeConfig("path=http://srv/x.TMAP;tempdir=/c/x.TMAP; \r\npath=" + pattern + "; \r\nuser=Ann;\r\n \r\n");
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.m_arrRecentPaths,
              (QStringList{"http://srv/x.TMAP;tempdir=/c/x.TMAP", QString::fromUtf8(pattern)}));
    EXPECT_EQ(app.m_szAuthor, QStringLiteral("Ann"));
    EXPECT_EQ(app.MainFrame()->m_arrFileList, (QStringList{env.path("slides/a.TMAP"), b}));
    EXPECT_EQ(opener.opened, QStringList{b});
    EXPECT_TRUE(opener.frameVisibleAtLastOpen);  // after the main window shows
    EXPECT_EQ(app.MainFrame()->CurrentMenuId(), ids::menu::Document);
    // The reopened slide joins the recent files.
    EXPECT_EQ(app.RecentFiles().entries(), QStringList{b});
}

// The extension test for the reopen ignores case, so a listed "z.tmap" is still reopened.
TEST_F(AppTest, LastListedFileInLowerCaseIsReopenedToo) {
    const QString last = slide("z.tmap");
    writeConfig("path=" + last.toUtf8() + "; \r\n \r\n");
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(opener.opened, QStringList{last});
}

// "zXTMAP" has no ".TMAP" extension, only the same letters, so it is listed but not reopened.
TEST_F(AppTest, LastListedFileWithoutTheExtensionIsNotReopened) {
    const QString last = slide("zXTMAP");
    writeConfig("path=" + last.toUtf8() + "; \r\n \r\n");
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.MainFrame()->m_arrFileList, QStringList{last});
    EXPECT_TRUE(opener.opened.isEmpty());
}

// A path given on the command line is opened before the main window is shown. It takes the place
// of the reopen, keeps its case and is not added to the file list, while the config's file still
// is.
TEST_F(AppTest, CommandLinePathOpensInsteadOfTheLastListed) {
    const QString listed = slide("b.TMAP");
    writeConfig("path=" + listed.toUtf8() + "; \r\n \r\n");
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({QStringLiteral("/cases/C.TMAP")}));
    EXPECT_EQ(opener.opened, QStringList{QStringLiteral("/cases/C.TMAP")});
    EXPECT_FALSE(opener.frameVisibleAtLastOpen);  // before the main window shows
    // Not upper-cased and not listed.
    EXPECT_EQ(app.MainFrame()->m_arrFileList, QStringList{listed});
}

// A URL argument, even with an upper-case "HTTP" scheme, goes to the remote open after the window
// shows. It suppresses both a local open and the reopen of the listed slide, and CommandLine()
// keeps it unchanged.
TEST_F(AppTest, CommandLineUrlOpensRemotelyOnceTheWindowShows) {
    writeConfig("path=" + slide("b.TMAP").toUtf8() + "; \r\n \r\n");
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({QStringLiteral("HTTP://srv/d/A.TMAP")}));
    EXPECT_EQ(opener.remote, QStringList{QStringLiteral("HTTP://srv/d/A.TMAP")});
    EXPECT_TRUE(opener.frameVisibleAtRemoteOpen);
    EXPECT_TRUE(opener.opened.isEmpty());  // no local open, no reopen
    EXPECT_EQ(app.CommandLine().url, QStringLiteral("HTTP://srv/d/A.TMAP"));
}

// When the command-line file cannot be opened, InitInstance returns false and start-up ends.
TEST_F(AppTest, CommandLinePathThatCannotOpenEndsStartUp) {
    opener.failing.insert(QStringLiteral("/cases/bad.TMAP"));
    CFarrowApp app(options(&opener));
    EXPECT_FALSE(app.InitInstance({QStringLiteral("/cases/bad.TMAP")}));
}

TEST_F(AppTest, StandInTellsThatSlidesCannotOpenYet) {
    writeConfig("path=" + slide("b.TMAP").toUtf8() + "; \r\n \r\n");
    CFarrowApp app(options(nullptr));
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_TRUE(messages.calls()[0].text.startsWith(QStringLiteral("Slide viewing is not available")));
    EXPECT_TRUE(messages.calls()[0].text.contains(env.path(QStringLiteral("slides/b.TMAP"))));
    EXPECT_EQ(messages.calls()[0].parent, app.MainFrame());
    EXPECT_EQ(app.MainFrame()->CurrentMenuId(), ids::menu::MainFrame);
    EXPECT_TRUE(app.RecentFiles().entries().isEmpty());
}

// The dialog starts on filter 1 and then on whatever filter the previous answer chose. The first
// answer picks 3, so the second dialog shows 3. The second answer picks 1, so the third dialog
// shows 1. The third answer picks 2, which the app holds afterwards.
TEST_F(AppTest, FileOpenListsTheChoiceAndRemembersTheTypeWhileRunning) {
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({}));
    opener.failing.insert(QStringLiteral("/s/broken.TMAP"));
    messages.answerOpenFile({QStringLiteral("/s/A.TMAP")}, 3);
    messages.answerOpenFile({QStringLiteral("/s/A.TMAP")}, 1);
    messages.answerOpenFile({QStringLiteral("/s/broken.TMAP")}, 2);
    // OnCmdMsg reports the command as handled each time, including the pass whose open fails.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(app.MainFrame()->OnCmdMsg(ids::cmd::FileOpen));
    const auto dialogs = messages.calls(ScriptedMessageService::Kind::OpenFile);
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].file.title, QStringLiteral("Open File Dialog"));
    ASSERT_EQ(dialogs[0].file.filters.size(), 6u);
    EXPECT_EQ(dialogs[0].file.filters[0].name, QStringLiteral("TMAP Files (*.TMAP)"));
    EXPECT_EQ(dialogs[0].file.filters[2].patterns, QStringLiteral("*.JPG; *.JPEG"));
    EXPECT_FALSE(dialogs[0].file.multiple);
    EXPECT_EQ(dialogs[0].file.filterIndex, 1);
    EXPECT_EQ(dialogs[1].file.filterIndex, 3);
    EXPECT_EQ(dialogs[2].file.filterIndex, 1);
    EXPECT_EQ(app.FileOpenFilterIndex(), 2);
    // Listed each time, even when open already or when the open failed.
    EXPECT_EQ(app.MainFrame()->m_arrFileList, (QStringList{"/s/A.TMAP", "/s/A.TMAP", "/s/broken.TMAP"}));
    // The second open of A activates its window.
    EXPECT_EQ(app.MainFrame()->ChildFrames().size(), 1);
    // The failed open of broken.TMAP raises no error through the message service.
    EXPECT_TRUE(messages.errors().isEmpty());
}

// The remembered dialog folder is cleared at both ends, so no folder left by an earlier test
// decides where the first dialog starts, and this test leaves none behind.
TEST_F(AppTest, FileOpenStartsInTheSlidesFolderElseInTheFolderUsedLast) {
    lumavo::ui::rememberFileDialogFolder(QString());
    const QString a = slide("a/A.TMAP");
    const QString b = slide("b/B.TMAP");
    // A is made to fail, so after the first dialog no slide is open and the starting folder has to
    // come from the choice itself.
    opener.failing.insert(a);
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainFrame();
    // The frame is activated and waited on so that the Ctrl+O shortcut sent by keyClick reaches
    // it.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    // Returns the starting folder of the latest open dialog. When no dialog was shown, it returns
    // a readable marker instead, so the check fails with a clear value.
    const auto startedIn = [&] {
        const auto dialogs = messages.calls(ScriptedMessageService::Kind::OpenFile);
        return dialogs.empty() ? QStringLiteral("(no dialog)") : dialogs.back().file.directory;
    };

    // Nothing chosen yet and no slide: the home folder, not the working one.
    messages.answerOpenFile({a});
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(startedIn(), QDir::homePath());
    EXPECT_EQ(opener.opened, QStringList{a});
    // A did not open: no slide, so where A was chosen.
    messages.answerCancel();
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(startedIn(), env.path(QStringLiteral("slides/a")));
    // B open, however it was opened: its folder.
    ASSERT_TRUE(app.OpenDocumentFile(b));
    ASSERT_NE(frame->m_pCurrentDoc, nullptr);
    messages.answerCancel();
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(startedIn(), env.path(QStringLiteral("slides/b")));
    // Exactly one dialog for each of the three key presses.
    EXPECT_EQ(messages.calls(ScriptedMessageService::Kind::OpenFile).size(), 3u);
    EXPECT_TRUE(messages.errors().isEmpty());
    lumavo::ui::rememberFileDialogFolder(QString());
}

// Before any open, the first recent-file command shows a disabled "Recent File" placeholder and
// the second is hidden. After A then B are opened and ExitInstance returns 0, a new app lists them
// most recent first, numbered "&1" and "&2", and the third command stays hidden.
TEST_F(AppTest, RecentFilesSurviveARestartAndFailuresLeaveTheList) {
    {
        CFarrowApp app(options(&opener));
        ASSERT_TRUE(app.InitInstance({}));
        CommandRegistry* registry = app.Commands();
        // Refreshes the command texts and states before they are read.
        app.MainFrame()->UpdateAllCommands();
        EXPECT_EQ(registry->find(kFirstRecentFileCommand)->text(), QStringLiteral("Recent File"));
        EXPECT_FALSE(registry->find(kFirstRecentFileCommand)->isEnabled());
        EXPECT_FALSE(registry->find(kFirstRecentFileCommand + 1)->isVisible());
        ASSERT_TRUE(app.OpenDocumentFile(QStringLiteral("/s/A.TMAP")));
        ASSERT_TRUE(app.OpenDocumentFile(QStringLiteral("/s/B.TMAP")));
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    // Forgets the documents the fake opened for the first app before the second app starts.
    opener.documents.clear();
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({}));
    EXPECT_EQ(app.RecentFiles().entries(), (QStringList{"/s/B.TMAP", "/s/A.TMAP"}));
    CommandRegistry* registry = app.Commands();
    app.MainFrame()->UpdateAllCommands();
    EXPECT_EQ(registry->find(kFirstRecentFileCommand)->text(), QStringLiteral("&1 /s/B.TMAP"));
    EXPECT_EQ(registry->find(kFirstRecentFileCommand + 1)->text(), QStringLiteral("&2 /s/A.TMAP"));
    EXPECT_TRUE(registry->find(kFirstRecentFileCommand + 1)->isEnabled());
    EXPECT_FALSE(registry->find(kFirstRecentFileCommand + 2)->isVisible());

    // Choosing A's entry, the second command, while A cannot open removes A from the list. B's
    // entry then moves to or stays first and still opens B.
    opener.failing.insert(QStringLiteral("/s/A.TMAP"));
    ASSERT_TRUE(app.MainFrame()->OnCmdMsg(kFirstRecentFileCommand + 1));
    EXPECT_EQ(app.RecentFiles().entries(), QStringList{QStringLiteral("/s/B.TMAP")});
    ASSERT_TRUE(app.MainFrame()->OnCmdMsg(kFirstRecentFileCommand));
    EXPECT_EQ(opener.opened.last(), QStringLiteral("/s/B.TMAP"));
}

// Each dropped URL is opened as a local path in drop order, whatever its extension. Dropped files
// are not added to the main frame's file list.
TEST_F(AppTest, DroppedFilesOpenEachAsADocument) {
    CFarrowApp app(options(&opener));
    ASSERT_TRUE(app.InitInstance({}));
    dropUrls(app.MainFrame(), {QUrl::fromLocalFile(QStringLiteral("/s/A.TMAP")), QUrl::fromLocalFile(QStringLiteral("/s/b.png"))});
    EXPECT_EQ(opener.opened, (QStringList{"/s/A.TMAP", "/s/b.png"}));
    EXPECT_TRUE(app.MainFrame()->m_arrFileList.isEmpty());
}

// The second start signals the first, which shows no slide and so minimises on exactly one
// request. The second stays as it is and listens too, under a server name of its own.
TEST_F(AppTest, SecondStartMinimisesTheFirstWhileItShowsNoSlide) {
    FakeOpener secondOpener;
    CFarrowApp first(options(&opener));
    ASSERT_TRUE(first.InitInstance({}));
    int requests = 0;
    QObject::connect(first.Instance(), &SingleInstance::minimiseRequested, [&] { ++requests; });
    CFarrowApp second(options(&secondOpener));
    ASSERT_TRUE(second.InitInstance({}));
    ASSERT_TRUE(waitFor([&] { return first.MainFrame()->isMinimized(); }));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(second.MainFrame()->isMinimized());
    // Each instance answers later starts itself.
    EXPECT_TRUE(second.Instance()->IsListening());
    EXPECT_NE(second.Instance()->ServerName(), first.Instance()->ServerName());
}

// Once the first app is destroyed, a third start must still reach the second.
TEST_F(AppTest, OnceTheFirstHasEndedALaterStartReachesTheSecond) {
    FakeOpener secondOpener, thirdOpener;
    auto first = std::make_unique<CFarrowApp>(options(&opener));
    ASSERT_TRUE(first->InitInstance({}));
    CFarrowApp second(options(&secondOpener));
    ASSERT_TRUE(second.InitInstance({}));
    ASSERT_TRUE(waitFor([&] { return first->MainFrame()->isMinimized(); }));
    // Puts the second window into a plain maximised state before the first goes, so the later wait
    // shows a minimise caused by the third start.
    second.MainFrame()->showMaximized();
    first.reset();

    int requests = 0;
    QObject::connect(second.Instance(), &SingleInstance::minimiseRequested, [&] { ++requests; });
    CFarrowApp third(options(&thirdOpener));
    ASSERT_TRUE(third.InitInstance({}));
    EXPECT_TRUE(waitFor([&] { return second.MainFrame()->isMinimized(); }));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(third.MainFrame()->isMinimized());
}

TEST_F(AppTest, TheRunningInstancesAreAskedInTurnUntilOneMinimises) {
    // The first shows a slide and keeps its window; of the two after it
    // that show none, only the one that started first minimises.
    opener.frame = nullptr;
    CFarrowApp first(options(&opener));
    ASSERT_TRUE(first.InitInstance({}));
    opener.frame = first.MainFrame();
    ASSERT_TRUE(first.OpenDocumentFile(QStringLiteral("/s/A.TMAP")));
    FakeOpener secondOpener, thirdOpener, fourthOpener;
    CFarrowApp second(options(&secondOpener));
    ASSERT_TRUE(second.InitInstance({}));
    CFarrowApp third(options(&thirdOpener));
    ASSERT_TRUE(third.InitInstance({}));
    // The third start minimised the second, not the first, which shows a slide. The second is
    // restored so it is again a window that shows nothing.
    ASSERT_TRUE(waitFor([&] { return second.MainFrame()->isMinimized(); }));
    second.MainFrame()->showMaximized();
    ASSERT_TRUE(waitFor([&] { return !second.MainFrame()->isMinimized(); }));

    std::vector<int> asked(3, 0);
    const CFarrowApp* running[] = {&first, &second, &third};
    for (int i = 0; i < 3; ++i)
        QObject::connect(running[i]->Instance(), &SingleInstance::minimiseRequested, [&asked, i] { ++asked[i]; });
    std::optional<bool> ended;
    CFarrowApp fourth(options(&fourthOpener));
    ASSERT_TRUE(fourth.InitInstance({}));
    // Connected only after InitInstance returns. That works because the asking goes on in the
    // event loop, which waitFor runs.
    QObject::connect(fourth.Instance(), &SingleInstance::askingEnded, [&](bool minimised) { ended = minimised; });
    ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended);
    // Start order decides the order of asking: the first is asked and keeps its window, the second
    // is asked and minimises, and the third is never asked.
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 0}));
    EXPECT_FALSE(first.MainFrame()->isMinimized());
    EXPECT_TRUE(second.MainFrame()->isMinimized());
    EXPECT_FALSE(third.MainFrame()->isMinimized());
    EXPECT_FALSE(fourth.MainFrame()->isMinimized());
}

// A first app that shows a slide is still asked once, but keeps its window.
TEST_F(AppTest, SecondStartLeavesAWindowThatShowsASlide) {
    opener.frame = nullptr;
    CFarrowApp first(options(&opener));
    ASSERT_TRUE(first.InitInstance({}));
    opener.frame = first.MainFrame();
    ASSERT_TRUE(first.OpenDocumentFile(QStringLiteral("/s/A.TMAP")));
    EXPECT_EQ(first.MainFrame()->windowTitle(), QStringLiteral("Lumavo - [A.TMAP]"));
    int requests = 0;
    QObject::connect(first.Instance(), &SingleInstance::minimiseRequested, [&] { ++requests; });
    FakeOpener secondOpener;
    CFarrowApp second(options(&secondOpener));
    ASSERT_TRUE(second.InitInstance({}));
    ASSERT_TRUE(waitFor([&] { return requests == 1; }));
    // Lets any minimise queued by the request take effect before the window state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.MainFrame()->isMinimized());
}

// A later start given a URL opens it itself in Http mode. The running instance is still asked to
// minimise, and opens nothing.
TEST_F(AppTest, AStartWithAUrlOpensItItselfBesideARunningInstance) {
    CFarrowApp first(options(&opener));
    ASSERT_TRUE(first.InitInstance({}));
    int minimise = 0;
    QObject::connect(first.Instance(), &SingleInstance::minimiseRequested, [&] { ++minimise; });
    FakeOpener laterOpener;
    CFarrowApp later(options(&laterOpener));
    ASSERT_TRUE(later.InitInstance({QStringLiteral("http://127.0.0.1:1/A.TMAP")}));
    // The later start opens the slide itself; the first only minimises.
    EXPECT_EQ(laterOpener.remote, QStringList{QStringLiteral("http://127.0.0.1:1/A.TMAP")});
    EXPECT_EQ(opener.remote, QStringList{});
    EXPECT_TRUE(waitFor([&] { return minimise == 1; }));
    EXPECT_EQ(later.MainFrame()->m_remote.url, QStringLiteral("http://127.0.0.1:1/A.TMAP"));
    EXPECT_EQ(later.MainFrame()->m_remote.mode, RemoteOpenValues::Http);
}

// Before any instance listens, the signal has nowhere to go and returns false. Afterwards, both
// listeners' sockets are listed in start order.
TEST(SingleInstance, SignalReachesTheListener) {
    TempEnvironment env;
    const QString folder = env.path(QStringLiteral("instances"));
    SingleInstance first(folder), second(folder);
    EXPECT_FALSE(second.SignalRunningInstance());  // nobody yet
    ASSERT_TRUE(first.Listen());
    EXPECT_TRUE(second.Listen());
    EXPECT_EQ(second.RunningInstanceSockets(), (QStringList{first.ServerName(), second.ServerName()}));
    int requests = 0;
    // The handler counts each request and answers true, meaning "minimised", which askingEnded
    // then reports.
    first.SetMinimiseHandler([&] { return ++requests > 0; });
    std::optional<bool> ended;
    QObject::connect(&second, &SingleInstance::askingEnded, [&](bool minimised) { ended = minimised; });
    EXPECT_TRUE(second.SignalRunningInstance());
    ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended);
    EXPECT_EQ(requests, 1);
}

// Destroying the first instance removes its socket, so the third sees only the second, and the
// second answers.
TEST(SingleInstance, WhicheverInstanceStillRunsAnswers) {
    TempEnvironment env;
    const QString folder = env.path(QStringLiteral("instances"));
    auto first = std::make_unique<SingleInstance>(folder);
    SingleInstance second(folder), third(folder);
    ASSERT_TRUE(first->Listen());
    ASSERT_TRUE(second.Listen());
    int secondAsked = 0;
    second.SetMinimiseHandler([&] { return ++secondAsked > 0; });
    first.reset();
    EXPECT_EQ(third.RunningInstanceSockets(), QStringList{second.ServerName()});

    std::optional<bool> ended;
    QObject::connect(&third, &SingleInstance::askingEnded, [&](bool minimised) { ended = minimised; });
    EXPECT_TRUE(third.SignalRunningInstance());
    ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended);
    EXPECT_EQ(secondAsked, 1);
}

// Each case starts a row of listeners and checks which of them are asked and what the later start
// finally reports. In the first case the first keeps its window, the second minimises, the third
// is never asked, and the result is true.
TEST(SingleInstance, KeptWindowsSendTheAskingOnAndSilentOnesAreLeftAfterAWhile) {
    TempEnvironment env;
    const QString folder = env.path(QStringLiteral("instances"));
    const struct {
        const char* what;
        std::vector<int> answers;  // 1 minimises, 0 keeps its window, -1 says nothing
        std::vector<int> asked;
        bool minimised;
    } cases[] = {
        {"the first keeps, the second minimises", {0, 1, 1}, {1, 1, 0}, true},
        {"all keep", {0, 0}, {1, 1}, false},
        {"a silent one is passed over", {-1, 1}, {1, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<SingleInstance>> running;
        std::vector<std::unique_ptr<QLocalServer>> silent;
        std::vector<int> asked(c.answers.size(), 0);
        for (size_t i = 0; i < c.answers.size(); ++i) {
            // A silent entry is a plain QLocalServer in the same folder that counts the
            // connections it gets. A null is pushed into running so that index i still matches
            // answers and asked.
            if (c.answers[i] < 0) {
                // Accepts the connection and never answers.
                silent.push_back(std::make_unique<QLocalServer>());
                const QString name = QDir(folder).filePath(QStringLiteral("silent-%1").arg(i));
                QDir().mkpath(folder);
                ASSERT_TRUE(silent.back()->listen(name));
                QObject::connect(silent.back().get(), &QLocalServer::newConnection, [&asked, i] { ++asked[i]; });
                running.push_back(nullptr);
            } else {
                running.push_back(std::make_unique<SingleInstance>(folder));
                ASSERT_TRUE(running.back()->Listen());
                const bool minimises = c.answers[i] == 1;
                running.back()->SetMinimiseHandler([&asked, i, minimises] {
                    ++asked[i];
                    return minimises;
                });
            }
            // Started one after the other.
            QThread::msleep(5);
        }
        SingleInstance later(folder);
        std::optional<bool> ended;
        QObject::connect(&later, &SingleInstance::askingEnded, [&](bool minimised) { ended = minimised; });
        EXPECT_TRUE(later.SignalRunningInstance());
        // The wait allows for the request timeout plus a margin, because a silent listener is only
        // passed over once that timeout runs out.
        ASSERT_TRUE(waitFor([&] { return ended.has_value(); }, SingleInstance::kRequestTimeoutMs + 3000));
        EXPECT_EQ(*ended, c.minimised);
        EXPECT_EQ(asked, c.asked);
    }
}

// The socket file is bound but never listened on and then closed, so no process accepts on it. It
// uses the same "1-000001" form of name as instance sockets.
TEST(SingleInstance, ASocketLeftByAnInstanceThatEndedIsRemoved) {
    TempEnvironment env;
    const QString folder = env.path(QStringLiteral("instances"));
    QDir().mkpath(folder);
    // A socket whose process ended without closing it: bound, never
    // listened on, closed.
    const QString left = QDir(folder).filePath(QStringLiteral("1-000001"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(left);
    // Strictly less than the size, so the zero-initialised address keeps a terminating zero after
    // the copied path.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    // A plain file in the folder is no instance and stays.
    const QString plain = env.write(QStringLiteral("instances/notes"), "x");

    SingleInstance later(folder);
    // Only the socket file is listed; the plain file "notes" is not.
    EXPECT_EQ(later.RunningInstanceSockets(), QStringList{left});
    std::optional<bool> ended;
    QObject::connect(&later, &SingleInstance::askingEnded, [&](bool minimised) { ended = minimised; });
    // With only a dead socket, signalling returns false. askingEnded(false) has already been
    // emitted by the time it returns, which is why it is checked without a wait.
    EXPECT_FALSE(later.SignalRunningInstance());
    EXPECT_EQ(ended, std::optional<bool>(false));
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(plain));
    // After the stale socket has been removed, listening succeeds and the instance lists only
    // itself.
    EXPECT_TRUE(later.Listen());
    EXPECT_EQ(later.RunningInstanceSockets(), QStringList{later.ServerName()});
}

// Three peers each send one message that the instance must not treat as a request: "maximise" with
// a newline, 200 bytes of 'x', and "minimise" with no newline. None of them may raise
// minimiseRequested.
TEST(SingleInstance, OtherRequestsAreIgnored) {
    TempEnvironment env;
    SingleInstance instance(env.path(QStringLiteral("instances")));
    ASSERT_TRUE(instance.Listen());
    const QString name = instance.ServerName();
    int requests = 0;
    QObject::connect(&instance, &SingleInstance::minimiseRequested, [&] { ++requests; });
    for (const QByteArray& message : {QByteArray("maximise\n"), QByteArray(200, 'x'), QByteArray("minimise")}) {
        QLocalSocket peer;
        peer.connectToServer(name);
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(message);
        peer.waitForBytesWritten(1000);
        // A predicate that never holds turns waitFor into a timed run of the event loop, giving
        // the instance time to read the message before the peer aborts.
        waitFor([&] { return false; }, 100);
        peer.abort();
    }
    // A last run of the event loop catches any request that would be handled late.
    waitFor([&] { return false; }, 200);
    EXPECT_EQ(requests, 0);
}

}  // namespace
