// The document template with the real main window: opening into maximised
// child windows, the menus, several documents at once, closing (the
// loader stops before view and document go), refused slides, the current
// document, repaint requests from the loader's thread, and the program's
// start-up with "config.txt".

#include "ViewTestSupport.h"

#include "app/FarrowApp.h"
#include "app/ZoomSliderBar.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "support/TempEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace viewtest;
using lumavo::app::CChildFrame;
using lumavo::ui::MessageIcon;
namespace ids = lumavo::res::ids;

namespace {

// Records, for each view as it is destroyed, whether its document's
// loader thread was still running.
struct LoaderWatch {
    // Connects to the view's destroyed signal with the document taken now, so the check runs at
    // the view's own destruction and reads the loader state of the document that view showed.
    void Watch(CFarrowView* view)
    {
        CFarrowDoc* doc = view->GetDocument();
        QObject::connect(view, &QObject::destroyed, [this, doc] { runningAtViewEnd.push_back(doc->IsLoaderRunning()); });
    }
    // One entry per watched view, appended in the order the views are destroyed; false means the
    // document's loader had already stopped when its view went.
    std::vector<bool> runningAtViewEnd;
};

TEST(Template, OpensIntoAMaximisedChildAndSwapsTheMenus)
{
    Workspace space;
    // Before any document opens, the main frame shows its own menu; opening a slide swaps in the
    // document menu.
    EXPECT_EQ(space.frame.CurrentMenuId(), ids::menu::MainFrame);
    CFarrowView* view = space.Open(SmallSlide().path);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    EXPECT_TRUE(doc->IsLoaderRunning());
    EXPECT_EQ(space.frame.CurrentMenuId(), ids::menu::Document);
    ASSERT_EQ(space.frame.ChildFrames().size(), 1);
    CChildFrame* child = space.frame.ChildFrames().first();
    EXPECT_TRUE(child->isMaximized());
    EXPECT_EQ(child->GetView(), view);
    EXPECT_EQ(child->windowTitle(), QFileInfo(SmallSlide().path).absoluteFilePath());
    // The frame keeps the shell wrapper of the document, not the document itself, so the
    // comparison goes through ShellDocument.
    EXPECT_EQ(space.frame.m_pCurrentDoc, space.docs->ShellDocument(doc));
    EXPECT_TRUE(view->m_bViewActive);
    // The whole slide is fitted into the child's client area.
    // (Activation passes the scale through the zoom bar, in single precision.)
    EXPECT_NEAR(doc->m_dViewScale, view->FitScale(), 1e-6);
    // The view position is in level-0 pixels and spans the whole 4096 x 3072 slide when fitted.
    EXPECT_EQ(doc->m_rcViewPos, CRect(0, 0, 4096, 3072));
    EXPECT_TRUE(space.messages.calls().empty());

    // Installed before the close command so the view's destroyed signal is caught.
    LoaderWatch watch;
    watch.Watch(view);
    space.frame.OnCmdMsg(ids::cmd::FileClose);
    // Closing finishes through the event loop; WaitFor keeps delivering events until the child
    // frame is gone, so the checks below see the finished state.
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
    // A single false: the loader had stopped before the view was destroyed.
    EXPECT_EQ(watch.runningAtViewEnd, std::vector<bool>{false});
    EXPECT_EQ(space.docs->DocumentCount(), 0);
    EXPECT_EQ(space.frame.CurrentMenuId(), ids::menu::MainFrame);
    EXPECT_EQ(space.frame.m_pCurrentDoc, nullptr);
    // The status panes are cleared and the zoom bar is let go.
    EXPECT_EQ(space.frame.m_wndStatusBar->GetPaneText(1), QString());
    EXPECT_EQ(space.frame.m_wndZoomBar->BoundView(), nullptr);
}

TEST(Template, SeveralDocumentsOpenAndCloseEachLoaderFirst)
{
    Workspace space;
    LoaderWatch watch;
    // A plain 640 x 480 picture, a second document of another kind beside the slide.
    const QString picture = SamplePicture(640, 480);
    CFarrowView* first = space.Open(SmallSlide().path);
    CFarrowView* second = space.Open(picture);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The same slide again only activates its window.
    EXPECT_EQ(space.Open(SmallSlide().path), first);
    EXPECT_EQ(space.docs->DocumentCount(), 2);
    ASSERT_EQ(space.frame.ChildFrames().size(), 2);
    // Reopening the first path made its window active again, so its document is the current one.
    EXPECT_EQ(space.frame.ActiveChildFrame()->GetView(), first);
    EXPECT_TRUE(first->m_bViewActive);
    EXPECT_FALSE(second->m_bViewActive);
    EXPECT_EQ(space.frame.m_pCurrentDoc, space.docs->ShellDocument(first->GetDocument()));
    // Side by side: both windows share the workspace.
    for (CChildFrame* child : space.frame.ChildFrames())
        EXPECT_FALSE(child->isMaximized());

    // A third, another slide file with the same contents.
    const QString copy = TempPath(QStringLiteral("COPY"));
    // A second folder with copies of every SMALL.* file: the path differs though the bytes match,
    // so the template opens a third document rather than activating the first.
    QDir().mkpath(copy);
    for (const QString& name : QDir(QFileInfo(SmallSlide().path).path()).entryList({QStringLiteral("SMALL.*")}))
        QFile::copy(QFileInfo(SmallSlide().path).path() + "/" + name, copy + "/" + name);
    CFarrowView* third = space.Open(copy + QStringLiteral("/SMALL.TMAP"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(space.docs->DocumentCount(), 3);
    EXPECT_TRUE(third->GetDocument()->IsLoaderRunning());

    for (CFarrowView* v : {first, second, third})
        watch.Watch(v);
    // QPointer turns null if the third view is deleted, which the check after the close relies on.
    QPointer<CFarrowView> alive(third);
    // Closing one leaves the others open.
    space.frame.m_wndMdiClient->setActiveSubWindow(space.frame.ChildFrames()[1]);
    // FileClose acts on the active window, made the picture's (child index 1) just above.
    space.frame.OnCmdMsg(ids::cmd::FileClose);
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().size() == 2; }));
    EXPECT_EQ(space.docs->DocumentCount(), 2);
    EXPECT_EQ(space.frame.CurrentMenuId(), ids::menu::Document);
    EXPECT_TRUE(alive);

