// CQL_Interface basics: version, engine settings, copies, the build entry
// and the parameter record.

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

TEST(QlInterface, EngineIsMadeOnFirstSettingAndKeepsSettings)
{
    CQL_Interface ql;
    EXPECT_EQ(ql.GetEngine(), nullptr);
    ql.SetImgQuality(0);  // ignored, but the engine now exists
    ASSERT_NE(ql.GetEngine(), nullptr);
    EXPECT_EQ(ql.GetEngine()->ImgQuality(), 75);
    ql.SetImgQuality(101);
    EXPECT_EQ(ql.GetEngine()->ImgQuality(), 75);
    ql.SetImgQuality(1);
    EXPECT_EQ(ql.GetEngine()->ImgQuality(), 1);
    ql.SetImgQuality(100);
    EXPECT_EQ(ql.GetEngine()->ImgQuality(), 100);
    ql.SetImgQuality(-5);
    EXPECT_EQ(ql.GetEngine()->ImgQuality(), 100);

    EXPECT_EQ(ql.GetEngine()->BkColor(), 255);
    ql.SetBkColor(0);
    EXPECT_EQ(ql.GetEngine()->BkColor(), 0);
    EXPECT_TRUE(ql.GetEngine()->FillMode());
    ql.SetFillMode(false);
    EXPECT_FALSE(ql.GetEngine()->FillMode());

    for (auto set : {+[](CQL_Interface& q) { q.SetBkColor(1); }, +[](CQL_Interface& q) { q.SetFillMode(true); }}) {
        CQL_Interface fresh;
        set(fresh);
        EXPECT_NE(fresh.GetEngine(), nullptr);
    }
}

TEST(QlInterface, BuildEntryWithoutBuilder)
{
    CQL_Interface ql;
    KV_RECT region{0, 100, 0, 100};
    EXPECT_EQ(ql.CreateTmapFile("", "/tmp/out.TMAP", &region, nullptr, 20, "", 0, 0, 0, nullptr), KV_INVALID);
    EXPECT_NE(ql.GetEngine(), nullptr);  // the build entry makes the engine too
    EXPECT_EQ(ql.CreateTmapFile("/tmp/in.TMAP", "", nullptr, nullptr, 20, "", 0, 0, 0, nullptr), KV_INVALID);
    EXPECT_EQ(ql.CreateTmapFile("/tmp/in.TMAP", "/tmp/out.TMAP", nullptr, nullptr, 20, "", 0, 0, 0, nullptr),
              KV_NO_MEMORY);
}

TEST(QlInterface, CopiesNeverShareAnEngine)
{
    CQL_Interface a;
    a.SetImgQuality(30);
    CQL_Interface b;
    b = a;
    EXPECT_DOUBLE_EQ(b.GetVersionNumber(), 4.0);
    EXPECT_EQ(b.GetEngine(), nullptr);
    b.SetImgQuality(60);
    ASSERT_NE(b.GetEngine(), nullptr);
    EXPECT_NE(b.GetEngine(), a.GetEngine());
    EXPECT_EQ(a.GetEngine()->ImgQuality(), 30);

    const CQL_Engine* own = b.GetEngine();
    b = a;  // keeps its own engine and its settings
    EXPECT_EQ(b.GetEngine(), own);
    EXPECT_EQ(b.GetEngine()->ImgQuality(), 60);

    CQL_Interface c(a);
    EXPECT_EQ(c.GetEngine(), nullptr);
    CQL_Interface& same = b;
    b = same;
    EXPECT_EQ(b.GetEngine(), own);
}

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
