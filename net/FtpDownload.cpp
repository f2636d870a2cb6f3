/*
 * Speaks FTP over one kept control session to download whole files, read byte ranges (REST then
 * RETR), list names and upload files. Operations serialise on m_lock. Server settings sit under
 * their own lock and are copied per operation, and each copy's password is wiped when the copy
 * ends. Each operation reuses the idle session or logs in anew (EnsureSession), opens a data
 * connection by PORT or PASV (StartTransfer), reads with a rate floor, closes the data connection
 * and reads the closing reply. When replies may be out of step ("broken") or the operation was
 * aborted, the session is dropped and the next call logs in again.
 */
#include "net/FtpDownload.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/NetUtil.h"

using lumavo::net::HasLineBreak;
using lumavo::net::ParseDecimal;

namespace {

// kMaxReplyLine bounds one reply line, kMaxReplyText a whole multi-line reply, kMaxListing one
// LIST result, and kDataChunk each data receive.
constexpr int kControlBuffer = 4096;
constexpr std::size_t kMaxReplyLine = 8192;
constexpr std::size_t kMaxReplyText = 64 * 1024;
constexpr std::size_t kMaxListing = 16 * 1024 * 1024;
constexpr int kDataChunk = 64 * 1024;

// explicit_bzero is not optimised away, so the bytes are zeroed before clear() leaves them in the
// buffer.
void Wipe(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The server settings one operation works with; the copy of the password
// is wiped when the operation ends.
struct CFtpDownload::Settings {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    ~Settings() { Wipe(password); }
};

CFtpDownload::CFtpDownload() = default;

CFtpDownload::~CFtpDownload()
{
    CloseControl(m_control, false);
    Wipe(m_password);
}

void CFtpDownload::SetHost(const std::string& host)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_host = host;
}

void CFtpDownload::SetPort(int port)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_port = port;
}

void CFtpDownload::SetUser(const std::string& user)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_user = user;
}

// The old password is zeroed before its buffer can be reused or freed by the assignment.
void CFtpDownload::SetPassword(const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    Wipe(m_password);
    m_password = password;
}

// These take m_lock, so they wait for a running operation and never change its timeouts midway.
// Each value is at least 1 ms.
void CFtpDownload::SetTimeouts(int connectMs, int replyMs, int dataMs)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_connectTimeout = std::max(connectMs, 1);
    m_replyTimeout = std::max(replyMs, 1);
    m_dataTimeout = std::max(dataMs, 1);
}

void CFtpDownload::SetTransferBounds(int rateWindowMs, unsigned rateBytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_rateWindow = std::max(rateWindowMs, 1);
    m_rateBytes = rateBytes;
}

void CFtpDownload::Abort() { m_cancel.Trigger(); }

void CFtpDownload::ClearAbort()
{
    // Returning before taking the lock keeps a call without a pending abort from waiting for a
    // running operation.
    if (!m_cancel.IsSet())
        return;
    // The operation the abort ended must not take the lifted abort for
    // leave to log on again and repeat its command: it ends first (at once:
    // every wait of it sees the abort), and only then is the abort lifted.
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancel.Reset();
}

CFtpDownload::Settings CFtpDownload::Snapshot()
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    Settings s;
    s.host = m_host;
    s.port = m_port;
    s.user = m_user;
    s.password = m_password;
    return s;
}

std::string CFtpDownload::FormatPort(const sockaddr_in& address)
{
    unsigned char a[4];
    std::memcpy(a, &address.sin_addr.s_addr, 4);
    unsigned port = ntohs(address.sin_port);
    char text[64];
    std::snprintf(text, sizeof text, "PORT %u,%u,%u,%u,%u,%u", a[0], a[1], a[2], a[3], port / 256, port % 256);
    return text;
}

bool CFtpDownload::OpenControl(Control& c, const Settings& s)
{
    // Accepted ports are 1 to 65535. The local address recorded here is where active mode listens;
    // the peer address is where passive mode connects and the only source accepted for active data
    // connections.
    CloseControl(c, false);
    if (s.host.empty() || s.port <= 0 || s.port > 65535)
        return false;
    c.socket = SockCreate(AF_INET, SOCK_STREAM, 0);
    if (c.socket < 0)
        return false;
    if (SockConnectHost(c.socket, s.host.c_str(), s.port, m_connectTimeout, 1) < 0 ||
        SockGetLocalAddress(c.socket, &c.local) < 0 || SockGetPeerAddress(c.socket, &c.peer) < 0) {
        // Only a connect timeout marks the server as unanswered; a refusal does not.
        m_unanswered = SockGetLastError() == ETIMEDOUT;
        CloseControl(c, false);
        return false;
    }
    c.reader = SockReaderCreate(c.socket, kControlBuffer);
    if (!c.reader) {
        CloseControl(c, false);
        return false;
    }
    return true;
}

