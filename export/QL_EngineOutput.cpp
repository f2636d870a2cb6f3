// The build proper: the tile phase (render, cut into blocks of three
// levels, append), the overview of small builds, the level phase of large
// builds (coarser levels rebuilt region by region from the written level-2
// blocks), the header and the index, with progress and cancel.

#include "export/QL_Engine.h"

#include "export/OrderedPipeline.h"
#include "export/SourceBlockCache.h"
#include "export/TmapOutputFiles.h"
#include "platform/ImageLoader.h"
#include "slide/BlockSource.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

// Memory that rendering or region buffers in flight may take together
// before fewer jobs run at once.
constexpr int64_t kJobMemoryBudget = int64_t{1} << 30;

// A tile's blocks are 16 at level 0, 4 at level 1 and 1 at level 2, so there are at most 21
// entries; the level-2 block lands in entry 20, which is the one ProduceRegion reads back.
constexpr int kMaxTileEntries = 21;

// Decoded source blocks a build keeps at most for the tiles that still
// need them.
constexpr int64_t kBlockCacheBudget = int64_t{512} << 20;

// Copies columns left to right - 1 of rows top to bottom - 1 of a packed
// picture into a packed destination, the rectangle first clipped to the
// source.
void CropPixels(const uint8_t* source, uint8_t* destination, int sw, int sh, int left, int top, int right, int bottom,
                int bits)
{
    // The rectangle is clipped to the source before copying. With sw = 100, left = -5 and right =
    // 120, columns 0 to 99 are copied. Destination rows are written at the clipped width's stride.
    const int bpp = bits / 8;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, sw);
    bottom = std::min(bottom, sh);
    // If nothing is left after clipping, nothing is written and the destination keeps its previous
    // bytes.
    if (right <= left || bottom <= top)
        return;
    const size_t rowBytes = static_cast<size_t>(right - left) * bpp;
    for (int y = top; y < bottom; ++y)
        std::memcpy(destination + static_cast<size_t>(y - top) * rowBytes,
                    source + (static_cast<size_t>(y) * sw + left) * bpp, rowBytes);
}

}  // namespace

// Hands out the most recently given buffers first, so a job gets memory that was touched lately. A
// new Scratch is allocated outside the lock, and only when none are free; its bad_alloc reaches
// the job's own handler.
std::unique_ptr<CQL_Engine::Scratch> CQL_Engine::CScratchPool::Take()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            std::unique_ptr<Scratch> scratch = std::move(m_free.back());
            m_free.pop_back();
            return scratch;
        }
    }
    return std::make_unique<Scratch>();
}

// Give takes the pointer by value, so if push_back throws, the buffers are freed rather than
// pooled.
void CQL_Engine::CScratchPool::Give(std::unique_ptr<Scratch> scratch)
{
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(scratch));
}

// BuildTmap's finish calls this so the pooled buffers do not outlive a build.
void CQL_Engine::CScratchPool::Clear()
{
    std::lock_guard lock(m_mutex);
    m_free.clear();
}

// Result of one tile job. ProduceTile fills it on a worker thread, and the calling thread consumes
// it in job order.
struct CQL_Engine::TileOutput {
    int column = 0, row = 0, layer = 0;
    KV_RV render = KV_OK;  // RenderTile's result: not 0 leaves the tile and layer out
    KV_RV encode = KV_OK;  // KV_NO_MEMORY or KV_FILE_ERROR when the blocks could not be made
    // Number of blocks encoded so far, which is also the next free index into blocks and meta.
    int entries = 0;
    std::array<std::vector<uint8_t>, kMaxTileEntries> blocks;
    std::array<TMAPBlockEntry, kMaxTileEntries> meta{};
    OverviewShare overview;  // the tile's share of a small build's overview
};

// Result of one region job of the level phase, filled by ProduceRegion and written by
// WriteLevelBlocks.
struct CQL_Engine::RegionOutput {
    KV_RV rv = KV_OK;
    bool empty = false;  // nothing stood out from the background: not written
    // One past the last candidate tile column and row of the region; these are passed to the
    // progress callback.
    int nextColumn = 0, nextRow = 0;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<TMAPLevelRecord> records;  // level and position of each block
    OverviewShare overview;                // the region's share of the overview
};

