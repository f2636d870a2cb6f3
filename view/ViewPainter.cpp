// Painting of the slide picture: the sharp path (the part shown composed
// from cached tiles), the overview path (the overview stretched, the
// cached tiles over it), and the tiles and plain-picture parts the
// magnifier shows.

#include "view/ViewPainter.h"

#include "platform/DibStretch.h"
#include "platform/Geometry.h"
#include "slide/FarrowDoc.h"
#include "slide/SlideMirror.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A composed picture larger than this is not made: the overview path
// paints such a view instead.
constexpr int64_t kMaxComposedPixels = int64_t{64} * 1024 * 1024;

// Copies a picture into one kept between paints, reusing its memory when
// the size stays.
bool CopyInto(CDib& to, const CDib& from)
{
    if (to.GetWidth() == from.GetWidth() && to.GetHeight() == from.GetHeight() &&
        to.GetColorBits() == from.GetColorBits() && !from.IsEmpty()) {
        std::memcpy(to.GetDIBData(), from.GetDIBData(), from.GetDataSize());
        return true;
    }
    return to.Copy(from);
}

}  // namespace

QImage& CViewPainter::BackBuffer(QSize size)
{
    if (m_backBuffer.size() != size)
        m_backBuffer = QImage(size, QImage::Format_RGB32);
    return m_backBuffer;
}

bool CViewPainter::PaintSlide(QPainter& painter, const CRect& image)
{
    m_lastPath = PaintPath::None;
    m_nLastTiles = 0;
    CFarrowDoc* doc = m_pDoc;
    if (!doc || doc->m_nCurLevel < 0)
        return false;

    const CRect region = doc->m_rcViewPos;
    const bool tmap = doc->m_nOpenMode != CFarrowDoc::kPicture;
    bool cached = false;
    if (tmap) {
        int starts[CFarrowDoc::kMaxLevels + 1];
        doc->BuildCacheIndex(region, starts);
        cached = doc->AreVisibleTilesCached(starts);
    }
    if (tmap && cached && region.Width() != 0 && region.Height() != 0 && PaintSharp(painter, region, image))
        return true;
    if (!doc->m_pOverviewDib || doc->m_pOverviewDib->IsEmpty())
        return false;
    PaintOverview(painter, region, image);
    return true;
}

FilterSettings CViewPainter::ImageSettings() const
{
    FilterSettings s;
    if (const CFarrowDoc* doc = m_pDoc)
        s = doc->GetFilterSettings();
    return s;
}

const CDib& CViewPainter::Filtered(CDib& picture, CDib& widened, bool rebuildContrast)
{
    const FilterSettings settings = ImageSettings();
    if (!settings.AnyEnabled())
        return picture;
    CDib* target = &picture;
    if (picture.GetColorBits() == 8) {
        // The filters work on colour rows: a grey picture is filtered as
        // 24-bit grey, as the navigation overlay does.
        const int w = picture.GetWidth(), h = picture.GetHeight();
        if ((widened.GetWidth() != w || widened.GetHeight() != h || widened.GetColorBits() != 24) &&
            !widened.Create(w, h, 24))
            return picture;
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = picture.GetRow(y);
            uint8_t* out = widened.GetRow(y);
            for (int x = 0; x < w; ++x, out += 3)
                out[0] = out[1] = out[2] = in[x];
        }
        target = &widened;
    } else if (picture.GetColorBits() != 24) {
        return picture;
    }
    ApplyImageFilters(target->GetDIBData(), target->GetWidth(), target->GetHeight(), target->GetBytePerLine(), settings,
                      m_byContrastTables.data(), rebuildContrast);
    return *target;
}

namespace {

bool SameBlock(const CacheEntry& a, const CacheEntry& b)
{
    return a.slot == b.slot && a.node.x == b.node.x && a.node.y == b.node.y && a.node.offset == b.node.offset &&
           a.node.dataFile == b.node.dataFile && a.node.level == b.node.level && a.node.layer == b.node.layer &&
           a.node.dxAbove == b.node.dxAbove && a.node.dyAbove == b.node.dyAbove && a.node.dxLeft == b.node.dxLeft &&
           a.node.dyLeft == b.node.dyLeft;
}

bool SameSettings(const FilterSettings& a, const FilterSettings& b)
{
    return a.contrast == b.contrast && a.contrastValue == b.contrastValue && a.contrastChannel == b.contrastChannel &&
           a.sharpness == b.sharpness && a.sharpnessValue == b.sharpnessValue && a.brightness == b.brightness &&
           a.brightnessValue == b.brightnessValue && a.brightnessChannel == b.brightnessChannel;
}

}  // namespace

