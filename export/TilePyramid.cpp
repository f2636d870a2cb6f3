// Convert File: the whole slide as a pyramid of 256-pixel JPEG tiles in
// group folders of 256 tiles, described by "ImageProperties.xml".
//
// Every level's grid starts at the region's top left; a tile stands for
// its grid cell of level-0 pixels, drawn into a picture of the cell's full
// size from the slide's blocks (or, for levels no finer than the view's
// navigation overview, from the overview picture), so the tiles at the
// right and bottom keep the full size and show filler beyond the region.
// Tiles are numbered in the order a reader of this layout numbers them:
// level by level from the single smallest tile, row by row, column by
// column under their names (flipped or turned when the document shows the
// slide so); the n-th tile goes into group folder n / 256.

#include "export/OrderedPipeline.h"
#include "export/TileExport.h"
#include "export/TileExportCommon.h"

#include "platform/Dib.h"
#include "slide/FarrowDoc.h"
#include "slide/SlideMirror.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

using namespace tileexport;

namespace {

// The overview part of one tile: white, then picture row i (from the top)
// takes overview row trunc((y + i / s) x Ho / H + 0.5) (rows past the
// overview's last stay white), copying the overview's columns from
// x x Wo / W up to (x + stepX) x Wo / W, at most Wo, to the row's start.
void FillFromOverview(const CDib& overview, int64_t W, int64_t H, int64_t x, int64_t y, int64_t stepX, double s,
                      CDib& picture)
{
    picture.ClearData(255);
    const int64_t Wo = overview.GetWidth(), Ho = overview.GetHeight();
    const int64_t c0 = x * Wo / W;
    const int64_t c1 = std::min(Wo, (x + stepX) * Wo / W);
    const int64_t count = std::min<int64_t>(c1 - c0, picture.GetWidth());
    if (count <= 0 || c0 < 0)
        return;
    for (int i = 0; i < picture.GetHeight(); ++i) {
        const double at = (static_cast<double>(y) + i / s) * static_cast<double>(Ho) / static_cast<double>(H) + 0.5;
        if (!(at < static_cast<double>(Ho)))
            break;  // this row and every later one lie past the overview
        const auto row = static_cast<int64_t>(at);
        if (row < 0)
            continue;
        std::memcpy(picture.GetRow(i), overview.GetRow(static_cast<int>(row)) + c0 * 3, static_cast<size_t>(count) * 3);
    }
}

// One run of Convert File. The tiles of a level go in batches (the tiles
// composed together, or one tile) to worker threads, which render their
// pictures and code them; the calling thread writes them in order, counts
// them into their groups, reports progress and looks at the stop request
// after every tile, so a stop leaves exactly the tiles counted.
class CPyramidBuilder {
public:
    CPyramidBuilder(CFarrowDoc& doc, const ConvertFileJob& job, const CRect& region, ITileExportSink& sink,
                    TileExportResult& result)
        : m_doc(doc),
          m_sink(sink),
          m_result(result),
          m_job(job),
          m_region(region),
          m_levels(PyramidLevels(doc.m_nImageWidth, doc.m_nImageHeight, region)),
          m_W(doc.m_nImageWidth),
          m_H(doc.m_nImageHeight),
          m_mirrorRows(SlideMirror(job.flip, job.upsideDown).MirrorsY()),
          m_mirrorColumns(SlideMirror(job.flip, job.upsideDown).MirrorsX()),
          m_threads(ExportThreads(job.threads))
    {
        const CDib* overview = doc.m_pOverviewDib.get();
        m_haveOverview = overview && !overview->IsEmpty() && overview->GetColorBits() == 24;
        if (m_haveOverview)
            m_s = job.overviewScale > 0.0 && std::isfinite(job.overviewScale)
                      ? 1.0 / job.overviewScale
                      : static_cast<double>(overview->GetWidth()) / static_cast<double>(m_W);
        m_root = FolderWithSlash(job.folder) + ExportBaseName(job.fileName) + "/";
    }

    // Writes the levels (until a stop or a failed write), then the
    // descriptor.
    void Run();

private:
    // The plan of one level.
    struct Level {
        int number = 0;
        PyramidLevel geometry;
        bool fromOverview = false;
        int source = 0;                           // the document's level drawn from
        int64_t factor = 1;                       // its factor
        int pictureWidth = 0, pictureHeight = 0;  // the picture of one tile
        BandShape band;                           // tiles composed together
    };
    // Named rows r0 .. r1 - 1 and columns c0 .. c1 - 1 of a level.
    struct Batch {
        int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
    };

