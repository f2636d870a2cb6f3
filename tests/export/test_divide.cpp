// Divide Image: the tiles, the ".info", the picture at magnification 1 and
// the region, on a sample slide.

#include "TileExportTestUtil.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "support/DocFakes.h"

using namespace tiletest;

namespace {

// The region most tests divide: 960 x 720 level-0 pixels.
const CRect kRegion(320, 240, 1280, 960);

// A division of kRegion into the folder at the given scales, in thousandths of magnification.
DivideImageJob Job(const std::string& folder, const std::vector<int>& scales)
{
    return DivideJob(folder, scales, kRegion);
}

// Expected tile names of one scale of a division of kRegion (40X slide,
// 160 x 120 tiles).
void AddTileNames(std::set<std::string>& names, int scale)
{
    // A tile covers 160 * 40000 / scale level-0 pixels across: 160 at 40000, 640 at 10000 and 2560
    // at 2500. Tiles are counted while their start lies inside the region.
    const int stepX = 160 * 40000 / scale, stepY = 120 * 40000 / scale;
    for (int r = 0; r * stepY < kRegion.Height(); ++r)
        for (int c = 0; c * stepX < kRegion.Width(); ++c)
            names.insert(DivideTileName("Default", c, r, scale));
}

TEST(DivideImage, WritesEveryTileOfEveryScaleAndTheInfo)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    const TileExportResult result = DivideByScales(*doc, Job(out.Root(), {40000, 20000, 10000, 2500}), sink);
    ExpectIdle();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_FALSE(result.stopped);
    // From AddTileNames' steps: 960 / 160 by 720 / 120 gives 6 x 6 at 40000. The 320 x 240 tiles
    // at 20000 give 3 x 3, the 640 x 480 tiles at 10000 give 2 x 2, and a single 2560 x 1920 tile
    // covers the region at 2500.
    EXPECT_EQ(result.tilesWritten, 36 + 9 + 4 + 1);
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(sink.questions, 0);  // nothing to delete

    // Besides the tiles there are the .info and the picture at magnification 1, whose name has all
    // fields zero.
    std::set<std::string> want = {"Default.info", "Default000000000000.jpg"};
    for (int s : {40000, 20000, 10000, 2500})
        AddTileNames(want, s);
    EXPECT_EQ(FilesIn(out.Root()), want);
    EXPECT_EQ(ReadAll(out.Path("Default.info")), "960,720,40.000,20.000,10.000,2.500");
    for (const std::string& name : want)
        if (name != "Default.info" && name != "Default000000000000.jpg") {
            const Picture p = DecodeJpeg(out.Path(name));
            // Tiles on the region's edge keep the full 160 x 120; the part beyond the region is
            // background.
            EXPECT_EQ(p.width, 160) << name;
            EXPECT_EQ(p.height, 120) << name;
        }
    // Status texts name the scale among those selected; progress ends at 100.
    ASSERT_EQ(sink.statuses.size(), 4u);
    EXPECT_EQ(sink.statuses[0], "Save Image...(1/4)");
    EXPECT_EQ(sink.statuses[3], "Save Image...(4/4)");
    EXPECT_EQ(sink.progress.back(), 100);
    // There is one event pump per tile written.
    EXPECT_EQ(sink.pumps, result.tilesWritten);
}

