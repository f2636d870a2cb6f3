// The tile cache on its own, without a document: a small tile index of
// fake blocks whose pixels encode their block, and sources that load,
// report damaged or unavailable blocks, or hold a read until released
// (TileFakes.h).

#include "slide/TileCache.h"

#include "DocTestSupport.h"
#include "TileFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace tilefakes;

// View (16, 12)-(40, 30): level-0 cells 1..5 x 1..5, ring 0..9 x 0..9.
const CRect kView(16, 12, 40, 30);

// A cache over a layout and a fake source, counting repaint requests.
struct CacheRig {
    explicit CacheRig(int levels = 4, int cols = 10, int rows = 10, int slots = 400,
                      std::set<std::pair<int, int>> layered = {})
        : layout(levels, cols, rows, std::move(layered)),
          cache(layout, [this](const CRect* rect) {
              std::lock_guard lock(repaintLock);
              (rect ? rectRepaints : wholeRepaints)++;
          })
    {
        cache.SetSource(&source);
        EXPECT_TRUE(cache.Allocate(slots, kBlockWidth, kBlockHeight, kBits));
    }
    // The ready slots' offsets, each checked against its pixels.
    std::multiset<uint32_t> Ready()
    {
        std::multiset<uint32_t> ready;
        auto lock = cache.Lock();
        for (const TileSlot& s : cache.Slots())
            if (s.state == SlotState::Ready) {
                EXPECT_TRUE(PixelsOf(s.node.offset, s.pPixels)) << s.node.offset;
                ready.insert(s.node.offset);
            }
        return ready;
    }
    // Starts the loader on kView with the source holding its reads, and
    // waits until the first read is held.
    void StartHeld()
    {
        source.Hold(true);
        ASSERT_TRUE(cache.Start());
        cache.Refill(kView, 0, 0);
        ASSERT_TRUE(source.WaitForHeldRead());
    }
    // Loads node into slot i directly (no loader running).
    void Put(int slot, const TileNode& node)
    {
        ASSERT_TRUE(cache.LoadIntoSlot(node, slot));
    }

    FakeLayout layout;
    FakeSource source;
    std::mutex repaintLock;
    int rectRepaints = 0;
    int wholeRepaints = 0;
    CTileCache cache;
};

std::vector<uint32_t> Offsets(const std::deque<TileNode>& queue)
{
    std::vector<uint32_t> out;
    for (const TileNode& n : queue)
        out.push_back(n.offset);
    return out;
}

std::vector<uint32_t> Offsets(const std::vector<TileNode>& nodes)
{
    std::vector<uint32_t> out;
    for (const TileNode& n : nodes)
        out.push_back(n.offset);
    return out;
}


}  // namespace

// ---- The load queue ----------------------------------------------------------------

TEST(TileCache, RefillOrdersCoarseThenShownLayersThenRingAndHandsItToPrefetch)
{
    // Cells (2, 2) and (7, 7) (outside the view) hold layers -1 and 1.
    CacheRig rig(4, 10, 10, 400, {{2, 2}, {7, 7}});
    for (int layer : {0, 1}) {
        SCOPED_TRACE(layer);
        const int maxLayer = rig.cache.Refill(kView, 0, layer);
        EXPECT_EQ(maxLayer, 1);

        std::vector<uint32_t> expected;
        expected.push_back(KeyOf(3, 0, 0, 0));  // level 3 covers the view with one block
        // Current layer, its neighbours, then the main plane; row by row.
        const std::vector<int> passes = layer == 0 ? std::vector<int>{0, -1, 1} : std::vector<int>{1, 0, 2};
        for (int pass : passes)
            for (int r = 1; r <= 5; ++r)
                for (int c = 1; c <= 5; ++c) {
                    const bool layered = c == 2 && r == 2;
                    if (pass == 0 || (layered && (pass == -1 || pass == 1)))
                        expected.push_back(KeyOf(0, pass, c, r));
                }
        const size_t shown = expected.size();
        // The ring of four cells, current layer only.
        for (int r = 0; r <= 9; ++r)
            for (int c = 0; c <= 9; ++c) {
                if (r >= 1 && r <= 5 && c >= 1 && c <= 5)
                    continue;
                if (layer == 0 || (c == 7 && r == 7))
                    expected.push_back(KeyOf(0, layer, c, r));
            }
        EXPECT_EQ(Offsets(rig.cache.Queue()), expected);
        EXPECT_EQ(static_cast<size_t>(rig.cache.PrefetchCount()), expected.size() - shown);
        EXPECT_EQ(rig.cache.QueuedTileCount(), expected.size());
        // The source is given the queue as it stands, in load order.
        const auto prefetched = rig.source.Prefetched();
        ASSERT_FALSE(prefetched.empty());
        EXPECT_EQ(Offsets(prefetched.back()), expected);
    }
}

