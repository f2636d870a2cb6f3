// The builder's tile rendering: level choice, block pasting with seam
// blending, background estimate and fill, reductions, hole filling, and
// tiles rendered from hand-made sources (overlapping frames, displaced
// frames, 8-bit pixels, no source blocks at all).

#include "ExportTestUtil.h"
#include "platform/ImageLoader.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace exporttest;

namespace {

std::vector<uint8_t> Filled(int w, int h, int bpp, uint8_t v) { return std::vector<uint8_t>(size_t(w) * h * bpp, v); }

}  // namespace

TEST(PasteBlock, CopiesWhereUncoveredAndBlendsVerticallyOverCovered)
{
    // A 1-pixel-wide column of 6 rows, grey 8-bit: old 100 everywhere
    // covered, new block of 6 rows of 200. mid = 3.
    // Pass one (rows 3..0): s = 4 at row 3; value = ((4 - i) * 100 + i * 200) / 4.
    // Pass two (rows 4, 5): s = 4; value = ((i - 4) * 100 + (6 - i) * 200) / 2.
    std::vector<uint8_t> render = Filled(1, 6, 1, 100), mask(6, 1);
    const std::vector<uint8_t> block = Filled(1, 6, 1, 200);
    ASSERT_EQ(CQL_Engine::PasteBlock(block.data(), 1, 6, render.data(), mask.data(), 1, 6, 0, 0, 8), KV_OK);
    EXPECT_EQ(render, (std::vector<uint8_t>{100, 125, 150, 175, 200, 150}));

    // Uncovered pixels are copied and marked; a block half outside is clipped.
    std::vector<uint8_t> r2 = Filled(4, 4, 3, 7), m2(16, 0);
    std::vector<uint8_t> b2(4 * 4 * 3);
    for (size_t i = 0; i < b2.size(); ++i)
        b2[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(CQL_Engine::PasteBlock(b2.data(), 4, 4, r2.data(), m2.data(), 4, 4, 2, -2, 24), KV_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 2 && y < 2;
            EXPECT_EQ(m2[y * 4 + x], inside ? 1 : 0);
            const uint8_t want = inside ? b2[((y + 2) * 4 + (x - 2)) * 3] : 7;
            EXPECT_EQ(r2[(y * 4 + x) * 3], want) << x << "," << y;
        }
    // Wholly outside: nothing changes.
    const std::vector<uint8_t> keep = r2;
    for (auto [x, y] : {std::pair{4, 0}, std::pair{-4, 0}, std::pair{0, 4}, std::pair{0, -5}})
        EXPECT_EQ(CQL_Engine::PasteBlock(b2.data(), 4, 4, r2.data(), m2.data(), 4, 4, x, y, 24), KV_OK);
    EXPECT_EQ(r2, keep);
}

TEST(FillBlank, EstimatesTheBackgroundFromCoveredPixels)
{
    struct Case {
        const char* name;
        uint8_t covered;  // grey of the covered pixels
        bool anyCovered;
        int want;
    } cases[] = {
        // One grey only: the level just above it stands out (candidates lie
        // above the mean).
        {"bright background", 230, true, 231},
        {"all 254", 254, true, -1},  // mean >= 254: nothing filled
        // 255 is left out of the mean and is never a candidate, but it
        // lifts 254.
        {"all 255", 255, true, 254},
        {"nothing covered", 0, false, -1},
    };
    for (const Case& c : cases) {
        const int w = 8, h = 8;
        std::vector<uint8_t> px = Filled(w, h, 3, 9), mask(w * h, 0);
        for (int i = 0; i < w * h; ++i)
            if (c.anyCovered && i % 5 != 0) {  // every fifth pixel stays uncovered
                mask[i] = 1;
                std::memset(&px[i * 3], c.covered, 3);
            }
        EXPECT_EQ(CQL_Engine::FillBlank(px.data(), mask.data(), w, h, w * 3, 24), c.want) << c.name;
        for (int i = 0; i < w * h; ++i) {
            if (mask[i])
                continue;
            EXPECT_EQ(px[i * 3], c.want < 0 ? 9 : c.want) << c.name;
        }
    }
    // Tissue (dark) and background (200): the grey is the background's.
    std::vector<uint8_t> px(16 * 16 * 3), mask(16 * 16, 1);
    for (int i = 0; i < 256; ++i)
        std::memset(&px[i * 3], i < 100 ? 60 : 200, 3);
    mask[255] = 0;
    EXPECT_EQ(CQL_Engine::FillBlank(px.data(), mask.data(), 16, 16, 48, 24), 200);
    EXPECT_EQ(px[255 * 3], 200);
    EXPECT_EQ(CQL_Engine::FillBlank(px.data(), mask.data(), 16, 16, 47, 24), 255);  // rows too short
}

TEST(BoxDownsample, AveragesCellsAndKeepsTheAspect)
{
    // 4 x 2 -> 2 x 1: cells of 2 x 2, truncated means.
    const std::vector<uint8_t> src{1, 2, 3, 4, 5, 6, 7, 9};
    std::vector<uint8_t> dst(2);
    CQL_Engine::BoxDownsample(src.data(), dst.data(), 4, 2, 2, 1, 8);
    EXPECT_EQ(dst, (std::vector<uint8_t>{(1 + 2 + 5 + 6) / 4, (3 + 4 + 7 + 9) / 4}));
    // 3 x 3 -> 1 x 1 (f = 3) and 5 x 5 -> 2 x 2 (f = 2.5: cells [0, 3) and
    // [3, 5) on both axes); the rows are alike.
    const uint8_t row[5] = {10, 20, 31, 40, 50};
    std::vector<uint8_t> three(9), five(25), one(1), two(4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            five[y * 5 + x] = row[x];
            if (x < 3 && y < 3)
                three[y * 3 + x] = row[x];
        }
    CQL_Engine::BoxDownsample(three.data(), one.data(), 3, 3, 1, 1, 8);
    EXPECT_EQ(one[0], (10 + 20 + 31) / 3);
    CQL_Engine::BoxDownsample(five.data(), two.data(), 5, 5, 2, 2, 8);
    EXPECT_EQ(two, (std::vector<uint8_t>{(10 + 20 + 31) / 3, (40 + 50) / 2, (10 + 20 + 31) / 3, (40 + 50) / 2}));
    // Different ratios: the smaller one serves both axes (top-left part).
    std::vector<uint8_t> square(4 * 8, 0), out(2 * 2, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            square[y * 4 + x] = static_cast<uint8_t>(y < 4 ? 100 : 200);
    CQL_Engine::BoxDownsample(square.data(), out.data(), 4, 8, 2, 2, 8);
    EXPECT_EQ(out, (std::vector<uint8_t>{100, 100, 100, 100}));
    // In place, 24-bit.
    std::vector<uint8_t> rgb(4 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 3);
    std::vector<uint8_t> copy(2 * 2 * 3);
    CQL_Engine::BoxDownsample(rgb.data(), copy.data(), 4, 4, 2, 2, 24);
    CQL_Engine::BoxDownsample(rgb.data(), rgb.data(), 4, 4, 2, 2, 24);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), rgb.begin()));
}

