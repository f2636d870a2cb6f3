#pragma once
// CQL_Engine: the TMAP builder behind CQL_Interface::CreateTmapFile.
//
// A build re-renders a rectangular region of a TMAP at a magnification up
// to the source's own into a new TMAP file set: every output tile is drawn
// from the source blocks of the fitting pyramid level (with displacement
// correction, seam blending and background fill), cut into JPEG blocks for
// three pyramid levels, and, for large outputs, the coarser levels are
// rebuilt from the written level-2 blocks region by region; an overview
// and the index file finish the set.
//
// Settings persist between builds on one engine: the JPEG quality (1 to
// 100, default 75), the background grey (default 255) and the fill mode
// (default on).
//
// Safety of the files written:
//   - a target that is the source, or whose data files are the source's
//     files (same path or same inode), is refused with KV_INVALID;
//   - every file is written under a temporary name beside the target and
//     renamed into place only when the whole set was written; a failed
//     build removes what it wrote and leaves no file set that looks
//     complete; a build cancelled in its tile phase still commits a TMAP
//     of the tiles done (its overview and index) and returns
//     KV_CANCELLED, a cancel in the level phase of a large build commits
//     nothing;
//   - every failure to encode, write or read back a block is reported
//     (KV_FILE_ERROR; KV_TOO_MANY_FILES for the overview of a build of
//     four or more levels), never reported as finished; the final progress
//     call with 100 comes only after the files are in place.
//
// Tiles and coarse-level regions are rendered and encoded on several
// threads; the blocks are written in the sequential order on the calling
// thread, which alone calls the progress callback, so the files are the
// same bytes whatever the thread count, and a cancel stops after the same
// tile or region. The source blocks that neighbouring tiles share are
// decoded once, into a cache of the build that frees each after its last
// paste (CSourceBlockCache).
//
// The source's blocks are read from its data files beside its index, or,
// for a slide read from a server, through that slide's own block source
// (IBlockSource), which may be read at the same time by the slide's loader
// thread. A block the source cannot deliver now (a failed transfer) fails
// the build (KV_FILE_ERROR), so no slide with holes is committed; a
// damaged block is skipped as a local one that does not decode. A source
// that fetches ahead is told the blocks of the tiles about to be drawn.

#include "platform/DataFile.h"
#include "slide/KvTypes.h"
#include "slide/QL_Interface.h"
#include "slide/TileTypes.h"
#include "slide/TmapFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CSourceBlockCache;
class CTmapOutputFiles;
class IBlockSource;

// Key of the look-up table of focal-layer records: layer, column and row.
inline int64_t LayerRecordKey(int layer, int column, int row)
{
    return ((int64_t{layer} + 128) << 40) | (int64_t{static_cast<uint16_t>(column)} << 20) | static_cast<uint16_t>(row);
}

class CQL_Engine {
public:
    static constexpr int kDefaultQuality = 75;
    static constexpr uint8_t kDefaultBackground = 255;
    // A new data file starts once the current one has grown beyond this.
    static constexpr int64_t kDataFileLimit = 2000000000;

    CQL_Engine();
    ~CQL_Engine();
    CQL_Engine(const CQL_Engine&) = delete;
    CQL_Engine& operator=(const CQL_Engine&) = delete;

    // Takes a quality from 1 to 100; any other value is ignored.
    void SetImgQuality(int quality);
    void SetBkColor(uint8_t grey) { m_background = grey; }
    void SetFillMode(bool fill) { m_fillMode = fill; }
    int ImgQuality() const { return m_quality; }
    uint8_t BkColor() const { return m_background; }
    bool FillMode() const { return m_fillMode; }

    // Size beyond which a data file is closed and the next one begun
    // (1 to kDataFileLimit; other values are ignored). For tests.
    void SetDataFileLimit(int64_t bytes);
    int64_t DataFileLimit() const { return m_dataFileLimit; }
    // Threads that render and encode (0: one per processor; 1: everything
    // on the calling thread).
    void SetThreads(int threads) { m_threads = threads < 0 ? 0 : threads; }
    int Threads() const;

