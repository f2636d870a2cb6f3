// The tile index of a document: grids per level, chains, dropped nodes and
// the areas of the extra focal layers.

#include "DocTestSupport.h"

#include <gtest/gtest.h>

#include <type_traits>


namespace {

// A document with the geometry of a 2560 x 1920 slide of 320 x 240 blocks.
struct IndexDoc {
    CFarrowDoc doc;
    explicit IndexDoc(int levels = 3, int zoom = 2, int width = 2560, int height = 1920)
    {
        doc.m_nLevels = levels;
        doc.m_nZoomStep = zoom;
        doc.m_nImageWidth = width;
        doc.m_nImageHeight = height;
        doc.m_nBlockWidth = 320;
        doc.m_nBlockHeight = 240;
        doc.m_nFrameWidth = 1280;
        doc.m_nFrameHeight = 960;
        int f = 1;
        for (int i = 0; i < levels; ++i, f *= zoom)
            doc.m_pLevelFactors.push_back(f);
    }
    // The nodes chained from cell (c, r) of a level, in chain order.
    std::vector<const TileNode*> Chain(int level, int c, int r) const
    {
        std::vector<const TileNode*> out;
        const TileNode& cell = doc.m_pLevelGrids[static_cast<size_t>(level)].Cell(c, r);
        if (cell.IsEmpty())
            return out;
        for (const TileNode* p = &cell; p; p = p->next)
            out.push_back(p);
        return out;
    }
    int NodeCount() const
    {
        int n = 0;
        for (int level = 0; level < doc.m_nLevels; ++level) {
            const LevelGrid& g = doc.m_pLevelGrids[static_cast<size_t>(level)];
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c)
                    n += static_cast<int>(Chain(level, c, r).size());
        }
        return n;
    }
};

// A frame at (x, y) carrying its 21 blocks (levels 0 to 2, zoom step 2),
// offsets numbered from base.
TMAPTileRecord Frame(int x, int y, int layer = 0, uint32_t base = 0)
{
    TMAPTileRecord rec;
    rec.x = x;
    rec.y = y;
    rec.layer = static_cast<int8_t>(layer);
    int e = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c, ++e)
            rec.blocks[e] = {0, static_cast<uint8_t>(c), static_cast<uint8_t>(r), 0, base + 100u * e, 50};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c, ++e)
            rec.blocks[e] = {1, static_cast<uint8_t>(c), static_cast<uint8_t>(r), 0, base + 100u * e, 50};
    rec.blocks[e] = {2, 0, 0, 0, base + 100u * e, 50};
    return rec;
}

TEST(DocIndex, GridsHaveOneCellPerBlockPositionPlusOne)
{
    IndexDoc d;
    ASSERT_TRUE(d.doc.BuildTileIndex(nullptr, 0, nullptr, 0));
    const int want[3][2] = {{9, 9}, {5, 5}, {3, 3}};
    for (int level = 0; level < 3; ++level) {
        EXPECT_EQ(d.doc.m_pLevelGrids[static_cast<size_t>(level)].cols, want[level][0]);
        EXPECT_EQ(d.doc.m_pLevelGrids[static_cast<size_t>(level)].rows, want[level][1]);
    }
    EXPECT_TRUE(d.doc.m_pLevelGrids[3].cells.empty());
}

