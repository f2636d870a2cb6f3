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

// How one tile's source picture is made and mapped to the tile.
struct TileSource {
    bool fromOverview = false;
    int level = 0;   // pyramid level of the document rendered from
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // level-0 rectangle shown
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
    job.filters.contrast = doc.m_bContrast;
    job.filters.contrastValue = doc.m_nContrastValue;
    job.filters.contrastChannel = doc.m_nContrastChannel;
    job.filters.sharpness = doc.m_bSharpness;
    job.filters.sharpnessValue = doc.m_nSharpnessValue;
    job.filters.brightness = doc.m_bBrightness;
    job.filters.brightnessValue = doc.m_nBrightnessValue;
    job.filters.brightnessChannel = doc.m_nBrightnessChannel;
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
    const int64_t W = doc.m_nImageWidth, H = doc.m_nImageHeight;
    const std::vector<PyramidLevel> levels = PyramidLevels(doc.m_nImageWidth, doc.m_nImageHeight);
    if (levels.empty() || job.folder.empty() || !IsSingleName(job.fileName)) {
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
        return result;
    }
    result.ran = true;

    const std::string root = FolderWithSlash(job.folder) + ExportBaseName(job.fileName) + "/";
    const int n = static_cast<int>(levels.size()) - 1;
    // Overview pixels per level-0 pixel: levels no finer than the overview
    // are copied from it.
    const bool haveOverview = doc.m_pOverviewDib && !doc.m_pOverviewDib->IsEmpty() &&
                              doc.m_pOverviewDib->GetColorBits() == 24;
    const double s = haveOverview ? static_cast<double>(doc.m_pOverviewDib->GetWidth()) / static_cast<double>(W) : 0.0;
    // Flip mirrors top to bottom; otherwise upside-down turns by 180 degrees.
    const bool mirrorRows = job.flip || job.upsideDown;
    const bool mirrorColumns = !job.flip && job.upsideDown;
    auto shared = std::make_shared<const ConvertFileJob>(job);

    CTileWriterPool pool(job.threads);
    std::string groupPath;
    int groups = 0;
    int inGroup = kTilesPerGroup;  // the first tile opens group 0
    int placed = 0;                // tiles numbered so far
    bool stop = false, writeFailed = false;

    for (int l = 0; l <= n && !stop && !writeFailed; ++l) {
        const PyramidLevel& lv = levels[static_cast<size_t>(l)];
        sink.SetStatusText("(" + std::to_string(l) + "/" + std::to_string(n) + ")");
        const int64_t d = int64_t{1} << (n - l);
        const double f = lv.scale;
        TileSource src;
        src.fromOverview = haveOverview && f <= s;
        if (!src.fromOverview && !doc.LevelFromScale(f, src.level))
            src.level = 0;
        const int64_t fp = doc.LevelFactor(src.level);
        const int64_t total = int64_t{lv.columns} * lv.rows;
        int64_t done = 0;

        for (int r = 0; r < lv.rows && !stop && !writeFailed; ++r) {
            for (int c = 0; c < lv.columns; ++c) {
                if (pool.AnyFailed()) {
                    writeFailed = true;
                    break;
                }
                if (inGroup == kTilesPerGroup) {
                    groupPath = root + "TileGroup" + std::to_string(groups++) + "/";
                    std::error_code ec;
                    std::filesystem::create_directories(groupPath, ec);  // a failure shows when the tile is written
                    inGroup = 0;
                }
                // The tile's pixels in the level as written, and where they
                // lie in the level as the slide is stored.
                const int ow = std::min(kPyramidTile, lv.width - c * kPyramidTile);
                const int oh = std::min(kPyramidTile, lv.height - r * kPyramidTile);
                const int64_t ax = mirrorColumns ? lv.width - c * kPyramidTile - ow : c * kPyramidTile;
                const int64_t ay = mirrorRows ? lv.height - r * kPyramidTile - oh : r * kPyramidTile;
                if (l == 0) {
                    src.x0 = src.y0 = 0;
                    src.x1 = src.extentX = W;
                    src.y1 = src.extentY = H;
                } else {
                    src.x0 = ax * d;
                    src.y0 = ay * d;
                    src.extentX = ow * d;
                    src.extentY = oh * d;
                    src.x1 = std::min(W, src.x0 + src.extentX);
                    src.y1 = std::min(H, src.y0 + src.extentY);
                }
                if (src.fromOverview) {
                    const CDib& overview = *doc.m_pOverviewDib;
                    src.pictureWidth = l == 0 ? overview.GetWidth()
                                              : static_cast<int>(static_cast<double>(ow) / f * overview.GetWidth() /
                                                                 static_cast<double>(W));
                    src.pictureHeight = static_cast<int>(oh * s / f);
                } else {
                    src.pictureWidth = static_cast<int>(static_cast<double>(ow) / static_cast<double>(fp) / f + 0.5);
                    src.pictureHeight = static_cast<int>(static_cast<double>(oh) / static_cast<double>(fp) / f + 0.5);
                }
                src.pictureWidth = std::max(1, src.pictureWidth);
                src.pictureHeight = std::max(1, src.pictureHeight);

                auto picture = std::make_shared<CDib>();
                bool rendered = int64_t{src.pictureWidth} * src.pictureHeight <= kMaxPicturePixels &&
                                picture->Create(src.pictureWidth, src.pictureHeight, 24) != nullptr;
                if (rendered) {
                    if (src.fromOverview) {
                        FillFromOverview(doc, src, s, *picture);
                    } else {
                        picture->ClearData(doc.m_byBackground);
                        rendered = doc.RenderRegionSync(*picture, static_cast<int>(src.x0), static_cast<int>(src.y0),
                                                        static_cast<int>(src.x1), static_cast<int>(src.y1), src.level);
                    }
                }
                if (rendered) {
                    char name[64];
                    std::snprintf(name, sizeof name, "%d-%d-%d.jpg", l, c, r);
                    const std::string path = groupPath + name;
                    pool.Submit([picture, path, ow, oh, mirrorRows, mirrorColumns, shared] {
                        CDib& p = *picture;
                        ContrastTables tables = shared->contrastTables;
                        ApplyImageFilters(p.GetDIBData(), p.GetWidth(), p.GetHeight(), p.GetBytePerLine(),
                                          shared->filters, tables.data(), false);
                        std::vector<uint8_t> tile;
                        ResampleNearest(p, p.GetWidth(), p.GetHeight(), ow, oh, mirrorRows, mirrorColumns, tile);
                        return WriteJpegFile(path, tile.data(), ow, oh, shared->quality);
                    });
                    ++result.tilesWritten;
                } else {
                    ++result.tilesFailed;
                }
                ++inGroup;
                ++placed;
                ++done;
                sink.SetProgress(static_cast<int>(100 * done / total));
                if (!sink.PumpMessages() || CRunStateGuard::StopAsked()) {
                    stop = true;
                    break;
                }
            }
        }
    }
    pool.FinishInto(result);
    result.stopped = stop;

    // The descriptor counts the tiles made, also after a stop.
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    const std::string text = ImagePropertiesText(static_cast<int>(W), static_cast<int>(H), placed);
    result.descriptorWritten = WriteFileReplacing(root + "ImageProperties.xml", text.data(), text.size(), true);
    if (!result.Succeeded())
        sink.ShowMessage(kFailedToSaveFileId, kFailedToSaveFile);
    return result;
}
