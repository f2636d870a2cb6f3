// Image filters: worked examples, edge cases, and byte-for-byte agreement
// with a plain reference written straight from the filter definitions.

#include "platform/ImageFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Names the code path in test output.
void PrintTo(FilterCodePath path, std::ostream* os) { *os << FilterCodePathName(path); }

namespace {

using u8 = std::uint8_t;

// ------------------------------------------------------------ reference
// Deliberately naive: one statement per rule, no tricks. Arithmetic that
// the definitions leave to int is done in 64 bits here, which is the same
// for the settings dialog's ranges and the exact value beyond them.
namespace ref {

// Clamps a 64-bit sum into a byte, so results such as 200 + 100 = 300 become 255 and negative
// results become 0, with no overflow even for INT_MAX or INT_MIN offsets.
std::int64_t Clamp(std::int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A buffer describes pixels only when both sizes are positive and each row holds at least three
// bytes per pixel; for example, width 6 needs a stride of 18 or more, so stride 17 is refused.
bool Valid(int w, int h, int stride) { return w > 0 && h > 0 && stride >= 3 * w; }

// Byte index a channel selector changes, in the order blue, green, red.
bool Selected(int channel, int byte) {
    // Channel 0 selects all three bytes; channels 1, 2 and 3 select bytes 2, 1 and 0. Any other
    // value, such as 4 or -1, selects no byte, so pixels stay as they are while the contrast
    // tables are still rebuilt.
    return channel == 0 || (channel == 1 && byte == 2) || (channel == 2 && byte == 1) ||
           (channel == 3 && byte == 0);
}

// With rebuild nonzero, three 256-entry tables at offsets 0, 256 and 512 are rebuilt from the
// picture's means and then applied. With rebuild zero, the given tables are applied as they stand
// and value is ignored. An invalid shape leaves both pixels and tables alone.
void Contrast(u8* px, int w, int h, int stride, int value, int channel, u8* tables, int rebuild) {
    if (!Valid(w, h, stride)) return;
    if (rebuild) {
        // Value 0 gives 45 degrees (slope 1), -100 gives 0 degrees (slope 0) and 20 gives 54
        // degrees. The cap makes every value from 98 up (98 gives 89.1) share the tables of 89
        // degrees, while 97 gives 88.65.
        double angle = 0.45 * value + 45;
        if (angle > 89) angle = 89;
        // Multiplying by pi / 180 turns degrees into radians for std::tan.
        const double k = std::tan(angle * 0.017453292519943295);
        // Only selected bytes are summed, so an unselected byte's sum stays 0 and its table is
        // built from a mean of 0. Summing in 64 bits keeps large planes exact.
        std::uint64_t sum[3] = {0, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < 3; ++b)
                    if (Selected(channel, b)) sum[b] += px[y * stride + 3 * x + b];
        for (int b = 0; b < 3; ++b) {
            // The mean passes through float before it is used, so table entries carry float
            // rounding. This step must stay to match the filter byte for byte. Example: sum 1003
            // over 10 pixels gives 100.3.
            const float mean = static_cast<float>(static_cast<double>(sum[b]) / (static_cast<double>(w) * h));
            for (int i = 0; i < 256; ++i) {
                // Each entry is trunc((i - mean) * k + mean + 0.5), then clamped. With mean 100.3
                // and k 1.37638, input 50 gives 100.8 - 69.23 = 31.57, which becomes 31, and input
                // 0 gives -37.2, which clamps to 0.
                const double t = std::trunc((i - static_cast<double>(mean)) * k + static_cast<double>(mean) + 0.5);
                tables[256 * b + i] = static_cast<u8>(t < 0 ? 0 : (t > 255 ? 255 : t));
            }
        }
    }
    // This mapping runs whether or not the tables were rebuilt, and each byte indexes the block of
    // its own position.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 3; ++b)
                if (Selected(channel, b)) {
                    u8& v = px[y * stride + 3 * x + b];
                    v = tables[256 * b + v];
                }
}

// Each selected byte gets value added in 64 bits and is then clamped, so INT_MAX on a byte of 3
// gives 255 and INT_MIN on 255 gives 0.
void Brightness(u8* px, int w, int h, int stride, int value, int channel) {
    if (!Valid(w, h, stride)) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 3; ++b)
                if (Selected(channel, b)) {
                    u8& v = px[y * stride + 3 * x + b];
                    v = static_cast<u8>(Clamp(std::int64_t{v} + value));
                }
}

// The blur by its definition: the truncated mean of the window cut to the
// plane, summed pixel by pixel.
void Blur(const u8* in, u8* out, int rowLength, int height, int radius) {
    // The window (2r+1) x (2r+1) is cut to the plane, and count holds only the cells inside. With
    // radius 2, a corner pixel averages 9 cells, a pixel on an edge away from the corners averages
    // 15, and an inner pixel averages 25.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < rowLength; ++x) {
            std::int64_t sum = 0, count = 0;
            for (std::int64_t yy = std::int64_t{y} - radius; yy <= std::int64_t{y} + radius; ++yy)
                for (std::int64_t xx = std::int64_t{x} - radius; xx <= std::int64_t{x} + radius; ++xx)
                    if (yy >= 0 && yy < height && xx >= 0 && xx < rowLength) {
                        sum += in[yy * rowLength + xx];
                        ++count;
                    }
            // Integer division truncates; 810 over 12 cells gives 67.
            out[y * rowLength + x] = static_cast<u8>(sum / count);
        }
}

// Builds a luminance plane, blurs it with radius 2, then adds each pixel's luminance minus its
// blur, scaled by strength * 32, to every byte in proportion to that byte's weight.
void Sharpen(u8* px, int w, int h, int stride, int strength) {
    if (!Valid(w, h, stride)) return;
    // A single allocation holds two w * h planes: luminance first, then its blur.
    std::vector<u8> work(2 * static_cast<std::size_t>(w) * h);
    u8* lum = work.data();
    u8* blurred = work.data() + static_cast<std::size_t>(w) * h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const u8* p = px + y * stride + 3 * x;
            // The weights 117 + 601 + 306 sum to 1024, so adding 512 and shifting by 10 rounds to
            // nearest. A grey pixel of value v therefore keeps luminance v exactly.
            lum[y * w + x] = static_cast<u8>((117 * p[0] + 601 * p[1] + 306 * p[2] + 512) >> 10);
        }
    Blur(lum, blurred, w, h, 2);
    // Doing this in 64 bits keeps strength * 32 * 255 * 601 exact even for INT_MAX or INT_MIN
    // strengths.
    const std::int64_t m = std::int64_t{strength} * 32;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            u8* p = px + y * stride + 3 * x;
            // Worked example: grey 128 amid black at strength 200 has a blur of 128/25 = 5, so d =
            // 123 * 6400 = 787200. Blue gains 787200 * 117 >> 20 = 87, giving 215, while green
            // gains 451 and clamps at 255.
            const std::int64_t d = (std::int64_t{lum[y * w + x]} - blurred[y * w + x]) * m;
            p[0] = static_cast<u8>(Clamp(p[0] + ((d * 117) >> 20)));
            p[1] = static_cast<u8>(Clamp(p[1] + ((d * 601) >> 20)));
            p[2] = static_cast<u8>(Clamp(p[2] + ((d * 306) >> 20)));
        }
}

}  // namespace ref

