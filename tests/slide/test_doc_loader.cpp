// The load queue and the loader thread: what is queued in which order,
// what the loader fills and repaints, eviction under load, synchronous
// rendering beside the loader, and closing while blocks load. Also run
// under ThreadSanitizer.

#include "DocTestSupport.h"
#include "RenderCheck.h"

#include "slide/QL_Interface.h"
#include "slide/TileWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>

using doctest::OpenedDoc;

namespace {

using namespace std::chrono_literals;

struct Block {
    int level, x, y;
    friend bool operator==(const Block&, const Block&) = default;
};

std::ostream& operator<<(std::ostream& os, const Block& b)
{
    return os << "L" << b.level << "(" << b.x << "," << b.y << ")";
}

// Every main-plane block of a level that the document indexes (corners up
// to the image's edges).
std::vector<Block> BlocksOfLevel(const std::string& path, int level)
{
    std::vector<Block> out;
    const auto& options = doctest::PlainSample().options;
    for (const doctest::IndexBlock& b : doctest::BlocksFromIndex(path, level))
        if (b.layer == 0 && b.rect.left <= options.width && b.rect.top <= options.height)
            out.push_back({level, b.rect.left, b.rect.top});
    return out;
}

// The blocks whose grid cell lies in [c0, c1] x [r0, r1] (or, with
// outside, in the ring around it up to four cells away), in row order.
std::vector<Block> InCells(std::vector<Block> blocks, int bw, int bh, int c0, int c1, int r0, int r1, bool ring)
{
    std::vector<Block> out;
    for (const Block& b : blocks) {
        const int c = b.x / bw, r = b.y / bh;
        const bool inside = c >= c0 && c <= c1 && r >= r0 && r <= r1;
        const bool nearby = c >= c0 - 4 && c <= c1 + 4 && r >= r0 - 4 && r <= r1 + 4;
        if (ring ? (nearby && !inside) : inside)
            out.push_back(b);
    }
    std::stable_sort(out.begin(), out.end(), [&](const Block& a, const Block& b) {
        return std::make_tuple(a.y / bh, a.x / bw) < std::make_tuple(b.y / bh, b.x / bw);
    });
    return out;
}

// A document whose navigation overlay shows (2000, 1500)-(3920, 2580) of
// the 9000 x 6000 sample at scale 1 in a 2000 x 1200 view.
struct ViewedDoc : OpenedDoc {
    ViewedDoc() : OpenedDoc(doctest::PlainSample().path)
    {
        view.client = CRect(0, 0, 2000, 1200);
        view.image = CRect(40, 60, 1960, 1140);
        annotations.position = CRect(0, 0, 900, 600);
        annotations.viewport = {150, 258, 200, 392};
        annotations.requested = annotations.viewport;
        if (opened) {
            doc->m_dOverviewScale = 10.0;
            doc->m_dViewScale = 1.0;
            doc->m_nCurLevel = 0;
        }
    }
};

TEST(DocLoader, QueuesCoarseVisibleThenRingAndLoadsInThatOrder)
{
    ViewedDoc v;
    ASSERT_TRUE(v.opened);
    CFarrowDoc& doc = *v.doc;
    doc.StopTileLoader();
    CRect display;
    ASSERT_TRUE(doc.UpdateVisibleRect(display));
    const CRect shown(2000, 1500, 3920, 2580);
    ASSERT_EQ(doc.m_rcViewPos, shown);
    EXPECT_EQ(display, CRect(40, 60, 1960, 1140));
    int starts[CFarrowDoc::kMaxLevels + 1];
    doc.BuildCacheIndex(shown, starts);
    EXPECT_FALSE(doc.AreVisibleTilesCached(starts));

    // Level 3 cells 0..1 x 0..1, level 0 cells 5..12 x 5..10, then the
    // ring of level 0.
    const std::string& path = doctest::PlainSample().path;
    std::vector<Block> want = InCells(BlocksOfLevel(path, 3), 2560, 1920, 0, 1, 0, 1, false);
    const size_t coarse = want.size();
    const std::vector<Block> visible = InCells(BlocksOfLevel(path, 0), 320, 240, 5, 12, 5, 10, false);
    const std::vector<Block> ring = InCells(BlocksOfLevel(path, 0), 320, 240, 5, 12, 5, 10, true);
    want.insert(want.end(), visible.begin(), visible.end());
    want.insert(want.end(), ring.begin(), ring.end());
    EXPECT_EQ(coarse, 4u);
    EXPECT_EQ(visible.size(), 8u * 6u);

    std::vector<Block> queued;
    for (const TileNode& n : doc.m_arrLoadQueue)
        queued.push_back({n.level, n.x, n.y});
    EXPECT_EQ(queued, want);
    EXPECT_EQ(doc.m_nPrefetchCount, static_cast<int>(ring.size()));

    ASSERT_TRUE(doc.StartTileLoader());
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    std::vector<Block> loaded;
    {
        std::shared_lock lock = doc.LockTileCache();
        for (const TileSlot& slot : doc.m_arrTileSlots)
            if (slot.HoldsTile())
                loaded.push_back({slot.node.level, slot.node.x, slot.node.y});
    }
    EXPECT_EQ(loaded, want);  // the first free slot each time: slot order is load order
    doc.BuildCacheIndex(shown, starts);
    EXPECT_TRUE(doc.AreVisibleTilesCached(starts));

    // Each block over the view asked for its rectangle, in client pixels,
    // two pixels wider on every side; the whole view once, when only the
    // ring was left.
    const std::vector<CRect> rects = v.view.Rects();
    size_t overView = 0;
    for (size_t i = 0; i < coarse + visible.size(); ++i) {
        const int f = 1 << want[i].level;
        CRect common;
        if (common.IntersectRect(CRect(want[i].x, want[i].y, want[i].x + 320 * f, want[i].y + 240 * f), shown))
            ++overView;
    }
    EXPECT_EQ(rects.size(), overView);
    EXPECT_NE(std::find(rects.begin(), rects.end(), CRect(278, 238, 602, 482)), rects.end());  // (2240, 1680)
    EXPECT_NE(std::find(rects.begin(), rects.end(), CRect(38, 58, 602, 482)), rects.end());    // level 3 at (0, 0)
    EXPECT_EQ(v.view.wholeRepaints.load(), 1);
}

TEST(DocLoader, RefillReplacesTheQueueAndSkipsCachedBlocks)
{
    ViewedDoc v;
    ASSERT_TRUE(v.opened);
    CFarrowDoc& doc = *v.doc;
    CRect display;
    ASSERT_TRUE(doc.UpdateVisibleRect(display));
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    int filled = 0;
    {
        std::shared_lock lock = doc.LockTileCache();
        for (const TileSlot& s : doc.m_arrTileSlots)
            filled += s.HoldsTile() ? 1 : 0;
    }
    // The same part again: everything is cached, nothing is queued.
    doc.StopTileLoader();
    ASSERT_TRUE(doc.QueueVisibleTiles(doc.m_rcViewPos));
    EXPECT_EQ(doc.QueuedTileCount(), 0u);
    // Half a view to the right: only the new blocks are queued.
    doc.m_rcViewPos.OffsetRect(960, 0);
    ASSERT_TRUE(doc.QueueVisibleTiles(doc.m_rcViewPos));
    EXPECT_GT(doc.QueuedTileCount(), 0u);
    for (const TileNode& n : doc.m_arrLoadQueue)
        for (const TileSlot& s : doc.m_arrTileSlots)
            EXPECT_FALSE(s.HoldsTile() && s.node.SameBlock(n));
    EXPECT_GT(filled, 48);
}

TEST(DocLoader, NeighbourLayersFollowTheCurrentOne)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    doc.StopTileLoader();
    doc.m_nCurLevel = 2;  // level 2 has no coarse level three steps up
    for (int layer : {0, 1, -1}) {
        doc.m_nCurLayer = layer;
        ASSERT_TRUE(doc.QueueVisibleTiles(CRect(2000, 1500, 4000, 2500)));
        const size_t shown = doc.m_arrLoadQueue.size() - static_cast<size_t>(doc.m_nPrefetchCount);
        std::vector<int> order;
        for (size_t i = 0; i < shown; ++i)
            if (order.empty() || order.back() != doc.m_arrLoadQueue[i].layer)
                order.push_back(doc.m_arrLoadQueue[i].layer);
        const std::vector<int> want = layer == 0 ? std::vector<int>{0, -1, 1} : std::vector<int>{layer, 0};
        EXPECT_EQ(order, want) << layer;
        EXPECT_GT(doc.m_nPrefetchCount, 0);
        for (size_t i = shown; i < doc.m_arrLoadQueue.size(); ++i)
            EXPECT_EQ(doc.m_arrLoadQueue[i].layer, layer);  // the ring: current layer only
        EXPECT_EQ(doc.m_nMaxLayer, 1);
    }
}

