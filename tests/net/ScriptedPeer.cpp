/*
 * Runs a loopback TCP server whose behaviour is a script function, run once for each accepted
 * connection. The constructor binds a kernel-chosen port and starts an accept thread, which starts
 * a thread per connection. Each thread runs the script with a PeerConn that buffers received bytes
 * and records each request or line in the peer's mutex-guarded list. An eventfd is the stop
 * signal: the destructor writes it, every wait wakes and fails, and the threads are joined. Reply
 * builders and ready-made scripts (fixed reply, range answers, files under a folder) sit on top.
 */
#include "ScriptedPeer.h"

#include <cerrno>
#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for fd to become ready or the stop event; true when fd is ready.
bool WaitFd(int fd, int stopFd, short events, int ms)
{
    // The stop event wins: when it is readable the result is false even if fd is ready too. A
    // timeout or poll error also gives false, and after EINTR the full ms starts again.
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        int r = poll(fds, 2, ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 && !fds[1].revents && fds[0].revents;
    }
}

}  // namespace

ScriptedPeer::ScriptedPeer(Script script) : m_script(std::move(script))
{
    // The counter is never read back, so once written it stays readable and ends every later wait
    // at once.
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 is left in sa, so bind picks a free port, which getsockname reads back for m_port.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || listen(m_listen, 16) < 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) < 0)
        throw std::runtime_error("scripted peer cannot listen");
    m_port = ntohs(sa.sin_port);
    // Started last, so the socket and m_port are ready before the loop uses them.
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::~ScriptedPeer()
{
    std::uint64_t one = 1;
    ssize_t w = write(m_stopFd, &one, sizeof one);
    (void)w;
    // The acceptor is joined first because it is the only thread that appends to m_threads; after
    // that the list no longer changes.
    m_acceptor.join();
    for (auto& t : m_threads)
        t.join();
    close(m_listen);
    close(m_stopFd);
}

void ScriptedPeer::AcceptLoop()
{
    for (;;) {
        if (!WaitFd(m_listen, m_stopFd, POLLIN, -1))
            return;
        // A failed accept is ignored and the loop waits again.
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Connections are numbered from 0 in accept order.
        int index = m_connections.fetch_add(1);
        m_threads.emplace_back([this, fd, index] {
            PeerConn conn(*this, fd, index);
            m_script(conn);
            // The script may already have closed the socket through Reset, which sets the fd to
            // -1.
            if (conn.Fd() >= 0)
                close(conn.Fd());
        });
    }
}

std::string ScriptedPeer::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> ScriptedPeer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

void ScriptedPeer::Record(std::string request)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back(std::move(request));
}

