// Convert File: the whole slide as a pyramid of 256-pixel JPEG tiles in
// group folders of 256 tiles, described by "ImageProperties.xml".
//
// Tiles are made in the order a reader of this layout numbers them: level
// by level from the single smallest tile, row by row, column by column, in
// the orientation written (flipped or turned when the document shows the
// slide so); the n-th tile goes into group folder n / 256. The last column
// and row of a level are as wide and high as the level has pixels left.

#include "export/TileExport.h"
#include "export/TileExportCommon.h"

#include "platform/Dib.h"
#include "slide/FarrowDoc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace tileexport;

namespace {

// Where one tile's pixels come from: a level-0 rectangle and the size of
// the picture it is drawn into (before the picture is resampled to the
// tile).
struct TileSource {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // level-0 rectangle shown, within the slide
    int64_t extentX = 0, extentY = 0;        // level-0 pixels the whole tile spans
    int pictureWidth = 0, pictureHeight = 0;
};

// The source picture from the overview: white, then every row i takes the
// overview row nearest to level-0 row y0 + i / s, from the columns that
// cover x0 .. x0 + extentX.
void FillFromOverview(const CFarrowDoc& doc, const TileSource& src, double s, CDib& picture)
{
    picture.ClearData(255);
    const CDib& overview = *doc.m_pOverviewDib;
    const int64_t Wo = overview.GetWidth(), Ho = overview.GetHeight();
    const int64_t W = doc.m_nImageWidth, H = doc.m_nImageHeight;
    const int64_t c0 = src.x0 * Wo / W;
    const int64_t c1 = std::min(Wo, (src.x0 + src.extentX) * Wo / W);
    const int64_t count = std::min<int64_t>(c1 - c0, picture.GetWidth());
    if (count <= 0 || c0 < 0)
        return;
    for (int i = 0; i < picture.GetHeight(); ++i) {
        const double y = (static_cast<double>(src.y0) + i / s) * static_cast<double>(Ho) / static_cast<double>(H);
        const int64_t row = static_cast<int64_t>(y + 0.5);
        if (row < 0 || row >= Ho)
            continue;
        std::memcpy(picture.GetRow(i), overview.GetRow(static_cast<int>(row)) + c0 * 3, static_cast<size_t>(count) * 3);
    }
}

// One run of Convert File.
class CPyramidBuilder {
public:
    CPyramidBuilder(CFarrowDoc& doc, const ConvertFileJob& job, ITileExportSink& sink, TileExportResult& result)
        : m_doc(doc), m_sink(sink), m_result(result), m_job(std::make_shared<const ConvertFileJob>(job)),
          m_levels(PyramidLevels(doc.m_nImageWidth, doc.m_nImageHeight)), m_W(doc.m_nImageWidth),
          m_H(doc.m_nImageHeight), m_mirrorRows(job.flip || job.upsideDown),
          m_mirrorColumns(!job.flip && job.upsideDown), m_pool(job.threads)
    {
        const bool haveOverview = doc.m_pOverviewDib && !doc.m_pOverviewDib->IsEmpty() &&
                                  doc.m_pOverviewDib->GetColorBits() == 24;
        m_s = haveOverview ? static_cast<double>(doc.m_pOverviewDib->GetWidth()) / static_cast<double>(m_W) : 0.0;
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
        int64_t d = 1;          // level-0 pixels per output pixel
        bool fromOverview = false;
        int source = 0;         // the document's level drawn from
        int64_t factor = 1;     // its factor
        BandShape band;         // tiles composed together
    };

    Level PlanLevel(int l) const;
    TileSource SourceOf(const Level& lv, int c, int r) const;
    // Makes the tiles of rows r0 .. r1 - 1 and columns c0 .. c1 - 1, row by
    // row. False to stop.
    bool MakeTiles(const Level& lv, int r0, int r1, int c0, int c1);
    // Hands one tile's picture (the part at x, y of source) to the writers
    // and reports it. False to stop.
    bool WriteTile(const Level& lv, int c, int r, std::shared_ptr<CDib> source, int x, int y, int width, int height,
                   bool rendered);

