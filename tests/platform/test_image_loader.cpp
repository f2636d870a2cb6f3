// The JPEG block codec: round trips, the file and memory forms, refusals
// that never write past the caller's buffer, and picture files.

#include "platform/DataFile.h"
#include "platform/Dib.h"
#include "platform/ImageLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string TempPath(const std::string& name)
{
    static const testsupport::TempDir dir;
    return dir.Path(name);
}

// A smooth BGR (or grey) test picture, top-down and unpadded.
std::vector<uint8_t> Picture(int w, int h, int bits)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (bits == 8) {
                px.push_back(static_cast<uint8_t>(40 + x * 150 / w + y * 50 / h));
            } else {
                px.push_back(static_cast<uint8_t>(200 - x * 120 / w));  // blue
                px.push_back(static_cast<uint8_t>(60 + y * 100 / h));   // green
                px.push_back(static_cast<uint8_t>(30 + (x + y) * 80 / (w + h)));  // red
            }
        }
    return px;
}

double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& px, int w, int h, int bits, int quality = 90, int option = 0)
{
    std::vector<uint8_t> block;
    EXPECT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), w, h, bits, quality, option, block));
    return block;
}

// A decode target with guard bytes behind the picture.
struct Target {
    std::vector<uint8_t> bytes;
    size_t size;
    explicit Target(size_t n) : bytes(n + 64, 0xCD), size(n) {}
    uint8_t* data() { return bytes.data(); }
    bool GuardIntact() const
    {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != 0xCD)
                return false;
        return true;
    }
    bool Untouched() const
    {
        for (uint8_t b : bytes)
            if (b != 0xCD)
                return false;
        return true;
    }
    std::vector<uint8_t> Picture() const { return {bytes.begin(), bytes.begin() + static_cast<long>(size)}; }
};

}  // namespace

TEST(JpegBlock, RoundTripColourGreyAndSwap)
{
    CImageLoader loader;
    for (int option : {0, CImageLoader::kOption444, CImageLoader::kOptionFastDct}) {
        const std::vector<uint8_t> px = Picture(96, 64, 24);
        const std::vector<uint8_t> block = Encode(px, 96, 64, 24, 90, option);
        Target t(px.size());
        ASSERT_TRUE(loader.LoadJpgBlock(block.data(), t.data(), block.size(), 96, 64, 24, option, 0));
        EXPECT_TRUE(t.GuardIntact());
        EXPECT_LT(MeanError(t.Picture(), px), 2.0) << "option " << option;

        Target s(px.size());
        ASSERT_TRUE(loader.LoadJpgBlock(block.data(), s.data(), block.size(), 96, 64, 24, option, 1));
        // Red and blue come out exchanged; any set bit but bit 0 is ignored.
        const std::vector<uint8_t> a = t.Picture(), b = s.Picture();
        for (size_t i = 0; i < a.size(); i += 3) {
            ASSERT_EQ(a[i], b[i + 2]);
            ASSERT_EQ(a[i + 1], b[i + 1]);
        }
        Target even(px.size());
        ASSERT_TRUE(loader.LoadJpgBlock(block.data(), even.data(), block.size(), 96, 64, 24, option, 2));
        EXPECT_EQ(even.Picture(), a);
    }
    const std::vector<uint8_t> grey = Picture(40, 30, 8);
    const std::vector<uint8_t> block = Encode(grey, 40, 30, 8);
    Target g(grey.size());
    ASSERT_TRUE(loader.LoadJpgBlock(block.data(), g.data(), block.size(), 40, 30, 8, 0, 1));
    EXPECT_TRUE(g.GuardIntact());
    EXPECT_LT(MeanError(g.Picture(), grey), 2.0);
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(CImageLoader::ReadJpgBlockInfo(block.data(), block.size(), &w, &h, &bits));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(bits, 8);
}

