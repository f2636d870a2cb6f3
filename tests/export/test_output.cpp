// The output of a build: progress and cancel, data-file roll-over, the
// 33rd data file, focal layers, and failures that must be reported as
// failures and leave nothing that looks complete.

#include "ExportTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

using namespace exporttest;

namespace {

// Only the source's files (and what the test put there) remain: no
// target file and no temporary file.
void ExpectOnlySource(const TempDir& dir)
{
    for (const std::string& name : dir.Files()) {
        EXPECT_EQ(name.rfind("S.", 0), 0u) << "left behind: " << name;
        EXPECT_EQ(name.find(".part-"), std::string::npos) << "left behind: " << name;
    }
}

}  // namespace

TEST(BuildProgress, FiveByFiveTilesReportEveryTileThenHundred)
{
    // 5 x 5 tiles of 256 x 192, two levels: 4, 8, ... 96, 98, then 100.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1280, 960));
    CQL_Engine engine;
    ResetProgress();
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("o.TMAP"), nullptr, nullptr, 0, &RecordProgress), KV_OK);
    ASSERT_EQ(g_calls.size(), 26u);
    for (int k = 1; k <= 24; ++k)
        EXPECT_EQ(g_calls[k - 1].percent, 4 * k);
    EXPECT_EQ(g_calls[24].percent, 98);
    EXPECT_EQ(g_calls[24].column, 4);
    EXPECT_EQ(g_calls[24].row, 4);
    EXPECT_EQ(g_calls[25].percent, 100);
    EXPECT_EQ(g_calls[25].column, 5);
    const tmapcheck::Slide s = tmapcheck::Check(dir.Path("o.TMAP"));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.tiles.size(), 25u);
    EXPECT_EQ(s.levelBlocks.size(), 0u);
    EXPECT_EQ(s.overviewWidth, ((1280 / 4 + 1) / 4) * 4);
    EXPECT_EQ(s.overviewHeight, 960 / 4 + 1);
}

TEST(BuildProgress, LargeBuildsGoFromEightyThroughTheLevelPhase)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1100, 800, 64, 48));  // 18 x 17 tiles: 4 levels
    CQL_Engine engine;
    ResetProgress();
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("o.TMAP"), nullptr, nullptr, 0, &RecordProgress), KV_OK);
    ASSERT_EQ(engine.OutputGeometry().levels, 4);
    const size_t tiles = 18 * 17;
    ASSERT_GT(g_calls.size(), tiles + 1);
    EXPECT_EQ(g_calls[tiles - 1].percent, 80);
    for (size_t i = 1; i < g_calls.size(); ++i)
        EXPECT_LE(g_calls[i - 1].percent, g_calls[i].percent);
    EXPECT_LE(g_calls[g_calls.size() - 2].percent, 99);
    EXPECT_GT(g_calls[g_calls.size() - 2].percent, 80);
    EXPECT_EQ(g_calls.back().percent, 100);
    EXPECT_EQ(tmapcheck::Check(dir.Path("o.TMAP")).error, "");
}

