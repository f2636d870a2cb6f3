// The FTP client against pyftpdlib on 127.0.0.1 and, for replies no real
// server sends, against a scripted peer.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetTestEnv.h"
#include "FtpFileScript.h"
#include "ScriptedPeer.h"
#include "SockTestUtil.h"
#include "net/FtpDownload.h"

namespace fs = std::filesystem;

namespace {

const NetServers& Servers()
{
    return NetServers::Get();
}

// The directory the FTP server serves, under the shared server root. A server path such as
// "files/data.bin" maps to FtpRoot() / "files/data.bin", so the tests can read expected bytes and
// check uploaded files directly on disk.
fs::path FtpRoot()
{
    return fs::path(Servers().root) / "ftp";
}

// The bytes the server holds at rel, read straight from disk; every download is compared against
// these.
std::vector<unsigned char> ServedFtp(const std::string& rel)
{
    return ReadFileBytes(FtpRoot() / rel);
}

// Both ends are clamped to the vector's size, so a slice running past the end comes out shorter
// and one starting past it comes out empty. For a 300000-byte file, offset 299990 with n 1000
// gives 10 bytes.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& v, std::size_t offset, std::size_t n)
{
    return std::vector<unsigned char>(v.begin() + static_cast<long>(std::min(v.size(), offset)),
                                      v.begin() + static_cast<long>(std::min(v.size(), offset + n)));
}

// Only sets where and as whom to log on; nothing connects here, and the tests see a logon only
// once an operation runs.
void LogOnTo(CFtpDownload& client, int port, const std::string& user, const std::string& password)
{
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.SetUser(user);
    client.SetPassword(password);
}

// The same with the user name the shared servers were configured with.
void LogOnTo(CFtpDownload& client, int port, const std::string& password)
{
    LogOnTo(client, port, Servers().ftpUser, password);
}

// A client of a scripted peer: user "u", password "p".
void PointAt(CFtpDownload& client, const ScriptedPeer& peer, int connectMs, int replyMs, int dataMs)
{
    // The three time-outs passed on in order: connect, reply and data.
    LogOnTo(client, peer.Port(), "u", "p");
    client.SetTimeouts(connectMs, replyMs, dataMs);
}

struct FtpClient : CFtpDownload {
    // A port of 0 picks the main FTP server; tests that need the server which drops idle sessions
    // pass its port instead.
    explicit FtpClient(int port = 0) { LogOnTo(*this, port ? port : Servers().ftpPort, Servers().ftpPassword); }
};

// A name no other test uses, for files the tests create on the server.
std::string UniqueName(const std::string& stem)
{
    // Joins the stem, the current test's name and the process id, so different tests and
    // concurrent runs of the suite do not collide in the shared server root.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return stem + "-" + info->name() + "-" + std::to_string(getpid());
}

}  // namespace

TEST(FtpPort, CommandText)
{
    sockaddr_in a{};
    a.sin_addr.s_addr = inet_addr("192.168.10.7");
    a.sin_port = htons(5001);
    // Four address octets, then the port's high and low byte: 5001 = 19 * 256 + 137, and 65535
    // gives 255,255.
    EXPECT_EQ(CFtpDownload::FormatPort(a), "PORT 192,168,10,7,19,137");
    a.sin_port = htons(65535);
    EXPECT_EQ(CFtpDownload::FormatPort(a), "PORT 192,168,10,7,255,255");
}

TEST(FtpServer, WholeFileInActiveAndPassiveMode)
{
    // The third argument of Download picks passive (1) or active (0) mode; each mode gets a fresh
    // directory and client.
    for (int passive : {0, 1}) {
        TempDir dir;
        std::string local = dir / "copy.TMAP";
        FtpClient client;
        // The fourth argument asks the server for the size first; the limit test below turns it
        // off.
        ASSERT_EQ(client.Download("files/data.bin", local, passive, 1), 1) << passive << client.GetLastReply();
        EXPECT_EQ(ReadFileBytes(local), ServedFtp("files/data.bin"));
        EXPECT_FALSE(fs::exists(local + ".down"));
        EXPECT_EQ(client.IsLoggedOn(), 1);
        // The session is kept for the next transfer; binary mode keeps the line feeds.
        ASSERT_EQ(client.Download("/files/lines.bin", local, passive, 1), 1);
        EXPECT_EQ(ReadFileBytes(local), ServedFtp("files/lines.bin"));
        // Both downloads ran on the one logon.
        EXPECT_EQ(client.GetLogonCount(), 1u);
    }
}

