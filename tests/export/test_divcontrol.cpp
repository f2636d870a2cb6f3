// "DivControl.ini", the names and texts of the tile exports, the region
// alignment and the pyramid geometry.

#include "TileExportTestUtil.h"

#include "export/TileExportCommon.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <clocale>
#include <cstdio>
#include <cstdlib>

using namespace tiletest;

namespace {

struct IniCase {
    const char* name;
    std::string text;
    int width, height, quality;
    std::array<int, 7> scales;
    std::string program;
};

// Each case starts from a fresh DivControlSettings, so wherever a text sets nothing valid the row
// expects the defaults: 160 x 120 tiles, quality 75, every scale 0 and no program. Scales are
// magnifications times 1000 in seven slots, Size1 to Size7.
TEST(DivControlIni, ParsesTheTable)
{
    // Seven zero scales, the expectation of every case whose text has no usable [ZoomSize] entry.
    const std::array<int, 7> none{};
    const std::vector<IniCase> cases = {
        {"empty", "", 160, 120, 75, none, ""},
        {"only the tile width", "[DivSize]\r\nWidth=320\r\n", 320, 120, 75, none, ""},
        {"all three sizes", "[DivSize]\nWidth=256\nHeight=200\nRate=90\n", 256, 200, 90, none, ""},
        {"keys before the section are not taken", "Width=300\n[DivSize]\nHeight=100\n", 160, 100, 75, none, ""},
        {"blanks and sign before the digits", "[DivSize]\nWidth= +300px\n", 300, 120, 75, none, ""},
        {"values without digits keep the defaults", "[DivSize]\nWidth=abc\nHeight=x5\nRate=\n", 160, 120, 75, none,
         ""},
        {"sides of 0 ask for the pyramid", "[DivSize]\nWidth=0\nHeight=0\n", 0, 0, 75, none, ""},
        {"sides below 0 are taken as well", "[DivSize]\nWidth=-3\nHeight=-5\n", -3, -5, 75, none, ""},
        {"sides past the largest and qualities outside 1 to 100 are ignored",
         "[DivSize]\nWidth=99999\nHeight=16385\nRate=101\n", 160, 120, 75, none, ""},
        {"quality 0 is ignored", "[DivSize]\nRate=0\n", 160, 120, 75, none, ""},
        {"the largest side and the quality bounds", "[DivSize]\nWidth=16384\nHeight=1\nRate=100\n", 16384, 1, 100,
         none, ""},
        {"huge number", "[DivSize]\nWidth=99999999999999999999\n", 160, 120, 75, none, ""},
        {"scales from 0.1 to 100", "[ZoomSize]\nSize1=40\nSize2=0.05\nSize3=150\n", 160, 120, 75,
         {40000, 0, 0, 0, 0, 0, 0}, ""},
        // The exact product of the value read and 1000, truncated: 2.3 is
        // a little below 2.3 in binary, 0.1 a little above 0.1.
        {"scales truncated",
         "[ZoomSize]\nSize1=2.3\nSize2=0.625\nSize3=100\nSize4=0.1\nSize5=100.5\nSize6=abc\nSize7=1,5\n", 160, 120,
         75, {2299, 625, 100000, 100, 0, 0, 1000}, ""},
        {"more scales truncated", "[ZoomSize]\nSize1=0.3\nSize2=0.7\nSize3=1.1\nSize4=2.5\nSize5=40\n", 160, 120, 75,
         {299, 699, 1100, 2500, 40000, 0, 0}, ""},
        {"no scale is a nan", "[ZoomSize]\nSize1=nan\nSize2=inf\nSize3=-40\n", 160, 120, 75, none, ""},
        {"windows program with arguments", "[Application]\r\nExec=C:\\View\\show.exe -x\r\n", 160, 120, 75, none,
         "C:\\View\\show.exe"},
        {"program without .exe runs to the line end", "[Application]\nExec=/opt/slide viewer/bin/show \r\nX=1",
         160, 120, 75, none, "/opt/slide viewer/bin/show"},
        {"quoted program", "[Application]\nExec=\"/opt/v/run\"\n", 160, 120, 75, none, "/opt/v/run"},
        {"a .exe on a later line is not part of it", "[Application]\nExec=/bin/true\nOther=x.exe\n", 160, 120, 75,
         none, "/bin/true"},
        {"empty program", "[Application]\nExec=\n", 160, 120, 75, none, ""},
        {"program in UTF-8", "[Application]\nExec=/opt/\xe6\x9f\xa5\xe7\x9c\x8b/show\n", 160, 120, 75, none,
         "/opt/\xe6\x9f\xa5\xe7\x9c\x8b/show"},
        {"program in the legacy code page", "[Application]\nExec=/opt/\xb2\xe9\xbf\xb4/show\n", 160, 120, 75, none,
         "/opt/\xe6\x9f\xa5\xe7\x9c\x8b/show"},
        {"text after a NUL byte is not read", std::string("[DivSize]\0Width=300", 20), 160, 120, 75, none, ""},
        {"everything",
         "[DivSize]\nWidth=200\nHeight=150\nRate=60\n[ZoomSize]\nSize1=20\nSize7=0.5\n[Application]\nExec=/usr/bin/eog\n",
         200, 150, 60, {20000, 0, 0, 0, 0, 0, 500}, "/usr/bin/eog"},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.name);
        DivControlSettings s;
        // The parser fills the settings in place, over whatever they hold.
        ParseDivControlText(c.text, s);
        EXPECT_EQ(s.tileWidth, c.width);
        EXPECT_EQ(s.tileHeight, c.height);
        EXPECT_EQ(s.quality, c.quality);
        // All seven slots are compared at once, so a value landing in the wrong slot fails the
        // case.
        EXPECT_EQ(s.scales, c.scales);
        EXPECT_EQ(s.program, c.program);
    }
}

