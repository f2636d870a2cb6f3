// The library's resampling against the plain per-pixel reference, byte for
// byte, over a table of sizes, bit depths, kinds and source patterns; and the
// kernels' documented values on small hand-made images.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ReferenceZoom.h"
#include "ZoomTestSupport.h"

namespace {

using zoomtest::GuardedBuffer;
using zoomtest::MakeImage;
using zoomtest::Pattern;
using zoomtest::PatternName;

struct Sizes {
  int sw, sh, dw, dh;
};

void PrintTo(const Sizes& s, std::ostream* os) {
  *os << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh;
}

// Upscale, downscale, both at once, single pixels and single rows or
// columns, sources at and around the size where the bicubic interior
// begins (9), exact ratios (positions on knots), the extreme ratios 8.1 and
// 0.01, and odd widths (odd row lengths in 24 bits).
const Sizes kSizes[] = {
    {1, 1, 1, 1},       {1, 1, 8, 8},      {2, 2, 16, 16},     {1, 7, 3, 50},
    {7, 1, 50, 3},      {3, 5, 1, 1},      {8, 8, 20, 20},     {8, 8, 3, 5},
    {9, 9, 40, 40},     {9, 9, 9, 9},      {10, 12, 5, 6},     {16, 16, 64, 64},
    {64, 48, 32, 24},   {17, 13, 61, 50},  {37, 29, 91, 113},  {13, 17, 101, 7},
    {100, 80, 33, 27},  {123, 77, 996, 623}, {500, 400, 5, 4}, {301, 203, 150, 101},
    {255, 3, 127, 24},  {45, 45, 45, 44},  {33, 21, 34, 170},  {1000, 11, 10, 89},
};

const char* KindName(int kind) {
  switch (kind) {
    case 0: return "Nearest";
    case 1: return "Bilinear";
    default: return "Bicubic";
  }
}

using Case = std::tuple<Sizes, int, int, Pattern>;

class MatchesReference : public ::testing::TestWithParam<Case> {};

TEST_P(MatchesReference, ByteForByteWithinTheDestination) {
  const auto& [s, bits, kind, pattern] = GetParam();
  std::vector<std::uint8_t> src = MakeImage(s.sw, s.sh, bits, pattern, unsigned(s.sw * 31 + s.dh));
  const std::vector<std::uint8_t> expected =
      reference::ZoomImage(src, s.sw, s.sh, bits, kind, s.dw, s.dh);

  GuardedBuffer dst(expected.size());
  ASSERT_EQ(zoomtest::Zoom(src, s.sw, s.sh, bits, kind, dst.data(), s.dw, s.dh), KV_PX_SUCCESS);
  EXPECT_TRUE(dst.GuardsIntact());
  const std::vector<std::uint8_t> got = dst.Contents();
  std::size_t mismatches = 0, first = 0;
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (got[k] != expected[k] && mismatches++ == 0) first = k;
  }
  EXPECT_EQ(mismatches, 0u) << "first difference at byte " << first << ": got "
                            << int(got[first]) << ", expected " << int(expected[first]);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const auto& [s, bits, kind, pattern] = info.param;
  return std::to_string(s.sw) + "x" + std::to_string(s.sh) + "_to_" + std::to_string(s.dw) + "x" +
         std::to_string(s.dh) + "_" + std::to_string(bits) + "bit_" + KindName(kind) + "_" +
         PatternName(pattern);
}

INSTANTIATE_TEST_SUITE_P(Table, MatchesReference,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::Values(8, 24),
                                            ::testing::Values(0, 1, 2),
                                            ::testing::Values(Pattern::Random, Pattern::Checker,
                                                              Pattern::Gradient)),
                         CaseName);

// One call of the library on an 8-bit plane.
std::vector<std::uint8_t> ZoomPlane(std::vector<std::uint8_t> src, int sw, int sh, int kind,
                                    int dw, int dh) {
  GuardedBuffer dst(std::size_t(dw) * dh);
  EXPECT_EQ(zoomtest::Zoom(src, sw, sh, 8, kind, dst.data(), dw, dh), KV_PX_SUCCESS);
  EXPECT_TRUE(dst.GuardsIntact());
  return dst.Contents();
}

TEST(NearestKernel, TakesTheNearestSourceColumnWithHalvesUpward) {
  EXPECT_EQ(ZoomPlane({10, 20}, 2, 1, 0, 4, 1), (std::vector<std::uint8_t>{10, 20, 20, 20}));
  EXPECT_EQ(ZoomPlane({10, 20, 30, 40}, 4, 1, 0, 2, 1), (std::vector<std::uint8_t>{10, 30}));
  // Rows follow the same rule.
  EXPECT_EQ(ZoomPlane({10, 20}, 1, 2, 0, 1, 4), (std::vector<std::uint8_t>{10, 20, 20, 20}));
}

TEST(BilinearKernel, TruncatesAndRepeatsTheLastColumn) {
  EXPECT_EQ(ZoomPlane({0, 255}, 2, 1, 1, 4, 1), (std::vector<std::uint8_t>{0, 127, 255, 255}));
}