// ------------------------------------------------------------ test images

// A 24-bit image inside a larger buffer: guard bytes before and after, and
// stride padding, all filled so that a stray write shows.
struct Image {
    // Guard bytes sit both before and after the pixel rows.
    static constexpr int kGuard = 64;
    int width = 0, height = 0, stride = 0;
    std::vector<u8> buffer;

    // Every byte, including padding and guards, starts as the fill byte, so a write outside the
    // pixels shows up when whole buffers are compared.
    Image(int w, int h, int pad = 0) : width(w), height(h), stride(3 * w + pad) {
        buffer.assign(static_cast<std::size_t>(stride) * h + 2 * kGuard, 0xA5);
    }
    // Pixels begin right after the leading guard.
    u8* pixels() { return buffer.data() + kGuard; }
    // Row y starts y * stride bytes in, and pixel x starts 3 * x bytes into its row, with bytes
    // stored in the order Set writes them: blue, green, red.
    u8* at(int x, int y) { return pixels() + y * stride + 3 * x; }
    void Fill(u8 b, u8 g, u8 r) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, b, g, r);
    }
    void Set(int x, int y, u8 b, u8 g, u8 r) {
        u8* p = at(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    // Random pixels, padding and guards.
    void Randomise(std::mt19937& rng) {
        std::uniform_int_distribution<int> byte(0, 255);
        // Guards and padding get random values too, and whole-buffer comparisons then demand that
        // filters leave those bytes exactly as they were.
        for (u8& v : buffer) v = static_cast<u8>(byte(rng));
    }
    // Returns a copy of one pixel's three bytes, in storage order.
    std::vector<u8> Pixel(int x, int y) { return {at(x, y)[0], at(x, y)[1], at(x, y)[2]}; }
};

// Built by ResetContrastTables. Tests compare against it wherever the tables are expected to stay
// in the state a fresh ContrastTables holds.
std::vector<u8> Identity() {
    std::vector<u8> t(kContrastTableSize);
    ResetContrastTables(t.data());
    return t;
}

// pad is the number of bytes each row holds beyond 3 * w.
struct Size {
    int w, h, pad;
};

// Includes 1x1, single rows and columns, planes narrower and lower than the
// 5-pixel blur window, and odd strides.
const std::vector<Size> kSizes = {
    {1, 1, 0},  {1, 1, 3},   {1, 2, 1},  {2, 1, 0},   {1, 9, 2},   {9, 1, 0},   {1, 300, 1}, {300, 1, 5},
    {2, 2, 1},  {3, 3, 0},   {4, 4, 3},  {5, 5, 1},   {6, 5, 0},   {7, 3, 2},   {3, 7, 13},  {16, 16, 0},
    {17, 13, 1}, {33, 9, 7}, {64, 48, 0}, {101, 37, 3}, {250, 6, 1}, {6, 250, 2}, {129, 130, 5},
};

// Every filter test runs once for each code path of the inner loops; a
// path the processor lacks is skipped.
class PathTest : public ::testing::TestWithParam<FilterCodePath> {
protected:
    // A false return from SetFilterCodePath skips the test, so the filter calls in the body run
    // only on a path that was accepted here.
    void SetUp() override {
        if (!SetFilterCodePath(GetParam())) GTEST_SKIP() << "the processor lacks this code path";
    }
};
// These four fixtures differ only in name, which groups the parameterised tests in the output; all
// four inherit the path selection.
class Contrast : public PathTest {};
class Brightness : public PathTest {};
class Sharpen : public PathTest {};
class Filters : public PathTest {};

// Supplies the suffix of each instance's name. The trailing return covers a value outside the
// three enumerators.
std::string PathName(const ::testing::TestParamInfo<FilterCodePath>& info) {
    switch (info.param) {
    case FilterCodePath::Portable: return "Portable";
    case FilterCodePath::Sse41: return "Sse41";
    case FilterCodePath::Avx2: return "Avx2";
    }
    return "Unknown";
}
// Each INSTANTIATE below runs every TEST_P of its fixture once for each of these three paths.
const auto kPaths = ::testing::Values(FilterCodePath::Portable, FilterCodePath::Sse41, FilterCodePath::Avx2);
INSTANTIATE_TEST_SUITE_P(Paths, Contrast, kPaths, PathName);
INSTANTIATE_TEST_SUITE_P(Paths, Brightness, kPaths, PathName);
INSTANTIATE_TEST_SUITE_P(Paths, Sharpen, kPaths, PathName);
INSTANTIATE_TEST_SUITE_P(Paths, Filters, kPaths, PathName);

// The stride is printed in bytes; for example, {7, 3, 2} reads "7x3 stride 23".
std::string Describe(const Size& s) {
    return std::to_string(s.w) + "x" + std::to_string(s.h) + " stride " + std::to_string(3 * s.w + s.pad);
}

// ------------------------------------------------------------ contrast

TEST_P(Contrast, TablesStartAsIdentity) {
    // A default-constructed ContrastTables must hold the identity in all three blocks, which the
    // loop checks entry by entry.
    ContrastTables tables;
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(tables.bytes[256 * b + i], i);
    std::mt19937 rng(1);
    Image img(13, 7, 2);
    img.Randomise(rng);
    const auto before = img.buffer;
    // With rebuild 0, value 55 plays no part, and identity tables leave every byte of the buffer
    // unchanged.
    AdjustContrast(img.pixels(), img.width, img.height, img.stride, 55, kChannelAll, tables.data(), 0);
    EXPECT_EQ(img.buffer, before);
}

// Mean 100.3 (seven pixels of 100, three of 101) and value 20: 54 degrees,
// slope 1.37638.
TEST_P(Contrast, WorkedExampleMeanAndSlope) {
    Image img(10, 1);
    for (int x = 0; x < 10; ++x) {
        const u8 v = x < 7 ? 100 : 101;
        img.Set(x, 0, v, v, v);
    }
    ContrastTables tables;
    // Here the sum is 1003 over 10 pixels, giving a mean of 100.3, and the angle is 0.45 * 20 + 45
    // = 54 degrees.
    AdjustContrast(img.pixels(), 10, 1, img.stride, 20, kChannelAll, tables.data(), 1);
    const int inputs[] = {0, 50, 100, 150, 200, 255};
    // Input 150 gives 49.7 * 1.37638 + 100.8 = 169.2, so 169. Input 255 gives 313.7, which clamps
    // to 255.
    const int outputs[] = {0, 31, 100, 169, 238, 255};
    for (int b = 0; b < 3; ++b)
        for (int n = 0; n < 6; ++n)
            EXPECT_EQ(tables.bytes[256 * b + inputs[n]], outputs[n]) << "table " << b << " input " << inputs[n];
    // The pixels went through the new tables: 100 stays, 101 -> 101.76 -> 101.
    EXPECT_EQ(img.Pixel(0, 0), (std::vector<u8>{100, 100, 100}));
    EXPECT_EQ(img.Pixel(9, 0), (std::vector<u8>{101, 101, 101}));
}

// Value 0 gives slope 1, so each entry maps to itself whatever the mean or channel, and both image
// and tables must come out as identity.
TEST_P(Contrast, ValueZeroChangesNothing) {
    std::mt19937 rng(2);
    for (int channel : {0, 1, 2, 3}) {
        Image img(31, 17, 1);
        img.Randomise(rng);
        const auto before = img.buffer;
        ContrastTables tables;
        AdjustContrast(img.pixels(), img.width, img.height, img.stride, 0, channel, tables.data(), 1);
        EXPECT_EQ(img.buffer, before) << "channel " << channel;
        EXPECT_EQ(std::vector<u8>(tables.bytes, tables.bytes + 768), Identity());
    }
}

// Value -100 gives slope 0: every selected byte becomes its rounded mean.
TEST_P(Contrast, MinusHundredGivesRoundedMean) {
    // Four pixels make every mean a multiple of a quarter, so the rounding of the halves can be
    // checked exactly.
    Image img(4, 1);
    const u8 blue[4] = {37, 38, 38, 38};     // 37.75 -> 38
    const u8 green[4] = {100, 101, 100, 101};  // 100.5 -> 101 (half rounds up)
    const u8 red[4] = {0, 255, 0, 0};        // 63.75 -> 64
    for (int x = 0; x < 4; ++x) img.Set(x, 0, blue[x], green[x], red[x]);
    ContrastTables tables;
    // Value -100 gives 0 degrees and slope 0, so every entry is trunc(mean + 0.5) whatever the
    // input.
    AdjustContrast(img.pixels(), 4, 1, img.stride, -100, kChannelAll, tables.data(), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.Pixel(x, 0), (std::vector<u8>{38, 101, 64}));
}

TEST_P(Contrast, SteepValuesAreHeldAtEightyNineDegrees) {
    std::mt19937 rng(3);
    Image img(23, 11, 3);
    img.Randomise(rng);
    // These tables hold the reference result at value 98, the first value that reaches the
    // 89-degree cap.
    ContrastTables at98;
    Image first = img;
    AdjustContrast(first.pixels(), img.width, img.height, img.stride, 98, kChannelAll, at98.data(), 1);
    // All of these values, including INT_MAX, exceed the cap and so must give results identical to
    // value 98, both in pixels and in tables.
    for (int value : {99, 100, 150, 1000, INT_MAX}) {
        Image other = img;
        ContrastTables tables;
        AdjustContrast(other.pixels(), img.width, img.height, img.stride, value, kChannelAll, tables.data(), 1);
        EXPECT_EQ(other.buffer, first.buffer) << value;
        EXPECT_TRUE(std::equal(tables.bytes, tables.bytes + 768, at98.bytes)) << value;
    }
    // 97 is still below the limit.
    Image below = img;
    ContrastTables tables97;
    AdjustContrast(below.pixels(), img.width, img.height, img.stride, 97, kChannelAll, tables97.data(), 1);
    // Value 97 gives 88.65 degrees, a different slope, so at least one table entry must differ.
    EXPECT_FALSE(std::equal(tables97.bytes, tables97.bytes + 768, at98.bytes));
}

TEST_P(Contrast, WithoutRebuildTheGivenTablesApply) {
    // Tables built from a dark picture, applied to a bright one: the bright
    // picture is mapped by them, not by tables of its own.
    Image dark(8, 8), bright(8, 8);
    std::mt19937 rng(4);
    // The two ranges do not overlap, so the means of the dark and bright pictures differ widely.
    std::uniform_int_distribution<int> low(0, 60), high(180, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            dark.Set(x, y, low(rng), low(rng), low(rng));
            bright.Set(x, y, high(rng), high(rng), high(rng));
        }
    ContrastTables tables;
    // The tables are rebuilt from the dark picture's means at value 40.
    AdjustContrast(dark.pixels(), 8, 8, dark.stride, 40, kChannelAll, tables.data(), 1);
    const std::vector<u8> kept(tables.bytes, tables.bytes + 768);
    Image expect = bright;
    // Rebuild 0 means value -70 is ignored: the tables must stay as kept, and each bright byte
    // must equal the kept entry for its old value.
    AdjustContrast(bright.pixels(), 8, 8, bright.stride, -70, kChannelAll, tables.data(), 0);
    EXPECT_EQ(std::vector<u8>(tables.bytes, tables.bytes + 768), kept);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int b = 0; b < 3; ++b) EXPECT_EQ(bright.at(x, y)[b], kept[256 * b + expect.at(x, y)[b]]);
}

