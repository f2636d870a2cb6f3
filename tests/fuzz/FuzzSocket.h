#pragma once
// Bytes as a peer would send them: written into one end of a connected
// socket pair, which is then closed, so a reader on the other end gets them
// and then the end of the data, and never waits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

class FuzzPeerBytes {
public:
    // Inputs beyond this are cut: the socket pair holds them all at once.
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    FuzzPeerBytes(const uint8_t* data, std::size_t size)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            std::abort();
        int buffer = static_cast<int>(2 * kMaxBytes);
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        size = size < kMaxBytes ? size : kMaxBytes;
        while (size > 0) {
            ssize_t n = send(fds[1], data, size, MSG_NOSIGNAL);
            if (n <= 0)
                std::abort();
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        close(fds[1]);
        m_fd = fds[0];
    }
    ~FuzzPeerBytes() { close(m_fd); }
    FuzzPeerBytes(const FuzzPeerBytes&) = delete;
    FuzzPeerBytes& operator=(const FuzzPeerBytes&) = delete;

    // The reading end (the client's socket).
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

inline void FuzzCheck(bool condition)
{
    if (!condition)
        std::abort();
}
