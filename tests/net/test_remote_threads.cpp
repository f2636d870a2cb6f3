// The loader thread of a remote slide and the GUI thread share the
// document's clients: the loader fills the cache with the blocks a local
// read gives, over HTTP and FTP; a synchronous render beside a busy loader
// finishes with the right pixels; closing while a block read hangs on a
// server that never answers returns at once; a slide build reads the
// blocks through the slide's source beside the loader; a server that fails
// block after block is left alone for the rest of the view, and the view
// says so; the transfers of an open run off the thread that opens, which
// goes on with its events and never waits on a server itself. Also run
// under ThreadSanitizer.

#include "HostileSlideServer.h"
#include "RemoteDocEnv.h"
#include "ScriptedPeer.h"
#include "SilentBlockServer.h"
#include "export/QL_Engine.h"
#include "net/Sock.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// Waits until the loader has loaded what it was given; the number of
// blocks it cached, each of which must be the block the local files hold
// (-1 when one is not, or the loader did not finish).
int LoadedLocalBlocks(CFarrowDoc& doc, const ServedSlide& slide)
{
    if (!doc.WaitForTileLoads(std::chrono::seconds(90)))
        return -1;
    int cached = 0;
    return SlotsMatchLocalBlocks(doc, slide.LocalIndex(), cached) ? cached : -1;
}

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
        EXPECT_GT(LoadedLocalBlocks(doc, slide), 200);
    }
}

namespace {

// How long the client waits for a reply that does not come (the receive
// wait of CHttpDownload and of the parallel reader's connections).
constexpr int64_t kClientReplyWaitMs = 10000;

// The port of an http:// URL.
int PortOf(const std::string& url)
{
    const size_t colon = url.find(':', url.find("//"));
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

// Sockets of this process connected to 127.0.0.1:port: the client ends of
// the connections to a server the test runs (its own ends have the
// client's port as their peer).
int ConnectionsTo(int port)
{
    int n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        const int fd = std::atoi(it->path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            ++n;
    }
    return n;
}

}  // namespace

TEST_F(RemoteLoader, ClosingWhileABlockReadHangsReturnsAtOnce)
{
    ServedSlide slide("silent");
    SilentBlockServer server(slide.LocalIndex());
    const int port = PortOf(server.Url());
    RemoteDoc r;
    ASSERT_TRUE(r.OpenHttp(server.Url()));
    ASSERT_TRUE(r->m_pOverviewDib);
    QueueLevel0(*r, CRect(0, 0, 1200, 900));
    // Wait until the loader is inside a block read the server never answers
    // (the client would wait 10 s for it, and try again).
    const int64_t deadline = NowMs() + 60000;
    while (server.Stalled() == 0 && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(server.Stalled(), 0);
    // The reads waiting for their replies hold connections to the server.
    ASSERT_GT(ConnectionsTo(port), 0);

    const int64_t start = NowMs();
    r.Close();
    // The close ended the reads instead of waiting for them: a read of a
    // silent server ends by itself only when the client's wait runs out.
    EXPECT_LT(NowMs() - start, kClientReplyWaitMs);
    // Nothing of the slide is left that could begin a read: its threads have
    // ended and not one connection to the server is open. (A read sent just
    // before the close may reach the server only afterwards; nobody waits
    // for its reply.)
    EXPECT_EQ(ConnectionsTo(port), 0);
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

// ---- Slide builds from a remote slide ------------------------------------------------------

namespace {

// The files of the set at index (the index and its data files), by name.
std::map<std::string, std::vector<unsigned char>> FileSet(const std::string& index)
{
    std::map<std::string, std::vector<unsigned char>> files;
    const fs::path folder = fs::path(index).parent_path();
    const std::string stem = fs::path(index).stem().string();
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().stem().string() == stem)
            files[e.path().filename().string()] = ReadFileBytes(e.path());
    return files;
}

}  // namespace

TEST_F(RemoteLoader, ASlideBuildReadsThroughTheSlidesSourceBesideABusyLoader)
{
    // The builder reads the blocks through the remote slide's own source
    // while the loader reads the whole slide through it: the new slide has
    // the bytes a build from the local files gives.
    ServedSlide slide("build");
    const fs::path out = folders.Root() / "built";
    fs::create_directories(out / "local");
    const KV_RECT region{100, 1700, 150, 2450};  // top, bottom, left, right
    CQL_Engine local;
    ASSERT_EQ(local.CreateTmapFile(slide.LocalIndex(), (out / "local" / "B.TMAP").string(), &region, nullptr, 0,
                                   nullptr),
              KV_OK);
    const auto expected = FileSet((out / "local" / "B.TMAP").string());
    ASSERT_GE(expected.size(), 2u);
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        RemoteDoc r;
        ASSERT_TRUE(OpenServed(r, slide, way));
        CFarrowDoc& doc = *r;
        ASSERT_GT(QueueLevel0(doc, CRect(0, 0, doc.m_nImageWidth, doc.m_nImageHeight)), 200u);
        const fs::path folder = out / WayName(way);
        fs::create_directories(folder);
        CQL_Engine engine;
        engine.SetThreads(4);
        const KV_RV rv = engine.CreateTmapFile(doc.m_strLocalCopy, (folder / "B.TMAP").string(), &region, nullptr, 0,
                                               nullptr, doc.m_pBlockSource.get());
        ASSERT_EQ(rv, KV_OK);
        EXPECT_TRUE(engine.Committed());
        EXPECT_TRUE(FileSet((folder / "B.TMAP").string()) == expected);
        // The loader went on with its own reads meanwhile.
        EXPECT_GT(LoadedLocalBlocks(doc, slide), 200);
    }
}

TEST_F(RemoteLoader, AnHttpSlideBuildGathersItsBlocksIntoFewRequests)
{
    ServedSlide slide("buildhttp");
    RemoteDoc r;
    ASSERT_TRUE(OpenServed(r, slide, Way::Http));
    const size_t before = RangeRequestsUnder(slide.Folder()).size();
    CQL_Engine engine;
    const std::string target = (folders.Root() / "B.TMAP").string();
    ASSERT_EQ(engine.CreateTmapFile(r->m_strLocalCopy, target, nullptr, nullptr, 0, nullptr, r->m_pBlockSource.get()),
              KV_OK);
    const int64_t blocks = engine.LastSourceReads().blocks;
    ASSERT_GT(blocks, 200);
    const size_t requests = RangeRequestsUnder(slide.Folder()).size() - before;
    // How many requests it takes depends on the machine's load: a block whose
    // run was still waiting for a connection when the build announced its
    // next blocks is read alone. The first blocks it announces come in runs
    // whatever the load (it announces more only once its tiles have gone
    // half-way through them, waiting for their runs), so it never asks block
    // by block.
    EXPECT_LT(static_cast<int64_t>(requests), blocks) << requests << " requests for " << blocks << " blocks";
}

TEST_F(RemoteLoader, ASlideBuildWhoseBlocksCannotBeReadFailsAndWritesNothing)
{
    ServedSlide slide("buildfail");
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        RemoteDoc r;
        ASSERT_TRUE(OpenServed(r, slide, way));
        // Every transfer of the slide's source fails from here on, as when
        // the server goes away.
        r->m_pBlockSource->AbortTransfers();
        const fs::path folder = folders.Root() / (std::string("fail-") + WayName(way));
        fs::create_directories(folder);
        CQL_Engine engine;
        EXPECT_EQ(engine.CreateTmapFile(r->m_strLocalCopy, (folder / "B.TMAP").string(), nullptr, nullptr, 0,
                                        nullptr, r->m_pBlockSource.get()),
                  KV_FILE_ERROR);
        EXPECT_FALSE(engine.Committed());
        EXPECT_TRUE(fs::is_empty(folder));
        r->m_pBlockSource->ResumeTransfers();
    }
}

