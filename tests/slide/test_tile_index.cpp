// The tile index on its own, without a document: built from the records of
// a generated slide, refused and rebuilt builds, and the level factors it
// places blocks with.

#include "slide/TileIndex.h"

#include "DocTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// The records and geometry of a slide's index file.
struct SlideRecords {
    TMAPInfo info;
    // Declared after info, so it is constructed once info exists and is destroyed before info.
    TMAPInfoGuard guard{info};
    TileIndexGeometry geometry;

    explicit SlideRecords(const std::string& path)
    {
        CQL_Interface ql;
        // A failed read is recorded as a test failure, but the constructor carries on and copies
        // the geometry from whatever the header then holds.
        EXPECT_EQ(ql.ReadTMAPInfo(path, &info, 0), KV_OK);
        const TMAPHeader& h = info.header;
        geometry.levels = h.LevelCount();
        geometry.zoomStep = h.ZoomStep();
        geometry.imageWidth = h.ImageWidth();
        geometry.imageHeight = h.ImageHeight();
        geometry.blockWidth = h.BlockWidth();
        geometry.blockHeight = h.BlockHeight();
        geometry.frameWidth = h.FrameWidth();
        geometry.frameHeight = h.FrameHeight();
    }
    bool BuildInto(CTileIndex& index) const
    {
        // The tile and level record arrays come with their counts from the same header, so the
        // index is built from exactly what the file lists.
        return index.Build(geometry, info.tileRecords, info.header.TileRecordCount(), info.levelRecords,
                           info.header.LevelRecordCount());
    }
};

// The nodes of a level: each cell's node and its chain.
std::vector<const TileNode*> NodesOf(const CTileIndex& index, int level)
{
    // Cells are visited row by row and, within a row, column by column; each cell's chain is
    // followed until a null link or an empty node. An empty cell head therefore adds nothing.
    std::vector<const TileNode*> out;
    const LevelGrid& grid = index.Grid(level);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c)
            for (const TileNode* n = &grid.Cell(c, r); n && !n->IsEmpty(); n = n->next)
                out.push_back(n);
    return out;
}

// A frame of one layer at (x, y) with one block (level 0); its other
// entries name a level no slide has, so they add nothing.
TMAPTileRecord OneBlockFrame(int x, int y, int layer)
{
    // Only blocks[0] names level 0. The offset 4242 in it is what the rebuild test reads back from
    // the node it lands in.
    TMAPTileRecord rec;
    rec.x = x;
    rec.y = y;
    rec.layer = static_cast<int8_t>(layer);
    for (TMAPBlockEntry& entry : rec.blocks)
        entry.level = 200;
    rec.blocks[0] = {0, 0, 0, 0, 4242, 10};
    return rec;
}

// With 320 x 240 blocks this 2560 x 1920 image is 8 x 8 blocks at level 0. The tests expect grids
// one cell wider and taller, 9 x 9, so a corner lying exactly on the image edge still has a cell.
TileIndexGeometry SmallGeometry(int levels = 3, int zoomStep = 2)
{
    TileIndexGeometry g;
    g.levels = levels;
    g.zoomStep = zoomStep;
    g.imageWidth = 2560;
    g.imageHeight = 1920;
    g.blockWidth = 320;
    g.blockHeight = 240;
    g.frameWidth = 1280;
    g.frameHeight = 960;
    return g;
}

}  // namespace