// A single channel changes only its byte, while all three tables are
// rebuilt; the others from a mean of 0.
TEST_P(Contrast, SingleChannelChangesOnlyItsByte) {
    std::mt19937 rng(5);
    // Value 30 gives 58.5 degrees; this slope is used for the two unselected tables built from a
    // mean of 0.
    const double slope = std::tan((0.45 * 30 + 45) * 0.017453292519943295);
    for (int channel : {1, 2, 3}) {
        // The selected byte for each channel: 1 maps to 2, 2 maps to 1 and 3 maps to 0.
        const int byte = channel == 1 ? 2 : (channel == 2 ? 1 : 0);
        Image img(40, 9, 2);
        img.Randomise(rng);
        Image before = img;
        ContrastTables tables;
        AdjustContrast(img.pixels(), img.width, img.height, img.stride, 30, channel, tables.data(), 1);
        int changed = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                for (int b = 0; b < 3; ++b) {
                    const u8 was = before.at(x, y)[b];
                    if (b == byte) {
                        EXPECT_EQ(img.at(x, y)[b], tables.bytes[256 * b + was]);
                        // Counting changed bytes shows that the selected channel was really
                        // mapped, not merely left alone.
                        changed += img.at(x, y)[b] != was;
                    } else {
                        EXPECT_EQ(img.at(x, y)[b], was);
                    }
                }
        EXPECT_GT(changed, 0) << "channel " << channel;
        for (int b = 0; b < 3; ++b) {
            if (b == byte) continue;
            for (int i = 0; i < 256; ++i) {
                // With mean 0, each entry is trunc(i * slope + 0.5), capped at 255; it cannot go
                // negative because i and the slope are not negative.
                const double t = std::min(255.0, std::trunc(i * slope + 0.5));
                ASSERT_EQ(tables.bytes[256 * b + i], static_cast<int>(t)) << "table " << b << " entry " << i;
            }
        }
    }
}