TEST(BoxDownsample, HalvingMatchesTheCellMeansAtEveryWidth)
{
    // The 2 x 2 path works on rows in pieces; widths around the piece size,
    // a source wider than twice the output (an odd column left over), both
    // depths, into another buffer and in place: every byte is the truncated
    // mean of its cell, as a plain loop computes it.
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{2, 2, 1, 1},     {6, 4, 3, 2},      {126, 6, 63, 3},  {128, 4, 64, 2},
                 {130, 4, 65, 2},  {257, 6, 128, 3},  {600, 3, 300, 1}, {1201, 4, 600, 2}};
    for (const int bits : {8, 24}) {
        const int bpp = bits / 8;
        for (const Case& c : cases) {
            std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh * bpp);
            uint32_t seed = static_cast<uint32_t>(c.sw * 131 + c.sh + bits);
            for (uint8_t& v : src) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<uint8_t>(seed >> 24);
            }
            std::vector<uint8_t> expected(static_cast<size_t>(c.dw) * c.dh * bpp);
            for (int y = 0; y < c.dh; ++y)
                for (int x = 0; x < c.dw; ++x)
                    for (int k = 0; k < bpp; ++k) {
                        const auto at = [&](int xx, int yy) {
                            return src[(static_cast<size_t>(yy) * c.sw + xx) * bpp + k];
                        };
                        expected[(static_cast<size_t>(y) * c.dw + x) * bpp + k] = static_cast<uint8_t>(
                            (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4);
                    }
            std::vector<uint8_t> out(expected.size(), 0xEE);
            CQL_Engine::BoxDownsample(src.data(), out.data(), c.sw, c.sh, c.dw, c.dh, bits);
            EXPECT_EQ(out, expected) << c.sw << "x" << c.sh << " bits " << bits;
            CQL_Engine::BoxDownsample(src.data(), src.data(), c.sw, c.sh, c.dw, c.dh, bits);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), src.begin()))
                << "in place " << c.sw << "x" << c.sh << " bits " << bits;
        }
    }
}

