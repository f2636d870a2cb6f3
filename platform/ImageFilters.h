#pragma once
// Image enhancement filters for 24-bit pixel rows.
//
// Every filter works in place on a caller's buffer, on the calling thread,
// and keeps no state of its own. A buffer is described by its first byte,
// its width in pixels, its height in rows and its stride in bytes (the
// distance between the starts of two rows, at least 3 x width). Each pixel
// is three bytes: blue, green, red. Only the first 3 x width bytes of a row
// are read or written, and row order does not matter.
//
// A buffer that describes no pixels (width or height below 1, a stride
// shorter than a row, a null pointer) is left alone.
//
// Callers apply the enabled filters in the order contrast, sharpness,
// brightness (ApplyImageFilters does exactly that).

#include <cstdint>

// Channel selector of AdjustContrast and AdjustBrightness. Any other value
// changes no pixel.
enum FilterChannel : int {
    kChannelAll = 0,
    kChannelRed = 1,    // byte 2
    kChannelGreen = 2,  // byte 1
    kChannelBlue = 3,   // byte 0
};

// A contrast table block is three lookup tables of 256 entries: entries
// 0..255 map byte 0 (blue), 256..511 byte 1 (green), 512..767 byte 2 (red).
inline constexpr int kContrastTableSize = 768;

// Fills a contrast table block with the identity mapping.
void ResetContrastTables(std::uint8_t* tables);

// A contrast table block owned by a slide view. It starts as the identity,
// so it may be applied before any painting has rebuilt it.
struct ContrastTables {
    std::uint8_t bytes[kContrastTableSize];
    ContrastTables() { ResetContrastTables(bytes); }
    std::uint8_t* data() { return bytes; }
    const std::uint8_t* data() const { return bytes; }
};

// Contrast about each channel's mean. With rebuild non-zero the three
// tables are first recomputed from these pixels for the given contrast
// value (-100..100 from the settings dialog; 0 is the identity, -100 maps
// every byte to the rounded mean). The tables are then applied to the
// selected channel(s). Returns true.
bool AdjustContrast(std::uint8_t* pixels, int width, int height, int stride, int value, int channel,
                    std::uint8_t* tables, int rebuild);

// Unsharp mask on the luminance: every channel gets its luminance weight's
// share of (Y - blurred Y) x strength x 32, in fixed point. Strength 0..200
// from the settings dialog; 0 changes nothing. bitsPerPixel is accepted for
// the callers' sake (they pass 24) and not otherwise used. Returns true.
bool SharpenRGB(std::uint8_t* pixels, int width, int height, int bitsPerPixel, int stride, int strength);

// Adds value (-100..100 from the settings dialog) to the selected channel(s),
// clamped to 0..255. Returns true.
bool AdjustBrightness(std::uint8_t* pixels, int width, int height, int stride, int value, int channel);

// Box blur of a packed 8-bit plane of rowLength x height bytes. The result
// goes into a second plane of the same size that starts right after the
// input (at plane + rowLength x height); the caller provides both in one
// buffer. Each result is the truncated mean of the input pixels within
// radius in both directions that lie inside the plane. width and
// bitsPerPixel are not read. A negative radius counts as 0 (a copy).
// Returns true.
bool BoxBlur(std::uint8_t* plane, int width, int height, int bitsPerPixel, int rowLength, int radius);

// A document's image settings as the filters need them.
struct FilterSettings {
    bool contrast = false;
    int contrastValue = 0;
    int contrastChannel = kChannelAll;
    bool sharpness = false;
    int sharpnessValue = 0;
    bool brightness = false;
    int brightnessValue = 0;
    int brightnessChannel = kChannelAll;

    bool AnyEnabled() const { return contrast || sharpness || brightness; }
};

// Code paths of the filters' inner loops. The fastest one the processor
// supports is chosen on first use; both give the same bytes. Tests and
// benchmarks may pin one.
enum class FilterCodePath { Portable, Sse41, Avx2 };
const char* FilterCodePathName(FilterCodePath path);
bool FilterCodePathSupported(FilterCodePath path);
// Returns false (and changes nothing) when the processor lacks the path.
bool SetFilterCodePath(FilterCodePath path);
FilterCodePath CurrentFilterCodePath();

// Applies the enabled filters in the order contrast, sharpness, brightness.
// Contrast rebuilds the tables from these pixels first when rebuildContrast
// is set, otherwise it applies them as they stand.
void ApplyImageFilters(std::uint8_t* pixels, int width, int height, int stride, const FilterSettings& settings,
                       std::uint8_t* contrastTables, bool rebuildContrast);
