// Sample slides: the pattern, and every block of a written slide read back
// through the engine and compared with it.

#include "SampleCheck.h"
#include "TmapTestFiles.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace samplecheck;
using testfiles::TempDir;

TEST(SamplePattern, BlockFillEqualsPointColour)
{
    const struct {
        int x0, y0, factor, level, layer;
    } cases[] = {{0, 0, 1, 0, 0}, {12345, 678, 2, 1, -1}, {40000, 90000, 64, 6, 2}, {7, 9, 512, sample::kOverviewLevel, 0}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> block = Expected(17, 5, c.x0, c.y0, c.factor, c.level, c.layer);
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 17; ++i) {
                const sample::Bgr want = sample::SampleColour(c.x0 + i * c.factor, c.y0 + j * c.factor, c.level, c.layer);
                const uint8_t* p = &block[static_cast<size_t>(j * 17 + i) * 3];
                ASSERT_EQ((sample::Bgr{p[0], p[1], p[2]}), want) << i << "," << j;
            }
    }
}

TEST(SamplePattern, PlacesLevelsAndLayersDiffer)
{
    // What a wrong block, level or layer would show is far from the right one.
    const std::vector<uint8_t> block = Expected(80, 60, 800, 600, 1, 0, 0);
    EXPECT_GT(Compare(block, Expected(80, 60, 880, 600, 1, 0, 0)).mean, 8.0);   // the next block
    EXPECT_GT(Compare(block, Expected(80, 60, 800, 660, 1, 0, 0)).mean, 8.0);   // the one below
    EXPECT_GT(Compare(block, Expected(80, 60, 800, 600, 1, 1, 0)).mean, 8.0);   // another level's tint
    EXPECT_GT(Compare(block, Expected(80, 60, 800, 600, 1, 0, 1)).mean, 8.0);   // another layer
    EXPECT_GT(Compare(block, Expected(80, 60, 800, 600, 2, 0, 0)).mean, 8.0);   // wrong scale
}

// The cells: the block filler gives SampleCellColour pixel by pixel, with
// the block's factor as the footprint.
TEST(SampleCells, BlockFillEqualsPointColour)
{
    const struct {
        int x0, y0, factor, level, layer;
    } cases[] = {{0, 0, 1, 0, 0},          {375, 760, 1, 0, 0},   {12345, 678, 2, 1, -1},
                 {1000, 3000, 4, 2, 0},    {40000, 90000, 64, 6, 2}, {7, 9, 512, sample::kOverviewLevel, 0}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> block = Expected(41, 23, c.x0, c.y0, c.factor, c.level, c.layer, true);
        for (int j = 0; j < 23; ++j)
            for (int i = 0; i < 41; ++i) {
                const sample::Bgr want =
                    sample::SampleCellColour(c.x0 + i * c.factor, c.y0 + j * c.factor, c.factor, c.level, c.layer);
                const uint8_t* p = &block[static_cast<size_t>(j * 41 + i) * 3];
                ASSERT_EQ((sample::Bgr{p[0], p[1], p[2]}), want) << c.x0 << "," << c.y0 << " at " << i << "," << j;
            }
    }
}

namespace {

// Where a picture is nearly black: the print.
std::vector<int> Inked(const std::vector<uint8_t>& px)
{
    std::vector<int> at;
    for (size_t i = 0; i < px.size() / 3; ++i)
        if (px[i * 3] < 60 && px[i * 3 + 1] < 60 && px[i * 3 + 2] < 60)
            at.push_back(static_cast<int>(i));
    return at;
}

}  // namespace