KV_RV CQL_Engine::BuildTmap(TmapProgressProc progress)
{
    const Geometry& geo = m_geo;
    const int bpp = geo.bits / 8;
    KV_RV result = KV_OK;
    bool cancelled = false;
    m_writeError.clear();
    // Every exit goes through this. It keeps the output's last error before m_files is reset,
    // because the reset removes what was not committed. It also closes the source files and frees
    // the overview, the scratch pool and the block cache.
    const auto finish = [&](KV_RV rv) {
        if (rv != KV_OK && m_files)
            m_writeError = m_files->LastError();
        // Whatever did not reach Commit is removed with its temporary files.
        m_files.reset();
        for (CDataFile& f : m_srcFiles)
            f.Close();
        std::vector<uint32_t>().swap(m_overviewSums);
        std::vector<uint32_t>().swap(m_overviewCounts);
        std::vector<uint8_t>().swap(m_overview);
        std::vector<uint8_t>().swap(m_overviewMask);
        m_scratch.Clear();
        m_blocks.reset();
        return rv;
    };

    // Overview buffers.
    const int d = geo.divisor;
    // With three levels or fewer, the overview width is rounded down to a multiple of 4. For width
    // 10000 and divisor 16: 10000 / 16 + 1 = 626, which becomes 624.
    if (geo.levels <= 3) {
        m_overviewWidth = ((geo.width / d + 1) / 4) * 4;
        if (m_overviewWidth < 1)
            m_overviewWidth = geo.width / d + 1;  // a narrow output keeps a column
    } else {
        m_overviewWidth = geo.width / d + 1;
    }
    // The +1 gives the last, partial overview pixel a row.
    m_overviewHeight = geo.height / d + 1;
    try {
        // The overview starts as the background grey with no coverage. An allocation failure here
        // returns KV_NO_MEMORY before any file is touched.
        m_overviewSums.assign(static_cast<size_t>(m_overviewWidth) * m_overviewHeight * bpp, 0);
        m_overviewCounts.assign(static_cast<size_t>(m_overviewWidth) * m_overviewHeight, 0);
        m_overview.assign(static_cast<size_t>(m_overviewWidth) * m_overviewHeight * bpp, m_background);
        m_overviewMask.assign(static_cast<size_t>(m_overviewWidth) * m_overviewHeight, 0);
        m_files = std::make_unique<CTmapOutputFiles>(m_target);
    } catch (const std::bad_alloc&) {
        return finish(KV_NO_MEMORY);
    }
    // What a killed run of this target left behind goes first.
    CTmapOutputFiles::RemoveStaleParts(m_target);
    // Data file 0 must be open before the first tile is appended.
    if (KV_RV rv = m_files->OpenDataFile(0); rv != KV_OK)
        return finish(rv);

    // Tile phase.
    const int share = geo.levels <= 3 ? 100 : 80;
    const int layerCount = 2 * geo.layers + 1;
    const int64_t total = int64_t{geo.columns} * geo.rows * layerCount;
    SourceLevel level;
    // Estimated memory of one tile job: the tile at bpp, the render and mask at the source level's
    // larger size, and more. For a 256 x 256 tile at 24 bits drawn at twice the output
    // magnification, that is 458752 + 513 x 513 x 4 bytes, about 1.5 MB. This gives a window of
    // about 700, which is then clamped to 8 per thread.
    int64_t jobBytes = int64_t{geo.tileWidth} * geo.tileHeight * (bpp * 2 + 1);
    // If no source level fits, only the tile's own buffers are counted.
    if (ChooseSourceLevel(level) == KV_OK) {
        const double grow = level.magnification / m_magOut;
        jobBytes += static_cast<int64_t>(geo.tileWidth * grow + 1) * static_cast<int64_t>(geo.tileHeight * grow + 1) *
                    (bpp + 1);
    }
    const int threads = Threads();
    // A finished tile waits for its turn holding only its coded blocks: a
    // wide window lets the threads go on past a tile that is late.
    const size_t window =
        static_cast<size_t>(std::clamp<int64_t>(kJobMemoryBudget / std::max<int64_t>(jobBytes, 1), 1, 8 * threads));
    // Neighbouring tiles share the source blocks along their borders: each
    // is decoded once and kept until its last tile has pasted it.
    m_sourceReads = SourceReads{};
    // The cache holds decoded blocks of srcBlockWidth x srcBlockHeight pixels within 512 MiB.
    // CountSourceUses plans every tile up front, so the cache knows each block's last use before
    // any render begins.
    try {
        m_blocks = std::make_unique<CSourceBlockCache>(
            static_cast<size_t>(geo.srcBlockWidth) * geo.srcBlockHeight * bpp, kBlockCacheBudget);
        m_sourceReads.pastes = CountSourceUses(*m_blocks);
        m_sourceReads.blocks = m_blocks->Blocks();
    } catch (const std::bad_alloc&) {
        // Without the cache, RenderTile gets null and decodes each paste itself.
        m_blocks.reset();  // every paste decodes for itself
    }
    // Tiles the source holds nothing for are not counted. The percent is written x share / total,
    // so 500 written of 1000 jobs with share 80 gives 40.
    int64_t written = 0;
    // Jobs are produced on up to min(threads, window) workers. The second function sees them in
    // index order on this thread, and returning false from it stops the run.
    RunOrdered<TileOutput>(
        static_cast<size_t>(total), std::min<int>(threads, static_cast<int>(window)), window,
        [&](size_t i, TileOutput& out) {
            // The announcement is made before the render, so a source that fetches ahead gets the
            // coming tiles' blocks while this one is drawn.
            AnnounceSourceBlocks(i);
            ProduceTile(i, out);
        },
        [&](size_t, TileOutput& out) {
            // The flag is checked first so that a tile drawn while a source block was missing is
            // never written.
            if (m_sourceUnavailable) {
                result = KV_FILE_ERROR;  // a block of the source could not be read
                return false;
            }
            if (out.render == KV_NO_MEMORY) {
                result = KV_NO_MEMORY;
                return false;
            }
            // Any failure other than running out of memory means no data for this tile and layer:
            // the tile is skipped, not counted and not reported.
            if (out.render != KV_OK)
                return true;  // the source holds nothing for this tile and layer
            if (out.encode != KV_OK) {
                result = out.encode;
                return false;
            }
            // The switch is judged on the file's length after the whole tile, so a tile's blocks
            // never span two data files, and a file may pass the limit by one tile.
            if ((result = WriteTileBlocks(out)) != KV_OK ||
                (result = SwitchDataFileIfDue(m_files->CurrentSize())) != KV_OK)
                return false;
            ++written;
            // The percent is capped at 98 so that 100 is only sent after the commit. A share of 80
            // leaves 80 to 99 for the level phase.
            const int percent = static_cast<int>(std::min<int64_t>(98, written * share / total));
            // A callback result of 0 or less cancels the build; the tile just reported is already
            // written.
            if (progress && progress(out.column, out.row, percent) <= 0) {
                cancelled = true;
                return false;
            }
            return true;
        });
    if (m_blocks)
        m_sourceReads.decodes = m_blocks->Decodes();
    // A flag set by a job whose output was never consumed still fails the build.
    if (result == KV_OK && m_sourceUnavailable)
        result = KV_FILE_ERROR;
    if (result != KV_OK)
        return finish(result);
    // The level phase reads only the output's own blocks, so the cache and the source files are
    // released here.
    m_blocks.reset();
    for (CDataFile& f : m_srcFiles)
        f.Close();

    // A cancel of the tile phase still finishes a TMAP of the tiles done:
    // the overview of a small build and its index; a large build goes on
    // with its level phase, whose own cancel leaves no index (and so
    // nothing: the set is only ever committed whole).
    bool levelCancelled = false;
    // Small builds already summed their overview tile by tile, so only the overview block is left
    // to write. Large builds rebuild level 3 and coarser from the level-2 blocks.
    result = geo.levels <= 3 ? WriteOverview() : BuildMosaicLevels(progress, 80, levelCancelled);
    if (levelCancelled)
        return finish(KV_CANCELLED);
    if (result != KV_OK)
        return finish(result);

    // info points into m_outTiles and m_outLevels, which must stay unchanged until Commit returns.
    FinishHeader();
    TMAPInfo info;
    info.header = m_outHeader;
    info.tileRecords = m_outTiles.data();
    info.levelRecords = m_outLevels.empty() ? nullptr : m_outLevels.data();
    result = m_files->Commit(info);
    if (result != KV_OK)
        return finish(result);
    // This is set only once Commit has placed the file set.
    m_committed = true;
    m_outHeader = info.header;  // with its checksum and the data files as committed
    // finish's result is ignored here because the build already succeeded; it only releases the
    // build's state.
    finish(KV_OK);
    // A cancel of the tile phase returns here only after its tiles were committed.
    if (cancelled)
        return KV_CANCELLED;  // no final call after a cancel
    if (progress)
        progress(geo.columns, geo.rows, 100);
    return KV_OK;
}

