// CQL_Interface basics: its version, the index block its callers make at
// the size it reports, and the parameter record FindRowAndCol fills.

#include "TmapTestFiles.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

using testfiles::TempDir;

namespace {

void Touch(const TempDir& dir, const std::string& name) { testfiles::WriteAll(dir.Path(name), {1}); }

// A folder of frames: JPEGs in a grid of 2 rows and 3 columns at 20X,
// suffix 40, and BMPs in a grid of 4 rows and 2 columns at 10X, suffix 7.
void MakeFrames(const TempDir& dir)
{
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            Touch(dir, "f020" + std::string("00") + char('0' + r) + "00" + char('0' + c) + "040.jpg");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            Touch(dir, "g010" + std::string("00") + char('0' + r) + "00" + char('0' + c) + "007.bmp");
}

// The fields FindRowAndCol writes, cleared, so that two records can be
// compared on every other field.
para_info_tag WithoutFound(para_info_tag p)
{
    p.columns = p.rows = p.magnification = p.suffixValue = 0;
    return p;
}

bool SameFields(const para_info_tag& a, const para_info_tag& b)
{
    return a.columns == b.columns && a.rows == b.rows && a.field3 == b.field3 && a.field4 == b.field4 &&
           a.field5 == b.field5 && a.field6 == b.field6 && a.frameWidth == b.frameWidth &&
           a.frameHeight == b.frameHeight && a.magnification == b.magnification && a.suffixValue == b.suffixValue &&
           a.bitsPerPixel == b.bitsPerPixel && a.field12 == b.field12 && a.jpegQuality == b.jpegQuality &&
           a.field14 == b.field14 && a.field15 == b.field15 && a.field16 == b.field16 && a.flag1 == b.flag1 &&
           a.flag2 == b.flag2 && a.frameFileType == b.frameFileType && a.field20 == b.field20 &&
           a.field21 == b.field21;
}

}  // namespace

TEST(QlInterface, VersionIsFour)
{
    CQL_Interface ql;
    EXPECT_DOUBLE_EQ(ql.GetVersionNumber(), 4.0);
}

TEST(QlInterface, ABlockOfTheReportedSizeTakesAWholeReadOfAHeaderWrittenAlone)
{
    // The main window makes the index block at the size the interface
    // reports (and a byte more) and reads into it; nothing is written
    // beyond it. A description without records is written as the header
    // alone, and reads back byte for byte.
    TempDir dir;
    const std::string path = dir.Path("H.TMAP");
    TMAPInfo written;
    written.header.SetMagic(5);
    written.header.SetDataFileCount(1);
    written.header.SetLevelCount(1);
    written.header.SetBitsPerPixel(24);
    written.header.SetImageSize(640, 480);
    CQL_Interface ql;
    ASSERT_EQ(ql.WriteTMAPInfo(path, &written), KV_OK);
    const std::vector<uint8_t> file = testfiles::ReadAll(path);
    ASSERT_EQ(file.size(), static_cast<size_t>(tmap::kHeaderSize));

    const size_t size = static_cast<size_t>(CQL_Interface::GetTMAPFileSize()) + 1;
    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> memory(size + 64, kGuard);
    for (int headerOnly : {0, 1}) {
        SCOPED_TRACE(headerOnly);
        std::fill(memory.begin(), memory.end(), kGuard);
        TMAPInfo* info = new (memory.data()) TMAPInfo;
        ASSERT_EQ(ql.ReadTMAPInfo(path, info, headerOnly), KV_OK);
        const size_t compared = headerOnly ? static_cast<size_t>(tmap::kOldHeaderSize) : file.size();
        EXPECT_EQ(std::memcmp(info->header.bytes, file.data(), compared), 0);
        EXPECT_EQ(info->header.ImageWidth(), 640);
        EXPECT_EQ(info->tileRecords, nullptr);
        EXPECT_EQ(info->levelRecords, nullptr);
        FreeTMAPInfo(*info);
        info->~TMAPInfo();
        for (size_t i = size; i < memory.size(); ++i)
            ASSERT_EQ(memory[i], kGuard) << "written at " << i;
    }
}

// The builder engine and its settings, and what it does with its
// enhancement record, are tested with the builder (tests/export), which
// defines CQL_Interface's builder members.

TEST(ParaInfo, ADefaultRecordFindsTheJpegGridAndKeepsItsOtherFields)
{
    TempDir dir;
    MakeFrames(dir);
    const para_info_tag untouched;
    para_info_tag p;
    CQL_Interface ql;
    ASSERT_EQ(ql.FindRowAndCol(p, dir.Root() + "/"), KV_OK);
    // A default record reads the JPEG frames ...
    EXPECT_EQ(p.rows, 2);
    EXPECT_EQ(p.columns, 3);
    EXPECT_EQ(p.magnification, 20);
    EXPECT_EQ(p.suffixValue, 40);
    // ... and the search changes no field but the four it fills.
    EXPECT_TRUE(SameFields(WithoutFound(p), WithoutFound(untouched)));
}

TEST(ParaInfo, AnAssignedRecordSearchesAsTheOneItCopies)
{
    TempDir dir;
    MakeFrames(dir);
    para_info_tag q;
    q.frameFileType = 1;  // BMP
    q.columns = 7;
    q.field4 = 2.5f;
    q.flag2 = 0;
    q.field14 = 99;
    q.field21 = -3;
    para_info_tag p;
    p = q;
    EXPECT_TRUE(SameFields(p, q));
    CQL_Interface ql;
    ASSERT_EQ(ql.FindRowAndCol(p, dir.Root() + "/"), KV_OK);
    // The copy searched the BMP frames, as its original asks.
    EXPECT_EQ(p.rows, 4);
    EXPECT_EQ(p.columns, 2);
    EXPECT_EQ(p.magnification, 10);
    EXPECT_EQ(p.suffixValue, 7);
    EXPECT_TRUE(SameFields(WithoutFound(p), WithoutFound(q)));
    para_info_tag r;
    r = q;
    ASSERT_EQ(ql.FindRowAndCol(q, dir.Root() + "/"), KV_OK);
    ASSERT_EQ(ql.FindRowAndCol(r, dir.Root() + "/"), KV_OK);
    EXPECT_TRUE(SameFields(p, q));
    EXPECT_TRUE(SameFields(r, q));
}