TEST_P(Contrast, UnknownChannelChangesNoPixelButRebuilds) {
    std::mt19937 rng(6);
    // None of these values selects a byte.
    for (int channel : {4, -1, 17}) {
        Image img(12, 12);
        img.Randomise(rng);
        const auto before = img.buffer;
        ContrastTables tables;
        AdjustContrast(img.pixels(), 12, 12, img.stride, -50, channel, tables.data(), 1);
        EXPECT_EQ(img.buffer, before);
        // Means 0, slope tan(22.5 degrees): entry = trunc(i x 0.414 + 0.5).
        EXPECT_EQ(tables.bytes[0], 0);
        // Value -50 gives 22.5 degrees and slope 0.41421. Input 100 gives 41.92, so 41, and input
        // 255 gives 106.1, so 106.
        EXPECT_EQ(tables.bytes[256 + 100], 41);
        EXPECT_EQ(tables.bytes[512 + 255], 106);
    }
}

// No pixels means no mean: the tables are kept rather than filled from a
// division by zero, and nothing is touched.
TEST_P(Contrast, NoPixelsLeavesTablesAlone) {
    Image img(5, 5);
    std::mt19937 rng(7);
    img.Randomise(rng);
    const auto before = img.buffer;
    // Four shapes that describe no pixels: zero width, zero height, negative width, and a stride
    // of 14 below the 15 bytes five pixels need.
    for (auto [w, h, stride] : {std::tuple{0, 5, 15}, {5, 0, 15}, {-3, 5, 15}, {5, 5, 14}}) {
        ContrastTables tables;
        AdjustContrast(img.pixels(), w, h, stride, 60, kChannelAll, tables.data(), 1);
        EXPECT_EQ(std::vector<u8>(tables.bytes, tables.bytes + 768), Identity()) << w << "x" << h;
        EXPECT_EQ(img.buffer, before);
    }
    // Neither a null table pointer nor a null pixel pointer may change the image; the temporary
    // from Identity() lives until the end of the call.
    AdjustContrast(img.pixels(), 5, 5, img.stride, 60, kChannelAll, nullptr, 1);
    AdjustContrast(nullptr, 5, 5, img.stride, 60, kChannelAll, Identity().data(), 1);
    EXPECT_EQ(img.buffer, before);
}