namespace {

// Grid cell and focal layer of tile job index (cells in rows, the layers of
// a cell one after the other).
void TileOfJob(size_t index, const CQL_Engine::Geometry& geo, int& column, int& row, int& layer)
{
    // Layers run from -layers to +layers within a cell. With layers 1 and 10 columns, index 35
    // gives cell 11, layer 1, column 1, row 1.
    const int layerCount = 2 * geo.layers + 1;
    const auto cell = static_cast<int64_t>(index) / layerCount;
    layer = static_cast<int>(static_cast<int64_t>(index) % layerCount) - geo.layers;
    column = static_cast<int>(cell % geo.columns);
    row = static_cast<int>(cell / geo.columns);
}

}  // namespace

// This repeats the plan and block collection of each render, so every use counted here matches one
// later paste. Tiles that cannot be planned add nothing.
int64_t CQL_Engine::CountSourceUses(CSourceBlockCache& blocks) const
{
    int64_t count = 0;
    const Geometry& geo = m_geo;
    const int64_t total = int64_t{geo.columns} * geo.rows * (2 * geo.layers + 1);
    std::vector<BlockPaste> pastes;
    for (int64_t i = 0; i < total; ++i) {
        int column, row, layer;
        TileOfJob(static_cast<size_t>(i), geo, column, row, layer);
        TileArea plan;
        if (PlanTile(column, row, plan) != KV_OK || CollectSourceBlocks(plan, layer, pastes) != KV_OK)
            continue;
        for (const BlockPaste& p : pastes)
            blocks.AddUse(CSourceBlockCache::Key{p.file, p.offset, p.size});
        count += static_cast<int64_t>(pastes.size());
    }
    return count;
}

