// The loader thread of a remote slide and the GUI thread share the
// document's clients: the loader fills the cache with the blocks a local
// read gives, over HTTP and FTP; a synchronous render beside a busy loader
// finishes with the right pixels; closing while a block read hangs on a
// server that never answers returns at once. Also run under
// ThreadSanitizer. A server that fails block after block is left alone
// for the rest of the view, and the view says so.

#include "HostileSlideServer.h"
#include "RemoteDocEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace remotetest;

namespace {

class RemoteLoader : public ::testing::Test {
protected:
    UserFolders folders;
};

// Queues the blocks over rect at level 0 as a view change does; the number
// of entries queued. The loader is held while the queue is filled and
// counted: a running loader could take the first entries before they are
// counted, and the count would come out short.
size_t QueueLevel0(CFarrowDoc& doc, const CRect& rect)
{
    doc.StopTileLoader();
    doc.m_nCurLevel = 0;
    doc.m_nCurLayer = 0;
    doc.m_rcViewPos = rect;
    doc.QueueVisibleTiles(rect);
    const size_t queued = doc.QueuedTileCount();
    EXPECT_TRUE(doc.StartTileLoader());
    return queued;
}

}  // namespace

TEST_F(RemoteLoader, FillsTheCacheWithTheBlocksOfTheLocalFiles)
{
    ServedSlide slide("loader");
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        RemoteDoc r;
        ASSERT_TRUE(OpenServed(r, slide, way));
        CFarrowDoc& doc = *r;
        const size_t queued = QueueLevel0(doc, CRect(0, 0, 1200, 900));
        ASSERT_GT(queued, 50u);
        ASSERT_TRUE(doc.WaitForTileLoads(std::chrono::seconds(90)));
        int starts[CFarrowDoc::kMaxLevels + 1];
        doc.BuildCacheIndex(doc.m_rcViewPos, starts);
        EXPECT_TRUE(doc.AreVisibleTilesCached(starts));
        int cached = 0;
        EXPECT_TRUE(SlotsMatchLocalBlocks(doc, slide.LocalIndex(), cached));
        // Every queued block arrived, from several data files.
        EXPECT_EQ(static_cast<size_t>(cached), queued);
        std::set<int> dataFiles;
        {
            std::shared_lock lock = doc.LockTileCache();
            for (const TileSlot& s : doc.m_arrTileSlots)
                if (s.HoldsTile())
                    dataFiles.insert(s.node.dataFile);
        }
        EXPECT_GE(dataFiles.size(), 2u);
        EXPECT_FALSE(r.view.Rects().empty());
    }
}

TEST_F(RemoteLoader, SynchronousRenderBesideABusyLoaderGivesTheLocalPixels)
{
    ServedSlide slide("beside");
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        LocalAndRemote both(slide.LocalIndex(), slide, way);
        ASSERT_TRUE(both.opened);
        CFarrowDoc& doc = *both.remote;
        // The whole slide at level 0 keeps the loader reading while this
        // thread reads blocks of its own through the same clients.
        ASSERT_GT(QueueLevel0(doc, CRect(0, 0, doc.m_nImageWidth, doc.m_nImageHeight)), 200u);
        for (int level : {0, 1, 0}) {
            const int f = doc.LevelFactor(level);
            CDib remote(400, 300, 24), reference(400, 300, 24);
            const int x0 = 900 / f * f, y0 = 700 / f * f;
            ASSERT_TRUE(doc.RenderRegionSync(remote, x0, y0, x0 + 400 * f, y0 + 300 * f, level));
            ASSERT_TRUE(both.local.doc->RenderRegionSync(reference, x0, y0, x0 + 400 * f, y0 + 300 * f, level));
            EXPECT_TRUE(SamePixels(remote, reference)) << "level " << level;
        }
        ASSERT_TRUE(doc.WaitForTileLoads(std::chrono::seconds(90)));
        int cached = 0;
        EXPECT_TRUE(SlotsMatchLocalBlocks(doc, slide.LocalIndex(), cached));
        EXPECT_GT(cached, 200);
    }
}

