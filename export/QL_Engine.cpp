// The builder's settings, its entry point and the set-up of a build:
// source, region, output magnification, output geometry and header.

#include "export/QL_Engine.h"

#include "export/SourceBlockCache.h"
#include "export/TmapOutputFiles.h"
#include "slide/BlockSource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

// Sets up and drives a tile-map build. CreateTmapFile runs Prepare and then BuildTmap, and any
// failure leaves a reason in m_status through Refuse. Prepare resets the build and reads and
// checks the source index, either through a block source or by opening the source's data files.
// SetupSource then checks the geometry, the file names, the region and the magnification, and
// indexes the records of the other focal layers. SetupOutput derives the output grid, levels, tile
// records and header. FinishHeader adds the counts known only after writing. ResetBuild empties
// every per-build member and runs on destruction and whenever preparation is refused.
CQL_Engine::CQL_Engine() = default;

CQL_Engine::~CQL_Engine() { ResetBuild(); }

void CQL_Engine::SetImgQuality(int quality)
{
    // Out-of-range values are ignored, so the previous quality stays in force.
    if (quality >= 1 && quality <= 100)
        m_quality = quality;
}

void CQL_Engine::SetDataFileLimit(int64_t bytes)
{
    // A limit outside 1 to kDataFileLimit is ignored and the earlier limit is kept.
    if (bytes >= 1 && bytes <= kDataFileLimit)
        m_dataFileLimit = bytes;
}

