/*
 * Blocking-style socket calls built on non-blocking POSIX sockets and poll. Each timed call first
 * tries the system call with MSG_DONTWAIT; on EAGAIN it waits in WaitReady until the descriptor is
 * ready, the deadline passes or the thread's cancel token fires. Thread-local state set by nesting
 * scope objects shapes every wait: a cancel token (SockCancelScope), a cap on deadlines
 * (SockDeadlineScope), and a hook run at intervals while waiting (SockIdleScope). Failures store
 * their code in a per-thread last error and mostly return -1. Host look-ups can run on a detached
 * thread so that they too can time out, and SockReader puts a ring buffer over a socket for byte
 * and line reads.
 */
#include "net/Sock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Per thread, so one thread's failure never overwrites the code another thread is about to read
// with SockGetLastError.
thread_local int t_lastError = 0;
// Set and restored by SockCancelScope; not owned here, so the token must outlive its scope.
thread_local const SockCancel* t_cancel = nullptr;

using Clock = std::chrono::steady_clock;

// The deadline of the innermost SockDeadlineScope of this thread.
thread_local Clock::time_point t_deadline = Clock::time_point::max();

// Lets callers record the error and return -1 in one step, as in "return Fail(errno)".
int Fail(int code)
{
    t_lastError = code;
    return -1;
}

}  // namespace

// running stops a hook that starts a transfer of its own from being run again by that transfer's
// waits; next is when the hook is due.
struct SockIdleScope::State {
    std::function<void()> hook;
    Clock::duration interval;
    Clock::time_point next;
    bool running = false;
};

namespace {

// The innermost SockIdleScope of this thread.
thread_local SockIdleScope::State* t_idle = nullptr;

// How many waits of this layer the thread is inside; the idle hook runs
// inside one (and may start a transfer of its own).
thread_local int t_waiting = 0;

// Counts the waits of this thread so that SockThreadWaiting is true throughout a wait, the idle
// hook's run included.
class WaitingScope {
public:
    WaitingScope() { ++t_waiting; }
    ~WaitingScope() { --t_waiting; }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;
};

// Runs the thread's idle hook when it is due.
void RunIdleHook()
{
    SockIdleScope::State* idle = t_idle;
    if (!idle || idle->running || Clock::now() < idle->next)
        return;
    // Set before the call so that nested waits inside the hook see it and neither run the hook nor
    // cut their polls into slices.
    idle->running = true;
    const WaitingScope waiting;
    idle->hook();
    idle->running = false;
    // Measured from the hook's end, so a hook slower than the interval does not become due again
    // at once.
    idle->next = Clock::now() + idle->interval;
}

// How long a wait may poll before the idle hook is due again (ms), or -1
// when no hook runs.
int IdleSlice()
{
    const SockIdleScope::State* idle = t_idle;
    // While the hook runs, nested waits poll for their full remaining time.
    if (!idle || idle->running)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(idle->next - Clock::now()).count();
    // Example: next is 250 ms away, giving 250; an overdue hook gives 0, so poll returns at once
    // and the next pass runs it.
    return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
}

bool Cancelled() { return t_cancel && t_cancel->IsSet(); }

// Milliseconds left until the deadline, at least 0.
int Remaining(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Example: 1.5 s left gives 1500; a passed deadline gives 0, which makes poll only check.
    return left > 0 ? static_cast<int>(std::min<long long>(left, 0x7fffffff)) : 0;
}

// timeoutMs from now, or the thread's scoped deadline when that is sooner.
Clock::time_point Deadline(int timeoutMs)
{
    // A negative timeout counts as 0. With no deadline scope t_deadline is the clock's maximum, so
    // timeoutMs decides; a 30000 ms time-out inside a scope ending in 5 s waits at most 5 s.
    return std::min(Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)), t_deadline);
}

