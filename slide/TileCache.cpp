// The tile cache of a slide (slots with pixel memory of their own, taken as
// they first hold a block), its index, the load queue and the loader thread.

#include "slide/TileCache.h"

#include "slide/TileIndex.h"

#include "slide/SlideMirror.h"
#include "slide/TileWalk.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A block's rectangle in level-0 pixels, in 64 bits (a block near the
// right edge of a very wide slide may reach past the int range).
struct Rect64 {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Meets(const CRect& r) const
    {
        return std::max<int64_t>(left, r.left) < std::min<int64_t>(right, r.right) &&
               std::max<int64_t>(top, r.top) < std::min<int64_t>(bottom, r.bottom);
    }
};

Rect64 BlockRect(const TileNode& node, int64_t factor, int blockWidth, int blockHeight)
{
    return {node.x, node.y, node.x + blockWidth * factor, node.y + blockHeight * factor};
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Client edge of a level-0 distance from the view's edge: times the scale,
// plus 0.5, truncated; kept inside the int range.
int ScaleEdge(int64_t distance, double scale)
{
    const double v = static_cast<double>(distance) * scale + 0.5;
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (!(v < 2147483647.0))
        return INT32_MAX;
    return static_cast<int>(v);
}

// The loader yields to the user interface thread: two steps of niceness
// below it, so the interface wins when both want one core, while the loader
// keeps most of its share beside other programs.
void LowerThreadPriority()
{
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(current + 2, 19));
}

}  // namespace

CTileCache::CTileCache(const ITileLayout& layout, RepaintFn repaint) : m_layout(layout), m_repaint(std::move(repaint))
{
    if (!m_repaint)
        m_repaint = [](const CRect*) {};
}

CTileCache::~CTileCache() { Stop(); }

// ---- Slots --------------------------------------------------------------------------

CTileCache::SlotBuffer::~SlotBuffer()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

CTileCache::SlotBuffer::SlotBuffer(SlotBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, false))
{
}