// Values far outside the dialog's range give steep or negative slopes;
// every entry is still a clamped byte and matches the reference.
TEST_P(Contrast, ExtremeValuesStayDefined) {
    std::mt19937 rng(8);
    // These values, far beyond the -100 to 100 range, give angles far from the cap, and both
    // filter and reference must agree on them.
    for (int value : {INT_MIN, INT_MIN / 3, -1000, -101, 101, INT_MAX}) {
        Image img(19, 5, 1);
        img.Randomise(rng);
        Image expect = img;
        ContrastTables tables;
        std::vector<u8> expectTables = Identity();
        AdjustContrast(img.pixels(), img.width, img.height, img.stride, value, kChannelAll, tables.data(), 1);
        // Filter and reference both start from identity tables, so any difference in the tables
        // comes from the rebuild alone.
        ref::Contrast(expect.pixels(), img.width, img.height, img.stride, value, kChannelAll, expectTables.data(), 1);
        EXPECT_EQ(img.buffer, expect.buffer) << value;
        EXPECT_EQ(std::vector<u8>(tables.bytes, tables.bytes + 768), expectTables) << value;
    }
}

TEST_P(Contrast, MatchesReferenceOnRandomImages) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> anyValue(-100, 100), anyByte(0, 255);
    // Channel 5 selects no byte, which covers the path that rebuilds tables while leaving pixels
    // alone.
    const int channels[] = {0, 1, 2, 3, 5};
    for (const Size& s : kSizes) {
        for (int round = 0; round < 4; ++round) {
            Image img(s.w, s.h, s.pad);
            img.Randomise(rng);
            Image expect = img;
            // The first round always uses 98 so that every size meets the 89-degree cap.
            const int value = round == 0 ? 98 : anyValue(rng);
            const int channel = channels[(round + s.w) % 5];
            // Odd rounds do not rebuild, so the random tables filled just below are applied as
            // given, and the mapping through arbitrary tables is compared as well.
            const int rebuild = round % 2 == 0 ? 1 : 0;
            std::vector<u8> tables(768);
            for (u8& t : tables) t = static_cast<u8>(anyByte(rng));
            std::vector<u8> expectTables = tables;
            AdjustContrast(img.pixels(), s.w, s.h, img.stride, value, channel, tables.data(), rebuild);
            ref::Contrast(expect.pixels(), s.w, s.h, img.stride, value, channel, expectTables.data(), rebuild);
            ASSERT_EQ(img.buffer, expect.buffer) << Describe(s) << " value " << value << " channel " << channel;
            ASSERT_EQ(tables, expectTables) << Describe(s) << " value " << value << " channel " << channel;
        }
    }
}

// ------------------------------------------------------------ brightness

struct BrightnessCase {
    int value, channel;
    u8 in;
    u8 blue, green, red;  // expected bytes for a pixel (in, in, in)
};