TEST(FillHoles, FillsPixelsWithMostNeighboursCovered)
{
    // A 3 x 3 picture covered but for the centre and the top-left corner:
    // the centre has 7 covered neighbours (filled with their mean); the
    // corner has 2, then 3 after the centre... but neighbour values come
    // from before the pass and it needs more than 4.
    std::vector<uint8_t> px{0, 10, 20, 30, 0, 50, 60, 70, 80}, mask{0, 1, 1, 1, 0, 1, 1, 1, 1};
    CQL_Engine::FillHoles(px.data(), mask.data(), 3, 3, 8);
    EXPECT_EQ(px[4], (10 + 20 + 30 + 50 + 60 + 70 + 80) / 7);
    EXPECT_EQ(mask[4], 1);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(mask[0], 0);
}

TEST(ChooseSourceLevel, FollowsTheRatioAndTheSource)
{
    struct Case {
        int zoomStep, levels, sourceMag, outputMag;
        int level, first, end;
        bool levelRecords;
    } cases[] = {
        {2, 6, 40, 40, 0, 0, 16, false}, {2, 6, 40, 20, 1, 16, 20, false}, {2, 6, 40, 10, 2, 20, 21, false},
        {2, 6, 40, 5, 3, 0, 0, true},    {2, 6, 63, 20, 1, 16, 20, false}, {4, 4, 40, 20, 0, 0, 16, false},
        {4, 4, 40, 10, 1, 16, 17, false}, {4, 4, 40, 2, 2, 0, 0, true},
        {2, 2, 40, 5, 1, 16, 20, false},  // only two levels: the ratio is capped
    };
    for (const Case& c : cases) {
        TempDir dir;
        sample::SampleOptions o = SmallSlide(1000, 800);
        o.zoomStep = c.zoomStep;
        o.levels = c.levels;
        o.magnification = c.sourceMag;
        const std::string src = MakeSlide(dir, "S.TMAP", o);
        CQL_Engine engine;
        ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, c.outputMag), KV_OK);
        CQL_Engine::SourceLevel level;
        ASSERT_EQ(engine.ChooseSourceLevel(level), KV_OK);
        EXPECT_EQ(level.level, c.level) << c.sourceMag << "->" << c.outputMag << " z" << c.zoomStep;
        EXPECT_EQ(level.levelRecords, c.levelRecords);
        if (!c.levelRecords) {
            EXPECT_EQ(level.firstEntry, c.first);
            EXPECT_EQ(level.endEntry, c.end);
        }
        EXPECT_DOUBLE_EQ(level.magnification, c.sourceMag / static_cast<double>(level.factor));
    }
}

