// tmaptool render of a slide on nginx (also one that compresses), on
// the FTP server and on a server that does not know its files' lengths:
// the same picture as from the local files, the index copied into the
// per-user cache, the blocks of the region in a few gathered requests over
// HTTP.

#include "HostileSlideServer.h"
#include "RemoteDocEnv.h"
#include "TmaptoolRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST(TmaptoolRemoteRender, HttpAndFtpSlidesRenderAsTheLocalFiles)
{
    UserFolders folders;  // the tool inherits the per-user folders
    ServedSlide slide("tool");
    testfiles::TempDir dir;
    // 640 x 480 at level 0 over 160 x 120 blocks: 25 or more blocks.
    const std::string region = " --level 0 --rect 300,200,640,480 ";
    const ToolRun local = Render(dir, "'" + slide.LocalIndex() + "'" + region + "'" + dir.Path("local.png") + "'");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    const CDib reference = Load(dir.Path("local.png"));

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
        EXPECT_FALSE(fs::exists(dir.Path("bad.png")));
    }
}

TEST(TmaptoolRemoteRender, ASlideOnAServerThatDoesNotKnowItsFileLengthsRendersAsTheLocalFiles)
{
    // Every range reply ends its Content-Range in "/*"; the overview's read
    // asks past the end of the last data file and gets the shorter range
    // there is.
    UserFolders folders;
    ServedSlide slide("tool-unknown-totals");
    testfiles::TempDir dir;
    const std::string region = " --level 0 --rect 300,200,640,480 ";
    const ToolRun local = Render(dir, "'" + slide.LocalIndex() + "'" + region + "'" + dir.Path("local.png") + "'");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    HostileSlideServer server(slide.LocalIndex(), BlockReplies::Honest);
    server.SetUnknownTotals(true);
    const std::string out = dir.Path("remote.png");
    const ToolRun run = Render(dir, "'" + server.Url() + "'" + region + "'" + out + "'");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(SamePixels(Load(out), Load(dir.Path("local.png"))));
    EXPECT_GT(server.BlockRequests(), 0);
}

}  // namespace
