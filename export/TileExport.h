#pragma once
// The tile exports of an open slide: Divide Image and Convert File.
//
// Divide Image cuts a region of the slide (the ROI, else the part shown)
// into JPEG tiles of one fixed size, one set per chosen magnification,
// named B + "%03d%03d%06d.jpg" (column, row, magnification x 1000), and
// writes beside them B + ".info" and B + "000000000000.jpg", the region at
// magnification 1. Its settings come from "DivControl.ini" in the per-user
// configuration folder. Afterwards it can start the viewer program named
// there on the result.
//
// Convert File writes the whole slide as a pyramid of 256-pixel JPEG tiles
// "level-column-row.jpg" in folders B/TileGroup0, B/TileGroup1, ... of 256
// tiles each, described by B/ImageProperties.xml, with the document's image
// settings and its flip and 180-degree switches applied to every tile.
//
// Both are called on one thread (the GUI thread in the program). Batches
// of tiles are rendered (CFarrowDoc::RenderRegionSync, called from several
// worker threads at once), resampled and coded on worker threads; the
// calling thread writes the files in the order and under the names given
// below, and after every tile reports progress and pumps pending events
// through the sink, then looks at g_nDivideRunState: a value of
// kDivideStopAsked (set by Cancel or the close box while they run) stops
// them between tiles, so what stays on disk is exactly the tiles counted.
// The files are the same bytes whatever the number of threads.
//
// Every file is written under a temporary name in its folder and renamed
// into place, so a failure never leaves a half-written file under a final
// name. Failures to write are reported (the result, with the file and the
// system's reason, and the "Failed to Save File" message), never passed
// over.

#include "platform/Geometry.h"
#include "platform/ImageFilters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CDib;
class CFarrowDoc;

// ---- Run state ---------------------------------------------------------------------

// 1 while a division or pyramid runs, -1 once the user asked it to stop,
// 0 otherwise. Cancel and the close box of the dialog set -1 while it is
// above 0; the export sets it to 1 when it starts and back to 0 when it
// ends, whatever the way.
inline constexpr int kDivideIdle = 0;
inline constexpr int kDivideRunning = 1;
inline constexpr int kDivideStopAsked = -1;
extern std::atomic<int> g_nDivideRunState;

// ---- Texts and message ids ----------------------------------------------------------

namespace tileexport {
inline constexpr int kErrorOpenConfigureId = 61452;
inline constexpr const char* kErrorOpenConfigure = "Error to Open Configure File";
inline constexpr int kFailedToSaveFileId = 61455;
inline constexpr const char* kFailedToSaveFile = "Failed to Save File";
inline constexpr int kSaveImageId = 61461;
inline constexpr const char* kSaveImage = "Save Image...";
inline constexpr int kDividedImageId = 61470;
inline constexpr const char* kDividedImage = "Divided Image:";
inline constexpr int kDeleteJpegFilesId = 61471;
inline constexpr const char* kDeleteJpegFiles = "Do you want to delete all the jpeg files in the directory?";
inline constexpr int kInformationCaptionId = 61487;
inline constexpr const char* kInformationCaption = "Information";
// Shown (OK only, no id) for a document that is not 24-bit.
inline constexpr const char* kOnly24Bit = "24-bit color image is only supported!";
// Shown (OK only, no id) when the configured viewer program cannot be
// started; "%1" stands for the program.
inline constexpr const char* kViewerNotStarted = "The program \"%1\" could not be started.";

// Largest tile side taken from "DivControl.ini".
inline constexpr int kMaxTileSide = 16384;
// Largest picture (pixels) an export renders or writes at once; a tile or
// picture that would need more is not written and reported.
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;
// Side of the pyramid tiles of Convert File, and tiles per group folder.
inline constexpr int kPyramidTile = 256;
inline constexpr int kTilesPerGroup = 256;
inline constexpr int kPyramidQuality = 80;
}  // namespace tileexport

// ---- "DivControl.ini" -----------------------------------------------------------------

// What "DivControl.ini" sets for Divide Image.
struct DivControlSettings {
    int tileWidth = 160;
    int tileHeight = 120;
    int quality = 75;
    // Magnification x 1000 of the seven scales; 0: the scale is not offered.
    std::array<int, 7> scales{};
    // The viewer program ("[Application]" "Exec="); empty: none.
    std::string program;

