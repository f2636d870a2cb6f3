// Remote slides through the document template, against the nginx and FTP
// servers on 127.0.0.1 that the network tests' fixture starts: the slide
// opens into a child window and paints the pixels of the served slide; a
// missing slide shows the remote-open failure and opens nothing; a server
// that fails block after block is said so in the message pane.

#include "ExportWindowSteps.h"

#include "HostileSlideServer.h"
#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "SilentBlockServer.h"
#include "app/RemoteOpenDlg.h"
#include "app/UploadDlg.h"
#include "app/ViewExport.h"
#include "app/SmallControls.h"
#include "app/ZoomSliderBar.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "net/ParallelRangeReader.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "res/ui/QtMessageService.h"
#include "slide/SampleSlide.h"
#include "support/TempEnvironment.h"
#include "view/MarkDialogs.h"
#include "view/PictureExport.h"
#include "view/ViewGlobals.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QStandardPaths>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace viewtest;
using lumavo::ui::DialogBuilder;
using lumavo::ui::MessageIcon;

namespace {

namespace fs = std::filesystem;

// The small fixture slide, copied into both servers' folders.
class Served {
public:
    Served() : m_folder("view-" + std::to_string(::getpid()))
    {
        const NetServers& servers = NetServers::Get();
        const fs::path source = fs::path(SmallSlide().path.toStdString()).parent_path();
        for (const char* root : {"www", "ftp"}) {
            const fs::path target = fs::path(servers.root) / root / m_folder;
            fs::create_directories(target);
            for (const auto& e : fs::directory_iterator(source))
                if (e.path().filename().string().rfind("SMALL.", 0) == 0)
                    fs::copy_file(e.path(), target / e.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    ~Served()
    {
        std::error_code ec;
        for (const char* root : {"www", "ftp"})
            fs::remove_all(fs::path(NetServers::Get().root) / root / m_folder, ec);
    }
    QString HttpUrl(const char* name = "SMALL.TMAP") const
    {
        return QString::fromStdString(NetServers::Get().HttpUrl("/" + m_folder + "/" + name));
    }
    QString FtpUrl() const
    {
        const NetServers& s = NetServers::Get();
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4/SMALL.TMAP")
            .arg(QString::fromStdString(s.ftpUser), QString::fromStdString(s.ftpPassword))
            .arg(s.ftpPort)
            .arg(QString::fromStdString(m_folder));
    }
    QString FtpListed() const
    {
        return QStringLiteral("ftp://127.0.0.1:%1/%2/SMALL.TMAP")
            .arg(NetServers::Get().ftpPort)
            .arg(QString::fromStdString(m_folder));
    }

    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The view shows the served slide's pixels at half its scale.
void ExpectToPaintTheServedSlide(CFarrowView* view)
{
    view->SetZoom(0.5, true);
    ASSERT_TRUE(LoadVisibleTiles(*view->GetDocument(), *view));
    const QImage painted = view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), CFarrowView::PaintPath::Sharp);
    EXPECT_LE(CompareWithPattern(painted, *view, 1).mean, kPatternTolerance);
}

class RemoteTest : public ::testing::Test {
protected:
    void TearDown() override { DestroyStitchStatusDialog(); }

    void OpensAndPaints(const QString& url, const QString& listed)
    {
        CFarrowView* view = nullptr;
        ASSERT_TRUE(space.docs->OpenRemoteUrl(url));
        ASSERT_EQ(space.docs->DocumentCount(), 1);
        view = space.docs->View(0);
        CFarrowDoc* doc = view->GetDocument();
        EXPECT_EQ(doc->m_nOpenMode, CFarrowDoc::kRemoteTmap);
        EXPECT_TRUE(space.messages.calls().empty());
        ASSERT_EQ(space.frame.ChildFrames().size(), 1);
        EXPECT_TRUE(space.frame.ChildFrames().first()->isMaximized());
        EXPECT_EQ(space.frame.m_arrFileList, QStringList{listed});
        EXPECT_NEAR(doc->m_dViewScale, view->FitScale(), 1e-6);

        ExpectToPaintTheServedSlide(view);

        // Closing stops the loader, which may be reading from the server.
        space.docs->CloseAllDocuments();
        ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
        EXPECT_EQ(space.docs->DocumentCount(), 0);
    }

    // Local copies of the index go below this test's own cache.
    TempEnvironment env;
    Served served;
    Workspace space;
};

TEST_F(RemoteTest, AnHttpSlideOpensAndPaintsTheServedPixels)
{
    OpensAndPaints(served.HttpUrl(), served.HttpUrl());
}

TEST_F(RemoteTest, AnFtpSlideOpensAndIsListedWithoutItsLogin)
{
    OpensAndPaints(served.FtpUrl(), served.FtpListed());
    EXPECT_FALSE(space.frame.m_arrFileList.join(QString()).contains(QString::fromStdString(NetServers::Get().ftpPassword)));
}

TEST_F(RemoteTest, ARemoteSlidesFileDialogsStartInTheFolderUsedLastNotInItsCache)
{
    QTemporaryDir used;
    lumavo::ui::rememberFileDialogFolder(used.path() + QStringLiteral("/picked.png"));
    for (const QString& url : {served.HttpUrl(), served.FtpUrl()}) {
        SCOPED_TRACE(url.toStdString());
        ASSERT_TRUE(space.docs->OpenRemoteUrl(url));
        ASSERT_EQ(space.docs->DocumentCount(), 1);
        CFarrowDoc* doc = space.docs->Document(0);
        ASSERT_FALSE(doc->m_strLocalCopy.empty());
        for (int command : {lumavo::res::ids::cmd::Snapshot, lumavo::res::ids::cmd::SaveMarkInfoAs,
                            lumavo::res::ids::cmd::LoadMarkInfoFrom}) {
            const size_t before = space.messages.calls().size();
            space.messages.answerCancel();
            space.frame.OnCmdMsg(command);
            ASSERT_EQ(space.messages.calls().size(), before + 1) << command;
            EXPECT_EQ(space.messages.calls().back().file.directory, used.path()) << command;
        }
        space.docs->CloseAllDocuments();
        ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
        space.frame.m_strLastHttpUrl.clear();
    }
    EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
    lumavo::ui::rememberFileDialogFolder(QString());
}

TEST_F(RemoteTest, AMissingSlideShowsTheFailureAndOpensNothing)
{
    EXPECT_FALSE(space.docs->OpenRemoteUrl(served.HttpUrl("MISSING.TMAP")));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("Failed to open the remote file"));
    EXPECT_EQ(space.messages.calls()[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(space.frame.ChildFrames().isEmpty());
    EXPECT_EQ(space.docs->DocumentCount(), 0);
    EXPECT_TRUE(space.frame.m_arrFileList.isEmpty());
}

// A server that takes the request and never answers: without a cancel the
// open would wait 30 s (three attempts of 10 s).
ScriptedPeer::Script Stalling()
{
    return [](PeerConn& c) {
        c.ReadRequest();
        c.Stall(30000);
    };
}

TEST_F(RemoteTest, AStalledOpenEndsAtTheNotesCancelWithoutAFailure)
{
    ScriptedPeer peer(Stalling());
    const QString url = QString::fromStdString(peer.Url("/slides/S.TMAP"));
    space.messages.cancelProgressAfter(5);
    const auto start = NowMs();
    EXPECT_FALSE(space.docs->OpenRemoteUrl(url));
    EXPECT_LT(NowMs() - start, 2000);
    EXPECT_EQ(space.messages.progressTexts(), QStringList{QStringLiteral("Opening ") + url});
    EXPECT_EQ(space.messages.openProgressNotes(), 0);
    EXPECT_TRUE(space.messages.calls().empty());  // a cancel is not reported
    EXPECT_TRUE(space.frame.ChildFrames().isEmpty());
    EXPECT_EQ(space.docs->DocumentCount(), 0);
    EXPECT_TRUE(space.frame.m_arrFileList.isEmpty());
}

TEST_F(RemoteTest, TheProgressDialogsCancelButtonEndsAStalledOpen)
{
    // The real dialog of the message service, clicked with the mouse.
    lumavo::ui::QtMessageService qt;
    qt.setUseNativeDialogs(false);
    lumavo::ui::ScopedMessageService useQt(qt);
    space.frame.show();
    ScriptedPeer peer(Stalling());
    const QString url = QString::fromStdString(peer.Url("/slides/S.TMAP"));

    int ticks = 0;  // events of the GUI thread while the open waits
    QString shownText;
    bool modal = false;
    QStringList failures;
    std::int64_t clicked = -1;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ++ticks;
        QWidget* top = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            failures << box->text();  // nothing may be reported; never wait on it
            box->reject();
            return;
        }
        auto* dialog = qobject_cast<QProgressDialog*>(top);
        if (!dialog || !dialog->isVisible() || ticks < 10 || clicked >= 0)
            return;
        shownText = dialog->labelText();
        modal = dialog->windowModality() == Qt::ApplicationModal;
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        clicked = NowMs();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watcher.start();
    EXPECT_FALSE(space.docs->OpenRemoteUrl(url));
    const auto ended = NowMs();
    watcher.stop();
    ASSERT_GE(clicked, 0) << "the progress dialog never showed";
    EXPECT_LT(ended - clicked, 1000);
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(shownText, QStringLiteral("Opening ") + url);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the note went with the open
    EXPECT_EQ(space.docs->DocumentCount(), 0);
    EXPECT_TRUE(space.frame.ChildFrames().isEmpty());
}

TEST_F(RemoteTest, AShortSlideNameAtTheFtpRootOpens)
{
    // "Q7.TMAP" and its data files at the top of the FTP server's folder: a
    // path of 7 characters, which a URL of its own still names.
    const NetServers& servers = NetServers::Get();
    const fs::path source = fs::path(SmallSlide().path.toStdString()).parent_path();
    const fs::path root = fs::path(servers.root) / "ftp";
    std::vector<fs::path> placed;
    for (const auto& e : fs::directory_iterator(source)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("SMALL.", 0) != 0)
            continue;
        placed.push_back(root / ("Q7." + name.substr(6)));
        fs::copy_file(e.path(), placed.back(), fs::copy_options::overwrite_existing);
    }
    const QString url = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/Q7.TMAP")
                            .arg(QString::fromStdString(servers.ftpUser), QString::fromStdString(servers.ftpPassword))
                            .arg(servers.ftpPort);
    OpensAndPaints(url, QStringLiteral("ftp://127.0.0.1:%1/Q7.TMAP").arg(servers.ftpPort));
    for (const fs::path& p : placed)
        fs::remove(p);

    // Names that name no slide are still refused before anything is fetched.
    for (const char* path : {"Q7.JPG", "TMAP", "Q7.TMAPX"}) {
        space.messages.reset();
        EXPECT_FALSE(space.docs->OpenRemoteUrl(QStringLiteral("ftp://127.0.0.1:%1/%2").arg(servers.ftpPort).arg(path)))
            << path;
        ASSERT_EQ(space.messages.calls().size(), 1u) << path;
        EXPECT_EQ(space.messages.calls()[0].text, QStringLiteral("ERROR: File Data Error")) << path;
        EXPECT_TRUE(space.messages.progressTexts().isEmpty()) << path;  // nothing was fetched
    }
}

// The mark transfer commands of an HTTP slide: the upload asks for its FTP
// server in the upload dialog and stores the file there; the download
// fetches the file from the web server beside the slide and adds its marks.
// "Open Remote File..." answered through the dialog's real widgets.
class RemoteDialogTest : public RemoteTest {
protected:
    using Answer = std::function<void(CRemoteOpenDlg&)>;
    // Runs the command with answer filling the dialog, then clicking OK;
    // what was opened shows in the template's documents.
    void OpenThroughDialog(const Answer& answer)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CRemoteOpenDlg*>(QApplication::activeModalWidget());
            seen = dialog != nullptr;
            if (!dialog) {
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
                return;
            }
            answer(*dialog);
            QTest::mouseClick(DialogBuilder::findControl(dialog, 1), Qt::LeftButton);
        });
        EXPECT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::OpenRemoteFile));
        EXPECT_TRUE(seen);
    }
    static QLineEdit* Edit(CRemoteOpenDlg& d, int id) { return DialogBuilder::control<QLineEdit>(&d, id); }
    static void Type(CRemoteOpenDlg& d, int id, const QString& text)
    {
        Edit(d, id)->clear();
        QTest::keyClicks(Edit(d, id), text);
    }
    static void Choose(CRemoteOpenDlg& d, int way) { QTest::mouseClick(DialogBuilder::findControl(&d, way), Qt::LeftButton); }
    void AnswerFtp(CRemoteOpenDlg& d, int port, const std::string& password)
    {
        const NetServers& s = NetServers::Get();
        Choose(d, lumavo::res::ids::ctl::FtpWay);
        Type(d, lumavo::res::ids::ctl::ServerHost, "127.0.0.1");
        Type(d, lumavo::res::ids::ctl::ServerPort, QString::number(port));
        Type(d, lumavo::res::ids::ctl::ServerUser, QString::fromStdString(s.ftpUser));
        Type(d, lumavo::res::ids::ctl::ServerPassword, QString::fromStdString(password));
        Type(d, lumavo::res::ids::ctl::FtpPath, QString::fromStdString(served.Folder()) + "/SMALL.TMAP");
    }
    // The slide at url opens through the dialog's web way without a
    // message, is listed by url and paints the served pixels.
    void OpensThroughTheWebWay(const QString& url)
    {
        OpenThroughDialog([&](CRemoteOpenDlg& d) {
            Choose(d, lumavo::res::ids::ctl::HttpWay);
            Type(d, lumavo::res::ids::ctl::RemoteUrl, url);
        });
        EXPECT_TRUE(space.messages.calls().empty()) << space.messages.errors().join("; ").toStdString();
        PaintsTheServedSlide();
        EXPECT_EQ(space.frame.m_arrFileList, QStringList{url});
        CloseAll();
    }
    // The slide opened last paints the served pixels.
    void PaintsTheServedSlide()
    {
        ASSERT_EQ(space.docs->DocumentCount(), 1);
        CFarrowView* view = space.docs->View(0);
        CFarrowDoc* doc = view->GetDocument();
        EXPECT_EQ(doc->m_nOpenMode, CFarrowDoc::kRemoteTmap);
        view->SetZoom(0.5, true);
        ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
        const QImage painted = view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), CFarrowView::PaintPath::Sharp);
        EXPECT_LE(CompareWithPattern(painted, *view, 1).mean, kPatternTolerance);
    }
    void CloseAll()
    {
        space.docs->CloseAllDocuments();
        ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
    }
};

