#pragma once
// CViewRing: the previous and next views of a slide view - up to 32
// entries of the part shown (level-0 pixels) and its scale, with the entry
// shown now.
//
// Every paint offers the part it showed (Push); it becomes a new entry
// when the scale changed by 0.01 or more or the top moved by 64 level-0
// pixels or more, and the entries after the current one are dropped. A
// full ring drops its oldest entry. Previous and Next step through the
// entries; the paint that shows the entry stepped to adds nothing.

#include "platform/Geometry.h"

#include <array>

class CViewRing {
public:
    static constexpr int kSize = 32;

    CViewRing() { m_dViewRingScale.fill(-1.0); }

    // The part a paint showed and its scale.
    void Push(const CRect& region, double scale);
    bool CanGoPrevious() const { return m_nViewRingIndex > 0; }
    bool CanGoNext() const;
    // One entry back or forward; false (nothing changed) when there is none.
    bool Previous();
    bool Next();
    // The current entry (the ring is not empty).
    const CRect& Region() const { return m_rcViewRing[static_cast<size_t>(m_nViewRingIndex)]; }
    double Scale() const { return m_dViewRingScale[static_cast<size_t>(m_nViewRingIndex)]; }

    std::array<CRect, kSize> m_rcViewRing{};
    std::array<double, kSize> m_dViewRingScale{};  // -1: an empty entry
    int m_nViewRingIndex = -1;                     // -1: the ring is empty
    bool m_bViewRingPush = true;                   // false: the next push shows a stepped-to entry
};
