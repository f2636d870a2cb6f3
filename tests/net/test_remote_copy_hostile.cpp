// Remote slides from servers and files that do not play fair: an index copy
// is bounded by what its header's geometry allows and nothing of a failed
// or killed copy stays behind; a slide replaced on its server is fetched
// afresh instead of opened from a stale copy; the broken slides of the
// table open from nginx as they open from the disk, within 1 GiB.

#include "RemoteDocEnv.h"
#include "ScriptedPeer.h"
#include "support/BrokenSlides.h"
#include "support/LimitedRun.h"
#include "support/WriteFailures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>

using namespace remotetest;

namespace {

class RemoteHostile : public ::testing::Test {
protected:
    // The regular files below the cache folder (index copies, partial
    // copies, mark files).
    std::vector<fs::path> CachedFiles() const
    {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folders.Cache(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                files.push_back(it->path());
        return files;
    }

    UserFolders folders;
};

// The index of a served slide with its header changed and its record
// checksum left as it was.
std::string ChangedHeader(const std::vector<unsigned char>& index, void (*change)(unsigned char*))
{
    std::vector<unsigned char> b = index;
    change(b.data());
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST_F(RemoteHostile, AnIndexCountingMoreThanItsGeometryIsNeverCopied)
{
    ServedSlide slide("counted");
    const std::vector<unsigned char> index = ReadFileBytes(slide.LocalIndex());
    struct Case {
        const char* what;
        std::string head;
        std::string contentLength;
    };
    const Case cases[] = {
        // What a header may claim within the format: every record of a
        // 2 GiB count, said to be 200 MB long (less than the disk holds).
        {"INT32_MAX tile records",
         ChangedHeader(index, [](unsigned char* h) { tmap::StoreU32(h + tmap::kOffTileRecords, 0x7FFFFFFFu); }),
         "200000000"},
        {"INT32_MAX tile records of 20 GB",
         ChangedHeader(index, [](unsigned char* h) { tmap::StoreU32(h + tmap::kOffTileRecords, 0x7FFFFFFFu); }),
         "20000000000"},
        {"a record more than frames and focal layers",
         ChangedHeader(index,
                       [](unsigned char* h) {
                           const int64_t frames = int64_t{tmap::LoadI16(h + tmap::kOffColumns)} *
                                                  tmap::LoadI16(h + tmap::kOffRows) * (2 * h[tmap::kOffFocalLayers] + 1);
                           tmap::StoreU32(h + tmap::kOffTileRecords, static_cast<uint32_t>(frames + 1));
                       }),
         "200000000"},
        {"more level records than block positions",
         ChangedHeader(index, [](unsigned char* h) { tmap::StoreU32(h + tmap::kOffLevelRecords, 1000000); }),
         "200000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int64_t> sent{0};
        ScriptedPeer peer([&](PeerConn& conn) {
            if (conn.ReadRequest().empty())
                return;
            if (!conn.Send(HttpReply("200 OK", "Content-Length: " + c.contentLength + "\r\n", c.head)))
                return;
            sent += static_cast<int64_t>(c.head.size());
            const std::string chunk(64 * 1024, 'x');
            for (int i = 0; i < 8 * 1024 && conn.Send(chunk); ++i)
                sent += static_cast<int64_t>(chunk.size());
        });
        RemoteDoc r;
        const auto start = NowMs();
        EXPECT_FALSE(r.OpenHttp(peer.Url("/" + slide.Folder() + "/S.TMAP")));
        EXPECT_LT(NowMs() - start, 3000);
        // Refused on its header: no second attempt, and nothing written.
        EXPECT_EQ(peer.Connections(), 1);
        EXPECT_TRUE(CachedFiles().empty());
    }
}

TEST_F(RemoteHostile, PartialCopiesOfAKilledOpenAreRemovedAtALaterOpen)
{
    ServedSlide slide("killed");
    const std::vector<unsigned char> index = ReadFileBytes(slide.LocalIndex());
    // Half of the index, then nothing for as long as the client waits.
    ScriptedPeer peer([&](PeerConn& conn) {
        if (conn.ReadRequest().empty())
            return;
        conn.Send(HttpReply("200 OK", "Content-Length: " + std::to_string(index.size()) + "\r\n",
                            std::string(index.begin(), index.begin() + static_cast<std::ptrdiff_t>(index.size() / 2))));
        conn.Stall(30000);
    });
    // tmaptool opens the slide the way the program does and is killed while
    // it copies the index (it sees this test's cache folder).
    const std::string url = peer.Url("/" + slide.Folder() + "/S.TMAP");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(TMAPTOOL_PATH, TMAPTOOL_PATH, "render", url.c_str(), "--level", "0", "--rect", "0,0,10,10",
                "/dev/null.png", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    fs::path partial;
    for (int i = 0; i < 500 && partial.empty(); ++i) {
        for (const fs::path& f : CachedFiles())
            if (f.extension() == ".down" && fs::file_size(f) == index.size() / 2)
                partial = f;
        if (partial.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_FALSE(partial.empty()) << "no partial copy appeared";
    EXPECT_TRUE(fs::exists(partial));  // what a kill leaves

    // Minutes later the program opens a slide again: the partial copy nobody
    // writes any more goes; one written a moment ago (another open under way
    // in another window) stays.
    fs::last_write_time(partial, fs::file_time_type::clock::now() - std::chrono::minutes(3));
    const fs::path busy = partial.parent_path() / "OTHER.TMAP.down";
    WriteFileBytes(busy, "transfer under way");
    {
        RemoteDoc r;
        EXPECT_TRUE(r.OpenHttp(slide.HttpUrl()));
    }
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(fs::exists(busy));
}

TEST_F(RemoteHostile, ASlideReplacedOnItsServerIsFetchedAfresh)
{
    ServedSlide slide("replaced");
    const std::string url = slide.HttpUrl();
    const std::string copy = OpenAndRecord(url);
    ASSERT_FALSE(copy.empty());
    ASSERT_EQ(CountWholeGets(slide.UrlPath()), 1);

    // Unchanged on the server: the recorded copy serves, nothing is copied.
    EXPECT_EQ(OpenAndRecord(url), copy);
    EXPECT_EQ(CountWholeGets(slide.UrlPath()), 1);

    // Another slide now stands under the same name: the copy is fetched
    // again, and the slide opens as the files on the server are.
    for (const auto& e : fs::directory_iterator(fs::path(slide.LocalIndex()).parent_path()))
        fs::remove(e.path());
    sample::SampleOptions other = SmallSlideOptions();
    other.width = 1800;
    other.height = 1400;
    other.levels = 3;
    std::string why;
    ASSERT_EQ(testsupport::ProvideSampleSlide(slide.LocalIndex(), other, nullptr, &why), KV_OK) << why;
    {
        RemoteDoc r;
        r.host.openFiles = {url};
        ASSERT_TRUE(r.OpenHttp(url));
        EXPECT_TRUE(r.host.messages.empty());
        EXPECT_EQ(r->m_nImageWidth, 1800);
        doctest::OpenedDoc local(slide.LocalIndex());
        ASSERT_TRUE(local.opened);
        ASSERT_TRUE(r->m_pOverviewDib);
        EXPECT_TRUE(SamePixels(*r->m_pOverviewDib, *local.doc->m_pOverviewDib));
        EXPECT_EQ(ReadFileBytes(r->m_strLocalCopy), ReadFileBytes(slide.LocalIndex()));
    }
    EXPECT_EQ(CountWholeGets(slide.UrlPath()), 2);

    // A recorded copy that does not open (its records damaged since) is
    // fetched afresh, once.
    std::vector<unsigned char> damaged = ReadFileBytes(copy);
    damaged[tmap::kHeaderSize + 100] ^= 0x40;
    WriteFileBytes(copy, std::string(damaged.begin(), damaged.end()));
    {
        RemoteDoc r;
        r.host.openFiles = {url};
        ASSERT_TRUE(r.OpenHttp(url));
        EXPECT_TRUE(r.host.messages.empty());
    }
    EXPECT_EQ(CountWholeGets(slide.UrlPath()), 3);
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(slide.LocalIndex()));
}

TEST_F(RemoteHostile, AReplacedIndexThatKeepsItsHeaderAndLengthIsFetchedAfresh)
{
    ServedSlide slide("swapped");
    const std::vector<unsigned char> original = ReadFileBytes(slide.LocalIndex());
    // The second index swaps the block entries of the first two frames: its
    // header, its length and its record checksum are the first one's, but
    // each of the two frames shows the other's pixels.
    std::vector<unsigned char> swapped = original;
    const size_t first = tmap::kHeaderSize + 20, second = first + tmap::kTileRecordSize;
    const size_t entries = tmap::kBlockEntries * tmap::kBlockEntrySize;
    ASSERT_GT(swapped.size(), second + entries);
    std::swap_ranges(swapped.begin() + static_cast<std::ptrdiff_t>(first),
                     swapped.begin() + static_cast<std::ptrdiff_t>(first + entries),
                     swapped.begin() + static_cast<std::ptrdiff_t>(second));
    ASSERT_NE(swapped, original);
    ASSERT_TRUE(std::equal(original.begin(), original.begin() + tmap::kHeaderSize, swapped.begin()));

    // nginx gives every reply its ETag and Last-Modified; the plain server
    // gives neither.
    ScriptedPeer plain(ServeFiles((fs::path(Servers().root) / "www").string()));
    const auto now = fs::file_time_type::clock::now();
    for (const std::string& url : {slide.HttpUrl(), plain.Url(slide.UrlPath())}) {
        SCOPED_TRACE(url);
        WriteFileBytes(slide.LocalIndex(), std::string(original.begin(), original.end()));
        fs::last_write_time(slide.LocalIndex(), now - std::chrono::minutes(2));
        const std::string copy = OpenAndRecord(url);
        ASSERT_FALSE(copy.empty());
        ASSERT_EQ(ReadFileBytes(copy), original);

        // The replacement, written a minute later.
        WriteFileBytes(slide.LocalIndex(), std::string(swapped.begin(), swapped.end()));
        fs::last_write_time(slide.LocalIndex(), now - std::chrono::minutes(1));
        RemoteDoc r;
        r.host.openFiles = {url};
        ASSERT_TRUE(r.OpenHttp(url));
        EXPECT_TRUE(r.host.messages.empty());
        EXPECT_EQ(ReadFileBytes(r->m_strLocalCopy), swapped);
        // The two frames show what the server's files now say, as a local
        // open of them does.
        doctest::OpenedDoc local(slide.LocalIndex());
        ASSERT_TRUE(local.opened);
        r->StopTileLoader();
        local.doc->StopTileLoader();
        const int w = 2 * r->m_nFrameWidth, h = r->m_nFrameHeight;
        CDib remotePixels(w, h, 24), localPixels(w, h, 24);
        ASSERT_TRUE(r->RenderRegionSync(remotePixels, 0, 0, w, h, 0));
        ASSERT_TRUE(local.doc->RenderRegionSync(localPixels, 0, 0, w, h, 0));
        EXPECT_TRUE(SamePixels(remotePixels, localPixels));
    }
}

TEST_F(RemoteHostile, AFreshCopyThatDoesNotOpenIsNotKept)
{
    ServedSlide slide("unusable");
    std::vector<unsigned char> index = ReadFileBytes(slide.LocalIndex());
    index[tmap::kHeaderSize + 100] ^= 0x40;  // the record checksum no longer holds
    WriteFileBytes(slide.LocalIndex(), std::string(index.begin(), index.end()));
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        if (way == Way::Ftp)
            WriteFileBytes(slide.FtpFile("S.TMAP"), std::string(index.begin(), index.end()));
        RemoteDoc r;
        EXPECT_FALSE(OpenServed(r, slide, way));
        EXPECT_TRUE(CachedFiles().empty());
    }
}

TEST_F(RemoteHostile, AnIndexCopyThatCannotBeWrittenSaysWhy)
{
    // The copies' folder stands where a file is, or the disk fills up while
    // the copy is written: the open fails, naming the file and the
    // system's reason, and leaves nothing of the copy.
    ServedSlide slide("unwritable");
    const uint64_t indexBytes = fs::file_size(slide.LocalIndex());
    const std::string remoteTemp = remotecopy::RemoteTempFolder();
    ASSERT_FALSE(remoteTemp.empty());
    const struct {
        const char* what;
        bool fileForFolder;
        std::string said;
    } cases[] = {
        {"a file where the copies' folder belongs", true, "no folder for the index copy"},
        {"a full disk", false, "cannot write"},
    };
    for (Way way : {Way::Http, Way::Ftp}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(WayName(way)) + ", " + c.what);
            std::error_code ec;
            fs::remove_all(remoteTemp, ec);
            RemoteDoc r;
            bool opened = false;
            std::string reason;
            if (c.fileForFolder) {
                testsupport::BlockFolder(remoteTemp);
                opened = OpenServed(r, slide, way);
                reason = r->OpenStatus().reason;
            } else {
                // Writes beyond half the index fail as on a full disk.
                testsupport::FileSizeLimit limit(indexBytes / 2);
                ASSERT_TRUE(limit.Active());
                opened = OpenServed(r, slide, way);
                reason = r->OpenStatus().reason;
            }
            EXPECT_FALSE(opened);
            EXPECT_NE(reason.find(c.said), std::string::npos) << reason;
            EXPECT_NE(reason.find(std::strerror(c.fileForFolder ? ENOTDIR : EFBIG)), std::string::npos) << reason;
            for (const fs::path& f : CachedFiles())
                EXPECT_NE(f.extension(), ".down") << f;
        }
    }
    std::error_code ec;
    fs::remove_all(remoteTemp, ec);
}

TEST_F(RemoteHostile, BrokenSlidesOpenFromTheServerAsFromTheDisk)
{
    const fs::path www = fs::path(Servers().root) / "www";
    const fs::path folder = www / ("broken-" + std::to_string(::getpid()));
    const std::vector<testsupport::BrokenSlide> table = testsupport::MakeBrokenSlides(folder.string());
    for (const testsupport::BrokenSlide& c : table) {
        SCOPED_TRACE(c.name);
        const std::string url = Servers().HttpUrl("/" + fs::relative(c.path, www).string());
        // An index longer than a download may be is not copied.
        const bool opens = c.opens && !c.localOnly;
        {
            RemoteDoc r;
            EXPECT_EQ(r.OpenHttp(url), opens);
        }
        // The remote open of tmaptool render within 1 GiB.
        const testsupport::LimitedRun run = testsupport::RunLimited(
            {TMAPTOOL_PATH, "render", url, "--level", "3", "--rect",
             "0,0," + std::to_string(c.width) + "," + std::to_string(c.height), (folder / "render.png").string()},
            testsupport::kOneGiB, (folder / "stderr.txt").string());
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, opens ? 0 : 2) << run.err;
        // An index a copy may not hold says why.
        if (c.localOnly) {
            EXPECT_NE(run.err.find("an index copied from a server may carry"), std::string::npos) << run.err;
        }
        EXPECT_LT(run.maxRssKb, static_cast<long>(testsupport::kOneGiB / 1024));
        std::printf("%-66s remote render exit %d, peak %ld MB\n", c.name.c_str(), run.exitCode, run.maxRssKb / 1024);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}