TEST(TileCache, RefillLeavesOutCachedBlocks)
{
    CacheRig rig(1);
    rig.Put(0, FakeLayout::Node(0, 0, 3, 3));
    rig.Put(1, FakeLayout::Node(0, 0, 9, 9));
    rig.cache.Refill(kView, 0, 0);
    const std::vector<uint32_t> queued = Offsets(rig.cache.Queue());
    EXPECT_EQ(std::count(queued.begin(), queued.end(), KeyOf(0, 0, 3, 3)), 0);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), KeyOf(0, 0, 9, 9)), 0);
    EXPECT_EQ(std::count(queued.begin(), queued.end(), KeyOf(0, 0, 4, 3)), 1);
    EXPECT_EQ(queued.size(), 100u - 2u);
}

// ---- The loader ------------------------------------------------------------------------

TEST(TileCache, LoaderFillsSlotsWithEachBlocksOwnPixels)
{
    CacheRig rig;
    ASSERT_TRUE(rig.cache.Start());
    EXPECT_TRUE(rig.cache.IsRunning());
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    const std::multiset<uint32_t> ready = rig.Ready();
    EXPECT_EQ(ready.size(), 101u);  // one coarse block, 25 shown, 75 in the ring
    for (uint32_t offset : ready)
        EXPECT_EQ(ready.count(offset), 1u) << offset;
    int starts[CTileCache::kMaxLevels + 1];
    rig.cache.BuildIndex(starts);
    EXPECT_TRUE(rig.cache.AreVisibleTilesCached(starts, kView, 0, 0));
    rig.cache.Stop();
    EXPECT_FALSE(rig.cache.IsRunning());
    std::lock_guard lock(rig.repaintLock);
    EXPECT_GT(rig.rectRepaints, 0);
    EXPECT_GT(rig.wholeRepaints, 0);  // once the view's last block arrived
}

TEST(TileCache, DamagedBlocksAreNeverQueuedOrReadAgain)
{
    CacheRig rig;
    const TileNode bad = FakeLayout::Node(0, 0, 2, 3);
    rig.source.Tell(bad.offset, BlockLoad::Damaged);
    ASSERT_TRUE(rig.cache.Start());
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    EXPECT_TRUE(rig.cache.IsBlockDamaged(bad));
    EXPECT_FALSE(rig.cache.IsBlockDamaged(FakeLayout::Node(0, 0, 3, 3)));
    EXPECT_EQ(rig.cache.DamagedBlockCount(), 1u);
    EXPECT_EQ(rig.Ready().count(bad.offset), 0u);
    // The view does not wait for it.
    int starts[CTileCache::kMaxLevels + 1];
    rig.cache.BuildIndex(starts);
    EXPECT_TRUE(rig.cache.AreVisibleTilesCached(starts, kView, 0, 0));

    rig.cache.Stop();
    rig.cache.Refill(kView, 0, 0);
    EXPECT_EQ(rig.cache.QueuedTileCount(), 0u);
    // Nor does a synchronous render read it again.
    bool used = false;
    rig.cache.UseBlock(bad, kView, 0, 0, [&](const uint8_t*) { used = true; });
    EXPECT_FALSE(used);
    EXPECT_EQ(rig.source.Reads(bad.offset), 1);
}

TEST(TileCache, APartShownThatNeedsMoreBlocksThanTheCacheHoldsIsNotTakenForCached)
{
    // kView shows 25 blocks of level 0 and one of level 3; its ring has 75
    // more. With fewer slots than the part shown needs, the loader drops
    // what finds no slot, and painting must not take the sharp path (a
    // hole where each dropped block belongs) once the queue has drained.
    // With room for the part shown, only ring blocks are dropped.
    struct Case {
        int slots;
        bool cached;
    };
    for (const Case& c : {Case{10, false}, Case{26, true}, Case{400, true}}) {
        SCOPED_TRACE(c.slots);
        CacheRig rig(4, 10, 10, c.slots);
        TileViewState shown;
        shown.viewPos = kView;
        rig.cache.PublishViewState(shown);
        ASSERT_TRUE(rig.cache.Start());
        rig.cache.Refill(kView, 0, 0);
        ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
        EXPECT_EQ(rig.Ready().size(), static_cast<size_t>(std::min(c.slots, 101)));
        int starts[CTileCache::kMaxLevels + 1];
        rig.cache.BuildIndex(starts);
        EXPECT_EQ(rig.cache.AreVisibleTilesCached(starts, kView, 0, 0), c.cached);
        // A part shown that fits is cached again after its refill.
        const CRect small(16, 12, 24, 18);
        shown.viewPos = small;
        rig.cache.PublishViewState(shown);
        rig.cache.Refill(small, 0, 0);
        ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
        rig.cache.BuildIndex(starts);
        EXPECT_TRUE(rig.cache.AreVisibleTilesCached(starts, small, 0, 0));
        rig.cache.Stop();
    }
}

