// Opening, closing and destroying slide documents: TMAP slides, plain
// pictures, damaged indexes, Change RB and the recorded paths.

#include "DocTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using doctest::FakeAnnotations;
using doctest::OpenedDoc;
using doctest::RecordingHost;
using doctest::RecordingView;

namespace fs = std::filesystem;

namespace {

// A copy of a sample slide's files under another folder, to damage.
std::string CopySlide(const doctest::SampleFixture& sample, const testfiles::TempDir& dir, const std::string& name)
{
    // The copy is named name + ".TMAP" inside dir. Each of the sample's sample.result.dataFiles
    // companion files is copied under the name tmap::DataFileName derives from the new index path,
    // so the copy opens as a whole slide and can be damaged without touching the shared sample.
    const std::string target = dir.Path(name + ".TMAP");
    // std::filesystem::copy_file with default options throws if the target exists, so every call
    // needs a fresh name or a fresh TempDir.
    fs::copy_file(sample.path, target);
    for (int k = 0; k < sample.result.dataFiles; ++k)
        fs::copy_file(tmap::DataFileName(sample.path, k), tmap::DataFileName(target, k));
    return target;
}

// Reads the whole file, overwrites bytes.size() bytes starting at offset, and writes the file
// back; every other byte keeps its value.
void PatchBytes(const std::string& path, size_t offset, std::vector<uint8_t> bytes)
{
    std::vector<uint8_t> all = testfiles::ReadAll(path);
    // A gtest ASSERT in a void helper returns only from the helper. A patch past the end fails the
    // test, but the caller still goes on to open the unpatched file.
    ASSERT_LE(offset + bytes.size(), all.size());
    std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(offset));
    testfiles::WriteAll(path, all);
}

// Exactly one message is demanded, so a second message next to the data error also fails the
// check.
bool HasFileDataError(const RecordingHost& host)
{
    return host.messages.size() == 1 && host.messages[0].id == 61453 &&
           host.messages[0].text == "ERROR: File Data Error" && host.messages[0].icon == DocMessageIcon::Stop;
}

// The expected numbers are the layered sample's own header values. Opening it must raise no
// message, load the annotations once, start the tile loader and make this document current in the
// host.
TEST(DocOpen, LocalSlideTakesItsGeometryAndLinksToTheMainWindow)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    EXPECT_TRUE(o.host.messages.empty());
    EXPECT_EQ(doc.m_nOpenMode, CFarrowDoc::kLocalTmap);
    EXPECT_EQ(doc.m_strSlidePath, sample.path);
    EXPECT_EQ(doc.GetTitle(), sample.path);
    // After an open, SetTitle has no effect: the title stays the slide path.
    doc.SetTitle("proposed");
    EXPECT_EQ(doc.GetTitle(), sample.path);
    EXPECT_EQ(doc.m_strUser, "tester");
    EXPECT_EQ(o.annotations.loads, 1);
    EXPECT_EQ(doc.m_nImageWidth, 6000);
    EXPECT_EQ(doc.m_nImageHeight, 4000);
    EXPECT_EQ(doc.m_nLevels, 5);
    EXPECT_EQ(doc.m_nDataFiles, sample.result.dataFiles);
    EXPECT_GE(doc.m_nDataFiles, 3);
    EXPECT_EQ(doc.m_nBlockWidth, 320);
    EXPECT_EQ(doc.m_nBlockHeight, 240);
    EXPECT_EQ(doc.m_nMagnification, 40);
    EXPECT_EQ(doc.m_nZoomStep, 2);
    // The factors are the zoom step 2 raised to the level index across the 5 levels: 2^0 to 2^4.
    EXPECT_EQ(doc.m_pLevelFactors, (std::vector<int>{1, 2, 4, 8, 16}));
    EXPECT_FLOAT_EQ(doc.m_fPixelSize, 0.0001f);
    ASSERT_TRUE(doc.m_pOverviewDib);
    EXPECT_EQ(doc.m_pOverviewDib->GetWidth(), sample.result.overviewWidth);
    // A slide gets kCacheSlots tile slots, while a plain picture gets none.
    EXPECT_EQ(static_cast<int>(doc.m_arrTileSlots.size()), CFarrowDoc::kCacheSlots);
    EXPECT_TRUE(doc.IsLoaderRunning());
    EXPECT_FALSE(doc.m_arrLayerRects.empty());  // the sample has focal layers -1..1
    EXPECT_EQ(o.host.current, &doc);
    // The vector comparison checks order, so reordering the host calls inside the open fails here
    // even if the same calls are made.
    EXPECT_EQ(o.host.calls, (std::vector<std::string>{"current", "zoombar-on", "zoomdoc", "magbar-on"}));
    EXPECT_EQ(o.host.zoomMagnification, 40);
    EXPECT_EQ(o.host.zoomView, &o.view);
}

