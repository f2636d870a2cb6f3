// Each image filter over a 1920x1080 24-bit frame, the size of a full-HD
// slide view repainted from the tile cache. Reports megapixels per second.

#include "platform/ImageFilters.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Rows are padded to a multiple of 4 bytes: 1920 * 24 bits rounds to 1440 words, or 5760 bytes,
// which is exactly 1920 * 3, so this frame has no padding.
constexpr int kStride = ((kWidth * 24 + 31) / 32) * 4;

// A frame with some structure (so sharpening has differences to work on)
// and noise; a fresh copy is filtered in every iteration.
const std::vector<std::uint8_t>& Frame() {
    static const std::vector<std::uint8_t> frame = [] {
        std::vector<std::uint8_t> f(static_cast<std::size_t>(kStride) * kHeight);
        // A fixed seed, so every run filters the same pixels.
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> noise(-20, 20);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Diagonal bands with each channel shifted by 40. The band value is 28 to 227
                    // and the noise adds at most ±20, so every value stays within 8 to 247 and the
                    // cast never wraps.
                    const int v = ((x / 7 + y / 5 + c * 40) % 200) + 28 + noise(rng);
                    f[static_cast<std::size_t>(y) * kStride + 3 * x + c] = static_cast<std::uint8_t>(v);
                }
        return f;
    }();
    return frame;
}

// The second argument of every benchmark picks the code path of the inner
// loops: 0 portable, 1 SSE4.1, 2 AVX2.
bool PickPath(benchmark::State& state) {
    const auto path = static_cast<FilterCodePath>(state.range(1));
    state.SetLabel(FilterCodePathName(path));
    // Selects the code path for the filter calls that follow; it returns false when the processor
    // cannot run it.
    if (SetFilterCodePath(path)) return true;
    state.SkipWithError("the processor lacks this code path");
    return false;
}

template <typename Filter>
void RunFrames(benchmark::State& state, Filter filter) {
    if (!PickPath(state)) return;
    std::vector<std::uint8_t> work = Frame();
    for (auto _ : state) {
        // The filters work in place, so a fresh copy is restored outside the timing before every
        // iteration.
        state.PauseTiming();
        work = Frame();
        state.ResumeTiming();
        filter(work.data());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    // 1920 x 1080 is 2.07 MP per iteration, turned into MP/s by the rate.
    state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ContrastRebuild(benchmark::State& state) {
    ContrastTables tables;
    const int channel = static_cast<int>(state.range(0));
    RunFrames(state, [&](std::uint8_t* p) { AdjustContrast(p, kWidth, kHeight, kStride, 40, channel, tables.data(), 1); });
}
void BM_ContrastApply(benchmark::State& state) {
    ContrastTables tables;
    std::vector<std::uint8_t> first = Frame();
    // The call with last argument 1 fills the tables once before timing, so the timed calls with 0
    // run on tables that are already built.
    AdjustContrast(first.data(), kWidth, kHeight, kStride, 40, kChannelAll, tables.data(), 1);
    const int channel = static_cast<int>(state.range(0));
    RunFrames(state, [&](std::uint8_t* p) { AdjustContrast(p, kWidth, kHeight, kStride, 40, channel, tables.data(), 0); });
}
void BM_Sharpen(benchmark::State& state) {
    const int strength = static_cast<int>(state.range(0));
    RunFrames(state, [&](std::uint8_t* p) { SharpenRGB(p, kWidth, kHeight, 24, kStride, strength); });
}
void BM_Brightness(benchmark::State& state) {
    const int channel = static_cast<int>(state.range(0));
    RunFrames(state, [&](std::uint8_t* p) { AdjustBrightness(p, kWidth, kHeight, kStride, 35, channel); });
}
void BM_AllThree(benchmark::State& state) {
    ContrastTables tables;
    FilterSettings s;
    s.contrast = s.sharpness = s.brightness = true;
    s.contrastValue = 40;
    s.sharpnessValue = 100;
    s.brightnessValue = 20;
    RunFrames(state, [&](std::uint8_t* p) { ApplyImageFilters(p, kWidth, kHeight, kStride, s, tables.data(), false); });
}

// Each value is registered with each of the three paths: the values {0, 2} give six runs, from (0,
// 0) to (2, 2).
void Register(benchmark::internal::Benchmark* b, const char* name, std::initializer_list<int> values) {
    b->ArgNames({name, "path"})->Unit(benchmark::kMillisecond);
    for (int path : {0, 1, 2})
        for (int v : values) b->Args({v, path});
}

BENCHMARK(BM_ContrastRebuild)->Apply([](auto* b) { Register(b, "channel", {0, 2}); });
BENCHMARK(BM_ContrastApply)->Apply([](auto* b) { Register(b, "channel", {0, 2}); });
BENCHMARK(BM_Sharpen)->Apply([](auto* b) { Register(b, "strength", {100, 1000}); });
BENCHMARK(BM_Brightness)->Apply([](auto* b) { Register(b, "channel", {0, 2}); });
// A single placeholder value keeps the path in the second argument, where PickPath reads it.
BENCHMARK(BM_AllThree)->Apply([](auto* b) { Register(b, "unused", {0}); });

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
