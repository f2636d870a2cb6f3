#pragma once
// CTileCache: the tile cache of a slide (slots, pins, the cache index, the
// damaged-block set), its load queue and its loader thread, and the part
// shown as the loader sees it.
//
// Memory. How many slots a slide's cache has follows its block size
// (SlotCountFor): as many blocks as kBudgetBytes holds, never fewer than
// twice the blocks the largest screen can meet at any scale,
// never more than kMaxSlots. A slot gets its pixel memory when a block is
// first loaded into it, so the cache of a slide costs only the blocks it
// has held, and keeps them until it is freed.
//
// It reads the slide's tile index through ITileLayout, reads blocks
// through an IBlockSource and asks for repaints through a callback; it
// knows nothing else of the document that owns it.
//
// Threads. The loader thread
//   - takes entries from the load queue (guarded by the queue lock; it
//     waits on a condition variable while the queue is empty),
//   - fills slots: slot states and slot records change only under the
//     cache lock; a slot being filled is Loading and its pixels are decoded
//     outside the lock, where no reader looks at them,
//   - reads the view state (part shown, scale, display rectangle, flips,
//     level and layer) that PublishViewState and Refill publish under a
//     lock of its own,
//   - calls the repaint callback (with no lock of the cache held).
// Readers either hold Lock() while they read slots, or pin the slots they
// need (Pin) and read them without the lock. Stop sets the stop flag,
// aborts the source's transfers and joins the thread.

#include "platform/Geometry.h"
#include "slide/BlockRequest.h"
#include "slide/BlockSource.h"
#include "slide/TileTypes.h"
#include "slide/TmapFormat.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_set>
#include <vector>

// What the cache reads of the slide's tile index, live, on the thread that
// asks. The index does not change while the loader runs.
class ITileLayout {
public:
    virtual int LevelCount() const = 0;
    // Level-0 pixels per pixel of level.
    virtual int LevelFactor(int level) const = 0;
    virtual int BlockWidth() const = 0;
    virtual int BlockHeight() const = 0;
    virtual int ImageWidth() const = 0;
    // The grid of level, 0 <= level < LevelCount().
    virtual const LevelGrid& Grid(int level) const = 0;

protected:
    ~ITileLayout() = default;
};

// The cells of level whose blocks may meet rect (level-0 pixels), one cell
// more to the left and top. False when there are none.
bool TileGridRange(const ITileLayout& layout, int level, const CRect& rect, int& c0, int& c1, int& r0, int& r1);

// The part shown as the loader thread reads it, published together.
struct TileViewState {
    CRect viewPos;  // level-0 pixels
    double scale = 1.0;
    CRect display;  // the image's display rectangle in the client
    bool flip = false;
    bool upsideDown = false;
    int level = 0;
    int layer = 0;
};

class CTileCache {
public:
    static constexpr int kMaxLevels = tmap::kMaxLevels;
    // The most slots a cache has.
    static constexpr int kMaxSlots = 400;
    // The pixel memory the slot count follows: kMaxSlots blocks of 320 x 240
    // pixels at 24 bits, the block of the usual 1280 x 960 frame, so slides
    // of that block size or smaller keep kMaxSlots slots.
    static constexpr int64_t kBudgetBytes = int64_t{kMaxSlots} * 320 * 240 * 3;
    // The largest screen a view fills, in the view's own pixels: the blocks
    // it meets at any scale can always be held twice over.
    static constexpr int kLargestScreenWidth = 3840;
    static constexpr int kLargestScreenHeight = 2160;
    // The slot count of a cache of blocks of that size on a slide of that
    // zoom step (0 for a size no cache can hold).
    static int SlotCountFor(int blockWidth, int blockHeight, int bitCount, int zoomStep);
    // Asks the view to repaint a client rectangle, or all of it for null.
    // Called from the loader thread.
    using RepaintFn = std::function<void(const CRect* rect)>;

    CTileCache(const ITileLayout& layout, RepaintFn repaint);
    ~CTileCache();
    CTileCache(const CTileCache&) = delete;
    CTileCache& operator=(const CTileCache&) = delete;

    // The source blocks are read from (not owned); changed only while the
    // loader is stopped and no rendering runs. Null: every read is
    // Unavailable.
    void SetSource(IBlockSource* source) { m_pSource = source; }
    IBlockSource* Source() const { return m_pSource; }

