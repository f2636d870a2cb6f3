// Coordinates, levels, the part shown and region composition of a slide
// document.

#include "slide/FarrowDoc.h"

#include "slide/TileWalk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// "Rounded": plus 0.5, truncated toward zero; kept inside the int range.
int Rounded(double v)
{
    const double r = v + 0.5;
    if (!(r > -2147483648.0))
        return r != r ? 0 : INT32_MIN;
    if (!(r < 2147483647.0))
        return INT32_MAX;
    return static_cast<int>(r);
}

// A rounded client offset moved by the image origin, kept inside the int
// range (a far mark at a large scale rounds to the end of the range).
int Shifted(double v, int origin)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{Rounded(v)} + origin, INT32_MIN, INT32_MAX));
}

int64_t Mod(int64_t a, int64_t b) { return b > 0 ? a % b : 0; }

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// ---- Conversions -----------------------------------------------------------------

bool CFarrowDoc::ImageToClient(CPoint& pt) const
{
    const ISlideViewLink* view = GetSlideView();
    const CRect image = view ? view->GetImageRect() : CRect();
    const double s = m_dViewScale;
    pt.x = Shifted((static_cast<double>(pt.x) - m_rcViewPos.left) * s, image.left);
    pt.y = Shifted((static_cast<double>(pt.y) - m_rcViewPos.top) * s, image.top);
    return true;
}

bool CFarrowDoc::ImageRectToClient(CRect& rect) const
{
    rect.NormalizeRect();
    const ISlideViewLink* view = GetSlideView();
    const CRect image = view ? view->GetImageRect() : CRect();
    const double s = m_dViewScale;
    const double dl = (static_cast<double>(rect.left) - m_rcViewPos.left) * s;
    const double dt = (static_cast<double>(rect.top) - m_rcViewPos.top) * s;
    const double w = static_cast<double>(rect.right) - rect.left;
    const double h = static_cast<double>(rect.bottom) - rect.top;
    rect.left = Shifted(dl, image.left);
    rect.top = Shifted(dt, image.top);
    rect.right = Shifted(dl + w * s, image.left);
    rect.bottom = Shifted(dt + h * s, image.top);
    return true;
}

bool CFarrowDoc::ClientToImage(CPoint& pt) const
{
    const ISlideViewLink* view = GetSlideView();
    const CRect image = view ? view->GetImageRect() : CRect();
    const double inv = 1.0 / m_dViewScale;
    pt.x = Rounded((static_cast<double>(pt.x) - image.left) * inv + m_rcViewPos.left);
    pt.y = Rounded((static_cast<double>(pt.y) - image.top) * inv + m_rcViewPos.top);
    return true;
}

bool CFarrowDoc::ClientRectToImage(CRect& rect, bool clamp) const
{
    const ISlideViewLink* view = GetSlideView();
    if (!view)
        return false;
    const CRect image = view->GetImageRect();
    rect.NormalizeRect();
    double l = static_cast<double>(rect.left) - image.left, t = static_cast<double>(rect.top) - image.top;
    double r = static_cast<double>(rect.right) - image.left, b = static_cast<double>(rect.bottom) - image.top;
    if (clamp) {
        l = std::max(l, 0.0);
        t = std::max(t, 0.0);
        r = std::max(r, 0.0);
        b = std::max(b, 0.0);
    }
    const double inv = 1.0 / m_dViewScale;
    const double L = m_rcViewPos.left, T = m_rcViewPos.top;
    rect.left = Rounded(l * inv + L);
    rect.top = Rounded(t * inv + T);
    rect.right = Rounded(inv * l + (L + inv * (r - l)));
    rect.bottom = Rounded(inv * t + (T + inv * (b - t)));
    if (clamp) {
        rect.right = std::min(rect.right, m_nImageWidth);
        rect.bottom = std::min(rect.bottom, m_nImageHeight);
    }
    return true;
}

