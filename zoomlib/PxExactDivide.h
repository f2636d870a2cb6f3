// Correctly rounded division by the constants 6 and 1.875 without a divide
// instruction, where the processor fuses multiply and add.
//
// For a divisor b (here 6 = 3 * 2 and 1.875 = 15 / 8) and y = RN(1 / b):
//   q = RN(x * y)            within two units in the last place (ulp) of x / b;
//   r = x - b * q            exact, by one fused multiply-add: x and b * q are
//                            multiples of ulp(q) / 8 and differ by at most
//                            12 ulp(q), so r has at most seven bits;
//   result = RN(q + r * y)   by one fused multiply-add.
// q + r * y differs from x / b = q + r / b by |r| * |y - 1/b| < 2^-50 ulp.
// And x / b never lies closer than ulp / 30 to a midpoint between two
// doubles: with 2^E the spacing of the doubles around a midpoint
// m = (2n + 1) 2^(E-1), b * m is an odd multiple of 2^E (b = 6) or of
// 2^(E-4) (b = 1.875), while x, of the size of b * m, is a multiple of 2^E;
// so |x - b * m| >= 2^(E-4) and |x / b - m| >= 2^E / 30. The perturbed sum
// therefore rounds to the same double as x / b, and a quotient that is
// itself a double is kept. Signs of zero aside, the result equals x / b bit
// for bit; the values divided here are far from the subnormal and overflow
// ranges.
#pragma once

namespace pellux {

// The three steps above; exact with a fused multiply-add, as __builtin_fma
// is by definition (in hardware or in the C library).
static inline double FmaQuotient(double x, double b, double y)
{
    const double q = x * y;
    const double r = __builtin_fma(-q, b, x);
    return __builtin_fma(r, y, q);
}

#if defined(__FMA__)
static inline double DivideBy6(double x) { return FmaQuotient(x, 6.0, 1.0 / 6.0); }
static inline double DivideBy1875(double x) { return FmaQuotient(x, 1.875, 1.0 / 1.875); }
#else
static inline double DivideBy6(double x) { return x / 6.0; }
static inline double DivideBy1875(double x) { return x / 1.875; }
#endif

}  // namespace pellux