TEST(DocLoader, FailedBlocksAreDroppedAndTheQueueDrains)
{
    const auto& sample = doctest::PlainSample();
    testfiles::TempDir dir;
    const std::string path = dir.Path("BROKEN.TMAP");
    std::filesystem::copy_file(sample.path, path);
    std::filesystem::copy_file(tmap::DataFileName(sample.path, 0), tmap::DataFileName(path, 0));
    std::vector<uint8_t> data = testfiles::ReadAll(tmap::DataFileName(path, 0));
    // Spoil every block of the first tenth of the data file.
    std::fill(data.begin() + 2, data.begin() + static_cast<std::ptrdiff_t>(data.size() / 10), 0x11);
    testfiles::WriteAll(tmap::DataFileName(path, 0), data);

    OpenedDoc o(path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    doc.m_nCurLevel = 0;
    ASSERT_TRUE(doc.QueueVisibleTiles(CRect(0, 0, 1920, 1080)));
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    int starts[CFarrowDoc::kMaxLevels + 1];
    doc.m_rcViewPos = CRect(0, 0, 1920, 1080);
    doc.BuildCacheIndex(doc.m_rcViewPos, starts);
    EXPECT_TRUE(doc.AreVisibleTilesCached(starts));  // the queue is empty, even with blocks missing
    // The spoilt blocks are known: the next refill does not ask for them
    // again, and the view does not wait for them.
    const size_t damaged = doc.DamagedBlockCount();
    EXPECT_GT(damaged, 0u);
    doc.StopTileLoader();
    doc.QueueVisibleTiles(doc.m_rcViewPos);
    EXPECT_EQ(doc.QueuedTileCount(), 0u);
    doc.BuildCacheIndex(doc.m_rcViewPos, starts);
    EXPECT_TRUE(doc.AreVisibleTilesCached(starts));
    // Nor does a synchronous rendering decode them again.
    doc.m_nCurLevel = 0;
    CDib picture;
    ASSERT_NE(picture.Create(1920, 1080, 24), nullptr);
    EXPECT_TRUE(doc.RenderRegionSync(picture, 0, 0, 1920, 1080, 0));
    EXPECT_EQ(doc.DamagedBlockCount(), damaged);
    int spoilt = 0;
    const LevelGrid& grid = doc.m_pLevelGrids[0];
    ForEachGridNode(grid, 0, 1920 / 320, 0, 1080 / 240, [&](const TileNode& n) {
        const bool bad = n.offset < data.size() / 10;
        EXPECT_EQ(doc.IsBlockDamaged(n), bad) << n.offset;
        spoilt += bad ? 1 : 0;
        return true;
    });
    EXPECT_GT(spoilt, 0);
}

TEST(DocLoader, TheCacheHasSlotsForItsBlockSizeAndTakesMemoryOnlyForTheBlocksItLoads)
{
    // 400 slots for blocks of 320 x 240 and smaller; larger blocks get as
    // many as the memory of 400 such blocks holds, but never fewer than
    // twice the blocks a 3840 x 2160 screen meets at any scale a level is
    // shown at (down to 8/15 with the zoom step of 2).
    const auto larger = [](const char* name, int frameWidth, int frameHeight, int width, int height) {
        sample::SampleOptions o;
        o.width = width;
        o.height = height;
        o.levels = 3;
        o.frameWidth = frameWidth;
        o.frameHeight = frameHeight;
        return &doctest::Sample(name, o);
    };
    struct Case {
        const doctest::SampleFixture* slide;
        int slots;
    };
    const Case cases[] = {
        {&doctest::SmallBlockSample(), 400},  // 32 x 24
        {&doctest::PlainSample(), 400},  // 320 x 240
        {larger("BLOCKS256", 1024, 768, 2048, 1536), 400},  // 256 x 192
        {larger("BLOCKS640", 2560, 1920, 2560, 1920), 260},  // 640 x 480
        {larger("BLOCKS1024", 4096, 4096, 4096, 4096), 90},  // 1024 x 1024
        {larger("BLOCKS2048", 8192, 2048, 8192, 2048), 90},  // 2048 x 512
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slide->path);
        OpenedDoc o(c.slide->path);
        ASSERT_TRUE(o.opened);
        CFarrowDoc& doc = *o.doc;
        const size_t blockBytes = size_t(doc.m_nBlockWidth) * size_t(doc.m_nBlockHeight) * 3;
        // Each slot's memory: true for those that have it; in use: true
        // for the slots that hold a block.
        const auto memory = [&doc](bool inUse) {
            std::shared_lock lock = doc.LockTileCache();
            std::vector<bool> out;
            for (const TileSlot& s : doc.m_arrTileSlots)
                out.push_back(inUse ? s.HoldsTile() : s.bHasBuffer && s.pPixels != nullptr);
            return out;
        };
        EXPECT_EQ(static_cast<int>(doc.m_arrTileSlots.size()), c.slots);
        // Opened, with nothing shown yet, no slot has memory.
        EXPECT_EQ(memory(false), std::vector<bool>(doc.m_arrTileSlots.size(), false));
        EXPECT_EQ(doc.TileCacheReservedBytes(), size_t(c.slots) * blockBytes);
        EXPECT_EQ(doc.TileCacheCommittedBytes(), 0u);

        // The blocks of a part shown, and of the ring around it, take the
        // memory of the slots they are loaded into, and no more.
        doc.m_nCurLevel = 0;
        ASSERT_TRUE(doc.QueueVisibleTiles(CRect(200, 200, 2200, 1400)));
        ASSERT_TRUE(doc.WaitForTileLoads(60s));
        const std::vector<bool> held = memory(true);
        const size_t heldCount = static_cast<size_t>(std::count(held.begin(), held.end(), true));
        EXPECT_GT(heldCount, 0u);
        EXPECT_EQ(memory(false), held);
        EXPECT_EQ(doc.TileCacheCommittedBytes(), heldCount * blockBytes);
    }
}