    // The dialog starts with "start viewer" on when a program longer than
    // four characters is named.
    bool StartViewerByDefault() const { return program.size() > 4; }
};

// "DivControl.ini" in the per-user configuration folder
// (QStandardPaths::AppConfigLocation).
std::string DivControlIniPath();

// Reads the file at path (at most its first 64 KiB, as one text ending at
// the first NUL byte) into settings; keys it does not set keep their
// values. False when the file cannot be opened or read completely; why,
// when given, then gets the path and the reason.
//
// The text is searched, not parsed line by line: from "[DivSize]" the first
// "Width=", "Height=" and "Rate=" (integers; a side up to kMaxTileSide is
// taken, 0 or less too: a tile width of 0 or less makes Start build the
// pyramid of Convert File; a quality of 1 to 100 is taken; anything else
// is ignored); from "[ZoomSize]" "Size1=" to "Size7=" (decimals from 0.1
// to 100, stored as ScaleFromMagnification); from "[Application]"
// "Exec=", whose value runs to the end of its line (blanks and enclosing
// double quotes removed) and is cut after a ".exe" that begins fewer than
// 200 characters after "Exec="; a value that is not UTF-8 is read in the
// legacy code page (platform/LegacyText.h).
bool ReadDivControlIni(const std::string& path, DivControlSettings& settings, std::string* why = nullptr);
// The same over a text already read.
void ParseDivControlText(std::string_view text, DivControlSettings& settings);
// The scale value (thousandths) of a magnification above 0: the exact
// product of the value as read (a double) and 1000, truncated, so 2.3
// (2.29999999999999982...) gives 2299 and names its tiles with "002299";
// 0 for anything else.
int ScaleFromMagnification(double magnification);

// ---- Where the messages and the progress go ------------------------------------------

class ITileExportSink {
public:
    virtual ~ITileExportSink() = default;

    // The dialog's status text and progress bar (0 to 100).
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // Delivers the pending events (PumpPendingMessages in the program).
    // Returns 0 when the export must end at once (the application quits,
    // or the dialog went away). Worker threads are rendering from the
    // document while this runs, so the document must not be destroyed
    // inside it: a close asked for during an export is carried out after
    // the export has returned (return 0 here to make that soon).
    virtual int PumpMessages() = 0;
    // "Do you want to delete all the jpeg files in the directory?" with the
    // caption "Information", Yes and No and the exclamation icon. True for
    // Yes.
    virtual bool AskDeleteJpegFiles() = 0;
    // A plain message box with an OK button (id 0: a text of the code).
    virtual void ShowMessage(int stringId, const std::string& text) = 0;
};

// A sink for tools and tests: no texts are shown, the question is answered
// No, events are pumped with PumpPendingMessages.
class CNullTileExportSink : public ITileExportSink {
public:
    void SetStatusText(const std::string&) override {}
    void SetProgress(int) override {}
    int PumpMessages() override;
    bool AskDeleteJpegFiles() override { return false; }
    void ShowMessage(int, const std::string&) override {}
};

// ---- Divide Image --------------------------------------------------------------------

// What the Divide Image dialog holds when Start is pressed.
struct DivideImageJob {
    CRect region;  // level-0 pixels, normalised (DivideRegionOf)
    int tileWidth = 160;
    int tileHeight = 120;
    int quality = 75;
    // Magnification x 1000 of each scale (the dialog's defaults) and which
    // are made, in the order of the dialog's check boxes.
    std::array<int, 7> scales{40000, 20000, 10000, 5000, 2500, 1250, 625};
    std::array<bool, 7> selected{true, true, true, true, true, true, true};
    std::string folder;                // output folder
    std::string fileName = "Default";  // as typed
    bool startViewer = false;
    std::string program;  // the viewer program ("Exec=")
    // Threads that render and code the tiles (0: one per processor, at
    // most 8; 1: everything on the calling thread).
    int threads = 0;
};

