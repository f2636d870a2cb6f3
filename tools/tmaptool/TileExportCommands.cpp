// tmaptool divide and tmaptool convert: the tile exports of
// export/TileExport.h over a slide opened as a document.
//
//   tmaptool divide SLIDE OUTDIR [--rect x,y,w,h] [--mags m1,m2,...]
//       [--tile WxH] [--quality Q] [--name NAME] [--ini DivControl.ini]
//       [--threads T] [--exec PROGRAM] [--delete-earlier]
//       Divide Image of the level-0 rectangle (the whole slide by default,
//       aligned with the scan magnification as the command does) at up to
//       seven magnifications (default 40,20,10,5,2.5,1.25,0.625), tiles of
//       WxH (default 160x120) at quality Q (default 75). --ini takes the
//       tile size, quality, magnifications and program of a DivControl.ini
//       first; the other options then override them (a Width=0 there
//       makes the pyramid of Convert File over the region instead, into
//       OUTDIR/NAME/). --exec starts PROGRAM
//       afterwards with OUTDIR/, NAME, width and height. --delete-earlier
//       answers Yes to deleting the JPEG files of an earlier division.
//   tmaptool convert SLIDE OUTDIR [--quality Q] [--name NAME] [--threads T]
//       [--flip] [--upside-down] [--brightness V[,CHANNEL]] [--sharpness S]
//       [--contrast V[,CHANNEL]] [--overview-scale S]
//       Convert File: OUTDIR/NAME/TileGroup*/L-C-R.jpg and
//       OUTDIR/NAME/ImageProperties.xml (NAME default "Default", quality
//       80). --contrast uses tables built from the slide's overview.
//       --overview-scale gives the level-0 pixels per pixel of a view's
//       navigation overview (levels no finer than its inverse are copied
//       from the overview); without it, the overview's own scale.
//
// Each prints one line with the tiles written and the time taken; a refused
// or failed export exits with 2 and says which file failed and why.

#include "ToolSlide.h"

#include "export/TileExport.h"

#include "platform/Dib.h"
#include "slide/FarrowDoc.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;

class ConsoleHost final : public CNullDocumentHost {
public:
    void ShowMessage(int id, const std::string& text, DocMessageIcon) override
    {
        std::fprintf(stderr, "tmaptool: %s (message %d)\n", text.c_str(), id);
    }
};

class ConsoleSink final : public CNullTileExportSink {
public:
    bool deleteEarlier = false;
    bool AskDeleteJpegFiles() override { return deleteEarlier; }
    void ShowMessage(int id, const std::string& text) override
    {
        std::fprintf(stderr, "tmaptool: %s (message %d)\n", text.c_str(), id);
    }
};

