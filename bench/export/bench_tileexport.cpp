// Throughput of the tile exports on a large sample slide:
//   Convert File (the whole 256-pixel pyramid) in megapixels of the slide
//   per second, and Divide Image in tiles per second,
// each with the coding on the calling thread only and on every processor.
// The slide is generated first and everything is deleted afterwards.
//
//   bench_tileexport [--size N] [--region N] [--runs R] [--workdir DIR]
//       N: slide side (default 20000); region: side of the divided square
//       (default 10000, in the slide's middle); R: best of R runs (1); the
//       work goes into a new folder below DIR (default: the temporary
//       folder), removed at the end.

#include "export/TileExport.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Timed {
    double seconds = 0;
    TileExportResult result;
};

template <typename Run>
Timed BestOf(int runs, const std::string& out, Run run)
{
    Timed best;
    for (int i = 0; i < runs; ++i) {
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out, ec);
        const auto t0 = std::chrono::steady_clock::now();
        const TileExportResult r = run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (i == 0 || s < best.seconds)
            best = {s, r};
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int size = 20000, region = 10000, runs = 1;
    std::string work;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0)
            size = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--region") == 0)
            region = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--workdir") == 0)
            work = argv[i + 1];
    }
    region = std::clamp(region, 1, size);
    // Everything goes into a fresh folder that is removed at the end.
    std::string pattern = ((work.empty() ? fs::temp_directory_path() : fs::path(work)) / "lumavo-bench-tiles-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a work folder\n");
        return 1;
    }
    work = pattern;
    const std::string slide = work + "/S.TMAP";

    sample::SampleOptions o;
    o.width = o.height = size;
    o.levels = 6;
    o.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("generating a %dx%d sample slide ...\n", size, size);
    std::string why;
    if (sample::MakeSampleSlide(slide, o, nullptr, &why) != KV_OK) {
        std::fprintf(stderr, "cannot make the slide: %s\n", why.c_str());
        std::error_code ec;
        fs::remove_all(work, ec);
        return 1;
    }

    int status = 0;
    {
        CNullDocumentHost host;
        CFarrowDoc doc(&host);
        if (!doc.OnOpenDocument(slide)) {
            std::fprintf(stderr, "cannot open the slide\n");
            return 1;
        }
        CNullTileExportSink sink;
        const double megapixels = static_cast<double>(size) * size / 1e6;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

        // One line of the table; the throughput is units per second.
        const auto report = [&](const std::string& what, int threads, const Timed& t, double units, const char* unit) {
            status |= t.result.Succeeded() ? 0 : 1;
            const std::string name = what + ", coding threads " + std::to_string(threads == 0 ? std::min(cores, 8u) : 1u);
            std::printf("%-48s %8d %9.2f %9.1f %s\n", name.c_str(), t.result.tilesWritten, t.seconds,
                        units / t.seconds, unit);
        };
        std::printf("\n%-48s %8s %9s %15s\n", "case", "tiles", "seconds", "throughput");
        const std::string side = std::to_string(size), part = std::to_string(region);
        for (const int threads : {1, 0}) {
            ConvertFileJob job = ConvertFileJobFor(doc);
            job.folder = work + "/convert";
            job.threads = threads;
            const Timed t = BestOf(runs, job.folder, [&] { return BuildTilePyramid(doc, job, sink); });
            report("Convert File " + side + "x" + side, threads, t, megapixels, "Mpx/s");
        }
        for (const int threads : {1, 0}) {
            DivideImageJob job;
            const int left = (size - region) / 2;
            job.region = CRect(left, left, left + region, left + region);
            job.folder = work + "/divide";
            job.threads = threads;
            const Timed t = BestOf(runs, job.folder, [&] { return DivideByScales(doc, job, sink); });
            report("Divide Image " + part + "x" + part + ", 7 scales", threads, t, t.result.tilesWritten, "tiles/s");
        }
        doc.OnCloseDocument();
    }

    std::error_code ec;
    fs::remove_all(work, ec);
    return status;
}