TEST(BuildProgress, CancelInTheTilePhaseCommitsTheTilesDone)
{
    // 3 x 3 tiles, one level, answered 0 at the third tile: exactly three
    // tiles, an overview and an index with six empty slots, result 4 and
    // no call with 100; over an earlier set it takes that set's place.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(768, 576));
    CQL_Engine engine;
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("S.old.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    const std::vector<uint8_t> oldIndex = tmapcheck::ReadFile(dir.Path("S.old.TMAP"));
    for (const std::string& target : {dir.Path("S.new.TMAP"), dir.Path("S.old.TMAP")}) {
        SCOPED_TRACE(target);
        ResetProgress(3, true);
        EXPECT_EQ(engine.CreateTmapFile(src, target, nullptr, nullptr, 0, &RecordProgress), KV_CANCELLED);
        ASSERT_EQ(g_calls.size(), 3u);
        EXPECT_EQ(g_calls.back().percent, 33);
        const tmapcheck::Slide s = tmapcheck::Check(target);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(s.levels, 1);
        ASSERT_EQ(s.tiles.size(), 9u);
        for (size_t i = 0; i < s.tiles.size(); ++i) {
            const tmapcheck::Tile& t = s.tiles[i];
            EXPECT_EQ(t.entries.size(), i < 3 ? 16u : 0u) << i;
            EXPECT_EQ(t.column, i < 3 ? static_cast<int>(i) : -1) << i;
            EXPECT_EQ(t.row, i < 3 ? 0 : -1) << i;
        }
        // The overview shows the first row of tiles; the rest is filled
        // from the background.
        const Ideal ideal = MakeIdeal(s.width, s.height, 0, 0, 1, 0, 0, s.levels);
        EXPECT_LE(CompareSlide(s, ideal)[0].mean, 3.0);
    }
    EXPECT_NE(tmapcheck::ReadFile(dir.Path("S.old.TMAP")), oldIndex);
    for (const std::string& name : dir.Files())
        EXPECT_EQ(name.find(".part-"), std::string::npos) << "left behind: " << name;
}

TEST(BuildProgress, CancelInTheLevelPhaseLeavesNothing)
{
    // 18 x 17 tiles (four levels), answered 0 at the second region of the
    // level phase: no index, so nothing; an earlier set stays untouched.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1100, 800, 64, 48));
    CQL_Engine engine;
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("S.old.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    const std::vector<uint8_t> oldIndex = tmapcheck::ReadFile(dir.Path("S.old.TMAP"));
    const std::vector<uint8_t> oldData = tmapcheck::ReadFile(dir.Path("S.old.DT0"));
    for (const std::string& target : {dir.Path("S.new.TMAP"), dir.Path("S.old.TMAP")}) {
        ResetProgress(18 * 17 + 2);
        EXPECT_EQ(engine.CreateTmapFile(src, target, nullptr, nullptr, 0, &RecordProgress), KV_CANCELLED);
        EXPECT_EQ(static_cast<int>(g_calls.size()), 18 * 17 + 2);  // nothing after the cancel
        EXPECT_NE(g_calls.back().percent, 100);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("S.new.TMAP")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("S.new.DT0")));
    EXPECT_EQ(tmapcheck::ReadFile(dir.Path("S.old.TMAP")), oldIndex);
    EXPECT_EQ(tmapcheck::ReadFile(dir.Path("S.old.DT0")), oldData);
    EXPECT_EQ(tmapcheck::Check(dir.Path("S.old.TMAP")).error, "");
    ExpectOnlySource(dir);
}

TEST(BuildProgress, LargeBuildCancelledInItsTilePhaseGoesOnToItsLevelPhase)
{
    // Four levels, answered 0 at the fifth tile. A callback that goes on
    // answering -1 (as the status dialog does) stops the level phase after
    // its first region: no index, nothing. One that answers 1 again lets
    // the level phase finish: a TMAP of the five tiles, result 4, no 100.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1100, 800, 64, 48));
    CQL_Engine engine;
    ResetProgress(5, true);
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("a.TMAP"), nullptr, nullptr, 0, &RecordProgress), KV_CANCELLED);
    ASSERT_EQ(g_calls.size(), 6u);
    EXPECT_GE(g_calls.back().percent, 80);
    ExpectOnlySource(dir);

    ResetProgress(5, false);
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("b.TMAP"), nullptr, nullptr, 0, &RecordProgress), KV_CANCELLED);
    ASSERT_GT(g_calls.size(), 6u);
    for (const ProgressCall& call : g_calls)
        EXPECT_LT(call.percent, 100);
    const tmapcheck::Slide s = tmapcheck::Check(dir.Path("b.TMAP"));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.levels, 4);
    int written = 0;
    for (const tmapcheck::Tile& t : s.tiles)
        written += t.entries.empty() ? 0 : 1;
    EXPECT_EQ(written, 5);
    EXPECT_FALSE(s.levelBlocks.empty());  // the regions over the five tiles
}