TEST(JpegBlock, MismatchedBlocksAreRefusedUntouched)
{
    CImageLoader loader;
    const std::vector<uint8_t> px = Picture(64, 48, 24);
    const std::vector<uint8_t> block = Encode(px, 64, 48, 24);
    const std::vector<uint8_t> grey = Encode(Picture(64, 48, 8), 64, 48, 8);
    const struct {
        const char* name;
        const std::vector<uint8_t>* block;
        int w, h, bits;
    } cases[] = {
        {"narrower", &block, 32, 48, 24}, {"shorter", &block, 64, 47, 24}, {"wider", &block, 65, 48, 24},
        {"8 bits asked of a colour block", &block, 64, 48, 8},
        {"24 bits asked of a grey block", &grey, 64, 48, 24},
        {"bits 16", &block, 64, 48, 16}, {"zero width", &block, 0, 48, 24},
    };
    for (const auto& c : cases) {
        Target t(static_cast<size_t>(std::max(c.w, 1)) * std::max(c.h, 1) * 3);
        EXPECT_FALSE(loader.LoadJpgBlock(c.block->data(), t.data(), c.block->size(), c.w, c.h, c.bits, 0, 0)) << c.name;
        EXPECT_TRUE(t.Untouched()) << c.name;
    }
    Target t(px.size());
    EXPECT_FALSE(loader.LoadJpgBlock(block.data(), nullptr, block.size(), 64, 48, 24, 0, 0));
    EXPECT_FALSE(loader.LoadJpgBlock(nullptr, t.data(), block.size(), 64, 48, 24, 0, 0));
}

TEST(JpegBlock, IncompleteOrDamagedStreams)
{
    CImageLoader loader;
    const std::vector<uint8_t> px = Picture(64, 48, 24);
    const std::vector<uint8_t> block = Encode(px, 64, 48, 24);
    ASSERT_EQ(CImageLoader::FindJpgBlockEnd(block.data(), block.size()), block.size());

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut before the end marker", {block.begin(), block.end() - 2}},
        {"cut in half", {block.begin(), block.begin() + static_cast<long>(block.size() / 2)}},
        {"no start marker", [&] { auto b = block; b[1] = 0xD9; return b; }()},
        {"empty", {}},
        {"noise", std::vector<uint8_t>(500, 0x5A)},
        {"entropy data cut short", [&] {
             auto b = block;
             b.erase(b.end() - 60, b.end() - 2);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        Target t(px.size());
        EXPECT_FALSE(loader.LoadJpgBlock(c.bytes.data(), t.data(), c.bytes.size(), 64, 48, 24, 0, 0)) << c.name;
        EXPECT_TRUE(t.GuardIntact()) << c.name;
    }
}

TEST(JpegBlock, MemoryFormIgnoresBytesAfterTheBlock)
{
    CImageLoader loader;
    const std::vector<uint8_t> px = Picture(32, 32, 24);
    std::vector<uint8_t> bytes = Encode(px, 32, 32, 24);
    const size_t length = bytes.size();
    const std::vector<uint8_t> next = Encode(Picture(16, 16, 24), 16, 16, 24);
    bytes.insert(bytes.end(), next.begin(), next.end());
    bytes.insert(bytes.end(), 1000, 0xFF);
    EXPECT_EQ(CImageLoader::FindJpgBlockEnd(bytes.data(), bytes.size()), length);
    Target t(px.size());
    ASSERT_TRUE(loader.LoadJpgBlock(bytes.data(), t.data(), bytes.size(), 32, 32, 24, 0, 0));
    EXPECT_LT(MeanError(t.Picture(), px), 2.0);
}

TEST(JpegBlock, EndIsFoundPastStuffedBytesAndRestartMarkers)
{
    // Start, a segment, a scan header, entropy bytes with a stuffed FF 00,
    // a restart marker and fill bytes, then the end marker.
    const std::vector<uint8_t> stream = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9,  // comment holding FF D9
                                         0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3,
                                         0x56, 0xFF, 0xFF, 0xFF, 0xD9, 0xAA};
    EXPECT_EQ(CImageLoader::FindJpgBlockEnd(stream.data(), stream.size()), stream.size() - 1);
    EXPECT_EQ(CImageLoader::FindJpgBlockEnd(stream.data(), stream.size() - 2), 0u);
    // A segment length running past the data.
    const std::vector<uint8_t> overlong = {0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0x00};
    EXPECT_EQ(CImageLoader::FindJpgBlockEnd(overlong.data(), overlong.size()), 0u);
}