    // ---- Slots ---------------------------------------------------------------
    // Makes slots free slots for blocks of that size; no pixel memory is
    // taken yet. False for a size the cache cannot hold.
    bool Allocate(int slots, int blockWidth, int blockHeight, int bitCount);
    void Free();
    // The cache's memory: the bytes of one block, the most its slots can
    // take (slot count times that), and what they have taken so far (the
    // slots that have held a block).
    size_t SlotBytes() const;
    size_t ReservedBytes() const;
    size_t CommittedBytes() const;
    // Readers of the slots hold this while they read.
    std::shared_lock<std::shared_mutex> Lock() const { return std::shared_lock(m_csCache); }
    // The blocks of nodes that no slot holds or is loading, in their order.
    template <typename Nodes, typename NodeOf>
    std::vector<TileNode> NotCached(const Nodes& nodes, NodeOf nodeOf) const
    {
        std::vector<TileNode> missing;
        std::shared_lock lock(m_csCache);
        for (const auto& item : nodes)
            if (const TileNode& node = nodeOf(item); !IsBlockInCacheLocked(node))
                missing.push_back(node);
        return missing;
    }

    // The ready slots of levels minLevel to maxLevel whose blocks meet a
    // level-0 rectangle, pinned: until the object is destroyed their
    // records and pixels stay as they are and may be read without the
    // lock, while the loader goes on filling other slots.
    class PinnedTiles {
    public:
        PinnedTiles() = default;
        ~PinnedTiles();
        PinnedTiles(PinnedTiles&& other) noexcept;
        PinnedTiles& operator=(PinnedTiles&& other) noexcept;
        // Slot numbers, ascending.
        const std::vector<int>& Slots() const { return m_slots; }

    private:
        friend class CTileCache;
        void Release();
        CTileCache* m_cache = nullptr;
        std::vector<int> m_slots;
    };
    PinnedTiles Pin(const CRect& rect, int minLevel, int maxLevel = kMaxLevels);
    // Rebuilds the index (starts as BuildIndex) and pins the ready slots of
    // level whose blocks meet rect, under one lock: a composition from the
    // index reads exactly the pinned slots.
    PinnedTiles PinForComposition(const CRect& rect, int level, int* starts);

    // The slot whose block lies farthest from view (level and layer being
    // shown). Free slots are not candidates (they are taken first), nor are
    // loading, pinned or shown ones, nor those the part shown as last
    // published keeps (the view may have moved since view was taken). False
    // when none qualifies.
    bool FindSlotToEvict(int& slot, const CRect& view, int level, int layer) const;
    // Decodes node into the pixels of slot (the caller owns the slot:
    // Loading, or no other thread running), giving the slot its pixel
    // memory first. On success the slot holds node. False for a slot the
    // cache lacks.
    bool LoadIntoSlot(const TileNode& node, int slot);
    // Sets a slot by hand, with no loader running and the slot not pinned:
    // Ready with node's block (pixels, one block's bytes, copied in when
    // given), Loading with node pending, or Free. A Ready or Loading slot
    // gets its pixel memory first. False for a slot the cache lacks or when
    // that memory cannot be had.
    bool SetSlot(int slot, SlotState state, const TileNode& node, const uint8_t* pixels = nullptr);
    // How UseBlock ended.
    enum class BlockUse {
        Used,        // use was called with the block's pixels
        Unreadable,  // damaged, or its read failed or was not asked of a server given up
        NoRoom,      // no slot could be had for it and no spare buffer was given
    };
    // Calls use with the pixels of node's block: from the slot that holds
    // it (under the cache lock, shared when the block is cached already),
    // or after loading it on the calling thread into a slot chosen against
    // (view, level, layer) (under the exclusive lock). When no slot can be
    // had (every one holds a block the view shows, or is busy), the block
    // is read into spare (resized to one block) beside the cache and use is
    // called with no lock held; the cache stays as it is. use is not called
    // when the block cannot be read, or when it would need spare and spare
    // is null. A block read for request is counted there, and not read once
    // the request has given its server up (request may be null).
    template <typename Use>
    BlockUse UseBlock(const TileNode& node, const CRect& view, int level, int layer, Use&& use)
    {
        return UseBlock(node, view, level, layer, nullptr, nullptr, std::forward<Use>(use));
    }
    template <typename Use>
    BlockUse UseBlock(const TileNode& node, const CRect& view, int level, int layer, CBlockRequest* request, Use&& use)
    {
        return UseBlock(node, view, level, layer, request, nullptr, std::forward<Use>(use));
    }
    template <typename Use>
    BlockUse UseBlock(const TileNode& node, const CRect& view, int level, int layer, CBlockRequest* request,
                      std::vector<uint8_t>* spare, Use&& use)
    {
        {
            // Slots change only under the exclusive lock: a block already
            // cached is used under the shared one, so the threads of an
            // export use cached blocks at the same time.
            std::shared_lock shared(m_csCache);
            const int ready = FindReadySlotLocked(node);
            if (ready >= 0) {
                use(m_arrTileSlots[static_cast<size_t>(ready)].pPixels);
                return BlockUse::Used;
            }
        }
        BlockUse result;
        {
            std::unique_lock lock(m_csCache);
            const uint8_t* pixels = nullptr;
            result = AcquireBlockLocked(lock, node, view, level, layer, request, pixels);
            if (pixels) {
                use(pixels);
                return BlockUse::Used;
            }
        }
        if (result != BlockUse::NoRoom || !spare)
            return result;
        result = ReadSpareBlock(node, request, *spare);
        if (result == BlockUse::Used)
            use(spare->data());
        return result;
    }

