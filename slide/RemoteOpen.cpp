// CFarrowDoc: opening a slide that lives on an HTTP or FTP server, and
// reading its blocks by byte range.
//
// Only the index file is copied to the local disk (RemoteCopy.h says
// where); the overview and every block are read from the server. From the
// index read on, the document behaves like a local TMAP.

#include "slide/FarrowDoc.h"

#include "net/ByteRangeReader.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "net/ParallelRangeReader.h"
#include "net/Sock.h"
#include "platform/ConfigFile.h"
#include "platform/ImageLoader.h"
#include "platform/PumpMessages.h"
#include "slide/RemoteCopy.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <new>
#include <vector>

namespace {

// The socket layer is started once per process, by the first HTTP open.
std::atomic<bool> g_socketsStarted{false};

bool StartSocketsOnce()
{
    if (g_socketsStarted.load())
        return true;
    if (SockStartup() != 0)
        return false;
    g_socketsStarted = true;
    return true;
}

// How often the window is kept alive while a remote open transfers.
constexpr int kPumpIntervalMs = 30;

// An index copy is never larger than its header says it is.
DownloadLimit IndexCopyLimit()
{
    return DownloadLimit(tmap::kMaxIndexFileBytes, tmap::kIndexHeadBytes,
                         [](const unsigned char* head, std::size_t length) {
                             const uint64_t most = tmap::MaxIndexFileSize(head, length);
                             return most == UINT64_MAX ? DownloadLimit::kNeedMore : most;
                         });
}

}  // namespace

bool CFarrowDoc::FindRemoteCopy(std::string& path)
{
    path.clear();
    // An HTTP slide's copy may be recorded in config.txt; an FTP slide's
    // never is, so it is fetched again on every open.
    if (m_bViaHttp) {
        QStringList entries;
        lumavo::app::ReadConfigFile(QString::fromStdString(m_pHost->GetConfigFilePath()), entries, nullptr);
        const std::string& url = m_strHttpUrl.empty() ? m_strSlidePath : m_strHttpUrl;
        for (qsizetype i = entries.size(); i-- > 0;) {
            std::string copy;
            if (!remotecopy::RecordedCopyPath(entries[i].toStdString(), url, copy))
                continue;
            // The last entry of the slide decides; a recorded copy that no
            // longer exists is downloaded again into RemoteTemp.
            std::error_code ec;
            if (!copy.empty() && std::filesystem::is_regular_file(copy, ec)) {
                path = copy;
                return true;
            }
            break;
        }
    }

    const std::string base = remotecopy::RemoteTempFolder();
    if (base.empty())
        return false;
    const remotecopy::RemoteSource source =
        m_bViaHttp ? remotecopy::HttpSource(m_strSlidePath)
                   : remotecopy::FtpSource(m_strFtpHost, m_nFtpPort, m_strFtpUser, m_strSlidePath);
    const std::string place = remotecopy::DefaultCopyPath(source, base);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(place).parent_path(), ec);
    if (!ec)
        path = place;
    return false;
}

bool CFarrowDoc::OpenRemoteDocument(const std::string& path)
{
    m_nOpenMode = kRemoteTmap;
    m_strSlidePath = path;
    m_fPixelSize = 0.0001f;
    m_strUser = m_pHost->GetAuthorName();
    // Only a TMAP or RAR name names its data files.
    if (!remotecopy::IsRemoteSlideName(path)) {
        ShowFileDataError();
        return false;
    }
    if (!m_httpClient)
        m_httpClient = std::make_shared<CHttpDownload>();
    if (!m_ftpClient)
        m_ftpClient = std::make_shared<CFtpDownload>();

    std::string local;
    const bool earlierCopy = FindRemoteCopy(local);
    if (local.empty())
        return false;

    m_bOpenCancelled = false;
    const bool fetched = [&] {
        // The transfers run on this thread, the GUI's: while they wait, the
        // window is kept alive, and a cancel (or a request to quit) aborts
        // them at once.
        std::unique_ptr<ITransferNote> note = m_pHost->BeginTransferNote(docmsg::kOpeningRemote + path);
        SockIdleScope idle(
            [this, &note] {
                if (m_bOpenCancelled)
                    return;
                if (PumpPendingMessages() == 0 || (note && note->Cancelled())) {
                    m_bOpenCancelled = true;
                    AbortTransfers();
                }
            },
            kPumpIntervalMs);
        return FetchRemoteSlide(local, earlierCopy);
    }();
    if (!fetched || m_bOpenCancelled)
        return false;
    return CompleteTmapOpen();
}

