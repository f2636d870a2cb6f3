// Region composition: synchronous rendering of sample slides checked pixel
// by pixel against their pattern, composition from the cache, seam
// correction, blending and the background of uncovered pixels.

#include "DocTestSupport.h"
#include "RenderCheck.h"

#include "slide/QL_Interface.h"
#include "support/BlockReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

using doctest::OpenedDoc;

namespace {

// The focal layer shown at a level-0 point when layer n is current: n where
// a block of layer n and that level covers it, else 0. Taken from the
// records of the index file, independently of the document's index.
class LayerMap {
public:
    LayerMap(const std::string& path, int level, int layer) : m_layer(layer)
    {
        for (const doctest::IndexBlock& b : doctest::BlocksFromIndex(path, level))
            if (b.layer == layer)
                m_blocks.push_back(b.rect);
    }
    int operator()(int x, int y) const
    {
        for (const CRect& b : m_blocks)
            if (b.PtInRect({x, y}))
                return m_layer;
        return 0;
    }

private:
    int m_layer;
    std::vector<CRect> m_blocks;
};

struct RegionCase {
    int level;
    int layer;
    int x0, y0, width, height;  // level-0 origin, picture size
};

TEST(DocRender, SyncRegionsShowThePatternAcrossLevelsLayersAndDataFiles)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    const RegionCase cases[] = {
        {0, 0, 0, 0, 400, 300},          // the slide's corner
        {0, 0, 1100, 850, 500, 350},     // across frame and block seams
        {0, 0, 5700, 3800, 300, 200},    // the far corner, past the image
        {0, 1, 2400, 1800, 600, 400},    // inside the layer area
        {0, -1, 1200, 900, 700, 500},    // across the layer area's edge
        {1, 0, 0, 0, 700, 500},
        {1, 1, 1000, 700, 800, 600},
        {2, 0, 0, 0, 1500, 1000},        // the whole slide
        {2, -1, 0, 0, 1500, 1000},
        {3, 0, 0, 0, 750, 500},          // level records
        {3, 1, 800, 800, 300, 200},      // no layers at this level: the main plane
        {4, 0, 0, 0, 375, 250},
    };
    std::set<int> dataFiles;
    for (const RegionCase& c : cases) {
        const int f = doc.LevelFactor(c.level);
        doc.m_nCurLayer = c.layer;
        CDib picture(c.width, c.height, 24);
        ASSERT_TRUE(doc.RenderRegionSync(picture, c.x0, c.y0, c.x0 + c.width * f, c.y0 + c.height * f, c.level));
        const LayerMap layers(sample.path, c.level, c.layer);
        const samplecheck::Error e =
            rendercheck::Compare(picture, c.x0, c.y0, f, c.level, doc.m_nImageWidth, doc.m_nImageHeight,
                                 c.layer != 0 ? std::function<int(int, int)>(layers) : std::function<int(int, int)>());
        EXPECT_TRUE(samplecheck::Close(e)) << "level " << c.level << " layer " << c.layer << " at " << c.x0 << ","
                                           << c.y0 << ": mean " << e.mean << " max " << e.max;
        std::shared_lock lock = doc.LockTileCache();
        for (const TileSlot& slot : doc.m_arrTileSlots)
            if (slot.HoldsTile())
                dataFiles.insert(slot.node.dataFile);
    }
    EXPECT_GE(dataFiles.size(), 3u);  // blocks came from several data files
}

TEST(DocRender, EveryFocalLayerAtFullResolutionIsThatLayersOwnBlocksWhateverLayerIsShown)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    // Across the edge of the layers' area and across block and frame seams.
    const CRect region(1100, 850, 1900, 1450);
    for (int shown : {0, 1, -1})
        for (int layer : {-1, 0, 1}) {
            SCOPED_TRACE(testing::Message() << "shown " << shown << ", rendered " << layer);
            doc.m_nCurLayer = shown;
            const testsupport::BlockReference want =
                testsupport::ReferenceRegion(sample.path, region, layer, doc.m_byBackground);
            ASSERT_EQ(want.error, "");
            CDib picture(region.Width(), region.Height(), 24);
            ASSERT_TRUE(doc.RenderRegionSync(picture, region.left, region.top, region.right, region.bottom, 0, layer,
                                             nullptr));
            EXPECT_EQ(testsupport::DifferingBytes(picture, want.picture), 0);
        }
}