TEST_F(RemoteDialogTest, AnHttpSlideOpensFromTheDialogAndTheNextDialogStartsThere)
{
    ASSERT_TRUE(space.frame.IsCommandEnabled(lumavo::res::ids::cmd::OpenRemoteFile));
    OpenThroughDialog([&](CRemoteOpenDlg& d) {
        Choose(d, lumavo::res::ids::ctl::HttpWay);
        Type(d, lumavo::res::ids::ctl::RemoteUrl, served.HttpUrl());
    });
    EXPECT_TRUE(space.messages.calls().empty());
    PaintsTheServedSlide();
    EXPECT_EQ(space.frame.m_arrFileList, QStringList{served.HttpUrl()});

    // Change RB of a remote slide changes nothing and says so.
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::ToolsChangeRB));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, "Fail to change RB.");
    EXPECT_EQ(space.docs->DocumentCount(), 1);
    CloseAll();

    bool httpWay = false;
    QString url;
    space.messages.reset();
    OpenThroughDialog([&](CRemoteOpenDlg& d) {
        httpWay = d.m_bHttpWay;
        url = Edit(d, lumavo::res::ids::ctl::RemoteUrl)->text();
        // Nothing named: the name rule refuses it.
        Edit(d, lumavo::res::ids::ctl::RemoteUrl)->clear();
    });
    EXPECT_TRUE(httpWay);
    EXPECT_EQ(url, served.HttpUrl());
    EXPECT_EQ(space.docs->DocumentCount(), 0);
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, "ERROR: File Data Error");
}