// A scale is the magnification times 1000, truncated, with 0 for zero, negative and nan values. A
// tile name is the base, the column and the row in three digits each, then the scale in six: base
// B, column 1, row 2 and scale 2299 give B, 001, 002, 002299.
TEST(DivControlIni, ScalesAndTheirTileNames)
{
    struct Case {
        double magnification;
        int scale;
        const char* tileName;
    } cases[] = {
        {2.3, 2299, "B001002002299.jpg"}, {40.0, 40000, "B001002040000.jpg"}, {0.625, 625, "B001002000625.jpg"},
        {0.1, 100, "B001002000100.jpg"},  {100.0, 100000, "B001002100000.jpg"}, {0.3, 299, "B001002000299.jpg"},
        {0.0, 0, "B001002000000.jpg"},    {-2.0, 0, "B001002000000.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleFromMagnification(c.magnification), c.scale) << c.magnification;
        EXPECT_EQ(DivideTileName("B", 1, 2, ScaleFromMagnification(c.magnification)), c.tileName) << c.magnification;
    }
    EXPECT_EQ(ScaleFromMagnification(std::nan("")), 0);
    // The info text is the width and the height, then each selected scale divided by 1000 with
    // three decimals: 2299 becomes 2.299.
    EXPECT_EQ(DivideInfoText(10, 20, {2299, 0, 0, 0, 0, 0, 0}, {true, false, false, false, false, false, false}),
              "10,20,2.299");
}

TEST(DivControlIni, StartsTheViewerWhenAProgramIsNamed)
{
    DivControlSettings s;
    EXPECT_FALSE(s.StartViewerByDefault());
    // Only the program before its arguments is kept, and that name is long enough to start the
    // viewer.
    ParseDivControlText("[Application]\nExec=C:\\View\\show.exe -x\n", s);
    EXPECT_TRUE(s.StartViewerByDefault());
    s.program = "/a/b";  // four characters are not enough
    EXPECT_FALSE(s.StartViewerByDefault());
}

// A missing file and a folder are both refused, and after both failures the settings still hold
// the default width.
TEST(DivControlIni, ReadsFilesAndRefusesWhatCannotBeRead)
{
    TempDir dir;
    DivControlSettings s;
    EXPECT_FALSE(ReadDivControlIni(dir.Path("missing.ini"), s));
    EXPECT_FALSE(ReadDivControlIni(dir.Root(), s));  // a folder
    EXPECT_EQ(s.tileWidth, 160);

    // Only the first 64 KiB are read.
    std::string text = "[DivSize]\nWidth=200\n";
    // The spaces pad the text to exactly 65536 bytes, so Height=99 starts on the first byte past
    // the limit. Width=200 is read and the height keeps its default 120.
    text.resize(65536, ' ');
    text += "Height=99\n";
    WriteAll(dir.Path("DivControl.ini"), text);
    ASSERT_TRUE(ReadDivControlIni(dir.Path("DivControl.ini"), s));
    EXPECT_EQ(s.tileWidth, 200);
    EXPECT_EQ(s.tileHeight, 120);
}

// XDG_CONFIG_HOME points at the temporary folder. The path must start with that folder and a
// slash, which rfind with position 0 tests, and end in DivControl.ini.
TEST(DivControlIni, LivesInTheUserConfigurationFolder)
{
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.Root().c_str(), 1);
    QCoreApplication::setOrganizationName("Lumavo");
    QCoreApplication::setApplicationName("Lumavo");
    const std::string path = DivControlIniPath();
    EXPECT_EQ(path.rfind(dir.Root() + "/", 0), 0u) << path;
    EXPECT_EQ(fs::path(path).filename(), "DivControl.ini");
}

