// The set-up of a build: magnification, region, output geometry, header,
// and the sources and targets that are refused before anything is written.

#include "ExportTestUtil.h"
#include "platform/ImageLoader.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace exporttest;

TEST(BuilderSetup, MagnificationArgument)
{
    struct Case {
        int argument, source;
        double want;
    } cases[] = {{20, 40, 20.0}, {20000, 40, 20.0}, {12500, 40, 12.5}, {100, 100, 100.0}, {101, 40, 0.101},
                 {0, 40, 40.0},  {-5, 40, 40.0},    {41, 40, 40.0},     {63000, 40, 40.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CQL_Engine::ReadMagnification(c.argument, c.source), c.want) << c.argument;
}

TEST(BuilderSetup, LevelsEntriesAndOverviewDivisor)
{
    struct Case {
        int m, levels;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {16, 4}, {31, 4}, {1023, 9}, {1024, 10}, {30000, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(CQL_Engine::LevelsFor(c.m, 1), c.levels) << c.m;
        EXPECT_EQ(CQL_Engine::LevelsFor(1, c.m), c.levels) << c.m;
    }
    EXPECT_EQ(CQL_Engine::EntriesFor(1), 16);
    EXPECT_EQ(CQL_Engine::EntriesFor(2), 20);
    EXPECT_EQ(CQL_Engine::EntriesFor(3), 21);
    EXPECT_EQ(CQL_Engine::EntriesFor(10), 21);
    EXPECT_EQ(CQL_Engine::OverviewDivisor(5, 5, 2), 4);
    EXPECT_EQ(CQL_Engine::OverviewDivisor(3, 1, 1), 3);
    EXPECT_EQ(CQL_Engine::OverviewDivisor(16, 21, 4), 16);
    EXPECT_EQ(CQL_Engine::OverviewDivisor(1500, 2, 10), 1024);
}

TEST(BuilderSetup, TenFramesAtHalfMagnification)
{
    // Frames of 1360 x 1024, a region ten frames each way, output 20X: five
    // frames each way, two levels of 20 entries, overview divisor 4.
    TempDir dir;
    sample::SampleOptions o = SmallSlide(14000, 10500, 1360, 1024);
    o.indexOnly = true;  // the set-up reads the index, opens the files and reads the overview
    const std::string src = MakeSlide(dir, "S.TMAP", o);
    {
        // A data file of nothing but the overview where the index says it is.
        CQL_Interface ql;
        TMAPInfo info;
        TMAPInfoGuard guard(info);
        ASSERT_EQ(ql.ReadTMAPInfo(src, &info, 1), KV_OK);
        const TMAPHeader& h = info.header;
        const std::vector<uint8_t> grey(static_cast<size_t>(h.OverviewWidth()) * h.OverviewHeight() * 3, 200);
        std::vector<uint8_t> block;
        ASSERT_TRUE(CImageLoader::EncodeJpgBlock(grey.data(), h.OverviewWidth(), h.OverviewHeight(), 24, 75, 0, block));
        ASSERT_EQ(h.DataFileCount(), 1);
        std::FILE* f = std::fopen(dir.Path("S.DT0").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, h.OverviewOffset(), SEEK_SET), 0);  // the blocks before it: a hole
        EXPECT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        std::fclose(f);
    }
    CQL_Engine engine;
    KV_RECT region{100, 100 + 10240, 200, 200 + 13600};
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), &region, nullptr, 20), KV_OK);
    const CQL_Engine::Geometry& g = engine.OutputGeometry();
    EXPECT_EQ(g.width, 6800);
    EXPECT_EQ(g.height, 5120);
    EXPECT_EQ(g.columns, 5);
    EXPECT_EQ(g.rows, 5);
    EXPECT_EQ(g.levels, 2);
    EXPECT_EQ(g.entries, 20);
    EXPECT_EQ(g.divisor, 4);
    EXPECT_EQ(g.blockWidth, 340);
    EXPECT_EQ(g.blockHeight, 256);
    const TMAPHeader& h = engine.OutputHeader();
    EXPECT_TRUE(h.HasMagic());
    EXPECT_EQ(h.Version(), 5);
    EXPECT_EQ(h.Magnification(), 20);
    EXPECT_EQ(h.ZoomStep(), 2);
    EXPECT_EQ(h.GetU8(tmap::kOffByte13), 10);
    EXPECT_EQ(h.Columns(), 5);
    EXPECT_EQ(h.FrameWidth(), 1360);
    EXPECT_EQ(h.BlockWidth(), 340);
    EXPECT_FLOAT_EQ(h.PixelSize(), 0.0001f);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"S.DT0", "S.TMAP"}));  // nothing written
}

TEST(BuilderSetup, RegionIsClampedAndEmptyRegionsRefused)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(900, 700));
    CQL_Engine engine;
    KV_RECT outside{-10, 5000, -50, 7000};
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), &outside, nullptr, 0), KV_OK);
    EXPECT_EQ(engine.Region().left, 0);
    EXPECT_EQ(engine.Region().top, 0);
    EXPECT_EQ(engine.Region().right, 900);
    EXPECT_EQ(engine.Region().bottom, 700);
    EXPECT_EQ(engine.OutputGeometry().width, 900);
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 0), KV_OK);
    EXPECT_EQ(engine.OutputGeometry().height, 700);

    for (KV_RECT bad : {KV_RECT{100, 100, 0, 50}, KV_RECT{0, 50, 300, 200}, KV_RECT{800, 900, 0, 50}})
        EXPECT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), &bad, nullptr, 0), KV_INVALID);
    // One source pixel at a fortieth of the magnification keeps no pixel.
    KV_RECT tiny{0, 1, 0, 1};
    EXPECT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), &tiny, nullptr, 1), KV_INVALID);
}