TEST_F(RemoteDialogTest, AnFtpSlideOpensFromTheDialogAndItsPasswordStaysInMemory)
{
    const NetServers& s = NetServers::Get();
    OpenThroughDialog([&](CRemoteOpenDlg& d) { AnswerFtp(d, s.ftpPort, s.ftpPassword); });
    EXPECT_TRUE(space.messages.calls().empty());
    PaintsTheServedSlide();
    EXPECT_EQ(space.frame.m_arrFileList, QStringList{served.FtpListed()});
    EXPECT_EQ(space.frame.m_remote.password.toStdString(), s.ftpPassword);
    QSettings profile;
    profile.sync();
    for (const QString& key : profile.allKeys())
        EXPECT_NE(profile.value(key).toString().toStdString(), s.ftpPassword) << key.toStdString();
    QFile file(profile.fileName());
    if (file.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(s.ftpPassword)));
    }
    CloseAll();

    // The next dialog shows the FTP values given, password included.
    QString host, password;
    bool ftpWay = false;
    OpenThroughDialog([&](CRemoteOpenDlg& d) {
        ftpWay = d.m_bFtpWay;
        host = Edit(d, lumavo::res::ids::ctl::ServerHost)->text();
        password = Edit(d, lumavo::res::ids::ctl::ServerPassword)->text();
        Type(d, lumavo::res::ids::ctl::FtpPath, "x.jpg");
    });
    EXPECT_EQ(space.docs->DocumentCount(), 0);
    EXPECT_TRUE(ftpWay);
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(password.toStdString(), s.ftpPassword);
}

struct BadRemote {
    const char* name;
    std::function<void(CRemoteOpenDlg&)> answer;
    const char* message;
};

TEST_F(RemoteDialogTest, BadAddressesGiveTheFailureAndLeaveNoWindow)
{
    const NetServers& s = NetServers::Get();
    const BadRemote cases[] = {
        {"missing http slide",
         [this](CRemoteOpenDlg& d) {
             Choose(d, lumavo::res::ids::ctl::HttpWay);
             Type(d, lumavo::res::ids::ctl::RemoteUrl, served.HttpUrl("MISSING.TMAP"));
         },
         "Failed to open the remote file"},
        {"wrong ftp password",
         [this, &s](CRemoteOpenDlg& d) { AnswerFtp(d, s.ftpPort, "not-" + s.ftpPassword); },
         "Failed to open the remote file"},
        {"nothing listening", [this](CRemoteOpenDlg& d) { AnswerFtp(d, 1, "x"); },
         "Failed to open the remote file"},
        {"not a slide name",
         [](CRemoteOpenDlg& d) {
             Choose(d, lumavo::res::ids::ctl::HttpWay);
             Type(d, lumavo::res::ids::ctl::RemoteUrl, "http://127.0.0.1/picture.jpg");
         },
         "ERROR: File Data Error"},
    };
    for (const BadRemote& c : cases) {
        SCOPED_TRACE(c.name);
        space.messages.reset();
        OpenThroughDialog(c.answer);
        ASSERT_EQ(space.messages.calls().size(), 1u);
        EXPECT_EQ(space.messages.calls()[0].text, c.message);
        EXPECT_EQ(space.messages.calls()[0].icon, MessageIcon::Stop);
        EXPECT_TRUE(space.frame.ChildFrames().isEmpty());
        EXPECT_EQ(space.docs->DocumentCount(), 0);
        EXPECT_TRUE(space.frame.m_arrFileList.isEmpty());
    }
}

