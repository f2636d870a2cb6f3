#pragma once
// The tile index and tile cache records of a slide document.

#include <cstdint>
#include <vector>

// One JPEG block of a slide, placed in the grid of its level.
struct TileNode {
    TileNode* next = nullptr;  // next node chained to the same grid cell
    int x = -1;                // left edge, level-0 pixels; -1: empty grid cell
    int y = 0;                 // top edge, level-0 pixels
    uint32_t offset = 0;       // byte offset in its data file
    uint32_t size = 0;         // byte size (0: up to the block's own end)
    uint8_t dataFile = 0;      // data-file number
    uint8_t level = 0;         // pyramid level
    int8_t layer = 0;          // focal layer, 0 the main plane
    uint8_t reserved = 0;
    // The frame's displacement against the frame above and the frame to
    // its left, level-0 pixels (0 for blocks of level records).
    int8_t dxAbove = 0;
    int8_t dyAbove = 0;
    int8_t dxLeft = 0;
    int8_t dyLeft = 0;

    bool IsEmpty() const { return x == -1; }
    // The same block: same data file, offset and focal layer.
    bool SameBlock(const TileNode& o) const
    {
        return offset == o.offset && dataFile == o.dataFile && layer == o.layer && level == o.level;
    }
};

// The grid of one level: cols x rows cells stored row by row; each cell
// holds the first node whose top-left corner falls into it, further nodes
// chain from it through pool nodes.
struct LevelGrid {
    int cols = 0;
    int rows = 0;
    std::vector<TileNode> cells;

    TileNode& Cell(int c, int r)
    {
        return cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
    }
    const TileNode& Cell(int c, int r) const
    {
        return cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
    }
};

// State of a cache slot. Only a Ready slot is read; a Loading slot's
// pixels belong to the thread that fills it.
enum class SlotState : uint8_t { Free, Loading, Ready };

// One slot of the tile cache. Its fields change only under the document's
// cache lock (CFarrowDoc::LockTileCache for readers); a slot pinned by a
// reader (CFarrowDoc::PinTiles) keeps its block and pixels until unpinned.
class TileSlot {
public:
    virtual ~TileSlot() = default;

    bool HoldsTile() const { return state == SlotState::Ready; }

    bool bHoldsTile = false;  // holds-tile flag (the same as state == Ready)
    bool bHasBuffer = false;  // the slot has pixel memory (given when it first takes a block)
    SlotState state = SlotState::Free;
    int pins = 0;      // readers using the slot without the lock; never reused while pinned
    TileNode node;     // the block it holds (valid when Ready)
    TileNode pending;  // the block being loaded (valid when Loading)
    // block width x block height pixels at the document's bit count, rows
    // top-down and unpadded; null until the slot has memory.
    uint8_t* pPixels = nullptr;
};

// One entry of the cache index: the block of a ready slot and the slot.
struct CacheEntry {
    TileNode node;
    int slot = -1;
};