bool CFarrowDoc::ClientToImageScaled(CPoint& pt) const
{
    ClientToImage(pt);
    CRect position;
    DoubleRect viewport, requested;
    if (!m_pAnnotations || !m_pAnnotations->GetNavigationViewport(*this, position, viewport, requested))
        position = CRect();
    pt.x = Rounded(pt.x / m_dOverviewScale) + position.left;
    pt.y = Rounded(pt.y / m_dOverviewScale) + position.top;
    return true;
}

// ---- Levels -----------------------------------------------------------------------

int CFarrowDoc::LevelFactor(int level) const
{
    int factor = 1;
    for (int i = 0; i < level; ++i) {
        if (factor > INT32_MAX / m_nZoomStep)
            return INT32_MAX;
        factor *= m_nZoomStep;
    }
    return factor;
}

bool CFarrowDoc::LevelFromScale(double scale, int& level) const
{
    const int n = m_nLevels;
    if (n < 1 || static_cast<int>(m_pLevelFactors.size()) < n)
        return false;
    const auto f = [this](int i) { return static_cast<double>(m_pLevelFactors[static_cast<size_t>(i)]); };
    const double x = 1.0 / scale;
    if (x <= 1.0) {
        level = 0;
        return true;
    }
    if (x >= f(n - 1)) {
        level = n - 1;
        return true;
    }
    int i = 0;
    for (; i <= n - 2; ++i)
        if (f(i) <= x && x <= f(i + 1))
            break;
    if (i > n - 2) {
        level = n - 1;
        return true;
    }
    const double threshold =
        m_nZoomStep == 2 ? (f(i) + 7.0 * f(i + 1)) / 8.0 : (f(i) + 3.0 * f(i + 1)) / 4.0;
    level = x > threshold ? i + 1 : i;
    return true;
}

bool CFarrowDoc::GridRange(int level, const CRect& rect, int& c0, int& c1, int& r0, int& r1) const
{
    return TileGridRange(*this, level, rect, c0, c1, r0, r1);
}

// ---- The part shown --------------------------------------------------------------------

void CFarrowDoc::PublishViewState(const CRect& display)
{
    TileViewState state;
    state.viewPos = m_rcViewPos;
    state.scale = m_dViewScale;
    state.display = display;
    state.flip = m_bFlip;
    state.upsideDown = m_bUpsideDown;
    state.level = m_nLevels > 0 ? std::clamp(m_nCurLevel, 0, m_nLevels - 1) : 0;
    state.layer = m_nCurLayer;
    m_pTileCache->PublishViewState(state);
}

bool CFarrowDoc::UpdateVisibleRect(CRect& display)
{
    CRect R;
    DoubleRect V, Q;
    if (!m_pAnnotations || !m_pAnnotations->GetNavigationViewport(*this, R, V, Q))
        return false;
    if (m_nOpenMode != kPicture && m_pLevelFactors.empty())
        return false;
    ISlideViewLink* view = GetSlideView();

    DoubleRect bounds{static_cast<double>(R.top), static_cast<double>(R.bottom), static_cast<double>(R.left),
                      static_cast<double>(R.right)};
    DoubleRect fitted = Q;
    FitDoubleRectInside(fitted, bounds);

    // The viewport relative to the overlay, as the slide is shown.
    DoubleRect v = V;
    v.Offset(-R.left, -R.top);
    if (view)
        v = Mirror().Rect(v, 0.0, 0.0, static_cast<double>(R.right) - R.left, static_cast<double>(R.bottom) - R.top);
    const double vl = v.left, vr = v.right, vt = v.top, vb = v.bottom;

    const double S = m_dOverviewScale;
    CRect shown;
    shown.left = Rounded(S * vl);
    shown.right = shown.left + Rounded(S * (vr - vl));
    shown.top = Rounded(S * vt);
    shown.bottom = shown.top + Rounded(S * (vb - vt));
    CRect imageBounds(0, 0, m_nImageWidth, m_nImageHeight);
    FitRectInside(shown, imageBounds);

    const CRect client = view ? view->GetClientRect() : CRect();
    const double k = S * m_dViewScale;
    const int dispW = Rounded((Q.right - Q.left) * k);
    const int dispH = Rounded((Q.bottom - Q.top) * k);
    int bandLeft = client.left, bandRight = client.right, bandTop = client.top, bandBottom = client.bottom;
    if (client.Width() > dispW) {
        bandLeft = client.left + (client.Width() - dispW) / 2;
        bandRight = bandLeft + dispW;
    }
    if (client.Height() > dispH) {
        bandTop = client.top + (client.Height() - dispH) / 2;
        bandBottom = bandTop + dispH;
    }
    display.left = bandLeft + Rounded(k * (fitted.left - V.left));
    display.top = bandTop + Rounded(k * (fitted.top - V.top));
    display.right = bandRight + Rounded(k * (fitted.right - V.right));
    display.bottom = bandBottom + Rounded(k * (fitted.bottom - V.bottom));

    m_rcViewPos = shown;
    PublishViewState(display);
    if (m_nLevels > 0)
        QueueVisibleTiles(shown);
    return true;
}

