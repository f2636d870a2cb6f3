// The parallel HTTP range reader: how ranges are gathered into requests,
// and its reads against nginx (neighbours and gaps in one request, never
// across two files; a server that answers ranges with the whole file; a
// server that serves one request at a time), against peers that refuse one
// request, answer with bytes of an unnamed place or never answer in time
// (all requests, or one among answered ones), and against a peer that never
// answers (an abort ends every wait at once).

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "net/HttpDownload.h"
#include "net/ParallelRangeReader.h"

namespace fs = std::filesystem;
using lumavo::net::ByteRange;
using lumavo::net::MakeParallelHttpReader;
using lumavo::net::ParallelRangeReader;
using lumavo::net::ParallelReadOptions;
using lumavo::net::PlanRangeRuns;

namespace {

const NetServers& Servers() { return NetServers::Get(); }

// ---- Planning ------------------------------------------------------------------

struct PlanCase {
    const char* what;
    std::vector<ByteRange> ranges;
    // Each run as "name offset length : members".
    std::vector<std::string> runs;
};

std::string RunText(const lumavo::net::RangeRun& run)
{
    std::ostringstream s;
    s << run.name << ' ' << run.offset << ' ' << run.length << " :";
    for (size_t m : run.members)
        s << ' ' << m;
    return s.str();
}

TEST(PlanRangeRuns, GathersNeighboursOfOneFileInTheOrderWanted)
{
    constexpr uint32_t kGap = 100, kMost = 1000;
    const PlanCase cases[] = {
        {"adjacent ranges share a run", {{"a", 0, 50}, {"a", 50, 50}}, {"a 0 100 : 0 1"}},
        {"a gap of the limit is bridged", {{"a", 0, 50}, {"a", 150, 50}}, {"a 0 200 : 0 1"}},
        {"a wider gap is not", {{"a", 0, 50}, {"a", 151, 50}}, {"a 0 50 : 0", "a 151 50 : 1"}},
        {"two files never share a run", {{"a", 900, 100}, {"b", 0, 100}}, {"a 900 100 : 0", "b 0 100 : 1"}},
        {"listed out of file order", {{"a", 200, 50}, {"a", 0, 50}, {"a", 100, 50}}, {"a 0 250 : 1 2 0"}},
        {"runs go by their most wanted range",
         {{"a", 5000, 10}, {"b", 0, 10}, {"a", 0, 10}, {"b", 20, 10}},
         {"a 5000 10 : 0", "b 0 30 : 1 3", "a 0 10 : 2"}},
        {"a run stays within the request size", {{"a", 0, 600}, {"a", 600, 600}}, {"a 0 600 : 0", "a 600 600 : 1"}},
        {"overlapping ranges share their union", {{"a", 0, 300}, {"a", 100, 300}}, {"a 0 400 : 0 1"}},
        {"one range beyond the request size is a run", {{"a", 0, 5000}}, {"a 0 5000 : 0"}},
        {"repeats and empty ranges are left out", {{"a", 0, 10}, {"a", 0, 10}, {"a", 20, 0}}, {"a 0 10 : 0"}},
        {"offsets near the top of the file", {{"a", 0xFFFFFF00u, 0x80}, {"a", 0xFFFFFF80u, 0x7F}},
         {"a 4294967040 255 : 0 1"}},
        {"nothing", {}, {}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got;
        for (const auto& run : PlanRangeRuns(c.ranges, kGap, kMost))
            got.push_back(RunText(run));
        EXPECT_EQ(got, c.runs);
    }
}

// ---- Against nginx ---------------------------------------------------------------

// A copy of files/data.bin under a name of its own in nginx's www/, so
// that its lines in the request log are this test's alone.
class ServedCopy {
public:
    explicit ServedCopy(const std::string& tag)
        : m_rel("files/par-" + tag + "-" + std::to_string(::getpid()) + ".bin"),
          m_bytes(ReadFileBytes(fs::path(Servers().root) / "www" / "files/data.bin"))
    {
        fs::copy_file(fs::path(Servers().root) / "www" / "files/data.bin", Path(),
                      fs::copy_options::overwrite_existing);
    }
    ~ServedCopy()
    {
        std::error_code ec;
        fs::remove(Path(), ec);
    }
    fs::path Path() const { return fs::path(Servers().root) / "www" / m_rel; }
    std::string UrlPath() const { return "/" + m_rel; }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }
    std::vector<unsigned char> Slice(uint32_t offset, uint32_t size) const
    {
        const size_t end = std::min<size_t>(m_bytes.size(), size_t{offset} + size);
        return {m_bytes.begin() + offset, m_bytes.begin() + static_cast<long>(end)};
    }

private:
    std::string m_rel;
    std::vector<unsigned char> m_bytes;
};

struct LogLine {
    int port = 0;
    std::string connection;
    int status = 0;
    std::string uri;
    std::string range;
};

// The request log's lines of uri.
std::vector<LogLine> RequestsOf(const std::string& uri)
{
    std::vector<LogLine> out;
    for (const std::string& text : Servers().RangeLog()) {
        LogLine l;
        std::istringstream in(text);
        in >> l.port >> l.connection >> l.status;
        std::string rest;
        std::getline(in, rest);
        const size_t q1 = rest.find('"'), q2 = rest.find('"', q1 + 1);
        const size_t q3 = rest.find('"', q2 + 1), q4 = rest.find('"', q3 + 1);
        if (q4 == std::string::npos)
            continue;
        l.uri = rest.substr(q1 + 1, q2 - q1 - 1);
        l.range = rest.substr(q3 + 1, q4 - q3 - 1);
        if (l.uri == uri)
            out.push_back(l);
    }
    return out;
}

// The same, once it has at least n lines: nginx writes a line when the
// reply has gone, which may be just after the client has read it.
std::vector<LogLine> RequestsOf(const std::string& uri, size_t n)
{
    std::vector<LogLine> lines = RequestsOf(uri);
    for (const int64_t deadline = NowMs() + 5000; lines.size() < n && NowMs() < deadline; lines = RequestsOf(uri))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return lines;
}

std::multiset<std::string> RangesOf(const std::vector<LogLine>& lines)
{
    std::multiset<std::string> out;
    for (const LogLine& l : lines)
        out.insert(l.range);
    return out;
}

// Reads range through reader into a buffer of its size and compares it
// with the file's bytes.
void ExpectRead(ParallelRangeReader& reader, const ServedCopy& file, const std::string& url, uint32_t offset,
                uint32_t size)
{
    std::vector<unsigned char> buf(size, 0xEE);
    ASSERT_TRUE(reader.ReadRange(url, buf.data(), offset, size)) << reader.LastError();
    const std::vector<unsigned char> want = file.Slice(offset, size);
    buf.resize(want.size());
    EXPECT_EQ(buf, want) << "range " << offset << "+" << size;
}

TEST(ParallelRangeReader, GathersNeighboursAndSmallGapsIntoOneRequest)
{
    ServedCopy file("gap");
    const std::string url = Servers().HttpUrl(file.UrlPath());
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    // Two neighbours, one 10 KB further, one far away and most wanted; one
    // that runs past the end of the file (the server ends the reply there).
    const std::vector<ByteRange> ranges = {{url, 200000, 500},
                                           {url, 10000, 3000},
                                           {url, 13000, 2000},
                                           {url, 25000, 1000},
                                           {url, 299000, 4000}};
    reader->Prefetch(ranges);
    for (const ByteRange& r : ranges)
        ExpectRead(*reader, file, url, r.offset, r.size);
    const auto counts = reader->Counts();
    EXPECT_EQ(counts.taken, ranges.size());
    EXPECT_EQ(counts.direct, 0u);
    EXPECT_EQ(counts.requests, 3u);
    EXPECT_FALSE(counts.fallenBack);
    const std::vector<LogLine> log = RequestsOf(file.UrlPath(), 3);
    EXPECT_EQ(RangesOf(log), (std::multiset<std::string>{"bytes=10000-25999", "bytes=200000-200499",
                                                         "bytes=299000-302999"}));
    for (const LogLine& l : log)
        EXPECT_EQ(l.status, 206);

    // A range nobody announced, one announced and taken already: read
    // directly, in a request of its own.
    ExpectRead(*reader, file, url, 10000, 3000);
    ExpectRead(*reader, file, url, 50000, 100);
    EXPECT_EQ(reader->Counts().direct, 2u);
    EXPECT_EQ(RequestsOf(file.UrlPath(), 5).size(), 5u);

    // Aborted, nothing is fetched or read until cleared.
    reader->Abort();
    reader->Prefetch({{url, 60000, 100}});
    std::vector<unsigned char> buf(100);
    EXPECT_FALSE(reader->ReadRange(url, buf.data(), 60000, 100));
    reader->ClearAbort();
    ExpectRead(*reader, file, url, 60000, 100);
    EXPECT_FALSE(reader->Counts().fallenBack);
}

TEST(ParallelRangeReader, NeverGathersRangesOfTwoFiles)
{
    // The end of one data file and the start of the next, in one list.
    ServedCopy first("dt0"), second("dt1");
    const std::string url0 = Servers().HttpUrl(first.UrlPath()), url1 = Servers().HttpUrl(second.UrlPath());
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    reader->Prefetch({{url0, 298000, 2000}, {url1, 0, 2000}, {url0, 296000, 2000}, {url1, 2000, 1000}});
    ExpectRead(*reader, first, url0, 298000, 2000);
    ExpectRead(*reader, second, url1, 0, 2000);
    ExpectRead(*reader, first, url0, 296000, 2000);
    ExpectRead(*reader, second, url1, 2000, 1000);
    EXPECT_EQ(reader->Counts().taken, 4u);
    EXPECT_EQ(RangesOf(RequestsOf(first.UrlPath(), 1)), (std::multiset<std::string>{"bytes=296000-299999"}));
    EXPECT_EQ(RangesOf(RequestsOf(second.UrlPath(), 1)), (std::multiset<std::string>{"bytes=0-2999"}));
}

TEST(ParallelRangeReader, ServerAnsweringRangesWithTheWholeFileFailsAsBefore)
{
    // nginx with max_ranges 0 answers every range with 200 and the whole
    // file: no read may take it for the range, and the reader stops
    // fetching ahead. The plain reader fails the same reads.
    ServedCopy file("whole");
    const std::string url = Servers().NoRangeUrl(file.UrlPath());
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    auto plain = lumavo::net::MakeHttpRangeReader(std::make_shared<CHttpDownload>());
    const int64_t start = NowMs();
    reader->Prefetch({{url, 1000, 100}, {url, 1100, 100}, {url, 100000, 100}});
    for (uint32_t offset : {1000u, 1100u, 100000u}) {
        std::vector<unsigned char> buf(100, 0xEE), before = buf;
        EXPECT_FALSE(reader->ReadRange(url, buf.data(), offset, 100));
        EXPECT_EQ(buf, before);
        EXPECT_NE(reader->LastError().find(file.UrlPath()), std::string::npos) << reader->LastError();
        EXPECT_FALSE(plain->ReadRange(url, buf.data(), offset, 100));
    }
    EXPECT_LT(NowMs() - start, 10000);
    const auto counts = reader->Counts();
    EXPECT_TRUE(counts.fallenBack);
    EXPECT_EQ(counts.fallBacks, 1u);
    EXPECT_EQ(counts.taken, 0u);
    for (const LogLine& l : RequestsOf(file.UrlPath(), 3))
        EXPECT_EQ(l.status, 200);
    // The next list is fetched ahead again (and refused again: this server
    // answers no range), then read one by one.
    reader->Prefetch({{url, 5000, 100}});
    std::vector<unsigned char> buf(100, 0xEE), before = buf;
    EXPECT_FALSE(reader->ReadRange(url, buf.data(), 5000, 100));
    EXPECT_EQ(buf, before);
    const auto again = reader->Counts();
    EXPECT_EQ(again.requests, counts.requests + 1);
    EXPECT_EQ(again.fallBacks, 2u);
    EXPECT_EQ(again.taken, 0u);
}

TEST(ParallelRangeReader, ServerOfOneRequestAtATimeStillGivesEveryRange)
{
    // nginx answers 503 to a request while another one is served (slowly):
    // the workers' parallel requests are refused, and every range still
    // arrives, over one connection at a time.
    ServedCopy file("single");
    const std::string url = Servers().SingleUrl(file.UrlPath());
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    std::vector<ByteRange> ranges;
    // nginx sends 2 KB a second here (the first 2 KB at once): each range
    // takes a second, and the first keeps the others waiting.
    for (uint32_t k = 0; k < 3; ++k)
        ranges.push_back({url, k * 45000, 3000});
    reader->Prefetch(ranges);
    for (const ByteRange& r : ranges)
        ExpectRead(*reader, file, url, r.offset, r.size);
    const std::vector<LogLine> log = RequestsOf(file.UrlPath(), ranges.size() + 1);
    int refused = 0;
    for (const LogLine& l : log)
        refused += l.status == 503;
    ASSERT_GT(refused, 0) << "the server refused no parallel request";
    const auto counts = reader->Counts();
    EXPECT_TRUE(counts.fallenBack);
    EXPECT_EQ(counts.taken + counts.direct, ranges.size());
    // Once fallen back, ranges are read one at a time again.
    ExpectRead(*reader, file, url, 250000, 1000);
}

// ---- Peers that refuse or never answer -------------------------------------------

// A resource of n bytes, each naming its offset.
std::string Resource(size_t n)
{
    std::string r(n, '\0');
    for (size_t i = 0; i < n; ++i)
        r[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return r;
}

std::vector<unsigned char> BytesOf(const std::string& resource, uint32_t offset, uint32_t size)
{
    return {resource.begin() + offset, resource.begin() + offset + size};
}

TEST(ParallelRangeReader, ARefusedRequestFallsBackForItsListOnly)
{
    // The first request is answered with the whole resource, every later
    // one with the range asked for.
    const std::string resource = Resource(300000);
    std::atomic<bool> refused{false};
    ScriptedPeer peer(ServeRanges([&](std::uint64_t first, std::uint64_t last) {
        return refused.exchange(true)
                   ? PartialReply(first, std::string_view(resource).substr(first, last - first + 1), resource.size())
                   : HttpReply("200 OK", "Content-Length: 300000\r\n", resource);
    }));
    const std::string url = peer.Url("/slides/S.DT0");
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    const std::vector<ByteRange> first = {{url, 0, 1000}, {url, 1000, 1000}, {url, 200000, 1000}};
    reader->Prefetch(first);
    for (const ByteRange& r : first) {
        std::vector<unsigned char> buf(r.size);
        ASSERT_TRUE(reader->ReadRange(url, buf.data(), r.offset, r.size)) << reader->LastError();
        EXPECT_EQ(buf, BytesOf(resource, r.offset, r.size));
    }
    const auto counts = reader->Counts();
    EXPECT_EQ(counts.fallBacks, 1u);
    EXPECT_GE(counts.direct, 1u);

    // The refusal held for its own list: the next one goes ahead in one
    // gathered request, and nothing is read directly.
    const std::vector<ByteRange> second = {{url, 50000, 1000}, {url, 51000, 1000}, {url, 52000, 1000}};
    reader->Prefetch(second);
    for (const ByteRange& r : second) {
        std::vector<unsigned char> buf(r.size);
        ASSERT_TRUE(reader->ReadRange(url, buf.data(), r.offset, r.size)) << reader->LastError();
        EXPECT_EQ(buf, BytesOf(resource, r.offset, r.size));
    }
    const auto later = reader->Counts();
    EXPECT_EQ(later.requests, counts.requests + 1);
    EXPECT_EQ(later.taken, counts.taken + 3);
    EXPECT_EQ(later.direct, counts.direct);
    EXPECT_FALSE(later.fallenBack);
    EXPECT_EQ(later.fallBacks, 1u);
}

TEST(ParallelRangeReader, EveryAnswerMustNameTheRangeAskedFor)
{
    // Every range is answered with bytes from somewhere else, under a 206
    // that names no range: neither the gathered request nor a range read
    // on its own may take them.
    const std::string resource = Resource(300000);
    ScriptedPeer peer(ServeRanges([&](std::uint64_t first, std::uint64_t last) {
        const std::string_view elsewhere = std::string_view(resource).substr(first + 7, last - first + 1);
        return HttpReply("206 Partial Content", "Content-Length: " + std::to_string(elsewhere.size()) + "\r\n",
                         elsewhere);
    }));
    const std::string url = peer.Url("/slides/S.DT0");
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    const std::vector<ByteRange> ranges = {{url, 0, 1000}, {url, 1000, 1000}, {url, 3000, 500}};
    reader->Prefetch(ranges);
    for (const ByteRange& r : ranges) {
        std::vector<unsigned char> buf(r.size, 0xEE), before = buf;
        EXPECT_FALSE(reader->ReadRange(url, buf.data(), r.offset, r.size));
        EXPECT_EQ(buf, before);
    }
    EXPECT_EQ(reader->Counts().taken, 0u);
    EXPECT_EQ(reader->Counts().requests, 1u);  // the three gathered in one
}

TEST(ParallelRangeReader, ARequestWithoutAnswerInTimeFailsItsRangesAtOnce)
{
    // The peer takes every request and never answers: each gathered request
    // waits once, within the workers' short waits (a server that answers
    // nothing is not asked the same again), and its ranges then fail
    // without being asked once more over the owner's client (whose waits
    // are ten seconds), saying that the server did not answer.
    std::atomic<int> asked{0};
    ScriptedPeer peer([&](PeerConn& c) {
        while (!c.ReadRequest().empty()) {
            ++asked;
            if (c.Stall(120000))
                return;
        }
    });
    const std::string url = peer.Url("/slides/S.DT0");
    ParallelReadOptions options;
    options.receiveTimeoutMs = 300;
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>(), options);
    const int64_t start = NowMs();
    // Bytes 0-99 and 200-299 travel in one request, 100000-100099 in another.
    reader->Prefetch({{url, 0, 100}, {url, 200, 100}, {url, 100000, 100}});
    std::vector<uint64_t> transfers;
    for (uint32_t offset : {0u, 200u, 100000u}) {
        std::vector<unsigned char> buf(100, 0xEE), before = buf;
        lumavo::net::ReadFailure failure;
        EXPECT_FALSE(reader->ReadRange(url, buf.data(), offset, 100, nullptr, &failure));
        EXPECT_EQ(buf, before);
        EXPECT_NE(reader->LastError().find("no answer"), std::string::npos) << reader->LastError();
        EXPECT_TRUE(failure.unanswered);
        transfers.push_back(failure.transfer);
    }
    EXPECT_LT(NowMs() - start, 8000);
    // Each read names the request it waited for: one for the ranges that
    // travelled together, another for the third.
    EXPECT_NE(transfers[0], 0u);
    EXPECT_EQ(transfers[1], transfers[0]);
    EXPECT_NE(transfers[2], 0u);
    EXPECT_NE(transfers[2], transfers[0]);
    const auto counts = reader->Counts();
    EXPECT_EQ(counts.direct, 0u);
    EXPECT_FALSE(counts.fallenBack);  // no refusal: the next ranges still go ahead
    EXPECT_EQ(asked.load(), 2);       // two requests, one attempt each
}

TEST(ParallelRangeReader, AStalledRequestAmongAnsweredOnesHasItsRangesReadOneByOne)
{
    // The peer never answers the gathered request of bytes 0-2999: each of
    // its attempts stalls on its connection. Every other request it
    // answers, once that one has come. The server is alive, only that
    // request's connections stall: its ranges are read directly, one by
    // one, and every read gets its bytes.
    const std::string resource = Resource(300000);
    std::atomic<int> stalled{0};
    ScriptedPeer peer([&](PeerConn& c) {
        for (std::string request; !(request = c.ReadRequest()).empty();) {
            std::uint64_t first = 0, last = 0;
            if (!RequestedRange(request, first, last))
                return;
            if (first == 0 && last == 2999) {
                ++stalled;
                c.Stall(120000);
                return;
            }
            while (stalled.load() == 0)
                if (c.Stall(10))
                    return;
            if (!c.Send(PartialReply(first, std::string_view(resource).substr(first, last - first + 1),
                                     resource.size())))
                return;
        }
    });
    const std::string url = peer.Url("/slides/S.DT0");
    ParallelReadOptions options;
    options.receiveTimeoutMs = 300;
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>(), options);
    const std::vector<ByteRange> list = {{url, 0, 1000}, {url, 1000, 1000}, {url, 2000, 1000}, {url, 200000, 1000}};
    reader->Prefetch(list);
    for (const ByteRange& r : list) {
        std::vector<unsigned char> buf(r.size);
        ASSERT_TRUE(reader->ReadRange(url, buf.data(), r.offset, r.size)) << reader->LastError();
        EXPECT_EQ(buf, BytesOf(resource, r.offset, r.size));
    }
    EXPECT_GT(stalled.load(), 0);
    const auto counts = reader->Counts();
    EXPECT_EQ(counts.requests, 2u);
    EXPECT_EQ(counts.taken, 1u);   // bytes 200000-200999, fetched ahead
    EXPECT_EQ(counts.direct, 3u);  // the stalled request's ranges
    EXPECT_FALSE(counts.fallenBack);
}

