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
std::vector<TileId> TileOrder(int width, int height, const CRect& region)
{
    std::vector<TileId> order;
    const std::vector<PyramidLevel> levels = PyramidLevels(width, height, region);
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

// What a full-size tile must show: tile pixel (i, j) stands for level-0
// point (x0 + i' x d, y0 + j' x d), i' and j' being i and j mirrored as
// the document shows the slide; points left of right and above bottom show
// the sample pattern at sourceLevel, points beyond show the filler.
// Pixels within a JPEG block of the border are not compared.
struct TileWant {
    int x0 = 0, y0 = 0, d = 1, sourceLevel = 0;
    int right = 0, bottom = 0;
    uint8_t filler = 255;
    bool mirrorRows = false, mirrorColumns = false;
};

void ExpectTileShows(const Picture& tile, const TileWant& w)
{
    ASSERT_EQ(tile.width, 256);
    ASSERT_EQ(tile.height, 256);
    int64_t imageSum = 0, fillerSum = 0, imageCount = 0, fillerCount = 0;
    int imageMax = 0, fillerMax = 0;
    const int margin = 16;
    // Last tile pixel inside, first one beyond (before mirroring).
    const int insideX = (w.right - w.x0) / w.d, insideY = (w.bottom - w.y0) / w.d;
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i) {
            const int pi = w.mirrorColumns ? 255 - i : i, pj = w.mirrorRows ? 255 - j : j;
            const bool inside = pi + margin < insideX && pj + margin < insideY;
            const bool beyond = pi >= insideX + margin || pj >= insideY + margin;
            if (!inside && !beyond)
                continue;
            const uint8_t* p = tile.At(i, j);
            if (inside) {
                const sample::Bgr c = sample::SampleColour(w.x0 + pi * w.d, w.y0 + pj * w.d, w.sourceLevel, 0);
                for (int k : {std::abs(p[0] - c.b), std::abs(p[1] - c.g), std::abs(p[2] - c.r)}) {
                    imageSum += k;
                    imageMax = std::max(imageMax, k);
                }
                ++imageCount;
            } else {
                for (int k = 0; k < 3; ++k) {
                    const int diff = std::abs(p[k] - w.filler);
                    fillerSum += diff;
                    fillerMax = std::max(fillerMax, diff);
                }
                ++fillerCount;
            }
        }
    if (imageCount > 0) {
        EXPECT_LE(static_cast<double>(imageSum) / (3.0 * imageCount), 5.0);
        EXPECT_LE(imageMax, 48);
    }
    if (fillerCount > 0) {
        EXPECT_LE(static_cast<double>(fillerSum) / (3.0 * fillerCount), 1.0);
        EXPECT_LE(fillerMax, 8);
    }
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

    // 3000 x 2000 at 40X: the region is (0, 0, 2999, 1999); levels of one
    // tile (188 x 125), 2 x 1, 3 x 2, 6 x 4 and 12 x 8 tiles.
    const CRect region(0, 0, 2999, 1999);
    EXPECT_EQ(ConvertRegionOf(*doc), region);
    const std::vector<TileId> order = TileOrder(3000, 2000, region);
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

    // Every tile is 256 x 256 but the one of level 0, the edge tiles too.
    for (const TileId& t : order) {
        const Picture p = DecodeJpeg(TilePath(out.Root(), 0, t));
        EXPECT_EQ(p.width, t.level == 0 ? 188 : 256) << t.Name();
        EXPECT_EQ(p.height, t.level == 0 ? 125 : 256) << t.Name();
    }

    ASSERT_EQ(sink.statuses.size(), 5u);
    EXPECT_EQ(sink.statuses[0], "(0/4)");
    EXPECT_EQ(sink.statuses[4], "(4/4)");
    EXPECT_EQ(sink.progress.back(), 100);
}

TEST(TilePyramid, TilesShowTheSlideAtTheirLevelAndFillerBeyond)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    ASSERT_TRUE(BuildTilePyramid(*doc, PyramidJob(*doc, out.Root()), sink).Succeeded());

    // Levels 1 to 4 come from the slide's blocks: level 4 (full
    // resolution) from level 0, level 3 (half) from level 1, ... The edge
    // tiles show the background grey beyond column 2999 and row 1999.
    const CRect region(0, 0, 2999, 1999);
    const std::vector<PyramidLevel> levels = PyramidLevels(3000, 2000, region);
    for (int l = 1; l <= 4; ++l) {
        const int d = 1 << (4 - l);
        const int lastColumn = levels[l].columns - 1, lastRow = levels[l].rows - 1;
        for (const TileId t : {TileId{l, 0, 0}, TileId{l, lastColumn, 0}, TileId{l, lastColumn, lastRow},
                               TileId{l, lastColumn / 2, lastRow}}) {
            SCOPED_TRACE(t.Name());
            const Picture tile = DecodeJpeg(TilePath(out.Root(), 0, t));
            TileWant w;
            w.x0 = 256 * d * t.column;
            w.y0 = 256 * d * t.row;
            w.d = d;
            w.sourceLevel = 4 - l;
            w.right = region.right;
            w.bottom = region.bottom;
            w.filler = doc->m_byBackground;
            ExpectTileShows(tile, w);
        }
    }
    // The edge tile at full resolution: 183 columns of the slide (2816 to
    // 2998), then filler; the last column of the slide is not in the region.
    const Picture edge = DecodeJpeg(TilePath(out.Root(), 0, {4, 11, 7}));
    ASSERT_EQ(edge.width, 256);
    CDib rendered(183, 200, 24);
    ASSERT_TRUE(doc->RenderRegionSync(rendered, 2816, 1792, 2999, 1992, 0));
    EXPECT_TRUE(Close(CompareWith(edge, 175, 200, [&](int i, int j) { return DibPixel(rendered, i, j); })));

    // Level 0 is no finer than the overview (188 x 125 for 3000 x 2000):
    // it is copied from it, picture row i from overview row
    // trunc(i / s x Ho / H + 0.5), s being the overview's scale.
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