    Level PlanLevel(int l) const;
    // Renders and codes the tiles of a batch, row by row (worker threads).
    void MakeTiles(const Level& lv, const Batch& b, std::vector<CodedTile>& out) const;
    // Codes one tile from the part at x, y of its source picture.
    CodedTile CodeOne(const Level& lv, const CDib& source, int x, int y) const;
    // Writes one coded tile into its group and reports it. False to stop.
    bool WriteTile(const Level& lv, int c, int r, CodedTile& tile);
    // The grid cell a tile of that name shows.
    int SourceColumn(const Level& lv, int c) const { return m_mirrorColumns ? lv.geometry.columns - 1 - c : c; }
    int SourceRow(const Level& lv, int r) const { return m_mirrorRows ? lv.geometry.rows - 1 - r : r; }

    CFarrowDoc& m_doc;
    ITileExportSink& m_sink;
    TileExportResult& m_result;
    const ConvertFileJob& m_job;
    const CRect m_region;
    std::vector<PyramidLevel> m_levels;
    const int64_t m_W, m_H;
    const bool m_mirrorRows, m_mirrorColumns;
    const int m_threads;
    bool m_haveOverview = false;
    double m_s = 0.0;  // navigation-overview pixels per level-0 pixel
    std::string m_root;
    std::string m_groupPath;
    int m_groups = 0;
    int m_inGroup = kTilesPerGroup;  // the first tile opens group 0
    int m_placed = 0;                // tiles numbered so far
    int64_t m_doneInLevel = 0;
    bool m_stop = false;
};

CPyramidBuilder::Level CPyramidBuilder::PlanLevel(int l) const
{
    Level lv;
    lv.number = l;
    lv.geometry = m_levels[static_cast<size_t>(l)];
    const PyramidLevel& g = lv.geometry;
    const double f = g.scale;
    lv.fromOverview = m_haveOverview && m_s > 0.0 && f <= m_s;
    double width = 0, height = 0;
    if (lv.fromOverview) {
        const double Wo = m_doc.m_pOverviewDib->GetWidth();
        width = l == 0 ? Wo : g.tileWidth / f * Wo / static_cast<double>(m_W);
        height = g.tileHeight * m_s / f;
    } else {
        if (!m_doc.LevelFromScale(f, lv.source))
            lv.source = 0;
        lv.factor = std::max(1, m_doc.LevelFactor(lv.source));
        const double fp = static_cast<double>(lv.factor);
        width = g.tileWidth / fp / f + 0.5;
        height = g.tileHeight / fp / f + 0.5;
    }
    // A picture too large to make leaves the level's tiles unwritten.
    const double limit = static_cast<double>(kMaxPicturePixels);
    if (width >= 1 && height >= 1 && width <= limit && height <= limit && width * height <= limit) {
        lv.pictureWidth = static_cast<int>(width);
        lv.pictureHeight = static_cast<int>(height);
    }
    // Tiles are composed together when their pictures are exactly their
    // cells at the source level, so every block is decoded about once and
    // neighbouring tiles meet without a seam. The batches do not depend on
    // the number of threads, so neither do the pixels.
    if (l > 0 && !lv.fromOverview && lv.pictureWidth > 0 && int64_t{lv.pictureWidth} * lv.factor == g.stepX &&
        int64_t{lv.pictureHeight} * lv.factor == g.stepY)
        lv.band = PlanBand(int64_t{lv.pictureWidth} * lv.pictureHeight, g.columns, g.rows);
    return lv;
}

CodedTile CPyramidBuilder::CodeOne(const Level& lv, const CDib& source, int x, int y) const
{
    const int tw = lv.geometry.tileWidth, th = lv.geometry.tileHeight;
    const int pw = lv.pictureWidth, ph = lv.pictureHeight;
    std::vector<uint8_t> tile;
    if (m_job.filters.AnyEnabled()) {
        // The filters work on the tile's own picture, seeing its pixels
        // only.
        CDib picture;
        if (!CopyPart(source, x, y, pw, ph, picture))
            return {};
        ContrastTables tables = m_job.contrastTables;
        ApplyImageFilters(picture.GetDIBData(), pw, ph, picture.GetBytePerLine(), m_job.filters, tables.data(), false);
        ResampleNearest(picture, 0, 0, pw, ph, tw, th, m_mirrorRows, m_mirrorColumns, tile);
    } else {
        ResampleNearest(source, x, y, pw, ph, tw, th, m_mirrorRows, m_mirrorColumns, tile);
    }
    return CodeTile(tile, tw, th, m_job.quality, m_root + "tile.jpg");
}

void CPyramidBuilder::MakeTiles(const Level& lv, const Batch& b, std::vector<CodedTile>& out) const
{
    const PyramidLevel& g = lv.geometry;
    const int pw = lv.pictureWidth, ph = lv.pictureHeight;
    out.clear();
    out.resize(static_cast<size_t>(b.r1 - b.r0) * static_cast<size_t>(b.c1 - b.c0));
    if (pw < 1)
        return;
    size_t k = 0;
    if (lv.fromOverview) {
        for (int r = b.r0; r < b.r1; ++r)
            for (int c = b.c0; c < b.c1; ++c, ++k) {
                CDib picture;
                if (picture.Create(pw, ph, 24) == nullptr)
                    continue;
                FillFromOverview(*m_doc.m_pOverviewDib, m_W, m_H, m_region.left + SourceColumn(lv, c) * g.stepX,
                                 m_region.top + SourceRow(lv, r) * g.stepY, g.stepX, m_s, picture);
                out[k] = CodeOne(lv, picture, 0, 0);
            }
        return;
    }
    // One picture for the grid cells of all these tiles; the part beyond
    // the region shows the background.
    const int sc0 = std::min(SourceColumn(lv, b.c0), SourceColumn(lv, b.c1 - 1));
    const int sc1 = std::max(SourceColumn(lv, b.c0), SourceColumn(lv, b.c1 - 1)) + 1;
    const int sr0 = std::min(SourceRow(lv, b.r0), SourceRow(lv, b.r1 - 1));
    const int sr1 = std::max(SourceRow(lv, b.r0), SourceRow(lv, b.r1 - 1)) + 1;
    const int64_t left = m_region.left + sc0 * g.stepX, top = m_region.top + sr0 * g.stepY;
    const TileBand band =
        ComposeBand(m_doc, lv.source, left, top, std::min<int64_t>(left + (sc1 - sc0) * g.stepX, m_region.right),
                    std::min<int64_t>(top + (sr1 - sr0) * g.stepY, m_region.bottom), int64_t{sc1 - sc0} * pw,
                    int64_t{sr1 - sr0} * ph);
    if (!band.ok) {
        for (CodedTile& t : out)
            t.why = band.why;
        return;
    }
    for (int r = b.r0; r < b.r1; ++r)
        for (int c = b.c0; c < b.c1; ++c, ++k)
            out[k] = CodeOne(lv, *band.picture, (SourceColumn(lv, c) - sc0) * pw, (SourceRow(lv, r) - sr0) * ph);
}

bool CPyramidBuilder::WriteTile(const Level& lv, int c, int r, CodedTile& tile)
{
    if (m_inGroup == kTilesPerGroup) {
        m_groupPath = m_root + "TileGroup" + std::to_string(m_groups++) + "/";
        std::error_code ec;
        std::filesystem::create_directories(m_groupPath, ec);  // a failure shows when the tile is written
        m_inGroup = 0;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%d-%d-%d.jpg", lv.number, c, r);
    const bool writeFailed = !PlaceTile(tile, m_groupPath + name, m_result);
    ++m_inGroup;
    ++m_placed;
    ++m_doneInLevel;
    m_sink.SetProgress(static_cast<int>(std::min<int64_t>(100, 100 * m_doneInLevel / lv.geometry.progressTiles)));
    if (!m_sink.PumpMessages() || CRunStateGuard::StopAsked()) {
        m_stop = true;
        return false;
    }
    return !writeFailed;  // a folder that takes no file ends the export
}

void CPyramidBuilder::Run()
{
    const int n = static_cast<int>(m_levels.size()) - 1;
    std::error_code made;
    std::filesystem::create_directories(m_root, made);  // the tiles are written here first
    bool go = true;
    for (int l = 0; l <= n && go; ++l) {
        const Level lv = PlanLevel(l);
        m_sink.SetStatusText("(" + std::to_string(l) + "/" + std::to_string(n) + ")");
        m_doneInLevel = 0;
        std::vector<Batch> batches;
        for (int r = 0; r < lv.geometry.rows; r += lv.band.rows)
            for (int c = 0; c < lv.geometry.columns; c += lv.band.columns)
                batches.push_back({r, std::min(lv.geometry.rows, r + lv.band.rows), c,
                                   std::min(lv.geometry.columns, c + lv.band.columns)});
        RunOrdered<std::vector<CodedTile>>(
            batches.size(), m_threads, kBatchesAhead * static_cast<size_t>(m_threads),
            [&](size_t i, std::vector<CodedTile>& out) {
                try {
                    MakeTiles(lv, batches[i], out);
                } catch (const std::bad_alloc&) {
                    const size_t n = out.size();
                    out.clear();  // counted as not made
                    out.resize(n);
                }
            },
            [&](size_t i, std::vector<CodedTile>& tiles) {
                const Batch& b = batches[i];
                size_t k = 0;
                for (int r = b.r0; r < b.r1; ++r)
                    for (int c = b.c0; c < b.c1; ++c, ++k)
                        if (k >= tiles.size() || !WriteTile(lv, c, r, tiles[k]))
                            return go = false;
                return true;
            });
    }
    m_result.stopped = m_stop;

    // The descriptor counts the tiles made, also after a stop.
    const std::string text = ImagePropertiesText(static_cast<int>(m_W), static_cast<int>(m_H), m_placed);
    std::string why;
    m_result.descriptorWritten =
        WriteFileReplacing(m_root + "ImageProperties.xml", text.data(), text.size(), true, &why);
    if (!m_result.descriptorWritten)
        m_result.NoteFailure(why);
}

}  // namespace

std::vector<PyramidLevel> PyramidLevels(int width, int height, const CRect& region)
{
    std::vector<PyramidLevel> levels;
    if (width < 1 || height < 1)
        return levels;
    const int64_t longer = std::max(width, height);
    int n = 0;
    while ((longer >> n) > kPyramidTile)
        ++n;
    const int64_t regionWidth = std::max<int64_t>(0, int64_t{region.right} - region.left);
    const int64_t regionHeight = std::max<int64_t>(0, int64_t{region.bottom} - region.top);
    // Cells counted from the start while they start inside; the progress
    // counts a remainder of more than one pixel only.
    const auto cells = [](int64_t extent, int64_t step) { return static_cast<int>((extent + step - 1) / step); };
    const auto counted = [](int64_t extent, int64_t step) { return extent / step + (extent % step > 1 ? 1 : 0); };
    for (int l = 0; l <= n; ++l) {
        PyramidLevel level;
        level.scale = std::ldexp(1.0, l - n);
        const double f = level.scale;
        if (l == 0) {
            level.tileWidth = static_cast<int>(std::min<double>(kPyramidTile, width * f + 0.5));
            level.tileHeight = static_cast<int>(std::min<double>(kPyramidTile, height * f + 0.5));
            level.stepX = width;
            level.stepY = height;
            level.progressTiles = 1;
        } else {
            level.tileWidth = level.tileHeight = kPyramidTile;
            level.stepX = level.stepY = static_cast<int64_t>(kPyramidTile / f + 0.5);
            level.progressTiles =
                std::max<int64_t>(1, counted(regionWidth, level.stepX) * counted(regionHeight, level.stepY));
        }
        level.tileWidth = std::max(1, level.tileWidth);
        level.tileHeight = std::max(1, level.tileHeight);
        level.columns = cells(regionWidth, level.stepX);
        level.rows = cells(regionHeight, level.stepY);
        levels.push_back(level);
    }
    return levels;
}

std::string ImagePropertiesText(int width, int height, int tiles)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "<IMAGE_PROPERTIES WIDTH=\"%d\" HEIGHT=\"%d\" NUMTILES=\"%d\" NUMIMAGES=\"1\" VERSION=\"1.8\" "
                  "TILESIZE=\"256\" />",
                  width, height, tiles);
    return text;
}

