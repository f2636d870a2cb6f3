// Writing index files: byte-exact layout, round trips, safe replacement.

#include "TmapTestFiles.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testfiles;

namespace {

// A description with n tile records and m level records of varied values.
struct Described {
    std::vector<TMAPTileRecord> tiles;
    std::vector<TMAPLevelRecord> levels;
    TMAPInfo info;

    Described(int n, int m)
    {
        for (int i = 0; i < n; ++i) {
            TMAPTileRecord t;
            t.dataFile = static_cast<uint8_t>(i % 3);
            t.layer = static_cast<int8_t>(i % 3 - 1);
            t.dxAbove = -2;
            t.dyLeft = 3;
            t.column = static_cast<int16_t>(i);
            t.row = -1;
            t.x = -i * 1000;
            t.y = i * 77777;
            for (int e = 0; e < 21; ++e)
                t.blocks[e] = {static_cast<uint8_t>(e / 16), static_cast<uint8_t>(e % 4), static_cast<uint8_t>(e / 4 % 4),
                               0, 0xF0000000u + static_cast<uint32_t>(i * 100 + e), static_cast<uint32_t>(e + 1)};
            tiles.push_back(t);
        }
        for (int i = 0; i < m; ++i)
            levels.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(3 + i), {0, 0}, i * 5, -i, 0xFFFFFFFFu - i, 42u});
        TMAPHeader& h = info.header;
        h.SetMagic(5);
        h.SetDataFileCount(3);
        h.SetLevelCount(5);
        h.SetBitsPerPixel(24);
        h.SetZoomStep(2);
        h.SetPixelSize(0.00025f);
        h.SetTileRecordCount(n);
        h.SetLevelRecordCount(m);
        h.SetImageSize(100000, 80000);
        h.SetFrameSize(1360, 1024);
        h.SetBlockSize(340, 256);
        info.tileRecords = tiles.empty() ? nullptr : tiles.data();
        info.levelRecords = levels.empty() ? nullptr : levels.data();
    }
};

}  // namespace

TEST(TmapWrite, FileSizeAndLayout)
{
    TempDir dir;
    CQL_Interface ql;
    const std::pair<int, int> sizes[] = {{0, 0}, {1, 0}, {0, 1}, {3, 2}, {1500, 1100}};
    for (auto [n, m] : sizes) {
        Described d(n, m);
        const std::string path = dir.Path("W.TMAP");
        ASSERT_EQ(ql.WriteTMAPInfo(path, &d.info), KV_OK);
        const std::vector<uint8_t> bytes = ReadAll(path);
        ASSERT_EQ(bytes.size(), 192u + 308u * n + 20u * m) << n << " " << m;
        // The checksum byte is stored in the caller's header and the file.
        std::vector<uint8_t> records(bytes.begin() + 192, bytes.end());
        EXPECT_EQ(bytes[11], Sum(records));
        EXPECT_EQ(d.info.header.Checksum(), Sum(records));
        if (n > 0) {
            // The first record as the tables lay it out.
            Bytes expect;
            const TMAPTileRecord& t = d.tiles[0];
            expect.u8(t.dataFile).u8(static_cast<uint8_t>(t.layer)).i16(0).u8(0xFE).u8(0).u8(0).u8(3);
            expect.i16(t.column).i16(t.row).i32(t.x).i32(t.y);
            for (const TMAPBlockEntry& e : t.blocks)
                expect.u8(e.level).u8(e.subColumn).u8(e.subRow).u8(0).i32(e.offset).i32(e.size);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 192, bytes.begin() + 500), expect.data());
        }
        if (m > 0) {
            Bytes expect;
            const TMAPLevelRecord& l = d.levels[0];
            expect.u8(l.dataFile).u8(l.level).i16(0).i32(l.x).i32(l.y).i32(l.offset).i32(l.size);
            const size_t at = 192u + 308u * n;
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 20), expect.data());
        }
    }
}