TEST(DocLoader, SynchronousRenderingEvictsBesideTheLoader)
{
    const auto& sample = doctest::SmallBlockSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    doc.m_nCurLevel = 0;
    doc.m_rcViewPos = CRect(1000, 1000, 1320, 1240);
    ASSERT_TRUE(doc.QueueVisibleTiles(doc.m_rcViewPos));
    // The whole level 0 needs far more blocks than the cache holds.
    CDib picture(4000, 3000, 24);
    ASSERT_TRUE(doc.RenderRegionSync(picture, 0, 0, 4000, 3000, 0));
    const samplecheck::Error e = rendercheck::Compare(picture, 0, 0, 1, 0, 4000, 3000);
    EXPECT_TRUE(samplecheck::Close(e)) << "mean " << e.mean << " max " << e.max;
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    // Blocks the view shows were never evicted by the rendering: a refill
    // finds them cached.
    doc.StopTileLoader();
    doc.QueueVisibleTiles(doc.m_rcViewPos);
    int visibleQueued = 0;
    for (size_t i = 0; i < doc.m_arrLoadQueue.size() - static_cast<size_t>(doc.m_nPrefetchCount); ++i) {
        const TileNode& n = doc.m_arrLoadQueue[i];
        CRect common;
        if (n.level == 0 && common.IntersectRect(CRect(n.x, n.y, n.x + 32, n.y + 24), doc.m_rcViewPos))
            ++visibleQueued;
    }
    EXPECT_EQ(visibleQueued, 0);
}