    CFarrowDoc& m_doc;
    ITileExportSink& m_sink;
    TileExportResult& m_result;
    std::shared_ptr<const ConvertFileJob> m_job;
    std::vector<PyramidLevel> m_levels;
    const int64_t m_W, m_H;
    const bool m_mirrorRows, m_mirrorColumns;
    double m_s = 0.0;  // overview pixels per level-0 pixel; 0: no overview
    std::string m_root;
    CTileWriterPool m_pool;
    std::string m_groupPath;
    int m_groups = 0;
    int m_inGroup = kTilesPerGroup;  // the first tile opens group 0
    int m_placed = 0;                // tiles numbered so far
    int64_t m_doneInLevel = 0;
    int64_t m_tilesInLevel = 0;
    bool m_stop = false, m_writeFailed = false;
};

CPyramidBuilder::Level CPyramidBuilder::PlanLevel(int l) const
{
    Level lv;
    lv.number = l;
    lv.geometry = m_levels[static_cast<size_t>(l)];
    lv.d = int64_t{1} << (static_cast<int>(m_levels.size()) - 1 - l);
    lv.fromOverview = m_s > 0.0 && lv.geometry.scale <= m_s;
    if (!lv.fromOverview && !m_doc.LevelFromScale(lv.geometry.scale, lv.source))
        lv.source = 0;
    lv.factor = m_doc.LevelFactor(lv.source);
    // Tiles are composed together when their pictures line up with whole
    // pixels of the source level, so every block is decoded about once
    // and neighbouring tiles meet without a seam.
    if (l > 0 && !lv.fromOverview && lv.d % lv.factor == 0) {
        const int64_t side = kPyramidTile * lv.d / lv.factor;
        lv.band = PlanBand(side * side, lv.geometry.columns, lv.geometry.rows);
    }
    return lv;
}

TileSource CPyramidBuilder::SourceOf(const Level& lv, int c, int r) const
{
    TileSource src;
    const PyramidLevel& g = lv.geometry;
    // The tile's pixels in the level as written, and where they lie in the
    // level as the slide is stored.
    const int ow = std::min(kPyramidTile, g.width - c * kPyramidTile);
    const int oh = std::min(kPyramidTile, g.height - r * kPyramidTile);
    const int64_t ax = m_mirrorColumns ? g.width - c * kPyramidTile - ow : c * kPyramidTile;
    const int64_t ay = m_mirrorRows ? g.height - r * kPyramidTile - oh : r * kPyramidTile;
    if (lv.number == 0) {
        src.x1 = src.extentX = m_W;
        src.y1 = src.extentY = m_H;
    } else {
        src.x0 = ax * lv.d;
        src.y0 = ay * lv.d;
        src.extentX = ow * lv.d;
        src.extentY = oh * lv.d;
        src.x1 = std::min(m_W, src.x0 + src.extentX);
        src.y1 = std::min(m_H, src.y0 + src.extentY);
    }
    const double f = g.scale;
    if (lv.fromOverview) {
        const int Wo = m_doc.m_pOverviewDib->GetWidth();
        src.pictureWidth =
            lv.number == 0 ? Wo : static_cast<int>(static_cast<double>(ow) / f * Wo / static_cast<double>(m_W));
        src.pictureHeight = static_cast<int>(oh * m_s / f);
    } else {
        const double fp = static_cast<double>(lv.factor);
        src.pictureWidth = static_cast<int>(static_cast<double>(ow) / fp / f + 0.5);
        src.pictureHeight = static_cast<int>(static_cast<double>(oh) / fp / f + 0.5);
    }
    src.pictureWidth = std::max(1, src.pictureWidth);
    src.pictureHeight = std::max(1, src.pictureHeight);
    return src;
}

bool CPyramidBuilder::MakeTiles(const Level& lv, int r0, int r1, int c0, int c1)
{
    if (lv.fromOverview) {
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const TileSource src = SourceOf(lv, c, r);
                auto picture = std::make_shared<CDib>();
                const bool made = int64_t{src.pictureWidth} * src.pictureHeight <= kMaxPicturePixels &&
                                  picture->Create(src.pictureWidth, src.pictureHeight, 24) != nullptr;
                if (made)
                    FillFromOverview(m_doc, src, m_s, *picture);
                if (!WriteTile(lv, c, r, picture, 0, 0, src.pictureWidth, src.pictureHeight, made))
                    return false;
            }
        return true;
    }
    // One picture for all the tiles: the union of their rectangles.
    std::vector<TileSource> sources;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            sources.push_back(SourceOf(lv, c, r));
    const TileSource& first = sources[0];
    int64_t left = first.x0, top = first.y0, end = first.x0 + first.extentX, endY = first.y0 + first.extentY;
    int64_t right = first.x1, bottom = first.y1;
    for (const TileSource& src : sources) {
        left = std::min(left, src.x0);
        top = std::min(top, src.y0);
        end = std::max(end, src.x0 + src.extentX);
        endY = std::max(endY, src.y0 + src.extentY);
        right = std::max(right, src.x1);
        bottom = std::max(bottom, src.y1);
    }
    const bool single = sources.size() == 1;
    const TileBand band =
        ComposeBand(m_doc, lv.source, left, top, right, bottom, single ? first.pictureWidth : (end - left) / lv.factor,
                    single ? first.pictureHeight : (endY - top) / lv.factor);
    size_t k = 0;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c, ++k) {
            const TileSource& src = sources[k];
            const int x = static_cast<int>((src.x0 - left) / lv.factor), y = static_cast<int>((src.y0 - top) / lv.factor);
            if (!WriteTile(lv, c, r, band.picture, x, y, src.pictureWidth, src.pictureHeight, band.ok))
                return false;
        }
    return true;
}