// An address the clients cannot use is refused at once with its reason,
// from the dialog and from the command line, never naming the password,
// and nothing is asked of any server.
TEST_F(RemoteDialogTest, AnAddressTheClientsCannotUseIsRefusedWithItsReason)
{
    ScriptedPeer peer([](PeerConn& c) { c.ReadRequest(); });
    const QString port = QString::number(peer.Port());
    const QString login = QStringLiteral("http://user:secret@127.0.0.1:%1/d/S.TMAP").arg(port);
    const QString loginSaid = QStringLiteral("Cannot open http://127.0.0.1:%1/d/S.TMAP: a web address cannot carry a "
                                             "user name or password.")
                                  .arg(port);
    const struct {
        const char* name;
        std::function<bool()> open;
        QString message;
    } cases[] = {
        // A slide's data files are named from its path, which a query or a
        // fragment would end in.
        {"dialog, a query in the url",
         [&] {
             OpenThroughDialog([&](CRemoteOpenDlg& d) {
                 Choose(d, lumavo::res::ids::ctl::HttpWay);
                 Type(d, lumavo::res::ids::ctl::RemoteUrl,
                      QStringLiteral("http://127.0.0.1:%1/d/S.TMAP?session=7").arg(port));
             });
             return space.docs->DocumentCount() > 0;
         },
         QStringLiteral("Cannot open http://127.0.0.1:%1/d/S.TMAP?session=7: a slide's web address cannot carry a "
                        "query (\"?\"): its data files are named from its path.")
             .arg(port)},
        {"command line, a fragment in the url",
         [&] { return space.frame.OpenRemoteFromUrl(QStringLiteral("http://127.0.0.1:%1/d/S.TMAP#top").arg(port)); },
         QStringLiteral("Cannot open http://127.0.0.1:%1/d/S.TMAP#top: a slide's web address cannot carry a "
                        "fragment (\"#\"): its data files are named from its path.")
             .arg(port)},
        // Control characters are named as escapes.
        {"command line, a line break in the url",
         [&] { return space.frame.OpenRemoteFromUrl(QStringLiteral("http://127.0.0.1:%1/d\r\nS.TMAP").arg(port)); },
         QStringLiteral("Cannot open http://127.0.0.1:%1/d\\r\\nS.TMAP: the address holds a control character.")
             .arg(port)},
        {"dialog, an ftp server at an IPv6 address",
         [&] {
             OpenThroughDialog([&](CRemoteOpenDlg& d) {
                 AnswerFtp(d, peer.Port(), "secret");
                 Type(d, lumavo::res::ids::ctl::ServerHost, QStringLiteral("::1"));
             });
             return space.docs->DocumentCount() > 0;
         },
         QStringLiteral("Cannot open ftp://[::1]:%1/%2/SMALL.TMAP: an FTP server is reached over IPv4 only, not at an "
                        "IPv6 address.")
             .arg(port, QString::fromStdString(served.Folder()))},
        {"command line, a blank in the server's name",
         [&] { return space.frame.OpenRemoteFromUrl(QStringLiteral("http://127.0.0.1 x/d/S.TMAP")); },
         QStringLiteral("Cannot open http://127.0.0.1 x/d/S.TMAP: the server's name holds a blank.")},
        {"dialog, a login in the url",
         [&] {
             OpenThroughDialog([&](CRemoteOpenDlg& d) {
                 Choose(d, lumavo::res::ids::ctl::HttpWay);
                 Type(d, lumavo::res::ids::ctl::RemoteUrl, login);
             });
             return space.docs->DocumentCount() > 0;
         },
         loginSaid},
        {"command line, a login in the url", [&] { return space.frame.OpenRemoteFromUrl(login); }, loginSaid},
        {"command line, an ftp url without a port",
         [&] { return space.frame.OpenRemoteFromUrl(QStringLiteral("ftp://me:secret@127.0.0.1:0/d/S.TMAP")); },
         QStringLiteral("Cannot open ftp://127.0.0.1:0/d/S.TMAP: the port is not a number from 1 to 65535.")},
        {"dialog, an ftp way without a host",
         [&] {
             OpenThroughDialog([&](CRemoteOpenDlg& d) {
                 AnswerFtp(d, peer.Port(), "secret");
                 Type(d, lumavo::res::ids::ctl::ServerHost, QString());
             });
             return space.docs->DocumentCount() > 0;
         },
         QStringLiteral("Cannot open ftp://:%1/%2/SMALL.TMAP: the address names no server.")
             .arg(port, QString::fromStdString(served.Folder()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        space.messages.reset();
        EXPECT_FALSE(c.open());
        ASSERT_EQ(space.messages.calls().size(), 1u);
        EXPECT_EQ(space.messages.calls()[0].text, c.message);
        EXPECT_EQ(space.messages.calls()[0].icon, MessageIcon::Stop);
        EXPECT_FALSE(space.messages.calls()[0].text.contains(QStringLiteral("secret")));
        EXPECT_TRUE(space.messages.progressTexts().isEmpty());  // nothing was fetched
        EXPECT_TRUE(space.frame.ChildFrames().isEmpty());
        EXPECT_EQ(space.docs->DocumentCount(), 0);
        EXPECT_TRUE(space.frame.m_arrFileList.isEmpty());
        // The next dialog shows the web address without the login.
        EXPECT_FALSE(space.frame.m_remote.url.contains(QStringLiteral("secret")));
    }
    EXPECT_EQ(space.frame.m_remote.url, QStringLiteral("http://127.0.0.1:%1/d/S.TMAP").arg(port));
    EXPECT_TRUE(peer.Requests().empty());
}

// A slide whose folder and name hold blanks opens from the dialog: the
// blanks go to the server escaped.
TEST_F(RemoteDialogTest, ASlideWithBlanksInItsNameOpensFromTheDialog)
{
    const fs::path source = fs::path(SmallSlide().path.toStdString()).parent_path();
    const fs::path folder = fs::path(NetServers::Get().root) / "www" / served.Folder() / "with blank";
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(source)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("SMALL.", 0) == 0)
            fs::copy_file(e.path(), folder / ("SMALL SLIDE." + name.substr(6)), fs::copy_options::overwrite_existing);
    }
    OpensThroughTheWebWay(served.HttpUrl("with blank/SMALL SLIDE.TMAP"));
}

// A web server given by its IPv6 address in brackets serves the slide as
// any other.
TEST_F(RemoteDialogTest, ASlideOnAServerAtAnIPv6AddressOpensFromTheDialog)
{
    if (NetServers::Get().http6Port == 0)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    OpensThroughTheWebWay(QString::fromStdString(NetServers::Get().Http6Url("/" + served.Folder() + "/SMALL.TMAP")));
}

// ---- Clone Image and Extract Region of a remote slide ----------------------------------------

struct RemoteWay {
    const char* name;
    bool http;
};
const RemoteWay kRemoteWays[] = {{"HTTP", true}, {"FTP", false}};

TEST_F(RemoteTest, CloneImageOpensARemoteSlideAgainFromItsServer)
{
    for (const RemoteWay& way : kRemoteWays) {
        SCOPED_TRACE(way.name);
        space.messages.reset();
        ASSERT_TRUE(space.docs->OpenRemoteUrl(way.http ? served.HttpUrl() : served.FtpUrl()));
        const QStringList listed = space.frame.m_arrFileList;
        CFarrowDoc* first = space.docs->Document(0);
        Trigger(space, lumavo::res::ids::cmd::FileCloneImage);
        EXPECT_TRUE(space.messages.calls().empty()) << space.messages.calls()[0].text.toStdString();
        ASSERT_EQ(space.docs->DocumentCount(), 2);
        CFarrowView* view = space.docs->View(1);
        CFarrowDoc* clone = view->GetDocument();
        EXPECT_NE(clone, first);
        EXPECT_EQ(clone->m_nOpenMode, CFarrowDoc::kRemoteTmap);
        EXPECT_EQ(clone->m_strSlidePath, first->m_strSlidePath);
        EXPECT_EQ(clone->m_bViaHttp, way.http);
        EXPECT_EQ(space.frame.m_arrFileList, listed);
        EXPECT_EQ(space.frame.ActiveChildFrame()->GetView(), view);
        // It shows the served slide.
        ExpectToPaintTheServedSlide(view);
        space.docs->CloseAllDocuments();
        ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
        space.frame.m_arrFileList.clear();
        space.frame.m_strLastHttpUrl.clear();
    }
}

TEST_F(RemoteTest, ExtractRegionOfARemoteSlideBuildsTheSlideItShows)
{
    CFarrowDoc local;
    ASSERT_TRUE(local.OnOpenDocument(SmallSlide().path.toStdString()));
    const CRect roi(700, 500, 2900, 2300);
    for (const RemoteWay& way : kRemoteWays) {
        SCOPED_TRACE(way.name);
        space.messages.reset();
        ASSERT_TRUE(space.docs->OpenRemoteUrl(way.http ? served.HttpUrl() : served.FtpUrl()));
        CFarrowView* view = space.docs->View(0);
        CFarrowDoc* doc = view->GetDocument();
        AnnotationsOf(*doc).m_pRoi = new CDrawRect(roi);
        auto* mark = new CDrawRect(CRect(800, 600, 1000, 700));
        doc->AddMark(mark);
        // The loader reads the blocks of the part shown meanwhile.
        view->SetZoom(1.0, true);

        const QString folder = TempPath(QStringLiteral("REMOTE-") + way.name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/R.TMAP");
        StartSlideExtract(space, target, QStringLiteral("90"), 0);
        ASSERT_TRUE(WaitForExport(view));
        EXPECT_TRUE(space.messages.errors().isEmpty()) << space.messages.errors().join("; ").toStdString();
        ASSERT_EQ(Exports(view).LastOutcome().buildResult, KV_OK);

        CFarrowView* builtView = space.Open(target);
        ASSERT_NE(builtView, nullptr);
        CFarrowDoc* built = builtView->GetDocument();
        ASSERT_EQ(built->m_nImageWidth, roi.Width());
        ASSERT_EQ(built->m_nImageHeight, roi.Height());
        CDib got(roi.Width(), roi.Height(), 24), want(roi.Width(), roi.Height(), 24);
        ASSERT_TRUE(built->RenderRegionSync(got, 0, 0, roi.Width(), roi.Height(), 0));
        ASSERT_TRUE(local.RenderRegionSync(want, roi.left, roi.top, roi.right, roi.bottom, 0));
        double sum = 0;
        for (int y = 0; y < roi.Height(); ++y)
            for (int x = 0; x < roi.Width() * 3; ++x)
                sum += std::abs(int(got.GetRow(y)[x]) - int(want.GetRow(y)[x]));
        EXPECT_LT(sum / (double(roi.Width()) * 3 * roi.Height()), 3.0);
        // Its marks lie beside it, in its own pixels.
        ASSERT_EQ(AnnotationsOf(*built).m_listMarks.size(), 1u);
        EXPECT_EQ(AnnotationsOf(*built).m_listMarks.front()->m_rcMark, CRect(100, 100, 300, 200));
        space.docs->CloseAllDocuments();
        ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
        space.frame.m_strLastHttpUrl.clear();
    }
}

TEST_F(RemoteTest, AFailedExtractOfARemoteSlideKeepsTheSlideAndMarksAtItsTarget)
{
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    CFarrowView* view = space.docs->View(0);
    CFarrowDoc* doc = view->GetDocument();
    AnnotationsOf(*doc).m_pRoi = new CDrawRect(CRect(700, 500, 1900, 1400));
    const QString folder = TempPath(QStringLiteral("REMOTE-KEPT"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/R.TMAP");
    const auto extract = [&] {
        StartSlideExtract(space, target, QStringLiteral("90"), 0);
        return WaitForExport(view);
    };
    ASSERT_TRUE(extract());
    ASSERT_EQ(Exports(view).LastOutcome().buildResult, KV_OK);
    const auto files = [&] {
        std::map<std::string, std::vector<unsigned char>> all;
        for (const auto& e : fs::recursive_directory_iterator(folder.toStdString()))
            if (e.is_regular_file())
                all[e.path().string()] = ReadFileBytes(e.path());
        return all;
    };
    const auto before = files();
    ASSERT_EQ(before.size(), 3u);  // index, data file, marks

    // The server is gone: every block read fails, so does the build.
    doc->AddMark(new CDrawRect(CRect(800, 600, 1000, 700)));
    doc->m_pBlockSource->AbortTransfers();
    space.messages.reset();
    ASSERT_TRUE(extract());
    doc->m_pBlockSource->ResumeTransfers();
    EXPECT_EQ(Exports(view).LastOutcome().buildResult, KV_FILE_ERROR);
    EXPECT_TRUE(Exports(view).LastOutcome().written.isEmpty());
    EXPECT_TRUE(files() == before);
}

TEST_F(RemoteTest, ClosingARemoteSlideWhileItsExtractWaitsOnTheServerReturnsAtOnce)
{
    // A server that never answers a block read: the build waits for its
    // first blocks (its own reads or those fetched ahead for it, behind the
    // loader's) when the slide is closed.
    SilentBlockServer server(SmallSlide().path.toStdString());
    ASSERT_TRUE(space.docs->OpenRemoteUrl(QString::fromStdString(server.Url())));
    CFarrowView* view = space.docs->View(0);
    AnnotationsOf(*view->GetDocument()).m_pRoi = new CDrawRect(CRect(700, 500, 2900, 2300));
    const QString folder = TempPath(QStringLiteral("REMOTE-CLOSED"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    StartSlideExtract(space, folder + QStringLiteral("/R.TMAP"), QStringLiteral("90"), 0);
    ASSERT_TRUE(Exports(view).Running());
    ASSERT_TRUE(WaitFor([&] { return server.Stalled() > 0; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(Exports(view).Running());

    // The close ends the reads it waits on instead of waiting until the
    // client gives them up itself, which is never sooner than its bound for
    // a reply that brings nothing after the read began; the first read
    // began before every other.
    const auto givenUpByTheClient = server.FirstBlockRequestAt() +
                                    std::chrono::milliseconds(lumavo::net::ParallelReadOptions().receiveTimeoutMs);
    space.frame.OnCmdMsg(lumavo::res::ids::cmd::FileClose);
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }, 30000));
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_LT(closed, givenUpByTheClient)
        << std::chrono::duration_cast<std::chrono::milliseconds>(closed - givenUpByTheClient).count()
        << " ms after the client's own bound";
    // Nothing was put in place.
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RemoteTest, MarkInfoIsUploadedAndDownloadedThroughTheCommands)
{
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    CFarrowView* view = space.docs->View(0);
    ASSERT_NE(view, nullptr);
    CFarrowDoc* doc = view->GetDocument();
    ASSERT_TRUE(space.frame.IsCommandEnabled(lumavo::res::ids::cmd::UploadMarkInfo));
    ASSERT_TRUE(space.frame.IsCommandEnabled(lumavo::res::ids::cmd::DownloadMarkInfo));
    auto* mark = new CDrawRect(CRect(100, 100, 300, 200));
    mark->SetComment("uploaded");
    doc->AddMark(mark);

    const NetServers& s = NetServers::Get();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CUploadDlg*>(QApplication::activeModalWidget());
        seen = dialog != nullptr;
        if (!dialog)
            return;
        const auto edit = [dialog](int id) { return DialogBuilder::control<QLineEdit>(dialog, id); };
        EXPECT_TRUE(edit(lumavo::res::ids::ctl::ServerPassword)->text().isEmpty());
        edit(lumavo::res::ids::ctl::ServerHost)->setText("127.0.0.1");
        edit(lumavo::res::ids::ctl::ServerPort)->setText(QString::number(s.ftpPort));
        edit(lumavo::res::ids::ctl::ServerUser)->setText(QString::fromStdString(s.ftpUser));
        QTest::keyClicks(edit(lumavo::res::ids::ctl::ServerPassword), QString::fromStdString(s.ftpPassword));
        QTest::mouseClick(DialogBuilder::findControl(dialog, 1), Qt::LeftButton);
    });
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::UploadMarkInfo));
    ASSERT_TRUE(seen);
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, "Success to upload mark info.");
    EXPECT_EQ(space.messages.calls()[0].caption, "Upload mark info");
    const fs::path uploaded = fs::path(s.root) / "ftp" / served.Folder() / "SMALL" / "SMALLMarkInfo.txt";
    ASSERT_TRUE(fs::exists(uploaded)) << uploaded;
    // The password went nowhere but to the server.
    QSettings profile;
    EXPECT_EQ(profile.value("UploadHost").toString(), "127.0.0.1");
    for (const QString& key : profile.allKeys())
        EXPECT_NE(profile.value(key).toString(), QString::fromStdString(s.ftpPassword)) << key.toStdString();

    // The web server serves that file beside the slide: the download adds
    // what the document lacks, never a mark it already holds.
    const fs::path www = fs::path(s.root) / "www" / served.Folder() / "SMALL";
    fs::create_directories(www);
    fs::copy_file(uploaded, www / "SMALLMarkInfo.txt", fs::copy_options::overwrite_existing);
    space.messages.reset();
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::DownloadMarkInfo));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, "Success to download mark info.");
    EXPECT_EQ(space.messages.calls()[0].caption, "Download mark info");
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    doc->RemoveMark(mark);
    space.messages.reset();
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::DownloadMarkInfo));
    EXPECT_EQ(space.messages.calls()[0].text, "Success to download mark info.");
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.back()->GetComment(), "uploaded");
    doc->AddMark(new CDrawRect(CRect(10, 10, 50, 50)));

    // Nothing to fetch: the failure, and the marks stay.
    fs::remove(www / "SMALLMarkInfo.txt");
    space.messages.reset();
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::DownloadMarkInfo));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, "Fail to download mark info.");
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 2u);

    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