TEST(TileCache, UnavailableBlocksAreAskedForAgainAtTheNextRefill)
{
    CacheRig rig;
    const TileNode missing = FakeLayout::Node(0, 0, 4, 4);
    rig.source.Tell(missing.offset, BlockLoad::Unavailable);
    ASSERT_TRUE(rig.cache.Start());
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    EXPECT_EQ(rig.Ready().count(missing.offset), 0u);
    EXPECT_FALSE(rig.cache.IsBlockDamaged(missing));
    EXPECT_EQ(rig.cache.DamagedBlockCount(), 0u);
    // The whole view was repainted after the queue drained without it.
    {
        std::lock_guard lock(rig.repaintLock);
        EXPECT_GT(rig.wholeRepaints, 0);
    }

    rig.source.Tell(missing.offset, BlockLoad::Loaded);
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    EXPECT_EQ(rig.Ready().count(missing.offset), 1u);
    EXPECT_EQ(rig.source.Reads(missing.offset), 2);
}

// ---- A server that fails block after block ---------------------------------------------

TEST(BlockRequest, GivesItsServerUpAfterSeveralFailuresInARow)
{
    constexpr BlockLoad L = BlockLoad::Loaded, D = BlockLoad::Damaged, U = BlockLoad::Unavailable,
                        N = BlockLoad::Unanswered;
    // How a read ended and the transfer it names (0: one of its own).
    struct Read {
        Read(BlockLoad r, uint64_t t = 0) : result(r), transfer(t) {}
        BlockLoad result;
        uint64_t transfer;
    };
    std::vector<Read> oneGatheredAmongAnswered(16, Read(U, 7));
    oneGatheredAmongAnswered.insert(oneGatheredAmongAnswered.end(), {L, L});
    const struct {
        const char* what;
        std::vector<Read> reads;
        bool gaveUp;
        const char* notice;
    } cases[] = {
        {"every block arrives", {L, L, D, L}, false, ""},
        {"one failure", {L, U, L}, false, "1 block could not be read from the slide's server."},
        {"failures between arrivals",
         {U, U, L, U, U, D, U, U},
         false,
         "6 blocks could not be read from the slide's server."},
        {"three in a row", {L, U, U, U}, true, "The slide's server failed 3 blocks in a row."},
        // Blocks that failed with one transfer count once.
        {"the blocks of one failed gathered request", oneGatheredAmongAnswered, false,
         "16 blocks could not be read from the slide's server."},
        {"two failed requests, their blocks interleaved",
         {{U, 7}, {U, 8}, {U, 7}, {U, 8}, {U, 7}, {U, 8}},
         false,
         "6 blocks could not be read from the slide's server."},
        {"three failed requests in a row", {{U, 7}, {U, 7}, {U, 8}, {U, 9}}, true,
         "The slide's server failed 3 blocks in a row."},
        {"failed requests and reads of their own", {{U, 7}, U, {U, 7}, U}, true,
         "The slide's server failed 3 blocks in a row."},
        {"a block that arrives ends the run", {{U, 7}, {U, 8}, L, {U, 7}, {U, 8}}, false,
         "4 blocks could not be read from the slide's server."},
        {"a request counts again after a block arrived", {{U, 7}, L, {U, 7}, {U, 8}, {U, 9}}, true,
         "The slide's server failed 3 blocks in a row."},
        // A server that answered nothing in time is not waited for again.
        {"a server that answers nothing", {L, {N, 7}}, true, "The slide's server did not answer in time."},
        {"no answer after a failure", {U, N}, true, "The slide's server did not answer in time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBlockRequest request;
        int madeItGiveUp = 0;
        for (const Read& r : c.reads) {
            ASSERT_TRUE(request.MayAsk());
            madeItGiveUp += request.Note(r.result, r.transfer) ? 1 : 0;
        }
        EXPECT_EQ(request.GaveUp(), c.gaveUp);
        EXPECT_EQ(request.MayAsk(), !c.gaveUp);
        EXPECT_EQ(madeItGiveUp, c.gaveUp ? 1 : 0);
        EXPECT_EQ(request.Notice(), c.notice);
    }
    CBlockRequest request;
    for (int i = 0; i < CBlockRequest::kFailuresInARow; ++i)
        request.Note(BlockLoad::Unavailable);
    request.Skip();
    EXPECT_EQ(request.Notice(), "The slide's server failed 3 blocks in a row; 1 more block was not asked for.");
    request.Skip();
    EXPECT_EQ(request.Skipped(), 2);
    EXPECT_EQ(request.Failed(), 3);
    EXPECT_EQ(request.Notice(), "The slide's server failed 3 blocks in a row; 2 more blocks were not asked for.");
    CBlockRequest silent;
    silent.Note(BlockLoad::Unanswered);
    silent.Skip();
    EXPECT_EQ(silent.Notice(), "The slide's server did not answer in time; 1 more block was not asked for.");
}

TEST(TileCache, ARequestWhoseFailedBlocksShareOneTransferGoesOnAsking)
{
    // The eight blocks of row 0 came in one request that failed; row 1 is
    // delivered. The source names the transfer, the request counts it once
    // and asks for every block.
    CacheRig rig;
    for (int col = 0; col < 8; ++col) {
        const uint32_t offset = FakeLayout::Node(0, 0, col, 0).offset;
        rig.source.Tell(offset, BlockLoad::Unavailable);
        rig.source.TellTransfer(offset, 41);
    }
    CBlockRequest request;
    int right = 0;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 8; ++col) {
            const TileNode node = FakeLayout::Node(0, 0, col, row);
            rig.cache.UseBlock(node, kView, 0, 0, &request,
                               [&](const uint8_t* pixels) { right += PixelsOf(node.offset, pixels) ? 1 : 0; });
        }
    EXPECT_EQ(right, 8);
    EXPECT_FALSE(request.GaveUp());
    EXPECT_EQ(request.Failed(), 8);
    EXPECT_EQ(request.Skipped(), 0);
    EXPECT_EQ(rig.source.TotalReads(), 16);
    // Blocks that fail each on their own still make it give up.
    rig.source.TellOthers(BlockLoad::Unavailable);
    CBlockRequest failing;
    for (int col = 0; col < 8; ++col)
        rig.cache.UseBlock(FakeLayout::Node(0, 0, col, 2), kView, 0, 0, &failing, [](const uint8_t*) {});
    EXPECT_TRUE(failing.GaveUp());
    EXPECT_EQ(failing.Skipped(), 8 - CBlockRequest::kFailuresInARow);
}

