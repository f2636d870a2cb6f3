// CDib: row layout, copies and in-place reshaping.

#include "platform/Dib.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Dib, CreatePadsRowsAndRefusesBadSizes)
{
    const struct {
        int width, bits, bytesPerLine;
    } cases[] = {{1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {4, 24, 12}, {5, 24, 16}, {1, 8, 4}, {4, 8, 4}, {5, 8, 8}};
    for (const auto& c : cases) {
        CDib dib;
        uint8_t* px = dib.Create(c.width, 3, c.bits);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(dib.GetBytePerLine(), c.bytesPerLine) << c.width << "x" << c.bits;
        EXPECT_EQ(dib.GetDataSize(), static_cast<size_t>(c.bytesPerLine) * 3);
        EXPECT_EQ(dib.GetWidth(), c.width);
        EXPECT_EQ(dib.GetHeight(), 3);
        EXPECT_EQ(dib.GetColorBits(), c.bits);
        EXPECT_EQ(px, dib.GetDIBData());
    }
    CDib dib(4, 4, 24);
    EXPECT_FALSE(dib.IsEmpty());
    // A refused Create also drops the 4x4 image already held, leaving the object empty with null
    // data.
    EXPECT_EQ(dib.Create(0, 5, 24), nullptr);
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetDIBData(), nullptr);
    EXPECT_EQ(dib.Create(5, -1, 24), nullptr);
    // Of the depths tried here, only 8 and 24 bits are accepted.
    EXPECT_EQ(dib.Create(5, 5, 16), nullptr);
    EXPECT_EQ(dib.Create(5, 5, 32), nullptr);
    // 0x7FFFFFFF pixels of 3 bytes each give a row beyond the range of an int, so it is refused.
    EXPECT_EQ(dib.Create(0x7FFFFFFF, 5, 24), nullptr);  // a row longer than an int
}

namespace {

// A top-down buffer whose pixel (x, y) is (x, y, 100 + x + 10 y).
std::vector<uint8_t> Raw(int w, int h)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw.insert(raw.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(100 + x + 10 * y)});
    return raw;
}

// GetRow takes a top-down row index, so this compares pixel (x, y) with the Raw pixel (sx, sy).
bool PixelIs(const CDib& dib, int x, int y, int sx, int sy)
{
    const uint8_t* p = dib.GetRow(y) + x * 3;
    return p[0] == sx && p[1] == sy && p[2] == 100 + sx + 10 * sy;
}

}  // namespace

TEST(Dib, RawPixelsAreStoredBottomUp)
{
    CDib dib;
    ASSERT_TRUE(dib.MakeBMPFromRaw(Raw(3, 2).data(), 3, 2, 24, 0));
    // The bottom row (y = 1) comes first in memory.
    const uint8_t* data = dib.GetDIBData();
    // 3 pixels of 3 bytes are 9 bytes, padded to 12, so the second memory row starts at byte 12.
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 1);
    EXPECT_EQ(data[12 + 1], 0);  // second memory row: top row
    EXPECT_TRUE(PixelIs(dib, 2, 0, 2, 0));
    EXPECT_TRUE(PixelIs(dib, 1, 1, 1, 1));
    EXPECT_FALSE(dib.MakeBMPFromRaw(nullptr, 3, 2, 24, 0));
    EXPECT_FALSE(dib.MakeBMPFromRaw(Raw(3, 2).data(), 3, 2, 24, 1));

    CDib grey;
    const uint8_t g[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(grey.MakeBMPFromRaw(g, 3, 2, 8, 0));
    // Each 3-byte grey row is padded to 4 bytes. GetRow(0) is the top row {1, 2, 3}, while memory
    // starts with the bottom row {4, 5, 6}.
    EXPECT_EQ(grey.GetRow(0)[2], 3);
    EXPECT_EQ(grey.GetRow(1)[0], 4);
    EXPECT_EQ(grey.GetDIBData()[0], 4);
}

TEST(Dib, DecodedPictureRowsWithTheirStride)
{
    // Bottom-up rows 7 bytes apart holding 2 pixels each.
    std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0xAA, 7, 8, 9, 10, 11, 12, 0xBB};
    CDib dib;
    // A line of 2 pixels is 6 bytes, so with a stride of 7 the bytes 0xAA and 0xBB are skipped.
    // The first source row becomes the bottom row.
    ASSERT_TRUE(dib.MakeBMPFromXImg(rows.data(), 2, 2, 24, 7));
    EXPECT_EQ(dib.GetRow(1)[0], 1);  // bottom row
    EXPECT_EQ(dib.GetRow(0)[5], 12);
    // A stride of 5 is less than the 6 bytes of a line.
    EXPECT_FALSE(dib.MakeBMPFromXImg(rows.data(), 2, 2, 24, 5));  // rows shorter than a line
    EXPECT_FALSE(dib.MakeBMPFromXImg(rows.data(), 2, 2, 32, 8));
}

TEST(Dib, ClearCopyFlipAndTurn)
{
    CDib dib;
    ASSERT_TRUE(dib.MakeBMPFromRaw(Raw(3, 3).data(), 3, 3, 24, 0));
    CDib copy;
    ASSERT_TRUE(copy.Copy(dib));
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_TRUE(std::equal(copy.GetDIBData(), copy.GetDIBData() + copy.GetDataSize(), dib.GetDIBData()));

    // Row y now holds source row 2 - y.
    copy.FlipData();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_TRUE(PixelIs(copy, x, y, x, 2 - y));
    // Flipping the same buffer a second time brings back the bytes of the original.
    copy.FlipData(copy.GetDIBData(), copy.GetWidth(), copy.GetHeight());
    EXPECT_TRUE(std::equal(copy.GetDIBData(), copy.GetDIBData() + copy.GetDataSize(), dib.GetDIBData()));

    // Both rows and columns are reversed, so the picture is turned by 180 degrees.
    copy.UpsideDown();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_TRUE(PixelIs(copy, x, y, 2 - x, 2 - y));

    CDib even;
    // An even width has no middle column, so every pixel must move: (0, 0) takes the pixel from
    // (3, 1).
    ASSERT_TRUE(even.MakeBMPFromRaw(Raw(4, 2).data(), 4, 2, 24, 0));
    even.UpsideDown();
    EXPECT_TRUE(PixelIs(even, 0, 0, 3, 1));
    EXPECT_TRUE(PixelIs(even, 3, 1, 0, 0));

    CDib grey;
    const uint8_t g[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(grey.MakeBMPFromRaw(g, 3, 2, 8, 0));
    grey.UpsideDown();
    EXPECT_EQ(grey.GetRow(0)[0], 6);
    EXPECT_EQ(grey.GetRow(1)[2], 1);

    copy.ClearData(9);
    for (size_t i = 0; i < copy.GetDataSize(); ++i)
        ASSERT_EQ(copy.GetDIBData()[i], 9);
    CDib empty;
    // A Copy from an empty image fails and leaves the target empty.
    EXPECT_FALSE(copy.Copy(empty));
    EXPECT_TRUE(copy.IsEmpty());
}
