// CQL_Interface's builder members: the engine made on first use, its
// settings, copies that never share an engine, and the build entry.

#include "ExportTestUtil.h"
#include "export/QL_Engine.h"
#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

using namespace exporttest;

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

TEST(QlInterface, BuildEntryRunsTheEngine)
{
    TempDir dir;
    const std::string src = MakeSlide(dir, "S.TMAP", SmallSlide(900, 700));
    CQL_Interface ql;
    KV_RECT region{0, 100, 0, 100};
    EXPECT_EQ(ql.CreateTmapFile("", dir.Path("o.TMAP"), &region, nullptr, 20, "", 0, 0, 0, nullptr), KV_INVALID);
    EXPECT_NE(ql.GetEngine(), nullptr);  // the build entry makes the engine too
    EXPECT_EQ(ql.CreateTmapFile(src, "", nullptr, nullptr, 20, "", 0, 0, 0, nullptr), KV_INVALID);
    EXPECT_EQ(ql.CreateTmapFile(dir.Path("missing.TMAP"), dir.Path("o.TMAP"), nullptr, nullptr, 20, "", 0, 0, 0,
                                nullptr),
              KV_INVALID);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"S.DT0", "S.TMAP"}));

    // The settings given to the interface reach the build.
    ql.SetImgQuality(30);
    ql.SetBkColor(200);
    ResetProgress();
    ASSERT_EQ(ql.CreateTmapFile(src, dir.Path("o.TMAP"), &region, nullptr, 0, "ignored", 7, 8, 9, &RecordProgress),
              KV_OK);
    EXPECT_EQ(g_calls.back().percent, 100);
    const tmapcheck::Slide s = tmapcheck::Check(dir.Path("o.TMAP"));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.width, 100);
    EXPECT_EQ(ql.GetEngine()->ImgQuality(), 30);
    // A 100 x 100 output in a 256 x 192 tile: the rest of the tile keeps the
    // background grey given.
    const tmapcheck::Entry& corner = s.tiles[0].entries[15];
    const std::vector<uint8_t> px = s.Decode(0, corner.offset, corner.size, s.blockWidth, s.blockHeight);
    ASSERT_FALSE(px.empty());
    EXPECT_NEAR(px[px.size() - 2], 200, 3);
}
