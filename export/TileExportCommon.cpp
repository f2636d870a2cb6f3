/*
 * Shared helpers for the tile exports. Files are written under a temporary name beside their
 * target and renamed into place. Pictures are cut or resampled by nearest pixel into top-down
 * 24-bit buffers, and bands of tiles are composed from the document and coded as JPEG. One
 * process-wide run state lets a single export run at a time. CodeTile writes a tile's file on a
 * worker thread through CTemporaryFile::Write, and PlaceTile later renames the same object on the
 * calling thread, so each temporary file lives until it is placed or its CodedTile is destroyed.
 */
#include "export/TileExportCommon.h"

#include "platform/Dib.h"
#include "platform/ImageLoader.h"
#include "platform/PumpMessages.h"
#include "slide/FarrowDoc.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// kDivideIdle while no export runs; CRunStateGuard::Enter moves it to kDivideRunning and puts it
// back at the guard's end, and StopAsked compares it with kDivideStopAsked.
std::atomic<int> g_nDivideRunState{kDivideIdle};

int CNullTileExportSink::PumpMessages() { return PumpPendingMessages(); }

namespace tileexport {

namespace {

// A name for the temporary file beside path: ".<name>.<counter><pid>~".
std::string TemporaryName(const std::string& path)
{
    // Static and atomic so names made at the same moment on several worker threads still differ,
    // and the pid keeps two processes apart: "out/a.jpg" with counter 5 and pid 1234 gives
    // "out/.a.jpg.5-1234~".
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    // A path with no slash is a bare name, so its temporary file goes into the current folder.
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%u-%ld~", counter.fetch_add(1), static_cast<long>(::getpid()));
    return dir + "." + name + suffix;
}

// "what: the system's text for error" (thread-safe, unlike strerror).
std::string SystemReason(const char* what, int error)
{
    return std::string(what) + ": " + std::generic_category().message(error);
}

constexpr const char* kCannotCode = "its picture cannot be coded as JPEG";

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop advances by what was written and
        // retries an interrupted call; any other error returns false with errno left for the
        // caller.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CTemporaryFile::Write(const std::string& nearPath, const void* data, size_t size, bool sync)
{
    // Any earlier temporary file is removed first, so one object holds at most one.
    Drop();
    m_error.clear();
    if (nearPath.empty() || nearPath.back() == '/') {
        m_error = "no file name";
        return false;
    }
    std::string temp;
    int fd = -1;
    // O_EXCL refuses an existing file, so a name already taken gives EEXIST and a fresh name is
    // tried, up to eight times; any other error ends at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = TemporaryName(nearPath);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            m_error = SystemReason("cannot create it", errno);
            return false;
        }
    }
    // All eight names were taken.
    if (fd < 0) {
        m_error = SystemReason("cannot create it", EEXIST);
        return false;
    }
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    if (!ok)
        m_error = SystemReason("cannot write it", errno);
    // fsync only follows a full write. close is checked as well, but only the first error's reason
    // is kept.
    if (ok && sync && ::fsync(fd) != 0) {
        m_error = SystemReason("cannot write it", errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        m_error = SystemReason("cannot write it", errno);
        ok = false;
    }
    // On any failure the partly written file is removed, so nothing is left and m_path stays
    // empty.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    m_path = std::move(temp);
    return true;
}

bool CTemporaryFile::Place(const std::string& path)
{
    if (m_path.empty())
        return false;
    // rename replaces a file already at path in one step, so readers see the old file or the whole
    // new one; it needs both names on one file system, which is why Write puts the temporary file
    // in the target's folder.
    if (::rename(m_path.c_str(), path.c_str()) != 0) {
        m_error = SystemReason("cannot put it in place", errno);
        Drop();
        return false;
    }
    // Cleared so that the destructor's Drop does not unlink the file just placed.
    m_path.clear();
    return true;
}

void CTemporaryFile::Drop()
{
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size, bool sync, std::string* why)
{
    CTemporaryFile file;
    // Place runs only after Write succeeded; on either failure the temporary file is already gone.
    if (file.Write(path, data, size, sync) && file.Place(path))
        return true;
    if (why)
        *why = path + ": " + file.Error();
    return false;
}

bool WriteJpegFile(const std::string& path, const uint8_t* pixels, int width, int height, int quality, std::string* why)
{
    std::vector<uint8_t> jpeg;
    if (!CImageLoader::EncodeJpgBlock(pixels, width, height, 24, quality, 0, jpeg)) {
        if (why)
            *why = path + ": " + kCannotCode;
        return false;
    }
    // No fsync for pictures, unlike the descriptor written with sync.
    return WriteFileReplacing(path, jpeg.data(), jpeg.size(), false, why);
}

void ResampleNearest(const CDib& picture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int width,
                     int height, bool mirrorRows, bool mirrorColumns, std::vector<uint8_t>& out)
{
    // Zeroed first, so every early return and every skipped pixel leaves black.
    out.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1 || sourceX < 0 || sourceY < 0 ||
        picture.GetColorBits() != 24)
        return;
    // Part columns and rows that lie outside the picture stay black.
    std::vector<int> columns(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        // 64-bit so i * sourceWidth cannot overflow. Example: sourceWidth 10 to width 4 gives
        // columns 0, 2, 5, 7, and with mirrorColumns 9, 7, 4, 2.
        int c = static_cast<int>(int64_t{i} * sourceWidth / width);
        if (mirrorColumns)
            c = sourceWidth - 1 - c;
        c += sourceX;
        // Byte offsets into a source row; -1 marks a column past the picture's right edge.
        columns[static_cast<size_t>(i)] = c < picture.GetWidth() ? 3 * c : -1;
    }
    // A one-to-one, unmirrored part lying wholly inside the picture is copied with one memcpy per
    // row instead of pixel by pixel.
    const bool straight = sourceWidth == width && !mirrorColumns && sourceX + width <= picture.GetWidth();
    for (int j = 0; j < height; ++j) {
        int r = static_cast<int>(int64_t{j} * sourceHeight / height);
        if (mirrorRows)
            r = sourceHeight - 1 - r;
        r += sourceY;
        if (r >= picture.GetHeight())
            continue;
        const uint8_t* src = picture.GetRow(r);
        uint8_t* dst = out.data() + static_cast<size_t>(j) * static_cast<size_t>(width) * 3;
        if (straight) {
            std::memcpy(dst, src + static_cast<size_t>(sourceX) * 3, static_cast<size_t>(width) * 3);
            continue;
        }
        for (int i = 0; i < width; ++i, dst += 3) {
            const int at = columns[static_cast<size_t>(i)];
            if (at < 0)
                continue;
            dst[0] = src[at];
            dst[1] = src[at + 1];
            dst[2] = src[at + 2];
        }
    }
}

