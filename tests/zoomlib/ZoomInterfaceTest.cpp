// CPX_Interface as a caller sees it: argument checks and their results,
// the destination left untouched on failure, channel order, objects that are
// copied and assigned, buffers shared by source and destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ReferenceZoom.h"
#include "ZoomTestSupport.h"

namespace {

using zoomtest::GuardedBuffer;
using zoomtest::MakeImage;
using zoomtest::Pattern;

// One argument case: a label for the trace, the source and destination sizes, the bit depth, and
// the result expected from every kind.
struct Request {
  const char* what;
  int sw, sh, bits, dw, dh;
  KV_RV expected;
};

// Sizes and formats the library accepts and refuses. A refused request must
// leave every destination byte as it was.
const Request kRequests[] = {
    {"up to 8x", 100, 100, 8, 800, 800, KV_PX_SUCCESS},
    {"down to 2%", 100, 100, 8, 2, 2, KV_PX_SUCCESS},
    {"exactly 8.1x", 10, 100, 24, 81, 810, KV_PX_SUCCESS},
    {"exactly 1%", 300, 100, 24, 3, 1, KV_PX_SUCCESS},
    {"width over 8.1x", 100, 100, 8, 900, 100, KV_PX_INVALID_ARGUMENT},
    {"height over 8.1x", 100, 10, 8, 100, 82, KV_PX_INVALID_ARGUMENT},
    {"width under 1%", 300, 100, 8, 2, 100, KV_PX_INVALID_ARGUMENT},
    {"height under 1%", 100, 300, 24, 100, 2, KV_PX_INVALID_ARGUMENT},
    {"zero source width", 0, 10, 8, 10, 10, KV_PX_INVALID_ARGUMENT},
    {"zero source height", 10, 0, 8, 10, 10, KV_PX_INVALID_ARGUMENT},
    {"zero destination width", 10, 10, 8, 0, 10, KV_PX_INVALID_ARGUMENT},
    {"zero destination height", 10, 10, 24, 10, 0, KV_PX_INVALID_ARGUMENT},
    {"negative sizes", -10, -10, 8, -10, -10, KV_PX_INVALID_ARGUMENT},
    {"16 bits", 10, 10, 16, 20, 20, KV_PX_INVALID_ARGUMENT},
    {"32 bits", 10, 10, 32, 20, 20, KV_PX_INVALID_ARGUMENT},
    {"1 bit", 10, 10, 1, 20, 20, KV_PX_INVALID_ARGUMENT},
};

TEST(ZoomImageArguments, SizesScalesAndFormats) {
  for (const Request& r : kRequests) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(r.what) + ", kind " + std::to_string(kind));
      // Only 24 bits gets three bytes per pixel. The 1, 16 and 32 bit cases get one byte per
      // pixel, because these requests must be refused anyway.
      const int ch = r.bits == 24 ? 3 : 1;
      // Zero and negative sides are raised to 1 only so that a real buffer exists; the call itself
      // still receives the original sizes.
      std::vector<std::uint8_t> src =
          MakeImage(r.sw > 0 ? r.sw : 1, r.sh > 0 ? r.sh : 1, 8 * ch, Pattern::Random);
      const std::size_t dstBytes = std::size_t(r.dw > 0 ? r.dw : 1) * (r.dh > 0 ? r.dh : 1) * ch;
      // The buffer is filled with 0xC3 so that AllEqual can show a refused call changed no byte.
      GuardedBuffer dst(dstBytes, 0xC3);
      EXPECT_EQ(zoomtest::Zoom(src, r.sw, r.sh, r.bits, kind, dst.data(), r.dw, r.dh), r.expected);
      EXPECT_TRUE(dst.GuardsIntact());
      if (r.expected != KV_PX_SUCCESS) {
        EXPECT_TRUE(dst.AllEqual(0xC3));
      }
    }
  }
}

