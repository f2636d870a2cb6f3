// Upload of a slide's mark-information file to pyftpdlib and its download
// from nginx, through the document's commands, on 127.0.0.1.

#include "MarkInfoTestSupport.h"
#include "NetTestEnv.h"
#include "ScriptedPeer.h"

#include "marks/DocumentAnnotations.h"
#include "marks/MarkTransfer.h"
#include "support/WriteFailures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace mitest;

namespace {

const NetServers& Servers() { return NetServers::Get(); }

// A folder name no other test run uses.
std::string Unique(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return stem + std::to_string(::getpid()) + "-" + std::to_string(NowMs()) + "-" + std::to_string(counter++);
}

// A document of a slide opened over HTTP: its URL on nginx and the local
// copy of its index file in a temporary folder.
struct RemoteSlide {
    TempFolder local;
    MarkHost host;
    PlainDoc doc;

    RemoteSlide(const std::string& urlPath, const std::string& name)
        : doc(Servers().HttpUrl(urlPath), &host)
    {
        doc->m_nOpenMode = CFarrowDoc::kRemoteTmap;
        doc->m_bViaHttp = true;
        doc->m_strHttpUrl = doc->m_strSlidePath;
        doc->m_strLocalCopy = local.Path(name + ".TMAP");
        localFile = local.Path(name + "/" + name + "MarkInfo.txt");
    }
    void ConfirmUploadWith(const std::string& password)
    {
        host.confirmUpload = true;
        host.host = "127.0.0.1";
        host.port = Servers().ftpPort;
        host.user = Servers().ftpUser;
        host.password = password;
    }
    std::string localFile;
};

std::string WwwPath(const std::string& rel) { return (fs::path(Servers().root) / "www" / rel).string(); }
std::string FtpPath(const std::string& rel) { return (fs::path(Servers().root) / "ftp" / rel).string(); }

void ExpectOneMessage(const MarkHost& host, const char* text, const char* caption)
{
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].text, text);
    EXPECT_EQ(host.shown[0].caption, caption);
    EXPECT_EQ(host.shown[0].icon, DocMessageIcon::None);
}

// The one message of a download whose merged marks did not reach the
// local file: a success that goes on with the file and the reason.
void ExpectDownloadNotSaved(const MarkHost& host, const std::string& file, const std::string& reason)
{
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].text,
              std::string(markinfo::kDownloadSucceeded) + " The marks could not be saved to " + file + ": " + reason + ".");
    EXPECT_EQ(host.shown[0].caption, markinfo::kDownloadCaption);
    EXPECT_EQ(host.shown[0].icon, DocMessageIcon::Exclamation);
}

TEST(MarkTransfer, UploadStoresTheSavedFile)
{
    const std::string folder = Unique("Marks/Up");
    RemoteSlide slide("/" + folder + "/C001.tmap", "C001");
    FillSample(*slide.doc);
    slide.ConfirmUploadWith(Servers().ftpPassword);
    slide.doc->OnUploadMarkInfo();
    ExpectOneMessage(slide.host, markinfo::kUploadSucceeded, markinfo::kUploadCaption);

    // The file saved beside the local copy is the one on the server, in a
    // folder named after the slide, with the URL's case.
    const std::string local = ReadBytes(slide.localFile);
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.substr(0, 20), "imagesetting_flip=1;");
    const std::string stored = FtpPath(folder + "/C001/C001MarkInfo.txt");
    EXPECT_EQ(ReadBytes(stored), local);
    // The password stays in memory.
    EXPECT_EQ(slide.doc->m_strFtpPassword, Servers().ftpPassword);
    EXPECT_EQ(local.find(Servers().ftpPassword), std::string::npos);

    // A second upload offers the values of the first and replaces the file.
    AddShape(*slide.doc, kShapeEllipse, CRect(7, 7, 70, 70), 0, 3, "second upload");
    slide.host.shown.clear();
    slide.doc->OnUploadMarkInfo();
    ExpectOneMessage(slide.host, markinfo::kUploadSucceeded, markinfo::kUploadCaption);
    EXPECT_EQ(slide.host.offered, (std::vector<std::string>{"127.0.0.1", std::to_string(Servers().ftpPort),
                                                            Servers().ftpUser}));
    EXPECT_EQ(slide.host.asked, 2);
    EXPECT_NE(ReadBytes(stored).find("comment=second upload;"), std::string::npos);

    // Served over HTTP from the same place, the uploaded file downloads
    // into another document of the slide.
    WriteBytes(WwwPath(folder + "/C001/C001MarkInfo.txt"), ReadBytes(stored));
    RemoteSlide reader("/" + folder + "/C001.tmap", "C001");
    reader.doc->OnDownloadMarkInfo();
    ExpectOneMessage(reader.host, markinfo::kDownloadSucceeded, markinfo::kDownloadCaption);
    EXPECT_EQ(Marks(*reader.doc).size(), 6u);
    EXPECT_EQ(CellMarks(*reader.doc).size(), 2u);
}