TEST_F(RemoteLoader, AnOpensTransfersNeverWaitOnTheThreadThatOpens)
{
    int argc = 1;
    char name[] = "test_net_remote_threads";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // A timer of this thread (the GUI's) ticks while the opens below run;
    // a tick that finds the thread inside a wait of the socket layer is a
    // window that did not answer until a network wait let it.
    std::atomic<int> ticks{0};
    int ticksInWait = 0;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (SockThreadWaiting())
            ++ticksInWait;
    });
    timer.start();

    // A web server that holds each reply until this thread has gone on
    // with its events a few times: the index copy, the overview and the
    // look at each further data file all wait while the events run.
    ServedSlide slide("calling-thread");
    std::atomic<int> held{0};
    ScriptedPeer http(ServeFiles((fs::path(Servers().root) / "www").string(), [&] {
        const int from = ticks.load();
        const int64_t until = NowMs() + 5000;
        while (ticks.load() < from + 3 && NowMs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ticks.load() >= from + 3)
            ++held;
    }));
    {
        RemoteDoc r;
        ASSERT_TRUE(r.OpenHttp(http.Url(slide.UrlPath())));
        EXPECT_TRUE(r.host.messages.empty());
    }
    EXPECT_GT(held.load(), 0);
    EXPECT_EQ(ticksInWait, 0);

    // An FTP server that never greets: the open waits until the note is
    // cancelled, this thread going on meanwhile.
    ScriptedPeer ftp([](PeerConn& c) { c.Stall(30000); });
    ticksInWait = 0;
    const int from = ticks.load();
    RemoteDoc r;
    r.host.cancelWhen = [&] { return ticks.load() >= from + 20; };
    EXPECT_FALSE(r.OpenFtp("x/S.TMAP", ftp.Port()));
    EXPECT_TRUE(r->OpenWasCancelled());
    EXPECT_GE(ticks.load(), from + 20);
    EXPECT_EQ(ticksInWait, 0);
}