// The cases are a relative path, a bare short name, a missing absolute file and an empty string.
// Each must fail with one message of id 0xF120 and leave the loader stopped.
TEST(DocOpen, PathsWithoutALocalFormFailInTheBaseOpen)
{
    const auto& sample = doctest::LayeredSample();
    const std::string relative = fs::relative(sample.path, fs::current_path()).string();
    // Makes sure fs::relative really produced a non-absolute form, or the first case would repeat
    // an absolute path.
    ASSERT_NE(relative[0], '/');
    const std::string cases[] = {relative, "a.tmap", doctest::FixtureDir().Path("MISSING.TMAP"), ""};
    for (const std::string& path : cases) {
        OpenedDoc o(path);
        EXPECT_FALSE(o.opened) << path;
        ASSERT_EQ(o.host.messages.size(), 1u) << path;
        EXPECT_EQ(o.host.messages[0].id, 0xF120);
        // OpenedDoc keeps its document after a failed open, so the loader state can still be
        // queried.
        EXPECT_FALSE(o.doc->IsLoaderRunning());
    }
}

// An extension that is neither a slide nor a known picture format is refused with the data error,
// not the base-open message.
TEST(DocOpen, UnknownExtensionIsAFileDataError)
{
    testfiles::TempDir dir;
    const std::string path = dir.Path("notes.TXT");
    testfiles::WriteAll(path, {'h', 'i'});
    OpenedDoc o(path);
    EXPECT_FALSE(o.opened);
    EXPECT_TRUE(HasFileDataError(o.host));
}