// Each worker calls this before each job, and the lock serialises the calls. With m_announcedUpTo
// 64, jobs 0 to 31 return early; job 32 announces jobs 32 to 95, which is 64 jobs once half of the
// previous batch is reached.
void CQL_Engine::AnnounceSourceBlocks(size_t first) const
{
    if (m_blockSource == nullptr || !m_blockSource->FetchesAhead())
        return;
    const Geometry& geo = m_geo;
    const size_t total = static_cast<size_t>(int64_t{geo.columns} * geo.rows * (2 * geo.layers + 1));
    // Half of what was told is drawn when the next jobs are told: the
    // source keeps fetching while the threads draw.
    constexpr size_t kAhead = 64;
    std::lock_guard lock(m_announceLock);
    if (first + kAhead / 2 < m_announcedUpTo || first >= total)
        return;
    const size_t end = std::min(total, first + kAhead);
    std::vector<TileNode> nodes;
    std::vector<BlockPaste> pastes;
    try {
        for (size_t i = first; i < end; ++i) {
            int column, row, layer;
            TileOfJob(i, geo, column, row, layer);
            TileArea plan;
            if (PlanTile(column, row, plan) != KV_OK || CollectSourceBlocks(plan, layer, pastes) != KV_OK)
                continue;
            for (const BlockPaste& p : pastes)
                nodes.push_back(SourceNode(p));
        }
    } catch (const std::bad_alloc&) {
        // m_announcedUpTo is not advanced, so the next job tries again.
        return;  // the blocks are read as they are needed
    }
    // The mark is moved under the lock before Prefetch, so no two workers announce the same jobs.
    m_announcedUpTo = end;
    m_blockSource->Prefetch(nodes);
}

void CQL_Engine::ProduceTile(size_t index, TileOutput& out) const
{
    const Geometry& geo = m_geo;
    // The cell is set before rendering, so even a failed tile reports its position.
    TileOfJob(index, geo, out.column, out.row, out.layer);
    try {
        // On bad_alloc the scratch is destroyed instead of being given back.
        std::unique_ptr<Scratch> scratch = m_scratch.Take();
        std::vector<uint8_t>& tile = scratch->tile;
        tile.resize(static_cast<size_t>(geo.tileWidth) * geo.tileHeight * (geo.bits / 8));
        out.render = RenderTile(tile.data(), out.column, out.row, out.layer, *scratch, m_blocks.get());
        // Blocks are encoded only for a tile that rendered.
        if (out.render == KV_OK)
            out.encode = EncodeTileBlocks(tile.data(), out, *scratch);
        m_scratch.Give(std::move(scratch));
    } catch (const std::bad_alloc&) {
        out.render = KV_NO_MEMORY;
    }
}

