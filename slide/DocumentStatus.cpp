// The document's status texts: panes 1 (the ROI's size, or the size of the
// part shown) and 2 (the cursor position) of the main window, and in the
// message pane why blocks are missing when the slide's server has failed
// several in a row (empty: the idle text). The ROI comes through the
// annotation link, the cursor through the slide view's link.

#include "slide/FarrowDoc.h"

#include <QString>

#include <cstdlib>

void CFarrowDoc::UpdateStatusTexts(CPoint /*pt*/)
{
    IDocumentHost* host = GetHost();
    host->SetStatusPane(0, BlockServerNotice());
    CRect area = m_rcViewPos;
    if (CRect roi; GetRoiRect(roi))
        area = roi;
    const int64_t w = std::llabs(int64_t{area.right} - area.left);
    const int64_t h = std::llabs(int64_t{area.bottom} - area.top);
    const double megabytes = static_cast<double>(w) * static_cast<double>(h) * 3.0 / 1048576.0;
    host->SetStatusPane(1, QString::asprintf("ROI: W=%lld  H=%lld  Data Size=%f MByte", static_cast<long long>(w),
                                             static_cast<long long>(h), megabytes)
                               .toStdString());

    // The slide's pixel under the mouse, in level-0 pixels, as painted on
    // a flipped or turned slide too (the magnifier names the same).
    const ISlideViewLink* view = GetSlideView();
    CPoint local;
    if (!view || !(m_dViewScale > 0.0) || !view->GetCursorPosition(local))
        return;
    const CPoint at = ClientToSlidePixel(local, view->GetImageRect());
    host->SetStatusPane(2, QString::asprintf("Cursor-XY: %d, %d", at.x, at.y).toStdString());
}
