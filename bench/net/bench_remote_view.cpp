// Harness of bench/net/run_remote.sh: the time from opening a slide until
// every block of the first view is cached, for a slide opened from local
// files or from an HTTP URL, the way the program opens it (index copy in a
// fresh per-user cache folder, the overview, then the view's blocks through
// the loader thread).
//
//   bench_remote_view make SLIDE.TMAP
//       writes the 24,000 x 18,000 sample slide (six levels, 320 x 240 blocks)
//   bench_remote_view run SLIDE_OR_URL VIEW
//       VIEW is "level0" (a 1920 x 1080 view at level 0 in the middle of the
//       slide) or "fitted" (the whole slide fitted into 1920 x 1080); prints
//       "open_ms sharp_ms" (open: until the open returned; sharp: until every
//       visible block was cached, both from the start of the open) and closes
//       the slide at once.

#include "DocBenchLinks.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using benchdoc::Clock;
using benchdoc::Ms;
using benchdoc::Overlay;
using benchdoc::QuietHost;
using benchdoc::View;

int Make(const char* path)
{
    sample::SampleOptions options;  // 24000 x 18000, 6 levels, 320 x 240 blocks
    std::string why;
    if (sample::MakeSampleSlide(path, options, nullptr, &why) != KV_OK) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, why.c_str());
        return 1;
    }
    return 0;
}

int Run(const std::string& slide, const std::string& viewName)
{
    const bool remote = slide.rfind("http://", 0) == 0;
    const bool level0 = viewName == "level0";
    if (!level0 && viewName != "fitted")
        return 2;
    // A fresh cache and configuration folder: the index is fetched anew.
    char folder[] = "/tmp/lumavo-bench-remote.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    setenv("XDG_CACHE_HOME", (std::string(folder) + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumavo"));

    QuietHost host;
    View view;
    auto part = std::make_unique<Overlay>();
    Overlay& overlay = *part;  // owned by the document
    auto doc = std::make_unique<CFarrowDoc>(&host, std::move(part));
    doc->AttachView(&view);

    const Clock::time_point t0 = Clock::now();
    bool opened;
    if (remote) {
        doc->OnNewDocument();
        doc->m_bViaHttp = true;
        doc->m_bViaFtp = false;
        doc->m_strHttpUrl = slide;
        opened = doc->OpenRemoteDocument(slide);
    } else {
        opened = doc->OnOpenDocument(slide);
    }
    const double openMs = Ms(Clock::now() - t0);
    if (!opened) {
        std::fprintf(stderr, "cannot open %s\n", slide.c_str());
        return 1;
    }
    const double w = doc->m_nImageWidth, h = doc->m_nImageHeight;
    doc->m_dOverviewScale = 10.0;
    if (level0) {
        overlay.Show(w / 2 - 960, h / 2 - 540, 1920, 1080);
        doc->m_dViewScale = 1.0;
        doc->m_nCurLevel = 0;
    } else {
        // The whole slide at the largest scale that fits, shown at the
        // finest level that is no larger than the screen needs.
        const double scale = std::min(1920 / w, 1080 / h);
        int level = 0;
        while (level + 1 < doc->m_nLevels && doc->LevelFactor(level + 1) <= 1 / scale)
            ++level;
        overlay.Show(0, 0, w, h);
        doc->m_dViewScale = scale;
        doc->m_nCurLevel = level;
    }
    CRect display;
    doc->UpdateVisibleRect(display);
    int starts[CFarrowDoc::kMaxLevels + 1];
    for (;;) {
        doc->BuildCacheIndex(doc->m_rcViewPos, starts);
        if (doc->AreVisibleTilesCached(starts))
            break;
        if (Ms(Clock::now() - t0) > 120000) {
            std::fprintf(stderr, "the view did not turn sharp\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double sharpMs = Ms(Clock::now() - t0);
    std::printf("%.1f %.1f\n", openMs, sharpMs);
    std::fflush(stdout);
    doc->OnCloseDocument();
    doc->DetachView(&view);
    doc.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "run") == 0)
        return Run(argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_remote_view make SLIDE.TMAP | run SLIDE_OR_URL level0|fitted\n");
    return 2;
}
