// Coordinates, levels and the part shown of a slide document, and its
// face of its region renderer.

#include "slide/FarrowDoc.h"

#include <algorithm>
#include <utility>

namespace {

// "Rounded": plus 0.5, truncated toward zero; kept inside the int range.
int Rounded(double v)
{
    // Adding 0.5 before the truncating cast rounds halves up for non-negative values: 2.4 becomes
    // 2.9 and then 2, and 2.5 becomes 3.0 and then 3.
    const double r = v + 0.5;
    // The comparison is negated so that NaN, for which every comparison is false, also lands here.
    // r != r is true only for NaN, which maps to 0; anything at or below the int minimum maps to
    // INT32_MIN.
    if (!(r > -2147483648.0))
        return r != r ? 0 : INT32_MIN;
    // Also negated, so +infinity and anything at or above 2147483647.0 map to INT32_MAX.
    if (!(r < 2147483647.0))
        return INT32_MAX;
    // Reached only with r strictly inside the int range, so the truncating cast is defined.
    return static_cast<int>(r);
}

// A rounded client offset moved by the image origin, kept inside the int
// range (a far mark at a large scale rounds to the end of the range).
int Shifted(double v, int origin)
{
    // The sum is formed in int64_t so that an offset already clamped to INT32_MAX plus a positive
    // origin cannot overflow; INT32_MAX plus 20 clamps back to INT32_MAX.
    return static_cast<int>(std::clamp<int64_t>(int64_t{Rounded(v)} + origin, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- Conversions -----------------------------------------------------------------

bool CFarrowDoc::ImageToClient(CPoint& pt) const
{
    // Without a view, the origin comes from a default-constructed CRect instead of the image
    // rectangle.
    const ISlideViewLink* view = GetSlideView();
    const CRect image = view ? view->GetImageRect() : CRect();
    const double s = m_dViewScale;
    // Client equals (image minus the view position's top-left) times scale, plus the image
    // rectangle's origin. With view left 1000, scale 0.25 and image left 20, x 1400 becomes 100 +
    // 20 = 120. The difference is taken in double so large coordinates cannot overflow int.
    pt.x = Shifted((static_cast<double>(pt.x) - m_rcViewPos.left) * s, image.left);
    pt.y = Shifted((static_cast<double>(pt.y) - m_rcViewPos.top) * s, image.top);
    // Always succeeds, even without a view.
    return true;
}

bool CFarrowDoc::ImageRectToClient(CRect& rect) const
{
    // Normalising first makes w and h below non-negative, so with a positive scale the converted
    // rectangle stays normalised too.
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
    // Each far edge is the scaled near edge plus the scaled size, and each edge goes through
    // Shifted on its own, so each is clamped to the int range independently.
    rect.right = Shifted(dl + w * s, image.left);
    rect.bottom = Shifted(dt + h * s, image.top);
    return true;
}

bool CFarrowDoc::ClientToImage(CPoint& pt) const
{
    const ISlideViewLink* view = GetSlideView();
    const CRect image = view ? view->GetImageRect() : CRect();
    // This is the inverse of ImageToClient: the offset from the image origin is multiplied by the
    // reciprocal of the scale, and the view position is added before rounding. Continuing
    // ImageToClient's numbers, 120 gives 100 × 4 + 1000 = 1400.
    const double inv = 1.0 / m_dViewScale;
    pt.x = Rounded((static_cast<double>(pt.x) - image.left) * inv + m_rcViewPos.left);
    pt.y = Rounded((static_cast<double>(pt.y) - image.top) * inv + m_rcViewPos.top);
    return true;
}

CPoint CFarrowDoc::ClientToSlidePixel(CPoint client, const CRect& image) const
{
    // Pixels, not edges, are mirrored: the image's first column shows the
    // part's last one.
    const CPoint p = Mirror().Point(client, image, 1);
    // Same conversion as ClientToImage, but applied to the mirrored point and measured against the
    // image rectangle passed in rather than the view's.
    const double inv = 1.0 / m_dViewScale;
    return CPoint(Rounded((static_cast<double>(p.x) - image.left) * inv + m_rcViewPos.left),
                  Rounded((static_cast<double>(p.y) - image.top) * inv + m_rcViewPos.top));
}

bool CFarrowDoc::ClientRectToImage(CRect& rect, bool clamp) const
{
    const ISlideViewLink* view = GetSlideView();
    // Unlike the other conversions, this one fails without a view and leaves rect unchanged.
    if (!view)
        return false;
    const CRect image = view->GetImageRect();
    rect.NormalizeRect();
    double l = static_cast<double>(rect.left) - image.left, t = static_cast<double>(rect.top) - image.top;
    double r = static_cast<double>(rect.right) - image.left, b = static_cast<double>(rect.bottom) - image.top;
    // Clamping moves near offsets that lie left of or above the image rectangle onto its edge. For
    // inv 4 and view left 1000, a left of −5 becomes 0 and then 1000.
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
    // The far edge is the converted near edge plus the converted width, which equals r × inv + L
    // apart from floating-point rounding.
    rect.right = Rounded(inv * l + (L + inv * (r - l)));
    rect.bottom = Rounded(inv * t + (T + inv * (b - t)));
    if (clamp) {
        // Only the far edges are capped at the image size; the near edges are limited only by the
        // clamp to zero above.
        rect.right = std::min(rect.right, m_nImageWidth);
        rect.bottom = std::min(rect.bottom, m_nImageHeight);
    }
    return true;
}

bool CFarrowDoc::ClientToImageScaled(CPoint& pt) const
{
    // Converts to image pixels first, then divides by the overview scale and adds the navigation
    // overlay's position origin. With overview scale 0.5 and position left 10, x 400 gives 800 +
    // 10 = 810. Without a link or overlay, the position is a default CRect.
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

int CFarrowDoc::LevelFactor(int level) const { return TileLevelFactor(m_nZoomStep, level); }

bool CFarrowDoc::LevelFromScale(double scale, int& level) const
{
    const int n = m_nLevels;
    // Fails and leaves level unchanged when there are no levels or fewer factors than levels,
    // which keeps the indexing below inside m_pLevelFactors.
    if (n < 1 || static_cast<int>(m_pLevelFactors.size()) < n)
        return false;
    const auto f = [this](int i) { return static_cast<double>(m_pLevelFactors[static_cast<size_t>(i)]); };
    // x is the downsampling the scale asks for: scale 0.25 gives 4. A scale of 0 gives infinity
    // and so the last level; a negative scale gives level 0.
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
    // No bracket matched. With a NaN x every comparison fails, and factors that do not increase
    // can skip x; both cases fall back to the last level.
    if (i > n - 2) {
        level = n - 1;
        return true;
    }
    // Level i+1 is chosen only once x passes a point a weighted fraction of the way from f(i) to
    // f(i+1). With factors 2 and 4 and weight w, the switch happens above 2 + 2w.
    const double threshold = f(i) + TileLevelSwitchWeight(m_nZoomStep) * (f(i + 1) - f(i));
    level = x > threshold ? i + 1 : i;
    return true;
}

// ---- The part shown --------------------------------------------------------------------

void CFarrowDoc::PublishViewState(const CRect& display)
{
    // Packs the view fields into one value for the tile cache. The stop-aware RenderRegionSync and
    // TileClientRect read the cache's CurrentViewState rather than the document's fields.
    TileViewState state;
    state.viewPos = m_rcViewPos;
    state.scale = m_dViewScale;
    state.display = display;
    state.flip = m_bFlip;
    state.upsideDown = m_bUpsideDown;
    // The level is kept inside 0..m_nLevels−1, and is 0 for a slide without levels such as a
    // picture.
    state.level = m_nLevels > 0 ? std::clamp(m_nCurLevel, 0, m_nLevels - 1) : 0;
    state.layer = m_nCurLayer;
    m_pTileCache->PublishViewState(state);
}

bool CFarrowDoc::UpdateVisibleRect(CRect& display)
{
    CRect R;
    DoubleRect V, Q;
    // Fails, touching neither display nor the view position, when there is no navigation overlay,
    // or when a slide other than a picture has no level factors yet.
    if (!m_pAnnotations || !m_pAnnotations->GetNavigationViewport(*this, R, V, Q))
        return false;
    if (m_nOpenMode != kPicture && m_pLevelFactors.empty())
        return false;
    ISlideViewLink* view = GetSlideView();

    DoubleRect bounds{static_cast<double>(R.top), static_cast<double>(R.bottom), static_cast<double>(R.left),
                      static_cast<double>(R.right)};
    DoubleRect fitted = Q;
    // The requested viewport Q is fitted inside the overlay's position R; the display edges below
    // move by how far this fitting shifted it relative to V.
    FitDoubleRectInside(fitted, bounds);

    // The viewport relative to the overlay, as the slide is shown.
    DoubleRect v = V;
    v.Offset(-R.left, -R.top);
    if (view)
        v = Mirror().Rect(v, 0.0, 0.0, static_cast<double>(R.right) - R.left, static_cast<double>(R.bottom) - R.top);
    const double vl = v.left, vr = v.right, vt = v.top, vb = v.bottom;

    // S converts overlay units into level-0 image pixels.
    const double S = m_dOverviewScale;
    CRect shown;
    shown.left = Rounded(S * vl);
    // Right and bottom are the near edge plus a separately rounded size, so the size does not
    // depend on how the near edge rounds. With S 2, vl 10.3 and vr 20.6, left is 21 and right is
    // 21 + 21 = 42.
    shown.right = shown.left + Rounded(S * (vr - vl));
    shown.top = Rounded(S * vt);
    shown.bottom = shown.top + Rounded(S * (vb - vt));
    CRect imageBounds(0, 0, m_nImageWidth, m_nImageHeight);
    FitRectInside(shown, imageBounds);

    const CRect client = view ? view->GetClientRect() : CRect();
    // k maps overlay units to client pixels: the overview scale times the view scale.
    const double k = S * m_dViewScale;
    const int dispW = Rounded((Q.right - Q.left) * k);
    const int dispH = Rounded((Q.bottom - Q.top) * k);
    int bandLeft = client.left, bandRight = client.right, bandTop = client.top, bandBottom = client.bottom;
    // When the client is wider than the displayed viewport, the band is centred: a client 1000
    // wide with dispW 600 gives a band from 200 to 800. Otherwise the band is the whole client
    // width; the height works the same way.
    if (client.Width() > dispW) {
        bandLeft = client.left + (client.Width() - dispW) / 2;
        bandRight = bandLeft + dispW;
    }
    if (client.Height() > dispH) {
        bandTop = client.top + (client.Height() - dispH) / 2;
        bandBottom = bandTop + dispH;
    }
    // Each display edge is its band edge moved by the scaled difference between the fitted request
    // and V's matching edge.
    display.left = bandLeft + Rounded(k * (fitted.left - V.left));
    display.top = bandTop + Rounded(k * (fitted.top - V.top));
    display.right = bandRight + Rounded(k * (fitted.right - V.right));
    display.bottom = bandBottom + Rounded(k * (fitted.bottom - V.bottom));

    // The new view position is stored before publishing, so the published state and the queued
    // tiles both use it.
    m_rcViewPos = shown;
    PublishViewState(display);
    if (m_nLevels > 0)
        QueueVisibleTiles(shown);
    return true;
}

// ---- Composition ------------------------------------------------------------------------

RegionSlide CFarrowDoc::RenderedSlide() const
{
    // overview is a raw pointer to the document's own overview bitmap; the document keeps
    // ownership, so it is valid only until the overview is reset or replaced.
    RegionSlide slide;
    slide.bitCount = m_nBitCount;
    slide.frameWidth = m_nFrameWidth;
    slide.frameHeight = m_nFrameHeight;
    slide.imageWidth = m_nImageWidth;
    slide.imageHeight = m_nImageHeight;
    slide.background = m_byBackground;
    slide.shownLayer = m_nCurLayer;
    slide.overview = m_pOverviewDib.get();
    return slide;
}

bool CFarrowDoc::RenderRegion(CDib& picture, int left, int top, int right, int bottom, int level)
{
    return m_pRegionRenderer->RenderRegion(picture, CRect(left, top, right, bottom), level, RenderedSlide());
}

bool CFarrowDoc::RenderRegionSync(CDib& picture, int left, int top, int right, int bottom, int level)
{
    // This overload builds the view state from the document's own fields and passes the current
    // layer with no stop flag. Fields other than position, level and layer keep TileViewState's
    // defaults.
    TileViewState shown;
    shown.viewPos = m_rcViewPos;
    shown.level = m_nCurLevel;
    shown.layer = m_nCurLayer;
    return m_pRegionRenderer->RenderRegionSync(picture, CRect(left, top, right, bottom), level, m_nCurLayer, shown,
                                               RenderedSlide(), nullptr);
}

bool CFarrowDoc::RenderRegionSync(CDib& picture, int left, int top, int right, int bottom, int level, int layer,
                                  const std::atomic<bool>* stop)
{
    // This overload takes the view state the tile cache last had published, and passes the
    // caller's layer and stop flag on.
    const TileViewState shown = m_pTileCache->CurrentViewState();
    return m_pRegionRenderer->RenderRegionSync(picture, CRect(left, top, right, bottom), level, layer, shown,
                                               RenderedSlide(), stop);
}

std::vector<int> CFarrowDoc::LayersInRegion(int left, int top, int right, int bottom, int level) const
{
    return m_pRegionRenderer->LayersMeeting(CRect(left, top, right, bottom), level);
}

CFarrowDoc::BlockRequestScope::BlockRequestScope(CFarrowDoc& doc)
    : m_doc(doc), m_request(std::make_shared<CBlockRequest>())
{
    // Installs a fresh request as the renderer's scoped request and keeps the one it replaced.
    m_previous = m_doc.m_pRegionRenderer->ExchangeScopedRequest(m_request);
}

CFarrowDoc::BlockRequestScope::~BlockRequestScope()
{
    // Puts the replaced request back, so nested scopes unwind to the one outside them.
    m_doc.m_pRegionRenderer->ExchangeScopedRequest(std::move(m_previous));
}

// Shown in status pane 0 by UpdateStatusTexts.
std::string CFarrowDoc::BlockServerNotice() const { return m_pTileCache->RefillNotice(); }