TEST_F(RemoteLoader, ClosingWhileABlockReadHangsReturnsAtOnce)
{
    ServedSlide slide("silent");
    HostileSlideServer server(slide.LocalIndex(), BlockReplies::Silent);
    RemoteDoc r;
    ASSERT_TRUE(r.OpenHttp(server.Url()));
    ASSERT_TRUE(r->m_pOverviewDib);
    QueueLevel0(*r, CRect(0, 0, 1200, 900));
    // Wait until the loader is inside a block read the server never answers
    // (the client would wait 10 s for it, and try again).
    const int64_t deadline = NowMs() + 20000;
    while (server.BlockRequests() == 0 && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(server.BlockRequests(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Block reads run on a few connections at once, each waiting.
    const int stalled = server.BlockRequests();
    EXPECT_GE(stalled, 1);
    EXPECT_LE(stalled, 4);

    const int64_t start = NowMs();
    r.Close();
    EXPECT_LT(NowMs() - start, 3000);
    EXPECT_EQ(server.BlockRequests(), stalled);  // no block read began after the close
}

TEST_F(RemoteLoader, AServerFailingBlockAfterBlockIsLeftAloneUntilTheViewMovesAndTheViewSaysSo)
{
    // Every block read is answered with the bytes of another block, under
    // a 206 that names no range.
    ServedSlide slide("refusing");
    HostileSlideServer server(slide.LocalIndex(), BlockReplies::NoContentRange);
    RemoteDoc r;
    ASSERT_TRUE(r.OpenHttp(server.Url()));
    const CRect rect(0, 0, 1200, 900);
    const size_t queued = QueueLevel0(*r, rect);
    ASSERT_TRUE(r->WaitForTileLoads(std::chrono::seconds(60)));
    EXPECT_LT(server.BlockRequests(), static_cast<int>(queued) / 2);
    int ready = 0;
    EXPECT_TRUE(SlotsMatchLocalBlocks(*r, slide.LocalIndex(), ready));  // no block of another place
    EXPECT_EQ(ready, 0);
    const std::string notice = r->BlockServerNotice();
    EXPECT_NE(notice.find("The slide's server failed 3 blocks in a row"), std::string::npos) << notice;
    r->UpdateStatusTexts(CPoint());
    EXPECT_EQ(r.host.panes[0], notice);

    // The server mends: the next view asks it again, every block arrives
    // and the message pane goes back to its idle text.
    server.SetReplies(BlockReplies::Honest);
    QueueLevel0(*r, rect);
    ASSERT_TRUE(r->WaitForTileLoads(std::chrono::seconds(60)));
    EXPECT_TRUE(SlotsMatchLocalBlocks(*r, slide.LocalIndex(), ready));
    EXPECT_GT(ready, 50);
    EXPECT_EQ(r->BlockServerNotice(), "");
    r->UpdateStatusTexts(CPoint());
    EXPECT_EQ(r.host.panes[0], "");
}

// The lines of nginx's request log (all servers) for files under folder,
// as PORT CONNECTION STATUS "URI" "RANGE" BYTES.
std::vector<std::string> RangeRequestsUnder(const std::string& folder)
{
    std::vector<std::string> out;
    for (const std::string& line : Servers().RangeLog())
        if (line.find("\"/" + folder + "/") != std::string::npos && line.find("\"bytes=") != std::string::npos)
            out.push_back(line);
    return out;
}

TEST_F(RemoteLoader, HttpBlocksComeInFewRequestsOverSeveralConnections)
{
    // Blocks of one data file that lie together travel in one request; the
    // cache ends as a local open fills it.
    ServedSlide slide("coalesced");
    RemoteDoc r;
    ASSERT_TRUE(OpenServed(r, slide, Way::Http));
    CFarrowDoc& doc = *r;
    const size_t before = RangeRequestsUnder(slide.Folder()).size();  // the overview's
    const size_t queued = QueueLevel0(doc, CRect(0, 0, 1200, 900));
    ASSERT_GT(queued, 50u);
    ASSERT_TRUE(doc.WaitForTileLoads(std::chrono::seconds(90)));
    int cached = 0;
    EXPECT_TRUE(SlotsMatchLocalBlocks(doc, slide.LocalIndex(), cached));
    EXPECT_EQ(static_cast<size_t>(cached), queued);
    const std::vector<std::string> lines = RangeRequestsUnder(slide.Folder());
    ASSERT_GT(lines.size(), before);
    const size_t requests = lines.size() - before;
    EXPECT_LE(requests * 4, queued) << requests << " requests for " << queued << " blocks";
    std::set<std::string> connections;
    for (size_t i = before; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string port, connection, status;
        in >> port >> connection >> status;
        EXPECT_EQ(status, "206") << lines[i];
        connections.insert(connection);
    }
    // At most the reader's four block connections and its own client. How
    // many of them carry requests depends on how fast loopback answers; the
    // reader's own tests hold requests open to show they run side by side.
    EXPECT_LE(connections.size(), 5u);
}
