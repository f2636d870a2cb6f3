// The tile index of a slide: one grid of nodes per pyramid level, chains
// of further nodes from one pool, and the areas of the extra focal layers.

#include "slide/TileIndex.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

// zoomStep must not be 0, since INT32_MAX is divided by it; for a step of 4 and level 3 the loop
// gives 1, 4, 16, 64.
int TileLevelFactor(int zoomStep, int level)
{
    int factor = 1;
    for (int i = 0; i < level; ++i) {
        // The test comes before the multiplication, so factor * zoomStep never leaves the int
        // range: with a step of 2, level 31 finds 2^30 above INT32_MAX / 2 and returns INT32_MAX.
        if (factor > INT32_MAX / zoomStep)
            return INT32_MAX;
        factor *= zoomStep;
    }
    return factor;
}

double TileLevelSwitchWeight(int zoomStep) { return zoomStep == 2 ? 7.0 / 8.0 : 3.0 / 4.0; }

// A step of 2 gives 1 + 7/8 = 1.875; a step of 4 gives 1 + 3/4 * 3 = 3.25.
double TileLevelMostShrink(int zoomStep) { return 1.0 + TileLevelSwitchWeight(zoomStep) * (zoomStep - 1); }

// shrink_to_fit gives the pool's memory back instead of only emptying it; m_geometry keeps the
// last built values.
void CTileIndex::Clear()
{
    m_pool.clear();
    m_pool.shrink_to_fit();
    for (LevelGrid& grid : m_grids)
        grid = LevelGrid{};
    m_poolSize = 0;
    m_poolUsed = 0;
    m_layerRects.clear();
}

TileNode* CTileIndex::GridCell(int level, int col, int row)
{
    if (level < 0 || level >= m_geometry.levels)
        return nullptr;
    LevelGrid& grid = m_grids[static_cast<size_t>(level)];
    if (col < 0 || row < 0 || col >= grid.cols || row >= grid.rows)
        return nullptr;
    return &grid.Cell(col, row);
}

void CTileIndex::PlaceNode(const TileNode& node, ChainTails& tails)
{
    const TileIndexGeometry& g = m_geometry;
    // The right and bottom edges count as inside, because each grid has one column and one row
    // beyond imageWidth / (blockWidth * factor): for width 1000, block 256 and factor 1, x = 1000
    // lands in column 3 of 4.
    if (node.x < 0 || node.x > g.imageWidth || node.y < 0 || node.y > g.imageHeight)
        return;
    const int level = node.level;
    if (level >= g.levels)
        return;
    const int factor = Factor(level);
    const int col = node.x / factor / g.blockWidth;
    const int row = node.y / factor / g.blockHeight;
    TileNode* cell = GridCell(level, col, row);
    if (cell == nullptr)
        return;
    const LevelGrid& grid = m_grids[static_cast<size_t>(level)];
    const size_t cellIndex = static_cast<size_t>(row) * static_cast<size_t>(grid.cols) + static_cast<size_t>(col);
    TileNode*& tail = tails[static_cast<size_t>(level)][cellIndex];
    // The first node of a cell is stored in the cell itself and becomes its tail; next is cleared
    // so that no pointer carried by the caller's node survives.
    if (cell->IsEmpty()) {
        *cell = node;
        cell->next = nullptr;
        tail = cell;
        return;
    }
    // With no tile records the pool size is 0 and the test reads 0 >= -1, so every node after the
    // first node of a cell is dropped.
    if (m_poolUsed >= m_poolSize - 1)
        return;  // pool used up: the node is dropped
    TileNode* pooled = &m_pool[static_cast<size_t>(m_poolUsed++)];
    *pooled = node;
    pooled->next = nullptr;
    tail->next = pooled;
    tail = pooled;
}

void CTileIndex::AddLayerFrame(const TMAPTileRecord& rec)
{
    const TileIndexGeometry& g = m_geometry;
    const CRect image(0, 0, g.imageWidth, g.imageHeight);
    // Computed in 64 bits and clamped to the int range, so a frame near the int limits cannot wrap
    // when it is grown by 2 pixels.
    const int64_t right = int64_t{rec.x} + g.frameWidth + 2;
    const int64_t bottom = int64_t{rec.y} + g.frameHeight + 2;
    CRect frame(static_cast<int>(std::max<int64_t>(int64_t{rec.x} - 2, INT32_MIN)),
                static_cast<int>(std::max<int64_t>(int64_t{rec.y} - 2, INT32_MIN)),
                static_cast<int>(std::min<int64_t>(right, INT32_MAX)),
                static_cast<int>(std::min<int64_t>(bottom, INT32_MAX)));
    if (!frame.IntersectRect(frame, image))
        return;
    // Only the first overlapping area grows; a grown area is not merged again with later areas
    // that it now overlaps.
    for (CRect& area : m_layerRects) {
        CRect common;
        if (common.IntersectRect(area, frame)) {
            area.UnionRect(area, frame);
            return;
        }
    }
    m_layerRects.push_back(frame);
}

