// Divide Image: JPEG tile sets of a region at several magnifications.

#include "export/OrderedPipeline.h"
#include "export/TileExport.h"
#include "export/TileExportCommon.h"

#include "marks/DrawObj.h"
#include "platform/Dib.h"
#include "slide/FarrowDoc.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

using namespace tileexport;

namespace {

// Rows of a strip of the picture at magnification 1 are rendered at most
// this many bytes at a time.
constexpr int64_t kStripBytes = int64_t{48} << 20;

// The reason given when a scale, or the picture at magnification 1, is asked of a slide whose
// m_nMagnification is 0 or less.
constexpr const char* kNoMagnification = "the slide has no scan magnification";

// Whether name is base followed by at least twelve digits and ".jpg": the
// names of the tiles and of the picture at magnification 1.
bool IsDivisionFileName(const std::string& name, const std::string& base)
{
    // The minimum length is base, twelve digits and ".jpg": DivideOverviewName's twelve zeros meet
    // it exactly, as does a tile name with column and row under 1000 and a scale under 1000000.
    if (name.size() < base.size() + 12 + 4 || name.compare(0, base.size(), base) != 0 ||
        name.compare(name.size() - 4, 4, ".jpg") != 0)
        return false;
    // Every character between base and the extension must be a digit.
    for (size_t i = base.size(); i < name.size() - 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The files of folder a division with this base name writes (regular
// files, or links, which are removed themselves).
std::vector<std::filesystem::path> DivisionFiles(const std::string& folder, const std::string& base)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // increment(ec) instead of ++ makes an error end the loop instead of throwing; the files
    // gathered up to then are returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // symlink_status does not follow a link, so a link is judged as itself and, when its name
        // matches, listed for removal whatever it points to.
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            break;
        if ((fs::is_regular_file(st) || fs::is_symlink(st)) && IsDivisionFileName(it->path().filename().string(), base))
            files.push_back(it->path());
    }
    return files;
}

// The region at magnification 1: rendered at the level nearest to it in
// strips of the source picture, resampled by nearest pixel, written as
// JPEG of quality 100. why gets the path and the reason of a failure.
bool WriteMagnificationOne(CFarrowDoc& doc, const CRect& region, const std::string& path, std::string& why)
{
    // M is the scan magnification: a region W pixels wide at magnification 1 is W / M pixels wide.
    const int M = doc.m_nMagnification;
    const int64_t W = region.Width(), H = region.Height();
    if (M <= 0 || W < 1 || H < 1) {
        why = path + ": " + (M <= 0 ? kNoMagnification : "the region is empty");
        return false;
    }
    // The strips are read at the level LevelFromScale picks for scale 1 / M and then shrunk to the
    // output size.
    int level = 0;
    if (!doc.LevelFromScale(1.0 / M, level))
        level = 0;  // a plain picture has its one level only
    const int64_t f = doc.LevelFactor(level);
    // sw x sh is the region at that level and ow x oh at magnification 1, each rounded to nearest
    // and at least 1: W = 40000, M = 40, f = 32 give sw = 1250 and ow = 1000.
    const int64_t sw = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(W) / f + 0.5));
    const int64_t sh = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(H) / f + 0.5));
    const int64_t ow = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(W) / M + 0.5));
    const int64_t oh = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(H) / M + 0.5));
    // The width is clamped before the cast; a width too large for int is refused by the test
    // below.
    const int bpl = CDib::BytesPerLine(static_cast<int>(std::min<int64_t>(sw, INT32_MAX)), 24);
    const std::string tooLarge = path + ": a picture of " + std::to_string(ow) + " x " + std::to_string(oh) +
                                 " pixels is more than the export makes";
    // Limits: each output side at most 65535, the output at most kMaxPicturePixels, the level size
    // within int, and a row size BytesPerLine accepts.
    if (ow > 65535 || oh > 65535 || ow * oh > kMaxPicturePixels || sw > INT32_MAX || sh > INT32_MAX || bpl == 0) {
        why = tooLarge;
        return false;
    }

    std::vector<uint8_t> out;
    // A failed allocation of the output is reported as too large instead of escaping as an
    // exception.
    try {
        out.assign(static_cast<size_t>(ow * oh * 3), 0);
    } catch (const std::bad_alloc&) {
        why = tooLarge;
        return false;
    }
    // Source byte offset of each output column, nearest pixel by truncation: with sw = 1250 and ow
    // = 1000, column 999 takes pixel 999 * 1250 / 1000 = 1248, at byte 3744.
    std::vector<int> columns(static_cast<size_t>(ow));
    for (int64_t i = 0; i < ow; ++i)
        columns[static_cast<size_t>(i)] = static_cast<int>(i * sw / ow) * 3;

    // Rows per strip: as many as fit in kStripBytes, at least 1 and at most sh, so a row wider
    // than that limit is still read one at a time.
    const int64_t stripRows = std::clamp<int64_t>(kStripBytes / bpl, 1, sh);
    CDib strip;
    int64_t j = 0;  // next output row
    // Strips go down the level picture; the loop ends early once every output row is filled.
    for (int64_t r0 = 0; r0 < sh && j < oh; r0 += stripRows) {
        const int64_t r1 = std::min(sh, r0 + stripRows);
        // Output rows j take source row j * sh / oh; skip strips none takes.
        if (j * sh / oh >= r1)
            continue;
        // The strip is created only when its size changes: for the first strip, and for a last
        // strip that is shorter.
        if (strip.GetWidth() != sw || strip.GetHeight() != r1 - r0) {
            if (strip.Create(static_cast<int>(sw), static_cast<int>(r1 - r0), 24) == nullptr) {
                why = tooLarge;
                return false;
            }
        }
        // Cleared to the background first, so whatever RenderRegionSync does not paint shows the
        // background.
        strip.ClearData(doc.m_byBackground);
        // Strip rows r0 to r1 at the level cover slide rows top to bottom, f slide rows each, cut
        // at the region's bottom; a strip lying wholly below it is not rendered and stays
        // background.
        const int64_t top = region.top + r0 * f;
        const int64_t bottom = std::min<int64_t>(region.bottom, region.top + r1 * f);
        if (top < bottom && !doc.RenderRegionSync(strip, region.left, static_cast<int>(top), region.right,
                                                  static_cast<int>(bottom), level)) {
            why = path + ": the slide cannot be rendered there";
            return false;
        }
        // Output rows continue from where the previous strip stopped; a row whose source row p
        // lies in a later strip ends this pass.
        for (; j < oh; ++j) {
            const int64_t p = j * sh / oh;
            if (p >= r1)
                break;
            const uint8_t* src = strip.GetRow(static_cast<int>(p - r0));
            uint8_t* dst = out.data() + static_cast<size_t>(j * ow * 3);
            for (int64_t i = 0; i < ow; ++i, dst += 3) {
                const uint8_t* s = src + columns[static_cast<size_t>(i)];
                dst[0] = s[0];
                dst[1] = s[1];
                dst[2] = s[2];
            }
        }
    }
    // Always quality 100, whatever quality the job asked of the tiles.
    return WriteJpegFile(path, out.data(), static_cast<int>(ow), static_cast<int>(oh), 100, &why);
}

