// The byte-range reader of remote slide files: the same requests as the
// client it wraps, over HTTP (nginx and a scripted peer) and FTP, chosen by
// the URL's scheme, with the failure told as text.

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "net/ByteRangeReader.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "net/ParallelRangeReader.h"

namespace fs = std::filesystem;
using lumavo::net::FtpLogin;
using lumavo::net::IByteRangeReader;

namespace {

const NetServers& Servers() { return NetServers::Get(); }

// Login details for the test environment's FTP server on the loopback address; both the scheme
// test and the presence test build their FTP readers from them.
FtpLogin Login()
{
    return {"127.0.0.1", Servers().ftpPort, Servers().ftpUser, Servers().ftpPassword};
}

// Clamps the end to the vector's size, so a range that runs past the end yields only the bytes
// that exist: offset 299990 with n 1000 on 300000 bytes gives 10 bytes. The offset itself must not
// exceed the size.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& v, size_t offset, size_t n)
{
    return {v.begin() + static_cast<long>(offset), v.begin() + static_cast<long>(std::min(v.size(), offset + n))};
}

// The url is a full HTTP URL for the "http" case and a server-relative path for "ftp"; the name
// also decides, in the loop, how the slide address is built.
struct ReaderCase {
    const char* name;
    std::string url;  // of files/data.bin
};

TEST(ByteRangeReader, ReadsRangesAndWholeFilesByTheUrlsScheme)
{
    const std::vector<unsigned char> file = ReadFileBytes(fs::path(Servers().root) / "www" / "files/data.bin");
    // Pins the file size so that the third range below (299990 + 1000) really crosses the end of
    // the file.
    ASSERT_EQ(file.size(), 300000u);
    const ReaderCase cases[] = {
        {"http", Servers().HttpUrl("/files/data.bin")},
        {"ftp", "files/data.bin"},
    };
    TempDir dir;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        using lumavo::net::SlideAddress;
        const FtpLogin login = Login();
        // An HTTP address comes from parsing the URL. The FTP case holds only a path, so its
        // address is built from the login plus that path.
        const SlideAddress address = std::string(c.name) == "http"
                                         ? SlideAddress::Parse(c.url)
                                         : SlideAddress::Ftp(login.host, login.port, login.user, login.password, c.url);
        std::unique_ptr<IByteRangeReader> reader = lumavo::net::MakeByteRangeReader(address);
        ASSERT_TRUE(reader);
        // Ranges at the start, in the middle (40000 bytes), and across the end, where only 10
        // bytes exist.
        for (auto [offset, size] : {std::pair<uint32_t, uint32_t>{0, 100}, {123457, 40000}, {299990, 1000}}) {
            std::vector<unsigned char> buf(size, 0);
            ASSERT_TRUE(reader->ReadRange(c.url, buf.data(), offset, size)) << reader->LastError();
            EXPECT_EQ(reader->LastError(), "");
            const std::vector<unsigned char> want = Slice(file, offset, size);
            // Only want.size() bytes are compared, because the buffer's tail past the end of the
            // file is not checked.
            EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + static_cast<long>(want.size())), want);
        }
        // One target file per scheme, so the two cases never write over each other's download.
        const std::string local = dir / (std::string(c.name) + ".bin");
        ASSERT_TRUE(reader->Download(c.url, local)) << reader->LastError();
        EXPECT_EQ(ReadFileBytes(local), file);
        // A missing file fails, and says what failed.
        std::vector<unsigned char> buf(16);
        const std::string missing = std::string(c.name) == "http" ? Servers().HttpUrl("/files/missing.bin")
                                                                   : std::string("files/missing.bin");
        EXPECT_FALSE(reader->ReadRange(missing, buf.data(), 0, 16));
        EXPECT_NE(reader->LastError().find("missing.bin"), std::string::npos) << reader->LastError();
        // Aborted, every transfer fails until cleared.
        reader->Abort();
        EXPECT_FALSE(reader->ReadRange(c.url, buf.data(), 0, 16));
        reader->ClearAbort();
        EXPECT_TRUE(reader->ReadRange(c.url, buf.data(), 0, 16)) << reader->LastError();
    }
}

