// Convert File: the tile pyramid's files, groups, descriptor and pixels.

#include "TileExportTestUtil.h"

using namespace tiletest;

namespace {


struct TileId {
    int level, column, row;
    std::string Name() const
    {
        return std::to_string(level) + "-" + std::to_string(column) + "-" + std::to_string(row) + ".jpg";
    }
};

// Every tile of a slide's pyramid in the order written.
std::vector<TileId> TileOrder(int width, int height)
{
    std::vector<TileId> order;
    const std::vector<PyramidLevel> levels = PyramidLevels(width, height);
    for (int l = 0; l < static_cast<int>(levels.size()); ++l)
        for (int r = 0; r < levels[l].rows; ++r)
            for (int c = 0; c < levels[l].columns; ++c)
                order.push_back({l, c, r});
    return order;
}

std::string TilePath(const std::string& root, int group, const TileId& t)
{
    return root + "/Default/TileGroup" + std::to_string(group) + "/" + t.Name();
}

TEST(TilePyramid, WritesEveryLevelAndTheDescriptor)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    const TileExportResult result = BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink);
    ExpectIdle();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.tilesWritten, 129);
    EXPECT_TRUE(sink.messages.empty());

    // 3000 x 2000: levels of 188 x 125 (one tile), 375 x 250, 750 x 500,
    // 1500 x 1000 and 3000 x 2000.
    const std::vector<TileId> order = TileOrder(3000, 2000);
    ASSERT_EQ(order.size(), 129u);
    std::set<std::string> want;
    for (const TileId& t : order)
        want.insert(t.Name());
    EXPECT_EQ(FilesIn(out.Path("Default/TileGroup0")), want);
    EXPECT_EQ(FilesIn(out.Path("Default")), (std::set<std::string>{"ImageProperties.xml"}));
    EXPECT_FALSE(fs::exists(out.Path("Default/TileGroup1")));
    EXPECT_EQ(ReadAll(out.Path("Default/ImageProperties.xml")),
              "<IMAGE_PROPERTIES WIDTH=\"3000\" HEIGHT=\"2000\" NUMTILES=\"129\" NUMIMAGES=\"1\" VERSION=\"1.8\" "
              "TILESIZE=\"256\" />");

    // Every tile is 256 x 256 but the last column and row of a level,
    // which are as large as what remains.
    const std::vector<PyramidLevel> levels = PyramidLevels(3000, 2000);
    EXPECT_EQ(levels[0].width, 188);
    EXPECT_EQ(levels[0].height, 125);
    for (const TileId& t : order) {
        const Picture p = DecodeJpeg(TilePath(out.Root(), 0, t));
        EXPECT_EQ(p.width, std::min(256, levels[t.level].width - 256 * t.column)) << t.Name();
        EXPECT_EQ(p.height, std::min(256, levels[t.level].height - 256 * t.row)) << t.Name();
    }
    EXPECT_EQ(DecodeJpeg(TilePath(out.Root(), 0, {4, 11, 7})).width, 184);
    EXPECT_EQ(DecodeJpeg(TilePath(out.Root(), 0, {4, 11, 7})).height, 208);

    ASSERT_EQ(sink.statuses.size(), 5u);
    EXPECT_EQ(sink.statuses[0], "(0/4)");
    EXPECT_EQ(sink.statuses[4], "(4/4)");
    EXPECT_EQ(sink.progress.back(), 100);
}

