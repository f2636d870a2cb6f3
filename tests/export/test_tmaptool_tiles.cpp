// tmaptool divide and tmaptool convert drive the tile exports.

#include "TileExportTestUtil.h"

#include <QProcess>
#include <QStringList>

using namespace tiletest;

namespace {

// Runs tmaptool with the arguments as a list; returns its exit code (-1
// when it did not end normally) and its output.
int RunTool(const QStringList& args, std::string* output = nullptr)
{
    // Arguments are passed as a list, so no shell splits or runs them; the two output channels are
    // merged.
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(TMAPTOOL_PATH), args);
    // Gives up after 120 seconds and returns -1.
    if (!tool.waitForFinished(120000))
        return -1;
    if (output)
        *output = tool.readAll().toStdString();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

TEST(TmaptoolTiles, DivideWritesTheTilesOfTheRegion)
{
    TempDir out;
    std::string text;
    // Here the rectangle is left, top, width and height: 320,240,960,720 gives the 960 x 720 of
    // the ".info". At 20X this is 480 x 360 level-0 pixels halved, 3 x 3 tiles of 160 x 120, and
    // 2.5X adds 1: 10 tiles.
    ASSERT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Path("set")), "--rect", "320,240,960,720", "--mags",
                       "20,2.5", "--tile", "160x120", "--quality", "80", "--name", "case.jpg", "--threads", "2"},
                      &text),
              0)
        << text;
    EXPECT_NE(text.find("10 tiles written"), std::string::npos) << text;
    const std::set<std::string> files = FilesIn(out.Path("set"));
    // The 9 and 1 tiles, the ".info" and the picture at magnification 1.
    EXPECT_EQ(files.size(), 9u + 1 + 2);
    // Column and row 2 is the last of the 3 x 3 tiles at 20X.
    EXPECT_TRUE(files.count(DivideTileName("case", 2, 2, 20000)));
    EXPECT_TRUE(files.count(DivideTileName("case", 0, 0, 2500)));
    EXPECT_EQ(ReadAll(out.Path("set/case.info")), "960,720,20.000,2.500");

    // Settings from a DivControl.ini, the magnifications from the command.
    WriteAll(out.Path("DivControl.ini"), "[DivSize]\nWidth=320\nHeight=240\n[ZoomSize]\nSize1=10\n");
    ASSERT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Path("ini")), "--ini", Q(out.Path("DivControl.ini"))}, &text),
              0)
        << text;
    // 3000 x 2000 at 10X in tiles of 320 x 240 (1280 x 960 level-0 pixels).
    EXPECT_EQ(FilesIn(out.Path("ini")).size(), 3u * 3 + 2);
    EXPECT_EQ(DecodeJpeg(out.Path("ini/" + DivideTileName("Default", 1, 1, 10000))).width, 320);

    // Width=0: the pyramid over the region instead, 2.3X kept as 2299.
    WriteAll(out.Path("Pyramid.ini"), "[DivSize]\nWidth=0\n[ZoomSize]\nSize1=2.3\n");
    ASSERT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Path("pyr")), "--ini", Q(out.Path("Pyramid.ini"))}, &text), 0)
        << text;
    // The same 129 tiles as a pyramid of the whole slide.
    EXPECT_NE(text.find("129 tiles written"), std::string::npos) << text;
    EXPECT_NE(ReadAll(out.Path("pyr/Default/ImageProperties.xml")).find("NUMTILES=\"129\""), std::string::npos);
    // "--mags" takes 2.3 the same way, written 2.299 and named 2299.
    ASSERT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Path("mag")), "--rect", "320,240,160,120", "--mags", "2.3"},
                      &text),
              0)
        << text;
    EXPECT_EQ(ReadAll(out.Path("mag/Default.info")), "160,120,2.299");
    EXPECT_TRUE(FilesIn(out.Path("mag")).count(DivideTileName("Default", 0, 0, 2299)));
}