// The small fixture slide served over a slow link: every reply waits
// delayMs first, as over a long round trip. Whole files and byte ranges.
// With holdMarkReplies, a request for a mark-information file gets its
// status line and then one header line every 100 ms until the client goes:
// a reply the server never ends.
class SlowServer {
public:
    explicit SlowServer(int delayMs, bool holdMarkReplies = false)
        : m_folder(fs::path(SmallSlide().path.toStdString()).parent_path()),
          m_peer([this, delayMs, holdMarkReplies](PeerConn& c) { Serve(c, delayMs, holdMarkReplies); })
    {
    }
    QString Url() const { return QString::fromStdString(m_peer.Url("/slow/SMALL.TMAP")); }
    size_t Requests() const { return m_peer.Requests().size(); }
    // Requests for mark-information files.
    size_t MarkRequests() const
    {
        size_t n = 0;
        for (const std::string& r : m_peer.Requests())
            n += r.find("MarkInfo.txt") != std::string::npos ? 1 : 0;
        return n;
    }

private:
    void Serve(PeerConn& c, int delayMs, bool holdMarkReplies)
    {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty() || c.Stall(delayMs))
                return;
            const size_t start = request.find(' ') + 1, end = request.find(' ', start);
            const std::string path = request.substr(start, end - start);
            if (holdMarkReplies && path.find("MarkInfo.txt") != std::string::npos) {
                if (!c.Send("HTTP/1.1 200 OK\r\n"))
                    return;
                while (!c.Stall(100) && c.Send("X-Wait: 1\r\n")) {
                }
                return;
            }
            std::ifstream in(m_folder / fs::path(path).filename(), std::ios::binary);
            const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.good() && body.empty()) {
                c.Send(HttpReply("404 Not Found", "Content-Length: 0\r\n", ""));
                continue;
            }
            const size_t range = request.find("Range: bytes=");
            if (range == std::string::npos) {
                c.Send(HttpReply("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body));
                continue;
            }
            const uint64_t first = std::stoull(request.substr(range + 13));
            uint64_t last = std::stoull(request.substr(request.find('-', range) + 1));
            if (first >= body.size()) {
                c.Send(HttpReply("416 Range Not Satisfiable", "Content-Length: 0\r\n", ""));
                continue;
            }
            last = std::min<uint64_t>(last, body.size() - 1);
            const std::string part = body.substr(first, last - first + 1);
            c.Send(HttpReply("206 Partial Content",
                             "Content-Length: " + std::to_string(part.size()) + "\r\nContent-Range: bytes " +
                                 std::to_string(first) + "-" + std::to_string(last) + "/" +
                                 std::to_string(body.size()) + "\r\n",
                             part));
        }
    }

    fs::path m_folder;
    ScriptedPeer m_peer;
};

class SlowLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(cache.path() + QStringLiteral("/config")));
    }
    QTemporaryDir cache;
    SlowServer server{25};
    // A wide window: the fitted slide is painted by the overview path,
    // which draws no cached blocks at that scale.
    Workspace space{1700, 620};
};

