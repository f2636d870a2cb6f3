// The remote open on its own, against nginx and the FTP server, for a
// stand-in of the document that records what the open asks of it: the
// order of its steps, where the index copy goes, when an earlier copy is
// replaced or a fresh one removed, and a cancel while a server stalls.

#include "RemoteDocEnv.h"
#include "ScriptedPeer.h"
#include "slide/RemoteOpen.h"

#include <gtest/gtest.h>

using namespace remotetest;

namespace {

// A document stand-in: it keeps the source it is given, reads the index
// copy's header itself and gives the source its geometry, takes the
// overview the open reads, and can be told to refuse overviews.
class RecordingTarget final : public IRemoteSlideTarget {
public:
    void TakeBlockSource(std::unique_ptr<IBlockSource> given) override
    {
        calls.push_back("source");
        source = std::move(given);
    }
    bool ReadIndexCopy(const std::string& path) override
    {
        calls.push_back("index " + path);
        TMAPInfo info;
        TMAPInfoGuard guard(info);
        CQL_Interface ql;
        if (!ql.ReadCheckedIndex(path, info).ok())
            return false;
        const TMAPHeader& h = info.header;
        geometry.blockWidth = h.BlockWidth();
        geometry.blockHeight = h.BlockHeight();
        geometry.bitCount = h.BitsPerPixel() == 0 ? 24 : h.BitsPerPixel();
        geometry.codingOption = h.CodingOption();
        geometry.redBlueSwap = (h.RedBlueFlag() & 1) != 0;
        geometry.dataFiles = h.DataFileCount();
        geometry.overviewOffset = h.OverviewOffset();
        geometry.overviewWidth = h.OverviewWidth();
        geometry.overviewHeight = h.OverviewHeight();
        source->SetGeometry(geometry);
        return true;
    }
    bool TakeOverview(std::unique_ptr<CDib> read) override
    {
        calls.push_back("overview");
        if (refuseOverviews > 0) {
            --refuseOverviews;
            return false;
        }
        overview = std::move(read);
        return overview != nullptr;
    }
    void ShowFileDataError() override { calls.push_back("error"); }
    void UseIndexCopy(const std::string& path) override { calls.push_back("use " + path); }

    std::vector<std::string> calls;
    std::unique_ptr<IBlockSource> source;
    BlockGeometry geometry;
    std::unique_ptr<CDib> overview;
    int refuseOverviews = 0;
};

// A host that counts how often the open asks for config.txt's place.
class CountingHost final : public ConfigHost {
public:
    std::string GetConfigFilePath() override
    {
        ++configLookups;
        return ConfigHost::GetConfigFilePath();
    }
    int configLookups = 0;
};

lumavo::net::SlideAddress HttpSlide(const std::string& url) { return lumavo::net::SlideAddress::Http(url); }

lumavo::net::SlideAddress FtpSlide(const std::string& path, int port = 0)
{
    return lumavo::net::SlideAddress::Ftp("127.0.0.1", port ? port : Servers().ftpPort, Servers().ftpUser,
                                          Servers().ftpPassword, path);
}

class RemoteOpenSteps : public ::testing::Test {
protected:
    UserFolders folders;
};

}  // namespace

TEST_F(RemoteOpenSteps, CopiesTheIndexThenReadsItAndTheOverviewThroughTheSourceItMade)
{
    ServedSlide slide("steps");
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        CountingHost host;
        const lumavo::net::SlideAddress where = way == Way::Http ? HttpSlide(slide.HttpUrl()) : FtpSlide(slide.FtpPath());
        CRemoteOpen open(where, host);
        const std::string place = open.DefaultCopy();
        ASSERT_FALSE(place.empty());
        EXPECT_TRUE(IsInside(place, remotecopy::RemoteTempFolder())) << place;

        RecordingTarget target;
        ASSERT_TRUE(open.Open(target));
        EXPECT_FALSE(open.Cancelled());
        EXPECT_EQ(target.calls,
                  (std::vector<std::string>{"source", "index " + place, "overview", "use " + place}));
        EXPECT_EQ(ReadFileBytes(place), ReadFileBytes(slide.LocalIndex()));
        ASSERT_NE(target.overview, nullptr);
        EXPECT_EQ(target.overview->GetWidth(), target.geometry.overviewWidth);
        EXPECT_EQ(host.noteTexts, std::vector<std::string>{"Opening " + where.Name()});
        // Only an HTTP slide's copy is looked for in config.txt.
        EXPECT_EQ(host.configLookups, way == Way::Http ? 1 : 0);
    }
}