std::vector<CacheEntry> CViewPainter::BlocksNear(const CRect& composed, int first, int last) const
{
    // A composition reads the blocks that meet its region (shifted by at
    // most 10 pixels) and, for its seams, the blocks of the frames within
    // four blocks of its centre and their neighbours.
    const CFarrowDoc* doc = m_pDoc;
    const int64_t f = doc->LevelFactor(doc->m_nCurLevel);
    const int64_t bw = doc->m_nBlockWidth * f, bh = doc->m_nBlockHeight * f;
    const int64_t l = int64_t{composed.left} - 6 * bw - 10, r = int64_t{composed.right} + 6 * bw + 10;
    const int64_t t = int64_t{composed.top} - 6 * bh - 10, b = int64_t{composed.bottom} + 6 * bh + 10;
    std::vector<CacheEntry> near;
    for (int i = first; i < last; ++i) {
        const CacheEntry& e = m_pDoc->m_arrCacheIndex[static_cast<size_t>(i)];
        if (e.node.x < r && e.node.x + bw > l && e.node.y < b && e.node.y + bh > t)
            near.push_back(e);
    }
    return near;
}

bool CViewPainter::PaintSharp(QPainter& painter, const CRect& region, const CRect& image)
{
    CFarrowDoc* doc = m_pDoc;
    const int level = doc->m_nCurLevel;
    const int f = doc->LevelFactor(level);
    if (f < 1)
        return false;
    // One pixel of the level around the part shown.
    const int64_t left = int64_t{region.left} - f, top = int64_t{region.top} - f;
    const int64_t right = int64_t{region.right} + f, bottom = int64_t{region.bottom} + f;
    const int64_t w = (right - left) / f, h = (bottom - top) / f;
    if (w < 3 || h < 3 || w * h > kMaxComposedPixels || left < INT32_MIN || right > INT32_MAX || top < INT32_MIN ||
        bottom > INT32_MAX)
        return false;
    if ((m_composed.GetWidth() != w || m_composed.GetHeight() != h || m_composed.GetColorBits() != doc->m_nBitCount) &&
        !m_composed.Create(static_cast<int>(w), static_cast<int>(h), doc->m_nBitCount))
        return false;
    const CRect composed(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                         static_cast<int>(bottom));

    // The same region over the same cached blocks gives the same picture:
    // it is composed only when one of them changed.
    int starts[CFarrowDoc::kMaxLevels + 1];
    doc->BuildCacheIndex(composed, starts);
    std::vector<CacheEntry> blocks = BlocksNear(composed, starts[level + 1], starts[level]);
    const bool same =
        m_composeKey.valid && m_composeKey.region == composed && m_composeKey.level == level &&
        m_composeKey.layer == doc->m_nCurLayer &&
        std::equal(blocks.begin(), blocks.end(), m_composeKey.blocks.begin(), m_composeKey.blocks.end(), SameBlock);
    if (!same) {
        m_composeKey.valid = false;
        if (!doc->RenderRegion(m_composed, composed.left, composed.top, composed.right, composed.bottom, level))
            return false;
        ++m_nComposeCount;
        // (A block that arrives while it composes only makes the next
        // repaint compose once more.)
        m_composeKey = {true, composed, level, doc->m_nCurLayer, std::move(blocks)};
    }

    const FilterSettings settings = ImageSettings();
    bool rebuild = false;
    if (settings.contrast) {
        rebuild = !m_contrastKey.valid || m_contrastKey.region != composed ||
                  m_contrastKey.value != settings.contrastValue || m_contrastKey.channel != settings.contrastChannel;
        m_contrastKey = {true, composed, settings.contrastValue, settings.contrastChannel};
    }
    const CDib* picture = &m_composed;
    if (settings.AnyEnabled()) {
        // The filters work on a copy, so the composed picture stays as the
        // tiles gave it; the filtered copy is kept while nothing changes.
        const bool keep = m_filterKey.valid && m_filterKey.composition == m_nComposeCount && !rebuild &&
                          SameSettings(m_filterKey.settings, settings) &&
                          std::equal(m_filterKey.tables.begin(), m_filterKey.tables.end(), m_byContrastTables.data());
        if (keep) {
            picture = m_filterKey.picture;
        } else {
            m_filterKey.valid = false;
            if (!CopyInto(m_filtered, m_composed))
                return false;
            picture = &Filtered(m_filtered, m_widened, rebuild);
            m_filterKey.valid = true;
            m_filterKey.composition = m_nComposeCount;
            m_filterKey.settings = settings;
            std::copy(m_byContrastTables.data(), m_byContrastTables.data() + kContrastTableSize,
                      m_filterKey.tables.begin());
            m_filterKey.picture = picture;
        }
    }

    // The margin is dropped again; the switches mirror the source.
    const int pw = picture->GetWidth(), ph = picture->GetHeight();
    const CRect& d = image;
    const SlideMirror::Source src = doc->Mirror().StretchSource(1, 1, pw - 2, ph - 2);
    StretchDib(painter, d.left, d.top, d.Width(), d.Height(), *picture, src.x, src.y, src.width, src.height);
    m_lastPath = PaintPath::Sharp;
    return true;
}