TEST(ByteRangeReader, SendsTheClientsOwnRequestsOnItsKeptConnection)
{
    const std::string body(100, 'b');
    // Answers a Range request with a 206 of 100 'b' bytes (claiming a 100000-byte resource) and
    // anything else with a plain 200. It loops, so one connection can carry several requests.
    ScriptedPeer peer([&](PeerConn& c) {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty())
                return;
            std::uint64_t first = 0, last = 0;
            c.Send(RequestedRange(request, first, last) ? PartialReply(first, body, 100000)
                                                        : HttpReply("200 OK", "Content-Length: 100\r\n", body));
        }
    });
    auto client = std::make_shared<CHttpDownload>();
    std::unique_ptr<IByteRangeReader> reader = lumavo::net::MakeHttpRangeReader(client);
    std::vector<unsigned char> buf(100);
    // The far range goes first, so the second request's header shows whether the offset is passed
    // through as asked.
    ASSERT_TRUE(reader->ReadRange(peer.Url("/slides/A1.DT0"), buf.data(), 5000, 100));
    ASSERT_TRUE(reader->ReadRange(peer.Url("/slides/A1.DT0"), buf.data(), 0, 100));
    std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("GET /slides/A1.DT0 HTTP/1.1\r\n"), std::string::npos);
    // The trailing blank line shows that Range is the request's last header.
    EXPECT_NE(requests[0].find("Range: bytes=5000-5099\r\n\r\n"), std::string::npos);
    EXPECT_NE(requests[1].find("Range: bytes=0-99\r\n\r\n"), std::string::npos);
    // Both reads shared one connection: the peer accepted one, and the client connected once.
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_EQ(client->GetConnectCount(), 1u);
    // A whole file comes over a fresh connection.
    TempDir dir;
    // Download opens a second connection and sends its request without a Range header.
    ASSERT_TRUE(reader->Download(peer.Url("/slides/A1.TMAP"), dir / "A1.TMAP"));
    EXPECT_EQ(client->GetConnectCount(), 2u);
    requests = peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].find("Range: "), std::string::npos);
}