namespace {

// A hand-made source: frames of fw x fh pixels (blocks fw/4 x fh/4) on a
// grid, each a uniform colour, at given positions with given displacement
// bytes; one level, zoom step 2.
struct Frame {
    int column, row, x, y;
    uint8_t grey;
    int8_t dxLeft = 0, dyLeft = 0;
};

std::string WriteHandSlide(const TempDir& dir, int fw, int fh, int columns, int rows, int width, int height,
                           const std::vector<Frame>& frames, int bits = 24, int levels = 1)
{
    const std::string path = dir.Path("hand.TMAP");
    const int bw = fw / 4, bh = fh / 4, bpp = bits / 8;
    CDataFile data;
    EXPECT_TRUE(data.Create(tmap::DataFileName(path, 0)));
    std::vector<TMAPTileRecord> records(static_cast<size_t>(columns) * rows);
    for (TMAPTileRecord& r : records)
        r.column = r.row = -1;
    std::vector<uint8_t> block;
    for (const Frame& f : frames) {
        TMAPTileRecord& r = records[static_cast<size_t>(f.row) * columns + f.column];
        r.column = static_cast<int16_t>(f.column);
        r.row = static_cast<int16_t>(f.row);
        r.x = f.x;
        r.y = f.y;
        r.dxLeft = f.dxLeft;
        r.dyLeft = f.dyLeft;
        const std::vector<uint8_t> pixels(static_cast<size_t>(bw) * bh * bpp, f.grey);
        for (int e = 0; e < 16; ++e) {
            EXPECT_TRUE(CImageLoader::EncodeJpgBlock(pixels.data(), bw, bh, bits, 95, 0, block));
            r.blocks[e] = TMAPBlockEntry{0, static_cast<uint8_t>(e % 4), static_cast<uint8_t>(e / 4), 0,
                                         static_cast<uint32_t>(data.Tell()), static_cast<uint32_t>(block.size())};
            EXPECT_TRUE(data.Write(block.data(), block.size()));
        }
    }
    const std::vector<uint8_t> overview(static_cast<size_t>(8) * 8 * bpp, 128);
    EXPECT_TRUE(CImageLoader::EncodeJpgBlock(overview.data(), 8, 8, bits, 90, 0, block));
    const auto overviewOffset = static_cast<int32_t>(data.Tell());
    EXPECT_TRUE(data.Write(block.data(), block.size()));
    data.Close();

    TMAPInfo info;
    TMAPHeader& h = info.header;
    h.SetMagic(5);
    h.SetDataFileCount(1);
    h.SetLevelCount(levels);
    h.SetBitsPerPixel(bits);
    h.SetZoomStep(2);
    h.SetTileRecordCount(static_cast<int32_t>(records.size()));
    h.SetMagnification(40);
    h.SetColumns(columns);
    h.SetRows(rows);
    h.SetFrameSize(fw, fh);
    h.SetBlockSize(bw, bh);
    h.SetOverviewSize(8, 8);
    h.SetImageSize(width, height);
    h.SetOverviewOffset(overviewOffset);
    info.tileRecords = records.data();
    CQL_Interface ql;
    EXPECT_EQ(ql.WriteTMAPInfo(path, &info), KV_OK);
    return path;
}

std::vector<uint8_t> Render(CQL_Engine& engine, int column, int row, int layer = 0, KV_RV* rv = nullptr)
{
    const CQL_Engine::Geometry& g = engine.OutputGeometry();
    std::vector<uint8_t> tile(static_cast<size_t>(g.tileWidth) * g.tileHeight * (g.bits / 8));
    const KV_RV result = engine.RenderTile(tile.data(), column, row, layer);
    if (rv)
        *rv = result;
    else
        EXPECT_EQ(result, KV_OK);
    return tile;
}

}  // namespace