TEST(FtpServer, FailedDownloadsLeaveTheLocalFile)
{
    TempDir dir;
    std::string local = dir / "keep.bin";
    WriteFileBytes(local, "previous");
    FtpClient client;
    // A remote file that is missing fails the download, and the local file keeps its earlier
    // content.
    EXPECT_EQ(client.Download("files/missing.bin", local, 0, 1), 0);
    auto kept = ReadFileBytes(local);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous");
    EXPECT_FALSE(fs::exists(local + ".down"));
    // A local file that cannot be created.
    EXPECT_EQ(client.Download("files/data.bin", dir / "no/such/dir/f", 0, 1), 0);
    EXPECT_EQ(client.GetLastReply(), "Open file error");
    // The session survived both.
    ASSERT_EQ(client.Download("files/small.bin", local, 0, 1), 1);
    EXPECT_EQ(ReadFileBytes(local), ServedFtp("files/small.bin"));
    // Neither failure ended the session.
    EXPECT_EQ(client.GetLogonCount(), 1u);
}

TEST(FtpServer, WrongPasswordFailsTheLogon)
{
    CFtpDownload client;
    LogOnTo(client, Servers().ftpPort, Servers().ftpPassword + "x");
    TempDir dir;
    EXPECT_EQ(client.Download("files/data.bin", dir / "f", 0, 1), 0);
    EXPECT_EQ(client.IsLoggedOn(), 0);
    // GetReplyClass is the first digit of the last reply code, so 5 means the server refused
    // outright.
    EXPECT_EQ(client.GetReplyClass(), 5);
    unsigned char buf[8];
    EXPECT_EQ(client.DownloadRange("files/data.bin", buf, 0, 8, 0, 1), 0);
    EXPECT_EQ(client.GetLogonCount(), 2u);  // each operation tries again
    EXPECT_FALSE(fs::exists(dir / "f"));
}

// DownloadRange fills at most size bytes from offset. The cases imply a 300000-byte file: offset
// 299999 gives its last byte, and offset 299990 with size 1000 gives only 10.
TEST(FtpServer, BlockReads)
{
    auto file = ServedFtp("files/data.bin");
    struct Case {
        std::uint32_t offset, size;
        std::size_t expected;
    };
    const Case cases[] = {{0, 1, 1},          {0, 100, 100},     {5000, 100, 100}, {299999, 1, 1},
                          {123457, 40000, 40000}, {299990, 1000, 10}};
    for (int passive : {0, 1}) {
        FtpClient client;
        for (const auto& c : cases) {
            // The buffer is padded past size with 4096 guard bytes of 0xA5, so a write beyond size
            // or beyond the file's end shows as a changed guard byte.
            std::vector<unsigned char> buf(c.size + 4096, 0xA5);
            ASSERT_EQ(client.DownloadRange("files/data.bin", buf.data(), c.offset, c.size, passive, 1), 1)
                << c.offset << client.GetLastReply();
            EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + static_cast<long>(c.expected)),
                      Slice(file, c.offset, c.size))
                << c.offset;
            // Nothing past the bytes that exist, nothing past size.
            for (std::size_t i = c.expected; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], 0xA5) << c.offset << " at " << i;
        }
        // All six reads of one mode shared a single session.
        EXPECT_EQ(client.GetLogonCount(), 1u);
    }
}

TEST(FtpServer, BlockReadOfMissingFileLogsOnAgainNextTime)
{
    FtpClient client;
    unsigned char buf[16];
    // A failed block read drops the session, so the next read must log on again; that is why the
    // logon count is 2.
    EXPECT_EQ(client.DownloadRange("files/missing.bin", buf, 0, 16, 0, 1), 0);
    EXPECT_EQ(client.IsLoggedOn(), 0);
    ASSERT_EQ(client.DownloadRange("files/small.bin", buf, 0, 16, 0, 1), 1);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 16), Slice(ServedFtp("files/small.bin"), 0, 16));
    EXPECT_EQ(client.GetLogonCount(), 2u);
    // Past the end of the file: the server refuses the restart point.
    EXPECT_EQ(client.DownloadRange("files/small.bin", buf, 100001, 16, 0, 1), 0);
}