TEST(SampleCells, SharpAtFullResolutionBlurredAtCoarserLevels)
{
    const auto step = [](int x0, int x1, int y, int f, int level) {
        const sample::Bgr a = sample::SampleCellColour(x0, y, f, level, 0);
        const sample::Bgr b = sample::SampleCellColour(x1, y, f, level, 0);
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    };
    // A wall of the cell row at y = 960..1055 starts at x = 1056 and is 3
    // pixels thick: at full resolution both its edges are sharp steps.
    const int sharp = step(1055, 1056, 1010, 1, 0);
    EXPECT_GE(sharp, 40);
    EXPECT_GE(step(1058, 1059, 1010, 1, 0), 40);
    EXPECT_LT(step(1056, 1057, 1010, 1, 0), 10);
    // At level 3 a pixel covers 8 x 8 level-0 pixels: the wall darkens the
    // one it lies in by its share only.
    const int coarse = step(1048, 1056, 1000, 8, 3);
    EXPECT_GT(coarse, 5);
    EXPECT_LT(coarse, sharp * 2 / 3) << sharp;
    // Levels keep their tints apart, with the cells as without.
    EXPECT_GT(Compare(Expected(80, 60, 800, 600, 1, 0, 0, true), Expected(80, 60, 800, 600, 1, 1, 0, true)).mean, 8.0);
    // Away from walls, nuclei and print the colour is the smooth pattern's.
    EXPECT_EQ(sample::SampleCellColour(20, 85, 1, 0, 0), sample::SampleColour(20, 85, 0, 0));
    EXPECT_NE(sample::SampleCellColour(1, 85, 1, 0, 0), sample::SampleColour(1, 85, 0, 0));  // a wall
}

TEST(SampleCells, EveryFourthCellPrintsItsCoordinates)
{
    // The print of the cells at (384, 768) and (768, 768): "384" or "768"
    // over "768". The second lines are the same, the first ones are not.
    const auto label = [](int x, int y, int line) {
        return Inked(Expected(70, 18, x + 5, y + 5 + line * 21, 1, 0, 0, true));
    };
    EXPECT_FALSE(label(384, 768, 0).empty());
    EXPECT_EQ(label(384, 768, 1), label(768, 768, 1));
    EXPECT_NE(label(384, 768, 0), label(768, 768, 0));
    // Cells between the labelled ones print nothing.
    EXPECT_TRUE(label(480, 768, 0).empty());
    EXPECT_TRUE(label(384, 864, 0).empty());
    // Level 1 still shows the print, level 3 no longer.
    EXPECT_FALSE(Inked(Expected(35, 9, 389, 773, 2, 1, 0, true)).empty());
    EXPECT_TRUE(Inked(Expected(9, 3, 389, 773, 8, 3, 0, true)).empty());
}

namespace {

struct Slide {
    TempDir dir;
    std::string path = dir.Path("SAMPLE.TMAP");
    TMAPInfo info;
    TmapDataFiles files;
    sample::SampleResult made;

    KV_RV Make(const sample::SampleOptions& o) { return sample::MakeSampleSlide(path, o, &made); }
    void Open()
    {
        CQL_Interface ql;
        ASSERT_EQ(ql.ReadTMAPInfo(path, &info, 0), KV_OK);
        ASSERT_EQ(tmap::ValidateTmapGeometry(info), KV_OK);
        for (int k = 0; k < info.header.DataFileCount(); ++k)
            ASSERT_TRUE(files[static_cast<size_t>(k)].OpenRead(tmap::DataFileName(path, k)));
    }
    ~Slide() { FreeTMAPInfo(info); }
};

// Decodes every block the index lists and compares it with the pattern
// (with the cells when the slide has them; their sharp edges code with a
// larger error at the edges than the smooth pattern).
void CheckEveryBlock(Slide& s, int expectedEntries, bool cells = false)
{
    const auto close = [cells](const Error& e) { return cells ? e.mean <= 8.0 && e.max <= 120 : Close(e); };
    const TMAPHeader& h = s.info.header;
    const int bw = h.BlockWidth(), bh = h.BlockHeight(), zoom = h.ZoomStep();
    ASSERT_EQ(tmap::BlockEntriesInUse(zoom, h.LevelCount()), expectedEntries);
    std::vector<uint64_t> sizes;
    for (int k = 0; k < h.DataFileCount(); ++k)
        sizes.push_back(static_cast<uint64_t>(s.files[static_cast<size_t>(k)].Size()));
    ASSERT_EQ(tmap::CheckTmapBlocks(s.info, sizes), KV_OK);

    Error worst;
    for (int i = 0; i < h.TileRecordCount(); ++i) {
        const TMAPTileRecord& r = s.info.tileRecords[i];
        ASSERT_FALSE(r.IsEmpty());
        ASSERT_EQ(r.x, r.column * h.FrameWidth());
        ASSERT_EQ(r.y, r.row * h.FrameHeight());
        for (int e = 0; e < 24; ++e) {
            const TMAPBlockEntry& b = r.blocks[e];
            if (e >= expectedEntries) {
                ASSERT_EQ(b.size, 0u);
                continue;
            }
            int f = 1;
            for (int l = 0; l < b.level; ++l)
                f *= zoom;
            const int x = r.x + b.subColumn * bw * f, y = r.y + b.subRow * bh * f;
            const Error err = Compare(Decode(s.files[r.dataFile], b.offset, b.size, bw, bh),
                                      Expected(bw, bh, x, y, f, b.level, r.layer, cells));
            ASSERT_TRUE(close(err)) << "record " << i << " entry " << e << " mean " << err.mean << " max " << err.max;
            worst.mean = std::max(worst.mean, err.mean);
            worst.max = std::max(worst.max, err.max);
        }
    }
    for (int i = 0; i < h.LevelRecordCount(); ++i) {
        const TMAPLevelRecord& r = s.info.levelRecords[i];
        int f = 1;
        for (int l = 0; l < r.level; ++l)
            f *= zoom;
        const Error err = Compare(Decode(s.files[r.dataFile], r.offset, r.size, bw, bh),
                                  Expected(bw, bh, r.x, r.y, f, r.level, 0, cells));
        ASSERT_TRUE(close(err)) << "level record " << i << " mean " << err.mean << " max " << err.max;
        worst.mean = std::max(worst.mean, err.mean);
        worst.max = std::max(worst.max, err.max);
    }
    ::testing::Test::RecordProperty("worst_mean_error", std::to_string(worst.mean));
    ::testing::Test::RecordProperty("worst_max_error", worst.max);
}

}  // namespace

