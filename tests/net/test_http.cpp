// The HTTP client against nginx on 127.0.0.1 and, for replies no real
// server sends, against a scripted peer.

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "net/HttpDownload.h"

namespace fs = std::filesystem;

namespace {

const NetServers& Servers()
{
    return NetServers::Get();
}

std::vector<unsigned char> Served(const std::string& rel)
{
    return ReadFileBytes(fs::path(Servers().root) / "www" / rel);
}

std::vector<unsigned char> Slice(const std::vector<unsigned char>& v, std::size_t offset, std::size_t n)
{
    return std::vector<unsigned char>(v.begin() + static_cast<long>(offset),
                                      v.begin() + static_cast<long>(std::min(v.size(), offset + n)));
}

// A buffer with a guard zone after the block, to see that nothing is
// written past the size asked for.
struct GuardedBuffer {
    static constexpr std::size_t kGuard = 4096;
    static constexpr unsigned char kFill = 0xA5;
    std::vector<unsigned char> bytes;
    explicit GuardedBuffer(std::size_t size) : bytes(size + kGuard, kFill) {}
    unsigned char* data() { return bytes.data(); }
    bool GuardIntact(std::size_t size) const
    {
        for (std::size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kFill)
                return false;
        return true;
    }
};

// A client whose waits are short, so failing cases end quickly.
struct QuickClient : CHttpDownload {
    QuickClient() { SetTimeouts(2000, 400, 2000); }
};

// The request lines up to and including User-Agent, for a server on 127.0.0.1.
std::string RequestHead(const std::string& path, int port)
{
    return "GET " + path + " HTTP/1.1\r\n"
           "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"
           "Accept: */*\r\n"
           "Accept-Encoding: identity\r\n"
           "Pragma: no-cache\r\n"
           "Cache-Control: no-cache\r\n"
           "User-Agent: HttpDownload/2.0\r\n";
}

std::string Body(std::size_t n, char seed = 'a')
{
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>(seed + i % 23);
    return b;
}

}  // namespace

// ---- the request as sent -------------------------------------------------

TEST(HttpRequest, RangeRequestBytesInOrder)
{
    std::string body = Body(100);
    // Every range is answered with body, as the range asked for.
    ScriptedPeer peer(
        ServeRanges([&body](std::uint64_t first, std::uint64_t) { return PartialReply(first, body, 100000); }));
    CHttpDownload client;
    std::vector<unsigned char> buf(100);
    ASSERT_EQ(client.GetRange(peer.Url("/slides/A1.DT0?k=v"), buf.data(), 5000, 100, 1), 0);
    ASSERT_EQ(client.GetRange(peer.Url("/slides/A1.DT0?k=v"), buf.data(), 0, 100, 1), 0);
    std::string common = RequestHead("/slides/A1.DT0?k=v", peer.Port()) + "Connection: Keep-Alive\r\n";
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], common + "Range: bytes=5000-5099\r\n\r\n");
    EXPECT_EQ(requests[1], common + "Range: bytes=0-99\r\n\r\n");
    EXPECT_EQ(std::string(buf.begin(), buf.end()), body);
    EXPECT_EQ(peer.Connections(), 1);  // kept alive
}

TEST(HttpRequest, DownloadRequestAndUrlWithoutScheme)
{
    std::string body = Body(5000);
    ScriptedPeer peer(Always(HttpReply("200 OK", "Content-Length: 5000\r\n", body)));
    TempDir dir;
    CHttpDownload client;
    // No scheme: read as if "http://" stood in front.
    std::string url = "  127.0.0.1:" + std::to_string(peer.Port()) + "/Dir/Slide.TMAP  ";
    ASSERT_EQ(client.Download(url, dir / "Slide.TMAP"), 0);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], RequestHead("/Dir/Slide.TMAP", peer.Port()) + "Connection: Keep-Alive\r\n\r\n");
    auto got = ReadFileBytes(dir / "Slide.TMAP");
    EXPECT_EQ(std::string(got.begin(), got.end()), body);
}

TEST(HttpRequest, BlanksAndBytesBeyondAsciiAreSentEscaped)
{
    std::string body = Body(100);
    ScriptedPeer peer(
        ServeRanges([&body](std::uint64_t first, std::uint64_t) { return PartialReply(first, body, 100000); }));
    TempDir dir;
    CHttpDownload client;
    std::vector<unsigned char> buf(100);
    // As typed: blanks, a UTF-8 name, an escape already written, a query.
    const std::string path = "/my slides/Gr\xc3\xbcn 1.DT0";
    ASSERT_EQ(client.GetRange(peer.Url(path), buf.data(), 0, 100), 0);
    ASSERT_EQ(client.GetRange(peer.Url("/a%20b/{x}|\"y\".DT0?k=a b"), buf.data(), 0, 100), 0);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /my%20slides/Gr%C3%BCn%201.DT0 HTTP/1.1");
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /a%20b/%7Bx%7D%7C%22y%22.DT0?k=a%20b HTTP/1.1");
    EXPECT_EQ(std::string(buf.begin(), buf.end()), body);

    // A download the same way, and a Referer after a redirect to a name
    // with a blank.
    ScriptedPeer redirecting([](PeerConn& c) {
        for (std::string req; !(req = c.ReadRequest()).empty();) {
            if (req.rfind("GET /old ", 0) == 0)
                c.Send(HttpReply("302 Found", "Location: /new place/S 1.TMAP\r\nContent-Length: 0\r\n", ""));
            else
                c.Send(HttpReply("200 OK", "Content-Length: 5\r\n", "HELLO"));
        }
    });
    ASSERT_EQ(client.Download(redirecting.Url("/old"), dir / "S.TMAP"), 0);
    requests = redirecting.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /new%20place/S%201.TMAP HTTP/1.1");
    EXPECT_EQ(ReadFileBytes(dir / "S.TMAP").size(), 5u);
}

TEST(HttpRequest, AUrlWithALoginIsRefusedWithItsReasonBeforeAnyConnection)
{
    ScriptedPeer peer(Always(HttpReply("200 OK", "Content-Length: 5\r\n", "HELLO")));
    const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(peer.Port()) + "/S.TMAP";
    const std::string why = CHttpDownload::UrlProblem(url);
    EXPECT_NE(why.find("cannot carry a user name or password"), std::string::npos) << why;
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    EXPECT_EQ(CHttpDownload::UrlProblem(peer.Url("/my slides/S 1.TMAP")), "");
    TempDir dir;
    CHttpDownload client;
    unsigned char buf[8];
    EXPECT_EQ(client.Download(url, dir / "S.TMAP"), 3);
    EXPECT_EQ(client.GetRange(url, buf, 0, 8), 3);
    EXPECT_EQ(client.OpenConnection(url), 3);
    EXPECT_EQ(client.GetConnectCount(), 0u);
    EXPECT_TRUE(peer.Requests().empty());
}

