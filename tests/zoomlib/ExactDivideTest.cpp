// The division by 6 and by 1.875 that the kernels use where the processor
// fuses multiply and add must round exactly as the division itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "PxExactDivide.h"

namespace {

// Equal as doubles, zeros of either sign counting as equal.
::testing::AssertionResult SameQuotient(double x, double b, double y) {
  const double got = pellux::FmaQuotient(x, b, y);
  const double want = x / b;
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hexfloat << x << " / " << b << ": " << got
                                       << " instead of " << want;
}

struct Divisor {
  double b, y;
};
const Divisor kDivisors[] = {{6.0, 1.0 / 6.0}, {1.875, 1.0 / 1.875}};

TEST(ExactDivide, RandomDoublesOfEverySize) {
  std::mt19937_64 rng(2024);
  for (int n = 0; n < 2000000; ++n) {
    const std::uint64_t bits = rng();
    const double mantissa = 1.0 + double(bits >> 12) * 0x1p-52;
    const double x = std::ldexp(bits & 1 ? -mantissa : mantissa, int(rng() % 160) - 80);
    for (const Divisor& d : kDivisors) ASSERT_TRUE(SameQuotient(x, d.b, d.y));
  }
}

// Dividends next to b times a midpoint between two doubles, where a
// quotient off by a little would round the other way.
TEST(ExactDivide, DividendsNextToMidpoints) {
  std::mt19937_64 rng(7);
  for (int n = 0; n < 1000000; ++n) {
    const double q = std::ldexp(1.0 + double(rng() >> 12) * 0x1p-52, int(rng() % 40) - 20);
    const double mid = q + (std::nextafter(q, INFINITY) - q) / 2;
    for (const Divisor& d : kDivisors) {
      double x = d.b * mid;
      for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(SameQuotient(x, d.b, d.y));
        ASSERT_TRUE(SameQuotient(-x, d.b, d.y));
        x = std::nextafter(x, INFINITY);
      }
    }
  }
}

// The values the kernels divide: sums of products of byte values and
// spline weights, and exact multiples of a quarter.
TEST(ExactDivide, KernelLikeValues) {
  for (int k = -20000; k <= 20000; ++k) {
    for (const Divisor& d : kDivisors) {
      ASSERT_TRUE(SameQuotient(0.25 * k, d.b, d.y));
      ASSERT_TRUE(SameQuotient(k / 7.0, d.b, d.y));
      ASSERT_TRUE(SameQuotient(k * 0.1, d.b, d.y));
    }
  }
}

}  // namespace