TEST(SampleSlide, ZoomStep2WithLayers)
{
    Slide s;
    sample::SampleOptions o;
    o.width = 2000;
    o.height = 1500;
    o.levels = 5;
    o.layers = 1;
    o.frameWidth = 320;
    o.frameHeight = 240;
    ASSERT_EQ(s.Make(o), KV_OK);
    s.Open();
    const TMAPHeader& h = s.info.header;
    EXPECT_EQ(h.Version(), 5);
    EXPECT_EQ(h.Columns(), 7);
    EXPECT_EQ(h.Rows(), 7);
    EXPECT_EQ(h.FocalLayers(), 1);
    EXPECT_EQ(h.LevelCount(), 5);
    EXPECT_EQ(h.BlockWidth(), 80);
    EXPECT_EQ(h.BlockHeight(), 60);
    // 49 main-plane frames, then layers -1 and 1 over the middle 5 x 5.
    ASSERT_EQ(h.TileRecordCount(), 49 + 2 * 25);
    for (int i = 0; i < 49; ++i) {
        EXPECT_EQ(s.info.tileRecords[i].layer, 0);
        EXPECT_EQ(s.info.tileRecords[i].column + s.info.tileRecords[i].row * 7, i);
    }
    EXPECT_EQ(s.info.tileRecords[49].layer, -1);
    EXPECT_EQ(s.info.tileRecords[49].column, 1);
    EXPECT_EQ(s.info.tileRecords[98].layer, 1);
    // Levels 3 and 4 are cut from the mosaic: 640 x 480 and 1280 x 960
    // level-0 pixels per block.
    EXPECT_EQ(h.LevelRecordCount(), 4 * 4 + 2 * 2);
    CheckEveryBlock(s, 21);

    // The overview: the last block of the last data file.
    CQL_Interface ql;
    TmapDataFiles files;
    auto dib = ql.InitializeDib(0, nullptr, nullptr, 0, h.DataFileCount(), s.path, files, h.OverviewOffset(),
                                h.OverviewWidth(), h.OverviewHeight(), 24, 0, 0);
    ASSERT_NE(dib, nullptr);
    const int d = s.made.overviewDivisor;
    EXPECT_EQ(d, 16);
    EXPECT_EQ(dib->GetWidth(), (2000 + 15) / 16);
    std::vector<uint8_t> got;
    for (int y = 0; y < dib->GetHeight(); ++y)
        got.insert(got.end(), dib->GetRow(y), dib->GetRow(y) + dib->GetWidth() * 3);
    EXPECT_TRUE(Close(Compare(got, Expected(dib->GetWidth(), dib->GetHeight(), 0, 0, d, sample::kOverviewLevel, 0))));
    EXPECT_LT(h.OverviewOffset(), files[0].Size());
}

