// The tile index of a slide document: one grid of nodes per pyramid level,
// chains of further nodes from one pool, and the areas of the extra focal
// layers.

#include "slide/FarrowDoc.h"

#include <algorithm>
#include <cmath>
#include <new>

bool CFarrowDoc::LoadTmapIndex(const std::string& path)
{
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    CQL_Interface ql;
    // 1 to 32 data files, 1 to 10 levels, a magnification to divide by,
    // sizes the cache and the grids can hold: what every user of a slide
    // checks.
    if (ql.ReadCheckedIndex(path, info) != KV_OK)
        return false;
    const TMAPHeader& h = info.header;

    // Blocks are not checked against their data files here: a block that
    // cannot be read is dropped when it is loaded (every read stops at its
    // file's end), so one damaged block never refuses the whole slide, and
    // a version-2 block's recorded size (an upper bound) may run past the
    // end of its file.

    m_nDataFiles = h.DataFileCount();
    m_nLevels = h.LevelCount();
    m_nBitCount = h.BitsPerPixel() == 0 ? 24 : h.BitsPerPixel();
    m_nZoomStep = std::clamp(h.ZoomStep(), 2, 4);
    m_nCodingOption = h.CodingOption();
    m_byRedBlueSwap = h.RedBlueFlag();
    m_byRedBlueWritten = m_byRedBlueSwap;
    const float pixelSize = h.PixelSize();
    m_fPixelSize = (pixelSize > 0.00000001f && std::isfinite(pixelSize)) ? pixelSize : 0.0001f;
    m_nTileRecords = h.TileRecordCount();
    m_nMagnification = h.Magnification();
    m_nCols = h.Columns();
    m_nRows = h.Rows();
    m_nFrameWidth = h.FrameWidth();
    m_nFrameHeight = h.FrameHeight();
    m_nBlockWidth = h.BlockWidth();
    m_nBlockHeight = h.BlockHeight();
    m_nOverviewWidth = h.OverviewWidth();
    m_nOverviewHeight = h.OverviewHeight();
    m_nLevelRecords = h.LevelRecordCount();
    m_nImageWidth = h.ImageWidth();
    m_nImageHeight = h.ImageHeight();
    m_nOverviewOffset = h.OverviewOffset();

    try {
        m_pLevelFactors.assign(static_cast<size_t>(m_nLevels), 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int factor = 1;
    for (int level = 0; level < m_nLevels; ++level) {
        m_pLevelFactors[static_cast<size_t>(level)] = factor;
        factor *= m_nZoomStep;  // at most 4^9
    }
    return BuildTileIndex(info.tileRecords, m_nTileRecords, info.levelRecords, m_nLevelRecords);
}

TileNode* CFarrowDoc::GridCell(int level, int col, int row)
{
    if (level < 0 || level >= m_nLevels)
        return nullptr;
    LevelGrid& grid = m_pLevelGrids[static_cast<size_t>(level)];
    if (col < 0 || row < 0 || col >= grid.cols || row >= grid.rows)
        return nullptr;
    return &grid.Cell(col, row);
}

void CFarrowDoc::PlaceNode(const TileNode& node, ChainTails& tails)
{
    if (node.x < 0 || node.x > m_nImageWidth || node.y < 0 || node.y > m_nImageHeight)
        return;
    const int level = node.level;
    if (level >= m_nLevels)
        return;
    const int factor = LevelFactor(level);
    const int col = node.x / factor / m_nBlockWidth;
    const int row = node.y / factor / m_nBlockHeight;
    TileNode* cell = GridCell(level, col, row);
    if (cell == nullptr)
        return;
    const LevelGrid& grid = m_pLevelGrids[static_cast<size_t>(level)];
    const size_t cellIndex = static_cast<size_t>(row) * static_cast<size_t>(grid.cols) + static_cast<size_t>(col);
    TileNode*& tail = tails[static_cast<size_t>(level)][cellIndex];
    if (cell->IsEmpty()) {
        *cell = node;
        cell->next = nullptr;
        tail = cell;
        return;
    }
    if (m_nPoolUsed >= m_nPoolSize - 1)
        return;  // pool used up: the node is dropped
    TileNode* pooled = &m_pNodePool[static_cast<size_t>(m_nPoolUsed++)];
    *pooled = node;
    pooled->next = nullptr;
    tail->next = pooled;
    tail = pooled;
}

bool CFarrowDoc::BuildTileIndex(const TMAPTileRecord* tiles, int tileCount, const TMAPLevelRecord* levels,
                                int levelCount)
{
    m_nCurLayer = 0;
    m_nMaxLayer = 0;
    if (tileCount < 0 || levelCount < 0 || (tileCount > 0 && !tiles) || (levelCount > 0 && !levels) ||
        m_nLevels < 1 || m_nLevels > kMaxLevels || m_nBlockWidth < 1 || m_nBlockHeight < 1 ||
        static_cast<int>(m_pLevelFactors.size()) < m_nLevels)
        return false;

    ChainTails tails;
    try {
        m_nPoolSize = static_cast<int>(std::min<int64_t>(int64_t{32} * tileCount, INT32_MAX));
        m_pNodePool.assign(static_cast<size_t>(m_nPoolSize), TileNode{});
        m_nPoolUsed = 0;
        for (int level = 0; level < kMaxLevels; ++level) {
            LevelGrid& grid = m_pLevelGrids[static_cast<size_t>(level)];
            grid = LevelGrid{};
            if (level >= m_nLevels)
                continue;
            const int64_t factor = LevelFactor(level);
            grid.cols = static_cast<int>(m_nImageWidth / (m_nBlockWidth * factor) + 1);
            grid.rows = static_cast<int>(m_nImageHeight / (m_nBlockHeight * factor) + 1);
            const size_t cells = static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows);
            grid.cells.assign(cells, TileNode{});
            tails[static_cast<size_t>(level)].assign(cells, nullptr);
        }
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }

    const int used = tmap::BlockEntriesInUse(m_nZoomStep, m_nLevels);
    const CRect image(0, 0, m_nImageWidth, m_nImageHeight);
    m_arrLayerRects.clear();

    for (int i = 0; i < tileCount; ++i) {
        const TMAPTileRecord& rec = tiles[i];
        if (rec.IsEmpty())
            continue;
        if (rec.layer != 0) {
            const int64_t right = int64_t{rec.x} + m_nFrameWidth + 2;
            const int64_t bottom = int64_t{rec.y} + m_nFrameHeight + 2;
            CRect frame(static_cast<int>(std::max<int64_t>(int64_t{rec.x} - 2, INT32_MIN)),
                        static_cast<int>(std::max<int64_t>(int64_t{rec.y} - 2, INT32_MIN)),
                        static_cast<int>(std::min<int64_t>(right, INT32_MAX)),
                        static_cast<int>(std::min<int64_t>(bottom, INT32_MAX)));
            if (frame.IntersectRect(frame, image)) {
                bool merged = false;
                for (CRect& area : m_arrLayerRects) {
                    CRect common;
                    if (common.IntersectRect(area, frame)) {
                        area.UnionRect(area, frame);
                        merged = true;
                        break;
                    }
                }
                if (!merged)
                    m_arrLayerRects.push_back(frame);
            }
        }
        for (int e = 0; e < used; ++e) {
            const TMAPBlockEntry& entry = rec.blocks[e];
            if (entry.level >= m_nLevels)
                continue;
            const int64_t factor = LevelFactor(entry.level);
            const int64_t x = int64_t{rec.x} + int64_t{m_nBlockWidth} * entry.subColumn * factor;
            const int64_t y = int64_t{rec.y} + int64_t{m_nBlockHeight} * entry.subRow * factor;
            if (x < 0 || x > m_nImageWidth || y < 0 || y > m_nImageHeight)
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

    for (int i = 0; i < levelCount; ++i) {
        const TMAPLevelRecord& rec = levels[i];
        if (rec.level >= m_nLevels)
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