TEST(FtpServer, RenewedSessionKeepsBinaryMode)
{
    // This server ends a session idle for a second.
    auto file = ServedFtp("files/lines.bin");
    // Uses the server that ends a session idle for a second.
    FtpClient client(Servers().ftpIdlePort);
    std::vector<unsigned char> buf(3000);
    ASSERT_EQ(client.DownloadRange("files/lines.bin", buf.data(), 5, 2000, 0, 1), 1) << client.GetLastReply();
    EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + 2000), Slice(file, 5, 2000));
    // A pause of 1800 ms outlasts the idle limit, so the next read finds the session gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    ASSERT_EQ(client.DownloadRange("files/lines.bin", buf.data(), 0, 3000, 0, 1), 1) << client.GetLastReply();
    // A read from offset 0 after the renewed logon shows the new session switched back to binary
    // mode.
    EXPECT_EQ(buf, Slice(file, 0, 3000));  // no line feed turned into CR LF
    // The same in passive mode at an odd offset, on the renewed session.
    ASSERT_EQ(client.DownloadRange("files/lines.bin", buf.data(), 11, 3000, 1, 1), 1) << client.GetLastReply();
    EXPECT_EQ(buf, Slice(file, 11, 3000));
    // The second read logged on again and the third reused that session.
    EXPECT_EQ(client.GetLogonCount(), 2u);
    // A whole download after the next drop renews the session as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    TempDir dir;
    ASSERT_EQ(client.Download("files/lines.bin", dir / "l", 0, 1), 1);
    EXPECT_EQ(ReadFileBytes(dir / "l"), file);
    // The whole download after the second drop made the third logon.
    EXPECT_EQ(client.GetLogonCount(), 3u);
}

TEST(FtpServer, Listing)
{
    FtpClient client;
    ASSERT_EQ(client.List("files"), 1) << client.GetLastReply();
    EXPECT_NE(client.GetListing().find("data.bin"), std::string::npos);
    EXPECT_NE(client.GetListing().find("lines.bin"), std::string::npos);
    // A listing of a single file should name that file.
    ASSERT_EQ(client.List("files/small.bin", 1), 1);
    EXPECT_NE(client.GetListing().find("small.bin"), std::string::npos);
    EXPECT_EQ(client.List("files/missing.bin"), 0);
    // A failed listing leaves GetListing empty rather than holding the previous result.
    EXPECT_TRUE(client.GetListing().empty());
    // All three listings used one session.
    EXPECT_EQ(client.GetLogonCount(), 1u);
}

TEST(FtpServer, UploadIntoNewFolders)
{
    TempDir dir;
    std::string local = dir / "SlideMarkInfo.txt";
    // The content mixes CR LF with a lone LF and adds 100000 bytes, so a text-mode transfer or a
    // truncated store would change what the server holds.
    std::string content = "markid=1;\r\ncomment=line\nfeed;\r\n";
    content += std::string(100000, 'q');
    WriteFileBytes(local, content);
    // The stem "up/u" places each test's folder tree inside up/.
    std::string top = UniqueName("up/u");
    std::string folder = top + "/a/b/";
    FtpClient client;
    // A session of the client's own ends before the upload.
    unsigned char buf[4];
    ASSERT_EQ(client.DownloadRange("files/small.bin", buf, 0, 4, 0, 1), 1);
    ASSERT_TRUE(client.Upload(folder + "SlideMarkInfo.txt", local, folder)) << client.GetLastReply();
    // No session is left after the upload, so the block read at the end has to log on afresh.
    EXPECT_EQ(client.IsLoggedOn(), 0);
    EXPECT_EQ(ReadFileBytes(FtpRoot() / folder / "SlideMarkInfo.txt"), ReadFileBytes(local));
    // Again into the folders that now exist, with a leading "/".
    WriteFileBytes(local, "second");
    // A leading "/" and folders that already exist must both work; the content is overwritten with
    // "second".
    ASSERT_TRUE(client.Upload("/" + folder + "SlideMarkInfo.txt", local, "/" + folder));
    EXPECT_EQ(ReadFileBytes(FtpRoot() / folder / "SlideMarkInfo.txt"), ReadFileBytes(local));
    // A local file that does not exist: nothing is stored.
    EXPECT_FALSE(client.Upload(top + "/c/x.txt", dir / "missing.txt", top + "/c/"));
    EXPECT_FALSE(fs::exists(FtpRoot() / top / "c/x.txt"));
    // A folder the server refuses to hold the file in.
    EXPECT_FALSE(client.Upload(top + "/a/b/SlideMarkInfo.txt/x", local, top + "/a/b/SlideMarkInfo.txt/"));
    // Block reads log on again afterwards.
    ASSERT_EQ(client.DownloadRange("files/small.bin", buf, 4, 4, 0, 1), 1);
    EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), Slice(ServedFtp("files/small.bin"), 4, 4));
}