void CFtpDownload::CloseControl(Control& c, bool sendQuit)
{
    // QUIT is skipped after an abort, so an aborted operation does not wait up to a second more on
    // the server.
    if (c.socket >= 0 && sendQuit && !m_cancel.IsSet()) {
        static const char quit[] = "QUIT\r\n";
        SockSendAll(c.socket, quit, sizeof quit - 1, 1000);
    }
    if (c.reader) {
        SockReaderFree(c.reader, 0);
        c.reader = nullptr;
    }
    if (c.socket >= 0) {
        SockClose(c.socket, sendQuit ? 0 : 1);
        c.socket = -1;
    }
}

bool CFtpDownload::SendCommand(Control& c, const std::string& command)
{
    // A value holding a line break could carry a second command, so it is refused. The length
    // check fails an empty command, whose line is only "\r\n".
    if (c.socket < 0 || HasLineBreak(command))
        return false;
    std::string line = command + "\r\n";
    int length = static_cast<int>(std::min<std::size_t>(line.size(), INT_MAX));
    bool ok = SockSendAll(c.socket, line.data(), length, m_replyTimeout) == length && length > 2;
    Wipe(line);  // it may hold the password
    return ok;
}

bool CFtpDownload::ReadReplyFrom(SockReader* reader, int timeoutMs, std::string& text, int& replyClass)
{
    if (!reader)
        return false;
    // The whole reply arrives in time, not only each line of it.
    SockDeadlineScope whole(timeoutMs);
    std::string line, code;
    text.clear();
    // The first line must be "ddd", "ddd text" or "ddd-text" with a first digit of 1 to 5. A
    // "ddd-" reply runs until a line that starts with the same code followed by a space or
    // nothing. For example, "230-Hello" then "230 OK" is one reply of class 2.
    for (;;) {
        if (SockReaderReadString(reader, line, kMaxReplyLine, timeoutMs) < 0)
            return false;
        if (code.empty()) {
            // "ddd text", or "ddd-text" opening a reply of several lines
            if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) || !IsDigit(line[2]) ||
                (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
                return false;
            code = line.substr(0, 3);
            text = line;
            if (line.size() == 3 || line[3] == ' ')
                break;
            continue;
        }
        text += "\n" + line;
        if (text.size() > kMaxReplyText)
            return false;
        if (line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' '))
            break;
    }
    replyClass = code[0] - '0';
    return true;
}

bool CFtpDownload::ReadReply(Control& c, int timeoutMs)
{
    std::string text;
    int replyClass = 0;
    if (!ReadReplyFrom(c.reader, timeoutMs, text, replyClass))
        return false;
    // These are stored only for a reply that parsed whole; on failure the previous reply stays.
    m_lastReply = std::move(text);
    m_replyClass = replyClass;
    return true;
}

long long CFtpDownload::ParseSizeReply(const std::string& text)
{
    // The size is the last space-separated word, as in "213 1048576". A reply without a space, or
    // a size beyond LLONG_MAX, gives -1.
    std::size_t blank = text.find_last_of(' ');
    std::uint64_t size = 0;
    if (blank == std::string::npos || !ParseDecimal(std::string_view(text).substr(blank + 1), size) ||
        size > static_cast<std::uint64_t>(LLONG_MAX))
        return -1;
    return static_cast<long long>(size);
}