TEST_F(SlowLinkTest, TheFirstViewOfARemoteSlideEndsSharpEverywhere)
{
    ASSERT_TRUE(space.docs->OpenRemoteUrl(server.Url()));
    ASSERT_EQ(space.docs->DocumentCount(), 1);
    CFarrowView* view = space.docs->View(0);
    CFarrowDoc* doc = view->GetDocument();
    EXPECT_NEAR(doc->m_dViewScale, view->FitScale(), 1e-6);
    double error = 0;
    EXPECT_TRUE(WindowEndsSharp(*view, *doc, error, 30000)) << "mean error " << error;
    EXPECT_GT(server.Requests(), 10u);  // the blocks came one by one
    // A zoom in and back out over the same link ends sharp as well.
    view->SetZoom(0.5, false);
    EXPECT_TRUE(WindowEndsSharp(*view, *doc, error, 30000)) << "zoomed in: mean error " << error;
    view->OnViewFitOnScreen();
    EXPECT_TRUE(WindowEndsSharp(*view, *doc, error, 30000)) << "fitted again: mean error " << error;
    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

// ---- The mark transfers of a slide window ---------------------------------------------------

// A slide served by a peer whose mark-information files never finish
// arriving, opened into a slide window with the real message service: the
// transfers' notes are the real progress dialog.
class MarkTransferWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qt.setUseNativeDialogs(false);
        ASSERT_TRUE(space.docs->OpenRemoteUrl(server.Url()));
        view = space.docs->View(0);
        ASSERT_NE(view, nullptr);
        doc = view->GetDocument();
        auto* mark = new CDrawRect(CRect(100, 100, 300, 200));
        mark->SetComment("mine");
        doc->AddMark(mark);
        ASSERT_TRUE(doc->SaveMarkInfo());
        local = doc->GetLocalMarkInfoPath();
        saved = ReadFile(local);
        ASSERT_FALSE(saved.empty());
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The files in the local file's folder.
    std::vector<std::string> LocalFolder() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fs::path(local).parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    // What the GUI thread did while a command ran.
    struct Watch {
        int ticks = 0;          // timer events delivered
        int paintsAtNote = -1;  // paints of the view when the note had been up for a while
        int paints = 0;
        QString noteText;
        bool noteModal = false;
        int notesSeen = 0;      // progress dialogs up at once, at most
        std::int64_t acted = -1;  // when onNote ran
        std::int64_t ended = -1;  // when the command returned
        QStringList boxes;        // message boxes, answered No/Cancel at once
        bool uploadDialog = false;
    };
    // Runs command id from the main window's menu. Meanwhile a timer asks
    // the view to repaint and watches the top window: an upload dialog is
    // answered with the FTP port given, and once the transfer's note has
    // been up for ten ticks onNote runs (once).
    Watch Run(int id, const std::function<void(QProgressDialog&)>& onNote, int ftpPort = 0)
    {
        Watch w;
        PaintCounter counter(view);
        const QPointer<CFarrowView> watched(view);
        int noteTicks = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++w.ticks;
            if (watched)
                watched->update();
            QWidget* top = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                w.boxes << box->text();
                box->reject();
                return;
            }
            if (auto* upload = qobject_cast<CUploadDlg*>(top)) {
                w.uploadDialog = true;
                const auto edit = [upload](int c) { return DialogBuilder::control<QLineEdit>(upload, c); };
                edit(lumavo::res::ids::ctl::ServerHost)->setText("127.0.0.1");
                edit(lumavo::res::ids::ctl::ServerPort)->setText(QString::number(ftpPort));
                edit(lumavo::res::ids::ctl::ServerUser)->setText("someone");
                edit(lumavo::res::ids::ctl::ServerPassword)->setText("secret");
                QTest::mouseClick(DialogBuilder::findControl(upload, 1), Qt::LeftButton);
                return;
            }
            int shown = 0;
            QProgressDialog* note = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QProgressDialog*>(widget); d && d->isVisible()) {
                    ++shown;
                    note = d;
                }
            w.notesSeen = std::max(w.notesSeen, shown);
            if (!note || ++noteTicks < 10 || w.acted >= 0)
                return;
            w.noteText = note->labelText();
            w.noteModal = note->windowModality() == Qt::ApplicationModal;
            w.paintsAtNote = counter.paints;
            w.acted = NowMs();
            onNote(*note);
        });
        timer.start();
        EXPECT_TRUE(space.frame.OnCmdMsg(id));
        w.ended = NowMs();
        timer.stop();
        w.paints = counter.paints;
        return w;
    }
    static void ClickCancel(QProgressDialog& note)
    {
        auto* cancel = note.findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    // The servers here never end a transfer: only the client's own bound
    // (20 s for a reply header, as for an FTP reply) or the user's step
    // does. A transfer that ended well inside that bound after the step was
    // ended by it.
    static constexpr std::int64_t kWellInsideTheClientsBound = 10000;
    static void ExpectEndedByTheStep(const Watch& w)
    {
        ASSERT_GE(w.acted, 0) << "the transfer's note never showed";
        EXPECT_LT(w.ended - w.acted, kWellInsideTheClientsBound);
    }
    // The transfer ran behind its note, the window painting meanwhile, and
    // ended at `acted`'s step, reporting nothing.
    void ExpectRanBehindTheNote(const Watch& w, const char* noteText)
    {
        ExpectEndedByTheStep(w);
        EXPECT_EQ(w.noteText, QString::fromLatin1(noteText));
        EXPECT_TRUE(w.noteModal);
        EXPECT_EQ(w.notesSeen, 1);
        EXPECT_GE(w.ticks, 10);
        EXPECT_GE(w.paintsAtNote, 5);
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the note went with the transfer
    }

    TempEnvironment env;
    SlowServer server{0, true};
    Workspace space;
    lumavo::ui::QtMessageService qt;
    lumavo::ui::ScopedMessageService useQt{qt};
    CFarrowView* view = nullptr;
    CFarrowDoc* doc = nullptr;
    std::string local;
    std::string saved;
};

TEST_F(MarkTransferWindowTest, TheDownloadRunsBehindItsNoteAndItsCancelChangesNothing)
{
    const Watch w = Run(lumavo::res::ids::cmd::DownloadMarkInfo, ClickCancel);
    ExpectRanBehindTheNote(w, "Download mark info");
    EXPECT_GE(server.MarkRequests(), 1u);
    EXPECT_EQ(ReadFile(local), saved);
    EXPECT_EQ(LocalFolder(), std::vector<std::string>{fs::path(local).filename().string()});
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);
    EXPECT_EQ(AnnotationsOf(*doc).m_listMarks.front()->GetComment(), "mine");
    // The commands are there again for the next transfer.
    EXPECT_TRUE(space.frame.IsCommandEnabled(lumavo::res::ids::cmd::DownloadMarkInfo));
    EXPECT_TRUE(space.frame.IsCommandEnabled(lumavo::res::ids::cmd::UploadMarkInfo));
}

TEST_F(MarkTransferWindowTest, TheUploadRunsBehindItsNoteAndItsCancelEndsIt)
{
    // An FTP server that takes the connection and never greets.
    ScriptedPeer ftp([](PeerConn& c) { c.Stall(-1); });
    std::string atNote;
    const Watch w = Run(
        lumavo::res::ids::cmd::UploadMarkInfo,
        [&](QProgressDialog& note) {
            atNote = ReadFile(local);
            ClickCancel(note);
        },
        ftp.Port());
    EXPECT_TRUE(w.uploadDialog);
    ExpectRanBehindTheNote(w, "Upload mark info");
    EXPECT_GE(ftp.Connections(), 1);
    // Saved before the transfer, as it was then.
    EXPECT_FALSE(atNote.empty());
    EXPECT_EQ(ReadFile(local), atNote);
    EXPECT_TRUE(space.frame.IsCommandEnabled(lumavo::res::ids::cmd::UploadMarkInfo));
}

TEST_F(MarkTransferWindowTest, ClosingTheSlideWindowEndsItsTransfer)
{
    for (int id : {lumavo::res::ids::cmd::DownloadMarkInfo, lumavo::res::ids::cmd::UploadMarkInfo}) {
        SCOPED_TRACE(id);
        if (space.docs->DocumentCount() == 0) {
            ASSERT_TRUE(space.docs->OpenRemoteUrl(server.Url()));
            view = space.docs->View(0);
            doc = view->GetDocument();
        }
        ScriptedPeer ftp([](PeerConn& c) { c.Stall(-1); });
        const Watch w = Run(
            id,
            [&](QProgressDialog&) {
                ASSERT_EQ(space.frame.ChildFrames().size(), 1);
                space.frame.ChildFrames().first()->close();
            },
            ftp.Port());
        ExpectEndedByTheStep(w);
        EXPECT_TRUE(w.boxes.isEmpty()) << w.boxes.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(space.docs->DocumentCount(), 0);
        EXPECT_TRUE(space.frame.ChildFrames().isEmpty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The close saved the marks; nothing of the transfer is left.
        EXPECT_NE(ReadFile(local).find("comment=mine;"), std::string::npos);
        EXPECT_EQ(LocalFolder(), std::vector<std::string>{fs::path(local).filename().string()});
    }
}

TEST_F(MarkTransferWindowTest, OneTransferAtATime)
{
    bool enabled = true;
    bool returnedDuringTheFirst = false;
    const Watch w = Run(lumavo::res::ids::cmd::DownloadMarkInfo, [&](QProgressDialog& note) {
        enabled = space.frame.IsCommandEnabled(lumavo::res::ids::cmd::DownloadMarkInfo) ||
                  space.frame.IsCommandEnabled(lumavo::res::ids::cmd::UploadMarkInfo);
        // Asked for directly all the same, neither starts a second transfer
        // on the document's clients, asks for a server or saves; nor does it
        // wait for the first, which only the Cancel below ends.
        const size_t requests = server.MarkRequests();
        fs::remove(local);
        doc->OnDownloadMarkInfo();
        doc->OnUploadMarkInfo();
        returnedDuringTheFirst = doc->IsUserTransferRunning() && note.isVisible();
        EXPECT_EQ(server.MarkRequests(), requests);
        EXPECT_FALSE(fs::exists(local));
        ClickCancel(note);
    });
    ExpectRanBehindTheNote(w, "Download mark info");
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(returnedDuringTheFirst);
    EXPECT_FALSE(w.uploadDialog);
}

// ---- The mark file of a remote slide and the transfers ---------------------------------------

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A mark file served beside the slide: one mark, the slide comment and the
// part shown given.
void ServeMarkFile(const Served& served, const std::string& comment, const CRect& shown, double scale)
{
    CFarrowDoc doc(nullptr, std::make_unique<CDocumentAnnotations>());
    auto* mark = new CDrawRect(CRect(1200, 900, 1500, 1100));
    mark->SetComment("from the server");
    doc.AddMark(mark);
    AnnotationsOf(doc).m_strComment = comment;
    doc.m_rcViewPos = shown;
    doc.m_dViewScale = scale;
    const fs::path www = fs::path(NetServers::Get().root) / "www" / served.Folder() / "SMALL";
    fs::create_directories(www);
    ASSERT_TRUE(markinfo::WriteMarkInfoFile(doc, (www / "SMALLMarkInfo.txt").string()));
}

// The part shown that a downloaded file stores is shown through the zoom:
// the document's scale, the zoom bar and the navigation overlay agree.
TEST_F(RemoteTest, ADownloadedPartShownIsShownThroughTheZoom)
{
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    CFarrowView* view = space.docs->View(0);
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    CFarrowDoc* doc = view->GetDocument();
    ASSERT_LT(doc->m_dViewScale, 0.4);  // fitted
    ServeMarkFile(served, "", CRect(1000, 800, 2000, 1600), 0.5);
    space.messages.reset();
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::DownloadMarkInfo));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, "Success to download mark info.");
    ASSERT_EQ(AnnotationsOf(*doc).m_listMarks.size(), 1u);

    EXPECT_DOUBLE_EQ(doc->m_dViewScale, 0.5);
    EXPECT_EQ(space.frame.m_wndZoomBar->MagnificationField()->text(), QStringLiteral("20.00 x"));
    EXPECT_NEAR((doc->m_rcViewPos.left + doc->m_rcViewPos.right) / 2.0, 1500, 4);
    EXPECT_NEAR((doc->m_rcViewPos.top + doc->m_rcViewPos.bottom) / 2.0, 1200, 4);
    // The overlay shows the same part.
    const CRect shown = doc->m_rcViewPos;
    CRect image = view->m_rcImage;
    ASSERT_TRUE(doc->UpdateVisibleRect(image));
    EXPECT_EQ(doc->m_rcViewPos, shown);

    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

