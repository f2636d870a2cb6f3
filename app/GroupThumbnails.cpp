/*
 * Parses TMAP index headers, flips their red/blue byte and reads slide overviews as thumbnails,
 * from disk or by byte ranges over HTTP or FTP. CThumbnailReader::Start creates one
 * ThumbnailCancel per batch and queues one task per request on the local or the remote pool; each
 * task calls LoadTmapThumbnail and posts the result back to the reader's thread. The
 * ThumbnailCancel is shared by the GUI thread and the workers: Cancel sets its flag and aborts
 * every attached reader, and both the worker and the queued delivery check that flag. The
 * destructor cancels live batches and waits for both pools.
 */
#include "app/GroupThumbnails.h"

#include "net/SlideAddress.h"
#include "platform/DataFile.h"
#include "slide/QL_Interface.h"
#include "slide/TmapFormat.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace lumavo::app {

bool ParseThumbHeader(const uint8_t* bytes, size_t length, TmapThumbHeader& out)
{
    // A null buffer or one shorter than the fixed header is no header.
    if (!bytes || length < static_cast<size_t>(tmap::kOldHeaderSize))
        return false;
    TMAPHeader h;
    std::copy(bytes, bytes + tmap::kOldHeaderSize, h.bytes);
    if (!tmap::IsReadableHeader(h, tmap::ZeroBits::Read24) || h.DataFileCount() < 1 ||
        h.DataFileCount() > tmap::kMaxDataFiles || !tmap::OverviewSizeAllowed(h))
        return false;
    // A stored depth of 0 means 24 bits, so both 0 and 24 give bitsPerPixel 24.
    const int bits = h.BitsPerPixel() == 0 ? 24 : h.BitsPerPixel();
    TmapThumbHeader r;
    r.dataFiles = h.DataFileCount();
    r.bitsPerPixel = bits;
    r.codingOption = h.CodingOption();
    r.redBlue = tmap::NormalisedRedBlue(h.Version(), h.RedBlueFlag());
    r.overviewWidth = h.OverviewWidth();
    r.overviewHeight = h.OverviewHeight();
    r.overviewOffset = h.OverviewOffset();
    // out is written only on success and left untouched on false.
    out = r;
    return true;
}

bool ReadTmapHeader(const QString& path, TmapThumbHeader& out)
{
    // Remote entries have no local file, so they fail here; this keeps ToggleTmapRB and LoadLocal
    // away from them.
    if (TestRemotePrefix(path) != SlideSource::Local)
        return false;
    CDataFile file;
    uint8_t bytes[tmap::kOldHeaderSize] = {};
    // The whole fixed-size header must be read from offset 0, so a shorter file fails.
    return file.OpenRead(path.toStdString()) && file.ReadExactAt(bytes, sizeof bytes, 0) &&
           ParseThumbHeader(bytes, sizeof bytes, out);
}

SlideSource TestRemotePrefix(const QString& path)
{
    // Surrounding spaces are ignored when choosing the scheme.
    switch (net::SlideAddress::SchemeOf(path.trimmed().toStdString())) {
    case net::SlideScheme::Http: return SlideSource::Http;
    case net::SlideScheme::Ftp: return SlideSource::Ftp;
    case net::SlideScheme::Local: break;
    }
    return SlideSource::Local;
}

bool ToggleTmapRB(const QString& path)
{
    TmapThumbHeader header;
    if (!ReadTmapHeader(path, header))
        return false;
    // The byte wraps in uint8_t: 0 becomes 1, 1 becomes 2, 255 becomes 0. The loaders use only bit
    // 0 (redBlue & 1), so each call flips that bit.
    return tmap::WriteRedBlueFlag(path.toStdString(), static_cast<uint8_t>(header.redBlue + 1));
}

// ---- cancelling -------------------------------------------------------------------------

void ThumbnailCancel::Cancel()
{
    // The lock orders Cancel against Attach: a reader attached after Cancel sees the flag set and
    // is aborted there.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    for (net::IByteRangeReader* reader : m_readers)
        reader->Abort();
}

void ThumbnailCancel::Attach(net::IByteRangeReader* reader)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readers.push_back(reader);
    if (m_cancelled)
        reader->Abort();
}