    // Builds a new TMAP at target from region (null: the whole image) of
    // source; see CQL_Interface::CreateTmapFile. Returns KV_OK,
    // KV_INVALID (empty path, unreadable or unusable source, empty region,
    // target that is the source's), KV_CANCELLED, KV_NO_MEMORY,
    // KV_FILE_ERROR or KV_TOO_MANY_FILES.
    //
    // With blocks, source is the index file (a remote slide's local copy)
    // and the blocks are read through blocks, which must read the blocks of
    // that index (its block size and bit count) and outlive the call.
    KV_RV CreateTmapFile(const std::string& source, const std::string& target, const KV_RECT* region,
                         const ql_enhance_info_tag* enhance, int magnification, TmapProgressProc progress,
                         IBlockSource* blocks = nullptr);

    // The set-up of a build without the build: reads the source, opens its
    // data files (or takes blocks), checks the target and computes the
    // output geometry and header. CreateTmapFile runs it, then BuildTmap.
    KV_RV Prepare(const std::string& source, const std::string& target, const KV_RECT* region,
                  const ql_enhance_info_tag* enhance, int magnification, IBlockSource* blocks = nullptr);
    // Whether the last build put its file set in place (also a build
    // cancelled in its tile phase that committed the tiles done).
    bool Committed() const { return m_committed; }
    // The build proper after Prepare.
    KV_RV BuildTmap(TmapProgressProc progress);

    // Output geometry of the prepared build.
    struct Geometry {
        int width = 0, height = 0;          // output pixels
        int columns = 0, rows = 0;          // tiles
        int tileWidth = 0, tileHeight = 0;  // the source's frame size
        int blockWidth = 0, blockHeight = 0;
        int srcBlockWidth = 0, srcBlockHeight = 0;
        int bits = 24;
        int layers = 0;  // focal layers on each side
        int levels = 1;
        int zoomStep = 2;
        int entries = 16;  // block entries per tile record
        int divisor = 1;   // overview pixel = divisor x divisor output pixels
        int codingOption = 0;
    };
    const Geometry& OutputGeometry() const { return m_geo; }
    const KV_RECT& Region() const { return m_region; }
    double SourceMagnification() const { return m_magIn; }
    double OutputMagnification() const { return m_magOut; }
    const TMAPHeader& OutputHeader() const { return m_outHeader; }
    // What the last build's failure to write was and where; "" when it
    // failed for another reason or did not fail.
    const std::string& LastWriteError() const { return m_writeError; }
    // The last build's result with its reason: which source file or block
    // refused it, why the target was refused, or what could not be
    // written (KV_OK after a build that succeeded).
    const SlideStatus& LastStatus() const { return m_status; }

    // Source blocks of the last build's tile phase: pastes, distinct blocks
    // among them, and decodes done (at most one a block unless the cache's
    // budget was spent).
    struct SourceReads {
        int64_t pastes = 0, blocks = 0, decodes = 0;
    };
    const SourceReads& LastSourceReads() const { return m_sourceReads; }

    // Rules of the set-up, exposed for tests.
    static double ReadMagnification(int argument, int sourceMagnification);
    static int LevelsFor(int columns, int rows);
    static int EntriesFor(int levels);
    static int OverviewDivisor(int columns, int rows, int levels);

    // The source level an output tile is drawn from.
    struct SourceLevel {
        int level = 0;
        int firstEntry = 0, endEntry = 0;  // block entries of a tile record
        bool levelRecords = false;         // the level lies in the level records
        double magnification = 0;          // the source's magnification at that level
        int64_t factor = 1;                // zoom step to the power of the level
    };
    KV_RV ChooseSourceLevel(SourceLevel& out) const;

    // Renders output tile (column, row) of a focal layer into tile (tile
    // width x tile height pixels, packed rows). KV_OK, KV_INVALID (the
    // source cannot be read as asked) or KV_NO_MEMORY. Safe to call from
    // several threads at once.
    KV_RV RenderTile(uint8_t* tile, int column, int row, int layer) const;