TEST(MarkTransfer, CancelledOrRefusedUploads)
{
    const std::string folder = Unique("marks/refused");
    {
        // Cancelled: saved beside the local copy, nothing sent, nothing shown.
        RemoteSlide slide("/" + folder + "/s1.tmap", "s1");
        AddShape(*slide.doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "x");
        slide.doc->OnUploadMarkInfo();
        EXPECT_EQ(slide.host.asked, 1);
        EXPECT_TRUE(slide.host.shown.empty());
        EXPECT_TRUE(FileExists(slide.localFile));
        EXPECT_FALSE(FileExists(FtpPath(folder)));
        EXPECT_TRUE(slide.doc->m_strFtpPassword.empty());
    }
    {
        // A wrong password: refused, reported, nothing stored.
        RemoteSlide slide("/" + folder + "/s2.tmap", "s2");
        slide.ConfirmUploadWith(Servers().ftpPassword + "-wrong");
        slide.doc->OnUploadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kUploadFailed, markinfo::kUploadCaption);
        EXPECT_FALSE(FileExists(FtpPath(folder + "/s2/s2MarkInfo.txt")));
    }
    {
        // The save first asks about a slide comment another writer changed
        // too: Cancel saves nothing, asks for no server, sends nothing and
        // says nothing.
        RemoteSlide slide("/" + folder + "/s4.tmap", "s4");
        PlainDoc writer;
        AnnotationsOf(*writer).m_strComment = "as read";
        WriteBytes(slide.localFile, markinfo::FormatMarkInfo(*writer, FixedDate));
        ASSERT_TRUE(slide.doc->LoadMarkInfo());
        AnnotationsOf(*slide.doc).m_strComment = "mine";
        AnnotationsOf(*writer).m_strComment = "the other writer's";
        WriteBytes(slide.localFile, markinfo::FormatMarkInfo(*writer, FixedDate));
        const std::string written = ReadBytes(slide.localFile);
        slide.ConfirmUploadWith(Servers().ftpPassword);
        slide.host.choiceAnswers = {markinfo::CommentChoice::Cancel};
        slide.doc->OnUploadMarkInfo();
        ASSERT_EQ(slide.host.choices.size(), 1u);
        EXPECT_TRUE(slide.host.choices[0].text.ends_with("\nCancel: save nothing and upload nothing."));
        EXPECT_EQ(slide.host.asked, 0);
        EXPECT_TRUE(slide.host.shown.empty());
        EXPECT_EQ(ReadBytes(slide.localFile), written);
        EXPECT_EQ(AnnotationsOf(*slide.doc).m_strComment, "mine");
        EXPECT_FALSE(FileExists(FtpPath(folder + "/s4/s4MarkInfo.txt")));
    }
    {
        // A server that is not there.
        RemoteSlide slide("/" + folder + "/s3.tmap", "s3");
        slide.ConfirmUploadWith(Servers().ftpPassword);
        slide.host.port = 1;
        slide.doc->OnUploadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kUploadFailed, markinfo::kUploadCaption);
    }
}

// The upload sends the file it has just saved: when that save fails it
// says why and sends nothing (never the older file, never "success").
TEST(MarkTransfer, AnUploadWhoseSaveFailsSaysWhyAndSendsNothing)
{
    const std::string folder = Unique("marks/unsaved");
    struct Case {
        const char* name;
        bool fullDisk;  // else the mark folder is a file
        const char* reason;
    };
    for (const Case& c :
         {Case{"folder is a file", false, "Not a directory"}, Case{"disk full", true, "File too large"}}) {
        SCOPED_TRACE(c.name);
        const std::string name = c.fullDisk ? "full" : "blocked";
        RemoteSlide slide("/" + folder + "/" + name + ".tmap", name);
        FillSample(*slide.doc);
        if (c.fullDisk)
            WriteBytes(slide.localFile, "an older file");
        else
            testsupport::BlockFolder(slide.local.Path(name));
        slide.ConfirmUploadWith(Servers().ftpPassword);
        {
            std::optional<testsupport::FileSizeLimit> limit;
            if (c.fullDisk) {
                limit.emplace(256);
                ASSERT_TRUE(limit->Active());
            }
            slide.doc->OnUploadMarkInfo();
        }
        ASSERT_EQ(slide.host.shown.size(), 1u);
        EXPECT_EQ(slide.host.shown[0].text,
                  "The marks could not be saved to " + slide.localFile + ": " + c.reason + ". Nothing was uploaded.");
        EXPECT_EQ(slide.host.shown[0].caption, markinfo::kUploadCaption);
        EXPECT_EQ(slide.host.shown[0].icon, DocMessageIcon::Stop);
        EXPECT_EQ(slide.host.asked, 0);
        EXPECT_FALSE(FileExists(FtpPath(folder + "/" + name)));
    }
}

