// Remote slide documents against nginx and the FTP server: a slide opened
// over HTTP or FTP is the slide a local open of the same files gives; the
// index copy is reused only when config.txt records it for an HTTP slide;
// RAR-named slides read their "-k.ZIP" data files; failures take the
// road the caller relies on; local copies stay apart per server and inside
// RemoteTemp, whatever the URL holds.

#include "RemoteDocEnv.h"
#include "ScriptedPeer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

#include <QTimer>

using namespace remotetest;

namespace {

class RemoteOpen : public ::testing::Test {
protected:
    UserFolders folders;
};

bool IsFileDataError(const doctest::Message& m)
{
    return m.id == 61453 && m.text == "ERROR: File Data Error" && m.icon == DocMessageIcon::Stop;
}

// Renders the same regions at every level from both documents, on the
// calling thread, into pictures that must be byte for byte the same.
void ExpectSameRendering(CFarrowDoc& remote, CFarrowDoc& local)
{
    for (int level = 0; level < local.m_nLevels; ++level) {
        const int f = local.LevelFactor(level);
        const int x0 = 150 * f, y0 = 100 * f;
        CDib a(300, 220, 24), b(300, 220, 24);
        ASSERT_TRUE(remote.RenderRegionSync(a, x0, y0, x0 + 300 * f, y0 + 220 * f, level)) << level;
        ASSERT_TRUE(local.RenderRegionSync(b, x0, y0, x0 + 300 * f, y0 + 220 * f, level)) << level;
        EXPECT_TRUE(SamePixels(a, b)) << "level " << level;
    }
}

}  // namespace

// ---- Names and places of local copies ------------------------------------------

TEST(RemoteCopyNames, NamesFromOutsideBecomeOneSafeComponent)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"S", "S"},
        {"Slide 7", "Slide 7"},
        {"", "_"},
        {".", "_"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"a/b", "a_b"},
        {"../../etc", "_._.._etc"},
        {"a\\b", "a_b"},
        {std::string("x\x01y\x7fz\n", 6), "x_y_z_"},
        {std::string("nul\0in", 6), "nul_in"},
        {"a;b'c\"d", "a_b_c_d"},
        {"*?[]", "____"},
        {"\xff\xfe", "__"},
        {"\xc0\xaf", "__"},              // an overlong "/"
        {"\xed\xa0\x80", "___"},         // a surrogate
        {"Gr\xc3\xbc\xc3\x9f", "Gr\xc3\xbc\xc3\x9f"},  // UTF-8 stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumavo::net::SafeComponent(c.in), c.out) << c.in;

    // Cut to the limit, never inside a character.
    std::string longName;
    for (int i = 0; i < 100; ++i)
        longName += "\xc3\xbc";  // two bytes each
    const std::string cut = lumavo::net::SafeComponent(longName);
    EXPECT_EQ(cut.size(), lumavo::net::kMaxComponentBytes);
    EXPECT_EQ(lumavo::net::SafeComponent("ab" + longName, 5), "ab\xc3\xbc");

    const struct {
        std::string in, out;
    } names[] = {
        {"http://h/a/S.TMAP", "S"}, {"slides\\x\\S.RAR", "S"}, {"S", "S"},
        {"http://h/a.b/S", "S"},    {"x/..TMAP", "."},        {"http://h/a/S.part.TMAP", "S.part"},
    };
    for (const auto& n : names)
        EXPECT_EQ(lumavo::net::SlideName(n.in), n.out) << n.in;
}

TEST(RemoteCopyNames, CopyPlacesStayInsideTheirFolderAndApart)
{
    using lumavo::net::SlideAddress;
    const auto HttpSource = [](const std::string& url) { return SlideAddress::Http(url); };
    const auto FtpSource = [](const std::string& host, int port, const std::string& user, const std::string& path) {
        return SlideAddress::Ftp(host, port, user, "", path);
    };
    const std::string base = "/cache/RemoteTemp";
    const SlideAddress sources[] = {
        HttpSource("http://127.0.0.1:8080/slides/a/S.TMAP"),
        HttpSource("http://127.0.0.1:8081/slides/a/S.TMAP"),   // another port
        HttpSource("http://localhost:8080/slides/a/S.TMAP"),   // another host
        HttpSource("http://127.0.0.1:8080/slides/b/S.TMAP"),   // another folder
        HttpSource("http://127.0.0.1:8080/slides/A/S.TMAP"),   // folders keep their case
        HttpSource("http://127.0.0.1:8080/slides_a/S.TMAP"),   // same readable text, other folder
        HttpSource("http://127.0.0.1:8080/S.TMAP"),
        HttpSource("http://127.0.0.1:8080/../../../../etc/S.TMAP"),
        HttpSource("http://127.0.0.1:8080/a/..%2f..%2fS.TMAP"),
        HttpSource("http://127.0.0.1:8080/a/...TMAP"),
        HttpSource("http://h;x'y\"/a/S.TMAP"),
        HttpSource("not a url/../../S.TMAP"),
        FtpSource("127.0.0.1", 2121, "lumavo", "slides/a/S.TMAP"),
        FtpSource("127.0.0.1", 2121, "other", "slides/a/S.TMAP"),  // another user's root
        FtpSource("127.0.0.1", 2121, "lumavo", "../../../S.TMAP"),
        FtpSource("../..", 21, "../", "..\\..\\S.TMAP"),
    };
    std::set<std::string> places;
    for (const auto& s : sources) {
        const std::string place = remotecopy::DefaultCopyPath(s, base);
        SCOPED_TRACE(s.Host() + " " + s.Path() + " -> " + place);
        EXPECT_TRUE(IsInside(place, base));
        // Exactly server / folder / name below the base, none of them a
        // climbing or empty component.
        const fs::path rel = fs::path(place).lexically_relative(base);
        EXPECT_EQ(std::distance(rel.begin(), rel.end()), 3);
        for (const auto& part : rel) {
            EXPECT_NE(part, "..");
            EXPECT_NE(part, ".");
            EXPECT_FALSE(part.empty());
        }
        EXPECT_EQ(fs::path(place).extension(), ".TMAP");
        EXPECT_EQ(place.find(';'), std::string::npos);
        places.insert(place);
        EXPECT_EQ(remotecopy::DefaultCopyPath(s, base), place);  // the same slide, the same place
    }
    EXPECT_EQ(places.size(), std::size(sources));
    // A RAR slide's copy is named like its TMAP form.
    EXPECT_EQ(fs::path(remotecopy::DefaultCopyPath(HttpSource("http://h/a/S.RAR"), base)).filename(), "S.TMAP");
}