bool CPyramidBuilder::WriteTile(const Level& lv, int c, int r, std::shared_ptr<CDib> source, int x, int y, int width,
                                int height, bool rendered)
{
    if (m_pool.AnyFailed()) {
        m_writeFailed = true;
        return false;
    }
    if (m_inGroup == kTilesPerGroup) {
        m_groupPath = m_root + "TileGroup" + std::to_string(m_groups++) + "/";
        std::error_code ec;
        std::filesystem::create_directories(m_groupPath, ec);  // a failure shows when the tile is written
        m_inGroup = 0;
    }
    if (rendered) {
        char name[64];
        std::snprintf(name, sizeof name, "%d-%d-%d.jpg", lv.number, c, r);
        const int ow = std::min(kPyramidTile, lv.geometry.width - c * kPyramidTile);
        const int oh = std::min(kPyramidTile, lv.geometry.height - r * kPyramidTile);
        const bool rows = m_mirrorRows, columns = m_mirrorColumns;
        m_pool.Submit([source, x, y, width, height, path = m_groupPath + name, ow, oh, rows, columns, job = m_job] {
            std::vector<uint8_t> tile;
            if (job->filters.AnyEnabled()) {
                // The filters work on the tile's own picture, seeing its
                // pixels only.
                CDib picture;
                if (!CopyPart(*source, x, y, width, height, picture))
                    return false;
                ContrastTables tables = job->contrastTables;
                ApplyImageFilters(picture.GetDIBData(), width, height, picture.GetBytePerLine(), job->filters,
                                  tables.data(), false);
                ResampleNearest(picture, 0, 0, width, height, ow, oh, rows, columns, tile);
            } else {
                ResampleNearest(*source, x, y, width, height, ow, oh, rows, columns, tile);
            }
            return WriteJpegFile(path, tile.data(), ow, oh, job->quality);
        });
        ++m_result.tilesWritten;
    } else {
        ++m_result.tilesFailed;
    }
    ++m_inGroup;
    ++m_placed;
    ++m_doneInLevel;
    m_sink.SetProgress(static_cast<int>(100 * m_doneInLevel / m_tilesInLevel));
    if (!m_sink.PumpMessages() || CRunStateGuard::StopAsked()) {
        m_stop = true;
        return false;
    }
    return true;
}

void CPyramidBuilder::Run()
{
    const int n = static_cast<int>(m_levels.size()) - 1;
    for (int l = 0; l <= n; ++l) {
        const Level lv = PlanLevel(l);
        m_sink.SetStatusText("(" + std::to_string(l) + "/" + std::to_string(n) + ")");
        m_doneInLevel = 0;
        m_tilesInLevel = int64_t{lv.geometry.columns} * lv.geometry.rows;
        for (int r = 0; r < lv.geometry.rows; r += lv.band.rows)
            for (int c = 0; c < lv.geometry.columns; c += lv.band.columns)
                if (!MakeTiles(lv, r, std::min(lv.geometry.rows, r + lv.band.rows), c,
                               std::min(lv.geometry.columns, c + lv.band.columns)))
                    goto written;
    }
written:
    m_pool.FinishInto(m_result);
    m_result.stopped = m_stop;

    // The descriptor counts the tiles made, also after a stop.
    std::error_code ec;
    std::filesystem::create_directories(m_root, ec);
    const std::string text = ImagePropertiesText(static_cast<int>(m_W), static_cast<int>(m_H), m_placed);
    m_result.descriptorWritten = WriteFileReplacing(m_root + "ImageProperties.xml", text.data(), text.size(), true);
}

}  // namespace

std::vector<PyramidLevel> PyramidLevels(int width, int height)
{
    std::vector<PyramidLevel> levels;
    if (width < 1 || height < 1)
        return levels;
    const int64_t longer = std::max(width, height);
    int n = 0;
    while ((longer >> n) > kPyramidTile)
        ++n;
    for (int l = 0; l <= n; ++l) {
        const int k = n - l;
        const int64_t d = int64_t{1} << k;
        PyramidLevel level;
        level.scale = 1.0 / static_cast<double>(d);
        // The slide's size x 2^-k, rounded.
        int64_t w = k == 0 ? width : (width + d / 2) >> k;
        int64_t h = k == 0 ? height : (height + d / 2) >> k;
        w = std::max<int64_t>(1, w);
        h = std::max<int64_t>(1, h);
        if (l == 0) {
            w = std::min<int64_t>(w, kPyramidTile);
            h = std::min<int64_t>(h, kPyramidTile);
        }
        level.width = static_cast<int>(w);
        level.height = static_cast<int>(h);
        level.columns = static_cast<int>((w + kPyramidTile - 1) / kPyramidTile);
        level.rows = static_cast<int>((h + kPyramidTile - 1) / kPyramidTile);
        level.step = static_cast<int>(kPyramidTile * d);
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
    job.folder = CurrentFolder();
    return job;
}

TileExportResult BuildTilePyramid(CFarrowDoc& doc, const ConvertFileJob& job, ITileExportSink& sink)
{
    TileExportResult result;
    CRunStateGuard run;
    if (!run.Begin(doc, sink))
        return result;
    if (PyramidLevels(doc.m_nImageWidth, doc.m_nImageHeight).empty() || job.folder.empty() || !IsSingleName(job.fileName)) {
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
        return result;
    }
    result.ran = true;
    CPyramidBuilder(doc, job, sink, result).Run();
    if (!result.Succeeded())
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
    return result;
}
