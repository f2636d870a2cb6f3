#pragma once
// Shared pieces of the builder's tests: temporary folders, sample slides,
// progress recording and the comparison of built blocks with the pattern
// of sample slides.

#include "TmapChecker.h"
#include "export/QL_Engine.h"
#include "slide/SampleSlide.h"
#include "support/SampleSlides.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace exporttest {

using TempDir = testsupport::TempDir;

inline sample::SampleOptions SmallSlide(int width, int height, int frameWidth = 256, int frameHeight = 192)
{
    sample::SampleOptions o;
    o.width = width;
    o.height = height;
    o.frameWidth = frameWidth;
    o.frameHeight = frameHeight;
    o.levels = 6;
    o.threads = 2;
    return o;
}

inline std::string MakeSlide(const TempDir& dir, const std::string& name, const sample::SampleOptions& o)
{
    const std::string path = dir.Path(name);
    std::string why;
    const KV_RV rv = testsupport::ProvideSampleSlide(path, o, nullptr, &why);
    EXPECT_EQ(rv, KV_OK) << why;
    return path;
}

// Every progress call of a build, recorded by a plain callback.
struct ProgressCall {
    int column, row, percent;
};
inline std::vector<ProgressCall> g_calls;
inline int g_cancelAtCall = -1;  // answer 0 at this call (counted from 1)
inline bool g_keepCancelling = false;  // and -1 at every later call, as the status dialog does
inline int RecordProgress(int column, int row, int percent)
{
    g_calls.push_back({column, row, percent});
    const int n = static_cast<int>(g_calls.size());
    if (n == g_cancelAtCall)
        return 0;
    return g_keepCancelling && g_cancelAtCall > 0 && n > g_cancelAtCall ? -1 : 1;
}
inline void ResetProgress(int cancelAt = -1, bool keepCancelling = false)
{
    g_calls.clear();
    g_cancelAtCall = cancelAt;
    g_keepCancelling = keepCancelling;
}

// An ideal picture at output resolution and its 2x pyramid, each level the
// exact mean (rounded) of its 2x2 cells of the level below.
struct Ideal {
    int width = 0, height = 0;
    std::vector<std::vector<double>> levels;  // width >> v x height >> v x 3 doubles
    int LevelWidth(int v) const { return width >> v; }
    int LevelHeight(int v) const { return height >> v; }
    double At(int v, int x, int y, int k) const
    {
        return levels[v][(static_cast<size_t>(y) * LevelWidth(v) + x) * 3 + k];
    }
};

// Output pixel (X, Y) shows SampleColour(left + X * step, top + Y * step,
// sourceLevel, layer).
inline Ideal MakeIdeal(int width, int height, int left, int top, int step, int sourceLevel, int layer, int levels)
{
    Ideal ideal;
    ideal.width = width;
    ideal.height = height;
    ideal.levels.emplace_back(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const sample::Bgr c = sample::SampleColour(left + x * step, top + y * step, sourceLevel, layer);
            double* p = &ideal.levels[0][(static_cast<size_t>(y) * width + x) * 3];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    for (int v = 1; v < levels; ++v) {
        const int w = ideal.LevelWidth(v), h = ideal.LevelHeight(v), pw = ideal.LevelWidth(v - 1);
        const std::vector<double>& below = ideal.levels[v - 1];
        std::vector<double> level(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const auto at = [&](int xx, int yy) { return below[(static_cast<size_t>(yy) * pw + xx) * 3 + k]; };
                    level[(static_cast<size_t>(y) * w + x) * 3 + k] =
                        (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
                }
        ideal.levels.push_back(std::move(level));
    }
    return ideal;
}

struct Error {
    double mean = 0;
    int max = 0;
    int64_t compared = 0;
};

// Compares a decoded block of level v whose top-left pixel is level-v pixel
// (bx, by) with the ideal picture, over the pixels inside the picture.
inline void CompareBlock(const std::vector<uint8_t>& block, int bw, int bh, const Ideal& ideal, int v, int bx,
                         int by, Error& e, double& sum)
{
    for (int j = 0; j < bh; ++j) {
        const int y = by + j;
        if (y < 0 || y >= ideal.LevelHeight(v))
            continue;
        for (int i = 0; i < bw; ++i) {
            const int x = bx + i;
            if (x < 0 || x >= ideal.LevelWidth(v))
                continue;
            for (int k = 0; k < 3; ++k) {
                const int d = static_cast<int>(
                    std::lround(std::abs(block[(static_cast<size_t>(j) * bw + i) * 3 + k] - ideal.At(v, x, y, k))));
                e.max = std::max(e.max, d);
                sum += d;
                ++e.compared;
            }
        }
    }
}

// Per pyramid level of the built slide, the error of its blocks of the
// main plane against the ideal picture.
inline std::vector<Error> CompareSlide(const tmapcheck::Slide& s, const Ideal& ideal)
{
    std::vector<Error> errors(static_cast<size_t>(s.levels));
    std::vector<double> sums(static_cast<size_t>(s.levels), 0.0);
    for (const tmapcheck::Tile& t : s.tiles) {
        if (t.layer != 0)
            continue;
        for (const tmapcheck::Entry& e : t.entries) {
            const std::vector<uint8_t> px = s.Decode(t.dataFile, e.offset, e.size, s.blockWidth, s.blockHeight);
            const int f = 1 << e.level;
            CompareBlock(px, s.blockWidth, s.blockHeight, ideal, e.level, t.x / f + e.subColumn * s.blockWidth,
                         t.y / f + e.subRow * s.blockHeight, errors[e.level], sums[e.level]);
        }
    }
    for (const tmapcheck::LevelBlock& b : s.levelBlocks) {
        const std::vector<uint8_t> px = s.Decode(b.dataFile, b.offset, b.size, s.blockWidth, s.blockHeight);
        CompareBlock(px, s.blockWidth, s.blockHeight, ideal, b.level, b.x >> b.level, b.y >> b.level,
                     errors[b.level], sums[b.level]);
    }
    for (size_t v = 0; v < errors.size(); ++v)
        errors[v].mean = errors[v].compared ? sums[v] / static_cast<double>(errors[v].compared) : 1e9;
    return errors;
}

}  // namespace exporttest
