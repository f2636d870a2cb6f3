/*
 * Reference zoom computed one pixel at a time. ZoomImage splits an interleaved image into byte
 * planes, runs one of three plane kernels on each plane and interleaves the results back.
 * ZoomNearest and ZoomBilinear use integer arithmetic, the latter in steps of 1/1024 pixel.
 * ZoomBicubic uses doubles and, away from the border, builds each output pixel from five 4-point
 * natural splines through CubicSplineValue, which solves its second-derivative system with
 * SolveTridiagonal. Each kernel call writes every byte of its destination plane and keeps no state
 * between calls.
 */
#include "ReferenceZoom.h"

#include <cstddef>

namespace reference {

using std::int64_t;
using std::uint8_t;

// Thomas algorithm: the first loop divides c by the reduced diagonal, the next pass reduces and
// divides d, and the last loop substitutes back from the bottom row. It needs n >= 2 and no
// reduced diagonal entry equal to zero, since nothing is pivoted or checked.
int SolveTridiagonal(int n, double* a, double* b, double* c, double* d) {
  c[0] = c[0] / b[0];
  for (int k = 1; k <= n - 2; ++k) {
    b[k] = b[k] - a[k] * c[k - 1];
    c[k] = c[k] / b[k];
  }
  // The last row has no super-diagonal, so only its diagonal is reduced, outside the loop.
  b[n - 1] = b[n - 1] - c[n - 2] * a[n - 1];
  d[0] = d[0] / b[0];
  for (int k = 1; k <= n - 1; ++k) d[k] = (d[k] - a[k] * d[k - 1]) / b[k];
  for (int k = n - 2; k >= 0; --k) d[k] = d[k] - c[k] * d[k + 1];
  return 1;
}

// Builds the system for the second derivatives M at the knots, solves it, then evaluates the cubic
// of the interval that holds t. With knots 0, 1, 2, 3, as ZoomBicubic passes, every h is 1, so the
// inner rows get a = c = 0.5 and the right side 3 (y[k+1] - 2 y[k] + y[k-1]).
double CubicSplineValue(int n, const double* x, const double* y, double t) {
  std::vector<double> h(n), a(n), b(n), c(n), M(n);
  for (int k = 0; k <= n - 2; ++k) h[k] = x[k + 1] - x[k];
  // Natural ends: 2 M0 = 0 and 2 M(n-1) = 0.
  a[0] = 0.0;
  b[0] = 2.0;
  c[0] = 0.0;
  M[0] = 0.0;
  for (int k = 1; k < n - 1; ++k) {
    a[k] = h[k - 1] / (h[k - 1] + h[k]);
    b[k] = 2.0;
    c[k] = h[k] / (h[k - 1] + h[k]);
    M[k] = 6.0 * ((y[k + 1] - y[k]) / h[k] - (y[k] - y[k - 1]) / h[k - 1]) / (h[k - 1] + h[k]);
  }
  a[n - 1] = 0.0;
  b[n - 1] = 2.0;
  c[n - 1] = 0.0;
  M[n - 1] = 0.0;
  SolveTridiagonal(n, a.data(), b.data(), c.data(), M.data());

  // The first interval whose closed range holds t is used. At a shared knot both cubics give the
  // same y, so the choice does not change the value.
  int m = -1;
  for (int k = 0; k <= n - 2; ++k) {
    if (x[k] <= t && t <= x[k + 1]) {
      m = k;
      break;
    }
  }
  if (m < 0) return -1.0;
  const double A = x[m + 1] - t;
  const double B = t - x[m];
  const double hm = h[m];
  const double A3 = A * A * A;
  const double B3 = B * B * B;
  // A and B are the distances to the right and left knots. At t = x[m] the expression reduces to
  // y[m], and at t = x[m+1] it reduces to y[m+1].
  return (M[m] * A3 + M[m + 1] * B3) / (6.0 * hm) + (y[m] / hm - M[m] * hm / 6.0) * A +
         (y[m + 1] / hm - M[m + 1] * hm / 6.0) * B;
}

int ZoomNearest(const uint8_t* src, uint8_t* dst, int64_t sw, int64_t sh, int64_t dw,
                int64_t dh) {
  for (int64_t i = 0; i < dh; ++i) {
    // The source row is i*sh/dh rounded half up, by adding dh/2 before the integer division. For
    // sh = 3 and dh = 2, output rows 0 and 1 read source rows 0 and 2.
    int64_t sy = (dh / 2 + i * sh) / dh;
    // Rounding can pass the last row when enlarging: sh = 1, dh = 4, i = 3 gives (2 + 3) / 4 = 1,
    // which is clamped to 0.
    if (sy > sh - 1) sy = sh - 1;
    for (int64_t j = 0; j < dw; ++j) {
      int64_t sx = (dw / 2 + j * sw) / dw;
      if (sx > sw - 1) sx = sw - 1;
      dst[i * dw + j] = src[sy * sw + sx];
    }
  }
  return 0;
}

int ZoomBilinear(const uint8_t* src, uint8_t* dst, int64_t sw, int64_t sh, int64_t dw,
                 int64_t dh) {
  // The step per output pixel is in units of 1/1024 source pixel and is truncated. For sw = 10 and
  // dw = 20 the step is 512, so every second output column falls halfway between two source
  // columns.
  const int64_t stepX = (sw * 1024) / dw;
  const int64_t stepY = (sh * 1024) / dh;
  int64_t fy = 0;
  for (int64_t i = 0; i < dh; ++i, fy += stepY) {
    int64_t y0 = fy / 1024;
    // On the last row y1 would pass the edge, so it is clamped to y0 and both taps read the same
    // row.
    int64_t y1 = y0 + 1;
    if (y0 > sh - 1) y0 = sh - 1;
    if (y1 > sh - 1) y1 = sh - 1;
    const int64_t wy = fy - y0 * 1024;
    int64_t fx = 0;
    for (int64_t j = 0; j < dw; ++j, fx += stepX) {
      int64_t x0 = fx / 1024;
      int64_t x1 = x0 + 1;
      if (x0 > sw - 1) x0 = sw - 1;
      if (x1 > sw - 1) x1 = sw - 1;
      const int64_t wx = fx - x0 * 1024;
      // The vertical blend comes first, with weights summing to 1024. The horizontal blend
      // multiplies by a second weight of 1024, so the shift by 20 divides by 2^20 and truncates;
      // the largest value, 255 * 2^20, fits easily in 64 bits.
      const int64_t a = src[y0 * sw + x0] * (1024 - wy) + src[y1 * sw + x0] * wy;
      const int64_t b = src[y0 * sw + x1] * (1024 - wy) + src[y1 * sw + x1] * wy;
      dst[i * dw + j] = uint8_t((a * (1024 - wx) + b * wx) >> 20);
    }
  }
  return 0;
}

int ZoomBicubic(const uint8_t* src, uint8_t* dst, int64_t sw, int64_t sh, int64_t dw,
                int64_t dh) {
  const double rx = double(sw) / double(dw);
  const double ry = double(sh) / double(dh);
  const double knots[4] = {0.0, 1.0, 2.0, 3.0};
  for (int64_t i = 0; i < dh; ++i) {
    const double fy = double(i) * ry;
    const int64_t y0 = int64_t(fy);
    const double ty = fy - double(y0);
    const int64_t y1 = y0 + 1 > sh - 1 ? sh - 1 : y0 + 1;
    for (int64_t j = 0; j < dw; ++j) {
      const double fx = double(j) * rx;
      const int64_t x0 = int64_t(fx);
      const double tx = fx - double(x0);
      const int64_t x1 = x0 + 1 > sw - 1 ? sw - 1 : x0 + 1;
      auto at = [&](int64_t x, int64_t y) { return double(src[y * sw + x]); };
      // The 4x4 spline is used only where rows y0-1..y0+2 and columns x0-1..x0+2 lie well inside
      // the plane. Elsewhere a bilinear blend of the clamped 2x2 neighbours is computed in
      // doubles.
      if (y0 >= 4 && y0 < sh - 4 && x0 >= 4 && x0 < sw - 4) {
        double columns[4];
        for (int k = 0; k < 4; ++k) {
          const int64_t x = x0 - 1 + k;
          const double values[4] = {at(x, y0 - 1), at(x, y0), at(x, y0 + 1), at(x, y0 + 2)};
          // Knots 0..3 hold rows y0-1..y0+2, so the point 1 + ty lies between the knots of rows y0
          // and y0+1.
          columns[k] = CubicSplineValue(4, knots, values, 1.0 + ty);
        }
        const double v = CubicSplineValue(4, knots, columns, 1.0 + tx);
        // The spline can overshoot the byte range. Adding 0.5 rounds positive values, and the two
        // clamps catch both ends.
        int64_t r = int64_t(v + 0.5);
        if (r < 0) r = 0;
        if (r > 255) r = 255;
        dst[i * dw + j] = uint8_t(r);
      } else {
        const double v = at(x0, y0) * (1 - tx) * (1 - ty) + at(x0, y1) * (1 - tx) * ty +
                         at(x1, y0) * tx * (1 - ty) + at(x1, y1) * tx * ty;
        // Border pixels are truncated rather than rounded.
        dst[i * dw + j] = uint8_t(int64_t(v));
      }
    }
  }
  return 0;
}

std::vector<uint8_t> ZoomImage(const std::vector<uint8_t>& src, int sw, int sh,
                               int bitsPerPixel, int kind, int dw, int dh) {
  // 8 bits gives one plane and 24 bits gives three. Interleaved byte k*planes + p belongs to pixel
  // k, plane p.
  const int planes = bitsPerPixel / 8;
  const std::size_t srcPixels = std::size_t(sw) * std::size_t(sh);
  const std::size_t dstPixels = std::size_t(dw) * std::size_t(dh);
  std::vector<uint8_t> out(dstPixels * planes);
  std::vector<uint8_t> in(srcPixels), zoomed(dstPixels);
  for (int p = 0; p < planes; ++p) {
    for (std::size_t k = 0; k < srcPixels; ++k) in[k] = src[k * planes + p];
    // A kind other than 0, 1 or 2 runs no kernel, so zoomed keeps the zeros it was constructed
    // with and the output is all zeros.
    if (kind == 0) ZoomNearest(in.data(), zoomed.data(), sw, sh, dw, dh);
    if (kind == 1) ZoomBilinear(in.data(), zoomed.data(), sw, sh, dw, dh);
    if (kind == 2) ZoomBicubic(in.data(), zoomed.data(), sw, sh, dw, dh);
    for (std::size_t k = 0; k < dstPixels; ++k) out[k * planes + p] = zoomed[k];
  }
  return out;
}

}  // namespace reference