bool CFtpDownload::ParsePassiveReply(const std::string& text, std::uint16_t& port)
{
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port is
    // taken; the connection goes to the server's own address.
    std::size_t at = text.find('(');
    // Without a parenthesis, scanning starts at the first digit after the reply code.
    at = (at == std::string::npos) ? text.find_first_of("0123456789", 3) : at + 1;
    if (at == std::string::npos)
        return false;
    std::uint64_t numbers[6] = {};
    for (int i = 0; i < 6; ++i) {
        std::size_t end = text.find_first_not_of("0123456789", at);
        if (end == std::string::npos)
            end = text.size();
        if (!ParseDecimal(std::string_view(text).substr(at, end - at), numbers[i]) || numbers[i] > 255)
            return false;
        if (i < 5) {
            if (end >= text.size() || text[end] != ',')
                return false;
            at = end + 1;
        }
    }
    // Each of the six numbers must be at most 255 and separated by commas. Example:
    // "(10,0,0,1,195,80)" gives port 50000. A zero port fails.
    port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
    return port != 0;
}

// broken marks only a failed send or an unread reply; a negative reply still returns true, and
// callers judge m_replyClass.
bool CFtpDownload::Exchange(Control& c, const std::string& command, bool& broken)
{
    if (!SendCommand(c, command) || !ReadReply(c, m_replyTimeout)) {
        broken = true;
        return false;
    }
    return true;
}

bool CFtpDownload::ExecuteCommand(Control& c, const std::string& command)
{
    // An empty command reads a reply without sending anything, which is how the greeting is read.
    if (!command.empty() && !SendCommand(c, command))
        return false;
    return ReadReply(c, m_replyTimeout) && m_replyClass == 2;
}

bool CFtpDownload::Login(Control& c, const Settings& s)
{
    if (HasLineBreak(s.user) || HasLineBreak(s.password))
        return false;
    if (!OpenControl(c, s))
        return false;
    // This counts each control connection opened for a login, whether or not the login succeeds.
    ++m_logonCount;
    bool ok = false;
    // A greeting whose first byte does not come in time was never begun:
    // the server answers nothing.
    if (c.reader->count == 0 && SockReaderFill(c.reader, m_replyTimeout) < 0)
        m_unanswered = SockGetLastError() == ETIMEDOUT;
    else if (ExecuteCommand(c, "")) {
        // USER, then PASS when asked, then ACCT (empty) when asked again.
        std::string steps[3] = {"USER " + s.user, "PASS " + s.password, "ACCT "};
        for (const auto& step : steps) {
            if (!SendCommand(c, step) || !ReadReply(c, m_replyTimeout))
                break;
            // Class 2 ends the login at any step and class 3 asks for the next. For example, a
            // server that answers USER with 230 never receives the password.
            if (m_replyClass == 2) {
                ok = true;
                break;
            }
            if (m_replyClass != 3)
                break;
        }
        Wipe(steps[1]);
    }
    // Every session transfers in binary mode from its start, so a session
    // renewed in the middle of block reads never falls back to ASCII.
    if (ok)
        ok = ExecuteCommand(c, "TYPE I");
    if (!ok)
        CloseControl(c, false);
    return ok;
}

void CFtpDownload::DropSession()
{
    CloseControl(m_control, false);
    m_loggedOn = 0;
}

bool CFtpDownload::EnsureSession(bool& fresh)
{
    fresh = false;
    // Anything that arrived on an idle session (a 421 before the server
    // closed it, or the close itself) means it is gone.
    if (m_loggedOn && m_control.socket >= 0 && m_control.reader->count == 0 && SockIsIdleAlive(m_control.socket))
        return true;
    DropSession();
    Settings s = Snapshot();
    if (!Login(m_control, s))
        return false;
    fresh = true;
    m_loggedOn = 1;
    return true;
}

bool CFtpDownload::PrepareData(Control& c, bool passive, DataPort& d, bool& broken)
{
    broken = false;
    if (!passive) {
        d.listenSocket = SockCreateNoReuse(AF_INET, SOCK_STREAM, 0);
        if (d.listenSocket < 0)
            return false;
        // Listen on the address the server reaches us at, port chosen by the system.
        sockaddr_in address = c.local;
        address.sin_port = 0;
        sockaddr_in bound{};
        if (SockListen(d.listenSocket, address, 2) < 0 || SockGetLocalAddress(d.listenSocket, &bound) < 0) {
            CloseData(d, 1);
            return false;
        }
        if (!Exchange(c, FormatPort(bound), broken) || m_replyClass != 2) {
            CloseData(d, 1);
            return false;
        }
        return true;
    }
    // In passive mode, the data connection goes to the control peer's address with the port from
    // the 227 reply.
    if (!Exchange(c, "PASV", broken) || m_replyClass != 2)
        return false;
    std::uint16_t port = 0;
    if (!ParsePassiveReply(m_lastReply, port))
        return false;
    sockaddr_in address = c.peer;
    address.sin_port = htons(port);
    d.dataSocket = SockCreateNoReuse(AF_INET, SOCK_STREAM, 0);
    if (d.dataSocket < 0 || SockConnectTimeout(d.dataSocket, reinterpret_cast<const sockaddr*>(&address),
                                               sizeof address, m_connectTimeout) < 0) {
        CloseData(d, 1);
        return false;
    }
    return true;
}

