#pragma once
// Socket layer of the network clients: TCP connections, sends and receives
// that never wait longer than a time-out, the host-name look-up, and a
// buffered reader that hands out single bytes, text lines and blocks.
//
// Functions that fail return -1 (SockRecv and SockSend: minus the error
// code) and keep the system error in a per-thread last error, read with
// SockGetLastError. Time-outs are in milliseconds.
//
// Every wait of this layer can also be ended from another thread: a
// SockCancel bound to the calling thread with SockCancelScope makes the
// waits under way, and every later one, fail at once with ECANCELED.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

// Started once per process. Nothing has to be started on this system; the
// call only keeps the calling convention of the clients' owners.
int SockStartup();

int SockGetLastError();
int SockSetLastError(int code);

int SockSetReuseAddr(int s);
// A new non-blocking, close-on-exec socket with address reuse on, or -1.
int SockCreate(int family, int type, int protocol);
// The same without address reuse, for sockets that take a port the system
// chooses (FTP data ports): with reuse on, Linux may hand out a port that
// a connection or a closing connection still holds.
int SockCreateNoReuse(int family, int type, int protocol);
// Closes the socket. hard != 0 closes at once and discards unsent data (the
// peer sees a reset); hard == 0 is the orderly close.
void SockClose(int s, int hard);

int SockRecv(int s, void* buffer, int length);
int SockSend(int s, const void* buffer, int length);
// The last error after a receive found that the peer has closed the
// connection in order and nothing is left.
constexpr int kSockPeerClosed = ESHUTDOWN;

// One receive of at least one byte within the time-out; -1 on time-out,
// error, cancel or when the peer has closed and nothing is left.
int SockRecvTimeout(int s, void* buffer, int length, int timeoutMs);
// One send that waits up to the time-out while the socket cannot take data.
int SockSendTimeout(int s, const void* buffer, int length, int timeoutMs);
// Sends everything; the result is the bytes sent, less than length on failure.
int SockSendAll(int s, const void* buffer, int length, int timeoutMs);
int SockConnectTimeout(int s, const sockaddr* address, socklen_t addressLength, int timeoutMs);

// Four dotted decimal parts of 0 to 255: the IPv4 address in network order
// (the first part in the lowest byte in memory), else -1.
std::int64_t ParseIPv4(const char* host);
// An IPv6 address written in brackets, as URLs write one ("[::1]"): true
// with the address; false for any other text (an IPv4 address, a name, an
// address without its brackets).
bool ParseIPv6Literal(const char* host, in6_addr* address);
// The address family a connection to host uses: AF_INET6 for an IPv6
// address in brackets, AF_INET for everything else (IPv4 addresses and
// names, which are looked up over IPv4).
int SockHostFamily(const char* host);
// The blocking look-up of one host name (first IPv4 address), or -1.
std::int64_t ResolveHostThread(const char* host);
// A dotted address directly; else the look-up, on a thread of its own when
// threadFlag is set, the caller waiting up to timeoutMs (and giving up at a
// cancel) while the look-up thread finishes on its own.
std::int64_t ResolveHost(const char* host, int threadFlag, int timeoutMs = 10000);
// Connects s to host and port: an IPv6 address in brackets directly (s
// must then be an AF_INET6 socket, see SockHostFamily), anything else by
// ResolveHost.
int SockConnectHost(int s, const char* host, int port, int timeoutMs, int threadFlag);

// Listening and accepting, for active-mode FTP data connections.
int SockListen(int s, const sockaddr_in& address, int backlog);
// Waits up to the time-out for a connection; the accepted socket is
// non-blocking and close-on-exec. peer receives the caller's address.
int SockAcceptTimeout(int listenSocket, sockaddr_in* peer, int timeoutMs);
int SockGetLocalAddress(int s, sockaddr_in* address);
int SockGetPeerAddress(int s, sockaddr_in* address);
// 1 when an idle connection has neither unread data nor a close or error
// pending, so a request may be sent on it; 0 otherwise.
int SockIsIdleAlive(int s);
// Waits up to timeoutMs, ending early at a cancel: 0 after the full wait,
// -1 when cancelled.
int SockSleep(int timeoutMs);
// Whether the calling thread is inside a wait of this layer at this moment
// (for a connection, data, room to send, a name look-up or a sleep; the
// hook of a SockIdleScope runs inside one). A thread that must never wait
// on the network (the GUI thread while a remote open transfers) can be
// checked with it.
bool SockThreadWaiting();