TEST(SampleSlide, CellsAtEveryLevel)
{
    Slide s;
    sample::SampleOptions o;
    o.width = 1800;
    o.height = 1200;
    o.levels = 5;
    o.frameWidth = 320;
    o.frameHeight = 240;
    o.quality = 90;
    o.cells = true;
    ASSERT_EQ(s.Make(o), KV_OK);
    s.Open();
    CheckEveryBlock(s, 21, true);
}

TEST(SampleSlide, ZoomStep4)
{
    Slide s;
    sample::SampleOptions o;
    o.width = 1500;
    o.height = 700;
    o.levels = 4;
    o.zoomStep = 4;
    o.frameWidth = 256;
    o.frameHeight = 128;
    ASSERT_EQ(s.Make(o), KV_OK);
    s.Open();
    EXPECT_EQ(s.info.header.ZoomStep(), 4);
    // Levels 2 and 3 come from level records: blocks of 1024 x 512 and
    // 4096 x 2048 level-0 pixels.
    EXPECT_EQ(s.info.header.LevelRecordCount(), 2 * 2 + 1 * 1);
    CheckEveryBlock(s, 17);
}

TEST(SampleSlide, OneLevelAndSeveralDataFiles)
{
    Slide s;
    sample::SampleOptions o;
    o.width = 1000;
    o.height = 600;
    o.levels = 1;
    o.frameWidth = 200;
    o.frameHeight = 200;
    o.dataFileMaxBytes = 20000;
    o.threads = 3;
    ASSERT_EQ(s.Make(o), KV_OK);
    s.Open();
    EXPECT_GT(s.info.header.DataFileCount(), 2);
    EXPECT_EQ(s.info.header.LevelRecordCount(), 0);
    // Every file but the last has grown just past the limit.
    for (int k = 0; k + 1 < s.info.header.DataFileCount(); ++k)
        EXPECT_GT(s.files[static_cast<size_t>(k)].Size(), 20000);
    CheckEveryBlock(s, 16);
}

TEST(SampleSlide, OutputDoesNotDependOnThreads)
{
    Slide a, b;
    sample::SampleOptions o;
    o.width = 900;
    o.height = 900;
    o.levels = 3;
    o.frameWidth = 160;
    o.frameHeight = 160;
    o.threads = 1;
    ASSERT_EQ(a.Make(o), KV_OK);
    o.threads = 5;
    ASSERT_EQ(b.Make(o), KV_OK);
    EXPECT_EQ(testfiles::ReadAll(a.path), testfiles::ReadAll(b.path));
    EXPECT_EQ(testfiles::ReadAll(tmap::DataFileName(a.path, 0)), testfiles::ReadAll(tmap::DataFileName(b.path, 0)));
}

TEST(SampleSlide, Refusals)
{
    Slide s;
    std::string why;
    sample::SampleOptions o;
    o.width = 2000;
    o.height = 2000;
    o.frameWidth = 100;
    o.frameHeight = 100;
    o.levels = 1;
    o.dataFileMaxBytes = 1;  // one frame per data file: 400 frames
    EXPECT_EQ(sample::MakeSampleSlide(s.path, o, nullptr, &why), KV_TOO_MANY_FILES);
    EXPECT_FALSE(std::filesystem::exists(s.path));
    EXPECT_FALSE(std::filesystem::exists(tmap::DataFileName(s.path, 0)));

    const struct {
        const char* name;
        void (*change)(sample::SampleOptions&);
    } bad[] = {
        {"levels 0", [](sample::SampleOptions& x) { x.levels = 0; }},
        {"levels 11", [](sample::SampleOptions& x) { x.levels = 11; }},
        {"zoom step 3", [](sample::SampleOptions& x) { x.zoomStep = 3; }},
        {"frame not a multiple of 4", [](sample::SampleOptions& x) { x.frameWidth = 130; }},
        {"quality 0", [](sample::SampleOptions& x) { x.quality = 0; }},
        {"width 0", [](sample::SampleOptions& x) { x.width = 0; }},
        {"negative layers", [](sample::SampleOptions& x) { x.layers = -1; }},
    };
    for (const auto& c : bad) {
        sample::SampleOptions x;
        c.change(x);
        EXPECT_EQ(sample::MakeSampleSlide(s.path, x, nullptr, &why), KV_INVALID) << c.name;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(sample::MakeSampleSlide(s.dir.Path("NOEXT"), sample::SampleOptions{}, nullptr, &why), KV_INVALID);
}