TEST(DocIndex, FrameBlocksLandInTheCellsOfTheirLevels)
{
    IndexDoc d;
    TMAPTileRecord rec = Frame(1280, 960);
    rec.dataFile = 3;
    rec.dxAbove = 2;
    rec.dyAbove = -1;
    rec.dxLeft = -4;
    rec.dyLeft = 5;
    ASSERT_TRUE(d.doc.BuildTileIndex(&rec, 1, nullptr, 0));
    EXPECT_EQ(d.NodeCount(), 21);
    // Level-0 block (sub-column 2, sub-row 1) at (1280 + 640, 960 + 240).
    const auto chain = d.Chain(0, 6, 5);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0]->x, 1920);
    EXPECT_EQ(chain[0]->y, 1200);
    EXPECT_EQ(chain[0]->offset, 100u * 6);
    EXPECT_EQ(chain[0]->dataFile, 3);
    EXPECT_EQ(chain[0]->dxAbove, 2);
    EXPECT_EQ(chain[0]->dyAbove, -1);
    EXPECT_EQ(chain[0]->dxLeft, -4);
    EXPECT_EQ(chain[0]->dyLeft, 5);
    // Level-1 block (1, 1) at (1280 + 640, 960 + 480): cell (3, 3).
    ASSERT_EQ(d.Chain(1, 3, 3).size(), 1u);
    EXPECT_EQ(d.Chain(1, 3, 3)[0]->y, 1440);
    // The level-2 block: cell (1, 1).
    ASSERT_EQ(d.Chain(2, 1, 1).size(), 1u);
    EXPECT_EQ(d.Chain(2, 1, 1)[0]->level, 2);
}

TEST(DocIndex, EntriesInUseFollowZoomStepAndLevels)
{
    struct Case {
        int levels, zoom, nodes;
    } cases[] = {{1, 2, 16}, {2, 2, 20}, {3, 2, 21}, {1, 4, 16}, {2, 4, 17}};
    for (const Case& c : cases) {
        IndexDoc d(c.levels, c.zoom);
        const TMAPTileRecord rec = Frame(0, 0);
        ASSERT_TRUE(d.doc.BuildTileIndex(&rec, 1, nullptr, 0));
        EXPECT_EQ(d.NodeCount(), c.nodes) << c.levels << " levels, zoom " << c.zoom;
    }
}

TEST(DocIndex, RecordWhoseFirstBlockIsEmptyAddsNothing)
{
    IndexDoc d;
    TMAPTileRecord rec = Frame(0, 0, 1);
    rec.blocks[0].size = 0;
    ASSERT_TRUE(d.doc.BuildTileIndex(&rec, 1, nullptr, 0));
    EXPECT_EQ(d.NodeCount(), 0);
    EXPECT_TRUE(d.doc.m_arrLayerRects.empty());
}

TEST(DocIndex, FocalLayersChainAfterTheMainPlaneInFileOrder)
{
    IndexDoc d;
    const TMAPTileRecord recs[] = {Frame(0, 0, 0, 0), Frame(0, 0, -1, 10000), Frame(0, 0, 1, 20000)};
    ASSERT_TRUE(d.doc.BuildTileIndex(recs, 3, nullptr, 0));
    for (int c = 0; c < 4; ++c) {
        const auto chain = d.Chain(0, c, 2);
        ASSERT_EQ(chain.size(), 3u);
        EXPECT_EQ(chain[0]->layer, 0);
        EXPECT_EQ(chain[1]->layer, -1);
        EXPECT_EQ(chain[2]->layer, 1);
    }
    EXPECT_EQ(d.doc.GetTileIndex().PoolUsed(), 42);
}

TEST(DocIndex, LayerAreasMergeIntoTheFirstTheyMeet)
{
    IndexDoc d(3, 2, 20000, 20000);
    const TMAPTileRecord recs[] = {
        Frame(0, 0, 0),
        Frame(1000, 1000, 1),  // first area
        Frame(2000, 1500, 1),  // overlaps it: merged
        Frame(4500, 1000, 1),  // apart: a second area
        Frame(3250, 1000, 1),  // meets both: merged into the first only
    };
    ASSERT_TRUE(d.doc.BuildTileIndex(recs, 5, nullptr, 0));
    ASSERT_EQ(d.doc.m_arrLayerRects.size(), 2u);
    EXPECT_EQ(d.doc.m_arrLayerRects[0], CRect(998, 998, 4532, 2462));
    EXPECT_EQ(d.doc.m_arrLayerRects[1], CRect(4498, 998, 5782, 1962));
    // A frame at the slide's corner is clipped to the slide.
    IndexDoc e(3, 2, 20000, 20000);
    const TMAPTileRecord corner[] = {Frame(0, 0, -1)};
    ASSERT_TRUE(e.doc.BuildTileIndex(corner, 1, nullptr, 0));
    ASSERT_EQ(e.doc.m_arrLayerRects.size(), 1u);
    EXPECT_EQ(e.doc.m_arrLayerRects[0], CRect(0, 0, 1282, 962));
}