TEST(DocOpen, PngOpensAsAOneLevelPictureWithoutLoader)
{
    testfiles::TempDir dir;
    const std::string path = dir.Path("Picture.png");
    // Each channel encodes the position, all within 0..255: red is 2x (0..198), green is 4y
    // (0..196), and blue is a constant 7.
    QImage image(100, 50, QImage::Format_RGB888);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 4, 7));
    ASSERT_TRUE(image.save(QString::fromStdString(path)));

    OpenedDoc o(path);
    ASSERT_TRUE(o.opened);
    CFarrowDoc& doc = *o.doc;
    EXPECT_EQ(doc.m_nOpenMode, CFarrowDoc::kPicture);
    EXPECT_EQ(doc.m_nMagnification, 1);
    EXPECT_EQ(doc.m_nLevels, 0);
    EXPECT_EQ(doc.m_nCurLevel, 0);
    EXPECT_EQ(doc.m_nBitCount, 24);
    EXPECT_EQ(doc.m_nImageWidth, 100);
    // A picture is one block the height of the whole image, so there is a single column of blocks.
    EXPECT_EQ(doc.m_nBlockHeight, 50);
    EXPECT_EQ(doc.m_nOverviewWidth, 100);
    EXPECT_EQ(doc.m_nCols, 1);
    EXPECT_FALSE(doc.IsLoaderRunning());
    EXPECT_TRUE(doc.m_arrTileSlots.empty());
    EXPECT_EQ(o.host.zoomMagnification, 1);
    EXPECT_EQ(doc.GetTitle(), path);

    // The region comes out upright: picture row r is image row r.
    CDib picture(100, 50, 24);
    ASSERT_TRUE(doc.RenderRegionSync(picture, 0, 0, 100, 50, 0));
    for (int y : {0, 1, 25, 49})
        for (int x : {0, 1, 50, 99}) {
            // CDib rows hold 3 bytes per pixel in blue, green, red order, as the constant blue 7
            // at px[0] shows.
            const uint8_t* px = picture.GetRow(y) + x * 3;
            EXPECT_EQ(px[0], 7) << x << "," << y;
            EXPECT_EQ(px[1], y * 4) << x << "," << y;
            EXPECT_EQ(px[2], x * 2) << x << "," << y;
        }
    // A region reaching past the picture keeps its place.
    CDib shifted(40, 20, 24);
    // Filling with 1 marks every byte the render leaves alone.
    shifted.ClearData(1);
    // The region runs from x -10 to 30 and from y 40 to 60, which fills the 40x20 target. Target
    // column c is image column c-10, and target row r is image row 40+r. So row 9, column 15 is
    // image (5, 49), and row 10 is image row 50, past the 50-row picture.
    ASSERT_TRUE(doc.RenderRegionSync(shifted, -10, 40, 30, 60, 0));
    EXPECT_EQ(shifted.GetRow(0)[0], 1);                // outside the picture: untouched
    EXPECT_EQ(shifted.GetRow(0)[10 * 3 + 2], 0);       // image column 0
    EXPECT_EQ(shifted.GetRow(9)[15 * 3 + 1], 49 * 4);  // image (5, 49)
    EXPECT_EQ(shifted.GetRow(10)[15 * 3], 1);          // below the picture
}

TEST(DocOpen, PictureFormatsOpenByTheirExtension)
{
    testfiles::TempDir dir;
    QImage image(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, 100, y * 5));
    // The content decides the format: a PNG named .JPG still opens.
    const struct {
        const char* name;
        const char* format;
        int tolerance;
    } cases[] = {{"a.bmp", "BMP", 0}, {"b.JPG", "JPG", 12}, {"c.jpeg", "JPEG", 12},
                 {"d.tif", "TIFF", 0}, {"e.TIFF", "TIFF", 0}, {"f.png", "PNG", 0}, {"g.JPG", "PNG", 0}};
    for (const auto& c : cases) {
        const std::string path = dir.Path(c.name);
        ASSERT_TRUE(image.save(QString::fromStdString(path), c.format, 95)) << c.name;
        OpenedDoc o(path);
        ASSERT_TRUE(o.opened) << c.name;
        const CDib& dib = *o.doc->m_pOverviewDib;
        ASSERT_EQ(dib.GetWidth(), 64) << c.name;
        ASSERT_EQ(dib.GetHeight(), 48) << c.name;
        // At (60, 40) the source colour is red 240, green 100 and blue 200.
        const uint8_t* px = dib.GetRow(40) + 60 * 3;  // blue, green, red of (60, 40)
        EXPECT_NEAR(px[0], 200, c.tolerance) << c.name;
        EXPECT_NEAR(px[1], 100, c.tolerance) << c.name;
        EXPECT_NEAR(px[2], 240, c.tolerance) << c.name;
    }
}

TEST(DocOpen, GreyPngOpensWithEightBits)
{
    testfiles::TempDir dir;
    const std::string path = dir.Path("grey.PNG");
    QImage image(30, 20, QImage::Format_Grayscale8);
    image.fill(77);
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    OpenedDoc o(path);
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.doc->m_nBitCount, 8);
    // 8-bit rows hold one byte per pixel, so column 29 of the last row, 19, holds the fill value
    // 77.
    EXPECT_EQ(o.doc->m_pOverviewDib->GetRow(19)[29], 77);
}