// Each name hides a second command, DELE of the victim file, behind a CR LF, LF, CR or NUL; every
// operation must refuse it, and the victim file must still exist afterwards.
TEST(FtpServer, LineBreaksInArgumentsAreRefused)
{
    std::string victim = UniqueName("victim") + ".bin";
    WriteFileBytes(FtpRoot() / victim, "keep me");
    TempDir dir;
    FtpClient client;
    unsigned char buf[8];
    // The NUL case is built with an explicit length of 20 (14 name bytes, the NUL, then "DELE "),
    // because a plain C string would stop at the embedded NUL.
    const std::string injected[] = {"files/data.bin\r\nDELE " + victim, "files/data.bin\nDELE " + victim,
                                    "files/data.bin\rDELE " + victim, std::string("files/data.bin\0DELE ", 20) + victim};
    for (const auto& name : injected) {
        EXPECT_EQ(client.DownloadRange(name, buf, 0, 8, 0, 1), 0);
        EXPECT_EQ(client.Download(name, dir / "f", 0, 1), 0);
        EXPECT_EQ(client.List(name), 0);
        EXPECT_FALSE(client.Upload(name, dir / "f", "up/"));
        // The line break sits in the folder argument instead of the remote name.
        EXPECT_FALSE(client.Upload("up/x", dir / "f", "up/\r\nDELE " + victim + "/"));
    }
    EXPECT_TRUE(fs::exists(FtpRoot() / victim));
    // The same for the user name and the password.
    for (const auto& pair : {std::make_pair(Servers().ftpUser + "\r\nDELE " + victim, Servers().ftpPassword),
                             std::make_pair(Servers().ftpUser, Servers().ftpPassword + "\r\nDELE " + victim)}) {
        CFtpDownload c;
        // Each pair puts the line break into only one field, either the user name or the password.
        LogOnTo(c, Servers().ftpPort, pair.first, pair.second);
        EXPECT_EQ(c.DownloadRange("files/data.bin", buf, 0, 8, 0, 1), 0);
        EXPECT_EQ(c.GetLogonCount(), 0u);  // refused before connecting
    }
    EXPECT_TRUE(fs::exists(FtpRoot() / victim));
    // Removes the victim so later runs start from the same state.
    fs::remove(FtpRoot() / victim);
}

// ---- replies no real server sends ------------------------------------------