TEST(DocLoader, SameBlocksRenderedWhileTheLoaderFetchesThem)
{
    ViewedDoc v;
    ASSERT_TRUE(v.opened);
    CFarrowDoc& doc = *v.doc;
    for (int round = 0; round < 3; ++round) {
        CRect display;
        v.annotations.viewport.Offset(round * 30.0, round * 20.0);
        v.annotations.requested = v.annotations.viewport;
        ASSERT_TRUE(doc.UpdateVisibleRect(display));
        const CRect shown = doc.m_rcViewPos;
        CDib picture(shown.Width(), shown.Height(), 24);
        ASSERT_TRUE(doc.RenderRegionSync(picture, shown.left, shown.top, shown.right, shown.bottom, 0));
        const samplecheck::Error e = rendercheck::Compare(picture, shown.left, shown.top, 1, 0, 9000, 6000);
        EXPECT_TRUE(samplecheck::Close(e)) << "round " << round << " mean " << e.mean << " max " << e.max;
    }
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    // No block sits in two slots.
    std::shared_lock lock = doc.LockTileCache();
    for (size_t i = 0; i < doc.m_arrTileSlots.size(); ++i)
        for (size_t j = i + 1; j < doc.m_arrTileSlots.size(); ++j)
            if (doc.m_arrTileSlots[i].HoldsTile() && doc.m_arrTileSlots[j].HoldsTile()) {
                EXPECT_FALSE(doc.m_arrTileSlots[i].node.SameBlock(doc.m_arrTileSlots[j].node)) << i << " " << j;
            }
}