TEST(DocOpen, UnreadablePictureIsAFileDataError)
{
    testfiles::TempDir dir;
    const std::string path = dir.Path("broken.jpg");
    // The bytes start like a JPEG but stop short, so the decode fails after the extension has
    // chosen the picture path.
    testfiles::WriteAll(path, {0xFF, 0xD8, 0xFF, 0x00, 0x01});
    OpenedDoc o(path);
    EXPECT_FALSE(o.opened);
    EXPECT_TRUE(HasFileDataError(o.host));
}

// Each case damages a fresh copy of the sample: it patches header bytes, bumps one byte, or
// deletes one data file.
struct Damage {
    const char* name;
    size_t offset;            // header bytes to patch
    std::vector<uint8_t> bytes;  // empty: add 1 to the byte at offset (none when offset is 0)
    int removeDataFile;       // -1: none
};

TEST(DocOpen, DamagedIndexesAreRefusedWithTheMessage)
{
    const auto& sample = doctest::LayeredSample();
    // The names say what each patch breaks. "wrong checksum" has no bytes and offset 11, so byte
    // 11 is bumped by one. "missing data file" has offset 0 and no bytes, so the header is
    // untouched and only data file 1 is removed.
    const Damage cases[] = {
        {"33 data files", 8, {33}, -1},
        {"no data file", 8, {0}, -1},
        {"11 levels", 9, {11}, -1},
        {"no level", 9, {0}, -1},
        {"16 bits", 10, {16}, -1},
        {"magnification 0", 24, {0, 0}, -1},
        {"block 0 wide", 34, {0, 0}, -1},
        {"huge image", 48, {0xFF, 0xFF, 0xFF, 0x7F}, -1},
        {"overview beyond its file", 56, {0x00, 0x00, 0x00, 0x70}, -1},
        {"missing data file", 0, {}, 1},
        {"wrong checksum", 11, {}, -1},
    };
    for (const Damage& d : cases) {
        // A fresh TempDir per case keeps CopySlide's copy_file from meeting an existing target.
        testfiles::TempDir dir;
        const std::string path = CopySlide(sample, dir, "DAMAGED");
        if (!d.bytes.empty())
            PatchBytes(path, d.offset, d.bytes);
        else if (d.offset != 0)
            PatchBytes(path, d.offset, {static_cast<uint8_t>(testfiles::ReadAll(path)[d.offset] + 1)});
        if (d.removeDataFile >= 0)
            fs::remove(tmap::DataFileName(path, d.removeDataFile));
        OpenedDoc o(path);
        EXPECT_FALSE(o.opened) << d.name;
        EXPECT_TRUE(HasFileDataError(o.host)) << d.name;
        EXPECT_FALSE(o.doc->IsLoaderRunning()) << d.name;
    }
    // The undamaged copy opens.
    testfiles::TempDir dir;
    // This control uses the same copying path, so the failures above come from the damage, not
    // from the copy.
    OpenedDoc good(CopySlide(sample, dir, "GOOD"));
    EXPECT_TRUE(good.opened);
}