TEST(RemoteCopyNames, RecordedEntriesMatchTheirOwnUrlOnly)
{
    const std::string url = "http://127.0.0.1:8080/dir/A.TMAP";
    const struct {
        std::string entry;
        bool matches;
        std::string copy;
    } cases[] = {
        {"http://127.0.0.1:8080/dir/A.TMAP;tempdir=/c/R/A.TMAP", true, "/c/R/A.TMAP"},
        {"HTTP://127.0.0.1:8080/DIR/A.TMAP;TEMPDIR=/c/R/A.TMAP", true, "/c/R/A.TMAP"},
        {"http://127.0.0.1:8080/dir/A.TMAP", true, ""},
        {"http://127.0.0.1:8080/dir/A.TMAP ;tempdir=/c/R/A.TMAP", true, "/c/R/A.TMAP"},
        {"http://127.0.0.1:8080/dir/A.TMAP;tempdir=/c/x.TMAP-1/A.TMAP", true, "/c/x.TMAP-1/A.TMAP"},
        {"http://127.0.0.1:8080/dir/A.TMAP;tempdir=/c/A.TMAP junk", true, "/c/A.TMAP"},
        {"http://127.0.0.1:8080/dir/A.TMAP;tempdir=/c/none", true, ""},
        {"http:\\\\127.0.0.1:8080/dir/A.TMAP;tempdir=/c/R/A.TMAP", false, ""},  // another URL text
        {"http://127.0.0.1:8080/dir/A.TMAP.bak/B.TMAP;tempdir=/c/R/B.TMAP", false, ""},
        {"http://evil/?u=http://127.0.0.1:8080/dir/A.TMAP;tempdir=/c/evil/A.TMAP", false, ""},
        {"ftp://127.0.0.1:21/dir/A.TMAP", false, ""},
        {"/local/dir/A.TMAP", false, ""},
    };
    for (const auto& c : cases) {
        std::string copy = "untouched";
        EXPECT_EQ(remotecopy::RecordedCopyPath(c.entry, url, copy), c.matches) << c.entry;
        if (c.matches) {
            EXPECT_EQ(copy, c.copy) << c.entry;
        }
    }
    std::string copy;
    EXPECT_TRUE(remotecopy::RecordedCopyPath("http:\\\\h\\A.TMAP;tempdir=/c/A.TMAP", "http:\\\\h\\A.TMAP", copy));
    EXPECT_FALSE(remotecopy::RecordedCopyPath("http://h/A.TMAP;tempdir=/c/A.TMAP", "", copy));
}

TEST(RemoteCopyNames, ValidatorsOfRepliesAreRecordedBesideTheirCopy)
{
    const std::string date = "Sun, 06 Jun 2021 08:49:37 GMT";
    const struct {
        std::string etag, lastModified, validator;
    } replies[] = {
        {"\"5f1a-2c0\"", date, "ETag: \"5f1a-2c0\""},
        {"\"5f1a-2c0\"", "", "ETag: \"5f1a-2c0\""},
        {"", date, "Last-Modified: " + date},
        // A weak ETag tells of like content only.
        {"W/\"5f1a-2c0\"", date, "Last-Modified: " + date},
        {"w/\"5f1a-2c0\"", "", ""},
        {"", "", ""},
        {std::string(2000, 'e'), "", ""},
    };
    for (const auto& r : replies)
        EXPECT_EQ(remotecopy::ReplyValidator(r.etag, r.lastModified), r.validator) << r.etag << " / " << r.lastModified;

    TempDir dir;
    const std::string copy = (dir.Path() / "S.TMAP").string();
    EXPECT_EQ(remotecopy::RecordedValidator(copy), "");
    ASSERT_TRUE(remotecopy::RecordValidator(copy, "ETag: \"1\""));
    EXPECT_EQ(remotecopy::RecordedValidator(copy), "ETag: \"1\"");
    ASSERT_TRUE(remotecopy::RecordValidator(copy, "Last-Modified: " + date));
    EXPECT_EQ(remotecopy::RecordedValidator(copy), "Last-Modified: " + date);
    // An empty one takes the record away.
    ASSERT_TRUE(remotecopy::RecordValidator(copy, ""));
    EXPECT_FALSE(fs::exists(remotecopy::ValidatorPath(copy)));
    EXPECT_EQ(remotecopy::RecordedValidator(copy), "");
    EXPECT_FALSE(remotecopy::RecordValidator(copy, "ETag: \"1\"\r\nX: y"));
    // What this program does not write names no validator.
    for (const std::string& kept :
         {std::string("ETag: \"1\""), std::string("\n"), std::string("ETag: \"1\"\r\n"), std::string(2000, 'e') + "\n"}) {
        WriteFileBytes(remotecopy::ValidatorPath(copy), kept);
        EXPECT_EQ(remotecopy::RecordedValidator(copy), "") << kept;
    }
}

