// The socket layer over real loopback TCP connections.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetTestEnv.h"
#include "SockTestUtil.h"
#include "net/Sock.h"

// ParseIPv4 must accept exactly four decimal parts, each 0 to 255, with nothing before, between or
// after them, and return -1 for anything else.
TEST(SockParseIPv4, DottedAddresses)
{
    struct Case {
        const char* text;
        std::int64_t expected;  // host order, or -1
    };
    // The rejected rows cover too few parts, too many parts, a part above 255, empty text,
    // letters, trailing letters, an empty middle part, a trailing dot and a leading blank.
    const Case cases[] = {
        {"127.0.0.1", 0x7f000001},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xffffffffLL},
        {"10.20.30.40", 0x0a141e28},
        {"1.2.3", -1},
        {"1.2.3.4.5", -1},
        {"1.2.300.4", -1},
        {"", -1},
        {"a.b.c.d", -1},
        {"1.2.3.4a", -1},
        {"1..3.4", -1},
        {"1.2.3.", -1},
        {" 1.2.3.4", -1},
    };
    for (const auto& c : cases) {
        std::int64_t got = ParseIPv4(c.text);
        if (c.expected < 0)
            EXPECT_EQ(got, -1) << c.text;
        else
            EXPECT_EQ(got, static_cast<std::int64_t>(htonl(static_cast<std::uint32_t>(c.expected)))) << c.text;
    }
    // A null pointer is rejected with -1 like bad text.
    EXPECT_EQ(ParseIPv4(nullptr), -1);
    // The first part lies in the lowest byte in memory.
    std::uint32_t a = static_cast<std::uint32_t>(ParseIPv4("1.2.3.4"));
    // Reading the raw bytes checks the layout without htonl, so this check holds on hosts of
    // either byte order.
    unsigned char bytes[4];
    std::memcpy(bytes, &a, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

TEST(SockResolve, LocalNamesAndFailures)
{
    // Both calls must return 0, so a second SockStartup is accepted.
    EXPECT_EQ(SockStartup(), 0);
    EXPECT_EQ(SockStartup(), 0);
    // INADDR_LOOPBACK is in host order; htonl gives the network-order value the resolvers return,
    // widened to 64 bits for the compare.
    std::int64_t loop = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(ResolveHost("127.0.0.1", 1), loop);
    EXPECT_EQ(ResolveHost("localhost", 1), loop);
    EXPECT_EQ(ResolveHost("localhost", 0), loop);
    EXPECT_EQ(ResolveHostThread("localhost"), loop);
    // Empty and null names both give -1.
    EXPECT_EQ(ResolveHost("", 1), -1);
    EXPECT_EQ(ResolveHost(nullptr, 1), -1);
}

TEST(SockReader, LongLineComesInPieces)
{
    TcpPair pair;
    std::string line(3000, 'x');
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<char>('a' + i % 26);
    pair.PeerSend(line + "\r\n");
    SockReader* reader = SockReaderCreate(pair.client, 10240);
    ASSERT_NE(reader, nullptr);
    char buffer[1024];
    std::string joined;
    // A 1024-byte buffer holds at most 1023 characters plus the terminator: 1023 + 1023 + 954 =
    // 3000, and the CR LF is not in the last piece.
    const int expectedLength[] = {1023, 1023, 954};
    // State 1 marks a piece cut short by the buffer with more of the line to come; 0 marks the
    // piece that ends the line.
    const int expectedState[] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        // -5 is neither expected value, so each check shows that the call itself wrote state.
        int state = -5;
        ASSERT_EQ(SockReaderReadLine(reader, buffer, sizeof buffer, &state, 2000), 0);
        EXPECT_EQ(static_cast<int>(std::strlen(buffer)), expectedLength[i]) << "piece " << i;
        EXPECT_EQ(state, expectedState[i]) << "piece " << i;
        joined += buffer;
    }
    EXPECT_EQ(joined, line);
    // Freeing the reader returns the descriptor it was created on.
    EXPECT_EQ(SockReaderFree(reader, 0), pair.client);
}