TEST(TilePyramid, TilesShowTheSlideAtTheirLevel)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink).Succeeded());

    // Levels 1 to 4 come from the slide's blocks: level 4 (full
    // resolution) from level 0, level 3 (half) from level 1, ...
    const std::vector<PyramidLevel> levels = PyramidLevels(3000, 2000);
    for (int l = 1; l <= 4; ++l) {
        const int d = 1 << (4 - l);
        const int lastColumn = levels[l].columns - 1, lastRow = levels[l].rows - 1;
        for (const TileId t : {TileId{l, 0, 0}, TileId{l, lastColumn, 0}, TileId{l, lastColumn, lastRow},
                               TileId{l, lastColumn / 2, lastRow}}) {
            SCOPED_TRACE(t.Name());
            const Picture tile = DecodeJpeg(TilePath(out.Root(), 0, t));
            const int x0 = 256 * d * t.column, y0 = 256 * d * t.row;
            EXPECT_TRUE(Close(CompareWith(tile, tile.width, tile.height, [&](int i, int j) {
                return sample::SampleColour(x0 + i * d, y0 + j * d, 4 - l, 0);
            })));
            CDib rendered(tile.width, tile.height, 24);
            ASSERT_TRUE(doc->RenderRegionSync(rendered, x0, y0, std::min(3000, x0 + tile.width * d),
                                              std::min(2000, y0 + tile.height * d), 4 - l));
            EXPECT_TRUE(Close(CompareWith(tile, tile.width, tile.height,
                                          [&](int i, int j) { return DibPixel(rendered, i, j); })));
        }
    }

    // Level 0 is no finer than the overview (188 x 125 for 3000 x 2000):
    // it is copied from it, row i from the overview row nearest to it.
    const CDib& overview = *doc->m_pOverviewDib;
    ASSERT_EQ(overview.GetWidth(), 188);
    const double s = 188.0 / 3000.0;
    const Picture top = DecodeJpeg(TilePath(out.Root(), 0, {0, 0, 0}));
    ASSERT_EQ(top.width, 188);
    const int rows = static_cast<int>(125 * s * 16);
    EXPECT_TRUE(Close(CompareWith(top, 188, 125, [&](int i, int j) {
        const int q = j * rows / 125;
        const int row = static_cast<int>(q / s * overview.GetHeight() / 2000.0 + 0.5);
        return DibPixel(overview, i, std::min(row, overview.GetHeight() - 1));
    })));
}

TEST(TilePyramid, GroupsHold256TilesInTheOrderWritten)
{
    // 4200 x 3000: 1 + 2 + 6 + 15 + 54 + 204 = 282 tiles, two groups.
    OpenDoc doc(SampleSlide("TWOGROUPS", 4200, 3000, 4));
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    const TileExportResult result = BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink);
    ASSERT_TRUE(result.Succeeded());
    const std::vector<TileId> order = TileOrder(4200, 3000);
    ASSERT_EQ(order.size(), 282u);
    EXPECT_EQ(result.tilesWritten, 282);
    EXPECT_EQ(FilesIn(out.Path("Default/TileGroup0")).size(), 256u);
    EXPECT_EQ(FilesIn(out.Path("Default/TileGroup1")).size(), 26u);
    for (size_t k = 0; k < order.size(); ++k)
        ASSERT_TRUE(fs::exists(TilePath(out.Root(), static_cast<int>(k / 256), order[k]))) << k;
    // The 257th tile opens group 1.
    EXPECT_EQ(order[256].level, 5);
    EXPECT_TRUE(fs::exists(TilePath(out.Root(), 1, order[256])));
    EXPECT_FALSE(fs::exists(TilePath(out.Root(), 0, order[256])));
    EXPECT_NE(ReadAll(out.Path("Default/ImageProperties.xml")).find("NUMTILES=\"282\""), std::string::npos);
}

TEST(TilePyramid, SmallSlideIsOneTile)
{
    OpenDoc doc(SampleSlide("TINY", 250, 200, 1));
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink).Succeeded());
    EXPECT_EQ(FilesIn(out.Path("Default/TileGroup0")), (std::set<std::string>{"0-0-0.jpg"}));
    const Picture p = DecodeJpeg(out.Path("Default/TileGroup0/0-0-0.jpg"));
    EXPECT_EQ(p.width, 250);
    EXPECT_EQ(p.height, 200);
    EXPECT_NE(ReadAll(out.Path("Default/ImageProperties.xml")).find("NUMTILES=\"1\""), std::string::npos);
}