// Entries are made in a fixed order: 16 level-0 blocks row by row, then 4 level-1 blocks, then one
// level-2 block. WriteTileBlocks and ProduceRegion rely on that order.
KV_RV CQL_Engine::EncodeTileBlocks(const uint8_t* tile, TileOutput& out, Scratch& scratch) const
{
    const Geometry& geo = m_geo;
    const int bpp = geo.bits / 8;
    const int tw = geo.tileWidth, th = geo.tileHeight, bw = geo.blockWidth, bh = geo.blockHeight;
    std::vector<uint8_t>& crop = scratch.crop;
    crop.resize(static_cast<size_t>(bw) * bh * bpp);
    // entries is raised before encoding, so a failed encode leaves a counted entry. The function
    // then returns KV_FILE_ERROR and the tile is never written.
    const auto encode = [&](const uint8_t* picture, int pw, int ph, int level, int sc, int sr) {
        const int e = out.entries++;
        out.meta[static_cast<size_t>(e)] =
            TMAPBlockEntry{static_cast<uint8_t>(level), static_cast<uint8_t>(sc), static_cast<uint8_t>(sr), 0, 0, 0};
        std::vector<uint8_t>& block = out.blocks[static_cast<size_t>(e)];
        // A block lying wholly inside the picture is encoded straight from it with the picture's
        // row stride, avoiding a copy; edge blocks go through crop.
        if ((sc + 1) * bw <= pw && (sr + 1) * bh <= ph) {
            // Wholly inside the picture: coded in place.
            const uint8_t* corner = picture + (static_cast<size_t>(sr) * bh * pw + static_cast<size_t>(sc) * bw) * bpp;
            return CImageLoader::EncodeJpgBlock(corner, bw, bh, geo.bits, m_quality, geo.codingOption, block, pw * bpp);
        }
        CropPixels(picture, crop.data(), pw, ph, sc * bw, sr * bh, (sc + 1) * bw, (sr + 1) * bh, geo.bits);
        return CImageLoader::EncodeJpgBlock(crop.data(), bw, bh, geo.bits, m_quality, geo.codingOption, block);
    };
    for (int sr = 0; sr < 4; ++sr)
        for (int sc = 0; sc < 4; ++sc)
            if (!encode(tile, tw, th, 0, sc, sr))
                return KV_FILE_ERROR;
    const uint8_t* coarsest = tile;
    int cw = tw, ch = th;
    std::vector<uint8_t>& half = scratch.half;
    std::vector<uint8_t>& quarter = scratch.quarter;
    if (geo.levels >= 2) {
        half.resize(static_cast<size_t>(tw / 2) * (th / 2) * bpp);
        BoxDownsample(tile, half.data(), tw, th, tw / 2, th / 2, geo.bits);
        for (int sr = 0; sr < 2; ++sr)
            for (int sc = 0; sc < 2; ++sc)
                if (!encode(half.data(), tw / 2, th / 2, 1, sc, sr))
                    return KV_FILE_ERROR;
        coarsest = half.data();
        cw = tw / 2;
        ch = th / 2;
    }
    if (geo.levels >= 3) {
        quarter.resize(static_cast<size_t>(bw) * bh * bpp);
        // The level-2 block is the half picture reduced straight to one block's size.
        BoxDownsample(half.data(), quarter.data(), tw / 2, th / 2, bw, bh, geo.bits);
        if (!encode(quarter.data(), bw, bh, 2, 0, 0))
            return KV_FILE_ERROR;
        coarsest = quarter.data();
        cw = bw;
        ch = bh;
    }
    // Only the main plane of a small build feeds the overview. Each pixel of the coarsest picture
    // stands for 1 << (levels - 1) output pixels, for example 4 with three levels.
    if (geo.levels <= 3 && out.layer == 0)
        OverviewShareOf(coarsest, cw, ch, int64_t{out.column} * tw, int64_t{out.row} * th, 1 << (geo.levels - 1),
                        geo.width, geo.height, geo.divisor, geo.bits, out.overview);
    return KV_OK;
}

KV_RV CQL_Engine::WriteTileBlocks(TileOutput& tile)
{
    const Geometry& geo = m_geo;
    // Main-plane records use the fixed slot row x columns + column. Other layers take the next
    // free slot at m_outTileCount, which must start past the main-plane slots.
    TMAPTileRecord* rec;
    if (tile.layer == 0)
        rec = &m_outTiles[static_cast<size_t>(tile.row) * geo.columns + tile.column];
    else
        rec = &m_outTiles[static_cast<size_t>(m_outTileCount++)];
    *rec = TMAPTileRecord{};
    // The current file is recorded before the appends; this holds because files switch only
    // between tiles.
    rec->dataFile = static_cast<uint8_t>(m_files->Current());
    rec->layer = static_cast<int8_t>(tile.layer);
    rec->column = static_cast<int16_t>(tile.column);
    rec->row = static_cast<int16_t>(tile.row);
    rec->x = tile.column * geo.tileWidth;
    rec->y = tile.row * geo.tileHeight;
    for (int e = 0; e < tile.entries; ++e) {
        TMAPBlockEntry& entry = rec->blocks[e];
        entry = tile.meta[static_cast<size_t>(e)];
        const std::vector<uint8_t>& block = tile.blocks[static_cast<size_t>(e)];
        if (!m_files->Append(block, &entry.offset))
            return KV_FILE_ERROR;
        entry.size = static_cast<uint32_t>(block.size());
    }
    // The share is added only after every block is appended, so a tile that failed to write adds
    // nothing.
    if (tile.layer == 0 && geo.levels <= 3)
        AddOverviewShare(tile.overview);
    return KV_OK;
}