bool CopyPart(const CDib& source, int x, int y, int width, int height, CDib& picture)
{
    // Create runs before the coordinate check, so picture has the requested size even when false
    // is returned.
    if (picture.Create(width, height, 24) == nullptr || x < 0 || y < 0)
        return false;
    // Columns past source's right edge are not copied: source width 100, x 90 and width 20 copy 10
    // pixels per row; rows past its bottom are skipped too.
    const int count = std::min(width, source.GetWidth() - x);
    if (count <= 0)
        return true;
    for (int j = 0; j < height && y + j < source.GetHeight(); ++j)
        std::memcpy(picture.GetRow(j), source.GetRow(y + j) + static_cast<size_t>(x) * 3,
                    static_cast<size_t>(count) * 3);
    return true;
}

TileBand ComposeBand(CFarrowDoc& doc, int level, int64_t left, int64_t top, int64_t right, int64_t bottom,
                     int64_t width, int64_t height)
{
    TileBand band;
    band.left = left;
    band.top = top;
    band.picture = std::make_shared<CDib>();
    // Each side is checked to fit an int before the product is taken, so the 64-bit product cannot
    // overflow.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
        width * height > kBandPixels + kMaxPicturePixels ||
        band.picture->Create(static_cast<int>(width), static_cast<int>(height), 24) == nullptr) {
        band.why = "no picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels can be made";
        return band;
    }
    // A slide's composition fills the background itself; a plain
    // picture's copy leaves what lies outside the picture alone.
    const bool empty = right <= left || bottom <= top;
    // An empty rectangle renders nothing and counts as ok, leaving a band of background only.
    if (empty || doc.m_nOpenMode == CFarrowDoc::kPicture)
        band.picture->ClearData(doc.m_byBackground);
    band.ok = empty || doc.RenderRegionSync(*band.picture, static_cast<int>(left), static_cast<int>(top),
                                            static_cast<int>(right), static_cast<int>(bottom), level);
    if (!band.ok) {
        band.why = "the slide cannot be rendered there";
        // The block source's last error is appended when it has one.
        if (const std::string source = doc.m_pBlockSource ? doc.m_pBlockSource->LastError() : std::string();
            !source.empty())
            band.why += " (" + source + ")";
    }
    return band;
}