// A downloaded slide comment never goes over the local one without a word:
// asked through the message service, with buttons of its own (keep this
// one, take the server's, keep both) and Cancel, which takes nothing of the
// server's file and says nothing.
TEST_F(RemoteTest, ADownloadAsksBeforeItReplacesTheLocalSlideComment)
{
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    CFarrowView* view = space.docs->View(0);
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 400; }));
    CFarrowDoc* doc = view->GetDocument();
    TypeSlideComment(space, QStringLiteral("Local diagnosis"));
    ASSERT_EQ(AnnotationsOf(*doc).m_strComment, "Local diagnosis");
    ServeMarkFile(served, "Server's comment", CRect(0, 0, 4096, 3072), 0.2);
    const std::string local = doc->GetLocalMarkInfoPath();

    constexpr int kCancel = -1;
    const struct {
        int answer;  // the button pressed
        const char* comment;
    } steps[] = {
        {0, "Local diagnosis"},
        {kCancel, "Local diagnosis"},
        {2, "Local diagnosis\r\nServer's comment"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.answer);
        space.messages.reset();
        if (step.answer == kCancel) {
            space.messages.answerCancel();
        } else {
            space.messages.answerChoice(step.answer);
            space.messages.answerMessage(lumavo::ui::MessageResult::Ok);
        }
        ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::DownloadMarkInfo));
        const auto asked = space.messages.calls(lumavo::ui::ScriptedMessageService::Kind::Choice);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].choices, (QStringList{QStringLiteral("Keep this one"), QStringLiteral("Take the other"),
                                                 QStringLiteral("Keep both")}));
        EXPECT_EQ(asked[0].icon, MessageIcon::Question);
        EXPECT_EQ(asked[0].caption, "Download mark info");
        EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Local diagnosis")));
        EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Server's comment")));
        EXPECT_TRUE(asked[0].text.endsWith(QStringLiteral("\nCancel: take nothing of the server's file.")));
        const auto told = space.messages.calls(lumavo::ui::ScriptedMessageService::Kind::Message);
        if (step.answer == kCancel) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].text, "Success to download mark info.");
        }
        EXPECT_TRUE(space.messages.errors().isEmpty());
        EXPECT_EQ(AnnotationsOf(*doc).m_strComment, step.comment);
        EXPECT_EQ(ReadMarks(local).comment, step.comment);
    }
    // Both kept: the next download asks nothing.
    space.messages.reset();
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::DownloadMarkInfo));
    ASSERT_EQ(space.messages.calls().size(), 1u);
    EXPECT_EQ(space.messages.calls()[0].text, "Success to download mark info.");

    // The Comment window shows what the document holds.
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::ViewComment));
    auto* comment = g_slotComment.GetDialogAs<CCommentDlg>();
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Editor()->toPlainText(), QStringLiteral("Local diagnosis\nServer's comment"));
    QTest::mouseClick(DialogBuilder::findControl(comment, 2), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

// A local mark file that reads only partly: Upload Mark Info leaves it as
// it is when its dialog is cancelled and when the question is answered No
// (the server gets the document's marks all the same).
TEST_F(RemoteTest, AnUploadLeavesAnUnreadableMarkFileAsItWas)
{
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    CFarrowView* view = space.docs->View(0);
    CFarrowDoc* doc = view->GetDocument();
    const std::string local = doc->GetLocalMarkInfoPath();
    std::string damaged;
    {
        CFarrowDoc source(nullptr, std::make_unique<CDocumentAnnotations>());
        for (int i = 0; i < 3; ++i) {
            auto* m = new CDrawRect(CRect(100 + 400 * i, 100, 300 + 400 * i, 300));
            m->SetComment("read " + std::to_string(i + 1));
            source.AddMark(m);
        }
        damaged = markinfo::FormatMarkInfo(source);
        damaged.replace(damaged.find("stroke=2;\r\n"), 11, "stroke=2;\r\nlayer=2;\r\n");  // a key of another program
    }
    std::ofstream(local, std::ios::binary) << damaged;
    EXPECT_FALSE(doc->LoadMarkInfo());
    ASSERT_TRUE(doc->IsMarkInfoUnreadable());
    auto* mark = new CDrawRect(CRect(10, 10, 60, 60));
    mark->SetComment("drawn here");
    doc->AddMark(mark);

    const NetServers& s = NetServers::Get();
    const auto answerDialog = [&](bool ok, bool* seen) {
        QTimer::singleShot(0, [&s, ok, seen] {
            auto* dialog = qobject_cast<CUploadDlg*>(QApplication::activeModalWidget());
            *seen = dialog != nullptr;
            if (!dialog)
                return;
            if (!ok) {
                QTest::mouseClick(DialogBuilder::findControl(dialog, 2), Qt::LeftButton);
                return;
            }
            const auto edit = [dialog](int id) { return DialogBuilder::control<QLineEdit>(dialog, id); };
            edit(lumavo::res::ids::ctl::ServerHost)->setText("127.0.0.1");
            edit(lumavo::res::ids::ctl::ServerPort)->setText(QString::number(s.ftpPort));
            edit(lumavo::res::ids::ctl::ServerUser)->setText(QString::fromStdString(s.ftpUser));
            QTest::keyClicks(edit(lumavo::res::ids::ctl::ServerPassword), QString::fromStdString(s.ftpPassword));
            QTest::mouseClick(DialogBuilder::findControl(dialog, 1), Qt::LeftButton);
        });
    };

    // Cancelled: nothing asked, nothing sent, the file byte for byte.
    bool seen = false;
    space.messages.reset();
    answerDialog(false, &seen);
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::UploadMarkInfo));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(space.messages.calls().empty());
    EXPECT_EQ(FileBytes(local), damaged);
    const fs::path uploaded = fs::path(s.root) / "ftp" / served.Folder() / "SMALL" / "SMALLMarkInfo.txt";
    EXPECT_FALSE(fs::exists(uploaded));

    // Sent, and No to the question: the server has the document's marks,
    // the local file stays.
    space.messages.reset();
    space.messages.answerMessage(lumavo::ui::MessageResult::No);
    space.messages.answerMessage(lumavo::ui::MessageResult::Ok);
    answerDialog(true, &seen);
    ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::UploadMarkInfo));
    ASSERT_TRUE(seen);
    const auto calls = space.messages.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].buttons, lumavo::ui::MessageButtons::YesNo);
    EXPECT_EQ(calls[0].caption, "Upload mark info");
    EXPECT_TRUE(calls[0].text.contains(QString::fromStdString(local)));
    EXPECT_EQ(calls[1].text, "Success to upload mark info.");
    EXPECT_TRUE(space.messages.errors().isEmpty());
    EXPECT_EQ(FileBytes(local), damaged);
    EXPECT_TRUE(doc->IsMarkInfoUnreadable());
    const FileMarks sent = ReadMarks(uploaded.string());
    EXPECT_TRUE(sent.whole);
    EXPECT_EQ(sent.labels, (std::vector<std::string>{"read 1", "read 2", "read 3", "drawn here"}));

    // Closed without saving over it, nor elsewhere.
    space.messages.reset();
    space.messages.answerMessage(lumavo::ui::MessageResult::No);
    space.messages.answerMessage(lumavo::ui::MessageResult::No);
    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
    EXPECT_EQ(FileBytes(local), damaged);
}