// The focal layers a region holds are those of the index's blocks of the
// level asked for that meet it, whatever the view shows: the layers lie over
// the middle frames (x 1280 to 5120, y 960 to 3840) of levels 0 to 2; the
// coarser levels are cut from the mosaic and hold the main plane only.
TEST(DocRender, TheLayersOfARegionAreThoseOfTheBlocksThatMeetItAtItsLevel)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    struct Case {
        int level;
        CRect region;
        std::vector<int> layers;
    };
    const std::vector<int> all{-1, 0, 1}, main{0};
    for (const Case& c : {Case{0, CRect(0, 0, 400, 300), main}, Case{0, CRect(2400, 1800, 3000, 2200), all},
                          Case{0, CRect(0, 0, 1280, 960), main}, Case{0, CRect(1279, 959, 1281, 961), all},
                          Case{0, CRect(5120, 0, 6000, 4000), main}, Case{1, CRect(1000, 700, 1800, 1300), all},
                          Case{2, CRect(0, 0, 6000, 4000), all}, Case{3, CRect(0, 0, 6000, 4000), main},
                          Case{4, CRect(2400, 1800, 3000, 2200), main}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.region.left << "," << c.region.top);
        // The same from the index file's records, apart from the document.
        std::set<int> fromFile;
        for (const doctest::IndexBlock& b : doctest::BlocksFromIndex(sample.path, c.level))
            if (CRect common; common.IntersectRect(b.rect, c.region))
                fromFile.insert(b.layer);
        EXPECT_EQ(std::vector<int>(fromFile.begin(), fromFile.end()), c.layers);
        // Whatever the view shows.
        for (int level : {0, doc.m_nLevels - 1}) {
            doc.m_nCurLevel = level;
            ASSERT_TRUE(doc.QueueVisibleTiles(CRect(0, 0, 1000, 800)));
            EXPECT_EQ(doc.LayersInRegion(c.region.left, c.region.top, c.region.right, c.region.bottom, c.level),
                      c.layers);
        }
    }
}

TEST(DocRender, SyncRegionsReadEveryBlockWhileTheBlocksShownFillTheCache)
{
    const auto& sample = doctest::SmallBlockSample();  // blocks of 32 x 24
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    doc.StopTileLoader();
    // The part shown holds 25 x 20 level-0 blocks, more than the cache has
    // slots; composing it fills every slot with a block it shows.
    doc.m_nCurLevel = 0;
    doc.m_nCurLayer = 0;
    doc.m_rcViewPos = CRect(0, 0, 25 * 32, 20 * 24);
    CDib shown(doc.m_rcViewPos.Width(), doc.m_rcViewPos.Height(), 24);
    ASSERT_TRUE(doc.RenderRegionSync(shown, 0, 0, shown.GetWidth(), shown.GetHeight(), 0));
    const auto slotBlocks = [&] {
        std::shared_lock lock = doc.LockTileCache();
        std::vector<uint32_t> offsets;
        for (const TileSlot& slot : doc.m_arrTileSlots) {
            const CRect block(slot.node.x, slot.node.y, slot.node.x + 32, slot.node.y + 24);
            CRect common;
            EXPECT_TRUE(slot.HoldsTile());
            EXPECT_TRUE(common.IntersectRect(block, doc.m_rcViewPos));
            offsets.push_back(slot.node.offset);
        }
        return offsets;
    };
    const std::vector<uint32_t> before = slotBlocks();
    ASSERT_EQ(before.size(), static_cast<size_t>(CFarrowDoc::kCacheSlots));

    // Regions beside the part shown and across its edge, at full
    // resolution, as an export asks for them.
    for (const CRect& region : {CRect(1000, 700, 1400, 1000), CRect(700, 400, 1100, 600)}) {
        CDib picture(region.Width(), region.Height(), 24);
        ASSERT_TRUE(doc.RenderRegionSync(picture, region.left, region.top, region.right, region.bottom, 0));
        const testsupport::BlockReference want =
            testsupport::ReferenceRegion(sample.path, region, 0, doc.m_byBackground);
        ASSERT_EQ(want.error, "");
        EXPECT_EQ(testsupport::DifferingBytes(picture, want.picture), 0);
    }
    // What the view shows stays in the cache.
    EXPECT_EQ(slotBlocks(), before);
}

