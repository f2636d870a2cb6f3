// FindRowAndCol over a folder of camera-frame files.

#include "TmapTestFiles.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <filesystem>

using testfiles::TempDir;

namespace {

void Touch(const TempDir& dir, const std::string& name) { testfiles::WriteAll(dir.Path(name), {1}); }

KV_RV Find(const TempDir& dir, para_info_tag& para)
{
    CQL_Interface ql;
    return ql.FindRowAndCol(para, dir.Root() + "/");
}

}  // namespace

TEST(FindRowAndCol, StrayRowIsIgnored)
{
    TempDir dir;
    // Row 3 in four files, row 5 in one: rows = 4.
    Touch(dir, "slide040003000040.jpg");
    Touch(dir, "slide040003001040.jpg");
    Touch(dir, "slide040003002040.jpg");
    Touch(dir, "slide040003003040.JPG");
    Touch(dir, "slide040005000040.jpg");
    Touch(dir, "slide040000004040.jpg");
    Touch(dir, "slide040001004040.jpg");
    para_info_tag para;
    ASSERT_EQ(Find(dir, para), KV_OK);
    EXPECT_EQ(para.rows, 4);
    // Column 4 in two files, 0 in two: columns = 5.
    EXPECT_EQ(para.columns, 5);
    EXPECT_EQ(para.magnification, 40);
    EXPECT_EQ(para.suffixValue, 40);
}

TEST(FindRowAndCol, MagnificationSuffixAndLimits)
{
    TempDir dir;
    Touch(dir, "aXX2001001007.jpg");   // no magnification: not all digits
    Touch(dir, "a020001001007.jpg");   // sorted after: sets 20
    Touch(dir, "a040001001009.jpg");   // already found
    Touch(dir, "a040900001009.jpg");   // row 900 counts as 511
    Touch(dir, "a040000700250.jpg");   // column 700 as 511, suffix 250 as 100
    Touch(dir, "a040000000250.jpg");
    para_info_tag para;
    ASSERT_EQ(Find(dir, para), KV_OK);
    EXPECT_EQ(para.magnification, 20);
    // Suffix counts: 7 twice, 9 twice, 100 twice: the smallest wins.
    EXPECT_EQ(para.suffixValue, 7);
    // Largest row 511 seen once: step down to 1 (two files), rows = 2.
    EXPECT_EQ(para.rows, 2);
    EXPECT_EQ(para.columns, 2);
}

TEST(FindRowAndCol, NoMagnificationGivesMinusOne)
{
    TempDir dir;
    Touch(dir, "frameABC002003004.bmp");
    Touch(dir, "frameABC002003004.jpg");
    para_info_tag para;
    para.frameFileType = 1;  // BMP
    ASSERT_EQ(Find(dir, para), KV_OK);
    EXPECT_EQ(para.magnification, -1);
    EXPECT_EQ(para.rows, 1);  // row 2 seen once: step down to 0
    EXPECT_EQ(para.columns, 1);
    EXPECT_EQ(para.suffixValue, 4);
}

TEST(FindRowAndCol, FileTypesFoldersAndShortNames)
{
    TempDir dir;
    std::filesystem::create_directory(dir.Path("sub040009009040.tif"));  // a folder: skipped
    Touch(dir, "x.tif");                                                  // too short: skipped
    Touch(dir, "s040001001040.TIF");
    Touch(dir, "s040001002040.tif");
    para_info_tag para;
    para.frameFileType = 3;
    ASSERT_EQ(Find(dir, para), KV_OK);
    EXPECT_EQ(para.rows, 2);
    EXPECT_EQ(para.columns, 1);

    para.frameFileType = 2;  // PNG: none there
    EXPECT_EQ(Find(dir, para), KV_INVALID);
    para.frameFileType = 4;
    EXPECT_EQ(Find(dir, para), KV_INVALID);
    para.frameFileType = -1;
    EXPECT_EQ(Find(dir, para), KV_INVALID);

    CQL_Interface ql;
    para.frameFileType = 3;
    para.rows = 0;
    EXPECT_EQ(ql.FindRowAndCol(para, dir.Root()), KV_OK);  // without the closing '/'
    EXPECT_EQ(para.rows, 2);
    para.frameFileType = 0;
    EXPECT_EQ(ql.FindRowAndCol(para, dir.Path("missing/")), KV_INVALID);
}
