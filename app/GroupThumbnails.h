#pragma once
// The thumbnails of the Open Group Files dialog and the red/blue flag of
// listed TMAP files.
//
// A thumbnail is the overview picture of a slide, read from its header and
// its last data file: from the disk for a local path, by byte ranges from
// the server for an "http://" or "ftp://" entry. Reading happens on the
// threads of a CThumbnailReader, never on the GUI thread; a batch is
// cancelled at once (its transfers are aborted) and its later results are
// dropped.

#include "net/ByteRangeReader.h"
#include "platform/Dib.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lumavo::app {

// The header fields a thumbnail and Change RB need.
struct TmapThumbHeader {
    int dataFiles = 0;
    int bitsPerPixel = 24;  // 0 in the file reads as 24
    int codingOption = 0;
    uint8_t redBlue = 0;  // byte 15 as the index reader normalises it (tmap::NormalisedRedBlue)
    int overviewWidth = 0;
    int overviewHeight = 0;
    int64_t overviewOffset = 0;
};

// The fields from the first bytes of an index file; false when they are no
// TMAP header (magic, version 2 to 5, 8 or 24 bits, 1 to 32 data files) or
// name an overview larger than the slide allows (tmap::OverviewSizeAllowed).
bool ParseThumbHeader(const uint8_t* bytes, size_t length, TmapThumbHeader& out);

// A thumbnail is painted into 128 x 64 pixels: the overview is decoded
// scaled down to no less than twice that, never at its full size.
constexpr int kThumbnailMinWidth = 256;
constexpr int kThumbnailMinHeight = 128;
// The header of a local index file.
bool ReadTmapHeader(const QString& path, TmapThumbHeader& out);

enum class SlideSource { Local, Http, Ftp };
// "http:" and "ftp:" entries (letter case ignored) are remote; a path that
// starts with "/" is always local.
SlideSource TestRemotePrefix(const QString& path);

// Flips the red/blue flag of the local index file at path, as the slide
// window's Change RB does: byte 15 becomes its normalised value plus one.
// False when the header cannot be read or the byte not written; a remote
// entry is never changed.
bool ToggleTmapRB(const QString& path);

// Where a reader in use can be aborted from another thread.
class ThumbnailCancel {
public:
    bool Cancelled() const { return m_cancelled.load(); }
    // Sets the flag and aborts the transfer under way.
    void Cancel();
    // A reader in use until the returned guard goes; aborted at once when
    // the batch is cancelled already.
    void Attach(net::IByteRangeReader* reader);
    void Detach(net::IByteRangeReader* reader);

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::vector<net::IByteRangeReader*> m_readers;
};

// The overview of the slide listed as path, with its blank background
// filled as the slide view fills it; null when anything fails (not a TMAP,
// unreadable, unreachable, cancelled). An FTP entry logs in with login
// when its host and port match, anonymously otherwise.
std::unique_ptr<CDib> LoadTmapThumbnail(const QString& path, const net::FtpLogin& login,
                                        ThumbnailCancel* cancel = nullptr);

// Reads thumbnails on worker threads: local slides on kLocalThreads of
// their own, so that a slow or silent server never holds them up, remote
// ones on at most kRemoteThreads at once.
class CThumbnailReader : public QObject {
    Q_OBJECT
public:
    static constexpr int kLocalThreads = 2;
    static constexpr int kRemoteThreads = 8;

    explicit CThumbnailReader(QObject* parent = nullptr);
    // Cancels every batch and waits for the workers, which end at once.
    ~CThumbnailReader() override;

    struct Request {
        int tag = 0;  // handed back with the result
        QString path;
    };
    // Called on the reader's (GUI) thread for each request, in any order, with the
    // thumbnail or null; never after the batch was cancelled or receiver
    // has gone. done follows the last one.
    using ResultFn = std::function<void(int tag, std::shared_ptr<CDib> thumbnail)>;

    // Starts a batch; the returned handle cancels it (Cancel).
    std::shared_ptr<ThumbnailCancel> Start(const std::vector<Request>& requests, const net::FtpLogin& login,
                                           QObject* receiver, ResultFn onResult, std::function<void()> done = {});
    // Whether workers are busy.
    bool Busy() const { return m_localPool.activeThreadCount() > 0 || m_remotePool.activeThreadCount() > 0; }

private:
    QThreadPool m_localPool;
    QThreadPool m_remotePool;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<ThumbnailCancel>> m_batches;
};

}  // namespace lumavo::app