// The comments of the marks a mark-information file holds, in order.
std::vector<std::string> MarkCommentsIn(const std::string& path)
{
    PlainDoc read;
    EXPECT_EQ(markinfo::ReadMarkInfoFile(*read, path).status, markinfo::ReadStatus::Read) << path;
    std::vector<std::string> comments;
    for (CDrawRect* mark : Marks(*read))
        comments.push_back(mark->m_strLabel);
    return comments;
}

std::vector<std::string> LabelsOf(const CFarrowDoc& doc)
{
    std::vector<std::string> labels;
    for (CDrawRect* mark : Marks(doc))
        labels.push_back(mark->m_strLabel);
    return labels;
}

// A slide path with ".." is taken as the server sees it; one above the
// server's root sends nothing at all.
TEST(MarkTransfer, AnUploadNeverClimbsAboveTheServersRoot)
{
    const std::string folder = Unique("marks/dots");
    {
        RemoteSlide slide("/" + folder + "/x/./../C9.tmap", "C9");
        AddShape(*slide.doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "dots");
        slide.ConfirmUploadWith(Servers().ftpPassword);
        slide.doc->OnUploadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kUploadSucceeded, markinfo::kUploadCaption);
        EXPECT_EQ(ReadBytes(FtpPath(folder + "/C9/C9MarkInfo.txt")), ReadBytes(slide.localFile));
        EXPECT_FALSE(FileExists(FtpPath(folder + "/x")));
    }
    // An FTP peer that would take the connection: none is made.
    ScriptedPeer peer([](PeerConn& c) {
        c.Send("220 ready\r\n");
        c.Stall(3000);
    });
    for (const char* path : {"/../../x/A.tmap", "/a/../../x/A.tmap", "/a\\..\\..\\A.tmap", "/...tmap"}) {
        SCOPED_TRACE(path);
        RemoteSlide slide(path, "A");
        AddShape(*slide.doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "refused");
        slide.ConfirmUploadWith(Servers().ftpPassword);
        slide.host.port = peer.Port();
        slide.doc->OnUploadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kUploadFailed, markinfo::kUploadCaption);
        EXPECT_EQ(slide.host.asked, 0);
        EXPECT_TRUE(FileExists(slide.localFile));  // saved all the same
    }
    EXPECT_EQ(peer.Connections(), 0);
}

std::string SampleFile()
{
    PlainDoc sample;
    FillSample(*sample);
    return markinfo::FormatMarkInfo(*sample, FixedDate);
}

TEST(MarkTransfer, DownloadTriesTheFolderThenBesideTheSlide)
{
    const std::string folder = Unique("marks/down");
    const std::string served = SampleFile();
    WriteBytes(WwwPath(folder + "/c001/c001MarkInfo.txt"), served);
    WriteBytes(WwwPath(folder + "/c002MarkInfo.txt"), served);

    for (const char* name : {"c001", "c002"}) {
        SCOPED_TRACE(name);
        RemoteSlide slide("/" + folder + "/" + name + ".tmap", name);
        AddShape(*slide.doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "already there");
        slide.doc->OnDownloadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kDownloadSucceeded, markinfo::kDownloadCaption);
        // The local file holds the merged marks, the document's own first.
        EXPECT_EQ(MarkCommentsIn(slide.localFile).front(), "already there");
        EXPECT_EQ(MarkCommentsIn(slide.localFile).size(), 6u);
        // Added to the marks present.
        ASSERT_EQ(Marks(*slide.doc).size(), 6u);
        EXPECT_EQ(Marks(*slide.doc)[0]->m_strLabel, "already there");
        EXPECT_EQ(slide.doc->m_strUser, "Ann Lee");
        EXPECT_FALSE(slide.doc->IsMarkInfoUnreadable());
        // Downloading the same file again adds nothing the document holds.
        for (int again = 0; again < 3; ++again)
            slide.doc->OnDownloadMarkInfo();
        EXPECT_EQ(Marks(*slide.doc).size(), 6u);
        EXPECT_EQ(CellMarks(*slide.doc).size(), 2u);
        EXPECT_EQ(AnnotationsOf(*slide.doc).m_nCellCounts[2], 1);
        EXPECT_EQ(slide.host.shown.size(), 4u);
        EXPECT_EQ(slide.host.shown.back().text, markinfo::kDownloadSucceeded);
        // And what the close writes holds each mark once.
        ASSERT_TRUE(slide.doc->SaveMarkInfo());
        PlainDoc written;
        EXPECT_EQ(markinfo::ReadMarkInfoFile(*written, slide.localFile).marks, 6);
        // A changed server file brings its new marks only.
        PlainDoc more;
        FillSample(*more);
        AddShape(*more, kShapeEllipse, CRect(3, 3, 33, 33), 0, 2, "new on the server");
        const std::string changed = markinfo::FormatMarkInfo(*more, FixedDate);
        WriteBytes(WwwPath(std::string(name) == "c001" ? folder + "/c001/c001MarkInfo.txt" : folder + "/c002MarkInfo.txt"),
                   changed);
        slide.doc->OnDownloadMarkInfo();
        ASSERT_EQ(Marks(*slide.doc).size(), 7u);
        EXPECT_EQ(Marks(*slide.doc).back()->m_strLabel, "new on the server");
        EXPECT_EQ(MarkCommentsIn(slide.localFile), LabelsOf(*slide.doc));
    }
}