TEST(TilePyramid, OverviewScaleOfTheViewChoosesTheLevelsFromTheOverview)
{
    // With a navigation overview of 1/16 of the slide's scale (16 level-0
    // pixels per overview pixel), levels 0 (1/16) come from the overview
    // and level 1 (1/8) from the blocks; with 1/4, levels 0 to 2 come from
    // the overview, whose pixels the tiles of level 2 then repeat.
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir fine, coarse;
    RecordingSink sink;
    ConvertFileJob job = PyramidJob(*doc, fine.Root());
    job.overviewScale = 16.0;
    ASSERT_TRUE(BuildTilePyramid(*doc, job, sink).Succeeded());
    job.folder = coarse.Root();
    job.overviewScale = 4.0;
    ASSERT_TRUE(BuildTilePyramid(*doc, job, sink).Succeeded());

    // Level 2 (scale 1/4) tile 0-0 from the blocks shows level 2 of the
    // slide; from the overview (188 x 125 for 3000 x 2000, so one overview
    // pixel per 16 level-0 pixels) a picture of 256 / (1/4) x 188 / 3000 =
    // 64 columns by 256 x (1/4) / (1/4) = 256 rows, resampled: every
    // overview column covers four tile columns.
    TileWant w;
    w.d = 4;
    w.sourceLevel = 2;
    w.right = 2999;
    w.bottom = 1999;
    w.filler = doc->m_byBackground;
    ExpectTileShows(DecodeJpeg(TilePath(fine.Root(), 0, {2, 0, 0})), w);
    const Picture fromOverview = DecodeJpeg(TilePath(coarse.Root(), 0, {2, 0, 0}));
    ASSERT_EQ(fromOverview.width, 256);
    const CDib& overview = *doc->m_pOverviewDib;
    const double s = 1.0 / 4.0;
    EXPECT_TRUE(Close(CompareWith(fromOverview, 256, 240, [&](int i, int j) {
        const int row = static_cast<int>((j / s) * overview.GetHeight() / 2000.0 + 0.5);
        return DibPixel(overview, i / 4, row);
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
    const std::vector<TileId> order = TileOrder(4200, 3000, CRect(0, 0, 4199, 2999));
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

    // Full resolution, 12 x 8 cells: a flipped tile named (c, r) is cell
    // (c, 7 - r) mirrored top to bottom, filler and all; a turned one is
    // cell (11 - c, 7 - r) turned by 180 degrees.
    for (const TileId t : {TileId{4, 0, 0}, TileId{4, 5, 3}, TileId{4, 11, 7}, TileId{4, 11, 0}}) {
        SCOPED_TRACE(t.Name());
        TileWant w;
        w.right = 2999;
        w.bottom = 1999;
        w.filler = doc->m_byBackground;
        w.x0 = 256 * t.column;
        w.y0 = 256 * (7 - t.row);
        w.mirrorRows = true;
        ExpectTileShows(DecodeJpeg(TilePath(flipped.Root(), 0, t)), w);
        w.x0 = 256 * (11 - t.column);
        w.mirrorColumns = true;
        ExpectTileShows(DecodeJpeg(TilePath(turned.Root(), 0, t)), w);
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
    // 600 x 400 at magnification 1: the region is (0, 0, 599, 399); levels
    // of one tile (150 x 100), 2 x 1 and 3 x 2 tiles. The picture is its
    // own overview at its own scale, so every level is copied from it, the
    // part past its last row and column white.
    EXPECT_EQ(FilesIn(out.Path("Default/TileGroup0")).size(), 1u + 2 + 6);
    const Picture tile = DecodeJpeg(out.Path("Default/TileGroup0/2-1-1.jpg"));
    ASSERT_EQ(tile.width, 256);
    ASSERT_EQ(tile.height, 256);
    EXPECT_TRUE(Close(CompareWith(tile, 256, 136, [&](int i, int j) { return DibPixel(picture, 256 + i, 256 + j); })));
    const sample::Bgr white{255, 255, 255};
    EXPECT_TRUE(Close(CompareWith(Picture{256, 104, {tile.pixels.begin() + 152 * 256 * 3, tile.pixels.end()}}, 256,
                                  104, [&](int, int) { return white; })));
    const Picture half = DecodeJpeg(out.Path("Default/TileGroup0/1-1-0.jpg"));
    ASSERT_EQ(half.width, 256);
    ASSERT_EQ(half.height, 256);
    EXPECT_TRUE(Close(CompareWith(half, 40, 196, [&](int i, int j) { return DibPixel(picture, 512 + 2 * i, 2 * j); })));
    EXPECT_TRUE(Close(CompareWith(Picture{256, 48, {half.pixels.begin() + 208 * 256 * 3, half.pixels.end()}}, 256, 48,
                                  [&](int, int) { return white; })));
}

}  // namespace