// Each record pointer is passed as null in turn, then each image pointer; every call must be
// refused without touching the destination.
TEST(ZoomImageArguments, MissingRecordsAndBuffers) {
  std::vector<std::uint8_t> src = MakeImage(10, 10, 8, Pattern::Random);
  GuardedBuffer dst(400, 0xC3);
  image_info_tag in{src.data(), 10, 10, 8};
  image_info_tag out{dst.data(), 20, 20, 8};
  zoom_info_tag how{1};
  CPX_Interface zoom;
  EXPECT_EQ(zoom.ZoomImage(nullptr, &how, &out, nullptr), KV_PX_INVALID_ARGUMENT);
  EXPECT_EQ(zoom.ZoomImage(&in, nullptr, &out, nullptr), KV_PX_INVALID_ARGUMENT);
  EXPECT_EQ(zoom.ZoomImage(&in, &how, nullptr, nullptr), KV_PX_INVALID_ARGUMENT);
  image_info_tag noSource{nullptr, 10, 10, 8};
  EXPECT_EQ(zoom.ZoomImage(&noSource, &how, &out, nullptr), KV_PX_INVALID_ARGUMENT);
  image_info_tag noTarget{nullptr, 20, 20, 8};
  EXPECT_EQ(zoom.ZoomImage(&in, &how, &noTarget, nullptr), KV_PX_INVALID_ARGUMENT);
  EXPECT_TRUE(dst.AllEqual(0xC3));
  EXPECT_TRUE(dst.GuardsIntact());
  // The same object still works afterwards.
  EXPECT_EQ(zoom.ZoomImage(&in, &how, &out, nullptr), KV_PX_SUCCESS);
  // Kind 1 on a 10x10 8-bit source must equal the reference bilinear result byte for byte.
  EXPECT_TRUE(dst.Contents() == reference::ZoomImage(src, 10, 10, 8, 1, 20, 20));
}

// Sides of 2^31 - 1: the byte counts are computed in 64 bits, and an image
// no memory can hold is refused before anything is read or written.
TEST(ZoomImageArguments, ImagesLargerThanMemoryAreRefused) {
  std::vector<std::uint8_t> src(16, 7);
  GuardedBuffer dst(16, 0xC3);
  // Source and destination sides are equal, so the scale is 1x and the scale limits pass; only the
  // size can refuse the call.
  const int big = 2147483647;
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_EQ(zoomtest::Zoom(src, big, big, 24, kind, dst.data(), big, big), KV_PX_OUT_OF_MEMORY);
  }
  EXPECT_TRUE(dst.AllEqual(0xC3));
  EXPECT_TRUE(dst.GuardsIntact());
}