TEST(DocIndex, LevelRecordsJoinTheEndOfOccupiedChains)
{
    IndexDoc d(4);
    const TMAPTileRecord recs[] = {Frame(0, 0, 0)};
    TMAPLevelRecord levels[3];
    levels[0] = {1, 2, {0, 0}, 10, 10, 7000, 50};  // level 2, cell (0, 0): after the frame's block
    levels[1] = {0, 3, {0, 0}, 0, 0, 8000, 50};    // level 3
    levels[2] = {0, 4, {0, 0}, 0, 0, 9000, 50};    // level 4 does not exist: skipped
    ASSERT_TRUE(d.doc.BuildTileIndex(recs, 1, levels, 3));
    const auto chain = d.Chain(2, 0, 0);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0]->offset, 2000u);  // the frame's level-2 block (entry 20)
    EXPECT_EQ(chain[1]->offset, 7000u);
    EXPECT_EQ(chain[1]->dataFile, 1);
    EXPECT_EQ(chain[1]->layer, 0);
    ASSERT_EQ(d.Chain(3, 0, 0).size(), 1u);
    EXPECT_EQ(d.NodeCount(), 23);
}

TEST(DocIndex, NodesOutsideTheImageAreDropped)
{
    IndexDoc d;
    TMAPLevelRecord levels[] = {
        {0, 0, {0, 0}, 2560, 0, 1, 1},  // x equal to the width: last column
        {0, 0, {0, 0}, 2561, 0, 2, 1},  // one more: dropped
        {0, 0, {0, 0}, -1, 0, 3, 1},
        {0, 0, {0, 0}, 0, 1921, 4, 1},
        {0, 0, {0, 0}, 0, 1920, 5, 1},
    };
    ASSERT_TRUE(d.doc.BuildTileIndex(nullptr, 0, levels, 5));
    EXPECT_EQ(d.NodeCount(), 2);
    ASSERT_EQ(d.Chain(0, 8, 0).size(), 1u);
    EXPECT_EQ(d.Chain(0, 8, 0)[0]->offset, 1u);
    ASSERT_EQ(d.Chain(0, 0, 8).size(), 1u);
}

TEST(DocIndex, HostileRecordsCannotOverflowOrStall)
{
    IndexDoc d(10, 4, 100000, 100000);
    std::vector<TMAPTileRecord> recs(20000);
    for (TMAPTileRecord& rec : recs) {
        rec = Frame(5, 5);
        rec.blocks[1].subColumn = 255;  // far beyond the image at any factor
        rec.blocks[1].level = 9;
        rec.blocks[2].subRow = 255;
        rec.blocks[2].level = 9;
    }
    recs[0].x = INT32_MAX;  // frame origin at the end of the int range: all dropped
    ASSERT_TRUE(d.doc.BuildTileIndex(recs.data(), static_cast<int>(recs.size()), nullptr, 0));
    // 15 blocks per frame remain (two entries lie far outside); the second
    // frame fills their cells and every further frame chains into them.
    EXPECT_EQ(d.NodeCount(), 19999 * 15);
    EXPECT_EQ(d.doc.GetTileIndex().PoolUsed(), 19998 * 15);
}