TEST_P(Brightness, CasesTable) {
    // For example, {37, 1, 100} raises only red to 137, {INT_MAX, 2, 3} saturates only green, and
    // channels 4 and -1 change nothing.
    const BrightnessCase cases[] = {
        {100, 0, 200, 255, 255, 255},  {-100, 0, 50, 0, 0, 0},       {100, 0, 100, 200, 200, 200},
        {-100, 0, 150, 50, 50, 50},    {37, 1, 100, 100, 100, 137},  {37, 2, 100, 100, 137, 100},
        {37, 3, 100, 137, 100, 100},   {-60, 1, 40, 40, 40, 0},      {0, 0, 77, 77, 77, 77},
        {50, 4, 10, 10, 10, 10},       {50, -1, 10, 10, 10, 10},     {INT_MAX, 0, 0, 255, 255, 255},
        {INT_MIN, 0, 255, 0, 0, 0},    {INT_MAX, 2, 3, 3, 255, 3},   {255, 0, 1, 255, 255, 255},
        {-255, 3, 254, 0, 254, 254},
    };
    for (const auto& c : cases) {
        Image img(21, 3, 2);
        img.Fill(c.in, c.in, c.in);
        // A 21 x 3 image with padding is used, so every pixel and the padding are checked after
        // each case.
        AdjustBrightness(img.pixels(), img.width, img.height, img.stride, c.value, c.channel);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                ASSERT_EQ(img.Pixel(x, y), (std::vector<u8>{c.blue, c.green, c.red}))
                    << "value " << c.value << " channel " << c.channel << " at " << x << "," << y;
    }
}

TEST_P(Brightness, MatchesReferenceOnRandomImages) {
    std::mt19937 rng(10);
    std::uniform_int_distribution<int> anyValue(-100, 100);
    // The extremes are picked by width, so different sizes meet different overflow edges.
    const int extremes[] = {INT_MIN, -256, 255, 256, INT_MAX};
    for (const Size& s : kSizes) {
        for (int round = 0; round < 6; ++round) {
            Image img(s.w, s.h, s.pad);
            img.Randomise(rng);
            Image expect = img;
            // Rounds 0 to 4 use channels 0 to 4 with in-range values, and round 5 uses an extreme
            // value on channel 0.
            const int value = round == 5 ? extremes[s.w % 5] : anyValue(rng);
            const int channel = round % 5;
            AdjustBrightness(img.pixels(), s.w, s.h, img.stride, value, channel);
            ref::Brightness(expect.pixels(), s.w, s.h, img.stride, value, channel);
            ASSERT_EQ(img.buffer, expect.buffer) << Describe(s) << " value " << value << " channel " << channel;
        }
    }
}

// ------------------------------------------------------------ sharpening

struct SharpenCase {
    const char* what;
    u8 centre, field;  // grey values
    int strength;
    // Expected bytes are in storage order: blue, green, red.
    std::vector<u8> expected;  // the centre pixel afterwards; the field stays
};

TEST_P(Sharpen, CentrePixelCases) {
    // For the first case, the blur at the centre is (24 * 90 + 100) / 25 = 90, so d = 10 * 3200 =
    // 32000. That adds 3, 18 and 9 to the three bytes, giving 103, 118 and 109.
    const SharpenCase cases[] = {
        {"brighter pixel, strength 100", 100, 90, 100, {103, 118, 109}},
        {"grey amid black, strength 200", 128, 0, 200, {215, 255, 255}},
        {"white amid black stays white", 255, 0, 200, {255, 255, 255}},
        {"black amid white stays black", 0, 255, 200, {0, 0, 0}},
        {"strength 0", 200, 10, 0, {200, 200, 200}},
        // The 32-bit product of the difference and the green weight would
        // pass 2^31 here; the sum is exact, so the pixel saturates.
        {"grey amid black, strength 1000", 128, 0, 1000, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        // The centre at (4, 4) keeps the whole 5 x 5 window inside the 9 x 9 picture, so its blur
        // divides by 25.
        Image img(9, 9, 1);
        img.Fill(c.field, c.field, c.field);
        img.Set(4, 4, c.centre, c.centre, c.centre);
        Image before = img;
        SharpenRGB(img.pixels(), 9, 9, 24, img.stride, c.strength);
        EXPECT_EQ(img.Pixel(4, 4), c.expected) << c.what;
        if (c.field == 0 || c.field == 90 || c.strength == 0) {
            // Neighbours either keep their value or are pushed further
            // away from the centre and clamp at black.
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 9; ++x)
                    if (x != 4 || y != 4) {
                        EXPECT_EQ(img.Pixel(x, y), before.Pixel(x, y)) << c.what << " " << x << "," << y;
                    }
        }
    }
}

TEST_P(Sharpen, UniformPictureUnchanged) {
    // In a uniform picture, luminance equals its blur everywhere, even at the cut edge windows, so
    // the difference is 0 and nothing changes at any strength.
    for (auto [b, g, r] : {std::tuple{0, 0, 0}, {255, 255, 255}, {12, 200, 99}}) {
        for (const Size& s : {Size{1, 1, 0}, Size{3, 8, 1}, Size{40, 30, 2}}) {
            Image img(s.w, s.h, s.pad);
            img.Fill(b, g, r);
            const auto before = img.buffer;
            SharpenRGB(img.pixels(), s.w, s.h, 24, img.stride, 200);
            EXPECT_EQ(img.buffer, before) << Describe(s);
        }
    }
}

TEST_P(Sharpen, MatchesReferenceOnRandomImages) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> anyStrength(0, 200);
    // The extremes include negative strengths and INT_MAX and INT_MIN, with the choice driven by w
    // + h so that sizes meet different ones.
    const int extremes[] = {1, 200, 437, 438, 100000, INT_MAX, INT_MIN, -200};
    for (const Size& s : kSizes) {
        for (int round = 0; round < 3; ++round) {
            Image img(s.w, s.h, s.pad);
            img.Randomise(rng);
            Image expect = img;
            const int strength = round == 2 ? extremes[(s.w + s.h) % 8] : anyStrength(rng);
            SharpenRGB(img.pixels(), s.w, s.h, 24, img.stride, strength);
            ref::Sharpen(expect.pixels(), s.w, s.h, img.stride, strength);
            ASSERT_EQ(img.buffer, expect.buffer) << Describe(s) << " strength " << strength;
        }
    }
}

