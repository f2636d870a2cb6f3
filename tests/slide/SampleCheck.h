/*
 * Measures how far decoded or rendered pixel bytes stray from the pattern a sample slide should
 * show. Expected builds the reference bytes, Decode reads one JPEG block from a data file, Compare
 * reduces the two to mean and largest difference, and Close judges that against the tolerances.
 */
#pragma once
// Comparing decoded blocks of sample slides with the pattern they show.

#include "platform/DataFile.h"
#include "platform/ImageLoader.h"
#include "slide/SampleSlide.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace samplecheck {

// JPEG coding of the smooth pattern at quality 75 stays within these.
constexpr double kMeanTolerance = 4.0;
constexpr int kMaxTolerance = 40;

struct Error {
    double mean = 0;
    int max = 0;
};

inline Error Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    Error e;
    // Mismatched sizes or empty input give an error beyond both tolerances, so Close fails it.
    if (got.size() != want.size() || got.empty()) {
        e.mean = 1e9;
        e.max = 256;
        return e;
    }
    int64_t sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // The bytes promote to int before subtracting, so 10 - 250 gives 240 rather than wrapping.
        const int d = std::abs(got[i] - want[i]);
        sum += d;
        e.max = std::max(e.max, d);
    }
    e.mean = static_cast<double>(sum) / static_cast<double>(got.size());
    return e;
}

inline std::vector<uint8_t> Expected(int w, int h, int x0, int y0, int factor, int level, int layer,
                                     bool cells = false)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    sample::FillSampleBlock(px.data(), w, h, x0, y0, factor, level, layer, cells);
    return px;
}

inline std::vector<uint8_t> Decode(const CDataFile& file, uint32_t offset, uint32_t size, int w, int h)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    CImageLoader loader;
    // A failed load leaves px empty, which Compare turns into a failing error.
    if (!loader.LoadJpgBlock(file, offset, size, px.data(), w, h, 24, 0, 0))
        px.clear();
    return px;
}

inline bool Close(const Error& e) { return e.mean <= kMeanTolerance && e.max <= kMaxTolerance; }

}  // namespace samplecheck