TEST(TileCache, TheLoaderStopsAskingAServerThatFailsSeveralBlocksInARowUntilTheNextRefill)
{
    CacheRig rig;
    rig.source.TellOthers(BlockLoad::Unavailable);
    ASSERT_TRUE(rig.cache.Start());
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    // The view's refill asks for far more blocks than that.
    EXPECT_EQ(rig.source.TotalReads(), CBlockRequest::kFailuresInARow);
    EXPECT_TRUE(rig.Ready().empty());
    const std::string notice = rig.cache.RefillNotice();
    EXPECT_NE(notice.find("failed 3 blocks in a row"), std::string::npos) << notice;
    // What was handed to the source to fetch ahead is called off.
    ASSERT_FALSE(rig.source.Prefetched().empty());
    EXPECT_TRUE(rig.source.Prefetched().back().empty());
    {
        std::lock_guard lock(rig.repaintLock);
        EXPECT_GT(rig.wholeRepaints, 0);  // the view learns of it
    }

    // The next refill asks again, and gives up again.
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    EXPECT_EQ(rig.source.TotalReads(), 2 * CBlockRequest::kFailuresInARow);
    EXPECT_NE(rig.cache.RefillNotice(), "");

    // Once the server delivers, the refill loads everything and says nothing.
    rig.source.TellOthers(BlockLoad::Loaded);
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    EXPECT_GT(rig.Ready().size(), 30u);
    EXPECT_EQ(rig.cache.RefillNotice(), "");
    rig.cache.Stop();
}

TEST(TileCache, ARequestOfSynchronousReadsStopsAskingAfterSeveralFailuresInARow)
{
    CacheRig rig;
    rig.source.TellOthers(BlockLoad::Unavailable);
    const TileNode cached = FakeLayout::Node(0, 0, 9, 9);
    rig.source.Tell(cached.offset, BlockLoad::Loaded);
    rig.Put(0, cached);
    CBlockRequest request;
    int used = 0;
    for (int col = 0; col < 8; ++col)
        rig.cache.UseBlock(FakeLayout::Node(0, 0, col, 0), kView, 0, 0, &request, [&](const uint8_t*) { ++used; });
    EXPECT_EQ(used, 0);
    EXPECT_EQ(rig.source.TotalReads(), 1 + CBlockRequest::kFailuresInARow);  // the Put, then three
    EXPECT_TRUE(request.GaveUp());
    EXPECT_EQ(request.Skipped(), 8 - CBlockRequest::kFailuresInARow);
    // A cached block needs no server: it is still used.
    bool right = false;
    rig.cache.UseBlock(cached, kView, 0, 0, &request,
                       [&](const uint8_t* pixels) { right = PixelsOf(cached.offset, pixels); });
    EXPECT_TRUE(right);
    EXPECT_EQ(rig.source.TotalReads(), 1 + CBlockRequest::kFailuresInARow);
    // Another request asks the server again.
    CBlockRequest later;
    rig.cache.UseBlock(FakeLayout::Node(0, 0, 0, 1), kView, 0, 0, &later, [&](const uint8_t*) { ++used; });
    EXPECT_EQ(rig.source.TotalReads(), 2 + CBlockRequest::kFailuresInARow);
    EXPECT_FALSE(later.GaveUp());
}

