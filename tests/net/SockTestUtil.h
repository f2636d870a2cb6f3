#pragma once
// A connected loopback TCP pair: the client end made by the socket layer,
// the peer end driven by the test.

#include <string_view>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/Sock.h"

// A socket listening on 127.0.0.1 at a port the system chooses; address
// receives where.
inline int ListenOnLoopback(sockaddr_in& address, int backlog = 1)
{
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    bind(ls, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(ls, backlog);
    getsockname(ls, reinterpret_cast<sockaddr*>(&address), &len);
    return ls;
}

struct TcpPair {
    int client = -1;
    int peer = -1;

    TcpPair()
    {
        sockaddr_in sa{};
        int ls = ListenOnLoopback(sa);
        client = SockCreate(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(SockConnectTimeout(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa, 2000), 0);
        peer = accept(ls, nullptr, nullptr);
        close(ls);
    }
    ~TcpPair()
    {
        SockClose(client, 1);
        PeerClose();
    }
    void PeerSend(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void PeerClose()
    {
        if (peer >= 0)
            close(peer);
        peer = -1;
    }
};
