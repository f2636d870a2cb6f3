// Reading index files of versions 2 to 5 written byte by byte by the test's
// own writer, and every refusal of the reader.

#include "TmapTestFiles.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

using namespace testfiles;

namespace {

// Read frees the previous result, writes the bytes to S.TMAP and reads them, so a test may call it
// many times. TearDown frees the last result. Flag 1 asks ReadTMAPInfo for the header alone.
class TmapRead : public ::testing::Test {
protected:
    KV_RV Read(const std::vector<uint8_t>& bytes, bool headerOnly = false)
    {
        FreeTMAPInfo(info);
        WriteAll(path, bytes);
        return ql.ReadTMAPInfo(path, &info, headerOnly ? 1 : 0);
    }
    void TearDown() override { FreeTMAPInfo(info); }

    TempDir dir;
    // path is built from dir, so dir must stay declared first: members are initialised in
    // declaration order.
    std::string path = dir.Path("S.TMAP");
    CQL_Interface ql;
    TMAPInfo info;
};

// Builds the tile record at col, row with pixel origin col x 1280, row x 960. It has 21 entries:
// 16 at level 0, 4 at level 1 and 1 at level 2. Entry i has sub-column i % 4, sub-row i / 4 % 4,
// offset 1000i + 7 and size 500 + i, so entry 5 reads back as 1, 1, 5007 and 505.
TileRec Frame(int col, int row, unsigned file = 0)
{
    TileRec t;
    t.dataFile = file;
    t.column = col;
    t.row = row;
    t.x = col * 1280;
    t.y = row * 960;
    for (unsigned i = 0; i < 21; ++i)
        t.entries.push_back({i < 16 ? 0u : (i < 20 ? 1u : 2u), i % 4, i / 4 % 4, 0, 1000u * i + 7, 500u + i});
    return t;
}

}  // namespace

// Fields not set here come from Header's defaults. Each header field is read back to pin its
// offset and width. The signed shifts of the first record, and the second record's data file and
// layer, check that version-5 records are taken over as written.
TEST_F(TmapRead, Version5FieldsAndRecords)
{
    Header h;
    h.layers = 1;
    h.byte7 = 9;
    h.dataFiles = 2;
    h.option = 3;
    h.redBlue = 1;
    h.columns = 2;
    h.rows = 1;
    h.overviewOffset = 123456;
    h.reserved42 = 0x4242;
    TileRec a = Frame(0, 0), b = Frame(1, 0, 1);
    a.dxAbove = -3;
    a.dyAbove = 4;
    a.dxLeft = -5;
    a.dyLeft = 6;
    b.layer = -1;
    std::vector<LevelRec> levels = {{1, 3, 0, 0, 99, 1234}, {0, 4, 2560, 1920, 77, 88}};
    ASSERT_EQ(Read(MakeIndex(h, {a, b}, levels)), KV_OK);

    const TMAPHeader& hd = info.header;
    EXPECT_EQ(hd.Version(), 5);
    EXPECT_EQ(hd.FocalLayers(), 1);
    EXPECT_EQ(hd.GetU8(tmap::kOffReserved7), 9);
    EXPECT_EQ(hd.DataFileCount(), 2);
    EXPECT_EQ(hd.LevelCount(), 3);
    EXPECT_EQ(hd.BitsPerPixel(), 24);
    EXPECT_EQ(hd.ZoomStep(), 2);
    EXPECT_EQ(hd.GetU8(tmap::kOffByte13), 10);
    EXPECT_EQ(hd.CodingOption(), 3);
    EXPECT_EQ(hd.RedBlueFlag(), 1);
    EXPECT_FLOAT_EQ(hd.PixelSize(), 0.0001f);
    EXPECT_EQ(hd.TileRecordCount(), 2);
    EXPECT_EQ(hd.Magnification(), 40);
    EXPECT_EQ(hd.Columns(), 2);
    EXPECT_EQ(hd.Rows(), 1);
    EXPECT_EQ(hd.FrameWidth(), 1280);
    EXPECT_EQ(hd.FrameHeight(), 960);
    EXPECT_EQ(hd.BlockWidth(), 320);
    EXPECT_EQ(hd.BlockHeight(), 240);
    EXPECT_EQ(hd.OverviewWidth(), 100);
    EXPECT_EQ(hd.OverviewHeight(), 80);
    EXPECT_EQ(hd.GetI16(tmap::kOffReserved42), 0x4242);
    EXPECT_EQ(hd.LevelRecordCount(), 2);
    EXPECT_EQ(hd.ImageWidth(), 2560);
    EXPECT_EQ(hd.ImageHeight(), 1920);
    EXPECT_EQ(hd.OverviewOffset(), 123456);

    ASSERT_NE(info.tileRecords, nullptr);
    const TMAPTileRecord& r0 = info.tileRecords[0];
    EXPECT_EQ(r0.dxAbove, -3);
    EXPECT_EQ(r0.dyAbove, 4);
    EXPECT_EQ(r0.dxLeft, -5);
    EXPECT_EQ(r0.dyLeft, 6);
    const TMAPTileRecord& r1 = info.tileRecords[1];
    EXPECT_EQ(r1.dataFile, 1);
    EXPECT_EQ(r1.layer, -1);
    EXPECT_EQ(r1.column, 1);
    EXPECT_EQ(r1.x, 1280);
    EXPECT_EQ(r1.blocks[20].level, 2);
    EXPECT_EQ(r1.blocks[5].subColumn, 1);
    EXPECT_EQ(r1.blocks[5].subRow, 1);
    EXPECT_EQ(r1.blocks[5].offset, 5007u);
    EXPECT_EQ(r1.blocks[5].size, 505u);
    // Only 21 entries are written, so entry 21 reads as zero.
    EXPECT_EQ(r1.blocks[21].size, 0u);
    ASSERT_NE(info.levelRecords, nullptr);
    EXPECT_EQ(info.levelRecords[1].level, 4);
    EXPECT_EQ(info.levelRecords[1].x, 2560);
    EXPECT_EQ(info.levelRecords[1].offset, 77u);
    EXPECT_EQ(info.levelRecords[1].size, 88u);
    EXPECT_EQ(info.extra, nullptr);
}

