#pragma once
// Where a slide document's blocks come from: the data files of a local
// TMAP, the files of a TMAP on an HTTP or FTP server, or a plain picture.
// The document owns one source; its tile cache, its loader thread and its
// synchronous rendering read blocks through it and never ask how.
//
// Threads. ReadBlock may be called from several threads at once (the
// loader thread and an export's or the GUI thread's synchronous
// rendering); Prefetch, AbortTransfers, ResumeTransfers and LastError from
// any thread. SetGeometry and ReadOverview are called while no block read
// runs (during the open; a remote open reads the overview on a thread of
// its own).

#include "platform/Dib.h"
#include "slide/QL_Interface.h"
#include "slide/TileTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumavo::net {
class IByteRangeReader;
}

// How the read of one block ended. Damaged: its data are bad (cut, beyond
// its file, not a JPEG block of the slide's size) and reading them again
// gives the same. Unavailable: it could not be read now (a transfer
// failed, no memory); a later read may succeed. Unanswered: it could not
// be read now because its server answered nothing in time, to this read
// nor to any other meanwhile; asking it again at once would cost the same
// wait.
enum class BlockLoad { Loaded, Damaged, Unavailable, Unanswered };

// Whether a read that ended so may succeed later (Unavailable, Unanswered).
inline bool MayReadLater(BlockLoad result)
{
    return result == BlockLoad::Unavailable || result == BlockLoad::Unanswered;
}

// What a source needs to know to read and decode blocks and the overview,
// as the slide's index gives it.
struct BlockGeometry {
    int blockWidth = 320;
    int blockHeight = 240;
    int bitCount = 24;
    int codingOption = 0;
    bool redBlueSwap = false;  // bit 0 of the red/blue byte
    int dataFiles = 0;
    int zoomStep = 2;  // for naming a block's column and row in a reason
    int64_t overviewOffset = 0;
    int overviewWidth = 0;
    int overviewHeight = 0;
};

class IBlockSource {
public:
    virtual ~IBlockSource() = default;

    virtual void SetGeometry(const BlockGeometry& geometry) = 0;
    virtual const BlockGeometry& Geometry() const = 0;

    // Reads and decodes the block of node into pixels (block width x block
    // height at the bit count, rows top-down and unpadded). When the read is
    // Unavailable because its transfer failed, failedTransfer (when given)
    // names that transfer: blocks that were fetched together in one request
    // name the same one, a read that was a transfer of its own names 0. A
    // source whose reads are all transfers of their own leaves it alone.
    virtual BlockLoad ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer = nullptr) = 0;
    // Reads and decodes the slide's overview; null on failure. A TMAP's
    // source also makes sure that every data file is there (a local one
    // opens them, a remote one asks its server), as the slide needs them.
    virtual std::unique_ptr<CDib> ReadOverview() = 0;
    // The blocks the load queue holds, most important first, every time it
    // is refilled. A source may start fetching them in the background; it
    // must not block. The default does nothing.
    virtual void Prefetch(const std::vector<TileNode>& queuedInOrder) { (void)queuedInOrder; }
    // Whether Prefetch does anything: callers skip gathering the blocks
    // for a source that ignores them.
    virtual bool FetchesAhead() const { return false; }
    // Ends the transfers under way and fails later ones until
    // ResumeTransfers.
    virtual void AbortTransfers() {}
    virtual void ResumeTransfers() {}
    // Why the last read failed: KV_FILE_ERROR for a damaged block or
    // overview, KV_INVALID or KV_NO_MEMORY for one that could not be read
    // now, with a reason naming the file and the block (its level, column,
    // row, layer, offset and size); KV_OK after a success.
    virtual SlideStatus LastStatus() const = 0;
    // The reason of LastStatus ("" when none has failed).
    std::string LastError() const { return LastStatus().reason; }
    // True when the overview is the whole image at full size (a plain
    // picture): regions are copied from it and no block is ever read.
    virtual bool OverviewIsWholeImage() const { return false; }
};

// Names the block of node in the data file called fileName for a reason:
// "S.DT0: block of level 1, column 2, row 0, layer 0 at offset 4096, size
// 1234" (its column and row at its level, from geometry's block size and
// zoom step).
std::string DescribeBlock(const std::string& fileName, const TileNode& node, const BlockGeometry& geometry);

// What every source keeps: its geometry and its last status.
class CBlockSourceBase : public IBlockSource {
public:
    void SetGeometry(const BlockGeometry& geometry) override { m_geometry = geometry; }
    const BlockGeometry& Geometry() const override { return m_geometry; }
    SlideStatus LastStatus() const override;

protected:
    // Remembers why a read failed (nothing after a success) and passes
    // result on. A damaged block is logged with its reason: the window
    // shows the background there and says nothing.
    BlockLoad Note(BlockLoad result, const std::string& error, KV_RV unavailable = KV_INVALID);
    void NoteStatus(SlideStatus status);

    BlockGeometry m_geometry;

private:
    mutable std::mutex m_errorLock;
    SlideStatus m_status;
};

// The data files of a TMAP on disk, beside its index file. The overview
// read opens them; Close closes them.
class CLocalTmapSource final : public CBlockSourceBase {
public:
    explicit CLocalTmapSource(std::string indexPath) : m_indexPath(std::move(indexPath)) {}
    BlockLoad ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer = nullptr) override;
    std::unique_ptr<CDib> ReadOverview() override;
    void Close();

private:
    std::string m_indexPath;
    TmapDataFiles m_files;
};

// The files of a TMAP on an HTTP or FTP server, read by byte range through
// one reader. Prefetch hands the blocks' ranges to the reader, which may
// fetch them ahead (the parallel HTTP reader does; an FTP reader carries
// one transfer at a time and ignores it).
class CRemoteTmapSource final : public CBlockSourceBase {
public:
    CRemoteTmapSource(std::unique_ptr<lumavo::net::IByteRangeReader> reader, std::string slideUrl);
    ~CRemoteTmapSource() override;
    BlockLoad ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer = nullptr) override;
    std::unique_ptr<CDib> ReadOverview() override;
    void Prefetch(const std::vector<TileNode>& queuedInOrder) override;
    bool FetchesAhead() const override { return true; }
    void AbortTransfers() override;
    void ResumeTransfers() override;
    SlideStatus LastStatus() const override;
    // The reader, for the open's copy of the index file.
    lumavo::net::IByteRangeReader& Reader() { return *m_reader; }

private:
    // The bytes the block of node is read from: its data file's name (the
    // URL of the data file), its offset and how many bytes; "" or why it
    // cannot be read.
    std::string BlockRange(const TileNode& node, std::string& name, uint32_t& size) const;
    // Whether the server says data file dataFile is not there (noted as
    // the reason); known tells whether it said either.
    bool DataFileMissing(int dataFile, bool& known);

    std::unique_ptr<lumavo::net::IByteRangeReader> m_reader;
    std::string m_slideUrl;
};

// A plain picture (BMP, JPEG, PNG, TIFF) shown as a one-level slide whose
// overview is the picture itself.
class CPictureSource final : public CBlockSourceBase {
public:
    explicit CPictureSource(std::string path) : m_path(std::move(path)) {}
    BlockLoad ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer = nullptr) override;
    // The picture as 24-bit BGR, or 8-bit for a grey picture without alpha.
    std::unique_ptr<CDib> ReadOverview() override;
    bool OverviewIsWholeImage() const override { return true; }

private:
    std::string m_path;
};