CTileCache::SlotBuffer& CTileCache::SlotBuffer::operator=(SlotBuffer&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

CTileCache::SlotBuffer CTileCache::SlotBuffer::Allocate(size_t bytes)
{
    SlotBuffer buffer;
    if (bytes == 0)
        return buffer;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return buffer;
    buffer.m_data = static_cast<uint8_t*>(p);
    buffer.m_size = bytes;
    return buffer;
}

void CTileCache::SlotBuffer::MapForWrite()
{
    if (m_mapped || !m_data)
        return;
    m_mapped = true;
#ifdef MADV_POPULATE_WRITE
    // A kernel without it faults the pages in as they are written.
    ::madvise(m_data, m_size, MADV_POPULATE_WRITE);
#endif
}

namespace {

// Bytes of one block of that size, or 0 for a size no cache holds.
int64_t BlockBytes(int blockWidth, int blockHeight, int bitCount)
{
    if (blockWidth < 1 || blockHeight < 1 || (bitCount != 8 && bitCount != 24))
        return 0;
    return int64_t{blockWidth} * blockHeight * (bitCount / 8);
}

}  // namespace

int CTileCache::SlotCountFor(int blockWidth, int blockHeight, int bitCount, int zoomStep)
{
    const int64_t blockBytes = BlockBytes(blockWidth, blockHeight, bitCount);
    if (blockBytes == 0 || zoomStep < 2)
        return 0;
    // A screen shows a level's pixels shrunk up to the point where the view
    // turns to the next level, so it meets most blocks there; lying across
    // block edges it meets one block more in each direction than it takes
    // to cover it.
    const double shrink = TileLevelMostShrink(zoomStep);
    const auto meets = [shrink](int screen, int block) {
        const auto shown = static_cast<int64_t>(std::ceil(screen * shrink));
        return (shown + block - 1) / block + 1;
    };
    const int64_t fewest = 2 * meets(kLargestScreenWidth, blockWidth) * meets(kLargestScreenHeight, blockHeight);
    return static_cast<int>(std::min<int64_t>(kMaxSlots, std::max(fewest, kBudgetBytes / blockBytes)));
}

bool CTileCache::Allocate(int slots, int blockWidth, int blockHeight, int bitCount)
{
    Free();
    const int64_t slotBytes = BlockBytes(blockWidth, blockHeight, bitCount);
    if (slots < 1 || slotBytes == 0 || slotBytes > INT64_MAX / slots)
        return false;
    std::unique_lock lock(m_csCache);
    try {
        m_arrTileSlots.assign(static_cast<size_t>(slots), TileSlot{});
        m_slotBuffers.resize(static_cast<size_t>(slots));
    } catch (const std::bad_alloc&) {
        m_arrTileSlots.clear();
        m_slotBuffers.clear();
        return false;
    }
    m_nSlotBytes = static_cast<size_t>(slotBytes);
    return true;
}

void CTileCache::Free()
{
    std::unique_lock lock(m_csCache);
    m_arrTileSlots.clear();
    m_arrCacheIndex.clear();
    m_slotBuffers.clear();
    m_nSlotBytes = 0;
}

size_t CTileCache::SlotBytes() const
{
    std::shared_lock lock(m_csCache);
    return m_nSlotBytes;
}

size_t CTileCache::ReservedBytes() const
{
    std::shared_lock lock(m_csCache);
    return m_nSlotBytes * m_arrTileSlots.size();
}

size_t CTileCache::CommittedBytes() const
{
    std::shared_lock lock(m_csCache);
    const auto held = std::count_if(m_slotBuffers.begin(), m_slotBuffers.end(),
                                    [](const SlotBuffer& buffer) { return static_cast<bool>(buffer); });
    return m_nSlotBytes * static_cast<size_t>(held);
}

uint8_t* CTileCache::PixelsToFill(int slot)
{
    // The slot is this thread's until it is finished: no other thread
    // changes its buffer meanwhile.
    SlotBuffer& buffer = m_slotBuffers[static_cast<size_t>(slot)];
    buffer.MapForWrite();
    return buffer.get();
}

bool CTileCache::GiveBufferLocked(int slot)
{
    TileSlot& s = m_arrTileSlots[static_cast<size_t>(slot)];
    if (s.bHasBuffer)
        return true;
    SlotBuffer& buffer = m_slotBuffers[static_cast<size_t>(slot)];
    buffer = SlotBuffer::Allocate(m_nSlotBytes);
    if (!buffer)
        return false;
    s.pPixels = buffer.get();
    s.bHasBuffer = true;
    return true;
}

int CTileCache::FirstFreeSlotLocked() const
{
    for (size_t i = 0; i < m_arrTileSlots.size(); ++i)
        if (m_arrTileSlots[i].state == SlotState::Free)
            return static_cast<int>(i);
    return -1;
}

int CTileCache::FindReadySlotLocked(const TileNode& node) const
{
    for (size_t i = 0; i < m_arrTileSlots.size(); ++i) {
        const TileSlot& slot = m_arrTileSlots[i];
        if (slot.state == SlotState::Ready && slot.node.SameBlock(node))
            return static_cast<int>(i);
    }
    return -1;
}

bool CTileCache::IsBlockInCacheLocked(const TileNode& node) const
{
    for (const TileSlot& slot : m_arrTileSlots) {
        if ((slot.state == SlotState::Ready && slot.node.SameBlock(node)) ||
            (slot.state == SlotState::Loading && slot.pending.SameBlock(node)))
            return true;
    }
    return false;
}

// ---- Pins --------------------------------------------------------------------------

void CTileCache::PinLocked(PinnedTiles& pinned, const CRect& rect, int minLevel, int maxLevel)
{
    pinned.Release();
    pinned.m_cache = this;
    for (size_t i = 0; i < m_arrTileSlots.size(); ++i) {
        TileSlot& s = m_arrTileSlots[i];
        if (s.state != SlotState::Ready || s.node.level < minLevel || s.node.level > maxLevel ||
            !BlockRect(s.node, m_layout.LevelFactor(s.node.level), m_layout.BlockWidth(), m_layout.BlockHeight())
                 .Meets(rect))
            continue;
        ++s.pins;
        pinned.m_slots.push_back(static_cast<int>(i));
    }
}

CTileCache::PinnedTiles CTileCache::Pin(const CRect& rect, int minLevel, int maxLevel)
{
    PinnedTiles pinned;
    std::unique_lock lock(m_csCache);
    PinLocked(pinned, rect, minLevel, maxLevel);
    return pinned;
}

CTileCache::PinnedTiles CTileCache::PinForComposition(const CRect& rect, int level, int* starts)
{
    PinnedTiles pinned;
    std::unique_lock lock(m_csCache);
    BuildIndexLocked(starts);
    PinLocked(pinned, rect, level, level);
    return pinned;
}

void CTileCache::PinnedTiles::Release()
{
    if (m_cache && !m_slots.empty()) {
        {
            std::unique_lock lock(m_cache->m_csCache);
            for (int i : m_slots)
                if (static_cast<size_t>(i) < m_cache->m_arrTileSlots.size())
                    --m_cache->m_arrTileSlots[static_cast<size_t>(i)].pins;
        }
        // The loader may wait for one of them.
        m_cache->m_cvSlots.notify_all();
    }
    m_slots.clear();
    m_cache = nullptr;
}

CTileCache::PinnedTiles::~PinnedTiles() { Release(); }

CTileCache::PinnedTiles::PinnedTiles(PinnedTiles&& other) noexcept
    : m_cache(std::exchange(other.m_cache, nullptr)), m_slots(std::move(other.m_slots))
{
    other.m_slots.clear();
}

CTileCache::PinnedTiles& CTileCache::PinnedTiles::operator=(PinnedTiles&& other) noexcept
{
    if (this != &other) {
        Release();
        m_cache = std::exchange(other.m_cache, nullptr);
        m_slots = std::move(other.m_slots);
        other.m_slots.clear();
    }
    return *this;
}

bool CTileCache::FindSlotToEvict(int& slot, const CRect& view, int level, int layer) const
{
    std::shared_lock lock(m_csCache);
    return FindSlotToEvictLocked(slot, view, level, layer);
}

bool CTileCache::FindSlotToEvictLocked(int& slot, const CRect& view, int level, int layer, bool busyToo) const
{
    const int64_t cx = (int64_t{view.left} + view.right) / 2;
    const int64_t cy = (int64_t{view.top} + view.bottom) / 2;
    int best = -1;
    int64_t bestDistance = 0;
    // The blocks a part shown keeps: those it shows on its layer at its
    // level (or three levels up), and those of its level it waits for
    // before it can be painted sharp (AreVisibleTilesCached) - else the
    // prefetch ring could push out what the view needs, and the view would
    // stay blurred.
    struct Kept {
        CRect view;
        int level = 0, layer = 0;
        int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
        int64_t cellWidth = 1, cellHeight = 1;
    };
    const auto keptBy = [&](const CRect& v, int lv, int ly) {
        Kept k{v, lv, ly};
        TileGridRange(m_layout, lv, v, k.c0, k.c1, k.r0, k.r1);
        k.cellWidth = int64_t{m_layout.BlockWidth()} * m_layout.LevelFactor(lv);
        k.cellHeight = int64_t{m_layout.BlockHeight()} * m_layout.LevelFactor(lv);
        return k;
    };
    const auto keeps = [](const Kept& k, const TileNode& node, const Rect64& block) {
        if ((node.level == k.level || node.level == k.level + 3) && node.layer == k.layer && block.Meets(k.view))
            return true;
        if (node.level != k.level || (node.layer != 0 && node.layer != k.layer))
            return false;
        const int64_t col = node.x / k.cellWidth, row = node.y / k.cellHeight;
        return col >= k.c0 && col <= k.c1 && row >= k.r0 && row <= k.r1;
    };
    // The view the slot is chosen against, and the part shown as it is now:
    // a rendering that started before the view moved takes no slot from a
    // block the view shows since.
    const Kept asked = keptBy(view, level, layer);
    const TileViewState now = CurrentViewState();
    const bool moved = !now.viewPos.IsRectEmpty() && (now.viewPos != view || now.level != level || now.layer != layer);
    const Kept shown = keptBy(now.viewPos, now.level, now.layer);
    for (size_t i = 0; i < m_arrTileSlots.size(); ++i) {
        const TileSlot& s = m_arrTileSlots[i];
        const bool busy = s.state == SlotState::Loading || (s.state == SlotState::Ready && s.pins > 0);
        if (s.state == SlotState::Free || (busy && !busyToo))
            continue;  // free slots are taken first; loading and pinned ones are busy
        const TileNode& node = s.state == SlotState::Loading ? s.pending : s.node;
        const Rect64 block =
            BlockRect(node, m_layout.LevelFactor(node.level), m_layout.BlockWidth(), m_layout.BlockHeight());
        if (keeps(asked, node, block) || (moved && keeps(shown, node, block)))
            continue;
        int64_t distance = std::max(std::min(Abs64(cx - block.left), Abs64(cx - block.right)),
                                    std::min(Abs64(cy - block.top), Abs64(cy - block.bottom)));
        const int64_t layerGap = Abs64(int64_t{node.layer} - layer);
        if (node.layer != 0 && layerGap > 1)
            distance += layerGap * m_layout.ImageWidth();
        if (distance > bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    if (best < 0)
        return false;
    slot = best;
    return true;
}

uint64_t CTileCache::BlockKey(const TileNode& node)
{
    return (uint64_t{node.offset} << 32) | (uint64_t{node.dataFile} << 16) | (uint64_t{node.level} << 8) |
           static_cast<uint8_t>(node.layer);
}

bool CTileCache::IsBlockDamaged(const TileNode& node) const
{
    std::shared_lock lock(m_csCache);
    return m_damagedBlocks.count(BlockKey(node)) != 0;
}

size_t CTileCache::DamagedBlockCount() const
{
    std::shared_lock lock(m_csCache);
    return m_damagedBlocks.size();
}

int CTileCache::ClaimSlotLocked(const TileNode& node, const CRect& view, int level, int layer, CBlockRequest* request)
{
    if (m_damagedBlocks.count(BlockKey(node)) != 0)
        return kDamagedBlock;
    if (IsBlockInCacheLocked(node))
        return kAlreadyCached;
    if (request && !request->MayAsk()) {
        request->Skip();
        return kNotAsked;
    }
    // A free slot without memory gets it now; when that fails, a slot is
    // taken from another block as when none is free.
    int slot = FirstFreeSlotLocked();
    if (slot >= 0 && !GiveBufferLocked(slot))
        slot = -1;
    if (slot < 0 && !FindSlotToEvictLocked(slot, view, level, layer))
        return kNoSlot;
    TileSlot& s = m_arrTileSlots[static_cast<size_t>(slot)];
    s.state = SlotState::Loading;
    s.bHoldsTile = false;
    s.pending = node;
    return slot;
}

void CTileCache::FinishSlotLocked(int slot, const TileNode& node, BlockLoad result)
{
    TileSlot& s = m_arrTileSlots[static_cast<size_t>(slot)];
    if (result == BlockLoad::Damaged)
        m_damagedBlocks.insert(BlockKey(node));
    if (result == BlockLoad::Loaded) {
        s.node = node;
        s.state = SlotState::Ready;
        s.bHoldsTile = true;
    } else {
        // A block evicted for this load may be partly overwritten: the slot
        // becomes free rather than show mixed pixels.
        s.state = SlotState::Free;
        s.bHoldsTile = false;
    }
    m_cvSlots.notify_all();
}

BlockLoad CTileCache::ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer)
{
    if (pixels == nullptr || !m_pSource)
        return BlockLoad::Unavailable;
    return m_pSource->ReadBlock(node, pixels, failedTransfer);
}

BlockLoad CTileCache::ReadBlockFor(const TileNode& node, uint8_t* pixels, CBlockRequest* request)
{
    uint64_t failedTransfer = 0;
    const BlockLoad result = ReadBlock(node, pixels, &failedTransfer);
    // What was to be fetched ahead for the request is not asked for either.
    if (request && request->Note(result, failedTransfer) && m_pSource)
        m_pSource->Prefetch({});
    return result;
}

bool CTileCache::LoadIntoSlot(const TileNode& node, int slot)
{
    uint8_t* pixels = nullptr;
    {
        std::unique_lock lock(m_csCache);
        if (slot < 0 || static_cast<size_t>(slot) >= m_arrTileSlots.size() || !GiveBufferLocked(slot))
            return false;
        pixels = m_arrTileSlots[static_cast<size_t>(slot)].pPixels;
    }
    TileSlot& s = m_arrTileSlots[static_cast<size_t>(slot)];
    const BlockLoad result = ReadBlock(node, pixels);
    if (result != BlockLoad::Loaded) {
        if (result == BlockLoad::Damaged) {
            std::unique_lock lock(m_csCache);
            m_damagedBlocks.insert(BlockKey(node));
        }
        return false;
    }
    std::unique_lock lock(m_csCache);
    s.node = node;
    s.state = SlotState::Ready;
    s.bHoldsTile = true;
    m_cvSlots.notify_all();
    return true;
}

bool CTileCache::SetSlot(int slot, SlotState state, const TileNode& node, const uint8_t* pixels)
{
    std::unique_lock lock(m_csCache);
    if (slot < 0 || static_cast<size_t>(slot) >= m_arrTileSlots.size())
        return false;
    if (state != SlotState::Free && !GiveBufferLocked(slot))
        return false;
    TileSlot& s = m_arrTileSlots[static_cast<size_t>(slot)];
    switch (state) {
    case SlotState::Ready:
        if (pixels)
            std::memcpy(s.pPixels, pixels, m_nSlotBytes);
        s.node = node;
        s.bHoldsTile = true;
        break;
    case SlotState::Loading:
        s.pending = node;
        s.bHoldsTile = false;
        break;
    case SlotState::Free: s.bHoldsTile = false; break;
    }
    s.state = state;
    m_cvSlots.notify_all();
    return true;
}

CTileCache::BlockUse CTileCache::AcquireBlockLocked(std::unique_lock<std::shared_mutex>& lock, const TileNode& node,
                                                    const CRect& view, int level, int layer, CBlockRequest* request,
                                                    const uint8_t*& pixels)
{
    // The slot cannot change while the caller reads it (exclusive lock).
    pixels = nullptr;
    for (;;) {
        const int ready = FindReadySlotLocked(node);
        if (ready >= 0) {
            pixels = m_arrTileSlots[static_cast<size_t>(ready)].pPixels;
            return BlockUse::Used;
        }
        const int slot = ClaimSlotLocked(node, view, level, layer, request);
        if (slot == kNoSlot)
            return BlockUse::NoRoom;
        if (slot == kDamagedBlock || slot == kNotAsked)
            return BlockUse::Unreadable;
        if (slot == kAlreadyCached) {
            // The loader thread is decoding it right now.
            m_cvSlots.wait(lock);
            continue;
        }
        lock.unlock();
        const BlockLoad result = ReadBlockFor(node, PixelsToFill(slot), request);
        lock.lock();
        FinishSlotLocked(slot, node, result);
        if (result != BlockLoad::Loaded)
            return BlockUse::Unreadable;
        pixels = m_arrTileSlots[static_cast<size_t>(slot)].pPixels;
        return BlockUse::Used;
    }
}

CTileCache::BlockUse CTileCache::ReadSpareBlock(const TileNode& node, CBlockRequest* request,
                                                std::vector<uint8_t>& spare)
{
    size_t bytes = 0;
    {
        std::shared_lock lock(m_csCache);
        if (m_damagedBlocks.count(BlockKey(node)) != 0)
            return BlockUse::Unreadable;
        bytes = m_nSlotBytes;
    }
    if (request && !request->MayAsk()) {
        request->Skip();
        return BlockUse::Unreadable;
    }
    if (bytes == 0)
        return BlockUse::NoRoom;
    try {
        spare.resize(bytes);
    } catch (const std::bad_alloc&) {
        return BlockUse::NoRoom;
    }
    const BlockLoad result = ReadBlockFor(node, spare.data(), request);
    if (result == BlockLoad::Damaged) {
        std::unique_lock lock(m_csCache);
        m_damagedBlocks.insert(BlockKey(node));
    }
    return result == BlockLoad::Loaded ? BlockUse::Used : BlockUse::Unreadable;
}

// ---- Cache index -------------------------------------------------------------------

void CTileCache::BuildIndexLocked(int* starts)
{
    // Entries ordered by level, highest first; within a level in slot
    // order. Level L occupies [starts[L + 1], starts[L]).
    int counts[kMaxLevels + 1] = {};
    for (const TileSlot& slot : m_arrTileSlots)
        if (slot.state == SlotState::Ready && slot.node.level < kMaxLevels)
            ++counts[slot.node.level];
    starts[kMaxLevels] = 0;
    for (int level = kMaxLevels - 1; level >= 0; --level)
        starts[level] = starts[level + 1] + counts[level];
    m_arrCacheIndex.assign(static_cast<size_t>(starts[0]), CacheEntry{});
    int fill[kMaxLevels + 1];
    for (int level = 0; level <= kMaxLevels; ++level)
        fill[level] = level < kMaxLevels ? starts[level + 1] : 0;
    for (size_t i = 0; i < m_arrTileSlots.size(); ++i) {
        const TileSlot& slot = m_arrTileSlots[i];
        if (slot.state != SlotState::Ready || slot.node.level >= kMaxLevels)
            continue;
        CacheEntry& entry = m_arrCacheIndex[static_cast<size_t>(fill[slot.node.level]++)];
        entry.node = slot.node;
        entry.slot = static_cast<int>(i);
    }
}

void CTileCache::BuildIndex(int* starts)
{
    std::shared_lock lock(m_csCache);
    BuildIndexLocked(starts);
}

const CacheEntry* CTileCache::FindCachedTile(const TileNode& node, const int* starts) const
{
    if (node.level >= kMaxLevels)
        return nullptr;
    for (int i = starts[node.level + 1]; i < starts[node.level]; ++i) {
        const CacheEntry& entry = m_arrCacheIndex[static_cast<size_t>(i)];
        if (entry.node.offset == node.offset && entry.node.dataFile == node.dataFile && entry.node.layer == node.layer)
            return &entry;
    }
    return nullptr;
}

bool CTileCache::ReplaceCachedTile(const TileNode& former, int slot, int* starts)
{
    std::shared_lock lock(m_csCache);
    if (slot < 0 || static_cast<size_t>(slot) >= m_arrTileSlots.size())
        return false;
    bool found = false;
    if (former.level < kMaxLevels) {
        for (int i = starts[former.level + 1]; i < starts[former.level]; ++i) {
            const CacheEntry& entry = m_arrCacheIndex[static_cast<size_t>(i)];
            if (entry.node.offset == former.offset && entry.node.dataFile == former.dataFile) {
                m_arrCacheIndex.erase(m_arrCacheIndex.begin() + i);
                for (int level = 0; level <= former.level; ++level)
                    --starts[level];
                found = true;
                break;
            }
        }
    }
    const TileSlot& s = m_arrTileSlots[static_cast<size_t>(slot)];
    if (s.state == SlotState::Ready && s.node.level < kMaxLevels) {
        const int level = s.node.level;
        m_arrCacheIndex.insert(m_arrCacheIndex.begin() + starts[level], CacheEntry{s.node, slot});
        for (int l = 0; l <= level; ++l)
            ++starts[l];
    }
    return found;
}

// ---- Load queue ---------------------------------------------------------------------

bool TileGridRange(const ITileLayout& layout, int level, const CRect& rect, int& c0, int& c1, int& r0, int& r1)
{
    if (level < 0 || level >= layout.LevelCount())
        return false;
    const LevelGrid& grid = layout.Grid(level);
    if (grid.cols < 1 || grid.rows < 1)
        return false;
    const int64_t factor = layout.LevelFactor(level);
    const int64_t bw = layout.BlockWidth() * factor;
    const int64_t bh = layout.BlockHeight() * factor;
    c0 = static_cast<int>(std::max<int64_t>(0, rect.left / bw - 1));
    c1 = static_cast<int>(std::min<int64_t>(grid.cols - 1, rect.right / bw));
    r0 = static_cast<int>(std::max<int64_t>(0, rect.top / bh - 1));
    r1 = static_cast<int>(std::min<int64_t>(grid.rows - 1, rect.bottom / bh));
    return c0 <= c1 && r0 <= r1;
}

void CTileCache::QueueNodeLocked(const TileNode& node, const int* starts, const std::unordered_set<uint64_t>& damaged,
                                 bool prefetch)
{
    if (FindCachedTile(node, starts) || damaged.count(BlockKey(node)) != 0)
        return;
    m_arrLoadQueue.push_back(node);
    if (prefetch)
        ++m_nPrefetchCount;
}

int CTileCache::Refill(const CRect& rect, int level, int layer)
{
    if (m_layout.LevelCount() < 1)
        return 0;
    int starts[kMaxLevels + 1];
    std::unordered_set<uint64_t> damaged;
    {
        std::shared_lock lock(m_csCache);
        BuildIndexLocked(starts);
        damaged = m_damagedBlocks;
    }
    const int c = std::clamp(level, 0, m_layout.LevelCount() - 1);
    const int n = layer;
    {
        // The loader keeps what this refill is for.
        std::lock_guard lock(m_csViewState);
        m_viewState.viewPos = rect;
        m_viewState.level = c;
        m_viewState.layer = n;
    }

    int maxLayer = 0;
    std::vector<TileNode> queued;
    std::shared_ptr<CBlockRequest> request;
    {
        std::lock_guard lock(m_csQueue);
        maxLayer = RefillLocked(rect, c, n, starts, damaged);
        if (m_pSource && m_pSource->FetchesAhead())
            queued.assign(m_arrLoadQueue.begin(), m_arrLoadQueue.end());
        request = m_refillRequest;
    }
    m_cvQueue.notify_all();
    // A loader waiting for a slot for a block of the former refill stops.
    WakeSlotWaiters();
    // The source may start fetching what the loader will ask for; no lock
    // of the cache is held.
    if (!queued.empty()) {
        m_pSource->Prefetch(queued);
        // The loader may have given the server up before that, and called
        // off what was to be fetched ahead before it was asked for.
        if (request && request->GaveUp())
            m_pSource->Prefetch({});
    }
    return maxLayer;
}

int CTileCache::RefillLocked(const CRect& rect, int c, int n, const int* starts,
                             const std::unordered_set<uint64_t>& damaged)
{
    m_arrLoadQueue.clear();
    int maxLayer = 0;
    m_nPrefetchCount = 0;
    ++m_nRefill;
    m_bRefillIncomplete = false;
    m_bShownDropped = false;
    // A later request asks the server again.
    m_refillRequest = std::make_shared<CBlockRequest>();
    int c0, c1, r0, r1;

    // Coarse blocks three levels up first: they cover the place quickly.
    if (c + 3 < m_layout.LevelCount() && TileGridRange(m_layout, c + 3, rect, c0, c1, r0, r1)) {
        const LevelGrid& grid = m_layout.Grid(c + 3);
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col) {
                const TileNode& cell = grid.Cell(col, row);
                if (cell.IsEmpty())
                    continue;
                QueueNodeLocked(cell, starts, damaged, false);
                for (const TileNode* p = cell.next; p; p = p->next)
                    if (p->layer == n)
                        QueueNodeLocked(*p, starts, damaged, false);
            }
    }

    if (!TileGridRange(m_layout, c, rect, c0, c1, r0, r1))
        return maxLayer;
    const LevelGrid& grid = m_layout.Grid(c);
    // The current layer, its two neighbours, then the main plane (unless a
    // neighbour is the main plane already).
    int passes[4] = {n, n - 1, n + 1, 0};
    const int passCount = (n == 0 || n - 1 == 0 || n + 1 == 0) ? 3 : 4;
    for (int pass = 0; pass < passCount; ++pass)
        ForEachGridNode(grid, c0, c1, r0, r1, [&](const TileNode& node) {
            maxLayer = std::max(maxLayer, std::abs(int{node.layer}));
            if (node.layer == passes[pass])
                QueueNodeLocked(node, starts, damaged, false);
            return true;
        });

    // The ring of four cells around the part shown, current layer only.
    const int e0 = std::max(0, c0 - 4), e1 = std::min(grid.cols - 1, c1 + 4);
    const int f0 = std::max(0, r0 - 4), f1 = std::min(grid.rows - 1, r1 + 4);
    for (int row = f0; row <= f1; ++row)
        for (int col = e0; col <= e1; ++col) {
            if (row >= r0 && row <= r1 && col >= c0 && col <= c1)
                continue;
            const TileNode& cell = grid.Cell(col, row);
            if (cell.IsEmpty())
                continue;
            for (const TileNode* p = &cell; p; p = p->next)
                if (p->layer == n)
                    QueueNodeLocked(*p, starts, damaged, true);
        }
    return maxLayer;
}

std::string CTileCache::RefillNotice() const
{
    std::shared_ptr<CBlockRequest> request;
    {
        std::lock_guard lock(m_csQueue);
        request = m_refillRequest;
    }
    return request->GaveUp() ? request->Notice() : std::string();
}

size_t CTileCache::QueuedTileCount() const
{
    std::lock_guard lock(m_csQueue);
    return m_arrLoadQueue.size();
}

void CTileCache::ClearQueue()
{
    std::lock_guard lock(m_csQueue);
    m_arrLoadQueue.clear();
}

bool CTileCache::WaitForLoads(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_csQueue);
    return m_cvQueue.wait_for(lock, timeout,
                              [this] {
                                  return (m_arrLoadQueue.empty() && m_nInFlight == 0) || !m_pLoaderThread ||
                                         m_bStopLoader.load();
                              }) &&
           m_arrLoadQueue.empty() && m_nInFlight == 0;
}