    // Closing the main window closes the rest.
    EXPECT_TRUE(space.frame.close());
    // Closing the main window takes every open document with it; the wait ends when no child frame
    // is left.
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
    EXPECT_EQ(space.docs->DocumentCount(), 0);
    // Three entries, one per watched view, all false whatever order the views went in.
    EXPECT_EQ(watch.runningAtViewEnd, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(space.frame.CurrentMenuId(), ids::menu::MainFrame);
}

TEST(Template, MarksAreKeptBesideTheSlideAcrossCloseAndReopen)
{
    // A slide of its own, so no other test's marks are read with it.
    const QString folder = TempPath(QStringLiteral("MARKED"));
    QDir().mkpath(folder);
    for (const QString& name : QDir(QFileInfo(SmallSlide().path).path()).entryList({QStringLiteral("SMALL.*")}))
        QFile::copy(QFileInfo(SmallSlide().path).path() + "/" + name, folder + "/" + name);
    const QString slide = folder + QStringLiteral("/SMALL.TMAP");
    // In level-0 pixels of the slide.
    const CRect where(1000, 700, 1800, 1300);
    {
        // This workspace lives only in its block, so its documents are gone before the mark file
        // is looked for.
        Workspace space;
        CFarrowView* view = space.Open(slide);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(AnnotationsOf(*view->GetDocument()).m_listMarks.empty());
        auto* mark = new CDrawRect(where);
        mark->m_strLabel = "tumour margin";
        view->GetDocument()->AddMark(mark);
        space.frame.OnCmdMsg(ids::cmd::FileClose);
        ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
    }
    // Written beside the slide when its document went.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/SMALL/SMALLMarkInfo.txt")));
    // A fresh workspace on the same path must read the mark back from the file written beside the
    // slide.
    Workspace space;
    CFarrowView* view = space.Open(slide);
    ASSERT_NE(view, nullptr);
    const auto& marks = AnnotationsOf(*view->GetDocument()).m_listMarks;
    ASSERT_EQ(marks.size(), 1u);
    // dynamic_cast checks that the mark comes back as a rectangle, not only as some drawing
    // object.
    const auto* back = dynamic_cast<const CDrawRect*>(marks.front());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_rcMark, where);
    EXPECT_EQ(back->m_strLabel, "tumour margin");
}

