// Remote slides through the document template, against the nginx and FTP
// servers on 127.0.0.1 that the network tests' fixture starts: the slide
// opens into a child window and paints the pixels of the served slide; a
// missing slide shows the remote-open failure and opens nothing.

#include "ViewTestSupport.h"

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "app/RemoteOpenDlg.h"
#include "app/UploadDlg.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "res/ResourceIds.h"
#include "res/ui/DialogBuilder.h"
#include "res/ui/QtMessageService.h"
#include "slide/SampleSlide.h"
#include "support/TempEnvironment.h"

#include <QApplication>
#include <QMessageBox>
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

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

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

class RemoteTest : public ::testing::Test {
protected:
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

        view->SetZoom(0.5, true);
        ASSERT_TRUE(LoadVisibleTiles(*doc, *view));
        const QImage painted = view->RenderToImage();
        ASSERT_EQ(view->LastPaintPath(), CFarrowView::PaintPath::Sharp);
        EXPECT_LE(CompareWithPattern(painted, *view, 1).mean, kPatternTolerance);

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
    if (file.open(QIODevice::ReadOnly))
        EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(s.ftpPassword)));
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
class SlowServer {
public:
    explicit SlowServer(int delayMs)
        : m_folder(fs::path(SmallSlide().path.toStdString()).parent_path()),
          m_peer([this, delayMs](PeerConn& c) { Serve(c, delayMs); })
    {
    }
    QString Url() const { return QString::fromStdString(m_peer.Url("/slow/SMALL.TMAP")); }
    size_t Requests() const { return m_peer.Requests().size(); }

private:
    void Serve(PeerConn& c, int delayMs)
    {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty() || c.Stall(delayMs))
                return;
            const size_t start = request.find(' ') + 1, end = request.find(' ', start);
            const std::string path = request.substr(start, end - start);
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

}  // namespace