// Smooth random pictures keep the differences small, so most pixels take
// the unclamped path and every rounding of the shares shows.
TEST_P(Sharpen, MatchesReferenceOnSmoothImages) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> step(-6, 6);
    for (const Size& s : {Size{64, 48, 0}, Size{37, 29, 3}, Size{5, 120, 1}}) {
        Image img(s.w, s.h, s.pad);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                // The base stays between 58 and 198, and a step of up to 6 keeps every byte
                // between 52 and 204, so no value wraps when stored.
                const int base = 128 + 40 * std::sin(x * 0.3) + 30 * std::cos(y * 0.2);
                img.Set(x, y, base + step(rng), base + step(rng), base + step(rng));
            }
        for (int strength : {1, 7, 50, 133, 200}) {
            Image a = img, b = img;
            SharpenRGB(a.pixels(), s.w, s.h, 24, a.stride, strength);
            ref::Sharpen(b.pixels(), s.w, s.h, b.stride, strength);
            ASSERT_EQ(a.buffer, b.buffer) << Describe(s) << " strength " << strength;
        }
    }
}

// ------------------------------------------------------------ box blur

// A plane and its output plane, followed by guard bytes.
struct Planes {
    // Only guard bytes follow the output plane; there is no guard before the input.
    static constexpr int kGuard = 32;
    int w, h;
    std::vector<u8> buffer;
    // The input plane is zeroed, while the output plane keeps the fill byte, so any output pixel
    // the blur fails to write stays visible.
    Planes(int rowLength, int height) : w(rowLength), h(height) {
        buffer.assign(2 * static_cast<std::size_t>(w) * h + kGuard, 0x5A);
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(w) * h, 0);
    }
    // The input row y starts at y * w; the output plane starts w * h bytes after the input.
    u8& in(int x, int y) { return buffer[y * w + x]; }
    u8 out(int x, int y) const { return buffer[static_cast<std::size_t>(w) * h + y * w + x]; }
    // Only the trailing guard is checked, the place an overrun past the output plane would reach.
    bool GuardIntact() const {
        return std::all_of(buffer.end() - kGuard, buffer.end(), [](u8 v) { return v == 0x5A; });
    }
};

// Each pixel within 2 of the peak has a full 25-cell window holding the single 255, so it gets 255
// / 25 = 10; every other pixel gets 0.
TEST(BoxBlur, SinglePeakSpreadsOverTwentyFivePixels) {
    Planes p(11, 11);
    p.in(5, 5) = 255;
    // The output is read from the w * h bytes that follow the input plane.
    BoxBlur(p.buffer.data(), 11, 11, 8, 11, 2);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const bool near = std::abs(x - 5) <= 2 && std::abs(y - 5) <= 2;
            EXPECT_EQ(p.out(x, y), near ? 10 : 0) << x << "," << y;
        }
    EXPECT_TRUE(p.GuardIntact());
}

// A corner averages (r + 1)^2 pixels: a 3x3 block of 90 in the corner
// gives 90 there, not 90 x 9 / 25.
TEST(BoxBlur, CornerWindowIsCut) {
    Planes p(7, 6);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) p.in(x, y) = 90;
    BoxBlur(p.buffer.data(), 7, 6, 8, 7, 2);
    EXPECT_EQ(p.out(0, 0), 90);
    // Pixel (1, 0) has a window of columns 0 to 3 and rows 0 to 2, giving 12 cells, 9 of them 90,
    // so 810 / 12 = 67.
    EXPECT_EQ(p.out(1, 0), 810 / 12);
    // Pixel (2, 2) has a full 25-cell window holding all nine cells of 90.
    EXPECT_EQ(p.out(2, 2), 810 / 25);
    // The window of the far corner covers columns 4 to 6 and rows 3 to 5, none of which hold 90.
    EXPECT_EQ(p.out(6, 5), 0);
}

TEST(BoxBlur, OnePixelWideAndHighPlanes) {
    const u8 line[7] = {0, 0, 0, 255, 0, 0, 0};
    // With radius 2 on a line of 7, index 1 averages 4 cells (255 / 4 = 63), indexes 2 to 4
    // average 5 (51), and index 0 does not reach the peak.
    const u8 expected[7] = {0, 63, 51, 51, 51, 63, 0};
    Planes column(1, 7), row(7, 1);
    for (int i = 0; i < 7; ++i) {
        column.in(0, i) = line[i];
        row.in(i, 0) = line[i];
    }
    BoxBlur(column.buffer.data(), 1, 7, 8, 1, 2);
    BoxBlur(row.buffer.data(), 7, 1, 8, 7, 2);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(column.out(0, i), expected[i]) << i;
        EXPECT_EQ(row.out(i, 0), expected[i]) << i;
    }
    EXPECT_TRUE(column.GuardIntact());
    EXPECT_TRUE(row.GuardIntact());

    Planes single(1, 1);
    single.in(0, 0) = 77;
    // A single pixel's window is cut down to the pixel itself, so its value comes through
    // unchanged.
    BoxBlur(single.buffer.data(), 1, 1, 8, 1, 2);
    EXPECT_EQ(single.out(0, 0), 77);
    EXPECT_TRUE(single.GuardIntact());
}