TEST(DocOpen, ChangeRbFlipsByteFifteenOfALocalSlide)
{
    const auto& sample = doctest::LayeredSample();
    testfiles::TempDir dir;
    const std::string path = CopySlide(sample, dir, "RB");
    const std::vector<uint8_t> before = testfiles::ReadAll(path);
    // Precondition: the sample stores 0 in byte 15, so the first toggle can be seen as 1.
    ASSERT_EQ(before[15], 0);
    uint8_t overviewBefore[3];
    {
        OpenedDoc o(path);
        ASSERT_TRUE(o.opened);
        std::memcpy(overviewBefore, o.doc->m_pOverviewDib->GetRow(10) + 30, 3);
        // Toggling rewrites the index file, but the open document keeps the swap value it read at
        // open.
        ASSERT_TRUE(o.doc->ToggleRedBlueSwap());
        // The open document keeps its colours; only the file changes.
        EXPECT_EQ(o.doc->m_byRedBlueSwap, 0);
    }
    std::vector<uint8_t> after = testfiles::ReadAll(path);
    EXPECT_EQ(after[15], 1);
    after[15] = 0;
    // Resetting byte 15 and comparing the whole file proves the toggle rewrote no other byte.
    EXPECT_EQ(after, before);  // nothing else changed

    {
        OpenedDoc o(path);
        ASSERT_TRUE(o.opened);
        EXPECT_EQ(o.doc->m_byRedBlueSwap, 1);
        const uint8_t* px = o.doc->m_pOverviewDib->GetRow(10) + 30;
        // With swap 1 the same overview pixel comes back with its first and third bytes exchanged
        // and the middle byte unchanged.
        EXPECT_EQ(px[0], overviewBefore[2]);  // red and blue exchanged
        EXPECT_EQ(px[1], overviewBefore[1]);
        EXPECT_EQ(px[2], overviewBefore[0]);
        ASSERT_TRUE(o.doc->ToggleRedBlueSwap());
        ASSERT_TRUE(o.doc->ToggleRedBlueSwap());
    }
    EXPECT_EQ(testfiles::ReadAll(path)[15], 3);  // read back as 1: two more flips
}

TEST(DocOpen, ChangeRbRefusesPicturesAndRemoteSlides)
{
    testfiles::TempDir dir;
    const std::string path = dir.Path("p.png");
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    const std::vector<uint8_t> before = testfiles::ReadAll(path);
    OpenedDoc o(path);
    ASSERT_TRUE(o.opened);
    EXPECT_FALSE(o.doc->ToggleRedBlueSwap());
    EXPECT_EQ(testfiles::ReadAll(path), before);

    const auto& sample = doctest::LayeredSample();
    const std::string copy = CopySlide(sample, dir, "REMOTE");
    const std::vector<uint8_t> index = testfiles::ReadAll(copy);
    // This remote document is set up by hand, without an open, and points at a real local copy.
    // The refusal therefore comes from kRemoteTmap mode, and the index must stay byte-identical.
    CFarrowDoc remote;
    remote.m_nOpenMode = CFarrowDoc::kRemoteTmap;
    remote.m_strSlidePath = copy;
    EXPECT_FALSE(remote.ToggleRedBlueSwap());
    EXPECT_EQ(testfiles::ReadAll(copy), index);
}

TEST(DocClose, ClosingUnlinksAndStopsTheLoader)
{
    const auto& sample = doctest::LayeredSample();
    OpenedDoc o(sample.path);
    ASSERT_TRUE(o.opened);
    // The status panes are filled before closing so the test can see the close clear them.
    o.host.panes[1] = "ROI";
    o.host.panes[2] = "Cursor";
    // Clearing the call list leaves only the close's own calls to compare.
    o.host.calls.clear();
    o.doc->OnCloseDocument();
    EXPECT_FALSE(o.doc->IsLoaderRunning());
    EXPECT_EQ(o.host.current, nullptr);
    EXPECT_EQ(o.host.panes[1], "");
    EXPECT_EQ(o.host.panes[2], "");
    EXPECT_EQ(o.host.calls, (std::vector<std::string>{"current-null", "zoomdoc-null"}));
    // Closing unlinks the zoom document but leaves the last magnification at 40.
    EXPECT_EQ(o.host.zoomMagnification, 40);
    EXPECT_GE(o.host.modeClears, 1);
}