// Starts the viewer program without waiting for it: the arguments go to it
// as a list, so no text in them is ever read by a shell.
bool StartViewer(const std::string& program, const std::string& folder, const std::string& fileName, int width,
                 int height)
{
    // An empty program starts nothing and counts as not started.
    if (program.empty())
        return false;
    const QStringList arguments{QString::fromStdString(folder), QString::fromStdString(fileName),
                                QString::number(width), QString::number(height)};
    return QProcess::startDetached(QString::fromStdString(program), arguments);
}

// Only the first %1 is replaced; a text without one is returned unchanged.
std::string ReplaceProgram(std::string text, const std::string& program)
{
    const size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, program);
    return text;
}

}  // namespace

// ---- Names and texts --------------------------------------------------------------------

std::string ExportBaseName(const std::string& fileName)
{
    // The extension after the last dot is dropped; a name with no dot, or only a leading one such
    // as ".jpg", is kept whole.
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string DivideTileName(const std::string& base, int column, int row, int scale)
{
    char digits[48];
    // Column and row take at least three digits and the scale at least six: column 2, row 15,
    // scale 40000 give base002015040000.jpg.
    std::snprintf(digits, sizeof digits, "%03d%03d%06d.jpg", column, row, scale);
    return base + digits;
}

// The name of a tile at column 0, row 0, scale 0, which DivideByScales never writes, since a scale
// of 0 or less makes no tiles.
std::string DivideOverviewName(const std::string& base) { return base + "000000000000.jpg"; }

std::string DivideInfoText(int width, int height, const std::array<int, 7>& scales, const std::array<bool, 7>& selected)
{
    // Width and height, then each selected scale divided by 1000 as FixedThree writes it, all
    // comma-separated; unselected scales are left out.
    std::string text = std::to_string(width) + "," + std::to_string(height);
    for (size_t i = 0; i < scales.size(); ++i)
        if (selected[i])
            text += "," + FixedThree(scales[i] / 1000.0, 5);
    return text;
}

// ---- Region -------------------------------------------------------------------------------

CRect AlignRegionToMagnification(CRect region, int magnification, int imageWidth, int imageHeight)
{
    // Without a scan magnification the region is returned as given.
    if (magnification <= 0)
        return region;
    const int64_t M = magnification;
    // Widens the span low to high up to the next multiple of M; where that reaches limit, high is
    // pulled back to limit - 1, low moved down by (high - low) % M and kept at 0 or more.
    // Widening: M = 40, low = 100, high = 190 gives size 120 and high 220.
    const auto align = [M](int& low, int& high, int limit) {
        int64_t lo = low, hi = high;
        const int64_t size = hi - lo;
        if (size % M != 0)
            hi = lo + (size / M + (size > 0 ? 1 : 0)) * M;  // the next multiple
        if (hi >= limit) {
            hi = int64_t{limit} - 1;
            if (hi > lo)
                lo -= (hi - lo) % M;
            lo = std::max<int64_t>(lo, 0);
        }
        low = static_cast<int>(lo);
        high = static_cast<int>(hi);
    };
    align(region.left, region.right, imageWidth);
    align(region.top, region.bottom, imageHeight);
    return region;
}

CRect DivideRegionOf(const CFarrowDoc& doc)
{
    // The whole image by default; an ROI takes precedence over the visible view, and the view's
    // rectangle is turned into image coordinates.
    CRect region(0, 0, doc.m_nImageWidth, doc.m_nImageHeight);
    if (CRect roi; doc.GetRoiRect(roi)) {
        region = roi;
        region.NormalizeRect();
    } else if (const ISlideViewLink* view = doc.GetSlideView()) {
        region = view->GetImageRect();
        doc.ClientRectToImage(region, true);
        region.NormalizeRect();
    }
    return AlignRegionToMagnification(region, doc.m_nMagnification, doc.m_nImageWidth, doc.m_nImageHeight);
}

bool SetUpDivideImage(CFarrowDoc& doc, const std::string& iniPath, DivideImageJob& job, ITileExportSink& sink,
                      std::string* why)
{
    // Only 24-bit slides are divided; why and the sink get the same text.
    if (doc.m_nBitCount != 24) {
        if (why)
            *why = kOnly24Bit;
        sink.ShowMessage(0, kOnly24Bit);
        return false;
    }
    // The job is reset first, so any field not set below keeps DivideImageJob's default.
    job = DivideImageJob{};
    job.region = DivideRegionOf(doc);
    DivControlSettings settings;
    // A file that cannot be read ends the setup; when it is read, keys that are missing or out of
    // range leave the settings' own values.
    if (!ReadDivControlIni(iniPath, settings, why)) {
        sink.ShowMessage(kErrorOpenConfigureId, kErrorOpenConfigure);
        return false;
    }
    job.tileWidth = settings.tileWidth;
    job.tileHeight = settings.tileHeight;
    job.quality = settings.quality;
    job.scales = settings.scales;
    // A scale is selected when it is 1 or more, so scales without a value start unselected.
    for (size_t i = 0; i < job.scales.size(); ++i)
        job.selected[i] = job.scales[i] >= 1;
    job.program = settings.program;
    job.startViewer = settings.StartViewerByDefault();
    job.folder = CurrentFolder();
    return true;
}

// ---- The division ---------------------------------------------------------------------------

TileExportResult DivideByScales(CFarrowDoc& doc, const DivideImageJob& job, ITileExportSink& sink)
{
    TileExportResult result;
    CRunStateGuard run;
    // When Begin refuses, the result is returned as constructed; otherwise the guard lasts for the
    // whole division.
    if (!run.Begin(doc, sink))
        return result;
    const CRect& region = job.region;
    // A refused region, folder or name, or a tile side outside 1 to kMaxTileSide, ends the
    // division before any file is touched; the refusal's own text is preferred over the size text.
    if (const std::string refused = RefusedJob(region, job.folder, job.fileName);
        !refused.empty() || job.tileWidth < 1 || job.tileHeight < 1 || job.tileWidth > kMaxTileSide ||
        job.tileHeight > kMaxTileSide) {
        result.NoteFailure(!refused.empty() ? refused
                                            : "the tile size " + std::to_string(job.tileWidth) + " x " +
                                                  std::to_string(job.tileHeight) + " is not from 1 to " +
                                                  std::to_string(kMaxTileSide));
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
        return result;
    }
    result.ran = true;
    // pictureRequired makes Succeeded depend on the picture at magnification 1 being written as
    // well.
    result.pictureRequired = true;
    // Every rendering of the division reads its blocks as one request.
    CFarrowDoc::BlockRequestScope blocks(doc);

    const int64_t M = doc.m_nMagnification;
    const int64_t W = region.Width(), H = region.Height();
    const int64_t tw = job.tileWidth, th = job.tileHeight;
    const std::string folder = FolderWithSlash(job.folder);
    const std::string base = ExportBaseName(job.fileName);
    const int selectedCount = static_cast<int>(std::count(job.selected.begin(), job.selected.end(), true));

    // JPEG files of an earlier division with this name: removed on request.
    const std::vector<std::filesystem::path> earlier = DivisionFiles(folder, base);
    // Earlier files are removed only when the sink's question is answered yes; only removals that
    // succeed are counted.
    if (!earlier.empty() && sink.AskDeleteJpegFiles()) {
        for (const auto& file : earlier) {
            std::error_code ec;
            if (std::filesystem::remove(file, ec))
                ++result.filesDeleted;
        }
    }

    // Batches of tiles (whole rows composed as one picture, else one tile)
    // are rendered and coded on worker threads and written here in order;
    // after every tile the progress is reported and a stop looked at, so
    // a stop leaves exactly the tiles counted.
    const int threads = ExportThreads(job.threads);
    bool stop = false;  // by the user or the application
    bool writeFailed = false;
    // The number of selected scales reached so far, shown in the status text as
    // made/selectedCount.
    int made = 0;
    for (size_t i = 0; i < job.scales.size() && !stop && !writeFailed; ++i) {
        if (!job.selected[i])
            continue;
        ++made;
        // A scale is capped at full resolution, 1000 x M: with M = 40, 60000 becomes 40000.
        const int64_t s = std::min<int64_t>(job.scales[i], 1000 * M);
        sink.SetStatusText(std::string(kSaveImage) + "(" + std::to_string(made) + "/" + std::to_string(selectedCount) +
                           ")");
        if (job.scales[i] <= 0)
            continue;  // a scale without a value makes nothing
        // s is 0 or less here only when M is, because the scale itself is positive.
        if (s <= 0) {
            ++result.tilesFailed;
            result.NoteFailure(kNoMagnification);
            continue;
        }
        int level = 0;
        // When no level is found for the scale, level 0 is used.
        if (!doc.LevelFromScale(static_cast<double>(s) / 1000.0 / static_cast<double>(M), level))
            level = 0;
        const int64_t f = doc.LevelFactor(level);
        // sL is the scale of the level itself; pw x ph is how much of the level one tile covers,
        // stepX x stepY the same rectangle in slide pixels. M = 40, f = 4, tile 256, s = 5000 give
        // sL = 10000, pw = 512, stepX = 2048.
        const int64_t sL = 1000 * M / f;
        const int64_t pw = s == sL ? tw : tw * sL / s;
        const int64_t ph = s == sL ? th : th * sL / s;
        const int64_t stepX = tw * M * 1000 / s, stepY = th * M * 1000 / s;
        // A picture size the export would not make fails only this scale; the next selected scale
        // is still tried.
        if (pw < 1 || ph < 1 || pw > INT32_MAX || ph > INT32_MAX || pw * ph > kMaxPicturePixels) {
            ++result.tilesFailed;
            result.NoteFailure("the tiles at " + FixedThree(job.scales[i] / 1000.0) + "X would need pictures of " +
                               std::to_string(pw) + " x " + std::to_string(ph) + " pixels, more than the export makes");
            continue;
        }
        // Enough tiles to cover W x H, rounding the last up: W = 10000 with stepX = 2048 gives 5
        // columns.
        const int columns = static_cast<int>((W + stepX - 1) / stepX), rows = static_cast<int>((H + stepY - 1) / stepY);
        const int64_t total = int64_t{columns} * rows;
        // When a tile's picture is exactly its rectangle at the level, the
        // tiles of whole rows are composed as one picture: every block is
        // decoded once, and each tile is a part of that picture.
        const bool together = stepX % f == 0 && stepY % f == 0 && pw * f == stepX && ph * f == stepY;
        const BandShape shape = together ? PlanBand(pw * ph, columns, rows) : BandShape{};
        struct Batch {
            int r0, r1, c0, c1;
        };
        // Batches cover the grid band by band from the top, left to right within a band; the last
        // band and column group are cut at rows and columns.
        std::vector<Batch> batches;
        for (int r0 = 0; r0 < rows; r0 += shape.rows)
            for (int c0 = 0; c0 < columns; c0 += shape.columns)
                batches.push_back({r0, std::min(rows, r0 + shape.rows), c0, std::min(columns, c0 + shape.columns)});
        // Runs on the workers: composes one batch's part of the region at the level as one
        // picture, cut at the region's right and bottom, then codes each tile from its pw x ph
        // piece resampled to tw x th, in the row-by-row order the writer reads them.
        const auto render = [&](size_t b, std::vector<CodedTile>& out) {
            const Batch& bt = batches[b];
            out.clear();
            out.resize(static_cast<size_t>(bt.r1 - bt.r0) * static_cast<size_t>(bt.c1 - bt.c0));
            try {
                const int64_t left = region.left + bt.c0 * stepX, top = region.top + bt.r0 * stepY;
                const TileBand band =
                    ComposeBand(doc, level, left, top, std::min<int64_t>(left + (bt.c1 - bt.c0) * stepX, region.right),
                                std::min<int64_t>(top + (bt.r1 - bt.r0) * stepY, region.bottom), (bt.c1 - bt.c0) * pw,
                                (bt.r1 - bt.r0) * ph);
                // A failed composition gives every tile of the batch its reason.
                if (!band.ok) {
                    for (CodedTile& t : out)
                        t.why = band.why;
                    return;
                }
                std::vector<uint8_t> tile;
                size_t k = 0;
                for (int r = bt.r0; r < bt.r1; ++r)
                    for (int c = bt.c0; c < bt.c1; ++c, ++k) {
                        ResampleNearest(*band.picture, static_cast<int>((c - bt.c0) * pw),
                                        static_cast<int>((r - bt.r0) * ph), static_cast<int>(pw), static_cast<int>(ph),
                                        static_cast<int>(tw), static_cast<int>(th), false, false, tile);
                        out[k] = CodeTile(tile, static_cast<int>(tw), static_cast<int>(th), job.quality,
                                          folder + base + ".jpg");
                    }
            } catch (const std::bad_alloc&) {
                // The slots are emptied but kept in number, so the writer's index k still matches
                // row and column.
                const size_t n = out.size();
                out.clear();  // counted as not made
                out.resize(n);
            }
        };
        int64_t done = 0;
        // A false return from the writer is how a stop or a failed write is passed back to end the
        // run.
        RunOrdered<std::vector<CodedTile>>(
            batches.size(), threads, kBatchesAhead * static_cast<size_t>(threads), render,
            [&](size_t b, std::vector<CodedTile>& tiles) {
                const Batch& bt = batches[b];
                size_t k = 0;
                for (int r = bt.r0; r < bt.r1; ++r)
                    for (int c = bt.c0; c < bt.c1; ++c, ++k) {
                        // A folder that takes no file ends the division.
                        if (!PlaceTile(tiles[k], folder + DivideTileName(base, c, r, static_cast<int>(s)), result))
                            writeFailed = true;
                        ++done;
                        // Percent of this scale's tiles: 5 x 3 = 15 tiles show 6% after the first
                        // and 100% after the last.
                        sink.SetProgress(static_cast<int>(100 * done / total));
                        // A false PumpMessages, or a stop asked through the run state, ends the
                        // division after the current tile.
                        if (!sink.PumpMessages() || CRunStateGuard::StopAsked())
                            stop = true;
                        if (stop || writeFailed)
                            return false;
                    }
                return true;
            });
    }
    // A failed write also ended the loop but is not recorded as a stop.
    result.stopped = stop;

    // The description and the picture at magnification 1 are written
    // whether or not the scales were all made.
    const std::string info = DivideInfoText(static_cast<int>(W), static_cast<int>(H), job.scales, job.selected);
    std::string why;
    result.descriptorWritten = WriteFileReplacing(folder + base + ".info", info.data(), info.size(), true, &why);
    if (!result.descriptorWritten)
        result.NoteFailure(why);
    result.pictureWritten = WriteMagnificationOne(doc, region, folder + DivideOverviewName(base), why);
    if (!result.pictureWritten)
        result.NoteFailure(why);
    // One message covers any failure of tiles, description or picture; the reason kept is the
    // first one noted.
    if (!result.Succeeded())
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
    result.blocksNotice = blocks.Request().Notice();
    if (!result.blocksNotice.empty())
        sink.ShowMessage(0, result.blocksNotice);

    // The viewer is not started after a stop, whether the stop came through the pump, the guard or
    // the shared run state.
    if (job.startViewer && !stop && g_nDivideRunState.load() != kDivideStopAsked) {
        result.viewerStarted = StartViewer(job.program, folder, job.fileName, static_cast<int>(W), static_cast<int>(H));
        if (!result.viewerStarted)
            sink.ShowMessage(0, ReplaceProgram(kViewerNotStarted, job.program));
    }
    return result;
}

TileExportResult StartDivideImage(CFarrowDoc& doc, const DivideImageJob& job, ITileExportSink& sink,
                                  const uint8_t* contrastTables)
{
    // A positive tile width divides by scales; a width of 0 or less, which DivControl.ini may
    // give, builds a tile pyramid of the same region, folder and name instead.
    if (job.tileWidth > 0)
        return DivideByScales(doc, job, sink);
    // The pyramid job starts from the document's conversion settings and the given contrast
    // tables; only region, folder, name and thread count come from this job.
    ConvertFileJob pyramid = ConvertFileJobFor(doc, contrastTables);
    pyramid.region = job.region;
    pyramid.folder = job.folder;
    pyramid.fileName = job.fileName;
    pyramid.threads = job.threads;
    return BuildTilePyramid(doc, pyramid, sink);
}

bool TileExportResult::Succeeded() const
{
    // Any failed tile makes the run unsuccessful, and the picture at magnification 1 counts only
    // when pictureRequired is set.
    return ran && tilesFailed == 0 && descriptorWritten && (pictureWritten || !pictureRequired);
}

void TileExportResult::NoteFailure(const std::string& why)
{
    // Only the first failure is kept, so the message names the first thing that went wrong.
    if (failure.empty())
        failure = why;
}