TEST(RenderTile, OverlappingFramesBlendAcrossTheSeam)
{
    // Two frames of 64 x 64 (blocks of 16 x 16), the second 48 pixels to the
    // right of the first: 16 columns of overlap in output tile 0. Within each
    // block row of 16 (middle row 8) the second frame's weight grows from
    // the top row to row 8 ((9 - i) * old + i * new) / 9, is whole on row 9
    // and falls to the bottom ((i - 9) * old + (16 - i) * new) / 7.
    TempDir dir;
    const std::string src = WriteHandSlide(dir, 64, 64, 2, 1, 112, 64, {{0, 0, 0, 0, 50}, {1, 0, 48, 0, 250}});
    CQL_Engine engine;
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 0), KV_OK);
    const std::vector<uint8_t> tile = Render(engine, 0, 0);
    const auto at = [&](int x, int y) { return static_cast<int>(tile[(static_cast<size_t>(y) * 64 + x) * 3 + 1]); };
    EXPECT_NEAR(at(10, 8), 50, 2);  // the first frame alone
    for (int y0 : {0, 16, 48}) {
        EXPECT_NEAR(at(56, y0 + 0), 50, 2);
        EXPECT_NEAR(at(56, y0 + 4), (5 * 50 + 4 * 250) / 9, 2);
        EXPECT_NEAR(at(56, y0 + 8), (50 + 8 * 250) / 9, 2);
        EXPECT_NEAR(at(56, y0 + 9), 250, 2);
        EXPECT_NEAR(at(56, y0 + 15), (6 * 50 + 250) / 7, 2);
    }
}

TEST(RenderTile, DisplacementsPlaceTheNeighbouringFrames)
{
    // The right-hand frame lies at x = 64 on the grid, but its displacement
    // against its left neighbour is -8: beside the centre frame it is drawn
    // from x = 56, over the centre frame's last 8 columns.
    TempDir dir;
    const std::string src =
        WriteHandSlide(dir, 64, 64, 2, 1, 128, 64, {{0, 0, 0, 0, 40}, {1, 0, 64, 0, 220, -8, 0}});
    CQL_Engine engine;
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 0), KV_OK);
    const std::vector<uint8_t> tile = Render(engine, 0, 0);
    const auto at = [&](int x, int y) { return static_cast<int>(tile[(static_cast<size_t>(y) * 64 + x) * 3]); };
    EXPECT_NEAR(at(50, 9), 40, 2);
    EXPECT_NEAR(at(60, 9), 220, 2);  // row 9 of a block row takes the later frame whole
    EXPECT_NEAR(at(60, 0), 40, 2);
}

TEST(RenderTile, UncoveredPartsGetTheBackground)
{
    // A grid whose only frame is far from the tile: the estimate finds
    // nothing to go by and the tile keeps the given grey, fill mode or not
    // (the frame's last block ends exactly at the tile's left and top
    // edges and must not reach into it).
    TempDir dir;
    const std::string src = WriteHandSlide(dir, 64, 64, 2, 2, 128, 128, {{0, 0, 0, 0, 90}});
    for (bool fill : {true, false}) {
        CQL_Engine engine;
        engine.SetBkColor(77);
        engine.SetFillMode(fill);
        ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 0), KV_OK);
        const std::vector<uint8_t> tile = Render(engine, 1, 1);
        EXPECT_TRUE(std::all_of(tile.begin(), tile.end(), [](uint8_t v) { return v == 77; }));
    }
    // A tile half covered (x = 32..95 of a source covered up to 63): the
    // fill mode paints the rest with the grey estimated from the covered
    // part (the level just above the covered pixels' 200), without it the
    // given grey stays.
    for (bool fill : {true, false}) {
        CQL_Engine engine;
        engine.SetBkColor(10);
        engine.SetFillMode(fill);
        KV_RECT region{0, 64, 32, 128};
        ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), &region, nullptr, 0), KV_OK);
        const std::vector<uint8_t> tile = Render(engine, 0, 0);
        EXPECT_NEAR(tile[(10 * 64 + 20) * 3], 90, 2);
        EXPECT_EQ(tile[(10 * 64 + 40) * 3], fill ? 91 : 10);
    }
    // Working buffers reused from a covered tile (as a build hands them from
    // tile to tile) leave nothing of it in an uncovered one.
    for (bool fill : {true, false}) {
        CQL_Engine engine;
        engine.SetBkColor(77);
        engine.SetFillMode(fill);
        ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 0), KV_OK);
        const CQL_Engine::Geometry& g = engine.OutputGeometry();
        CQL_Engine::Scratch scratch;
        std::vector<uint8_t> tile(static_cast<size_t>(g.tileWidth) * g.tileHeight * 3);
        ASSERT_EQ(engine.RenderTile(tile.data(), 0, 0, 0, scratch), KV_OK);
        EXPECT_NEAR(tile[0], 90, 2);
        ASSERT_EQ(engine.RenderTile(tile.data(), 1, 1, 0, scratch), KV_OK);
        EXPECT_TRUE(std::all_of(tile.begin(), tile.end(), [](uint8_t v) { return v == 77; })) << "fill " << fill;
    }
}