ConvertFileJob ConvertFileJobFor(const CFarrowDoc& doc, const uint8_t* contrastTables)
{
    ConvertFileJob job;
    job.filters = doc.GetFilterSettings();
    if (contrastTables)
        std::memcpy(job.contrastTables.data(), contrastTables, kContrastTableSize);
    job.flip = doc.m_bFlip;
    job.upsideDown = doc.m_bUpsideDown;
    job.region = ConvertRegionOf(doc);
    if (doc.GetSlideView())
        job.overviewScale = doc.m_dOverviewScale;
    job.folder = CurrentFolder();
    return job;
}

CRect ConvertRegionOf(const CFarrowDoc& doc)
{
    return AlignRegionToMagnification(CRect(0, 0, doc.m_nImageWidth, doc.m_nImageHeight), doc.m_nMagnification,
                                      doc.m_nImageWidth, doc.m_nImageHeight);
}

TileExportResult BuildTilePyramid(CFarrowDoc& doc, const ConvertFileJob& job, ITileExportSink& sink)
{
    TileExportResult result;
    CRunStateGuard run;
    if (!run.Begin(doc, sink))
        return result;
    const CRect region = job.region.IsRectEmpty() ? ConvertRegionOf(doc) : job.region;
    if (const std::string refused = doc.m_nImageWidth < 1 || doc.m_nImageHeight < 1
                                        ? std::string("the slide has no size")
                                        : RefusedJob(region, job.folder, job.fileName);
        !refused.empty()) {
        result.NoteFailure(refused);
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
        return result;
    }
    result.ran = true;
    {
        // Every rendering of the pyramid reads its blocks as one request.
        CFarrowDoc::BlockRequestScope blocks(doc);
        CPyramidBuilder(doc, job, region, sink, result).Run();
        result.blocksNotice = blocks.Request().Notice();
    }
    if (!result.Succeeded())
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
    if (!result.blocksNotice.empty())
        sink.ShowMessage(0, result.blocksNotice);
    return result;
}
