/*
 * Finds the eight edge zones of a client area and drives the scroll they start. ZoneAt checks
 * ZoneRect for each zone in turn and takes the pan direction from kZoneTable. Start records the
 * zone and direction, pans once, and runs the timer. Each tick Step pans again, until the host
 * reports the button up or the pointer outside the zone. Then it stops and tells the host through
 * stopped.
 */
#include "view/EdgePan.h"

#include "res/ResourceIds.h"

#include <algorithm>
#include <utility>

namespace cur = lumavo::res::ids::cur;

namespace {

// The zones, clockwise from the left one: cursor and pan direction.
struct Zone {
    int cursor;
    int dx;
    int dy;
};
// Indexed by zone number, in the order of ZoneRect's cases; dx and dy point away from the edge, so
// the left zone pans right.
constexpr Zone kZoneTable[CEdgePan::kZones] = {
    {cur::EdgeLeft, 1, 0},   {cur::EdgeTopLeft, 1, 1},       {cur::EdgeTop, 0, 1},     {cur::EdgeTopRight, -1, 1},
    {cur::EdgeRight, -1, 0}, {cur::EdgeBottomRight, -1, -1}, {cur::EdgeBottom, 0, -1}, {cur::EdgeBottomLeft, 1, -1},
};

}  // namespace

CEdgePan::CEdgePan(Host host) : m_host(std::move(host))
{
    m_timer.setInterval(kIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Step(); });
}

CRect CEdgePan::ZoneRect(const CRect& c, int zone)
{
    // Example: a client 400 pixels high gives u = 50, while one 1000 high is capped at 64; corners
    // are u by u and the side strips lie between them.
    const int u = std::min(c.Height() / 8, 64);
    switch (zone) {
    case 0: return CRect(c.left, c.top + u, c.left + u, c.bottom - u);
    case 1: return CRect(c.left, c.top, c.left + u, c.top + u);
    case 2: return CRect(c.left + u, c.top, c.right - u, c.top + u);
    case 3: return CRect(c.right - u, c.top, c.right, c.top + u);
    case 4: return CRect(c.right - u, c.top + u, c.right, c.bottom - u);
    case 5: return CRect(c.right - u, c.bottom - u, c.right, c.bottom);
    case 6: return CRect(c.left + u, c.bottom - u, c.right - u, c.bottom);
    case 7: return CRect(c.left, c.bottom - u, c.left + u, c.bottom);
    default: return CRect();
    }
}

int CEdgePan::ZoneAt(const CRect& client, CPoint point, int& dx, int& dy)
{
    // The first zone whose rectangle holds the point wins.
    for (int zone = 0; zone < kZones; ++zone) {
        if (ZoneRect(client, zone).PtInRect(point)) {
            dx = kZoneTable[zone].dx;
            dy = kZoneTable[zone].dy;
            return zone;
        }
    }
    dx = dy = 0;
    return -1;
}

int CEdgePan::ZoneCursor(int zone) { return zone >= 0 && zone < kZones ? kZoneTable[zone].cursor : 0; }

void CEdgePan::Start(int zone, CPoint start, int dx, int dy)
{
    if (zone < 0 || zone >= kZones || !ZoneRect(m_host.client(), zone).PtInRect(start))
        return;
    m_nZone = zone;
    m_nDx = dx;
    m_nDy = dy;
    // The first step at once, the next ones from the timer.
    Step();
    // Step may already have ended the scroll (button up, pointer gone), and then the timer is not
    // started.
    if (m_nZone >= 0)
        m_timer.start();
}

void CEdgePan::Step()
{
    // Ends when the button is up or the pointer left the zone.
    if (m_nZone < 0 || !m_host.held() || !ZoneRect(m_host.client(), m_nZone).PtInRect(m_host.pointer())) {
        // stopped is reported only when a scroll was running, so a Step after Stop does not report
        // it again.
        const bool wasScrolling = m_nZone >= 0;
        Stop();
        if (wasScrolling)
            m_host.stopped();
        return;
    }
    m_host.pan(m_nDx, m_nDy);
}

void CEdgePan::Stop()
{
    m_nZone = -1;
    m_timer.stop();
}