std::int64_t NowMs()
{
    // Steady-clock time, so only differences between two values mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Waits until fd shows one of the events, the deadline passes or the
// thread's cancel token is set. 1 ready, -1 failed (last error set:
// ETIMEDOUT, ECANCELED or the poll error).
int WaitReady(int fd, short events, Clock::time_point deadline)
{
    const WaitingScope waiting;
    for (;;) {
        RunIdleHook();
        if (Cancelled())
            return Fail(ECANCELED);
        // The second slot waits for the cancel token's descriptor; poll looks only at the first n
        // slots.
        pollfd fds[2] = {{fd, events, 0}, {-1, POLLIN, 0}};
        nfds_t n = 1;
        // Watching the token's eventfd lets a Trigger from another thread wake this poll at once,
        // not just at the next pass.
        if (t_cancel && t_cancel->Fd() >= 0) {
            fds[1].fd = t_cancel->Fd();
            n = 2;
        }
        int wait = Remaining(deadline);
        const int slice = IdleSlice();
        if (slice >= 0)
            wait = std::min(wait, slice);
        int r = poll(fds, n, wait);
        if (r < 0) {
            // The deadline is fixed before the loop, so a signal does not lengthen the wait.
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        // A cancel wins even when the descriptor is ready in the same poll.
        if (n == 2 && fds[1].revents)
            return Fail(ECANCELED);
        // revents also reports POLLERR and POLLHUP, which are never requested, so a broken socket
        // counts as ready and the caller's next call reports its error.
        if (r > 0 && fds[0].revents)
            return 1;
        if (Remaining(deadline) == 0)
            return Fail(ETIMEDOUT);
    }
}

bool WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

int SetNonBlocking(int s)
{
    int flags = fcntl(s, F_GETFL, 0);
    // Calls F_SETFL only when the flag is not set yet.
    if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0))
        return Fail(errno);
    return 0;
}

// One receive into a scatter list within the time-out (see SockRecvTimeout).
int RecvVecTimeout(int s, iovec* vec, int parts, int timeoutMs)
{
    // Returns the bytes of one receive, which may be fewer than the buffers hold; an orderly close
    // by the peer fails with kSockPeerClosed rather than returning 0.
    RunIdleHook();
    if (Cancelled())
        return Fail(ECANCELED);
    // One deadline for the whole loop, so repeated spurious wake-ups cannot stretch the time-out.
    auto deadline = Deadline(timeoutMs);
    for (;;) {
        msghdr msg{};
        msg.msg_iov = vec;
        msg.msg_iovlen = static_cast<size_t>(parts);
        ssize_t n = recvmsg(s, &msg, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return Fail(kSockPeerClosed);
        if (errno == EINTR)
            continue;
        if (!WouldBlock(errno))
            return Fail(errno);
        if (WaitReady(s, POLLIN, deadline) < 0)
            return -1;
    }
}

}  // namespace

// Nothing needs setting up on this platform; always returns 0.
int SockStartup()
{
    static std::once_flag once;
    std::call_once(once, [] {});
    return 0;
}

int SockGetLastError() { return t_lastError; }

int SockSetLastError(int code)
{
    t_lastError = code;
    return code;
}

int SockSetReuseAddr(int s)
{
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        return Fail(errno);
    return 0;
}

int SockCreateNoReuse(int family, int type, int protocol)
{
    // Every socket is non-blocking from the start; the timed calls rely on it, and close-on-exec
    // keeps it out of started programs.
    int s = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (s < 0)
        return Fail(errno);
    return s;
}

int SockCreate(int family, int type, int protocol)
{
    int s = SockCreateNoReuse(family, type, protocol);
    if (s < 0)
        return -1;
    if (SockSetReuseAddr(s) < 0) {
        // Saved before closing, so the caller sees why SO_REUSEADDR failed.
        int e = t_lastError;
        SockClose(s, 1);
        return Fail(e);
    }
    return s;
}