TEST(DivideImage, TilesShowTheRegionAtTheirLevel)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    ASSERT_TRUE(DivideByScales(*doc, Job(out.Root(), {40000, 20000, 10000}), sink).Succeeded());

    struct Scale {
        int s, level, step;
    };
    // Each halving of the scale goes one level down and doubles the level-0 pixels behind a tile
    // pixel.
    for (const Scale sc : {Scale{40000, 0, 1}, Scale{20000, 1, 2}, Scale{10000, 2, 4}}) {
        const int f = sc.step, stepX = 160 * f, stepY = 120 * f;
        for (int r = 0; r * stepY < kRegion.Height(); ++r)
            for (int c = 0; c * stepX < kRegion.Width(); ++c) {
                SCOPED_TRACE(DivideTileName("Default", c, r, sc.s));
                const Picture tile = DecodeJpeg(out.Path(DivideTileName("Default", c, r, sc.s)));
                const int x0 = kRegion.left + c * stepX, y0 = kRegion.top + r * stepY;
                // The part inside the region shows the pattern of the level...
                const int w = std::min(160, (kRegion.right - x0) / f), h = std::min(120, (kRegion.bottom - y0) / f);
                EXPECT_TRUE(Close(CompareWith(tile, w, h, [&](int i, int j) {
                    return sample::SampleColour(x0 + i * f, y0 + j * f, sc.level, 0);
                })));
                // ...and the same as the document renders it.
                CDib rendered(160, 120, 24);
                // The render covers the same clipped rectangle at the same level into a full-size
                // picture, so the whole tile, background included, must match.
                ASSERT_TRUE(doc->RenderRegionSync(rendered, x0, y0, std::min(x0 + stepX, kRegion.right),
                                                  std::min(y0 + stepY, kRegion.bottom), sc.level));
                EXPECT_TRUE(Close(CompareWith(tile, 160, 120, [&](int i, int j) { return DibPixel(rendered, i, j); })));
                // Beyond the region the tile keeps the background (a few
                // pixels off the edge, past the coding's ringing).
                const int bg = doc->m_byBackground;
                int worst = 0;
                // Only pixels at least 4 beyond the region's part are checked, and none may stray
                // more than 8 from the background on any channel.
                for (int j = 0; j < 120; ++j)
                    for (int i = 0; i < 160; ++i)
                        if (i >= w + 4 || j >= h + 4)
                            for (int k = 0; k < 3; ++k)
                                worst = std::max(worst, std::abs(tile.At(i, j)[k] - bg));
                EXPECT_LE(worst, 8);
            }
    }
}

TEST(DivideImage, WholeSlideRegionEndsBeforeTheLastColumnAndRow)
{
    // A 40X slide of 3000 x 2000 without view or ROI: the region is
    // (0, 0, 2999, 1999), so the ".info" names 2999 x 1999, tiles of 200 x
    // 100 at 40X make 15 columns and 20 rows, and the slide's last column
    // and row lie beyond the region: the tiles show the background there.
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    DivideImageJob job = DivideJob(out.Root(), {40000}, DivideRegionOf(*doc));
    ASSERT_EQ(job.region, CRect(0, 0, 2999, 1999));
    job.tileWidth = 200;
    job.tileHeight = 100;
    const TileExportResult result = DivideByScales(*doc, job, sink);
    ASSERT_TRUE(result.Succeeded());
    EXPECT_EQ(result.tilesWritten, 15 * 20);
    EXPECT_EQ(ReadAll(out.Path("Default.info")), "2999,1999,40.000");
    // 15 columns of 200 reach 3000 and 20 rows of 100 reach 2000, so column 14, row 19 is the last
    // tile and neither a column 15 nor a row 20 exists.
    EXPECT_TRUE(fs::exists(out.Path("Default014019040000.jpg")));
    EXPECT_FALSE(fs::exists(out.Path("Default015000040000.jpg")));
    EXPECT_FALSE(fs::exists(out.Path("Default000020040000.jpg")));

    const Picture corner = DecodeJpeg(out.Path("Default014019040000.jpg"));
    ASSERT_EQ(corner.width, 200);
    ASSERT_EQ(corner.height, 100);
    CDib rendered(200, 100, 24);
    ASSERT_TRUE(doc->RenderRegionSync(rendered, 2800, 1900, 2999, 1999, 0));
    EXPECT_TRUE(Close(CompareWith(corner, 200, 100, [&](int i, int j) { return DibPixel(rendered, i, j); })));
    const uint8_t bg = doc->m_byBackground;
    EXPECT_EQ(DibPixel(rendered, 199, 50).g, bg);
    EXPECT_EQ(DibPixel(rendered, 50, 99).g, bg);
    EXPECT_NE(DibPixel(rendered, 198, 50).g, bg);
    // The picture at magnification 1: 2999 / 40 x 1999 / 40, rounded.
    const Picture one = DecodeJpeg(out.Path("Default000000000000.jpg"));
    // 2999 / 40 = 74.975 and 1999 / 40 = 49.975, both rounded up.
    EXPECT_EQ(one.width, 75);
    EXPECT_EQ(one.height, 50);
}

