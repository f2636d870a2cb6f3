/*
 * Keeps the two ends of a measuring line and turns them into a length label and its position.
 * Press starts a line, MoveTo drags its end until a release, and Text and TextOrigin read only the
 * stored ends.
 */
#include "view/Measure.h"

#include <cmath>

void CMeasure::Press(CPoint point)
{
    m_ptMeasureStart = m_ptMeasureEnd = point;
    m_bMeasuring = true;
}

bool CMeasure::MoveTo(CPoint point, bool released)
{
    if (!m_bMeasuring)
        return false;
    m_ptMeasureEnd = point;
    // The length shows once the button is up.
    if (released)
        m_bMeasuring = false;
    return true;
}

QString CMeasure::Text(double pixelSize, int magnification, double scale) const
{
    const CPoint a = m_ptMeasureStart, b = m_ptMeasureEnd;
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    // The length is rounded to the nearest whole pixel: from (0,0) to (3,4), dx=3 and dy=4 give
    // d=5. With pixelSize 0.0025, magnification 20 and scale 1, the value is 5*0.25*1000/20, shown
    // as "62.50 um".
    const int d = TruncToInt(std::sqrt(dx * dx + dy * dy) + 0.5);
    const double value = d * (pixelSize * 100.0) * 1000.0 / (magnification * scale);
    return QString::asprintf("%.2f um", value);
}

CPoint CMeasure::TextOrigin() const
{
    const CPoint a = m_ptMeasureStart, b = m_ptMeasureEnd;
    return CPoint((a.x + b.x) / 2 - 20, (a.y + b.y) / 2 - 20);
}