// ---- Opening --------------------------------------------------------------------

TEST_F(RemoteOpen, OpensTheSlideALocalOpenGives)
{
    ServedSlide slide("same");
    ASSERT_GT(slide.Result().dataFiles, 1);
    const std::string remoteTemp = remotecopy::RemoteTempFolder();
    EXPECT_TRUE(IsInside(remoteTemp, folders.Cache()));

    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        LocalAndRemote both(slide.LocalIndex(), slide, way);
        ASSERT_TRUE(both.opened);
        RemoteDoc& r = both.remote;
        CFarrowDoc& doc = *r;
        const std::string path = way == Way::Http ? slide.HttpUrl() : slide.FtpPath();
        EXPECT_TRUE(r.host.messages.empty());
        EXPECT_EQ(doc.m_nOpenMode, CFarrowDoc::kRemoteTmap);
        EXPECT_EQ(doc.m_strSlidePath, path);
        EXPECT_EQ(doc.GetTitle(), path);
        EXPECT_EQ(doc.m_strUser, "tester");
        EXPECT_TRUE(doc.IsLoaderRunning());
        EXPECT_EQ(static_cast<int>(doc.m_arrTileSlots.size()), CFarrowDoc::kCacheSlots);
        EXPECT_EQ(r.annotations.loads, 1);
        EXPECT_EQ(r.host.current, &doc);
        EXPECT_EQ(r.host.calls, (std::vector<std::string>{"current", "zoombar-on", "zoomdoc", "magbar-on"}));

        // The index copy: the served file, in a folder of its own below
        // RemoteTemp in the cache folder.
        EXPECT_TRUE(IsInside(doc.m_strLocalCopy, remoteTemp)) << doc.m_strLocalCopy;
        EXPECT_EQ(fs::path(doc.m_strLocalCopy).filename(), "S.TMAP");
        EXPECT_EQ(ReadFileBytes(doc.m_strLocalCopy), ReadFileBytes(slide.LocalIndex()));

        CFarrowDoc& ref = *both.local.doc;
        EXPECT_EQ(doc.m_nImageWidth, ref.m_nImageWidth);
        EXPECT_EQ(doc.m_nImageHeight, ref.m_nImageHeight);
        EXPECT_EQ(doc.m_nLevels, 4);
        EXPECT_EQ(doc.m_nDataFiles, ref.m_nDataFiles);
        EXPECT_EQ(doc.m_nBlockWidth, ref.m_nBlockWidth);
        EXPECT_EQ(doc.m_nBlockHeight, ref.m_nBlockHeight);
        EXPECT_EQ(doc.m_pLevelFactors, ref.m_pLevelFactors);
        EXPECT_EQ(doc.m_nMagnification, ref.m_nMagnification);
        EXPECT_EQ(doc.m_nOverviewOffset, ref.m_nOverviewOffset);
        ASSERT_TRUE(doc.m_pOverviewDib);
        EXPECT_TRUE(SamePixels(*doc.m_pOverviewDib, *ref.m_pOverviewDib));
        EXPECT_EQ(doc.m_byBackground, ref.m_byBackground);

        // Nothing loads behind the comparison's back.
        doc.StopTileLoader();
        ref.StopTileLoader();
        ExpectSameRendering(doc, ref);
    }
}

TEST_F(RemoteOpen, BlocksOfUnrecordedSizeAndSwappedColoursReadAsLocally)
{
    ServedSlide slide("variants");
    // Every block but the first of a frame, and every level record, loses
    // its recorded size (read then with an eighth of its raw size); the
    // red/blue flag is set.
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    CQL_Interface ql;
    ASSERT_EQ(ql.ReadTMAPInfo(slide.LocalIndex(), &info, 0), KV_OK);
    const int used = tmap::BlockEntriesInUse(info.header.ZoomStep(), info.header.LevelCount());
    int unsized = 0;
    for (int i = 0; i < info.header.TileRecordCount(); ++i)
        if (!info.tileRecords[i].IsEmpty())
            for (int e = 1; e < used; ++e, ++unsized)
                info.tileRecords[i].blocks[e].size = 0;
    for (int i = 0; i < info.header.LevelRecordCount(); ++i, ++unsized)
        info.levelRecords[i].size = 0;
    ASSERT_GT(info.header.LevelRecordCount(), 0);
    ASSERT_GT(unsized, 100);
    info.header.SetRedBlueFlag(1);
    ASSERT_EQ(ql.WriteTMAPInfo(slide.LocalIndex(), &info), KV_OK);
    fs::copy_file(slide.LocalIndex(), slide.FtpFile("S.TMAP"), fs::copy_options::overwrite_existing);

    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        LocalAndRemote both(slide.LocalIndex(), slide, way);
        ASSERT_TRUE(both.opened);
        CFarrowDoc& doc = *both.remote;
        CFarrowDoc& ref = *both.local.doc;
        EXPECT_EQ(doc.m_byRedBlueSwap & 1, 1);
        EXPECT_TRUE(SamePixels(*doc.m_pOverviewDib, *ref.m_pOverviewDib));
        doc.StopTileLoader();
        ref.StopTileLoader();
        ExpectSameRendering(doc, ref);
    }
}