// Cancel token. Trigger is thread-safe; the token stays set until Reset.
class SockCancel {
public:
    SockCancel();
    ~SockCancel();
    SockCancel(const SockCancel&) = delete;
    SockCancel& operator=(const SockCancel&) = delete;

    void Trigger();
    void Reset();
    bool IsSet() const { return m_set.load(std::memory_order_acquire); }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;  // eventfd, readable while the token is set
    std::atomic<bool> m_set{false};
};

// Binds a cancel token to the waits of the calling thread for its lifetime.
class SockCancelScope {
public:
    explicit SockCancelScope(const SockCancel* cancel);
    ~SockCancelScope();
    SockCancelScope(const SockCancelScope&) = delete;
    SockCancelScope& operator=(const SockCancelScope&) = delete;

private:
    const SockCancel* m_previous;
};

// Bounds every wait of the calling thread, whatever its own time-out, by
// a point in time timeoutMs from now: a wait that reaches it fails with
// ETIMEDOUT. Scopes nest; the earliest deadline holds. Used where a whole
// exchange (a reply header of many lines) must end in time, not only each
// receive of it.
class SockDeadlineScope {
public:
    explicit SockDeadlineScope(int timeoutMs);
    ~SockDeadlineScope();
    SockDeadlineScope(const SockDeadlineScope&) = delete;
    SockDeadlineScope& operator=(const SockDeadlineScope&) = delete;

private:
    std::int64_t m_previous;  // steady-clock nanoseconds
};

// Runs hook every intervalMs while the calling thread waits in this layer
// (and when a receive or send starts after at least that long), for the
// scope's lifetime: the GUI thread keeps its window alive during a transfer
// it makes itself, and the hook may cancel the transfer (a SockCancel
// Trigger ends the wait under way at once). The hook is never re-entered:
// a transfer the hook itself makes waits without it.
class SockIdleScope {
public:
    SockIdleScope(std::function<void()> hook, int intervalMs);
    ~SockIdleScope();
    SockIdleScope(const SockIdleScope&) = delete;
    SockIdleScope& operator=(const SockIdleScope&) = delete;

    struct State;

private:
    State* m_previous;
    std::unique_ptr<State> m_state;
};

// The least a transfer must bring: minBytes in every window of windowMs
// from its start, so a peer that drips its bytes slowly (each within the
// receive time-out) cannot hold a transfer without end.
class SockRateFloor {
public:
    SockRateFloor(int windowMs, std::uint64_t minBytes);
    // Counts bytes that arrived (or went out); false once a whole window
    // has passed with fewer than minBytes.
    bool Add(std::uint64_t bytes);

private:
    std::int64_t m_windowMs;
    std::uint64_t m_minBytes;
    std::int64_t m_windowStart;  // steady-clock milliseconds
    std::uint64_t m_inWindow = 0;
};

// Buffered reader over one connected socket. It owns its buffer (a ring),
// not its socket.
struct SockReader {
    int socket = -1;
    int capacity = 0;
    unsigned char* buffer = nullptr;
    int count = 0;          // bytes held and not yet handed out
    int readPosition = 0;   // next byte to hand out
    int writePosition = 0;  // where the next received byte goes
};

SockReader* SockReaderCreate(int s, int capacity);
// Frees the reader; returns its socket, closed first (hard) when closeFlag is set.
int SockReaderFree(SockReader* reader, int closeFlag);
// One receive into the free space: bytes received, 0 when there is no room, or -1.
int SockReaderFill(SockReader* reader, int timeoutMs);
// The next byte (0 to 255), or 256 when nothing more can be read.
int SockReaderGetChar(SockReader* reader, int timeoutMs);
// Collects a line up to a line feed (not stored; a carriage return before it
// is dropped) into buffer, closed with a zero byte. state becomes 0 when the
// line is complete, 1 when length - 1 bytes were stored and the line goes
// on, -1 (result -1) when no byte could be had.
int SockReaderReadLine(SockReader* reader, char* buffer, int length, int* state, int timeoutMs);
// Copies up to length bytes, receiving once when nothing is held; 0 at the
// end of the data or on error.
int SockReaderRead(SockReader* reader, void* buffer, int length, int timeoutMs);
// One whole line of at most maxLength bytes: the pieces of
// SockReaderReadLine joined, a carriage return before the line feed dropped.
// 0 read; -1 at the end of the data or on error; -2 when the line is longer.
int SockReaderReadString(SockReader* reader, std::string& line, std::size_t maxLength, int timeoutMs);