    // One source block pasted into a render: where it is read, and its
    // corner in render pixels.
    struct BlockPaste {
        int file = 0;
        uint32_t offset = 0, size = 0;
        int x = 0, y = 0;
    };
    // Where an output tile is drawn from: the source level, the render size
    // (g x m pixels at that level) and the area in source level-0 pixels
    // (top, bottom, left, right).
    struct TileArea {
        SourceLevel level;
        int g = 0, m = 0;
        int64_t area[4] = {};
    };
    KV_RV PlanTile(int column, int row, TileArea& out) const;
    // The blocks a render of the area pastes, in the order they are pasted;
    // blocks that would land wholly outside the render or have nothing to
    // read are left out. KV_INVALID when the source cannot be read as asked.
    KV_RV CollectSourceBlocks(const TileArea& plan, int layer, std::vector<BlockPaste>& out) const;

    // Working buffers of one tile or region, kept by a build and handed to
    // one job at a time, so the threads reuse memory they have touched
    // instead of faulting in fresh pages for every tile.
    struct Scratch {
        std::vector<uint8_t> tile, render, mask, block, half, quarter, crop;
        std::vector<BlockPaste> pastes;
    };
    // With blocks, source blocks are taken from (and decoded once into) that
    // cache, whose uses the caller has counted.
    KV_RV RenderTile(uint8_t* tile, int column, int row, int layer, Scratch& scratch,
                     CSourceBlockCache* blocks = nullptr) const;

    // The source tile record of a grid cell and focal layer, or null.
    const TMAPTileRecord* FindSourceRecord(int column, int row, int layer) const;

    // Pixel helpers of the builder; pixels are packed rows of bits/8 bytes a
    // pixel (8 or 24), masks one byte a pixel.
    //
    // Pastes a bw x bh block at (x, y) into a g x m render, copying where the
    // mask is 0 and blending vertically into what is already covered.
    static KV_RV PasteBlock(const uint8_t* block, int bw, int bh, uint8_t* render, uint8_t* mask, int g, int m, int x,
                            int y, int bits);
    // Estimates the background grey from the covered pixels and fills the
    // uncovered ones with it. Returns the grey, -1 when no level stands out
    // (nothing filled), 255 when rowBytes is too small (nothing filled).
    static int FillBlank(uint8_t* pixels, const uint8_t* mask, int width, int height, int rowBytes, int bits);
    // Area-averaging reduction; src and dst may be the same buffer.
    static void BoxDownsample(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int bits);
    // Fills uncovered pixels with more than 4 covered neighbours.
    static void FillHoles(uint8_t* pixels, uint8_t* mask, int width, int height, int bits);
    // Copies a w x h picture into a buffer at (x, y), clipped, marking the mask.
    static void PasteWithMask(const uint8_t* src, int w, int h, uint8_t* dst, uint8_t* mask, int dw, int dh, int x,
                              int y, int bits);
    // What one tile or coarse-level region gives the overview: the sums and
    // counts of its pixels inside the image, per overview pixel of the
    // rectangle (x, y, w, h) it meets. An overview pixel is the mean of the
    // pixels of the coarsest level (L - 1) under its D x D output pixels,
    // whichever tiles or regions they come from, so it sits at the output
    // position it stands for.
    struct OverviewShare {
        int x = 0, y = 0, w = 0, h = 0;
        std::vector<uint32_t> sums;    // w x h pixels, bits / 8 sums each
        std::vector<uint32_t> counts;  // w x h
    };
    // The share of a picture of pw x ph pixels, each standing for step x step
    // output pixels, whose top-left pixel is output pixel (x0, y0), for an
    // output of width x height pixels and an overview pixel of divisor x
    // divisor output pixels.
    static void OverviewShareOf(const uint8_t* picture, int pw, int ph, int64_t x0, int64_t y0, int step, int width,
                                int height, int divisor, int bits, OverviewShare& out);
    // Applies the enhancement settings to a tile.
    void EnhanceTile(uint8_t* tile, int width, int height) const;

private:
    struct TileOutput;
    // The scratch buffers of a build: taken by a job, given back after it.
    class CScratchPool {
    public:
        std::unique_ptr<Scratch> Take();
        void Give(std::unique_ptr<Scratch> scratch);
        void Clear();

    private:
        std::mutex m_mutex;
        std::vector<std::unique_ptr<Scratch>> m_free;
    };
    struct RegionOutput;