void CViewPainter::PaintOverview(QPainter& painter, const CRect& region, const CRect& image)
{
    CFarrowDoc* doc = m_pDoc;
    // This path uses the filter buffers too.
    m_filterKey.valid = false;
    const CDib& overview = *doc->m_pOverviewDib;
    const double r = doc->m_nImageWidth > 0 ? static_cast<double>(doc->m_nOverviewWidth) / doc->m_nImageWidth : 0.0;
    const int ol = TruncToInt(region.left * r + 0.5), ot = TruncToInt(region.top * r + 0.5);
    const int orr = TruncToInt(region.right * r + 0.5), ob = TruncToInt(region.bottom * r + 0.5);
    const int w = orr - ol, h = ob - ot;

    const FilterSettings settings = ImageSettings();
    const CDib* picture = &overview;
    if (settings.AnyEnabled() && CopyInto(m_filterCopy, overview)) {
        // The overview copy always builds its own tables.
        if (settings.contrast)
            m_contrastKey.valid = false;
        picture = &Filtered(m_filterCopy, m_widened, true);
    }
    const CRect& d = image;
    const SlideMirror::Source src = doc->Mirror().StretchSource(ol, ot, w, h);
    StretchDib(painter, d.left, d.top, d.Width(), d.Height(), *picture, src.x, src.y, src.width, src.height);
    m_lastPath = PaintPath::Overview;

    // Once one overlay pixel covers more than three screen pixels the
    // cached tiles sharpen the blurred overview.
    if (doc->m_nOpenMode != CFarrowDoc::kPicture && doc->m_dOverviewScale > 0.0 &&
        doc->m_dViewScale > 3.0 / doc->m_dOverviewScale)
        m_nLastTiles = PaintTiles(painter, region, d.TopLeft(), d.Size(), 1);
}

int CViewPainter::PaintTiles(QPainter& painter, const CRect& region, CPoint origin, CSize size, int multiplier)
{
    CFarrowDoc* doc = m_pDoc;
    // A plain picture has no tiles (its one "block" is the whole picture).
    if (!doc || doc->m_nOpenMode == CFarrowDoc::kPicture)
        return 0;
    const int bw = doc->m_nBlockWidth, bh = doc->m_nBlockHeight, bits = doc->m_nBitCount;
    const int bpp = bits / 8;
    if (bw < 1 || bh < 1 || (bits != 8 && bits != 24))
        return 0;
    if ((m_rowBuffer.GetWidth() != bw || m_rowBuffer.GetHeight() != bh || m_rowBuffer.GetColorBits() != bits) &&
        !m_rowBuffer.Create(bw, bh, bits))
        return 0;
    const bool filters = ImageSettings().AnyEnabled();
    m_filterKey.valid = false;  // the filter buffers are used here too
    const int current = doc->m_nCurLevel;
    const int lowest = multiplier == 1 ? current : current - 1;
    const double s = doc->m_dViewScale;
    const SlideMirror mirror = doc->Mirror();
    const CRect shown(origin, size);
    const size_t rowBytes = static_cast<size_t>(bw) * static_cast<size_t>(bpp);
    int drawn = 0;

    // The slots it draws from stay as they are while it reads them; the
    // loader goes on filling others.
    const CFarrowDoc::PinnedTiles pinned = doc->PinTiles(region, std::max(lowest, 0));
    // The coarsest tiles first, the finer ones over them, so a finer tile
    // is never covered by a coarser one, whatever slots they sit in. Within
    // a level the main plane goes first, then the current focal layer.
    const int layers[2] = {0, doc->m_nCurLayer};
    const int passes = doc->m_nCurLayer != 0 ? 2 : 1;
    m_tileOrder.clear();
    for (int pass = 0; pass < passes; ++pass) {
        for (const int index : pinned.Slots()) {
            const TileSlot& slot = doc->m_arrTileSlots[static_cast<size_t>(index)];
            if (slot.state == SlotState::Ready && slot.pPixels && slot.node.layer == layers[pass] &&
                slot.node.level >= lowest)
                m_tileOrder.push_back({slot.node.level, index});
        }
    }
    std::stable_sort(m_tileOrder.begin(), m_tileOrder.end(),
                     [](const TileToPaint& a, const TileToPaint& b) { return a.level > b.level; });
    for (const TileToPaint& next : m_tileOrder) {
        const TileSlot& slot = doc->m_arrTileSlots[static_cast<size_t>(next.slot)];
        const TileNode& node = slot.node;
        const int L = node.level;
        const int64_t F = doc->LevelFactor(L);
        const int64_t tl = node.x, tt = node.y, tr = tl + F * bw, tb = tt + F * bh;
        const int64_t il = std::max<int64_t>(tl, region.left), it = std::max<int64_t>(tt, region.top);
        const int64_t ir = std::min<int64_t>(tr, region.right), ib = std::min<int64_t>(tb, region.bottom);
        if (il >= ir || it >= ib)
            continue;
        // The tile's columns and rows under the part shown.
        const int64_t half = F / 2;
        const int left = static_cast<int>(std::clamp<int64_t>((il + half - tl) / F, 0, bw));
        const int right = static_cast<int>(std::clamp<int64_t>((ir + half - tl) / F, 0, bw));
        const int top = static_cast<int>(std::clamp<int64_t>((it + half - tt) / F, 0, bh));
        const int bottom = static_cast<int>(std::clamp<int64_t>((ib + half - tt) / F, 0, bh));
        if (right <= left || bottom <= top)
            continue;
        // Coarser tiles grow a little more, so no seam stays open.
        const double pad = std::clamp(static_cast<double>(L - current), 0.5, 4.0);
        const double rl = static_cast<double>(il - region.left), rr = static_cast<double>(ir - region.left);
        const double rt = static_cast<double>(it - region.top), rb = static_cast<double>(ib - region.top);
        const int dl = (TruncToInt(rl * s + 0.5 - pad) + origin.x) * multiplier;
        const int dr = (TruncToInt(rr * s + pad + 0.5) + origin.x) * multiplier;
        const int dt = (TruncToInt(rt * s + 0.5 - pad) + origin.y) * multiplier;
        const int db = (TruncToInt(rb * s + pad + 0.5) + origin.y) * multiplier;

        // A copy of the rows it needs (the whole tile when the filters
        // look at neighbours); the cached pixels stay as they are.
        const int firstRow = filters ? 0 : top, endRow = filters ? bh : bottom;
        for (int y = firstRow; y < endRow; ++y)
            std::memcpy(m_rowBuffer.GetRow(y), slot.pPixels + static_cast<size_t>(y) * rowBytes, rowBytes);
        const CDib& tile = Filtered(m_rowBuffer, m_widened, false);

        // Mirrored, the tile goes to its mirrored place inside the shown
        // image and its pixels are read backwards.
        const CRect dest = mirror.Rect(CRect(dl, dt, dr, db), shown);
        const SlideMirror::Source src = mirror.StretchSource(left, top, right - left, bottom - top);
        StretchDib(painter, dest.left, dest.top, dest.Width(), dest.Height(), tile, src.x, src.y, src.width,
                   src.height);
        ++drawn;
    }
    return drawn;
}

