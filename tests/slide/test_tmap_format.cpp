// Data-file names, header fields, record serialisation and the range checks
// applied to a read index.

#include "TmapTestFiles.h"
#include "net/SlideAddress.h"
#include "slide/TmapFormat.h"

#include <gtest/gtest.h>

TEST(TmapNames, LocalDataFiles)
{
    EXPECT_EQ(tmap::DataFileName("/slides/S.TMAP", 0), "/slides/S.DT0");
    EXPECT_EQ(tmap::DataFileName("/slides/S.TMAP", 31), "/slides/S.DT31");
    EXPECT_EQ(tmap::DataFileName("/slides/Case.Two.tmap", 12), "/slides/Case.Two.DT12");
    EXPECT_EQ(tmap::DataFileName("/a.b/slide", 0), "");  // the dot is not in the file name
    EXPECT_EQ(tmap::DataFileName("/slides/S.TMAP", 32), "");
    EXPECT_EQ(tmap::DataFileName("/slides/S.TMAP", -1), "");
    EXPECT_TRUE(tmap::IsTmapPath("/x/s.Tmap"));
    EXPECT_FALSE(tmap::IsTmapPath("/x.tmap/s"));
    EXPECT_FALSE(tmap::IsTmapPath("/x/s.TMAPX"));
}

TEST(TmapNames, RemoteDataFiles)
{
    EXPECT_EQ(lumavo::net::SlideAddress::DataFileUrl("http://Host.example/Dir/S.TMAP", 3), "http://Host.example/Dir/S.DT3");
    EXPECT_EQ(lumavo::net::SlideAddress::DataFileUrl("http://host/dir/S.tmap", 0), "http://host/dir/S.DT0");
    // The extension is compared without regard to case; the URL keeps its case.
    EXPECT_EQ(lumavo::net::SlideAddress::DataFileUrl("http://host/Dir/S.rar", 2), "http://host/Dir/S-2.ZIP");
    EXPECT_EQ(lumavo::net::SlideAddress::DataFileUrl("ftp://host/Dir/S.RAR", 31), "ftp://host/Dir/S-31.ZIP");
    EXPECT_EQ(lumavo::net::SlideAddress::DataFileUrl("http://host/Dir/S.zip", 0), "");
    EXPECT_EQ(lumavo::net::SlideAddress::DataFileUrl("http://host.example/slide", 0), "");
}

TEST(TmapHeader, FieldsAreLittleEndian)
{
    TMAPHeader h;
    h.SetImageSize(0x01020304, -2);
    EXPECT_EQ(h.bytes[48], 0x04);
    EXPECT_EQ(h.bytes[51], 0x01);
    EXPECT_EQ(h.bytes[52], 0xFE);
    EXPECT_EQ(h.bytes[55], 0xFF);
    EXPECT_EQ(h.ImageHeight(), -2);
    h.SetColumns(-1);
    EXPECT_EQ(h.bytes[26], 0xFF);
    EXPECT_EQ(h.Columns(), -1);
    h.SetPixelSize(1.0f);
    EXPECT_EQ(h.bytes[16], 0x00);
    EXPECT_EQ(h.bytes[19], 0x3F);
    h.SetMagic(5);
    EXPECT_TRUE(h.HasMagic());
    EXPECT_EQ(h.Version(), 5);
}

TEST(TmapRecords, SerialiseAndParseAgree)
{
    TMAPTileRecord t;
    t.dataFile = 31;
    t.layer = -3;
    t.dxAbove = -128;
    t.dyLeft = 127;
    t.column = -1;
    t.row = 32767;
    t.x = -5;
    t.y = 0x7FFFFFFF;
    t.blocks[23] = {9, 1, 2, 0, 0xFFFFFFFFu, 12345u};
    uint8_t buf[tmap::kTileRecordSize];
    tmap::SerializeTileRecord(t, buf);
    EXPECT_EQ(buf[1], 0xFD);
    EXPECT_EQ(buf[4], 0x80);
    EXPECT_EQ(buf[8], 0xFF);
    EXPECT_EQ(buf[9], 0xFF);
    const TMAPTileRecord back = tmap::ParseTileRecord(buf);
    EXPECT_EQ(back.layer, -3);
    EXPECT_EQ(back.dxAbove, -128);
    EXPECT_EQ(back.dyLeft, 127);
    EXPECT_EQ(back.column, -1);
    EXPECT_EQ(back.row, 32767);
    EXPECT_EQ(back.y, 0x7FFFFFFF);
    EXPECT_EQ(back.blocks[23].offset, 0xFFFFFFFFu);
    EXPECT_EQ(back.blocks[23].size, 12345u);

    TMAPLevelRecord l{4, 7, {0, 0}, -10, 20, 30, 40};
    uint8_t lb[tmap::kLevelRecordSize];
    tmap::SerializeLevelRecord(l, lb);
    const TMAPLevelRecord lback = tmap::ParseLevelRecord(lb);
    EXPECT_EQ(lback.x, -10);
    EXPECT_EQ(lback.level, 7);
    EXPECT_EQ(lback.size, 40u);
    EXPECT_EQ(tmap::Checksum(&t, 1, &l, 1),
              (testfiles::Sum(std::vector<uint8_t>(buf, buf + 308)) + testfiles::Sum(std::vector<uint8_t>(lb, lb + 20))) & 0xFF);
}

