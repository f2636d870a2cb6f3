#pragma once
// HTTP/1.1 client of the slide documents: whole-file downloads through a
// ".down" temporary file and byte-range reads into memory, over one kept
// connection, with redirects and retries.
//
// One transfer runs at a time: the operations hold the client's lock, so a
// second thread waits for the first. Abort may be called from any thread.

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "net/DownloadLimit.h"
#include "net/Sock.h"

class CHttpDownload {
public:
    static constexpr int kDone = 0;
    static constexpr int kFailed = 3;
    static constexpr int kMaxRedirects = 5;
    static constexpr int kReaderSize = 10240;
    static constexpr int kMaxRangePieces = 64;

    CHttpDownload();
    virtual ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // 0 makes the next transfer open a fresh connection.
    void SetConnected(int flag);
    // Copies the whole resource to localPath; 0 done, 3 failed. A reply
    // whose length, or whose bytes, go beyond limit fails at once (no retry)
    // and leaves no temporary file.
    int Download(const std::string& url, const std::string& localPath, int whole = 1,
                 const DownloadLimit& limit = DownloadLimit());
    // Reads up to size bytes from offset into buffer (which holds at least
    // size bytes); 0 done, 3 failed. Fewer bytes arrive when the resource
    // ends sooner; nothing is written past size bytes. received, when
    // given, gets how many arrived (0 on failure). A reply that ends short
    // of the range while the server does not know where the resource ends
    // ("/*") is followed by a request for the rest: the resource ends there
    // only when the server says that nothing follows (416); a reply that
    // does not go on from there fails the read, as does a server that ends
    // kMaxRangePieces replies of one read short.
    int GetRange(const std::string& url, unsigned char* buffer, std::uint32_t offset, std::uint32_t size, int whole = 1,
                 std::uint32_t* received = nullptr);
    // Opens the kept connection to url's server now, unless one is open and
    // idle already, so that the next request there goes without a
    // connection set-up. 0 done, 3 failed.
    int OpenConnection(const std::string& url);
    // Thread-safe: the transfer under way and every later one fail at once
    // until ClearAbort. Used when a slide closes. ClearAbort returns once
    // the transfer the abort ended has ended: it is never tried again.
    void Abort();
    void ClearAbort();

    // Settings (defaults 10000 ms each, at most one retry... see the members).
    void SetTimeouts(int connectMs, int receiveMs, int sendMs);
    // Bounds of a whole transfer beside the waits of each step: the reply
    // header, however many lines it has, arrives within headerMs (default
    // 20000), and the body brings at least rateBytes in every rateWindowMs
    // (defaults 8192 bytes in 10000 ms); a reply that does not is a failed
    // attempt.
    void SetTransferBounds(int headerMs, int rateWindowMs, unsigned rateBytes);
    void SetRetries(unsigned maxRetryCount, unsigned retryDelayMs);

    // State of the last transfer, for the owner and for tests.
    const std::string& GetUrl() const { return m_url; }
    const std::string& GetReferer() const { return m_referer; }
    std::uint64_t GetContentLength() const { return m_contentLength; }
    std::uint64_t GetReceived() const { return m_received; }
    std::time_t GetLastModified() const { return m_lastModified; }
    // The status of the last reply a transfer judged (0 when none came),
    // and that reply's ETag and Last-Modified values as the server sent
    // them ("" when it had none, or gave one field twice with different
    // values): what tells whether a copy made earlier is still the file.
    int GetStatus() const { return m_status; }
    const std::string& GetETag() const { return m_etag; }
    const std::string& GetLastModifiedText() const { return m_lastModifiedText; }
    // Connections opened over the client's life.
    unsigned GetConnectCount() const { return m_connectCount; }
    // Whether the last transfer failed because its last attempt found no
    // answer in time (no connection, no reply, a body too slow), rather than
    // a reply it refused or an abort.
    bool TimedOut() const { return m_timedOut; }
    // Whether the last transfer failed because the server answered nothing
    // at all in time: no connection was made, or not one byte of a reply
    // came. Such an attempt is not repeated: the next would cost the same
    // wait.
    bool Unanswered() const { return m_unanswered; }
    // Why the last transfer failed, as text ("" after a success): no
    // answer, the server's status, a reply it refused, the limit of a
    // download, or the local file and the system's reason.
    const std::string& LastFailure() const { return m_failure; }