bool CViewPainter::PaintPictureRegion(QPainter& painter, const CRect& region, CSize size)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc || doc->m_nOpenMode != CFarrowDoc::kPicture || !doc->m_pOverviewDib || doc->m_pOverviewDib->IsEmpty())
        return false;
    const int w = size.cx, h = size.cy;
    const int rw = region.Width(), rh = region.Height();
    if (w < 1 || h < 1 || rw < 1 || rh < 1)
        return true;
    // The picture's part at the magnifier's size; where the region leaves
    // the picture it stays transparent and the background shows.
    QImage part(w, h, QImage::Format_ARGB32_Premultiplied);
    if (part.isNull())
        return true;
    part.fill(Qt::transparent);
    {
        QPainter onPart(&part);
        const SlideMirror::Source src = doc->Mirror().StretchSource(region.left, region.top, rw, rh);
        StretchDib(onPart, 0, 0, w, h, *doc->m_pOverviewDib, src.x, src.y, src.width, src.height);
    }
    if (ImageSettings().AnyEnabled() &&
        ((m_magnified.GetWidth() == w && m_magnified.GetHeight() == h && m_magnified.GetColorBits() == 24) ||
         m_magnified.Create(w, h, 24))) {
        // The filters work on a copy of the part shown, as they do on each
        // tile; the contrast tables stay those of the view.
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(part.constScanLine(y));
            uint8_t* out = m_magnified.GetRow(y);
            for (int x = 0; x < w; ++x, out += 3) {
                out[0] = static_cast<uint8_t>(qBlue(in[x]));
                out[1] = static_cast<uint8_t>(qGreen(in[x]));
                out[2] = static_cast<uint8_t>(qRed(in[x]));
            }
        }
        const CDib& filtered = Filtered(m_magnified, m_widened, false);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
            const uint8_t* px = filtered.GetRow(y);
            for (int x = 0; x < w; ++x, px += 3)
                if (qAlpha(line[x]) == 255)
                    line[x] = qRgb(px[2], px[1], px[0]);
        }
    }
    painter.drawImage(0, 0, part);
    return true;
}