TEST_F(RemoteOpen, HttpReusesTheCopyConfigRecordsAndFtpFetchesAgain)
{
    ServedSlide slide("reuse");
    const std::string url = slide.HttpUrl();
    const std::string copy = OpenAndRecord(url);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(CountWholeGets(slide.UrlPath()), 1);
    QStringList entries;
    ASSERT_TRUE(lumavo::platform::ReadConfigFile(QString(), entries, nullptr));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.back().toStdString(), url + ";tempdir=" + copy);

    // The server has lost the index: the recorded copy serves.
    const auto written = fs::last_write_time(copy);
    fs::rename(slide.WwwPath("S.TMAP"), slide.WwwPath("S.TMAP.away"));
    {
        RemoteDoc r;
        r.host.openFiles = {url};
        ASSERT_TRUE(r.OpenHttp(url));
        EXPECT_EQ(r->m_strLocalCopy, copy);
        EXPECT_TRUE(r->m_pOverviewDib);
        EXPECT_TRUE(r.host.messages.empty());
    }
    EXPECT_EQ(CountWholeGets(slide.UrlPath()), 1);
    EXPECT_EQ(fs::last_write_time(copy), written);

    // A recorded copy that no longer exists is fetched again.
    fs::rename(slide.WwwPath("S.TMAP.away"), slide.WwwPath("S.TMAP"));
    fs::remove(copy);
    {
        RemoteDoc r;
        ASSERT_TRUE(r.OpenHttp(url));
        EXPECT_EQ(r->m_strLocalCopy, copy);
    }
    EXPECT_EQ(CountWholeGets(slide.UrlPath()), 2);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(slide.LocalIndex()));

    // A copy at the default place that config.txt does not record for the
    // URL (another URL's entry holds it) is fetched again too.
    QStringList other{QString::fromStdString(Servers().HttpUrl("/elsewhere" + slide.UrlPath()) + ";tempdir=" + copy)};
    ASSERT_TRUE(lumavo::platform::WriteConfigFile(QString(), other, false));
    WriteFileBytes(copy, "stale");
    {
        RemoteDoc r;
        ASSERT_TRUE(r.OpenHttp(url));
    }
    EXPECT_EQ(CountWholeGets(slide.UrlPath()), 3);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(slide.LocalIndex()));

    // FTP: recorded without a copy, and downloaded on every open.
    const std::string ftpEntry = "ftp://127.0.0.1:" + std::to_string(Servers().ftpPort) + "/" + slide.FtpPath();
    std::string ftpCopy;
    {
        RemoteDoc r;
        r.host.openFiles = {ftpEntry};
        ASSERT_TRUE(r.OpenFtp(slide.FtpPath()));
        ftpCopy = r->m_strLocalCopy;
    }
    EXPECT_NE(ftpCopy, copy);
    ASSERT_TRUE(lumavo::platform::ReadConfigFile(QString(), entries, nullptr));
    EXPECT_EQ(entries.back().toStdString(), ftpEntry);
    WriteFileBytes(ftpCopy, "stale");
    {
        RemoteDoc r;
        ASSERT_TRUE(r.OpenFtp(slide.FtpPath()));
        EXPECT_EQ(r->m_strLocalCopy, ftpCopy);
    }
    EXPECT_EQ(ReadFileBytes(ftpCopy), ReadFileBytes(slide.FtpFile("S.TMAP")));
}

// One server's slide by HTTP and by FTP under the same path: each closes
// into its own entry, and the HTTP slide opens again with its own index
// copy (beside which its mark file lies), not the FTP slide's.
TEST_F(RemoteOpen, AnHttpAndAnFtpSlideOfOnePathKeepTheirOwnRecords)
{
    ServedSlide slide("onepath");
    const std::string url = slide.HttpUrl();
    const std::string ftpEntry = "ftp://127.0.0.1:" + std::to_string(Servers().ftpPort) + "/" + slide.FtpPath();
    const std::vector<std::string> listed = {url, ftpEntry};
    std::string httpCopy, ftpCopy;
    {
        RemoteDoc r;
        r.host.openFiles = listed;
        ASSERT_TRUE(r.OpenHttp(url));
        httpCopy = r->m_strLocalCopy;
    }
    {
        RemoteDoc r;
        r.host.openFiles = listed;
        ASSERT_TRUE(r.OpenFtp(slide.FtpPath()));
        ftpCopy = r->m_strLocalCopy;
    }
    ASSERT_FALSE(httpCopy.empty());
    ASSERT_NE(ftpCopy, httpCopy);
    QStringList entries;
    ASSERT_TRUE(lumavo::platform::ReadConfigFile(QString(), entries, nullptr));
    std::vector<std::string> recorded;
    for (const QString& entry : entries)
        recorded.push_back(entry.toStdString());
    EXPECT_EQ(recorded, (std::vector<std::string>{url + ";tempdir=" + httpCopy, ftpEntry}));
    RemoteDoc again;
    again.host.openFiles = listed;
    ASSERT_TRUE(again.OpenHttp(url));
    EXPECT_EQ(again->m_strLocalCopy, httpCopy);
}