// ---- Composition ------------------------------------------------------------------------

void CFarrowDoc::CopyTileMasked(CDib& picture, uint8_t* mask, const uint8_t* pixels, int srcX, int srcY, int dstX,
                                int dstY, int width, int height) const
{
    const int bpp = m_nBitCount / 8;
    const int pictureHeight = picture.GetHeight(), pictureWidth = picture.GetWidth();
    const auto row = [&](int k) {
        const uint8_t* src = pixels + (static_cast<size_t>(srcY + k) * m_nBlockWidth + srcX) * bpp;
        uint8_t* dst = picture.GetRow(dstY + k) + static_cast<size_t>(dstX) * bpp;
        uint8_t* m = mask + static_cast<size_t>(pictureHeight - 1 - (dstY + k)) * pictureWidth + dstX;
        for (int i = 0; i < width; ++i) {
            if (!m[i])
                std::memcpy(dst + static_cast<size_t>(i) * bpp, src + static_cast<size_t>(i) * bpp,
                            static_cast<size_t>(bpp));
            m[i] = 1;
        }
    };
    for (int k = height / 2; k >= 0; --k)
        row(k);
    for (int k = height / 2 + 1; k < height; ++k)
        row(k);
}

void CFarrowDoc::BlendTileMasked(CDib& picture, uint8_t* mask, const uint8_t* pixels, int srcX, int srcY, int dstX,
                                 int dstY, int width, int height) const
{
    const int bpp = m_nBitCount / 8;
    const int pictureHeight = picture.GetHeight(), pictureWidth = picture.GetWidth();
    const int h = height;
    std::vector<int> firstUp(static_cast<size_t>(width), -1), firstDown(static_cast<size_t>(width), -1);
    // up: true for rows from the middle to the top.
    const auto row = [&](int k, bool up) {
        const uint8_t* src = pixels + (static_cast<size_t>(srcY + k) * m_nBlockWidth + srcX) * bpp;
        uint8_t* dst = picture.GetRow(dstY + k) + static_cast<size_t>(dstX) * bpp;
        uint8_t* m = mask + static_cast<size_t>(pictureHeight - 1 - (dstY + k)) * pictureWidth + dstX;
        for (int i = 0; i < width; ++i) {
            if (!m[i]) {
                // Pixels no block covered yet are copied a run at a time.
                int end = i + 1;
                while (end < width && !m[end])
                    ++end;
                std::memcpy(dst + static_cast<size_t>(i) * bpp, src + static_cast<size_t>(i) * bpp,
                            static_cast<size_t>(end - i) * bpp);
                std::memset(m + i, 1, static_cast<size_t>(end - i));
                i = end - 1;
                continue;
            }
            uint8_t* d = dst + static_cast<size_t>(i) * bpp;
            const uint8_t* s = src + static_cast<size_t>(i) * bpp;
            if (up) {
                // The new block fades out toward its top edge.
                int& first = firstUp[static_cast<size_t>(i)];
                if (first < 0)
                    first = k + 1;
                const int sv = first;
                for (int c = 0; c < bpp; ++c)
                    d[c] = static_cast<uint8_t>((d[c] * (sv - k) + s[c] * k) / sv);
            } else {
                // ... and toward its bottom edge.
                int& first = firstDown[static_cast<size_t>(i)];
                if (first < 0)
                    first = k;
                const int sv = first;
                for (int c = 0; c < bpp; ++c)
                    d[c] = static_cast<uint8_t>((s[c] * (h - k) + d[c] * (k - sv)) / (h - sv));
            }
            m[i] = 1;
        }
    };
    for (int k = h / 2; k >= 0; --k)
        row(k, true);
    for (int k = h / 2 + 1; k < h; ++k)
        row(k, false);
}