TEST(BuildOutput, LevelPhaseBeginsANewDataFileAfterTheBlockThatStartsPastTheLimit)
{
    // Four levels with one level-3 block per region. With the limit at the
    // offset of the first region's block, that region ends exactly at the
    // limit by its block's offset (the file is longer): the second region
    // still goes into data file 0, which is then past the limit, and the
    // third begins data file 1.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1100, 800, 64, 48));
    CQL_Engine engine;
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("whole.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    const tmapcheck::Slide whole = tmapcheck::Check(dir.Path("whole.TMAP"));
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(whole.dataFiles, 1);
    ASSERT_GT(whole.levelBlocks.size(), 3u);

    engine.SetDataFileLimit(whole.levelBlocks[0].offset);
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("split.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    const tmapcheck::Slide split = tmapcheck::Check(dir.Path("split.TMAP"));
    ASSERT_EQ(split.error, "");
    ASSERT_EQ(split.dataFiles, 2);
    for (const tmapcheck::Tile& t : split.tiles)
        EXPECT_EQ(t.dataFile, 0);
    ASSERT_EQ(split.levelBlocks.size(), whole.levelBlocks.size());
    EXPECT_EQ(split.levelBlocks[0].dataFile, 0);
    EXPECT_EQ(split.levelBlocks[1].dataFile, 0);
    for (size_t i = 2; i < split.levelBlocks.size(); ++i)
        EXPECT_EQ(split.levelBlocks[i].dataFile, 1) << i;
}

TEST(BuildOutput, DataFilesRollOverAndTheOverviewLiesInTheLast)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1600, 1200));
    CQL_Engine engine;
    engine.SetDataFileLimit(200000);
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("o.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    const tmapcheck::Slide s = tmapcheck::Check(dir.Path("o.TMAP"));
    ASSERT_EQ(s.error, "");
    ASSERT_GT(s.dataFiles, 2);
    // Every file but the last passed the limit with its last tile, and the
    // blocks of one tile never straddle two files.
    for (int k = 0; k + 1 < s.dataFiles; ++k)
        EXPECT_GT(s.files[k].size(), 200000u);
    std::vector<int> tilesPerFile(static_cast<size_t>(s.dataFiles));
    for (const tmapcheck::Tile& t : s.tiles)
        ++tilesPerFile[static_cast<size_t>(t.dataFile)];
    for (int k = 0; k + 1 < s.dataFiles; ++k)
        EXPECT_GT(tilesPerFile[static_cast<size_t>(k)], 0);
    const Ideal ideal = MakeIdeal(s.width, s.height, 0, 0, 1, 0, 0, s.levels);
    for (const Error& e : CompareSlide(s, ideal))
        EXPECT_LE(e.mean, 3.0);
}

TEST(BuildOutput, MoreThanThirtyTwoDataFilesFailWithSeven)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1800, 1400));  // 8 x 8 tiles
    CQL_Engine engine;
    engine.SetDataFileLimit(1);  // every tile starts a new file
    ResetProgress();
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("o.TMAP"), nullptr, nullptr, 0, &RecordProgress),
              KV_TOO_MANY_FILES);
    EXPECT_EQ(g_calls.size(), 31u);  // the 32nd tile could not begin a 33rd file
    ExpectOnlySource(dir);
}