// Kinds outside 0..2 must be accepted and must leave the destination exactly as it was filled.
TEST(ZoomImageArguments, UnknownKindSucceedsAndWritesNothing) {
  std::vector<std::uint8_t> src = MakeImage(10, 10, 24, Pattern::Random);
  for (int kind : {3, -1, 1000}) {
    GuardedBuffer dst(20 * 20 * 3, 0xC3);
    EXPECT_EQ(zoomtest::Zoom(src, 10, 10, 24, kind, dst.data(), 20, 20), KV_PX_SUCCESS);
    EXPECT_TRUE(dst.AllEqual(0xC3));
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

// A fresh one-byte source for each kind; every kind must reproduce its value in all 64 destination
// bytes.
TEST(ZoomImage, SinglePixelFillsTheDestinationWithEveryKind) {
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<std::uint8_t> src{201};
    GuardedBuffer dst(64, 0);
    ASSERT_EQ(zoomtest::Zoom(src, 1, 1, 8, kind, dst.data(), 8, 8), KV_PX_SUCCESS);
    EXPECT_TRUE(dst.AllEqual(201)) << "kind " << kind;
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

// Each byte of a 24-bit pixel is resampled from the same byte of the source
// pixels only: zooming the image equals zooming each of its three planes.
TEST(ZoomImage, TwentyFourBitsKeepTheChannelOrder) {
  const int sw = 23, sh = 19, dw = 57, dh = 41;
  std::vector<std::uint8_t> src = MakeImage(sw, sh, 24, Pattern::Random, 11);
  // Channel c takes values from c*90 to c*90+59, that is 0..59, 90..149 and 180..239, so a byte
  // taken from the wrong channel lands outside its channel's range.
  for (int c = 0; c < 3; ++c)  // each channel in a range of its own
    for (std::size_t k = c; k < src.size(); k += 3) src[k] = std::uint8_t(c * 90 + src[k] % 60);
  for (int kind = 0; kind < 3; ++kind) {
    GuardedBuffer dst(std::size_t(dw) * dh * 3);
    ASSERT_EQ(zoomtest::Zoom(src, sw, sh, 24, kind, dst.data(), dw, dh), KV_PX_SUCCESS);
    const std::vector<std::uint8_t> got = dst.Contents();
    for (int c = 0; c < 3; ++c) {
      std::vector<std::uint8_t> plane;
      // Plane c is the c-th byte of each pixel. It is zoomed alone as an 8-bit image by the
      // library itself, not by the reference.
      for (std::size_t k = c; k < src.size(); k += 3) plane.push_back(src[k]);
      GuardedBuffer planeOut(std::size_t(dw) * dh);
      ASSERT_EQ(zoomtest::Zoom(plane, sw, sh, 8, kind, planeOut.data(), dw, dh), KV_PX_SUCCESS);
      const std::vector<std::uint8_t> expected = planeOut.Contents();
      for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(got[k * 3 + c], expected[k]) << "kind " << kind << " channel " << c;
        if (kind != 2) {  // the cubic spline may overshoot its channel's range
          ASSERT_GE(got[k * 3 + c], c * 90);
          ASSERT_LT(got[k * 3 + c], c * 90 + 60);
        }
      }
    }
  }
}

// Incremented by each call of CountProgress and read only by the test below.
int g_progressCalls = 0;
int CountProgress(int, int) { return ++g_progressCalls; }

// CountProgress is passed with every kind, and the counter must still be 0 afterwards.
TEST(ZoomImage, ProgressCallbackIsNeverCalled) {
  std::vector<std::uint8_t> src = MakeImage(40, 40, 8, Pattern::Random);
  GuardedBuffer dst(100 * 100);
  image_info_tag in{src.data(), 40, 40, 8};
  image_info_tag out{dst.data(), 100, 100, 8};
  CPX_Interface zoom;
  for (int kind = 0; kind < 3; ++kind) {
    zoom_info_tag how{kind};
    EXPECT_EQ(zoom.ZoomImage(&in, &how, &out, CountProgress), KV_PX_SUCCESS);
  }
  EXPECT_EQ(g_progressCalls, 0);
}

// One object used for a series of requests of growing and shrinking sizes,
// other kinds and both depths gives each time what a fresh object gives.
TEST(ZoomImage, ObjectsAreReusable) {
  struct Step {
    int sw, sh, bits, kind, dw, dh;
  };
  // Across the steps the sizes grow and shrink, include the unchanged 64x64, and switch between
  // kinds and both depths, all on the same object.
  const Step steps[] = {{50, 40, 24, 2, 200, 150}, {9, 9, 8, 0, 3, 3},   {300, 20, 8, 1, 30, 100},
                        {12, 15, 24, 2, 97, 121},  {64, 64, 24, 1, 64, 64}, {50, 40, 8, 2, 10, 8}};
  CPX_Interface zoom;
  for (const Step& s : steps) {
    // The seed is the destination width, so each step gets its own pattern.
    std::vector<std::uint8_t> src = MakeImage(s.sw, s.sh, s.bits, Pattern::Random, unsigned(s.dw));
    const std::vector<std::uint8_t> expected =
        reference::ZoomImage(src, s.sw, s.sh, s.bits, s.kind, s.dw, s.dh);
    GuardedBuffer dst(expected.size());
    image_info_tag in{src.data(), s.sw, s.sh, s.bits};
    // The destination's bit count is given as 0, and the call must still succeed with the result
    // for the source depth.
    image_info_tag out{dst.data(), s.dw, s.dh, 0};
    zoom_info_tag how{s.kind};
    ASSERT_EQ(zoom.ZoomImage(&in, &how, &out, nullptr), KV_PX_SUCCESS);
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(dst.Contents() == expected) << s.sw << "x" << s.sh << " kind " << s.kind;
  }
}

// A caller may pass one buffer as source and destination, or overlapping
// parts of one buffer: the result is that of separate buffers.
TEST(ZoomImage, OverlappingSourceAndDestination) {
  const int sw = 31, sh = 27, dw = 45, dh = 40;
  for (int bits : {8, 24}) {
    for (int kind = 0; kind < 3; ++kind) {
      for (std::ptrdiff_t shift : {0, 5, -7}) {
        const int ch = bits / 8;
        std::vector<std::uint8_t> src = MakeImage(sw, sh, bits, Pattern::Random, 5);
        // The expected result comes from the separate copy src, before the shared buffer is
        // written.
        const std::vector<std::uint8_t> expected =
            reference::ZoomImage(src, sw, sh, bits, kind, dw, dh);
        // Eight spare bytes on each side of base let the destination start up to 8 bytes before or
        // after the source. The shifts 0, 5 and -7 all stay inside these margins.
        GuardedBuffer shared(expected.size() + 16);
        std::uint8_t* base = shared.data() + 8;
        std::memcpy(base, src.data(), src.size());
        image_info_tag in{base, sw, sh, bits};
        image_info_tag out{base + shift, dw, dh, 0};
        zoom_info_tag how{kind};
        CPX_Interface zoom;
        ASSERT_EQ(zoom.ZoomImage(&in, &how, &out, nullptr), KV_PX_SUCCESS);
        EXPECT_TRUE(shared.GuardsIntact());
        // The check covers the destination's position, not the original source bytes, which the
        // zoom may have overwritten.
        EXPECT_EQ(0, std::memcmp(base + shift, expected.data(), expected.size()))
            << bits << " bits, kind " << kind << ", shift " << shift << ", " << ch;
      }
    }
  }
}

TEST(InterfaceObject, VersionIsOneBeforeAndAfterZooming) {
  CPX_Interface zoom;
  // GetVersionNumber is compared exactly with 1.0, both before and after a bicubic zoom.
  EXPECT_EQ(zoom.GetVersionNumber(), 1.0);
  std::vector<std::uint8_t> src = MakeImage(10, 10, 8, Pattern::Random);
  std::vector<std::uint8_t> dst(400);
  image_info_tag in{src.data(), 10, 10, 8};
  image_info_tag out{dst.data(), 20, 20, 8};
  zoom_info_tag how{2};
  ASSERT_EQ(zoom.ZoomImage(&in, &how, &out, nullptr), KV_PX_SUCCESS);
  EXPECT_EQ(zoom.GetVersionNumber(), 1.0);
}

// Copies and assignments between objects that have zoomed: each keeps its
// own engine, every one frees its own exactly once (the sanitizer build
// turns a double free or a leak into a failure) and each still works.
TEST(InterfaceObject, CopiesAndAssignmentsNeverShareAnEngine) {
  std::vector<std::uint8_t> src = MakeImage(30, 30, 24, Pattern::Random);
  const std::vector<std::uint8_t> expected = reference::ZoomImage(src, 30, 30, 24, 2, 70, 50);
  // Each call zooms with kind 2 into a new buffer and compares the result with the reference,
  // showing that a copied or assigned object still works.
  auto zoomWith = [&](CPX_Interface& zoom) {
    std::vector<std::uint8_t> dst(expected.size());
    image_info_tag in{src.data(), 30, 30, 24};
    image_info_tag out{dst.data(), 70, 50, 0};
    zoom_info_tag how{2};
    EXPECT_EQ(zoom.ZoomImage(&in, &how, &out, nullptr), KV_PX_SUCCESS);
    EXPECT_TRUE(dst == expected);
  };
  {
    CPX_Interface a, b;
    zoomWith(a);
    zoomWith(b);
    // Assignment both ways, then a self-assignment through a reference; both objects must still
    // zoom afterwards.
    a = b;
    b = a;
    CPX_Interface& same = a;
    a = same;
    zoomWith(a);
    zoomWith(b);
    // Copy construction from an object that has zoomed, then assignment into a fresh object.
    CPX_Interface c(a);
    zoomWith(c);
    CPX_Interface d;
    d = c;
    zoomWith(d);
    EXPECT_EQ(d.GetVersionNumber(), 1.0);
  }
  {
    auto* heap = new CPX_Interface;
    zoomWith(*heap);
    // The copy is made before the original is deleted and is used afterwards, so it must not
    // depend on anything the original frees.
    CPX_Interface copy(*heap);
    delete heap;
    zoomWith(copy);
  }
}

int ThreadCount() {
  // Reads the Linux /proc/self/status line that starts with "Threads:". substr(8) skips the label
  // and stoi skips the whitespace after it. Returns -1 when the file or the line is missing, which
  // the test below turns into a failure.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Threads are counted before the loop and after each kind's 200x200 to 400x400 zoom, and the count
// must stay the same.
TEST(InterfaceObject, StartsNoThreads) {
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  std::vector<std::uint8_t> src = MakeImage(200, 200, 24, Pattern::Random);
  std::vector<std::uint8_t> dst(400 * 400 * 3);
  for (int kind = 0; kind < 3; ++kind) {
    CPX_Interface zoom;
    image_info_tag in{src.data(), 200, 200, 24};
    image_info_tag out{dst.data(), 400, 400, 0};
    zoom_info_tag how{kind};
    ASSERT_EQ(zoom.ZoomImage(&in, &how, &out, nullptr), KV_PX_SUCCESS);
    EXPECT_EQ(ThreadCount(), before);
  }
}

// The three texts must match byte for byte, including the tab that begins each continuation piece.
TEST(AlgorithmTexts, DescribeEachKindInTabSeparatedPieces) {
  EXPECT_STREQ(chAlgoState[0],
               "Nearest neighbor interpolation, where the fractional part of the pixel address "
               "\tis discarded, and the pixel brightness value at the resulting integral address "
               "\tin the source image is copied to the zoomed image");
  EXPECT_STREQ(chAlgoState[1],
               "Bilinear interpolation algorithm, where the fractional part of the pixel address "
               "\tis used to compute a weighted average of pixel brightness values over a small "
               "\tneighborhood of pixels in the source image");
  EXPECT_STREQ(chAlgoState[2],
               "Bicubic interpolation produces less blurring of edges and other distortion "
               "\tartifacts than bilinear interpolation, but is more computationally demanding");
}

}  // namespace