TEST(Template, EveryDocumentOwnsAnAnnotationPartOfItsOwn)
{
    // Slides of their own, so no other test reads the comments written here.
    QStringList slides;
    for (const QString& name : {QStringLiteral("PARTA"), QStringLiteral("PARTB")}) {
        const QString folder = TempPath(name);
        QDir().mkpath(folder);
        for (const QString& file : QDir(QFileInfo(SmallSlide().path).path()).entryList({QStringLiteral("SMALL.*")}))
            QFile::copy(QFileInfo(SmallSlide().path).path() + "/" + file, folder + "/" + file);
        slides << folder + QStringLiteral("/SMALL.TMAP");
    }
    Workspace space;
    CFarrowView* first = space.Open(slides[0]);
    CFarrowView* second = space.Open(slides[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CFarrowDoc* a = first->GetDocument();
    CFarrowDoc* b = second->GetDocument();
    ASSERT_NE(a, b);
    // The parts are compared by address: distinct objects, each linked back from its own document.
    CDocumentAnnotations& partA = AnnotationsOf(*a);
    CDocumentAnnotations& partB = AnnotationsOf(*b);
    EXPECT_NE(&partA, &partB);
    EXPECT_EQ(a->GetAnnotationLink(), &partA);
    EXPECT_EQ(b->GetAnnotationLink(), &partB);
    // Each has its own navigation overlay and comment.
    ASSERT_NE(partA.m_pNavFrame, nullptr);
    ASSERT_NE(partB.m_pNavFrame, nullptr);
    EXPECT_NE(partA.m_pNavFrame, partB.m_pNavFrame);
    // Writing to one part must leave the other's comment empty.
    partA.m_strComment = "only the first";
    EXPECT_EQ(partB.m_strComment, "");
    EXPECT_TRUE(space.frame.close());
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

TEST(Template, ActivatingAnotherWindowMakesItsDocumentCurrent)
{
    Workspace space;
    CFarrowView* first = space.Open(SmallSlide().path);
    CFarrowView* second = space.Open(SamplePicture(640, 480));
    ASSERT_NE(second, nullptr);
    // Index 1 is the second window opened, the picture's.
    QMdiSubWindow* secondFrame = space.frame.ChildFrames()[1];
    space.frame.m_wndMdiClient->setActiveSubWindow(secondFrame);
    EXPECT_TRUE(second->m_bViewActive);
    EXPECT_FALSE(first->m_bViewActive);
    EXPECT_EQ(space.frame.m_pCurrentDoc, space.docs->ShellDocument(second->GetDocument()));
    // BoundView returns the zoom interface, so the view pointer is converted to it before the
    // pointers are compared.
    EXPECT_EQ(space.frame.m_wndZoomBar->BoundView(), static_cast<lumavo::view::IZoomTarget*>(second));
}

// One file the program refuses: a function that builds or names the file when the case runs, and
// the message, icon and log text it must produce.
struct Refusal {
    const char* name;
    // A plain function pointer; lambdas without captures convert to it, as in the cases below.
    QString (*path)();
    const char* message;
    MessageIcon icon;
    const char* logged;  // what the log line says after the file's path
};

class RefusedTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedTest, ARefusedSlideShowsItsMessageAndOpensNothing)
{
    const Refusal c = GetParam();
    Workspace space;
    // One document is already open, so the refusal can be shown to leave it, its window and the
    // current document untouched.
    CFarrowView* open = space.Open(SmallSlide().path);
    ASSERT_NE(open, nullptr);
    lumavo::app::IShellDocument* current = space.frame.m_pCurrentDoc;

    // Gathers the log lines written while it lives, from here to the end of the test.
    testsupport::LogCapture log;
    EXPECT_EQ(space.Open(c.path()), nullptr);
    // The log says why, naming the file; the message stays the same.
    const std::vector<std::string> lines = log.LinesWith("cannot open a slide: ");
    ASSERT_EQ(lines.size(), 1u);
    // The line must hold the path, a colon, a space and the reason; for a case whose reason is
    // empty only the path and ": " are looked for.
    EXPECT_NE(lines[0].find(c.path().toStdString() + ": " + c.logged), std::string::npos) << lines[0];
    // Exactly one message box, offering only an Ok button.
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QString::fromLatin1(c.message));
    EXPECT_EQ(space.messages.calls()[0].icon, c.icon);
    EXPECT_EQ(space.messages.calls()[0].buttons, lumavo::ui::MessageButtons::Ok);
    EXPECT_EQ(space.docs->DocumentCount(), 1);
    EXPECT_EQ(space.frame.ChildFrames().size(), 1);
    EXPECT_EQ(space.frame.m_pCurrentDoc, current);
}

// The last argument names each instance after Refusal::name, so failures read as BrokenIndex,
// MissingFile or NotAPicture; the missing file's TempPath is never created.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedTest,
    ::testing::Values(
        Refusal{"BrokenIndex", &BrokenSlide, "ERROR: File Data Error", MessageIcon::Stop,
                "shorter than an index header (50 bytes)"},
        Refusal{"MissingFile", [] { return TempPath(QStringLiteral("MISSING.TMAP")); }, "Failed to open document.",
                MessageIcon::Exclamation, "cannot be read"},
        Refusal{"NotAPicture",
                [] {
                    // Text under a .PNG name; if the file cannot be written the path is returned
                    // all the same.
                    const QString path = TempPath(QStringLiteral("NOT_A_PICTURE.PNG"));
                    QFile f(path);
                    if (f.open(QIODevice::WriteOnly))
                        f.write("no picture in here");
                    return path;
                },
                "ERROR: File Data Error", MessageIcon::Stop, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Template, RepaintRequestsFromAnotherThreadArriveOnTheGuiThread)
{
    Workspace space;
    CFarrowView* view = space.Open(SamplePicture(640, 480));
    ASSERT_NE(view, nullptr);
    // Waits for the first paint, so the paints counted below come only from the requests made in
    // the thread.
    ASSERT_TRUE(WaitFor([&] { return view->LastPaintPath() != CFarrowView::PaintPath::None; }));

    // Counts paint events reaching the view and records the thread that delivered them; returning
    // false lets each paint go on to the view.
    struct Counter : QObject {
        std::atomic<int> paints{0};
        Qt::HANDLE paintThread = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                ++paints;
                paintThread = QThread::currentThreadId();
            }
            return false;
        }
    } counter;
    view->installEventFilter(&counter);
    // Fifty requests for one area, then one for the whole view, all from a thread other than the
    // GUI thread.
    std::thread loader([view] {
        for (int i = 0; i < 50; ++i)
            view->RequestRepaint(CRect(10, 10, 60, 60));
        view->RequestRepaintAll();
    });
    loader.join();
    // Zero after the join: the GUI thread has not run its event loop since, so the requests can
    // only have been queued.
    EXPECT_EQ(counter.paints.load(), 0);  // only posted so far
    ASSERT_TRUE(WaitFor([&] { return counter.paints.load() > 0; }));
    // The paints ran on the test's own thread, the one running the event loop.
    EXPECT_EQ(counter.paintThread, QThread::currentThreadId());
    // The filter is removed before the local counter goes out of scope.
    view->removeEventFilter(&counter);
}