TEST(DivideImage, ScalesBetweenLevelsAreResampled)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    // 30X: level 0, a picture of 213 x 160 level-0 pixels per 160 x 120 tile.
    ASSERT_TRUE(DivideByScales(*doc, Job(out.Root(), {30000}), sink).Succeeded());
    const int stepX = 160 * 40000 / 30000, stepY = 120 * 40000 / 30000;
    // The steps truncate to 213 and 160. ceil(960 / 213) = 5 columns by ceil(720 / 160) = 5 rows
    // gives 25 tiles, plus the .info and the overview.
    EXPECT_EQ(FilesIn(out.Root()).size(), 2u + ((960 + stepX - 1) / stepX) * ((720 + stepY - 1) / stepY));
    const Picture tile = DecodeJpeg(out.Path(DivideTileName("Default", 1, 1, 30000)));
    ASSERT_EQ(tile.width, 160);
    EXPECT_TRUE(Close(CompareWith(tile, 160, 120, [&](int i, int j) {
        // Tile (1, 1) starts one step into the region, and tile pixel i maps to level-0 offset i *
        // 213 / 160.
        return sample::SampleColour(kRegion.left + stepX + i * stepX / 160, kRegion.top + stepY + j * stepY / 120, 0, 0);
    })));
}

TEST(DivideImage, ScaleAboveTheScanMagnificationIsMadeAtIt)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    doc->m_nMagnification = 20;  // a 20X slide
    TempDir out;
    RecordingSink sink;
    DivideImageJob job = Job(out.Root(), {40000});
    ASSERT_TRUE(DivideByScales(*doc, job, sink).Succeeded());
    // The .info keeps the requested 40.000 even though the tiles are named at 20000.
    EXPECT_EQ(ReadAll(out.Path("Default.info")), "960,720,40.000");
    const std::set<std::string> files = FilesIn(out.Root());
    EXPECT_TRUE(files.count(DivideTileName("Default", 0, 0, 20000)));
    // At 20000 on a 20X slide a tile step is 160 x 120, so 960 / 160 by 720 / 120 gives 6 x 6.
    EXPECT_EQ(files.size(), 2u + 6 * 6);
    // At 20X a tile covers 160 x 120 level-0 pixels (full resolution).
    const Picture tile = DecodeJpeg(out.Path(DivideTileName("Default", 2, 3, 20000)));
    EXPECT_TRUE(Close(CompareWith(tile, 160, 120, [&](int i, int j) {
        // Tile (2, 3) starts 2 * 160 and 3 * 120 level-0 pixels into the region.
        return sample::SampleColour(kRegion.left + 320 + i, kRegion.top + 360 + j, 0, 0);
    })));
}

TEST(DivideImage, PictureAtMagnificationOne)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    const TileExportResult result = DivideByScales(*doc, Job(out.Root(), {}), sink);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.tilesWritten, 0);
    // No scale: the ".info" holds the size only.
    EXPECT_EQ(ReadAll(out.Path("Default.info")), "960,720");
    // 960 / 40 x 720 / 40, from level 4 (factor 16): 60 x 45 resampled.
    const Picture p = DecodeJpeg(out.Path("Default000000000000.jpg"));
    // 960 / 40 and 720 / 40.
    ASSERT_EQ(p.width, 24);
    ASSERT_EQ(p.height, 18);
    EXPECT_TRUE(Close(CompareWith(p, 24, 18, [&](int i, int j) {
        // Output pixel i takes level-4 pixel i * 60 / 24 of the 60 x 45 that the region spans
        // there.
        return sample::SampleColour(kRegion.left + (i * 60 / 24) * 16, kRegion.top + (j * 45 / 18) * 16, 4, 0);
    })));
}