TEST(HttpRequest, HostLineOnPort80CarriesTheHostAlone)
{
    std::string r = CHttpDownload::BuildRequest("example.org", 80, "/a", "HttpDownload/2.0", "", 0, 0);
    EXPECT_EQ(r, "GET /a HTTP/1.1\r\nHost: example.org\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
                 "Pragma: no-cache\r\n"
                 "Cache-Control: no-cache\r\nUser-Agent: HttpDownload/2.0\r\nConnection: Keep-Alive\r\n\r\n");
    r = CHttpDownload::BuildRequest("example.org", 8080, "/a", "HttpDownload/2.0", "http://x/y", 4294967295u, 10);
    EXPECT_NE(r.find("Host: example.org:8080\r\n"), std::string::npos);
    EXPECT_NE(r.find("User-Agent: HttpDownload/2.0\r\nReferer: http://x/y\r\nConnection: Keep-Alive\r\n"),
              std::string::npos);
    // Offsets beyond 2 GB are written whole.
    EXPECT_NE(r.find("Range: bytes=4294967295-4294967304\r\n\r\n"), std::string::npos);
}

TEST(HttpRequest, RedirectToAPathKeepsHostPortAndSendsReferer)
{
    ScriptedPeer peer([](PeerConn& c) {
        std::string req = c.ReadRequest();
        if (req.rfind("GET /old/", 0) == 0) {
            c.Send(HttpReply("302 Found", "Location: /New/Place.DT0\r\nContent-Length: 0\r\n", ""));
            c.ReadRequest();  // until the client leaves
            return;
        }
        c.Send(PartialReply(10, "WXYZ", 100));
        c.ReadRequest();
    });
    CHttpDownload client;
    unsigned char buf[4];
    std::string first = peer.Url("/old/Here.DT0");
    ASSERT_EQ(client.GetRange(first, buf, 10, 4), 0);
    EXPECT_EQ(std::string(buf, buf + 4), "WXYZ");
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], RequestHead("/New/Place.DT0", peer.Port()) +
                           "Referer: " + first + "\r\n"
                           "Connection: Keep-Alive\r\n"
                           "Range: bytes=10-13\r\n"
                           "\r\n");
    EXPECT_EQ(client.GetReferer(), first);
    EXPECT_EQ(peer.Connections(), 2);  // a redirect opens a new connection
}

// ---- URL and header pieces -------------------------------------------------

TEST(HttpUrl, ParseTable)
{
    struct Case {
        const char* url;
        int ok;
        const char* host;
        const char* path;
        int port;
    };
    const Case cases[] = {
        {"http://example.org/a/b.TMAP", 1, "example.org", "/a/b.TMAP", 80},
        {"HTTP://Example.org:8080/A?q=1&r=/x", 1, "Example.org", "/A?q=1&r=/x", 8080},
        {"  http://h/  ", 1, "h", "/", 80},
        {"http://h", 0, "", "", 0},            // no path
        {"http://h:0/a", 0, "", "", 0},        // no usable port
        {"http://h:65536/a", 0, "", "", 0},
        {"http://h:8o/a", 0, "", "", 0},
        {"http://:80/a", 0, "", "", 0},
        {"ftp://h/a", 0, "", "", 0},
        {"h/a", 0, "", "", 0},                 // no scheme: the callers add one
        {"http://h/a b", 1, "h", "/a b", 80},  // sent escaped
        {"http://h/a\r\nX-Injected: 1", 0, "", "", 0},
        {"http://h/a\tb", 0, "", "", 0},
        {"http://h/a\x7f", 0, "", "", 0},
        {"http://h o/a", 0, "", "", 0},        // a blank in the server's name
        // No login is sent, so a URL with one is no URL this client reads.
        {"http://user:secret@h:8080/a", 0, "", "", 0},
        {"http://user@h/a", 0, "", "", 0},
        {"http://@h/a", 0, "", "", 0},
        {"http://h/a@b", 1, "h", "/a@b", 80},  // an "@" in the path is no login
        // A fragment is never sent; a query is part of what is asked for.
        {"http://h/a/S.TMAP?q=1#part", 1, "h", "/a/S.TMAP?q=1", 80},
        {"http://h/a#b/c", 1, "h", "/a", 80},
        // An IPv6 address in brackets, kept with them for the Host line.
        {"http://[::1]:8080/a", 1, "[::1]", "/a", 8080},
        {"http://[2001:db8::1]/a", 1, "[2001:db8::1]", "/a", 80},
        {"http://[::ffff:127.0.0.1]:81/a", 1, "[::ffff:127.0.0.1]", "/a", 81},
        {"http://[::1/a", 0, "", "", 0},
        {"http://[::1]x/a", 0, "", "", 0},
        {"http://[::1]:/a", 0, "", "", 0},
        {"http://[h]/a", 0, "", "", 0},
        {"http://[]/a", 0, "", "", 0},
        {"http://::1/a", 0, "", "", 0},  // without brackets: no port
    };
    for (const auto& c : cases) {
        std::string host = "unchanged", path;
        std::uint16_t port = 0;
        EXPECT_EQ(CHttpDownload::ParseUrl(c.url, host, path, port), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(path, c.path) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        } else {
            EXPECT_EQ(host, "unchanged") << c.url;
        }
    }
}

TEST(HttpUrl, UnusableUrlsFailAtOnce)
{
    TempDir dir;
    CHttpDownload client;
    unsigned char buf[8];
    for (const char* url : {"", "http://h", "ftp://127.0.0.1/x", "https://127.0.0.1/x", "http://127.0.0.1/a\nb"}) {
        EXPECT_EQ(client.Download(url, dir / "x"), 3) << url;
        EXPECT_EQ(client.GetRange(url, buf, 0, 8), 3) << url;
    }
    EXPECT_EQ(client.GetConnectCount(), 0u);
    EXPECT_EQ(client.Download(Servers().HttpUrl("/files/small.bin"), "   "), 3);  // no local path
    EXPECT_EQ(client.GetRange(Servers().HttpUrl("/files/small.bin"), nullptr, 0, 8), 3);
    EXPECT_EQ(client.GetRange(Servers().HttpUrl("/files/small.bin"), buf, 0, 0), 3);
}