void CFarrowDoc::BlitTile(CDib& picture, uint8_t* mask, const CRect& block, const CRect& region, int factor,
                          const uint8_t* pixels) const
{
    CRect part;
    if (!part.IntersectRect(block, region) || factor < 1)
        return;
    const int64_t f = factor;
    const int64_t srcX = (int64_t{part.left} - block.left) / f, srcY = (int64_t{part.top} - block.top) / f;
    const int64_t dstX = (int64_t{part.left} - region.left) / f, dstY = (int64_t{part.top} - region.top) / f;
    int64_t dstEndX = (f / 2 + part.right - int64_t{region.left}) / f;
    int64_t dstEndY = (f / 2 + part.bottom - int64_t{region.top}) / f;
    int64_t srcEndX = srcX + (dstEndX - dstX), srcEndY = srcY + (dstEndY - dstY);
    // Both ends come back together until they fit the picture and the block.
    const int64_t overX = std::max(dstEndX - picture.GetWidth(), srcEndX - m_nBlockWidth);
    if (overX > 0) {
        dstEndX -= overX;
        srcEndX -= overX;
    }
    const int64_t overY = std::max(dstEndY - picture.GetHeight(), srcEndY - m_nBlockHeight);
    if (overY > 0) {
        dstEndY -= overY;
        srcEndY -= overY;
    }
    const int64_t width = dstEndX - dstX, height = dstEndY - dstY;
    if (width <= 0 || height <= 0)
        return;
    if (m_nCurLayer != 0)
        CopyTileMasked(picture, mask, pixels, static_cast<int>(srcX), static_cast<int>(srcY), static_cast<int>(dstX),
                       static_cast<int>(dstY), static_cast<int>(width), static_cast<int>(height));
    else
        BlendTileMasked(picture, mask, pixels, static_cast<int>(srcX), static_cast<int>(srcY), static_cast<int>(dstX),
                        static_cast<int>(dstY), static_cast<int>(width), static_cast<int>(height));
}

