// The document's status texts: panes 1 (the ROI's size, or the size of the
// part shown) and 2 (the cursor position) of the main window. They need the
// slide view's window for the cursor, so they live with the view.

#include "marks/DrawObj.h"
#include "marks/MarkGeometry.h"
#include "slide/FarrowDoc.h"
#include "view/FarrowView.h"

#include <QCursor>
#include <QString>

#include <cstdlib>

void CFarrowDoc::UpdateStatusTexts(CPoint /*pt*/)
{
    IDocumentHost* host = GetHost();
    const CRect area = m_pRoi ? m_pRoi->m_rcMark : m_rcViewPos;
    const int64_t w = std::llabs(int64_t{area.right} - area.left);
    const int64_t h = std::llabs(int64_t{area.bottom} - area.top);
    const double megabytes = static_cast<double>(w) * static_cast<double>(h) * 3.0 / 1048576.0;
    host->SetStatusPane(
        1, QString::asprintf("ROI: W=%lld  H=%lld  Data Size=%f MByte", static_cast<long long>(w),
                             static_cast<long long>(h), megabytes)
               .toStdString());

    // The mouse position over the slide view, in level-0 pixels.
    auto* view = dynamic_cast<CFarrowView*>(GetSlideView());
    if (!view || !(m_dViewScale > 0.0))
        return;
    const QPoint local = view->mapFromGlobal(QCursor::pos());
    const CRect image = view->GetImageRect();
    const int x = RoundedToInt((local.x() - image.left) / m_dViewScale + m_rcViewPos.left);
    const int y = RoundedToInt((local.y() - image.top) / m_dViewScale + m_rcViewPos.top);
    host->SetStatusPane(2, QString::asprintf("Cursor-XY: %d, %d", x, y).toStdString());
}