TEST(TmapWrite, RoundTripIsByteExact)
{
    TempDir dir;
    CQL_Interface ql;
    Described d(40, 7);
    d.info.header.SetRedBlueFlag(1);
    d.info.header.SetFocalLayers(1);
    ASSERT_EQ(ql.WriteTMAPInfo(dir.Path("A.TMAP"), &d.info), KV_OK);

    TMAPInfo back;
    TMAPInfoGuard guard(back);
    ASSERT_EQ(ql.ReadTMAPInfo(dir.Path("A.TMAP"), &back, 0), KV_OK);
    EXPECT_EQ(std::memcmp(back.header.bytes, d.info.header.bytes, tmap::kHeaderSize), 0);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(back.tileRecords[i].x, d.tiles[static_cast<size_t>(i)].x);
        EXPECT_EQ(back.tileRecords[i].blocks[20].offset, d.tiles[static_cast<size_t>(i)].blocks[20].offset);
    }
    ASSERT_EQ(ql.WriteTMAPInfo(dir.Path("B.TMAP"), &back), KV_OK);
    EXPECT_EQ(ReadAll(dir.Path("A.TMAP")), ReadAll(dir.Path("B.TMAP")));
}

TEST(TmapWrite, OlderVersionsAreWrittenAsVersion5)
{
    TempDir dir;
    CQL_Interface ql;
    Header h;
    h.version = 4;
    TileRec t;
    t.entries = {{0, 0, 0, 0, 10, 20}};
    WriteAll(dir.Path("OLD.TMAP"), MakeIndex(h, {t}, {}));
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    ASSERT_EQ(ql.ReadTMAPInfo(dir.Path("OLD.TMAP"), &info, 0), KV_OK);
    ASSERT_EQ(ql.WriteTMAPInfo(dir.Path("NEW.TMAP"), &info), KV_OK);
    const std::vector<uint8_t> bytes = ReadAll(dir.Path("NEW.TMAP"));
    ASSERT_EQ(bytes.size(), 192u + 308u);
    EXPECT_EQ(bytes[5], '5');
    EXPECT_EQ(bytes[15], 1);  // version 4 with 0 reads as 1
}

TEST(TmapWrite, ExtraBlockIsWrittenBehindTheRecords)
{
    TempDir dir;
    CQL_Interface ql;
    Described d(1, 1);
    uint8_t extra[3] = {7, 8, 9};
    d.info.header.SetExtraLength(3);
    d.info.extra = extra;
    ASSERT_EQ(ql.WriteTMAPInfo(dir.Path("E.TMAP"), &d.info), KV_OK);
    const std::vector<uint8_t> bytes = ReadAll(dir.Path("E.TMAP"));
    ASSERT_EQ(bytes.size(), 192u + 308u + 20u + 3u);
    EXPECT_EQ(bytes[bytes.size() - 1], 9);
    d.info.extra = nullptr;  // not ours to free
}

TEST(TmapWrite, FailuresLeaveTheOldFileAndNoTemporaryFile)
{
    TempDir dir;
    CQL_Interface ql;
    const std::string path = dir.Path("KEEP.TMAP");
    Described good(2, 1);
    ASSERT_EQ(ql.WriteTMAPInfo(path, &good.info), KV_OK);
    const std::vector<uint8_t> before = ReadAll(path);

    Described bad(2, 1);
    bad.info.tileRecords = nullptr;  // count 2, no records
    EXPECT_EQ(ql.WriteTMAPInfo(path, &bad.info), KV_FILE_ERROR);
    Described negative(0, 0);
    negative.info.header.SetLevelRecordCount(-1);
    EXPECT_EQ(ql.WriteTMAPInfo(path, &negative.info), KV_FILE_ERROR);
    Described noExtra(0, 0);
    noExtra.info.header.SetExtraLength(10);
    EXPECT_EQ(ql.WriteTMAPInfo(path, &noExtra.info), KV_FILE_ERROR);
    EXPECT_EQ(ql.WriteTMAPInfo(path, nullptr), KV_INVALID);
    EXPECT_EQ(ReadAll(path), before);

    EXPECT_EQ(ql.WriteTMAPInfo(dir.Path("missing/folder/X.TMAP"), &good.info), KV_FILE_ERROR);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // only KEEP.TMAP
}
