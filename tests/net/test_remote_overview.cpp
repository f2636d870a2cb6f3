// The overview of a slide served by nginx and by the FTP server, read
// through CQL_Interface::InitializeDib, must be the picture the local read
// gives; bad URLs and unreachable blocks give no picture.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NetTestEnv.h"
#include "ScriptedPeer.h"
#include "platform/ImageLoader.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "slide/QL_Interface.h"
#include "slide/SampleSlide.h"

namespace fs = std::filesystem;

// The largest single allocation of this test program while tracking is on.
// The sanitizers bring their own allocation operators: under them nothing
// is tracked.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMAVO_NO_ALLOCATION_TRACKING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMAVO_NO_ALLOCATION_TRACKING 1
#endif

namespace {
std::atomic<bool> g_tracking{false};
std::atomic<size_t> g_largest{0};
#ifdef LUMAVO_NO_ALLOCATION_TRACKING
constexpr bool kTracked = false;
#else
constexpr bool kTracked = true;

void* Allocate(size_t size)
{
    if (g_tracking.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#endif
}  // namespace

#ifndef LUMAVO_NO_ALLOCATION_TRACKING
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

// Tracks the largest allocation made while it lives.
struct LargestAllocation {
    LargestAllocation()
    {
        g_largest = 0;
        g_tracking = true;
    }
    ~LargestAllocation() { g_tracking = false; }
    size_t Bytes() const { return g_largest.load(); }
};

const NetServers& Servers()
{
    return NetServers::Get();
}

struct ServedSlide {
    std::string stem;     // name without extension, unique to this process
    TMAPInfo info{};
    std::unique_ptr<CDib> localOverview;

    ServedSlide()
    {
        stem = "slides/remote-" + std::to_string(getpid());
        const fs::path www = fs::path(Servers().root) / "www" / stem;
        fs::create_directories(www.parent_path());
        sample::SampleOptions o;
        o.width = 2600;
        o.height = 1900;
        o.levels = 4;
        o.frameWidth = 640;
        o.frameHeight = 480;
        o.dataFileMaxBytes = 200000;  // several data files: the overview lies in the last one
        EXPECT_EQ(sample::MakeSampleSlide(www.string() + ".TMAP", o), KV_OK);
        // The FTP server serves the same files.
        const fs::path ftp = fs::path(Servers().root) / "ftp" / stem;
        fs::create_directories(ftp.parent_path());
        for (const auto& e : fs::directory_iterator(www.parent_path()))
            if (e.path().filename().string().rfind(www.filename().string(), 0) == 0)
                fs::copy_file(e.path(), ftp.parent_path() / e.path().filename(),
                              fs::copy_options::overwrite_existing);

        CQL_Interface ql;
        EXPECT_EQ(ql.ReadTMAPInfo(www.string() + ".TMAP", &info, 1), KV_OK);
        TmapDataFiles files;
        localOverview = ql.InitializeDib(0, nullptr, nullptr, 0, info.header.DataFileCount(), www.string() + ".TMAP",
                                         files, info.header.OverviewOffset(), info.header.OverviewWidth(),
                                         info.header.OverviewHeight(), 24, 0, 0);
        EXPECT_TRUE(localOverview);
    }

    std::unique_ptr<CDib> Read(CHttpDownload* http, CFtpDownload* ftp, int viaHttp, const std::string& url,
                               int claimedWidth = 0, int claimedHeight = 0) const
    {
        CQL_Interface ql;
        TmapDataFiles files;
        return ql.InitializeDib(1, http, ftp, viaHttp, info.header.DataFileCount(), url, files,
                                info.header.OverviewOffset(),
                                claimedWidth ? claimedWidth : info.header.OverviewWidth(),
                                claimedHeight ? claimedHeight : info.header.OverviewHeight(), 24, 0, 0);
    }
};

void ExpectSamePicture(const CDib& a, const CDib& b)
{
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    ASSERT_EQ(a.GetDataSize(), b.GetDataSize());
    EXPECT_EQ(0, memcmp(a.GetDIBData(), b.GetDIBData(), a.GetDataSize()));
}

void LogOn(CFtpDownload& ftp)
{
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(Servers().ftpPort);
    ftp.SetUser(Servers().ftpUser);
    ftp.SetPassword(Servers().ftpPassword);
}

}  // namespace

TEST(RemoteOverview, HttpAndFtpGiveTheLocalPicture)
{
    ServedSlide slide;
    ASSERT_TRUE(slide.localOverview);
    ASSERT_GT(slide.info.header.DataFileCount(), 1);

    CHttpDownload http;
    // The extension is matched in any case; the URL keeps its own.
    for (const std::string ext : {".TMAP", ".tmap"}) {
        if (ext == ".tmap")
            fs::copy_file(fs::path(Servers().root) / "www" / (slide.stem + ".TMAP"),
                          fs::path(Servers().root) / "www" / (slide.stem + ".tmap"),
                          fs::copy_options::overwrite_existing);
        auto dib = slide.Read(&http, nullptr, 1, Servers().HttpUrl("/" + slide.stem + ext));
        ASSERT_TRUE(dib) << ext;
        ExpectSamePicture(*dib, *slide.localOverview);
    }

    CFtpDownload ftp;
    LogOn(ftp);
    auto dib = slide.Read(nullptr, &ftp, 0, slide.stem + ".TMAP");
    ASSERT_TRUE(dib);
    ExpectSamePicture(*dib, *slide.localOverview);
}

TEST(RemoteOverview, AServerThatDoesNotKnowItsFileLengthsGivesTheLocalPicture)
{
    // Every range reply says the length of its file is unknown ("/*"); the
    // read asks past the end of the last data file, where the overview
    // ends, and the server answers the shorter range there is.
    ServedSlide slide;
    ASSERT_TRUE(slide.localOverview);
    const int files = slide.info.header.DataFileCount();
    const std::vector<unsigned char> bytes =
        ReadFileBytes(fs::path(Servers().root) / "www" / (slide.stem + ".DT" + std::to_string(files - 1)));
    const std::string file(bytes.begin(), bytes.end());
    ScriptedPeer peer(ServeRanges([&](std::uint64_t first, std::uint64_t last) {
        if (first >= file.size())
            return HttpReply("416 Range Not Satisfiable", "Content-Length: 0\r\n", "");
        last = std::min<std::uint64_t>(last, file.size() - 1);
        return PartialReplyOfUnknownTotal(first, std::string_view(file).substr(first, last - first + 1));
    }));
    CHttpDownload http;
    auto dib = slide.Read(&http, nullptr, 1, peer.Url("/slides/S.TMAP"));
    ASSERT_TRUE(dib);
    ExpectSamePicture(*dib, *slide.localOverview);
    // The read did ask past the end of the file.
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_FALSE(requests.empty());
    std::uint64_t first = 0, last = 0;
    ASSERT_TRUE(RequestedRange(requests.back(), first, last));
    EXPECT_GE(last, file.size()) << requests.back();
}

TEST(RemoteOverview, FailuresGiveNoPicture)
{
    ServedSlide slide;
    CHttpDownload http;
    CFtpDownload ftp;
    LogOn(ftp);
    // An extension that names no data files, a missing slide, a server that
    // ignores ranges (a 200 is never taken for the block), no client.
    EXPECT_FALSE(slide.Read(&http, nullptr, 1, Servers().HttpUrl("/" + slide.stem + ".JPG")));
    EXPECT_FALSE(slide.Read(&http, nullptr, 1, Servers().HttpUrl("/slides/missing.TMAP")));
    EXPECT_FALSE(slide.Read(&http, nullptr, 1, Servers().NoRangeUrl("/" + slide.stem + ".TMAP")));
    EXPECT_FALSE(slide.Read(nullptr, nullptr, 1, Servers().HttpUrl("/" + slide.stem + ".TMAP")));
    EXPECT_FALSE(slide.Read(nullptr, &ftp, 0, "slides/missing.TMAP"));
    EXPECT_FALSE(slide.Read(nullptr, nullptr, 0, slide.stem + ".TMAP"));
}

TEST(RemoteOverview, AClaimedHugeOverviewAllocatesNothingBeforeItsHeaderIsChecked)
{
    // An index claiming a 32767 x 32767 overview over a real, small one: no
    // overview has that many pixels, so nothing is read or made for it, over
    // HTTP and FTP.
    ServedSlide slide;
    CHttpDownload http;
    CFtpDownload ftp;
    LogOn(ftp);
    const size_t firstPiece = 64 * 1024;
    {
        LargestAllocation largest;
        EXPECT_FALSE(slide.Read(&http, nullptr, 1, Servers().HttpUrl("/" + slide.stem + ".TMAP"), 32767, 32767));
        if (kTracked) {
            EXPECT_LE(largest.Bytes(), 2 * firstPiece);
        }
    }
    {
        LargestAllocation largest;
        EXPECT_FALSE(slide.Read(nullptr, &ftp, 0, slide.stem + ".TMAP", 32767, 32767));
        if (kTracked) {
            EXPECT_LE(largest.Bytes(), 2 * firstPiece);
        }
    }
    // The true size still reads, in a few requests.
    {
        LargestAllocation largest;
        auto dib = slide.Read(&http, nullptr, 1, Servers().HttpUrl("/" + slide.stem + ".TMAP"));
        ASSERT_TRUE(dib);
        ExpectSamePicture(*dib, *slide.localOverview);
    }

    // A scripted server whose block does claim a large size in its header
    // (4096 x 4096, the most an overview may have), and then ends: what is
    // held grows with what was sent, and no picture of the claimed size is
    // ever made.
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> px(64 * 48 * 3, 128);
    ASSERT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), 64, 48, 24, 80, 0, jpeg));
    int w = 0, h = 0, bits = 0;
    ASSERT_EQ(CImageLoader::ReadJpgHeaderPrefix(jpeg.data(), jpeg.size(), &w, &h, &bits),
              CImageLoader::HeaderPrefix::Found);
    // Patch the frame header: 4096 x 4096.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0x10;
            jpeg[i + 6] = jpeg[i + 8] = 0x00;
            break;
        }
    ASSERT_EQ(CImageLoader::ReadJpgHeaderPrefix(jpeg.data(), jpeg.size(), &w, &h, &bits),
              CImageLoader::HeaderPrefix::Found);
    ASSERT_EQ(w, 4096);
    std::string file(reinterpret_cast<const char*>(jpeg.data()), jpeg.size() - 2);  // no end marker
    file.resize(200000, '\x11');
    ScriptedPeer peer([&](PeerConn& c) {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty())
                return;
            const size_t at = request.find("bytes=");
            const uint64_t first = std::stoull(request.substr(at + 6));
            uint64_t last = std::stoull(request.substr(request.find('-', at) + 1));
            if (first >= file.size()) {
                c.Send(HttpReply("416 Range Not Satisfiable", "Content-Length: 0\r\n", ""));
                continue;
            }
            last = std::min<uint64_t>(last, file.size() - 1);
            c.Send(HttpReply("206 Partial Content",
                             "Content-Length: " + std::to_string(last - first + 1) + "\r\nContent-Range: bytes " +
                                 std::to_string(first) + "-" + std::to_string(last) + "/" +
                                 std::to_string(file.size()) + "\r\n",
                             std::string_view(file).substr(first, last - first + 1)));
        }
    });
    CHttpDownload scripted;
    CQL_Interface ql;
    TmapDataFiles files;
    LargestAllocation largest;
    EXPECT_FALSE(ql.InitializeDib(1, &scripted, nullptr, 1, 1, peer.Url("/S.TMAP"), files, 0, 4096, 4096, 24, 0, 0));
    if (kTracked) {
        EXPECT_LE(largest.Bytes(), 4 * file.size());
    }
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find("Range: bytes=0-65535\r\n"), std::string::npos) << requests[0];
    // The file ended inside the block: the read stopped at the short reply
    // (64 KB, 64 KB, then 128 KB asked of a file of 200000 bytes).
    EXPECT_EQ(requests.size(), 3u);

    // An overview of more pixels than any slide's is never asked for.
    EXPECT_FALSE(ql.InitializeDib(1, &scripted, nullptr, 1, 1, peer.Url("/S.TMAP"), files, 0, 32767, 32767, 24, 0, 0));
    EXPECT_EQ(peer.Requests().size(), requests.size());
}