namespace {

// An FTP server script: the greeting, then each command answered from the
// table by its verb; a missing verb gets 502.
ScriptedPeer::Script FtpScript(std::string greeting, std::vector<std::pair<std::string, std::string>> answers)
{
    // Copies of the greeting and the table are captured, so every connection answers alike. The
    // verb is the text before the first space; a line without a space gives npos, and substr then
    // takes the whole line.
    return [greeting, answers](PeerConn& c) {
        if (!c.Send(greeting))
            return;
        std::string line;
        while (c.ReadLine(line)) {
            std::string verb = line.substr(0, line.find(' '));
            std::string reply = "502 Not here.\r\n";
            // The loop does not break, so when a verb appears twice the later entry wins.
            for (const auto& a : answers)
                if (a.first == verb)
                    reply = a.second;
            // The reply "stall" is a marker that is never sent: the connection stays silent for up
            // to 20 s, or until the peer stops, and then the script ends.
            if (reply == "stall") {
                c.Stall(20000);
                return;
            }
            // A failed send means the client has gone. After QUIT is answered the script also
            // ends, closing the connection.
            if (!c.Send(reply) || verb == "QUIT")
                return;
        }
    };
}

std::vector<std::string> Commands(const ScriptedPeer& peer)
{
    // The lines the peer recorded, which these tests read as the client's commands in the order
    // sent, without CR LF.
    return peer.Requests();
}

}  // namespace

TEST(FtpScripted, LogonSequences)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> answers;
        bool ok;
        std::vector<std::string> commands;  // the logon's commands
    };
    const std::string typeOk = "200 Type set to I.\r\n";
    // PORT and LIST answers only matter in the cases that get past the logon.
    const std::pair<std::string, std::string> port = {"PORT", "200 Port.\r\n"};
    const std::pair<std::string, std::string> list = {"LIST", "550 No list here.\r\n"};
    const Case cases[] = {
        {"user and password", {{"USER", "331 Password.\r\n"}, {"PASS", "230 In.\r\n"}, {"TYPE", typeOk}, port, list},
         true, {"USER u", "PASS p", "TYPE I"}},
        {"user alone", {{"USER", "230 In.\r\n"}, {"TYPE", typeOk}, port, list}, true, {"USER u", "TYPE I"}},
        {"account", {{"USER", "331 Password.\r\n"}, {"PASS", "332 Account.\r\n"}, {"ACCT", "230 In.\r\n"},
                     {"TYPE", typeOk}, port, list},
         true, {"USER u", "PASS p", "ACCT ", "TYPE I"}},
        {"refused user", {{"USER", "530 No.\r\n"}}, false, {"USER u"}},
        {"refused password", {{"USER", "331 Password.\r\n"}, {"PASS", "530 No.\r\n"}}, false, {"USER u", "PASS p"}},
        {"account asked twice", {{"USER", "331 Password.\r\n"}, {"PASS", "332 Account.\r\n"}, {"ACCT", "332 Again.\r\n"}},
         false, {"USER u", "PASS p", "ACCT "}},
        {"binary mode refused", {{"USER", "230 In.\r\n"}, {"TYPE", "504 No.\r\n"}}, false, {"USER u", "TYPE I"}},
    };
    // Each case gets its own peer and client, so the recorded commands belong to that case alone.
    for (const auto& c : cases) {
        // A greeting of several lines in one packet.
        ScriptedPeer peer(FtpScript("220-Welcome\r\n220-to the\r\n220 server\r\n", c.answers));
        CFtpDownload client;
        PointAt(client, peer, 2000, 2000, 2000);
        unsigned char buf[4];
        // The script refuses the listing itself, so only the commands tell
        // how far the logon went.
        EXPECT_EQ(client.List("x"), 0) << c.name;
        auto sent = Commands(peer);
        // Only the logon's prefix is compared, since successful cases go on to PORT and LIST.
        ASSERT_GE(sent.size(), c.commands.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(c.commands.size())),
                  c.commands)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(client.GetLogonCount(), 1u) << c.name;
            EXPECT_EQ(sent.back(), "LIST x") << c.name;  // went on after the logon
        } else {
            EXPECT_EQ(sent.size(), c.commands.size()) << c.name;  // stopped there
            // After a failed logon the next operation fails too, and no session is left.
            EXPECT_EQ(client.DownloadRange("x", buf, 0, 4, 0, 1), 0) << c.name;
            EXPECT_EQ(client.IsLoggedOn(), 0) << c.name;
        }
    }
}