TEST_F(RemoteOpen, ConfigFileOfTheHostIsTheOneRead)
{
    ServedSlide slide("hostcfg");
    const std::string url = slide.HttpUrl();
    const std::string own = (folders.Root() / "own-config.txt").string();
    std::string copy;
    {
        RemoteDoc r;
        r.host.configPath = own;
        r.host.openFiles = {url};
        ASSERT_TRUE(r.OpenHttp(url));
        copy = r->m_strLocalCopy;
    }
    EXPECT_TRUE(fs::exists(own));
    EXPECT_FALSE(fs::exists(folders.ConfigFile()));
    fs::remove(slide.WwwPath("S.TMAP"));
    RemoteDoc r;
    r.host.configPath = own;
    ASSERT_TRUE(r.OpenHttp(url));
    EXPECT_EQ(r->m_strLocalCopy, copy);
}

TEST_F(RemoteOpen, RarNamedSlideReadsItsZipDataFiles)
{
    ServedSlide slide("rar");
    // The local reference keeps the TMAP form; the servers keep only the
    // RAR form.
    TempDir reference;
    for (const auto& e : fs::directory_iterator(fs::path(slide.LocalIndex()).parent_path()))
        fs::copy_file(e.path(), reference.Path() / e.path().filename());
    slide.AddRarForm();
    for (const std::string& dir : {fs::path(slide.LocalIndex()).parent_path().string(),
                                   fs::path(slide.FtpFile("S.TMAP")).parent_path().string()}) {
        fs::remove(fs::path(dir) / "S.TMAP");
        for (int k = 0; k < slide.Result().dataFiles; ++k)
            fs::remove(fs::path(dir) / ("S.DT" + std::to_string(k)));
    }

    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        LocalAndRemote both((reference.Path() / "S.TMAP").string(), slide, way, ".RAR");
        ASSERT_TRUE(both.opened);
        CFarrowDoc& doc = *both.remote;
        CFarrowDoc& ref = *both.local.doc;
        EXPECT_TRUE(both.remote.host.messages.empty());
        EXPECT_EQ(fs::path(doc.m_strLocalCopy).filename(), "S.TMAP");
        ASSERT_TRUE(doc.m_pOverviewDib);
        EXPECT_TRUE(SamePixels(*doc.m_pOverviewDib, *ref.m_pOverviewDib));
        doc.StopTileLoader();
        ref.StopTileLoader();
        ExpectSameRendering(doc, ref);
    }
    EXPECT_GE(CountGets(slide.UrlPath("-0.ZIP")), 1);
}