TEST(DocLoader, CompositionFromTheCacheRunsBesideTheLoader)
{
    ViewedDoc v;
    ASSERT_TRUE(v.opened);
    CFarrowDoc& doc = *v.doc;
    CRect display;
    ASSERT_TRUE(doc.UpdateVisibleRect(display));
    const CRect shown = doc.m_rcViewPos;
    CDib picture(shown.Width(), shown.Height(), 24);
    // Paint after paint while the loader fills the cache.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(doc.RenderRegion(picture, shown.left, shown.top, shown.right, shown.bottom, 0));
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    ASSERT_TRUE(doc.RenderRegion(picture, shown.left, shown.top, shown.right, shown.bottom, 0));
    const samplecheck::Error e = rendercheck::Compare(picture, shown.left, shown.top, 1, 0, 9000, 6000);
    EXPECT_TRUE(samplecheck::Close(e)) << "mean " << e.mean << " max " << e.max;
}

TEST(DocLoader, PinnedTilesStayWhileTheLoaderEvictsOthers)
{
    const auto& sample = doctest::SmallBlockSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    doc.m_nCurLevel = 0;
    ASSERT_TRUE(doc.QueueVisibleTiles(CRect(0, 0, 320, 240)));
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    CFarrowDoc::PinnedTiles pinned = doc.PinTiles(CRect(0, 0, 320, 240), 0);
    ASSERT_FALSE(pinned.Slots().empty());
    // What the pinned slots hold, read without the lock.
    std::vector<TileNode> nodes;
    std::vector<std::vector<uint8_t>> pixels;
    for (int slot : pinned.Slots()) {
        const TileSlot& s = doc.m_arrTileSlots[static_cast<size_t>(slot)];
        nodes.push_back(s.node);
        pixels.emplace_back(s.pPixels, s.pPixels + 32 * 24 * 3);
    }
    // Far away views: far more blocks than the cache holds, the pinned ones
    // the farthest of all.
    for (int x = 2000; x < 3800; x += 320) {
        ASSERT_TRUE(doc.QueueVisibleTiles(CRect(x, 2000, x + 320, 2240)));
        for (size_t i = 0; i < nodes.size(); ++i) {
            const TileSlot& s = doc.m_arrTileSlots[static_cast<size_t>(pinned.Slots()[i])];
            EXPECT_TRUE(std::equal(pixels[i].begin(), pixels[i].end(), s.pPixels));
        }
        ASSERT_TRUE(doc.WaitForTileLoads(60s));
    }
    std::shared_lock lock = doc.LockTileCache();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TileSlot& s = doc.m_arrTileSlots[static_cast<size_t>(pinned.Slots()[i])];
        EXPECT_TRUE(s.HoldsTile());
        EXPECT_TRUE(s.node.SameBlock(nodes[i]));
    }
}