TEST(TilePyramid, AppliesTheImageSettingsToEveryTile)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir plain, bright, inverted, sharp;
    RecordingSink sink;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, plain.Root()), sink).Succeeded());

    doc->m_bBrightness = true;
    doc->m_nBrightnessValue = 60;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, bright.Root()), sink).Succeeded());
    doc->m_bBrightness = false;

    // Contrast applies the view's tables as they are: red inverted.
    ContrastTables tables;
    for (int i = 0; i < 256; ++i)
        tables.bytes[512 + i] = static_cast<uint8_t>(255 - i);
    doc->m_bContrast = true;
    doc->m_nContrastValue = 30;
    ASSERT_TRUE(BuildTilePyramid(*doc, [&] {
        ConvertFileJob job = ConvertFileJobFor(*doc, tables.data());
        job.folder = inverted.Root();
        return job;
    }(), sink).Succeeded());
    doc->m_bContrast = false;

    doc->m_bSharpness = true;
    doc->m_nSharpnessValue = 200;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, sharp.Root()), sink).Succeeded());
    doc->m_bSharpness = false;

    for (const TileId t : {TileId{4, 2, 3}, TileId{2, 1, 1}, TileId{0, 0, 0}}) {
        SCOPED_TRACE(t.Name());
        const Picture base = DecodeJpeg(TilePath(plain.Root(), 0, t));
        const auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
        EXPECT_TRUE(Close(CompareWith(DecodeJpeg(TilePath(bright.Root(), 0, t)), base.width, base.height,
                                      [&](int i, int j) {
                                          const uint8_t* p = base.At(i, j);
                                          return sample::Bgr{clamp(p[0] + 60), clamp(p[1] + 60), clamp(p[2] + 60)};
                                      })));
        EXPECT_TRUE(Close(CompareWith(DecodeJpeg(TilePath(inverted.Root(), 0, t)), base.width, base.height,
                                      [&](int i, int j) {
                                          const uint8_t* p = base.At(i, j);
                                          return sample::Bgr{p[0], p[1], static_cast<uint8_t>(255 - p[2])};
                                      })));
        EXPECT_NE(ReadAll(TilePath(sharp.Root(), 0, t)), ReadAll(TilePath(plain.Root(), 0, t)));
    }
}

TEST(TilePyramid, FlipAndUpsideDownTurnTheLevels)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir flipped, turned;
    RecordingSink sink;
    doc->m_bFlip = true;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, flipped.Root()), sink).Succeeded());
    doc->m_bFlip = false;
    doc->m_bUpsideDown = true;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, turned.Root()), sink).Succeeded());
    doc->m_bUpsideDown = false;

    // Full resolution, 3000 x 2000: the written level is the slide mirrored,
    // cut into tiles from its own top left, so the last row and column stay
    // the short ones.
    for (const TileId t : {TileId{4, 0, 0}, TileId{4, 5, 3}, TileId{4, 11, 7}}) {
        SCOPED_TRACE(t.Name());
        const Picture f = DecodeJpeg(TilePath(flipped.Root(), 0, t));
        const Picture u = DecodeJpeg(TilePath(turned.Root(), 0, t));
        const int w = std::min(256, 3000 - 256 * t.column), h = std::min(256, 2000 - 256 * t.row);
        ASSERT_EQ(f.width, w);
        ASSERT_EQ(f.height, h);
        ASSERT_EQ(u.width, w);
        ASSERT_EQ(u.height, h);
        EXPECT_TRUE(Close(CompareWith(f, w, h, [&](int i, int j) {
            return sample::SampleColour(256 * t.column + i, 1999 - (256 * t.row + j), 0, 0);
        })));
        EXPECT_TRUE(Close(CompareWith(u, w, h, [&](int i, int j) {
            return sample::SampleColour(2999 - (256 * t.column + i), 1999 - (256 * t.row + j), 0, 0);
        })));
    }
}

TEST(TilePyramid, PlainPictureComesFromItsPixels)
{
    TempDir dir, out;
    const int w = 600, h = 400;
    CDib picture(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const sample::Bgr c = sample::SampleColour(x * 8, y * 8, 0, 0);
            uint8_t* p = picture.GetRow(y) + x * 3;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    CImageLoader saver;
    ASSERT_TRUE(saver.SaveImg(dir.Path("P.BMP"), picture));
    OpenDoc doc(dir.Path("P.BMP"));
    ASSERT_TRUE(doc.opened);
    RecordingSink sink;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink).Succeeded());
    // 600 x 400: levels 150 x 100, 300 x 200, 600 x 400 (3 x 2 tiles).
    EXPECT_EQ(FilesIn(out.Path("Default/TileGroup0")).size(), 1u + 2 + 6);
    const Picture tile = DecodeJpeg(out.Path("Default/TileGroup0/2-1-1.jpg"));
    ASSERT_EQ(tile.width, 256);
    ASSERT_EQ(tile.height, 144);
    EXPECT_TRUE(Close(CompareWith(tile, 256, 144, [&](int i, int j) { return DibPixel(picture, 256 + i, 256 + j); })));
    const Picture half = DecodeJpeg(out.Path("Default/TileGroup0/1-1-0.jpg"));
    ASSERT_EQ(half.width, 44);
    EXPECT_TRUE(Close(CompareWith(half, 44, 200, [&](int i, int j) { return DibPixel(picture, 512 + 2 * i, 2 * j); })));
}

}  // namespace