TEST_F(RemoteOpen, FailuresTakeTheRoadTheCallerExpects)
{
    ServedSlide slide("fail");
    // Indexes that fail their checks, served beside the good one.
    std::vector<unsigned char> bytes = ReadFileBytes(slide.LocalIndex());
    ASSERT_GT(bytes.size(), 60u);
    bytes[tmap::kOffDataFiles] = 33;
    WriteFileBytes(slide.WwwPath("BAD33.TMAP"), std::string(bytes.begin(), bytes.end()));
    bytes = ReadFileBytes(slide.LocalIndex());
    bytes[tmap::kOffLevels] = 11;
    WriteFileBytes(slide.WwwPath("BAD11.TMAP"), std::string(bytes.begin(), bytes.end()));
    WriteFileBytes(slide.WwwPath("JUNK.TMAP"), "This is not a slide index at all.");
    WriteFileBytes(slide.WwwPath("HEAD.TMAP"), std::string(bytes.begin(), bytes.begin() + 60));
    fs::copy_file(slide.LocalIndex(), slide.WwwPath("S.JPG"));
    fs::copy_file(slide.FtpFile("S.TMAP"), slide.FtpFile("BAD33.TMAP"));
    {
        std::vector<unsigned char> bad = ReadFileBytes(slide.FtpFile("BAD33.TMAP"));
        bad[tmap::kOffDataFiles] = 33;
        WriteFileBytes(slide.FtpFile("BAD33.TMAP"), std::string(bad.begin(), bad.end()));
    }

    // Slides that lack a data file on both servers: the first one, and the
    // last one, which holds the overview.
    ServedSlide lost("fail-lost"), lostLast("fail-lost-last");
    const std::string last = "S.DT" + std::to_string(lostLast.Result().dataFiles - 1);
    ASSERT_GT(lost.Result().dataFiles, 1);
    for (const std::string& file : {lost.WwwPath("S.DT0"), lost.FtpFile("S.DT0"), lostLast.WwwPath(last),
                                    lostLast.FtpFile(last)})
        ASSERT_TRUE(fs::remove(file)) << file;

    const std::string dir = "/" + slide.Folder() + "/";
    const struct {
        const char* what;
        Way way;
        std::string path;
        bool fileDataError;  // else no message of the document's own
        std::string why;     // what the document's status says ("": it is KV_OK)
    } cases[] = {
        {"missing index (404)", Way::Http, Servers().HttpUrl(dir + "MISSING.TMAP"), false,
         Servers().HttpUrl(dir + "MISSING.TMAP") + ": the index cannot be fetched"},
        {"33 data files", Way::Http, Servers().HttpUrl(dir + "BAD33.TMAP"), false,
         "/BAD33.TMAP: data-file count outside 1 to 32"},
        {"11 levels", Way::Http, Servers().HttpUrl(dir + "BAD11.TMAP"), false, "/BAD11.TMAP: level count outside 1 to 10"},
        {"not an index", Way::Http, Servers().HttpUrl(dir + "JUNK.TMAP"), false,
         "/JUNK.TMAP: shorter than an index header (33 bytes)"},
        {"header only", Way::Http, Servers().HttpUrl(dir + "HEAD.TMAP"), false,
         "/HEAD.TMAP: shorter than a version-5 header (60 bytes)"},
        {"server ignores ranges", Way::Http, Servers().NoRangeUrl(dir + "S.TMAP"), true, ": overview block of "},
        {"another extension", Way::Http, Servers().HttpUrl(dir + "S.JPG"), true, ""},
        {"no server", Way::Http, "http://127.0.0.1:1/" + slide.Folder() + "/S.TMAP", false,
         "http://127.0.0.1:1/" + slide.Folder() + "/S.TMAP: the index cannot be fetched"},
        {"missing index (FTP)", Way::Ftp, slide.Folder() + "/MISSING.TMAP", false,
         slide.Folder() + "/MISSING.TMAP: the index cannot be fetched"},
        {"33 data files (FTP)", Way::Ftp, slide.Folder() + "/BAD33.TMAP", false,
         "/BAD33.TMAP: data-file count outside 1 to 32"},
        {"another extension (FTP)", Way::Ftp, slide.Folder() + "/S.DT0", true, ""},
        // As from the disk: the slide does not open.
        {"a missing data file", Way::Http, lost.HttpUrl(), true, "/S.DT0: data file cannot be opened"},
        {"a missing data file (FTP)", Way::Ftp, lost.FtpPath(), true, "/S.DT0: data file cannot be opened"},
        {"the overview's data file missing", Way::Http, lostLast.HttpUrl(), true,
         "/" + last + ": data file cannot be opened"},
        {"the overview's data file missing (FTP)", Way::Ftp, lostLast.FtpPath(), true,
         "/" + last + ": data file cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoteDoc r;
        EXPECT_FALSE(c.way == Way::Http ? r.OpenHttp(c.path) : r.OpenFtp(c.path));
        // Why it failed, for the log.
        const SlideStatus& status = r->OpenStatus();
        EXPECT_EQ(status.ok(), c.why.empty()) << status.reason;
        EXPECT_NE(status.reason.find(c.why), std::string::npos) << status.reason;
        if (c.fileDataError) {
            ASSERT_EQ(r.host.messages.size(), 1u);
            EXPECT_TRUE(IsFileDataError(r.host.messages[0]));
        } else {
            EXPECT_TRUE(r.host.messages.empty());
        }
        EXPECT_EQ(r.host.current, nullptr);  // never linked to the main window
        EXPECT_FALSE(r->IsLoaderRunning());
        EXPECT_EQ(r.annotations.saves, 0);
        r.Close();
        EXPECT_EQ(r.annotations.saves, 0);  // no marks are saved for a slide that did not open
    }
    // A name of another extension is refused before anything is fetched.
    EXPECT_EQ(CountGets(dir + "S.JPG"), 0);

    // A wrong FTP password fails the download, without a message.
    RemoteDoc r;
    r.doc->m_strFtpHost = "127.0.0.1";
    r.doc->m_nFtpPort = Servers().ftpPort;
    r.doc->m_strFtpUser = Servers().ftpUser;
    r.doc->m_strFtpPassword = Servers().ftpPassword + "x";
    EXPECT_FALSE(r.doc->OpenRemoteDocument(slide.FtpPath()));
    EXPECT_TRUE(r.host.messages.empty());
    EXPECT_NE(r->OpenStatus().reason.find(slide.FtpPath() + ": the index cannot be fetched"), std::string::npos)
        << r->OpenStatus().reason;
    EXPECT_EQ(r->OpenStatus().reason.find(Servers().ftpPassword), std::string::npos) << r->OpenStatus().reason;
}

// A data file cut short on the server: the slide opens, and a read of a
// block it lost names the data file as served (without the FTP login) and
// the block; a damaged one is logged.
TEST_F(RemoteOpen, ABlockOfADataFileCutShortNamesItsFileAndBlock)
{
    ServedSlide slide("cut");
    ASSERT_GT(slide.Result().dataFiles, 1);
    for (const std::string& file : {slide.WwwPath("S.DT0"), slide.FtpFile("S.DT0")})
        fs::resize_file(file, fs::file_size(file) / 2);

    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        RemoteDoc r;
        ASSERT_TRUE(OpenServed(r, slide, way));
        r->StopTileLoader();
        testsupport::LogCapture log;
        IBlockSource& source = *r->m_pBlockSource;
        const std::string dataFile = way == Way::Http ? slide.HttpUrl(".DT0") : slide.FtpPath(".DT0");
        std::vector<uint8_t> pixels(static_cast<size_t>(r->m_nBlockWidth) * r->m_nBlockHeight * 3);
        int failed = 0, damaged = 0;
        std::string first;
        for (const TileNode& node : doctest::AllBlocks(*r)) {
            const BlockLoad result = source.ReadBlock(node, pixels.data());
            if (result == BlockLoad::Loaded)
                continue;
            ++failed;
            const SlideStatus status = source.LastStatus();
            if (first.empty())
                first = status.Text();
            EXPECT_EQ(node.dataFile, 0);
            EXPECT_EQ(status.reason.rfind(dataFile + ": block of level " + std::to_string(node.level) + ", column ", 0), 0u)
                << status.reason;
            EXPECT_NE(status.reason.find("at offset " + std::to_string(node.offset) + ", size " +
                                         std::to_string(node.size)),
                      std::string::npos)
                << status.reason;
            EXPECT_EQ(status.reason.find(Servers().ftpPassword), std::string::npos) << status.reason;
            if (result == BlockLoad::Damaged) {
                ++damaged;
                EXPECT_EQ(status.code, KV_FILE_ERROR);
                EXPECT_EQ(log.LinesWith(status.reason).size(), 1u) << status.reason;
            } else {
                EXPECT_NE(status.code, KV_OK);
            }
        }
        EXPECT_GT(failed, 0);
        std::printf("%s: %d blocks failed, %d of them damaged; the first: %s\n", WayName(way), failed, damaged,
                    first.c_str());
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find(Servers().ftpPassword), std::string::npos) << line;
    }
}