// ---- Slots: eviction and pins -------------------------------------------------------

TEST(TileCache, EvictsTheReadySlotFarthestFromTheViewButNeverAPinnedOne)
{
    CacheRig rig(1, 40, 40, 6);
    const CRect view(0, 0, 24, 18);  // cells 0..3 x 0..3
    // Slot: distance from the view's centre (12, 9), the larger of the
    // nearer horizontal and the nearer vertical edge distance.
    rig.Put(0, FakeLayout::Node(0, 0, 1, 1));    // shown: never evicted
    rig.Put(1, FakeLayout::Node(0, 0, 10, 2));   // 68
    rig.Put(2, FakeLayout::Node(0, 0, 30, 1));   // 228
    rig.Put(3, FakeLayout::Node(0, 0, 5, 20));   // 111
    rig.Put(4, FakeLayout::Node(0, 0, 20, 20));  // 148
    int slot = -1;
    ASSERT_TRUE(rig.cache.FindSlotToEvict(slot, view, 0, 0));
    EXPECT_EQ(slot, 2);
    {
        CTileCache::PinnedTiles pinned = rig.cache.Pin(CRect(240, 0, 250, 20), 0);
        ASSERT_EQ(pinned.Slots(), std::vector<int>{2});
        ASSERT_TRUE(rig.cache.FindSlotToEvict(slot, view, 0, 0));
        EXPECT_EQ(slot, 4);
    }
    ASSERT_TRUE(rig.cache.FindSlotToEvict(slot, view, 0, 0));
    EXPECT_EQ(slot, 2);  // unpinned again

    // With slot 5 free, a new block takes it; then the farthest goes.
    bool used = false;
    rig.cache.UseBlock(FakeLayout::Node(0, 0, 2, 2), view, 0, 0, [&](const uint8_t* pixels) {
        used = true;
        EXPECT_TRUE(PixelsOf(KeyOf(0, 0, 2, 2), pixels));
    });
    EXPECT_TRUE(used);
    rig.cache.UseBlock(FakeLayout::Node(0, 0, 3, 3), view, 0, 0, [](const uint8_t*) {});
    const std::multiset<uint32_t> ready = rig.Ready();
    EXPECT_EQ(ready.count(KeyOf(0, 0, 30, 1)), 0u);
    EXPECT_EQ(ready.count(KeyOf(0, 0, 2, 2)), 1u);
    EXPECT_EQ(ready.count(KeyOf(0, 0, 3, 3)), 1u);
    EXPECT_EQ(ready.size(), 6u);
}