// Sets a job up the way the Divide Image command does: the region (the
// ROI, else the part shown, DivideRegionOf), every scale 0 and unselected,
// then the values of the ini file at iniPath (scale k selected when it is
// at least 1, "start viewer" when a program is named), the output folder
// the current folder. A document that is not 24-bit gets kOnly24Bit, an ini
// file that cannot be read "Error to Open Configure File"; both return
// false, and why (when given) gets the reason: for the ini file its path
// and why it cannot be read.
bool SetUpDivideImage(CFarrowDoc& doc, const std::string& iniPath, DivideImageJob& job, ITileExportSink& sink,
                      std::string* why = nullptr);

// The region Divide Image works on: the ROI's rectangle when the document
// has one, else the slide view's image rectangle in level-0 pixels clipped
// to the image (the whole image when there is no view); normalised and
// aligned with the scan magnification (AlignRegionToMagnification).
CRect DivideRegionOf(const CFarrowDoc& doc);

// Aligns region with the scan magnification M when it is above 0, each
// direction alike: when the width is not a multiple of M, right grows to
// the next multiple; when right then reaches the image's width, it
// becomes width - 1 and left moves left by (right - left) mod M, never
// below 0. So the whole image becomes (0, 0, W - 1, H - 1).
CRect AlignRegionToMagnification(CRect region, int magnification, int imageWidth, int imageHeight);

// The base name of the output files: the file name up to its last ".",
// the whole name when it has none or begins with it.
std::string ExportBaseName(const std::string& fileName);

// Name of the tile at column, row of scale s (thousandths), and of the
// picture at magnification 1, without the folder.
std::string DivideTileName(const std::string& base, int column, int row, int scale);
std::string DivideOverviewName(const std::string& base);
// The ".info" text: "W,H" and for each selected scale "," and "%5.3f" of
// its value / 1000, in the C locale.
std::string DivideInfoText(int width, int height, const std::array<int, 7>& scales,
                           const std::array<bool, 7>& selected);

struct TileExportResult {
    bool ran = false;      // false: refused before anything was written
    bool stopped = false;  // stopped by the user or by the end of the application
    int tilesWritten = 0;
    int tilesFailed = 0;             // tiles or scales that could not be made or written
    bool descriptorWritten = false;  // ".info" or "ImageProperties.xml"
    bool pictureRequired = false;    // Divide Image: the picture at magnification 1
    bool pictureWritten = false;
    bool viewerStarted = false;
    int filesDeleted = 0;  // JPEG files of an earlier division removed
    // Why tiles lack blocks of a remote slide's server ("" when every block
    // asked for arrived); shown through the sink.
    std::string blocksNotice;
    // Why not everything asked for was written ("" when it was, or when
    // the user stopped it): the first file that could not be written and
    // the system's reason, what could not be made for it, or why the export
    // was refused. The message shown keeps its own text; this says why.
    std::string failure;
    // Keeps the first failure.
    void NoteFailure(const std::string& why);
    // Everything asked for was written (a stop is no failure).
    bool Succeeded() const;
};

// Divides the job's region (the Start of Divide Image). Refused (ran false,
// nothing written) while another export runs, for a document that is not
// 24-bit, an empty region or folder, or a file name that is not one name
// (it holds a "/"). When the output folder holds JPEG files that a
// division with this base name writes, the sink is asked whether to delete
// them; only those files are deleted. Then every selected scale is made
// (all tiles written, or until a stop), the ".info" and the picture at
// magnification 1 are written in any case, and when the job asks for it
// and there was no stop the viewer program is started, not waited for,
// with the arguments folder, file name, width and height (as a list, never
// through a shell). A program that cannot be started is reported through
// the sink. Any file that could not be written gives "Failed to Save File"
// once; blocks of a remote slide that could not be read are said once, too.
TileExportResult DivideByScales(CFarrowDoc& doc, const DivideImageJob& job, ITileExportSink& sink);

// The Start of the Divide Image dialog: DivideByScales when the job's tile
// width is above 0; otherwise (a "DivControl.ini" with Width=0) the
// pyramid of Convert File (BuildTilePyramid, quality 80) over the job's
// region into the job's folder and name, with the document's image
// settings (contrast with the given tables, the identity when null) and
// flip switches and the view's overview scale.
TileExportResult StartDivideImage(CFarrowDoc& doc, const DivideImageJob& job, ITileExportSink& sink,
                                  const uint8_t* contrastTables = nullptr);