TEST(FtpScripted, RefusedRetrEndsAtOnce)
{
    // Every step answers normally until RETR, which is refused with 550.
    ScriptedPeer peer(FtpScript("220 Ready.\r\n", {{"USER", "331 Password.\r\n"},
                                                  {"PASS", "230 In.\r\n"},
                                                  {"TYPE", "200 Binary.\r\n"},
                                                  {"SIZE", "213 4000\r\n"},
                                                  {"LIST", "150 Here.\r\n"},
                                                  {"PORT", "200 Port.\r\n"},
                                                  {"REST", "350 Restart.\r\n"},
                                                  {"RETR", "550 Not for you.\r\n"}}));
    CFtpDownload client;
    // Long waits: a client that waited for the data connection would hang.
    PointAt(client, peer, 10000, 10000, 10000);
    TempDir dir;
    // The 5000 ms bound is half the 10000 ms waits, so meeting it shows the client stopped at the
    // refusal instead of waiting for a data connection.
    auto start = NowMs();
    EXPECT_EQ(client.Download("f.bin", dir / "f", 0, 1), 0);
    // GetLastReply holds the server's line without its CR LF.
    EXPECT_EQ(client.GetLastReply(), "550 Not for you.");
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_FALSE(fs::exists(dir / "f.down"));
    EXPECT_LT(NowMs() - start, 5000);
    auto sent = Commands(peer);
    // Commands 0 to 2 are the logon, 3 is SIZE, and the last two are REST 0 and RETR.
    ASSERT_GE(sent.size(), 7u);
    EXPECT_EQ(sent[3], "SIZE f.bin");
    EXPECT_EQ(sent[sent.size() - 2], "REST 0");
    EXPECT_EQ(sent.back(), "RETR f.bin");
}

TEST(FtpScripted, ServerThatStopsAnsweringTimesOut)
{
    // PASS is never answered; only the 300 ms reply time-out can end the download.
    ScriptedPeer peer(FtpScript("220 Ready.\r\n", {{"USER", "331 Password.\r\n"}, {"PASS", "stall"}}));
    CFtpDownload client;
    PointAt(client, peer, 2000, 300, 300);
    TempDir dir;
    auto start = NowMs();
    EXPECT_EQ(client.Download("f.bin", dir / "f", 0, 1), 0);
    EXPECT_LT(NowMs() - start, 5000);
    // A server that never greets.
    ScriptedPeer silent([](PeerConn& c) { c.Stall(20000); });
    // The same client is pointed at a peer that never sends a greeting; the reply time-out must
    // cover the greeting as well.
    client.SetPort(silent.Port());
    start = NowMs();
    unsigned char buf[4];
    EXPECT_EQ(client.DownloadRange("f.bin", buf, 0, 4, 0, 1), 0);
    EXPECT_LT(NowMs() - start, 5000);
}

TEST(FtpScripted, ActiveModeTakesOnlyTheServersConnection)
{
    // Before the server's own data connection, another local address
    // connects to the client's data port; the client must not take it.
    ScriptedPeer peer([](PeerConn& c) {
        c.Send("220 Ready.\r\n");
        std::string line;
        // Filled from the client's PORT command before RETR arrives.
        int dataPort = 0;
        while (c.ReadLine(line)) {
            if (line.rfind("USER", 0) == 0) {
                c.Send("230 In.\r\n");
            } else if (line.rfind("TYPE", 0) == 0) {
                c.Send("200 Binary.\r\n");
            } else if (line.rfind("SIZE", 0) == 0) {
                c.Send("213 4\r\n");
            } else if (line.rfind("REST", 0) == 0) {
                c.Send("350 Restart.\r\n");
            } else if (line.rfind("PORT ", 0) == 0) {
                // The first four PORT fields are the address, the last two the port: 19,137 gives
                // 19 * 256 + 137 = 5001.
                unsigned h[6] = {};
                std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]);
                dataPort = static_cast<int>(h[4] * 256 + h[5]);
                c.Send("200 Port.\r\n");
            } else if (line.rfind("RETR", 0) == 0) {
                c.Send("150 Opening.\r\n");
                auto connectFrom = [&](const char* source) {
                    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in from{};
                    from.sin_family = AF_INET;
                    from.sin_addr.s_addr = inet_addr(source);
                    bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_addr.s_addr = inet_addr("127.0.0.1");
                    to.sin_port = htons(static_cast<std::uint16_t>(dataPort));
                    connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
                    return s;
                };
                int intruder = connectFrom("127.0.0.2");
                send(intruder, "EVIL", 4, MSG_NOSIGNAL);
                // The pause puts the intruder's connection well ahead of the server's on the
                // client's data port.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                int server = connectFrom("127.0.0.1");
                send(server, "GOOD", 4, MSG_NOSIGNAL);
                // Closing the server's data socket after 4 bytes is the end of the file.
                close(server);
                c.Send("226 Done.\r\n");
                // The intruder stays open while the client finishes, so its close cannot be what
                // ends the transfer.
                c.Stall(500);
                close(intruder);
            } else {
                c.Send("502 No.\r\n");
            }
        }
    });
    CFtpDownload client;
    PointAt(client, peer, 2000, 2000, 2000);
    TempDir dir;
    // Passive set to 0 makes the client send PORT and wait for the incoming data connection.
    ASSERT_EQ(client.Download("f.bin", dir / "f", 0, 1), 1) << client.GetLastReply();
    auto got = ReadFileBytes(dir / "f");
    EXPECT_EQ(std::string(got.begin(), got.end()), "GOOD");
}

