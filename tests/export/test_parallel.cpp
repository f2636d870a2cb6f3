// Rendering and encoding on several threads writes the same bytes as one
// thread, and a cancel stops after the same tile or region.

#include "ExportTestUtil.h"

#include <gtest/gtest.h>

using namespace exporttest;

namespace {

struct BuildRun {
    KV_RV rv;
    std::vector<ProgressCall> calls;
    std::vector<std::vector<uint8_t>> files;  // index, then data files
};

BuildRun BuildWith(int threads, const std::string& src, const std::string& target, int cancelAt, int64_t fileLimit)
{
    CQL_Engine engine;
    engine.SetThreads(threads);
    engine.SetDataFileLimit(fileLimit);
    ResetProgress(cancelAt);
    BuildRun run;
    run.rv = engine.CreateTmapFile(src, target, nullptr, nullptr, 0, &RecordProgress);
    run.calls = g_calls;
    run.files.push_back(tmapcheck::ReadFile(target));
    for (int k = 0; k < 32; ++k) {
        std::vector<uint8_t> bytes = tmapcheck::ReadFile(tmapcheck::DataFileName(target, k));
        if (bytes.empty())
            break;
        run.files.push_back(std::move(bytes));
    }
    return run;
}

void ExpectSame(const BuildRun& a, const BuildRun& b, const char* what)
{
    EXPECT_EQ(a.rv, b.rv) << what;
    ASSERT_EQ(a.calls.size(), b.calls.size()) << what;
    for (size_t i = 0; i < a.calls.size(); ++i) {
        EXPECT_EQ(a.calls[i].percent, b.calls[i].percent) << what << " call " << i;
        EXPECT_EQ(a.calls[i].column, b.calls[i].column) << what << " call " << i;
        EXPECT_EQ(a.calls[i].row, b.calls[i].row) << what << " call " << i;
    }
    ASSERT_EQ(a.files.size(), b.files.size()) << what;
    for (size_t i = 0; i < a.files.size(); ++i)
        EXPECT_TRUE(a.files[i] == b.files[i]) << what << " file " << i;
}

}  // namespace

TEST(ParallelBuild, SameBytesAndSameCancelAsOneThread)
{
    TempDir dir;
    sample::SampleOptions three = SmallSlide(1300, 1000);  // 6 x 6 tiles, 3 levels
    three.layers = 1;
    const std::string small = MakeSlide(dir, "A.TMAP", three);
    const std::string large = MakeSlide(dir, "B.TMAP", SmallSlide(1100, 800, 64, 48));  // 4 levels
    struct Case {
        const char* name;
        const std::string& src;
        int cancelAt;
        int64_t fileLimit;
    } cases[] = {
        {"three levels, layers, roll-over", small, -1, 300000},
        {"four levels", large, -1, CQL_Engine::kDataFileLimit},
        {"cancel in the tile phase", small, 7, CQL_Engine::kDataFileLimit},
        {"cancel in the level phase", large, 18 * 17 + 5, CQL_Engine::kDataFileLimit},
    };
    for (const Case& c : cases) {
        TempDir out;  // fresh targets: each set numbered from data file 0
        const BuildRun one = BuildWith(1, c.src, out.Path("one.TMAP"), c.cancelAt, c.fileLimit);
        const BuildRun many = BuildWith(4, c.src, out.Path("many.TMAP"), c.cancelAt, c.fileLimit);
        EXPECT_EQ(one.rv, c.cancelAt < 0 ? KV_OK : KV_CANCELLED) << c.name;
        ExpectSame(one, many, c.name);
        if (c.cancelAt < 0) {
            EXPECT_EQ(tmapcheck::Check(out.Path("many.TMAP")).error, "") << c.name;
            EXPECT_GT(one.files.size(), c.fileLimit < CQL_Engine::kDataFileLimit ? 2u : 1u) << c.name;
        }
    }
}
