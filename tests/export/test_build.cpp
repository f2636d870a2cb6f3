// Builds of sample slides, checked by the independent reader and by the
// engine's own reader, and their pixels compared with the sample pattern
// at every pyramid level.

#include "ExportTestUtil.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

using namespace exporttest;

namespace {

// What our own reader (as a document opens a slide) says of a slide.
KV_RV OpenWithOurReader(const std::string& path)
{
    CQL_Interface ql;
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    KV_RV rv = ql.ReadTMAPInfo(path, &info, 0);
    if (rv != KV_OK)
        return rv;
    if ((rv = tmap::ValidateTmapGeometry(info)) != KV_OK)
        return rv;
    const TMAPHeader& h = info.header;
    TmapDataFiles files;
    if (!ql.InitializeDib(0, nullptr, nullptr, 0, h.DataFileCount(), path, files, h.OverviewOffset(),
                          h.OverviewWidth(), h.OverviewHeight(), h.BitsPerPixel(), h.CodingOption(),
                          h.RedBlueFlag() & 1))
        return KV_FILE_ERROR;
    std::vector<uint64_t> sizes;
    for (int k = 0; k < h.DataFileCount(); ++k)
        sizes.push_back(static_cast<uint64_t>(files[static_cast<size_t>(k)].Size()));
    return tmap::CheckTmapBlocks(info, sizes);
}

struct BuildCase {
    const char* name;
    int width, height;       // sample slide
    int frameWidth, frameHeight;
    KV_RECT region;
    int magnification;       // argument
    int sourceLevel, step;   // output pixel X shows level-0 x = left + X * step of this source level
    int levels;              // expected output levels
    double meanTolerance;
    int maxTolerance;
};

// Two JPEG generations (source and output) of the smooth pattern; the
// coarse levels pass through a third (the level-2 blocks read back).
const BuildCase kCases[] = {
    // 11 x 12 tiles of 256 x 192: three levels, overview of tile reductions.
    {"full", 3600, 2800, 256, 192, {200, 2504, 100, 2916}, 40, 0, 1, 3, 3.0, 32},
    {"half", 5400, 4000, 256, 192, {400, 4000, 300, 5280}, 20, 1, 2, 3, 3.0, 32},
    // 35 x 35 tiles of 64 x 48: five levels, levels 3 and 4 as level records.
    // (blocks of 16 x 12 pixels code less well than larger ones)
    {"levels", 2300, 1700, 64, 48, {20, 1660, 10, 2250}, 0, 0, 1, 5, 4.0, 48},
    // 40X to 10X reads level 2 of the tile records.
    {"quarter", 6000, 4000, 256, 192, {0, 4000, 0, 6000}, 10000, 2, 4, 2, 3.0, 32},
};

class Build : public ::testing::TestWithParam<BuildCase> {};

TEST_P(Build, ReaderAcceptsAndPixelsMatchEveryLevel)
{
    const BuildCase& c = GetParam();
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(c.width, c.height, c.frameWidth, c.frameHeight));
    const std::string out = dir.Path("out.TMAP");
    CQL_Engine engine;
    ResetProgress();
    ASSERT_EQ(engine.CreateTmapFile(src, out, &c.region, nullptr, c.magnification, &RecordProgress), KV_OK);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().percent, 100);

    const tmapcheck::Slide s = tmapcheck::Check(out);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(OpenWithOurReader(out), KV_OK);
    const CQL_Engine::Geometry& g = engine.OutputGeometry();
    EXPECT_EQ(s.levels, c.levels);
    EXPECT_EQ(s.width, g.width);
    EXPECT_EQ(s.height, g.height);
    EXPECT_EQ(s.width, (c.region.right - c.region.left) / c.step);
    EXPECT_EQ(s.blockWidth, c.frameWidth / 4);
    EXPECT_EQ(s.zoomStep, 2);
    EXPECT_EQ(s.magnification, 40 / c.step);
    EXPECT_EQ(static_cast<int>(s.tiles.size()), s.columns * s.rows);
    for (const tmapcheck::Tile& t : s.tiles) {
        EXPECT_EQ(t.x, t.column * s.frameWidth);
        EXPECT_EQ(t.y, t.row * s.frameHeight);
        EXPECT_EQ(t.entries.size(), static_cast<size_t>(CQL_Engine::EntriesFor(s.levels)));
    }
    // Level records cover every level from 3 up, across the whole image.
    for (int v = 3; v < s.levels; ++v) {
        int64_t area = 0;
        for (const tmapcheck::LevelBlock& b : s.levelBlocks)
            if (b.level == v && b.x < s.width && b.y < s.height)
                area += int64_t{std::min(s.blockWidth << v, s.width - b.x)} *
                        std::min(s.blockHeight << v, s.height - b.y);
        EXPECT_EQ(area, int64_t{s.width} * s.height) << "level " << v;
    }

    const Ideal ideal = MakeIdeal(s.width, s.height, c.region.left, c.region.top, c.step, c.sourceLevel, 0, s.levels);
    const std::vector<Error> errors = CompareSlide(s, ideal);
    for (int v = 0; v < s.levels; ++v) {
        EXPECT_GT(errors[v].compared, 0) << "level " << v;
        EXPECT_LE(errors[v].mean, c.meanTolerance) << "level " << v;
        EXPECT_LE(errors[v].max, c.maxTolerance) << "level " << v;
    }
    // The overview shows the whole output at 1/D, every pixel in its place.
    const std::vector<uint8_t> ov =
        s.Decode(static_cast<int>(s.files.size()) - 1, static_cast<uint32_t>(s.overviewOffset),
                 static_cast<uint32_t>(s.files.back().size() - s.overviewOffset), s.overviewWidth, s.overviewHeight);
    ASSERT_FALSE(ov.empty());
    const int d = engine.OutputGeometry().divisor;
    const auto cellMean = [&](int x, int y) {
        double want = 0;
        for (int yy = 0; yy < d; ++yy)
            for (int xx = 0; xx < d; ++xx)
                want += ideal.At(0, x * d + xx, y * d + yy, 1);
        return want / (d * d);
    };
    double sum = 0;
    int n = 0;
    for (int y = 1; y + 2 < s.overviewHeight && (y + 2) * d <= s.height; y += 3)
        for (int x = 1; x + 2 < s.overviewWidth && (x + 2) * d <= s.width; x += 3) {
            sum += std::abs(ov[(static_cast<size_t>(y) * s.overviewWidth + x) * 3 + 1] - cellMean(x, y));
            ++n;
        }
    ASSERT_GT(n, 10);
    EXPECT_LE(sum / n, c.meanTolerance);
}

INSTANTIATE_TEST_SUITE_P(Export, Build, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

}  // namespace
