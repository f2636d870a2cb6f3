// The clients across threads: Abort from another thread ends a hanging
// transfer promptly, and lifting the abort does not start it again; one
// client shared by two threads carries one transfer at a time, and several
// clients run side by side.

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FtpFileScript.h"
#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "SockTestUtil.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "net/Sock.h"

namespace fs = std::filesystem;

namespace {

// Calls abort after ms on a thread of its own.
class DelayedAbort {
public:
    template <class F>
    DelayedAbort(int ms, F abort)
        : m_thread([ms, abort] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              abort();
          })
    {
    }
    ~DelayedAbort() { m_thread.join(); }

private:
    std::thread m_thread;
};

std::vector<unsigned char> Served(const std::string& rel)
{
    return ReadFileBytes(fs::path(NetServers::Get().root) / rel);
}

}  // namespace

TEST(NetThreads, SocketWaitEndsAtACancel)
{
    TcpPair pair;
    SockCancel cancel;
    SockCancelScope scope(&cancel);
    char c;
    auto start = NowMs();
    {
        DelayedAbort abort(150, [&] { cancel.Trigger(); });
        EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, 20000), -1);
    }
    EXPECT_EQ(SockGetLastError(), ECANCELED);
    EXPECT_LT(NowMs() - start, 5000);
    // The token stays set: the next wait fails at once, a sleep too.
    EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, 20000), -1);
    EXPECT_EQ(SockSleep(20000), -1);
    cancel.Reset();
    EXPECT_EQ(SockSleep(10), 0);
    pair.PeerSend("k");
    EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, 2000), 1);
}

TEST(NetThreads, HttpAbortEndsAHangingTransfer)
{
    ScriptedPeer peer([](PeerConn& c) {
        c.ReadRequest();
        c.Send(HttpReply("206 Partial Content", "Content-Length: 100000\r\nContent-Range: bytes 0-99999/100000\r\n",
                         std::string(1000, 'x')));
        c.Stall(30000);
    });
    CHttpDownload client;  // default waits of 10 s and retries: 30 s without the abort
    std::vector<unsigned char> buf(100000);
    auto start = NowMs();
    {
        DelayedAbort abort(200, [&] { client.Abort(); });
        EXPECT_EQ(client.GetRange(peer.Url("/f"), buf.data(), 0, 100000), 3);
    }
    EXPECT_LT(NowMs() - start, 5000);
    EXPECT_EQ(peer.Connections(), 1);  // no retry after an abort
    // Later transfers fail at once until the abort is cleared.
    // (nginx would serve the file: only the abort makes it fail.)
    TempDir dir;
    EXPECT_EQ(client.Download(NetServers::Get().HttpUrl("/files/small.bin"), dir / "s"), 3);
    client.ClearAbort();
    ASSERT_EQ(client.Download(NetServers::Get().HttpUrl("/files/small.bin"), dir / "s"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "s"), Served("www/files/small.bin"));
}

TEST(NetThreads, HttpAbortDuringARetryDelay)
{
    ScriptedPeer peer([](PeerConn& c) {
        c.ReadRequest();
        c.Send(HttpReply("503 Busy", "Content-Length: 0\r\n", ""));
        c.ReadRequest();
    });
    CHttpDownload client;
    client.SetRetries(1, 20000);
    unsigned char buf[4];
    auto start = NowMs();
    {
        DelayedAbort abort(200, [&] { client.Abort(); });
        EXPECT_EQ(client.GetRange(peer.Url("/f"), buf, 0, 4), 3);
    }
    EXPECT_LT(NowMs() - start, 5000);
}

TEST(NetThreads, FtpAbortEndsAHangingTransfer)
{
    ScriptedPeer peer([](PeerConn& c) {
        c.Send("220 Ready.\r\n");
        std::string line;
        c.ReadLine(line);
        c.Send("331 Password.\r\n");
        c.ReadLine(line);
        c.Stall(30000);  // never answers the password
    });
    CFtpDownload client;
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.SetUser("u");
    client.SetPassword("p");
    unsigned char buf[16];
    auto start = NowMs();
    {
        DelayedAbort abort(200, [&] { client.Abort(); });
        EXPECT_EQ(client.DownloadRange("f.bin", buf, 0, 16, 0, 1), 0);
    }
    EXPECT_LT(NowMs() - start, 5000);
    EXPECT_EQ(client.IsLoggedOn(), 0);
    // Against the real server after the abort is cleared.
    client.ClearAbort();
    client.SetPort(NetServers::Get().ftpPort);
    client.SetUser(NetServers::Get().ftpUser);
    client.SetPassword(NetServers::Get().ftpPassword);
    ASSERT_EQ(client.DownloadRange("files/small.bin", buf, 16, 16, 0, 1), 1);
    auto file = Served("ftp/files/small.bin");
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 16), std::vector<unsigned char>(file.begin() + 16, file.begin() + 32));
}

