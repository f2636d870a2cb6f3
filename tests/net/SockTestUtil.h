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

struct TcpPair {
    int client = -1;
    int peer = -1;

    TcpPair()
    {
        int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(ls, 1);
        getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &len);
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
