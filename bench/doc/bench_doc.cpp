// Benchmarks of the slide document's tile engine. Run build/bench_doc; it
// makes a 24,000 x 18,000 sample slide (six levels, 320 x 240 blocks) in a
// temporary folder first and prints two tables:
//
//   1. A 1920 x 1080 view: the time from UpdateVisibleRect until every
//      visible block is cached (the test painting uses), and until the
//      whole queue (with the prefetch ring) is loaded; the loader's decode
//      rate over those blocks beside raw TurboJPEG decoding the same block
//      bytes from memory on one thread. Cold: a fresh document (empty tile
//      cache). Pan: the view moved half a screen to the right. Revisit: the
//      first view again.
//   2. RenderRegionSync of a 4096 x 4096 level-0 region at each level:
//      cold (fresh document) and warm (the same region again).
//
// The data files are in the page cache after they are written: "cold"
// means the tile cache, not the disk.

#include "platform/DataFile.h"
#include "DocBenchLinks.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using benchdoc::Clock;
using benchdoc::Ms;
using benchdoc::OpenDoc;

struct LoadTiming {
    double visibleMs = 0, allMs = 0;
    double loaderCpuMs = 0;  // CPU time the loader thread spent meanwhile
    int blocks = 0;
    std::vector<TileNode> loaded;
};

// CPU time of every thread of this process but the main one (the loader
// threads), from the scheduler's statistics, in ms.
double OtherThreadsCpuMs()
{
    const std::string self = std::to_string(::getpid());
    double ns = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        if (entry.path().filename() == self)
            continue;
        std::ifstream in(entry.path() / "schedstat");
        double onCpu = 0;
        if (in >> onCpu)
            ns += onCpu;
    }
    return ns / 1e6;
}

