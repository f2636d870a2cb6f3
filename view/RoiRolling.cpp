/*
 * Drives the serpentine as a series of sweeps. Each sweep steps the host and reads back the
 * visible rectangle after every step. The running flag is tested before and after each step,
 * because a step lets the window work and that may clear it. A false return from a step propagates
 * out at once, so nothing of this object is touched after the view is gone.
 */
#include "view/RoiRolling.h"

bool CRoiRolling::Walk(const CRect& roi, const Host& host)
{
    CRect visible = host.visible();
    bool stuckDown = false;
    // Steps of (dx, dy) while more() holds; false when the view went away.
    const auto sweep = [&](int dx, int dy, auto more) {
        while (m_bRoiRolling && more()) {
            const CRect before = visible;
            if (!host.step(dx, dy))
                return false;
            if (!m_bRoiRolling)
                break;
            visible = host.visible();
            // An unchanged rectangle means the view reached an edge. Getting stuck on a downward
            // step stops the whole walk after this round.
            if (visible == before) {
                stuckDown = stuckDown || dy != 0;
                break;
            }
        }
        return true;
    };
    const auto down = [&]() {
        // Each descent is limited to one view height. For example, a bottom of 1000 with a height
        // of 600 stops at 1600, or at the ROI's bottom if that comes first.
        const int target = visible.bottom + visible.Height();
        return sweep(0, -kStep, [&] { return visible.bottom < roi.bottom && visible.bottom < target; });
    };
    while (m_bRoiRolling) {
        if (!sweep(-kStep, 0, [&] { return visible.right < roi.right; }) || !down())
            return false;
        if (!sweep(kStep, 0, [&] { return visible.left > roi.left; }) || !down())
            return false;
        if (visible.bottom >= roi.bottom || stuckDown)
            m_bRoiRolling = false;
    }
    return true;
}
