// The region renderer on its own, without a document: a small tile index
// of fake blocks whose pixels encode their block (TileFakes.h), a tile
// cache over it, and compositions checked pixel by pixel against the
// blocks. Also run under ThreadSanitizer.

#include "slide/RegionRenderer.h"

#include "TileFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tilefakes;

constexpr uint8_t kBackground = 77;

// The part the view shows: level-0 cells 1..5 x 1..5.
TileViewState ShownView()
{
    TileViewState view;
    view.viewPos = CRect(16, 12, 40, 30);
    return view;
}

// A renderer over a cache of a fake layout (10 x 10 blocks of 8 x 6 at
// level 0, four levels, cell (2, 2) also on layers -1 and 1).
struct RenderRig {
    explicit RenderRig(bool allocate = true)
        : layout(4, 10, 10, {{2, 2}}), cache(layout, nullptr), renderer(layout, cache)
    {
        cache.SetSource(&source);
        if (allocate) {
            EXPECT_TRUE(cache.Allocate(400, kBlockWidth, kBlockHeight, kBits));
        }
        slide.bitCount = kBits;
        slide.frameWidth = 4 * kBlockWidth;
        slide.frameHeight = 4 * kBlockHeight;
        slide.imageWidth = 10 * kBlockWidth;
        slide.imageHeight = 10 * kBlockHeight;
        slide.background = kBackground;
    }
    ~RenderRig() { cache.Stop(); }
    bool Sync(CDib& picture, const CRect& region, int level, int layer = 0, const std::atomic<bool>* stop = nullptr)
    {
        return renderer.RenderRegionSync(picture, region, level, layer, ShownView(), slide, stop);
    }
    void Put(int slot, const TileNode& node)
    {
        ASSERT_TRUE(cache.LoadIntoSlot(node, &cache.Slots()[static_cast<size_t>(slot)]));
    }

    FakeLayout layout;
    FakeSource source;
    CTileCache cache;
    CRegionRenderer renderer;
    RegionSlide slide;
};

// The bytes of the level-`level` pixel (x, y) (in that level's pixels) of
// the slide, on layer where that cell has one, else on the main plane; -1
// where no block lies (beyond the image).
int SlideByte(int level, int x, int y, int c, int layer = 0)
{
    const int col = x / kBlockWidth, row = y / kBlockHeight;
    const int f = 1 << level;
    const int cols = (10 + f - 1) / f;
    if (col >= cols || row >= cols)
        return -1;
    const int shownLayer = (level == 0 && col == 2 && row == 2) ? layer : 0;
    const size_t i = (static_cast<size_t>(y % kBlockHeight) * kBlockWidth + static_cast<size_t>(x % kBlockWidth)) * 3 +
                     static_cast<size_t>(c);
    return PixelByte(KeyOf(level, shownLayer, col, row), i);
}

// How many bytes of picture (region at level; the region's corner a
// multiple of the level's factor) differ from the slide; `beyond` receives
// the bytes with no block, which must be the background.
int Mismatches(const CDib& picture, const CRect& region, int level, int layer = 0)
{
    const int f = 1 << level;
    int wrong = 0;
    for (int py = 0; py < picture.GetHeight(); ++py)
        for (int px = 0; px < picture.GetWidth(); ++px)
            for (int c = 0; c < 3; ++c) {
                const int want = SlideByte(level, region.left / f + px, region.top / f + py, c, layer);
                const int got = picture.GetRow(py)[px * 3 + c];
                if (got != (want < 0 ? kBackground : want))
                    ++wrong;
            }
    return wrong;
}

uint8_t Byte(const CDib& picture, int x, int y, int c = 0) { return picture.GetRow(y)[x * 3 + c]; }

// A plain picture: the overview is the whole image and no block exists.
class PictureSource final : public CBlockSourceBase {
public:
    BlockLoad ReadBlock(const TileNode&, uint8_t*, uint64_t* = nullptr) override
    {
        ++reads;
        return BlockLoad::Damaged;
    }
    std::unique_ptr<CDib> ReadOverview() override { return nullptr; }
    bool OverviewIsWholeImage() const override { return true; }
    std::atomic<int> reads{0};
};

}  // namespace