TEST(DocRender, PlacesNoBlockCoversKeepTheBackground)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    // Level 2 blocks come from the frames: 6400 x 4800 level-0 pixels.
    CDib picture(1920, 1440, 24);
    ASSERT_TRUE(doc.RenderRegionSync(picture, -640, -480, 7040, 5280, 2));
    EXPECT_TRUE(rendercheck::OutsideIs(picture, -640, -480, 4, 6400, 4800, doc.m_byBackground));
    EXPECT_TRUE(samplecheck::Close(rendercheck::Compare(picture, -640, -480, 4, 2, 6000, 4000)));
}

TEST(DocRender, CachedCompositionMatchesTheSynchronousOne)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    doc.StopTileLoader();  // nothing loads behind the test's back

    // Nothing cached yet: the whole picture is the background grey.
    CDib empty(300, 200, 24);
    ASSERT_TRUE(doc.RenderRegion(empty, 1000, 1000, 1600, 1400, 1));
    for (int y : {0, 100, 199})
        for (int x : {0, 150, 299})
            EXPECT_EQ(empty.GetRow(y)[x * 3 + 1], doc.m_byBackground);

    for (int layer : {0, 1}) {
        doc.m_nCurLayer = layer;
        CDib loaded(300, 200, 24), cached(300, 200, 24);
        ASSERT_TRUE(doc.RenderRegionSync(loaded, 2000, 1600, 2600, 2000, 1));
        ASSERT_TRUE(doc.RenderRegion(cached, 2000, 1600, 2600, 2000, 1));
        EXPECT_EQ(std::memcmp(loaded.GetDIBData(), cached.GetDIBData(), loaded.GetDataSize()), 0) << layer;
    }
}

TEST(DocRender, UnreadableBlocksLeaveTheirPlaceToTheBackground)
{
    const auto& sample = doctest::LayeredSample();
    testfiles::TempDir dir;
    const std::string path = dir.Path("BROKEN.TMAP");
    std::filesystem::copy_file(sample.path, path);
    for (int k = 0; k < sample.result.dataFiles; ++k)
        std::filesystem::copy_file(tmap::DataFileName(sample.path, k), tmap::DataFileName(path, k));
    // Spoil level-0 block (1, 1) of the first frame.
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    CQL_Interface ql;
    ASSERT_EQ(ql.ReadTMAPInfo(path, &info, 0), KV_OK);
    const TMAPTileRecord& rec = info.tileRecords[0];
    const TMAPBlockEntry& entry = rec.blocks[5];
    ASSERT_EQ(entry.subColumn, 1);
    ASSERT_EQ(entry.subRow, 1);
    const std::string data = tmap::DataFileName(path, rec.dataFile);
    std::vector<uint8_t> bytes = testfiles::ReadAll(data);
    std::fill(bytes.begin() + entry.offset + 20, bytes.begin() + entry.offset + entry.size, 0x00);
    testfiles::WriteAll(data, bytes);

    OpenedDoc o(path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    CDib picture(960, 720, 24);
    ASSERT_TRUE(doc.RenderRegionSync(picture, 0, 0, 960, 720, 0));
    // The spoilt block's place keeps the background; its neighbours show
    // the pattern.
    for (int y : {240, 300, 479})
        for (int x : {320, 500, 639})
            EXPECT_EQ(picture.GetRow(y)[x * 3], doc.m_byBackground) << x << "," << y;
    CDib left(320, 240, 24);
    ASSERT_TRUE(doc.RenderRegionSync(left, 0, 240, 320, 480, 0));
    EXPECT_TRUE(samplecheck::Close(rendercheck::Compare(left, 0, 240, 1, 0, 6000, 4000)));
}

// ---- Composition rules on hand-made cache contents ----------------------------

// A document with a cache of 32 x 24 blocks and frames of 4 x 4 blocks.
struct CacheDoc {
    CFarrowDoc doc;
    int next = 0;
    CacheDoc()
    {
        doc.m_nLevels = 3;
        doc.m_nZoomStep = 2;
        doc.m_pLevelFactors = {1, 2, 4};
        doc.m_nBlockWidth = 32;
        doc.m_nBlockHeight = 24;
        doc.m_nFrameWidth = 128;
        doc.m_nFrameHeight = 96;
        doc.m_nImageWidth = 6000;
        doc.m_nImageHeight = 4000;
        doc.m_byBackground = 222;
        EXPECT_TRUE(doc.AllocTileCache(CFarrowDoc::kCacheSlots, 32, 24, 24));
    }
    // Puts a block of one colour into the next slot.
    TileNode Put(int x, int y, sample::Bgr colour, int level = 0, int layer = 0, int dxAbove = 0, int dyAbove = 0,
                 int dxLeft = 0, int dyLeft = 0)
    {
        TileNode node;
        node.x = x;
        node.y = y;
        node.level = static_cast<uint8_t>(level);
        node.layer = static_cast<int8_t>(layer);
        node.offset = static_cast<uint32_t>(1000 + next);
        node.dxAbove = static_cast<int8_t>(dxAbove);
        node.dyAbove = static_cast<int8_t>(dyAbove);
        node.dxLeft = static_cast<int8_t>(dxLeft);
        node.dyLeft = static_cast<int8_t>(dyLeft);
        std::vector<uint8_t> pixels(size_t{32} * 24 * 3);
        for (int i = 0; i < 32 * 24; ++i) {
            pixels[static_cast<size_t>(i) * 3] = colour.b;
            pixels[static_cast<size_t>(i) * 3 + 1] = colour.g;
            pixels[static_cast<size_t>(i) * 3 + 2] = colour.r;
        }
        EXPECT_TRUE(doc.m_pTileCache->SetSlot(next++, SlotState::Ready, node, pixels.data()));
        return node;
    }
    // The 16 blocks of a frame at (x, y).
    void PutFrame(int x, int y, sample::Bgr colour, int dxAbove = 0, int dyAbove = 0, int dxLeft = 0,
                  int dyLeft = 0)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Put(x + 32 * c, y + 24 * r, colour, 0, 0, dxAbove, dyAbove, dxLeft, dyLeft);
    }
};