TEST_F(RemoteOpenSteps, AnEarlierCopyIsUsedReplacedOnceOrKeptAndAFreshCopyThatFailsIsRemoved)
{
    ServedSlide slide("earlier");
    const std::string url = slide.HttpUrl();
    // A copy of the served index elsewhere, with the validator nginx gives
    // the index, which config.txt records.
    const fs::path earlier = folders.Root() / "earlier" / "S.TMAP";
    fs::create_directories(earlier.parent_path());
    fs::copy_file(slide.LocalIndex(), earlier);
    {
        CHttpDownload client;
        unsigned char head[16];
        ASSERT_EQ(client.GetRange(url, head, 0, sizeof head), CHttpDownload::kDone);
        ASSERT_TRUE(remotecopy::RecordValidator(
            earlier.string(), remotecopy::ReplyValidator(client.GetETag(), client.GetLastModifiedText())));
    }
    QStringList entries{QString::fromStdString(url + ";tempdir=" + earlier.string())};
    ASSERT_TRUE(lumavo::platform::WriteConfigFile(QString(), entries, false));
    ConfigHost host;
    CRemoteOpen open(HttpSlide(url), host);
    std::string found;
    ASSERT_TRUE(open.FindCopy(found));
    EXPECT_EQ(found, earlier.string());
    const std::string place = open.DefaultCopy();
    const int downloads = CountWholeGets(slide.UrlPath());

    {
        SCOPED_TRACE("an earlier copy that opens is used as it is");
        RecordingTarget target;
        ASSERT_TRUE(open.Open(target));
        EXPECT_EQ(target.calls, (std::vector<std::string>{"source", "index " + earlier.string(), "overview",
                                                          "use " + earlier.string()}));
        EXPECT_EQ(CountWholeGets(slide.UrlPath()), downloads);
    }
    {
        SCOPED_TRACE("one that does not open is fetched afresh, once, without a message");
        RecordingTarget target;
        target.refuseOverviews = 1;
        ASSERT_TRUE(open.Open(target));
        EXPECT_EQ(target.calls, (std::vector<std::string>{"source", "index " + earlier.string(), "overview",
                                                          "index " + place, "overview", "use " + place}));
        EXPECT_EQ(CountWholeGets(slide.UrlPath()), downloads + 1);
        EXPECT_TRUE(fs::exists(earlier));
        EXPECT_EQ(ReadFileBytes(place), ReadFileBytes(slide.LocalIndex()));
    }
    {
        SCOPED_TRACE("a fresh copy that does not open says so and is removed");
        RecordingTarget target;
        target.refuseOverviews = 2;
        EXPECT_FALSE(open.Open(target));
        EXPECT_EQ(target.calls, (std::vector<std::string>{"source", "index " + earlier.string(), "overview",
                                                          "index " + place, "overview", "error"}));
        EXPECT_FALSE(fs::exists(place));
        EXPECT_TRUE(fs::exists(earlier));
        EXPECT_FALSE(open.Cancelled());
    }
}

TEST_F(RemoteOpenSteps, ACancelWhileTheServerStallsAbortsTheTransferAndShowsNothing)
{
    ScriptedPeer http([](PeerConn& c) {
        c.ReadRequest();
        c.Stall(30000);
    });
    ScriptedPeer ftp([](PeerConn& c) { c.Stall(30000); });
    for (Way way : {Way::Http, Way::Ftp}) {
        SCOPED_TRACE(WayName(way));
        ConfigHost host;
        host.cancelWhen = [] { return true; };
        CRemoteOpen open(way == Way::Http ? HttpSlide(http.Url("/z/S.TMAP")) : FtpSlide("z/S.TMAP", ftp.Port()),
                         host);
        RecordingTarget target;
        const auto start = NowMs();
        EXPECT_FALSE(open.Open(target));
        EXPECT_LT(NowMs() - start, 2000);
        EXPECT_TRUE(open.Cancelled());
        // The source was made and handed over; nothing was read or shown.
        EXPECT_EQ(target.calls, std::vector<std::string>{"source"});
        EXPECT_FALSE(fs::exists(open.DefaultCopy()));
    }
}

TEST_F(RemoteOpenSteps, ACancelWhileTheOverviewIsReadShowsNoMessageAndKeepsNoCopy)
{
    // A server that gives the index file and stalls on every data file.
    ServedSlide slide("cancel-overview");
    const std::vector<unsigned char> index = ReadFileBytes(slide.LocalIndex());
    const std::string body(index.begin(), index.end());
    ScriptedPeer http([&body](PeerConn& c) {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty())
                return;
            if (request.find(".TMAP ") == std::string::npos) {
                c.Stall(30000);
                return;
            }
            std::uint64_t first = 0, last = 0;
            const bool ranged = RequestedRange(request, first, last);
            if (ranged && first < body.size()) {
                last = std::min<std::uint64_t>(last, body.size() - 1);
                c.Send(PartialReply(first, std::string_view(body).substr(first, last - first + 1), body.size()));
            } else {
                c.Send(HttpReply("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body));
            }
        }
    });
    RecordingTarget target;
    ConfigHost host;
    bool indexRead = false;
    host.cancelWhen = [&] {
        indexRead = indexRead || target.calls.size() > 1;
        return indexRead;
    };
    CRemoteOpen open(HttpSlide(http.Url("/c/S.TMAP")), host);
    const std::string place = open.DefaultCopy();
    const auto start = NowMs();
    EXPECT_FALSE(open.Open(target));
    EXPECT_LT(NowMs() - start, 2000);
    EXPECT_TRUE(open.Cancelled());
    // The overview's read was cancelled: it was never handed over.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"source", "index " + place}));
    EXPECT_FALSE(fs::exists(place));
}
