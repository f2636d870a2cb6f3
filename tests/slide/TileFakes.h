#pragma once
// Tile fakes shared by the tests of the tile cache and the region renderer:
// a small tile index of fake blocks whose pixels encode their block, and a
// block source that loads, reports damaged or unavailable blocks, or holds
// a read until released.

#include "slide/BlockSource.h"
#include "slide/TileCache.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tilefakes {

constexpr int kBlockWidth = 8;
constexpr int kBlockHeight = 6;
constexpr int kBits = 24;
constexpr size_t kBlockBytes = size_t{kBlockWidth} * kBlockHeight * (kBits / 8);

// A block's offset names it: level, layer, row and column.
inline uint32_t KeyOf(int level, int layer, int col, int row)
{
    return static_cast<uint32_t>(1000000 * (level + 1) + 10000 * (layer + 5) + 100 * row + col);
}

// Byte i of a block's pixels.
inline uint8_t PixelByte(uint32_t offset, size_t i) { return static_cast<uint8_t>((offset * 131u + i * 7u) & 0xff); }

inline bool PixelsOf(uint32_t offset, const uint8_t* pixels)
{
    for (size_t i = 0; i < kBlockBytes; ++i)
        if (pixels[i] != PixelByte(offset, i))
            return false;
    return true;
}

// A pyramid of `levels` levels over a grid of cols x rows blocks at level
// 0, zoom step 2; cells in `layered` also hold focal layers -1 and 1.
class FakeLayout final : public ITileLayout {
public:
    FakeLayout(int levels, int cols, int rows, std::set<std::pair<int, int>> layered = {})
        : m_levels(levels), m_cols(cols)
    {
        for (int level = 0; level < levels; ++level) {
            LevelGrid& grid = m_grids[static_cast<size_t>(level)];
            const int f = LevelFactor(level);
            grid.cols = std::max(1, (cols + f - 1) / f);
            grid.rows = std::max(1, (rows + f - 1) / f);
            grid.cells.assign(static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows), TileNode{});
            for (int r = 0; r < grid.rows; ++r)
                for (int c = 0; c < grid.cols; ++c) {
                    TileNode& cell = grid.Cell(c, r);
                    cell = Node(level, 0, c, r);
                    if (level == 0 && layered.count({c, r})) {
                        TileNode* last = &cell;
                        for (int layer : {-1, 1}) {
                            m_pool.push_back(Node(level, layer, c, r));
                            last->next = &m_pool.back();
                            last = last->next;
                        }
                    }
                }
        }
    }
    static TileNode Node(int level, int layer, int col, int row)
    {
        TileNode n;
        const int f = 1 << level;
        n.x = col * kBlockWidth * f;
        n.y = row * kBlockHeight * f;
        n.level = static_cast<uint8_t>(level);
        n.layer = static_cast<int8_t>(layer);
        n.offset = KeyOf(level, layer, col, row);
        return n;
    }
    int LevelCount() const override { return m_levels; }
    int LevelFactor(int level) const override { return 1 << level; }
    int BlockWidth() const override { return kBlockWidth; }
    int BlockHeight() const override { return kBlockHeight; }
    int ImageWidth() const override { return m_cols * kBlockWidth; }
    const LevelGrid& Grid(int level) const override { return m_grids[static_cast<size_t>(level)]; }

private:
    int m_levels;
    int m_cols;
    std::array<LevelGrid, tmap::kMaxLevels> m_grids;
    std::deque<TileNode> m_pool;
};

// Loads every block with its own pixels, except those told otherwise;
// counts reads and keeps what Prefetch was given. With hold set, a read
// waits until Release (or AbortTransfers, which fails it). A block told to
// be Unavailable may be told the transfer its failed read names.
class FakeSource final : public CBlockSourceBase {
public:
    BlockLoad ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer = nullptr) override
    {
        std::unique_lock lock(m_lock);
        ++m_reads[node.offset];
        ++m_inRead;
        m_changed.notify_all();
        // A held read that nothing releases gives up after a while (and
        // says so), so that a stop that fails to abort it fails the test.
        if (!m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return !m_hold || m_aborted; }))
            m_gaveUp = true;
        --m_inRead;
        if (m_aborted || m_gaveUp)
            return BlockLoad::Unavailable;
        const auto told = m_results.find(node.offset);
        const BlockLoad result = told == m_results.end() ? m_otherwise : told->second;
        // A failed read may leave anything in the buffer.
        for (size_t i = 0; i < kBlockBytes; ++i)
            pixels[i] = result == BlockLoad::Loaded ? PixelByte(node.offset, i) : 0x5a;
        if (const auto transfer = m_transfers.find(node.offset);
            result == BlockLoad::Unavailable && failedTransfer && transfer != m_transfers.end())
            *failedTransfer = transfer->second;
        return result;
    }
    std::unique_ptr<CDib> ReadOverview() override { return nullptr; }
    void Prefetch(const std::vector<TileNode>& queued) override
    {
        std::lock_guard lock(m_lock);
        m_prefetched.push_back(queued);
    }
    bool FetchesAhead() const override { return true; }
    void AbortTransfers() override
    {
        std::lock_guard lock(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }
    void ResumeTransfers() override
    {
        std::lock_guard lock(m_lock);
        m_aborted = false;
    }

    void Tell(uint32_t offset, BlockLoad result)
    {
        std::lock_guard lock(m_lock);
        m_results[offset] = result;
    }
    // The transfer a failed read of the block at offset names.
    void TellTransfer(uint32_t offset, uint64_t transfer)
    {
        std::lock_guard lock(m_lock);
        m_transfers[offset] = transfer;
    }
    // The result of every block not told otherwise.
    void TellOthers(BlockLoad result)
    {
        std::lock_guard lock(m_lock);
        m_otherwise = result;
    }
    int TotalReads()
    {
        std::lock_guard lock(m_lock);
        int n = 0;
        for (const auto& [offset, reads] : m_reads)
            n += reads;
        return n;
    }
    void Hold(bool hold)
    {
        std::lock_guard lock(m_lock);
        m_hold = hold;
        m_changed.notify_all();
    }
    // Waits until count reads are held (true) or five seconds have passed.
    bool WaitForHeldRead(int count = 1)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_inRead >= count; });
    }
    bool GaveUp()
    {
        std::lock_guard lock(m_lock);
        return m_gaveUp;
    }
    int Reads(uint32_t offset)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_reads.find(offset);
        return it == m_reads.end() ? 0 : it->second;
    }
    std::vector<std::vector<TileNode>> Prefetched()
    {
        std::lock_guard lock(m_lock);
        return m_prefetched;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<uint32_t, int> m_reads;
    std::map<uint32_t, BlockLoad> m_results;
    std::map<uint32_t, uint64_t> m_transfers;
    BlockLoad m_otherwise = BlockLoad::Loaded;
    std::vector<std::vector<TileNode>> m_prefetched;
    bool m_hold = false;
    bool m_aborted = false;
    bool m_gaveUp = false;
    int m_inRead = 0;
};

}  // namespace tilefakes