void ThumbnailCancel::Detach(net::IByteRangeReader* reader)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes every copy of the pointer, so a detached reader is never aborted afterwards.
    m_readers.erase(std::remove(m_readers.begin(), m_readers.end(), reader), m_readers.end());
}

// ---- reading ----------------------------------------------------------------------------

namespace {

// The overview's blank background filled as a slide view fills it.
std::unique_ptr<CDib> Finished(std::unique_ptr<CDib> dib, const TmapThumbHeader& h)
{
    // A missing or empty picture is a failure, so the dialog leaves the slide out.
    if (!dib || dib->IsEmpty())
        return nullptr;
    CQL_Interface ql;
    ql.RemoveBlankCrack(dib->GetDIBData(), nullptr, dib->GetWidth(), dib->GetHeight(), dib->GetBytePerLine(),
                        h.bitsPerPixel, 255);
    return dib;
}

std::unique_ptr<CDib> LoadLocal(const QString& path)
{
    TmapThumbHeader h;
    if (!ReadTmapHeader(path, h))
        return nullptr;
    CQL_Interface ql;
    TmapDataFiles files;
    std::unique_ptr<CDib> dib =
        ql.InitializeDib(0, nullptr, nullptr, 0, h.dataFiles, path.toStdString(), files, h.overviewOffset,
                         h.overviewWidth, h.overviewHeight, h.bitsPerPixel, h.codingOption, h.redBlue & 1,
                         OverviewScale{kThumbnailMinWidth, kThumbnailMinHeight});
    // The data files opened for decoding are closed here whether decoding succeeded or not.
    for (CDataFile& f : files)
        f.Close();
    return Finished(std::move(dib), h);
}

// Keeps a reader attached to a batch's cancel while it is in use.
class AttachedReader {
public:
    // Detaching in the destructor keeps Cancel from aborting a reader that no longer exists; every
    // return of LoadRemote after this point passes through it.
    AttachedReader(net::IByteRangeReader& reader, ThumbnailCancel* cancel) : m_reader(reader), m_cancel(cancel)
    {
        if (m_cancel)
            m_cancel->Attach(&m_reader);
    }
    ~AttachedReader()
    {
        if (m_cancel)
            m_cancel->Detach(&m_reader);
    }
    AttachedReader(const AttachedReader&) = delete;
    AttachedReader& operator=(const AttachedReader&) = delete;

private:
    net::IByteRangeReader& m_reader;
    ThumbnailCancel* m_cancel;
};

std::unique_ptr<CDib> LoadRemote(const QString& path, const net::FtpLogin& login, ThumbnailCancel* cancel)
{
    using net::SlideAddress;
    SlideAddress remote = SlideAddress::Parse(path.trimmed().toStdString());
    // Only a valid remote address naming a slide file is read; anything else gives null.
    if (remote.IsLocal() || !remote.IsValid() || !remote.IsSlideName(SlideAddress::NameRule::Typed))
        return nullptr;
    // An FTP address naming its own user keeps it. The host comparison ignores letter case, and
    // the port must match exactly.
    if (remote.IsFtp() && remote.User().empty()) {
        // Logged in as the login given this run when it is for this server,
        // anonymously otherwise.
        const bool sameServer =
            QString::fromStdString(login.host).compare(QString::fromStdString(remote.Host()), Qt::CaseInsensitive) ==
                0 &&
            login.port == remote.Port();
        remote = SlideAddress::Ftp(remote.Host(), remote.Port(), sameServer ? login.user : std::string(),
                                   sameServer ? login.password : std::string(), remote.Path());
    }
    const std::string name = remote.Name();
    std::unique_ptr<net::IByteRangeReader> reader = net::MakeByteRangeReader(remote);
    if (!reader)
        return nullptr;
    // Attached before the check below, so a Cancel that came earlier is caught by Attach or by the
    // check, and a later one aborts the transfer.
    AttachedReader attached(*reader, cancel);
    if (cancel && cancel->Cancelled())
        return nullptr;

    uint8_t head[tmap::kOldHeaderSize] = {};
    TmapThumbHeader h;
    if (!reader->ReadRange(name, head, 0, sizeof head) || !ParseThumbHeader(head, sizeof head, h))
        return nullptr;
    // A second check between the header and the overview skips the larger transfer once cancelled.
    if (cancel && cancel->Cancelled())
        return nullptr;
    CQL_Interface ql;
    return Finished(ql.InitializeDibRemote(*reader, h.dataFiles, name, h.overviewOffset, h.overviewWidth,
                                           h.overviewHeight, h.bitsPerPixel, h.codingOption, h.redBlue & 1,
                                           OverviewScale{kThumbnailMinWidth, kThumbnailMinHeight}),
                    h);
}

}  // namespace