// ---- how large a download may grow -----------------------------------------

namespace {

// Sends bytes on a data connection until the client stops taking them
// (at most 1 GB).
void Endless(int fd)
{
    // 16 * 1024 chunks of 64 KiB make 1 GiB; the loop ends early once a send fails because the
    // client closed.
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 16 * 1024; ++i)
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0)
            return;
}

}  // namespace

TEST(FtpScripted, DownloadsStopAtWhatTheFileCanBe)
{
    struct Case {
        const char* name;
        std::string sizeReply;
        DownloadLimit limit;
        bool retr;  // the size passes, so the file is fetched
    };
    // 64u << 20 is 64 MiB, far below a SIZE of 100000000000; 4611686018427387904 is 2^62. In the
    // last two cases SIZE reports 4000 but the data never ends. In the last case 4000 exceeds the
    // limit of 1000, so RETR is never sent.
    const Case cases[] = {
        {"size beyond the limit", "213 100000000000\r\n", DownloadLimit(64u << 20), false},
        {"size beyond the free space", "213 4611686018427387904\r\n", DownloadLimit(), false},
        {"more bytes than the size", "213 4000\r\n", DownloadLimit(), true},
        {"more bytes than the limit", "213 4000\r\n", DownloadLimit(1000), false},
    };
    for (const Case& c : cases) {
        // The peer is built from the case's SIZE reply, with Endless as the sender for data
        // connections.
        ScriptedPeer peer(FtpFile(c.sizeReply, Endless));
        CFtpDownload client;
        PointAt(client, peer, 2000, 2000, 2000);
        TempDir dir;
        // The user's existing file must come through every refusal unchanged.
        WriteFileBytes(dir.Path() / "f", "the user's file");
        auto start = NowMs();
        EXPECT_EQ(client.Download("f.bin", dir / "f", 1, 1, c.limit), 0) << c.name;
        // Staying under 3000 ms shows the download was cut off rather than run toward Endless's 1
        // GiB.
        EXPECT_LT(NowMs() - start, 3000) << c.name;
        auto kept = ReadFileBytes(dir / "f");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's file") << c.name;
        EXPECT_FALSE(fs::exists(dir / "f.down")) << c.name;
        const auto sent = Commands(peer);
        // RETR appears only when the reported size was acceptable.
        EXPECT_EQ(std::find(sent.begin(), sent.end(), "RETR f.bin") != sent.end(), c.retr) << c.name;
    }
    // Without the size asked, the limit alone stops an endless file.
    ScriptedPeer peer(FtpFile("213 4000\r\n", Endless));
    CFtpDownload client;
    PointAt(client, peer, 2000, 2000, 2000);
    TempDir dir;
    // The fourth argument 0 skips SIZE, so only the 1 MiB limit (1u << 20 = 1048576 bytes) can
    // stop the transfer; no local file existed, and none may be left.
    EXPECT_EQ(client.Download("f.bin", dir / "f", 1, 0, DownloadLimit(1u << 20)), 0);
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_FALSE(fs::exists(dir / "f.down"));
}

