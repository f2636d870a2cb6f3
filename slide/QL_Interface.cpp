#include "slide/QL_Interface.h"

#include "net/ByteRangeReader.h"
#include "net/SlideAddress.h"

#include "platform/ImageLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

CQL_Interface::CQL_Interface(const CQL_Interface& other) : m_version(other.m_version) {}

CQL_Interface& CQL_Interface::operator=(const CQL_Interface& other)
{
    // Only the version is copied: each object keeps its own engine.
    m_version = other.m_version;
    return *this;
}

// The builder members (Engine, SetBkColor, SetFillMode, SetImgQuality,
// CreateTmapFile) live in export/QL_InterfaceBuild.cpp.

namespace {

bool NearGrey(const uint8_t* p)
{
    return std::abs(p[0] - p[1]) <= 10 && std::abs(p[1] - p[2]) <= 10 && std::abs(p[0] - p[2]) <= 10;
}

int Luminance(const uint8_t* p) { return (117 * p[0] + 601 * p[1] + 306 * p[2] + 512) / 1024; }

}  // namespace

int CQL_Interface::RemoveBlankCrack(uint8_t* pixels, const uint8_t* mask, int width, int height, int bytesPerLine,
                                    int bitsPerPixel, int fallbackGrey)
{
    if (bitsPerPixel != 24 || pixels == nullptr || width < 1 || height < 1 ||
        static_cast<int64_t>(bytesPerLine) < static_cast<int64_t>(width) * 3)
        return 255;
    const auto row = [&](int y) { return pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine); };
    const auto maskRow = [&](int y) { return mask + static_cast<size_t>(y) * static_cast<size_t>(width); };

    // Histogram of the near-grey pixels of every second row.
    int64_t count[256] = {};
    for (int y = 0; y < height; y += 2) {
        const uint8_t* p = row(y);
        const uint8_t* m = mask ? maskRow(y) : nullptr;
        for (int x = 0; x < width; ++x, p += 3) {
            if (m && m[x] == 0)
                continue;
            if (NearGrey(p))
                ++count[Luminance(p)];
        }
    }

    int64_t mean = 0;
    if (mask) {
        int64_t weighted = 0, total = 0;
        for (int i = 8; i <= 254; ++i) {
            weighted += i * count[i];
            total += count[i];
        }
        mean = total < 1 ? 0 : weighted / total;
    }

    int grey = -1;
    if (mean < 254) {
        int64_t best = 0;
        for (int i = 254; i > mean; --i) {
            const int64_t score = (std::max(count[i - 1], count[i + 1]) + 2 * count[i]) * (i - mean / 2);
            if (score > best) {
                best = score;
                grey = i;
            }
        }
    }
    if (grey < 0) {
        if (!mask)
            return 255;  // no background found: nothing changes
        grey = fallbackGrey;
    }

    const auto g = static_cast<uint8_t>(grey);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = row(y);
        const uint8_t* m = mask ? maskRow(y) : nullptr;
        for (int x = 0; x < width; ++x, p += 3) {
            const bool fill = m ? m[x] == 0 : (NearGrey(p) && Luminance(p) > grey);
            if (fill)
                p[0] = p[1] = p[2] = g;
        }
    }
    return grey;
}

namespace {

// An overview of a size that can be decoded at all.
bool OverviewWithinCap(int width, int height, int bitsPerPixel)
{
    return CDib::BytesPerLine(width, bitsPerPixel) != 0 && height >= 1 &&
           int64_t{width} * height <= tmap::kMaxOverviewPixels;
}

// The overview picture from the bytes of its JPEG block (bytes after the
// block's end are ignored), at the size scale asks for, or null.
std::unique_ptr<CDib> DecodeOverviewBlock(const std::vector<uint8_t>& block, int width, int height, int bitsPerPixel,
                                          int codingOption, int redBlueSwap, OverviewScale scale)
{
    int w = width, h = height;
    CImageLoader::ScaledSize(width, height, scale.minWidth, scale.minHeight, &w, &h);
    std::vector<uint8_t> raw;
    try {
        raw.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bitsPerPixel / 8));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CImageLoader loader;
    if (!loader.LoadJpgBlockScaled(block.data(), raw.data(), block.size(), width, height, bitsPerPixel, codingOption,
                                   redBlueSwap & 1, w, h))
        return nullptr;
    std::unique_ptr<CDib> dib(new (std::nothrow) CDib);
    if (!dib || !dib->MakeBMPFromRaw(raw.data(), w, h, bitsPerPixel, 0))
        return nullptr;
    return dib;
}

}  // namespace

