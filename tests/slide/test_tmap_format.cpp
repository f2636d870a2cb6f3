// Data-file names, header fields, record serialisation and the range checks
// applied to a read index.

#include "TmapTestFiles.h"
#include "net/SlideAddress.h"
#include "slide/TmapFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// DataFileName swaps the extension after the last dot of the final path component for DT and the
// index, keeping the directory and any earlier dots, so Case.Two.tmap with index 12 gives
// Case.Two.DT12. Only indices 0 to 31 produce a name; any other index, or a file name without a
// dot, gives an empty string. IsTmapPath accepts tmap in any case, but only as the whole extension
// of the final component.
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

// A TMAP URL gets its data-file URL the way a local path does, with DT and the index in place of
// the extension. A RAR URL instead names an archive: a hyphen, the index and ZIP. A URL ending in
// .zip, or with no extension at all, has no data-file URL and yields an empty string.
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

// Multi-byte fields are stored least significant byte first and are read back signed. Width
// 0x01020304 puts 0x04 at byte 48 and 0x01 at byte 51. Height -2 (0xFFFFFFFE) puts 0xFE at 52 and
// 0xFF at 55. The pixel size is an IEEE 754 float: 1.0f is 0x3F800000, so byte 16 is 0x00 and byte
// 19 is 0x3F.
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

// Each field sits at an edge of its range, so a wrong width or a wrong sign extension would show
// up. The bytes pin the layout: layer -3 is byte 1 as 0xFD, dxAbove -128 is byte 4 as 0x80, and
// column -1 fills bytes 8 and 9 with 0xFF.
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

    // In this aggregate, level is 7, x is -10, y is 20, offset is 30 and size is 40, as the
    // read-back of x, level and size confirms.
    TMAPLevelRecord l{4, 7, {0, 0}, -10, 20, 30, 40};
    uint8_t lb[tmap::kLevelRecordSize];
    tmap::SerializeLevelRecord(l, lb);
    const TMAPLevelRecord lback = tmap::ParseLevelRecord(lb);
    EXPECT_EQ(lback.x, -10);
    EXPECT_EQ(lback.level, 7);
    EXPECT_EQ(lback.size, 40u);
    // Checksum is the byte sum of the serialised records, 308 bytes per tile record and 20 per
    // level record, reduced to its low 8 bits. Comparing it with a sum over the buffers just
    // written ties it to the stored form, not to the structs.
    EXPECT_EQ(tmap::Checksum(&t, 1, &l, 1),
              (testfiles::Sum(std::vector<uint8_t>(buf, buf + 308)) + testfiles::Sum(std::vector<uint8_t>(lb, lb + 20))) & 0xFF);
}

// BlockEntriesInUse takes the zoom step and the level count and returns how many of a record's
// block entries hold blocks. With step 2 the count grows 16, 20, 21 and stops at three levels.
// With step 4 it is 16, then 17 from two levels on. Step 3 returns 0.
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
    // info holds raw pointers into tiles and levels, so after the vectors are copied the pointers
    // are set to this object's storage. A member-wise copy would leave them pointing into the
    // source's vectors, which is also why assignment is deleted.
    Geometry(const Geometry& other) : Geometry()
    {
        tiles = other.tiles;
        levels = other.levels;
        info.header = other.info.header;
        info.tileRecords = tiles.data();
        info.levelRecords = levels.data();
    }
    Geometry& operator=(const Geometry&) = delete;
    // Block positions at the four levels are 9 x 9, 5 x 5, 3 x 3 and 2 x 2, 119 in all. That total
    // is the level-record limit the validation cases probe.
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

// Each case changes the plausible header and says whether ValidateTmapGeometry accepts it. The
// bounds shown are 1 to 32 data files and 1 to 10 levels, with 16 bits per pixel refused. Sizes
// and magnification must be positive. The overview may be at most one pixel larger than the image
// on each side, and no wider than 4096 on a large image. Blocks of 1024 x 1024 pass but 2048 or
// 4096 wide do not. The extra length never matters here.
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
             // The 2 x 2 grid covers far less than this image, yet the slide is accepted, so
             // validation does not require the frames to cover the image.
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
        // The reader skips the extra block, whatever its length.
        {"extra block of 1 MiB", [](TMAPHeader& h) { h.SetExtraLength(1 << 20); }, KV_OK},
        {"extra block beyond 1 MiB", [](TMAPHeader& h) { h.SetExtraLength((1 << 20) + 1); }, KV_OK},
        {"extra block of 2 GiB", [](TMAPHeader& h) { h.SetExtraLength(INT32_MAX); }, KV_OK},
        {"image far beyond its records", [](TMAPHeader& h) { h.SetImageSize(2000000000, 2000000000); }, KV_FILE_ERROR},
    };
    // Every case starts from a fresh Geometry, so no change leaks into the next. A refusal must
    // fill the reason, and an acceptance must leave it empty.
    for (const Case& c : cases) {
        Geometry g;
        c.change(g.info.header);
        std::string why;
        EXPECT_EQ(tmap::ValidateTmapGeometry(g.info, &why), c.expected) << c.name;
        EXPECT_EQ(why.empty(), c.expected == KV_OK) << c.name;
    }
    // A header that counts four tile records but has a null array is refused, and the reason
    // pointer may be omitted.
    Geometry g;
    g.info.tileRecords = nullptr;
    EXPECT_EQ(tmap::ValidateTmapGeometry(g.info), KV_FILE_ERROR);
}