TEST(Template, ARemoteNameThatIsNoSlideOpensNothing)
{
    Workspace space;
    // A remote name ending in .jpg that is no slide: the open fails and one Stop message is shown.
    EXPECT_FALSE(space.docs->OpenRemoteUrl(QStringLiteral("http://127.0.0.1/picture.jpg")));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("ERROR: File Data Error"));
    EXPECT_EQ(space.messages.calls()[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(space.frame.ChildFrames().isEmpty());
    EXPECT_EQ(space.docs->DocumentCount(), 0);
}

// ---- The program's start-up ---------------------------------------------------------------

TEST(Program, ReopensTheLastSlideOfConfigAndRecordsItWhenClosed)
{
    TempEnvironment env;
    lumavo::ui::ScriptedMessageService messages;
    lumavo::ui::ScopedMessageService useMessages(messages);
    const QString slide = SmallSlide().path;
    // Lines of key=value ending in a semicolon, with CRLF endings and a line holding only a space.
    env.write(QStringLiteral("xdg_config_home/Lumavo/Lumavo/config.txt"),
              ("path=" + slide + "; \r\nuser=Alice;\r\n \r\n").toUtf8());

    CSlideDocTemplate docs;
    lumavo::app::CFarrowApp::Options options;
    options.instanceFolder = env.path(QStringLiteral("instance"));
    // The application opens documents through this template, which the test then reads back.
    options.opener = &docs;
    {
        // The application lives only in this block, so whatever it writes on exit is on disk
        // before the config is read below.
        lumavo::app::CFarrowApp app(options);
        docs.SetApplication(&app);
        // Start-up with no arguments reopens the path named in the config, giving one document.
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_EQ(docs.DocumentCount(), 1);
        CFarrowDoc* doc = docs.Document(0);
        // The user value is read from the same config.
        EXPECT_EQ(doc->m_strUser, "Alice");
        EXPECT_EQ(QString::fromStdString(doc->m_strSlidePath), slide);
        lumavo::app::CMainFrame* frame = app.MainFrame();
        ASSERT_TRUE(WaitFor([&] { return frame->isMaximized() && frame->ActiveChildFrame()->isMaximized(); }));
        EXPECT_TRUE(frame->ActiveChildFrame()->isMaximized());
        // Fitted to the child's final size, though it was opened before the
        // window showed.
        CFarrowView* view = docs.View(0);
        // The document was fitted before the window showed; its scale must settle at the fit of
        // the final, maximised child.
        EXPECT_TRUE(WaitFor([&] { return std::fabs(doc->m_dViewScale - view->FitScale()) < 1e-6; }))
            << doc->m_dViewScale << " " << view->FitScale();

        // The config is overwritten with another path before closing, so finding the slide's path
        // afterwards shows the close wrote it back.
        env.write(QStringLiteral("xdg_config_home/Lumavo/Lumavo/config.txt"), "path=/elsewhere/B.TMAP; \r\n \r\n");
        frame->close();
        ASSERT_TRUE(WaitFor([&] { return docs.DocumentCount() == 0; }));
        app.ExitInstance();
    }
    // Read from the folder the environment uses for configuration, which holds the file written
    // above.
    const QString config = QString::fromUtf8(TempEnvironment::read(env.configFolder() + "/config.txt"));
    // The path is written back in the form it was read in, followed by a semicolon, a space and
    // CRLF.
    EXPECT_TRUE(config.contains("path=" + slide + "; \r\n")) << config.toStdString();
    // Neither start-up nor closing showed a message box.
    EXPECT_TRUE(messages.calls().empty());
}

}  // namespace