    // Pieces of the protocol, public so that they can be tested alone.
    // 1 parsed, 0 not. Only "http://" URLs with a path parse; a URL with a
    // login ("user:password@" before the host), a control character, or a
    // blank in the server's name does not. An IPv6 address stands in
    // brackets ("http://[::1]:8080/"); host keeps them, as the Host line
    // sends it. The path keeps a query ("?" on) and drops a fragment ("#"
    // on), which is never sent.
    static int ParseUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port);
    // ParseUrl with the reason: "" when url parsed (host, path and port
    // set), else why it cannot be used (nothing set). The reason never
    // quotes the URL.
    static std::string ReadUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port);
    // Why the transfers cannot use url as they read it (with "http://" put
    // in front of a URL that names no scheme), or "" when they can.
    static std::string UrlProblem(const std::string& url);
    // The request text of a GET; rangeSize 0 means no Range line. The path
    // and the referer are sent with their blanks, bytes beyond ASCII and
    // the characters no URL holds as they are written as "%" escapes.
    static std::string BuildRequest(const std::string& host, std::uint16_t port, const std::string& path,
                                    const std::string& userAgent, const std::string& referer, std::uint64_t rangeOffset,
                                    std::uint64_t rangeSize);
    // An HTTP date; now when the value cannot be read.
    static std::time_t ParseHttpDate(std::string_view value, std::time_t now);
    // The new URL a Location value leads to from currentUrl, or "" when it
    // is unusable.
    static std::string ResolveLocation(const std::string& currentUrl, std::string location);

    // Results of the steps of a transfer. kRetryable is a failure that a
    // download ends with and a block read tries again (an unreadable status
    // line, no usable length, an unusable redirect).
    enum Result { kAccepted = 0, kAttemptFailed = 1, kRedirected = 2, kFatal = 3, kRetryable = 4 };
    // What a reply header says.
    struct Reply {
        int status = 0;
        std::uint64_t contentLength = 0;
        bool closeAfter = false;
        std::time_t lastModified = 0;  // the reply's Last-Modified, else the time it was read
        std::string etag;              // the reply's ETag and Last-Modified values
        std::string lastModifiedText;  // (2xx replies; "" when missing)
        // A range reply that ends before the range asked for, from a server
        // that does not know the resource's length: the rest may follow.
        bool endsShort = false;
        // kRedirected: where to, taken apart.
        std::string redirect;
        std::string host;
        std::string path;
        std::uint16_t port = 80;
    };
    // The reply header on reader: its lines up to the empty one, each
    // ending in CR LF, at most 64 KB. kAccepted; kAttemptFailed at the end
    // of the data, on an error or time-out; kRetryable when the empty line
    // comes first; kFatal when the header is too long.
    static int ReadReplyHeader(SockReader* reader, std::string& header, int timeoutMs);
    // Judges a reply header to a GET of currentUrl (of rangeSize bytes from
    // rangeOffset when rangeSize > 0), read at the time now.
    static int JudgeReply(const std::string& header, const std::string& currentUrl, std::uint64_t rangeOffset,
                          std::uint64_t rangeSize, std::time_t now, Reply& reply);

private:
    int DownloadLocked(const std::string& url, const std::string& localPath, const DownloadLimit& limit);
    int GetRangeLocked(const std::string& url, unsigned char* buffer, std::uint32_t offset, std::uint32_t size);
    // The request loop shared by both transfers: connection reuse, redirects
    // and the retry rule. body reads the accepted reply's body and gives
    // kAccepted, kAttemptFailed or kFatal. 0 done, 3 failed.
    int Transfer(const std::string& url, std::uint64_t rangeOffset, std::uint64_t rangeSize,
                 const std::function<int(const Reply&)>& body);
    int Connect(const std::string& url);
    bool KeptConnectionLeadsTo(const std::string& host, std::uint16_t port);
    int OpenSocket(int family);
    // Sets the reason of a failed transfer, unless one was set already.
    void NoteFailure(int result);
    void CloseSocket();
    // Sends the GET (a range when rangeSize > 0) and judges the reply header.
    int SendRequest(std::uint64_t rangeOffset, std::uint64_t rangeSize, Reply& reply);
    int ParseResponse(const std::string& header, std::uint64_t rangeOffset, std::uint64_t rangeSize, Reply& reply);
    // The retry rule: true when another attempt may follow.
    bool NextAttempt();
    // Copies up to length bytes of the body, straight from the socket when
    // nothing is buffered; 0 at the end of the data, on error, or when the
    // body comes slower than rate allows.
    int ReadBody(unsigned char* out, std::uint64_t length, SockRateFloor& rate);
    SockRateFloor BodyRate() const { return SockRateFloor(m_rateWindow, m_rateBytes); }

    std::string m_url;
    std::string m_localPath;
    std::uint64_t m_contentLength = 0;
    std::uint64_t m_received = 0;
    std::time_t m_lastModified = 0;
    int m_status = 0;
    std::string m_etag;
    std::string m_lastModifiedText;
    std::string m_referer;
    std::string m_userAgent = "HttpDownload/2.0";
    int m_connectTimeout = 10000;
    int m_receiveTimeout = 10000;
    int m_sendTimeout = 10000;
    int m_headerTimeout = 20000;
    int m_rateWindow = 10000;
    unsigned m_rateBytes = 8192;
    unsigned m_attempt = 1;
    unsigned m_retryDelay = 0;
    unsigned m_maxRetryCount = 1;
    std::string m_host;
    std::string m_path;
    std::uint16_t m_port = 80;
    int m_socket = -1;
    SockReader* m_reader = nullptr;
    int m_connected = 0;
    std::string m_connHost;  // where the open connection leads
    std::uint16_t m_connPort = 0;

    unsigned m_connectCount = 0;
    bool m_timedOut = false;
    bool m_unanswered = false;
    std::string m_failure;
    std::mutex m_lock;    // one transfer at a time
    SockCancel m_cancel;  // set by Abort
};