TEST(DocLoader, ClosingWhileBlocksLoadNeverHangsOrPostsAfterwards)
{
    const auto& sample = doctest::PlainSample();
    doctest::RecordingView view;
    for (int round = 0; round < 12; ++round) {
        doctest::RecordingHost host;
        doctest::FakeAnnotations annotations;
        annotations.position = CRect(0, 0, 900, 600);
        annotations.viewport = {100.0 + round, 400.0 + round, 100, 600};
        annotations.requested = annotations.viewport;
        auto doc = std::make_unique<CFarrowDoc>(&host, annotations.Link());
        doc->AttachView(&view);
        ASSERT_TRUE(doc->OnOpenDocument(sample.path));
        doc->m_dOverviewScale = 10.0;
        doc->m_dViewScale = 0.5;
        doc->m_nCurLevel = round % 3;
        CRect display;
        ASSERT_TRUE(doc->UpdateVisibleRect(display));
        std::this_thread::sleep_for(std::chrono::microseconds(round * 700));
        if (round % 2 == 0) {
            doc->OnCloseDocument();
            EXPECT_FALSE(doc->IsLoaderRunning());
        }
        doc->DetachView(&view);
        doc.reset();  // the destructor stops the loader when closing did not
        const size_t posted = view.Rects().size();
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(view.Rects().size(), posted) << round;
    }
}

TEST(DocLoader, DetachingTheViewStopsRepaintRequests)
{
    ViewedDoc v;
    ASSERT_TRUE(v.opened);
    CFarrowDoc& doc = *v.doc;
    doc.DetachView(&v.view);
    CRect display;
    ASSERT_TRUE(doc.UpdateVisibleRect(display));
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
    EXPECT_TRUE(v.view.Rects().empty());
    EXPECT_EQ(v.view.wholeRepaints.load(), 0);
    std::shared_lock lock = doc.LockTileCache();
    EXPECT_TRUE(std::any_of(doc.m_arrTileSlots.begin(), doc.m_arrTileSlots.end(),
                            [](const TileSlot& s) { return s.HoldsTile(); }));
}

