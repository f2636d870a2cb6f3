// Index files of any content given to a slide document's tile-index build,
// as a remote slide's index copy is read (no data files beside it): the
// build never crashes and never allocates more than the file justifies;
// what it accepts is a consistent index (every node in the grid cell of its
// own level and position, chains drawn from the pool only), and the load
// queue and the cached-tiles test walk it safely at every level.

#include "FuzzFiles.h"
#include "slide/FarrowDoc.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Checks the index; nodes receives the number of blocks of each level.
void CheckIndex(const CFarrowDoc& doc, std::array<size_t, CFarrowDoc::kMaxLevels>& nodes)
{
    nodes.fill(0);
    Check(doc.m_nLevels >= 1 && doc.m_nLevels <= CFarrowDoc::kMaxLevels);
    Check(static_cast<int>(doc.m_pLevelFactors.size()) == doc.m_nLevels);
    Check(doc.GetTileIndex().PoolUsed() >= 0 && doc.GetTileIndex().PoolUsed() <= doc.m_nPoolSize);
    int chained = 0;
    for (int level = 0; level < CFarrowDoc::kMaxLevels; ++level) {
        const LevelGrid& grid = doc.m_pLevelGrids[static_cast<size_t>(level)];
        if (level >= doc.m_nLevels) {
            Check(grid.cells.empty());
            continue;
        }
        Check(grid.cols >= 1 && grid.rows >= 1);
        Check(grid.cells.size() == static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows));
        const int64_t bw = int64_t{doc.m_nBlockWidth} * doc.LevelFactor(level);
        const int64_t bh = int64_t{doc.m_nBlockHeight} * doc.LevelFactor(level);
        for (int row = 0; row < grid.rows; ++row)
            for (int col = 0; col < grid.cols; ++col) {
                const TileNode& cell = grid.Cell(col, row);
                if (cell.IsEmpty()) {
                    Check(cell.next == nullptr);
                    continue;
                }
                for (const TileNode* n = &cell; n; n = n->next) {
                    ++nodes[static_cast<size_t>(level)];
                    Check(n->level == level);
                    Check(n->x >= 0 && n->x <= doc.m_nImageWidth && n->y >= 0 && n->y <= doc.m_nImageHeight);
                    Check(n->x / bw == col && n->y / bh == row);
                    if (n != &cell) {
                        // A chained node is one of the pool's, and the pool
                        // is never walked past what was handed out.
                        Check(n >= doc.m_pNodePool.data() && n < doc.m_pNodePool.data() + doc.GetTileIndex().PoolUsed());
                        Check(++chained <= doc.GetTileIndex().PoolUsed());
                    }
                }
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzWriteFile("TILES.TMAP", data, size);
    CFarrowDoc doc;
    doc.m_nOpenMode = CFarrowDoc::kRemoteTmap;
    if (!doc.LoadTmapIndex(path))
        return 0;
    std::array<size_t, CFarrowDoc::kMaxLevels> nodes;
    CheckIndex(doc, nodes);

    // The refill of the load queue and the test of the visible blocks at
    // every level, over a corner and the middle on two layers and over the
    // whole image (no cache is made: every block counts as missing). A
    // refill queues each block of the current level and of the level three
    // steps up at most once.
    const int w = doc.m_nImageWidth, h = doc.m_nImageHeight;
    const CRect whole(0, 0, w, h);
    const CRect parts[] = {CRect(0, 0, std::min(w, 2000), std::min(h, 2000)),
                           CRect(w / 2, h / 2, w / 2 + 1000, h / 2 + 1000)};
    for (int level = 0; level < doc.m_nLevels; ++level) {
        const size_t most = nodes[static_cast<size_t>(level)] +
                            (level + 3 < doc.m_nLevels ? nodes[static_cast<size_t>(level + 3)] : 0);
        for (int layer : {0, 1})
            for (const CRect& rect : layer == 0 ? std::vector<CRect>{parts[0], parts[1], whole}
                                                : std::vector<CRect>{parts[0], parts[1]}) {
                doc.m_nCurLevel = level;
                doc.m_nCurLayer = layer;
                doc.m_rcViewPos = rect;
                doc.QueueVisibleTiles(rect);
                Check(doc.QueuedTileCount() <= most);
                int starts[CFarrowDoc::kMaxLevels + 1];
                doc.BuildCacheIndex(rect, starts);
                doc.AreVisibleTilesCached(starts);
            }
    }
    return 0;
}