// Brightness, sharpness and flip are switched on between two runs, and every file must come out
// byte for byte the same.
TEST(DivideImage, AppliesNoImageSettings)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir plain, set;
    RecordingSink sink;
    const DivideImageJob job = Job(plain.Root(), {20000});
    ASSERT_TRUE(DivideByScales(*doc, job, sink).Succeeded());
    doc->m_bBrightness = true;
    doc->m_nBrightnessValue = 80;
    doc->m_bSharpness = true;
    doc->m_nSharpnessValue = 150;
    doc->m_bFlip = true;
    DivideImageJob again = job;
    again.folder = set.Root();
    ASSERT_TRUE(DivideByScales(*doc, again, sink).Succeeded());
    const std::set<std::string> names = FilesIn(plain.Root());
    EXPECT_EQ(names, FilesIn(set.Root()));
    for (const std::string& name : names)
        EXPECT_EQ(ReadAll(plain.Path(name)), ReadAll(set.Path(name))) << name;
}

TEST(DivideImage, FileNameGivesTheBaseOfEveryName)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    // The trailing slashes on the folder do no harm. The file name loses only its .jpg, keeping
    // the space and the inner dot, and at 2500 one tile covers the region.
    DivideImageJob job = Job(out.Root() + "///", {2500});
    job.fileName = "case 7.slide.jpg";
    ASSERT_TRUE(DivideByScales(*doc, job, sink).Succeeded());
    EXPECT_EQ(FilesIn(out.Root()), (std::set<std::string>{"case 7.slide.info", "case 7.slide000000000000.jpg",
                                                          "case 7.slide000000002500.jpg"}));
}

// A view of the document with a fixed image rectangle.
struct FixedView : testsupport::RecordingView {
    FixedView()
    {
        client = CRect(0, 0, 800, 600);
        image = CRect(0, 0, 400, 300);
    }
};

TEST(DivideImage, RegionIsTheRoiElseThePartShown)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    EXPECT_EQ(DivideRegionOf(*doc), CRect(0, 0, 2999, 1999));  // no view, no ROI: the whole image, aligned

    FixedView view;
    doc->AttachView(&view);
    doc->m_rcViewPos = CRect(100, 50, 900, 650);
    doc->m_dViewScale = 0.5;
    // With a view, the region is the view's position; 800 x 600 are multiples of 40 and stay
    // unchanged.
    EXPECT_EQ(DivideRegionOf(*doc), CRect(100, 50, 900, 650));
    // Clipped to the image (100 to 3000); 2900 wide grows to 2920 and so
    // passes the edge: right becomes 2999, left moves by 2899 mod 40 = 19.
    view.image = CRect(-100, 0, 2000, 300);
    EXPECT_EQ(DivideRegionOf(*doc), CRect(81, 50, 2999, 650));

    // An ROI drawn from bottom right to top left, 1000 x 700.
    CDrawRect roi(CRect(1300, 900, 300, 200));
    // The ROI wins over the view. Its corners are put in order to (300, 200, 1300, 900), and the
    // height of 700 grows to 720, giving a bottom of 920.
    AnnotationsOf(*doc).m_pRoi = &roi;
    EXPECT_EQ(DivideRegionOf(*doc), CRect(300, 200, 1300, 920));
    // The document holds only pointers to the ROI and the view. Both are cleared before those
    // locals are destroyed, ahead of the document.
    AnnotationsOf(*doc).m_pRoi = nullptr;
    doc->DetachView(&view);
}

TEST(ConvertFile, JobTakesTheViewsOverviewScaleAndTheAlignedRegion)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    doc->m_dOverviewScale = 12.5;
    ConvertFileJob job = ConvertFileJobFor(*doc);
    // The job takes the document's overview scale only when a view is attached.
    EXPECT_EQ(job.overviewScale, 0.0);  // no view: the overview's own scale
    EXPECT_EQ(job.region, CRect(0, 0, 2999, 1999));
    FixedView view;
    doc->AttachView(&view);
    job = ConvertFileJobFor(*doc);
    EXPECT_EQ(job.overviewScale, 12.5);
    doc->DetachView(&view);
}

