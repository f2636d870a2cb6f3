#include "marks/MarkArea.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// More boundary cells than this make the area 0, as an outline whose grid
// could not be allocated does.
constexpr int64_t kMaxBoundaryCells = int64_t{1} << 22;

int Sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Truncation toward zero, kept inside the int range.
int TruncFloat(float v)
{
    const double d = v;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int>(d);
}

}  // namespace

int RasterizeSegment(CPoint a, CPoint b, CPoint* out, int capacity)
{
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    if (adx + ady >= capacity)
        return -1;
    const int sx = Sign(dx), sy = Sign(dy);
    int n = 0;
    if (dx == 0 && dy == 0)
        return 0;
    if (dx == 0) {
        for (int64_t k = 1; k < ady; ++k)
            out[n++] = CPoint(a.x, static_cast<int>(a.y + k * sy));
        return n;
    }
    if (dy == 0) {
        for (int64_t k = 1; k < adx; ++k)
            out[n++] = CPoint(static_cast<int>(a.x + k * sx), a.y);
        return n;
    }
    // The longer axis steps by 1 (y when both are equal); the other by the
    // ratio, in single precision, as the position along it is computed.
    const bool yMajor = ady >= adx;
    const int64_t major = yMajor ? ady : adx;
    const float xStep = yMajor ? static_cast<float>(adx) / static_cast<float>(ady) : 1.0f;
    const float yStep = yMajor ? 1.0f : static_cast<float>(ady) / static_cast<float>(adx);
    for (int64_t k = 1; k < major; ++k) {
        const float fk = static_cast<float>(k);
        const float x = static_cast<float>(a.x) + fk * static_cast<float>(sx) * xStep;
        const float y = static_cast<float>(a.y) + fk * static_cast<float>(sy) * yStep;
        out[n++] = CPoint(TruncFloat(x), TruncFloat(y));
    }
    return n;
}

double PolygonPixelArea(const CRect& bounds, const CPoint* points, int count)
{
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top || count <= 2 || !points)
        return 0.0;
    const int64_t width = int64_t{bounds.right} - bounds.left + 1;
    const int64_t height = int64_t{bounds.bottom} - bounds.top + 1;
    // The capacity a segment may fill, as a grid walk over the bounds allows.
    const int64_t capacity = width + height;

    // Every marked cell as (y << 32) | x; both offsets fit 32 bits, since
    // the bounds span at most 2^32 values.
    std::vector<uint64_t> cells;
    std::vector<CPoint> scratch;
    try {
        auto mark = [&](CPoint p) {
            const int64_t x = int64_t{p.x} - bounds.left, y = int64_t{p.y} - bounds.top;
            if (x >= 0 && x < width && y >= 0 && y < height)
                cells.push_back((static_cast<uint64_t>(y) << 32) | static_cast<uint64_t>(x));
        };
        auto segment = [&](CPoint a, CPoint b) -> bool {
            const int64_t span = std::llabs(int64_t{b.x} - a.x) + std::llabs(int64_t{b.y} - a.y);
            if (span >= capacity)
                return false;
            if (static_cast<int64_t>(cells.size()) + span > kMaxBoundaryCells)
                throw std::bad_alloc();
            scratch.resize(static_cast<size_t>(span) + 1);
            const int k = RasterizeSegment(a, b, scratch.data(), static_cast<int>(scratch.size()));
            for (int i = 0; i < k; ++i)
                mark(scratch[static_cast<size_t>(i)]);
            return k >= 0;
        };
        for (int i = 0; i + 1 < count; ++i) {
            // The later end is marked only when the segment fits.
            if (segment(points[i], points[i + 1]))
                mark(points[i + 1]);
        }
        mark(points[0]);
        mark(points[count - 1]);
        segment(points[0], points[count - 1]);
    } catch (const std::bad_alloc&) {
        return 0.0;
    }

    // Row by row, the sorted distinct cells toggle outside/inside: a pair
    // (entering x0, leaving x1) adds x1 - x0; an unpaired last cell adds 1.
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    double total = 0.0;
    size_t i = 0;
    while (i < cells.size()) {
        const uint64_t row = cells[i] >> 32;
        size_t j = i;
        while (j < cells.size() && (cells[j] >> 32) == row)
            ++j;
        size_t k = i;
        for (; k + 1 < j; k += 2)
            total += static_cast<double>(cells[k + 1] - cells[k]);
        if (k < j)
            total += 1.0;
        i = j;
    }
    return total;
}