    // Blocks that failed to load because their data are damaged: never
    // queued or read again.
    bool IsBlockDamaged(const TileNode& node) const;
    size_t DamagedBlockCount() const;

    // ---- Cache index (the thread that renders from it) -----------------------
    // Rebuilds the index and starts (kMaxLevels + 1 entries) from the ready
    // slots: level L occupies [starts[L + 1], starts[L]).
    void BuildIndex(int* starts);
    const CacheEntry* FindCachedTile(const TileNode& node, const int* starts) const;
    bool ReplaceCachedTile(const TileNode& former, int slot, int* starts);

    // ---- Load queue and loader ------------------------------------------------
    // Refills the load queue for rect (level-0 pixels) shown at level and
    // layer, and hands the queue to the source's Prefetch. Returns the
    // largest focal layer (absolute) among the level's blocks in rect.
    int Refill(const CRect& rect, int level, int layer);
    // What the request of the last refill says once it has given its
    // server up ("" otherwise): the view shows it.
    std::string RefillNotice() const;
    // Whether the blocks the view waits for before it is painted sharp are
    // in the index (or damaged), or nothing is left to load.
    bool AreVisibleTilesCached(const int* starts, const CRect& view, int level, int layer);
    size_t QueuedTileCount() const;
    void ClearQueue();
    // Waits until the queue is empty and no block is being loaded by the
    // loader; false when that takes longer than timeout.
    bool WaitForLoads(std::chrono::milliseconds timeout);
    bool Start();
    void Stop();
    bool IsRunning() const { return m_pLoaderThread != nullptr; }

    // ---- The part shown ---------------------------------------------------------
    TileViewState CurrentViewState() const;
    void PublishViewState(const TileViewState& state);
    // Client rectangle of node's block under vs (all 0 when it does not
    // meet the part shown).
    CRect TileClientRect(const TileNode& node, const TileViewState& vs) const;

    // ---- The records, read directly by the document's users -----------------
    // Readers only: the cache's own functions above are their writers.
    const std::vector<TileSlot>& Slots() const { return m_arrTileSlots; }
    const std::vector<CacheEntry>& Index() const { return m_arrCacheIndex; }
    const std::deque<TileNode>& Queue() const { return m_arrLoadQueue; }
    const int& PrefetchCount() const { return m_nPrefetchCount; }

private:
    // The pixel memory of one slot: anonymous memory, whose pages the
    // system gives as they are first written and takes back when it goes.
    class SlotBuffer {
    public:
        SlotBuffer() = default;
        ~SlotBuffer();
        SlotBuffer(SlotBuffer&& other) noexcept;
        SlotBuffer& operator=(SlotBuffer&& other) noexcept;
        static SlotBuffer Allocate(size_t bytes);  // empty on failure
        // Maps all its pages in one go, the first time (a block is about to
        // be written over all of it), rather than one fault per page; the
        // contents are unchanged.
        void MapForWrite();
        uint8_t* get() const { return m_data; }
        explicit operator bool() const { return m_data != nullptr; }

    private:
        uint8_t* m_data = nullptr;
        size_t m_size = 0;
        bool m_mapped = false;
    };

