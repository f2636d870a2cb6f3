#pragma once
// Reading byte ranges of remote files, whatever the protocol: the slide
// engine reads index files, overviews and blocks through this interface
// and never names the HTTP or FTP client.
//
// A plain reader carries one transfer at a time: threads calling it at once
// take turns (the loader thread and a synchronous rendering share one).
// Abort, from any thread, ends the transfers under way and fails later ones
// until ClearAbort. The parallel HTTP reader (ParallelRangeReader.h) keeps
// the same calls and adds Prefetch: it gathers neighbouring ranges into one
// request and spreads them over several connections.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/DownloadLimit.h"
#include "net/SlideAddress.h"

class CHttpDownload;
class CFtpDownload;

namespace lumavo::net {

// size bytes of the remote file name from offset on.
struct ByteRange {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// Why a read failed, for whoever counts a server's failures.
struct ReadFailure {
    // The transfer that failed: the reads of ranges that were fetched
    // together in one request name the same one, a read that was a transfer
    // of its own names 0.
    uint64_t transfer = 0;
    // The server answered nothing in time: not this read's request, and no
    // other of the reader's while it waited. Asking it again at once would
    // cost the same wait.
    bool unanswered = false;
};

// What a server says of one of its files.
enum class FilePresence {
    Present,  // it has the file (which may be empty)
    Missing,  // it says it has no such file
    Unknown,  // it did not answer in time, or not so that either is known
};

class IByteRangeReader {
public:
    virtual ~IByteRangeReader() = default;
    // Copies the whole remote file name to localPath (its copy replaces
    // the file only when complete), stopping at limit. False on failure.
    virtual bool Download(const std::string& name, const std::string& localPath,
                          const DownloadLimit& limit = DownloadLimit()) = 0;
    // Reads up to size bytes of name from offset into buffer, which holds
    // at least size bytes; fewer arrive when the file ends sooner. received,
    // when given, gets how many arrived (0 on failure). False on failure;
    // failure, when given, then says which transfer failed and whether the
    // server answered at all.
    virtual bool ReadRange(const std::string& name, uint8_t* buffer, uint32_t offset, uint32_t size,
                           uint32_t* received = nullptr, ReadFailure* failure = nullptr) = 0;
    // Whether the remote file name is on its server, asked by a read of its
    // first byte. Missing only when the server says so (an HTTP 404 or 410,
    // an FTP 550 reply); a reply that refuses the range or comes too late
    // tells nothing of the file. failure, when given, says of a read that
    // failed whether the server answered at all.
    virtual FilePresence Presence(const std::string& name, ReadFailure* failure = nullptr) = 0;
    // The ranges that will be read next, most wanted first: a reader that
    // can fetches them in the background, so that ReadRange of the same
    // range (same name, offset and size) finds them. Each call replaces the
    // list of the one before. Never blocks; a plain reader ignores it.
    virtual void Prefetch(const std::vector<ByteRange>& inOrder) { (void)inOrder; }
    // Reads of name's server will follow: a reader that keeps several
    // connections opens them now, in the background. Never blocks.
    virtual void Prepare(const std::string& name) { (void)name; }
    virtual void Abort() = 0;
    virtual void ClearAbort() = 0;
    // Why the last operation failed, as text ("" after a success): the
    // transfer, and the client's reason when it has one.
    virtual std::string LastError() const = 0;
};

// The login of an FTP server.
struct FtpLogin {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;  // memory only
};

// A reader for a slide's address: an HTTP one over an HTTP client, any
// other over an FTP client in active mode that logs in to the address's
// server with its user name and password. Each reader owns a client of its
// own.
std::unique_ptr<IByteRangeReader> MakeByteRangeReader(const SlideAddress& address);

// Readers over clients their owner keeps (the owner uses them between the
// reader's transfers, one transfer at a time).
std::unique_ptr<IByteRangeReader> MakeHttpRangeReader(std::shared_ptr<CHttpDownload> client);
std::unique_ptr<IByteRangeReader> MakeFtpRangeReader(std::shared_ptr<CFtpDownload> client);
// Readers over clients that outlive them.
std::unique_ptr<IByteRangeReader> MakeHttpRangeReader(CHttpDownload& client);
std::unique_ptr<IByteRangeReader> MakeFtpRangeReader(CFtpDownload& client);

}  // namespace lumavo::net