bool CTileCache::AreVisibleTilesCached(const int* starts, const CRect& view, int level, int layer)
{
    {
        std::lock_guard lock(m_csQueue);
        // A block taken by the loader but not yet in its slot still counts
        // as waiting. Once the queue is empty a block that failed to load is
        // not waited for; one that found no slot (the part shown needs more
        // blocks than the cache holds) is not there either, and the view
        // keeps the stretched overview rather than show a hole in its place.
        if (m_arrLoadQueue.empty() && m_nInFlight == 0 && !m_bShownDropped)
            return true;
    }
    if (m_layout.LevelCount() < 1)
        return true;
    const int c = std::clamp(level, 0, m_layout.LevelCount() - 1);
    int c0, c1, r0, r1;
    if (!TileGridRange(m_layout, c, view, c0, c1, r0, r1))
        return true;
    // A damaged block will never arrive: its place shows the background.
    std::shared_lock lock(m_csCache);
    return ForEachGridNode(m_layout.Grid(c), c0, c1, r0, r1, [&](const TileNode& node) {
        return !((node.layer == 0 || node.layer == layer) && !FindCachedTile(node, starts) &&
                 m_damagedBlocks.count(BlockKey(node)) == 0);
    });
}

// ---- The loader thread ------------------------------------------------------------------

