// Opening a slide that lives on an HTTP or FTP server: the place of its
// index copy, the copy, and the reads of the index and the overview.

#include "slide/RemoteOpen.h"

#include "net/HttpDownload.h"
#include "net/ParallelRangeReader.h"
#include "net/Sock.h"
#include "platform/BackgroundWork.h"
#include "platform/ConfigFile.h"
#include "platform/Log.h"
#include "slide/RemoteCopy.h"
#include "slide/TmapFormat.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <utility>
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

// An index copy is never larger than its header says it is.
DownloadLimit IndexCopyLimit()
{
    return DownloadLimit(tmap::kMaxIndexFileBytes, tmap::kIndexHeadBytes,
                         [](const unsigned char* head, std::size_t length, std::string* why) {
                             const uint64_t most = tmap::MaxIndexFileSize(head, length, why);
                             return most == UINT64_MAX ? DownloadLimit::kNeedMore : most;
                         });
}

}  // namespace

CRemoteOpen::CRemoteOpen(lumavo::net::SlideAddress address, IDocumentHost& host, std::string recordedAs)
    : m_address(std::move(address)), m_recordedAs(std::move(recordedAs)), m_host(host)
{
}

bool CRemoteOpen::FindCopy(std::string& path, std::string* why) const
{
    path.clear();
    // An HTTP slide's copy may be recorded in config.txt; an FTP slide's
    // never is, so it is fetched again on every open.
    if (m_address.IsHttp()) {
        QStringList entries;
        lumavo::platform::ReadConfigFile(QString::fromStdString(m_host.GetConfigFilePath()), entries, nullptr);
        const std::string& url = m_recordedAs.empty() ? m_address.Name() : m_recordedAs;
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

    path = DefaultCopy(why);
    return false;
}

std::string CRemoteOpen::DefaultCopy(std::string* why) const
{
    const std::string base = remotecopy::RemoteTempFolder();
    if (base.empty()) {
        if (why)
            *why = "there is no per-user cache folder";
        return {};
    }
    const std::string place = remotecopy::DefaultCopyPath(m_address, base);
    const std::filesystem::path folder = std::filesystem::path(place).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that is there already may be no folder at all.
    if (!ec && !std::filesystem::is_directory(folder, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec && why)
        *why = "cannot create " + folder.string() + ": " + ec.message();
    return ec ? std::string() : place;
}

bool CRemoteOpen::Open(IRemoteSlideTarget& target)
{
    // What an open killed while it copied an index left behind goes first.
    remotecopy::RemoveStaleDownloads(remotecopy::RemoteTempFolder());
    std::string local, why;
    m_status = SlideStatus::Ok();
    const bool earlierCopy = FindCopy(local, &why);
    if (local.empty()) {
        m_status = SlideStatus::Fail(KV_FILE_ERROR, lumavo::WithoutCredentials("no folder for the index copy of " +
                                                                               m_address.Name() + ": " + why));
        return false;
    }

    m_cancelled = false;
    std::unique_ptr<ITransferNote> note = m_host.BeginTransferNote(docmsg::kOpeningRemote + m_address.Name());
    m_note = note.get();
    const bool opened = Fetch(target, local, earlierCopy);
    m_note = nullptr;
    return opened;
}

bool CRemoteOpen::Transfer(const std::function<void()>& transfer)
{
    if (m_cancelled)
        return false;
    // The calling thread (the GUI's) goes on with its events meanwhile: the
    // window repaints and answers, and the note's Cancel is seen; a request
    // to quit stops the transfer too.
    BackgroundStop control;
    control.requested = [this] { return m_note && m_note->Cancelled(); };
    control.stop = [this] { Cancel(); };
    if (!RunInBackground(transfer, control))
        m_cancelled = true;
    return !m_cancelled;
}

void CRemoteOpen::Cancel()
{
    m_cancelled = true;
    if (m_source)
        m_source->AbortTransfers();
}

bool CRemoteOpen::Fetch(IRemoteSlideTarget& target, const std::string& local, bool earlierCopy)
{
    // The protocol is chosen here, once (by the scheme alone: the path of
    // an FTP slide is a path on the server of the login): every later read
    // of the slide's files goes through the source's reader. Over HTTP, the
    // blocks come over a few connections at once, neighbours in one
    // request; the index and the overview over the reader's own client,
    // whose last reply tells the file's validator.
    if (m_address.IsHttp() && !StartSocketsOnce())
        return false;
    const std::shared_ptr<CHttpDownload> client = m_address.IsHttp() ? std::make_shared<CHttpDownload>() : nullptr;
    auto source = std::make_unique<CRemoteTmapSource>(client ? lumavo::net::MakeParallelHttpReader(client)
                                                             : lumavo::net::MakeByteRangeReader(m_address),
                                                      m_address.Name());
    CRemoteTmapSource& remote = *source;
    m_source = source.get();
    target.TakeBlockSource(std::move(source));
    lumavo::net::IByteRangeReader& reader = remote.Reader();
    const std::string& name = m_address.Name();
    // Read on the transfer's thread, right after its transfer.
    const auto servedValidator = [&client] {
        return client ? remotecopy::ReplyValidator(client->GetETag(), client->GetLastModifiedText()) : std::string();
    };

    std::string copy = local;
    std::string noPlace;  // why no place for a fresh copy could be made
    bool fresh = !earlierCopy;
    if (earlierCopy) {
        // A slide replaced on its server is fetched afresh: the copy is kept
        // only while the server gives the validator recorded with it, and
        // its index begins with the copy's header and is as long as the
        // copy. A server that gives no validator has its index fetched
        // again (an index is small); one that cannot give its index at all
        // leaves the copy to serve.
        unsigned char head[tmap::kHeaderSize] = {};
        uint32_t received = 0;
        bool headRead = false;
        std::string served;
        if (!Transfer([&] {
                headRead = reader.ReadRange(name, head, 0, sizeof head, &received);
                served = servedValidator();
            }))
            return false;
        if (headRead && (served.empty() || served != remotecopy::RecordedValidator(copy) ||
                         !remotecopy::CopyMatchesHead(copy, head, received))) {
            fresh = true;
            copy = DefaultCopy(&noPlace);
        }
    }
    std::string validator;
    for (;;) {
        if (m_cancelled)
            return false;
        if (copy.empty()) {
            m_status = SlideStatus::Fail(
                KV_FILE_ERROR, lumavo::WithoutCredentials("no folder for the index copy of " + name + ": " + noPlace));
            return false;
        }
        if (fresh) {
            // What was recorded beside an earlier copy at this place says
            // nothing of the one that comes now.
            remotecopy::RecordValidator(copy, {});
            bool fetched = false;
            if (!Transfer([&] {
                    fetched = reader.Download(name, copy, IndexCopyLimit());
                    validator = servedValidator();
                }))
                return false;
            if (!fetched) {
                m_status = SlideStatus::Fail(
                    KV_FILE_ERROR,
                    lumavo::WithoutCredentials(name + ": the index cannot be fetched: " + reader.LastError()));
                return false;
            }
        }
        bool opened = false;
        if (target.ReadIndexCopy(copy)) {
            // The block connections open while the overview is read.
            reader.Prepare(name);
            std::unique_ptr<CDib> overview;
            if (Transfer([&] { overview = remote.ReadOverview(); }))
                opened = target.TakeOverview(std::move(overview));
            // A recorded copy that does not open is no failure yet: the
            // server's index is fetched afresh, once. A cancelled open shows
            // no message.
            if (!opened && fresh && !m_cancelled)
                target.ShowFileDataError();
        }
        if (opened)
            break;
        if (fresh || m_cancelled) {
            // A copy this open fetched and cannot use is not kept.
            if (fresh) {
                std::error_code ec;
                std::filesystem::remove(copy, ec);
            }
            return false;
        }
        fresh = true;
        copy = DefaultCopy(&noPlace);
    }
    // A fresh copy is the server's file while the server gives this.
    if (fresh)
        remotecopy::RecordValidator(copy, validator);
    // The mark information of a remote slide lives beside its local copy.
    target.UseIndexCopy(copy);
    return true;
}
