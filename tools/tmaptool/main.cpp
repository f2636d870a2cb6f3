// tmaptool: a developer harness over the slide engine.
//
//   tmaptool info SLIDE
//       Prints one JSON object describing the slide. A slide the engine
//       refuses prints one error line naming the result code on stderr and
//       exits with 2.
//   tmaptool overview SLIDE OUT.png
//       Saves the slide's overview picture (BMP, JPEG, PNG or TIFF by the
//       extension).
//   tmaptool make-sample OUT.TMAP [--width W] [--height H] [--levels L]
//       [--layers N] [--zoomstep S] [--frame FWxFH] [--quality Q]
//       [--datafiles-max-bytes B] [--threads T] [--index-only] [--cells]
//       Writes a synthetic slide (see slide/SampleSlide.h); --cells adds
//       the cells with printed coordinates at full resolution.
//   tmaptool extract SLIDE OUT.TMAP [--rect top,bottom,left,right] ...
//       Rebuilds a region into a new TMAP (see Extract.cpp).
//   tmaptool render SLIDE --level L --rect x,y,w,h [--layer Z] OUT.png
//       Renders a region of the slide, a file or an http:// or ftp:// URL,
//       at a level (render.cpp); exits with 3 when blocks of a remote
//       slide could not be read.
//   tmaptool divide SLIDE OUTDIR ... / tmaptool convert SLIDE OUTDIR ...
//       The tile exports Divide Image and Convert File
//       (TileExportCommands.cpp).

#include "ToolSlide.h"

#include "platform/ImageLoader.h"
#include "platform/Log.h"
#include "slide/QL_Interface.h"
#include "slide/SampleSlide.h"
#include "slide/TmapFormat.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

int RunExtract(int argc, char** argv);  // Extract.cpp
int RunDivide(int argc, char** argv);   // TileExportCommands.cpp
int RunConvert(int argc, char** argv);  // TileExportCommands.cpp