void SockClose(int s, int hard)
{
    if (s < 0)
        return;
    if (hard) {
        // Linger on with zero time makes close reset the connection and drop unsent data instead
        // of ending it in order.
        linger l{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(s);
}

// Unlike the timed calls, returns the negative errno (for example -EAGAIN on a non-blocking
// socket) and 0 when the peer has closed.
int SockRecv(int s, void* buffer, int length)
{
    ssize_t n = recv(s, buffer, static_cast<size_t>(std::max(length, 0)), 0);
    if (n < 0) {
        t_lastError = errno;
        return -errno;
    }
    return static_cast<int>(n);
}

int SockSend(int s, const void* buffer, int length)
{
    // MSG_NOSIGNAL turns a write to a closed peer into -EPIPE instead of a SIGPIPE.
    ssize_t n = send(s, buffer, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL);
    if (n < 0) {
        t_lastError = errno;
        return -errno;
    }
    return static_cast<int>(n);
}

int SockRecvTimeout(int s, void* buffer, int length, int timeoutMs)
{
    iovec vec{buffer, static_cast<size_t>(std::max(length, 0))};
    return RecvVecTimeout(s, &vec, 1, timeoutMs);
}

// One send, which may take fewer bytes than length; waits for room only when none was free.
int SockSendTimeout(int s, const void* buffer, int length, int timeoutMs)
{
    RunIdleHook();
    if (Cancelled())
        return Fail(ECANCELED);
    auto deadline = Deadline(timeoutMs);
    for (;;) {
        ssize_t n = send(s, buffer, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (!WouldBlock(errno))
            return Fail(errno);
        if (WaitReady(s, POLLOUT, deadline) < 0)
            return -1;
    }
}

// Each piece gets a fresh timeoutMs, so the total time can exceed it unless a SockDeadlineScope
// caps it. Returns the bytes sent: 10000 asked, 6000 sent and then a time-out returns 6000 with
// ETIMEDOUT as the last error.
int SockSendAll(int s, const void* buffer, int length, int timeoutMs)
{
    const char* p = static_cast<const char*>(buffer);
    int sent = 0;
    while (sent < length) {
        int n = SockSendTimeout(s, p + sent, length - sent, timeoutMs);
        if (n <= 0)
            break;
        sent += n;
    }
    return sent;
}

int SockConnectTimeout(int s, const sockaddr* address, socklen_t addressLength, int timeoutMs)
{
    // Unlike receive and send, the idle hook is not run before a connect.
    if (Cancelled())
        return Fail(ECANCELED);
    if (SetNonBlocking(s) < 0)
        return -1;
    auto deadline = Deadline(timeoutMs);
    if (connect(s, address, addressLength) == 0)
        return 0;
    // An interrupted connect goes on in the background, so EINTR is waited out like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR)
        return Fail(errno);
    if (WaitReady(s, POLLOUT, deadline) < 0)
        return -1;
    int err = 0;
    socklen_t len = sizeof err;
    // Readiness for writing only ends the attempt; SO_ERROR tells its outcome, for example
    // ECONNREFUSED.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return Fail(errno);
    if (err != 0)
        return Fail(err);
    return 0;
}

// Only the full dotted-quad form: four parts of one to three digits, each at most 255 ("010" reads
// as 10). The result is in network byte order in a non-negative int64, which leaves -1 for
// failure.
std::int64_t ParseIPv4(const char* host)
{
    if (!host || !*host)
        return -1;
    unsigned char bytes[4];
    int part = 0;
    const char* p = host;
    for (;;) {
        // Each part must start with a digit, which rejects ".1", "1..2" and a trailing ".".
        if (*p < '0' || *p > '9')
            return -1;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            if (++digits > 3 || value > 255)
                return -1;
            ++p;
        }
        bytes[part++] = static_cast<unsigned char>(value);
        if (*p == '\0')
            break;
        // Example: "1.2.3.4.5" fails here, at the "." after the fourth part.
        if (*p != '.' || part == 4)
            return -1;
        ++p;
    }
    if (part != 4)
        return -1;
    std::uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}

bool ParseIPv6Literal(const char* host, in6_addr* address)
{
    if (!host || host[0] != '[')
        return false;
    const std::string text(host + 1);
    // Rejects "[" and "[]"; the text between the brackets goes to inet_pton. address may be null
    // just to test the form.
    if (text.size() < 2 || text.back() != ']')
        return false;
    in6_addr parsed{};
    if (inet_pton(AF_INET6, text.substr(0, text.size() - 1).c_str(), &parsed) != 1)
        return false;
    if (address)
        *address = parsed;
    return true;
}

// Names, IPv4 addresses and malformed bracket forms all give AF_INET.
int SockHostFamily(const char* host) { return ParseIPv6Literal(host, nullptr) ? AF_INET6 : AF_INET; }

// IPv4 only: the first AF_INET result, in network byte order, or -1. It blocks for as long as
// getaddrinfo takes, with no time-out or cancel.
std::int64_t ResolveHostThread(const char* host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int r = getaddrinfo(host, nullptr, &hints, &list);
    if (r != 0 || !list) {
        if (list)
            freeaddrinfo(list);
        return -1;
    }
    std::int64_t result = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            result = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

namespace {

// What a look-up thread and its caller share; whoever ends last frees it.
struct Lookup {
    std::string host;
    std::atomic<std::int64_t> result{-1};
    int doneFd = -1;  // eventfd, readable once the look-up has ended
    ~Lookup()
    {
        if (doneFd >= 0)
            close(doneFd);
    }
};

}  // namespace

// A literal IPv4 address is returned without a look-up. With threadFlag the look-up runs on a
// detached thread and the caller waits on its eventfd, so the time-out, cancel and idle hook
// apply; if the eventfd or thread cannot be made, it falls back to a look-up in this thread.
std::int64_t ResolveHost(const char* host, int threadFlag, int timeoutMs)
{
    if (!host || !*host)
        return Fail(EINVAL);
    std::int64_t direct = ParseIPv4(host);
    if (direct != -1)
        return direct;
    if (Cancelled())
        return Fail(ECANCELED);
    if (threadFlag) {
        auto lookup = std::make_shared<Lookup>();
        lookup->host = host;
        lookup->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (lookup->doneFd >= 0) {
            bool started = true;
            try {
                // The lambda holds its own shared_ptr, so host and doneFd stay valid after a
                // caller that timed out has returned; the thread's result is then dropped.
                std::thread([lookup] {
                    lookup->result.store(ResolveHostThread(lookup->host.c_str()));
                    std::uint64_t one = 1;
                    ssize_t w = write(lookup->doneFd, &one, sizeof one);
                    (void)w;
                }).detach();
            } catch (...) {
                started = false;
            }
            if (started) {
                if (WaitReady(lookup->doneFd, POLLIN, Deadline(timeoutMs)) < 0)
                    return -1;
                std::int64_t result = lookup->result.load();
                // A failed look-up always reports EHOSTUNREACH, whatever getaddrinfo said.
                if (result == -1)
                    return Fail(EHOSTUNREACH);
                return result;
            }
        }
    }
    std::int64_t result = ResolveHostThread(host);
    if (result == -1)
        return Fail(EHOSTUNREACH);
    return result;
}

int SockConnectHost(int s, const char* host, int port, int timeoutMs, int threadFlag)
{
    if (port <= 0 || port > 65535)
        return Fail(EINVAL);
    // An IPv6 literal is connected without a look-up; the socket must be of family AF_INET6, as
    // SockHostFamily tells.
    if (in6_addr v6{}; ParseIPv6Literal(host, &v6)) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(static_cast<std::uint16_t>(port));
        sa.sin6_addr = v6;
        return SockConnectTimeout(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa, timeoutMs);
    }
    // The look-up and the connect each get timeoutMs, so together they can take twice as long
    // unless a SockDeadlineScope bounds both.
    std::int64_t address = ResolveHost(host, threadFlag, timeoutMs);
    if (address == -1)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = static_cast<std::uint32_t>(address);
    return SockConnectTimeout(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa, timeoutMs);
}

// IPv4 addresses only.
int SockListen(int s, const sockaddr_in& address, int backlog)
{
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        return Fail(errno);
    if (listen(s, backlog) < 0)
        return Fail(errno);
    return 0;
}

int SockAcceptTimeout(int listenSocket, sockaddr_in* peer, int timeoutMs)
{
    if (Cancelled())
        return Fail(ECANCELED);
    auto deadline = Deadline(timeoutMs);
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // The accepted socket is also non-blocking and close-on-exec, like those from SockCreate.
        int s = accept4(listenSocket, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s >= 0) {
            if (peer)
                *peer = sa;
            return s;
        }
        // ECONNABORTED means a peer gave up before being accepted, so the next one is waited for.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (!WouldBlock(errno))
            return Fail(errno);
        if (WaitReady(listenSocket, POLLIN, deadline) < 0)
            return -1;
    }
}

int SockGetLocalAddress(int s, sockaddr_in* address)
{
    socklen_t len = sizeof *address;
    if (getsockname(s, reinterpret_cast<sockaddr*>(address), &len) < 0)
        return Fail(errno);
    // A socket of another family fails with EAFNOSUPPORT even though getsockname succeeded.
    if (address->sin_family != AF_INET)
        return Fail(EAFNOSUPPORT);
    return 0;
}

int SockGetPeerAddress(int s, sockaddr_in* address)
{
    socklen_t len = sizeof *address;
    if (getpeername(s, reinterpret_cast<sockaddr*>(address), &len) < 0)
        return Fail(errno);
    if (address->sin_family != AF_INET)
        return Fail(EAFNOSUPPORT);
    return 0;
}

// 1 only when an idle connection shows nothing: data, an orderly close, POLLHUP or POLLERR all
// give 0.
int SockIsIdleAlive(int s)
{
    if (s < 0)
        return 0;
    pollfd fd{s, POLLIN, 0};
    int r;
    do {
        r = poll(&fd, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return 0;
    return r == 0 ? 1 : 0;
}

int SockSleep(int timeoutMs)
{
    if (Cancelled())
        return Fail(ECANCELED);
    auto deadline = Deadline(timeoutMs);
    // With a token descriptor the sleep is a wait on it, so a cancel from another thread ends it
    // at once.
    if (t_cancel && t_cancel->Fd() >= 0) {
        // Only a cancel makes the token's descriptor readable.
        int r = WaitReady(t_cancel->Fd(), POLLIN, deadline);
        if (r > 0)
            return Fail(ECANCELED);
        // The normal end is a failure with ETIMEDOUT, which counts as slept (0); only ECANCELED
        // gives -1.
        return SockGetLastError() == ECANCELED ? -1 : 0;
    }
    // Without a token descriptor the sleep runs to its deadline: no cancel can cut it short and
    // the idle hook does not run.
    const WaitingScope waiting;
    std::this_thread::sleep_until(deadline);
    return 0;
}

bool SockThreadWaiting() { return t_waiting > 0; }

// When eventfd fails m_fd stays -1; then only the flag is left, and waits notice a cancel only
// between polls.
SockCancel::SockCancel() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SockCancel::~SockCancel()
{
    if (m_fd >= 0)
        close(m_fd);
}

void SockCancel::Trigger()
{
    // The flag is set before the write, so a waiter woken by the descriptor also finds Cancelled()
    // true.
    m_set.store(true, std::memory_order_release);
    if (m_fd >= 0) {
        std::uint64_t one = 1;
        ssize_t w = write(m_fd, &one, sizeof one);
        (void)w;
    }
}

void SockCancel::Reset()
{
    m_set.store(false, std::memory_order_release);
    if (m_fd >= 0) {
        std::uint64_t value = 0;
        // One read of the non-blocking eventfd returns its counter and clears it, however many
        // Triggers came; with nothing to read it returns at once.
        ssize_t r = read(m_fd, &value, sizeof value);
        (void)r;
    }
}

// Scopes nest: each keeps the previous token and puts it back, so they must end in reverse order
// on the thread that made them.
SockCancelScope::SockCancelScope(const SockCancel* cancel) : m_previous(t_cancel) { t_cancel = cancel; }

SockCancelScope::~SockCancelScope() { t_cancel = m_previous; }

SockIdleScope::SockIdleScope(std::function<void()> hook, int intervalMs)
    : m_previous(t_idle), m_state(std::make_unique<State>())
{
    m_state->hook = std::move(hook);
    // At least 1 ms; the first run is one interval after the scope starts, not at once.
    m_state->interval = std::chrono::milliseconds(std::max(intervalMs, 1));
    m_state->next = Clock::now() + m_state->interval;
    t_idle = m_state.get();
}

SockIdleScope::~SockIdleScope() { t_idle = m_previous; }

// The previous deadline is kept as a raw tick count. The new one is never later than the enclosing
// one: with 10 s left outside, an inner 60000 ms scope still ends in 10 s.
SockDeadlineScope::SockDeadlineScope(int timeoutMs) : m_previous(t_deadline.time_since_epoch().count())
{
    t_deadline = Deadline(timeoutMs);
}

SockDeadlineScope::~SockDeadlineScope() { t_deadline = Clock::time_point(Clock::duration(m_previous)); }

SockRateFloor::SockRateFloor(int windowMs, std::uint64_t minBytes)
    : m_windowMs(std::max(windowMs, 1)), m_minBytes(minBytes), m_windowStart(NowMs())
{
}

// The window is only checked on Add and runs from its last reset, so a late call counts every byte
// since then. Example: window 10000 ms, floor 1024 bytes; 500 bytes in total after 10.2 s gives
// false.
bool SockRateFloor::Add(std::uint64_t bytes)
{
    m_inWindow += bytes;
    const std::int64_t now = NowMs();
    if (now - m_windowStart < m_windowMs)
        return true;
    if (m_inWindow < m_minBytes)
        return false;
    m_windowStart = now;
    m_inWindow = 0;
    return true;
}

SockReader* SockReaderCreate(int s, int capacity)
{
    // The reader does not own the socket until SockReaderFree is called with closeFlag.
    if (s < 0 || capacity <= 0) {
        Fail(EINVAL);
        return nullptr;
    }
    auto* reader = new (std::nothrow) SockReader;
    if (!reader) {
        Fail(ENOMEM);
        return nullptr;
    }
    reader->buffer = new (std::nothrow) unsigned char[static_cast<size_t>(capacity)]();
    if (!reader->buffer) {
        delete reader;
        Fail(ENOMEM);
        return nullptr;
    }
    reader->socket = s;
    reader->capacity = capacity;
    return reader;
}

// Returns the socket when it is kept open, -1 when closeFlag closed it hard.
int SockReaderFree(SockReader* reader, int closeFlag)
{
    if (!reader)
        return -1;
    int s = reader->socket;
    delete[] reader->buffer;
    delete reader;
    if (closeFlag) {
        SockClose(s, 1);
        return -1;
    }
    return s;
}

int SockReaderFill(SockReader* reader, int timeoutMs)
{
    if (!reader)
        return Fail(EINVAL);
    // When the buffer is empty, both positions go back to 0, so the whole free space is one run
    // and takes a single iovec.
    if (reader->count == 0)
        reader->readPosition = reader->writePosition = 0;
    int space = reader->capacity - reader->count;
    if (space <= 0)
        return 0;
    // The free space runs from the write position, wrapping to the start.
    iovec vec[2];
    // Example: capacity 8, count 3, write position 6 gives space 5 and first 2: bytes 6 and 7,
    // then 0 to 2.
    int first = std::min(space, reader->capacity - reader->writePosition);
    vec[0] = {reader->buffer + reader->writePosition, static_cast<size_t>(first)};
    vec[1] = {reader->buffer, static_cast<size_t>(space - first)};
    int n = RecvVecTimeout(reader->socket, vec, space > first ? 2 : 1, timeoutMs);
    // 0 here only when the buffer is already full; -1 on failure or peer close.
    if (n <= 0)
        return n;
    reader->writePosition = (reader->writePosition + n) % reader->capacity;
    reader->count += n;
    return n;
}

int SockReaderGetChar(SockReader* reader, int timeoutMs)
{
    if (!reader)
        return 256;
    // 256 marks failure or close, since a byte is 0 to 255; the buffer is refilled only when
    // empty.
    if (reader->count == 0 && SockReaderFill(reader, timeoutMs) <= 0)
        return 256;
    int c = reader->buffer[reader->readPosition];
    reader->readPosition = (reader->readPosition + 1) % reader->capacity;
    --reader->count;
    return c;
}

int SockReaderReadLine(SockReader* reader, char* buffer, int length, int* state, int timeoutMs)
{
    int dummy = 0;
    if (!state)
        state = &dummy;
    *state = 1;
    // *state is 1 for a line cut at the buffer's size, 0 for a complete line and -1 for failure or
    // close, with what was read kept in buffer.
    if (!buffer || length <= 1) {
        if (buffer && length == 1)
            buffer[0] = '\0';
        return 0;
    }
    int stored = 0;
    while (stored < length - 1) {
        int c = SockReaderGetChar(reader, timeoutMs);
        if (c == 256) {
            buffer[stored] = '\0';
            *state = -1;
            return -1;
        }
        if (c == '\n') {
            // A "\r" is dropped only when it is in this piece, right before the "\n".
            if (stored > 0 && buffer[stored - 1] == '\r')
                --stored;
            buffer[stored] = '\0';
            *state = 0;
            return 0;
        }
        buffer[stored++] = static_cast<char>(c);
    }
    // Full buffer: *state stays 1 and the rest of the line stays in the reader for the next call.
    buffer[stored] = '\0';
    return 0;
}

int SockReaderRead(SockReader* reader, void* buffer, int length, int timeoutMs)
{
    // Returns up to length bytes already buffered, filling only when empty; 0 on failure or close,
    // with the error left in the last error.
    if (!reader || !buffer || length <= 0)
        return 0;
    if (reader->count == 0 && SockReaderFill(reader, timeoutMs) <= 0)
        return 0;
    int n = std::min(length, reader->count);
    int first = std::min(n, reader->capacity - reader->readPosition);
    auto* out = static_cast<unsigned char*>(buffer);
    std::memcpy(out, reader->buffer + reader->readPosition, static_cast<size_t>(first));
    if (n > first)
        std::memcpy(out + first, reader->buffer, static_cast<size_t>(n - first));
    reader->readPosition = (reader->readPosition + n) % reader->capacity;
    reader->count -= n;
    return n;
}

// Joins pieces of up to 1023 bytes. -1 on failure or close; -2 once the line exceeds maxLength,
// its rest left unread.
int SockReaderReadString(SockReader* reader, std::string& line, std::size_t maxLength, int timeoutMs)
{
    line.clear();
    char piece[1024];
    for (;;) {
        int state = 0;
        if (SockReaderReadLine(reader, piece, sizeof piece, &state, timeoutMs) < 0)
            return -1;
        line += piece;
        if (line.size() > maxLength)
            return -2;
        if (state == 0)
            break;
    }
    // A carriage return that ended the last piece but one is still there.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return 0;
}
