// Rendering and encoding on several threads writes the same bytes as one
// thread, and a cancel stops after the same tile or region.

#include "ExportTestUtil.h"
#include "export/SourceBlockCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace exporttest;

namespace {

// One build's outcome: its return value, the progress calls recorded during it, and the bytes of
// the index file followed by each data file found after it.
struct BuildRun {
    KV_RV rv;
    std::vector<ProgressCall> calls;
    std::vector<std::vector<uint8_t>> files;  // index, then data files
};

// The engine is fresh for every call, so no settings or source reads carry over between the builds
// being compared; cancelAt goes to ResetProgress before the build, and RecordProgress is the
// callback that records the calls.
BuildRun BuildWith(int threads, const std::string& src, const std::string& target, int cancelAt, int64_t fileLimit,
                   const KV_RECT* region = nullptr, CQL_Engine::SourceReads* reads = nullptr)
{
    CQL_Engine engine;
    engine.SetThreads(threads);
    engine.SetDataFileLimit(fileLimit);
    ResetProgress(cancelAt);
    BuildRun run;
    run.rv = engine.CreateTmapFile(src, target, region, nullptr, 0, &RecordProgress);
    // Read straight after the build, so the counts cover this build only.
    if (reads != nullptr)
        *reads = engine.LastSourceReads();
    // g_calls is shared by every build, so it is copied here before the next build's
    // ResetProgress.
    run.calls = g_calls;
    run.files.push_back(tmapcheck::ReadFile(target));
    // Data files are read from number 0 up to the first one that reads empty, at most 32; a
    // missing file and an empty one both end the list.
    for (int k = 0; k < 32; ++k) {
        std::vector<uint8_t> bytes = tmapcheck::ReadFile(tmapcheck::DataFileName(target, k));
        if (bytes.empty())
            break;
        run.files.push_back(std::move(bytes));
    }
    return run;
}

// The size checks are ASSERTs, so on a count mismatch this function returns before the loops below
// index past the end of the shorter list.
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
    // A cancelAt of -1 builds to the end and must give KV_OK, any other value must give
    // KV_CANCELLED; the 300000-byte file limit is small enough for the first case to spread over
    // several data files.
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
            // files[0] is the index, so more than 2 entries means at least two data files with the
            // small limit, and more than 1 means at least one with the default limit.
            EXPECT_GT(one.files.size(), c.fileLimit < CQL_Engine::kDataFileLimit ? 2u : 1u) << c.name;
        }
    }
}

TEST(ParallelBuild, BlocksAcrossTileBordersAreDecodedOnce)
{
    // A region that starts inside the source's frames: every output tile
    // straddles frames, so neighbouring tiles paste the same source blocks
    // (and the frames' overlaps bring more). Each is decoded once whatever
    // the thread count, and the files are the same bytes.
    TempDir dir;
    sample::SampleOptions o = SmallSlide(1300, 1000);
    o.layers = 1;
    const std::string src = MakeSlide(dir, "A.TMAP", o);
    KV_RECT region;
    region.top = 50;
    region.bottom = 950;
    region.left = 70;
    region.right = 1270;
    TempDir out;
    CQL_Engine::SourceReads oneReads, manyReads;
    const BuildRun one = BuildWith(1, src, out.Path("one.TMAP"), -1, CQL_Engine::kDataFileLimit, &region, &oneReads);
    const BuildRun many = BuildWith(4, src, out.Path("many.TMAP"), -1, CQL_Engine::kDataFileLimit, &region, &manyReads);
    EXPECT_EQ(one.rv, KV_OK);
    ExpectSame(one, many, "offset region");
    EXPECT_EQ(tmapcheck::Check(out.Path("many.TMAP")).error, "");
    // blocks below pastes shows that some block was pasted more than once, and decodes equal to
    // blocks shows each distinct block was decoded exactly once, with 1 thread and with 4.
    for (const CQL_Engine::SourceReads& r : {oneReads, manyReads}) {
        EXPECT_GT(r.blocks, 0);
        EXPECT_LT(r.blocks, r.pastes);  // blocks were shared
        EXPECT_EQ(r.decodes, r.blocks);
    }
}

namespace {

// Size of every cache block in these tests, and in two of them the whole budget, so that only one
// block fits.
constexpr size_t kBlockBytes = 64;

// Fills a block with its key's offset; counts the decodes; offset 0 does
// not decode.
struct CountingDecode {
    std::atomic<int> calls{0};
    CSourceBlockCache::Decode For(uint32_t offset)
    {
        // The yield lets other threads reach the same key while a decode is under way.
        return [this, offset](uint8_t* pixels) {
            ++calls;
            std::this_thread::yield();
            std::memset(pixels, static_cast<int>(offset & 0xFF), kBlockBytes);
            return offset != 0;
        };
    }
};

}  // namespace

