// The table of broken slides (tests/support/BrokenSlides.h): the window
// opens exactly the slides the table says, every tmaptool command agrees
// with it, and no command needs more than 1 GiB to find out: each runs with
// its address space limited to 1 GiB (not in a sanitizer build, see
// support/LimitedRun.h), and its peak resident memory is checked too.

#include "DocTestSupport.h"

#include "support/BrokenSlides.h"
#include "support/LimitedRun.h"
#include "support/LogCapture.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using testsupport::BrokenSlide;

constexpr long long kOneGiB = testsupport::kOneGiB;

testfiles::TempDir& Folder()
{
    static testfiles::TempDir dir("lumavo-broken");
    return dir;
}

const std::vector<BrokenSlide>& Table()
{
    static const std::vector<BrokenSlide> table = testsupport::MakeBrokenSlides(Folder().Path("slides"));
    return table;
}

using ToolRun = testsupport::LimitedRun;

// Runs tmaptool with args, its address space limited to 1 GiB where the
// build allows.
ToolRun RunTool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{TMAPTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunLimited(argv, testsupport::kOneGiB, Folder().Path("stderr.txt"));
}

}  // namespace

TEST(BrokenSlides, TheWindowOpensWhatTheTableSays)
{
    for (const BrokenSlide& c : Table()) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        doctest::OpenedDoc o(c.path);
        EXPECT_EQ(o.opened, c.opens);
        const std::vector<std::string> refusals = log.LinesWith("cannot open a slide");
        if (c.opens) {
            EXPECT_TRUE(o.host.messages.empty());
            ASSERT_TRUE(o.doc->m_pOverviewDib);
            EXPECT_TRUE(refusals.empty());
        } else {
            // A refused slide says so, once, in the same words; the log
            // says why.
            ASSERT_EQ(o.host.messages.size(), 1u);
            EXPECT_EQ(o.host.messages[0].text, "ERROR: File Data Error");
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_NE(refusals[0].find(c.reason), std::string::npos) << refusals[0];
            EXPECT_EQ(o.doc->OpenStatus().code, KV_FILE_ERROR);
            EXPECT_NE(refusals[0].find(o.doc->OpenStatus().reason), std::string::npos) << refusals[0];
        }
    }
}

// The check every user of a slide makes names what it refused and in
// which file; a slide that opens with a damaged block names that block
// when it is read, and logs it.
TEST(BrokenSlides, TheStatusNamesTheFaultItsFileAndItsBlock)
{
    for (const BrokenSlide& c : Table()) {
        SCOPED_TRACE(c.name);
        const std::string folder = fs::path(c.path).parent_path().string();
        TMAPInfo info;
        TMAPInfoGuard guard(info);
        TmapDataFiles files;
        CQL_Interface ql;
        const SlideStatus status = ql.CheckTmapSlide(c.path, info, files);
        for (CDataFile& f : files)
            f.Close();
        std::printf("%-66s %s\n", c.name.c_str(), status.Text().c_str());
        if (!c.opens) {
            EXPECT_EQ(status.code, KV_FILE_ERROR);
            EXPECT_NE(status.reason.find(c.reason), std::string::npos) << status.reason;
            EXPECT_EQ(status.reason.rfind(folder + "/", 0), 0u) << status.reason;
            continue;
        }
        EXPECT_TRUE(status.ok()) << status.reason;

        testsupport::LogCapture log;
        doctest::OpenedDoc o(c.path);
        ASSERT_TRUE(o.opened);
        o.doc->StopTileLoader();
        IBlockSource& source = *o.doc->m_pBlockSource;
        std::vector<uint8_t> pixels(static_cast<size_t>(o.doc->m_nBlockWidth) * o.doc->m_nBlockHeight * 3);
        std::vector<std::string> damaged;
        for (const TileNode& node : doctest::AllBlocks(*o.doc)) {
            const BlockLoad result = source.ReadBlock(node, pixels.data());
            EXPECT_NE(result, BlockLoad::Unavailable);
            if (result != BlockLoad::Damaged) {
                EXPECT_TRUE(source.LastStatus().ok()) << source.LastError();
                continue;
            }
            EXPECT_EQ(source.LastStatus().code, KV_FILE_ERROR);
            EXPECT_EQ(source.LastError().rfind(folder + "/S.DT", 0), 0u) << source.LastError();
            damaged.push_back(source.LastError());
        }
        if (c.reason.empty()) {
            EXPECT_TRUE(damaged.empty());
            continue;
        }
        ASSERT_FALSE(damaged.empty());
        std::printf("%-66s first damaged block read: %s\n", c.name.c_str(), damaged.front().c_str());
        EXPECT_TRUE(std::any_of(damaged.begin(), damaged.end(),
                                [&](const std::string& r) { return r.find(c.reason) != std::string::npos; }))
            << damaged.front();
        EXPECT_FALSE(log.LinesWith(c.reason).empty());
    }
}