TEST(HttpUrl, LocationTable)
{
    struct Case {
        const char* current;
        const char* location;
        const char* expected;  // "" when refused
    };
    const Case cases[] = {
        {"http://h:81/a/b/c.DT0", "/x/Y.DT0", "http://h:81/x/Y.DT0"},
        {"http://h/one/two/page", "../File.TMAP", "http://h/one/File.TMAP"},
        {"http://h/one/two/page", "Sibling", "http://h/one/two/Sibling"},
        {"http://h/one/two/page", "./Sibling", "http://h/one/two/Sibling"},
        {"http://h/one/two/page?x=a/b", "../f", "http://h/one/f"},
        {"http://h/a/page", "../../../../f", "http://h/f"},
        {"http://h/a/page", "..\\g\\F", "http://h/g/F"},
        {"http://h/a", "HTTP://Other:8080/Z", "HTTP://Other:8080/Z"},
        {"http://h/a", "//other/z", "http://other/z"},
        {"http://h/a", "https://other/z", ""},
        {"http://h/a", "ftp://other/z", ""},
        {"http://h/a", "javascript:alert(1)", ""},
        {"http://h/a", "", ""},
        {"http://h/a", "/go?to=http://elsewhere/", "http://h/go?to=http://elsewhere/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHttpDownload::ResolveLocation(c.current, c.location), c.expected) << c.location;
}

TEST(HttpDate, ParseTable)
{
    const std::time_t now = 1000;
    struct Case {
        const char* text;
        int year, month, day, hour, minute, second;  // year 0: now
    };
    const Case cases[] = {
        {"Sun, 06 Jun 2021 08:49:37 GMT", 2021, 6, 6, 8, 49, 37},
        {"Tue, 15 Nov 1994 12:45:26 GMT", 1994, 11, 15, 12, 45, 26},
        {"Tue, 15 xyz 1994 12:45:26 GMT", 1994, 1, 15, 12, 45, 26},  // unknown month: January
        {"Tue,   15 DEC 1994 12:45:26 GMT", 1994, 12, 15, 12, 45, 26},
        {"Tue, 15 Nov 1994", 2000, 11, 15, 0, 0, 0},  // no blank after the year
        {"15 Nov 1994 12:45:26 GMT", 0, 0, 0, 0, 0, 0},  // no comma
        {"Tue, xx Nov 1994 12:45:26 GMT", 0, 0, 0, 0, 0, 0},
        {"Tue, 15 Nov 1994 25:45:26 GMT", 0, 0, 0, 0, 0, 0},
        {"Tue, 15 Nov 1994 12:4", 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::time_t t = CHttpDownload::ParseHttpDate(c.text, now);
        if (c.year == 0) {
            EXPECT_EQ(t, now) << c.text;
            continue;
        }
        std::tm tm{};
        gmtime_r(&t, &tm);
        EXPECT_EQ(tm.tm_year + 1900, c.year) << c.text;
        EXPECT_EQ(tm.tm_mon + 1, c.month) << c.text;
        EXPECT_EQ(tm.tm_mday, c.day) << c.text;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.text;
        EXPECT_EQ(tm.tm_min, c.minute) << c.text;
        EXPECT_EQ(tm.tm_sec, c.second) << c.text;
    }
}

// ---- against nginx ------------------------------------------------------------

TEST(HttpNginx, RangesAtFirstMiddleAndLastByte)
{
    auto file = Served("files/data.bin");
    ASSERT_EQ(file.size(), 300000u);
    CHttpDownload client;
    struct Case {
        std::uint32_t offset, size;
    };
    const Case cases[] = {{0, 1}, {0, 100}, {5000, 100}, {299999, 1}, {123457, 40000}, {299000, 1000}};
    for (const auto& c : cases) {
        GuardedBuffer buf(c.size);
        ASSERT_EQ(client.GetRange(Servers().HttpUrl("/files/data.bin"), buf.data(), c.offset, c.size), 0)
            << c.offset;
        EXPECT_EQ(std::vector<unsigned char>(buf.bytes.begin(), buf.bytes.begin() + c.size),
                  Slice(file, c.offset, c.size))
            << c.offset;
        EXPECT_TRUE(buf.GuardIntact(c.size)) << c.offset;
    }
    EXPECT_EQ(client.GetConnectCount(), 1u);  // every block over one kept connection
}

TEST(HttpNginx, AServerOnTheIPv6LoopbackServesRangesAndDownloads)
{
    if (Servers().http6Port == 0)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    const auto file = Served("files/data.bin");
    CHttpDownload client;
    GuardedBuffer buf(1000);
    const std::string url = Servers().Http6Url("/files/data.bin");
    ASSERT_EQ(client.GetRange(url, buf.data(), 5000, 1000), 0) << client.LastFailure();
    EXPECT_EQ(std::vector<unsigned char>(buf.bytes.begin(), buf.bytes.begin() + 1000), Slice(file, 5000, 1000));
    EXPECT_TRUE(buf.GuardIntact(1000));
    TempDir dir;
    ASSERT_EQ(client.Download(url, dir / "data.bin"), 0) << client.LastFailure();
    EXPECT_EQ(ReadFileBytes(dir / "data.bin"), file);
    // The Host line names the address in its brackets and the port.
    const std::string request = CHttpDownload::BuildRequest("[::1]", 8080, "/a", "HttpDownload/2.0", "", 0, 0);
    EXPECT_NE(request.find("\r\nHost: [::1]:8080\r\n"), std::string::npos) << request;
}

TEST(HttpNginx, RangeRunningPastTheEndGivesTheRest)
{
    auto file = Served("files/data.bin");
    CHttpDownload client;
    GuardedBuffer buf(1000);
    ASSERT_EQ(client.GetRange(Servers().HttpUrl("/files/data.bin"), buf.data(), 299990, 1000), 0);
    EXPECT_EQ(client.GetReceived(), 10u);
    EXPECT_EQ(std::vector<unsigned char>(buf.bytes.begin(), buf.bytes.begin() + 10), Slice(file, 299990, 10));
    EXPECT_TRUE(buf.GuardIntact(10));
    // Wholly past the end: 416, not retried.
    EXPECT_EQ(client.GetRange(Servers().HttpUrl("/files/data.bin"), buf.data(), 300000, 10), 3);
    EXPECT_TRUE(buf.GuardIntact(10));
}

TEST(HttpNginx, DownloadStampsTheFileAndLeavesNoTemporary)
{
    TempDir dir;
    std::string local = dir / "copy.TMAP";
    // An old temporary file of the same name never reaches the new file.
    WriteFileBytes(local + ".down", std::string(700000, 'J'));
    CHttpDownload client;
    client.SetConnected(0);
    ASSERT_EQ(client.Download(Servers().HttpUrl("/files/data.bin"), local, 1), 0);
    EXPECT_EQ(ReadFileBytes(local), Served("files/data.bin"));
    EXPECT_FALSE(fs::exists(local + ".down"));
    struct stat served{}, copy{};
    ASSERT_EQ(stat((fs::path(Servers().root) / "www/files/data.bin").c_str(), &served), 0);
    ASSERT_EQ(stat(local.c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mtime, served.st_mtime);  // nginx's Last-Modified
    EXPECT_EQ(client.GetContentLength(), 300000u);

    // Downloading again replaces the file.
    ASSERT_EQ(client.Download(Servers().HttpUrl("/files/small.bin"), local), 0);
    EXPECT_EQ(ReadFileBytes(local), Served("files/small.bin"));
    ASSERT_EQ(client.Download(Servers().HttpUrl("/files/one.bin"), local), 0);
    EXPECT_EQ(ReadFileBytes(local), std::vector<unsigned char>{'Z'});
}

TEST(HttpNginx, RedirectsAreFollowed)
{
    TempDir dir;
    struct Case {
        const char* path;
        const char* target;
    };
    const Case cases[] = {
        {"/redirect", "files/data.bin"},          // Location: /files/data.bin
        {"/deep/x/y/go", "deep/files/data.bin"},  // Location: ../../files/data.bin
        {"/absolute", "files/small.bin"},         // Location: http://127.0.0.1:port/files/small.bin
    };
    for (const auto& c : cases) {
        CHttpDownload client;
        std::string local = dir / "r.bin";
        ASSERT_EQ(client.Download(Servers().HttpUrl(c.path), local), 0) << c.path;
        EXPECT_EQ(ReadFileBytes(local), Served(c.target)) << c.path;
        EXPECT_EQ(client.GetReferer(), Servers().HttpUrl(c.path));
        unsigned char buf[16];
        ASSERT_EQ(client.GetRange(Servers().HttpUrl(c.path), buf, 16, 16), 0) << c.path;
        EXPECT_EQ(std::vector<unsigned char>(buf, buf + 16), Slice(Served(c.target), 16, 16)) << c.path;
    }
}

TEST(HttpNginx, RedirectLoopStopsAfterFive)
{
    TempDir dir;
    CHttpDownload client;
    auto start = NowMs();
    EXPECT_EQ(client.Download(Servers().HttpUrl("/loop/a"), dir / "x"), 3);
    EXPECT_EQ(client.GetConnectCount(), 6u);  // the first request and five redirects
    unsigned char buf[8];
    EXPECT_EQ(client.GetRange(Servers().HttpUrl("/loop/b"), buf, 0, 8), 3);
    EXPECT_EQ(client.GetConnectCount(), 12u);
    EXPECT_LT(NowMs() - start, 10000);
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(HttpNginx, NotFoundIsNotRetried)
{
    TempDir dir;
    std::string local = dir / "keep.bin";
    WriteFileBytes(local, "old content");
    CHttpDownload client;
    EXPECT_EQ(client.Download(Servers().HttpUrl("/files/missing.bin"), local), 3);
    EXPECT_EQ(client.GetConnectCount(), 1u);
    auto kept = ReadFileBytes(local);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old content");
    EXPECT_FALSE(fs::exists(local + ".down"));
    unsigned char buf[8];
    EXPECT_EQ(client.GetRange(Servers().HttpUrl("/files/missing.bin"), buf, 0, 8), 3);
    EXPECT_EQ(client.GetConnectCount(), 2u);
    // The 404 body was never read, so the next request needs a clean connection.
    ASSERT_EQ(client.GetRange(Servers().HttpUrl("/files/small.bin"), buf, 0, 8), 0);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8), Slice(Served("files/small.bin"), 0, 8));
}

TEST(HttpNginx, RepliesTellTheirStatusAndValidators)
{
    // nginx sends an ETag and a Last-Modified with every reply of a file,
    // the same for the whole file and for a range of it.
    TempDir dir;
    CHttpDownload client;
    ASSERT_EQ(client.Download(Servers().HttpUrl("/files/data.bin"), dir / "d"), 0);
    EXPECT_EQ(client.GetStatus(), 200);
    const std::string etag = client.GetETag();
    const std::string date = client.GetLastModifiedText();
    EXPECT_FALSE(etag.empty());
    EXPECT_NE(date.find(" GMT"), std::string::npos) << date;
    unsigned char buf[8];
    ASSERT_EQ(client.GetRange(Servers().HttpUrl("/files/data.bin"), buf, 100, 8), 0);
    EXPECT_EQ(client.GetStatus(), 206);
    EXPECT_EQ(client.GetETag(), etag);
    EXPECT_EQ(client.GetLastModifiedText(), date);
    // Another file has another one; a missing file has none.
    ASSERT_EQ(client.GetRange(Servers().HttpUrl("/files/small.bin"), buf, 0, 8), 0);
    EXPECT_NE(client.GetETag(), etag);
    EXPECT_EQ(client.GetRange(Servers().HttpUrl("/files/missing.bin"), buf, 0, 8), 3);
    EXPECT_EQ(client.GetStatus(), 404);
    EXPECT_EQ(client.GetETag(), "");
    EXPECT_EQ(client.GetLastModifiedText(), "");
    // Wholly past the end of a file that is there.
    EXPECT_EQ(client.GetRange(Servers().HttpUrl("/files/data.bin"), buf, 300000, 8), 3);
    EXPECT_EQ(client.GetStatus(), 416);
}

TEST(HttpNginx, ServerThatIgnoresRangesFails)
{
    CHttpDownload client;
    GuardedBuffer buf(100);
    // The reply is the whole file with status 200: never taken as the block.
    EXPECT_EQ(client.GetRange(Servers().NoRangeUrl("/files/small.bin"), buf.data(), 1000, 100), 3);
    EXPECT_TRUE(buf.GuardIntact(0));
    EXPECT_EQ(client.GetConnectCount(), 1u);
    // Whole downloads from it work.
    TempDir dir;
    ASSERT_EQ(client.Download(Servers().NoRangeUrl("/files/small.bin"), dir / "s"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "s"), Served("files/small.bin"));
}

TEST(HttpNginx, ACompressingServerSendsTheBytesAsStored)
{
    // The server compresses whatever a request does not ask to have as
    // stored: blocks and whole files arrive as the files hold them.
    CHttpDownload client;
    GuardedBuffer buf(3000);
    ASSERT_EQ(client.GetRange(Servers().GzipUrl("/files/data.bin"), buf.data(), 123456, 3000), 0);
    EXPECT_EQ(std::vector<unsigned char>(buf.data(), buf.data() + 3000), Slice(Served("files/data.bin"), 123456, 3000));
    EXPECT_TRUE(buf.GuardIntact(3000));
    TempDir dir;
    ASSERT_EQ(client.Download(Servers().GzipUrl("/files/small.bin"), dir / "s"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "s"), Served("files/small.bin"));

    // Where it sends its gzip copy whatever was asked, the reply is
    // refused and the local file kept.
    WriteFileBytes(dir / "kept", "previous");
    EXPECT_EQ(client.Download(Servers().GzipUrl("/always/files/small.bin"), dir / "kept"), 3);
    const auto kept = ReadFileBytes(dir / "kept");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
    EXPECT_FALSE(fs::exists(dir / "kept.down"));
}

TEST(HttpNginx, ConnectionFollowsTheServerOfEachUrl)
{
    std::string body = Body(8);
    ScriptedPeer peer(Always(PartialReply(0, body, 8)));
    CHttpDownload client;
    unsigned char buf[8];
    ASSERT_EQ(client.GetRange(Servers().HttpUrl("/files/small.bin"), buf, 0, 8), 0);
    ASSERT_EQ(client.GetRange(peer.Url("/other"), buf, 0, 8), 0);
    EXPECT_EQ(std::string(buf, buf + 8), body);
    ASSERT_EQ(peer.Requests().size(), 1u);
    ASSERT_EQ(client.GetRange(Servers().HttpUrl("/files/small.bin"), buf, 8, 8), 0);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 8), Slice(Served("files/small.bin"), 8, 8));
    EXPECT_EQ(client.GetConnectCount(), 3u);
}

// ---- replies no real server sends ------------------------------------------

TEST(HttpScripted, BadContentLengthsFail)
{
    const char* headers[] = {
        "",                                              // none
        "Content-Length: -5\r\n",                        // negative
        "Content-Length: abc\r\n",                       // not a number
        "Content-Length: 12abc\r\n",
        "Content-Length: 1 2\r\n",
        "Content-Length: 99999999999999999999999\r\n",   // too large to hold
        "Content-Length: 4\r\nContent-Length: 5\r\n",    // two that disagree
        "X-Content-Length: 4\r\n",                       // the name inside another
        "Content-Length-Hint: 4\r\n",
        "Content-Length: 0\r\n",
        "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n",
    };
    for (const char* h : headers) {
        ScriptedPeer peer(Always(HttpReply("200 OK", h, "ABCD")));
        TempDir dir;
        QuickClient client;
        EXPECT_EQ(client.Download(peer.Url("/f"), dir / "f"), 3) << h;
        EXPECT_FALSE(fs::exists(dir / "f")) << h;
        EXPECT_FALSE(fs::exists(dir / "f.down")) << h;
    }
}

TEST(HttpScripted, HeaderNamesAreMatchedWhole)
{
    // A field that merely contains "content-length:" must not give the length.
    ScriptedPeer peer(Always(HttpReply(
        "206 Partial Content", "X-Content-Length: 3\r\nx-last-modified: Sun, 06 Jun 1999 08:49:37 GMT\r\n"
                               "CONTENT-LENGTH: 10\r\ncontent-RANGE: bytes 0-9/10\r\n",
        "0123456789")));
    CHttpDownload client;
    unsigned char buf[10];
    ASSERT_EQ(client.GetRange(peer.Url("/f"), buf, 0, 10), 0);
    EXPECT_EQ(std::string(buf, buf + 10), "0123456789");
    EXPECT_EQ(client.GetReceived(), 10u);
    EXPECT_GT(client.GetLastModified(), 946684800);  // not 1999: the reply time
    EXPECT_EQ(client.GetLastModifiedText(), "");
    // A second block on the same connection proves nothing was left unread.
    ASSERT_EQ(client.GetRange(peer.Url("/f"), buf, 0, 10), 0);
    EXPECT_EQ(peer.Connections(), 1);
}

TEST(HttpScripted, ValidatorsGivenTwiceDifferentlyNameNothing)
{
    const struct {
        const char* headers;
        const char* etag;
        const char* date;
    } cases[] = {
        {"ETag: \"a1\"\r\nLast-Modified: Sun, 06 Jun 2021 08:49:37 GMT\r\n", "\"a1\"",
         "Sun, 06 Jun 2021 08:49:37 GMT"},
        {"etag:   W/\"b2\"  \r\n", "W/\"b2\"", ""},
        {"ETag: \"a1\"\r\nETag: \"a1\"\r\n", "\"a1\"", ""},
        {"ETag: \"a1\"\r\nETag: \"a2\"\r\n", "", ""},
        {"Last-Modified: Sun, 06 Jun 2021 08:49:37 GMT\r\nLast-Modified: Mon, 07 Jun 2021 08:49:37 GMT\r\n", "",
         ""},
        {"X-ETag: \"a1\"\r\nETags: \"a2\"\r\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        ScriptedPeer peer(Always(
            HttpReply("206 Partial Content", std::string(c.headers) + "Content-Length: 4\r\nContent-Range: bytes 0-3/4\r\n", "abcd")));
        CHttpDownload client;
        unsigned char buf[4];
        ASSERT_EQ(client.GetRange(peer.Url("/f"), buf, 0, 4), 0);
        EXPECT_EQ(client.GetStatus(), 206);
        EXPECT_EQ(client.GetETag(), c.etag);
        EXPECT_EQ(client.GetLastModifiedText(), c.date);
    }
}

