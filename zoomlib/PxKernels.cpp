// Resampling kernels. Results are defined to the bit: every position, weight
// and intermediate value is computed with the same operations, in the same
// order and precision, as the plain per-pixel formulation of each kernel; the
// speed comes only from computing each of them once per row or column instead
// of once per pixel, and from loops the compiler can vectorise.
#include "PxKernels.h"

#include <algorithm>
#include <cstring>

namespace pellux {
namespace {

using std::int64_t;
using std::uint8_t;

// Hands out 64-byte aligned pieces of one block; with no block it only
// counts, so the same layout code sizes the block and carves it.
class Carver {
 public:
  explicit Carver(void* base) : m_base(static_cast<uint8_t*>(base)) {}

  template <class T>
  T* Take(int64_t count) {
    m_used = (m_used + 63) & ~std::size_t(63);
    T* p = m_base ? reinterpret_cast<T*>(m_base + m_used) : nullptr;
    m_used += std::size_t(count) * sizeof(T);
    return p;
  }
  std::size_t Used() const { return m_used; }

 private:
  uint8_t* m_base;
  std::size_t m_used = 0;
};

// ---------------------------------------------------------------------------
// Nearest neighbour

struct NearestScratch {
  int64_t* colOff;  // byte offset of the source pixel of each destination column

  NearestScratch(Carver& c, const PxGeometry& g) : colOff(c.Take<int64_t>(g.dw)) {}
};

// ---------------------------------------------------------------------------
// Bilinear

struct BilinearScratch {
  int64_t* off0;   // byte offsets of x0 and x1 per destination column
  int64_t* off1;
  int32_t* wx;     // 1024ths toward x1
  int32_t* vert;   // one source row blended vertically, per source byte

  BilinearScratch(Carver& c, const PxGeometry& g)
      : off0(c.Take<int64_t>(g.dw)),
        off1(c.Take<int64_t>(g.dw)),
        wx(c.Take<int32_t>(g.dw)),
        vert(c.Take<int32_t>(g.sw * g.ch)) {}
};

// ---------------------------------------------------------------------------
// Bicubic

// Interior pixels need the 4 x 4 source block around (x0, y0) and lie at
// least this far from every edge of the source.
constexpr int64_t kBand = 4;

struct BicubicScratch {
  // Per destination column.
  int64_t* off0;    // byte offsets of x0 and x1 (border band)
  int64_t* off1;
  double* tx;       // fraction past x0, and 1 - tx
  double* omtx;
  // Per interior destination byte (columns ja..jb-1 times channels).
  int64_t* pick;    // index into the row moments, see below
  double* wA;       // spline weights A, B, A^3, B^3 of the column's position
  double* wB;
  double* wA3;
  double* wB3;
  // Distinct x0 of the interior columns, ascending, and the runs of source
  // columns their 4-pixel windows cover.
  int64_t* ux0;
  int64_t* runLo;   // first and one-past-last source byte of each run
  int64_t* runHi;
  // Per source byte: the moments of the column spline through rows
  // y0-1..y0+2 (depend on y0 only), and the column value at the row's position.
  double* cM1;
  double* cM2;
  double* cM1d6;
  double* cM2d6;
  double* colVal;
  // Row moments per distinct x0 and channel, six blocks of nu*ch values:
  // 0, M1, M2, c0, c1 - M1/6, c2 - M2/6. A column whose position lies on a
  // knot takes its four values from block 0 on, the others from block 1 on.
  double* rowM;