TEST_F(TmapRead, Version5ChecksumMismatchIsRefused)
{
    Header h;
    std::vector<uint8_t> file = MakeIndex(h, {Frame(0, 0)}, {});
    // Flipping one bit of the stored checksum is refused, because the records no longer sum to it.
    file[tmap::kOffChecksum] ^= 1;
    EXPECT_EQ(Read(file), KV_FILE_ERROR);
}

// The five bytes after the records are skipped. They are not loaded into info.extra and cause no
// error, while the header keeps their length.
TEST_F(TmapRead, Version5ExtraBlockIsIgnored)
{
    Header h;
    h.extraLength = 5;
    std::vector<uint8_t> file = MakeIndex(h, {Frame(0, 0)}, {});
    file.insert(file.end(), {1, 2, 3, 4, 5});
    ASSERT_EQ(Read(file), KV_OK);
    EXPECT_EQ(info.extra, nullptr);
    EXPECT_EQ(info.header.ExtraLength(), 5);
}

// Version-4 records keep the layer and the block entries as stored, reserved bytes included, and
// the checksum is checked as for version 5. The level record's size is kept as well.
TEST_F(TmapRead, Version4CopiesLayerAndEntriesAndChecksChecksum)
{
    Header h;
    h.version = 4;
    h.layers = 2;
    TileRec t = Frame(0, 0);
    t.layer = -2;
    t.entries[3].reserved = 0x77;  // entries are copied unchanged
    ASSERT_EQ(Read(MakeIndex(h, {t}, {{0, 3, 10, 20, 30, 40}})), KV_OK);
    EXPECT_EQ(info.header.FocalLayers(), 2);
    EXPECT_EQ(info.tileRecords[0].layer, -2);
    EXPECT_EQ(info.tileRecords[0].column, 0);
    EXPECT_EQ(info.tileRecords[0].blocks[3].reserved, 0x77);
    EXPECT_EQ(info.tileRecords[0].blocks[7].offset, 7007u);
    EXPECT_EQ(info.tileRecords[0].blocks[7].size, 507u);
    EXPECT_EQ(info.levelRecords[0].size, 40u);
    // Bytes 2 to 7 of a converted record are zero.
    EXPECT_EQ(info.tileRecords[0].reserved[0], 0);
    EXPECT_EQ(info.tileRecords[0].dxAbove, 0);
    // A version-4 header has no fields past the old header, so every byte from kOldHeaderSize to
    // kHeaderSize stays zero.
    for (int off = tmap::kOldHeaderSize; off < tmap::kHeaderSize; ++off)
        ASSERT_EQ(info.header.bytes[off], 0) << off;

    std::vector<uint8_t> bad = MakeIndex(h, {t}, {});
    bad[tmap::kOffChecksum] ^= 0x80;
    EXPECT_EQ(Read(bad), KV_FILE_ERROR);
}