TEST(TmapRecords, BlockEntriesInUse)
{
    EXPECT_EQ(tmap::BlockEntriesInUse(2, 1), 16);
    EXPECT_EQ(tmap::BlockEntriesInUse(2, 2), 20);
    EXPECT_EQ(tmap::BlockEntriesInUse(2, 3), 21);
    EXPECT_EQ(tmap::BlockEntriesInUse(2, 10), 21);
    EXPECT_EQ(tmap::BlockEntriesInUse(4, 1), 16);
    EXPECT_EQ(tmap::BlockEntriesInUse(4, 2), 17);
    EXPECT_EQ(tmap::BlockEntriesInUse(4, 7), 17);
    EXPECT_EQ(tmap::BlockEntriesInUse(3, 5), 0);
}

namespace {

// A plausible slide: 2560 x 1920, frames of 1280 x 960, 4 frames.
struct Geometry {
    std::vector<TMAPTileRecord> tiles = std::vector<TMAPTileRecord>(4);
    std::vector<TMAPLevelRecord> levels = std::vector<TMAPLevelRecord>(1);
    TMAPInfo info;
    Geometry(const Geometry& other) : Geometry()
    {
        tiles = other.tiles;
        levels = other.levels;
        info.header = other.info.header;
        info.tileRecords = tiles.data();
        info.levelRecords = levels.data();
    }
    Geometry& operator=(const Geometry&) = delete;
    Geometry()
    {
        TMAPHeader& h = info.header;
        h.SetMagic(5);
        h.SetDataFileCount(2);
        h.SetLevelCount(4);
        h.SetBitsPerPixel(24);
        h.SetZoomStep(2);
        h.SetImageSize(2560, 1920);
        h.SetMagnification(40);
        h.SetColumns(2);
        h.SetRows(2);
        h.SetFrameSize(1280, 960);
        h.SetBlockSize(320, 240);
        h.SetOverviewSize(320, 240);
        h.SetTileRecordCount(4);
        h.SetLevelRecordCount(1);
        info.tileRecords = tiles.data();
        info.levelRecords = levels.data();
    }
};

}  // namespace

