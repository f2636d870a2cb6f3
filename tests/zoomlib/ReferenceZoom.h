// A plain, per-pixel formulation of the zoom library's resampling, written
// for clarity and not for speed: the library's results must equal it byte for
// byte. Every position and weight is computed afresh for each pixel, the
// bicubic spline goes through the general natural-spline solver, and a 24-bit
// image is split into three planes that are zoomed one by one.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

// Solves the tridiagonal system with sub-diagonal a, diagonal b,
// super-diagonal c and right side d of n rows in place (d receives the
// solution; b and c are overwritten). Returns 1.
int SolveTridiagonal(int n, double* a, double* b, double* c, double* d);

// Value at t of the natural cubic spline through (x[k], y[k]), k < n, with
// increasing knots; -1.0 when t lies outside [x[0], x[n-1]].
double CubicSplineValue(int n, const double* x, const double* y, double t);

// One plane (sw x sh bytes) to another (dw x dh bytes). Return 0.
int ZoomNearest(const std::uint8_t* src, std::uint8_t* dst, std::int64_t sw, std::int64_t sh,
                std::int64_t dw, std::int64_t dh);
int ZoomBilinear(const std::uint8_t* src, std::uint8_t* dst, std::int64_t sw, std::int64_t sh,
                 std::int64_t dw, std::int64_t dh);
int ZoomBicubic(const std::uint8_t* src, std::uint8_t* dst, std::int64_t sw, std::int64_t sh,
                std::int64_t dw, std::int64_t dh);

// A whole image of 8 or 24 bits: split into planes, zoom each plane with the
// kernel of `kind` (0, 1, 2), interleave the result.
std::vector<std::uint8_t> ZoomImage(const std::vector<std::uint8_t>& src, int sw, int sh,
                                    int bitsPerPixel, int kind, int dw, int dh);

}  // namespace reference
