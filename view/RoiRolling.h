#pragma once
// CRoiRolling: the automatic scan of a region of interest ("Show ROI
// rolling"): the view walks over the ROI in a serpentine of 30-pixel steps
// - right to the ROI's right edge, down by a view's height, left to its
// left edge, down again - until the view's bottom reaches the ROI's
// bottom. Each step lets the window work, so the command given again (or
// any command that stops moving the view) clears the running flag and the
// walk ends at its next test.

#include "platform/Geometry.h"

#include <functional>

class CRoiRolling {
public:
    static constexpr int kStep = 30;  // screen pixels

    // What the walk asks of its view.
    struct Host {
        // The part shown, level-0 pixels.
        std::function<CRect()> visible;
        // One step: pans by (dx, dy) screen pixels and lets the window work.
        // False when the program, the view or its document went away
        // meanwhile: the walk then touches nothing more, this object
        // included.
        std::function<bool(int dx, int dy)> step;
    };

    // Walks over roi from the part shown now, while the flag stays set; a
    // sweep also ends where the view cannot move any further, and a view
    // that cannot move down ends the walk. Clears the flag when the ROI
    // has been covered. False when a step reported the view gone.
    bool Walk(const CRect& roi, const Host& host);

    bool m_bRoiRolling = false;  // the walk runs
};
