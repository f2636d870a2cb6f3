// Slides on servers that answer block reads wrongly, slowly or not at all.
// tmaptool render, with its address space limited to 1 GiB, never shows a
// block from another place, stops asking a server that has failed several
// blocks in a row, or that answers nothing, writes what it has and says
// what is missing, and never takes a server's failure for a damaged slide;
// the tile exports say it once, after reading no more than the render
// does. A server that leaves one gathered request unanswered while it
// answers the others, or that cuts its replies short of files whose length
// it does not know, still gives the whole picture.

#include "HostileSlideServer.h"
#include "RemoteDocEnv.h"
#include "TmaptoolRun.h"

#include "export/TileExport.h"
#include "net/SlideAddress.h"
#include "slide/TileWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace remotetest;

namespace {

using tmaptoolrun::Load;
using tmaptoolrun::Render;
using tmaptoolrun::ToolRun;

// 1024 x 768 level-0 pixels over blocks of 160 x 120: 8 columns and 8
// rows of blocks.
constexpr int kLeft = 300, kTop = 200, kWidth = 1024, kHeight = 768;
constexpr int kRegionBlocks = 64;

std::string RegionArgs()
{
    return " --level 0 --rect " + std::to_string(kLeft) + "," + std::to_string(kTop) + "," + std::to_string(kWidth) +
           "," + std::to_string(kHeight) + " ";
}

// Whether every pixel of picture is the reference's or one and the same
// background colour; wrong receives the pixels that are neither.
bool RightOrOneBackground(const CDib& picture, const CDib& reference, int& wrong)
{
    wrong = 0;
    if (picture.GetWidth() != reference.GetWidth() || picture.GetHeight() != reference.GetHeight())
        return false;
    bool haveBackground = false;
    uint8_t background[3] = {0, 0, 0};
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const uint8_t* p = picture.GetRow(y);
        const uint8_t* r = reference.GetRow(y);
        for (int x = 0; x < picture.GetWidth(); ++x, p += 3, r += 3) {
            if (std::memcmp(p, r, 3) == 0)
                continue;
            if (!haveBackground) {
                std::memcpy(background, p, 3);
                haveBackground = true;
            }
            wrong += std::memcmp(p, background, 3) != 0;
        }
    }
    return wrong == 0;
}

// The block the render of the region reads first: walking the grid cells
// over the region row by row, as the rendering does, the first node of the
// main plane whose block meets the region. Its gathered request is the
// first the render's blocks go out in.
TileNode FirstBlockOfRegion(const std::string& index)
{
    doctest::OpenedDoc local(index);
    EXPECT_TRUE(local.opened);
    const CFarrowDoc& doc = *local.doc;
    const LevelGrid& grid = doc.m_pLevelGrids[0];
    const int bw = doc.m_nBlockWidth, bh = doc.m_nBlockHeight;
    const CRect region(kLeft, kTop, kLeft + kWidth, kTop + kHeight);
    TileNode first;
    ForEachGridNode(grid, std::max(0, kLeft / bw - 1), std::min(grid.cols - 1, region.right / bw),
                    std::max(0, kTop / bh - 1), std::min(grid.rows - 1, region.bottom / bh), [&](const TileNode& n) {
                        CRect block(n.x, n.y, n.x + bw, n.y + bh), common;
                        if (n.layer != 0 || !common.IntersectRect(block, region))
                            return true;
                        first = n;
                        first.next = nullptr;
                        return false;
                    });
    return first;
}

class TmaptoolHostileServer : public ::testing::TestWithParam<BlockReplies> {
protected:
    UserFolders folders;  // the tool inherits the per-user folders
};

TEST_P(TmaptoolHostileServer, ShowsOnlyRightBlocksAndSaysWhatIsMissing)
{
    const BlockReplies replies = GetParam();
    ServedSlide slide(std::string("hostile-") + RepliesName(replies));
    testfiles::TempDir dir;
    const ToolRun local =
        Render(dir, "'" + slide.LocalIndex() + "'" + RegionArgs() + "'" + dir.Path("local.png") + "'");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    const CDib reference = Load(dir.Path("local.png"));

    HostileSlideServer server(slide.LocalIndex(), replies);
    const std::string out = dir.Path("remote.png");
    const ToolRun run = Render(dir, "'" + server.Url() + "'" + RegionArgs() + "'" + out + "'", TMAPTOOL_MEMORY_LIMIT);
    // Whatever the server does, no block of the slide is taken for damaged.
    EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
    if (replies == BlockReplies::Honest || replies == BlockReplies::CutShort) {
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(SamePixels(Load(out), reference));
        // Replies cut short had their rest asked for.
        EXPECT_EQ(server.RestRequests() > 0, replies == BlockReplies::CutShort);
        return;
    }
    // What arrived is written, what did not stays blank, and the tool
    // says so and fails.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const char* said = replies == BlockReplies::Silent ? "The slide's server did not answer in time"
                                                       : "The slide's server failed 3 blocks in a row";
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    ASSERT_TRUE(fs::exists(out));
    int wrong = 0;
    EXPECT_TRUE(RightOrOneBackground(Load(out), reference, wrong)) << wrong << " pixels of another place";
    // Far fewer requests than blocks: the rest was not asked for.
    EXPECT_LT(server.BlockRequests(), kRegionBlocks);
}