TEST(ByteRangeReader, SaysWhetherAServerHasAFileOnlyWhenTheServerSaysSo)
{
    using lumavo::net::FilePresence;
    // An empty file, beside the others on both servers.
    const std::string folder = "presence-" + std::to_string(::getpid());
    // An empty file on both servers. A range request for it draws 416 from nginx, which must still
    // count as Present.
    for (const char* server : {"www", "ftp"}) {
        fs::create_directories(fs::path(Servers().root) / server / folder);
        WriteFileBytes(fs::path(Servers().root) / server / folder / "empty.bin", "");
    }
    // Replies no real server here sends; a client that waits briefly and
    // does not try again.
    ScriptedPeer gone(Always(HttpReply("410 Gone", "Content-Length: 0\r\n", "")));
    ScriptedPeer forbidden(Always(HttpReply("403 Forbidden", "Content-Length: 0\r\n", "")));
    ScriptedPeer failing(Always(HttpReply("503 Service Unavailable", "Content-Length: 0\r\n", "")));
    // Reads the request and sends nothing for 10 s.
    ScriptedPeer silent([](PeerConn& c) {
        c.ReadRequest();
        c.Stall(10000);
    });
    // Short waits and no retries, so the "no answer" case returns Unknown soon instead of trying
    // again.
    auto quick = std::make_shared<CHttpDownload>();
    quick->SetTimeouts(2000, 300, 2000);
    quick->SetRetries(0, 0);
    std::unique_ptr<IByteRangeReader> http = lumavo::net::MakeHttpRangeReader(std::make_shared<CHttpDownload>());
    std::unique_ptr<IByteRangeReader> parallel =
        lumavo::net::MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    std::unique_ptr<IByteRangeReader> shortWaits = lumavo::net::MakeHttpRangeReader(quick);
    const FtpLogin login = Login();
    std::unique_ptr<IByteRangeReader> ftp = lumavo::net::MakeByteRangeReader(
        lumavo::net::SlideAddress::Ftp(login.host, login.port, login.user, login.password, "files/data.bin"));
    // Each case pairs a reader with a name and the presence it must report. Only 404 and 410 mean
    // Missing; 403, 503 and silence leave it Unknown. The FTP cases alternate between missing and
    // present, so Missing is checked both on a fresh session and on the session kept from the
    // previous call. Their order matters.
    const struct {
        const char* what;
        IByteRangeReader* reader;
        std::string name;
        FilePresence presence;
    } cases[] = {
        {"a file", http.get(), Servers().HttpUrl("/files/data.bin"), FilePresence::Present},
        {"no file (404)", http.get(), Servers().HttpUrl("/files/missing.bin"), FilePresence::Missing},
        {"an empty file (416)", http.get(), Servers().HttpUrl("/" + folder + "/empty.bin"), FilePresence::Present},
        {"a file whole (200 to a range)", http.get(), Servers().NoRangeUrl("/files/data.bin"), FilePresence::Present},
        {"gone (410)", http.get(), gone.Url("/S.DT0"), FilePresence::Missing},
        {"forbidden (403)", http.get(), forbidden.Url("/S.DT0"), FilePresence::Unknown},
        {"a failing server (503)", http.get(), failing.Url("/S.DT0"), FilePresence::Unknown},
        {"no answer", shortWaits.get(), silent.Url("/S.DT0"), FilePresence::Unknown},
        {"a file, parallel reader", parallel.get(), Servers().HttpUrl("/files/data.bin"), FilePresence::Present},
        {"no file, parallel reader", parallel.get(), Servers().HttpUrl("/files/missing.bin"), FilePresence::Missing},
        {"no file (FTP, new session)", ftp.get(), "files/missing.bin", FilePresence::Missing},
        {"a file (FTP)", ftp.get(), "files/data.bin", FilePresence::Present},
        {"no file (FTP, kept session)", ftp.get(), "files/missing.bin", FilePresence::Missing},
        {"a file again (FTP)", ftp.get(), "files/data.bin", FilePresence::Present},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // On a mismatch the reader's last error is printed beside the case.
        EXPECT_EQ(c.reader->Presence(c.name), c.presence) << c.reader->LastError();
    }
    // Removes the empty files, so later runs start without them.
    for (const char* server : {"www", "ftp"})
        fs::remove_all(fs::path(Servers().root) / server / folder);
}

TEST(ByteRangeReader, FtpReaderOverAClientItsOwnerKeeps)
{
    auto client = std::make_shared<CFtpDownload>();
    client->SetHost("127.0.0.1");
    client->SetPort(Servers().ftpPort);
    client->SetUser(Servers().ftpUser);
    client->SetPassword(Servers().ftpPassword);
    // The reader uses the client configured by its owner here; it receives no address of its own.
    std::unique_ptr<IByteRangeReader> reader = lumavo::net::MakeFtpRangeReader(client);
    std::vector<unsigned char> buf(64);
    ASSERT_TRUE(reader->ReadRange("files/data.bin", buf.data(), 1000, 64)) << reader->LastError();
    ASSERT_TRUE(reader->ReadRange("files/data.bin", buf.data(), 2000, 64)) << reader->LastError();
    // Two reads over one session: the client logged on once.
    EXPECT_EQ(client->GetLogonCount(), 1u);  // one kept session for both
    // A null client yields no reader, for both FTP and HTTP.
    EXPECT_FALSE(lumavo::net::MakeFtpRangeReader(std::shared_ptr<CFtpDownload>()));
    EXPECT_FALSE(lumavo::net::MakeHttpRangeReader(std::shared_ptr<CHttpDownload>()));
}

}  // namespace