  BicubicScratch(Carver& c, const PxGeometry& g) {
    const int64_t rowBytes = g.sw * g.ch;
    const int64_t maxUnique = std::min(g.dw, g.sw);
    off0 = c.Take<int64_t>(g.dw);
    off1 = c.Take<int64_t>(g.dw);
    tx = c.Take<double>(g.dw);
    omtx = c.Take<double>(g.dw);
    pick = c.Take<int64_t>(g.dw * g.ch);
    wA = c.Take<double>(g.dw * g.ch);
    wB = c.Take<double>(g.dw * g.ch);
    wA3 = c.Take<double>(g.dw * g.ch);
    wB3 = c.Take<double>(g.dw * g.ch);
    ux0 = c.Take<int64_t>(maxUnique);
    runLo = c.Take<int64_t>(maxUnique);
    runHi = c.Take<int64_t>(maxUnique);
    cM1 = c.Take<double>(rowBytes);
    cM2 = c.Take<double>(rowBytes);
    cM1d6 = c.Take<double>(rowBytes);
    cM2d6 = c.Take<double>(rowBytes);
    colVal = c.Take<double>(rowBytes);
    rowM = c.Take<double>(6 * maxUnique * g.ch);
  }
};

// Position of a destination pixel on the knots 0, 1, 2, 3 of a spline
// through four neighbours, t = 1 + fraction. The spline's interval is the
// first one holding t: [0, 1] when t is exactly 1, [1, 2] otherwise.
struct SplinePos {
  int interval;  // 0 or 1
  double A, B, A3, B3;
};

SplinePos SplinePosition(double fraction) {
  SplinePos s;
  const double t = 1.0 + fraction;
  s.interval = t <= 1.0 ? 0 : 1;
  s.A = double(s.interval + 1) - t;
  s.B = t - double(s.interval);
  s.A3 = s.A * s.A * s.A;
  s.B3 = s.B * s.B * s.B;
  return s;
}

// Second derivatives M1 and M2 of the natural cubic spline through
// (0, y0), (1, y1), (2, y2), (3, y3) (M0 = M3 = 0): the tridiagonal system
//   2 M0 = 0,  0.5 M(k-1) + 2 M(k) + 0.5 M(k+1) = d(k),  2 M3 = 0
// eliminated without pivoting, step for step.
inline void UnitSplineMoments(double y0, double y1, double y2, double y3, double& M1,
                              double& M2) {
  const double d1 = 6.0 * ((y2 - y1) / 1.0 - (y1 - y0) / 1.0) / 2.0;
  const double d2 = 6.0 * ((y3 - y2) / 1.0 - (y2 - y1) / 1.0) / 2.0;
  // Forward: c0 = 0, b1 = 2, c1 = 0.25, b2 = 2 - 0.5 * 0.25 = 1.875; d0 = 0.
  const double e1 = (d1 - 0.5 * 0.0) / 2.0;
  const double e2 = (d2 - 0.5 * e1) / 1.875;
  // Back: M3 = 0, so M2 = e2; M1 = e1 - c1 * M2.
  M2 = e2;
  M1 = e1 - 0.25 * M2;
}

// Value of the spline on the interval [k, k+1] from the moments Ma, Mb at its
// ends and Pa = y(k) - Ma/6, Pb = y(k+1) - Mb/6 (unit knot spacing).
inline double UnitSplineValue(double Ma, double Mb, double Pa, double Pb, double A, double B,
                              double A3, double B3) {
  return (Ma * A3 + Mb * B3) / 6.0 + Pa * A + Pb * B;
}

inline uint8_t RoundToByte(double v) {
  const int64_t r = int64_t(v + 0.5);
  return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Bilinear in doubles for the border band, truncated.
inline uint8_t BorderValue(uint8_t s00, uint8_t s01, uint8_t s10, uint8_t s11, double tx,
                           double omtx, double ty, double omty) {
  const double v = double(s00) * omtx * omty + double(s01) * omtx * ty +
                   double(s10) * tx * omty + double(s11) * tx * ty;
  return uint8_t(int64_t(v));
}

class BicubicRunner {
 public:
  BicubicRunner(const PxGeometry& g, void* scratch)
      : m_g(g), m_carver(scratch), m_s(m_carver, g), m_ch(g.ch), m_rowBytes(g.sw * g.ch) {}

  void Run();

 private:
  void PlanColumns();
  void BorderRow(uint8_t* d, const uint8_t* r0, const uint8_t* r1, double ty, double omty,
                 int64_t jFrom, int64_t jTo);
  void ColumnMoments(int64_t y0);
  void ColumnValues(int64_t y0, const SplinePos& p);
  void RowMoments();
  void InteriorRow(uint8_t* d);

  const PxGeometry& m_g;
  Carver m_carver;
  BicubicScratch m_s;
  const int64_t m_ch;
  const int64_t m_rowBytes;
  double m_rx = 0.0;
  int64_t m_ja = 0, m_jb = 0;  // interior destination columns
  int64_t m_nu = 0;            // distinct x0 among them
  int64_t m_nRuns = 0;
  bool m_consecutive = false;  // distinct x0 are consecutive source columns
};

void BicubicRunner::PlanColumns() {
  const PxGeometry& g = m_g;
  m_rx = double(g.sw) / double(g.dw);
  m_ja = g.dw;
  m_jb = g.dw;
  for (int64_t j = 0; j < g.dw; ++j) {
    const double fx = double(j) * m_rx;
    int64_t x0 = int64_t(fx);
    const double tx = fx - double(x0);
    // (dw-1) * sw/dw stays below sw by far more than its rounding error, so
    // this bound never changes a result; it only keeps every read in the row.
    if (x0 > g.sw - 1) x0 = g.sw - 1;
    const int64_t x1 = x0 + 1 > g.sw - 1 ? g.sw - 1 : x0 + 1;
    m_s.off0[j] = x0 * m_ch;
    m_s.off1[j] = x1 * m_ch;
    m_s.tx[j] = tx;
    m_s.omtx[j] = 1.0 - tx;
    const bool interior = x0 >= kBand && x0 < g.sw - kBand;
    if (interior && m_ja == g.dw) m_ja = j;
    if (!interior && m_ja != g.dw && m_jb == g.dw) m_jb = j;
  }
  // x0 never decreases with j, so the interior columns are one range.
  m_nu = 0;
  m_nRuns = 0;
  for (int64_t j = m_ja; j < m_jb; ++j) {
    const int64_t x0 = m_s.off0[j] / m_ch;
    if (m_nu == 0 || m_s.ux0[m_nu - 1] != x0) {
      m_s.ux0[m_nu++] = x0;
      const int64_t lo = (x0 - 1) * m_ch, hi = (x0 + 3) * m_ch;
      if (m_nRuns > 0 && lo <= m_s.runHi[m_nRuns - 1]) {
        m_s.runHi[m_nRuns - 1] = hi;
      } else {
        m_s.runLo[m_nRuns] = lo;
        m_s.runHi[m_nRuns] = hi;
        ++m_nRuns;
      }
    }
    const SplinePos p = SplinePosition(m_s.tx[j]);
    for (int64_t c = 0; c < m_ch; ++c) {
      const int64_t k = (j - m_ja) * m_ch + c;
      // Entry and interval for now; the block offset needs the final nu.
      m_s.pick[k] = ((m_nu - 1) * m_ch + c) * 2 + p.interval;
      m_s.wA[k] = p.A;
      m_s.wB[k] = p.B;
      m_s.wA3[k] = p.A3;
      m_s.wB3[k] = p.B3;
    }
  }
  m_consecutive = m_nu > 0 && m_s.ux0[m_nu - 1] - m_s.ux0[0] == m_nu - 1;
  // Turn (entry, interval) into an index of the first of the four values.
  const int64_t nK = m_nu * m_ch;
  for (int64_t k = 0; k < (m_jb - m_ja) * m_ch; ++k) {
    const int64_t entry = m_s.pick[k] >> 1, interval = m_s.pick[k] & 1;
    m_s.pick[k] = entry + interval * nK;
  }
  for (int64_t k = 0; k < nK; ++k) m_s.rowM[k] = 0.0;
}

void BicubicRunner::BorderRow(uint8_t* d, const uint8_t* r0, const uint8_t* r1, double ty,
                              double omty, int64_t jFrom, int64_t jTo) {
  const BicubicScratch& s = m_s;
  if (m_ch == 1) {
    for (int64_t j = jFrom; j < jTo; ++j) {
      const int64_t a = s.off0[j], b = s.off1[j];
      d[j] = BorderValue(r0[a], r1[a], r0[b], r1[b], s.tx[j], s.omtx[j], ty, omty);
    }
    return;
  }
  for (int64_t j = jFrom; j < jTo; ++j) {
    const int64_t a = s.off0[j], b = s.off1[j];
    for (int64_t c = 0; c < m_ch; ++c)
      d[j * m_ch + c] = BorderValue(r0[a + c], r1[a + c], r0[b + c], r1[b + c], s.tx[j],
                                    s.omtx[j], ty, omty);
  }
}

// Moments of the column splines through source rows y0-1..y0+2, for every
// source byte the interior columns need.
void BicubicRunner::ColumnMoments(int64_t y0) {
  const uint8_t* r0 = m_g.src + (y0 - 1) * m_rowBytes;
  const uint8_t* r1 = r0 + m_rowBytes;
  const uint8_t* r2 = r1 + m_rowBytes;
  const uint8_t* r3 = r2 + m_rowBytes;
  double* __restrict m1 = m_s.cM1;
  double* __restrict m2 = m_s.cM2;
  double* __restrict m1d6 = m_s.cM1d6;
  double* __restrict m2d6 = m_s.cM2d6;
  for (int64_t run = 0; run < m_nRuns; ++run) {
    for (int64_t p = m_s.runLo[run]; p < m_s.runHi[run]; ++p) {
      double M1, M2;
      UnitSplineMoments(double(r0[p]), double(r1[p]), double(r2[p]), double(r3[p]), M1, M2);
      m1[p] = M1;
      m2[p] = M2;
      m1d6[p] = M1 / 6.0;
      m2d6[p] = M2 / 6.0;
    }
  }
}

// Column spline values at the destination row's position.
void BicubicRunner::ColumnValues(int64_t y0, const SplinePos& pos) {
  const uint8_t* r0 = m_g.src + (y0 - 1) * m_rowBytes;
  const uint8_t* r1 = r0 + m_rowBytes;
  const uint8_t* r2 = r1 + m_rowBytes;
  const double* __restrict m1 = m_s.cM1;
  const double* __restrict m2 = m_s.cM2;
  const double* __restrict m1d6 = m_s.cM1d6;
  const double* __restrict m2d6 = m_s.cM2d6;
  double* __restrict out = m_s.colVal;
  const double A = pos.A, B = pos.B, A3 = pos.A3, B3 = pos.B3;
  for (int64_t run = 0; run < m_nRuns; ++run) {
    const int64_t lo = m_s.runLo[run], hi = m_s.runHi[run];
    if (pos.interval == 1) {
      for (int64_t p = lo; p < hi; ++p)
        out[p] = UnitSplineValue(m1[p], m2[p], double(r1[p]) - m1d6[p],
                                 double(r2[p]) - m2d6[p], A, B, A3, B3);
    } else {
      for (int64_t p = lo; p < hi; ++p)
        out[p] = UnitSplineValue(0.0, m1[p], double(r0[p]) - 0.0 / 6.0,
                                 double(r1[p]) - m1d6[p], A, B, A3, B3);
    }
  }
}

// Moments of the row splines through the column values around each distinct x0.
void BicubicRunner::RowMoments() {
  const int64_t nK = m_nu * m_ch;
  const double* __restrict cv = m_s.colVal;
  double* __restrict rM1 = m_s.rowM + nK;
  double* __restrict rM2 = m_s.rowM + 2 * nK;
  double* __restrict rP0 = m_s.rowM + 3 * nK;
  double* __restrict rP1 = m_s.rowM + 4 * nK;
  double* __restrict rQ1 = m_s.rowM + 5 * nK;
  const int64_t ch = m_ch;
  auto one = [&](int64_t k, int64_t base) {
    const double c0 = cv[base], c1 = cv[base + ch], c2 = cv[base + 2 * ch],
                 c3 = cv[base + 3 * ch];
    double M1, M2;
    UnitSplineMoments(c0, c1, c2, c3, M1, M2);
    rM1[k] = M1;
    rM2[k] = M2;
    rP0[k] = c0 - 0.0 / 6.0;
    rP1[k] = c1 - M1 / 6.0;
    rQ1[k] = c2 - M2 / 6.0;
  };
  if (m_consecutive) {
    const int64_t base0 = (m_s.ux0[0] - 1) * ch;
    for (int64_t k = 0; k < nK; ++k) one(k, base0 + k);
  } else {
    for (int64_t u = 0; u < m_nu; ++u)
      for (int64_t c = 0; c < ch; ++c) one(u * ch + c, (m_s.ux0[u] - 1) * ch + c);
  }
}

void BicubicRunner::InteriorRow(uint8_t* d) {
  const int64_t nK = m_nu * m_ch;
  const int64_t n = (m_jb - m_ja) * m_ch;
  const double* __restrict r = m_s.rowM;
  const int64_t* __restrict pick = m_s.pick;
  const double* __restrict wA = m_s.wA;
  const double* __restrict wB = m_s.wB;
  const double* __restrict wA3 = m_s.wA3;
  const double* __restrict wB3 = m_s.wB3;
  uint8_t* __restrict out = d + m_ja * m_ch;
  for (int64_t k = 0; k < n; ++k) {
    const int64_t o = pick[k];
    const double v =
        UnitSplineValue(r[o], r[o + nK], r[o + 3 * nK], r[o + 4 * nK], wA[k], wB[k], wA3[k], wB3[k]);
    out[k] = RoundToByte(v);
  }
}

void BicubicRunner::Run() {
  const PxGeometry& g = m_g;
  PlanColumns();
  const double ry = double(g.sh) / double(g.dh);
  const int64_t dstStride = g.dw * m_ch;
  int64_t cachedY0 = -1;
  for (int64_t i = 0; i < g.dh; ++i) {
    const double fy = double(i) * ry;
    int64_t y0 = int64_t(fy);
    const double ty = fy - double(y0);
    if (y0 > g.sh - 1) y0 = g.sh - 1;  // as for x0: never taken, keeps reads in the image
    const int64_t y1 = y0 + 1 > g.sh - 1 ? g.sh - 1 : y0 + 1;
    const double omty = 1.0 - ty;
    const uint8_t* r0 = g.src + y0 * m_rowBytes;
    const uint8_t* r1 = g.src + y1 * m_rowBytes;
    uint8_t* d = g.dst + i * dstStride;
    const bool interiorRow = y0 >= kBand && y0 < g.sh - kBand;
    if (!interiorRow || m_ja == m_jb) {
      BorderRow(d, r0, r1, ty, omty, 0, g.dw);
      continue;
    }
    if (y0 != cachedY0) {
      ColumnMoments(y0);
      cachedY0 = y0;
    }
    ColumnValues(y0, SplinePosition(ty));
    RowMoments();
    InteriorRow(d);
    BorderRow(d, r0, r1, ty, omty, 0, m_ja);
    BorderRow(d, r0, r1, ty, omty, m_jb, g.dw);
  }
}

}  // namespace

std::size_t ZoomScratchBytes(int kind, const PxGeometry& g) {
  Carver c(nullptr);
  switch (kind) {
    case 0: NearestScratch(c, g); break;
    case 1: BilinearScratch(c, g); break;
    case 2: BicubicScratch(c, g); break;
    default: return 0;
  }
  return c.Used();
}

void ZoomNearest(const PxGeometry& g, void* scratch) {
  Carver carver(scratch);
  NearestScratch s(carver, g);
  const int64_t ch = g.ch;
  for (int64_t j = 0, acc = g.dw / 2; j < g.dw; ++j, acc += g.sw) {
    const int64_t sx = acc / g.dw;
    s.colOff[j] = (sx > g.sw - 1 ? g.sw - 1 : sx) * ch;
  }
  const int64_t srcStride = g.sw * ch, dstStride = g.dw * ch;
  int64_t prevSy = -1;
  for (int64_t i = 0, acc = g.dh / 2; i < g.dh; ++i, acc += g.sh) {
    int64_t sy = acc / g.dh;
    if (sy > g.sh - 1) sy = g.sh - 1;
    uint8_t* __restrict d = g.dst + i * dstStride;
    if (sy == prevSy) {
      std::memcpy(d, d - dstStride, std::size_t(dstStride));
      continue;
    }
    prevSy = sy;
    const uint8_t* __restrict row = g.src + sy * srcStride;
    const int64_t* __restrict off = s.colOff;
    if (ch == 1) {
      for (int64_t j = 0; j < g.dw; ++j) d[j] = row[off[j]];
    } else {
      for (int64_t j = 0; j < g.dw; ++j) {
        const uint8_t* p = row + off[j];
        d[3 * j] = p[0];
        d[3 * j + 1] = p[1];
        d[3 * j + 2] = p[2];
      }
    }
  }
}

void ZoomBilinear(const PxGeometry& g, void* scratch) {
  Carver carver(scratch);
  BilinearScratch s(carver, g);
  const int64_t ch = g.ch;
  const int64_t stepX = g.sw * 1024 / g.dw;
  const int64_t stepY = g.sh * 1024 / g.dh;
  for (int64_t j = 0; j < g.dw; ++j) {
    const int64_t fx = j * stepX;
    int64_t x0 = fx / 1024;
    if (x0 > g.sw - 1) x0 = g.sw - 1;
    const int64_t x1 = x0 + 1 > g.sw - 1 ? g.sw - 1 : x0 + 1;
    s.off0[j] = x0 * ch;
    s.off1[j] = x1 * ch;
    s.wx[j] = int32_t(fx - x0 * 1024);
  }
  // Only source bytes up to the last column read need blending.
  const int64_t vertEnd = s.off1[g.dw - 1] + ch;
  const int64_t srcStride = g.sw * ch, dstStride = g.dw * ch;
  for (int64_t i = 0; i < g.dh; ++i) {
    const int64_t fy = i * stepY;
    int64_t y0 = fy / 1024;
    if (y0 > g.sh - 1) y0 = g.sh - 1;
    const int64_t y1 = y0 + 1 > g.sh - 1 ? g.sh - 1 : y0 + 1;
    const int32_t wy = int32_t(fy - y0 * 1024);
    const uint8_t* __restrict r0 = g.src + y0 * srcStride;
    const uint8_t* __restrict r1 = g.src + y1 * srcStride;
    int32_t* __restrict v = s.vert;
    const int32_t w0 = 1024 - wy;
    for (int64_t p = 0; p < vertEnd; ++p) v[p] = int32_t(r0[p]) * w0 + int32_t(r1[p]) * wy;
    uint8_t* __restrict d = g.dst + i * dstStride;
    const int64_t* __restrict o0 = s.off0;
    const int64_t* __restrict o1 = s.off1;
    const int32_t* __restrict wx = s.wx;
    if (ch == 1) {
      for (int64_t j = 0; j < g.dw; ++j)
        d[j] = uint8_t((v[o0[j]] * (1024 - wx[j]) + v[o1[j]] * wx[j]) >> 20);
    } else {
      for (int64_t j = 0; j < g.dw; ++j) {
        const int32_t a = 1024 - wx[j], b = wx[j];
        const int32_t* p0 = v + o0[j];
        const int32_t* p1 = v + o1[j];
        d[3 * j] = uint8_t((p0[0] * a + p1[0] * b) >> 20);
        d[3 * j + 1] = uint8_t((p0[1] * a + p1[1] * b) >> 20);
        d[3 * j + 2] = uint8_t((p0[2] * a + p1[2] * b) >> 20);
      }
    }
  }
}

void ZoomBicubic(const PxGeometry& g, void* scratch) {
  BicubicRunner runner(g, scratch);
  runner.Run();
}

}  // namespace pellux