const sample::Bgr kRed{0, 0, 200}, kBlue{200, 0, 0}, kGreen{0, 200, 0};

sample::Bgr PixelAt(const CDib& picture, int x, int y)
{
    const uint8_t* p = picture.GetRow(y) + x * 3;
    return {p[0], p[1], p[2]};
}

TEST(DocRender, DisplacementsCloseTheSeamsAroundTheReferenceFrame)
{
    // Frame F at (100, 100) is the reference; frame B overlaps it from
    // below, 3 pixels to the right and 6 up, and frame C overlaps it from
    // the right, 5 pixels to the left and 2 down. Their displacements put
    // them edge to edge with F.
    struct Case {
        int bdx;
        bool applied;
    } cases[] = {{-3, true}, {-10, true}, {-11, false}};
    for (const Case& c : cases) {
        CacheDoc d;
        d.PutFrame(100, 100, kRed);
        d.PutFrame(103, 190, kBlue, c.bdx, 6);
        d.PutFrame(223, 102, kGreen, 0, 0, 5, -2);
        CDib picture(200, 160, 24);
        ASSERT_TRUE(d.doc.RenderRegion(picture, 100, 100, 300, 260, 0));
        EXPECT_EQ(PixelAt(picture, 0, 0), kRed);
        EXPECT_EQ(PixelAt(picture, 127, 85), kRed);
        EXPECT_EQ(PixelAt(picture, 0, 95), kRed);
        EXPECT_EQ(PixelAt(picture, 128, 0), kGreen);   // C moved to x = 228, y = 100
        EXPECT_EQ(PixelAt(picture, 199, 95), kGreen);
        EXPECT_EQ(PixelAt(picture, 150, 120), (sample::Bgr{222, 222, 222}));  // no block there
        if (c.applied) {
            // B moved to (103 + dx, 196): right below F, shifted by dx.
            const int lastColumn = 3 + c.bdx + 127;
            EXPECT_EQ(PixelAt(picture, 5, 96), kBlue) << c.bdx;
            EXPECT_EQ(PixelAt(picture, lastColumn, 159), kBlue) << c.bdx;
            EXPECT_EQ(PixelAt(picture, lastColumn + 1, 120), (sample::Bgr{222, 222, 222})) << c.bdx;
            EXPECT_EQ(PixelAt(picture, 5, 95), kRed) << c.bdx;
        } else {
            // An 11-pixel shift is taken for a bad value: B stays at
            // (103, 190), its first three columns leave a gap.
            EXPECT_EQ(PixelAt(picture, 1, 120), (sample::Bgr{222, 222, 222}));
            EXPECT_EQ(PixelAt(picture, 3, 120), kBlue);
            // Where B overlaps F its rows fade into F's.
            const sample::Bgr mixed = PixelAt(picture, 50, 95);
            EXPECT_GT(mixed.b, 0);
            EXPECT_GT(mixed.r, 0);
        }
    }
}

