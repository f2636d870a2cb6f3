/*
 * Keeps a history of up to 32 painted views (region and scale) with a current index, and steps
 * through it. Each paint calls Push, and Previous or Next move the index. Previous and Next clear
 * m_bViewRingPush, so the Push from the paint that follows only sets the flag again and adds
 * nothing.
 */
#include "view/ViewRing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

void CViewRing::Push(const CRect& region, double scale)
{
    // An empty ring takes the first region as entry 0.
    if (m_nViewRingIndex < 0) {
        m_rcViewRing[0] = region;
        m_dViewRingScale[0] = scale;
        m_nViewRingIndex = 0;
        m_bViewRingPush = true;
        return;
    }
    if (!m_bViewRingPush) {
        // This paint shows an entry stepped to.
        m_bViewRingPush = true;
        return;
    }
    const auto i = static_cast<size_t>(m_nViewRingIndex);
    // Only scale and top are compared. For example, scale 1.000 then 1.005 with the top moved 30
    // pixels stays the same entry.
    if (std::fabs(m_dViewRingScale[i] - scale) < 0.01 && std::llabs(int64_t{m_rcViewRing[i].top} - region.top) < 64) {
        m_bViewRingPush = true;
        return;
    }
    // When the ring is full, every entry shifts down one and entry 0 is lost. The index drops to
    // 30, so the increment below writes slot 31.
    if (m_nViewRingIndex == kSize - 1) {
        std::move(m_rcViewRing.begin() + 1, m_rcViewRing.end(), m_rcViewRing.begin());
        std::move(m_dViewRingScale.begin() + 1, m_dViewRingScale.end(), m_dViewRingScale.begin());
        m_nViewRingIndex = kSize - 2;
    }
    ++m_nViewRingIndex;
    m_rcViewRing[static_cast<size_t>(m_nViewRingIndex)] = region;
    m_dViewRingScale[static_cast<size_t>(m_nViewRingIndex)] = scale;
    // Marks the later entries empty, so CanGoNext finds no forward history after a new view.
    for (int j = m_nViewRingIndex + 1; j < kSize; ++j)
        m_dViewRingScale[static_cast<size_t>(j)] = -1.0;
    m_bViewRingPush = true;
}

bool CViewRing::CanGoNext() const
{
    return m_nViewRingIndex < kSize - 1 && m_dViewRingScale[static_cast<size_t>(m_nViewRingIndex + 1)] > 0.0;
}

bool CViewRing::Previous()
{
    if (!CanGoPrevious())
        return false;
    --m_nViewRingIndex;
    m_bViewRingPush = false;
    return true;
}

bool CViewRing::Next()
{
    if (!CanGoNext())
        return false;
    ++m_nViewRingIndex;
    m_bViewRingPush = false;
    return true;
}