TEST(BrokenSlides, EveryCommandAgreesWithTheWindowWithinOneGiB)
{
    for (const BrokenSlide& c : Table()) {
        const std::string out = Folder().Path("out");
        const std::string rect = "0,0," + std::to_string(c.width) + "," + std::to_string(c.height);
        const std::vector<std::vector<std::string>> commands = {
            {"info", c.path},
            {"overview", c.path, out + "/overview.png"},
            {"render", c.path, "--level", "3", "--rect", rect, out + "/render.png"},
            {"extract", c.path, out + "/X.TMAP", "--magnification", "10", "--threads", "2"},
            {"divide", c.path, out + "/divide", "--mags", "5", "--threads", "2"},
            {"convert", c.path, out + "/convert", "--threads", "2"},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(c.name + ": tmaptool " + command[0]);
            fs::remove_all(out);
            fs::create_directories(out);
            const ToolRun r = RunTool(command);
            EXPECT_EQ(r.signal, 0) << r.err;
            EXPECT_EQ(r.exitCode, c.opens ? 0 : 2) << r.err;
            if (!c.opens) {
                EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            }
            EXPECT_LT(r.maxRssKb, static_cast<long>(kOneGiB / 1024));
            std::printf("%-66s %-9s exit %d, peak %ld MB\n", c.name.c_str(), command[0].c_str(), r.exitCode,
                        r.maxRssKb / 1024);
        }
    }
}

TEST(BrokenSlides, RenderClipsTheRectangleToTheSlideBeforeItAllocates)
{
    // A rectangle far beyond a 6000 x 4000 slide: only the slide's part is
    // made, within the memory limit.
    const doctest::SampleFixture& slide = doctest::LayeredSample();
    const std::string out = Folder().Path("clipped.png");
    const ToolRun r = RunTool({"render", slide.path, "--level", "1", "--rect", "-1000,-2000,40000,40000", out});
    EXPECT_EQ(r.signal, 0) << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.maxRssKb, static_cast<long>(kOneGiB / 1024));
    const QImage picture(QString::fromStdString(out));
    EXPECT_EQ(picture.width(), 3000);
    EXPECT_EQ(picture.height(), 2000);

    // A rectangle that lies off the slide is refused, and says so.
    const ToolRun off = RunTool({"render", slide.path, "--level", "0", "--rect", "7000,0,100,100", out});
    EXPECT_EQ(off.exitCode, 2);
    EXPECT_NE(off.err.find("outside the slide of 6000 x 4000"), std::string::npos) << off.err;
}

TEST(BrokenSlides, OneRenderMakesAPictureOfBoundedSize)
{
    // 10000 x 10000 pixels of a slide of 100000 x 100000 at level 0 are more
    // than one render makes; a coarser level of the same rectangle is not.
    const std::string slide = Folder().Path("large/L.TMAP");
    std::filesystem::create_directories(Folder().Path("large"));
    testsupport::MakeLargeEmptySlide(slide);
    const std::string out = Folder().Path("large.png");
    const ToolRun big = RunTool({"render", slide, "--level", "0", "--rect", "0,0,10000,10000", out});
    EXPECT_EQ(big.signal, 0) << big.err;
    EXPECT_EQ(big.exitCode, 2);
    EXPECT_NE(big.err.find("10000 x 10000 pixels at level 0 are more than one render makes"), std::string::npos)
        << big.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    const ToolRun coarse = RunTool({"render", slide, "--level", "2", "--rect", "0,0,10000,10000", out});
    EXPECT_EQ(coarse.exitCode, 0) << coarse.err;
    EXPECT_LT(coarse.maxRssKb, static_cast<long>(kOneGiB / 1024));
    EXPECT_EQ(QImage(QString::fromStdString(out)).width(), 2500);
}

