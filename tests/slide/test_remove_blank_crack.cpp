// Background estimate and fill of RemoveBlankCrack.

#include "slide/QL_Interface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 24-bit picture with padded rows.
struct Picture {
    int width, height, stride;
    std::vector<uint8_t> px;
    Picture(int w, int h, uint8_t b, uint8_t g, uint8_t r) : width(w), height(h), stride((w * 3 + 3) & ~3)
    {
        px.assign(static_cast<size_t>(stride) * h, 0xEE);  // padding stays 0xEE
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Set(x, y, b, g, r);
    }
    uint8_t* At(int x, int y) { return px.data() + static_cast<size_t>(y) * stride + x * 3; }
    void Set(int x, int y, uint8_t b, uint8_t g, uint8_t r)
    {
        uint8_t* p = At(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    bool Is(int x, int y, uint8_t b, uint8_t g, uint8_t r) { return At(x, y)[0] == b && At(x, y)[1] == g && At(x, y)[2] == r; }
    int Run(const uint8_t* mask, int fallback = 200)
    {
        CQL_Interface ql;
        return ql.RemoveBlankCrack(px.data(), mask, width, height, stride, 24, fallback);
    }
};

}  // namespace

TEST(RemoveBlankCrack, WhitePictureBecomes254)
{
    Picture p(10, 7, 255, 255, 255);
    EXPECT_EQ(p.Run(nullptr), 254);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_TRUE(p.Is(x, y, 254, 254, 254)) << x << "," << y;
    EXPECT_EQ(p.px[30], 0xEE);  // padding untouched
}

TEST(RemoveBlankCrack, GreyBackgroundWithTissue)
{
    Picture p(40, 40, 230, 230, 230);
    // Tissue: coloured pixels, never near-grey.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            p.Set(x, y, 180, 90, 200);
    // A few brighter near-grey pixels (dust, seams) and one brighter
    // coloured pixel.
    p.Set(0, 1, 240, 242, 245);
    p.Set(1, 3, 250, 250, 250);
    p.Set(2, 5, 255, 240, 240);  // channels differ by 15: not near-grey
    EXPECT_EQ(p.Run(nullptr), 230);
    EXPECT_TRUE(p.Is(0, 1, 230, 230, 230));
    EXPECT_TRUE(p.Is(1, 3, 230, 230, 230));
    EXPECT_TRUE(p.Is(2, 5, 255, 240, 240));
    EXPECT_TRUE(p.Is(15, 15, 180, 90, 200));
    EXPECT_TRUE(p.Is(39, 39, 230, 230, 230));
}

TEST(RemoveBlankCrack, DarkerNearGreyIsKept)
{
    Picture p(20, 20, 230, 230, 230);
    p.Set(3, 3, 100, 100, 100);
    EXPECT_EQ(p.Run(nullptr), 230);
    EXPECT_TRUE(p.Is(3, 3, 100, 100, 100));
}

TEST(RemoveBlankCrack, OnlyEverySecondRowIsCounted)
{
    // Even rows 200, odd rows 240: the estimate sees only 200, and the
    // brighter odd rows are flattened to it.
    Picture p(8, 6, 200, 200, 200);
    for (int y = 1; y < 6; y += 2)
        for (int x = 0; x < 8; ++x)
            p.Set(x, y, 240, 240, 240);
    EXPECT_EQ(p.Run(nullptr), 200);
    EXPECT_TRUE(p.Is(0, 1, 200, 200, 200));
}

TEST(RemoveBlankCrack, EqualScoresPreferTheBrighterGrey)
{
    // Row 0 holds 20 pixels of 100 and 10 of 200 (row 1 is not counted):
    // score(100) = (0 + 2 * 20) * 100 = 4000 and score(200) = (0 + 2 * 10) *
    // 200 = 4000. Of equal scores the brighter index wins.
    Picture p(30, 2, 100, 100, 100);
    for (int x = 0; x < 10; ++x)
        p.Set(x, 0, 200, 200, 200);
    EXPECT_EQ(p.Run(nullptr), 200);
}

TEST(RemoveBlankCrack, NothingFoundChangesNothing)
{
    Picture coloured(5, 5, 10, 200, 90);
    const std::vector<uint8_t> before = coloured.px;
    EXPECT_EQ(coloured.Run(nullptr), 255);
    EXPECT_EQ(coloured.px, before);

    // 8-bit pictures and short rows are never changed.
    CQL_Interface ql;
    std::vector<uint8_t> grey(64, 250);
    EXPECT_EQ(ql.RemoveBlankCrack(grey.data(), nullptr, 8, 8, 8, 8, 100), 255);
    EXPECT_EQ(grey, std::vector<uint8_t>(64, 250));
    Picture p(4, 4, 250, 250, 250);
    EXPECT_EQ(ql.RemoveBlankCrack(p.px.data(), nullptr, 4, 4, 11, 24, 100), 255);
    EXPECT_TRUE(p.Is(0, 0, 250, 250, 250));
}

TEST(RemoveBlankCrack, MaskAllZeroGivesFallback)
{
    Picture p(6, 4, 90, 120, 30);
    std::vector<uint8_t> mask(24, 0);
    EXPECT_EQ(p.Run(mask.data(), 171), 171);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_TRUE(p.Is(x, y, 171, 171, 171));
}

TEST(RemoveBlankCrack, MaskPaintsUncoveredPixelsWithTheEstimate)
{
    // Covered pixels: a background of 220 with some tissue; uncovered
    // pixels (mask 0) get the grey, covered ones are never changed.
    Picture p(20, 10, 220, 220, 220);
    std::vector<uint8_t> mask(200, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x) {
            mask[static_cast<size_t>(y * 20 + x)] = 0;
            p.Set(x, y, 0, 0, 0);
        }
    for (int x = 10; x < 14; ++x)
        p.Set(x, 4, 40, 40, 40);  // darker grey: pulls the mean down
    p.Set(19, 9, 250, 250, 250);  // brighter near-grey, covered: kept
    const int grey = p.Run(mask.data(), 100);
    EXPECT_EQ(grey, 220);
    EXPECT_TRUE(p.Is(0, 0, 220, 220, 220));
    EXPECT_TRUE(p.Is(4, 9, 220, 220, 220));
    EXPECT_TRUE(p.Is(19, 9, 250, 250, 250));
    EXPECT_TRUE(p.Is(10, 4, 40, 40, 40));
}

TEST(RemoveBlankCrack, MaskWithBrightMeanGivesFallback)
{
    // Every counted pixel at 254: the mean is 254, so the fallback grey
    // fills the uncovered pixels.
    Picture p(4, 4, 254, 254, 254);
    std::vector<uint8_t> mask(16, 1);
    mask[5] = 0;
    EXPECT_EQ(p.Run(mask.data(), 77), 77);
    EXPECT_TRUE(p.Is(1, 1, 77, 77, 77));
    EXPECT_TRUE(p.Is(0, 0, 254, 254, 254));
}