// A local file that could not be read completely is replaced by a download
// only when the user says so, asked through the message service.
TEST_F(RemoteTest, ADownloadAsksBeforeItReplacesAnUnreadableMarkFile)
{
    ASSERT_TRUE(space.docs->OpenRemoteUrl(served.HttpUrl()));
    CFarrowDoc* doc = space.docs->View(0)->GetDocument();
    const std::string local = doc->GetLocalMarkInfoPath();
    const std::string damaged = "imagesetting_flip=1;\r\nmarkid=1;\r\nshape=2;\r\nposition=1,2,3";
    std::ofstream(local, std::ios::binary) << damaged;
    EXPECT_FALSE(doc->LoadMarkInfo());
    ASSERT_TRUE(doc->IsMarkInfoUnreadable());
    auto* mark = new CDrawRect(CRect(10, 10, 60, 60));
    mark->SetComment("served");
    doc->AddMark(mark);
    const fs::path www = fs::path(NetServers::Get().root) / "www" / served.Folder() / "SMALL";
    fs::create_directories(www);
    ASSERT_TRUE(doc->SaveMarkInfo((www / "SMALLMarkInfo.txt").string()));
    doc->RemoveMark(mark);
    const auto readLocal = [&] {
        std::ifstream in(local, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    for (const auto answer : {lumavo::ui::MessageResult::No, lumavo::ui::MessageResult::Yes}) {
        space.messages.reset();
        space.messages.answerMessage(answer);
        space.messages.answerMessage(lumavo::ui::MessageResult::Ok);
        ASSERT_TRUE(space.frame.OnCmdMsg(lumavo::res::ids::cmd::DownloadMarkInfo));
        const auto calls = space.messages.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].buttons, lumavo::ui::MessageButtons::YesNo);
        EXPECT_EQ(calls[0].icon, MessageIcon::Question);
        EXPECT_EQ(calls[0].caption, "Download mark info");
        EXPECT_TRUE(calls[0].text.contains(QString::fromStdString(local)));
        EXPECT_EQ(calls[0].parent, nullptr);
        EXPECT_TRUE(space.messages.errors().isEmpty());
        if (answer == lumavo::ui::MessageResult::No) {
            // The marks shown are not in the file, and the message says why.
            EXPECT_EQ(calls[1].text.toStdString(), "Success to download mark info. The marks could not be saved to " +
                                                       local + ": it could not be read completely and is kept as it is.");
            EXPECT_EQ(calls[1].icon, MessageIcon::Exclamation);
            EXPECT_EQ(readLocal(), damaged);
            EXPECT_TRUE(doc->IsMarkInfoUnreadable());
        } else {
            EXPECT_EQ(calls[1].text, "Success to download mark info.");
            EXPECT_NE(readLocal().find("comment=served;"), std::string::npos);
            EXPECT_FALSE(doc->IsMarkInfoUnreadable());
        }
    }
    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

TEST_F(SlowLinkTest, TheMessagePaneSaysWhyBlocksAreMissingUntilTheServerDeliversAgain)
{
    // Every block read is answered with the bytes of another block under a
    // 206 that names no range.
    remotetest::HostileSlideServer hostile(SmallSlide().path.toStdString(), remotetest::BlockReplies::NoContentRange);
    const auto pane = [&] { return space.frame.m_wndStatusBar->GetPaneText(0).toStdString(); };
    // The idle text, read before the open: once the slide is open its first
    // blocks may have failed already.
    const std::string idle = pane();
    const std::string notice = "The slide's server failed 3 blocks in a row";
    ASSERT_EQ(idle.find(notice), std::string::npos) << idle;
    ASSERT_TRUE(space.docs->OpenRemoteUrl(QString::fromStdString(hostile.Url())));
    CFarrowView* view = space.docs->View(0);
    ASSERT_TRUE(view);
    CFarrowDoc* doc = view->GetDocument();
    // The views the open made have asked for their blocks by now.
    const auto settled = [&] {
        for (int tries = 0; tries < 100; ++tries) {
            const int now = hostile.BlockRequests();
            QTest::qWait(300);
            if (now == hostile.BlockRequests() && doc->QueuedTileCount() == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(settled());
    const int before = hostile.BlockRequests();
    view->SetZoom(0.5, true);
    ASSERT_TRUE(settled());
    // The view has been painted since the zoom, so the text of the open's
    // failures is gone: the pane says why this view lacks its blocks.
    ASSERT_TRUE(WaitFor([&] { return pane().find(notice) != std::string::npos; }, 20000)) << pane();
    // The view needs about 20 blocks; after a few failures in a row the rest
    // are not asked for.
    EXPECT_LT(hostile.BlockRequests() - before, 20);
    // No block of another place was taken.
    {
        const auto lock = doc->LockTileCache();
        for (const TileSlot& slot : doc->m_arrTileSlots)
            EXPECT_FALSE(slot.HoldsTile());
    }

    // The server mends; the next view asks it again and turns sharp, and
    // the message pane is idle again.
    hostile.SetReplies(remotetest::BlockReplies::Honest);
    view->SetZoom(0.25, true);
    ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
    const QImage painted = view->RenderToImage();
    ASSERT_EQ(view->LastPaintPath(), CFarrowView::PaintPath::Sharp);
    EXPECT_LE(CompareWithPattern(painted, *view, doc->m_nCurLevel).mean, kPatternTolerance);
    EXPECT_EQ(pane(), idle);
    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

TEST_F(SlowLinkTest, ASnapshotOfASlideWhoseServerFailsIsWrittenAndSaysSoOnce)
{
    remotetest::HostileSlideServer hostile(SmallSlide().path.toStdString(), remotetest::BlockReplies::NoContentRange);
    ASSERT_TRUE(space.docs->OpenRemoteUrl(QString::fromStdString(hostile.Url())));
    CFarrowView* view = space.docs->View(0);
    ASSERT_TRUE(view);
    view->SetZoom(0.5, true);
    QTemporaryDir out;
    const QString path = out.path() + QStringLiteral("/SNAP.PNG");
    space.messages.reset();
    space.messages.answerSaveFile(path, pictureexport::kPng);
    QAction* snapshot = space.frame.Commands().find(lumavo::res::ids::cmd::Snapshot);
    ASSERT_NE(snapshot, nullptr);
    space.frame.UpdateAllCommands();
    ASSERT_TRUE(snapshot->isEnabled());
    snapshot->trigger();
    CViewExport* exports = CViewExport::Of(view);
    ASSERT_NE(exports, nullptr);
    ASSERT_TRUE(WaitFor([&] { return exports->LastOutcome().finished; }, 60000));
    const CViewExport::Outcome& outcome = exports->LastOutcome();
    EXPECT_EQ(outcome.written, QStringList{path});
    EXPECT_TRUE(outcome.blocksNotice.contains(QStringLiteral("The slide's server failed 3 blocks in a row")))
        << outcome.blocksNotice.toStdString();
    const auto shown = space.messages.calls(lumavo::ui::ScriptedMessageService::Kind::Message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, outcome.blocksNotice);
    EXPECT_EQ(shown[0].icon, MessageIcon::Exclamation);
    space.docs->CloseAllDocuments();
    ASSERT_TRUE(WaitFor([&] { return space.frame.ChildFrames().isEmpty(); }));
}

}  // namespace
