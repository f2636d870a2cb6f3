/*
 * Sizes the navigation overlay from the client and the overview, places it against the client's
 * right edge, and maps points between two rectangles. Position reads the width and height that For
 * stored, so it only has meaning after For returned true.
 */
#include "view/OverlayPlacement.h"

#include <algorithm>

bool OverlayPlacement::For(const CRect& client, int overviewWidth, int overviewHeight, int imageWidth, int imageHeight,
                           bool roundHeight, OverlayPlacement& placement)
{
    if (overviewWidth <= 0 || overviewHeight <= 0)
        return false;
    // Each quarter is at least 1, so g below never divides by zero. An 800x600 client gives c=200
    // and d=150.
    const int c = std::max(1, client.Width() / 4), d = std::max(1, client.Height() / 4);
    const double A = overviewWidth, B = overviewHeight;
    // A 1000x500 overview is wide, so g=5, the width is 200, the height is 100 and the scale is
    // imageWidth/200. A square overview takes the other branch and fits the height.
    if (A > B) {
        const double g = A / c;
        placement.width = c;
        placement.height = roundHeight ? TruncToInt(B / g + 0.5) : TruncToInt(B / g);
        placement.overviewScale = static_cast<double>(imageWidth) / c;
    } else {
        const double g = B / d;
        placement.height = d;
        placement.width = TruncToInt(A / g);
        placement.overviewScale = static_cast<double>(imageHeight) / d;
    }
    return true;
}

CRect OverlayPlacement::Position(const CRect& client) const
{
    return CRect(client.right - width - 10, 10, client.right - 10, height + 10);
}

CPoint OverlayPlacement::Follow(double x, double y, const CRect& from, const CRect& to)
{
    // A source side of zero counts as 1, so the division below never divides by zero.
    const double fw = from.Width() != 0 ? from.Width() : 1, fh = from.Height() != 0 ? from.Height() : 1;
    return CPoint(TruncToInt(to.Width() * (x - from.left) / fw + to.left + 0.5),
                  TruncToInt(to.Height() * (y - from.top) / fh + to.top + 0.5));
}