BandShape PlanBand(int64_t tilePixels, int columns, int rows)
{
    BandShape shape;
    // tilePixels is at least one for the divisions below.
    tilePixels = std::max<int64_t>(1, tilePixels);
    const int64_t rowPixels = tilePixels * columns;
    // With kBandPixels 4194304 and 65536-pixel tiles: 10 columns give 655360 per row, so 6 whole
    // rows (at most rows); 100 columns do not fit, giving 64 columns of one row.
    if (rowPixels <= kBandPixels) {
        shape.columns = columns;
        shape.rows = static_cast<int>(std::clamp<int64_t>(kBandPixels / rowPixels, 1, std::max(1, rows)));
    } else {
        shape.columns = static_cast<int>(std::clamp<int64_t>(kBandPixels / tilePixels, 1, columns));
    }
    return shape;
}

std::string FolderWithSlash(const std::string& folder)
{
    std::string f = folder;
    // Trailing slashes are stripped but never the first character, so "a//" becomes "a/", "//"
    // becomes "/" and "" becomes "/".
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    if (f.empty() || f.back() != '/')
        f += '/';
    return f;
}

bool IsSingleName(const std::string& name)
{
    // An embedded NUL is refused, since the system calls would end the name there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Checked in this order; the first failing check gives the reason, and an empty string lets the
// job start.
std::string RefusedJob(const CRect& region, const std::string& folder, const std::string& fileName)
{
    if (region.IsRectEmpty())
        return "the region is empty";
    if (folder.empty())
        return "no folder is given";
    if (!IsSingleName(fileName))
        return "the name \"" + fileName + "\" is not one file name";
    return {};
}

std::string FixedThree(double value, int width)
{
    char buf[64];
    // to_chars ignores the locale, so the point is always '.'; a value too long for the buffer,
    // such as 1e100, gives "0.000".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    std::string text = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0.000");
    // Example: 3.14159 with width 8 gives "   3.142".
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

std::string CurrentFolder()
{
    std::error_code ec;
    // On failure this overload of current_path returns an empty path, so the result is "".
    return std::filesystem::current_path(ec).string();
}

// ---- Run state -------------------------------------------------------------------------

CRunStateGuard::~CRunStateGuard()
{
    // Only a guard that entered resets the state, so a refused guard never ends another export's
    // run.
    if (m_entered)
        g_nDivideRunState.store(kDivideIdle);
}

bool CRunStateGuard::Enter()
{
    int idle = kDivideIdle;
    // Succeeds only from idle, so of two exports started at once just one enters; a pending stop
    // request also refuses.
    if (!g_nDivideRunState.compare_exchange_strong(idle, kDivideRunning))
        return false;
    m_entered = true;
    return true;
}

bool CRunStateGuard::Begin(const CFarrowDoc& doc, ITileExportSink& sink)
{
    if (!Enter())
        return false;
    // Enter has already succeeded here, so the guard's destructor still sets the state back to
    // idle.
    if (doc.m_nBitCount != 24) {
        sink.ShowMessage(0, kOnly24Bit);
        return false;
    }
    return true;
}

// ---- Coding ------------------------------------------------------------------------------

CodedTile CodeTile(const std::vector<uint8_t>& pixels, int width, int height, int quality, const std::string& nearPath)
{
    CodedTile tile;
    std::vector<uint8_t> jpeg;
    tile.made = CImageLoader::EncodeJpgBlock(pixels.data(), width, height, 24, quality, 0, jpeg);
    // A coding failure leaves made false with a reason; a failed write leaves made true with the
    // file unwritten and its reason in file.Error().
    if (tile.made)
        tile.file.Write(nearPath, jpeg.data(), jpeg.size(), false);
    else
        tile.why = kCannotCode;
    return tile;
}

bool PlaceTile(CodedTile& tile, const std::string& path, TileExportResult& result)
{
    // A tile that was not made is counted as failed but returns true, so the export goes on.
    if (!tile.made) {
        ++result.tilesFailed;
        result.NoteFailure(path + ": " + (tile.why.empty() ? std::string("its picture cannot be made") : tile.why));
        return true;
    }
    // IsWritten is false when the worker's Write failed; Error then holds that reason.
    if (tile.file.IsWritten() && tile.file.Place(path)) {
        ++result.tilesWritten;
        return true;
    }
    ++result.tilesFailed;
    result.NoteFailure(path + ": " + tile.file.Error());
    return false;
}

int ExportThreads(int threads)
{
    if (threads > 0)
        return threads;
    // hardware_concurrency may report 0, which the clamp turns into 1; 16 processors give 8.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

}  // namespace tileexport