TEST(TmapValidate, GeometryLimits)
{
    struct Case {
        const char* name;
        void (*change)(TMAPHeader&);
        KV_RV expected;
    };
    const Case cases[] = {
        {"plausible", [](TMAPHeader&) {}, KV_OK},
        {"1 data file", [](TMAPHeader& h) { h.SetDataFileCount(1); }, KV_OK},
        {"32 data files", [](TMAPHeader& h) { h.SetDataFileCount(32); }, KV_OK},
        {"0 data files", [](TMAPHeader& h) { h.SetDataFileCount(0); }, KV_FILE_ERROR},
        {"33 data files", [](TMAPHeader& h) { h.SetDataFileCount(33); }, KV_FILE_ERROR},
        {"1 level", [](TMAPHeader& h) { h.SetLevelCount(1); }, KV_OK},
        {"10 levels", [](TMAPHeader& h) { h.SetLevelCount(10); }, KV_OK},
        {"0 levels", [](TMAPHeader& h) { h.SetLevelCount(0); }, KV_FILE_ERROR},
        {"11 levels", [](TMAPHeader& h) { h.SetLevelCount(11); }, KV_FILE_ERROR},
        {"16 bits", [](TMAPHeader& h) { h.SetBitsPerPixel(16); }, KV_FILE_ERROR},
        {"zero width", [](TMAPHeader& h) { h.SetImageSize(0, 1920); }, KV_FILE_ERROR},
        {"negative height", [](TMAPHeader& h) { h.SetImageSize(2560, -1); }, KV_FILE_ERROR},
        {"zero frame", [](TMAPHeader& h) { h.SetFrameSize(0, 960); }, KV_FILE_ERROR},
        {"zero block", [](TMAPHeader& h) { h.SetBlockSize(320, 0); }, KV_FILE_ERROR},
        {"negative block", [](TMAPHeader& h) { h.SetBlockSize(-320, 240); }, KV_FILE_ERROR},
        {"block wider than the cache allows", [](TMAPHeader& h) { h.SetBlockSize(4096, 16); }, KV_FILE_ERROR},
        {"block of 2048 x 1024", [](TMAPHeader& h) { h.SetBlockSize(2048, 1024); }, KV_FILE_ERROR},
        {"block of 1024 x 1024", [](TMAPHeader& h) { h.SetBlockSize(1024, 1024); }, KV_OK},
        {"zero overview", [](TMAPHeader& h) { h.SetOverviewSize(0, 10); }, KV_FILE_ERROR},
        {"zero magnification", [](TMAPHeader& h) { h.SetMagnification(0); }, KV_FILE_ERROR},
        {"negative magnification", [](TMAPHeader& h) { h.SetMagnification(-40); }, KV_FILE_ERROR},
        {"overview as large as the image", [](TMAPHeader& h) { h.SetOverviewSize(2561, 1921); }, KV_OK},
        {"overview wider than the image", [](TMAPHeader& h) { h.SetOverviewSize(2562, 100); }, KV_FILE_ERROR},
        {"overview higher than the image", [](TMAPHeader& h) { h.SetOverviewSize(100, 1922); }, KV_FILE_ERROR},
        {"32767 x 32767 overview of a large image",
         [](TMAPHeader& h) {
             h.SetImageSize(100000, 100000);
             h.SetColumns(74);
             h.SetRows(98);
             h.SetFrameSize(1360, 1024);
             h.SetOverviewSize(32767, 32767);
         },
         KV_FILE_ERROR},
        {"4096 x 4096 overview of a large image",
         [](TMAPHeader& h) {
             h.SetImageSize(100000, 100000);
             h.SetOverviewSize(4096, 4096);
         },
         KV_OK},
        {"4097 x 4096 overview of a large image",
         [](TMAPHeader& h) {
             h.SetImageSize(100000, 100000);
             h.SetOverviewSize(4097, 4096);
         },
         KV_FILE_ERROR},
        {"tile records of two focal layers in a slide of one",
         [](TMAPHeader& h) { h.SetTileRecordCount(5); }, KV_FILE_ERROR},
        {"tile records of a grid of none",
         [](TMAPHeader& h) { h.SetColumns(0); }, KV_FILE_ERROR},
        {"negative grid", [](TMAPHeader& h) { h.SetRows(-2); }, KV_FILE_ERROR},
        {"as many level records as block positions",
         [](TMAPHeader& h) { h.SetLevelRecordCount(9 * 9 + 5 * 5 + 3 * 3 + 2 * 2); }, KV_OK},
        {"more level records than block positions",
         [](TMAPHeader& h) { h.SetLevelRecordCount(9 * 9 + 5 * 5 + 3 * 3 + 2 * 2 + 1); }, KV_FILE_ERROR},
        {"extra block of 1 MiB", [](TMAPHeader& h) { h.SetExtraLength(1 << 20); }, KV_OK},
        {"extra block beyond 1 MiB", [](TMAPHeader& h) { h.SetExtraLength((1 << 20) + 1); }, KV_FILE_ERROR},
        {"image far beyond its records", [](TMAPHeader& h) { h.SetImageSize(2000000000, 2000000000); }, KV_FILE_ERROR},
    };
    for (const Case& c : cases) {
        Geometry g;
        c.change(g.info.header);
        std::string why;
        EXPECT_EQ(tmap::ValidateTmapGeometry(g.info, &why), c.expected) << c.name;
        EXPECT_EQ(why.empty(), c.expected == KV_OK) << c.name;
    }
    Geometry g;
    g.info.tileRecords = nullptr;
    EXPECT_EQ(tmap::ValidateTmapGeometry(g.info), KV_FILE_ERROR);
}

TEST(TmapValidate, BlocksInsideTheirDataFiles)
{
    Geometry g;
    for (auto& t : g.tiles)
        for (int e = 0; e < 21; ++e)
            t.blocks[e] = {0, 0, 0, 0, static_cast<uint32_t>(e * 100), 100};
    g.tiles[3].dataFile = 1;
    g.levels[0] = {1, 3, {0, 0}, 0, 0, 500, 50};
    g.info.header.SetOverviewOffset(550);
    const std::vector<uint64_t> sizes = {2100, 2100};
    EXPECT_EQ(tmap::CheckTmapBlocks(g.info, sizes), KV_OK);

    struct Case {
        const char* name;
        void (*change)(Geometry&);
    };
    const Case cases[] = {
        {"tile block past the end", [](Geometry& x) { x.tiles[0].blocks[20].size = 101; }},
        {"offset past the end", [](Geometry& x) { x.tiles[3].blocks[2].offset = 0xFFFFFFF0u; }},
        {"data file beyond the count", [](Geometry& x) { x.tiles[1].dataFile = 2; }},
        {"level block past the end", [](Geometry& x) { x.levels[0].size = 1601; }},
        {"level data file beyond the count", [](Geometry& x) { x.levels[0].dataFile = 9; }},
        {"overview past the last file", [](Geometry& x) { x.info.header.SetOverviewOffset(2100); }},
        {"negative overview offset", [](Geometry& x) { x.info.header.SetOverviewOffset(-1); }},
    };
    for (const Case& c : cases) {
        Geometry bad(g);
        c.change(bad);
        std::string why;
        EXPECT_EQ(tmap::CheckTmapBlocks(bad.info, sizes, &why), KV_FILE_ERROR) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // Entries past the ones in use, and empty records, are not blocks.
    Geometry unused(g);
    unused.tiles[0].blocks[22] = {0, 0, 0, 0, 999999, 5};
    unused.tiles[1].blocks[0].size = 0;
    unused.tiles[1].blocks[5].offset = 999999;
    EXPECT_EQ(tmap::CheckTmapBlocks(unused.info, sizes), KV_OK);
}