    void ResetBuild();
    // Notes why the build is refused and returns code.
    KV_RV Refuse(KV_RV code, std::string reason);
    KV_RV SetupSource(const std::string& source, const std::string& target, const KV_RECT* region, int magnification);
    KV_RV SetupOutput();
    KV_RV RenderSourceRegion(uint8_t* render, uint8_t* mask, const TileArea& plan, int layer, Scratch& scratch,
                             CSourceBlockCache* blocks) const;
    // Counts, in the block cache, the source blocks every tile of the build
    // will paste; returns the number of pastes.
    int64_t CountSourceUses(CSourceBlockCache& blocks) const;
    // Decodes one source block into pixels (source block size); false when
    // it cannot be read or decoded.
    bool ReadSourceBlock(const BlockPaste& paste, uint8_t* pixels) const;
    // The block of a paste as a block source reads it.
    static TileNode SourceNode(const BlockPaste& paste);
    // Tells a source that fetches ahead the blocks of tile jobs from first
    // on, once the jobs reach the end of what it was told before.
    void AnnounceSourceBlocks(size_t first) const;

    // Tile phase.
    void ProduceTile(size_t index, TileOutput& out) const;
    KV_RV EncodeTileBlocks(const uint8_t* tile, TileOutput& out, Scratch& scratch) const;
    KV_RV WriteTileBlocks(TileOutput& tile);
    // Opens the next data file when position (the current file's length
    // after a tile, the offset of the last block written after a region of
    // the level phase) is beyond the data-file limit.
    KV_RV SwitchDataFileIfDue(int64_t position);
    KV_RV WriteOverview();

    // Level phase.
    KV_RV BuildMosaicLevels(TmapProgressProc progress, int startPercent, bool& cancelled);
    void ProduceRegion(size_t index, RegionOutput& out) const;
    KV_RV WriteLevelBlocks(RegionOutput& region);
    // Adds a tile's or region's share to the overview's sums.
    void AddOverviewShare(const OverviewShare& share);
    KV_RV AppendOverviewBlock(KV_RV failure);

    void FinishHeader();

    // Settings.
    int m_quality = kDefaultQuality;
    uint8_t m_background = kDefaultBackground;
    bool m_fillMode = true;
    int64_t m_dataFileLimit = kDataFileLimit;
    int m_threads = 0;

    // One build.
    std::string m_sourcePath;
    std::string m_target;
    TMAPInfo m_src;
    std::array<CDataFile, tmap::kMaxDataFiles> m_srcFiles;
    int m_srcFileCount = 0;
    IBlockSource* m_blockSource = nullptr;  // null: the data files above
    // A block the source could not deliver: the build fails.
    mutable std::atomic<bool> m_sourceUnavailable{false};
    // Tile jobs whose blocks a source that fetches ahead has been told.
    mutable std::mutex m_announceLock;
    mutable size_t m_announcedUpTo = 0;
    bool m_committed = false;
    std::unordered_map<int64_t, int32_t> m_layerRecords;  // (layer, column, row) -> record index
    KV_RECT m_region;
    double m_magIn = 0, m_magOut = 0;
    Geometry m_geo;
    ql_enhance_info_tag m_enhance;
    TMAPHeader m_outHeader;
    std::vector<TMAPTileRecord> m_outTiles;  // main-plane slots, then other layers
    int32_t m_outTileCount = 0;
    std::vector<TMAPLevelRecord> m_outLevels;
    std::unique_ptr<CTmapOutputFiles> m_files;
    std::string m_writeError;
    SlideStatus m_status;
    int64_t m_lastBlockOffset = 0;  // of the last level block written
    // Overview of the build: the sums and counts the tiles or regions gave,
    // then the pixels and their coverage.
    std::vector<uint32_t> m_overviewSums, m_overviewCounts;
    std::vector<uint8_t> m_overview, m_overviewMask;
    mutable CScratchPool m_scratch;
    std::unique_ptr<CSourceBlockCache> m_blocks;  // of the tile phase
    SourceReads m_sourceReads;
    int m_overviewWidth = 0, m_overviewHeight = 0;
};