bool CFtpDownload::OpenData(Control& c, DataPort& d)
{
    if (d.dataSocket >= 0)
        return true;  // passive: already connected
    // Active: only a connection from the server's own address is taken.
    for (;;) {
        // Connections from any other address are closed and the wait goes on, each accept with the
        // full data timeout.
        sockaddr_in peer{};
        int s = SockAcceptTimeout(d.listenSocket, &peer, m_dataTimeout);
        if (s < 0)
            return false;
        if (peer.sin_addr.s_addr == c.peer.sin_addr.s_addr) {
            d.dataSocket = s;
            return true;
        }
        SockClose(s, 1);
    }
}

void CFtpDownload::CloseData(DataPort& d, int hard)
{
    if (d.dataSocket >= 0)
        SockClose(d.dataSocket, hard);
    if (d.listenSocket >= 0)
        SockClose(d.listenSocket, 1);
    d.dataSocket = d.listenSocket = -1;
}

int CFtpDownload::ReceiveData(DataPort& d, unsigned char* buffer, int length, SockRateFloor& rate)
{
    int n = SockRecvTimeout(d.dataSocket, buffer, length, m_dataTimeout);
    // A receive the rate floor refuses counts as failed. The peer's orderly close returns 0, which
    // callers treat as the end of the data.
    if (n > 0)
        return rate.Add(static_cast<std::uint64_t>(n)) ? n : -1;
    return SockGetLastError() == kSockPeerClosed ? 0 : -1;
}

bool CFtpDownload::SendData(DataPort& d, const unsigned char* data, int length, SockRateFloor& rate)
{
    // This loops over partial sends; each send's bytes also go through the rate floor.
    while (length > 0) {
        int n = SockSendTimeout(d.dataSocket, data, length, m_dataTimeout);
        if (n <= 0 || !rate.Add(static_cast<std::uint64_t>(n)))
            return false;
        data += n;
        length -= n;
    }
    return true;
}

bool CFtpDownload::StartTransfer(Control& c, bool passive, const std::string& command, long long rest, DataPort& d,
                                 bool& broken)
{
    if (!PrepareData(c, passive, d, broken))
        return false;
    bool ok = true;
    // Without the restart the server would send the file from its start.
    if (rest >= 0 && Exchange(c, "REST " + std::to_string(rest), broken) && rest > 0 && m_replyClass != 3)
        ok = false;
    // A refused command opens no data connection, so nothing is awaited.
    if (ok && !broken && Exchange(c, command, broken) && m_replyClass != 1)
        ok = false;
    if (ok && !broken && !OpenData(c, d))
        broken = true;  // the server's replies are now out of step
    if (!ok || broken) {
        CloseData(d, 1);
        return false;
    }
    return true;
}

long long CFtpDownload::GetFileSize(Control& c, const std::string& remoteName, bool& broken)
{
    broken = false;
    if (!Exchange(c, "SIZE " + remoteName, broken) || m_replyClass != 2)
        return -1;
    return ParseSizeReply(m_lastReply);
}