TEST(DocRender, OverlappingBlocksFeatherOnTheMainPlaneAndKeepTheFirstOnOtherLayers)
{
    for (int layer : {0, 1}) {
        CacheDoc d;
        d.doc.m_nCurLayer = layer;
        d.Put(0, 0, {100, 100, 100}, 0, layer);
        d.Put(0, 12, {200, 200, 200}, 0, layer);
        CDib picture(32, 48, 24);
        ASSERT_TRUE(d.doc.RenderRegion(picture, 0, 0, 32, 48, 0));
        const auto grey = [&](int y) { return PixelAt(picture, 7, y).g; };
        EXPECT_EQ(grey(5), 100);
        EXPECT_EQ(grey(24), 200);
        EXPECT_EQ(grey(30), 200);
        if (layer == 0) {
            // Rows 12 to 23 mix: the new block fades out toward its top.
            EXPECT_EQ(grey(12), 100);
            EXPECT_EQ(grey(17), (100 * 7 + 200 * 5) / 12);
            EXPECT_EQ(grey(23), (100 * 1 + 200 * 11) / 12);
        } else {
            EXPECT_EQ(grey(12), 100);
            EXPECT_EQ(grey(23), 100);
        }
    }
}

TEST(DocRender, LayerPassesPreferTheCurrentLayerOverTheMainPlane)
{
    CacheDoc d;
    d.doc.m_nCurLayer = 2;
    d.Put(0, 0, kRed, 0, 0);
    d.Put(0, 0, kBlue, 0, 2);
    d.Put(32, 0, kGreen, 0, 1);  // neither the current layer nor the main plane
    CDib picture(64, 24, 24);
    ASSERT_TRUE(d.doc.RenderRegion(picture, 0, 0, 64, 24, 0));
    EXPECT_EQ(PixelAt(picture, 10, 10), kBlue);
    EXPECT_EQ(PixelAt(picture, 40, 10), (sample::Bgr{222, 222, 222}));
}

TEST(DocRender, CoarseLevelsScaleBlocksDownByTheirFactor)
{
    CacheDoc d;
    d.Put(0, 0, kRed, 2);    // covers 128 x 96 level-0 pixels
    d.Put(128, 0, kBlue, 2);
    CDib picture(64, 24, 24);
    ASSERT_TRUE(d.doc.RenderRegion(picture, 0, 0, 256, 96, 2));
    EXPECT_EQ(PixelAt(picture, 31, 23), kRed);
    EXPECT_EQ(PixelAt(picture, 32, 0), kBlue);
    // A level-0 block is not drawn into a level-2 picture.
    CacheDoc e;
    e.Put(0, 0, kRed, 0);
    CDib other(8, 6, 24);
    ASSERT_TRUE(e.doc.RenderRegion(other, 0, 0, 32, 24, 2));
    EXPECT_EQ(PixelAt(other, 0, 0), (sample::Bgr{222, 222, 222}));
}

TEST(DocRender, RefusesLevelsAndPicturesItCannotFill)
{
    CacheDoc d;
    CDib picture(10, 10, 24), grey(10, 10, 8), none;
    EXPECT_FALSE(d.doc.RenderRegion(picture, 0, 0, 10, 10, 3));
    EXPECT_FALSE(d.doc.RenderRegion(picture, 0, 0, 10, 10, -1));
    EXPECT_FALSE(d.doc.RenderRegion(grey, 0, 0, 10, 10, 0));
    EXPECT_FALSE(d.doc.RenderRegion(none, 0, 0, 10, 10, 0));
    EXPECT_FALSE(d.doc.RenderRegionSync(picture, 0, 0, 10, 10, 5));
}