// Version 3 has no layer. The header's layer field and byte 1 of each record both read as 0. The
// tile count is rows times columns, here 2 x 2 = 4, not the stored 999.
TEST_F(TmapRead, Version3HasNoLayersAndCountsRowsTimesColumns)
{
    Header h;
    h.version = 3;
    h.layers = 3;       // read as 0
    h.columns = 2;
    h.rows = 2;
    h.tileCount = 999;  // ignored: rows times columns
    std::vector<TileRec> tiles;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            tiles.push_back(Frame(c, r));
            tiles.back().byte1 = 0xFE;  // not read as a layer
        }
    ASSERT_EQ(Read(MakeIndex(h, tiles, {})), KV_OK);
    EXPECT_EQ(info.header.FocalLayers(), 0);
    EXPECT_EQ(info.header.TileRecordCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(info.tileRecords[i].layer, 0);
    EXPECT_EQ(info.tileRecords[3].column, 1);
    EXPECT_EQ(info.tileRecords[3].row, 1);
    EXPECT_EQ(info.tileRecords[3].y, 960);
}

// Version-2 entries hold a scale, not a level, and no size. With step 2 the tested mapping sends 8
// to 3, 4 to 2, 2 to 1, and both 1 and 0 to 0. Every size becomes one 24-bit block of 320 x 240 x
// 3 = 230400 bytes. The checksum byte is not compared.
TEST_F(TmapRead, Version2ConvertsScalesSizesAndAcceptsAnyChecksum)
{
    Header h;
    h.version = 2;
    h.columns = 1;
    h.rows = 1;
    h.checksum = 0xAB;  // never checked for version 2
    TileRec t;
    t.entries = {{8, 1, 2, 0, 100}, {1, 0, 0, 0, 200}, {0, 0, 0, 0, 300}, {4, 0, 0, 0, 400}, {2, 0, 0, 0, 500}};
    std::vector<LevelRec> levels = {{1, 16, 640, 480, 9000}};
    ASSERT_EQ(Read(MakeIndex(h, {t}, levels)), KV_OK);
    const TMAPBlockEntry* e = info.tileRecords[0].blocks;
    EXPECT_EQ(e[0].level, 3);  // scale 8, zoom step 2
    EXPECT_EQ(e[0].subColumn, 1);
    EXPECT_EQ(e[0].subRow, 2);
    EXPECT_EQ(e[0].offset, 100u);
    EXPECT_EQ(e[0].size, 320u * 240u * 3u);
    EXPECT_EQ(e[1].level, 0);  // scale 1
    EXPECT_EQ(e[2].level, 0);  // scale 0
    EXPECT_EQ(e[3].level, 2);
    EXPECT_EQ(e[4].level, 1);
    EXPECT_EQ(info.levelRecords[0].dataFile, 1);
    EXPECT_EQ(info.levelRecords[0].level, 4);
    EXPECT_EQ(info.levelRecords[0].x, 640);
    EXPECT_EQ(info.levelRecords[0].offset, 9000u);
    EXPECT_EQ(info.levelRecords[0].size, 320u * 240u * 3u);

    // Zoom step 4: scale 16 is level 2, scale 8 level 2 (8/4 = 2, 2/4 = 0).
    h.zoom = 4;
    // The same scales read with step 4 give other levels, so the level depends on the header's
    // zoom step.
    ASSERT_EQ(Read(MakeIndex(h, {t}, levels)), KV_OK);
    EXPECT_EQ(info.tileRecords[0].blocks[0].level, 2);
    EXPECT_EQ(info.levelRecords[0].level, 2);
}

// By default version-2 records begin right after the 60-byte header, where the first record has
// column 0. If those 60 bytes read as a record with column and row both above 0, the reader skips
// them and begins at 120. Either way both records come back unchanged.
TEST_F(TmapRead, Version2RecordsBeginAt60Or120)
{
    Header h;
    h.version = 2;
    h.columns = 2;
    h.rows = 1;
    TileRec first, second;
    first.column = 0;  // column 0: records begin at 60
    first.row = 0;
    first.x = 11;
    second.column = 1;
    second.row = 0;
    second.x = 22;
    ASSERT_EQ(Read(MakeIndex(h, {first, second}, {})), KV_OK);
    EXPECT_EQ(info.tileRecords[0].x, 11);
    EXPECT_EQ(info.tileRecords[1].x, 22);

    // A 60-byte gap whose bytes read as a record at 60 with column and row
    // both above 0: the records begin at 120.
    Bytes gap;
    // Two zero bytes, then 16-bit 3 and 4 where a record's column and row are read, then 54 zeros:
    // 60 bytes in all.
    gap.u8(0).u8(0).i16(3).i16(4).zeros(54);
    ASSERT_EQ(Read(MakeIndex(h, {first, second}, {}, true, gap.data())), KV_OK);
    EXPECT_EQ(info.tileRecords[0].x, 11);
    EXPECT_EQ(info.tileRecords[1].x, 22);
    EXPECT_EQ(info.tileRecords[1].column, 1);
}