TEST(BuilderSetup, FocalLayersGiveRecordSlotsPerLayer)
{
    TempDir dir;
    sample::SampleOptions o = SmallSlide(1100, 800);
    o.layers = 2;
    const std::string src = MakeSlide(dir, "S.TMAP", o);
    CQL_Engine engine;
    ASSERT_EQ(engine.Prepare(src, dir.Path("o.TMAP"), nullptr, nullptr, 0), KV_OK);
    EXPECT_EQ(engine.OutputGeometry().layers, 2);
    EXPECT_EQ(engine.OutputHeader().FocalLayers(), 2);
}

TEST(BuilderSetup, UnusableSourcesAreRefusedBeforeWriting)
{
    TempDir dir;
    sample::SampleOptions o = SmallSlide(2000, 1500);
    o.dataFileMaxBytes = 100000;  // several data files
    const std::string src = MakeSlide(dir, "S.TMAP", o);
    ASSERT_TRUE(std::filesystem::exists(dir.Path("S.DT1")));
    std::filesystem::rename(dir.Path("S.DT1"), dir.Path("moved.DT1"));
    CQL_Engine engine;
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("o.TMAP"), nullptr, nullptr, 0, nullptr), KV_INVALID);
    std::filesystem::rename(dir.Path("moved.DT1"), dir.Path("S.DT1"));

    // A damaged index (checksum) and a source with no magnification.
    std::vector<uint8_t> index = tmapcheck::ReadFile(src);
    index[200] ^= 1;
    {
        std::FILE* f = std::fopen(dir.Path("bad.TMAP").c_str(), "wb");
        std::fwrite(index.data(), 1, index.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(engine.CreateTmapFile(dir.Path("bad.TMAP"), dir.Path("o.TMAP"), nullptr, nullptr, 0, nullptr),
              KV_INVALID);
    CQL_Interface ql;
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    ASSERT_EQ(ql.ReadTMAPInfo(src, &info, 0), KV_OK);
    info.header.SetMagnification(0);
    for (int k = 0; k < info.header.DataFileCount(); ++k)
        std::filesystem::copy_file(tmap::DataFileName(src, k), tmap::DataFileName(dir.Path("zero.TMAP"), k));
    ASSERT_EQ(ql.WriteTMAPInfo(dir.Path("zero.TMAP"), &info), KV_OK);
    EXPECT_EQ(engine.CreateTmapFile(dir.Path("zero.TMAP"), dir.Path("o.TMAP"), nullptr, nullptr, 0, nullptr),
              KV_INVALID);
    for (const std::string& name : dir.Files())
        EXPECT_EQ(name.rfind("o.", 0), std::string::npos) << name;
}

TEST(BuilderSetup, TargetsThatAreTheSourcesFilesAreRefused)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(900, 700));
    std::filesystem::create_directory(dir.Path("sub"));
    std::filesystem::create_symlink(dir.Root(), dir.Path("link"));
    std::filesystem::create_hard_link(src, dir.Path("hard.TMAP"));
    std::filesystem::create_hard_link(dir.Path("S.DT0"), dir.Path("H.DT0"));
    const std::vector<uint8_t> before = tmapcheck::ReadFile(dir.Path("S.DT0"));
    const std::string refused[] = {
        src,                                   // the source itself
        dir.Path("sub/../S.TMAP"),             // the same, by another path
        dir.Path("link/S.TMAP"),               // through a symbolic link
        dir.Path("hard.TMAP"),                 // a hard link to the index
        dir.Path("H.TMAP"),                    // data file 0 would be a hard link to the source's
        dir.Path("S.DT0"),                     // the source's data file as the index
        dir.Path("S.TMAP2"),                   // data files named like the source's
        dir.Path("new.DT3"),                   // an index that is its own data file 3
        dir.Path("noextension"),
    };
    CQL_Engine engine;
    for (const std::string& target : refused)
        EXPECT_EQ(engine.CreateTmapFile(src, target, nullptr, nullptr, 0, nullptr), KV_INVALID) << target;
    EXPECT_EQ(tmapcheck::ReadFile(dir.Path("S.DT0")), before);
    // The case of a path matters on Linux: another case is another file.
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("s.tmap"), nullptr, nullptr, 0, nullptr), KV_OK);
    EXPECT_EQ(tmapcheck::Check(src).error, "");
}

TEST(BuilderSetup, QualityOutsideOneToHundredIsIgnored)
{
    CQL_Engine engine;
    for (int q : {0, 101, -1})
        engine.SetImgQuality(q);
    EXPECT_EQ(engine.ImgQuality(), 75);
    engine.SetImgQuality(1);
    EXPECT_EQ(engine.ImgQuality(), 1);
    engine.SetDataFileLimit(0);
    EXPECT_EQ(engine.DataFileLimit(), CQL_Engine::kDataFileLimit);
    engine.SetDataFileLimit(CQL_Engine::kDataFileLimit + 1);
    EXPECT_EQ(engine.DataFileLimit(), CQL_Engine::kDataFileLimit);
}