int CFtpDownload::Download(const std::string& remoteName, const std::string& localPath, int passive, int checkSize,
                           const DownloadLimit& limit)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SockCancelScope scope(&m_cancel);
    m_unanswered = false;
    m_failure.clear();
    if (m_cancel.IsSet() || remoteName.empty() || HasLineBreak(remoteName) || localPath.empty())
        return 0;
    bool fresh = false;
    if (!EnsureSession(fresh))
        return 0;
    bool broken = false;
    long long size = -1;
    // The file arrives beside its place and replaces the local file only
    // when it is complete.
    DownloadFile file(limit, localPath);
    // With checkSize, a size of 0 or an unreadable size also ends the call before a file is
    // created.
    if (checkSize) {
        size = GetFileSize(m_control, remoteName, broken);
        if (size <= 0) {
            if (broken)
                DropSession();
            return 0;
        }
        // A size the file cannot have is refused before anything is written.
        if (!file.AcceptLength(static_cast<std::uint64_t>(size))) {
            m_failure = file.Why();
            return 0;
        }
    }
    if (!file.Create()) {
        m_lastReply = "Open file error";
        m_failure = file.Why();
        return 0;
    }
    bool ok = false;
    DataPort d;
    bool typeSet = Exchange(m_control, "TYPE I", broken) && m_replyClass == 2;
    if (typeSet && StartTransfer(m_control, passive != 0, "RETR " + remoteName, 0, d, broken)) {
        std::vector<unsigned char> chunk(kDataChunk);
        // received is checked before each write, so with SIZE 1000 a chunk taking the total to
        // 1001 stops the download unwritten.
        long long received = 0;
        bool dataOk = true;
        SockRateFloor rate = DataRate();
        for (;;) {
            int n = ReceiveData(d, chunk.data(), kDataChunk, rate);
            if (n == 0)
                break;
            // More than the size the server gave, or than the file can be,
            // is never written.
            if (n < 0 || (checkSize && received + n > size) || !file.Write(chunk.data(), static_cast<std::size_t>(n))) {
                dataOk = false;
                break;
            }
            received += n;
        }
        // The data connection is closed in order only when the data was good.
        CloseData(d, dataOk ? 0 : 1);
        if (!ReadReply(m_control, m_replyTimeout))
            broken = true;
        else
            ok = dataOk && m_replyClass == 2 && (!checkSize || received == size);
        if (!dataOk)
            broken = true;  // the server may still be sending
    }
    if (ok && !file.Commit())
        ok = false;
    if (!ok) {
        m_failure = file.Why();
        if (broken || m_cancel.IsSet())
            DropSession();
    }
    return ok ? 1 : 0;
}

int CFtpDownload::DownloadRange(const std::string& remoteName, unsigned char* buffer, std::uint32_t offset,
                                std::uint32_t size, int passive, int pause, std::uint32_t* arrived)
{
    // This is zeroed before the lock, so every failing call reports 0 arrived.
    if (arrived)
        *arrived = 0;
    std::lock_guard<std::mutex> lock(m_lock);
    SockCancelScope scope(&m_cancel);
    m_unanswered = false;
    m_failure.clear();
    if (m_cancel.IsSet() || remoteName.empty() || HasLineBreak(remoteName) || !buffer || size == 0)
        return 0;
    bool fresh = false;
    if (!EnsureSession(fresh))
        return 0;
    bool broken = false;
    // On a fresh session, the file must first appear in a non-empty listing.
    if (fresh && !ListLocked(remoteName, passive != 0, broken)) {
        // The file is not there: the next call logs on again.
        DropSession();
        return 0;
    }

    DataPort d;
    const std::string retr = "RETR " + remoteName;
    if (!StartTransfer(m_control, passive != 0, retr, offset, d, broken)) {
        if (!broken || m_cancel.IsSet()) {
            if (broken)
                DropSession();
            return 0;
        }
        // The server has closed the session: renew it once.
        DropSession();
        // The renewed session skips the listing check, and a second failure is final.
        if (!EnsureSession(fresh) || !StartTransfer(m_control, passive != 0, retr, offset, d, broken)) {
            if (broken)
                DropSession();
            return 0;
        }
    }

    std::uint32_t received = 0;
    bool ended = false, failed = false;
    SockRateFloor rate = DataRate();
    while (received < size) {
        // With pause, SockSleep(1) runs before each chunk, and a failed sleep counts as a failed
        // read.
        if (pause && SockSleep(1) < 0) {
            failed = true;
            break;
        }
        int want = static_cast<int>(std::min<std::uint32_t>(size - received, kDataChunk));
        int n = ReceiveData(d, buffer + received, want, rate);
        if (n == 0) {
            ended = true;
            break;
        }
        if (n < 0) {
            failed = true;
            break;
        }
        received += static_cast<std::uint32_t>(n);
    }
    // The rest of the file is not wanted: dropping the data connection ends
    // the server's transfer, and its reply (226 or 426) follows.
    CloseData(d, ended ? 0 : 1);
    // Without the closing reply the session is out of step, so it is dropped; so is a session
    // whose read failed.
    bool replied = ReadReply(m_control, m_replyTimeout);
    if (!replied || failed)
        DropSession();
    if (failed)
        return 0;
    // A file that ended early is complete only when the server says so.
    if (ended && (!replied || m_replyClass != 2))
        return 0;
    if (arrived)
        *arrived = received;
    return 1;
}

