// CQL_Interface basics: version, sizes and the parameter record.

#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

TEST(QlInterface, VersionAndSizes)
{
    CQL_Interface ql;
    EXPECT_DOUBLE_EQ(ql.GetVersionNumber(), 4.0);
    EXPECT_EQ(CQL_Interface::GetTMAPFileSize(), static_cast<int>(sizeof(TMAPInfo)));
    EXPECT_EQ(sizeof(TMAPHeader), 192u);
    EXPECT_EQ(sizeof(ql_enhance_info_tag), 792u);
}

// The builder engine and its settings are tested with the builder
// (tests/export), which defines CQL_Interface's builder members.

TEST(ParaInfo, DefaultsAndAssignment)
{
    para_info_tag p;
    EXPECT_EQ(p.columns, 0);
    EXPECT_EQ(p.rows, 0);
    EXPECT_EQ(p.field3, 0);
    EXPECT_FLOAT_EQ(p.field4, 128.0f);
    EXPECT_EQ(p.field5, 50);
    EXPECT_EQ(p.field6, 50);
    EXPECT_EQ(p.frameWidth, 1360);
    EXPECT_EQ(p.frameHeight, 1024);
    EXPECT_EQ(p.magnification, 0);
    EXPECT_EQ(p.suffixValue, 40);
    EXPECT_EQ(p.bitsPerPixel, 24);
    EXPECT_EQ(p.field12, 40);
    EXPECT_EQ(p.jpegQuality, 75);
    EXPECT_EQ(p.field15, 0);
    EXPECT_EQ(p.field16, 0);
    EXPECT_EQ(p.flag1, 0);
    EXPECT_EQ(p.flag2, 1);
    EXPECT_EQ(p.frameFileType, 0);
    EXPECT_EQ(p.field20, 0);
    EXPECT_EQ(p.field21, 4);

    para_info_tag q;
    q.columns = 7;
    q.field4 = 2.5f;
    q.flag2 = 0;
    q.field14 = 99;
    q.field21 = -3;
    p = q;
    EXPECT_EQ(p.columns, 7);
    EXPECT_FLOAT_EQ(p.field4, 2.5f);
    EXPECT_EQ(p.flag2, 0);
    EXPECT_EQ(p.field14, 99);
    EXPECT_EQ(p.field21, -3);
}