// ---- Cancelled -------------------------------------------------------------------

TEST(ParallelRangeReader, AbortEndsParallelReadsAtOnceAndClosingReturns)
{
    // A peer that takes every request and never answers.
    std::atomic<int> waiting{0};
    ScriptedPeer peer([&](PeerConn& c) {
        for (;;) {
            if (c.ReadRequest().empty())
                return;
            ++waiting;
            if (c.Stall(120000))
                return;
        }
    });
    const std::string url = peer.Url("/slides/S.DT0");
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    std::vector<ByteRange> ranges;
    for (uint32_t k = 0; k < 8; ++k)
        ranges.push_back({url, k * 100000, 1000});
    reader->Prefetch(ranges);
    std::atomic<bool> readDone{false}, readOk{true};
    std::thread loader([&] {
        std::vector<unsigned char> buf(1000);
        readOk = reader->ReadRange(url, buf.data(), 0, 1000);
        readDone = true;
    });
    const int64_t deadline = NowMs() + 10000;
    while (waiting.load() < 4 && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(waiting.load(), 4);  // one request on each connection
    EXPECT_FALSE(readDone.load());

    // Neither the abort nor the close waits for the reads: a read the peer
    // never answers ends by itself only when its connection's wait runs out.
    const int64_t ownWaitMs = ParallelReadOptions{}.receiveTimeoutMs;
    int64_t start = NowMs();
    reader->Abort();
    loader.join();
    EXPECT_LT(NowMs() - start, ownWaitMs);
    EXPECT_FALSE(readOk.load());
    start = NowMs();
    reader.reset();
    EXPECT_LT(NowMs() - start, ownWaitMs);
    EXPECT_EQ(waiting.load(), 4);  // nothing was asked after the abort
}

TEST(ParallelRangeReader, ClosingWithFetchesUnderWayReturnsAtOnce)
{
    std::atomic<int> waiting{0};
    ScriptedPeer peer([&](PeerConn& c) {
        if (c.ReadRequest().empty())
            return;
        ++waiting;
        c.Stall(120000);
    });
    const std::string url = peer.Url("/slides/S.DT0");
    auto reader = MakeParallelHttpReader(std::make_shared<CHttpDownload>());
    reader->Prefetch({{url, 0, 10}, {url, 100000, 10}});
    const int64_t deadline = NowMs() + 10000;
    while (waiting.load() < 2 && NowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(waiting.load(), 2);
    // The close does not wait for the fetches, which would end only when
    // their connections' wait runs out.
    const int64_t start = NowMs();
    reader.reset();
    EXPECT_LT(NowMs() - start, ParallelReadOptions{}.receiveTimeoutMs);
}

}  // namespace