// One rule for every answer to a block read (bytes 5-14 here): a 206 whose
// one Content-Range names exactly the bytes asked for (ending sooner only
// where the resource ends; a server that does not know the resource's
// length is asked for the rest, see below), as they are stored. Anything
// else carries bytes of an unknown place and is refused at once, leaving
// the buffer alone.
TEST(HttpScripted, RangeRepliesThatDoNotFitFail)
{
    const std::string ten = "0123456789";
    // A 206 with its Content-Length and the given lines.
    const auto reply206 = [](const std::string& headers, const std::string& body) {
        return HttpReply("206 Partial Content", "Content-Length: " + std::to_string(body.size()) + "\r\n" + headers,
                         body);
    };
    const struct {
        const char* what;
        std::string reply;
        std::string taken;  // "" when refused
    } cases[] = {
        {"the whole file", HttpReply("200 OK", "Content-Length: 10\r\n", ten), ""},
        {"more than asked", reply206("", std::string(20, 'x')), ""},
        {"another range", reply206("Content-Range: bytes 0-9/100\r\n", ten), ""},
        {"a range longer than its length", reply206("Content-Range: bytes 5-20/100\r\n", ten), ""},
        {"no Content-Range", reply206("", ten), ""},
        {"two Content-Range lines alike",
         reply206("Content-Range: bytes 5-14/100\r\nContent-Range: bytes 5-14/100\r\n", ten), ""},
        {"two Content-Range lines that differ",
         reply206("Content-Range: bytes 5-14/100\r\nContent-Range: bytes 0-9/100\r\n", ten), ""},
        {"two ranges in one line", reply206("Content-Range: bytes 5-14/100, bytes 0-9/100\r\n", ten), ""},
        {"fewer bytes inside the resource", reply206("Content-Range: bytes 5-9/100\r\n", "01234"), ""},
        {"fewer bytes of a resource of unknown size, from another byte",
         reply206("Content-Range: bytes 6-10/*\r\n", "01234"), ""},
        {"fewer bytes of a resource of unknown size, named as more",
         reply206("Content-Range: bytes 5-14/*\r\n", "01234"), ""},
        {"an unsatisfied range", reply206("Content-Range: bytes */100\r\n", ten), ""},
        {"a range beyond its resource", reply206("Content-Range: bytes 5-14/12\r\n", ten), ""},
        {"another unit", reply206("Content-Range: items 5-14/100\r\n", ten), ""},
        {"parts of several ranges", reply206("Content-Type: multipart/byteranges; boundary=B\r\n", ten), ""},
        {"compressed", PartialReply(5, ten, 100, "Content-Encoding: gzip\r\n"), ""},
        {"the range asked for", PartialReply(5, ten, 100), ten},
        {"the range asked for, of unknown size", reply206("Content-Range: bytes 5-14/*\r\n", ten), ten},
        {"ended by the end of the resource", PartialReply(5, "01234", 10), "01234"},
        {"stored as it is", PartialReply(5, ten, 100, "Content-Encoding: identity\r\n"), ten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(Always(c.reply));
        QuickClient client;
        GuardedBuffer buf(10);
        if (c.taken.empty()) {
            EXPECT_EQ(client.GetRange(peer.Url("/f"), buf.data(), 5, 10), 3);
            EXPECT_TRUE(buf.GuardIntact(0));
            EXPECT_EQ(peer.Connections(), 1);  // not worth a retry
        } else {
            ASSERT_EQ(client.GetRange(peer.Url("/f"), buf.data(), 5, 10), 0);
            EXPECT_EQ(std::string(buf.data(), buf.data() + c.taken.size()), c.taken);
            EXPECT_EQ(client.GetReceived(), c.taken.size());
            EXPECT_TRUE(buf.GuardIntact(c.taken.size()));
        }
    }
}

// A server that does not know where a resource ends ("/*") may end a
// reply to a block read (bytes 5-14 here) anywhere short of it: the rest is
// asked for, from where the reply ended, over the same connection. The
// resource ends there only when the server says that nothing follows
// (416); a reply that does not go on from there fails the read, as the
// same cut reply with the resource's length given does at once.
TEST(HttpScripted, AShortReplyOfUnknownLengthHasItsRestAskedFor)
{
    const auto unknown = [](const std::string& range, const std::string& body) {
        return HttpReply("206 Partial Content",
                         "Content-Length: " + std::to_string(body.size()) + "\r\nContent-Range: bytes " + range +
                             "/*\r\n",
                         body);
    };
    const std::string nothingMore =
        HttpReply("416 Range Not Satisfiable", "Content-Length: 0\r\nContent-Range: bytes */10\r\n", "");
    const struct {
        const char* what;
        std::vector<std::string> replies;  // to the requests in turn
        std::vector<std::string> asked;    // the ranges the requests ask for
        std::string taken;                 // "" when refused
    } cases[] = {
        {"the rest follows",
         {unknown("5-9", "01234"), unknown("10-14", "56789")},
         {"5-14", "10-14"},
         "0123456789"},
        {"the rest in two more pieces",
         {unknown("5-6", "01"), unknown("7-9", "234"), unknown("10-14", "56789")},
         {"5-14", "7-14", "10-14"},
         "0123456789"},
        {"the rest with the resource's length", {unknown("5-9", "01234"), PartialReply(10, "56789", 20)},
         {"5-14", "10-14"}, "0123456789"},
        {"the resource ends where the reply did", {unknown("5-9", "01234"), nothingMore}, {"5-14", "10-14"}, "01234"},
        {"the rest refused: the whole resource",
         {unknown("5-9", "01234"), HttpReply("200 OK", "Content-Length: 20\r\n", std::string(20, 'w'))},
         {"5-14", "10-14"},
         ""},
        {"the rest from another place", {unknown("5-9", "01234"), unknown("0-4", "abcde")}, {"5-14", "10-14"}, ""},
        {"the rest not found",
         {unknown("5-9", "01234"), HttpReply("404 Not Found", "Content-Length: 0\r\n", "")},
         {"5-14", "10-14"},
         ""},
        {"nothing at all (416 at once)", {nothingMore}, {"5-14"}, ""},
        {"a cut reply with the resource's length", {PartialReply(5, "01234", 100)}, {"5-14"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<size_t> next{0};
        ScriptedPeer peer([&](PeerConn& conn) {
            while (!conn.ReadRequest().empty()) {
                const size_t k = next++;
                if (k >= c.replies.size() || !conn.Send(c.replies[k]))
                    return;
            }
        });
        QuickClient client;
        GuardedBuffer buf(10);
        std::uint32_t received = 99;
        const int result = client.GetRange(peer.Url("/f"), buf.data(), 5, 10, 1, &received);
        const std::vector<std::string> requests = peer.Requests();
        ASSERT_EQ(requests.size(), c.asked.size());
        for (size_t k = 0; k < requests.size(); ++k)
            EXPECT_NE(requests[k].find("\r\nRange: bytes=" + c.asked[k] + "\r\n"), std::string::npos) << requests[k];
        EXPECT_EQ(peer.Connections(), 1);  // the rest over the same connection, and no retry
        if (c.taken.empty()) {
            EXPECT_EQ(result, 3);
            EXPECT_EQ(received, 0u);
            EXPECT_FALSE(client.LastFailure().empty());
        } else {
            ASSERT_EQ(result, 0) << client.LastFailure();
            EXPECT_EQ(received, c.taken.size());
            EXPECT_EQ(std::string(buf.data(), buf.data() + c.taken.size()), c.taken);
            EXPECT_TRUE(buf.GuardIntact(c.taken.size()));
            EXPECT_EQ(client.LastFailure(), "");
        }
    }

    // A server that ends every reply after one byte is asked on only so
    // many times.
    ScriptedPeer dripping(ServeRanges([&](std::uint64_t first, std::uint64_t) {
        return unknown(std::to_string(first) + "-" + std::to_string(first), "x");
    }));
    QuickClient client;
    std::vector<unsigned char> buf(1000);
    EXPECT_EQ(client.GetRange(dripping.Url("/f"), buf.data(), 0, 1000), 3);
    EXPECT_EQ(dripping.Requests().size(), static_cast<size_t>(CHttpDownload::kMaxRangePieces));
    EXPECT_NE(client.LastFailure().find("short"), std::string::npos) << client.LastFailure();
}

// A whole file still coded by the server (it ignored the identity asked
// for) is refused: the local file stays as it was and no part is left.
TEST(HttpScripted, CodedFilesAreRefused)
{
    const struct {
        const char* what;
        std::string headers;
        bool taken;
    } cases[] = {
        {"gzip", "Content-Encoding: gzip\r\n", false},
        {"upper case", "CONTENT-ENCODING: GZIP\r\n", false},
        {"two codings", "Content-Encoding: identity\r\nContent-Encoding: br\r\n", false},
        {"an empty coding", "Content-Encoding:\r\n", false},
        {"identity", "Content-Encoding: Identity\r\n", true},
        {"none named", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(Always(HttpReply("200 OK", "Content-Length: 4\r\n" + c.headers, "DATA")));
        TempDir dir;
        const std::string local = dir / "m.txt";
        WriteFileBytes(local, "previous");
        QuickClient client;
        EXPECT_EQ(client.Download(peer.Url("/m.txt"), local), c.taken ? 0 : 3);
        const auto kept = ReadFileBytes(local);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.taken ? "DATA" : "previous");
        EXPECT_FALSE(fs::exists(local + ".down"));
        ASSERT_EQ(peer.Requests().size(), 1u);
        EXPECT_NE(peer.Requests()[0].find("\r\nAccept-Encoding: identity\r\n"), std::string::npos);
    }
}

TEST(HttpScripted, GarbageStatusLines)
{
    const char* lines[] = {"FOO BAR BAZ\r\nContent-Length: 4\r\n\r\nABCD", "HTTP/1.1 abc OK\r\nContent-Length: 4\r\n\r\nABCD",
                           "HTTP/1.1 20 OK\r\nContent-Length: 4\r\n\r\nABCD", "\r\n\r\n",
                           "HTTP/1.1 2000 OK\r\nContent-Length: 4\r\n\r\nABCD"};
    for (const char* reply : lines) {
        ScriptedPeer peer(Always(reply));
        TempDir dir;
        QuickClient client;
        EXPECT_EQ(client.Download(peer.Url("/f"), dir / "f"), 3) << reply;
        EXPECT_EQ(peer.Connections(), 1) << reply;
        unsigned char buf[4];
        EXPECT_EQ(client.GetRange(peer.Url("/f"), buf, 0, 4), 3) << reply;
        EXPECT_EQ(peer.Connections(), 4) << reply;  // a block read tries three times
    }
}

TEST(HttpScripted, ServerErrorsAreRetried)
{
    // 503 first, then the data: the retry succeeds on a new connection.
    ScriptedPeer flaky([](PeerConn& c) {
        c.ReadRequest();
        if (c.Index() == 0)
            c.Send(HttpReply("503 Busy", "Content-Length: 0\r\n", ""));
        else
            c.Send(PartialReply(0, "DATA", 4));
        c.ReadRequest();
    });
    CHttpDownload client;
    unsigned char buf[4];
    ASSERT_EQ(client.GetRange(flaky.Url("/f"), buf, 0, 4), 0);
    EXPECT_EQ(std::string(buf, buf + 4), "DATA");
    EXPECT_EQ(flaky.Connections(), 2);

    // Always 503: three attempts, then failure.
    ScriptedPeer busy(Always(HttpReply("503 Busy", "Content-Length: 0\r\n", "")));
    TempDir dir;
    CHttpDownload c2;
    EXPECT_EQ(c2.Download(busy.Url("/f"), dir / "f"), 3);
    EXPECT_EQ(busy.Connections(), 3);
    EXPECT_EQ(c2.GetRange(busy.Url("/f"), buf, 0, 4), 3);
    EXPECT_EQ(busy.Connections(), 6);
    // The retry count and delay are settings; a retry is made while the
    // retries used are not above the maximum, so a maximum of 0 still allows one.
    c2.SetRetries(0, 0);
    EXPECT_EQ(c2.GetRange(busy.Url("/f"), buf, 0, 4), 3);
    EXPECT_EQ(busy.Connections(), 8);
}

TEST(HttpScripted, DropsInTheMiddleOfTheBody)
{
    std::string body = Body(20000);
    // Every connection drops half-way: the download fails after three
    // attempts and leaves the old local file and no temporary file.
    {
        ScriptedPeer peer([&](PeerConn& c) {
            c.ReadRequest();
            c.Send(HttpReply("200 OK", "Content-Length: 20000\r\n", body.substr(0, 10000)));
            c.Reset();
        });
        TempDir dir;
        std::string local = dir / "f";
        WriteFileBytes(local, "previous");
        QuickClient client;
        EXPECT_EQ(client.Download(peer.Url("/f"), local), 3);
        EXPECT_EQ(peer.Connections(), 3);
        auto kept = ReadFileBytes(local);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
        EXPECT_FALSE(fs::exists(local + ".down"));
        GuardedBuffer buf(20000);
        EXPECT_EQ(client.GetRange(peer.Url("/f"), buf.data(), 0, 20000), 3);
        EXPECT_TRUE(buf.GuardIntact(20000));
    }
    // The first connection drops, the retry delivers everything.
    {
        ScriptedPeer peer([&](PeerConn& c) {
            c.ReadRequest();
            if (c.Index() == 0) {
                c.Send(HttpReply("200 OK", "Content-Length: 20000\r\n", body.substr(0, 7000)));
                c.Reset();
                return;
            }
            c.Send(HttpReply("200 OK", "Content-Length: 20000\r\n", body));
            c.ReadRequest();
        });
        TempDir dir;
        CHttpDownload client;
        ASSERT_EQ(client.Download(peer.Url("/f"), dir / "f"), 0);
        auto got = ReadFileBytes(dir / "f");
        EXPECT_EQ(std::string(got.begin(), got.end()), body);
    }
}

TEST(HttpScripted, KeptConnectionClosedByTheServer)
{
    // Each connection serves one block and then closes without saying so.
    ScriptedPeer peer([](PeerConn& c) {
        c.ReadRequest();
        c.Send(PartialReply(0, "ABCD", 4));
    });
    CHttpDownload client;
    unsigned char buf[4];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client.GetRange(peer.Url("/f"), buf, 0, 4), 0) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(peer.Connections(), 3);
    // "Connection: close" and HTTP/1.0 replies end the connection after the body.
    ScriptedPeer closing([](PeerConn& c) {
        c.ReadRequest();
        if (c.Index() % 2 == 0)
            c.Send(PartialReply(0, "ABCD", 4, "Connection: close\r\n"));
        else
            c.Send("HTTP/1.0 206 Partial Content\r\nContent-Length: 4\r\nContent-Range: bytes 0-3/4\r\n\r\nABCD");
        c.Stall(2000);  // keeps its end open: only the client's close ends it
    });
    CHttpDownload c2;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(c2.GetRange(closing.Url("/f"), buf, 0, 4), 0) << i;
    EXPECT_EQ(c2.GetConnectCount(), 4u);
}

TEST(HttpScripted, RepliesThatNeverEndTimeOut)
{
    // Header started, never finished.
    ScriptedPeer header([](PeerConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 206 Partial Content\r\nContent-Len");
        c.Stall(20000);
    });
    QuickClient client;
    unsigned char buf[100];
    auto start = NowMs();
    EXPECT_EQ(client.GetRange(header.Url("/f"), buf, 0, 100), 3);
    EXPECT_EQ(header.Connections(), 3);
    EXPECT_LT(NowMs() - start, 8000);

    // Body started, never finished.
    ScriptedPeer body([](PeerConn& c) {
        c.ReadRequest();
        c.Send(HttpReply("200 OK", "Content-Length: 100000\r\n", std::string(5000, 'b')));
        c.Stall(20000);
    });
    TempDir dir;
    start = NowMs();
    EXPECT_EQ(client.Download(body.Url("/f"), dir / "f"), 3);
    EXPECT_LT(NowMs() - start, 8000);
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_FALSE(fs::exists(dir / "f.down"));

    // Endless header lines are cut off instead of filling memory.
    ScriptedPeer endless([](PeerConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\n");
        std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
        for (int i = 0; i < 200; ++i)
            if (!c.Send(line))
                return;
        c.Stall(20000);
    });
    start = NowMs();
    EXPECT_EQ(client.Download(endless.Url("/f"), dir / "g"), 3);
    EXPECT_LT(NowMs() - start, 8000);
}

TEST(HttpScripted, LocalFileThatCannotBeWritten)
{
    ScriptedPeer peer(Always(HttpReply("200 OK", "Content-Length: 4\r\n", "ABCD")));
    TempDir dir;
    CHttpDownload client;
    EXPECT_EQ(client.Download(peer.Url("/f"), dir / "no/such/folder/f"), 3);
    EXPECT_EQ(peer.Connections(), 1);
}

// ---- how large a download may grow -----------------------------------------

namespace {

// Answers with the given Content-Length and then sends the body as fast as
// the client takes it, for as long as the client reads: a server whose
// length and bytes have nothing to do with a real file.
ScriptedPeer::Script Flood(std::string contentLength, std::string head = {})
{
    return [contentLength, head](PeerConn& c) {
        if (c.ReadRequest().empty())
            return;
        if (!c.Send(HttpReply("200 OK", "Content-Length: " + contentLength + "\r\n", head)))
            return;
        const std::string chunk(64 * 1024, 'x');
        for (int i = 0; i < 16 * 1024; ++i)  // at most 1 GB
            if (!c.Send(chunk))
                return;
    };
}

// A head ceiling for the tests: "LEN=" and four digits give the file's
// largest size; any other head is refused.
DownloadLimit LengthInHead(std::uint64_t maxBytes)
{
    return DownloadLimit(maxBytes, 8, [](const unsigned char* head, std::size_t length, std::string*) -> std::uint64_t {
        if (length < 8)
            return DownloadLimit::kNeedMore;
        const std::string text(reinterpret_cast<const char*>(head), 8);
        if (text.compare(0, 4, "LEN=") != 0)
            return 0;
        return std::stoull(text.substr(4));
    });
}

}  // namespace

TEST(HttpScripted, DownloadsStopAtWhatTheFileCanBe)
{
    struct Case {
        const char* name;
        std::string contentLength;
        std::string head;
        DownloadLimit limit;
        bool createsTemp;  // the length passes, the head does not
    };
    const Case cases[] = {
        {"beyond a fixed limit", "100000000000", "", DownloadLimit(64u << 20), false},
        {"one byte beyond a fixed limit", "1025", "", DownloadLimit(1024), false},
        {"beyond the free space", "4611686018427387904", "", DownloadLimit(), false},
        {"beyond the fixed limit before the head", "100000000000", "LEN=0100", LengthInHead(1u << 30), false},
        {"beyond what the head allows", "5000", "LEN=0100", LengthInHead(1u << 30), true},
        {"a head that is no such file", "5000", "<html>Sorry", LengthInHead(1u << 30), true},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(Flood(c.contentLength, c.head));
        TempDir dir;
        WriteFileBytes(dir.Path() / "f", "the user's file");
        CHttpDownload client;
        auto start = NowMs();
        EXPECT_EQ(client.Download(peer.Url("/f"), dir / "f", 1, c.limit), 3) << c.name;
        EXPECT_LT(NowMs() - start, 3000) << c.name;
        auto kept = ReadFileBytes(dir / "f");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's file") << c.name;
        EXPECT_FALSE(fs::exists(dir / "f.down")) << c.name;
        EXPECT_EQ(peer.Connections(), 1) << c.name;  // not tried again
        EXPECT_LE(client.GetReceived(), c.createsTemp ? 64u * 1024 + 8 : 0u) << c.name;
    }
}

TEST(HttpScripted, DownloadsWithinTheirLimitArrive)
{
    // The head allows exactly the length sent, and a fixed limit of exactly
    // the length passes too.
    const std::string body = "LEN=0100" + Body(92);
    ScriptedPeer peer(Always(HttpReply("200 OK", "Content-Length: 100\r\n", body)));
    TempDir dir;
    CHttpDownload client;
    ASSERT_EQ(client.Download(peer.Url("/f"), dir / "f", 1, LengthInHead(100)), 0);
    auto got = ReadFileBytes(dir / "f");
    EXPECT_EQ(std::string(got.begin(), got.end()), body);
    // A file shorter than the head the limit looks at.
    ScriptedPeer tiny(Always(HttpReply("200 OK", "Content-Length: 3\r\n", "LEN")));
    ASSERT_EQ(client.Download(tiny.Url("/g"), dir / "g", 1, LengthInHead(100)), 0);
    EXPECT_EQ(ReadFileBytes(dir / "g").size(), 3u);
    // Through nginx, with a limit of the file's own size.
    const auto served = Served("files/data.bin");
    ASSERT_EQ(client.Download(Servers().HttpUrl("/files/data.bin"), dir / "data", 1, DownloadLimit(served.size())), 0);
    EXPECT_EQ(ReadFileBytes(dir / "data"), served);
    EXPECT_EQ(client.Download(Servers().HttpUrl("/files/data.bin"), dir / "data2", 1, DownloadLimit(served.size() - 1)),
              3);
    EXPECT_FALSE(fs::exists(dir / "data2.down"));
}

// ---- slow servers ------------------------------------------------------------

TEST(HttpScripted, SlowRepliesEndWithinTheirBounds)
{
    // Each piece arrives well within the wait for one receive (400 ms), so
    // only the bounds of the whole transfer end these: the header within
    // 1000 ms, the body at least 64 bytes in every 500 ms.
    const auto client = [] {
        auto c = std::make_unique<CHttpDownload>();
        c->SetTimeouts(2000, 400, 2000);
        c->SetTransferBounds(1000, 500, 64);
        return c;
    };
    // A header that never ends: one more line every 100 ms.
    ScriptedPeer header([](PeerConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 206 Partial Content\r\n");
        for (int i = 0; i < 600; ++i)
            if (!c.Send("X-Drip: " + std::to_string(i) + "\r\n") || c.Stall(100))
                return;
    });
    auto a = client();
    unsigned char buf[100];
    auto start = NowMs();
    EXPECT_EQ(a->GetRange(header.Url("/f"), buf, 0, 100), 3);
    EXPECT_EQ(header.Connections(), 3);  // each attempt ends at its bound
    EXPECT_LT(NowMs() - start, 6000);

    // A body of one byte every 100 ms.
    ScriptedPeer body([](PeerConn& c) {
        c.ReadRequest();
        c.Send(HttpReply("200 OK", "Content-Length: 1000\r\n", ""));
        for (int i = 0; i < 1000; ++i)
            if (!c.Send("b") || c.Stall(100))
                return;
    });
    auto b = client();
    TempDir dir;
    start = NowMs();
    EXPECT_EQ(b->Download(body.Url("/f"), dir / "f"), 3);
    EXPECT_LT(NowMs() - start, 6000);
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_FALSE(fs::exists(dir / "f.down"));

    // Slow, but within the bounds: a header of five lines over 400 ms and a
    // body of 100 bytes every 100 ms arrive.
    ScriptedPeer slow([](PeerConn& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\n");
        for (int i = 0; i < 4; ++i)
            if (!c.Send("X-Slow: " + std::to_string(i) + "\r\n") || c.Stall(100))
                return;
        c.Send("Content-Length: 1000\r\n\r\n");
        for (int i = 0; i < 10; ++i)
            if (!c.Send(std::string(100, static_cast<char>('a' + i))) || c.Stall(100))
                return;
        c.ReadRequest();
    });
    auto d = client();
    ASSERT_EQ(d->Download(slow.Url("/f"), dir / "g"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "g").size(), 1000u);
}