// Shows (x, y) at scale 1 and waits: first until every visible block is
// cached (polled as painting asks), then until the queue is empty.
LoadTiming ShowAndWait(OpenDoc& d, int x, int y)
{
    CFarrowDoc& doc = *d.doc;
    std::vector<TileNode> before;
    {
        auto lock = doc.LockTileCache();
        for (const TileSlot& s : doc.m_arrTileSlots)
            if (s.HoldsTile())
                before.push_back(s.node);
    }
    d.overlay->Show(x, y, 1920, 1080);
    LoadTiming t;
    int starts[CFarrowDoc::kMaxLevels + 1];
    CRect display;
    const double cpu0 = OtherThreadsCpuMs();
    const Clock::time_point t0 = Clock::now();
    doc.UpdateVisibleRect(display);
    for (;;) {
        doc.BuildCacheIndex(doc.m_rcViewPos, starts);
        if (doc.AreVisibleTilesCached(starts))
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    t.visibleMs = Ms(Clock::now() - t0);
    if (!doc.WaitForTileLoads(std::chrono::seconds(60)))
        std::abort();
    t.allMs = Ms(Clock::now() - t0);
    t.loaderCpuMs = OtherThreadsCpuMs() - cpu0;
    auto lock = doc.LockTileCache();
    for (const TileSlot& s : doc.m_arrTileSlots) {
        if (!s.HoldsTile())
            continue;
        const bool old = std::any_of(before.begin(), before.end(), [&](const TileNode& n) { return n.SameBlock(s.node); });
        if (!old)
            t.loaded.push_back(s.node);
    }
    t.blocks = static_cast<int>(t.loaded.size());
    return t;
}

struct RawTiming {
    double oneBufferMs = 0;  // every block into the same buffer
    double ownBufferMs = 0;  // each block into a buffer of its own, as a cache keeps them
};

// Raw TurboJPEG on the same blocks, from memory, one pass on one thread.
RawTiming RawDecode(const std::string& slide, const std::vector<TileNode>& blocks, int bw, int bh)
{
    std::vector<CDataFile> files;
    for (int k = 0; k < tmap::kMaxDataFiles; ++k) {
        CDataFile f;
        if (!f.OpenRead(tmap::DataFileName(slide, k)))
            break;
        files.push_back(std::move(f));
    }
    std::vector<std::vector<uint8_t>> bytes;
    for (const TileNode& n : blocks) {
        bytes.emplace_back(n.size);
        if (n.dataFile >= files.size() || !files[n.dataFile].ReadExactAt(bytes.back().data(), n.size, n.offset))
            std::abort();
    }
    const size_t blockBytes = static_cast<size_t>(bw) * bh * 3;
    std::vector<uint8_t> one(blockBytes);
    std::vector<uint8_t> own(blockBytes * std::max<size_t>(bytes.size(), 1));
    std::fill(own.begin(), own.end(), 0);  // mapped, as the cache's slots are once in use
    tjhandle decoder = tjInitDecompress();
    const auto pass = [&](bool separate) {
        const Clock::time_point t0 = Clock::now();
        for (size_t i = 0; i < bytes.size(); ++i)
            if (tjDecompress2(decoder, bytes[i].data(), static_cast<unsigned long>(bytes[i].size()),
                              separate ? own.data() + i * blockBytes : one.data(), bw, 0, bh, TJPF_BGR, 0) != 0)
                std::abort();
        return Ms(Clock::now() - t0);
    };
    RawTiming t;
    t.oneBufferMs = pass(false);
    t.ownBufferMs = pass(true);
    tjDestroy(decoder);
    return t;
}

// Sums of the fastest of three runs per view.
struct Row {
    double visibleMs = 0, allMs = 0, cpuMs = 0, rawOneMs = 0, rawOwnMs = 0;
    int blocks = 0;
    void Add(const LoadTiming& t, const RawTiming& raw)
    {
        visibleMs += t.visibleMs;
        allMs += t.allMs;
        cpuMs += t.loaderCpuMs;
        blocks += t.blocks;
        rawOneMs += raw.oneBufferMs;
        rawOwnMs += raw.ownBufferMs;
    }
    void Print(const char* name, int views, double blockMp) const
    {
        const double mp = blocks * blockMp;
        const auto rate = [&](double ms) { return ms > 0 ? mp / (ms / 1000.0) : 0.0; };
        std::printf("| %-27s | %7.1f | %7.1f | %6d | %7.1f | %7.1f | %7.1f | %7.1f | %5.0f %% | %5.0f %% |\n", name,
                    visibleMs / views, allMs / views, blocks / views, rate(allMs), rate(cpuMs), rate(rawOneMs),
                    rate(rawOwnMs), rawOneMs > 0 ? 100.0 * rawOneMs / allMs : 0.0,
                    rawOneMs > 0 ? 100.0 * rawOneMs / cpuMs : 0.0);
    }
};

}  // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumavo-bench-doc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::string dir = pattern;
    const std::string slide = dir + "/SAMPLE.TMAP";
    sample::SampleOptions options;  // 24000 x 18000, 6 levels, 320 x 240 blocks
    std::printf("making %dx%d sample slide...\n", options.width, options.height);
    if (sample::MakeSampleSlide(slide, options) != KV_OK)
        return 1;
    const double blockMp = 320.0 * 240.0 / 1e6;

    std::printf("\n1920 x 1080 view at scale 1 (level 0), mean of five views (each the fastest of three runs)\n");
    std::printf("times in ms; rates in megapixels/s of decoded blocks: the loader from UpdateVisibleRect to an\n"
                "empty queue (per second of wall time, and per second of the loader thread's own CPU time),\n"
                "raw TurboJPEG on the same blocks into one buffer and into a buffer per block; the loader's\n"
                "wall and CPU rates against raw TurboJPEG into one buffer\n");
    std::printf("| %-27s | %7s | %7s | %6s | %7s | %7s | %7s | %7s | %7s | %7s |\n", "case", "visible", "all",
                "blocks", "loader", "ld/cpu", "raw 1", "raw own", "wall", "cpu");
    std::printf("|-----------------------------|---------|---------|--------|---------|---------|---------|---------|"
                "---------|---------|\n");
    const int positions[][2] = {{2000, 1500}, {9000, 7000}, {15000, 12000}, {20000, 3000}, {600, 15000}};
    Row atOnce, settled, pan, revisit;
    for (const auto& p : positions) {
        LoadTiming best[4];
        for (int run = 0; run < 3; ++run) {
            LoadTiming t[4];
            {
                OpenDoc d(slide);  // the view follows the open at once
                t[0] = ShowAndWait(d, p[0], p[1]);
            }
            OpenDoc d(slide);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the loader idles meanwhile
            t[1] = ShowAndWait(d, p[0], p[1]);
            t[2] = ShowAndWait(d, p[0] + 960, p[1]);
            t[3] = ShowAndWait(d, p[0], p[1]);
            for (int i = 0; i < 4; ++i)
                if (run == 0 || (i < 3 ? t[i].allMs < best[i].allMs : t[i].visibleMs < best[i].visibleMs))
                    best[i] = t[i];
        }
        atOnce.Add(best[0], RawDecode(slide, best[0].loaded, 320, 240));
        settled.Add(best[1], RawDecode(slide, best[1].loaded, 320, 240));
        pan.Add(best[2], RawDecode(slide, best[2].loaded, 320, 240));
        revisit.Add(best[3], RawTiming{});
    }
    const int views = static_cast<int>(std::size(positions));
    atOnce.Print("cold, view right after open", views, blockMp);
    settled.Print("cold, 200 ms after open", views, blockMp);
    pan.Print("pan half a screen", views, blockMp);
    revisit.Print("revisit (all cached)", views, blockMp);

    std::printf("\nRenderRegionSync of a 4096 x 4096 level-0 region (8000, 6000)-(12096, 10096)\n");
    std::printf("| %5s | %11s | %6s | %9s | %9s | %9s | %9s |\n", "level", "picture", "blocks", "cold ms",
                "cold MP/s", "warm ms", "warm MP/s");
    std::printf("|-------|-------------|--------|-----------|-----------|-----------|-----------|\n");
    for (int level = 0; level < options.levels; ++level) {
        OpenDoc d(slide);
        CFarrowDoc& doc = *d.doc;
        const int f = doc.LevelFactor(level);
        const int side = 4096 / f;
        CDib picture(side, side, 24);
        doc.m_nCurLevel = level;
        const Clock::time_point t0 = Clock::now();
        if (!doc.RenderRegionSync(picture, 8000, 6000, 8000 + 4096, 6000 + 4096, level))
            return 1;
        const double coldMs = Ms(Clock::now() - t0);
        int blocks = 0;
        {
            auto lock = doc.LockTileCache();
            for (const TileSlot& s : doc.m_arrTileSlots)
                blocks += s.HoldsTile() ? 1 : 0;
        }
        double warmMs = 1e30;
        for (int round = 0; round < 5; ++round) {
            const Clock::time_point t1 = Clock::now();
            doc.RenderRegionSync(picture, 8000, 6000, 8000 + 4096, 6000 + 4096, level);
            warmMs = std::min(warmMs, Ms(Clock::now() - t1));
        }
        const double mp = static_cast<double>(side) * side / 1e6;
        char size[32];
        std::snprintf(size, sizeof size, "%d x %d", side, side);
        std::printf("| %5d | %11s | %6d | %9.2f | %9.1f | %9.2f | %9.1f |\n", level, size, blocks, coldMs,
                    mp / (coldMs / 1000.0), warmMs, mp / (warmMs / 1000.0));
    }

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
