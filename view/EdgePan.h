#pragma once
// CEdgePan: scrolling a slide view while the left button is held in one of
// the eight edge zones of its client area (pan mode).
//
// The zones are u = min(client height / 8, 64) pixels deep: left, then
// clockwise from the top-left corner, each with its pan direction (the
// content moves away from the edge: the left zone pans right). A scroll
// pans once at once and then every 20 ms while the button stays down and
// the pointer stays in the zone.

#include "platform/Geometry.h"

#include <QTimer>

#include <functional>

class CEdgePan {
public:
    static constexpr int kZones = 8;
    static constexpr int kIntervalMs = 20;

    // What the scroll asks of its view.
    struct Host {
        std::function<CRect()> client;            // the client rectangle
        std::function<CPoint()> pointer;          // the pointer's last place
        std::function<bool()> held;               // the left button is down (over a slide)
        std::function<void(int dx, int dy)> pan;  // one step in a direction (-1, 0 or 1 each)
        std::function<void()> stopped;            // a running scroll ended by itself
    };
    explicit CEdgePan(Host host);

    // A zone's rectangle (a point is inside when left <= x < right and
    // top <= y < bottom); empty for no zone.
    static CRect ZoneRect(const CRect& client, int zone);
    // The zone under a point and its direction; -1 (and no direction) when
    // none.
    static int ZoneAt(const CRect& client, CPoint point, int& dx, int& dy);
    // The resource cursor shown over a zone.
    static int ZoneCursor(int zone);

    // Starts scrolling when start lies in the zone.
    void Start(int zone, CPoint start, int dx, int dy);
    bool Scrolling() const { return m_nZone >= 0; }
    void Stop();

private:
    void Step();

    Host m_host;
    QTimer m_timer;
    int m_nZone = -1;
    int m_nDx = 0;
    int m_nDy = 0;
};
