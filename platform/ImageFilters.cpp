#include "platform/ImageFilters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// The painting path runs these loops on every repaint, so they are written
// for the auto-vectoriser: fixed-length inner loops over 48 bytes (16
// pixels, a whole number of both pixels and SIMD lanes), narrow integer
// types where the ranges allow, and no aliasing between work buffers.
//
// The loops that read or write the three channels of a pixel together only
// vectorise well with byte shuffles, which the x86-64 baseline lacks. Those
// loops are kernels (always inlined) that are compiled once for the
// baseline and, on x86, once each for SSE4.1 and AVX2; the best the
// processor has is chosen at run time. All arithmetic in them is integer,
// so every path gives the same bytes.

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define LUMAVO_FILTERS_X86 1
#endif

#define KERNEL [[gnu::always_inline]] inline

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

constexpr int kLane = 48;  // 16 pixels of 3 bytes

bool DescribesPixels(const u8* pixels, int width, int height, int stride)
{
    return pixels != nullptr && width > 0 && height > 0 &&
           static_cast<std::int64_t>(stride) >= 3 * static_cast<std::int64_t>(width);
}

inline u8* RowAt(u8* pixels, int stride, int y) { return pixels + static_cast<std::ptrdiff_t>(stride) * y; }

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Byte offset of the one channel a selector names, or -1 for all three.
// Returns false for a selector that names nothing.
bool ChannelByte(int channel, int* byte)
{
    switch (channel) {
    case kChannelAll: *byte = -1; return true;
    case kChannelRed: *byte = 2; return true;
    case kChannelGreen: *byte = 1; return true;
    case kChannelBlue: *byte = 0; return true;
    default: return false;
    }
}