TEST(BicubicKernel, SmallSourcesAreZoomedBilinearlyInDoubles) {
  for (const Sizes s : {Sizes{8, 8, 29, 23}, Sizes{8, 40, 60, 33}, Sizes{40, 8, 19, 50}}) {
    std::vector<std::uint8_t> src = MakeImage(s.sw, s.sh, 8, Pattern::Random, 7);
    const std::vector<std::uint8_t> got = ZoomPlane(src, s.sw, s.sh, 2, s.dw, s.dh);
    for (int i = 0; i < s.dh; ++i) {
      const double fy = i * (double(s.sh) / s.dh);
      const int y0 = int(fy), y1 = y0 + 1 > s.sh - 1 ? s.sh - 1 : y0 + 1;
      const double ty = fy - y0;
      for (int j = 0; j < s.dw; ++j) {
        const double fx = j * (double(s.sw) / s.dw);
        const int x0 = int(fx), x1 = x0 + 1 > s.sw - 1 ? s.sw - 1 : x0 + 1;
        const double tx = fx - x0;
        auto at = [&](int x, int y) { return double(src[std::size_t(y) * s.sw + x]); };
        const double v = at(x0, y0) * (1 - tx) * (1 - ty) + at(x0, y1) * (1 - tx) * ty +
                         at(x1, y0) * tx * (1 - ty) + at(x1, y1) * tx * ty;
        ASSERT_EQ(got[std::size_t(i) * s.dw + j], std::uint8_t(v)) << s.sw << "x" << s.sh << " at "
                                                                  << j << "," << i;
      }
    }
  }
}

// The spline keeps a constant exactly; the border band's truncated bilinear
// may lose the last bit of it.
TEST(BicubicKernel, ConstantPlaneStaysConstantInTheInterior) {
  const int sw = 20, sh = 20, dw = 53, dh = 47;
  for (int value : {0, 1, 77, 254, 255}) {
    const std::vector<std::uint8_t> got =
        ZoomPlane(std::vector<std::uint8_t>(sw * sh, std::uint8_t(value)), sw, sh, 2, dw, dh);
    int interior = 0;
    for (int i = 0; i < dh; ++i) {
      const int y0 = int(i * (double(sh) / dh));
      for (int j = 0; j < dw; ++j) {
        const int x0 = int(j * (double(sw) / dw));
        const int v = got[std::size_t(i) * dw + j];
        if (y0 >= 4 && y0 < sh - 4 && x0 >= 4 && x0 < sw - 4) {
          ASSERT_EQ(v, value) << j << "," << i;
          ++interior;
        } else {
          ASSERT_TRUE(v == value || v == value - 1) << j << "," << i << ": " << v;
        }
      }
    }
    EXPECT_GT(interior, 0);
  }
}

// A 16 x 16 source whose every row is `row` (constant down the columns),
// zoomed to 32 x 32 (positions halfway) or 64 x 64 (quarters); returns the
// destination pixel of row 16 (source row 8, interior) and column `j`.
std::uint8_t RowPatternValue(const std::vector<std::uint8_t>& row, int dw, int j) {
  std::vector<std::uint8_t> src;
  for (int y = 0; y < 16; ++y) src.insert(src.end(), row.begin(), row.end());
  return ZoomPlane(src, 16, 16, 2, dw, dw)[std::size_t(dw / 2) * dw + j];
}

TEST(BicubicKernel, SplineValuesOfTheDocumentedPatterns) {
  const double knots[4] = {0, 1, 2, 3};
  // A ramp is its own spline: a quarter past 10 gives 12.5, stored as 13.
  const double ramp[4] = {0, 10, 20, 30};
  EXPECT_EQ(reference::CubicSplineValue(4, knots, ramp, 1.25), 12.5);
  std::vector<std::uint8_t> row(16, 0);
  row[4] = 0, row[5] = 10, row[6] = 20, row[7] = 30;
  EXPECT_EQ(RowPatternValue(row, 64, 21), 13);  // x = 5.25

  // Overshoot between two equal peaks: 293.25, stored as 255.
  const double hill[4] = {0, 255, 255, 0};
  EXPECT_EQ(reference::CubicSplineValue(4, knots, hill, 1.5), 293.25);
  row.assign(16, 0);
  row[6] = 255, row[7] = 255;
  EXPECT_EQ(RowPatternValue(row, 32, 13), 255);  // x = 6.5

  // Midway up a step: 127.5, stored as 128.
  const double step[4] = {0, 0, 255, 255};
  EXPECT_EQ(reference::CubicSplineValue(4, knots, step, 1.5), 127.5);
  row.assign(16, 0);
  for (int x = 7; x < 16; ++x) row[x] = 255;
  EXPECT_EQ(RowPatternValue(row, 32, 13), 128);  // x = 6.5

  // Outside the knots the spline has no value.
  EXPECT_EQ(reference::CubicSplineValue(4, knots, step, 3.5), -1.0);
}

// Sides where products of sizes pass 2^31: the positions stay exact.
TEST(WideImages, PositionsStayExactBeyond32Bits) {
  struct Wide {
    int sw, dw, kind;
  };
  for (const Wide w : {Wide{20000, 160000, 0}, Wide{3000000, 2100000, 1},
                       Wide{3000000, 2100000, 0}, Wide{300000, 600000, 2}}) {
    std::vector<std::uint8_t> src = MakeImage(w.sw, 1, 8, Pattern::Random, 3);
    const std::vector<std::uint8_t> expected = reference::ZoomImage(src, w.sw, 1, 8, w.kind, w.dw, 2);
    GuardedBuffer dst(expected.size());
    ASSERT_EQ(zoomtest::Zoom(src, w.sw, 1, 8, w.kind, dst.data(), w.dw, 2), KV_PX_SUCCESS);
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(dst.Contents() == expected) << KindName(w.kind) << " " << w.sw << " to " << w.dw;
  }
}

}  // namespace