TEST(DocCacheIndex, OrderedByLevelHighestFirstThenBySlot)
{
    CacheDoc d;
    const TileNode a = d.Put(0, 0, kRed, 0);
    const TileNode b = d.Put(0, 0, kRed, 2);
    const TileNode c = d.Put(32, 0, kRed, 0);
    const TileNode e = d.Put(0, 0, kRed, 1, 1);
    ASSERT_TRUE(d.doc.m_pTileCache->SetSlot(1, SlotState::Loading, b));  // not in the index
    int starts[CFarrowDoc::kMaxLevels + 1];
    ASSERT_TRUE(d.doc.BuildCacheIndex(CRect(), starts));
    ASSERT_EQ(d.doc.m_arrCacheIndex.size(), 3u);
    // Level L occupies [starts[L + 1], starts[L]).
    EXPECT_EQ(starts[0], 3);
    EXPECT_EQ(starts[1], 1);
    EXPECT_EQ(starts[2], 0);
    EXPECT_EQ(starts[3], 0);
    EXPECT_EQ(d.doc.m_arrCacheIndex[0].slot, 3);  // level 1
    EXPECT_EQ(d.doc.m_arrCacheIndex[1].slot, 0);  // level 0, slot order
    EXPECT_EQ(d.doc.m_arrCacheIndex[2].slot, 2);
    EXPECT_NE(d.doc.FindCachedTile(a, starts), nullptr);
    EXPECT_EQ(d.doc.FindCachedTile(b, starts), nullptr);
    EXPECT_EQ(d.doc.FindCachedTile(c, starts)->slot, 2);
    TileNode otherLayer = e;
    otherLayer.layer = 0;
    EXPECT_EQ(d.doc.FindCachedTile(otherLayer, starts), nullptr);

    // Slot 0 now holds a level-1 block: its index entry moves to level 1.
    TileNode moved = a;
    moved.level = 1;
    moved.offset = 5555;
    ASSERT_TRUE(d.doc.m_pTileCache->SetSlot(0, SlotState::Ready, moved));
    EXPECT_TRUE(d.doc.ReplaceCachedTile(a, 0, starts));
    EXPECT_EQ(d.doc.FindCachedTile(a, starts), nullptr);
    ASSERT_NE(d.doc.FindCachedTile(moved, starts), nullptr);
    EXPECT_EQ(d.doc.FindCachedTile(moved, starts)->slot, 0);
    EXPECT_EQ(starts[0], 3);
    EXPECT_EQ(starts[1], 2);
}

TEST(DocCacheEviction, FarthestBlockGoesFirstAndShownBlocksStay)
{
    CacheDoc d;
    d.doc.m_nImageWidth = 6000;
    d.doc.m_nBlockWidth = 320;
    d.doc.m_nBlockHeight = 240;
    d.doc.m_nLevels = 4;
    d.doc.m_nCurLevel = 0;
    d.doc.m_nCurLayer = 0;
    const CRect view(1000, 1000, 2000, 1800);  // centre (1500, 1400)
    d.Put(1100, 1100, kRed, 0, 0);   // 0: shown: never replaced
    d.Put(5000, 1400, kRed, 0, 0);   // 1: 3500 away
    d.Put(0, 0, kRed, 3, 0);         // 2: level c + 3 over the view: kept
    d.Put(1000, 1000, kRed, 1, 0);   // 3: level 1 over the view: 140 away
    d.Put(1200, 1200, kRed, 0, 3);   // 4: layer 3: 40 + 3 x 6000 away
    d.Put(1600, 1600, kRed, 0, 1);   // 5: layer 1: 200 away, nothing added
    int slot = -1;
    ASSERT_TRUE(d.doc.FindSlotToEvict(slot, view));
    EXPECT_EQ(slot, 4);
    TileNode slot4 = d.doc.m_arrTileSlots[4].node;
    slot4.layer = 1;
    ASSERT_TRUE(d.doc.m_pTileCache->SetSlot(4, SlotState::Ready, slot4));
    ASSERT_TRUE(d.doc.FindSlotToEvict(slot, view));
    EXPECT_EQ(slot, 1);
    TileNode slot1 = d.doc.m_arrTileSlots[1].node;
    slot1.x = 1600;  // now as far as slot 5: the first of equals
    slot1.y = 1600;
    slot1.layer = 1;
    ASSERT_TRUE(d.doc.m_pTileCache->SetSlot(1, SlotState::Ready, slot1));
    ASSERT_TRUE(d.doc.FindSlotToEvict(slot, view));
    EXPECT_EQ(slot, 1);
    // A pinned block is in use by a reader: it is passed over.
    {
        CFarrowDoc::PinnedTiles pinned = d.doc.PinTiles(CRect(1600, 1600, 1700, 1700), 0);
        EXPECT_EQ(pinned.Slots(), (std::vector<int>{1, 2, 5}));
        ASSERT_TRUE(d.doc.FindSlotToEvict(slot, view));
        EXPECT_EQ(slot, 3);
    }
    ASSERT_TRUE(d.doc.FindSlotToEvict(slot, view));  // unpinned again
    EXPECT_EQ(slot, 1);
    // Only shown blocks left: none qualifies.
    for (int i : {1, 3, 4, 5})
        ASSERT_TRUE(d.doc.m_pTileCache->SetSlot(i, SlotState::Free, TileNode{}));
    EXPECT_FALSE(d.doc.FindSlotToEvict(slot, view));
}

}  // namespace
