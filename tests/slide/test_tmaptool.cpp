// The tmaptool binary: make-sample, info, and refusals of broken slides.

#include "TmapTestFiles.h"
#include "slide/TmapFormat.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

using namespace testfiles;

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

ToolRun Tool(const TempDir& dir, const std::string& args)
{
    const std::string out = dir.Path("stdout.txt"), err = dir.Path("stderr.txt");
    const std::string command = std::string("'") + TMAPTOOL_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ToolRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> o = ReadAll(out), e = ReadAll(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class Tmaptool : public ::testing::Test {
public:
    void SetUp() override
    {
        const ToolRun made = Tool(dir, "make-sample " + Quote(slide) +
                                       " --width 1000 --height 700 --levels 4 --layers 1 --frame 200x160"
                                       " --quality 80 --datafiles-max-bytes 40000");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        index = ReadAll(slide);
    }
    // Rewrites the index with a change, fixing the checksum unless asked.
    void Patch(void (*change)(std::vector<uint8_t>&), bool fixChecksum = true)
    {
        std::vector<uint8_t> b = index;
        change(b);
        if (fixChecksum)
            b[tmap::kOffChecksum] = static_cast<uint8_t>(Sum(std::vector<uint8_t>(b.begin() + 192, b.end())));
        WriteAll(slide, b);
    }

    TempDir dir;
    std::string slide = dir.Path("T.TMAP");
    std::vector<uint8_t> index;

    // A slide made from the sample by a change.
    struct Case {
        const char* name;
        void (*make)(Tmaptool&);
    };
};

}  // namespace

TEST_F(Tmaptool, InfoPrintsOneJsonObject)
{
    const ToolRun r = Tool(dir, "info " + Quote(slide));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    const QJsonObject o = doc.object();
    EXPECT_EQ(o["version"].toInt(), 5);
    EXPECT_EQ(o["width"].toInt(), 1000);
    EXPECT_EQ(o["height"].toInt(), 700);
    EXPECT_EQ(o["levels"].toInt(), 4);
    EXPECT_EQ(o["zoomstep"].toInt(), 2);
    EXPECT_GT(o["datafiles"].toInt(), 1);
    EXPECT_EQ(o["layers"].toInt(), 1);
    EXPECT_EQ(o["bpp"].toInt(), 24);
    EXPECT_EQ(o["magnification"].toInt(), 40);
    EXPECT_DOUBLE_EQ(o["pixelsize"].toDouble(), 0.0001);
    EXPECT_EQ(o["frame"]["width"].toInt(), 200);
    EXPECT_EQ(o["frame"]["height"].toInt(), 160);
    EXPECT_EQ(o["block"]["width"].toInt(), 50);
    EXPECT_EQ(o["block"]["height"].toInt(), 40);
    // 5 x 5 frames, layers -1 and 1 over the middle 3 x 3.
    EXPECT_EQ(o["tilerecords"].toInt(), 25 + 18);
    // Level 3: blocks of 400 x 320 level-0 pixels, 3 x 3 of them.
    EXPECT_EQ(o["levelrecords"].toInt(), 9);
    EXPECT_EQ(o["overview"]["width"].toInt(), 125);
    EXPECT_EQ(o["overview"]["height"].toInt(), 88);
    EXPECT_EQ(o["redblue"].toInt(), 0);
}

TEST_F(Tmaptool, BrokenSlidesAreRefusedWithCode6)
{
    const Case cases[] = {
        {"truncated index", [](Tmaptool& t) { t.Patch([](auto& b) { b.resize(100); }, false); }},
        {"records cut", [](Tmaptool& t) { t.Patch([](auto& b) { b.resize(b.size() - 10); }, false); }},
        {"wrong magic", [](Tmaptool& t) { t.Patch([](auto& b) { b[1] = 'X'; }); }},
        {"version 6", [](Tmaptool& t) { t.Patch([](auto& b) { b[5] = '6'; }); }},
        {"bits per pixel 16", [](Tmaptool& t) { t.Patch([](auto& b) { b[10] = 16; }); }},
        {"checksum", [](Tmaptool& t) { t.Patch([](auto& b) { b[11] ^= 0x55; }, false); }},
        {"absurd tile count", [](Tmaptool& t) { t.Patch([](auto& b) { b[22] = 0x40; }); }},
        {"absurd level count", [](Tmaptool& t) { t.Patch([](auto& b) { b[46] = 0x40; }); }},
        {"0 data files", [](Tmaptool& t) { t.Patch([](auto& b) { b[8] = 0; }); }},
        {"33 data files", [](Tmaptool& t) { t.Patch([](auto& b) { b[8] = 33; }); }},
        {"0 levels", [](Tmaptool& t) { t.Patch([](auto& b) { b[9] = 0; }); }},
        {"11 levels", [](Tmaptool& t) { t.Patch([](auto& b) { b[9] = 11; }); }},
        {"missing data file", [](Tmaptool& t) { std::filesystem::remove(tmap::DataFileName(t.slide, 0)); }},
        {"corrupt overview block", [](Tmaptool& t) {
             const std::vector<uint8_t> h(t.index.begin(), t.index.begin() + 60);
             const int files = h[8];
             const uint32_t at = h[56] | (h[57] << 8) | (h[58] << 16) | (static_cast<uint32_t>(h[59]) << 24);
             const std::string last = tmap::DataFileName(t.slide, files - 1);
             std::vector<uint8_t> data = ReadAll(last);
             data[at + 1] = 0x00;  // the start marker
             WriteAll(last, data);
         }},
        {"version 2 with zoom step 0", [](Tmaptool& t) {
             Header h;
             h.version = 2;
             h.zoom = 0;
             h.columns = 1;
             h.rows = 1;
             WriteAll(t.slide, MakeIndex(h, {TileRec{}}, {}));
         }},
        {"version 2 with zoom step 1", [](Tmaptool& t) {
             Header h;
             h.version = 2;
             h.zoom = 1;
             WriteAll(t.slide, MakeIndex(h, {}, {}));
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh sample.
        SetUp();
        c.make(*this);
        const ToolRun r = Tool(dir, "info " + Quote(slide));
        EXPECT_EQ(r.exitCode, 2) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("KV_RV 6"), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_EQ(Tool(dir, "info " + Quote(dir.Path("none.TMAP"))).exitCode, 2);
}

TEST_F(Tmaptool, DamagedBlocksDoNotRefuseASlide)
{
    // The window opens these slides and shows the background where the
    // damaged block lies; info describes them as it describes any slide.
    const Case cases[] = {
        {"block beyond its data file", [](Tmaptool& t) {
             t.Patch([](auto& b) { b[192 + 20 + 4 + 3] = 0x7F; });  // first block's offset
         }},
        {"block size beyond its data file", [](Tmaptool& t) {
             t.Patch([](auto& b) { b[192 + 20 + 12 * 20 + 8 + 3] = 0x10; });  // entry 20's size
         }},
        {"level block in a data file that does not exist", [](Tmaptool& t) {
             t.Patch([](auto& b) { b[b.size() - 20] = 31; });
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.make(*this);
        const ToolRun r = Tool(dir, "info " + Quote(slide));
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.name;
        EXPECT_TRUE(r.err.empty()) << c.name << ": " << r.err;
    }
}

TEST_F(Tmaptool, UsageErrors)
{
    EXPECT_EQ(Tool(dir, "").exitCode, 1);
    EXPECT_EQ(Tool(dir, "info").exitCode, 1);
    EXPECT_EQ(Tool(dir, "make-sample " + Quote(dir.Path("X.TMAP")) + " --width ten").exitCode, 1);
    EXPECT_EQ(Tool(dir, "make-sample " + Quote(dir.Path("X.TMAP")) + " --frame 200").exitCode, 1);
    EXPECT_EQ(Tool(dir, "make-sample " + Quote(dir.Path("X.TMAP")) + " --bogus 1").exitCode, 1);
    const ToolRun invalid = Tool(dir, "make-sample " + Quote(dir.Path("X.TMAP")) + " --levels 12");
    EXPECT_EQ(invalid.exitCode, 2);
    EXPECT_NE(invalid.err.find("KV_RV 2"), std::string::npos);
}

TEST_F(Tmaptool, WriteFailuresSayWhatFailedAndWhere)
{
    // A folder that does not exist, and one whose place a file takes.
    WriteAll(dir.Path("plain"), {1, 2, 3});
    struct Place {
        std::string folder;
        const char* reason;
    };
    const Place places[] = {{dir.Path("missing"), "No such file or directory"},
                            {dir.Path("plain"), "Not a directory"}};
    for (const Place& p : places) {
        const std::string commands[] = {
            "make-sample " + Quote(p.folder + "/N.TMAP") + " --width 400 --height 300 --levels 1",
            "extract " + Quote(slide) + " " + Quote(p.folder + "/X.TMAP"),
            "render " + Quote(slide) + " --level 0 --rect 0,0,100,100 " + Quote(p.folder + "/r.png"),
            "overview " + Quote(slide) + " " + Quote(p.folder + "/o.png"),
        };
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            const ToolRun r = Tool(dir, command);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_NE(r.err.find(p.folder + "/"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(p.reason), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("file, format or checksum error"), std::string::npos) << r.err;
        }
    }
    // The tile exports make the folder they are given; one whose place a
    // file takes fails with the tile's file and the system's reason.
    for (const std::string& command :
         {"divide " + Quote(slide) + " " + Quote(dir.Path("plain/d")) + " --mags 10 --threads 1",
          "convert " + Quote(slide) + " " + Quote(dir.Path("plain/c")) + " --threads 1"}) {
        SCOPED_TRACE(command);
        const ToolRun r = Tool(dir, command);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("failed: " + dir.Path("plain/")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(".jpg: cannot create it: Not a directory"), std::string::npos) << r.err;
    }
    // So does a DivControl.ini that cannot be read.
    const ToolRun ini =
        Tool(dir, "divide " + Quote(slide) + " " + Quote(dir.Path("d")) + " --ini " + Quote(dir.Path("none.ini")));
    EXPECT_EQ(ini.exitCode, 2);
    EXPECT_NE(ini.err.find(dir.Path("none.ini") + ": No such file or directory"), std::string::npos) << ini.err;
}

TEST_F(Tmaptool, HelpListsEveryCommand)
{
    const ToolRun help = Tool(dir, "--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"info", "overview", "make-sample", "extract", "render", "divide", "convert"})
        EXPECT_NE(help.out.find("tmaptool " + std::string(command) + " "), std::string::npos) << command;
    // A call it cannot take lists them too, on stderr.
    const ToolRun wrong = Tool(dir, "bogus");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("tmaptool render "), std::string::npos) << wrong.err;
}

// Only render reads a slide from a server; the others say so, naming the
// slide without its login.
TEST_F(Tmaptool, CommandsOfSlideFilesRefuseARemoteSlideWithoutShowingItsPassword)
{
    const std::string url = "ftp://me:s3cr3t@127.0.0.1:2121/d/S.TMAP";
    for (const std::string& command :
         {"info " + Quote(url), "overview " + Quote(url) + " " + Quote(dir.Path("o.png")),
          "extract " + Quote(url) + " " + Quote(dir.Path("X.TMAP")),
          "divide " + Quote(url) + " " + Quote(dir.Path("d")), "convert " + Quote(url) + " " + Quote(dir.Path("c"))}) {
        SCOPED_TRACE(command);
        const ToolRun r = Tool(dir, command);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("cannot open ftp://127.0.0.1:2121/d/S.TMAP: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("render reads a slide from its server"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("s3cr3t"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos) << r.out;
    }
}