TEST(SockReader, LineEndingsAndEndOfData)
{
    TcpPair pair;
    pair.PeerSend("first\r\nsecond\nthird\r\r\n\nlast");
    pair.PeerClose();
    SockReader* reader = SockReaderCreate(pair.client, 16);  // small: the ring wraps
    ASSERT_NE(reader, nullptr);
    char buffer[64];
    int state = 0;
    // Only a final "\n" or "\r\n" is dropped: in "third\r\r\n" the first CR stays in the text, and
    // the lone "\n" gives an empty line.
    const char* expected[] = {"first", "second", "third\r", ""};
    for (const char* e : expected) {
        ASSERT_EQ(SockReaderReadLine(reader, buffer, sizeof buffer, &state, 2000), 0);
        EXPECT_STREQ(buffer, e);
        EXPECT_EQ(state, 0);
    }
    // "last" has no line feed: the data ends first.
    EXPECT_EQ(SockReaderReadLine(reader, buffer, sizeof buffer, &state, 2000), -1);
    // The failed read also reports -1 through state.
    EXPECT_EQ(state, -1);
    // After the data ends, GetChar returns 256, which no byte value can equal, so a caller can
    // tell the end from a character.
    EXPECT_EQ(SockReaderGetChar(reader, 200), 256);
    char block[8];
    // Read then returns 0 bytes.
    EXPECT_EQ(SockReaderRead(reader, block, sizeof block, 200), 0);
    // A buffer of one byte gets an empty text.
    char one[1] = {'q'};
    // With room only for the terminator, ReadLine still returns 0 even after the end of data, and
    // writes only the NUL over 'q'.
    EXPECT_EQ(SockReaderReadLine(reader, one, 1, &state, 200), 0);
    EXPECT_EQ(one[0], '\0');
    SockReaderFree(reader, 0);
}

TEST(SockReader, ReadHandsOutWhatIsHeldWithoutReceiving)
{
    TcpPair pair;
    SockReader* reader = SockReaderCreate(pair.client, 10240);
    ASSERT_NE(reader, nullptr);
    pair.PeerSend(std::string(300, 'a'));
    // Wait until all 300 bytes are held.
    while (reader->count < 300)
        ASSERT_GT(SockReaderFill(reader, 2000), 0);
    // These 100 bytes reach the socket before the next Read, but they must come back from a later
    // call.
    pair.PeerSend(std::string(100, 'b'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string out(10240, '\0');
    // A Read that also received would return 400 here. It returns only the 300 bytes already held,
    // though 10240 fit.
    EXPECT_EQ(SockReaderRead(reader, out.data(), 10240, 2000), 300);
    EXPECT_EQ(out.substr(0, 300), std::string(300, 'a'));
    EXPECT_EQ(SockReaderRead(reader, out.data(), 10240, 2000), 100);
    EXPECT_EQ(out.substr(0, 100), std::string(100, 'b'));
    SockReaderFree(reader, 0);
}

TEST(SockReader, RingWrapsAroundItsEnd)
{
    TcpPair pair;
    SockReader* reader = SockReaderCreate(pair.client, 10);
    ASSERT_NE(reader, nullptr);
    std::string sent;
    for (int i = 0; i < 200; ++i)
        sent += static_cast<char>('A' + i % 23);
    pair.PeerSend(sent);
    pair.PeerClose();
    std::string got;
    char piece[7];
    // The loop stops when Read returns 0 after the peer's close, or a negative value on failure.
    for (int n; (n = SockReaderRead(reader, piece, sizeof piece, 2000)) > 0;) {
        got.append(piece, static_cast<std::size_t>(n));
        // However many bytes arrive at once, the ring never holds more than its capacity.
        EXPECT_LE(reader->count, reader->capacity);
    }
    EXPECT_EQ(got, sent);
    SockReaderFree(reader, 0);
    // An invalid descriptor or a zero capacity makes creation return null.
    EXPECT_EQ(SockReaderCreate(-1, 100), nullptr);
    EXPECT_EQ(SockReaderCreate(pair.client, 0), nullptr);
}

// The wait a test gives an operation that a deadline, a cancel or a hook
// is to end sooner. A test bounds such an operation by this wait alone: load
// may delay the end by far less, while a fault makes it last the whole wait.
constexpr int kOwnWaitMs = 5000;

TEST(SockTimeouts, ReceiveWaitsNoLongerThanItsTimeout)
{
    TcpPair pair;
    char c;
    auto start = NowMs();
    EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, 200), -1);
    EXPECT_EQ(SockGetLastError(), ETIMEDOUT);
    // The time-out is 200 ms; only a wait that ignored it would come near this bound.
    EXPECT_LT(NowMs() - start, 5000);
    pair.PeerSend("x");
    EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, 2000), 1);
    EXPECT_EQ(c, 'x');
    pair.PeerClose();
    // A peer close gives -1 with kSockPeerClosed as the last error, not a 0-byte read.
    EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, 2000), -1);
    EXPECT_EQ(SockGetLastError(), kSockPeerClosed);
}