// Neighbouring tiles meet the same overview pixels, so shares are summed rather than copied. Parts
// falling outside the overview are clipped.
void CQL_Engine::AddOverviewShare(const OverviewShare& share)
{
    const int bpp = m_geo.bits / 8;
    for (int j = 0; j < share.h; ++j) {
        const int oy = share.y + j;
        if (oy < 0 || oy >= m_overviewHeight)
            continue;
        for (int i = 0; i < share.w; ++i) {
            const int ox = share.x + i;
            if (ox < 0 || ox >= m_overviewWidth)
                continue;
            const size_t from = static_cast<size_t>(j) * share.w + i;
            const size_t to = static_cast<size_t>(oy) * m_overviewWidth + ox;
            m_overviewCounts[to] += share.counts[from];
            for (int k = 0; k < bpp; ++k)
                m_overviewSums[to * bpp + k] += share.sums[from * bpp + k];
        }
    }
}

// A position equal to the limit stays in the current file. With the default limit, a tile ending
// at byte 2000000100 opens the next file for the tiles after it.
KV_RV CQL_Engine::SwitchDataFileIfDue(int64_t position)
{
    if (position <= m_dataFileLimit)
        return KV_OK;
    return m_files->OpenDataFile(m_files->Current() + 1);
}

// The caller chooses the failure code: KV_FILE_ERROR for small builds, KV_TOO_MANY_FILES for large
// ones.
KV_RV CQL_Engine::AppendOverviewBlock(KV_RV failure)
{
    // Every overview pixel that the image's pixels reached is their mean;
    // the rest are filled below.
    const int bpp = m_geo.bits / 8;
    for (size_t i = 0; i < m_overviewCounts.size(); ++i) {
        // Each covered pixel becomes its mean: sums 300, 330 and 360 over n = 3 give 100, 110,
        // 120.
        const uint32_t n = m_overviewCounts[i];
        if (n == 0)
            continue;
        for (int k = 0; k < bpp; ++k)
            m_overview[i * bpp + k] = static_cast<uint8_t>(m_overviewSums[i * bpp + k] / n);
        m_overviewMask[i] = 1;
    }
    // FillHoles runs before FillBlank, so gaps between covered pixels take their neighbours'
    // values, not the background grey.
    FillHoles(m_overview.data(), m_overviewMask.data(), m_overviewWidth, m_overviewHeight, m_geo.bits);
    if (m_fillMode)
        FillBlank(m_overview.data(), m_overviewMask.data(), m_overviewWidth, m_overviewHeight,
                  m_overviewWidth * (m_geo.bits / 8), m_geo.bits);
    std::vector<uint8_t> block;
    uint32_t offset = 0;
    if (!CImageLoader::EncodeJpgBlock(m_overview.data(), m_overviewWidth, m_overviewHeight, m_geo.bits, m_quality,
                                      m_geo.codingOption, block) ||
        !m_files->Append(block, &offset))
        return failure;
    // The overview is one JPEG appended to the current data file; its offset goes in the header.
    m_outHeader.SetOverviewOffset(static_cast<int32_t>(offset));
    return KV_OK;
}

// Used by builds of three levels or fewer, after the tile phase.
KV_RV CQL_Engine::WriteOverview() { return AppendOverviewBlock(KV_FILE_ERROR); }

KV_RV CQL_Engine::BuildMosaicLevels(TmapProgressProc progress, int startPercent, bool& cancelled)
{
    const Geometry& geo = m_geo;
    const int bpp = geo.bits / 8;
    // The level-3 mosaic is an eighth of the output. Each region is blockWidth << (levels - 4)
    // mosaic pixels wide: with blocks of 256 and five levels that is 512, and a 10000-pixel output
    // (mosaic 1250) gets 3 region columns.
    const int mw = geo.width >> 3, mh = geo.height >> 3;
    const int wr = geo.blockWidth << (geo.levels - 4), hr = geo.blockHeight << (geo.levels - 4);
    const int regionColumns = mw > 0 ? (mw + wr - 1) / wr : 0;
    const int regionRows = mh > 0 ? (mh + hr - 1) / hr : 0;
    const int64_t count = int64_t{regionColumns} * regionRows;
    // This count is never below the real region count (1024 / 512 + 1 = 3 against 2), and the
    // percent is capped at 99, so 100 stays for after the commit.
    const int64_t progressRegions = int64_t{mh / hr + 1} * (mw / wr + 1);

    const int64_t regionBytes = int64_t{wr} * hr * (bpp + 1) * 3 / 2;
    const int threads = Threads();
    const size_t window =
        static_cast<size_t>(std::clamp<int64_t>(kJobMemoryBudget / std::max<int64_t>(regionBytes, 1), 1, 2 * threads));
    KV_RV result = KV_OK;
    int64_t done = 0;
    RunOrdered<RegionOutput>(
        static_cast<size_t>(count), std::min<int>(threads, static_cast<int>(window)), window,
        [&](size_t i, RegionOutput& out) { ProduceRegion(i, out); },
        [&](size_t, RegionOutput& out) {
            if (out.rv != KV_OK) {
                result = out.rv;
                return false;
            }
            // Empty regions still count for progress but write nothing.
            if (!out.empty) {
                // Here the offset of the last block written decides.
                if ((result = WriteLevelBlocks(out)) != KV_OK ||
                    (result = SwitchDataFileIfDue(m_lastBlockOffset)) != KV_OK)
                    return false;
            }
            ++done;
            const int percent =
                static_cast<int>(std::min<int64_t>(99, startPercent + done * (100 - startPercent) / progressRegions));
            // A cancel here leaves no commit: BuildTmap returns KV_CANCELLED straight away.
            if (progress && progress(out.nextColumn, out.nextRow, percent) <= 0) {
                cancelled = true;
                return false;
            }
            return true;
        });
    if (result != KV_OK)
        return result;
    if (cancelled)
        return KV_CANCELLED;
    // The overview is appended after every region has added its share.
    return AppendOverviewBlock(KV_TOO_MANY_FILES);
}

