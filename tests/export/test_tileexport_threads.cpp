// The tile exports code and write their tiles on several threads: the
// files are the same bytes as on one thread, and a stop leaves exactly the
// tiles counted. Also run under ThreadSanitizer.

#include "TileExportTestUtil.h"

using namespace tiletest;

namespace {

// Every file below root, by path relative to it, with its bytes.
std::map<std::string, std::string> Contents(const std::string& root)
{
    std::map<std::string, std::string> files;
    // Unlike JpegCount, this iterator throws on errors, so an unreadable folder fails the test.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = ReadAll(e.path().string());
    return files;
}

TEST(TileExportThreads, DivideWritesTheSameBytesOnAnyNumberOfThreads)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir one, four;
    DivideImageJob job;
    // A 2800 x 1800 region inside the slide.
    job.region = CRect(100, 100, 2900, 1900);
    // Seven scale slots, of which only the first four are selected; the zeros are unused slots.
    job.scales = {40000, 30000, 20000, 5000, 0, 0, 0};
    job.selected = {true, true, true, true, false, false, false};
    RecordingSink sink;
    job.folder = one.Root();
    job.threads = 1;
    const TileExportResult a = DivideByScales(*doc, job, sink);
    job.folder = four.Root();
    job.threads = 4;
    const TileExportResult b = DivideByScales(*doc, job, sink);
    ASSERT_TRUE(a.Succeeded());
    ASSERT_TRUE(b.Succeeded());
    EXPECT_EQ(a.tilesWritten, b.tilesWritten);
    EXPECT_GT(a.tilesWritten, 300);
    // Byte for byte, and with the same relative paths, whatever the number of threads.
    EXPECT_TRUE(Contents(one.Root()) == Contents(four.Root()));
}

TEST(TileExportThreads, PyramidWritesTheSameBytesOnAnyNumberOfThreads)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    // Sharpening and flipping are switched on so that they too are compared across thread counts.
    doc->m_bSharpness = true;
    doc->m_nSharpnessValue = 80;
    doc->m_bUpsideDown = true;
    TempDir one, four;
    RecordingSink sink;
    ConvertFileJob job = ConvertFileJobFor(*doc);
    job.folder = one.Root();
    job.threads = 1;
    ASSERT_TRUE(BuildTilePyramid(*doc, job, sink).Succeeded());
    job.folder = four.Root();
    job.threads = 4;
    ASSERT_TRUE(BuildTilePyramid(*doc, job, sink).Succeeded());
    const auto a = Contents(one.Root()), b = Contents(four.Root());
    // 130 = the 129 tiles and ImageProperties.xml.
    EXPECT_EQ(a.size(), 130u);
    EXPECT_TRUE(a == b);
}

TEST(TileExportThreads, StopLeavesExactlyTheTilesCounted)
{
    OpenDoc doc(SmallSlide());
    ASSERT_TRUE(doc.opened);
    TempDir out;
    RecordingSink sink;
    sink.onProgress = [](int reports) {
        if (reports == 50)
            g_nDivideRunState = kDivideStopAsked;
    };
    ConvertFileJob job = ConvertFileJobFor(*doc);
    job.folder = out.Root();
    job.threads = 4;
    const TileExportResult result = BuildTilePyramid(*doc, job, sink);
    ExpectIdle();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.tilesWritten, 50);
    // Even with four threads, no tile beyond the 50 counted is left on disk: 50 tiles and the
    // descriptor.
    EXPECT_EQ(Contents(out.Root()).size(), 51u);  // and the descriptor
    EXPECT_NE(ReadAll(out.Path("Default/ImageProperties.xml")).find("NUMTILES=\"50\""), std::string::npos);
}

}  // namespace
