// The picture the tile-export dialog shows of its region.

#include "export/TileExport.h"

#include "platform/Dib.h"
#include "slide/FarrowDoc.h"

#include <algorithm>

// Renders a region of the document into a 24-bit picture at the document's current level, or at
// level 0 if that level is negative, and then runs the enabled image filters on it. It returns
// false for a document that is not 24-bit, an empty region, a picture over the pixel limit, a
// failed allocation or a failed render. The picture is filled with the document background before
// drawing, so pixels the render leaves untouched keep that colour.
bool RenderExportPreview(CFarrowDoc& doc, const CRect& region, CDib& picture, const FilterSettings* filters,
                         uint8_t* contrastTables)
{
    if (doc.m_nBitCount != 24 || region.IsRectEmpty())
        return false;
    const int level = std::max(0, doc.m_nCurLevel);
    const int64_t f = doc.LevelFactor(level);
    // The size counts level pixels including both edges: a region from 0 to 1000 at factor 4 gives
    // 1000 / 4 + 1 = 251 columns. The 64-bit arithmetic keeps the difference and the product below
    // from overflowing.
    const int64_t width = (int64_t{region.right} - region.left) / f + 1;
    const int64_t height = (int64_t{region.bottom} - region.top) / f + 1;
    if (width * height > tileexport::kMaxPicturePixels ||
        picture.Create(static_cast<int>(width), static_cast<int>(height), 24) == nullptr)
        return false;
    picture.ClearData(doc.m_byBackground);
    // A plain picture has no tile cache: its pixels are copied directly.
    const bool drawn = doc.m_nOpenMode == CFarrowDoc::kPicture
                           ? doc.RenderRegionSync(picture, region.left, region.top, region.right, region.bottom, 0)
                           : doc.RenderRegion(picture, region.left, region.top, region.right, region.bottom, level);
    if (!drawn)
        return false;
    if (filters && filters->AnyEnabled()) {
        // Without caller tables, the tables of this locally built ContrastTables go to the
        // filters.
        ContrastTables identity;
        ApplyImageFilters(picture.GetDIBData(), picture.GetWidth(), picture.GetHeight(), picture.GetBytePerLine(),
                          *filters, contrastTables ? contrastTables : identity.data(), false);
    }
    return true;
}