TEST(BuildOutput, FocalLayersAreWrittenBehindTheMainPlane)
{
    TempDir dir;
    sample::SampleOptions o = SmallSlide(2048, 1536);
    o.layers = 1;
    const std::string src = MakeSlide(dir, "S.TMAP", o);
    CQL_Engine engine;
    ResetProgress();
    ASSERT_EQ(engine.CreateTmapFile(src, dir.Path("o.TMAP"), nullptr, nullptr, 0, &RecordProgress), KV_OK);
    const tmapcheck::Slide s = tmapcheck::Check(dir.Path("o.TMAP"));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.layers, 1);
    // 64 main-plane slots, then layers -1 and +1 of the middle 4 x 4 frames.
    ASSERT_EQ(s.tiles.size(), 64u + 2 * 16);
    EXPECT_EQ(g_calls.size(), 64u + 2 * 16 + 1);
    for (size_t i = 64; i < s.tiles.size(); ++i) {
        const tmapcheck::Tile& t = s.tiles[i];
        EXPECT_NE(t.layer, 0);
        EXPECT_GE(t.column, 2);
        EXPECT_LT(t.column, 6);
        const std::vector<uint8_t> px = s.Decode(t.dataFile, t.entries[0].offset, t.entries[0].size, 64, 48);
        const sample::Bgr want = sample::SampleColour(t.x + 10, t.y + 10, 0, t.layer);
        EXPECT_NEAR(px[(10 * 64 + 10) * 3], want.b, 12);
    }
}

namespace {

// Runs a build with the process's file-size limit lowered, as a full disk
// would stop it; writes past the limit fail with EFBIG.
KV_RV BuildWithFileSizeLimit(CQL_Engine& engine, const std::string& src, const std::string& target, rlim_t bytes)
{
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    ResetProgress();
    const KV_RV rv = engine.CreateTmapFile(src, target, nullptr, nullptr, 0, &RecordProgress);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    return rv;
}

}  // namespace

TEST(BuildFailure, AFullDiskIsReportedAndLeavesNothing)
{
    // Limits that stop the build in the tile phase and at the overview.
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(1024, 768));
    CQL_Engine probe;
    ASSERT_EQ(probe.CreateTmapFile(src, dir.Path("probe.TMAP"), nullptr, nullptr, 0, nullptr), KV_OK);
    const tmapcheck::Slide p = tmapcheck::Check(dir.Path("probe.TMAP"));
    ASSERT_EQ(p.error, "");
    const rlim_t overviewOffset = static_cast<rlim_t>(p.overviewOffset);
    std::filesystem::remove(dir.Path("probe.TMAP"));
    std::filesystem::remove(dir.Path("probe.DT0"));
    for (rlim_t limit : {rlim_t{20000}, overviewOffset + 100}) {
        CQL_Engine engine;
        EXPECT_EQ(BuildWithFileSizeLimit(engine, src, dir.Path("o.TMAP"), limit), KV_FILE_ERROR) << limit;
        for (const ProgressCall& call : g_calls)
            EXPECT_LT(call.percent, 100);  // never reported as finished
        ExpectOnlySource(dir);
    }
}

TEST(BuildFailure, AReadOnlyOrMissingFolderIsReported)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(600, 400));
    CQL_Engine engine;
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("none/o.TMAP"), nullptr, nullptr, 0, nullptr), KV_FILE_ERROR);
    // An index that cannot be put in place (a folder holds its name): the
    // data files written for it are removed again.
    std::filesystem::create_directory(dir.Path("S.dir.TMAP"));
    ResetProgress();
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("S.dir.TMAP"), nullptr, nullptr, 0, &RecordProgress),
              KV_FILE_ERROR);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_LT(g_calls.back().percent, 100);
    std::filesystem::remove(dir.Path("S.dir.TMAP"));
    ExpectOnlySource(dir);

    std::filesystem::create_directory(dir.Path("ro"));
    std::filesystem::permissions(dir.Path("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(dir.Path("ro").c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user writes into read-only folders (root)";
    ResetProgress();
    EXPECT_EQ(engine.CreateTmapFile(src, dir.Path("ro/o.TMAP"), nullptr, nullptr, 0, &RecordProgress),
              KV_FILE_ERROR);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("ro")));
}
