#pragma once
// Where a slide view places its navigation overlay: the overview scaled
// to a quarter of the client's width (a wide overview) or height (any
// other), 10 pixels in from the client's top-right corner, and how many
// level-0 pixels one overlay pixel covers.

#include "platform/Geometry.h"

struct OverlayPlacement {
    int width = 0;
    int height = 0;
    double overviewScale = 0.0;  // level-0 pixels per overlay pixel

    // The placement for a client, an overview and an image (level 0). A
    // wide overview's height is rounded when roundHeight, else truncated
    // (the first placement rounds it, a new client size truncates it).
    // False without an overview.
    static bool For(const CRect& client, int overviewWidth, int overviewHeight, int imageWidth, int imageHeight,
                    bool roundHeight, OverlayPlacement& placement);
    // The overlay's rectangle in the client.
    CRect Position(const CRect& client) const;
    // The point at the same place of `to` as (x, y) is of `from`, rounded
    // (where a new client size moves the overlay's viewport centre).
    static CPoint Follow(double x, double y, const CRect& from, const CRect& to);
};