void CFarrowDoc::FindNearestCachedTile(int cx, int cy, int first, int last, int factor, SeamPhases& seams) const
{
    const int64_t bw = m_nBlockWidth, bh = m_nBlockHeight;
    const int64_t bwf = bw * factor, bhf = bh * factor;
    seams = SeamPhases{};
    int64_t best = 99999;
    for (int i = first; i < last; ++i) {
        const TileNode& n = m_arrCacheIndex[static_cast<size_t>(i)].node;
        const int64_t d = Abs64(n.x + bwf / 2 - cx) + Abs64(n.y + bhf / 2 - cy);
        if (d < best) {
            best = d;
            seams.reference = &m_arrCacheIndex[static_cast<size_t>(i)];
        }
    }
    if (!seams.reference || best > bw + bh) {
        seams.reference = nullptr;
        return;
    }
    const TileNode& ref = seams.reference->node;
    int64_t uL = ref.x, uT = ref.y, uR = ref.x + bwf, uB = ref.y + bhf;
    for (int i = first; i < last; ++i) {
        const TileNode& n = m_arrCacheIndex[static_cast<size_t>(i)].node;
        const int64_t dx = int64_t{n.x} - ref.x, dy = int64_t{n.y} - ref.y;
        if (Mod(dx, bw) == 0 && Mod(dy, bh) == 0 && Abs64(dx) <= 4 * bw && Abs64(dy) <= 4 * bh) {
            uL = std::min<int64_t>(uL, n.x);
            uT = std::min<int64_t>(uT, n.y);
            uR = std::max<int64_t>(uR, n.x + bwf);
            uB = std::max<int64_t>(uB, n.y + bhf);
        }
    }
    const auto clampInt = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    seams.frameUnion = CRect(clampInt(uL), clampInt(uT), clampInt(uR), clampInt(uB));
    const int64_t ux = (uL + uR) / 2, uy = (uT + uB) / 2;
    int64_t nearLeft = INT64_MAX, nearRight = INT64_MAX, nearTop = INT64_MAX, nearBottom = INT64_MAX;
    for (int i = first; i < last; ++i) {
        const TileNode& n = m_arrCacheIndex[static_cast<size_t>(i)].node;
        const int64_t x = n.x, y = n.y;
        const bool vertInside = uT < y && y < uB - bhf;
        const bool horzInside = uL < x && x < uR - bwf;
        if (x < uL && x > uL - bwf && vertInside) {
            const int64_t phase = Mod(uL - x, bw);
            if (phase > 0 && Abs64(uy - y) < nearLeft) {
                nearLeft = Abs64(uy - y);
                seams.left = static_cast<int>(phase);
            }
        }
        if (uR - bwf < x && x < uR && vertInside && Abs64(uy - y) < nearRight) {
            nearRight = Abs64(uy - y);
            seams.right = static_cast<int>(Mod(x - uL, bw));
        }
        if (y < uT && y > uT - bhf && horzInside && Abs64(ux - x) < nearTop) {
            nearTop = Abs64(ux - x);
            seams.top = static_cast<int>(Mod(uT - y, bh));
        }
        if (uB - bhf < y && y < uB && horzInside && Abs64(ux - x) < nearBottom) {
            nearBottom = Abs64(ux - x);
            seams.bottom = static_cast<int>(Mod(y - uT, bh));
        }
    }
}

void CFarrowDoc::GetTileCrop(const TileNode& a, const SeamPhases& seams, int& dx, int& dy) const
{
    dx = dy = 0;
    if (!seams.reference)
        return;
    const TileNode& b = seams.reference->node;
    const int64_t ux0 = seams.frameUnion.left, uy0 = seams.frameUnion.top;
    const int64_t bw = m_nBlockWidth, bh = m_nBlockHeight;
    if (a.y < uy0 && Mod(uy0 - a.y, bh) == seams.top) {
        dx = -b.dxAbove;
        dy = -b.dyAbove;
    } else if (a.y > uy0 + m_nFrameHeight - bh && Mod(a.y - uy0, bh) == seams.bottom) {
        dx = a.dxAbove;
        dy = a.dyAbove;
    } else if (a.x < ux0 && Mod(ux0 - a.x, bw) == seams.left) {
        dx = -b.dxLeft;
        dy = -b.dyLeft;
    } else if (a.x > ux0 + m_nFrameWidth - bw && Mod(a.x - ux0, bw) == seams.right) {
        dx = a.dxLeft;
        dy = a.dyLeft;
    }
}

namespace {

// The block's rectangle, shifted, or false when it does not fit the int
// range (such a block lies outside any region anyway).
bool ShiftedBlock(const TileNode& n, int dx, int dy, int64_t bwf, int64_t bhf, CRect& out)
{
    const int64_t l = int64_t{n.x} + dx, t = int64_t{n.y} + dy;
    const int64_t r = l + bwf, b = t + bhf;
    if (l < INT32_MIN || t < INT32_MIN || r > INT32_MAX || b > INT32_MAX)
        return false;
    out = CRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
    return true;
}

}  // namespace