TEST(DivideImage, SetUpReadsTheIniFile)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir dir;
    RecordingSink sink;
    DivideImageJob job;
    // A missing ini file refuses the setup, with a single message.
    EXPECT_FALSE(SetUpDivideImage(*doc, dir.Path("DivControl.ini"), job, sink));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].id, 61452);
    EXPECT_EQ(sink.messages[0].text, "Error to Open Configure File");

    WriteAll(dir.Path("DivControl.ini"),
             "[DivSize]\r\nWidth=320\r\n[ZoomSize]\r\nSize2=10\r\nSize3=0.05\r\n[Application]\r\nExec=/usr/bin/show\r\n");
    // Height and Rate are absent, so they keep 120 and 75. Size2=10 fills slot 2 with 10000.
    // Size3=0.05 is below 0.1 and stays 0. Only non-zero slots are selected, and the named program
    // turns the viewer on.
    ASSERT_TRUE(SetUpDivideImage(*doc, dir.Path("DivControl.ini"), job, sink));
    EXPECT_EQ(job.region, CRect(0, 0, 2999, 1999));
    EXPECT_EQ(job.tileWidth, 320);
    EXPECT_EQ(job.tileHeight, 120);
    EXPECT_EQ(job.quality, 75);
    EXPECT_EQ(job.scales, (std::array<int, 7>{0, 10000, 0, 0, 0, 0, 0}));
    EXPECT_EQ(job.selected, (std::array<bool, 7>{false, true, false, false, false, false, false}));
    EXPECT_EQ(job.program, "/usr/bin/show");
    EXPECT_TRUE(job.startViewer);
    EXPECT_EQ(job.fileName, "Default");
    EXPECT_EQ(job.folder, fs::current_path().string());

    // A picture that is not 24-bit is refused with its own message; the bit count is then set back
    // for the rest of the test.
    doc->m_nBitCount = 8;
    sink.messages.clear();
    EXPECT_FALSE(SetUpDivideImage(*doc, dir.Path("DivControl.ini"), job, sink));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "24-bit color image is only supported!");
    doc->m_nBitCount = 24;
}

TEST(DivideImage, WidthZeroInTheIniFileBuildsThePyramidOverTheRegion)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir dir, out, convert;
    RecordingSink sink;
    WriteAll(dir.Path("DivControl.ini"), "[DivSize]\r\nWidth=0\r\nHeight=0\r\nRate=50\r\n[ZoomSize]\r\nSize1=40\r\n");
    DivideImageJob job;
    ASSERT_TRUE(SetUpDivideImage(*doc, dir.Path("DivControl.ini"), job, sink));
    EXPECT_EQ(job.tileWidth, 0);
    EXPECT_EQ(job.tileHeight, 0);
    job.folder = out.Root();
    job.threads = 1;
    const TileExportResult result = StartDivideImage(*doc, job, sink);
    ExpectIdle();
    EXPECT_TRUE(result.Succeeded());
    // The same 129 tiles as Convert File's pyramid of this slide, which the file comparison below
    // confirms.
    EXPECT_EQ(result.tilesWritten, 129);
    // The pyramid of Convert File (quality 80, not the ini's 50): the same
    // files, and no ".info" or tiles of a division.
    ConvertFileJob same = PyramidJob(*doc, convert.Root());
    ASSERT_TRUE(BuildTilePyramid(*doc, same, sink).Succeeded());
    EXPECT_EQ(FilesIn(out.Path("Default/TileGroup0")), FilesIn(convert.Path("Default/TileGroup0")));
    for (const char* tile : {"0-0-0.jpg", "3-5-3.jpg", "4-11-7.jpg"})
        EXPECT_EQ(ReadAll(out.Path(std::string("Default/TileGroup0/") + tile)),
                  ReadAll(convert.Path(std::string("Default/TileGroup0/") + tile)))
            << tile;
    EXPECT_EQ(FilesIn(out.Root()), std::set<std::string>{});

    // Over an ROI the grids start at the ROI: 600 x 300 at full resolution
    // is 3 x 2 cells from (1000, 500).
    TempDir roiOut;
    // Columns are ceil(600 / 256) = 3 and rows ceil(300 / 256) = 2, so at level 4 the last tile is
    // column 2, row 1; the names run level, column, row.
    job.region = CRect(1000, 500, 1600, 800);
    job.folder = roiOut.Root();
    ASSERT_TRUE(StartDivideImage(*doc, job, sink).Succeeded());
    EXPECT_TRUE(fs::exists(roiOut.Path("Default/TileGroup0/4-2-1.jpg")));
    EXPECT_FALSE(fs::exists(roiOut.Path("Default/TileGroup0/4-3-0.jpg")));
    const Picture cell = DecodeJpeg(roiOut.Path("Default/TileGroup0/4-1-0.jpg"));
    ASSERT_EQ(cell.width, 256);
    EXPECT_TRUE(Close(CompareWith(cell, 256, 256, [&](int i, int j) {
        // Column 1 starts 256 pixels right of the ROI's left edge of 1000.
        return sample::SampleColour(1256 + i, 500 + j, 0, 0);
    })));

    // A tile width above 0 with a height of 0 cannot divide: refused and
    // reported, nothing written.
    TempDir refused;
    // The height stays 0 from the ini while the width is set, which no division and no pyramid
    // accepts.
    job.tileWidth = 320;
    job.folder = refused.Root();
    sink.messages.clear();
    const TileExportResult none = StartDivideImage(*doc, job, sink);
    EXPECT_FALSE(none.ran);
    EXPECT_EQ(none.failure, "the tile size 320 x 0 is not from 1 to 16384");
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Failed to Save File");
    EXPECT_TRUE(fs::is_empty(refused.Root()));
}