// A negative radius would leave every window empty (a division by zero);
// it counts as 0, a copy. A radius beyond the plane averages the plane.
TEST(BoxBlur, RadiusOutOfRange) {
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> byte(0, 255);
    Planes p(9, 4);
    int sum = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) sum += p.in(x, y) = static_cast<u8>(byte(rng));
    // Both radii must act as 0, so the output is a plain copy of the input.
    for (int radius : {-1, INT_MIN}) {
        BoxBlur(p.buffer.data(), 9, 4, 8, 9, radius);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(p.out(x, y), p.in(x, y)) << radius;
    }
    // An INT_MAX radius must cover the whole 9 x 4 plane, so every output equals the truncated
    // mean of all 36 bytes.
    BoxBlur(p.buffer.data(), 9, 4, 8, 9, INT_MAX);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(p.out(x, y), sum / 36);
    EXPECT_TRUE(p.GuardIntact());
}

TEST(BoxBlur, MatchesReferenceOnRandomPlanes) {
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const Size& s : kSizes) {
        // Radius 0 is a copy, and radius 40 exceeds most of these sizes in at least one direction.
        for (int radius : {0, 1, 2, 3, 7, 40}) {
            Planes p(s.w, s.h);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) p.in(x, y) = static_cast<u8>(byte(rng));
            std::vector<u8> expected(static_cast<std::size_t>(s.w) * s.h);
            // The reference reads the input plane from the start of the buffer and writes to its
            // own vector.
            ref::Blur(p.buffer.data(), expected.data(), s.w, s.h, radius);
            BoxBlur(p.buffer.data(), s.w, s.h, 8, s.w, radius);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                   p.buffer.begin() + static_cast<std::ptrdiff_t>(s.w) * s.h))
                << Describe(s) << " radius " << radius;
            ASSERT_TRUE(p.GuardIntact());
        }
    }
}

// ------------------------------------------------------------ all filters

TEST_P(Filters, RefuseBuffersThatDescribeNoPixels) {
    Image img(6, 4);
    std::mt19937 rng(15);
    img.Randomise(rng);
    const auto before = img.buffer;
    // Each shape is refused by the filters: zero width, zero height, negative height, a stride one
    // byte short of 18, and a negative stride.
    for (auto [w, h, stride] : {std::tuple{0, 4, 18}, {6, 0, 18}, {6, -1, 18}, {6, 4, 17}, {6, 4, -18}}) {
        AdjustBrightness(img.pixels(), w, h, stride, 50, kChannelAll);
        SharpenRGB(img.pixels(), w, h, 24, stride, 200);
        AdjustContrast(img.pixels(), w, h, stride, 50, kChannelAll, Identity().data(), 1);
    }
    // A null pixel pointer, and zero sizes with real pixels, must both leave the buffer alone.
    BoxBlur(nullptr, 4, 4, 8, 4, 2);
    BoxBlur(img.pixels(), 0, 0, 8, 0, 2);
    EXPECT_EQ(img.buffer, before);
}

TEST_P(Filters, ApplyInOrderContrastSharpnessBrightness) {
    std::mt19937 rng(16);
    Image img(45, 31, 3);
    img.Randomise(rng);
    Image expect = img;
    FilterSettings settings;
    settings.contrast = true;
    settings.contrastValue = 35;
    settings.contrastChannel = kChannelGreen;
    settings.sharpness = true;
    settings.sharpnessValue = 120;
    settings.brightness = true;
    settings.brightnessValue = -20;
    settings.brightnessChannel = kChannelAll;
    ContrastTables tables;
    std::vector<u8> expectTables = Identity();
    ApplyImageFilters(img.pixels(), img.width, img.height, img.stride, settings, tables.data(), true);
    // The reference receives 2 in place of kChannelGreen and, below, 0 in place of kChannelAll,
    // and runs the three filters in the order contrast, sharpening, brightness.
    ref::Contrast(expect.pixels(), img.width, img.height, img.stride, 35, 2, expectTables.data(), 1);
    ref::Sharpen(expect.pixels(), img.width, img.height, img.stride, 120);
    ref::Brightness(expect.pixels(), img.width, img.height, img.stride, -20, 0);
    EXPECT_EQ(img.buffer, expect.buffer);
    EXPECT_EQ(std::vector<u8>(tables.bytes, tables.bytes + 768), expectTables);

    // Disabled filters do nothing, and the tables are applied unchanged
    // when no rebuild is asked for.
    Image again = img;
    // Only the values are set here; the three enable switches keep their defaults, which this test
    // expects to be off.
    FilterSettings off;
    off.contrastValue = 90;
    off.sharpnessValue = 200;
    off.brightnessValue = 100;
    // Rebuild is requested, yet with contrast off the tables must come back unchanged.
    ApplyImageFilters(again.pixels(), img.width, img.height, img.stride, off, tables.data(), true);
    EXPECT_EQ(again.buffer, img.buffer);
    EXPECT_EQ(std::vector<u8>(tables.bytes, tables.bytes + 768), expectTables);
}

}  // namespace