TEST(TileIndex, EveryBlockOfAGeneratedSlideSitsInTheCellOfItsCorner)
{
    const doctest::SampleFixture& slide = doctest::LayeredSample();
    const SlideRecords records(slide.path);
    // The zoom step must be 2 for the 1 << level factor used below.
    ASSERT_EQ(records.geometry.zoomStep, 2);
    CTileIndex index;
    ASSERT_TRUE(records.BuildInto(index));

    for (int level = 0; level < records.geometry.levels; ++level) {
        SCOPED_TRACE(level);
        // The blocks the records list whose corner lies on the image (the
        // sample's last frames reach past its edges); the others are dropped.
        const TileIndexGeometry& g = records.geometry;
        std::vector<doctest::IndexBlock> listed;
        size_t beyond = 0;
        for (const doctest::IndexBlock& block : doctest::BlocksFromIndex(slide.path, level)) {
            // Corners exactly on the right or bottom edge are kept; only those beyond it are
            // dropped.
            if (block.rect.left <= g.imageWidth && block.rect.top <= g.imageHeight)
                listed.push_back(block);
            else
                ++beyond;
        }
        ASSERT_FALSE(listed.empty());
        if (level == 0) {
            // Requiring some dropped blocks at level 0 makes sure the edge filter is really
            // exercised.
            EXPECT_GT(beyond, 0u);
        }
        const std::vector<const TileNode*> nodes = NodesOf(index, level);
        // Together with the search below, equal counts mean the level holds no nodes beyond the
        // listed blocks.
        EXPECT_EQ(nodes.size(), listed.size());
        const int f = 1 << level;
        for (const doctest::IndexBlock& block : listed) {
            // Positions are in level-0 pixels, so they are divided by the level factor before the
            // block size. For example, left 1280 at level 1 with 320-wide blocks gives 1280 / 2 /
            // 320 = column 2.
            const int col = block.rect.left / f / g.blockWidth;
            const int row = block.rect.top / f / g.blockHeight;
            bool found = false;
            for (const TileNode* n = &index.Grid(level).Cell(col, row); n && !n->IsEmpty(); n = n->next)
                found = found || (n->x == block.rect.left && n->y == block.rect.top && n->layer == block.layer &&
                                  n->level == level);
            EXPECT_TRUE(found) << "layer " << block.layer << " at " << block.rect.left << ", " << block.rect.top;
        }
        for (const TileNode* n : nodes)
            EXPECT_TRUE(n->x <= g.imageWidth && n->y <= g.imageHeight) << n->x << ", " << n->y;
    }
    // The level just past the slide's last one has no cells.
    EXPECT_TRUE(index.Grid(records.geometry.levels).cells.empty());

    // The sample carries focal layers -1 and 1 over its frames: every frame
    // of those layers lies inside one of the areas.
    ASSERT_FALSE(index.LayerRects().empty());
    for (const doctest::IndexBlock& block : doctest::BlocksFromIndex(slide.path, 0)) {
        if (block.layer == 0)
            continue;
        bool inside = false;
        for (const CRect& area : index.LayerRects()) {
            CRect common;
            // The intersection equals the block only when the block lies wholly inside the area.
            inside = inside || (common.IntersectRect(area, block.rect) && common == block.rect);
        }
        EXPECT_TRUE(inside) << block.rect.left << ", " << block.rect.top;
    }
    // The pool gets 32 nodes per tile record.
    EXPECT_EQ(index.PoolSize(), 32 * records.info.header.TileRecordCount());
    EXPECT_GT(index.PoolUsed(), 0);  // the layers chain behind the main plane
}