bool CFarrowDoc::PrepareComposition(CDib& picture, int level, std::vector<uint8_t>& mask) const
{
    if (level < 0 || level >= m_nLevels || picture.IsEmpty() || picture.GetColorBits() != m_nBitCount)
        return false;
    picture.ClearData(m_byBackground);
    // One coverage byte per picture pixel, in the picture's memory row order.
    try {
        mask.assign(static_cast<size_t>(picture.GetWidth()) * static_cast<size_t>(picture.GetHeight()), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CFarrowDoc::RenderRegion(CDib& picture, int left, int top, int right, int bottom, int level)
{
    std::vector<uint8_t> mask;
    if (!PrepareComposition(picture, level, mask))
        return false;
    const CRect region(left, top, right, bottom);
    const int f = LevelFactor(level);
    const int64_t bwf = int64_t{m_nBlockWidth} * f, bhf = int64_t{m_nBlockHeight} * f;

    // The blocks that may reach the region (shifts are at most 10 pixels)
    // are pinned, so the loader goes on beside the composition.
    int starts[kMaxLevels + 1];
    CRect reach = region;
    reach.InflateRect(11, 11);
    PinnedTiles pinned = m_pTileCache->PinForComposition(reach, level, starts);
    std::vector<char> usable(m_arrTileSlots.size(), 0);
    for (int slot : pinned.Slots())
        usable[static_cast<size_t>(slot)] = 1;
    const int first = starts[level + 1], last = starts[level];
    SeamPhases seams;
    if (level <= 2)
        FindNearestCachedTile(static_cast<int>((int64_t{left} + right) / 2),
                              static_cast<int>((int64_t{top} + bottom) / 2), first, last, f, seams);

    const int layers[2] = {m_nCurLayer, 0};
    const int passes = m_nCurLayer != 0 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int i = first; i < last; ++i) {
            const CacheEntry& entry = m_arrCacheIndex[static_cast<size_t>(i)];
            if (entry.node.layer != layers[pass] || !usable[static_cast<size_t>(entry.slot)])
                continue;
            int dx = 0, dy = 0;
            if (level <= 2 && seams.reference) {
                GetTileCrop(entry.node, seams, dx, dy);
                if (std::abs(dx) > 10 || std::abs(dy) > 10)
                    dx = dy = 0;
            }
            CRect block;
            if (ShiftedBlock(entry.node, dx, dy, bwf, bhf, block))
                BlitTile(picture, mask.data(), block, region, f,
                         m_arrTileSlots[static_cast<size_t>(entry.slot)].pPixels);
        }
    pinned = PinnedTiles();

    CQL_Interface ql;
    ql.RemoveBlankCrack(picture.GetDIBData(), mask.data(), picture.GetWidth(), picture.GetHeight(),
                        picture.GetBytePerLine(), picture.GetColorBits(), m_byBackground);
    return true;
}

bool CFarrowDoc::RenderPictureRegion(CDib& picture, int left, int top, int right, int bottom) const
{
    if (!m_pOverviewDib || picture.IsEmpty() || picture.GetColorBits() != m_pOverviewDib->GetColorBits())
        return false;
    CRect clip;
    if (!clip.IntersectRect(CRect(left, top, right, bottom), CRect(0, 0, m_nImageWidth, m_nImageHeight)))
        return true;
    const int bpp = picture.GetColorBits() / 8;
    const int64_t dstX = int64_t{clip.left} - left;
    const int64_t count = std::min<int64_t>(clip.Width(), picture.GetWidth() - dstX);
    if (count <= 0)
        return true;
    for (int y = clip.top; y < clip.bottom; ++y) {
        const int64_t py = int64_t{y} - top;
        if (py < 0 || py >= picture.GetHeight())
            continue;
        std::memcpy(picture.GetRow(static_cast<int>(py)) + dstX * bpp,
                    m_pOverviewDib->GetRow(y) + static_cast<size_t>(clip.left) * bpp,
                    static_cast<size_t>(count) * bpp);
    }
    return true;
}

bool CFarrowDoc::RenderRegionSync(CDib& picture, int left, int top, int right, int bottom, int level)
{
    return RenderRegionSyncFor(picture, CRect(left, top, right, bottom), level, m_nCurLayer, m_rcViewPos,
                               m_nCurLevel, m_nCurLayer, nullptr);
}

bool CFarrowDoc::RenderRegionSync(CDib& picture, int left, int top, int right, int bottom, int level, int layer,
                                  const std::atomic<bool>* stop)
{
    const TileViewState shown = m_pTileCache->CurrentViewState();
    return RenderRegionSyncFor(picture, CRect(left, top, right, bottom), level, layer, shown.viewPos, shown.level,
                               shown.layer, stop);
}

CFarrowDoc::BlockRequestScope::BlockRequestScope(CFarrowDoc& doc)
    : m_doc(doc), m_request(std::make_shared<CBlockRequest>())
{
    std::lock_guard lock(m_doc.m_csBlockRequest);
    m_previous = std::exchange(m_doc.m_pBlockRequest, m_request);
}

CFarrowDoc::BlockRequestScope::~BlockRequestScope()
{
    std::lock_guard lock(m_doc.m_csBlockRequest);
    m_doc.m_pBlockRequest = std::move(m_previous);
}

std::shared_ptr<CBlockRequest> CFarrowDoc::ScopedBlockRequest() const
{
    std::lock_guard lock(m_csBlockRequest);
    return m_pBlockRequest;
}

std::string CFarrowDoc::BlockServerNotice() const { return m_pTileCache->RefillNotice(); }

bool CFarrowDoc::RenderRegionSyncFor(CDib& picture, const CRect& region, int level, int layer, const CRect& view,
                                     int viewLevel, int viewLayer, const std::atomic<bool>* stop)
{
    if (m_pBlockSource && m_pBlockSource->OverviewIsWholeImage())
        return RenderPictureRegion(picture, region.left, region.top, region.right, region.bottom);
    std::vector<uint8_t> mask;
    if (m_arrTileSlots.empty() || !PrepareComposition(picture, level, mask))
        return false;
    const int f = LevelFactor(level);
    const int64_t bwf = int64_t{m_nBlockWidth} * f, bhf = int64_t{m_nBlockHeight} * f;
    int c0, c1, r0, r1;
    if (!GridRange(level, region, c0, c1, r0, r1))
        return true;
    const LevelGrid& grid = m_pLevelGrids[static_cast<size_t>(level)];

    // The blocks this rendering reads from the source are one request, or
    // part of the one of a scope around it.
    std::shared_ptr<CBlockRequest> request = ScopedBlockRequest();
    if (!request)
        request = std::make_shared<CBlockRequest>();
    // One block: blit it from its slot, loading it first when no slot holds
    // it.
    const auto renderNode = [&](const TileNode& node, const CRect& block) {
        m_pTileCache->UseBlock(node, view, viewLevel, viewLayer, request.get(), [&](const uint8_t* pixels) {
            BlitTile(picture, mask.data(), block, region, f, pixels);
        });
    };

    // The blocks of the region, in the order they are drawn: the layer
    // asked for, then the main plane under it.
    std::vector<std::pair<const TileNode*, CRect>> blocks;
    const int layers[2] = {layer, 0};
    const int passes = layer != 0 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
        ForEachGridNode(grid, c0, c1, r0, r1, [&](const TileNode& node) {
            CRect block, common;
            if (node.layer == layers[pass] && ShiftedBlock(node, 0, 0, bwf, bhf, block) &&
                common.IntersectRect(block, region))
                blocks.emplace_back(&node, block);
            return true;
        });
    if (m_pBlockSource && m_pBlockSource->FetchesAhead() && request->MayAsk()) {
        // The missing blocks are announced all at once: a remote source
        // fetches them together.
        const std::vector<TileNode> missing =
            m_pTileCache->NotCached(blocks, [](const auto& entry) -> const TileNode& { return *entry.first; });
        if (!missing.empty())
            m_pBlockSource->Prefetch(missing);
    }
    for (const auto& [node, block] : blocks) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        renderNode(*node, block);
    }
    return true;
}
