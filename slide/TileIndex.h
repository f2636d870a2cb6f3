#pragma once
// CTileIndex: the tile index of a slide - one grid of nodes per pyramid
// level, chains of further nodes from one pool, and the areas of the extra
// focal layers - built once from the records of a TMAP index file.
//
// Cell (c, r) of level L holds the first block whose top-left corner falls
// into it (c = x / f / block width, r = y / f / block height, f the level's
// factor); further blocks of the cell chain from it through pool nodes, in
// the order of their records. Blocks that do not fit (outside the image,
// level out of range, pool used up) are dropped.
//
// The index is built once, on the thread that opens the slide, and never
// changes afterwards: the loader thread and renderings read it without a
// lock.

#include "platform/Geometry.h"
#include "slide/TileTypes.h"
#include "slide/TmapFormat.h"

#include <array>
#include <vector>

// Level-0 pixels per pixel of level: zoomStep to the power level, 1 for a
// level of 0 or less; INT32_MAX once the power leaves the int range.
int TileLevelFactor(int zoomStep, int level);

// Where between two levels a view turns to the coarser one, as a share of
// the way from the finer level's factor to the coarser one's: 7/8 for a
// zoom step of 2, 3/4 for larger steps. Up to there the finer level's
// pixels are shown shrunk, at most TileLevelMostShrink(zoomStep) times.
double TileLevelSwitchWeight(int zoomStep);
double TileLevelMostShrink(int zoomStep);

// The slide geometry an index is built for, from its index file's header.
struct TileIndexGeometry {
    int levels = 0;
    int zoomStep = 2;
    int imageWidth = 0;
    int imageHeight = 0;
    int blockWidth = 0;
    int blockHeight = 0;
    int frameWidth = 0;
    int frameHeight = 0;
};

class CTileIndex {
public:
    static constexpr int kMaxLevels = tmap::kMaxLevels;

    CTileIndex() = default;
    // Chains point into the pool: an index is never copied.
    CTileIndex(const CTileIndex&) = delete;
    CTileIndex& operator=(const CTileIndex&) = delete;

    // Builds the index of the records for geometry, replacing the grids and
    // the pool (the layer areas as well, once the grids are made). False,
    // with nothing changed, for negative counts, a null array of a nonzero
    // count, a level count outside 1 to kMaxLevels or an empty block size;
    // false when the grids or the pool cannot be had (the index is then
    // unusable and the slide is refused).
    bool Build(const TileIndexGeometry& geometry, const TMAPTileRecord* tiles, int tileCount,
               const TMAPLevelRecord* levels, int levelCount);
    // Frees the grids, the pool and the layer areas.
    void Clear();

    // The grid of level, 0 <= level < kMaxLevels (empty beyond the slide's
    // levels).
    // Readers only: Build and Clear are the index's one writer.
    const LevelGrid& Grid(int level) const { return m_grids[static_cast<size_t>(level)]; }
    const std::array<LevelGrid, kMaxLevels>& Grids() const { return m_grids; }
    // Areas (level-0 pixels) over the frames of the focal layers other
    // than 0: each frame grown by 2 pixels on every side and clipped to the
    // image, merged into the first area it meets.
    const std::vector<CRect>& LayerRects() const { return m_layerRects; }
    // The pool the chains draw from: PoolSize nodes (32 per tile record),
    // of which PoolUsed are handed out; the last is never handed out.
    const std::vector<TileNode>& Pool() const { return m_pool; }
    const int& PoolSize() const { return m_poolSize; }
    int PoolUsed() const { return m_poolUsed; }

private:
    // The last node of each cell's chain per level while the index is
    // built, so appending never walks a chain.
    using ChainTails = std::array<std::vector<TileNode*>, kMaxLevels>;
    void PlaceNode(const TileNode& node, ChainTails& tails);
    TileNode* GridCell(int level, int col, int row);
    void AddLayerFrame(const TMAPTileRecord& rec);
    int Factor(int level) const { return TileLevelFactor(m_geometry.zoomStep, level); }

    TileIndexGeometry m_geometry;
    std::array<LevelGrid, kMaxLevels> m_grids;
    std::vector<TileNode> m_pool;
    int m_poolSize = 0;
    int m_poolUsed = 0;
    std::vector<CRect> m_layerRects;
};