TEST(TmaptoolTiles, ConvertWritesThePyramid)
{
    TempDir out;
    std::string text;
    ASSERT_EQ(RunTool({"convert", Q(SmallSlide()), Q(out.Root()), "--name", "pyr", "--quality", "60", "--flip",
                       "--brightness", "20,1"},
                      &text),
              0)
        << text;
    EXPECT_NE(text.find("129 tiles written"), std::string::npos) << text;
    // Every tile of all levels lies in the one TileGroup0 folder.
    EXPECT_EQ(FilesIn(out.Path("pyr/TileGroup0")).size(), 129u);
    EXPECT_NE(ReadAll(out.Path("pyr/ImageProperties.xml")).find("NUMTILES=\"129\""), std::string::npos);

    // A view's overview scale: the tool writes what the export writes with
    // it, and levels up to 1/4 then come from the overview.
    ASSERT_EQ(RunTool({"convert", Q(SmallSlide()), Q(out.Root()), "--name", "ov", "--overview-scale", "4"}, &text), 0)
        << text;
    ASSERT_EQ(RunTool({"convert", Q(SmallSlide()), Q(out.Root()), "--name", "plain"}, &text), 0) << text;
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    ConvertFileJob job = PyramidJob(*doc, out.Root());
    job.fileName = "lib";
    // The library export with the same overview scale must give the same bytes as the tool.
    job.overviewScale = 4.0;
    RecordingSink sink;
    ASSERT_TRUE(BuildTilePyramid(*doc, job, sink).Succeeded());
    for (const char* tile : {"0-0-0.jpg", "2-1-1.jpg", "3-2-1.jpg"}) {
        SCOPED_TRACE(tile);
        const std::string name = std::string("/TileGroup0/") + tile;
        EXPECT_EQ(ReadAll(out.Path("ov" + name)), ReadAll(out.Path("lib" + name)));
    }
    EXPECT_NE(ReadAll(out.Path("ov/TileGroup0/2-1-1.jpg")), ReadAll(out.Path("plain/TileGroup0/2-1-1.jpg")));
    EXPECT_EQ(ReadAll(out.Path("ov/TileGroup0/3-2-1.jpg")), ReadAll(out.Path("plain/TileGroup0/3-2-1.jpg")));
}

TEST(TmaptoolTiles, BadArgumentsAndFailures)
{
    TempDir out;
    // Exit code 1 is for bad arguments: a missing target, a magnification, tile size or rectangle
    // that is refused, an unknown option or a zero value.
    EXPECT_EQ(RunTool({"divide", Q(SmallSlide())}), 1);
    EXPECT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Root()), "--mags", "200"}), 1);
    EXPECT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Root()), "--tile", "0x5"}), 1);
    EXPECT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Root()), "--rect", "1,2,3"}), 1);
    EXPECT_EQ(RunTool({"convert", Q(SmallSlide()), Q(out.Root()), "--quality", "0"}), 1);
    EXPECT_EQ(RunTool({"convert", Q(SmallSlide()), Q(out.Root()), "--bogus"}), 1);
    EXPECT_EQ(RunTool({"convert", Q(SmallSlide()), Q(out.Root()), "--overview-scale", "0"}), 1);
    // Exit code 2 is for runs that fail: a missing slide, a target below a plain file, or a
    // missing ini.
    EXPECT_EQ(RunTool({"convert", Q(out.Path("none.TMAP")), Q(out.Root())}), 2);
    WriteAll(out.Path("file"), "x");
    std::string text;
    EXPECT_EQ(RunTool({"convert", Q(SmallSlide()), Q(out.Path("file"))}, &text), 2);
    EXPECT_NE(text.find("Failed to Save File"), std::string::npos) << text;
    EXPECT_EQ(RunTool({"divide", Q(SmallSlide()), Q(out.Path("d")), "--ini", Q(out.Path("missing.ini"))}, &text), 2);
    EXPECT_NE(text.find("Error to Open Configure File"), std::string::npos) << text;
}

}  // namespace