bool CFarrowDoc::FetchRemoteSlide(const std::string& local, bool earlierCopy)
{
    // The protocol is chosen here, once: every later read of the slide's
    // files goes through the reader.
    if (m_bViaHttp) {
        if (!StartSocketsOnce())
            return false;
        // Blocks come over a few connections at once, neighbours in one
        // request; the index and the overview over the document's client.
        m_pRangeReader = lumavo::net::MakeParallelHttpReader(m_httpClient);
    } else {
        m_ftpClient->SetHost(m_strFtpHost);
        m_ftpClient->SetPort(m_nFtpPort);
        m_ftpClient->SetUser(m_strFtpUser);
        m_ftpClient->SetPassword(m_strFtpPassword);
        m_pRangeReader = lumavo::net::MakeFtpRangeReader(m_ftpClient);
    }
    if (!earlierCopy && !m_pRangeReader->Download(m_strSlidePath, local, IndexCopyLimit()))
        return false;

    m_pOverviewDib.reset();
    if (!LoadTmapIndex(local))
        return false;
    // The block connections open while the overview is read.
    m_pRangeReader->Prepare(m_strSlidePath);
    // The mark information of a remote slide lives beside its local copy.
    m_strLocalCopy = local;
    LoadMarkInfoAtOpen();
    return DecodeOverview(1);
}

bool CFarrowDoc::RemoteBlockRange(const TileNode& node, lumavo::net::ByteRange& range) const
{
    if (node.dataFile >= m_nDataFiles)
        return false;
    // A block of unknown size is read with an eighth of its raw size. A
    // recorded size is an upper bound (version-2 slides record width *
    // height * 3): one larger than any block of these dimensions is capped
    // at that, and the server ends the reply at its file's end.
    const uint64_t recorded = node.size != 0 ? uint64_t{node.size}
                                             : uint64_t(m_nBitCount) * uint64_t(m_nBlockHeight) *
                                                   uint64_t(m_nBlockWidth) / 64;
    const uint64_t limit = CImageLoader::MaxBlockBytes(m_nBlockWidth, m_nBlockHeight);
    const uint64_t count = std::min(recorded, limit);
    if (count == 0 || count > UINT32_MAX / 2)
        return false;
    range.name = tmap::RemoteDataFileName(m_strSlidePath, node.dataFile);
    range.offset = node.offset;
    range.size = static_cast<uint32_t>(count);
    return !range.name.empty();
}

void CFarrowDoc::PrefetchRemoteBlocks(const std::vector<TileNode>& queuedInOrder)
{
    if (m_nOpenMode != kRemoteTmap || !m_pRangeReader)
        return;
    std::vector<lumavo::net::ByteRange> ranges;
    ranges.reserve(queuedInOrder.size());
    for (const TileNode& node : queuedInOrder) {
        lumavo::net::ByteRange range;
        if (RemoteBlockRange(node, range))
            ranges.push_back(std::move(range));
    }
    m_pRangeReader->Prefetch(ranges);
}

CFarrowDoc::BlockLoad CFarrowDoc::DecodeRemoteBlock(const TileNode& node, uint8_t* pixels)
{
    lumavo::net::ByteRange range;
    if (!RemoteBlockRange(node, range))
        return BlockLoad::Damaged;
    std::vector<uint8_t> received;
    try {
        received.assign(static_cast<size_t>(2) * range.size, 0);
    } catch (const std::bad_alloc&) {
        return BlockLoad::Unavailable;
    }
    if (!m_pRangeReader || !m_pRangeReader->ReadRange(range.name, received.data(), range.offset, range.size))
        return BlockLoad::Unavailable;
    CImageLoader loader;
    return loader.LoadJpgBlock(received.data(), pixels, range.size, m_nBlockWidth, m_nBlockHeight, m_nBitCount,
                               m_nCodingOption, m_byRedBlueSwap & 1)
               ? BlockLoad::Loaded
               : BlockLoad::Damaged;
}

void CFarrowDoc::AbortTransfers()
{
    if (m_pRangeReader)
        m_pRangeReader->Abort();
}

void CFarrowDoc::ResumeTransfers()
{
    if (m_pRangeReader)
        m_pRangeReader->ClearAbort();
}