TEST_F(RemoteOpen, SlidesOfOneNameFromTwoServersKeepTheirOwnCopies)
{
    // The same folder and name on both servers, with different slides: the
    // FTP server gets a smaller slide in place of the one nginx serves.
    ServedSlide slide("apart");
    sample::SampleOptions other = SmallSlideOptions();
    other.width = 1700;
    other.height = 1300;
    other.levels = 3;
    ServedSlide second("apart-other", other);
    for (const auto& e : fs::directory_iterator(fs::path(second.FtpFile("S.TMAP")).parent_path()))
        fs::copy_file(e.path(), fs::path(slide.FtpFile("S.TMAP")).parent_path() / e.path().filename(),
                      fs::copy_options::overwrite_existing);

    doctest::OpenedDoc localA(slide.LocalIndex());
    doctest::OpenedDoc localB(second.LocalIndex());
    ASSERT_TRUE(localA.opened && localB.opened);

    RemoteDoc a, viaName, ftp;
    ASSERT_TRUE(a.OpenHttp(slide.HttpUrl()));
    ASSERT_TRUE(viaName.OpenHttp("http://localhost:" + std::to_string(Servers().httpPort) + slide.UrlPath()));
    ASSERT_TRUE(ftp.OpenFtp(slide.FtpPath()));

    const std::set<std::string> copies{a->m_strLocalCopy, viaName->m_strLocalCopy, ftp->m_strLocalCopy};
    EXPECT_EQ(copies.size(), 3u);
    EXPECT_EQ(ReadFileBytes(a->m_strLocalCopy), ReadFileBytes(slide.LocalIndex()));
    EXPECT_EQ(ReadFileBytes(viaName->m_strLocalCopy), ReadFileBytes(slide.LocalIndex()));
    EXPECT_EQ(ReadFileBytes(ftp->m_strLocalCopy), ReadFileBytes(second.LocalIndex()));
    // Each document shows its own server's slide.
    EXPECT_TRUE(SamePixels(*a->m_pOverviewDib, *localA.doc->m_pOverviewDib));
    EXPECT_TRUE(SamePixels(*viaName->m_pOverviewDib, *localA.doc->m_pOverviewDib));
    EXPECT_TRUE(SamePixels(*ftp->m_pOverviewDib, *localB.doc->m_pOverviewDib));
    EXPECT_EQ(ftp->m_nImageWidth, 1700);
    EXPECT_EQ(a->m_nImageWidth, 2600);
}

TEST_F(RemoteOpen, UrlsThatClimbNeverWriteOutsideRemoteTemp)
{
    ServedSlide slide("climb");
    const std::string remoteTemp = remotecopy::RemoteTempFolder();
    const std::string escape = "lumavo-escape-" + std::to_string(::getpid());
    const std::string port = std::to_string(Servers().httpPort);
    const std::string hostPart = "http://127.0.0.1:" + port;

    // A "../" that stays on the server's side opens the slide; the copy
    // still lands below RemoteTemp.
    {
        RemoteDoc r;
        ASSERT_TRUE(r.OpenHttp(hostPart + "/slides/elsewhere/../" + slide.Folder().substr(7) + "/S.TMAP"));
        EXPECT_TRUE(IsInside(r->m_strLocalCopy, remoteTemp)) << r->m_strLocalCopy;
    }

    const struct {
        Way way;
        std::string path;
    } climbing[] = {
        {Way::Http, hostPart + "/../../../../../../" + escape + "/S.TMAP"},
        {Way::Http, hostPart + "/" + slide.Folder() + "/../../../../../../../" + escape + "/S.TMAP"},
        {Way::Http, hostPart + "/" + slide.Folder() + "/..%2f..%2f..%2f" + escape + ".TMAP"},
        {Way::Http, hostPart + "/" + slide.Folder() + "/...TMAP"},
        {Way::Http, hostPart + "/" + slide.Folder() + "/..\\..\\..\\" + escape + "\\S.TMAP"},
        {Way::Ftp, "../../../../../" + escape + "/S.TMAP"},
        {Way::Ftp, slide.Folder() + "/../../../../../../" + escape + "/S.TMAP"},
        {Way::Ftp, "/../../../../" + escape + "/S.TMAP"},
    };
    for (const auto& c : climbing) {
        SCOPED_TRACE(c.path);
        RemoteDoc r;
        if (c.way == Way::Http) {
            r->m_bViaHttp = true;
            r->m_strHttpUrl = c.path;
        } else {
            r->m_strFtpHost = "127.0.0.1";
            r->m_nFtpPort = Servers().ftpPort;
        }
        r->m_strSlidePath = c.path;
        std::string place;
        EXPECT_FALSE(r->FindRemoteCopy(place));
        EXPECT_TRUE(IsInside(place, remoteTemp)) << place;
        // Whatever the server answers, nothing lands outside RemoteTemp.
        (void)(c.way == Way::Http ? r.OpenHttp(c.path) : r.OpenFtp(c.path));
        if (r.opened) {
            EXPECT_TRUE(IsInside(r->m_strLocalCopy, remoteTemp));
        }
    }

    // Every file the opens wrote lies below RemoteTemp (config.txt aside),
    // and the escape name appears nowhere around.
    for (const auto& e : fs::recursive_directory_iterator(folders.Root())) {
        if (!e.is_regular_file())
            continue;
        EXPECT_TRUE(IsInside(e.path(), remoteTemp) || e.path().filename() == "config.txt") << e.path();
        EXPECT_EQ(e.path().string().find(escape), std::string::npos) << e.path();
    }
    for (const fs::path& around : {fs::temp_directory_path(), folders.Root().parent_path(), folders.Cache().parent_path(),
                                   fs::path(Servers().root), fs::path(Servers().root).parent_path()})
        EXPECT_FALSE(fs::exists(around / escape)) << around;
}