    // Helpers (the caller holds m_csCache as stated).
    int FirstFreeSlotLocked() const;
    // Gives slot its pixel memory unless it has it (exclusive lock held);
    // false when the memory cannot be had.
    bool GiveBufferLocked(int slot);
    // The pixels of a slot the calling thread has taken to load a block
    // into (Loading, no lock held), mapped for the write.
    uint8_t* PixelsToFill(int slot);
    int FindReadySlotLocked(const TileNode& node) const;
    bool IsBlockInCacheLocked(const TileNode& node) const;  // ready or loading
    // busyToo: slots being filled by another thread or pinned are
    // candidates too (a loading slot by the block it will hold).
    bool FindSlotToEvictLocked(int& slot, const CRect& view, int level, int layer, bool busyToo = false) const;
    // Wakes every thread waiting on m_cvSlots after a change they test
    // under the cache lock but that was made without it.
    void WakeSlotWaiters();
    // Takes a slot for node (free first, else the farthest) and marks it
    // Loading. kNoSlot when none qualifies, kAlreadyCached when the block
    // is ready or being loaded in a slot, kNotAsked when it would have to
    // be read for a request that has given its server up (counted there).
    // Exclusive lock held.
    static constexpr int kNoSlot = -1;
    static constexpr int kAlreadyCached = -2;
    static constexpr int kDamagedBlock = -3;  // the block is known to be damaged
    static constexpr int kNotAsked = -4;
    int ClaimSlotLocked(const TileNode& node, const CRect& view, int level, int layer, CBlockRequest* request);
    // Publishes a slot after its load (exclusive lock held); a damaged
    // block is remembered.
    void FinishSlotLocked(int slot, const TileNode& node, BlockLoad result);
    void BuildIndexLocked(int* starts);
    // The pixels of node's block for UseBlock in a slot (lock held
    // exclusively on entry and return; released while the block is read):
    // Used with pixels set, or why there are none.
    BlockUse AcquireBlockLocked(std::unique_lock<std::shared_mutex>& lock, const TileNode& node, const CRect& view,
                                int level, int layer, CBlockRequest* request, const uint8_t*& pixels);
    // Reads node's block for request into spare, beside the slots (no lock
    // held on entry); a damaged block is remembered as such.
    BlockUse ReadSpareBlock(const TileNode& node, CBlockRequest* request, std::vector<uint8_t>& spare);
    // Reads node's block into pixels for request (may be null) and counts
    // it there; once the request gives its server up, the source stops
    // fetching ahead.
    BlockLoad ReadBlockFor(const TileNode& node, uint8_t* pixels, CBlockRequest* request);
    void PinLocked(PinnedTiles& pinned, const CRect& rect, int minLevel, int maxLevel);
    BlockLoad ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer = nullptr);
    static uint64_t BlockKey(const TileNode& node);
    // Queue helper (m_csQueue held). damaged: the damaged blocks' keys.
    void QueueNodeLocked(const TileNode& node, const int* starts, const std::unordered_set<uint64_t>& damaged,
                         bool prefetch);
    int RefillLocked(const CRect& rect, int c, int n, const int* starts, const std::unordered_set<uint64_t>& damaged);
    void LoaderMain();

    const ITileLayout& m_layout;
    RepaintFn m_repaint;
    IBlockSource* m_pSource = nullptr;

    // Cache lock: slot states and records; exclusive to change them.
    mutable std::shared_mutex m_csCache;
    std::condition_variable_any m_cvSlots;  // a slot finished loading or was unpinned
    std::vector<TileSlot> m_arrTileSlots;
    std::vector<SlotBuffer> m_slotBuffers;  // one per slot, empty until it first takes a block
    size_t m_nSlotBytes = 0;
    std::unordered_set<uint64_t> m_damagedBlocks;  // BlockKey of each damaged block (cache lock)
    std::vector<CacheEntry> m_arrCacheIndex;       // the thread that renders

    mutable std::mutex m_csQueue;
    std::condition_variable m_cvQueue;  // with m_csQueue
    std::deque<TileNode> m_arrLoadQueue;
    int m_nPrefetchCount = 0;          // ring entries at the queue's end
    int m_nInFlight = 0;               // entries taken but not finished
    bool m_bRefillIncomplete = false;  // a block the view shows failed since the refill
    bool m_bShownDropped = false;      // a block the view shows found no slot since the refill
    // The blocks of the current refill, as one request (m_csQueue).
    std::shared_ptr<CBlockRequest> m_refillRequest = std::make_shared<CBlockRequest>();
    // Refills of the queue so far (changed under m_csQueue; a loader that
    // waits for a slot reads it too).
    std::atomic<uint64_t> m_nRefill{0};
    std::unique_ptr<std::thread> m_pLoaderThread;
    std::atomic<bool> m_bStopLoader{false};

    mutable std::mutex m_csViewState;
    TileViewState m_viewState;
};