int CFtpDownload::ListLocked(const std::string& name, bool passive, bool& broken)
{
    m_listing.clear();
    broken = false;
    if (HasLineBreak(name))
        return 0;
    if (!Exchange(m_control, "TYPE I", broken) || m_replyClass != 2)
        return 0;
    DataPort d;
    if (!StartTransfer(m_control, passive, name.empty() ? "LIST" : "LIST " + name, -1, d, broken))
        return 0;
    std::vector<unsigned char> chunk(kDataChunk);
    bool dataOk = true;
    SockRateFloor rate = DataRate();
    for (;;) {
        int n = ReceiveData(d, chunk.data(), kDataChunk, rate);
        if (n == 0)
            break;
        // The limit applies before appending, so m_listing never passes kMaxListing.
        if (n < 0 || m_listing.size() + static_cast<std::size_t>(n) > kMaxListing) {
            dataOk = false;
            break;
        }
        m_listing.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(n));
    }
    CloseData(d, dataOk ? 0 : 1);
    if (!ReadReply(m_control, m_replyTimeout) || !dataOk) {
        broken = true;
        return 0;
    }
    if (m_replyClass != 2)
        return 0;
    // A successful LIST with empty output counts as failure, so a listing of a name the server
    // does not have returns 0.
    return m_listing.empty() ? 0 : 1;
}

int CFtpDownload::List(const std::string& name, int passive)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SockCancelScope scope(&m_cancel);
    m_listing.clear();
    if (m_cancel.IsSet() || HasLineBreak(name))
        return 0;
    bool fresh = false;
    if (!EnsureSession(fresh))
        return 0;
    bool broken = false;
    int r = ListLocked(name, passive != 0, broken);
    if (broken || m_cancel.IsSet())
        DropSession();
    return r;
}

int CFtpDownload::Logout()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // This returns 1 only when a control connection was open to close.
    bool open = m_control.socket >= 0;
    CloseControl(m_control, true);
    m_loggedOn = 0;
    return open ? 1 : 0;
}

bool CFtpDownload::Upload(const std::string& remoteFile, const std::string& localFile, const std::string& remoteFolder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SockCancelScope scope(&m_cancel);
    // The kept session is ended with QUIT, and the upload runs on its own control connection,
    // always in active mode.
    CloseControl(m_control, true);
    m_loggedOn = 0;
    if (m_cancel.IsSet() || remoteFile.empty() || HasLineBreak(remoteFile) || HasLineBreak(remoteFolder))
        return false;

    Control up;
    Settings s = Snapshot();
    if (!Login(up, s))
        return false;
    bool stored = false;
    int fd = open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Each folder from the left; one that exists already is no error.
        for (std::size_t slash = remoteFolder.find('/'); slash != std::string::npos;
             slash = remoteFolder.find('/', slash + 1)) {
            if (slash == 0)
                continue;
            if (!SendCommand(up, "MKD " + remoteFolder.substr(0, slash)) || !ReadReply(up, m_replyTimeout))
                break;
        }
        DataPort d;
        bool broken = false;
        if (StartTransfer(up, false, "STOR " + remoteFile, -1, d, broken)) {
            std::vector<unsigned char> chunk(kDataChunk);
            bool sent = true;
            SockRateFloor rate = DataRate();
            for (;;) {
                ssize_t n = read(fd, chunk.data(), chunk.size());
                // A read interrupted by a signal is retried; any other read error marks the upload
                // as not sent.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    sent = n == 0;
                    break;
                }
                if (!SendData(d, chunk.data(), static_cast<int>(n), rate)) {
                    sent = false;
                    break;
                }
            }
            // An orderly close tells the server that the file is complete.
            CloseData(d, sent ? 0 : 1);
            // The file counts as stored only when every byte was sent and the server's closing
            // reply is 2xx.
            stored = ReadReply(up, m_replyTimeout) && sent && m_replyClass == 2;
        }
    }
    if (fd >= 0)
        close(fd);
    CloseControl(up, true);
    return stored;
}