// Saves happen only after an open that succeeded with mark results Loaded or NoFile. The
// annotation link is deleted exactly once in every case.
TEST(DocClose, MarksAreSavedOnlyAfterASuccessfulOpenOfAReadableMarkFile)
{
    const auto& sample = doctest::LayeredSample();
    struct Case {
        const char* name;
        std::string path;
        IAnnotationLink::LoadResult load;
        int saves;
    } cases[] = {
        {"opened", sample.path, IAnnotationLink::LoadResult::Loaded, 1},
        {"opened without marks", sample.path, IAnnotationLink::LoadResult::NoFile, 1},
        {"unreadable mark file", sample.path, IAnnotationLink::LoadResult::Unreadable, 0},
        {"failed open", doctest::FixtureDir().Path("NONE.TMAP"), IAnnotationLink::LoadResult::NoFile, 0},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        FakeAnnotations annotations;
        annotations.loadResult = c.load;
        {
            // The document is destroyed at the end of this block, before the counts are read, so
            // anything its destructor does is counted too.
            CFarrowDoc doc(&host, annotations.Link());
            doc.OnOpenDocument(c.path);
            doc.OnCloseDocument();
        }
        EXPECT_EQ(annotations.saves, c.saves) << c.name;
        EXPECT_EQ(annotations.deletes, 1) << c.name;
    }
}

