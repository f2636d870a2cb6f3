#pragma once
// A scripted FTP server for one file, "f.bin", in passive mode.

#include <functional>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "ScriptedPeer.h"
#include "SockTestUtil.h"

// SIZE answers sizeReply, LIST names the file, and RETR sends what send
// writes on the data connection (it returns when done or when the client
// stops taking bytes). A session for which unansweredRetr says so never
// answers its RETR: it stays silent until the peer stops.
inline ScriptedPeer::Script FtpFile(std::string sizeReply, std::function<void(int fd)> send,
                                    std::function<bool(const PeerConn&)> unansweredRetr = {})
{
    return [sizeReply, send, unansweredRetr](PeerConn& c) {
        c.Send("220 Ready.\r\n");
        int listener = -1;
        std::string line;
        while (c.ReadLine(line)) {
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "USER") {
                c.Send("230 In.\r\n");
            } else if (verb == "TYPE") {
                c.Send("200 Binary.\r\n");
            } else if (verb == "SIZE") {
                c.Send(sizeReply);
            } else if (verb == "REST") {
                c.Send("350 Restart.\r\n");
            } else if (verb == "PASV") {
                sockaddr_in sa{};
                listener = ListenOnLoopback(sa);
                const unsigned port = ntohs(sa.sin_port);
                c.Send("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                       std::to_string(port % 256) + ").\r\n");
            } else if (verb == "RETR" && unansweredRetr && unansweredRetr(c)) {
                c.Stall(120000);
                break;
            } else if (verb == "RETR" || verb == "LIST") {
                c.Send("150 Opening.\r\n");
                int data = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                close(listener);
                listener = -1;
                if (data >= 0) {
                    if (verb == "LIST")
                        ::send(data, "f.bin\r\n", 7, MSG_NOSIGNAL);
                    else
                        send(data);
                    close(data);
                }
                c.Send("226 Done.\r\n");
            } else if (verb == "QUIT") {
                c.Send("221 Bye.\r\n");
                break;
            } else {
                c.Send("502 No.\r\n");
            }
        }
        if (listener >= 0)
            close(listener);
    };
}