TEST(RenderTile, EightBitSourcesBuildEightBitSlides)
{
    TempDir dir;
    std::vector<Frame> frames;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            frames.push_back({c, r, c * 64, r * 64, static_cast<uint8_t>(40 + 30 * (r * 3 + c))});
    const std::string src = WriteHandSlide(dir, 64, 64, 3, 2, 192, 128, frames, 8, 1);
    CQL_Engine engine;
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("o.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    const tmapcheck::Slide s = tmapcheck::Check(dir.Path("o.TMAP"));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.bits, 8);
    for (const tmapcheck::Tile& t : s.tiles) {
        const std::vector<uint8_t> px = s.Decode(t.dataFile, t.entries[5].offset, t.entries[5].size, 16, 16);
        ASSERT_EQ(px.size(), 256u);
        EXPECT_NEAR(px[100], 40 + 30 * (t.row * 3 + t.column), 2);
    }
}

TEST(RenderTile, OutputSmallerThanATile)
{
    // 500 x 300 output pixels with tiles of 1360 x 1024: one tile, the
    // image in its top-left corner, the rest the background grey.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(2000, 1200, 1360, 1024));
    CQL_Engine engine;
    engine.SetBkColor(33);
    KV_RECT region{100, 700, 200, 1200};
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), &region, nullptr, 20), KV_OK);
    const CQL_Engine::Geometry& g = engine.OutputGeometry();
    ASSERT_EQ(g.width, 500);
    ASSERT_EQ(g.height, 300);
    ASSERT_EQ(g.columns, 1);
    const std::vector<uint8_t> tile = Render(engine, 0, 0);
    const auto px = [&](int x, int y, int k) { return static_cast<int>(tile[(static_cast<size_t>(y) * 1360 + x) * 3 + k]); };
    for (auto [x, y] : {std::pair{10, 10}, std::pair{250, 150}, std::pair{490, 290}}) {
        const sample::Bgr want = sample::SampleColour(200 + 2 * x, 100 + 2 * y, 1, 0);
        EXPECT_NEAR(px(x, y, 1), want.g, 12) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{520, 10}, std::pair{10, 320}, std::pair{1359, 1023}})
        EXPECT_EQ(px(x, y, 0), 33);
}

