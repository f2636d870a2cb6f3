// The overview of a slide served by nginx and by the FTP server, read
// through CQL_Interface::InitializeDib, must be the picture the local read
// gives; bad URLs and unreachable blocks give no picture.

#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "NetTestEnv.h"
#include "net/FtpDownload.h"
#include "net/HttpDownload.h"
#include "slide/QL_Interface.h"
#include "slide/SampleSlide.h"

namespace fs = std::filesystem;

namespace {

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

    std::unique_ptr<CDib> Read(CHttpDownload* http, CFtpDownload* ftp, int viaHttp, const std::string& url) const
    {
        CQL_Interface ql;
        TmapDataFiles files;
        return ql.InitializeDib(1, http, ftp, viaHttp, info.header.DataFileCount(), url, files,
                                info.header.OverviewOffset(), info.header.OverviewWidth(),
                                info.header.OverviewHeight(), 24, 0, 0);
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