TEST(TileIndex, ARefusedBuildKeepsTheIndexItHad)
{
    CTileIndex index;
    const TMAPTileRecord recs[] = {OneBlockFrame(0, 0, 0), OneBlockFrame(0, 0, 1)};
    // Both frames share the corner (0, 0). The layer-1 node chains behind the layer-0 node, which
    // uses one pool node and gives one layer area.
    ASSERT_TRUE(index.Build(SmallGeometry(), recs, 2, nullptr, 0));
    ASSERT_EQ(NodesOf(index, 0).size(), 2u);
    ASSERT_EQ(index.LayerRects().size(), 1u);

    struct Case {
        const char* name;
        TileIndexGeometry geometry;
        const TMAPTileRecord* tiles;
        int tileCount;
        int levelCount;
    };
    TileIndexGeometry noLevels = SmallGeometry(), tooManyLevels = SmallGeometry(), noWidth = SmallGeometry(),
                      noHeight = SmallGeometry();
    noLevels.levels = 0;
    tooManyLevels.levels = CTileIndex::kMaxLevels + 1;
    noWidth.blockWidth = 0;
    // Both a zero and a negative block size are tried.
    noHeight.blockHeight = -240;
    const Case cases[] = {
        {"negative tile count", SmallGeometry(), recs, -1, 0},
        {"negative level count", SmallGeometry(), recs, 2, -1},
        {"tiles without their array", SmallGeometry(), nullptr, 2, 0},
        {"levels without their array", SmallGeometry(), recs, 2, 1},
        {"no levels", noLevels, recs, 2, 0},
        {"more levels than a slide has", tooManyLevels, recs, 2, 0},
        {"blocks without width", noWidth, recs, 2, 0},
        {"blocks without height", noHeight, recs, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The level array is always null, so the level-count cases differ only in the count they
        // pass.
        EXPECT_FALSE(index.Build(c.geometry, c.tiles, c.tileCount, nullptr, c.levelCount));
        EXPECT_EQ(NodesOf(index, 0).size(), 2u);
        // Each refused build must leave the first build untouched: its 9-column grid, its one
        // layer area, and its pool of 2 x 32 = 64 with the one layer node in use.
        EXPECT_EQ(index.Grid(0).cols, 9);
        EXPECT_EQ(index.LayerRects().size(), 1u);
        EXPECT_EQ(index.PoolSize(), 64);
        EXPECT_EQ(index.PoolUsed(), 1);
    }
}

TEST(TileIndex, ARebuildReplacesEverythingAndClearEmptiesIt)
{
    CTileIndex index;
    const TMAPTileRecord layered[] = {OneBlockFrame(0, 0, 0), OneBlockFrame(0, 0, 1)};
    ASSERT_TRUE(index.Build(SmallGeometry(3, 2), layered, 2, nullptr, 0));

    // Zoom step 4, two levels, main plane only: grids of 9 x 9 and 3 x 3,
    // no layer areas, a pool of its own.
    const TMAPTileRecord plain[] = {OneBlockFrame(640, 480, 0)};
    // Zoom step 4 gives level factors 1 and 4. Level 1 is then 2560 / 4 / 320 = 2 blocks wide, and
    // its grid is 3 cells wide.
    ASSERT_TRUE(index.Build(SmallGeometry(2, 4), plain, 1, nullptr, 0));
    EXPECT_EQ(index.Grid(0).cols, 9);
    EXPECT_EQ(index.Grid(0).rows, 9);
    EXPECT_EQ(index.Grid(1).cols, 3);
    EXPECT_EQ(index.Grid(1).rows, 3);
    // The first build's third level must not survive the rebuild.
    EXPECT_TRUE(index.Grid(2).cells.empty());
    EXPECT_TRUE(index.LayerRects().empty());
    EXPECT_EQ(index.PoolSize(), 32);
    // With no layer other than 0, nothing chains, so no pool node is used.
    EXPECT_EQ(index.PoolUsed(), 0);
    const std::vector<const TileNode*> nodes = NodesOf(index, 0);
    ASSERT_EQ(nodes.size(), 1u);
    // The frame at (640, 480) lands in cell (640 / 320, 480 / 240) = (2, 2) as that cell's head
    // node.
    EXPECT_EQ(nodes[0], &index.Grid(0).Cell(2, 2));
    EXPECT_EQ(nodes[0]->offset, 4242u);

    index.Clear();
    // Clear empties every level up to kMaxLevels, not only the levels the last build used.
    for (int level = 0; level < CTileIndex::kMaxLevels; ++level)
        EXPECT_TRUE(index.Grid(level).cells.empty()) << level;
    EXPECT_TRUE(index.Pool().empty());
    EXPECT_EQ(index.PoolSize(), 0);
    EXPECT_EQ(index.PoolUsed(), 0);
    EXPECT_TRUE(index.LayerRects().empty());
}

TEST(TileIndex, LevelFactorsArePowersOfTheZoomStepKeptInTheIntRange)
{
    // Negative levels give 1. Results that exceed the int range are held at INT32_MAX: 4^16 = 2^32
    // and 2^31 are capped, while 4^15 and 2^30, both equal to 2^30, fit exactly.
    const struct {
        int zoomStep, level, factor;
    } cases[] = {
        {2, 0, 1},  {2, -3, 1},         {2, 1, 2},          {2, 9, 512},          {3, 4, 81},
        {4, 9, 262144}, {4, 15, 1 << 30}, {4, 16, INT32_MAX}, {2, 31, INT32_MAX}, {2, 30, 1 << 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TileLevelFactor(c.zoomStep, c.level), c.factor) << c.zoomStep << "^" << c.level;
}
