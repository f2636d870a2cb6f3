#pragma once
// Pieces shared by Divide Image and Convert File: file writing, nearest-
// pixel resampling, composing tiles' pictures, coding and the run-state
// guard. Both exports render and code batches of tiles on worker threads
// (RunOrdered, export/OrderedPipeline.h) and write them in order on the
// calling thread.

#include "export/TileExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDib;
class CFarrowDoc;

namespace tileexport {

// A file written under a temporary name (".<name>.<n>-<pid>~" beside the
// path it is written near), put in place by a rename; removed when it is
// dropped or destroyed without having been placed.
class CTemporaryFile {
public:
    CTemporaryFile() = default;
    ~CTemporaryFile() { Drop(); }
    CTemporaryFile(CTemporaryFile&& other) noexcept : m_path(std::move(other.m_path)), m_error(std::move(other.m_error))
    {
        other.m_path.clear();
    }
    CTemporaryFile& operator=(CTemporaryFile&& other) noexcept
    {
        if (this != &other) {
            Drop();
            m_path = std::move(other.m_path);
            m_error = std::move(other.m_error);
            other.m_path.clear();
        }
        return *this;
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;

    // Writes data to a new temporary file in nearPath's folder; with sync
    // the data reaches the disk. False (nothing left) on failure.
    bool Write(const std::string& nearPath, const void* data, size_t size, bool sync);
    // Renames it to path (same file system); false (and removed) on failure.
    bool Place(const std::string& path);
    bool IsWritten() const { return !m_path.empty(); }
    void Drop();
    // Why the last Write or Place failed: the step and the system's reason
    // ("cannot create it: Permission denied").
    const std::string& Error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
};

// Writes data to path through a temporary file in the same folder, renamed
// into place; with sync the data reaches the disk before the rename. On
// failure nothing is left under either name, and why (when given) gets
// the path and the reason.
bool WriteFileReplacing(const std::string& path, const void* data, size_t size, bool sync, std::string* why = nullptr);

// Codes a top-down, unpadded 24-bit buffer as JPEG (4:2:0) and writes it
// to path as WriteFileReplacing does (without sync).
bool WriteJpegFile(const std::string& path, const uint8_t* pixels, int width, int height, int quality,
                   std::string* why = nullptr);

// The sourceWidth x sourceHeight part of picture at (sourceX, sourceY)
// resampled to width x height by nearest pixel: output pixel (i, j) shows
// part pixel (i * sourceWidth / width, j * sourceHeight / height),
// truncated. With mirrorRows the part's rows are taken in reverse order
// (top to bottom mirror), with mirrorColumns its columns. out receives
// top-down unpadded 24-bit rows; what lies outside the picture is black.
void ResampleNearest(const CDib& picture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int width,
                     int height, bool mirrorRows, bool mirrorColumns, std::vector<uint8_t>& out);

// Copies the width x height part of source at (x, y) into picture.
bool CopyPart(const CDib& source, int x, int y, int width, int height, CDib& picture);

// Tile pictures are composed together up to this many pixels.
inline constexpr int64_t kBandPixels = int64_t{1} << 22;

// A picture composed for one or more tiles of a level: its pixel (i, j)
// shows level-0 point (left + i x factor, top + j x factor).
struct TileBand {
    std::shared_ptr<CDib> picture;
    int64_t left = 0, top = 0;
    bool ok = false;
    std::string why;  // when not ok
};
// Composes the level-0 rectangle (left, top, right, bottom) at level into
// a new picture of width x height filled first with the background.
TileBand ComposeBand(CFarrowDoc& doc, int level, int64_t left, int64_t top, int64_t right, int64_t bottom,
                     int64_t width, int64_t height);

// How many rows and columns of a level's tiles, each tilePixels large, are
// composed together: whole rows of tiles as long as they fit kBandPixels,
// else parts of one row. Whole rows are always taken when rows > 1, so
// the tiles are still made row by row.
struct BandShape {
    int rows = 1, columns = 1;
};
BandShape PlanBand(int64_t tilePixels, int columns, int rows);

// The folder with exactly one trailing "/" (a folder of only "/" stays so).
std::string FolderWithSlash(const std::string& folder);
// A file name that stays in its folder: not empty, no "/", not "." or "..".
bool IsSingleName(const std::string& name);
// Why an export of region into folder under fileName is refused before it
// starts (an empty region or folder, a name that is not IsSingleName), or
// "".
std::string RefusedJob(const CRect& region, const std::string& folder, const std::string& fileName);

// value with three decimals in the C locale ("%.3f"), at least width
// characters, padded on the left with blanks.
std::string FixedThree(double value, int width = 0);

// The current folder (the dialogs' first output folder).
std::string CurrentFolder();

// Holds g_nDivideRunState at kDivideRunning from a successful Enter to the
// guard's end, when it goes back to kDivideIdle.
class CRunStateGuard {
public:
    CRunStateGuard() = default;
    ~CRunStateGuard();
    CRunStateGuard(const CRunStateGuard&) = delete;
    CRunStateGuard& operator=(const CRunStateGuard&) = delete;
    // False (and nothing changes) while another export runs.
    bool Enter();
    // Enter, then the document must be 24-bit (else kOnly24Bit is shown).
    // False when the export may not start.
    bool Begin(const CFarrowDoc& doc, ITileExportSink& sink);
    // True once the user asked to stop.
    static bool StopAsked() { return g_nDivideRunState.load() == kDivideStopAsked; }

private:
    bool m_entered = false;
};

// A tile coded and written on a worker thread under a temporary name; the
// calling thread puts it in place under its final name, in order. made is
// false when its picture could not be made or coded; a made tile whose
// file is not written met a folder that takes no file.
struct CodedTile {
    CTemporaryFile file;
    bool made = false;
    std::string why;  // why it was not made, when known
};
// Codes a top-down, unpadded 24-bit tile as JPEG (4:2:0) and writes it to
// a temporary file near nearPath (same file system as its final name).
CodedTile CodeTile(const std::vector<uint8_t>& pixels, int width, int height, int quality, const std::string& nearPath);

// Puts a coded tile in place under path and counts it among the tiles
// written or failed (noting the first failure with path and its reason).
// False only when it was made but cannot be written or placed (the export
// then ends).
bool PlaceTile(CodedTile& tile, const std::string& path, TileExportResult& result);

// Threads that render and code the tiles of an export: 0 gives one per
// processor (at most 8), anything else is taken (1: all on the calling
// thread).
int ExportThreads(int threads);
// Batches of tiles rendered and coded ahead of the thread that writes
// them, per thread.
inline constexpr size_t kBatchesAhead = 2;

}  // namespace tileexport
