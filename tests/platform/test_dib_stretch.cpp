// The one nearest-neighbour stretch of a CDib into a painter, checked on
// the pixels it leaves: mirroring by negative sizes, source pixels outside
// the picture and destinations outside the device.

#include "platform/DibStretch.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

constexpr QRgb kWhite = 0xFFFFFF;

QImage WhiteBuffer(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

TEST(DibStretch, NearestNeighbourWithMirroringByNegativeSizes)
{
    // A 2 x 2 picture: top row red, green; bottom row blue, white.
    CDib pic(2, 2, 24);
    auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* px = pic.GetRow(y) + 3 * x;
        px[0] = b;
        px[1] = g;
        px[2] = r;
    };
    set(0, 0, 255, 0, 0);
    set(1, 0, 0, 255, 0);
    set(0, 1, 0, 0, 255);
    set(1, 1, 255, 255, 255);
    struct Case {
        int sx, sy, sw, sh;
        QRgb topLeft, topRight, bottomLeft;
    };
    const Case cases[] = {
        {0, 0, 2, 2, 0xFF0000, 0x00FF00, 0x0000FF},
        {0, 1, 2, -2, 0x0000FF, 0xFFFFFF, 0xFF0000},   // top to bottom
        {1, 1, -2, -2, 0xFFFFFF, 0x0000FF, 0x00FF00},  // turned by 180 degrees
        {1, 0, -2, 2, 0x00FF00, 0xFF0000, 0xFFFFFF},   // left to right
    };
    for (const Case& c : cases) {
        QImage img = WhiteBuffer(20, 20);
        {
            QPainter p(&img);
            StretchDib(p, 2, 4, 8, 6, pic, c.sx, c.sy, c.sw, c.sh);
        }
        // Each source pixel covers 4 x 3 destination pixels.
        EXPECT_EQ(Px(img, 2, 4), c.topLeft);
        EXPECT_EQ(Px(img, 5, 6), c.topLeft);
        EXPECT_EQ(Px(img, 6, 4), c.topRight);
        EXPECT_EQ(Px(img, 9, 6), c.topRight);
        EXPECT_EQ(Px(img, 2, 7), c.bottomLeft);
        EXPECT_EQ(Px(img, 1, 4), kWhite);
        EXPECT_EQ(Px(img, 10, 4), kWhite);
        EXPECT_EQ(Px(img, 2, 10), kWhite);
    }
}

TEST(DibStretch, OutsideThePictureAndTheDeviceNothingIsTouched)
{
    CDib pic(4, 4, 8);
    pic.ClearData(100);
    QImage img = WhiteBuffer(20, 20);
    {
        QPainter p(&img);
        // Source columns 2..5, of which 4 and 5 do not exist.
        StretchDib(p, 0, 0, 4, 4, pic, 2, 0, 4, 4);
        // Far outside the device: nothing drawn, nothing allocated.
        StretchDib(p, -2000000000, 5, 2000000000, 4, pic, 0, 0, 4, 4);
        StretchDib(p, 0, 10, 0, 4, pic, 0, 0, 4, 4);
    }
    EXPECT_EQ(Px(img, 0, 0), 0x646464u);  // grey 100
    EXPECT_EQ(Px(img, 1, 3), 0x646464u);
    EXPECT_EQ(Px(img, 2, 0), kWhite);
    EXPECT_EQ(Px(img, 3, 3), kWhite);
    EXPECT_EQ(Px(img, 0, 10), kWhite);
}

}  // namespace