TEST(SourceBlockCache, CountedBlocksAreDecodedOnceAndFreedAfterTheLastUse)
{
    CSourceBlockCache cache(kBlockBytes, 1 << 20);
    CountingDecode decode;
    const CSourceBlockCache::Key shared{0, 7, 100}, broken{0, 0, 100};
    constexpr int kThreads = 8;
    // Each key gets one use per thread, so a block can only be freed after the eighth Release,
    // which is why Blocks() ends at 0.
    for (int i = 0; i < kThreads; ++i) {
        cache.AddUse(shared);
        cache.AddUse(broken);
    }
    EXPECT_EQ(cache.Blocks(), 2);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            uint8_t own[kBlockBytes];
            const uint8_t* pixels = cache.Acquire(shared, decode.For(7), own);
            // A counted block has to come from the cache's own storage, not from the thread's
            // buffer, and hold the value 7 that the decode filled in.
            if (pixels == nullptr || pixels == own || pixels[0] != 7 || pixels[kBlockBytes - 1] != 7)
                ++wrong;
            cache.Release(shared);
            // The failed decode is remembered: with decode.calls at 2, only one thread decoded
            // broken and the other seven got nullptr without decoding again.
            if (cache.Acquire(broken, decode.For(0), own) != nullptr)
                ++wrong;
            cache.Release(broken);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(decode.calls.load(), 2);  // one for each block, the failure included
    EXPECT_EQ(cache.Decodes(), 2);
    EXPECT_EQ(cache.Blocks(), 0);
    EXPECT_EQ(cache.HeldBytes(), 0);
}

TEST(SourceBlockCache, UncountedBlocksAndASpentBudget)
{
    CountingDecode decode;
    uint8_t own[kBlockBytes];
    {
        // Not counted: kept for its one use only.
        CSourceBlockCache cache(kBlockBytes, 1 << 20);
        const CSourceBlockCache::Key key{1, 9, 50};
        // A key with no AddUse is decoded again on every Acquire and freed at its Release, so two
        // rounds give two decodes and HeldBytes stays at 0.
        for (int i = 0; i < 2; ++i) {
            const uint8_t* pixels = cache.Acquire(key, decode.For(9), own);
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(pixels[0], 9);
            cache.Release(key);
            EXPECT_EQ(cache.HeldBytes(), 0);
        }
        EXPECT_EQ(cache.Decodes(), 2);
        EXPECT_EQ(cache.Blocks(), 0);
    }
    {
        // Room for one block: the second, while the first is held, is
        // decoded into the caller's own buffer; once the first is freed,
        // the second is kept again for its remaining use.
        CSourceBlockCache cache(kBlockBytes, static_cast<int64_t>(kBlockBytes));
        const CSourceBlockCache::Key a{0, 1, 10}, b{0, 2, 10};
        cache.AddUse(a);
        cache.AddUse(b);
        cache.AddUse(b);
        // a fills the whole 64-byte budget, so b cannot be kept and goes into own, while HeldBytes
        // stays at one block.
        const uint8_t* pa = cache.Acquire(a, decode.For(1), own);
        ASSERT_NE(pa, nullptr);
        EXPECT_NE(pa, own);
        const uint8_t* pb = cache.Acquire(b, decode.For(2), own);
        EXPECT_EQ(pb, own);
        EXPECT_EQ(own[0], 2);
        EXPECT_EQ(cache.HeldBytes(), static_cast<int64_t>(kBlockBytes));
        cache.Release(b);
        cache.Release(a);
        EXPECT_EQ(cache.HeldBytes(), 0);
        // b still has one use left after its first Release, and with a freed there is room again,
        // so this third decode is kept in the cache.
        const uint8_t* again = cache.Acquire(b, decode.For(2), own);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, own);
        EXPECT_EQ(again[0], 2);
        cache.Release(b);
        EXPECT_EQ(cache.Decodes(), 3);
        EXPECT_EQ(cache.Blocks(), 0);
        EXPECT_EQ(cache.HeldBytes(), 0);
    }
}

TEST(SourceBlockCache, PrefetchDecodesCountedBlocksOnlyOnceAndWithinTheBudget)
{
    CountingDecode decode;
    uint8_t own[kBlockBytes];
    CSourceBlockCache cache(kBlockBytes, static_cast<int64_t>(kBlockBytes));
    const CSourceBlockCache::Key counted{0, 3, 10}, other{0, 4, 10}, uncounted{0, 5, 10};
    cache.AddUse(counted);
    cache.AddUse(other);
    // Prefetch only decodes keys that have a use to keep them for.
    cache.Prefetch(uncounted, decode.For(5));  // nothing to keep it for
    EXPECT_EQ(cache.Decodes(), 0);
    cache.Prefetch(counted, decode.For(3));
    cache.Prefetch(counted, decode.For(3));  // already there
    EXPECT_EQ(cache.Decodes(), 1);
    // counted already fills the one-block budget, so other is not decoded.
    cache.Prefetch(other, decode.For(4));  // the budget holds one block
    EXPECT_EQ(cache.Decodes(), 1);
    // The prefetched block is handed out from the cache with no new decode, so Decodes() stays at
    // 1.
    const uint8_t* pixels = cache.Acquire(counted, decode.For(3), own);
    ASSERT_NE(pixels, nullptr);
    EXPECT_NE(pixels, own);
    EXPECT_EQ(pixels[0], 3);
    EXPECT_EQ(cache.Decodes(), 1);
    cache.Release(counted);
    EXPECT_EQ(cache.HeldBytes(), 0);
    cache.Prefetch(other, decode.For(4));  // room again
    EXPECT_EQ(cache.Decodes(), 2);
    ASSERT_NE(cache.Acquire(other, decode.For(4), own), nullptr);
    cache.Release(other);
    // Only the two prefetches called the decoder; neither Acquire decoded.
    EXPECT_EQ(decode.calls.load(), 2);
    EXPECT_EQ(cache.Blocks(), 0);
    EXPECT_EQ(cache.HeldBytes(), 0);
}