TEST(RenderTile, FocalLayersOnlyWhereTheSourceHasThem)
{
    TempDir dir;
    sample::SampleOptions o = SmallSlide(2048, 1536);
    o.layers = 1;
    const std::string src = MakeSlide(dir, "S.TMAP", o);
    CQL_Engine engine;
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 0), KV_OK);
    KV_RV rv;
    Render(engine, 0, 0, 1, &rv);  // the corner has no layer +1
    EXPECT_EQ(rv, KV_INVALID);
    const std::vector<uint8_t> tile = Render(engine, 4, 4, 1, &rv);  // the middle has
    ASSERT_EQ(rv, KV_OK);
    const sample::Bgr want = sample::SampleColour(4 * 256 + 100, 4 * 192 + 50, 0, 1);
    EXPECT_NEAR(tile[(50 * 256 + 100) * 3], want.b, 12);
    // A layer where only level records hold the level: refused.
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 5), KV_OK);
    Render(engine, 0, 0, 1, &rv);
    EXPECT_EQ(rv, KV_INVALID);
    Render(engine, 0, 0, 0, &rv);
    EXPECT_EQ(rv, KV_OK);
}

TEST(EnhanceTile, AppliesTheGivenSettings)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(512, 384));
    ql_enhance_info_tag enhance;
    enhance.brightness = 50;
    enhance.brightnessChannel = 1;  // red only
    CQL_Engine plain, bright;
    ASSERT_EQ(plain.Prepare(src, dir.Path("a.TMAP"), nullptr, nullptr, 0), KV_OK);
    ASSERT_EQ(bright.Prepare(src, dir.Path("b.TMAP"), nullptr, &enhance, 0), KV_OK);
    const std::vector<uint8_t> a = Render(plain, 0, 0), b = Render(bright, 0, 0);
    for (size_t i = 0; i < a.size(); i += 3 * 97) {
        EXPECT_EQ(b[i], a[i]);
        EXPECT_EQ(b[i + 2], std::min(255, a[i + 2] + 50));
    }
    // Contrast with tables that invert, on all channels.
    ql_enhance_info_tag invert;
    for (int i = 0; i < 768; ++i)
        invert.contrastTables[i] = static_cast<uint8_t>(255 - i % 256);
    invert.contrast = 10;
    CQL_Engine inverted;
    ASSERT_EQ(inverted.Prepare(src, dir.Path("c.TMAP"), nullptr, &invert, 0), KV_OK);
    const std::vector<uint8_t> c = Render(inverted, 0, 0);
    for (size_t i = 0; i < a.size(); i += 101)
        EXPECT_EQ(c[i], 255 - a[i]);
}

TEST(EnhanceTile, ADefaultRecordChangesNothingAndARecordLaidOutAsBytesIsRead)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(512, 384));
    const ql_enhance_info_tag none;
    CQL_Engine plain, byDefault;
    ASSERT_EQ(plain.Prepare(src, dir.Path("a.TMAP"), nullptr, nullptr, 0), KV_OK);
    ASSERT_EQ(byDefault.Prepare(src, dir.Path("b.TMAP"), nullptr, &none, 0), KV_OK);
    const std::vector<uint8_t> a = Render(plain, 0, 0);
    EXPECT_EQ(Render(byDefault, 0, 0), a);

    // The record as a caller outside fills it: three 256-byte tables, then
    // contrast, its channel, sharpen, its parameter, brightness and its
    // channel as ints (792 bytes in all).
    std::vector<uint8_t> bytes(792, 0);
    const int32_t brightness = 50, channel = 1;  // red only
    std::memcpy(bytes.data() + 784, &brightness, sizeof brightness);
    std::memcpy(bytes.data() + 788, &channel, sizeof channel);
    ql_enhance_info_tag laidOut;
    ASSERT_EQ(sizeof laidOut, bytes.size());
    std::memcpy(&laidOut, bytes.data(), bytes.size());
    CQL_Engine bright;
    ASSERT_EQ(bright.Prepare(src, dir.Path("c.TMAP"), nullptr, &laidOut, 0), KV_OK);
    const std::vector<uint8_t> b = Render(bright, 0, 0);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); i += 3 * 97) {
        EXPECT_EQ(b[i], a[i]);
        EXPECT_EQ(b[i + 2], std::min(255, a[i + 2] + 50));
    }
}