INSTANTIATE_TEST_SUITE_P(Replies, TmaptoolHostileServer,
                         ::testing::Values(BlockReplies::Honest, BlockReplies::NoContentRange,
                                           BlockReplies::TwoContentRanges, BlockReplies::WholeFile,
                                           BlockReplies::Silent, BlockReplies::Dripping, BlockReplies::CutShort,
                                           BlockReplies::CutShortRestRefused),
                         [](const ::testing::TestParamInfo<BlockReplies>& info) { return RepliesName(info.param); });

TEST(TmaptoolStalledRequest, OneGatheredRequestLeftUnansweredAmongAnsweredOnesDoesNotEndTheRender)
{
    // The request that gathers the render's first block with its neighbours
    // is never answered: each time it is asked, its connection stays open
    // and silent. Every other request, that block's own included, is
    // answered. The render asks for every block and gets the picture of
    // the local files.
    UserFolders folders;
    ServedSlide slide("stalled-one");
    testfiles::TempDir dir;
    const ToolRun local =
        Render(dir, "'" + slide.LocalIndex() + "'" + RegionArgs() + "'" + dir.Path("local.png") + "'");
    ASSERT_EQ(local.exitCode, 0) << local.err;
    const TileNode first = FirstBlockOfRegion(slide.LocalIndex());
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_GT(first.size, 0u);

    HostileSlideServer server(slide.LocalIndex(), BlockReplies::Honest);
    server.StallGatheredRequestsOf(first.dataFile, first.offset, first.size);
    const std::string out = dir.Path("remote.png");
    const ToolRun run = Render(dir, "'" + server.Url() + "'" + RegionArgs() + "'" + out + "'", TMAPTOOL_MEMORY_LIMIT);
    EXPECT_GT(server.StalledRequests(), 0);  // the request was made, and left unanswered
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(SamePixels(Load(out), Load(dir.Path("local.png"))));
}

TEST(TmaptoolSilentDataFile, ADataFileWhoseServerNeverAnswersIsGivenUpAfterOneWait)
{
    // The server accepts every request for the data file of the region's
    // first block and never answers one, the open's look at its first byte
    // included; the index, the overview and the other data files it
    // serves. The open goes on without knowing whether the file is there,
    // and the render gives the server up once its first request went
    // unanswered: nothing of that file is asked twice, and the tool says
    // why and fails.
    UserFolders folders;
    ServedSlide slide("silent-file");
    testfiles::TempDir dir;
    const TileNode first = FirstBlockOfRegion(slide.LocalIndex());
    ASSERT_FALSE(first.IsEmpty());
    // The overview's own data file (the last) must answer for the slide to open.
    ASSERT_LT(first.dataFile + 1, slide.Result().dataFiles);

    HostileSlideServer server(slide.LocalIndex(), BlockReplies::Honest);
    server.SilenceDataFile(first.dataFile);
    const std::string out = dir.Path("remote.png");
    const ToolRun run = Render(dir, "'" + server.Url() + "'" + RegionArgs() + "'" + out + "'", TMAPTOOL_MEMORY_LIMIT);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("The slide's server did not answer in time"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(lumavo::net::SlideAddress::DataFileUrl(server.Url(), first.dataFile)), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(out));
    // The look at the file's first byte, then the render's requests: each
    // asked once.
    std::vector<std::string> asked = server.SilencedRanges();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "0-0");
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end()) << ::testing::PrintToString(asked);
}

// A sink that keeps the messages of an export.
class MessageSink final : public CNullTileExportSink {
public:
    void ShowMessage(int, const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

TEST(TileExportHostileServer, AnExportGivesAFailingServerUpOnceAndSaysSo)
{
    UserFolders folders;
    ServedSlide slide("hostile-export");
    HostileSlideServer server(slide.LocalIndex(), BlockReplies::NoContentRange);
    RemoteDoc r;
    ASSERT_TRUE(r.OpenHttp(server.Url()));
    r->StopTileLoader();  // only the export reads blocks
    const int before = server.BlockRequests();
    const struct {
        const char* what;
        bool divide;
    } cases[] = {{"Divide Image", true}, {"Convert File", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TempDir out;
        MessageSink sink;
        const int start = server.BlockRequests();
        TileExportResult result;
        if (c.divide) {
            DivideImageJob job;
            job.region = CRect(kLeft, kTop, kLeft + kWidth, kTop + kHeight);
            job.folder = out.Root();
            job.scales.fill(0);
            job.selected.fill(false);
            job.scales[0] = 1000 * r->m_nMagnification;  // level 0
            job.selected[0] = true;
            result = DivideByScales(*r, job, sink);
        } else {
            ConvertFileJob job = ConvertFileJobFor(*r);
            job.folder = out.Root();
            job.overviewScale = 0.0;  // the finer levels come from the blocks
            result = BuildTilePyramid(*r, job, sink);
        }
        EXPECT_TRUE(result.Succeeded());  // every file was written, blank where blocks are missing
        EXPECT_NE(result.blocksNotice.find("failed 3 blocks in a row"), std::string::npos) << result.blocksNotice;
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0], result.blocksNotice);
        // Each export asks the server again, and gives it up again soon.
        EXPECT_GT(server.BlockRequests(), start);
        EXPECT_LT(server.BlockRequests() - start, kRegionBlocks / 2);
    }
    EXPECT_GT(server.BlockRequests(), before);
}

}  // namespace