namespace {

// Block positions of levels 0 to levels - 1 of an image in blocks of bw x bh
// with zoom step 2, one level after the other.
int64_t BlockPositions(int64_t width, int64_t height, int64_t bw, int64_t bh, int levels)
{
    // Each level doubles the level-0 block per level, and each dimension counts one extra position
    // even when the division is exact. For 2560 x 1920 in 320 x 240 blocks over four levels: 81 +
    // 25 + 9 + 4 = 119.
    int64_t cells = 0;
    for (int level = 0; level < levels; ++level)
        cells += (width / (bw << level) + 1) * (height / (bh << level) + 1);
    return cells;
}

}  // namespace

// Each case sets the record counts at a bound or one past it, and the validator, both writer
// refusals and the download bound must agree. A focal-layer value n means 2n + 1 layers, with one
// tile record per frame and layer. The caps are 524288 tile and 1048576 level records. Level
// records may not exceed the block positions. Level-0 positions may be at most 2^20 plus 64 per
// record, and never more than 2^24.
TEST(TmapValidate, CountsAtAndAroundEachBoundAndTheRefusalNamesTheBoundItHit)
{
    // A whole 25 x 75 mm slide at 80x: 200000 x 600000 pixels in frames of
    // 1280 x 960 (157 x 625 frames), blocks of 320 x 240, ten levels.
    const auto whole = [](TMAPHeader& h, int layers) {
        h.SetImageSize(200000, 600000);
        h.SetColumns(157);
        h.SetRows(625);
        h.SetFrameSize(1280, 960);
        h.SetBlockSize(320, 240);
        h.SetLevelCount(10);
        h.SetOverviewSize(391, 1172);
        h.SetFocalLayers(layers);
    };
    // Level 0 alone has 626 x 2501 = 1565626 block positions, so for this slide the cap limits
    // level records, not the geometry.
    const int64_t wholeLevels = BlockPositions(200000, 600000, 320, 240, 10);
    ASSERT_GT(wholeLevels, tmap::kMaxLevelRecords);
    struct Case {
        const char* name;
        std::function<void(TMAPHeader&)> change;
        int64_t tileRecords, levelRecords;
        std::string why;  // "" for a slide the reader takes, else what the refusal says
        bool downloads;   // the bound of an index download takes it
    };
    const std::string cap = " any index may hold";
    // With seven layers the grid has 157 x 625 x 7 = 686875 frames, more than 524288, so the cap
    // decides. The same holds for the level-record cases.
    const Case cases[] = {
        {"the whole slide with a layer on each side as make-sample writes it", [&](TMAPHeader& h) { whole(h, 1); },
         147579, 0, "", true},
        {"every frame of its three layers", [&](TMAPHeader& h) { whole(h, 1); }, 294375, 0, "", true},
        {"a record more than its three layers have", [&](TMAPHeader& h) { whole(h, 1); }, 294376, 0,
         "294376 tile records, more than the 294375 frames of its 157 x 625 grid in 3 focal layers", false},
        {"every frame of five layers", [&](TMAPHeader& h) { whole(h, 2); }, 490625, 0, "", true},
        {"a record more than five layers have", [&](TMAPHeader& h) { whole(h, 2); }, 490626, 0,
         "490626 tile records, more than the 490625 frames of its 157 x 625 grid in 5 focal layers", false},
        {"seven layers, as many records as an index may hold", [&](TMAPHeader& h) { whole(h, 3); },
         tmap::kMaxTileRecords, 0, "", true},
        {"seven layers, a record more than an index may hold", [&](TMAPHeader& h) { whole(h, 3); },
         tmap::kMaxTileRecords + 1, 0, "524289 tile records, more than the 524288" + cap, false},
        {"as many level records as an index may hold", [&](TMAPHeader& h) { whole(h, 1); }, 147579,
         tmap::kMaxLevelRecords, "", true},
        {"a level record more than an index may hold", [&](TMAPHeader& h) { whole(h, 1); }, 147579,
         tmap::kMaxLevelRecords + 1, "1048577 level records, more than the 1048576" + cap, false},
        {"a level record per block position", [](TMAPHeader&) {}, 4, 9 * 9 + 5 * 5 + 3 * 3 + 2 * 2, "", true},
        {"a level record more than block positions", [](TMAPHeader&) {}, 4, 9 * 9 + 5 * 5 + 3 * 3 + 2 * 2 + 1,
         "120 level records, more than the 119 block positions of its 4 levels", false},
        // 1728 x 607 block positions are the 2^20 any slide has and 64 for
        // each of its 5 records.
        {"a block grid as large as its records justify",
         [](TMAPHeader& h) { h.SetImageSize(320 * 1727, 240 * 606); }, 4, 1, "", true},
        {"a block grid larger than its records justify",
         [](TMAPHeader& h) { h.SetImageSize(320 * 1727, 240 * 607); }, 4, 1,
         "image of 1728 x 608 block positions at level 0, more than its 5 records justify", true},
        {"a block grid of as many positions as any slide may have",
         [](TMAPHeader& h) {
             // 4096 x 4096 = 2^24 positions at level 0. The 1000 x 500 grid justifies 500000
             // records, and 500000 x 64 already exceeds 2^24, so only the absolute limit applies.
             h.SetImageSize(320 * 4095, 240 * 4095);
             h.SetColumns(1000);
             h.SetRows(500);
         },
         500000, 0, "", true},
        {"a block grid of more positions than any slide may have",
         [](TMAPHeader& h) {
             // One more row of blocks gives 4096 x 4097. The download bound still allows this,
             // since it does not apply that limit.
             h.SetImageSize(320 * 4095, 240 * 4096);
             h.SetColumns(1000);
             h.SetRows(500);
         },
         500000, 0, "image of 4096 x 4097 block positions at level 0, more than the 16777216 any slide may have",
         true},
        // The reader skips the extra block; a download of the index is
        // bounded all the same.
        {"an extra block of 1 MiB", [](TMAPHeader& h) { h.SetExtraLength(1 << 20); }, 4, 1, "", true},
        {"an extra block beyond 1 MiB", [](TMAPHeader& h) { h.SetExtraLength((1 << 20) + 1); }, 4, 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g;
        c.change(g.info.header);
        g.info.header.SetTileRecordCount(static_cast<int32_t>(c.tileRecords));
        g.info.header.SetLevelRecordCount(static_cast<int32_t>(c.levelRecords));
        std::string why;
        EXPECT_EQ(tmap::ValidateTmapGeometry(g.info, &why), c.why.empty() ? KV_OK : KV_FILE_ERROR);
        EXPECT_EQ(why, c.why);
        // The refusal of a writer says the same.
        EXPECT_EQ(tmap::TileRecordRefusal(g.info.header, c.tileRecords).empty(),
                  c.why.find("tile records") == std::string::npos);
        EXPECT_EQ(tmap::LevelRecordRefusal(g.info.header, c.levelRecords).empty(),
                  c.why.find("level records") == std::string::npos);
        // The download bound reads only the first kIndexHeadBytes. It differs from validation for
        // the two block-grid refusals and for the extra block beyond 1 MiB.
        EXPECT_EQ(tmap::MaxIndexFileSize(g.info.header.bytes, tmap::kIndexHeadBytes) > 0, c.downloads);
    }
}

// Entry e of each tile lies at e x 100 with size 100, so entry 20 ends at 2100, exactly each
// file's size. Tile 3 is in file 1. The level record spans 500 to 550, and the overview starts at
// 550.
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
    // Each change pushes one value just past its bound. Tile entry 20 ends at 2101, and the level
    // block ends at 500 + 1601 = 2101. Data file 2 lies outside indices 0 and 1. An overview
    // offset of 2100 equals the last file's size.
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
    // Entry 22 lies past the 21 in use for step 2 with four levels, so its offset is ignored.
    unused.tiles[0].blocks[22] = {0, 0, 0, 0, 999999, 5};
    // A record whose first entry has size 0 counts as empty, so entry 5 of that record is not
    // checked, though its offset lies far past the file.
    unused.tiles[1].blocks[0].size = 0;
    unused.tiles[1].blocks[5].offset = 999999;
    EXPECT_EQ(tmap::CheckTmapBlocks(unused.info, sizes), KV_OK);
}
