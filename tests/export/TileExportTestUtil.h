#pragma once
// Shared pieces of the tile-export tests: temporary folders, sample slides
// opened as documents, a recording sink, JPEG files read back and compared
// with the pattern of sample slides.

#include "export/TileExport.h"
#include "platform/Dib.h"
#include "platform/ImageLoader.h"
#include "slide/FarrowDoc.h"
#include "slide/SampleSlide.h"
#include "support/SampleSlides.h"

#include "../slide/TmapTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tiletest {

namespace fs = std::filesystem;

using testfiles::TempDir;

// Names of the regular files in a folder (not below it).
inline std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            names.insert(it->path().filename().string());
    return names;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Sample slides of the run's fixture slides, copied once per test program,
// by name.
inline TempDir& SlideDir()
{
    static TempDir dir;
    return dir;
}

inline const std::string& SampleSlide(const std::string& name, int width, int height, int levels = 5,
                                      int magnification = 40)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    sample::SampleOptions o;
    o.width = width;
    o.height = height;
    o.levels = levels;
    o.magnification = magnification;
    o.threads = 2;
    const std::string path = SlideDir().Path(name + ".TMAP");
    std::string why;
    EXPECT_EQ(testsupport::ProvideSampleSlide(path, o, nullptr, &why), KV_OK) << why;
    return made.emplace(name, path).first->second;
}

// 3000 x 2000 at 40X, five levels (factors 1 to 16), blocks 320 x 240.
inline const std::string& SmallSlide() { return SampleSlide("SMALL", 3000, 2000); }

// A slide opened as a document, without view or annotations.
struct OpenDoc {
    CNullDocumentHost host;
    std::unique_ptr<CFarrowDoc> doc;
    explicit OpenDoc(const std::string& path)
    {
        doc = std::make_unique<CFarrowDoc>(&host);
        opened = doc->OnOpenDocument(path);
    }
    ~OpenDoc() { doc->OnCloseDocument(); }
    CFarrowDoc& operator*() { return *doc; }
    CFarrowDoc* operator->() { return doc.get(); }
    bool opened = false;
};

// A decoded JPEG file: top-down BGR rows.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline Picture DecodeJpeg(const std::string& path)
{
    Picture p;
    const std::string bytes = ReadAll(path);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int bits = 0;
    if (!CImageLoader::ReadJpgBlockInfo(data, bytes.size(), &p.width, &p.height, &bits) || bits != 24) {
        ADD_FAILURE() << "not a colour JPEG: " << path;
        return {};
    }
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * 3);
    CImageLoader loader;
    if (!loader.LoadJpgBlock(data, p.pixels.data(), bytes.size(), p.width, p.height, 24, 0, 0)) {
        ADD_FAILURE() << "cannot decode " << path;
        return {};
    }
    return p;
}

// Mean and largest difference of two pictures' bytes over a part.
struct Difference {
    double mean = 1e9;
    int max = 256;
};

// Compares picture pixel (i, j) with want(i, j) for i < width, j < height.
inline Difference CompareWith(const Picture& got, int width, int height,
                              const std::function<sample::Bgr(int, int)>& want)
{
    Difference d;
    if (got.width < width || got.height < height || width < 1 || height < 1)
        return d;
    int64_t sum = 0;
    d.max = 0;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            const uint8_t* p = got.At(i, j);
            const sample::Bgr c = want(i, j);
            const int diffs[3] = {std::abs(p[0] - c.b), std::abs(p[1] - c.g), std::abs(p[2] - c.r)};
            for (int k : diffs) {
                sum += k;
                d.max = std::max(d.max, k);
            }
        }
    d.mean = static_cast<double>(sum) / (3.0 * width * height);
    return d;
}

// The pattern coded twice (the slide's blocks, then the tile) stays within
// these.
inline bool Close(const Difference& d) { return d.mean <= 5.0 && d.max <= 48; }

inline sample::Bgr DibPixel(const CDib& dib, int x, int y)
{
    const uint8_t* p = dib.GetRow(y) + static_cast<size_t>(x) * 3;
    return {p[0], p[1], p[2]};
}

// A sink that records what the export tells it; a hook runs after every
// progress report.
class RecordingSink : public CNullTileExportSink {
public:
    bool AskDeleteJpegFiles() override
    {
        ++questions;
        return answerYes;
    }
    void ShowMessage(int id, const std::string& text) override { messages.push_back({id, text}); }
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(int percent) override
    {
        progress.push_back(percent);
        if (onProgress)
            onProgress(static_cast<int>(progress.size()));
    }
    int PumpMessages() override
    {
        ++pumps;
        return CNullTileExportSink::PumpMessages();
    }

    struct Message {
        int id;
        std::string text;
    };
    bool answerYes = false;
    int questions = 0;
    int pumps = 0;
    std::vector<Message> messages;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    std::function<void(int)> onProgress;  // with the number of reports so far
};

// A division of region in folder on the calling thread, the given scales
// (thousandths) selected and no other.
inline DivideImageJob DivideJob(const std::string& folder, const std::vector<int>& scales, const CRect& region)
{
    DivideImageJob job;
    job.region = region;
    job.folder = folder;
    job.threads = 1;
    job.scales.fill(0);
    job.selected.fill(false);
    for (size_t i = 0; i < scales.size() && i < job.scales.size(); ++i) {
        job.scales[i] = scales[i];
        job.selected[i] = true;
    }
    return job;
}

// The document's pyramid in folder on the calling thread.
inline ConvertFileJob PyramidJob(CFarrowDoc& doc, const std::string& folder)
{
    ConvertFileJob job = ConvertFileJobFor(doc);
    job.folder = folder;
    job.threads = 1;
    return job;
}

// The state every test leaves behind.
inline void ExpectIdle() { EXPECT_EQ(g_nDivideRunState.load(), kDivideIdle); }

}  // namespace tiletest