TEST(DocIndex, PoolHandsOutAllButItsLastNode)
{
    IndexDoc d;
    // Two records: pool of 64 nodes. The first frame fills 21 cells, the
    // second chains 21 nodes; further level records chain until 63 are used.
    const TMAPTileRecord recs[] = {Frame(0, 0), Frame(0, 0, 1)};
    std::vector<TMAPLevelRecord> levels(100, TMAPLevelRecord{0, 0, {0, 0}, 0, 0, 1, 1});
    ASSERT_TRUE(d.doc.BuildTileIndex(recs, 2, levels.data(), 100));
    EXPECT_EQ(d.doc.m_nPoolSize, 64);
    EXPECT_EQ(d.doc.GetTileIndex().PoolUsed(), 63);
    EXPECT_EQ(d.Chain(0, 0, 0).size(), 2u + 42u);
}

}  // namespace

namespace {

template <class T>
constexpr bool kReadOnly = std::is_const_v<std::remove_reference_t<T>>;

// The document's views of its tile index and tile cache, and what those
// hand out, are read-only: the index (Build, Clear) and the cache (its
// loads and SetSlot) are the one writer of their records.
TEST(DocParts, TheIndexAndCacheRecordsAreReadOnlyToTheirUsers)
{
    CFarrowDoc doc;
    EXPECT_TRUE(kReadOnly<decltype(doc.m_pLevelGrids)>);
    EXPECT_TRUE(kReadOnly<decltype(doc.m_pNodePool)>);
    EXPECT_TRUE(kReadOnly<decltype(doc.m_nPoolSize)>);
    EXPECT_TRUE(kReadOnly<decltype(doc.m_arrLayerRects)>);
    EXPECT_TRUE(kReadOnly<decltype(doc.m_arrTileSlots)>);
    EXPECT_TRUE(kReadOnly<decltype(doc.m_arrCacheIndex)>);
    EXPECT_TRUE(kReadOnly<decltype(doc.m_arrLoadQueue)>);
    EXPECT_TRUE(kReadOnly<decltype(doc.m_nPrefetchCount)>);
    CTileIndex& index = *doc.m_pTileIndex;
    EXPECT_TRUE(kReadOnly<decltype(index.Grids())>);
    EXPECT_TRUE(kReadOnly<decltype(index.LayerRects())>);
    EXPECT_TRUE(kReadOnly<decltype(index.Pool())>);
    EXPECT_TRUE(kReadOnly<decltype(index.PoolSize())>);
    CTileCache& cache = *doc.m_pTileCache;
    EXPECT_TRUE(kReadOnly<decltype(cache.Slots())>);
    EXPECT_TRUE(kReadOnly<decltype(cache.Index())>);
    EXPECT_TRUE(kReadOnly<decltype(cache.Queue())>);
    EXPECT_TRUE(kReadOnly<decltype(cache.PrefetchCount())>);

    // They show what the writers made: the slots and cache index of an
    // allocated cache, emptied again by its release.
    doc.m_nBlockWidth = 32;
    doc.m_nBlockHeight = 24;
    ASSERT_TRUE(doc.AllocTileCache(4, 32, 24, 24));
    ASSERT_EQ(doc.m_arrTileSlots.size(), 4u);
    TileNode node;
    node.offset = 77;
    ASSERT_TRUE(cache.SetSlot(2, SlotState::Ready, node));
    EXPECT_EQ(doc.m_arrTileSlots[2].node.offset, 77u);
    EXPECT_EQ(doc.m_arrTileSlots[2].state, SlotState::Ready);
    EXPECT_FALSE(cache.SetSlot(4, SlotState::Ready, node));
    int starts[CFarrowDoc::kMaxLevels + 1];
    ASSERT_TRUE(doc.BuildCacheIndex(CRect(), starts));
    EXPECT_EQ(doc.m_arrCacheIndex.size(), 1u);
    doc.FreeTileCache();
    EXPECT_TRUE(doc.m_arrTileSlots.empty());
    EXPECT_TRUE(doc.m_arrCacheIndex.empty());
}

}  // namespace