// The base name drops only the last extension: slide.part.jpg keeps slide.part. A name that only
// starts with a dot keeps it, and a trailing dot is dropped.
TEST(TileExportNames, BaseNamesTileNamesAndInfoText)
{
    EXPECT_EQ(ExportBaseName("Default"), "Default");
    EXPECT_EQ(ExportBaseName("slide.part.jpg"), "slide.part");
    EXPECT_EQ(ExportBaseName(".hidden"), ".hidden");
    EXPECT_EQ(ExportBaseName("x."), "x");

    EXPECT_EQ(DivideTileName("B", 1, 2, 40000), "B001002040000.jpg");
    EXPECT_EQ(DivideTileName("B", 12, 345, 625), "B012345000625.jpg");
    // The widths are minimums, not limits: column 1000 takes four digits and the name grows by
    // one.
    EXPECT_EQ(DivideTileName("B", 1000, 5, 100000), "B1000005100000.jpg");
    // The overview name has column, row and scale all zero.
    EXPECT_EQ(DivideOverviewName("B"), "B000000000000.jpg");

    const std::array<int, 7> scales{40000, 20000, 10000, 5000, 2500, 1250, 625};
    // The flags pick slots in slot order, here the first, fifth and seventh: 40000, 2500 and 625
    // print as 40.000, 2.500 and 0.625.
    EXPECT_EQ(DivideInfoText(1000, 720, scales, {true, false, false, false, true, false, true}),
              "1000,720,40.000,2.500,0.625");
    // With no slot selected only the size is written.
    EXPECT_EQ(DivideInfoText(5, 7, scales, {}), "5,7");
    // A selected slot that holds 0 still prints 0.000. Flags left out of the three-element list
    // count as false.
    EXPECT_EQ(DivideInfoText(1, 2, {100000, 0, 2299, 0, 0, 0, 0}, {true, true, true}), "1,2,100.000,0.000,2.299");
}

// Makes a German locale (decimal comma) in a folder of its own and makes it
// the C library's numeric locale; false when the system cannot.
bool UseDecimalCommaLocale(const TempDir& dir)
{
    // The installed locale is tried first. Failing that, one is compiled with localedef into the
    // temporary folder, LOCPATH is pointed there, and the locale is tried again.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        const std::string target = dir.Path("de_DE.UTF-8");
        QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", QString::fromStdString(target)});
        ::setenv("LOCPATH", dir.Root().c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
            return false;
    }
    // The test is whether printf really writes a comma, since setting a locale name alone does not
    // prove its separator.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    return std::string(text) == "2,5";
}

