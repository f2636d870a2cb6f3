// Helpers shared by the zoom library's tests: source images, and a
// destination buffer with guard bytes on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "PelluxDll.h"

namespace zoomtest {

// Builds small test source images in one of three patterns and wraps a single call of the
// library's ZoomImage. It also supplies a destination buffer that can detect writes outside its
// bounds. MakeImage packs pixels row by row with no row padding, using bitsPerPixel/8 interleaved
// channels. Zoom writes into GuardedBuffer::data(), after which GuardsIntact and Contents check
// the result.
enum class Pattern { Random, Checker, Gradient };

inline const char* PatternName(Pattern p) {
  switch (p) {
    case Pattern::Random: return "Random";
    case Pattern::Checker: return "Checker";
    default: return "Gradient";
  }
}

inline void PrintTo(Pattern p, std::ostream* os) { *os << PatternName(p); }

inline std::vector<std::uint8_t> MakeImage(int width, int height, int bitsPerPixel,
                                           Pattern pattern, unsigned seed = 1) {
  // 8 bits give one channel and 24 give three; the byte of channel c at (x, y) sits at
  // (y*width+x)*ch+c.
  const int ch = bitsPerPixel / 8;
  std::vector<std::uint8_t> img(std::size_t(width) * std::size_t(height) * ch);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < ch; ++c) {
        std::uint8_t v = 0;
        switch (pattern) {
          // The generator is drawn only for Random, once per byte in row-major order, so the same
          // seed always gives the same image.
          case Pattern::Random: v = std::uint8_t(rng()); break;
          // The parity includes the channel, so at 24 bits pixel (0,0) is 0,255,0 and pixel (1,0)
          // is 255,0,255.
          case Pattern::Checker: v = ((x + y + c) & 1) ? 255 : 0; break;
          // For example, x=2, y=1, c=1 gives 14+3+50 = 67; larger sums wrap modulo 256.
          case Pattern::Gradient: v = std::uint8_t((x * 7 + y * 3 + c * 50) & 0xff); break;
        }
        img[(std::size_t(y) * width + x) * ch + c] = v;
      }
    }
  }
  return img;
}

// A destination of `bytes` bytes between two guard zones; every byte starts
// as `fill`, the guards as a fixed pattern.
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuard = 64;

  explicit GuardedBuffer(std::size_t bytes, std::uint8_t fill = 0xA5)
      : m_bytes(bytes), m_store(bytes + 2 * kGuard) {
    // Guard values depend on their index in the whole store, so a stray write must reproduce that
    // exact position's byte to go unnoticed; the middle is then overwritten with fill.
    for (std::size_t k = 0; k < m_store.size(); ++k) m_store[k] = GuardByte(k);
    for (std::size_t k = 0; k < bytes; ++k) m_store[kGuard + k] = fill;
  }

  std::uint8_t* data() { return m_store.data() + kGuard; }
  std::size_t size() const { return m_bytes; }
  std::vector<std::uint8_t> Contents() const {
    return std::vector<std::uint8_t>(m_store.begin() + kGuard, m_store.begin() + kGuard + m_bytes);
  }
  bool GuardsIntact() const {
    for (std::size_t k = 0; k < kGuard; ++k) {
      if (m_store[k] != GuardByte(k)) return false;
      // The index of the k-th byte of the trailing guard, just past the m_bytes of destination.
      const std::size_t t = kGuard + m_bytes + k;
      if (m_store[t] != GuardByte(t)) return false;
    }
    return true;
  }
  bool AllEqual(std::uint8_t value) const {
    for (std::size_t k = 0; k < m_bytes; ++k)
      if (m_store[kGuard + k] != value) return false;
    return true;
  }

 private:
  static std::uint8_t GuardByte(std::size_t k) { return std::uint8_t(0x5A ^ (k * 13)); }

  std::size_t m_bytes;
  std::vector<std::uint8_t> m_store;
};

// One ZoomImage call on a fresh interface object.
inline KV_RV Zoom(std::vector<std::uint8_t>& src, int sw, int sh, int bitsPerPixel, int kind,
                  std::uint8_t* dst, int dw, int dh) {
  image_info_tag in{src.data(), sw, sh, bitsPerPixel};
  image_info_tag out{dst, dw, dh, 0};
  zoom_info_tag how{kind};
  CPX_Interface zoom;
  // A new interface object on each call keeps state from carrying over between test calls.
  return zoom.ZoomImage(&in, &how, &out, nullptr);
}

}  // namespace zoomtest
