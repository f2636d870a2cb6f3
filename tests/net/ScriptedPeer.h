#pragma once
// A scripted TCP peer on 127.0.0.1 for the replies no real server sends
// (missing or bad lengths, truncated bodies, stalls, garbage, refusals):
// each accepted connection runs the test's script on a thread of its own,
// and every request header it reads is kept for byte-for-byte checks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class ScriptedPeer;

// One accepted connection as the script sees it.
class PeerConn {
public:
    PeerConn(ScriptedPeer& peer, int fd, int index) : m_peer(peer), m_fd(fd), m_index(index) {}
    int Index() const { return m_index; }  // 0 for the first connection
    int Fd() const { return m_fd; }
    // An HTTP request header up to and including the empty line; "" when
    // the client closed or the peer stops. It is recorded in the peer.
    std::string ReadRequest();
    // One line without its CR LF; false when the client closed or the peer stops.
    bool ReadLine(std::string& line);
    bool Send(std::string_view bytes);
    // Waits until the peer stops or ms pass; true when stopping.
    bool Stall(int ms);
    void Reset();  // close at once, the client sees a reset

private:
    bool Fill();
    ScriptedPeer& m_peer;
    int m_fd;
    int m_index;
    std::string m_pending;
};

class ScriptedPeer {
public:
    using Script = std::function<void(PeerConn&)>;
    explicit ScriptedPeer(Script script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int Port() const { return m_port; }
    std::string Url(std::string_view path) const;
    std::vector<std::string> Requests() const;
    int Connections() const { return m_connections.load(); }
    int StopFd() const { return m_stopFd; }
    void Record(std::string request);

private:
    void AcceptLoop();
    Script m_script;
    int m_listen = -1;
    int m_stopFd = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// A response with a body and the given extra header lines (each ending in CR LF).
std::string HttpReply(std::string_view status, std::string_view headers, std::string_view body);
// A 206 response: body as the bytes from first of a resource of total
// bytes, Content-Length and Content-Range naming them, and extra headers.
std::string PartialReply(std::uint64_t first, std::string_view body, std::uint64_t total,
                         std::string_view headers = {});
// The same from a server that does not know the resource's length: its
// Content-Range ends in "/*".
std::string PartialReplyOfUnknownTotal(std::uint64_t first, std::string_view body);
// The first and last byte of a request's "Range: bytes=first-last"; false
// when it asks for no range.
bool RequestedRange(std::string_view request, std::uint64_t& first, std::uint64_t& last);
// A script that answers every request on every connection with the same
// reply.
ScriptedPeer::Script Always(std::string reply);
// A script that answers each range request with the whole reply
// answer(first, last) gives; a request for no range, or a send that
// fails, ends the connection.
ScriptedPeer::Script ServeRanges(std::function<std::string(std::uint64_t first, std::uint64_t last)> answer);
// A script that serves the files below root as a plain web server does:
// GET of a path gives the file root + path whole (200) or the one range
// asked for (206; 416 wholly past its end), 404 when there is none, with no
// validator (no ETag, no Last-Modified). hold, when given, runs before each
// reply (and may wait).
ScriptedPeer::Script ServeFiles(std::string root, std::function<void()> hold = {});