// ---- Hostile servers -----------------------------------------------------------

TEST_F(RemoteOpen, IndexCopyNeverGrowsBeyondWhatItsHeaderAllows)
{
    ServedSlide slide("bounded");
    const std::vector<unsigned char> index = ReadFileBytes(slide.LocalIndex());
    ASSERT_EQ(tmap::MaxIndexFileSize(index.data(), index.size()), index.size());
    struct Case {
        const char* what;
        std::string contentLength;
    };
    const Case cases[] = {
        {"a length beyond any index file", "1125899906842624"},
        {"a length far beyond the header's", "100000000000"},
        {"the index and one byte more", std::to_string(index.size() + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The real index file, then bytes for as long as the client takes them.
        ScriptedPeer peer([&](PeerConn& conn) {
            if (conn.ReadRequest().empty())
                return;
            if (!conn.Send(HttpReply("200 OK", "Content-Length: " + c.contentLength + "\r\n",
                                     std::string(index.begin(), index.end()))))
                return;
            const std::string chunk(64 * 1024, 'x');
            for (int i = 0; i < 16 * 1024; ++i)
                if (!conn.Send(chunk))
                    return;
        });
        RemoteDoc r;
        const auto start = NowMs();
        EXPECT_FALSE(r.OpenHttp(peer.Url("/" + slide.Folder() + "/S.TMAP")));
        EXPECT_LT(NowMs() - start, 3000);
        EXPECT_EQ(peer.Connections(), 1);
        // Nothing of it is left in RemoteTemp: no copy and no ".down".
        for (const auto& e : fs::recursive_directory_iterator(folders.Cache()))
            EXPECT_FALSE(e.is_regular_file()) << e.path();
    }
    // The real servers' copies of the same slide, with their true lengths,
    // open (the other tests of this file open them again and again).
    for (Way way : {Way::Http, Way::Ftp}) {
        RemoteDoc r;
        EXPECT_TRUE(OpenServed(r, slide, way)) << WayName(way);
    }
}

TEST_F(RemoteOpen, AStalledOpenKeepsEventsFlowingAndEndsAtACancel)
{
    int argc = 1;
    char name[] = "test_net_remote";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Servers that take the connection and never answer: the open would wait
    // 30 s (HTTP: three attempts of 10 s) or 20 s (FTP: the greeting).
    ScriptedPeer http([](PeerConn& c) {
        c.ReadRequest();
        c.Stall(30000);
    });
    ScriptedPeer ftp([](PeerConn& c) { c.Stall(30000); });
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        // A timer of this (the GUI) thread ticks while the open waits; the
        // user cancels once it has ticked 20 times.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        RemoteDoc r;
        r.host.cancelWhen = [&] { return ticks >= 20; };
        const std::string path = way == Way::Http ? http.Url("/x/S.TMAP") : "x/S.TMAP";
        const auto start = NowMs();
        EXPECT_FALSE(way == Way::Http ? r.OpenHttp(path) : r.OpenFtp(path, ftp.Port()));
        const auto took = NowMs() - start;
        EXPECT_TRUE(r->OpenWasCancelled());
        EXPECT_GE(ticks, 20);
        EXPECT_LT(took, 2000);
        EXPECT_EQ(r.host.noteTexts, std::vector<std::string>{"Opening " + path});
        EXPECT_TRUE(r.host.messages.empty());  // a cancel is not reported
        for (const auto& e : fs::recursive_directory_iterator(folders.Cache()))
            EXPECT_FALSE(e.is_regular_file()) << e.path();
    }

    // A request to quit ends the open the same way; the quit itself is left
    // for the event loop, which ends once the open has returned.
    bool opened = true, cancelled = false;
    std::int64_t took = -1;
    QTimer::singleShot(0, &app, [&] {
        QTimer::singleShot(100, &app, &QCoreApplication::quit);
        RemoteDoc r;
        const auto start = NowMs();
        opened = r.OpenHttp(http.Url("/y/S.TMAP"));
        took = NowMs() - start;
        cancelled = r->OpenWasCancelled();
    });
    app.exec();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(cancelled);
    EXPECT_GE(took, 0);
    EXPECT_LT(took, 2000);

    // An open that fails on its own was not cancelled.
    ServedSlide slide("not-cancelled");
    RemoteDoc missing;
    EXPECT_FALSE(missing.OpenHttp(Servers().HttpUrl("/" + slide.Folder() + "/MISSING.TMAP")));
    EXPECT_FALSE(missing->OpenWasCancelled());
}