// The merged marks, never the server's file alone, replace the local file:
// the marks only the local file had are on the disk from then on.
TEST(MarkTransfer, TheLocalFileIsReplacedByTheMergedMarks)
{
    const std::string folder = Unique("marks/merged");
    WriteBytes(WwwPath(folder + "/m1/m1MarkInfo.txt"), SampleFile());
    RemoteSlide slide("/" + folder + "/m1.tmap", "m1");
    {
        PlainDoc mine;
        AddShape(*mine, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "only here");
        AddShape(*mine, kShapeEllipse, CRect(2, 2, 20, 20), 0, 1, "also only here");
        WriteBytes(slide.localFile, markinfo::FormatMarkInfo(*mine, FixedDate));
    }
    ASSERT_TRUE(slide.doc->LoadMarkInfo());
    slide.doc->OnDownloadMarkInfo();
    ExpectOneMessage(slide.host, markinfo::kDownloadSucceeded, markinfo::kDownloadCaption);
    EXPECT_TRUE(slide.host.questions.empty());
    const std::vector<std::string> merged = {"only here", "also only here", "round", "a=b", "", "to the left",
                                             "outline"};
    EXPECT_EQ(LabelsOf(*slide.doc), merged);
    EXPECT_EQ(MarkCommentsIn(slide.localFile), merged);
    // Nothing else is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(slide.localFile).parent_path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

// A local file that could not be read completely holds what the document
// never read: the download asks before it replaces it.
TEST(MarkTransfer, AnUnreadableLocalFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const std::string folder = Unique("marks/asked");
    PlainDoc server;
    AddShape(*server, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "from the server");
    WriteBytes(WwwPath(folder + "/u1/u1MarkInfo.txt"), markinfo::FormatMarkInfo(*server, FixedDate));
    std::string damaged = SampleFile();
    damaged.resize(damaged.find("markid=3") + 40);
    RemoteSlide slide("/" + folder + "/u1.tmap", "u1");
    WriteBytes(slide.localFile, damaged);
    EXPECT_FALSE(slide.doc->LoadMarkInfo());
    ASSERT_TRUE(slide.doc->IsMarkInfoUnreadable());
    const size_t readMarks = Marks(*slide.doc).size();

    // No: the file stays as it is (and closing keeps it); the marks join the
    // document all the same, and the message says they are not in the file,
    // and why.
    slide.host.answerYes = false;
    slide.doc->OnDownloadMarkInfo();
    ASSERT_EQ(slide.host.questions.size(), 1u);
    EXPECT_EQ(slide.host.questions[0].text, markinfo::ReplaceUnreadableQuestion(slide.localFile));
    EXPECT_EQ(slide.host.questions[0].caption, markinfo::kDownloadCaption);
    ExpectDownloadNotSaved(slide.host, slide.localFile, "it could not be read completely and is kept as it is");
    EXPECT_EQ(ReadBytes(slide.localFile), damaged);
    EXPECT_TRUE(slide.doc->IsMarkInfoUnreadable());
    ASSERT_EQ(Marks(*slide.doc).size(), readMarks + 1);
    EXPECT_EQ(Marks(*slide.doc).back()->m_strLabel, "from the server");

    // Yes: the merged marks replace it, and it is the document's from then on.
    slide.host.shown.clear();
    slide.host.answerYes = true;
    slide.doc->OnDownloadMarkInfo();
    EXPECT_EQ(slide.host.questions.size(), 2u);
    ExpectOneMessage(slide.host, markinfo::kDownloadSucceeded, markinfo::kDownloadCaption);
    EXPECT_FALSE(slide.doc->IsMarkInfoUnreadable());
    EXPECT_EQ(MarkCommentsIn(slide.localFile), LabelsOf(*slide.doc));
    EXPECT_EQ(MarkCommentsIn(slide.localFile).size(), readMarks + 1);

    // A readable file is replaced without a question.
    slide.doc->OnDownloadMarkInfo();
    EXPECT_EQ(slide.host.questions.size(), 2u);
}

// The merged marks of a download that cannot be saved are no success
// without a word: the message names the local file and the reason, and the
// file stays as it was.
TEST(MarkTransfer, ADownloadWhoseSaveFailsSaysWhy)
{
    const std::string folder = Unique("marks/full");
    PlainDoc server;
    AddShape(*server, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "from the server");
    const std::string served = markinfo::FormatMarkInfo(*server, FixedDate);
    WriteBytes(WwwPath(folder + "/f1/f1MarkInfo.txt"), served);
    RemoteSlide slide("/" + folder + "/f1.tmap", "f1");
    for (int i = 0; i < 40; ++i)
        AddShape(*slide.doc, kShapeRectangle, CRect(i, 1, 9 + i, 9), 0, 1, "a mark drawn here, of some length");
    ASSERT_TRUE(slide.doc->OnSaveMarkInfo());
    const std::string before = ReadBytes(slide.localFile);
    // The downloaded file fits, the local file with one mark more does not.
    ASSERT_LT(served.size(), before.size());
    {
        testsupport::FileSizeLimit limit(before.size());
        ASSERT_TRUE(limit.Active());
        slide.doc->OnDownloadMarkInfo();
    }
    ExpectDownloadNotSaved(slide.host, slide.localFile, "File too large");
    EXPECT_TRUE(slide.host.questions.empty());
    EXPECT_EQ(ReadBytes(slide.localFile), before);
    // The marks joined the document all the same, and a later save keeps them.
    EXPECT_EQ(Marks(*slide.doc).size(), 41u);
    EXPECT_EQ(Marks(*slide.doc).back()->m_strLabel, "from the server");
    ASSERT_TRUE(slide.doc->OnSaveMarkInfo());
    EXPECT_EQ(MarkCommentsIn(slide.localFile), LabelsOf(*slide.doc));
}

// Files beside a folder's file, but for the file itself.
size_t OtherFilesBeside(const std::string& file)
{
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
        files += e.is_regular_file() && e.path() != fs::path(file) ? 1 : 0;
    return files;
}

// A local file that reads only partly holds what the document never read:
// the upload sends the document's marks and replaces the local file only
// after the question the download asks, never before its dialog and never
// when the dialog is cancelled or the answer is No (also right after a
// download that was answered No).
TEST(MarkTransfer, AnUploadReplacesAnUnreadableLocalFileOnlyWhenTheUserSaysSo)
{
    const struct {
        const char* name;
        std::function<std::string(std::string)> damage;
    } damages[] = {
        {"an unknown key",
         [](std::string b) { return b.replace(b.find("stroke=3;\r\n"), 11, "stroke=3;\r\nlayer=2;\r\n"); }},
        {"a cut file", [](std::string b) { return b.substr(0, b.find("markid=3") + 40); }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        const std::string folder = Unique("marks/keep");
        RemoteSlide slide("/" + folder + "/k1.tmap", "k1");
        const std::string damaged = d.damage(SampleFile());
        WriteBytes(slide.localFile, damaged);
        EXPECT_FALSE(slide.doc->LoadMarkInfo());
        ASSERT_TRUE(slide.doc->IsMarkInfoUnreadable());
        AddShape(*slide.doc, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "drawn here");
        const std::string stored = FtpPath(folder + "/k1/k1MarkInfo.txt");

        // The dialog cancelled: nothing asked, nothing sent, the file as it was.
        slide.doc->OnUploadMarkInfo();
        EXPECT_EQ(slide.host.asked, 1);
        EXPECT_TRUE(slide.host.questions.empty());
        EXPECT_TRUE(slide.host.shown.empty());
        EXPECT_EQ(ReadBytes(slide.localFile), damaged);
        EXPECT_FALSE(FileExists(stored));

        // A download answered No, then an upload answered No: the server
        // gets the document's marks, the local file stays.
        slide.host.answerYes = false;
        slide.doc->OnDownloadMarkInfo();
        ASSERT_EQ(slide.host.shown.size(), 1u);
        EXPECT_EQ(slide.host.shown[0].text, markinfo::kDownloadFailed);
        slide.host.shown.clear();
        WriteBytes(WwwPath(folder + "/k1/k1MarkInfo.txt"), SampleFile());
        slide.doc->OnDownloadMarkInfo();
        ASSERT_EQ(slide.host.questions.size(), 1u);
        EXPECT_EQ(slide.host.questions[0].text, markinfo::ReplaceUnreadableQuestion(slide.localFile));
        EXPECT_EQ(ReadBytes(slide.localFile), damaged);
        slide.host.shown.clear();
        slide.ConfirmUploadWith(Servers().ftpPassword);
        slide.doc->OnUploadMarkInfo();
        ASSERT_EQ(slide.host.questions.size(), 2u);
        EXPECT_EQ(slide.host.questions[1].text, markinfo::ReplaceUnreadableQuestion(slide.localFile, false));
        EXPECT_EQ(slide.host.questions[1].caption, markinfo::kUploadCaption);
        ExpectOneMessage(slide.host, markinfo::kUploadSucceeded, markinfo::kUploadCaption);
        EXPECT_EQ(ReadBytes(slide.localFile), damaged);
        EXPECT_TRUE(slide.doc->IsMarkInfoUnreadable());
        EXPECT_EQ(MarkCommentsIn(stored), LabelsOf(*slide.doc));
        EXPECT_EQ(OtherFilesBeside(slide.localFile), 0u);

        // Yes: the local file holds the document's marks from then on.
        slide.host.shown.clear();
        slide.host.answerYes = true;
        slide.doc->OnUploadMarkInfo();
        ASSERT_EQ(slide.host.questions.size(), 3u);
        ExpectOneMessage(slide.host, markinfo::kUploadSucceeded, markinfo::kUploadCaption);
        EXPECT_FALSE(slide.doc->IsMarkInfoUnreadable());
        EXPECT_EQ(MarkCommentsIn(slide.localFile), LabelsOf(*slide.doc));
        EXPECT_EQ(ReadBytes(stored), ReadBytes(slide.localFile));
    }
}

// The slide comment of a download follows the rule of the merge: the two
// differ and neither is empty, the user is asked (keep this one, take the
// server's, keep both, or Cancel: take nothing of the server's file); one
// is empty: the other stands.
TEST(MarkTransfer, ADownloadAsksBeforeItTouchesTheLocalComment)
{
    using Choice = markinfo::CommentChoice;
    const struct {
        const char* name;
        const char* local;
        const char* served;
        std::vector<Choice> answers;
        const char* expected;
    } cases[] = {
        {"keep this one", "Local diagnosis", "Server's comment", {Choice::KeepThis}, "Local diagnosis"},
        {"take the server's", "Local diagnosis", "Server's comment", {Choice::TakeOther}, "Server's comment"},
        {"keep both", "Local diagnosis", "Server's comment", {Choice::KeepBoth},
         "Local diagnosis\r\nServer's comment"},
        {"nothing here", "", "Server's comment", {}, "Server's comment"},
        {"nothing served", "Local diagnosis", "", {}, "Local diagnosis"},
        {"the same", "Local diagnosis", "Local diagnosis", {}, "Local diagnosis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Unique("marks/comment");
        PlainDoc server;
        AnnotationsOf(*server).m_strComment = c.served;
        AddShape(*server, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "from the server");
        WriteBytes(WwwPath(folder + "/d1/d1MarkInfo.txt"), markinfo::FormatMarkInfo(*server, FixedDate));
        RemoteSlide slide("/" + folder + "/d1.tmap", "d1");
        {
            PlainDoc mine;
            AnnotationsOf(*mine).m_strComment = c.local;
            AddShape(*mine, kShapeEllipse, CRect(2, 2, 20, 20), 0, 1, "here");
            WriteBytes(slide.localFile, markinfo::FormatMarkInfo(*mine, FixedDate));
        }
        ASSERT_TRUE(slide.doc->LoadMarkInfo());
        slide.host.choiceAnswers = c.answers;
        slide.doc->OnDownloadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kDownloadSucceeded, markinfo::kDownloadCaption);
        ASSERT_EQ(slide.host.choices.size(), c.answers.size());
        if (!c.answers.empty()) {
            EXPECT_EQ(slide.host.choices[0].text, markinfo::CommentQuestion(c.local, c.served, "the server's file", "",
                                                                            "take nothing of the server's file"));
            EXPECT_EQ(slide.host.choices[0].caption, markinfo::kDownloadCaption);
        }
        EXPECT_TRUE(slide.host.questions.empty());
        EXPECT_EQ(AnnotationsOf(*slide.doc).m_strComment, c.expected);
        EXPECT_EQ(LabelsOf(*slide.doc), (std::vector<std::string>{"here", "from the server"}));
        // The local file holds what the document shows.
        PlainDoc local;
        ASSERT_EQ(markinfo::ReadMarkInfoFile(*local, slide.localFile).status, markinfo::ReadStatus::Read);
        EXPECT_EQ(AnnotationsOf(*local).m_strComment, c.expected);
        // A second download asks nothing more: the comment holds the
        // server's, or this one was kept.
        slide.host.choices.clear();
        slide.host.choiceAnswers = {Choice::KeepThis};
        slide.doc->OnDownloadMarkInfo();
        EXPECT_EQ(slide.host.choices.size(), std::string(c.name) == "keep this one" ? 1u : 0u);
        EXPECT_EQ(AnnotationsOf(*slide.doc).m_strComment, c.expected);
    }

    // Cancel takes nothing of the server's file and says nothing: the
    // document and the local file stay as they were.
    const std::string folder = Unique("marks/comment");
    PlainDoc server;
    AnnotationsOf(*server).m_strComment = "Server's comment";
    AddShape(*server, kShapeRectangle, CRect(5, 5, 50, 50), 0, 2, "from the server");
    WriteBytes(WwwPath(folder + "/d1/d1MarkInfo.txt"), markinfo::FormatMarkInfo(*server, FixedDate));
    RemoteSlide slide("/" + folder + "/d1.tmap", "d1");
    {
        PlainDoc mine;
        AnnotationsOf(*mine).m_strComment = "Local diagnosis";
        AddShape(*mine, kShapeEllipse, CRect(2, 2, 20, 20), 0, 1, "here");
        WriteBytes(slide.localFile, markinfo::FormatMarkInfo(*mine, FixedDate));
    }
    const std::string local = ReadBytes(slide.localFile);
    ASSERT_TRUE(slide.doc->LoadMarkInfo());
    slide.host.choiceAnswers = {Choice::Cancel};
    slide.doc->OnDownloadMarkInfo();
    EXPECT_EQ(slide.host.choices.size(), 1u);
    EXPECT_TRUE(slide.host.shown.empty());
    EXPECT_EQ(AnnotationsOf(*slide.doc).m_strComment, "Local diagnosis");
    EXPECT_EQ(LabelsOf(*slide.doc), (std::vector<std::string>{"here"}));
    EXPECT_EQ(ReadBytes(slide.localFile), local);
}

TEST(MarkTransfer, ACompressingServerGivesTheFileAsStored)
{
    // The server compresses what a request does not ask to have as stored.
    const std::string folder = Unique("marks/gzip");
    const std::string served = SampleFile();
    WriteBytes(WwwPath(folder + "/g001/g001MarkInfo.txt"), served);
    RemoteSlide slide("/", "g001");
    slide.doc->m_strSlidePath = Servers().GzipUrl("/" + folder + "/g001.tmap");
    slide.doc->m_strHttpUrl = slide.doc->m_strSlidePath;
    slide.doc->OnDownloadMarkInfo();
    ExpectOneMessage(slide.host, markinfo::kDownloadSucceeded, markinfo::kDownloadCaption);
    EXPECT_EQ(Marks(*slide.doc).size(), 5u);
    // The local file holds the marks as the server stored them.
    EXPECT_EQ(MarkCommentsIn(slide.localFile), LabelsOf(*slide.doc));
}

// Replies that are no mark-information file: the failure is reported and
// neither the local file nor the document changes.
TEST(MarkTransfer, FailedDownloadsChangeNothing)
{
    const std::string folder = Unique("marks/fail");
    const std::string previous = SampleFile();
    std::string cut = previous;
    cut.resize(cut.find("markid=2") + 30);
    std::string garbled = previous;
    garbled.replace(garbled.find("position=100"), 9, "posi#ion=");
    const struct {
        const char* name;
        std::string body;  // served at both places; empty: nothing there
    } cases[] = {
        {"nothing at either place", ""},
        {"an error page sent with 200", "<html><body><h1>Sorry, not found</h1></body></html>\r\n"},
        {"an error page with entries", "<html>\r\nstatus=404;\r\n</html>\r\n\r\n"},
        {"a file cut inside its second mark", cut},
        {"a file with a garbled key", garbled},
        {"a file of blank lines", "\r\n\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "s" + std::to_string(&c - cases);
        if (!c.body.empty()) {
            WriteBytes(WwwPath(folder + "/" + name + "/" + name + "MarkInfo.txt"), c.body);
            WriteBytes(WwwPath(folder + "/" + name + "MarkInfo.txt"), c.body);
        }
        RemoteSlide slide("/" + folder + "/" + name + ".tmap", name);
        WriteBytes(slide.localFile, previous);
        AddShape(*slide.doc, kShapeRectangle, CRect(1, 1, 9, 9), 0, 1, "mine");
        slide.doc->m_strUser = "me";
        slide.doc->OnDownloadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kDownloadFailed, markinfo::kDownloadCaption);
        EXPECT_EQ(ReadBytes(slide.localFile), previous);
        ASSERT_EQ(Marks(*slide.doc).size(), 1u);
        EXPECT_EQ(CellMarks(*slide.doc).size(), 0u);
        EXPECT_EQ(slide.doc->m_strUser, "me");
        EXPECT_FALSE(slide.doc->IsMarkInfoUnreadable());
        // No temporary file is left beside it.
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(fs::path(slide.localFile).parent_path()))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u);
    }
    {
        // No web server there.
        MarkHost host;
        TempFolder local;
        PlainDoc doc("http://127.0.0.1:1/x/s.tmap", &host);
        doc->m_nOpenMode = CFarrowDoc::kRemoteTmap;
        doc->m_bViaHttp = true;
        doc->m_strLocalCopy = local.Path("s.TMAP");
        doc->OnDownloadMarkInfo();
        ExpectOneMessage(host, markinfo::kDownloadFailed, markinfo::kDownloadCaption);
    }
}

