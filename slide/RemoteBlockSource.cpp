// The block source of a TMAP on an HTTP or FTP server: the overview and
// every block are read by byte range through the slide's reader, which may
// fetch the queued blocks ahead.

#include "slide/BlockSource.h"

#include "net/ByteRangeReader.h"
#include "net/SlideAddress.h"
#include "platform/ImageLoader.h"
#include "platform/Log.h"
#include "slide/TmapFormat.h"

#include <algorithm>
#include <new>

CRemoteTmapSource::CRemoteTmapSource(std::unique_ptr<lumavo::net::IByteRangeReader> reader, std::string slideUrl)
    : m_reader(std::move(reader)), m_slideUrl(std::move(slideUrl))
{
}

CRemoteTmapSource::~CRemoteTmapSource() = default;

std::string CRemoteTmapSource::BlockRange(const TileNode& node, std::string& name, uint32_t& size) const
{
    const BlockGeometry& g = m_geometry;
    if (node.dataFile >= g.dataFiles)
        return "no data file " + std::to_string(node.dataFile);
    // A block of unknown size is read with an eighth of its raw size. A
    // recorded size is an upper bound (version-2 slides record width *
    // height * 3): one larger than any block of these dimensions is capped
    // at that, and the server ends the reply at its file's end.
    const uint64_t recorded = node.size != 0
                                  ? uint64_t{node.size}
                                  : uint64_t(g.bitCount) * uint64_t(g.blockHeight) * uint64_t(g.blockWidth) / 64;
    const uint64_t limit = CImageLoader::MaxBlockBytes(g.blockWidth, g.blockHeight);
    const uint64_t count = std::min(recorded, limit);
    if (count == 0 || count > UINT32_MAX / 2)
        return "block size out of range";
    name = lumavo::net::SlideAddress::DataFileUrl(m_slideUrl, node.dataFile);
    if (name.empty())
        return "no name for data file " + std::to_string(node.dataFile);
    size = static_cast<uint32_t>(count);
    return {};
}

BlockLoad CRemoteTmapSource::ReadBlock(const TileNode& node, uint8_t* pixels, uint64_t* failedTransfer)
{
    if (pixels == nullptr)
        return BlockLoad::Unavailable;
    const BlockGeometry& g = m_geometry;
    std::string name;
    uint32_t size = 0;
    const std::string range = BlockRange(node, name, size);
    // The data file's URL without any login: the reason goes into messages
    // and the log.
    const std::string block =
        DescribeBlock(lumavo::WithoutCredentials(
                          name.empty() ? lumavo::net::SlideAddress::DataFileUrl(m_slideUrl, node.dataFile) : name),
                      node, g);
    if (!range.empty())
        return Note(BlockLoad::Damaged, block + ": " + range);
    std::vector<uint8_t> received;
    try {
        received.assign(static_cast<size_t>(2) * size, 0);
    } catch (const std::bad_alloc&) {
        return Note(BlockLoad::Unavailable, block + ": no memory for the block", KV_NO_MEMORY);
    }
    if (!m_reader)
        return Note(BlockLoad::Unavailable, block + ": no reader");
    lumavo::net::ReadFailure failure;
    if (!m_reader->ReadRange(name, received.data(), node.offset, size, nullptr, &failure)) {
        if (failedTransfer)
            *failedTransfer = failure.transfer;
        return Note(failure.unanswered ? BlockLoad::Unanswered : BlockLoad::Unavailable,
                    block + ": " + lumavo::WithoutCredentials(m_reader->LastError()));
    }
    CImageLoader loader;
    return loader.LoadJpgBlock(received.data(), pixels, size, g.blockWidth, g.blockHeight, g.bitCount, g.codingOption,
                               g.redBlueSwap)
               ? Note(BlockLoad::Loaded, {})
               : Note(BlockLoad::Damaged, block + ": damaged, not a JPEG block of " + std::to_string(g.blockWidth) +
                                              " x " + std::to_string(g.blockHeight) + " (cut short or damaged)");
}

void CRemoteTmapSource::Prefetch(const std::vector<TileNode>& queuedInOrder)
{
    if (!m_reader)
        return;
    std::vector<lumavo::net::ByteRange> ranges;
    ranges.reserve(queuedInOrder.size());
    for (const TileNode& node : queuedInOrder) {
        lumavo::net::ByteRange range;
        if (BlockRange(node, range.name, range.size).empty()) {
            range.offset = node.offset;
            ranges.push_back(std::move(range));
        }
    }
    m_reader->Prefetch(ranges);
}

bool CRemoteTmapSource::DataFileMissing(int dataFile, bool& known)
{
    known = false;
    const std::string name = lumavo::net::SlideAddress::DataFileUrl(m_slideUrl, dataFile);
    if (name.empty())
        return false;
    const lumavo::net::FilePresence presence = m_reader->Presence(name);
    known = presence != lumavo::net::FilePresence::Unknown;
    if (presence != lumavo::net::FilePresence::Missing)
        return false;
    NoteStatus(SlideStatus::Fail(KV_FILE_ERROR, lumavo::WithoutCredentials(name) + ": data file cannot be opened"));
    return true;
}

std::unique_ptr<CDib> CRemoteTmapSource::ReadOverview()
{
    if (!m_reader)
        return nullptr;
    const BlockGeometry& g = m_geometry;
    CQL_Interface ql;
    std::unique_ptr<CDib> overview =
        ql.InitializeDibRemote(*m_reader, g.dataFiles, m_slideUrl, g.overviewOffset, g.overviewWidth, g.overviewHeight,
                               g.bitCount, g.codingOption, g.redBlueSwap);
    bool known = false;
    if (overview) {
        // Every data file must be there, as a local slide's are when its
        // overview is read. The overview's own is; the server is asked for
        // each other one, until it can no longer tell (its blocks will).
        for (int k = 0; k + 1 < g.dataFiles; ++k) {
            if (DataFileMissing(k, known))
                return nullptr;
            if (!known)
                break;
        }
        return overview;
    }
    // A transfer that failed may have failed for want of the overview's
    // data file.
    const std::string transfer = m_reader->LastError();
    if (!transfer.empty() && DataFileMissing(g.dataFiles - 1, known))
        return nullptr;
    NoteStatus(SlideStatus::Fail(
        KV_FILE_ERROR,
        lumavo::WithoutCredentials(lumavo::net::SlideAddress::DataFileUrl(m_slideUrl, g.dataFiles - 1) +
                                   ": overview block of " + std::to_string(g.overviewWidth) + " x " +
                                   std::to_string(g.overviewHeight) + " at offset " + std::to_string(g.overviewOffset) +
                                   " cannot be read" + (transfer.empty() ? std::string() : ": " + transfer))));
    return nullptr;
}

void CRemoteTmapSource::AbortTransfers()
{
    if (m_reader)
        m_reader->Abort();
}

void CRemoteTmapSource::ResumeTransfers()
{
    if (m_reader)
        m_reader->ClearAbort();
}

SlideStatus CRemoteTmapSource::LastStatus() const
{
    // A block read is noted here; the overview's failed transfer is the
    // reader's.
    SlideStatus own = CBlockSourceBase::LastStatus();
    if (!own.ok())
        return own;
    if (!m_reader)
        return SlideStatus::Fail(KV_INVALID, "no reader");
    const std::string transfer = m_reader->LastError();
    return transfer.empty() ? own : SlideStatus::Fail(KV_INVALID, lumavo::WithoutCredentials(transfer));
}