TEST(TileCache, PinnedSlotsKeepTheirBlocksWhileTheLoaderEvictsOthers)
{
    CacheRig rig(1, 40, 40, 30);
    // Fill the cache around the top-left corner, pin what meets it.
    ASSERT_TRUE(rig.cache.Start());
    rig.cache.Refill(CRect(0, 0, 16, 12), 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    CTileCache::PinnedTiles pinned = rig.cache.Pin(CRect(0, 0, 16, 12), 0);
    ASSERT_FALSE(pinned.Slots().empty());
    std::vector<TileNode> held;
    for (int slot : pinned.Slots())
        held.push_back(rig.cache.Slots()[static_cast<size_t>(slot)].node);

    // A view far away needs every unpinned slot and more: the others come
    // to hold the first blocks of the new view, while the next of its
    // blocks waits for a pinned slot rather than be dropped.
    const CRect far(200, 150, 320, 240);
    rig.cache.Refill(far, 0, 0);
    const auto newBlocks = [&] {
        int n = 0;
        auto lock = rig.cache.Lock();
        for (const TileSlot& s : rig.cache.Slots())
            n += s.state == SlotState::Ready && s.node.x >= far.left - kBlockWidth ? 1 : 0;
        return n;
    };
    const int unpinned = 30 - static_cast<int>(pinned.Slots().size());
    for (int i = 0; i < 10000 && newBlocks() < unpinned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(newBlocks(), unpinned);
    EXPECT_FALSE(rig.cache.WaitForLoads(std::chrono::milliseconds(0)));
    for (size_t i = 0; i < held.size(); ++i) {
        const TileSlot& s = rig.cache.Slots()[static_cast<size_t>(pinned.Slots()[i])];
        EXPECT_EQ(s.state, SlotState::Ready);
        EXPECT_TRUE(s.node.SameBlock(held[i]));
        EXPECT_TRUE(PixelsOf(held[i].offset, s.pPixels));
    }
    std::multiset<uint32_t> ready = rig.Ready();
    EXPECT_EQ(ready.size(), 30u);
    EXPECT_EQ(ready.count(KeyOf(0, 0, 24, 24)), 1u);
    EXPECT_EQ(ready.count(KeyOf(0, 0, 2, 2)), 0u);  // of the old view, not pinned

    // Unpinned, they go to the new view as well.
    pinned = CTileCache::PinnedTiles();
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    ready = rig.Ready();
    EXPECT_EQ(ready.size(), 30u);
    EXPECT_EQ(newBlocks(), 30);
    rig.cache.Stop();
}

// ---- A source that holds its reads ------------------------------------------------------

TEST(TileCache, StopWhileABlockIsReadAbortsTheReadAndReturns)
{
    CacheRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartHeld());
    // The queue is not drained while the read is held.
    EXPECT_FALSE(rig.cache.WaitForLoads(std::chrono::milliseconds(20)));
    rig.cache.Stop();
    EXPECT_FALSE(rig.cache.IsRunning());
    EXPECT_FALSE(rig.source.GaveUp());  // the stop aborted the read
    // The slot it was read into is free again, not half filled.
    auto lock = rig.cache.Lock();
    for (const TileSlot& s : rig.cache.Slots())
        EXPECT_EQ(s.state, SlotState::Free);
}

TEST(TileCache, ABlockOfThePartShownWaitsForABusySlotRatherThanBeDropped)
{
    // Two levels, 2 x 2 blocks at level 0, four slots; the view shows the
    // whole level-0 grid, so nothing lies in a ring around it. Three slots
    // hold shown blocks; the fourth holds a block of the other level that
    // is busy: another thread is filling it (an export's rendering) or a
    // painting has pinned it.
    const CRect view(0, 0, 2 * kBlockWidth - 1, 2 * kBlockHeight - 1);
    const TileNode missing = FakeLayout::Node(0, 0, 1, 1);
    const TileNode other = FakeLayout::Node(1, 0, 0, 0);
    enum class Busy { Filled, Pinned, PinnedUntilStop };
    for (Busy busy : {Busy::Filled, Busy::Pinned, Busy::PinnedUntilStop}) {
        SCOPED_TRACE(static_cast<int>(busy));
        CacheRig rig(2, 2, 2, 4);
        rig.Put(0, FakeLayout::Node(0, 0, 0, 0));
        rig.Put(1, FakeLayout::Node(0, 0, 1, 0));
        rig.Put(2, FakeLayout::Node(0, 0, 0, 1));
        std::thread filler;
        ReleaseAndJoin joiner{rig.source, filler};
        CTileCache::PinnedTiles pinned;
        if (busy == Busy::Filled) {
            rig.source.Hold(true);
            filler = std::thread([&] { rig.cache.UseBlock(other, view, 0, 0, [](const uint8_t*) {}); });
            ASSERT_TRUE(rig.source.WaitForHeldRead());
        } else {
            rig.Put(3, other);
            pinned = rig.cache.Pin(CRect(0, 0, 1, 1), 1);
            ASSERT_EQ(pinned.Slots(), std::vector<int>{3});
        }
        ASSERT_TRUE(rig.cache.Start());
        rig.cache.Refill(view, 0, 0);
        // Time for a loader that drops the block to do so; one that waits
        // for the slot is still waiting after it.
        rig.cache.WaitForLoads(std::chrono::milliseconds(300));
        if (busy == Busy::PinnedUntilStop) {
            // A stop ends the wait.
            rig.cache.Stop();
            EXPECT_FALSE(rig.cache.IsRunning());
            EXPECT_EQ(rig.Ready().count(missing.offset), 0u);
            continue;
        }
        if (busy == Busy::Filled) {
            rig.source.Hold(false);
            filler.join();
            EXPECT_FALSE(rig.source.GaveUp());
        } else {
            pinned = CTileCache::PinnedTiles();
        }
        ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
        // The block came once the slot was no longer busy.
        EXPECT_EQ(rig.Ready().count(missing.offset), 1u);
        EXPECT_EQ(rig.Ready().count(other.offset), 0u);
        rig.cache.Stop();
    }
}

TEST(TileCache, ASynchronousReaderWaitsForTheBlockTheLoaderIsReading)
{
    CacheRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartHeld());
    const TileNode first = FakeLayout::Node(3, 0, 0, 0);  // the queue's first block

    std::atomic<bool> done{false};
    bool right = false;
    std::thread reader([&] {
        rig.cache.UseBlock(first, kView, 0, 0, [&](const uint8_t* pixels) { right = PixelsOf(first.offset, pixels); });
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());  // the loader holds the block's slot
    rig.source.Hold(false);
    reader.join();
    EXPECT_TRUE(right);
    EXPECT_EQ(rig.source.Reads(first.offset), 1);  // read once, by the loader
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    rig.cache.Stop();
}

TEST(TileCache, WithoutASourceNothingLoadsAndNothingIsDamaged)
{
    CacheRig rig;
    rig.cache.SetSource(nullptr);
    ASSERT_TRUE(rig.cache.Start());
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    EXPECT_TRUE(rig.Ready().empty());
    EXPECT_EQ(rig.cache.DamagedBlockCount(), 0u);
}

// ---- Memory -------------------------------------------------------------------------------

TEST(TileCache, ItsSlotCountFollowsTheBlockSizeWithinItsBudget)
{
    // As many blocks as 400 blocks of 320 x 240 at 24 bits take, at most
    // 400, never fewer than twice the blocks a 3840 x 2160 screen meets at
    // the smallest scale a level is shown at (one more across and down than
    // cover it): with a zoom step of 2 a level is shown down to 8/15, so the
    // screen shows up to 7200 x 4050 of its pixels; with 3 down to 1/2.5
    // (9600 x 5400), with 4 down to 4/13 (12480 x 7020).
    struct Case {
        int width, height, bits, zoomStep;
        int slots;
    };
    const Case cases[] = {
        {8, 6, 24, 2, 400},
        {32, 24, 24, 2, 400},
        {256, 192, 24, 2, 400},
        {256, 192, 24, 4, 400},
        {320, 240, 24, 2, 400},
        {320, 240, 8, 2, 400},
        {321, 240, 24, 2, 400},   // the budget, 92,160,000 / 231,120: 398; the screen (23 + 1) x (17 + 1) twice
        {512, 512, 24, 2, 288},   // the budget: 117; the screen (15 + 1) x (8 + 1) twice
        {640, 480, 24, 2, 260},   // the budget: 100; the screen (12 + 1) x (9 + 1) twice
        {1024, 1024, 24, 2, 90},  // the budget: 29; the screen (8 + 1) x (4 + 1) twice
        {1024, 1024, 8, 2, 90},   // the budget: 87.9
        {1024, 1024, 24, 3, 154}, // the screen (10 + 1) x (6 + 1) twice
        {1024, 1024, 24, 4, 224}, // the screen (13 + 1) x (7 + 1) twice
        {2048, 512, 24, 2, 90},   // the budget: 29; the screen (4 + 1) x (8 + 1) twice
        {4096, 4096, 24, 2, 12},  // the budget: 1.8; the screen (2 + 1) x (1 + 1) twice
        {0, 240, 24, 2, 0},
        {320, 0, 24, 2, 0},
        {320, 240, 16, 2, 0},
        {320, 240, 24, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits << ", step " << c.zoomStep);
        EXPECT_EQ(CTileCache::SlotCountFor(c.width, c.height, c.bits, c.zoomStep), c.slots);
    }
}

TEST(TileCache, ASlotTakesMemoryOnlyWhenABlockIsLoadedIntoIt)
{
    CacheRig rig;
    const auto buffered = [&] {
        auto lock = rig.cache.Lock();
        size_t n = 0;
        for (const TileSlot& s : rig.cache.Slots()) {
            EXPECT_EQ(s.bHasBuffer, s.pPixels != nullptr);
            // Only a slot that holds or is given a block has memory.
            if (s.bHasBuffer)
                ++n;
            else
                EXPECT_EQ(s.state, SlotState::Free);
        }
        return n;
    };
    // Made, and with the loader idle, no slot has memory.
    EXPECT_EQ(buffered(), 0u);
    ASSERT_TRUE(rig.cache.Start());
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    EXPECT_EQ(buffered(), 0u);
    EXPECT_EQ(rig.cache.SlotBytes(), kBlockBytes);
    EXPECT_EQ(rig.cache.ReservedBytes(), 400 * kBlockBytes);
    EXPECT_EQ(rig.cache.CommittedBytes(), 0u);

    // The loader gives memory to the slots it fills, and to no other.
    rig.cache.Refill(kView, 0, 0);
    ASSERT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    rig.cache.Stop();
    const size_t ready = rig.Ready().size();
    EXPECT_EQ(ready, 101u);  // the part shown, its level-3 block and the ring
    EXPECT_EQ(buffered(), ready);
    EXPECT_EQ(rig.cache.CommittedBytes(), ready * kBlockBytes);

    // A synchronous read of a block no slot holds takes one slot more; the
    // slot a failed read was given keeps its memory, free.
    const TileNode coarse = FakeLayout::Node(1, 0, 4, 4);
    ASSERT_EQ(rig.Ready().count(coarse.offset), 0u);
    EXPECT_EQ(rig.cache.UseBlock(coarse, kView, 0, 0, [](const uint8_t*) {}), CTileCache::BlockUse::Used);
    EXPECT_EQ(buffered(), ready + 1);
    const TileNode broken = FakeLayout::Node(1, 0, 3, 3);
    rig.source.Tell(broken.offset, BlockLoad::Damaged);
    EXPECT_EQ(rig.cache.UseBlock(broken, kView, 0, 0, [](const uint8_t*) {}), CTileCache::BlockUse::Unreadable);
    EXPECT_EQ(rig.cache.CommittedBytes(), (ready + 2) * kBlockBytes);

    // Set by hand: a free slot takes none, a ready one does.
    const int last = 399;
    ASSERT_TRUE(rig.cache.SetSlot(last, SlotState::Free, TileNode{}));
    EXPECT_FALSE(rig.cache.Slots()[last].bHasBuffer);
    const TileNode put = FakeLayout::Node(2, 0, 1, 1);
    std::vector<uint8_t> pixels(kBlockBytes);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = PixelByte(put.offset, i);
    ASSERT_TRUE(rig.cache.SetSlot(last, SlotState::Ready, put, pixels.data()));
    EXPECT_TRUE(PixelsOf(put.offset, rig.cache.Slots()[last].pPixels));
    EXPECT_EQ(rig.cache.CommittedBytes(), (ready + 3) * kBlockBytes);

    rig.cache.Free();
    EXPECT_EQ(rig.cache.ReservedBytes(), 0u);
    EXPECT_EQ(rig.cache.CommittedBytes(), 0u);
}

// ---- The local TMAP source ---------------------------------------------------------------

TEST(BlockSource, LocalSourceReadsTheBlocksTheDocumentShowsAndNamesWhatIsDamaged)
{
    const doctest::SampleFixture& slide = doctest::PlainSample();
    doctest::OpenedDoc opened(slide.path);
    ASSERT_TRUE(opened.doc->IsLoaderRunning());
    const CFarrowDoc& doc = *opened.doc;
    const TileNode first = doc.m_pLevelGrids[0].Cell(0, 0);
    ASSERT_FALSE(first.IsEmpty());
    std::vector<uint8_t> pixels(size_t(doc.m_nBlockWidth) * size_t(doc.m_nBlockHeight) * size_t(doc.m_nBitCount / 8));

    CLocalTmapSource source(slide.path);
    source.SetGeometry(doc.SourceGeometry());
    // The data files are opened by the overview read.
    EXPECT_EQ(source.ReadBlock(first, pixels.data()), BlockLoad::Damaged);
    EXPECT_NE(source.LastError().find("not open"), std::string::npos) << source.LastError();
    const std::unique_ptr<CDib> overview = source.ReadOverview();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->GetWidth(), doc.m_pOverviewDib->GetWidth());
    EXPECT_EQ(overview->GetHeight(), doc.m_pOverviewDib->GetHeight());

    // The same pixels as the document's own load of the block.
    ASSERT_EQ(source.ReadBlock(first, pixels.data()), BlockLoad::Loaded);
    EXPECT_EQ(source.LastError(), "");
    opened.doc->StopTileLoader();  // the slot is this test's alone
    ASSERT_TRUE(opened.doc->LoadTileIntoSlot(first, 0));
    const TileSlot& slot = doc.m_arrTileSlots[0];
    EXPECT_EQ(slot.node.offset, first.offset);
    EXPECT_EQ(std::vector<uint8_t>(slot.pPixels, slot.pPixels + pixels.size()), pixels);

    struct Case {
        const char* name;
        TileNode node;
        const char* error;
    };
    TileNode noFile = first, beyond = first, cut = first;
    noFile.dataFile = static_cast<uint8_t>(doc.m_nDataFiles);
    beyond.offset = 0x7fffffff;
    cut.offset = first.offset + 7;  // not the start of a block
    for (const Case& c : {Case{"no such data file", noFile, "no such data file"},
                          Case{"beyond the file", beyond, "damaged"}, Case{"inside a block", cut, "damaged"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(source.ReadBlock(c.node, pixels.data()), BlockLoad::Damaged);
        EXPECT_NE(source.LastError().find(c.error), std::string::npos) << source.LastError();
    }
    EXPECT_EQ(source.ReadBlock(first, nullptr), BlockLoad::Unavailable);
}