namespace {

// A whole 25 x 75 mm slide scanned at 80x: 200000 x 600000 pixels in frames
// of 1280 x 960 (157 x 625 frames), ten levels, focal layers -n to n over the
// middle half of the grid, as make-sample writes it; its blocks are left out
// (a hole on the disk).
std::string WholeSlideAt80x(int layers)
{
    const std::string folder = Folder().Path("whole" + std::to_string(layers));
    fs::remove_all(folder);
    fs::create_directories(folder);
    sample::SampleOptions o;
    o.width = 200000;
    o.height = 600000;
    o.levels = 10;
    o.layers = layers;
    o.magnification = 80;
    const std::string slide = folder + "/W.TMAP";
    testsupport::MakeEmptySlide(slide, o);
    return slide;
}

// The tile-record count of the index at path.
int32_t TileRecordsOf(const std::string& path)
{
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    CQL_Interface ql;
    EXPECT_EQ(ql.ReadTMAPInfo(path, &info, 1), KV_OK);
    return info.header.TileRecordCount();
}

}  // namespace

TEST(BrokenSlides, AWholeSlideAt80xWithAFocalLayerOnEachSideOpensEverywhereWithinOneGiB)
{
    const std::string slide = WholeSlideAt80x(1);
    // The main plane's 98125 frames and 2 x 24727 frames of the other layers.
    ASSERT_EQ(TileRecordsOf(slide), 147579);
    const std::string out = Folder().Path("whole-out");
    const std::vector<std::vector<std::string>> commands = {
        {"info", slide},
        {"overview", slide, out + "/overview.png"},
        {"render", slide, "--level", "0", "--layer", "1", "--rect", "100000,300000,800,600", out + "/render.png"},
        {"render", slide, "--level", "9", "--rect", "0,0,200000,600000", out + "/whole.png"},
        {"extract", slide, out + "/X.TMAP", "--rect", "300000,302000,100000,102000", "--threads", "2"},
        {"info", out + "/X.TMAP"},
        {"divide", slide, out + "/divide", "--rect", "100000,300000,2000,2000", "--mags", "20", "--threads", "2"},
    };
    fs::remove_all(out);
    fs::create_directories(out);
    for (const auto& command : commands) {
        SCOPED_TRACE("tmaptool " + command[0]);
        const ToolRun r = RunTool(command);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_LT(r.maxRssKb, static_cast<long>(kOneGiB / 1024));
        std::printf("whole slide at 80x: %-9s exit %d, peak %ld MB\n", command[0].c_str(), r.exitCode,
                    r.maxRssKb / 1024);
    }
    EXPECT_EQ(QImage(QString::fromStdString(out + "/render.png")).width(), 800);

    // The window opens it with its layers.
    doctest::OpenedDoc o(slide);
    ASSERT_TRUE(o.opened) << o.doc->OpenStatus().reason;
    EXPECT_TRUE(o.host.messages.empty());
    EXPECT_FALSE(o.doc->m_arrLayerRects.empty());
    EXPECT_EQ(o.doc->m_nImageHeight, 600000);
}

TEST(BrokenSlides, NoWriterWritesASlideBeyondWhatAReaderTakesAndTheRefusalNamesTheBound)
{
    // Three focal layers on each side over the middle of a whole slide at
    // 80x: 246487 tile records, which open. Its whole at the scan
    // magnification would be 7 x 98125 records, beyond the most an index may
    // hold: the builder refuses it before it writes anything.
    const std::string slide = WholeSlideAt80x(3);
    ASSERT_EQ(TileRecordsOf(slide), 98125 + 6 * 24727);
    const std::string out = Folder().Path("whole-refused");
    fs::remove_all(out);
    fs::create_directories(out);
    const ToolRun info = RunTool({"info", slide});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    const ToolRun extract = RunTool({"extract", slide, out + "/X.TMAP", "--threads", "2"});
    EXPECT_EQ(extract.signal, 0) << extract.err;
    EXPECT_EQ(extract.exitCode, 2) << extract.err;
    EXPECT_NE(extract.err.find("686875 tile records, more than the 524288 any index may hold"), std::string::npos)
        << extract.err;
    EXPECT_TRUE(fs::is_empty(out));

    // make-sample refuses ten layers on each side of it (592665 records)
    // before it writes a file.
    const ToolRun make = RunTool({"make-sample", out + "/S.TMAP", "--width", "200000", "--height", "600000",
                                  "--levels", "10", "--layers", "10", "--index-only"});
    EXPECT_NE(make.exitCode, 0);
    EXPECT_NE(make.err.find("592665 tile records, more than the 524288 any index may hold"), std::string::npos)
        << make.err;
    EXPECT_TRUE(fs::is_empty(out));
}