std::unique_ptr<CDib> LoadTmapThumbnail(const QString& path, const net::FtpLogin& login, ThumbnailCancel* cancel)
{
    // A batch cancelled before this task started does no reading at all.
    if (cancel && cancel->Cancelled())
        return nullptr;
    if (TestRemotePrefix(path) == SlideSource::Local)
        return LoadLocal(path);
    return LoadRemote(path, login, cancel);
}

// ---- the reader -------------------------------------------------------------------------

CThumbnailReader::CThumbnailReader(QObject* parent) : QObject(parent)
{
    // Separate pools keep local reads from waiting behind slow remote ones.
    m_localPool.setMaxThreadCount(kLocalThreads);
    m_remotePool.setMaxThreadCount(kRemoteThreads);
}

CThumbnailReader::~CThumbnailReader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only batches someone still holds are cancelled; expired entries are skipped.
        for (const auto& weak : m_batches)
            if (auto batch = weak.lock())
                batch->Cancel();
    }
    for (QThreadPool* pool : {&m_localPool, &m_remotePool}) {
        // clear drops tasks that never started; waitForDone then waits for the running ones, whose
        // readers were aborted.
        pool->clear();
        pool->waitForDone();
    }
}

std::shared_ptr<ThumbnailCancel> CThumbnailReader::Start(const std::vector<Request>& requests,
                                                         const net::FtpLogin& login, QObject* receiver,
                                                         ResultFn onResult, std::function<void()> done)
{
    auto batch = std::make_shared<ThumbnailCancel>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Expired batches are pruned on each Start, so the list keeps only batches still held.
        m_batches.erase(std::remove_if(m_batches.begin(), m_batches.end(), [](const auto& w) { return w.expired(); }),
                        m_batches.end());
        m_batches.push_back(batch);
    }
    // left counts tasks still to finish; the task that takes it from 1 to 0 is the last and also
    // runs done.
    auto left = std::make_shared<std::atomic<int>>(static_cast<int>(requests.size()));
    auto result = std::make_shared<ResultFn>(std::move(onResult));
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    const QPointer<QObject> target(receiver);
    // An empty batch still runs done, posted so it comes after Start returns, and skipped when
    // cancelled or the receiver has gone.
    if (requests.empty() && *finish)
        QMetaObject::invokeMethod(
            this,
            [batch, finish, target] {
                if (target && !batch->Cancelled())
                    (*finish)();
            },
            Qt::QueuedConnection);
    for (const Request& request : requests) {
        // The pool is chosen per request, so one batch may mix local and remote reads.
        QThreadPool& pool = TestRemotePrefix(request.path) == SlideSource::Local ? m_localPool : m_remotePool;
        pool.start([this, batch, left, result, finish, target, request, login] {
            std::shared_ptr<CDib> thumbnail(LoadTmapThumbnail(request.path, login, batch.get()));
            // Decremented even for a cancelled batch; in that case neither the result nor done is
            // delivered.
            const bool last = left->fetch_sub(1) == 1;
            if (batch->Cancelled())
                return;
            // Delivered on the GUI thread through this reader, which outlives
            // its workers; dropped there when the receiver has gone.
            QMetaObject::invokeMethod(
                this,
                [batch, result, finish, target, tag = request.tag, thumbnail, last] {
                    // Checked again on the GUI thread because the batch may be cancelled, or the
                    // receiver deleted, while the call was queued.
                    if (!target || batch->Cancelled())
                        return;
                    (*result)(tag, thumbnail);
                    if (last && *finish)
                        (*finish)();
                },
                Qt::QueuedConnection);
        });
    }
    return batch;
}

}  // namespace lumavo::app