TEST(RegionRenderer, SyncRenderingLoadsEachMissingBlockOnceAndPutsEveryPixelAtItsPlace)
{
    RenderRig rig;
    // 40 x 30 level-0 pixels from (5, 4): cells 0..5 x 0..5.
    const CRect region(5, 4, 45, 34);
    CDib picture(40, 30, 24);
    ASSERT_TRUE(rig.Sync(picture, region, 0));
    EXPECT_EQ(Mismatches(picture, region, 0), 0);
    EXPECT_EQ(rig.source.TotalReads(), 36);
    EXPECT_EQ(rig.source.Reads(KeyOf(0, 0, 0, 0)), 1);
    EXPECT_EQ(rig.source.Reads(KeyOf(0, 0, 5, 5)), 1);
    EXPECT_EQ(rig.source.Reads(KeyOf(0, 1, 2, 2)), 0);  // another layer
    // The missing blocks were announced together, before they were read.
    ASSERT_EQ(rig.source.Prefetched().size(), 1u);
    EXPECT_EQ(rig.source.Prefetched()[0].size(), 36u);

    // Again: everything comes from the cache, nothing is announced.
    CDib again(40, 30, 24);
    ASSERT_TRUE(rig.Sync(again, region, 0));
    EXPECT_EQ(Mismatches(again, region, 0), 0);
    EXPECT_EQ(rig.source.TotalReads(), 36);
    EXPECT_EQ(rig.source.Prefetched().size(), 1u);
}

TEST(RegionRenderer, CoarseLevelsAndTheImageEdge)
{
    RenderRig rig;
    // Level 1 (factor 2): 16 x 12 level-0 pixels per block; the region
    // reaches 16 pixels past the image's right edge.
    const CRect region(32, 24, 96, 60);
    CDib picture(32, 18, 24);
    ASSERT_TRUE(rig.Sync(picture, region, 1));
    EXPECT_EQ(Mismatches(picture, region, 1), 0);
    EXPECT_EQ(Byte(picture, 31, 0), kBackground);  // beyond the image
    EXPECT_EQ(rig.source.Reads(KeyOf(1, 0, 2, 2)), 1);
    EXPECT_EQ(rig.source.Reads(KeyOf(0, 0, 4, 4)), 0);  // no level-0 block is read
}

TEST(RegionRenderer, TheLayerAskedForCoversTheMainPlane)
{
    RenderRig rig;
    const CRect region(8, 6, 32, 24);  // cells 1..3 x 1..3, (2, 2) layered
    for (int layer : {0, 1, -1}) {
        SCOPED_TRACE(layer);
        rig.slide.shownLayer = layer;
        CDib picture(24, 18, 24);
        ASSERT_TRUE(rig.Sync(picture, region, 0, layer));
        EXPECT_EQ(Mismatches(picture, region, 0, layer), 0);
    }
    EXPECT_EQ(rig.source.Reads(KeyOf(0, 1, 2, 2)), 1);
    EXPECT_EQ(rig.source.Reads(KeyOf(0, -1, 2, 2)), 1);
}

TEST(RegionRenderer, FromTheCacheOnlyCachedBlocksAreDrawnAndNothingIsRead)
{
    RenderRig rig;
    rig.Put(0, FakeLayout::Node(0, 0, 1, 1));
    rig.Put(1, FakeLayout::Node(0, 0, 2, 1));
    rig.Put(2, FakeLayout::Node(1, 0, 0, 0));  // another level: not drawn
    const int readsBefore = rig.source.TotalReads();
    const CRect region(8, 6, 32, 18);  // cells 1..3 x 1..2
    CDib picture(24, 12, 24);
    ASSERT_TRUE(rig.renderer.RenderRegion(picture, region, 0, rig.slide));
    EXPECT_EQ(rig.source.TotalReads(), readsBefore);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool cached = y < 6 && x < 16;
            const int want = cached ? SlideByte(0, 8 + x, 6 + y, 1) : kBackground;
            EXPECT_EQ(Byte(picture, x, y, 1), want) << x << ", " << y;
        }

    // What the renderer cannot fill it refuses.
    CDib grey(24, 12, 8), none;
    EXPECT_FALSE(rig.renderer.RenderRegion(picture, region, 4, rig.slide));
    EXPECT_FALSE(rig.renderer.RenderRegion(picture, region, -1, rig.slide));
    EXPECT_FALSE(rig.renderer.RenderRegion(grey, region, 0, rig.slide));
    EXPECT_FALSE(rig.renderer.RenderRegion(none, region, 0, rig.slide));
}

TEST(RegionRenderer, AStoppedRenderingReadsNothingMore)
{
    RenderRig rig;
    std::atomic<bool> stop{true};
    CDib picture(40, 30, 24);
    EXPECT_FALSE(rig.Sync(picture, CRect(0, 0, 40, 30), 0, 0, &stop));
    EXPECT_EQ(rig.source.TotalReads(), 0);
    stop = false;
    EXPECT_TRUE(rig.Sync(picture, CRect(0, 0, 40, 30), 0, 0, &stop));
    EXPECT_EQ(rig.source.TotalReads(), 25);
}