template <typename T>
bool Number(std::string_view text, T& out)
{
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// "a,b,c,..." into numbers; false on an empty or bad field.
template <typename T>
bool NumberList(std::string_view text, std::vector<T>& out)
{
    out.clear();
    for (;;) {
        const size_t comma = text.find(',');
        T v{};
        if (!Number(text.substr(0, comma), v))
            return false;
        out.push_back(v);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

// "V" or "V,CHANNEL"
bool ValueAndChannel(std::string_view text, int& value, int& channel)
{
    std::vector<int> v;
    if (!NumberList(text, v) || v.empty() || v.size() > 2)
        return false;
    value = v[0];
    channel = v.size() > 1 ? v[1] : kChannelAll;
    return true;
}

bool OpenDocument(const char* command, CFarrowDoc& doc, const std::string& slide)
{
    if (!LocalSlideOnly(command, slide))
        return false;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(slide, ec);
    if (doc.OnOpenDocument(ec ? slide : absolute.string()))
        return true;
    if (!doc.OpenStatus().ok())
        ReportOpenFailure(slide, doc.OpenStatus());
    return false;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int DivideUsage()
{
    std::fprintf(stderr,
                 "usage: tmaptool divide SLIDE OUTDIR [--rect x,y,w,h] [--mags m1,m2,...] [--tile WxH] [--quality Q]\n"
                 "                [--name NAME] [--ini DivControl.ini] [--threads T] [--exec PROGRAM]\n"
                 "                [--delete-earlier]\n");
    return kExitUsage;
}

int ConvertUsage()
{
    std::fprintf(stderr, "usage: tmaptool convert SLIDE OUTDIR [--quality Q] [--name NAME] [--threads T] [--flip]\n"
                         "                [--upside-down] [--brightness V[,CH]] [--sharpness S] [--contrast V[,CH]]\n"
                         "                [--overview-scale S]\n");
    return kExitUsage;
}

// The exit code of an export; a failure says which file and why.
int Outcome(const char* command, const std::string& slide, const TileExportResult& result)
{
    if (result.Succeeded())
        return 0;
    if (!result.failure.empty())
        std::fprintf(stderr, "tmaptool: %s of %s failed: %s\n", command, slide.c_str(), result.failure.c_str());
    return kExitFailed;
}

int Bad(const char* option, const char* value)
{
    std::fprintf(stderr, "tmaptool: bad value for %s: %s\n", option, value);
    return kExitUsage;
}

}  // namespace

int RunDivide(int argc, char** argv)
{
    if (argc < 2)
        return DivideUsage();
    const std::string slide = argv[0], outdir = argv[1];
    DivideImageJob job;
    ConsoleSink sink;
    int rect[4] = {0, 0, 0, 0};
    bool haveRect = false;
    std::string ini;
    std::vector<double> mags;
    int tileWidth = -1, tileHeight = -1, quality = -1;
    for (int i = 2; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--delete-earlier") {
            sink.deleteEarlier = true;
            continue;
        }
        if (i + 1 >= argc)
            return DivideUsage();
        const char* value = argv[++i];
        const std::string_view val = value;
        bool ok = true;
        if (opt == "--rect") {
            std::vector<int> v;
            ok = haveRect = NumberList(val, v) && v.size() == 4 && v[2] > 0 && v[3] > 0;
            if (ok)
                std::copy(v.begin(), v.end(), rect);
        } else if (opt == "--mags") {
            ok = NumberList(val, mags) && mags.size() <= 7;
            for (double m : mags)
                ok = ok && m >= 0.1 && m <= 100.0;
        } else if (opt == "--tile") {
            const size_t x = val.find('x');
            ok = x != std::string_view::npos && Number(val.substr(0, x), tileWidth) &&
                 Number(val.substr(x + 1), tileHeight) && tileWidth > 0 && tileHeight > 0;
        } else if (opt == "--quality") {
            ok = Number(val, quality) && quality >= 1 && quality <= 100;
        } else if (opt == "--name") {
            job.fileName = value;
        } else if (opt == "--ini") {
            ini = value;
        } else if (opt == "--threads") {
            ok = Number(val, job.threads) && job.threads >= 0;
        } else if (opt == "--exec") {
            job.program = value;
            job.startViewer = true;
        } else {
            return DivideUsage();
        }
        if (!ok)
            return Bad(argv[i - 1], value);
    }

    ConsoleHost host;
    CFarrowDoc doc(&host);
    if (!OpenDocument("divide", doc, slide))
        return kExitFailed;
    if (!ini.empty()) {
        const std::string name = job.fileName;
        const int threads = job.threads;
        const std::string program = job.program;
        if (std::string why; !SetUpDivideImage(doc, ini, job, sink, &why)) {
            std::fprintf(stderr, "tmaptool: divide of %s failed: %s\n", slide.c_str(), why.c_str());
            return kExitFailed;
        }
        job.fileName = name;
        job.threads = threads;
        if (!program.empty()) {
            job.program = program;
            job.startViewer = true;
        }
    }
    if (haveRect) {
        const CRect r(rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]);
        job.region = AlignRegionToMagnification(r, doc.m_nMagnification, doc.m_nImageWidth, doc.m_nImageHeight);
    } else if (ini.empty()) {
        job.region = DivideRegionOf(doc);
    }
    if (!mags.empty()) {
        job.scales.fill(0);
        job.selected.fill(false);
        for (size_t k = 0; k < mags.size(); ++k) {
            job.scales[k] = ScaleFromMagnification(mags[k]);
            job.selected[k] = true;
        }
    }
    if (tileWidth > 0) {
        job.tileWidth = tileWidth;
        job.tileHeight = tileHeight;
    }
    if (quality > 0)
        job.quality = quality;
    std::error_code ec;
    std::filesystem::create_directories(outdir, ec);
    job.folder = outdir;

    const auto start = std::chrono::steady_clock::now();
    const TileExportResult result = StartDivideImage(doc, job, sink);
    const double seconds = SecondsSince(start);
    doc.OnCloseDocument();
    std::printf(
        "divided %dx%d at (%d,%d): %d tiles written, %d failed%s, info %s, picture %s%s, %.3f s, %.1f tiles/s\n",
        job.region.Width(), job.region.Height(), job.region.left, job.region.top, result.tilesWritten,
        result.tilesFailed, result.stopped ? " (stopped)" : "", result.descriptorWritten ? "yes" : "no",
        result.pictureWritten ? "yes" : "no",
        job.startViewer ? (result.viewerStarted ? ", viewer started" : ", viewer not started") : "", seconds,
        seconds > 0 ? result.tilesWritten / seconds : 0.0);
    return Outcome("divide", slide, result);
}

int RunConvert(int argc, char** argv)
{
    if (argc < 2)
        return ConvertUsage();
    const std::string slide = argv[0], outdir = argv[1];
    std::string name = "Default";
    int quality = tileexport::kPyramidQuality, threads = 0;
    bool flip = false, upsideDown = false;
    double overviewScale = 0.0;
    FilterSettings filters;
    for (int i = 2; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--flip") {
            flip = true;
            continue;
        }
        if (opt == "--upside-down") {
            upsideDown = true;
            continue;
        }
        if (i + 1 >= argc)
            return ConvertUsage();
        const char* value = argv[++i];
        const std::string_view val = value;
        bool ok = true;
        if (opt == "--quality")
            ok = Number(val, quality) && quality >= 1 && quality <= 100;
        else if (opt == "--name")
            name = value;
        else if (opt == "--threads")
            ok = Number(val, threads) && threads >= 0;
        else if (opt == "--brightness")
            ok = filters.brightness = ValueAndChannel(val, filters.brightnessValue, filters.brightnessChannel);
        else if (opt == "--sharpness")
            ok = filters.sharpness = Number(val, filters.sharpnessValue);
        else if (opt == "--contrast")
            ok = filters.contrast = ValueAndChannel(val, filters.contrastValue, filters.contrastChannel);
        else if (opt == "--overview-scale")
            ok = Number(val, overviewScale) && overviewScale > 0.0 && overviewScale < 1e9;
        else
            return ConvertUsage();
        if (!ok)
            return Bad(argv[i - 1], value);
    }

    ConsoleHost host;
    CFarrowDoc doc(&host);
    if (!OpenDocument("convert", doc, slide))
        return kExitFailed;
    ConvertFileJob job = ConvertFileJobFor(doc);
    job.filters = filters;
    job.flip = flip;
    job.upsideDown = upsideDown;
    job.folder = outdir;
    job.fileName = name;
    job.quality = quality;
    job.threads = threads;
    job.overviewScale = overviewScale;
    // The view's contrast tables come from what it shows; here from the
    // whole overview.
    if (filters.contrast && doc.m_pOverviewDib && doc.m_pOverviewDib->GetColorBits() == 24) {
        CDib copy(*doc.m_pOverviewDib);
        AdjustContrast(copy.GetDIBData(), copy.GetWidth(), copy.GetHeight(), copy.GetBytePerLine(),
                       filters.contrastValue, filters.contrastChannel, job.contrastTables.data(), 1);
    }

    ConsoleSink sink;
    const auto start = std::chrono::steady_clock::now();
    const TileExportResult result = BuildTilePyramid(doc, job, sink);
    const double seconds = SecondsSince(start);
    doc.OnCloseDocument();
    const double megapixels = static_cast<double>(doc.m_nImageWidth) * doc.m_nImageHeight / 1e6;
    std::printf("converted %dx%d: %d tiles written, %d failed%s, descriptor %s, %.3f s, %.1f Mpx/s\n",
                doc.m_nImageWidth, doc.m_nImageHeight, result.tilesWritten, result.tilesFailed,
                result.stopped ? " (stopped)" : "", result.descriptorWritten ? "yes" : "no", seconds,
                seconds > 0 ? megapixels / seconds : 0.0);
    return Outcome("convert", slide, result);
}