// Peers that break off: a body shorter than its length, a reset, a file
// larger than any mark-information file.
TEST(MarkTransfer, BrokenTransfersChangeNothing)
{
    const std::string previous = SampleFile();
    const std::string body = SampleFile();
    const struct {
        const char* name;
        ScriptedPeer::Script script;
    } cases[] = {
        {"body cut short",
         [&](PeerConn& c) {
             while (!c.ReadRequest().empty()) {
                 const std::string reply = HttpReply("200 OK", "", body);
                 c.Send(std::string_view(reply).substr(0, reply.size() - body.size() / 2));
                 c.Reset();
                 return;
             }
         }},
        {"reset before the body",
         [&](PeerConn& c) {
             if (!c.ReadRequest().empty())
                 c.Reset();
         }},
        {"beyond the size of any mark file",
         [&](PeerConn& c) {
             while (!c.ReadRequest().empty()) {
                 const std::string big = body + std::string(static_cast<size_t>(markinfo::kMaxFileBytes), ' ');
                 if (!c.Send(HttpReply("200 OK", "", big)))
                     return;
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        RemoteSlide slide("/", "p");
        slide.doc->m_strSlidePath = peer.Url("/image/p.tmap");
        slide.doc->m_strHttpUrl = slide.doc->m_strSlidePath;
        WriteBytes(slide.localFile, previous);
        slide.doc->OnDownloadMarkInfo();
        ExpectOneMessage(slide.host, markinfo::kDownloadFailed, markinfo::kDownloadCaption);
        EXPECT_EQ(ReadBytes(slide.localFile), previous);
        EXPECT_TRUE(AnnotationsOf(*slide.doc).m_listMarks.empty());
        EXPECT_GE(peer.Connections(), 1);
    }
}

TEST(MarkTransfer, ADownloadStopsAtTheSizeOfAnyMarkFile)
{
    // A length one byte beyond the reader's limit, and the bytes to match:
    // the download stops before it takes them.
    const std::string body = SampleFile();
    const std::uint64_t length = static_cast<std::uint64_t>(markinfo::kMaxFileBytes) + 1;
    std::atomic<std::uint64_t> sent{0};
    ScriptedPeer peer([&](PeerConn& c) {
        if (c.ReadRequest().empty())
            return;
        if (!c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + body))
            return;
        sent += body.size();
        const std::string chunk(64 * 1024, ' ');
        while (sent < length) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - sent));
            if (!c.Send(std::string_view(chunk).substr(0, n)))
                return;
            sent += n;
        }
    });
    RemoteSlide slide("/", "p");
    slide.doc->m_strSlidePath = peer.Url("/image/p.tmap");
    slide.doc->m_strHttpUrl = slide.doc->m_strSlidePath;
    const std::string previous = SampleFile();
    WriteBytes(slide.localFile, previous);
    slide.doc->OnDownloadMarkInfo();
    ExpectOneMessage(slide.host, markinfo::kDownloadFailed, markinfo::kDownloadCaption);
    EXPECT_EQ(ReadBytes(slide.localFile), previous);
    EXPECT_LT(sent.load(), length / 2);  // the client never took the bulk of it
}

}  // namespace