TEST(DivideImage, QualityOfTheTiles)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir low, high;
    RecordingSink sink;
    DivideImageJob job = Job(low.Root(), {40000});
    job.quality = 10;
    ASSERT_TRUE(DivideByScales(*doc, job, sink).Succeeded());
    job.folder = high.Root();
    job.quality = 95;
    ASSERT_TRUE(DivideByScales(*doc, job, sink).Succeeded());
    const std::string name = DivideTileName("Default", 2, 2, 40000);
    // Quality 10 must give less than half the bytes of quality 95 for the same tile.
    EXPECT_LT(ReadAll(low.Path(name)).size() * 2, ReadAll(high.Path(name)).size());
}

}  // namespace

namespace {

TEST(ExportPreview, PictureOfTheRegionAtTheCurrentLevel)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    doc->m_nCurLevel = 2;
    // The preview draws what the cache holds: load the region first.
    CDib loaded(240, 180, 24);
    // Level 2 is a factor of 4: 960 x 720 becomes 240 x 180.
    ASSERT_TRUE(doc->RenderRegionSync(loaded, kRegion.left, kRegion.top, kRegion.right, kRegion.bottom, 2));

    CDib preview;
    ASSERT_TRUE(RenderExportPreview(*doc, kRegion, preview));
    // The preview is one pixel larger each way than 960 / 4 x 720 / 4, and only the 240 x 180
    // inside is compared.
    EXPECT_EQ(preview.GetWidth(), 960 / 4 + 1);
    EXPECT_EQ(preview.GetHeight(), 720 / 4 + 1);
    Picture got;
    got.width = 240;
    got.height = 180;
    for (int j = 0; j < 180; ++j)
        for (int i = 0; i < 240; ++i) {
            const sample::Bgr c = DibPixel(preview, i, j);
            // The preview's pixels are copied into a Picture in the order blue, green, red, to be
            // compared like a decoded tile.
            got.pixels.insert(got.pixels.end(), {c.b, c.g, c.r});
        }
    EXPECT_TRUE(Close(CompareWith(got, 240, 180, [&](int i, int j) {
        return sample::SampleColour(kRegion.left + 4 * i, kRegion.top + 4 * j, 2, 0);
    })));

    // With the image settings: brightness on every channel.
    FilterSettings filters;
    filters.brightness = true;
    filters.brightnessValue = 30;
    CDib brighter;
    ASSERT_TRUE(RenderExportPreview(*doc, kRegion, brighter, &filters));
    // On every 17th row and 13th column each channel must be exactly the plain preview plus 30,
    // capped at 255.
    for (int j = 0; j < 180; j += 17)
        for (int i = 0; i < 240; i += 13)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(brighter.GetRow(j)[i * 3 + k], std::min(255, preview.GetRow(j)[i * 3 + k] + 30));

    // An 8-bit picture gets no preview.
    doc->m_nBitCount = 8;
    EXPECT_FALSE(RenderExportPreview(*doc, kRegion, preview));
    doc->m_nBitCount = 24;
}

}  // namespace