int CQL_Engine::Threads() const
{
    // A positive set count wins. Otherwise the hardware count is used, capped at 64, or 1 when the
    // platform reports 0.
    if (m_threads > 0)
        return m_threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

void CQL_Engine::ResetBuild()
{
    m_files.reset();  // removes the temporary files of an unfinished build
    FreeTMAPInfo(m_src);
    m_src = TMAPInfo{};
    for (CDataFile& f : m_srcFiles)
        f.Close();
    m_srcFileCount = 0;
    m_blockSource = nullptr;
    m_sourceUnavailable = false;
    m_announcedUpTo = 0;
    m_layerRecords.clear();
    m_region = KV_RECT{};
    m_magIn = m_magOut = 0;
    m_geo = Geometry{};
    m_outHeader = TMAPHeader{};
    // Swapping with an empty vector releases the capacity as well, where clear() would keep the
    // memory of a large build.
    std::vector<TMAPTileRecord>().swap(m_outTiles);
    m_outTileCount = 0;
    std::vector<TMAPLevelRecord>().swap(m_outLevels);
    m_lastBlockOffset = 0;
    std::vector<uint32_t>().swap(m_overviewSums);
    std::vector<uint32_t>().swap(m_overviewCounts);
    std::vector<uint8_t>().swap(m_overview);
    std::vector<uint8_t>().swap(m_overviewMask);
    m_overviewWidth = m_overviewHeight = 0;
}

double CQL_Engine::ReadMagnification(int argument, int sourceMagnification)
{
    // Arguments above 100 are read as thousandths, so 2500 gives 2.5 while 40 stays 40. A
    // non-positive result, or one above the source's magnification, falls back to the source
    // value: argument 0 on a 40x source gives 40. Output is therefore never enlarged.
    double m = argument > 100 ? argument / 1000.0 : static_cast<double>(argument);
    if (m <= 0 || sourceMagnification < m)
        m = sourceMagnification;
    return m;
}

int CQL_Engine::LevelsFor(int columns, int rows) { return tmap::LevelsForGrid(columns, rows); }

// One level gives 16 entries, two give 20, and three or more give 21.
int CQL_Engine::EntriesFor(int levels) { return levels == 1 ? 16 : (levels == 2 ? 20 : 21); }

int CQL_Engine::OverviewDivisor(int columns, int rows, int levels)
{
    return tmap::OverviewDivisor(columns, rows, levels);
}

KV_RV CQL_Engine::CreateTmapFile(const std::string& source, const std::string& target, const KV_RECT* region,
                                 const ql_enhance_info_tag* enhance, int magnification, TmapProgressProc progress,
                                 IBlockSource* blocks)
{
    const KV_RV rv = Prepare(source, target, region, enhance, magnification, blocks);
    if (rv != KV_OK) {
        ResetBuild();
        return rv;
    }
    const KV_RV built = BuildTmap(progress);
    // When a failure has no recorded reason, the write error is used first, then the block
    // source's last error, then a generic message. A cancellation, and a reason already set by
    // Refuse, are left as they are.
    if (built != KV_OK && built != KV_CANCELLED && m_status.ok()) {
        std::string reason = m_writeError;
        if (reason.empty() && blocks && !blocks->LastStatus().ok())
            reason = blocks->LastError();
        Refuse(built, reason.empty() ? "building " + target + " from " + source + " failed" : reason);
    }
    return built;
}

KV_RV CQL_Engine::Refuse(KV_RV code, std::string reason)
{
    m_status = SlideStatus::Fail(code, std::move(reason));
    return code;
}

KV_RV CQL_Engine::Prepare(const std::string& source, const std::string& target, const KV_RECT* region,
                          const ql_enhance_info_tag* enhance, int magnification, IBlockSource* blocks)
{
    m_committed = false;
    // The status starts as Ok on each call, so later m_status.ok() checks tell whether this call
    // has already recorded a reason.
    m_status = SlideStatus::Ok();
    if (source.empty() || target.empty())
        return Refuse(KV_INVALID, "no source or no target named");
    // m_enhance is kept outside ResetBuild, so it can be taken before the reset.
    m_enhance = enhance ? *enhance : ql_enhance_info_tag{};
    ResetBuild();
    // Must follow ResetBuild, which clears m_blockSource.
    m_blockSource = blocks;

    // The source as the window takes it: its index, every data file and
    // its overview. Blocks read through a slide's own source come from a
    // slide its document opened, overview included; its index is checked
    // as every other.
    CQL_Interface ql;
    const SlideStatus checked =
        blocks ? ql.ReadCheckedIndex(source, m_src) : ql.CheckTmapSlide(source, m_src, m_srcFiles);
    if (!checked.ok())
        return Refuse(KV_INVALID, checked.reason);
    KV_RV rv = SetupSource(source, target, region, magnification);
    if (rv != KV_OK) {
        // SetupSource records its own reasons for refusals; only its out-of-memory return arrives
        // here without one.
        if (m_status.ok())
            Refuse(rv, source + ": refused as the source of a build");
        return rv;
    }
    rv = SetupOutput();
    // SetupOutput likewise refuses the tile-record limit itself, so only its plain returns get one
    // of these messages.
    if (rv != KV_OK && m_status.ok())
        Refuse(rv, rv == KV_NO_MEMORY ? "no memory for the tile records of " + target
                                      : "the region of " + source + " is too small or too large at this magnification");
    return rv;
}

KV_RV CQL_Engine::SetupSource(const std::string& source, const std::string& target, const KV_RECT* region,
                              int magnification)
{
    const TMAPHeader& h = m_src.header;
    // The values the build divides by or sizes buffers with must be sound:
    // the checks a document applies at open, a frame grid, a magnification,
    // and frames whose quarter is a block our reader accepts.
    std::string why;
    if (tmap::ValidateTmapGeometry(m_src, &why) != KV_OK)
        return Refuse(KV_INVALID, source + ": " + why);
    // A block is a quarter of a frame on each side, so frames under 4 pixels would give zero-sized
    // blocks. The side and area bounds keep each block within what the reader accepts.
    if (h.Columns() < 1 || h.Rows() < 1 || h.Magnification() < 1 || h.FrameWidth() < 4 || h.FrameHeight() < 4 ||
        h.FrameWidth() / 4 > tmap::kMaxBlockSide || h.FrameHeight() / 4 > tmap::kMaxBlockSide ||
        int64_t{h.FrameWidth() / 4} * (h.FrameHeight() / 4) > tmap::kMaxBlockPixels)
        return Refuse(KV_INVALID, source + ": no frame grid of frames the builder can divide into blocks");
    if (tmap::DataFileName(source, 0).empty() || tmap::DataFileName(target, 0).empty())
        return Refuse(KV_INVALID, "no data-file names for " + source + " or " + target);
    // A target whose own index and data-file names coincide ("B.DT3")
    // would overwrite itself.
    for (int k = 0; k < tmap::kMaxDataFiles; ++k)
        if (tmap::DataFileName(target, k) == target)
            return Refuse(KV_INVALID, target + ": the name of one of its own data files");
    // Refuses a target whose files are the source's own, which the build would overwrite while
    // reading them.
    if (CTmapOutputFiles::SameFileSet(source, h.DataFileCount(), target))
        return Refuse(KV_INVALID, target + ": the files of the source " + source);
    m_sourcePath = source;
    m_target = target;

    m_magIn = h.Magnification();
    m_magOut = ReadMagnification(magnification, h.Magnification());

    const int32_t width = h.ImageWidth(), height = h.ImageHeight();
    if (region) {
        m_region = *region;
        // The region is clipped to the image: a right edge of 5000 on a 4000-wide image becomes
        // 4000, and a negative left edge becomes 0.
        m_region.left = std::max(m_region.left, 0);
        m_region.top = std::max(m_region.top, 0);
        m_region.right = std::min(m_region.right, width);
        m_region.bottom = std::min(m_region.bottom, height);
    } else {
        m_region = KV_RECT{0, height, 0, width};
    }
    // An empty or inverted region has no pixels to build.
    if (m_region.right <= m_region.left || m_region.bottom <= m_region.top)
        return Refuse(KV_INVALID, "the region holds no pixel of " + source);

    m_srcFileCount = h.DataFileCount();
    if (m_blockSource) {
        // The source reads the blocks of this index, or it is not this
        // slide's.
        const BlockGeometry& g = m_blockSource->Geometry();
        // Any mismatch in block size, bit depth or data-file count means the blocks would be read
        // with the wrong layout.
        if (g.blockWidth != h.BlockWidth() || g.blockHeight != h.BlockHeight() || g.bitCount != h.BitsPerPixel() ||
            g.dataFiles != m_srcFileCount)
            return Refuse(KV_INVALID, source + ": the blocks read are not this index's");
    } else {
        for (int k = 0; k < m_srcFileCount; ++k)
            if (!m_srcFiles[static_cast<size_t>(k)].OpenRead(tmap::DataFileName(source, k)))
                return Refuse(KV_INVALID, tmap::DataFileName(source, k) + ": data file cannot be opened");
    }

    // Records of the other focal layers follow the main-plane slots; a
    // look-up table finds the first one of a cell.
    const int64_t slots = int64_t{h.Columns()} * h.Rows();
    try {
        // Records from index columns × rows onward belong to other focal layers. Each is keyed by
        // layer, column and row to its record index.
        for (int64_t i = slots; i < h.TileRecordCount(); ++i) {
            const TMAPTileRecord& r = m_src.tileRecords[i];
            const int64_t key = LayerRecordKey(r.layer, r.column, r.row);
            m_layerRecords.emplace(key, static_cast<int32_t>(i));
        }
    } catch (const std::bad_alloc&) {
        return KV_NO_MEMORY;
    }
    return KV_OK;
}

KV_RV CQL_Engine::SetupOutput()
{
    const TMAPHeader& src = m_src.header;
    Geometry& g = m_geo;
    g.tileWidth = src.FrameWidth();
    g.tileHeight = src.FrameHeight();
    g.srcBlockWidth = src.BlockWidth();
    g.srcBlockHeight = src.BlockHeight();
    g.bits = src.BitsPerPixel();
    g.layers = src.FocalLayers();
    g.codingOption = src.CodingOption();

    const double scale = m_magOut / m_magIn;
    // Sizes scale by the output-to-source magnification, rounded to the nearest pixel: a region
    // 1000 wide at 40x built at 10x gives 250.
    g.width = static_cast<int>((m_region.right - static_cast<double>(m_region.left)) * scale + 0.5);
    g.height = static_cast<int>((m_region.bottom - static_cast<double>(m_region.top)) * scale + 0.5);
    if (g.width < 1 || g.height < 1)
        return KV_INVALID;  // a region too small to keep a pixel at this magnification
    // Rounds up, so a partial tile gets its own column: width 1000 with 256-pixel tiles gives 3 +
    // 1 = 4.
    g.columns = g.width / g.tileWidth + (g.width % g.tileWidth ? 1 : 0);
    g.rows = g.height / g.tileHeight + (g.height % g.tileHeight ? 1 : 0);
    if (g.columns > INT16_MAX || g.rows > INT16_MAX)
        return KV_INVALID;  // the header's grid fields hold 16 bits
    g.zoomStep = 2;
    g.levels = LevelsFor(g.columns, g.rows);
    g.entries = EntriesFor(g.levels);
    g.divisor = OverviewDivisor(g.columns, g.rows, g.levels);
    g.blockWidth = g.tileWidth / 4;
    g.blockHeight = g.tileHeight / 4;

    const int64_t slots = int64_t{g.columns} * g.rows;
    // Every slide the builder writes opens: an index of more tile records
    // than a reader takes is refused before anything is written.
    TMAPHeader planned;
    planned.SetMagic(5);
    planned.SetFocalLayers(g.layers);
    planned.SetColumns(g.columns);
    planned.SetRows(g.rows);
    // Each grid slot gets one record plus two per focal layer: a 10 × 10 grid with 1 layer
    // reserves 300 records. The check runs before any allocation or file write.
    if (const std::string why = tmap::TileRecordRefusal(planned, slots * (2 * g.layers + 1)); !why.empty())
        return Refuse(KV_INVALID, m_target + ": " + why);
    try {
        m_outTiles.assign(static_cast<size_t>(slots * (2 * g.layers + 1)), TMAPTileRecord{});
    } catch (const std::bad_alloc&) {
        return KV_NO_MEMORY;
    } catch (const std::length_error&) {
        return KV_NO_MEMORY;
    }
    // Main-plane slots start with column and row -1, which is no real grid cell.
    for (int64_t i = 0; i < slots; ++i) {
        m_outTiles[static_cast<size_t>(i)].column = -1;
        m_outTiles[static_cast<size_t>(i)].row = -1;
    }
    // The count covers only the main-plane slots; the rest of m_outTiles is room beyond it.
    m_outTileCount = static_cast<int32_t>(slots);

    TMAPHeader& out = m_outHeader;
    out = TMAPHeader{};
    // The source's old-header bytes are kept, and the fields that differ in the output are
    // overwritten below.
    std::memcpy(out.bytes, src.bytes, tmap::kOldHeaderSize);
    out.SetFocalLayers(g.layers);
    out.SetLevelCount(g.levels);
    out.SetBitsPerPixel(g.bits);
    out.SetZoomStep(2);
    out.SetU8(tmap::kOffByte13, 10);
    // The magnification is rounded to the nearest whole number: 2.5 becomes 3.
    out.SetMagnification(static_cast<int>(m_magOut + 0.5));
    out.SetColumns(g.columns);
    out.SetRows(g.rows);
    out.SetFrameSize(g.tileWidth, g.tileHeight);
    out.SetBlockSize(g.blockWidth, g.blockHeight);
    // Stays 0 until FinishHeader writes the number of level records actually built.
    out.SetLevelRecordCount(0);
    return KV_OK;
}

void CQL_Engine::FinishHeader()
{
    TMAPHeader& h = m_outHeader;
    h.SetFocalLayers(m_geo.layers);
    // Gives a count of 0 when no output file set exists.
    h.SetDataFileCount(m_files ? m_files->Count() : 0);
    h.SetCodingOption(m_geo.codingOption);
    h.SetTileRecordCount(m_outTileCount);
    h.SetLevelRecordCount(static_cast<int32_t>(m_outLevels.size()));
    h.SetImageSize(m_geo.width, m_geo.height);
    h.SetOverviewSize(m_overviewWidth, m_overviewHeight);
    h.SetExtraLength(0);
}