TEST(JpegBlock, FileFormWithAndWithoutSizes)
{
    const std::string path = TempPath("blocks.DT0");
    CDataFile out;
    ASSERT_TRUE(out.Create(path));
    CImageLoader loader;
    struct Placed {
        int w, h;
        std::vector<uint8_t> px;
        int64_t offset, size;
    };
    std::vector<Placed> placed;
    for (auto [w, h] : {std::pair{48, 32}, {80, 60}, {16, 120}}) {
        Placed p{w, h, Picture(w, h, 24), out.Tell(), 0};
        ASSERT_TRUE(loader.SaveJpgBlock(out, p.px.data(), w, h, 24, 85, 0));
        p.size = out.Tell() - p.offset;
        placed.push_back(std::move(p));
    }
    out.Close();
    EXPECT_EQ(placed[1].offset, placed[0].offset + placed[0].size);

    CDataFile in;
    ASSERT_TRUE(in.OpenRead(path));
    for (const Placed& p : placed) {
        for (uint32_t size : {static_cast<uint32_t>(p.size), 0u}) {
            Target t(p.px.size());
            ASSERT_TRUE(loader.LoadJpgBlock(in, static_cast<uint64_t>(p.offset), size, t.data(), p.w, p.h, 24, 0, 0));
            EXPECT_TRUE(t.GuardIntact());
            EXPECT_LT(MeanError(t.Picture(), p.px), 2.0);
        }
    }
    const Placed& last = placed.back();
    const struct {
        const char* name;
        uint64_t offset;
        uint32_t size;
    } bad[] = {
        {"offset past the end", static_cast<uint64_t>(in.Size()), 0},
        {"size short of the block", static_cast<uint64_t>(last.offset), static_cast<uint32_t>(last.size - 3)},
        {"huge offset", uint64_t{1} << 62, 0},
        {"middle of a block", static_cast<uint64_t>(last.offset + 10), 0},
    };
    for (const auto& c : bad) {
        Target t(last.px.size());
        EXPECT_FALSE(loader.LoadJpgBlock(in, c.offset, c.size, t.data(), last.w, last.h, 24, 0, 0)) << c.name;
        EXPECT_TRUE(t.GuardIntact()) << c.name;
    }
    // A recorded size is an upper bound (version-2 slides record width *
    // height * 3 for every block): the read stops at the file's end, or at
    // the block's own end when the next block follows.
    const struct {
        const char* name;
        const Placed& block;
        uint32_t size;
    } bounds[] = {
        {"size past the end", last, static_cast<uint32_t>(last.size + 1)},
        {"huge size", last, 0xFFFFFFF0u},
        {"raw size running into the next block", placed[0], static_cast<uint32_t>(placed[0].w * placed[0].h * 3)},
        {"raw size past the end", last, static_cast<uint32_t>(last.w * last.h * 3)},
    };
    for (const auto& c : bounds) {
        Target t(c.block.px.size());
        ASSERT_TRUE(loader.LoadJpgBlock(in, static_cast<uint64_t>(c.block.offset), c.size, t.data(), c.block.w,
                                        c.block.h, 24, 0, 0))
            << c.name;
        EXPECT_TRUE(t.GuardIntact()) << c.name;
        EXPECT_LT(MeanError(t.Picture(), c.block.px), 2.0) << c.name;
    }
    // A file that ends inside its last block, with or without a size.
    const std::string cut = TempPath("cut.DT0");
    std::vector<uint8_t> bytes(static_cast<size_t>(last.offset + last.size - 5));
    ASSERT_TRUE(in.ReadExactAt(bytes.data(), bytes.size(), 0));
    {
        CDataFile c;
        ASSERT_TRUE(c.Create(cut));
        ASSERT_TRUE(c.Write(bytes.data(), bytes.size()));
    }
    CDataFile cutIn;
    ASSERT_TRUE(cutIn.OpenRead(cut));
    for (uint32_t size : {static_cast<uint32_t>(last.size), 0u, static_cast<uint32_t>(last.w * last.h * 3)}) {
        Target t(last.px.size());
        EXPECT_FALSE(loader.LoadJpgBlock(cutIn, static_cast<uint64_t>(last.offset), size, t.data(), last.w, last.h,
                                         24, 0, 0))
            << size;
        EXPECT_TRUE(t.Untouched()) << size;
    }
    // The previous block read with the last one's size: wrong dimensions.
    Target t(last.px.size());
    EXPECT_FALSE(loader.LoadJpgBlock(in, static_cast<uint64_t>(placed[1].offset), 0, t.data(), last.w, last.h, 24, 0, 0));
    EXPECT_TRUE(t.Untouched());
    CDataFile closed;
    EXPECT_FALSE(loader.LoadJpgBlock(closed, 0, 0, t.data(), last.w, last.h, 24, 0, 0));
}