// Destroying a document rewrites the host's recent list. Every entry that matches the slide is
// removed, and one entry is appended, spelled as in the open-file list. Matching ignores letter
// case and default ports (80 for HTTP, 21 for FTP). It compares whole paths, not suffixes, and
// keeps protocols and other ports apart. Nothing is written when the slide is not in the open-file
// list or the path is empty.
TEST(DocClose, DestructionMovesTheSlideToTheEndOfTheRecentPaths)
{
    enum class Way { Local, Http, Ftp };
    struct Case {
        const char* name;
        Way way;
        // The slide: a local path, an HTTP URL, or an FTP server's path
        // (on host "h", port ftpPort).
        std::string slide, localCopy;
        std::vector<std::string> openFiles, recent, want;
        int writes;
        // The document's FTP port. Only the "ftp on another port" case sets 2121, which then
        // matches no :21 entry in the open-file list.
        int ftpPort = 21;
    } cases[] = {
        {"moved to the end", Way::Local, "/data/S1.TMAP", "", {"/other/X.TMAP", "/data/S1.TMAP"},
         {"/data/S1.TMAP", "/a/B.TMAP", "/DATA/s1.tmap"}, {"/a/B.TMAP", "/data/S1.TMAP"}, 1},
        {"listed twice, recorded once", Way::Local, "/s/A.TMAP", "", {"/s/B.TMAP", "/s/A.TMAP", "/s/A.TMAP"},
         {"/s/a.tmap", "/s/B.TMAP", "/s/A.TMAP", "/s/C.TMAP"}, {"/s/B.TMAP", "/s/C.TMAP", "/s/A.TMAP"}, 1},
        {"not in the open-file list", Way::Local, "/data/S1.TMAP", "", {"/other/X.TMAP"}, {"/a/B.TMAP"},
         {"/a/B.TMAP"}, 0},
        {"a longer path that ends alike is another slide", Way::Local, "/d/S.TMAP", "",
         {"/old/d/S.TMAP", "/d/S.TMAP"}, {"/d/S.TMAP", "/old/d/S.TMAP"}, {"/old/d/S.TMAP", "/d/S.TMAP"}, 1},
        {"http with a local copy", Way::Http, "http://host/d/S.TMAP", "/cache/host/S.TMAP", {"http://host/d/S.TMAP"},
         {"http://host/d/S.TMAP;tempdir=/old/S.TMAP", "/a/B.TMAP"},
         {"/a/B.TMAP", "http://host/d/S.TMAP;tempdir=/cache/host/S.TMAP"}, 1},
        {"ftp slide of an http slide's path", Way::Ftp, "d/S.TMAP", "/cache/ftp/S.TMAP",
         {"http://h/d/S.TMAP", "ftp://h:21/d/S.TMAP"}, {"http://h/d/S.TMAP;tempdir=/cache/http/S.TMAP", "/a/B.TMAP"},
         {"http://h/d/S.TMAP;tempdir=/cache/http/S.TMAP", "/a/B.TMAP", "ftp://h:21/d/S.TMAP"}, 1},
        {"http slide of an ftp slide's path", Way::Http, "http://h/d/S.TMAP", "/cache/http/S.TMAP",
         {"ftp://h:21/d/S.TMAP", "http://h/d/S.TMAP"}, {"ftp://h:21/d/S.TMAP", "http://h/d/S.TMAP;tempdir=/old"},
         {"ftp://h:21/d/S.TMAP", "http://h/d/S.TMAP;tempdir=/cache/http/S.TMAP"}, 1},
        {"http on another port", Way::Http, "http://h:8080/d/S.TMAP", "/cache/8080/S.TMAP",
         {"http://h/d/S.TMAP", "http://h:8080/d/S.TMAP"}, {"http://h/d/S.TMAP;tempdir=/cache/80/S.TMAP"},
         {"http://h/d/S.TMAP;tempdir=/cache/80/S.TMAP", "http://h:8080/d/S.TMAP;tempdir=/cache/8080/S.TMAP"}, 1},
        {"default ports and letter case", Way::Http, "http://h/d/S.TMAP", "/c/S.TMAP", {"HTTP://H:80/D/s.tmap"},
         {"http://h:80/d/S.TMAP;tempdir=/old", "/a/B.TMAP", "http://h/d/S.TMAP"},
         {"/a/B.TMAP", "HTTP://H:80/D/s.tmap;tempdir=/c/S.TMAP"}, 1},
        {"ftp default port, login not counted", Way::Ftp, "d/S.TMAP", "/c/S.TMAP", {"ftp://h/d/S.TMAP"},
         {"ftp://user:pw@h:21/d/S.TMAP", "ftp://h:2121/d/S.TMAP"}, {"ftp://h:2121/d/S.TMAP", "ftp://h/d/S.TMAP"}, 1},
        {"ftp on another port", Way::Ftp, "d/S.TMAP", "/c/S.TMAP", {"ftp://h:21/d/S.TMAP"}, {"/a/B.TMAP"},
         {"/a/B.TMAP"}, 0, 2121},
        {"empty slide path", Way::Local, "", "", {"/a/B.TMAP"}, {"/a/B.TMAP"}, {"/a/B.TMAP"}, 0},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.openFiles = c.openFiles;
        host.recent = c.recent;
        {
            // No open is done. The fields are set directly, and the recording happens only in the
            // destructor at the end of this block.
            CFarrowDoc doc(&host);
            doc.m_strSlidePath = c.slide;
            doc.m_strLocalCopy = c.localCopy;
            // Remote cases use host "h" and user "user"; the HTTP cases carry their host and port
            // inside the slide URL.
            if (c.way != Way::Local) {
                doc.m_nOpenMode = CFarrowDoc::kRemoteTmap;
                doc.m_bViaHttp = c.way == Way::Http;
                doc.m_bViaFtp = c.way == Way::Ftp;
                doc.m_strFtpHost = "h";
                doc.m_nFtpPort = c.ftpPort;
                doc.m_strFtpUser = "user";
            }
        }
        EXPECT_EQ(host.recent, c.want) << c.name;
        // configWrites counts saves of the recent list: 1 when the slide was found in the
        // open-file list, 0 otherwise.
        EXPECT_EQ(host.configWrites, c.writes) << c.name;
    }
}

TEST(DocClose, UpdateHintsReachTheView)
{
    RecordingView view;
    CFarrowDoc doc;
    doc.AttachView(&view);
    EXPECT_EQ(doc.GetSlideView(), &view);
    // While attached, the view receives each hint in call order.
    doc.UpdateAllViews(0);
    doc.UpdateAllViews(3);
    EXPECT_EQ(view.hints, (std::vector<int>{0, 3}));
    doc.DetachView(&view);
    EXPECT_EQ(doc.GetSlideView(), nullptr);
    // After DetachView the hint is not delivered, so the count stays at 2.
    doc.UpdateAllViews(1);
    EXPECT_EQ(view.hints.size(), 2u);
}

}  // namespace
