#include "support/SampleSlides.h"

#include "slide/TmapFormat.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

sample::SampleOptions Options(int width, int height, int levels)
{
    sample::SampleOptions o;
    o.width = width;
    o.height = height;
    o.levels = levels;
    return o;
}

// Every option, in a form that names a folder. The binding names every
// member: an option added to SampleOptions fails to compile here until it
// takes part in the key.
std::string Key(const sample::SampleOptions& o)
{
    const auto& [width, height, levels, layers, zoomStep, frameWidth, frameHeight, quality, dataFileMaxBytes,
                 magnification, pixelSize, threads, cells, indexOnly] = o;
    std::ostringstream key;
    key << width << 'x' << height << "-l" << levels << "-f" << layers << "-z" << zoomStep << "-b" << frameWidth << 'x'
        << frameHeight << "-q" << quality << "-d" << dataFileMaxBytes << "-m" << magnification << "-p" << std::hexfloat
        << pixelSize << std::defaultfloat << "-t" << threads << (cells ? "-c" : "") << (indexOnly ? "-i" : "");
    return key.str();
}

constexpr const char* kIndexName = "S.TMAP";
constexpr const char* kResultName = "result.txt";

bool WriteResult(const fs::path& file, const sample::SampleResult& r)
{
    std::ofstream out(file, std::ios::trunc);
    out << r.dataFiles << ' ' << r.tileRecords << ' ' << r.levelRecords << ' ' << r.overviewWidth << ' '
        << r.overviewHeight << ' ' << r.overviewDivisor << '\n';
    return static_cast<bool>(out);
}

bool ReadResult(const fs::path& file, sample::SampleResult& r)
{
    std::ifstream in(file);
    return static_cast<bool>(in >> r.dataFiles >> r.tileRecords >> r.levelRecords >> r.overviewWidth >>
                             r.overviewHeight >> r.overviewDivisor);
}

// Copies the made slide of `folder` to `path`: the index and its data
// files, named after the new index.
bool CopySlide(const fs::path& folder, const std::string& path, const sample::SampleResult& made)
{
    const std::string source = (folder / kIndexName).string();
    std::error_code ec;
    fs::copy_file(source, path, fs::copy_options::overwrite_existing, ec);
    for (int k = 0; !ec && k < made.dataFiles; ++k)
        fs::copy_file(tmap::DataFileName(source, k), tmap::DataFileName(path, k), fs::copy_options::overwrite_existing,
                      ec);
    return !ec;
}

}  // namespace

const std::vector<sample::SampleOptions>& FixtureCatalogue()
{
    static const std::vector<sample::SampleOptions> catalogue = [] {
        std::vector<sample::SampleOptions> list;
        // The slide document tests: focal layers over several data files,
        // more blocks than cache slots, a plain slide of six levels.
        sample::SampleOptions layered = Options(6000, 4000, 5);
        layered.layers = 1;
        layered.dataFileMaxBytes = 300000;
        list.push_back(layered);
        sample::SampleOptions smallBlocks = Options(4000, 3000, 4);
        smallBlocks.frameWidth = 128;
        smallBlocks.frameHeight = 96;
        list.push_back(smallBlocks);
        list.push_back(Options(9000, 6000, 6));
        // The slide view tests.
        sample::SampleOptions view = Options(4096, 3072, 4);
        view.threads = 2;
        list.push_back(view);
        // The tile export tests.
        sample::SampleOptions exportSmall = Options(3000, 2000, 5);
        exportSmall.threads = 2;
        list.push_back(exportSmall);
        // The remote document tests.
        sample::SampleOptions remote = Options(2600, 1900, 4);
        remote.frameWidth = 640;
        remote.frameHeight = 480;
        remote.dataFileMaxBytes = 200000;
        list.push_back(remote);
        // The mark-information file's life with its slide.
        list.push_back(Options(2560, 1920, 2));
        return list;
    }();
    return catalogue;
}

KV_RV ProvideSampleSlide(const std::string& path, const sample::SampleOptions& options, sample::SampleResult* result,
                         std::string* why)
{
    if (const char* fixtures = std::getenv(kFixtureSlidesVariable); fixtures && *fixtures) {
        const fs::path folder = fs::path(fixtures) / Key(options);
        sample::SampleResult made;
        if (ReadResult(folder / kResultName, made) && CopySlide(folder, path, made)) {
            if (result)
                *result = made;
            return KV_OK;
        }
    }
    return sample::MakeSampleSlide(path, options, result, why);
}

bool MakeFixtureSlides(const std::string& folder, std::string* why)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
    for (const sample::SampleOptions& options : FixtureCatalogue()) {
        const fs::path slide = fs::path(folder) / Key(options);
        fs::create_directories(slide, ec);
        sample::SampleResult made;
        std::string reason;
        if (ec || sample::MakeSampleSlide((slide / kIndexName).string(), options, &made, &reason) != KV_OK) {
            if (why)
                *why = Key(options) + ": " + (ec ? ec.message() : reason);
            return false;
        }
        // Written last: a slide without it is never copied.
        if (!WriteResult(slide / kResultName, made)) {
            if (why)
                *why = Key(options) + ": cannot write " + kResultName;
            return false;
        }
    }
    return true;
}

}  // namespace testsupport