template <typename T>
std::unique_ptr<T[]> TryAllocate(std::size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// ---------------------------------------------------------------- contrast

// Sums of byte 0, 1 and 2 over all pixels, exact in 64 bits.
KERNEL void SumChannelsKernel(u8* pixels, int width, int height, int stride, std::uint64_t sums[3])
{
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    sums[0] = sums[1] = sums[2] = 0;
    for (int y = 0; y < height; ++y) {
        const u8* __restrict p = RowAt(pixels, stride, y);
        // Lane j collects byte j of each 16-pixel group, i.e. channel j % 3.
        // A lane gains at most 255 per group; it is emptied into the sums
        // before 2^24 groups could carry it past 32 bits.
        constexpr std::size_t kGroupsPerFlush = std::size_t{1} << 24;
        std::size_t i = 0;
        while (i + kLane <= rowBytes) {
            std::uint32_t lanes[kLane] = {};
            const std::size_t end = i + std::min((rowBytes - i) / kLane, kGroupsPerFlush) * kLane;
            for (; i < end; i += kLane)
                for (int j = 0; j < kLane; ++j)
                    lanes[j] += p[i + j];
            for (int j = 0; j < kLane; ++j)
                sums[j % 3] += lanes[j];
        }
        for (; i < rowBytes; i += 3) {
            sums[0] += p[i];
            sums[1] += p[i + 1];
            sums[2] += p[i + 2];
        }
    }
}

void ApplyContrastAll(u8* pixels, int width, int height, int stride, const u8* tables)
{
    const u8* __restrict blue = tables;
    const u8* __restrict green = tables + 256;
    const u8* __restrict red = tables + 512;
    for (int y = 0; y < height; ++y) {
        u8* __restrict p = RowAt(pixels, stride, y);
        for (int x = 0; x < width; ++x, p += 3) {
            const u8 b = blue[p[0]], g = green[p[1]], r = red[p[2]];
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

void ApplyContrastOne(u8* pixels, int width, int height, int stride, int byte, const u8* table)
{
    for (int y = 0; y < height; ++y) {
        u8* __restrict p = RowAt(pixels, stride, y) + byte;
        for (int x = 0; x < width; ++x, p += 3)
            *p = table[*p];
    }
}

// -------------------------------------------------------------- brightness

// Adds pattern[j % 48] to byte j of each row, clamped to 0..255.
KERNEL void AddPatternKernel(u8* pixels, int width, int height, int stride, const std::int16_t* __restrict pattern)
{
    const std::size_t bytes = 3 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        u8* __restrict row = RowAt(pixels, stride, y);
        std::size_t i = 0;
        for (; i + kLane <= bytes; i += kLane) {
            u8* __restrict p = row + i;
            for (int j = 0; j < kLane; ++j) {
                const int v = p[j] + pattern[j];
                p[j] = static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
        for (std::size_t j = 0; i < bytes; ++i, ++j)
            row[i] = static_cast<u8>(Clamp255(row[i] + pattern[j]));
    }
}

// ---------------------------------------------------------------- sharpen

// Luminance weights (sum 1024) and the share of the difference each channel
// receives; 20 = 10 bits of weight plus 10 bits of the scaled difference.
constexpr int kWeightBlue = 117;
constexpr int kWeightGreen = 601;
constexpr int kWeightRed = 306;
constexpr int kShareShift = 20;

// floor(s / d) for the radius-2 blur, whose window sums are at most 255 x d
// for d = 1..25 pixels, as (s x reciprocal) >> 19 in 32 bits.
constexpr int kReciprocalShift = 19;
constexpr std::uint32_t Reciprocal(int d) { return ((1u << kReciprocalShift) + d - 1) / d; }

constexpr bool ReciprocalsExact()
{
    for (int d = 1; d <= 25; ++d)
        for (std::uint32_t s = 0; s <= 255u * d; ++s)
            if (((s * Reciprocal(d)) >> kReciprocalShift) != s / d)
                return false;
    return true;
}
static_assert(ReciprocalsExact(), "the blur's reciprocal division must be exact");

// Number of positions within 2 of i that lie in 0..n-1.
inline int WindowCount(int i, int n) { return std::min(n - 1, i + 2) - std::max(0, i - 2) + 1; }

KERNEL void Luminance(const u8* __restrict p, int width, u8* __restrict lum)
{
    for (int x = 0; x < width; ++x) {
        const int b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2];
        lum[x] = static_cast<u8>((kWeightBlue * b + kWeightGreen * g + kWeightRed * r + 512) >> 10);
    }
}

// Work rows for one sharpening pass; all sized to the image width.
struct SharpenRows {
    std::unique_ptr<u8[]> ring;                   // luminance of 5 consecutive rows
    std::unique_ptr<u16[]> columns;               // luminance summed over the rows of the window
    std::unique_ptr<u16[]> window;                // columns summed over the columns of the window
    std::unique_ptr<std::uint32_t[]> reciprocal;  // per column, for the current row count
    std::unique_ptr<int[]> difference;            // Y - blurred Y
    int reciprocalRows = 0;                       // row count the reciprocals are for

    bool Allocate(int width)
    {
        const auto w = static_cast<std::size_t>(width);
        ring = TryAllocate<u8>(5 * w);
        columns = TryAllocate<u16>(w);
        window = TryAllocate<u16>(w);
        reciprocal = TryAllocate<std::uint32_t>(w);
        difference = TryAllocate<int>(w);
        return ring && columns && window && reciprocal && difference;
    }
    u8* Lum(int y, int width) { return ring.get() + static_cast<std::size_t>(y % 5) * width; }
};

// The radius-2 box blur of the luminance row y, from the rows y-2..y+2
// held in the ring, as Y - blurred Y.
KERNEL void BlurDifference(SharpenRows& rows, int y, int width, int height)
{
    const int top = std::max(0, y - 2), bottom = std::min(height - 1, y + 2);
    const int rowCount = bottom - top + 1;

    u16* __restrict columns = rows.columns.get();
    {
        const u8* __restrict first = rows.Lum(top, width);
        for (int x = 0; x < width; ++x)
            columns[x] = first[x];
        for (int r = top + 1; r <= bottom; ++r) {
            const u8* __restrict lum = rows.Lum(r, width);
            for (int x = 0; x < width; ++x)
                columns[x] = static_cast<u16>(columns[x] + lum[x]);
        }
    }

    // Columns 2..width-3 have all five neighbours; the others are cut.
    u16* __restrict window = rows.window.get();
    for (int x = 2; x < width - 2; ++x)
        window[x] = static_cast<u16>(columns[x - 2] + columns[x - 1] + columns[x] + columns[x + 1] + columns[x + 2]);
    auto cutWindow = [&](int x) {
        int s = 0;
        for (int c = std::max(0, x - 2); c <= std::min(width - 1, x + 2); ++c)
            s += columns[c];
        window[x] = static_cast<u16>(s);
    };
    for (int x = 0; x < std::min(width, 2); ++x)
        cutWindow(x);
    for (int x = std::max(2, width - 2); x < width; ++x)
        cutWindow(x);

    std::uint32_t* __restrict reciprocal = rows.reciprocal.get();
    if (rowCount != rows.reciprocalRows) {
        for (int x = 0; x < width; ++x)
            reciprocal[x] = Reciprocal(WindowCount(x, width) * rowCount);
        rows.reciprocalRows = rowCount;
    }

    const u8* __restrict lum = rows.Lum(y, width);
    int* __restrict difference = rows.difference.get();
    for (int x = 0; x < width; ++x) {
        const int blurred = static_cast<int>((window[x] * reciprocal[x]) >> kReciprocalShift);
        difference[x] = lum[x] - blurred;
    }
}

// Adds each channel's share of difference x scale to one row. The products
// are exact, so (difference x scale) x weight is taken as difference x
// (scale x weight), one multiplication less. Int is wide enough for
// |scale| <= 437 x 32 (255 x 437 x 32 x 601 < 2^31); wider scales use
// 64-bit arithmetic.
template <typename Wide>
KERNEL void SharpenRow(u8* __restrict p, const int* __restrict difference, int width, Wide scale)
{
    auto clamp = [](Wide v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    const Wide blue = scale * kWeightBlue, green = scale * kWeightGreen, red = scale * kWeightRed;
    for (int x = 0; x < width; ++x, p += 3) {
        const Wide d = difference[x];
        const Wide b = p[0] + ((d * blue) >> kShareShift);
        const Wide g = p[1] + ((d * green) >> kShareShift);
        const Wide r = p[2] + ((d * red) >> kShareShift);
        p[0] = clamp(b);
        p[1] = clamp(g);
        p[2] = clamp(r);
    }
}

KERNEL void SharpenKernel(u8* pixels, int width, int height, int stride, int strength, SharpenRows& rows)
{
    // The luminance of row y+2 is taken before row y is changed, so every
    // blur reads the original pixels.
    for (int r = 0; r < std::min(height, 2); ++r)
        Luminance(RowAt(pixels, stride, r), width, rows.Lum(r, width));
    const bool narrow = strength >= -437 && strength <= 437;
    for (int y = 0; y < height; ++y) {
        if (y + 2 < height)
            Luminance(RowAt(pixels, stride, y + 2), width, rows.Lum(y + 2, width));
        BlurDifference(rows, y, width, height);
        u8* row = RowAt(pixels, stride, y);
        if (narrow)
            SharpenRow<int>(row, rows.difference.get(), width, strength * 32);
        else
            SharpenRow<std::int64_t>(row, rows.difference.get(), width, static_cast<std::int64_t>(strength) * 32);
    }
}

// ---------------------------------------------------------------- dispatch

using SumFn = void (*)(u8*, int, int, int, std::uint64_t*);
using PatternFn = void (*)(u8*, int, int, int, const std::int16_t*);
using SharpenFn = void (*)(u8*, int, int, int, int, SharpenRows&);

struct Kernels {
    FilterCodePath path;
    SumFn sumChannels;
    PatternFn addPattern;
    SharpenFn sharpen;
};

// One set of kernels per code path; the attribute compiles the inlined
// kernel bodies for that instruction set.
#define LUMAVO_KERNEL_SET(NAME, PATH, TARGET)                                                                          \
    TARGET void SumChannels##NAME(u8* p, int w, int h, int s, std::uint64_t* sums)                                     \
    {                                                                                                                  \
        SumChannelsKernel(p, w, h, s, sums);                                                                           \
    }                                                                                                                  \
    TARGET void AddPattern##NAME(u8* p, int w, int h, int s, const std::int16_t* pat)                                  \
    {                                                                                                                  \
        AddPatternKernel(p, w, h, s, pat);                                                                             \
    }                                                                                                                  \
    TARGET void Sharpen##NAME(u8* p, int w, int h, int s, int k, SharpenRows& rows)                                    \
    {                                                                                                                  \
        SharpenKernel(p, w, h, s, k, rows);                                                                            \
    }                                                                                                                  \
    constexpr Kernels k##NAME{PATH, SumChannels##NAME, AddPattern##NAME, Sharpen##NAME};

LUMAVO_KERNEL_SET(Portable, FilterCodePath::Portable, )
#ifdef LUMAVO_FILTERS_X86
LUMAVO_KERNEL_SET(Sse41, FilterCodePath::Sse41, [[gnu::target("sse4.1")]])
LUMAVO_KERNEL_SET(Avx2, FilterCodePath::Avx2, [[gnu::target("avx2")]])
#endif

const Kernels* KernelsFor(FilterCodePath path)
{
#ifdef LUMAVO_FILTERS_X86
    __builtin_cpu_init();
#endif
    switch (path) {
    case FilterCodePath::Portable: return &kPortable;
    case FilterCodePath::Sse41:
#ifdef LUMAVO_FILTERS_X86
        if (__builtin_cpu_supports("sse4.1"))
            return &kSse41;
#endif
        return nullptr;
    case FilterCodePath::Avx2:
#ifdef LUMAVO_FILTERS_X86
        if (__builtin_cpu_supports("avx2"))
            return &kAvx2;
#endif
        return nullptr;
    }
    return nullptr;
}

std::atomic<const Kernels*> g_kernels{nullptr};

const Kernels& ActiveKernels()
{
    const Kernels* k = g_kernels.load(std::memory_order_acquire);
    if (!k) {
        for (FilterCodePath path : {FilterCodePath::Avx2, FilterCodePath::Sse41, FilterCodePath::Portable})
            if ((k = KernelsFor(path)))
                break;
        g_kernels.store(k, std::memory_order_release);
    }
    return *k;
}

// ---------------------------------------------------------------- contrast

// Rebuilds all three tables from the means of the selected channels; a
// channel that is not selected has mean 0.
void RebuildContrastTables(u8* pixels, int width, int height, int stride, int value, int channel, u8* tables)
{
    std::uint64_t sums[3];
    ActiveKernels().sumChannels(pixels, width, height, stride, sums);
    int only = -1;
    if (!ChannelByte(channel, &only)) {
        sums[0] = sums[1] = sums[2] = 0;
    } else if (only >= 0) {
        for (int c = 0; c < 3; ++c)
            if (c != only)
                sums[c] = 0;
    }
    const double count = static_cast<double>(width) * static_cast<double>(height);

    double angle = 0.45 * value + 45.0;
    if (angle > 89.0)
        angle = 89.0;
    const double slope = std::tan(angle * 0.017453292519943295);

    for (int c = 0; c < 3; ++c) {
        const float mean = static_cast<float>(static_cast<double>(sums[c]) / count);
        const double m = mean;
        u8* table = tables + 256 * c;
        for (int i = 0; i < 256; ++i) {
            // Plus 0.5, truncated toward zero, clamped. The clamp is done on
            // the double so that no slope, however steep, converts an out
            // of range value to int.
            const double t = (i - m) * slope + m + 0.5;
            int e = 0;
            if (t >= 255.0)
                e = 255;
            else if (t > 0.0)
                e = static_cast<int>(t);
            table[i] = static_cast<u8>(e);
        }
    }
}

}  // namespace

const char* FilterCodePathName(FilterCodePath path)
{
    switch (path) {
    case FilterCodePath::Portable: return "portable";
    case FilterCodePath::Sse41: return "SSE4.1";
    case FilterCodePath::Avx2: return "AVX2";
    }
    return "unknown";
}

bool FilterCodePathSupported(FilterCodePath path) { return KernelsFor(path) != nullptr; }

bool SetFilterCodePath(FilterCodePath path)
{
    const Kernels* k = KernelsFor(path);
    if (!k)
        return false;
    g_kernels.store(k, std::memory_order_release);
    return true;
}

FilterCodePath CurrentFilterCodePath() { return ActiveKernels().path; }

void ResetContrastTables(std::uint8_t* tables)
{
    if (!tables)
        return;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            tables[256 * c + i] = static_cast<u8>(i);
}

bool AdjustContrast(std::uint8_t* pixels, int width, int height, int stride, int value, int channel,
                    std::uint8_t* tables, int rebuild)
{
    // No pixels means no means to rebuild from: the tables stay as they are.
    if (!tables || !DescribesPixels(pixels, width, height, stride))
        return true;
    if (rebuild)
        RebuildContrastTables(pixels, width, height, stride, value, channel, tables);
    int only = -1;
    if (!ChannelByte(channel, &only))
        return true;
    if (only < 0)
        ApplyContrastAll(pixels, width, height, stride, tables);
    else
        ApplyContrastOne(pixels, width, height, stride, only, tables + 256 * only);
    return true;
}

bool AdjustBrightness(std::uint8_t* pixels, int width, int height, int stride, int value, int channel)
{
    int only = -1;
    if (!DescribesPixels(pixels, width, height, stride) || !ChannelByte(channel, &only))
        return true;
    // Beyond +-255 every byte saturates anyway; the bound keeps the sum in range.
    value = std::clamp(value, -255, 255);
    if (value == 0)
        return true;
    std::int16_t pattern[kLane];
    for (int j = 0; j < kLane; ++j)
        pattern[j] = static_cast<std::int16_t>((only < 0 || j % 3 == only) ? value : 0);
    ActiveKernels().addPattern(pixels, width, height, stride, pattern);
    return true;
}

bool SharpenRGB(std::uint8_t* pixels, int width, int height, int /*bitsPerPixel*/, int stride, int strength)
{
    if (!DescribesPixels(pixels, width, height, stride) || strength == 0)
        return true;
    SharpenRows rows;
    if (!rows.Allocate(width))
        return true;
    ActiveKernels().sharpen(pixels, width, height, stride, strength, rows);
    return true;
}

bool BoxBlur(std::uint8_t* plane, int /*width*/, int height, int /*bitsPerPixel*/, int rowLength, int radius)
{
    if (!plane || height <= 0 || rowLength <= 0)
        return true;
    const std::int64_t w = rowLength, h = height;
    // A negative radius would leave windows without pixels; one larger than
    // the plane is cut to the plane anyway.
    const std::int64_t r = std::min<std::int64_t>(std::max(radius, 0), std::max(w, h));
    const u8* in = plane;
    u8* out = plane + w * h;
    auto columns = TryAllocate<std::int64_t>(static_cast<std::size_t>(w));
    if (!columns)
        return true;

    for (std::int64_t x = 0; x < w; ++x)
        columns[x] = 0;
    for (std::int64_t y = 0; y <= std::min(h - 1, r); ++y)
        for (std::int64_t x = 0; x < w; ++x)
            columns[x] += in[y * w + x];

    for (std::int64_t y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h)
                for (std::int64_t x = 0; x < w; ++x)
                    columns[x] += in[(y + r) * w + x];
            if (y - r - 1 >= 0)
                for (std::int64_t x = 0; x < w; ++x)
                    columns[x] -= in[(y - r - 1) * w + x];
        }
        const std::int64_t rows = std::min(h - 1, y + r) - std::max<std::int64_t>(0, y - r) + 1;
        std::int64_t sum = 0;
        for (std::int64_t x = 0; x <= std::min(w - 1, r); ++x)
            sum += columns[x];
        for (std::int64_t x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w)
                    sum += columns[x + r];
                if (x - r - 1 >= 0)
                    sum -= columns[x - r - 1];
            }
            const std::int64_t cols = std::min(w - 1, x + r) - std::max<std::int64_t>(0, x - r) + 1;
            out[y * w + x] = static_cast<u8>(sum / (cols * rows));
        }
    }
    return true;
}

void ApplyImageFilters(std::uint8_t* pixels, int width, int height, int stride, const FilterSettings& settings,
                       std::uint8_t* contrastTables, bool rebuildContrast)
{
    if (settings.contrast)
        AdjustContrast(pixels, width, height, stride, settings.contrastValue, settings.contrastChannel, contrastTables,
                       rebuildContrast ? 1 : 0);
    if (settings.sharpness)
        SharpenRGB(pixels, width, height, 24, stride, settings.sharpnessValue);
    if (settings.brightness)
        AdjustBrightness(pixels, width, height, stride, settings.brightnessValue, settings.brightnessChannel);
}