bool PeerConn::Fill()
{
    // Gives false after 30 s of silence, on the stop event, when the client closed, on an error,
    // or after Reset.
    if (m_fd < 0 || !WaitFd(m_fd, m_peer.StopFd(), POLLIN, 30000))
        return false;
    char buffer[4096];
    ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    m_pending.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string PeerConn::ReadRequest()
{
    std::size_t end;
    // A request ends at the blank line. An empty result means the connection ended first, and
    // scripts take it as their end. Any body bytes after the blank line stay buffered.
    while ((end = m_pending.find("\r\n\r\n")) == std::string::npos)
        if (!Fill())
            return {};
    std::string request = m_pending.substr(0, end + 4);
    m_pending.erase(0, end + 4);
    m_peer.Record(request);
    return request;
}

bool PeerConn::ReadLine(std::string& line)
{
    std::size_t end;
    // For line-based protocols; the CRLF is dropped from line but consumed.
    while ((end = m_pending.find("\r\n")) == std::string::npos)
        if (!Fill())
            return false;
    line = m_pending.substr(0, end);
    m_pending.erase(0, end + 2);
    m_peer.Record(line);
    return true;
}

bool PeerConn::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL gives an error instead of SIGPIPE when the client has gone; the loop
        // handles partial sends.
        ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool PeerConn::Stall(int ms)
{
    pollfd fd{m_peer.StopFd(), POLLIN, 0};
    // True only when the stop event cut the wait short, so a script can give up stalling.
    return poll(&fd, 1, ms) > 0;
}

void PeerConn::Reset()
{
    if (m_fd < 0)
        return;
    // A zero linger timeout makes close send a reset instead of an orderly close, so the client
    // sees an aborted connection.
    linger l{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(m_fd);
    m_fd = -1;
}

namespace {

// A 206 whose Content-Range ends in "/" and totalText.
std::string PartialReplyNaming(std::uint64_t first, std::string_view body, const std::string& totalText,
                               std::string_view headers)
{
    // Last byte is first + size - 1; first 100 with 50 bytes gives "bytes 100-149/total".
    const std::string range = "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Range: bytes " +
                              std::to_string(first) + "-" + std::to_string(first + body.size() - 1) + "/" +
                              totalText + "\r\n";
    return HttpReply("206 Partial Content", range + std::string(headers), body);
}

}  // namespace

std::string PartialReply(std::uint64_t first, std::string_view body, std::uint64_t total, std::string_view headers)
{
    return PartialReplyNaming(first, body, std::to_string(total), headers);
}

std::string PartialReplyOfUnknownTotal(std::uint64_t first, std::string_view body)
{
    // "*" tells the client the total size is unknown.
    return PartialReplyNaming(first, body, "*", {});
}

bool RequestedRange(std::string_view request, std::uint64_t& first, std::uint64_t& last)
{
    // The CRLF in front keeps the request line from matching, and 15 is the length of that search
    // text. Only the "first-last" form parses, so "100-" or "-500" give false.
    const std::size_t at = request.find("\r\nRange: bytes=");
    if (at == std::string_view::npos)
        return false;
    const std::string text(request.substr(at + 15, request.find("\r\n", at + 2) - at - 15));
    return std::sscanf(text.c_str(), "%" SCNu64 "-%" SCNu64, &first, &last) == 2;
}

ScriptedPeer::Script Always(std::string reply)
{
    return [reply = std::move(reply)](PeerConn& c) {
        // The same reply answers every request until the client closes or a send fails.
        while (!c.ReadRequest().empty())
            if (!c.Send(reply))
                return;
    };
}

ScriptedPeer::Script ServeRanges(std::function<std::string(std::uint64_t first, std::uint64_t last)> answer)
{
    return [answer = std::move(answer)](PeerConn& c) {
        for (std::string request; !(request = c.ReadRequest()).empty();) {
            std::uint64_t first = 0, last = 0;
            // A request without a parsable range ends the connection.
            if (!RequestedRange(request, first, last) || !c.Send(answer(first, last)))
                return;
        }
    };
}

ScriptedPeer::Script ServeFiles(std::string root, std::function<void()> hold)
{
    return [root = std::move(root), hold = std::move(hold)](PeerConn& c) {
        for (std::string request; !(request = c.ReadRequest()).empty();) {
            // The path is the second token of the request line, so "GET /s/S.TMAP HTTP/1.1" gives
            // "/s/S.TMAP", and it is appended to root as is.
            const std::size_t s1 = request.find(' '), s2 = request.find(' ', s1 + 1);
            const std::string path = request.substr(s1 + 1, s2 - s1 - 1);
            std::string body;
            // Any path containing ".." is answered 404.
            bool found = path.find("..") == std::string::npos;
            if (found) {
                std::ifstream in(root + path, std::ios::binary);
                found = static_cast<bool>(in);
                body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            // Runs after the file is read and before the reply, so a test can block or delay
            // answers.
            if (hold)
                hold();
            std::uint64_t first = 0, last = 0;
            std::string reply;
            if (!found)
                reply = HttpReply("404 Not Found", "Content-Length: 0\r\n", "");
            else if (!RequestedRange(request, first, last))
                reply = HttpReply("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
            else if (first >= body.size() || last < first)
                reply = HttpReply("416 Range Not Satisfiable",
                                  "Content-Length: 0\r\nContent-Range: bytes */" + std::to_string(body.size()) + "\r\n",
                                  "");
            else
                reply = PartialReply(first, std::string_view(body).substr(first, std::min<std::uint64_t>(last, body.size() - 1) - first + 1),
                                     body.size());
            if (!c.Send(reply))
                return;
        }
    };
}

std::string HttpReply(std::string_view status, std::string_view headers, std::string_view body)
{
    // Each header passed in must end in CRLF; the extra CRLF below is the blank line before the
    // body, and Content-Length comes from the caller.
    std::string r = "HTTP/1.1 ";
    r += status;
    r += "\r\n";
    r += headers;
    r += "\r\n";
    r += body;
    return r;
}