TEST(TileExportNames, NumbersIgnoreTheUsersLocale)
{
    // Qt programs take the numeric locale from the environment; the texts
    // and the ini file must not depend on it.
    TempDir dir;
    // The locale changes before both calls under test, so the info text and the parse both run
    // with a decimal comma.
    const bool german = UseDecimalCommaLocale(dir);
    const std::string info = DivideInfoText(3, 4, {2500, 0, 0, 0, 0, 0, 0}, {true});
    DivControlSettings s;
    ParseDivControlText("[ZoomSize]\nSize1=2.5\n", s);
    // The C locale and the environment are restored before any skip or assertion, so later tests
    // run unaffected whatever this one finds.
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    if (!german)
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    EXPECT_EQ(info, "3,4,2.500");
    EXPECT_EQ(s.scales[0], 2500);
}

// Width and height grow to multiples of the magnification. A region that grows past the image is
// clamped at width - 1 or height - 1 and shifted back. In the downward case a height of 20 grows
// to 40, the bottom is clamped to 999, and the top moves up by (999 - 980) mod 40 = 19 to 961. In
// the never-below-0 case the shift would be (1999 - 10) mod 40 = 29, taking left to -19, so it
// stops at 0.
TEST(TileExportRegion, AlignsWithTheScanMagnification)
{
    struct Case {
        CRect in;
        int magnification, width, height;
        CRect out;
    };
    const Case cases[] = {
        {{100, 200, 1100, 900}, 40, 5000, 5000, {100, 200, 1100, 920}},     // 1000 x 700 becomes 1000 x 720
        // Grows past the edge: right becomes width - 1 and left moves by
        // (1999 - 1500) mod 40 = 19.
        {{1500, 0, 1990, 40}, 40, 2000, 1000, {1481, 0, 1999, 40}},
        {{10, 0, 1990, 40}, 40, 2000, 1000, {0, 0, 1999, 40}},               // never below 0
        {{0, 980, 40, 1000}, 40, 2000, 1000, {0, 961, 40, 999}},             // the same downwards
        {{0, 0, 3000, 2000}, 40, 3000, 2000, {0, 0, 2999, 1999}},            // the whole image: W - 1, H - 1
        {{0, 0, 3001, 2001}, 40, 3001, 2001, {0, 0, 3000, 2000}},
        {{0, 0, 600, 400}, 1, 600, 400, {0, 0, 599, 399}},                   // a plain picture (1X)
        {{40, 40, 120, 80}, 40, 3000, 2000, {40, 40, 120, 80}},              // multiples inside stay
        {{5, 6, 7, 8}, 0, 100, 100, {5, 6, 7, 8}},                           // no magnification: unchanged
    };
    for (const Case& c : cases) {
        const CRect got = AlignRegionToMagnification(c.in, c.magnification, c.width, c.height);
        EXPECT_EQ(got, c.out) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
}

// In the first slide the width halves eight times from 40000 down to 156.25 at most 256, so nine
// levels. Level 0 is 40000 / 256 and 30000 / 256, truncated to 156 x 117. Level 8 needs ceil(40000
// / 256) = 157 columns and ceil(30000 / 256) = 118 rows. Level 7 cells cover 512 pixels, so 79
// columns. Level 1 is 2^-7 of full size.
TEST(TilePyramid, LevelGeometry)
{
    // 40000 x 30000 over (0, 0, 39999, 29999): eight halvings, level 0 one
    // tile of 156 x 117; level 8 cells of 256 level-0 pixels, 157 x 118.
    std::vector<PyramidLevel> lv = PyramidLevels(40000, 30000, CRect(0, 0, 39999, 29999));
    ASSERT_EQ(lv.size(), 9u);
    EXPECT_EQ(lv[0].tileWidth, 156);
    EXPECT_EQ(lv[0].tileHeight, 117);
    EXPECT_EQ(lv[0].stepX, 40000);
    EXPECT_EQ(lv[0].columns * lv[0].rows, 1);
    EXPECT_EQ(lv[0].progressTiles, 1);
    EXPECT_EQ(lv[8].tileWidth, 256);
    EXPECT_EQ(lv[8].stepX, 256);
    EXPECT_EQ(lv[8].columns, 157);
    EXPECT_EQ(lv[8].rows, 118);
    EXPECT_EQ(lv[8].progressTiles, 157 * 118);
    EXPECT_EQ(lv[7].stepY, 512);
    EXPECT_EQ(lv[7].columns, 79);
    EXPECT_EQ(lv[7].tileHeight, 256);
    EXPECT_DOUBLE_EQ(lv[1].scale, 1.0 / 128);

    // At most 256 pixels: one level, one tile.
    lv = PyramidLevels(256, 100, CRect(0, 0, 255, 99));
    ASSERT_EQ(lv.size(), 1u);
    EXPECT_EQ(lv[0].tileWidth, 256);
    EXPECT_EQ(lv[0].tileHeight, 100);
    EXPECT_EQ(lv[0].columns, 1);

    // 257 wide: over (0, 0, 256, 9) level 1 is one cell; over the whole
    // width a second cell starts at 256, which the progress does not count
    // (one pixel remains).
    lv = PyramidLevels(257, 10, CRect(0, 0, 256, 9));
    // 257 x 10 halves once: level 0 is 129 x 5, rounded up from 128.5 x 5.
    ASSERT_EQ(lv.size(), 2u);
    EXPECT_EQ(lv[0].tileWidth, 129);
    EXPECT_EQ(lv[0].tileHeight, 5);
    EXPECT_EQ(lv[1].columns, 1);
    lv = PyramidLevels(257, 10, CRect(0, 0, 257, 10));
    EXPECT_EQ(lv[1].columns, 2);
    // The second cell of 258 wide holds two pixels and is counted, unlike the single pixel at 257.
    EXPECT_EQ(lv[1].progressTiles, 1);
    lv = PyramidLevels(258, 10, CRect(0, 0, 258, 10));
    EXPECT_EQ(lv[1].progressTiles, 2);

    // Level 0 never exceeds one tile, even when rounding would.
    lv = PyramidLevels(513, 300, CRect(0, 0, 512, 299));
    // 513 / 2 would round up to 257, and the level is capped at the tile size of 256.
    EXPECT_EQ(lv[0].tileWidth, 256);

    // A zero-width image gives no levels at all.
    EXPECT_TRUE(PyramidLevels(0, 10, CRect(0, 0, 0, 10)).empty());
}

TEST(TilePyramid, DescriptorText)
{
    // Only the width, the height and the tile count vary here; the number of images, the version
    // and the tile size are written as fixed values.
    EXPECT_EQ(ImagePropertiesText(3000, 2000, 129),
              "<IMAGE_PROPERTIES WIDTH=\"3000\" HEIGHT=\"2000\" NUMTILES=\"129\" NUMIMAGES=\"1\" VERSION=\"1.8\" "
              "TILESIZE=\"256\" />");
}

}  // namespace