bool CTileIndex::Build(const TileIndexGeometry& geometry, const TMAPTileRecord* tiles, int tileCount,
                       const TMAPLevelRecord* levels, int levelCount)
{
    // Every check runs before any member changes, so this false leaves the index as it was; a
    // failed allocation below returns false with the geometry and some grids already replaced.
    if (tileCount < 0 || levelCount < 0 || (tileCount > 0 && !tiles) || (levelCount > 0 && !levels) ||
        geometry.levels < 1 || geometry.levels > kMaxLevels || geometry.blockWidth < 1 || geometry.blockHeight < 1)
        return false;
    m_geometry = geometry;
    const TileIndexGeometry& g = m_geometry;

    ChainTails tails;
    try {
        m_poolSize = static_cast<int>(std::min<int64_t>(int64_t{32} * tileCount, INT32_MAX));
        m_pool.assign(static_cast<size_t>(m_poolSize), TileNode{});
        m_poolUsed = 0;
        for (int level = 0; level < kMaxLevels; ++level) {
            LevelGrid& grid = m_grids[static_cast<size_t>(level)];
            grid = LevelGrid{};
            if (level >= g.levels)
                continue;
            const int64_t factor = Factor(level);
            // factor is 64-bit, so blockWidth * factor cannot overflow; for width 1000, block 256,
            // step 2 and level 1 this gives 1000 / 512 + 1 = 2 columns.
            grid.cols = static_cast<int>(g.imageWidth / (g.blockWidth * factor) + 1);
            grid.rows = static_cast<int>(g.imageHeight / (g.blockHeight * factor) + 1);
            const size_t cells = static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows);
            grid.cells.assign(cells, TileNode{});
            tails[static_cast<size_t>(level)].assign(cells, nullptr);
        }
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }

    // For a zoom step other than 2 or 4 this is 0, and tile records then add only layer frames.
    const int used = tmap::BlockEntriesInUse(g.zoomStep, g.levels);
    m_layerRects.clear();

    for (int i = 0; i < tileCount; ++i) {
        const TMAPTileRecord& rec = tiles[i];
        if (rec.IsEmpty())
            continue;
        if (rec.layer != 0)
            AddLayerFrame(rec);
        for (int e = 0; e < used; ++e) {
            const TMAPBlockEntry& entry = rec.blocks[e];
            if (entry.level >= g.levels)
                continue;
            const int64_t factor = Factor(entry.level);
            // The block's level-0 corner is the record's corner plus subColumn and subRow blocks
            // of its level: record x 2048, block 256, subColumn 1, level 1 and step 2 give 2560.
            // The range is tested in 64 bits before narrowing to int.
            const int64_t x = int64_t{rec.x} + int64_t{g.blockWidth} * entry.subColumn * factor;
            const int64_t y = int64_t{rec.y} + int64_t{g.blockHeight} * entry.subRow * factor;
            if (x < 0 || x > g.imageWidth || y < 0 || y > g.imageHeight)
                continue;
            TileNode node;
            node.x = static_cast<int>(x);
            node.y = static_cast<int>(y);
            node.offset = entry.offset;
            node.size = entry.size;
            node.dataFile = rec.dataFile;
            node.level = entry.level;
            node.layer = rec.layer;
            node.dxAbove = rec.dxAbove;
            node.dyAbove = rec.dyAbove;
            node.dxLeft = rec.dxLeft;
            node.dyLeft = rec.dyLeft;
            PlaceNode(node, tails);
        }
    }

    // Level records are placed after every tile record, so in a shared cell they chain behind the
    // tile blocks; they keep layer 0 and zero displacements.
    for (int i = 0; i < levelCount; ++i) {
        const TMAPLevelRecord& rec = levels[i];
        if (rec.level >= g.levels)
            continue;
        TileNode node;
        node.x = rec.x;
        node.y = rec.y;
        node.offset = rec.offset;
        node.size = rec.size;
        node.dataFile = rec.dataFile;
        node.level = rec.level;
        PlaceNode(node, tails);
    }
    return true;
}