TEST(RegionRenderer, AScopeMakesRenderingsOneRequestThatGivesAFailingServerUpOnce)
{
    const CRect region(0, 0, 40, 30);  // 25 blocks
    {
        // Each rendering is a request of its own: each asks the server
        // until it has failed three blocks in a row.
        RenderRig rig;
        rig.source.TellOthers(BlockLoad::Unavailable);
        CDib picture(40, 30, 24);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(rig.Sync(picture, region, 0));
        EXPECT_EQ(rig.source.TotalReads(), 2 * CBlockRequest::kFailuresInARow);
        EXPECT_EQ(rig.renderer.ScopedRequest(), nullptr);
    }
    {
        RenderRig rig;
        rig.source.TellOthers(BlockLoad::Unavailable);
        const auto scope = std::make_shared<CBlockRequest>();
        EXPECT_EQ(rig.renderer.ExchangeScopedRequest(scope), nullptr);
        CDib picture(40, 30, 24);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(rig.Sync(picture, region, 0));
        EXPECT_EQ(rig.source.TotalReads(), CBlockRequest::kFailuresInARow);
        EXPECT_TRUE(scope->GaveUp());
        EXPECT_EQ(scope->Skipped(), 2 * 25 - CBlockRequest::kFailuresInARow);
        // Only the first rendering announced its blocks, and withdrew them
        // when the server was given up.
        const auto announced = rig.source.Prefetched();
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[0].size(), 25u);
        EXPECT_TRUE(announced[1].empty());
        // The scope ends: the next rendering asks the server again.
        EXPECT_EQ(rig.renderer.ExchangeScopedRequest(nullptr), scope);
        ASSERT_TRUE(rig.Sync(picture, region, 0));
        EXPECT_EQ(rig.source.TotalReads(), 2 * CBlockRequest::kFailuresInARow);
    }
}

TEST(RegionRenderer, APlainPicturesRegionIsCopiedUprightFromThePicture)
{
    PictureSource picture;
    RenderRig rig(false);  // a picture has no cache
    rig.cache.SetSource(&picture);
    CDib image(100, 50, 24);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                image.GetRow(y)[x * 3 + c] = static_cast<uint8_t>(x + 2 * y + 60 * c);
    rig.slide.overview = &image;
    rig.slide.imageWidth = 100;
    rig.slide.imageHeight = 50;

    CDib whole(100, 50, 24);
    ASSERT_TRUE(rig.Sync(whole, CRect(0, 0, 100, 50), 0));
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 100; x += 9)
            EXPECT_EQ(Byte(whole, x, y, 2), static_cast<uint8_t>(x + 2 * y + 120)) << x << ", " << y;
    // A region over the corner: what lies on the picture is copied.
    CDib corner(20, 20, 24);
    ASSERT_TRUE(rig.Sync(corner, CRect(90, 40, 110, 60), 0));
    EXPECT_EQ(Byte(corner, 0, 0), static_cast<uint8_t>(90 + 80));
    EXPECT_EQ(Byte(corner, 9, 9), static_cast<uint8_t>(99 + 98));
    EXPECT_EQ(picture.reads.load(), 0);
    // A picture of another depth is refused.
    CDib grey(10, 10, 8);
    EXPECT_FALSE(rig.Sync(grey, CRect(0, 0, 10, 10), 0));
}

TEST(RegionRenderer, RenderingsOnSeveralThreadsBesideTheLoaderGiveTheSlidesPixels)
{
    RenderRig rig;
    ASSERT_TRUE(rig.cache.Start());
    rig.cache.Refill(ShownView().viewPos, 0, 0);
    const CRect regions[] = {CRect(0, 0, 40, 30), CRect(20, 15, 80, 60), CRect(3, 29, 61, 47)};
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (const CRect& region : regions)
        threads.emplace_back([&, region] {
            for (int round = 0; round < 5; ++round)
                for (int level : {0, 1}) {
                    const int f = 1 << level;
                    const CRect aligned(region.left / (kBlockWidth * f) * kBlockWidth * f,
                                        region.top / (kBlockHeight * f) * kBlockHeight * f, region.right, region.bottom);
                    CDib picture(aligned.Width() / f, aligned.Height() / f, 24);
                    if (!rig.Sync(picture, aligned, level))
                        ++failed;
                    wrong += Mismatches(picture, aligned, level);
                }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(rig.cache.WaitForLoads(std::chrono::seconds(10)));
    rig.cache.Stop();
}