TEST(FtpServer, DownloadsWithinTheirLimitArrive)
{
    FtpClient client;
    TempDir dir;
    const auto served = ServedFtp("files/small.bin");
    // A limit equal to the file's size still passes, and one byte less fails, leaving neither file
    // behind.
    ASSERT_EQ(client.Download("files/small.bin", dir / "s", 0, 1, DownloadLimit(served.size())), 1);
    EXPECT_EQ(ReadFileBytes(dir / "s"), served);
    EXPECT_EQ(client.Download("files/small.bin", dir / "t", 0, 1, DownloadLimit(served.size() - 1)), 0);
    EXPECT_FALSE(fs::exists(dir / "t"));
    EXPECT_FALSE(fs::exists(dir / "t.down"));
    // The session goes on.
    ASSERT_EQ(client.Download("files/small.bin", dir / "u", 0, 1), 1);
}

// ---- slow servers ------------------------------------------------------------

TEST(FtpScripted, SlowRepliesAndDataEndWithinTheirBounds)
{
    // Each piece arrives well within the wait for one receive (1000 ms for
    // replies and data), so only the bounds of the whole exchange end these:
    // a reply within the reply time-out, data at least 64 bytes in every
    // 500 ms.
    const auto point = [](CFtpDownload& client, const ScriptedPeer& peer) {
        // A 1000 ms wait for replies and data, with a per-receive wait that no single piece comes
        // near.
        PointAt(client, peer, 2000, 1000, 1000);
        // Data must make at least 64 bytes of progress in every 500 ms window.
        client.SetTransferBounds(500, 64);
    };
    // A greeting that never ends: one more line every 100 ms.
    ScriptedPeer greeting([](PeerConn& c) {
        // 600 lines at 100 ms would take a minute. Stall returns true when the peer stops, which
        // ends the script once the test is done.
        for (int i = 0; i < 600; ++i)
            if (!c.Send("220-Welcome " + std::to_string(i) + "\r\n") || c.Stall(100))
                return;
    });
    CFtpDownload a;
    point(a, greeting);
    TempDir dir;
    auto start = NowMs();
    EXPECT_EQ(a.Download("f.bin", dir / "f", 1, 1), 0);
    EXPECT_LT(NowMs() - start, 3000);

    // A file of one byte every 100 ms.
    const auto drip = [](int fd) {
        // One byte per 100 ms is 5 bytes per 500 ms, well under the 64 required, so both the whole
        // download and the block read must be cut off.
        for (int i = 0; i < 400; ++i) {
            if (::send(fd, "d", 1, MSG_NOSIGNAL) <= 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    ScriptedPeer dripping(FtpFile("213 400\r\n", drip));
    CFtpDownload b;
    point(b, dripping);
    start = NowMs();
    EXPECT_EQ(b.Download("f.bin", dir / "f", 1, 1), 0);
    EXPECT_LT(NowMs() - start, 3000);
    // The failed download leaves no file and no .down file behind.
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_FALSE(fs::exists(dir / "f.down"));
    unsigned char buf[400];
    start = NowMs();
    EXPECT_EQ(b.DownloadRange("f.bin", buf, 0, 400, 1, 1), 0);
    EXPECT_LT(NowMs() - start, 3000);
    const auto sent = Commands(dripping);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "RETR f.bin"), 2);  // both reached the data

    // Slow, but within the bounds: 100 bytes every 100 ms.
    ScriptedPeer slow(FtpFile("213 1000\r\n", [](int fd) {
        // Ten pieces of 100 bytes, 'a' to 'j', one every 100 ms: about 500 bytes per 500 ms, far
        // above 64. The 1000 bytes in total match the reported size.
        for (int i = 0; i < 10; ++i) {
            const std::string piece(100, static_cast<char>('a' + i));
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }));
    CFtpDownload c;
    point(c, slow);
    ASSERT_EQ(c.Download("f.bin", dir / "g", 1, 1), 1) << c.GetLastReply();
    // All 1000 bytes arrived despite the slow pace.
    EXPECT_EQ(ReadFileBytes(dir / "g").size(), 1000u);
}