void CQL_Engine::ProduceRegion(size_t index, RegionOutput& out) const
{
    const Geometry& geo = m_geo;
    const int bpp = geo.bits / 8;
    const int bw = geo.blockWidth, bh = geo.blockHeight;
    const int mw = geo.width >> 3, mh = geo.height >> 3;
    const int wr = bw << (geo.levels - 4), hr = bh << (geo.levels - 4);
    const int regionColumns = (mw + wr - 1) / wr;
    const int ic = static_cast<int>(static_cast<int64_t>(index) % regionColumns);
    const int ir = static_cast<int>(static_cast<int64_t>(index) / regionColumns);
    const int x0 = ic * wr, y0 = ir * hr;  // level-3 origin
    const int64_t ox0 = int64_t{x0} * 8, oy0 = int64_t{y0} * 8;
    const int64_t ox1 = int64_t{x0 + wr} * 8, oy1 = int64_t{y0 + hr} * 8;

    // Candidate tiles of the region's column and row span (in 2^20 fixed point).
    const int64_t qx = (int64_t{geo.columns} << 20) / mw, qy = (int64_t{geo.rows} << 20) / mh;
    const auto span = [](int64_t i, int64_t extent, int64_t q, int count, int& lo, int& hi) {
        const int64_t a = i * extent * q, b = (i + 1) * extent * q;
        // a below 2^23 means the start tile is under 8, so the low bound is 0 rather than
        // negative.
        lo = a < (int64_t{1} << 23) ? 0 : static_cast<int>((a >> 20) - 8);
        hi = static_cast<int>(std::min<int64_t>((b >> 20) + 8, count - 1));
    };
    int c0, c1, r0, r1;
    span(ic, wr, qx, geo.columns, c0, c1);
    span(ir, hr, qy, geo.rows, r0, r1);
    out.nextColumn = c1 + 1;
    out.nextRow = r1 + 1;

    std::unique_ptr<Scratch> scratch;
    // The scratch goes back to the pool on every return, including early ones and bad_alloc. A
    // failure inside Give is swallowed, since an exception must not leave a destructor.
    struct GiveBack {
        CScratchPool& pool;
        std::unique_ptr<Scratch>& scratch;
        ~GiveBack()
        {
            if (scratch) {
                try {
                    pool.Give(std::move(scratch));
                } catch (const std::bad_alloc&) {
                }
            }
        }
    } giveBack{m_scratch, scratch};
    try {
        scratch = m_scratch.Take();
        std::vector<uint8_t>& region = scratch->render;
        std::vector<uint8_t>& mask = scratch->mask;
        std::vector<uint8_t>& block = scratch->block;
        // The region starts as background with no coverage, so FillBlank can tell pasted pixels
        // from the rest.
        region.assign(static_cast<size_t>(wr) * hr * bpp, m_background);
        mask.assign(static_cast<size_t>(wr) * hr, 0);
        block.resize(static_cast<size_t>(bw) * bh * bpp);
        CImageLoader loader;
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                // Only main-plane slots are read; other layers do not enter the coarse levels.
                const TMAPTileRecord& rec = m_outTiles[static_cast<size_t>(r) * geo.columns + c];
                if (rec.column < 0)
                    continue;  // not written
                const int64_t x = rec.x, y = rec.y;
                // The bounds are inclusive, so tiles that only touch the region pass here and are
                // filtered below.
                if (x + geo.tileWidth < ox0 || x > ox1 || y + geo.tileHeight < oy0 || y > oy1)
                    continue;
                // A block whose reduction lands wholly outside the region
                // (a tile that only touches it) is not read.
                const int64_t px = (x >> 3) - x0, py = (y >> 3) - y0;
                if (px >= wr || py >= hr || px + bw / 2 <= 0 || py + bh / 2 <= 0)
                    continue;
                // Entry 20 is the level-2 block. It exists because this phase runs only with more
                // than three levels.
                const TMAPBlockEntry& e = rec.blocks[20];
                // The block is read back from the output file it was written to, which m_files
                // keeps open.
                if (!loader.LoadJpgBlock(m_files->DataFile(rec.dataFile), e.offset, e.size, block.data(), bw, bh,
                                         geo.bits, geo.codingOption, 0)) {
                    out.rv = KV_FILE_ERROR;  // a block of our own that does not read back
                    return;
                }
                // The block is halved in place from level 2 to level 3.
                BoxDownsample(block.data(), block.data(), bw, bh, bw / 2, bh / 2, geo.bits);
                PasteWithMask(block.data(), bw / 2, bh / 2, region.data(), mask.data(), wr, hr, static_cast<int>(px),
                              static_cast<int>(py), geo.bits);
            }
        }
        // With fill mode on, a region where no level stands out is left out. Without fill mode,
        // every region is written.
        if (m_fillMode && FillBlank(region.data(), mask.data(), wr, hr, wr * bpp, geo.bits) == -1) {
            out.empty = true;
            return;
        }

        // Level 3 first, then each coarser level from the one before.
        std::vector<uint8_t>& crop = scratch->crop;
        crop.resize(static_cast<size_t>(bw) * bh * bpp);
        // v starts at 3 with the region at mosaic scale and halves while a block still fits. With
        // regions of 512 and blocks of 256, level 3 gets 2 x 2 blocks, level 4 one block, and the
        // loop stops at v = 4, which is levels - 1.
        int cw = wr, ch = hr;
        int v = 3;
        for (;; ++v) {
            const int64_t f = int64_t{1} << v;
            // A block is written only if its origin lies within the image (<= counts the edge);
            // each record stores that origin in output pixels, ox0 + i x bw x 2^v.
            for (int j = 0; j < ch / bh && oy0 + j * bh * f <= geo.height; ++j) {
                for (int i = 0; i < cw / bw && ox0 + i * bw * f <= geo.width; ++i) {
                    CropPixels(region.data(), crop.data(), cw, ch, i * bw, j * bh, (i + 1) * bw, (j + 1) * bh,
                               geo.bits);
                    out.blocks.emplace_back();
                    if (!CImageLoader::EncodeJpgBlock(crop.data(), bw, bh, geo.bits, m_quality, geo.codingOption,
                                                      out.blocks.back())) {
                        out.rv = KV_FILE_ERROR;
                        return;
                    }
                    TMAPLevelRecord rec;
                    rec.level = static_cast<uint8_t>(v);
                    rec.x = static_cast<int32_t>(ox0 + i * bw * f);
                    rec.y = static_cast<int32_t>(oy0 + j * bh * f);
                    out.records.push_back(rec);
                }
            }
            if (cw / 2 < bw || ch / 2 < bh)
                break;
            BoxDownsample(region.data(), region.data(), cw, ch, cw / 2, ch / 2, geo.bits);
            cw /= 2;
            ch /= 2;
        }
        // The coarsest level, each pixel standing for 2^v x 2^v output pixels.
        OverviewShareOf(region.data(), cw, ch, ox0, oy0, 1 << v, geo.width, geo.height, geo.divisor, geo.bits,
                        out.overview);
    } catch (const std::bad_alloc&) {
        // A region that runs out of memory fails the build, and the blocks it has made are
        // dropped.
        out.rv = KV_NO_MEMORY;
    }
}

KV_RV CQL_Engine::WriteLevelBlocks(RegionOutput& region)
{
    // Each record gets the current file and its append offset. m_lastBlockOffset follows the
    // appends for the switch judged after the region.
    for (size_t b = 0; b < region.blocks.size(); ++b) {
        TMAPLevelRecord rec = region.records[b];
        rec.dataFile = static_cast<uint8_t>(m_files->Current());
        if (!m_files->Append(region.blocks[b], &rec.offset))
            return KV_FILE_ERROR;
        m_lastBlockOffset = rec.offset;
        rec.size = static_cast<uint32_t>(region.blocks[b].size());
        try {
            m_outLevels.push_back(rec);
        } catch (const std::bad_alloc&) {
            return KV_NO_MEMORY;
        }
    }
    // The region's overview share is added only after all its blocks were appended.
    AddOverviewShare(region.overview);
    return KV_OK;
}
