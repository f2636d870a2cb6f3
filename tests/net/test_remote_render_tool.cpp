// tmaptool render of a slide on nginx (also one that compresses), on
// the FTP server and on a server that does not know its files' lengths:
// the same picture as from the local files, the index copied into the
// per-user cache, the blocks of the region in a few gathered requests over
// HTTP.

#include "HostileSlideServer.h"
#include "RemoteDocEnv.h"
#include "ScriptedPeer.h"
#include "TmaptoolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace remotetest;

namespace {

using tmaptoolrun::Load;
using tmaptoolrun::Render;
using tmaptoolrun::ToolRun;

// Range requests of nginx's log for files under folder.
size_t RangeRequestsUnder(const std::string& folder)
{
    size_t n = 0;
    for (const std::string& line : Servers().RangeLog())
        n += line.find("\"/" + folder + "/") != std::string::npos && line.find("\"bytes=") != std::string::npos;
    return n;
}

bool HasIndexCopy(const fs::path& cache)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cache, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().filename() == "S.TMAP")
            return true;
    return false;
}

// 640 x 480 at level 0 over 160 x 120 blocks: 25 or more blocks.
const std::string kRegion = " --level 0 --rect 300,200,640,480 ";

// The region rendered from the served slide's own files.
CDib LocalRender(const testfiles::TempDir& dir, const ServedSlide& slide)
{
    const ToolRun local = Render(dir, "'" + slide.LocalIndex() + "'" + kRegion + "'" + dir.Path("local.png") + "'");
    EXPECT_EQ(local.exitCode, 0) << local.err;
    return Load(dir.Path("local.png"));
}

TEST(TmaptoolRemoteRender, HttpAndFtpSlidesRenderAsTheLocalFiles)
{
    UserFolders folders;  // the tool inherits the per-user folders
    ServedSlide slide("tool");
    testfiles::TempDir dir;
    const std::string& region = kRegion;
    const CDib reference = LocalRender(dir, slide);
    ASSERT_GT(reference.GetWidth(), 0);

    const std::string ftpUrl = "ftp://" + Servers().ftpUser + "@127.0.0.1:" + std::to_string(Servers().ftpPort) +
                               "/" + slide.FtpPath();
    setenv("LUMAVO_FTP_PASSWORD", Servers().ftpPassword.c_str(), 1);
    const struct {
        const char* way;
        std::string url;
    } cases[] = {{"http", slide.HttpUrl()},
                 {"ftp", ftpUrl},
                 // A server that compresses what is not asked for as stored.
                 {"compressing http", Servers().GzipUrl(slide.UrlPath())}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const size_t before = RangeRequestsUnder(slide.Folder());
        const std::string out = dir.Path(std::string(c.way) + ".png");
        const ToolRun run = Render(dir, "'" + c.url + "'" + region + "'" + out + "'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(SamePixels(Load(out), reference));
        if (std::string(c.way) == "http") {
            // The overview, then the region's blocks in a few requests.
            const size_t requests = RangeRequestsUnder(slide.Folder()) - before;
            EXPECT_GE(requests, 2u);
            EXPECT_LE(requests, 8u);
        }
    }
    unsetenv("LUMAVO_FTP_PASSWORD");
    EXPECT_TRUE(HasIndexCopy(folders.Cache()));

    // A password never comes on the command line; bad URLs are refused.
    for (const std::string& bad : {"ftp://" + Servers().ftpUser + ":secret@127.0.0.1/" + slide.FtpPath(),
                                   std::string("ftp://127.0.0.1"), std::string("ftp://127.0.0.1:0/x/S.TMAP"),
                                   Servers().HttpUrl("/" + slide.Folder() + "/missing.TMAP")}) {
        SCOPED_TRACE(bad);
        const ToolRun run = Render(dir, "'" + bad + "'" + region + "'" + dir.Path("bad.png") + "'");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("cannot"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir.Path("bad.png")));
    }
}