// Version 5 reads the stored byte's low bit, so 2 reads 0 and 3 reads 1. For versions 2 to 4, the
// listed cases read 2 as 0 and read 0, 1 or 3 as 1.
TEST_F(TmapRead, RedBlueFlagReading)
{
    struct Case {
        int version;
        unsigned stored;
        int read;
    };
    const Case cases[] = {{5, 2, 0}, {5, 3, 1}, {5, 0, 0}, {5, 1, 1}, {4, 0, 1}, {4, 1, 1}, {4, 2, 0},
                          {3, 0, 1}, {3, 3, 1}, {2, 0, 1}, {2, 2, 0}};
    for (const Case& c : cases) {
        Header h;
        h.version = c.version;
        h.redBlue = c.stored;
        h.columns = 1;
        h.rows = 1;
        ASSERT_EQ(Read(MakeIndex(h, {Frame(0, 0)}, {})), KV_OK);
        EXPECT_EQ(info.header.RedBlueFlag(), c.read) << "version " << c.version << " byte " << c.stored;
        // Storing the read value plus one (Change RB) flips the next reading.
        h.redBlue = static_cast<unsigned>(c.read + 1);
        ASSERT_EQ(Read(MakeIndex(h, {Frame(0, 0)}, {})), KV_OK);
        EXPECT_EQ(info.header.RedBlueFlag(), 1 - c.read) << "version " << c.version << " byte " << c.stored;
    }
}

// A header-only read keeps the first kOldHeaderSize bytes as stored. The red-blue byte 2 is not
// reduced to a flag, and nothing past the old header is filled. No records are allocated.
TEST_F(TmapRead, HeaderOnlyFillsFirst60Bytes)
{
    Header h;
    h.redBlue = 2;
    h.extraLength = 0;
    h.tileCount = 1;
    ASSERT_EQ(Read(MakeIndex(h, {Frame(0, 0)}, {}), true), KV_OK);
    EXPECT_EQ(info.header.bytes[tmap::kOffVersion], '5');
    EXPECT_EQ(info.header.RedBlueFlag(), 2);  // as stored
    for (int off = tmap::kOldHeaderSize; off < tmap::kHeaderSize; ++off)
        ASSERT_EQ(info.header.bytes[off], 0) << off;
    EXPECT_EQ(info.tileRecords, nullptr);

    h.version = 3;
    h.redBlue = 0;
    // The version digit stays '3', and a header with no records is still accepted when only the
    // header is read.
    ASSERT_EQ(Read(MakeIndex(h, {}, {}), true), KV_OK);
    EXPECT_EQ(info.header.bytes[tmap::kOffVersion], '3');  // not normalised
    EXPECT_EQ(info.header.RedBlueFlag(), 0);
}

// A zero tile count leaves tileRecords null, while the level record is still read.
TEST_F(TmapRead, EmptyFrameCountReadsAsSlideWithoutFrames)
{
    Header h;
    h.tileCount = 0;
    ASSERT_EQ(Read(MakeIndex(h, {}, {{0, 3, 0, 0, 1, 2}})), KV_OK);
    EXPECT_EQ(info.header.TileRecordCount(), 0);
    EXPECT_EQ(info.tileRecords, nullptr);
    EXPECT_EQ(info.header.LevelRecordCount(), 1);
}

