#include "platform/RectFit.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// The distance to move the span [lo, hi] so that it lies in [boundLo,
// boundHi], the leading side first. Computed in 64 bits: the difference of
// two ints may not fit an int.
std::int64_t ShiftInto(int lo, int hi, int boundLo, int boundHi)
{
    if (lo < boundLo)
        return std::int64_t{boundLo} - lo;
    if (hi > boundHi)
        return std::int64_t{boundHi} - hi;
    return 0;
}

// Cuts the span [lo, hi] by excess on the side that sticks out.
void ShrinkSpan(int& lo, int& hi, int boundLo, int boundHi, std::int64_t excess)
{
    if (excess <= 0)
        return;
    // The result lies between lo and hi (excess is below the span's
    // length), so it fits an int.
    if (lo <= boundLo)
        lo = static_cast<int>(lo + excess);
    else if (hi >= boundHi)
        hi = static_cast<int>(hi - excess);
}

double ShiftInto(double lo, double hi, double boundLo, double boundHi)
{
    if (lo < boundLo)
        return boundLo - lo;
    if (hi > boundHi)
        return boundHi - hi;
    return 0.0;
}

void ShrinkSpan(double& lo, double& hi, double boundLo, double boundHi, double excess)
{
    if (!(excess > 0.0))
        return;
    if (lo < boundLo)
        lo += excess;
    else if (hi > boundHi)
        hi -= excess;
}

void Normalise(DoubleRect& r)
{
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
}

}  // namespace

void DoubleRect::Offset(double dx, double dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

void FitRectInside(CRect& rect, CRect& bounds)
{
    rect.NormalizeRect();
    bounds.NormalizeRect();

    const std::int64_t excessX = (std::int64_t{rect.right} - rect.left) - (std::int64_t{bounds.right} - bounds.left);
    const std::int64_t excessY = (std::int64_t{rect.bottom} - rect.top) - (std::int64_t{bounds.bottom} - bounds.top);
    ShrinkSpan(rect.left, rect.right, bounds.left, bounds.right, excessX);
    ShrinkSpan(rect.top, rect.bottom, bounds.top, bounds.bottom, excessY);

    // Already inside. (Tested by the edges rather than by a union that
    // ignores empty rectangles, so an empty rectangle outside is moved in
    // too.)
    if (rect.left >= bounds.left && rect.right <= bounds.right && rect.top >= bounds.top &&
        rect.bottom <= bounds.bottom)
        return;

    // After the shrink the rectangle is no larger than the bounds, so the
    // moved edges land inside them and fit an int.
    const std::int64_t dx = ShiftInto(rect.left, rect.right, bounds.left, bounds.right);
    const std::int64_t dy = ShiftInto(rect.top, rect.bottom, bounds.top, bounds.bottom);
    rect.left = static_cast<int>(rect.left + dx);
    rect.right = static_cast<int>(rect.right + dx);
    rect.top = static_cast<int>(rect.top + dy);
    rect.bottom = static_cast<int>(rect.bottom + dy);
}

void FitDoubleRectInside(DoubleRect& rect, DoubleRect& bounds)
{
    Normalise(rect);
    Normalise(bounds);

    if (rect.Width() > bounds.Width() || rect.Height() > bounds.Height()) {
        constexpr double kTolerance = 0.001;
        ShrinkSpan(rect.left, rect.right, bounds.left, bounds.right, rect.Width() - bounds.Width() + kTolerance);
        ShrinkSpan(rect.top, rect.bottom, bounds.top, bounds.bottom, rect.Height() - bounds.Height() + kTolerance);
    }

    const DoubleRect all{std::min(rect.top, bounds.top), std::max(rect.bottom, bounds.bottom),
                         std::min(rect.left, bounds.left), std::max(rect.right, bounds.right)};
    if (all == rect || all == bounds)
        return;

    rect.Offset(ShiftInto(rect.left, rect.right, bounds.left, bounds.right),
                ShiftInto(rect.top, rect.bottom, bounds.top, bounds.bottom));
}
