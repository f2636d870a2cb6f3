/*
 * Implements the cell mark's class record, its icon lookup and its place on screen. BoxFor maps
 * the level-0 point to client pixels, mirrors it, removes kCellPointOffset and centres the icon
 * there. ClientBox and Draw both use BoxFor, so the hit box matches the drawn icon.
 */
#include "marks/CellMarkObj.h"

#include "marks/MarkGeometry.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"

namespace {
CMarkObject* MakeCellMark() { return new CCellMarkObj; }
}  // namespace

// The record names CMarkObject as its base and a factory that makes an empty cell mark.
const MarkRuntimeClass CCellMarkObj::classRecord = {"CCellMarkObj", 0, &CMarkObject::classRecord, &MakeCellMark};

int CellClassIconId(int cellClass)
{
    static constexpr int kIcons[5] = {248, 243, 244, 245, 246};
    // For example, class 3 gives kIcons[2], which is 244, while classes 0 and 6 give 0.
    return cellClass >= 1 && cellClass <= 5 ? kIcons[cellClass - 1] : 0;
}

QImage CCellMarkObj::GetIcon() const
{
    if (!m_hClassIcon.isNull())
        return m_hClassIcon;
    const int id = CellClassIconId(m_nClass);
    return id ? lumavo::res::resources().iconImage(id) : QImage();
}

CRect CCellMarkObj::BoxFor(const QImage& icon) const
{
    // A mark without a document has no client mapping and gets an empty rectangle.
    if (!m_pMarkDoc)
        return CRect();
    CPoint p = m_ptCell;
    m_pMarkDoc->ImageToClient(p);
    p = MarkMirror::ForDocument(m_pMarkDoc).Point(p);
    // The stored point lies kCellPointOffset screen pixels right of and
    // below the place clicked; the marker is centred on that place.
    p = p - kCellPointOffset;
    const int w = icon.isNull() ? 20 : icon.width(), h = icon.isNull() ? 20 : icon.height();
    // A 16 x 16 icon at (100, 50) gives (92, 42) to (108, 58). For an odd width of 15, w / 2 is 7
    // and the box spans 93 to 108.
    return CRect(p.x - w / 2, p.y - h / 2, p.x - w / 2 + w, p.y - h / 2 + h);
}

CRect CCellMarkObj::ClientBox() const { return BoxFor(GetIcon()); }

void CCellMarkObj::Draw(MarkDC& dc)
{
    const QImage icon = GetIcon();
    // Draw skips a mark with no icon, but ClientBox still gives it a 20 x 20 box.
    if (!m_pMarkDoc || icon.isNull())
        return;
    const CRect box = BoxFor(icon);
    dc.painter.drawImage(QPoint(box.left, box.top), icon);
}