TEST_F(TmapRead, OneHeaderTestDecidesForTheReaderAndTheDownloadBound)
{
    // The magic, the version digit and the bits per pixel, as the index read,
    // the bound of an index download and (reading 0 bits as 24) the group
    // thumbnails judge them.
    const std::vector<uint8_t> good = MakeIndex(Header{}, {Frame(0, 0)}, {{0, 3, 0, 0, 5, 6}});
    // The two expectations differ only for 0 bits per pixel in an otherwise good header.
    struct Case {
        const char* name;
        void (*change)(std::vector<uint8_t>&);
        bool readable, readableWithZeroBitsAs24;
    } cases[] = {
        {"as written", [](auto&) {}, true, true},
        {"magic", [](auto& b) { b[0] = 'X'; }, false, false},
        {"magic in lower case", [](auto& b) { b[0] = 't'; b[1] = 'm'; b[2] = 'a'; b[3] = 'p'; }, false, false},
        {"magic zero character", [](auto& b) { b[4] = '1'; }, false, false},
        {"version 1", [](auto& b) { b[tmap::kOffVersion] = '1'; }, false, false},
        {"version 2", [](auto& b) { b[tmap::kOffVersion] = '2'; }, true, true},
        {"version 3", [](auto& b) { b[tmap::kOffVersion] = '3'; }, true, true},
        {"version 4", [](auto& b) { b[tmap::kOffVersion] = '4'; }, true, true},
        {"version 6", [](auto& b) { b[tmap::kOffVersion] = '6'; }, false, false},
        {"version byte 5", [](auto& b) { b[tmap::kOffVersion] = 5; }, false, false},
        {"bits per pixel 8", [](auto& b) { b[tmap::kOffBitsPerPixel] = 8; }, true, true},
        {"bits per pixel 0", [](auto& b) { b[tmap::kOffBitsPerPixel] = 0; }, false, true},
        {"bits per pixel 16", [](auto& b) { b[tmap::kOffBitsPerPixel] = 16; }, false, false},
        {"bits per pixel 32", [](auto& b) { b[tmap::kOffBitsPerPixel] = 32; }, false, false},
        {"version 6, bits per pixel 0", [](auto& b) { b[tmap::kOffVersion] = '6'; b[tmap::kOffBitsPerPixel] = 0; },
         false, false},
        {"magic, bits per pixel 0", [](auto& b) { b[0] = 'X'; b[tmap::kOffBitsPerPixel] = 0; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        c.change(b);
        TMAPHeader h;
        // IsReadableHeader is given only the first kOldHeaderSize bytes; the magic, version digit
        // and bits per pixel all lie within them.
        std::copy(b.begin(), b.begin() + tmap::kOldHeaderSize, h.bytes);
        EXPECT_EQ(tmap::IsReadableHeader(h), c.readable);
        EXPECT_EQ(tmap::IsReadableHeader(h, tmap::ZeroBits::Read24), c.readableWithZeroBitsAs24);
        // A header-only read must agree with the default judgement, and any head it refuses must
        // allow a download of 0 bytes.
        EXPECT_EQ(Read(b, true), c.readable ? KV_OK : KV_FILE_ERROR);
        if (!c.readable) {
            EXPECT_EQ(tmap::MaxIndexFileSize(b.data(), b.size()), 0u);
        }
    }
}

// Each case is one change to a good version-5 file, or a hand-built older file, with a phrase its
// refusal reason must contain. Counts are little-endian 32-bit: bytes 20 to 23 hold the tile count
// and 44 to 47 the level count. So 0x80 in byte 23, or 0xFF in byte 47, makes a count negative.
TEST_F(TmapRead, RefusedFiles)
{
    const std::vector<uint8_t> good = MakeIndex(Header{}, {Frame(0, 0)}, {{0, 3, 0, 0, 5, 6}});
    ASSERT_EQ(Read(good), KV_OK);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string why;  // what the reason of the refusal says
    };
    std::vector<Case> cases;
    const auto mutate = [&](const char* name, auto change, const char* why) {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({name, b, why});
    };
    mutate("59 bytes", [](auto& b) { b.resize(59); }, "shorter than an index header (59 bytes)");
    mutate("empty file", [](auto& b) { b.clear(); }, "shorter than an index header (0 bytes)");
    mutate("header extension cut", [](auto& b) { b.resize(100); }, "shorter than a version-5 header (100 bytes)");
    // One byte short of the 520 the counts require is refused, and the reason names both figures.
    mutate("records cut", [](auto& b) { b.resize(b.size() - 1); }, "counts 1 tile and 1 level records (520 bytes) but holds 519 bytes");
    mutate("magic", [](auto& b) { b[0] = 'X'; }, "the magic \"TMAP0\" is missing");
    mutate("magic zero character", [](auto& b) { b[4] = '1'; }, "the magic \"TMAP0\" is missing");
    mutate("version 6", [](auto& b) { b[5] = '6'; }, "version 6 is none of 2 to 5");
    mutate("version 1", [](auto& b) { b[5] = '1'; }, "version 1 is none of 2 to 5");
    mutate("bits per pixel 16", [](auto& b) { b[tmap::kOffBitsPerPixel] = 16; }, "16 bits per pixel, neither 8 nor 24");
    mutate("bits per pixel 0", [](auto& b) { b[tmap::kOffBitsPerPixel] = 0; }, "0 bits per pixel, neither 8 nor 24");
    mutate("checksum", [](auto& b) { b[tmap::kOffChecksum] += 1; }, "of the header does not match the records");
    mutate("huge tile count", [](auto& b) { b[20] = 0xFF; b[21] = 0xFF; b[22] = 0xFF; b[23] = 0x7F; }, "counts 2147483647 tile and 1 level records");
    mutate("negative tile count", [](auto& b) { b[23] = 0x80; }, "negative record count");
    mutate("huge level count", [](auto& b) { b[44] = 0xFF; b[45] = 0xFF; b[46] = 0xFF; b[47] = 0x7F; }, "counts 1 tile and 2147483647 level records");
    mutate("negative level count", [](auto& b) { b[47] = 0xFF; }, "negative record count");
    mutate("one record too many", [](auto& b) { b[20] = 2; }, "counts 2 tile and 1 level records");

    Header v2;
    v2.version = 2;
    v2.columns = 1;
    v2.rows = 1;
    // Zoom steps 0 and 1 are refused for version 2, and the reason names the step.
    for (unsigned zoom : {0u, 1u}) {
        v2.zoom = zoom;
        cases.push_back({zoom ? "version 2 zoom step 1" : "version 2 zoom step 0", MakeIndex(v2, {Frame(0, 0)}, {}),
                         "version-2 index with a zoom step of " + std::to_string(zoom)});
    }
    Header v3;
    v3.version = 3;
    v3.columns = -2;
    v3.rows = -3;
    cases.push_back({"version 3 negative grid", MakeIndex(v3, {}, {}), "negative grid of -2 x -3"});
    v3.columns = 300;
    v3.rows = 300;  // 90000 records claimed by a file of a few bytes
    cases.push_back({"version 3 grid larger than the file", MakeIndex(v3, {Frame(0, 0)}, {}),
                     "counts 90000 tile and 0 level records"});

    // Each file is read twice. ReadTMAPInfo gives only the code; ReadIndex also gives the reason,
    // which must start with the path, a colon and a space.
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.bytes), KV_FILE_ERROR) << c.name;
        // Whatever the result, the arrays agree with what was allocated.
        FreeTMAPInfo(info);
        // The reason names the file and what about it was refused.
        const SlideStatus status = ql.ReadIndex(path, &info, false);
        EXPECT_EQ(status.code, KV_FILE_ERROR) << c.name;
        EXPECT_NE(status.reason.find(c.why), std::string::npos) << c.name << ": " << status.reason;
        EXPECT_EQ(status.reason.rfind(path + ": ", 0), 0u) << status.reason;
        FreeTMAPInfo(info);
    }
    // Header-only reads make the first checks too.
    EXPECT_EQ(Read(cases[0].bytes, true), KV_FILE_ERROR);
    // cases[0] is the 59-byte file and cases[8] the one with 16 bits per pixel.
    EXPECT_EQ(Read(cases[8].bytes, true), KV_FILE_ERROR);
}