// ---- Convert File --------------------------------------------------------------------

struct ConvertFileJob {
    std::string folder;
    std::string fileName = "Default";
    int quality = tileexport::kPyramidQuality;
    // The level-0 rectangle the grid of every level starts from and stays
    // within (ConvertRegionOf); an empty one means ConvertRegionOf(doc).
    CRect region;
    // Level-0 pixels per pixel of the view's navigation overview (the
    // document's m_dOverviewScale). Levels whose scale is at most its
    // inverse are copied from the overview picture, finer ones rendered
    // from the slide's blocks. 0: the overview picture's own scale.
    double overviewScale = 0.0;
    // The document's image settings and the view's contrast tables (used
    // as they are, never rebuilt). ConvertFileJobFor fills them.
    FilterSettings filters;
    ContrastTables contrastTables;
    bool flip = false;
    bool upsideDown = false;
    int threads = 0;  // as in DivideImageJob
};

// The region of Convert File: the whole image (0, 0, W, H) aligned with the
// scan magnification (AlignRegionToMagnification), so (0, 0, W - 1, H - 1)
// when the slide has one.
CRect ConvertRegionOf(const CFarrowDoc& doc);

// A job with the document's image settings and flip switches, the given
// contrast tables (the identity when null), the region ConvertRegionOf, the
// overview scale of the document's view (none without a view) and the
// current folder.
ConvertFileJob ConvertFileJobFor(const CFarrowDoc& doc, const uint8_t* contrastTables = nullptr);

// One level of the pyramid of a slide of width x height level-0 pixels.
struct PyramidLevel {
    double scale = 1.0;                 // output pixels per level-0 pixel, 2^(l - n)
    int tileWidth = 0, tileHeight = 0;  // every tile of the level is this large
    int64_t stepX = 0, stepY = 0;       // level-0 pixels a tile stands for
    int columns = 0, rows = 0;          // tiles over the region
    int64_t progressTiles = 1;          // what the progress bar counts as the level's tiles
};
// Levels 0 to n, n being the number of halvings after which the longer
// side is at most 256. Level 0 is one tile of min(256, side x 2^-n, rounded)
// pixels a side standing for the whole slide; every other level is a grid
// of 256 x 256 tiles, each standing for round(256 / scale) level-0 pixels,
// counted from the region's top left while they start inside the region.
// Tiles at the right and bottom keep the full size: what lies beyond the
// region is filler.
std::vector<PyramidLevel> PyramidLevels(int width, int height, const CRect& region);

// "<IMAGE_PROPERTIES WIDTH=... />" as written, without a line end.
std::string ImagePropertiesText(int width, int height, int tiles);

// Writes the pyramid (the Start of Convert File). Refused while another
// export runs, for a document that is not 24-bit or has no size, an empty
// region or folder or a file name that is not one name. Tile (l, c, r)
// shows the level-0 rectangle of grid cell (c, r) drawn into a picture of
// the cell's full size (the part beyond the region shows the background,
// or white where it comes from the overview), with the image settings
// applied to the whole picture, then mirrored (flip) or turned (upside
// down) and resampled to the tile size by nearest pixel. A flipped level
// names the cell of row r with row R - 1 - r; a turned one also the cell
// of column c with column C - 1 - c. Tiles are numbered level by level,
// row by row and column by column under their names; the n-th goes into
// group folder n / 256. A stop keeps the tiles written and the descriptor
// counts them.
TileExportResult BuildTilePyramid(CFarrowDoc& doc, const ConvertFileJob& job, ITileExportSink& sink);

// ---- Preview ----------------------------------------------------------------------------

// The dialog's picture of a region: ((right - left) / f + 1) x ((bottom -
// top) / f + 1) pixels at the document's current level (factor f), from
// what the tile cache holds; with filters, they are applied (contrast with
// the given tables, not rebuilt). False when it cannot be made.
bool RenderExportPreview(CFarrowDoc& doc, const CRect& region, CDib& picture, const FilterSettings* filters = nullptr,
                         uint8_t* contrastTables = nullptr);