TEST(JpegBlock, QualityIsClampedAndMatters)
{
    const std::vector<uint8_t> px = Picture(64, 64, 24);
    std::vector<uint8_t> low, high, clampedLow, clampedHigh;
    ASSERT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), 64, 64, 24, 5, 0, low));
    ASSERT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), 64, 64, 24, 100, 0, high));
    ASSERT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), 64, 64, 24, -3, 0, clampedLow));
    ASSERT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), 64, 64, 24, 300, 0, clampedHigh));
    EXPECT_LT(low.size(), high.size());
    EXPECT_EQ(clampedHigh, high);
    std::vector<uint8_t> q1;
    ASSERT_TRUE(CImageLoader::EncodeJpgBlock(px.data(), 64, 64, 24, 1, 0, q1));
    EXPECT_EQ(clampedLow, q1);
    std::vector<uint8_t> none;
    EXPECT_FALSE(CImageLoader::EncodeJpgBlock(px.data(), 64, 64, 32, 75, 0, none));
    EXPECT_FALSE(CImageLoader::EncodeJpgBlock(nullptr, 64, 64, 24, 75, 0, none));
}

TEST(PictureFile, FormatsByExtension)
{
    CDib dib;
    ASSERT_TRUE(dib.MakeBMPFromRaw(Picture(37, 21, 24).data(), 37, 21, 24, 0));
    CImageLoader loader;
    for (const char* name : {"a.bmp", "b.PNG", "c.tif", "d.TIFF", "e.jpg", "f.jpeg"}) {
        const std::string path = TempPath(name);
        ASSERT_TRUE(loader.SaveImg(path, dib)) << name;
        QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull()) << name;
        ASSERT_EQ(image.width(), 37);
        ASSERT_EQ(image.height(), 21);
        // Pixel (5, 3): blue, green, red as stored, read back as RGB.
        const QRgb c = image.pixel(5, 3);
        const uint8_t* p = dib.GetRow(3) + 5 * 3;
        const int tolerance = (name[2] == 'j') ? 12 : 0;
        EXPECT_NEAR(qBlue(c), p[0], tolerance) << name;
        EXPECT_NEAR(qGreen(c), p[1], tolerance) << name;
        EXPECT_NEAR(qRed(c), p[2], tolerance) << name;
    }
    CDib grey;
    ASSERT_TRUE(grey.MakeBMPFromRaw(Picture(10, 10, 8).data(), 10, 10, 8, 0));
    ASSERT_TRUE(loader.SaveImg(TempPath("g.png"), grey));
    EXPECT_EQ(QImage(QString::fromStdString(TempPath("g.png"))).pixelColor(2, 7).red(), grey.GetRow(7)[2]);

    EXPECT_FALSE(loader.SaveImg(TempPath("x.gif2"), dib));
    EXPECT_FALSE(loader.SaveImg(TempPath("noext"), dib));
    EXPECT_FALSE(loader.SaveImg(TempPath("missing/dir/x.png"), dib));
    EXPECT_FALSE(loader.SaveImg(TempPath("empty.png"), CDib()));
    EXPECT_FALSE(std::filesystem::exists(TempPath("empty.png")));
}