TEST(SockTimeouts, ADeadlineScopeBoundsEveryWaitInside)
{
    TcpPair pair;
    char c;
    {
        SockDeadlineScope outer(300);
        auto start = NowMs();
        // Each line arrives within its own wait, yet the line as a whole
        // ends at the scope's deadline.
        SockReader* reader = SockReaderCreate(pair.client, 64);
        // One byte every 50 ms for about a second: no single receive waits long, yet no line feed
        // ever comes, so the line cannot end on its own.
        std::thread drip([&] {
            for (int i = 0; i < 20; ++i) {
                pair.PeerSend("d");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        std::string line;
        // The 4096-byte cap is far above the 20 bytes the drip sends, so only a time limit can end
        // this read.
        EXPECT_EQ(SockReaderReadString(reader, line, 4096, kOwnWaitMs), -1);
        EXPECT_EQ(SockGetLastError(), ETIMEDOUT);
        // It ended at the scope's deadline, never sooner, and not by the
        // line's own wait (which the drip would have run past 5 s).
        auto took = NowMs() - start;
        // 250 rather than 300 leaves a margin below the scope's deadline for clock resolution.
        EXPECT_GE(took, 250);
        EXPECT_LT(took, kOwnWaitMs);
        // The drip runs on for about a second after the read ended, and a std::thread that is
        // destroyed unjoined terminates the program.
        drip.join();
        SockReaderFree(reader, 0);
        {
            TcpPair quiet;
            // A later scope cannot extend an earlier deadline; an inner
            // sooner one holds.
            SockDeadlineScope longer(kOwnWaitMs);
            start = NowMs();
            // The outer 300 ms deadline has passed or is close, so this receive ends by it and not
            // after the 5000 ms given here.
            EXPECT_EQ(SockRecvTimeout(quiet.client, &c, 1, kOwnWaitMs), -1);
            EXPECT_LT(NowMs() - start, kOwnWaitMs);
        }
    }
    TcpPair quiet;
    SockDeadlineScope inner(5000);
    {
        SockDeadlineScope sooner(100);
        auto start = NowMs();
        // The 100 ms scope nested in the 5000 ms one sets the deadline that ends this receive.
        EXPECT_EQ(SockRecvTimeout(quiet.client, &c, 1, kOwnWaitMs), -1);
        EXPECT_LT(NowMs() - start, kOwnWaitMs);
    }
    // Outside the scopes each wait has its own time-out again.
    quiet.PeerSend("x");
    EXPECT_EQ(SockRecvTimeout(quiet.client, &c, 1, 2000), 1);
    EXPECT_EQ(c, 'x');
}

TEST(SockIdle, TheHookRunsWhileAWaitLastsAndMayCancelIt)
{
    TcpPair pair;
    SockCancel cancel;
    // The scope binds cancel to this thread, so Trigger from the hook ends the wait that is
    // running.
    SockCancelScope bound(&cancel);
    char c;
    int calls = 0;
    bool waitingInHook = true;
    {
        SockIdleScope idle(
            [&] {
                // waitingInHook stays true only if SockThreadWaiting is true on every call, which
                // shows the hook runs inside the wait.
                waitingInHook = waitingInHook && SockThreadWaiting();
                // The fifth call triggers the cancel, which ends the receive with ECANCELED.
                if (++calls == 5)
                    cancel.Trigger();
            },
            20);
        // Outside any wait the thread reports not waiting, both before and after the receive.
        EXPECT_FALSE(SockThreadWaiting());
        auto start = NowMs();
        EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, kOwnWaitMs), -1);
        EXPECT_EQ(SockGetLastError(), ECANCELED);
        EXPECT_EQ(calls, 5);
        EXPECT_TRUE(waitingInHook);
        EXPECT_FALSE(SockThreadWaiting());
        // Cancelled after the fifth call of the hook, not by the wait's own
        // time-out.
        EXPECT_GE(NowMs() - start, 80);
        EXPECT_LT(NowMs() - start, kOwnWaitMs);
    }
    // The cancel stays bound to this thread, so without Reset the next receive would be cancelled
    // at once.
    cancel.Reset();
    // A hook that waits in this layer itself runs no hook inside.
    TcpPair other;
    int depth = 0, deepest = 0;
    // This hook waits 30 ms on another socket itself; depth counts how deeply hook calls nest.
    SockIdleScope idle(
        [&] {
            deepest = std::max(deepest, ++depth);
            char d;
            SockRecvTimeout(other.client, &d, 1, 30);
            --depth;
        },
        10);
    EXPECT_EQ(SockRecvTimeout(pair.client, &c, 1, 200), -1);
    EXPECT_EQ(SockGetLastError(), ETIMEDOUT);
    // deepest stays 1: the receive inside the hook ran no hook of its own.
    EXPECT_EQ(deepest, 1);
}

TEST(SockTimeouts, RateFloorCountsWholeWindows)
{
    // The sleeps of 220 ms each close one 200 ms window; a closed window holding 100 bytes passes,
    // and one holding 10 makes Add return false.
    SockRateFloor floor(200, 100);
    EXPECT_TRUE(floor.Add(10));  // inside the first window: nothing judged yet
    std::this_thread::sleep_for(std::chrono::milliseconds(220));
    EXPECT_TRUE(floor.Add(90));  // 100 bytes in the first window
    EXPECT_TRUE(floor.Add(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(220));
    EXPECT_FALSE(floor.Add(5));  // only 10 in the second
}

TEST(SockTimeouts, SendToAPeerThatNeverReadsStops)
{
    TcpPair pair;
    // 64 MiB is far more than the loopback buffers hold, so with the peer never reading, the send
    // has to stall.
    std::string big(64 * 1024 * 1024, 'z');
    auto start = NowMs();
    int sent = SockSendAll(pair.client, big.data(), static_cast<int>(big.size()), 200);
    // SockSendAll returns the bytes it did send, not -1, when its time-out cuts it short, and it
    // sets ETIMEDOUT.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(big.size()));
    EXPECT_EQ(SockGetLastError(), ETIMEDOUT);
    EXPECT_LT(NowMs() - start, 5000);
}

TEST(SockTimeouts, ConnectWhereNothingAnswers)
{
    // A listener whose queue is full drops further connection requests
    // unanswered, so the connect can only end by its time-out.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back into
    // sa.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    std::vector<int> fillers;
    bool timedOut = false;
    // How many connects the full queue still takes first depends on the system, so up to 8 are
    // tried and the loop stops at the first time-out.
    for (int i = 0; i < 8 && !timedOut; ++i) {
        int s = SockCreate(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        auto start = NowMs();
        int r = SockConnectTimeout(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa, 300);
        if (r < 0) {
            EXPECT_EQ(SockGetLastError(), ETIMEDOUT);
            EXPECT_LT(NowMs() - start, 5000);
            timedOut = true;
        }
        // Sockets that connected stay open so the queue stays full; all are closed at the end.
        fillers.push_back(s);
    }
    EXPECT_TRUE(timedOut);
    for (int s : fillers)
        SockClose(s, 1);
    close(listener);
}

TEST(SockConnect, RefusedAndHostConnect)
{
    // A port just released has no listener: refused at once.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    close(probe);
    int s = SockCreate(AF_INET, SOCK_STREAM, 0);
    // ntohs turns the port that getsockname wrote back into host order for SockConnectHost.
    EXPECT_EQ(SockConnectHost(s, "127.0.0.1", ntohs(sa.sin_port), 2000, 1), -1);
    EXPECT_EQ(SockGetLastError(), ECONNREFUSED);
    SockClose(s, 1);

    s = SockCreate(AF_INET, SOCK_STREAM, 0);
    // Port 0 gives -1 with EINVAL.
    EXPECT_EQ(SockConnectHost(s, "localhost", 0, 2000, 1), -1);
    EXPECT_EQ(SockGetLastError(), EINVAL);
    SockClose(s, 1);
}

TEST(SockListen, AcceptWithTimeout)
{
    int ls = SockCreate(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sa still has port 0, so SockGetLocalAddress must fill in the chosen port before a client can
    // connect to it.
    ASSERT_EQ(SockListen(ls, sa, 2), 0);
    ASSERT_EQ(SockGetLocalAddress(ls, &sa), 0);
    sockaddr_in peer{};
    auto start = NowMs();
    EXPECT_EQ(SockAcceptTimeout(ls, &peer, 150), -1);
    EXPECT_EQ(SockGetLastError(), ETIMEDOUT);
    EXPECT_LT(NowMs() - start, 5000);

    int c = SockCreate(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(SockConnectTimeout(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa, 2000), 0);
    int a = SockAcceptTimeout(ls, &peer, 2000);
    ASSERT_GE(a, 0);
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // SockIsIdleAlive gives 1 only for an open connection with nothing waiting to be read; unread
    // data, a peer close and -1 all give 0.
    EXPECT_EQ(SockIsIdleAlive(c), 1);
    EXPECT_EQ(SockSendAll(a, "hi", 2, 1000), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(SockIsIdleAlive(c), 0);  // unread data
    char buf[2];
    // Reading both bytes empties the socket, so the next 0 comes from the close alone.
    EXPECT_EQ(SockRecv(c, buf, 2), 2);
    SockClose(a, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(SockIsIdleAlive(c), 0);  // closed by the peer
    EXPECT_EQ(SockIsIdleAlive(-1), 0);
    SockClose(c, 1);
    SockClose(ls, 1);
}

TEST(SockLastError, IsKeptPerThread)
{
    SockSetLastError(1234);
    int other = -1;
    // A new thread starts with last error 0, and its own setting does not reach this thread.
    std::thread([&] { other = SockGetLastError(); SockSetLastError(99); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(SockGetLastError(), 1234);
    // SockSetLastError returns the value it set.
    EXPECT_EQ(SockSetLastError(7), 7);
}