TEST(DocLoader, AnExportThreadRendersAnyLayerWhileTheViewMoves)
{
    ViewedDoc v;
    ASSERT_TRUE(v.opened);
    CFarrowDoc& doc = *v.doc;
    const CRect region(1500, 1000, 4500, 3000);
    CDib picture(region.Width(), region.Height(), 24);
    std::atomic<bool> rendered{false};
    bool ok = false;
    std::thread exporter([&] {
        ok = doc.RenderRegionSync(picture, region.left, region.top, region.right, region.bottom, 0, 0, nullptr);
        rendered = true;
    });
    // Meanwhile the GUI side moves the part shown, as panning does.
    for (int round = 0; !rendered; round = (round + 1) % 8) {
        CRect display;
        v.annotations.viewport.Offset(round < 4 ? 10.0 : -10.0, 0.0);
        v.annotations.requested = v.annotations.viewport;
        ASSERT_TRUE(doc.UpdateVisibleRect(display));
        std::this_thread::sleep_for(1ms);
    }
    exporter.join();
    ASSERT_TRUE(ok);
    const samplecheck::Error e = rendercheck::Compare(picture, region.left, region.top, 1, 0, 9000, 6000);
    EXPECT_TRUE(samplecheck::Close(e)) << "mean " << e.mean << " max " << e.max;

    // A stop asked before it starts ends the rendering at once.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(doc.RenderRegionSync(picture, region.left, region.top, region.right, region.bottom, 0, 0, &stop));
    ASSERT_TRUE(doc.WaitForTileLoads(60s));
}

TEST(DocLoader, TheWholeViewIsRepaintedOnceTheBlocksItShowsAreDealtWith)
{
    // The whole slide in view leaves no ring: the last block it shows, not
    // the first block of a ring, asks for the repaint of the whole view.
    // Also when some of the blocks shown are damaged.
    const auto& sample = doctest::PlainSample();
    testfiles::TempDir dir;
    const std::string spoilt = dir.Path("SPOILT.TMAP");
    std::filesystem::copy_file(sample.path, spoilt);
    std::filesystem::copy_file(tmap::DataFileName(sample.path, 0), tmap::DataFileName(spoilt, 0));
    {
        // Two of the level-3 blocks lose everything after their first bytes.
        TMAPInfo info;
        TMAPInfoGuard guard(info);
        CQL_Interface ql;
        ASSERT_EQ(ql.ReadTMAPInfo(spoilt, &info, 0), KV_OK);
        std::vector<uint8_t> data = testfiles::ReadAll(tmap::DataFileName(spoilt, 0));
        int spoiltBlocks = 0;
        for (int i = 0; i < info.header.LevelRecordCount() && spoiltBlocks < 2; ++i) {
            const TMAPLevelRecord& r = info.levelRecords[i];
            if (r.level != 3)
                continue;
            std::fill(data.begin() + r.offset + 2, data.begin() + r.offset + r.size, 0x11);
            ++spoiltBlocks;
        }
        ASSERT_EQ(spoiltBlocks, 2);
        testfiles::WriteAll(tmap::DataFileName(spoilt, 0), data);
    }

    for (const std::string& path : {sample.path, spoilt}) {
        SCOPED_TRACE(path);
        OpenedDoc o(path);
        ASSERT_TRUE(o.opened);
        CFarrowDoc& doc = *o.doc;
        o.view.client = CRect(0, 0, 1200, 800);
        o.view.image = CRect(0, 0, 1125, 750);
        o.annotations.position = CRect(0, 0, 900, 600);
        o.annotations.viewport = {0, 600, 0, 900};
        o.annotations.requested = o.annotations.viewport;
        doc.m_dOverviewScale = 10.0;
        doc.m_dViewScale = 0.125;
        doc.m_nCurLevel = 3;
        CRect display;
        ASSERT_TRUE(doc.UpdateVisibleRect(display));
        ASSERT_TRUE(doc.WaitForTileLoads(60s));
        EXPECT_EQ(doc.m_nPrefetchCount, 0);
        EXPECT_EQ(o.view.wholeRepaints.load(), 1);
        EXPECT_EQ(doc.DamagedBlockCount(), path == spoilt ? 2u : 0u);
        int starts[CFarrowDoc::kMaxLevels + 1];
        doc.BuildCacheIndex(doc.m_rcViewPos, starts);
        EXPECT_TRUE(doc.AreVisibleTilesCached(starts));
        // A refill that finds every block cached or damaged asks for none.
        doc.QueueVisibleTiles(doc.m_rcViewPos);
        EXPECT_EQ(doc.QueuedTileCount(), 0u);
    }
}

}  // namespace
