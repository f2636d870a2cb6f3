#pragma once
// Keeping a rectangle inside a bounding rectangle: regions of interest,
// the visible region, the navigation overlay and marks being dragged use
// the integer form, the navigation overlay's viewport the form in doubles.

#include "platform/Geometry.h"

// A rectangle of doubles in the caller's unit. Normalised when
// left <= right and top <= bottom.
struct DoubleRect {
    double top = 0.0;
    double bottom = 0.0;
    double left = 0.0;
    double right = 0.0;

    // Adds dx to left and right, dy to top and bottom.
    void Offset(double dx, double dy);
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    friend bool operator==(const DoubleRect&, const DoubleRect&) = default;
};

// Normalises both rectangles, then changes rect so that it lies inside
// bounds: a rectangle larger than the bounds first loses its excess on the
// side that sticks out (the leading side when both do), then the rectangle
// is moved in. A rectangle already inside is left unchanged.
void FitRectInside(CRect& rect, CRect& bounds);

// The same rule in doubles, with a tolerance: a rectangle that has to
// shrink ends 0.001 smaller than the bounds on each axis whose side sticks
// out, so it stays strictly inside.
void FitDoubleRectInside(DoubleRect& rect, DoubleRect& bounds);
