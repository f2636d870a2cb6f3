#pragma once
// FTP client of the slide documents: whole-file downloads and byte-range
// reads over one kept, logged-on control connection, the listing used as an
// existence test, and the upload of a file into folders it creates.
//
// Data connections are made in active mode (PORT; the client listens and
// accepts only the server's own address) or, when asked, passive mode
// (PASV, always to the server's own address). Every wait is bounded by the
// time-outs, and Abort ends a transfer from another thread.
//
// The password is held in memory only; it is never written anywhere.
// One operation runs at a time: the operations hold the client's lock.

#include <cstdint>
#include <mutex>
#include <string>

#include <netinet/in.h>

#include "net/DownloadLimit.h"
#include "net/Sock.h"

class CFtpDownload {
public:
    CFtpDownload();
    virtual ~CFtpDownload();
    CFtpDownload(const CFtpDownload&) = delete;
    CFtpDownload& operator=(const CFtpDownload&) = delete;

    // Server settings of the owner; the next logon uses them.
    void SetHost(const std::string& host);
    void SetPort(int port);
    void SetUser(const std::string& user);
    void SetPassword(const std::string& password);
    // Connect, each reply, and each wait on a data connection (defaults
    // 10000, 20000 and 20000 ms).
    void SetTimeouts(int connectMs, int replyMs, int dataMs);
    // A reply, however many lines it has, arrives within the reply time-out;
    // a data connection brings (or takes) at least rateBytes in every
    // rateWindowMs (defaults 8192 bytes in 10000 ms), else the transfer fails.
    void SetTransferBounds(int rateWindowMs, unsigned rateBytes);

    // Copies the whole remote file to localPath; checkSize asks the size
    // first and requires that many bytes, never more. A size, or bytes,
    // beyond limit fail the download and leave no temporary file. 1 done,
    // 0 failed.
    int Download(const std::string& remoteName, const std::string& localPath, int passive, int checkSize,
                 const DownloadLimit& limit = DownloadLimit());
    // Reads up to size bytes of the remote file from offset into buffer
    // (never past size bytes); fewer when the file ends sooner. pause waits
    // 1 ms before each receive. 1 done, 0 failed. received, when given,
    // gets how many arrived (0 on failure).
    int DownloadRange(const std::string& remoteName, unsigned char* buffer, std::uint32_t offset, std::uint32_t size,
                      int passive, int pause, std::uint32_t* received = nullptr);
    // "LIST " + name into the listing; 1 when it holds at least one byte.
    int List(const std::string& name, int passive = 0);
    // Ends the kept session and stores localFile as remoteFile on a session
    // of its own, after creating each folder that remoteFolder names (one
    // per "/" from the left). True when the server stored the file.
    bool Upload(const std::string& remoteFile, const std::string& localFile, const std::string& remoteFolder);
    // Sends QUIT and closes the control connection. 1 when one was open.
    int Logout();

    // Thread-safe: the operation under way and every later one fail at once
    // until ClearAbort. Used when a slide closes. ClearAbort returns once
    // the operation the abort ended has ended: it is never tried again.
    void Abort();
    void ClearAbort();

    const std::string& GetLastReply() const { return m_lastReply; }
    // Whether the last download or block read failed because the server
    // answered nothing at all in time (no connection, no greeting).
    bool Unanswered() const { return m_unanswered; }
    // Why the last download failed on this side, as text: the limit it
    // passed, or the local file and the system's reason ("" otherwise).
    const std::string& LastFailure() const { return m_failure; }
    int GetReplyClass() const { return m_replyClass; }
    const std::string& GetListing() const { return m_listing; }
    int IsLoggedOn() const { return m_loggedOn; }
    // Logons made over the client's life, for tests.
    unsigned GetLogonCount() const { return m_logonCount; }

    // "PORT h1,h2,h3,h4,p1,p2" for a local address and port.
    static std::string FormatPort(const sockaddr_in& address);

    // Pieces of the protocol, public so that they can be fed bytes alone.
    // One reply from reader, of one line or of several ("ddd-" up to the
    // line "ddd "), within timeoutMs as a whole: its text (lines joined by
    // "\n") and its first digit. False on a malformed, broken or too long
    // reply.
    static bool ReadReplyFrom(SockReader* reader, int timeoutMs, std::string& text, int& replyClass);
    // The size a SIZE reply gives (the number after its last blank), or -1.
    static long long ParseSizeReply(const std::string& text);
    // The port of a PASV reply "227 ... (h1,h2,h3,h4,p1,p2)"; false when it
    // holds none (or port 0).
    static bool ParsePassiveReply(const std::string& text, std::uint16_t& port);

private:
    struct Control {
        int socket = -1;
        SockReader* reader = nullptr;
        sockaddr_in local{};
        sockaddr_in peer{};
    };
    struct DataPort {
        int listenSocket = -1;
        int dataSocket = -1;
    };
    struct Settings;

    bool OpenControl(Control& c, const Settings& s);
    void CloseControl(Control& c, bool sendQuit);
    bool SendCommand(Control& c, const std::string& command);
    bool ReadReply(Control& c, int timeoutMs);
    bool ExecuteCommand(Control& c, const std::string& command);
    // Sends the command and reads its reply, whatever its class; broken
    // tells that either failed.
    bool Exchange(Control& c, const std::string& command, bool& broken);
    bool Login(Control& c, const Settings& s);
    // Logs the kept session on when it is not, or when the server has
    // closed it; fresh tells that a logon was made.
    bool EnsureSession(bool& fresh);
    void DropSession();
    // PORT or PASV, REST (when rest >= 0) and the transfer command; the data
    // connection is open when the result is true. broken tells that the
    // control connection failed rather than the server refusing.
    bool StartTransfer(Control& c, bool passive, const std::string& command, long long rest, DataPort& d, bool& broken);
    bool PrepareData(Control& c, bool passive, DataPort& d, bool& broken);
    bool OpenData(Control& c, DataPort& d);
    static void CloseData(DataPort& d, int hard);
    // Receives from the data connection: bytes, 0 at its orderly end, -1 on
    // error, time-out or when the data come slower than rate allows.
    int ReceiveData(DataPort& d, unsigned char* buffer, int length, SockRateFloor& rate);
    // Sends all bytes on the data connection; false on error, time-out or
    // when the peer takes them slower than rate allows.
    bool SendData(DataPort& d, const unsigned char* data, int length, SockRateFloor& rate);
    SockRateFloor DataRate() const { return SockRateFloor(m_rateWindow, m_rateBytes); }
    long long GetFileSize(Control& c, const std::string& remoteName, bool& broken);
    int ListLocked(const std::string& name, bool passive, bool& broken);
    Settings Snapshot();

    std::string m_lastReply;
    std::string m_failure;
    bool m_unanswered = false;
    std::string m_listing;
    Control m_control;
    int m_replyClass = 0;
    int m_loggedOn = 0;
    unsigned m_logonCount = 0;

    std::string m_host;
    int m_port = 21;
    std::string m_user;
    std::string m_password;
    int m_connectTimeout = 10000;
    int m_replyTimeout = 20000;
    int m_dataTimeout = 20000;
    int m_rateWindow = 10000;
    unsigned m_rateBytes = 8192;

    std::mutex m_lock;          // one operation at a time
    std::mutex m_settingsLock;  // the server settings and time-outs
    SockCancel m_cancel;
};