TileViewState CTileCache::CurrentViewState() const
{
    std::lock_guard lock(m_csViewState);
    return m_viewState;
}

void CTileCache::PublishViewState(const TileViewState& state)
{
    std::lock_guard lock(m_csViewState);
    m_viewState = state;
}

CRect CTileCache::TileClientRect(const TileNode& node, const TileViewState& vs) const
{
    const Rect64 block =
        BlockRect(node, m_layout.LevelFactor(node.level), m_layout.BlockWidth(), m_layout.BlockHeight());
    const CRect& view = vs.viewPos;
    const int64_t l = std::max<int64_t>(block.left, view.left), t = std::max<int64_t>(block.top, view.top);
    const int64_t r = std::min<int64_t>(block.right, view.right), b = std::min<int64_t>(block.bottom, view.bottom);
    if (l >= r || t >= b)
        return {};
    CRect rc(ScaleEdge(l - view.left, vs.scale), ScaleEdge(t - view.top, vs.scale), ScaleEdge(r - view.left, vs.scale),
             ScaleEdge(b - view.top, vs.scale));
    return SlideMirror(vs.flip, vs.upsideDown).Rect(rc, CRect(0, 0, vs.display.Width(), vs.display.Height()));
}

void CTileCache::LoaderMain()
{
    LowerThreadPriority();
    for (;;) {
        TileNode node;
        bool ring = false;
        uint64_t refill = 0;
        std::shared_ptr<CBlockRequest> request;
        {
            std::unique_lock lock(m_csQueue);
            // Idle, the loader touches nothing: a slot's memory is taken
            // when a block is first loaded into it.
            m_cvQueue.wait(lock, [this] { return m_bStopLoader || !m_arrLoadQueue.empty(); });
            if (m_bStopLoader)
                break;
            const size_t length = m_arrLoadQueue.size();
            node = m_arrLoadQueue.front();
            m_arrLoadQueue.pop_front();
            ring = static_cast<int64_t>(length) <= m_nPrefetchCount;
            refill = m_nRefill;
            request = m_refillRequest;
            ++m_nInFlight;
        }
        const TileViewState vs = CurrentViewState();

        int slot;
        {
            std::unique_lock lock(m_csCache);
            slot = ClaimSlotLocked(node, vs.viewPos, vs.level, vs.layer, request.get());
            // Every slot the block could have is busy for a moment: being
            // filled by another thread (an export's rendering) or read by a
            // painting. A block of the part shown waits for one rather than
            // be dropped, which would leave its place empty until the view
            // moves; the wait ends with the next refill or the stop.
            int busy = -1;
            while (slot == kNoSlot && !ring && !m_bStopLoader && refill == m_nRefill &&
                   FindSlotToEvictLocked(busy, vs.viewPos, vs.level, vs.layer, true)) {
                m_cvSlots.wait(lock);
                if (m_bStopLoader || refill != m_nRefill)
                    break;
                slot = ClaimSlotLocked(node, vs.viewPos, vs.level, vs.layer, request.get());
            }
        }
        bool ok = false;
        // The block is cached or known to be damaged: the view no longer
        // waits for it.
        bool settled = slot == kAlreadyCached || slot == kDamagedBlock;
        if (slot >= 0) {
            const BlockLoad result = ReadBlockFor(node, PixelsToFill(slot), request.get());
            ok = result == BlockLoad::Loaded;
            settled = !MayReadLater(result);
            std::unique_lock lock(m_csCache);
            FinishSlotLocked(slot, node, result);
        }
        bool repaintAll = false;
        {
            std::lock_guard lock(m_csQueue);
            // The whole view is repainted once the last block it shows has
            // been dealt with (only the ring is left), so that it turns sharp
            // everywhere and not only in the last block's rectangle; and
            // again when the queue has drained after a block it shows could
            // not be loaded, since painting stops waiting for it then.
            const bool drained = m_arrLoadQueue.empty() && m_nInFlight == 1;
            if (refill == m_nRefill) {
                if (!ring && !settled)
                    m_bRefillIncomplete = true;
                if (!ring && slot == kNoSlot)
                    m_bShownDropped = true;
                if (!ring && static_cast<int64_t>(m_arrLoadQueue.size()) == m_nPrefetchCount)
                    repaintAll = true;
                else if (drained && m_bRefillIncomplete)
                    repaintAll = true;
                if (drained)
                    m_bRefillIncomplete = false;
            }
        }
        if (ok) {
            CRect rc = TileClientRect(node, vs);
            if (rc.Width() > 0 && rc.Height() > 0) {
                rc.OffsetRect(vs.display.left, vs.display.top);
                rc.InflateRect(2, 2);
                m_repaint(&rc);
            }
        }
        if (repaintAll)
            m_repaint(nullptr);
        // Only now is the block done for WaitForTileLoads: its repaints have
        // been asked for.
        bool idle;
        {
            std::lock_guard lock(m_csQueue);
            --m_nInFlight;
            idle = m_arrLoadQueue.empty() && m_nInFlight == 0;
        }
        if (idle)
            m_cvQueue.notify_all();
    }
}

bool CTileCache::Start()
{
    if (m_pLoaderThread)
        return true;
    m_bStopLoader = false;
    try {
        m_pLoaderThread = std::make_unique<std::thread>([this] { LoaderMain(); });
    } catch (const std::exception&) {
        m_pLoaderThread.reset();
        return false;
    }
    return true;
}

void CTileCache::WakeSlotWaiters()
{
    // Taking the lock orders the change before a waiter's test of it.
    std::unique_lock lock(m_csCache);
    lock.unlock();
    m_cvSlots.notify_all();
}

void CTileCache::Stop()
{
    if (!m_pLoaderThread)
        return;
    {
        std::lock_guard lock(m_csQueue);
        m_bStopLoader = true;
    }
    m_cvQueue.notify_all();
    WakeSlotWaiters();
    // A block read from a server that has stopped answering ends now, not
    // at the end of its time-out.
    if (m_pSource)
        m_pSource->AbortTransfers();
    if (m_pLoaderThread->joinable())
        m_pLoaderThread->join();
    m_pLoaderThread.reset();
    if (m_pSource)
        m_pSource->ResumeTransfers();
}
