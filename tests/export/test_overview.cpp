// The overview of a built slide against the slide's own coarsest level:
// one overview pixel stands for D x D output pixels, so for k x k pixels
// of level L - 1 (k = D / 2^(L-1)). Compared row by row and column by
// column, so that a single misplaced or filled-in line shows.

#include "ExportTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace exporttest;

namespace {

struct OverviewCase {
    const char* name;
    int columns, rows;               // frames of the sample slide, all built
    int frameWidth, frameHeight;
    int levels, divisor;             // of the output
};

const OverviewCase kOverviewCases[] = {
    // Tile reductions: cells of 2 and of 3 level pixels.
    {"tiles_cells_of_2", 5, 5, 256, 192, 2, 4},
    {"tiles_cells_of_3", 6, 6, 256, 192, 2, 6},
    {"three_levels_cells_of_3", 12, 12, 256, 192, 3, 12},
    // The level phase: regions of the coarse levels.
    {"level_phase_cells_of_2", 17, 17, 256, 192, 4, 16},
    {"level_phase_cells_of_3", 25, 25, 128, 96, 4, 24},
};

// The picture of level v of a built slide, from its blocks.
std::vector<uint8_t> LevelPicture(const tmapcheck::Slide& s, int v, int& lw, int& lh)
{
    const int f = 1 << v;
    lw = (s.width + f - 1) / f;
    lh = (s.height + f - 1) / f;
    std::vector<uint8_t> pic(static_cast<size_t>(lw) * lh * 3, 0);
    const auto place = [&](const std::vector<uint8_t>& block, int bx, int by) {
        for (int j = 0; j < s.blockHeight && by + j < lh; ++j)
            for (int i = 0; i < s.blockWidth && bx + i < lw; ++i)
                for (int k = 0; k < 3; ++k)
                    pic[(static_cast<size_t>(by + j) * lw + bx + i) * 3 + k] =
                        block[(static_cast<size_t>(j) * s.blockWidth + i) * 3 + k];
    };
    for (const tmapcheck::Tile& t : s.tiles)
        for (const tmapcheck::Entry& e : t.entries)
            if (t.layer == 0 && e.level == v)
                place(s.Decode(t.dataFile, e.offset, e.size, s.blockWidth, s.blockHeight),
                      t.x / f + e.subColumn * s.blockWidth, t.y / f + e.subRow * s.blockHeight);
    for (const tmapcheck::LevelBlock& b : s.levelBlocks)
        if (b.level == v)
            place(s.Decode(b.dataFile, b.offset, b.size, s.blockWidth, s.blockHeight), b.x >> v, b.y >> v);
    return pic;
}

class Overview : public ::testing::TestWithParam<OverviewCase> {};

TEST_P(Overview, ShowsTheCoarsestLevelOnEveryRowAndColumn)
{
    const OverviewCase& c = GetParam();
    TempDir dir;
    const std::string src = MakeSlide(
        dir, "S.TMAP", SmallSlide(c.columns * c.frameWidth, c.rows * c.frameHeight, c.frameWidth, c.frameHeight));
    const std::string out = dir.Path("out.TMAP");
    CQL_Engine engine;
    engine.SetImgQuality(92);
    ASSERT_EQ(engine.CreateTmapFile(src, out, nullptr, nullptr, 0, nullptr), KV_OK);
    const tmapcheck::Slide s = tmapcheck::Check(out);
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.levels, c.levels);
    const int d = engine.OutputGeometry().divisor;
    ASSERT_EQ(d, c.divisor);

    const int v = s.levels - 1;
    const int k = d >> v;
    int lw = 0, lh = 0;
    const std::vector<uint8_t> level = LevelPicture(s, v, lw, lh);
    const std::vector<uint8_t> ov =
        s.Decode(static_cast<int>(s.files.size()) - 1, static_cast<uint32_t>(s.overviewOffset),
                 static_cast<uint32_t>(s.files.back().size() - s.overviewOffset), s.overviewWidth, s.overviewHeight);
    ASSERT_FALSE(ov.empty());

    // Overview pixels whose D x D output pixels lie inside the image.
    const int ow = std::min(s.overviewWidth, s.width / d), oh = std::min(s.overviewHeight, s.height / d);
    ASSERT_GT(ow, 20);
    ASSERT_GT(oh, 20);
    // Luminance: the overview and the levels are JPEG blocks, whose colour
    // is coded at half resolution and blurs across strong edges.
    const auto luma = [](const uint8_t* bgr) { return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2]; };
    std::vector<double> rows(static_cast<size_t>(oh), 0.0), columns(static_cast<size_t>(ow), 0.0);
    for (int oy = 0; oy < oh; ++oy)
        for (int ox = 0; ox < ow; ++ox) {
            double want = 0;
            for (int j = 0; j < k; ++j)
                for (int i = 0; i < k; ++i)
                    want += luma(&level[(static_cast<size_t>(oy * k + j) * lw + ox * k + i) * 3]);
            want /= k * k;
            const double diff = std::abs(luma(&ov[(static_cast<size_t>(oy) * s.overviewWidth + ox) * 3]) - want);
            rows[static_cast<size_t>(oy)] += diff / ow;
            columns[static_cast<size_t>(ox)] += diff / oh;
        }
    constexpr double kTolerance = 2.0;  // two JPEG generations at quality 92
    for (int oy = 0; oy < oh; ++oy)
        EXPECT_LE(rows[static_cast<size_t>(oy)], kTolerance) << "overview row " << oy << " of " << oh;
    for (int ox = 0; ox < ow; ++ox)
        EXPECT_LE(columns[static_cast<size_t>(ox)], kTolerance) << "overview column " << ox << " of " << ow;
}

INSTANTIATE_TEST_SUITE_P(Export, Overview, ::testing::ValuesIn(kOverviewCases),
                         [](const ::testing::TestParamInfo<OverviewCase>& info) { return std::string(info.param.name); });

}  // namespace
