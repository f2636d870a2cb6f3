// tmaptool extract: rebuilds a region of a slide into a new TMAP with the
// builder engine behind CQL_Interface::CreateTmapFile (driven directly, so
// the thread count and data-file size limit can be set).
//
//   tmaptool extract SLIDE OUT.TMAP [--rect top,bottom,left,right]
//       [--magnification M] [--quality Q] [--threads T]
//       [--datafiles-max-bytes B] [--progress]
//
// Prints one line with the result and the time taken; a refused or failed
// build prints the result code on stderr and exits with 2.
//
// For tests of what an interrupted run leaves: with the environment
// variable LUMAVO_TMAPTOOL_KILL_AT_COMMIT_STEP=N the process kills itself
// (SIGKILL) just before the N-th step of the commit that changes the
// target's names (1 for the first).

#include "ToolSlide.h"

#include "export/QL_Engine.h"
#include "export/TmapOutputFiles.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace {

template <typename T>
bool Number(std::string_view text, T& out)
{
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

bool ParseRect(std::string_view text, KV_RECT& rect)
{
    int* fields[4] = {&rect.top, &rect.bottom, &rect.left, &rect.right};
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos || !Number(text.substr(0, comma), *fields[i]))
            return false;
        text.remove_prefix(i < 3 ? comma + 1 : comma);
    }
    return true;
}

int PrintProgress(int column, int row, int percent)
{
    std::printf("progress %d %d %d\n", column, row, percent);
    std::fflush(stdout);
    return 1;
}

std::atomic<int> g_killAtStep{0};
std::atomic<int> g_stepsSeen{0};

bool KillAtStep(CTmapOutputFiles::CommitStep, int)
{
    if (++g_stepsSeen == g_killAtStep.load())
        std::raise(SIGKILL);
    return true;
}

int ExtractUsage()
{
    std::fprintf(stderr, "usage: tmaptool extract SLIDE OUT.TMAP [--rect top,bottom,left,right] [--magnification M]\n"
                         "                [--quality Q] [--threads T] [--datafiles-max-bytes B] [--progress]\n");
    return 1;
}

}  // namespace

int RunExtract(int argc, char** argv)
{
    if (argc < 2)
        return ExtractUsage();
    const std::string source = argv[0], target = argv[1];
    if (!LocalSlideOnly("extract", source))
        return 2;
    KV_RECT rect;
    bool haveRect = false, showProgress = false;
    int magnification = 0, quality = CQL_Engine::kDefaultQuality, threads = 0;
    int64_t maxBytes = CQL_Engine::kDataFileLimit;
    int killAt = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--progress") {
            showProgress = true;
            continue;
        }
        if (i + 1 >= argc)
            return ExtractUsage();
        const std::string_view val = argv[++i];
        bool ok;
        if (opt == "--rect")
            ok = haveRect = ParseRect(val, rect);
        else if (opt == "--magnification")
            ok = Number(val, magnification);
        else if (opt == "--quality")
            ok = Number(val, quality) && quality >= 1 && quality <= 100;
        else if (opt == "--threads")
            ok = Number(val, threads) && threads >= 0;
        else if (opt == "--datafiles-max-bytes")
            ok = Number(val, maxBytes) && maxBytes >= 1 && maxBytes <= CQL_Engine::kDataFileLimit;
        else
            return ExtractUsage();
        if (!ok) {
            std::fprintf(stderr, "tmaptool: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return 1;
        }
    }

    if (const char* step = std::getenv("LUMAVO_TMAPTOOL_KILL_AT_COMMIT_STEP");
        step && Number(std::string_view(step), killAt) && killAt > 0) {
        g_killAtStep = killAt;
        CTmapOutputFiles::SetCommitHook(&KillAtStep);
    }

    CQL_Engine engine;
    engine.SetImgQuality(quality);
    engine.SetThreads(threads);
    engine.SetDataFileLimit(maxBytes);
    const auto start = std::chrono::steady_clock::now();
    const KV_RV rv = engine.CreateTmapFile(source, target, haveRect ? &rect : nullptr, nullptr, magnification,
                                           showProgress ? &PrintProgress : nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rv != KV_OK) {
        const std::string& where = engine.LastWriteError();
        if (!where.empty())
            std::fprintf(stderr, "tmaptool: extract to %s failed: %s\n", target.c_str(), where.c_str());
        else
            std::fprintf(stderr, "tmaptool: extract %s refused: KV_RV %d (%s)%s%s\n", source.c_str(), rv,
                         KvResultText(rv), engine.LastStatus().ok() ? "" : ": ", engine.LastStatus().reason.c_str());
        return 2;
    }
    const CQL_Engine::Geometry& g = engine.OutputGeometry();
    std::printf("wrote %s: %dx%d at %.3fX, %d levels, %d data files, %.3f s\n", target.c_str(), g.width, g.height,
                engine.OutputMagnification(), g.levels, engine.OutputHeader().DataFileCount(), seconds);
    return 0;
}