std::unique_ptr<CDib> CQL_Interface::InitializeDib(int source, CHttpDownload* http, CFtpDownload* ftp, int viaHttp,
                                                   int dataFileCount, const std::string& path, TmapDataFiles& files,
                                                   int64_t overviewOffset, int overviewWidth, int overviewHeight,
                                                   int bitsPerPixel, int codingOption, int redBlueSwap,
                                                   OverviewScale scale)
{
    if (dataFileCount < 1 || dataFileCount > tmap::kMaxDataFiles)
        return nullptr;
    if (source == 1) {
        std::unique_ptr<lumavo::net::IByteRangeReader> reader;
        if (viaHttp ? http != nullptr : ftp != nullptr)
            reader = viaHttp ? lumavo::net::MakeHttpRangeReader(*http) : lumavo::net::MakeFtpRangeReader(*ftp);
        if (!reader)
            return nullptr;
        return InitializeDibRemote(*reader, dataFileCount, path, overviewOffset, overviewWidth, overviewHeight,
                                   bitsPerPixel, codingOption, redBlueSwap, scale);
    }
    if (source != 0 || overviewOffset < 0 || !OverviewWithinCap(overviewWidth, overviewHeight, bitsPerPixel))
        return nullptr;

    for (int k = 0; k < dataFileCount; ++k) {
        const std::string name = tmap::DataFileName(path, k);
        if (name.empty() || !files[static_cast<size_t>(k)].OpenRead(name))
            return nullptr;
    }

    // Read the block before allocating the picture, so a header that
    // claims a large overview costs nothing unless the block agrees.
    const CDataFile& last = files[static_cast<size_t>(dataFileCount - 1)];
    std::vector<uint8_t> block;
    int w = 0, h = 0, bits = 0;
    if (!CImageLoader::ReadJpgBlockBytes(last, static_cast<uint64_t>(overviewOffset), 0, overviewWidth, overviewHeight,
                                         block) ||
        !CImageLoader::ReadJpgBlockInfo(block.data(), block.size(), &w, &h, &bits) || w != overviewWidth ||
        h != overviewHeight || bits != bitsPerPixel)
        return nullptr;

    return DecodeOverviewBlock(block, overviewWidth, overviewHeight, bitsPerPixel, codingOption, redBlueSwap, scale);
}

