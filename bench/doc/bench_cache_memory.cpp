// The memory the tile caches of open slides take. Run build/bench_cache_memory;
// it makes two 12,288 x 8,192 sample slides in a temporary folder (five
// levels; blocks of 1024 x 1024 and of 256 x 192 pixels) and prints one
// table row for 1, 3 and 12 documents open on each, shown once or looked
// around in.
//
// Each row runs in a process of its own (forked before anything is
// opened), so that its peak is its own. Every document is shown in a
// 1920 x 1080 view: once (one place at scale 1, level 0), or as a user
// looks around: four places at scale 1, then the first place at scales 1/2
// and 1/4 (levels 1 and 2); each time until the loader has loaded the part
// shown and its ring. Then the documents lie idle for as long as their
// memory keeps growing (at most 15 s). The row gives what the documents' caches hold (slots per document,
// the bytes they may take and the slots given memory, summed over the
// documents) and the process's resident memory above what it was before
// the open (VmRSS now, VmHWM its peak), from /proc/self/status.
//
//   build/bench_cache_memory                        every row
//   build/bench_cache_memory 1024:3:once 256:12:around  the rows named
//                                  (block side:documents:once or around)

#include "DocBenchLinks.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using benchdoc::OpenDoc;

// A field of /proc/self/status in kB (-1 when it is missing).
long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// Shows a 1920 x 1080 view of level-0 (x, y) at 1 / 2^level and waits for
// the loader.
void Show(OpenDoc& d, int x, int y, int level)
{
    const int f = 1 << level;
    d.doc->m_dViewScale = 1.0 / f;
    d.doc->m_nCurLevel = level;
    d.overlay->Show(x, y, 1920.0 * f, 1080.0 * f);
    CRect display;
    d.doc->UpdateVisibleRect(display);
    if (!d.doc->WaitForTileLoads(std::chrono::seconds(120)))
        std::abort();
}

struct Figures {
    int slotsPerDoc = 0;
    double reservedMiB = 0;  // slots times block bytes, all documents
    int slotsWithMemory = 0;
    double rssMiB = 0;  // above the baseline
    double hwmMiB = 0;
};

// Opens `documents` documents on slide, shows each once or looks around in
// each, and tells what their caches and the process hold.
Figures Measure(const std::string& slide, int documents, bool around)
{
    const long rss0 = StatusKb("VmRSS");
    std::vector<std::unique_ptr<OpenDoc>> open;
    for (int i = 0; i < documents; ++i)
        open.push_back(std::make_unique<OpenDoc>(slide));
    for (auto& d : open) {
        Show(*d, 1000, 1000, 0);
        if (!around)
            continue;
        for (const auto& at : {std::pair{2920, 1000}, std::pair{2920, 2080}, std::pair{6000, 4000}})
            Show(*d, at.first, at.second, 0);
        Show(*d, 1000, 1000, 1);
        Show(*d, 1000, 1000, 2);
    }
    // Idle until the resident memory stops growing.
    long last = StatusKb("VmRSS");
    int steady = 0;
    for (int i = 0; i < 150 && steady < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = StatusKb("VmRSS");
        steady = now > last ? 0 : steady + 1;
        last = std::max(last, now);
    }
    Figures f;
    const CFarrowDoc& first = *open.front()->doc;
    const double blockBytes = double(first.m_nBlockWidth) * first.m_nBlockHeight * (first.m_nBitCount / 8);
    f.slotsPerDoc = static_cast<int>(first.m_arrTileSlots.size());
    for (auto& d : open) {
        auto lock = d->doc->LockTileCache();
        f.reservedMiB += double(d->doc->m_arrTileSlots.size()) * blockBytes / 1048576.0;
        for (const TileSlot& s : d->doc->m_arrTileSlots)
            f.slotsWithMemory += s.bHasBuffer ? 1 : 0;
    }
    f.rssMiB = double(StatusKb("VmRSS") - rss0) / 1024.0;
    f.hwmMiB = double(StatusKb("VmHWM") - rss0) / 1024.0;
    return f;
}

// Runs Measure in a child process.
bool MeasureApart(const std::string& slide, int documents, bool around, Figures& out)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(pipeFds[0]);
        const Figures f = Measure(slide, documents, around);
        const ssize_t written = ::write(pipeFds[1], &f, sizeof f);
        ::_exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const ssize_t got = ::read(pipeFds[0], &out, sizeof out);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got == static_cast<ssize_t>(sizeof out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    struct Row {
        int side;  // 1024: blocks of 1024 x 1024; 256: of 256 x 192
        int documents;
        bool around;  // looked around in, or shown once
    };
    std::vector<Row> rows;
    for (int i = 1; i < argc; ++i) {
        Row r{};
        char how[8] = {};
        if (std::sscanf(argv[i], "%d:%d:%7s", &r.side, &r.documents, how) != 3 || (r.side != 1024 && r.side != 256) ||
            r.documents < 1 || (std::strcmp(how, "once") != 0 && std::strcmp(how, "around") != 0)) {
            std::fprintf(stderr, "usage: %s [1024|256:documents:once|around]...\n", argv[0]);
            return 2;
        }
        r.around = std::strcmp(how, "around") == 0;
        rows.push_back(r);
    }
    if (rows.empty())
        for (const int side : {1024, 256})
            for (const bool around : {false, true})
                for (const int documents : {1, 3, 12})
                    rows.push_back({side, documents, around});

    std::string pattern = (std::filesystem::temp_directory_path() / "lumavo-bench-cache-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::string dir = pattern;
    const auto make = [&](int side) {
        const std::string path = dir + (side == 1024 ? "/BLOCKS1024.TMAP" : "/BLOCKS256.TMAP");
        if (std::filesystem::exists(path))
            return path;
        sample::SampleOptions options;
        options.width = 12288;
        options.height = 8192;
        options.levels = 5;
        options.frameWidth = side == 1024 ? 4096 : 1024;
        options.frameHeight = side == 1024 ? 4096 : 768;
        std::printf("making a %d x %d slide with blocks of %d x %d...\n", options.width, options.height,
                    options.frameWidth / 4, options.frameHeight / 4);
        std::fflush(stdout);
        if (sample::MakeSampleSlide(path, options) != KV_OK)
            std::exit(1);
        return path;
    };

    std::vector<std::string> slides;
    for (const Row& r : rows)
        slides.push_back(make(r.side));

    std::printf("\nTile cache memory: documents open on one slide, each shown once or looked around in, in a\n"
                "1920 x 1080 view (MiB; resident memory above the process's before the open, /proc/self/status)\n");
    std::printf("| %-11s | %9s | %-6s | %10s | %11s | %12s | %9s | %9s |\n", "blocks", "documents", "shown",
                "slots/doc", "may take", "slots w/ mem", "VmRSS", "VmHWM");
    std::printf("|-------------|-----------|--------|------------|-------------|--------------|-----------|"
                "-----------|\n");
    std::fflush(stdout);  // not printed again by the measuring processes
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        Figures f;
        const char* blocks = r.side == 1024 ? "1024 x 1024" : "256 x 192";
        const char* shown = r.around ? "around" : "once";
        if (!MeasureApart(slides[i], r.documents, r.around, f)) {
            std::printf("| %-11s | %9d | %-6s | failed\n", blocks, r.documents, shown);
            continue;
        }
        std::printf("| %-11s | %9d | %-6s | %10d | %11.1f | %12d | %9.1f | %9.1f |\n", blocks, r.documents, shown,
                    f.slotsPerDoc, f.reservedMiB, f.slotsWithMemory, f.rssMiB, f.hwmMiB);
        std::fflush(stdout);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