// A missing file and a folder are file errors. A null info is KV_INVALID instead.
TEST_F(TmapRead, MissingFileAndNullInfo)
{
    EXPECT_EQ(ql.ReadTMAPInfo(dir.Path("none.TMAP"), &info, 0), KV_FILE_ERROR);
    EXPECT_EQ(ql.ReadTMAPInfo(dir.Root(), &info, 0), KV_FILE_ERROR);  // a folder
    EXPECT_EQ(ql.ReadTMAPInfo(path, nullptr, 0), KV_INVALID);
}

// MaxIndexFileSize gives the largest index size a head allows. The version-2 file whose records
// start at 60 is 60 bytes under that bound, while the one starting at 120 matches it, so the bound
// assumes the gap.
TEST_F(TmapRead, HeaderGivesTheLargestTheFileCanBe)
{
    // Files of every version as the reader takes them: each is no larger
    // than its header allows, and all but a version-2 file without the gap
    // before its records are exactly that large.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t slack;  // bytes the file may lack against the bound
    };
    const std::vector<LevelRec> levels = {{0, 3, 0, 0, 5, 6}, {0, 4, 0, 0, 11, 6}};
    std::vector<Case> cases;
    Header h5;
    h5.columns = 2;
    h5.rows = 1;
    cases.push_back({"version 5", MakeIndex(h5, {Frame(0, 0), Frame(1, 0)}, levels), 0});
    h5.extraLength = 7;
    std::vector<uint8_t> extra = MakeIndex(h5, {Frame(0, 0)}, levels);
    extra.insert(extra.end(), 7, 0x33);
    cases.push_back({"version 5 with an extra block", extra, 0});
    Header h4;
    h4.version = 4;
    h4.columns = 1;
    h4.rows = 1;
    cases.push_back({"version 4", MakeIndex(h4, {Frame(0, 0)}, levels), 0});
    Header h3;
    h3.version = 3;
    h3.columns = 2;
    h3.rows = 1;
    cases.push_back({"version 3", MakeIndex(h3, {Frame(0, 0), Frame(1, 0)}, levels), 0});
    Header h2;
    h2.version = 2;
    h2.columns = 1;
    h2.rows = 1;
    TileRec t2;
    t2.column = 0;
    cases.push_back({"version 2 from offset 60", MakeIndex(h2, {t2}, {{0, 16, 0, 0, 9}}), 60});
    Bytes gap;
    gap.u8(0).u8(0).i16(3).i16(4).zeros(54);
    cases.push_back({"version 2 from offset 120", MakeIndex(h2, {t2}, {{0, 16, 0, 0, 9}}, true, gap.data()), 0});
    for (const Case& c : cases) {
        ASSERT_EQ(Read(c.bytes), KV_OK) << c.name;
        const uint64_t most = tmap::MaxIndexFileSize(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(most, c.bytes.size() + c.slack) << c.name;
        // The head alone tells as much as the whole file.
        EXPECT_EQ(tmap::MaxIndexFileSize(c.bytes.data(), tmap::kIndexHeadBytes), most) << c.name;
        EXPECT_LE(most, tmap::kMaxIndexFileBytes) << c.name;
    }

    // Too short to tell: the 60-byte header, and a version-5 header without
    // its extra length.
    const std::vector<uint8_t>& v5 = cases[0].bytes;
    // 59 bytes cannot hold the old header, and 63 bytes of a version-5 file still lack the extra
    // length, so the size is unknown: UINT64_MAX. A version-4 head is complete at 60 bytes.
    EXPECT_EQ(tmap::MaxIndexFileSize(v5.data(), 59), UINT64_MAX);
    EXPECT_EQ(tmap::MaxIndexFileSize(v5.data(), 63), UINT64_MAX);
    EXPECT_EQ(tmap::MaxIndexFileSize(cases[2].bytes.data(), 60), cases[2].bytes.size());

    // Heads the reader refuses allow nothing.
    const auto refused = [&](const char* name, std::vector<uint8_t> b, auto change) {
        change(b);
        EXPECT_EQ(Read(b), KV_FILE_ERROR) << name;
        FreeTMAPInfo(info);
        EXPECT_EQ(tmap::MaxIndexFileSize(b.data(), b.size()), 0u) << name;
    };
    // Each changed head is refused by a full read, and then must allow 0 bytes.
    refused("magic", v5, [](auto& b) { b[0] = '<'; });
    refused("version 6", v5, [](auto& b) { b[5] = '6'; });
    refused("bits per pixel 16", v5, [](auto& b) { b[tmap::kOffBitsPerPixel] = 16; });
    refused("negative tile count", v5, [](auto& b) { b[23] = 0x80; });
    refused("negative level count", v5, [](auto& b) { b[47] = 0xFF; });
    // Byte kOffRows + 1 is the high byte of the 16-bit rows, so 0x80 makes the row count negative.
    refused("version 3 negative grid", cases[3].bytes, [](auto& b) { b[tmap::kOffRows + 1] = 0x80; });

    // The counts are bounded by what the header's geometry allows: one tile
    // record per frame of the grid and focal layer, one level record per
    // block position of the levels, and never beyond the most an index can
    // hold. A header that counts more allows nothing.
    struct Bound {
        const char* name;
        void (*change)(std::vector<uint8_t>&);
        bool allowed;
    };
    // On the 2 x 1 grid, focal-layer byte 1 means 3 layers, so 6 records are allowed and 7 are
    // not. Byte 255 with 32767 x 32767 frames lies far above the cap, so exactly kMaxTileRecords
    // is allowed. The default geometry has 81 + 25 + 9 = 115 block positions. A version-3 head
    // counts rows times columns, so 32767 x 32767 passes the cap whatever the count field holds.
    const Bound bounds[] = {
        {"every count at its largest",
         [](auto& b) {
             for (int off : {tmap::kOffTileRecords, tmap::kOffLevelRecords, tmap::kOffExtraLength})
                 tmap::StoreU32(b.data() + off, 0x7FFFFFFFu);
         },
         false},
        {"INT32_MAX tile records", [](auto& b) { tmap::StoreU32(b.data() + tmap::kOffTileRecords, 0x7FFFFFFFu); },
         false},
        {"a tile record more than the grid has", [](auto& b) { tmap::StoreU32(b.data() + tmap::kOffTileRecords, 3); },
         false},
        {"a record per frame of a 2 x 1 grid of 3 focal layers",
         [](auto& b) {
             b[tmap::kOffFocalLayers] = 1;
             tmap::StoreU32(b.data() + tmap::kOffTileRecords, 6);
         },
         true},
        {"a record more than 3 focal layers have",
         [](auto& b) {
             b[tmap::kOffFocalLayers] = 1;
             tmap::StoreU32(b.data() + tmap::kOffTileRecords, 7);
         },
         false},
        {"a grid of 32767 x 32767 frames of 255 focal layers each side",
         [](auto& b) {
             b[tmap::kOffFocalLayers] = 255;
             tmap::StoreU16(b.data() + tmap::kOffColumns, 32767);
             tmap::StoreU16(b.data() + tmap::kOffRows, 32767);
             tmap::StoreU32(b.data() + tmap::kOffTileRecords, tmap::kMaxTileRecords);
         },
         true},
        {"beyond the most tile records an index holds",
         [](auto& b) {
             b[tmap::kOffFocalLayers] = 255;
             tmap::StoreU16(b.data() + tmap::kOffColumns, 32767);
             tmap::StoreU16(b.data() + tmap::kOffRows, 32767);
             tmap::StoreU32(b.data() + tmap::kOffTileRecords, tmap::kMaxTileRecords + 1);
         },
         false},
        {"INT32_MAX level records", [](auto& b) { tmap::StoreU32(b.data() + tmap::kOffLevelRecords, 0x7FFFFFFFu); },
         false},
        // 2560 x 1920 in blocks of 320 x 240, 3 levels: 9 x 9, 5 x 5 and 3 x 3.
        {"a level record per block position",
         [](auto& b) { tmap::StoreU32(b.data() + tmap::kOffLevelRecords, 81 + 25 + 9); }, true},
        {"a level record more than block positions",
         [](auto& b) { tmap::StoreU32(b.data() + tmap::kOffLevelRecords, 81 + 25 + 9 + 1); }, false},
        {"an extra block of 1 MiB", [](auto& b) { tmap::StoreU32(b.data() + tmap::kOffExtraLength, 1 << 20); }, true},
        {"an extra block beyond 1 MiB",
         [](auto& b) { tmap::StoreU32(b.data() + tmap::kOffExtraLength, (1 << 20) + 1); }, false},
        {"a version-3 grid of more frames than an index holds",
         [](auto& b) {
             b[tmap::kOffVersion] = '3';
             tmap::StoreU16(b.data() + tmap::kOffColumns, 32767);
             tmap::StoreU16(b.data() + tmap::kOffRows, 32767);
         },
         false},
    };
    // Each bound starts from the good version-5 head, and an allowed head must also stay within
    // kMaxIndexFileBytes.
    for (const Bound& c : bounds) {
        std::vector<uint8_t> b = v5;
        c.change(b);
        const uint64_t most = tmap::MaxIndexFileSize(b.data(), tmap::kIndexHeadBytes);
        if (c.allowed) {
            EXPECT_GT(most, 0u) << c.name;
            EXPECT_LE(most, tmap::kMaxIndexFileBytes) << c.name;
        } else {
            EXPECT_EQ(most, 0u) << c.name;
        }
    }
    // A slide of 100000 x 100000 pixels in frames of 1360 x 1024 has an
    // index of a few megabytes (2.6 MB as the builder writes it), whatever
    // its header counts: a record for every frame and every block position
    // of every level is still less than 8 MB.
    std::vector<uint8_t> large = v5;
    tmap::StoreU32(large.data() + tmap::kOffImageWidth, 100000);
    tmap::StoreU32(large.data() + tmap::kOffImageHeight, 100000);
    tmap::StoreU16(large.data() + tmap::kOffFrameWidth, 1360);
    tmap::StoreU16(large.data() + tmap::kOffFrameHeight, 1024);
    tmap::StoreU16(large.data() + tmap::kOffBlockWidth, 340);
    tmap::StoreU16(large.data() + tmap::kOffBlockHeight, 256);
    tmap::StoreU16(large.data() + tmap::kOffColumns, 74);
    tmap::StoreU16(large.data() + tmap::kOffRows, 98);
    large[tmap::kOffLevels] = 7;
    TMAPHeader head;
    std::copy(large.begin(), large.begin() + tmap::kOldHeaderSize, head.bytes);
    // The head is copied before the counts are stored, and MaxTileRecords gives 74 x 98 = 7252,
    // one per frame. Both counts are set to their maxima, so the size bound is the largest this
    // geometry allows.
    tmap::StoreU32(large.data() + tmap::kOffTileRecords, static_cast<uint32_t>(tmap::MaxTileRecords(head)));
    tmap::StoreU32(large.data() + tmap::kOffLevelRecords, static_cast<uint32_t>(tmap::MaxLevelRecords(head)));
    EXPECT_EQ(tmap::MaxTileRecords(head), 74 * 98);
    EXPECT_LT(tmap::MaxIndexFileSize(large.data(), tmap::kIndexHeadBytes), uint64_t{8} << 20);
}