namespace {

constexpr int kExitRefused = 2;
constexpr int kExitUsage = 1;

// Every command, as --help lists them.
constexpr const char* kUsage =
    "usage: tmaptool info SLIDE\n"
    "       tmaptool overview SLIDE OUT.png\n"
    "       tmaptool make-sample OUT.TMAP [--width W] [--height H] [--levels L] [--layers N]\n"
    "                [--zoomstep S] [--frame FWxFH] [--quality Q] [--datafiles-max-bytes B]\n"
    "                [--threads T] [--index-only] [--cells]\n"
    "       tmaptool extract SLIDE OUT.TMAP [--rect top,bottom,left,right] [--magnification M]\n"
    "                [--quality Q] [--threads T] [--datafiles-max-bytes B] [--progress]\n"
    "       tmaptool render SLIDE --level L --rect x,y,w,h [--layer Z] OUT.png\n"
    "       tmaptool divide SLIDE OUTDIR [--rect x,y,w,h] [--mags m1,m2,...] [--tile WxH] [--quality Q] ...\n"
    "       tmaptool convert SLIDE OUTDIR [--quality Q] ...\n"
    "SLIDE is a slide file; for render also http://host[:port]/path or ftp://[user@]host[:port]/path\n"
    "(the FTP password in the environment variable LUMAVO_FTP_PASSWORD).\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

int Refuse(const std::string& slide, KV_RV code, const std::string& why)
{
    std::fprintf(stderr, "tmaptool: %s refused: KV_RV %d (%s)%s%s\n", ShownSlide(slide).c_str(), code,
                 KvResultText(code), why.empty() ? "" : ": ", lumavo::WithoutCredentials(why).c_str());
    return kExitRefused;
}

// Shortest text that reads back as the same float, in the C locale.
std::string FloatText(float v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// A slide read and checked as the window checks it before it opens it.
struct OpenedSlide {
    TMAPInfo info;
    int fileVersion = 0;  // the version digit as stored
    std::unique_ptr<CDib> overview;
    ~OpenedSlide() { FreeTMAPInfo(info); }
};

// Returns 0, or the exit code after printing why the slide was refused.
// Blocks beyond their data files do not refuse a slide: the window opens
// it and shows the background there.
int OpenSlide(const char* command, const std::string& slide, OpenedSlide& opened)
{
    if (!LocalSlideOnly(command, slide))
        return kExitRefused;
    CQL_Interface ql;
    SlideStatus status = ql.ReadIndex(slide, &opened.info, true);
    if (!status.ok())
        return Refuse(slide, status.code, "unreadable header: " + status.reason);
    opened.fileVersion = opened.info.header.Version();
    TmapDataFiles files;
    status = ql.CheckTmapSlide(slide, opened.info, files, &opened.overview);
    if (!status.ok())
        return Refuse(slide, status.code, status.reason);
    return 0;
}

int Info(const std::string& slide)
{
    OpenedSlide opened;
    if (int refused = OpenSlide("info", slide, opened))
        return refused;
    const TMAPHeader& h = opened.info.header;
    std::printf("{\"version\":%d,\"width\":%d,\"height\":%d,\"levels\":%d,\"zoomstep\":%d,\"datafiles\":%d,"
                "\"layers\":%d,\"bpp\":%d,\"magnification\":%d,\"pixelsize\":%s,"
                "\"frame\":{\"width\":%d,\"height\":%d},\"block\":{\"width\":%d,\"height\":%d},"
                "\"tilerecords\":%d,\"levelrecords\":%d,\"overview\":{\"width\":%d,\"height\":%d,\"offset\":%d},"
                "\"codingoption\":%d,\"redblue\":%d}\n",
                opened.fileVersion, h.ImageWidth(), h.ImageHeight(), h.LevelCount(), h.ZoomStep(), h.DataFileCount(),
                h.FocalLayers(), h.BitsPerPixel(), h.Magnification(), FloatText(h.PixelSize()).c_str(), h.FrameWidth(),
                h.FrameHeight(), h.BlockWidth(), h.BlockHeight(), h.TileRecordCount(), h.LevelRecordCount(),
                h.OverviewWidth(), h.OverviewHeight(), h.OverviewOffset(), h.CodingOption(), h.RedBlueFlag());
    return 0;
}

int SaveOverview(const std::string& slide, const std::string& out)
{
    OpenedSlide opened;
    if (int refused = OpenSlide("overview", slide, opened))
        return refused;
    CImageLoader saver;
    std::string why;
    if (!saver.SaveImg(out, *opened.overview, 90, &why)) {
        std::fprintf(stderr, "tmaptool: cannot write the overview to %s: %s\n", out.c_str(), why.c_str());
        return kExitRefused;
    }
    return 0;
}

template <typename T>
bool ParseNumber(std::string_view text, T& out)
{
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

int MakeSample(int argc, char** argv)
{
    if (argc < 1)
        return Usage();
    const std::string out = argv[0];
    sample::SampleOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view opt = argv[i];
        if (opt == "--index-only") {
            o.indexOnly = true;
            continue;
        }
        if (opt == "--cells") {
            o.cells = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const std::string_view val = argv[++i];
        bool ok;
        if (opt == "--width")
            ok = ParseNumber(val, o.width);
        else if (opt == "--height")
            ok = ParseNumber(val, o.height);
        else if (opt == "--levels")
            ok = ParseNumber(val, o.levels);
        else if (opt == "--layers")
            ok = ParseNumber(val, o.layers);
        else if (opt == "--zoomstep")
            ok = ParseNumber(val, o.zoomStep);
        else if (opt == "--quality")
            ok = ParseNumber(val, o.quality);
        else if (opt == "--datafiles-max-bytes")
            ok = ParseNumber(val, o.dataFileMaxBytes);
        else if (opt == "--threads")
            ok = ParseNumber(val, o.threads);
        else if (opt == "--frame") {
            const size_t x = val.find('x');
            ok = x != std::string_view::npos && ParseNumber(val.substr(0, x), o.frameWidth) &&
                 ParseNumber(val.substr(x + 1), o.frameHeight);
        } else
            return Usage();
        if (!ok) {
            std::fprintf(stderr, "tmaptool: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return kExitUsage;
        }
    }
    sample::SampleResult result;
    std::string why;
    const KV_RV rv = sample::MakeSampleSlide(out, o, &result, &why);
    if (rv != KV_OK) {
        std::fprintf(stderr, "tmaptool: make-sample %s failed: %s (KV_RV %d)\n", out.c_str(), why.c_str(), rv);
        return kExitRefused;
    }
    std::printf("wrote %s: %dx%d, %d levels, %d data files, %d tile records, %d level records, overview %dx%d\n",
                out.c_str(), o.width, o.height, o.levels, result.dataFiles, result.tileRecords, result.levelRecords,
                result.overviewWidth, result.overviewHeight);
    return 0;
}

}  // namespace

int RenderCommand(int argc, char** argv);

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "info") == 0 && argc == 3)
        return Info(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "overview") == 0)
        return SaveOverview(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "make-sample") == 0)
        return MakeSample(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "extract") == 0)
        return RunExtract(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "render") == 0)
        return RenderCommand(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "divide") == 0)
        return RunDivide(argc - 2, argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "convert") == 0)
        return RunConvert(argc - 2, argv + 2);
    return Usage();
}
