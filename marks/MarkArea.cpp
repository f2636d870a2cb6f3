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

double PolygonPixelArea(const CRect& bounds, const CPoint* points, int count, int64_t* cellBudget)
{
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top || count <= 2 || !points)
        return 0.0;
    const int64_t width = int64_t{bounds.right} - bounds.left + 1;
    const int64_t height = int64_t{bounds.bottom} - bounds.top + 1;
    // The capacity a segment may fill, as a grid walk over the bounds allows.
    const int64_t capacity = width + height;
    auto span = [](CPoint a, CPoint b) { return std::llabs(int64_t{b.x} - a.x) + std::llabs(int64_t{b.y} - a.y); };

    // What the outline costs is known from its points alone: its cells are
    // never more than the spans of the segments that fit, plus the ends.
    int64_t needed = 2;
    for (int i = 0; i + 1 < count; ++i) {
        const int64_t s = span(points[i], points[i + 1]);
        if (s < capacity)
            needed += s + 1;
    }
    if (const int64_t s = span(points[0], points[count - 1]); s < capacity)
        needed += s;
    if (needed > kMaxBoundaryCells || (cellBudget && needed > *cellBudget))
        return 0.0;
    if (cellBudget)
        *cellBudget -= needed;

    // Every marked cell as (row, column) relative to the bounds; both fit
    // 32 bits, since the bounds span at most 2^32 values.
    std::vector<uint32_t> rows, columns;
    std::vector<CPoint> scratch;
    try {
        rows.reserve(static_cast<size_t>(needed));
        columns.reserve(static_cast<size_t>(needed));
        auto mark = [&](CPoint p) {
            const int64_t x = int64_t{p.x} - bounds.left, y = int64_t{p.y} - bounds.top;
            if (x >= 0 && x < width && y >= 0 && y < height) {
                rows.push_back(static_cast<uint32_t>(y));
                columns.push_back(static_cast<uint32_t>(x));
            }
        };
        auto segment = [&](CPoint a, CPoint b) -> bool {
            const int64_t s = span(a, b);
            if (s >= capacity)
                return false;
            scratch.resize(static_cast<size_t>(s) + 1);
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
    if (rows.empty())
        return 0.0;

    // The cells grouped by row. An outline is one chain, so the rows it
    // touches are about as many as its cells: a count per row sorts them in
    // one pass; rows far apart (points outside the bounds) fall back to a
    // comparison sort.
    const uint32_t firstRow = *std::min_element(rows.begin(), rows.end());
    const uint32_t lastRow = *std::max_element(rows.begin(), rows.end());
    const size_t rowCount = size_t{lastRow} - firstRow + 1;
    std::vector<uint32_t> sorted(columns.size());
    std::vector<uint32_t> rowStart;
    try {
        if (rowCount <= 2 * rows.size() + 16) {
            rowStart.assign(rowCount + 1, 0);
            for (uint32_t r : rows)
                ++rowStart[r - firstRow + 1];
            for (size_t r = 0; r < rowCount; ++r)
                rowStart[r + 1] += rowStart[r];
            std::vector<uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
            for (size_t i = 0; i < rows.size(); ++i)
                sorted[fill[rows[i] - firstRow]++] = columns[i];
        } else {
            std::vector<uint64_t> cells(rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                cells[i] = (uint64_t{rows[i]} << 32) | columns[i];
            std::sort(cells.begin(), cells.end());
            rowStart.push_back(0);
            for (size_t i = 0; i < cells.size(); ++i) {
                sorted[i] = static_cast<uint32_t>(cells[i]);
                if (i + 1 == cells.size() || (cells[i + 1] >> 32) != (cells[i] >> 32))
                    rowStart.push_back(static_cast<uint32_t>(i + 1));
            }
        }
    } catch (const std::bad_alloc&) {
        return 0.0;
    }

    // Row by row, the sorted distinct cells toggle outside/inside: a pair
    // (entering x0, leaving x1) adds x1 - x0; an unpaired last cell adds 1.
    double total = 0.0;
    for (size_t r = 0; r + 1 < rowStart.size(); ++r) {
        const auto begin = sorted.begin() + static_cast<std::ptrdiff_t>(rowStart[r]);
        auto end = sorted.begin() + static_cast<std::ptrdiff_t>(rowStart[r + 1]);
        if (begin == end)
            continue;
        std::sort(begin, end);
        end = std::unique(begin, end);
        auto k = begin;
        for (; k + 1 < end; k += 2)
            total += static_cast<double>(*(k + 1) - *k);
        if (k < end)
            total += 1.0;
    }
    return total;
}