std::unique_ptr<CDib> CQL_Interface::InitializeDibRemote(lumavo::net::IByteRangeReader& reader, int dataFileCount,
                                                         const std::string& url, int64_t overviewOffset,
                                                         int overviewWidth, int overviewHeight, int bitsPerPixel,
                                                         int codingOption, int redBlueSwap, OverviewScale scale)
{
    if (dataFileCount < 1 || dataFileCount > tmap::kMaxDataFiles || overviewOffset < 0 ||
        overviewOffset > static_cast<int64_t>(UINT32_MAX) ||
        !OverviewWithinCap(overviewWidth, overviewHeight, bitsPerPixel))
        return nullptr;
    // The last data file holds the overview; only "TMAP" and "RAR" URLs
    // name their data files.
    const std::string name = lumavo::net::SlideAddress::DataFileUrl(url, dataFileCount - 1);
    if (name.empty())
        return nullptr;

    // The overview's byte size is not recorded: fetch at most half of its
    // decoded size, which a JPEG of a slide overview never exceeds.
    const uint64_t pixelBytes = static_cast<uint64_t>(overviewWidth) * static_cast<uint64_t>(overviewHeight) *
                                static_cast<uint64_t>(bitsPerPixel / 8);
    const uint64_t want = pixelBytes / 2;
    if (want == 0 || want > UINT32_MAX)
        return nullptr;
    // Appends what arrives of count bytes from offset from; ended tells
    // that fewer came: the file ends there.
    const auto fetch = [&](std::vector<uint8_t>& into, uint64_t from, uint64_t count, bool& ended) {
        std::vector<uint8_t> piece;
        try {
            piece.resize(static_cast<size_t>(count));
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint32_t arrived = 0;
        if (!reader.ReadRange(name, piece.data(), static_cast<uint32_t>(from), static_cast<uint32_t>(count), &arrived))
            return false;
        const size_t kept = std::min<size_t>(arrived, piece.size());
        into.insert(into.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(kept));
        ended = kept < piece.size();
        return true;
    };

    // The block is read in growing pieces: the first holds its header, and
    // the whole block of a usual overview. Nothing of the claimed size is
    // allocated before the header has shown a picture of that size, and
    // what is held then grows with the bytes the server really sent. A
    // piece that comes back short ends the read: the block cannot go on
    // past the end of its file.
    constexpr uint64_t kFirstPiece = 64 * 1024;
    const auto offset = static_cast<uint64_t>(overviewOffset);
    std::vector<uint8_t> received;
    uint64_t piece = std::min(want, kFirstPiece);
    for (;;) {
        bool ended = false;
        if (!fetch(received, offset + received.size(), piece, ended))
            return nullptr;
        int w = 0, h = 0, bits = 0;
        if (CImageLoader::ReadJpgHeaderPrefix(received.data(), received.size(), &w, &h, &bits) !=
                CImageLoader::HeaderPrefix::Found ||
            w != overviewWidth || h != overviewHeight || bits != bitsPerPixel)
            return nullptr;
        if (CImageLoader::FindJpgBlockEnd(received.data(), received.size()) != 0)
            break;
        if (ended || received.size() >= want || offset + received.size() > UINT32_MAX)
            return nullptr;
        piece = std::min<uint64_t>(want - received.size(), received.size());
    }
    return DecodeOverviewBlock(received, overviewWidth, overviewHeight, bitsPerPixel, codingOption, redBlueSwap, scale);
}

SlideStatus CQL_Interface::ReadCheckedIndex(const std::string& path, TMAPInfo& info)
{
    SlideStatus status = ReadIndex(path, &info, false);
    if (!status.ok())
        return status;
    std::string why;
    status.code = tmap::ValidateTmapGeometry(info, &why);
    if (!status.ok())
        status.reason = path + ": " + why;
    return status;
}

SlideStatus CQL_Interface::OverviewFailure(const std::string& path, const TmapDataFiles& files, int dataFileCount,
                                           int64_t overviewOffset, int overviewWidth, int overviewHeight)
{
    if (dataFileCount < 1 || dataFileCount > tmap::kMaxDataFiles)
        return SlideStatus::Fail(KV_FILE_ERROR, path + ": " + std::to_string(dataFileCount) + " data files");
    // InitializeDib may have stopped before it opened them all.
    int64_t lastSize = -1;
    for (int k = 0; k < dataFileCount; ++k) {
        const std::string name = tmap::DataFileName(path, k);
        const CDataFile& file = files[static_cast<size_t>(k)];
        CDataFile probe;
        if (!file.IsOpen() && !probe.OpenRead(name))
            return SlideStatus::Fail(KV_FILE_ERROR, name + ": data file cannot be opened");
        lastSize = file.IsOpen() ? file.Size() : probe.Size();
    }
    const std::string where = tmap::DataFileName(path, dataFileCount - 1) + ": overview block of " +
                              std::to_string(overviewWidth) + " x " + std::to_string(overviewHeight) + " at offset " +
                              std::to_string(overviewOffset);
    if (overviewOffset < 0 || overviewOffset >= lastSize)
        return SlideStatus::Fail(KV_FILE_ERROR,
                                 where + " lies outside the file (" + std::to_string(lastSize) + " bytes)");
    return SlideStatus::Fail(KV_FILE_ERROR, where + " is cut short or not a JPEG picture of that size");
}

SlideStatus CQL_Interface::CheckTmapSlide(const std::string& path, TMAPInfo& info, TmapDataFiles& files,
                                          std::unique_ptr<CDib>* overview)
{
    SlideStatus status = ReadCheckedIndex(path, info);
    if (!status.ok())
        return status;
    const TMAPHeader& h = info.header;
    std::unique_ptr<CDib> picture =
        InitializeDib(0, nullptr, nullptr, 0, h.DataFileCount(), path, files, h.OverviewOffset(), h.OverviewWidth(),
                      h.OverviewHeight(), h.BitsPerPixel(), h.CodingOption(), h.RedBlueFlag() & 1);
    if (!picture)
        return OverviewFailure(path, files, h.DataFileCount(), h.OverviewOffset(), h.OverviewWidth(),
                               h.OverviewHeight());
    if (overview)
        *overview = std::move(picture);
    return status;
}

namespace {

// Value of a group of three characters, read as the C library's atoi
// reads it (leading blanks, a sign, digits up to the first other one).
int GroupValue(const std::string& s, size_t start)
{
    const std::string group = s.substr(start, 3);
    return std::atoi(group.c_str());
}

bool AllDigits(const std::string& s, size_t start)
{
    for (size_t i = start; i < start + 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// From the largest value seen, step down while fewer than two files
// carried it (stopping at 0): a single stray file does not widen the grid.
int GridExtent(const std::vector<int>& counts, int largest)
{
    int v = largest;
    while (v > 0 && counts[static_cast<size_t>(v)] < 2)
        --v;
    return v + 1;
}

}  // namespace

KV_RV CQL_Interface::FindRowAndCol(para_info_tag& para, const std::string& folder)
{
    std::vector<int> rowCounts, columnCounts, suffixCounts;
    try {
        rowCounts.assign(512, 0);
        columnCounts.assign(512, 0);
        suffixCounts.assign(101, 0);
    } catch (const std::bad_alloc&) {
        return KV_NO_MEMORY;
    }
    static const char* const kTypes[] = {"JPG", "BMP", "PNG", "TIF"};
    if (para.frameFileType < 0 || para.frameFileType > 3)
        return KV_INVALID;
    const std::string type = kTypes[para.frameFileType];

    const std::string dir = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        std::string full = dir + it->path().filename().string();
        if (full.size() < 3)
            continue;
        std::string tail = full.substr(full.size() - 3);
        for (char& c : tail)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (tail == type)
            paths.push_back(std::move(full));
    }
    if (paths.empty())
        return KV_INVALID;
    std::sort(paths.begin(), paths.end());  // a stable order for the first magnification

    int magnification = -1;
    int largestRow = 0, largestColumn = 0;
    for (const std::string& full : paths) {
        // The four groups are the last 12 characters before the extension;
        // a file name with fewer than that carries no grid position.
        const std::string name = full.substr(full.find_last_of('/') + 1);
        const size_t dot = name.find_last_of('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        if (stem.size() < 12)
            continue;
        const std::string code = stem.substr(stem.size() - 12);
        if (magnification < 0 && AllDigits(code, 0))
            magnification = GroupValue(code, 0);
        const int r = std::clamp(GroupValue(code, 3), 0, 511);
        const int c = std::clamp(GroupValue(code, 6), 0, 511);
        const int s = std::clamp(GroupValue(code, 9), 0, 100);
        ++rowCounts[static_cast<size_t>(r)];
        ++columnCounts[static_cast<size_t>(c)];
        ++suffixCounts[static_cast<size_t>(s)];
        largestRow = std::max(largestRow, r);
        largestColumn = std::max(largestColumn, c);
    }

    int dominant = 0;
    for (int v = 1; v <= 100; ++v)
        if (suffixCounts[static_cast<size_t>(v)] > suffixCounts[static_cast<size_t>(dominant)])
            dominant = v;

    para.columns = GridExtent(columnCounts, largestColumn);
    para.rows = GridExtent(rowCounts, largestRow);
    para.magnification = magnification;
    para.suffixValue = dominant;
    return KV_OK;
}
