// CFarrowDoc: opening a slide that lives on an HTTP or FTP server, and
// reading its blocks by byte range.
//
// Only the index file is copied to the local disk (RemoteCopy.h says
// where); the overview and every block are read from the server. From the
// index read on, the document behaves like a local TMAP.

#include "slide/FarrowDoc.h"

#include "net/ByteRangeReader.h"
#include "net/HttpDownload.h"
#include "net/ParallelRangeReader.h"
#include "net/Sock.h"
#include "platform/ConfigFile.h"
#include "platform/PumpMessages.h"
#include "slide/RemoteCopy.h"
#include "slide/TmapFormat.h"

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

    path = DefaultRemoteCopy();
    return false;
}

std::string CFarrowDoc::DefaultRemoteCopy() const
{
    const std::string base = remotecopy::RemoteTempFolder();
    if (base.empty())
        return {};
    const std::string place = remotecopy::DefaultCopyPath(RemoteAddress(), base);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(place).parent_path(), ec);
    return ec ? std::string() : place;
}

bool CFarrowDoc::OpenRemoteDocument(const std::string& path)
{
    m_nOpenMode = kRemoteTmap;
    m_strSlidePath = path;
    m_fPixelSize = 0.0001f;
    m_strUser = m_pHost->GetAuthorName();
    // Only a TMAP or RAR name names its data files.
    if (!RemoteAddress().IsSlideName(lumavo::net::SlideAddress::NameRule::DataFiles)) {
        ShowFileDataError();
        return false;
    }
    // What an open killed while it copied an index left behind goes first.
    remotecopy::RemoveStaleDownloads(remotecopy::RemoteTempFolder());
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
    // The protocol is chosen here, once (by the scheme alone: the path of
    // an FTP slide is a path on the server of the login): every later read
    // of the slide's files goes through the source's reader. Over HTTP, the
    // blocks come over a few connections at once, neighbours in one
    // request; the index and the overview over the reader's own client.
    if (m_bViaHttp && !StartSocketsOnce())
        return false;
    auto source = std::make_unique<CRemoteTmapSource>(
        m_bViaHttp ? lumavo::net::MakeParallelHttpReader(std::make_shared<CHttpDownload>())
                   : lumavo::net::MakeByteRangeReader(RemoteAddress()),
        m_strSlidePath);
    CRemoteTmapSource& remote = *source;
    SetBlockSource(std::move(source));
    lumavo::net::IByteRangeReader& reader = remote.Reader();

    std::string copy = local;
    bool fresh = !earlierCopy;
    if (earlierCopy) {
        // A slide replaced on its server is fetched afresh: the copy is
        // kept only while the server's index begins with the copy's header
        // and is as long as the copy.
        unsigned char head[tmap::kHeaderSize] = {};
        uint32_t received = 0;
        if (!reader.ReadRange(m_strSlidePath, head, 0, sizeof head, &received)) {
            if (m_bOpenCancelled)
                return false;
        } else if (!remotecopy::CopyMatchesHead(copy, head, received)) {
            fresh = true;
            copy = DefaultRemoteCopy();
        }
    }
    for (;;) {
        if (copy.empty() || m_bOpenCancelled)
            return false;
        if (fresh && !reader.Download(m_strSlidePath, copy, IndexCopyLimit()))
            return false;
        m_pOverviewDib.reset();
        bool indexRead = LoadTmapIndex(copy);
        if (indexRead) {
            // The block connections open while the overview is read.
            reader.Prepare(m_strSlidePath);
        }
        // A recorded copy that does not open is no failure yet: the server's
        // index is fetched afresh, once.
        if (indexRead && DecodeOverview(fresh))
            break;
        if (fresh) {
            // A copy this open fetched and cannot use is not kept.
            std::error_code ec;
            std::filesystem::remove(copy, ec);
            return false;
        }
        fresh = true;
        copy = DefaultRemoteCopy();
    }
    // The mark information of a remote slide lives beside its local copy.
    m_strLocalCopy = copy;
    LoadMarkInfoAtOpen();
    return true;
}

void CFarrowDoc::AbortTransfers()
{
    if (m_pBlockSource)
        m_pBlockSource->AbortTransfers();
}

void CFarrowDoc::ResumeTransfers()
{
    if (m_pBlockSource)
        m_pBlockSource->ResumeTransfers();
}