namespace {

// Waits until the peer has read a request or command line that begins
// with start; false when none comes within a generous bound.
bool PeerHasRead(const ScriptedPeer& peer, const std::string& start)
{
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& r : peer.Requests())
            if (r.rfind(start, 0) == 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int CountRead(const ScriptedPeer& peer, const std::string& start)
{
    int n = 0;
    for (const std::string& r : peer.Requests())
        n += r.rfind(start, 0) == 0;
    return n;
}

const std::string kBlock(64, 'b');

// An HTTP server that leaves its first connection's request unanswered
// and answers every later one.
void HttpFirstRequestUnanswered(PeerConn& c)
{
    if (c.Index() == 0) {
        c.ReadRequest();
        c.Stall(30000);
        return;
    }
    for (;;) {
        const std::string request = c.ReadRequest();
        if (request.empty() || !c.Send(PartialReply(0, kBlock, kBlock.size())))
            return;
    }
}

}  // namespace

TEST(NetThreads, AnAbortLiftedAtOnceStillEndsTheTransferItStopped)
{
    // Abort ends a block read the server leaves unanswered, and the abort
    // is lifted right after it (as a slide's loader does once it has
    // stopped). The read ends as aborted: it neither asks again nor logs
    // on again, whichever comes first, its thread's look at the abort or
    // the lifting.
    struct Case {
        const char* name;
        ScriptedPeer::Script script;
        const char* stalled;  // the request the server leaves unanswered
    };
    const Case cases[] = {
        {"HTTP", HttpFirstRequestUnanswered, "GET "},
        {"FTP",
         FtpFile("213 64\r\n",
                 [](int fd) { ::send(fd, kBlock.data(), kBlock.size(), MSG_NOSIGNAL); },
                 [](const PeerConn& c) { return c.Index() == 0; }),
         "RETR "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        CHttpDownload http;
        CFtpDownload ftp;
        ftp.SetHost("127.0.0.1");
        ftp.SetPort(peer.Port());
        ftp.SetUser("u");
        ftp.SetPassword("p");
        const bool isHttp = std::string(c.name) == "HTTP";
        std::vector<unsigned char> buf(kBlock.size());
        bool read = true;
        std::string why;
        std::thread reader([&] {
            if (isHttp) {
                read = http.GetRange(peer.Url("/s.dt0"), buf.data(), 0, static_cast<std::uint32_t>(buf.size())) == 0;
                why = http.LastFailure();
            } else {
                read = ftp.DownloadRange("f.bin", buf.data(), 0, static_cast<std::uint32_t>(buf.size()), 1, 0) == 1;
            }
        });
        const bool asked = PeerHasRead(peer, c.stalled);
        if (isHttp) {
            http.Abort();
            http.ClearAbort();
        } else {
            ftp.Abort();
            ftp.ClearAbort();
        }
        reader.join();
        ASSERT_TRUE(asked);
        EXPECT_FALSE(read);
        if (isHttp) {
            EXPECT_EQ(why, "cancelled");
        }
        EXPECT_EQ(CountRead(peer, c.stalled), 1);
        EXPECT_EQ(peer.Connections(), 1);
        // The lifted abort lets the next read go, over a new connection.
        if (isHttp) {
            ASSERT_EQ(http.GetRange(peer.Url("/s.dt0"), buf.data(), 0, static_cast<std::uint32_t>(buf.size())), 0)
                << http.LastFailure();
        } else {
            ASSERT_EQ(ftp.DownloadRange("f.bin", buf.data(), 0, static_cast<std::uint32_t>(buf.size()), 1, 0), 1);
        }
        EXPECT_EQ(std::string(buf.begin(), buf.end()), kBlock);
    }
}

TEST(NetThreads, OneClientSharedByTwoThreads)
{
    auto http = Served("www/files/data.bin");
    auto ftp = Served("ftp/files/data.bin");
    CHttpDownload httpClient;
    CFtpDownload ftpClient;
    ftpClient.SetHost("127.0.0.1");
    ftpClient.SetPort(NetServers::Get().ftpPort);
    ftpClient.SetUser(NetServers::Get().ftpUser);
    ftpClient.SetPassword(NetServers::Get().ftpPassword);
    std::atomic<int> bad{0};
    auto work = [&](int seed) {
        std::vector<unsigned char> buf(5000);
        for (int i = 0; i < 20; ++i) {
            std::uint32_t offset = static_cast<std::uint32_t>((seed * 7919 + i * 10007) % 290000);
            if (httpClient.GetRange(NetServers::Get().HttpUrl("/files/data.bin"), buf.data(), offset, 5000) != 0 ||
                !std::equal(buf.begin(), buf.end(), http.begin() + offset))
                ++bad;
            if (i % 4 == 0 && (ftpClient.DownloadRange("files/data.bin", buf.data(), offset, 5000, 0, 1) != 1 ||
                               !std::equal(buf.begin(), buf.end(), ftp.begin() + offset)))
                ++bad;
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(httpClient.GetConnectCount(), 1u);
    EXPECT_EQ(ftpClient.GetLogonCount(), 1u);
}

TEST(NetThreads, SeveralClientsSideBySide)
{
    auto http = Served("www/files/data.bin");
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            CHttpDownload client;
            std::vector<unsigned char> buf(3000);
            for (int i = 0; i < 20; ++i) {
                std::uint32_t offset = static_cast<std::uint32_t>((t * 50021 + i * 3001) % 290000);
                // Host names go through the look-up thread.
                std::string url = "http://localhost:" + std::to_string(NetServers::Get().httpPort) + "/files/data.bin";
                if (client.GetRange(url, buf.data(), offset, 3000) != 0 ||
                    !std::equal(buf.begin(), buf.end(), http.begin() + offset))
                    ++bad;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}