// The tool takes its URLs apart as the program does: blanks in a slide's
// folder and name are sent escaped, an "@" after the server's "/" is part
// of the path; a URL the clients cannot use is refused with its reason,
// without its password and without asking the server anything.
TEST(TmaptoolRemoteRender, UrlsAreReadAsTheProgramReadsThem)
{
    UserFolders folders;
    ServedSlide spaced("with blank", SmallSlideOptions(), "S P");
    ServedSlide at("dir@x");
    testfiles::TempDir dir;
    const std::string& region = kRegion;
    const CDib reference = LocalRender(dir, at);
    ASSERT_GT(reference.GetWidth(), 0);

    const std::string ftpServer =
        "ftp://" + Servers().ftpUser + "@127.0.0.1:" + std::to_string(Servers().ftpPort) + "/";
    setenv("LUMAVO_FTP_PASSWORD", Servers().ftpPassword.c_str(), 1);
    std::vector<std::string> urls = {spaced.HttpUrl(), ftpServer + spaced.FtpPath(), ftpServer + at.FtpPath()};
    // A web server given by its IPv6 address, where the machine has one.
    if (Servers().http6Port != 0)
        urls.push_back(Servers().Http6Url(at.UrlPath()));
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const std::string out = dir.Path("remote.png");
        fs::remove(out);
        const ToolRun run = Render(dir, "'" + url + "'" + region + "'" + out + "'");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(SamePixels(Load(out), reference));
    }
    unsetenv("LUMAVO_FTP_PASSWORD");

    ScriptedPeer peer([](PeerConn& c) { c.ReadRequest(); });
    const std::string server = "127.0.0.1:" + std::to_string(peer.Port());
    const struct {
        std::string url, said;
    } refused[] = {
        {"http://user:s3cr3t@" + server + "/d/S.TMAP",
         "cannot open http://" + server + "/d/S.TMAP: a web address cannot carry a user name or password"},
        {"http://us:s3/cr3t@" + server + "/d/S.TMAP",
         "cannot open http://" + server + "/d/S.TMAP: the port is not a number from 1 to 65535"},
        {"ftp://user:s3cr3t@" + server + "/d/S.TMAP",
         "cannot open ftp://" + server + "/d/S.TMAP: give the FTP password in LUMAVO_FTP_PASSWORD"},
        {"ftp://user:s3cr3t@127.0.0.1:0/d/S.TMAP",
         "cannot open ftp://127.0.0.1:0/d/S.TMAP: the port is not a number from 1 to 65535"},
        // A slide's data files are named from its path.
        {"http://" + server + "/d/S.TMAP?session=1",
         "cannot open http://" + server + "/d/S.TMAP?session=1: a slide's web address cannot carry a query"},
        {"http://" + server + "/d/S.TMAP#part",
         "cannot open http://" + server + "/d/S.TMAP#part: a slide's web address cannot carry a fragment"},
        // Control characters are named as escapes, on one line.
        {"http://" + server + "/d\r\nX-Hdr: 1/S.TMAP",
         "cannot open http://" + server + "/d\\r\\nX-Hdr: 1/S.TMAP: the address holds a control character\n"},
        {"http://[::1/d/S.TMAP", "cannot open http://[::1/d/S.TMAP: the server's address in brackets is no IPv6 address"},
        {"ftp://[::1]:" + std::to_string(peer.Port()) + "/d/S.TMAP",
         "cannot open ftp://[::1]:" + std::to_string(peer.Port()) + "/d/S.TMAP: an FTP server is reached over IPv4 only"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url);
        const ToolRun run = Render(dir, "'" + c.url + "'" + region + "'" + dir.Path("bad.png") + "'");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("cr3t"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir.Path("bad.png")));
    }
    EXPECT_TRUE(peer.Requests().empty());
}

TEST(TmaptoolRemoteRender, ASlideOnAServerThatDoesNotKnowItsFileLengthsRendersAsTheLocalFiles)
{
    // Every range reply ends its Content-Range in "/*"; the overview's read
    // asks past the end of the last data file and gets the shorter range
    // there is.
    UserFolders folders;
    ServedSlide slide("tool-unknown-totals");
    testfiles::TempDir dir;
    const std::string& region = kRegion;
    const CDib reference = LocalRender(dir, slide);
    ASSERT_GT(reference.GetWidth(), 0);
    HostileSlideServer server(slide.LocalIndex(), BlockReplies::Honest);
    server.SetUnknownTotals(true);
    const std::string out = dir.Path("remote.png");
    const ToolRun run = Render(dir, "'" + server.Url() + "'" + region + "'" + out + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(SamePixels(Load(out), reference));
    EXPECT_GT(server.BlockRequests(), 0);
}

}  // namespace