namespace {

// A band takes as many whole rows as fit in kBandPixels. When not even one row fits, it takes a
// part of a single row. A tile larger than a band still gets one cell per band, and a tile size of
// 0 takes the whole level.
TEST(TileExportBands, WholeRowsWhileTheyFitElsePartsOfARow)
{
    using tileexport::kBandPixels;
    using tileexport::PlanBand;
    struct Case {
        int64_t tilePixels;
        int columns, rows;
        int wantRows, wantColumns;
    };
    // A 256 x 256 tile, 65536 pixels.
    const int64_t tile = 256 * 256;
    const Case cases[] = {
        {tile, 6, 4, 4, 6},                                     // the whole level at once
        {tile, 30, 79, static_cast<int>(kBandPixels / (tile * 30)), 30},  // several whole rows
        {tile, 1000, 5, 1, static_cast<int>(kBandPixels / tile)},         // a row is too wide: parts of it
        {kBandPixels * 2, 3, 3, 1, 1},                          // one tile larger than a band
        {0, 4, 2, 2, 4},
    };
    for (const Case& c : cases) {
        const tileexport::BandShape shape = PlanBand(c.tilePixels, c.columns, c.rows);
        EXPECT_EQ(shape.rows, c.wantRows) << c.tilePixels << " " << c.columns << "x" << c.rows;
        EXPECT_EQ(shape.columns, c.wantColumns) << c.tilePixels << " " << c.columns << "x" << c.rows;
        // Parts of a row only ever come one row at a time.
        EXPECT_TRUE(shape.columns == c.columns || shape.rows == 1);
    }
}

}  // namespace
