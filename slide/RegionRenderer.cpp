// Region composition: from the cache with seam correction, and with the
// missing blocks loaded on the calling thread.

#include "slide/RegionRenderer.h"

#include "slide/QL_Interface.h"
#include "slide/TileWalk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Returns zero when b is not positive, so a zero block size never reaches the division. The sign
// follows a, so callers pass a non-negative a where they compare the result with a phase.
int64_t Mod(int64_t a, int64_t b) { return b > 0 ? a % b : 0; }

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// The block's rectangle, shifted, or false when it does not fit the int
// range (such a block lies outside any region anyway).
bool ShiftedBlock(const TileNode& n, int dx, int dy, int64_t bwf, int64_t bhf, CRect& out)
{
    // Works in 64 bits so that a position near the int limit plus a shift or a block extent cannot
    // overflow before the range test.
    const int64_t l = int64_t{n.x} + dx, t = int64_t{n.y} + dy;
    const int64_t r = l + bwf, b = t + bhf;
    if (l < INT32_MIN || t < INT32_MIN || r > INT32_MAX || b > INT32_MAX)
        return false;
    out = CRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
    return true;
}

}  // namespace

CRegionRenderer::CRegionRenderer(const ITileLayout& layout, CTileCache& cache) : m_layout(layout), m_cache(cache) {}

// ---- Putting blocks into the picture ----------------------------------------------------

void CRegionRenderer::CopyTileMasked(const Canvas& canvas, const uint8_t* pixels, int srcX, int srcY, int dstX,
                                     int dstY, int width, int height)
{
    // The bytes per pixel of the picture also step through the block's pixels, so the block buffer
    // must have the picture's colour depth.
    const int bpp = canvas.bytesPerPixel;
    CDib& picture = canvas.picture;
    const int pictureHeight = picture.GetHeight(), pictureWidth = picture.GetWidth();
    const auto row = [&](int k) {
        const uint8_t* src = pixels + (static_cast<size_t>(srcY + k) * canvas.blockWidth + srcX) * bpp;
        uint8_t* dst = picture.GetRow(dstY + k) + static_cast<size_t>(dstX) * bpp;
        // The mask is kept in the picture's memory row order, so picture row y is mask row height
        // - 1 - y.
        uint8_t* m = canvas.mask + static_cast<size_t>(pictureHeight - 1 - (dstY + k)) * pictureWidth + dstX;
        for (int i = 0; i < width; ++i) {
            // First block wins: a pixel an earlier block already covered keeps its value. The
            // pixel is still marked, so a later pass or layer cannot overwrite it.
            if (!m[i])
                std::memcpy(dst + static_cast<size_t>(i) * bpp, src + static_cast<size_t>(i) * bpp,
                            static_cast<size_t>(bpp));
            m[i] = 1;
        }
    };
    // Rows run from the middle up, then from below the middle down, the same order as the blend.
    // Each row holds distinct pixels, so the order does not change a copy.
    for (int k = height / 2; k >= 0; --k)
        row(k);
    for (int k = height / 2 + 1; k < height; ++k)
        row(k);
}

void CRegionRenderer::BlendTileMasked(const Canvas& canvas, const uint8_t* pixels, int srcX, int srcY, int dstX,
                                      int dstY, int width, int height)
{
    const int bpp = canvas.bytesPerPixel;
    CDib& picture = canvas.picture;
    const int pictureHeight = picture.GetHeight(), pictureWidth = picture.GetWidth();
    const int h = height;
    // For each column, the first row from the middle at which this block met pixels already
    // covered. It is reset for every block and is -1 until that happens.
    std::vector<int> firstUp(static_cast<size_t>(width), -1), firstDown(static_cast<size_t>(width), -1);
    // up: true for rows from the middle to the top.
    const auto row = [&](int k, bool up) {
        const uint8_t* src = pixels + (static_cast<size_t>(srcY + k) * canvas.blockWidth + srcX) * bpp;
        uint8_t* dst = picture.GetRow(dstY + k) + static_cast<size_t>(dstX) * bpp;
        uint8_t* m = canvas.mask + static_cast<size_t>(pictureHeight - 1 - (dstY + k)) * pictureWidth + dstX;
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
                // sv is at least 1, since it is k + 1. The weight of the new block falls linearly
                // to nothing at the top. For example, with the first overlap at k = 9, sv = 10:
                // row 9 gives (d + 9s) / 10, and row 0 keeps d unchanged.
                const int sv = first;
                for (int c = 0; c < bpp; ++c)
                    d[c] = static_cast<uint8_t>((d[c] * (sv - k) + s[c] * k) / sv);
            } else {
                // ... and toward its bottom edge.
                int& first = firstDown[static_cast<size_t>(i)];
                if (first < 0)
                    first = k;
                // Here sv <= k < h, so h - sv is at least 1. For example, with h = 20 and sv = 12:
                // row 12 is all new block, and row 19 gives (s + 7d) / 8.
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

void CRegionRenderer::BlitTile(const Canvas& canvas, const CRect& block, const CRect& region, int factor,
                               const uint8_t* pixels)
{
    CRect part;
    // Block and region are in level-0 coordinates. A factor below 1 would divide by zero or invert
    // the scale, so nothing is drawn for it.
    if (!part.IntersectRect(block, region) || factor < 1)
        return;
    const int64_t f = factor;
    const int64_t srcX = (int64_t{part.left} - block.left) / f, srcY = (int64_t{part.top} - block.top) / f;
    const int64_t dstX = (int64_t{part.left} - region.left) / f, dstY = (int64_t{part.top} - region.top) / f;
    // Far ends round to the nearest picture pixel while starts round down, so adjacent blocks meet
    // without a gap. For example, f = 4 and part spanning 0 to 10 from region.left gives dstX 0
    // and dstEndX (2 + 10) / 4 = 3.
    int64_t dstEndX = (f / 2 + part.right - int64_t{region.left}) / f;
    int64_t dstEndY = (f / 2 + part.bottom - int64_t{region.top}) / f;
    // The source end moves by the same count as the destination end, so the copy stays one to one
    // within the block.
    int64_t srcEndX = srcX + (dstEndX - dstX), srcEndY = srcY + (dstEndY - dstY);
    // Both ends come back together until they fit the picture and the block.
    const int64_t overX = std::max(dstEndX - canvas.picture.GetWidth(), srcEndX - canvas.blockWidth);
    if (overX > 0) {
        dstEndX -= overX;
        srcEndX -= overX;
    }
    const int64_t overY = std::max(dstEndY - canvas.picture.GetHeight(), srcEndY - canvas.blockHeight);
    if (overY > 0) {
        dstEndY -= overY;
        srcEndY -= overY;
    }
    const int64_t width = dstEndX - dstX, height = dstEndY - dstY;
    if (width <= 0 || height <= 0)
        return;
    if (canvas.copy)
        CopyTileMasked(canvas, pixels, static_cast<int>(srcX), static_cast<int>(srcY), static_cast<int>(dstX),
                       static_cast<int>(dstY), static_cast<int>(width), static_cast<int>(height));
    else
        BlendTileMasked(canvas, pixels, static_cast<int>(srcX), static_cast<int>(srcY), static_cast<int>(dstX),
                        static_cast<int>(dstY), static_cast<int>(width), static_cast<int>(height));
}

// ---- Seams ------------------------------------------------------------------------------

void CRegionRenderer::FindNearestCachedTile(int cx, int cy, int first, int last, int factor, SeamPhases& seams) const
{
    // Only entries first to last - 1 of the index are searched; they are the blocks of one level.
    const std::vector<CacheEntry>& index = m_cache.Index();
    const int64_t bw = m_layout.BlockWidth(), bh = m_layout.BlockHeight();
    const int64_t bwf = bw * factor, bhf = bh * factor;
    seams = SeamPhases{};
    // Manhattan distance from the centre of each block, scaled by factor, to (cx, cy). A block
    // farther than one unscaled block width plus height leaves no reference and so no seam
    // correction.
    int64_t best = 99999;
    for (int i = first; i < last; ++i) {
        const TileNode& n = index[static_cast<size_t>(i)].node;
        const int64_t d = Abs64(n.x + bwf / 2 - cx) + Abs64(n.y + bhf / 2 - cy);
        if (d < best) {
            best = d;
            seams.reference = &index[static_cast<size_t>(i)];
        }
    }
    if (!seams.reference || best > bw + bh) {
        seams.reference = nullptr;
        return;
    }
    const TileNode& ref = seams.reference->node;
    // The union grows by every cached block that lies an exact whole number of unscaled blocks
    // from the reference and at most four blocks away in each direction.
    int64_t uL = ref.x, uT = ref.y, uR = ref.x + bwf, uB = ref.y + bhf;
    for (int i = first; i < last; ++i) {
        const TileNode& n = index[static_cast<size_t>(i)].node;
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
    // Centre of the union. Among blocks straddling an edge, the one nearest this centre along that
    // edge decides the edge's phase.
    const int64_t ux = (uL + uR) / 2, uy = (uT + uB) / 2;
    int64_t nearLeft = INT64_MAX, nearRight = INT64_MAX, nearTop = INT64_MAX, nearBottom = INT64_MAX;
    for (int i = first; i < last; ++i) {
        const TileNode& n = index[static_cast<size_t>(i)].node;
        const int64_t x = n.x, y = n.y;
        const bool vertInside = uT < y && y < uB - bhf;
        const bool horzInside = uL < x && x < uR - bwf;
        // A block straddling the union's left edge, lying strictly within its vertical extent. Its
        // phase is how far its grid is off the union's grid. For example, with bw = 256, uL = 1000
        // and x = 900, the phase is 100. A zero phase is not recorded for the left edge.
        if (x < uL && x > uL - bwf && vertInside) {
            const int64_t phase = Mod(uL - x, bw);
            if (phase > 0 && Abs64(uy - y) < nearLeft) {
                nearLeft = Abs64(uy - y);
                seams.left = static_cast<int>(phase);
            }
        }
        // Right, top and bottom phases are measured from the union's left or top edge. Unlike the
        // left edge, they are recorded even when zero.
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

void CRegionRenderer::GetTileCrop(const TileNode& a, const SeamPhases& seams, const RegionSlide& slide, int& dx,
                                  int& dy) const
{
    // Without a reference every block is drawn where the layout puts it.
    dx = dy = 0;
    if (!seams.reference)
        return;
    const TileNode& b = seams.reference->node;
    const int64_t ux0 = seams.frameUnion.left, uy0 = seams.frameUnion.top;
    const int64_t bw = m_layout.BlockWidth(), bh = m_layout.BlockHeight();
    // Edges are tested in the order top, bottom, left, right, and only the first match applies. A
    // block above or left of the frame takes the reference block's stored offset negated. A block
    // below or right of it takes its own stored offset.
    if (a.y < uy0 && Mod(uy0 - a.y, bh) == seams.top) {
        dx = -b.dxAbove;
        dy = -b.dyAbove;
    } else if (a.y > uy0 + slide.frameHeight - bh && Mod(a.y - uy0, bh) == seams.bottom) {
        dx = a.dxAbove;
        dy = a.dyAbove;
    } else if (a.x < ux0 && Mod(ux0 - a.x, bw) == seams.left) {
        dx = -b.dxLeft;
        dy = -b.dyLeft;
    } else if (a.x > ux0 + slide.frameWidth - bw && Mod(a.x - ux0, bw) == seams.right) {
        dx = a.dxLeft;
        dy = a.dyLeft;
    }
}

// ---- Compositions ---------------------------------------------------------------------------

bool CRegionRenderer::PrepareComposition(CDib& picture, int level, const RegionSlide& slide,
                                         std::vector<uint8_t>& mask) const
{
    // Fails on a level outside the layout, an empty picture, or a colour depth other than the
    // slide's. In those cases the picture is left untouched.
    if (level < 0 || level >= m_layout.LevelCount() || picture.IsEmpty() || picture.GetColorBits() != slide.bitCount)
        return false;
    // The picture is cleared before the mask is allocated, so a failed allocation still leaves the
    // picture cleared.
    picture.ClearData(slide.background);
    // One coverage byte per picture pixel, in the picture's memory row order.
    try {
        // Zero means no block covered the pixel yet. Blit, copy and blend read and set it, and
        // RemoveBlankCrack fills the zeros afterwards.
        mask.assign(static_cast<size_t>(picture.GetWidth()) * static_cast<size_t>(picture.GetHeight()), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CRegionRenderer::RenderRegion(CDib& picture, const CRect& region, int level, const RegionSlide& slide)
{
    std::vector<uint8_t> mask;
    if (!PrepareComposition(picture, level, slide, mask))
        return false;
    const int f = m_layout.LevelFactor(level);
    const int64_t bwf = int64_t{m_layout.BlockWidth()} * f, bhf = int64_t{m_layout.BlockHeight()} * f;
    const Canvas canvas{
        picture, mask.data(), slide.bitCount / 8, m_layout.BlockWidth(), m_layout.BlockHeight(), slide.shownLayer != 0};

    // The blocks that may reach the region (shifts are at most 10 pixels)
    // are pinned, so the loader goes on beside the composition.
    int starts[CTileCache::kMaxLevels + 1];
    CRect reach = region;
    // Eleven pixels cover the largest accepted seam shift of 10, so a shifted block entering the
    // region is pinned too.
    reach.InflateRect(11, 11);
    CTileCache::PinnedTiles pinned = m_cache.PinForComposition(reach, level, starts);
    const std::vector<TileSlot>& slots = m_cache.Slots();
    const std::vector<CacheEntry>& index = m_cache.Index();
    // Only blocks whose slot was pinned are drawn. Other cached entries may be replaced by the
    // loader while this runs.
    std::vector<char> usable(slots.size(), 0);
    for (int slot : pinned.Slots())
        usable[static_cast<size_t>(slot)] = 1;
    // The index holds a level's entries from starts[level + 1] up to starts[level].
    const int first = starts[level + 1], last = starts[level];
    SeamPhases seams;
    // Seam correction only runs on levels 0 to 2.
    if (level <= 2)
        FindNearestCachedTile(static_cast<int>((int64_t{region.left} + region.right) / 2),
                              static_cast<int>((int64_t{region.top} + region.bottom) / 2), first, last, f, seams);

    // The shown layer goes in first; since copying is first-wins, it covers the main plane, which
    // only fills what it left open.
    const int layers[2] = {slide.shownLayer, 0};
    const int passes = slide.shownLayer != 0 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int i = first; i < last; ++i) {
            const CacheEntry& entry = index[static_cast<size_t>(i)];
            if (entry.node.layer != layers[pass] || !usable[static_cast<size_t>(entry.slot)])
                continue;
            int dx = 0, dy = 0;
            if (level <= 2 && seams.reference) {
                GetTileCrop(entry.node, seams, slide, dx, dy);
                // A shift over 10 pixels on either axis is dropped, since the pinned reach covers
                // no more.
                if (std::abs(dx) > 10 || std::abs(dy) > 10)
                    dx = dy = 0;
            }
            CRect block;
            if (ShiftedBlock(entry.node, dx, dy, bwf, bhf, block))
                BlitTile(canvas, block, region, f, slots[static_cast<size_t>(entry.slot)].pPixels);
        }
    // Releasing the pins here lets the loader reuse the slots while the grey fill runs. No slot is
    // read after this point.
    pinned = CTileCache::PinnedTiles();

    // Pixels no block covered (mask 0) get the estimated background grey, with slide.background as
    // the fallback. The returned grey is not used.
    CQL_Interface ql;
    ql.RemoveBlankCrack(picture.GetDIBData(), mask.data(), picture.GetWidth(), picture.GetHeight(),
                        picture.GetBytePerLine(), picture.GetColorBits(), slide.background);
    return true;
}

bool CRegionRenderer::RenderPictureRegion(CDib& picture, const CRect& region, const RegionSlide& slide)
{
    // A whole-image overview is copied one to one: region is in overview pixels and no level
    // factor applies. Picture pixels outside the image keep whatever they held.
    const CDib* image = slide.overview;
    if (!image || picture.IsEmpty() || picture.GetColorBits() != image->GetColorBits())
        return false;
    const int left = region.left, top = region.top;
    CRect clip;
    if (!clip.IntersectRect(region, CRect(0, 0, slide.imageWidth, slide.imageHeight)))
        return true;
    const int bpp = picture.GetColorBits() / 8;
    // clip starts at or right of region.left, so dstX is never negative. count keeps each row
    // within the picture's width.
    const int64_t dstX = int64_t{clip.left} - left;
    const int64_t count = std::min<int64_t>(clip.Width(), picture.GetWidth() - dstX);
    if (count <= 0)
        return true;
    for (int y = clip.top; y < clip.bottom; ++y) {
        const int64_t py = int64_t{y} - top;
        if (py < 0 || py >= picture.GetHeight())
            continue;
        std::memcpy(picture.GetRow(static_cast<int>(py)) + dstX * bpp,
                    image->GetRow(y) + static_cast<size_t>(clip.left) * bpp, static_cast<size_t>(count) * bpp);
    }
    return true;
}

std::shared_ptr<CBlockRequest> CRegionRenderer::ExchangeScopedRequest(std::shared_ptr<CBlockRequest> request)
{
    std::lock_guard lock(m_csScopedRequest);
    // Installs request as the one later renderings join, and returns the one it replaced.
    return std::exchange(m_pScopedRequest, std::move(request));
}

std::shared_ptr<CBlockRequest> CRegionRenderer::ScopedRequest() const
{
    std::lock_guard lock(m_csScopedRequest);
    // Returns a copy of the pointer taken under the lock, so the request stays alive even if
    // another thread exchanges it.
    return m_pScopedRequest;
}

template <typename Fn>
void CRegionRenderer::ForEachBlockMeeting(int level, const CRect& region, Fn&& fn) const
{
    int c0, c1, r0, r1;
    // No grid cell meets the region, so no callback runs.
    if (!TileGridRange(m_layout, level, region, c0, c1, r0, r1))
        return;
    const int f = m_layout.LevelFactor(level);
    const int64_t bwf = int64_t{m_layout.BlockWidth()} * f, bhf = int64_t{m_layout.BlockHeight()} * f;
    ForEachGridNode(m_layout.Grid(level), c0, c1, r0, r1, [&](const TileNode& node) {
        CRect block, common;
        // Blocks are tested unshifted. A block whose grid cell is in range but whose rectangle
        // misses the region is skipped.
        if (ShiftedBlock(node, 0, 0, bwf, bhf, block) && common.IntersectRect(block, region))
            fn(node, block);
        // Returning true keeps the grid walk going over every node.
        return true;
    });
}

std::vector<int> CRegionRenderer::LayersMeeting(const CRect& region, int level) const
{
    std::vector<int> layers;
    IBlockSource* source = m_cache.Source();
    // A whole-image overview has only the main plane.
    if (source && source->OverviewIsWholeImage())
        return {0};
    ForEachBlockMeeting(level, region, [&](const TileNode& node, const CRect&) {
        if (std::find(layers.begin(), layers.end(), int{node.layer}) == layers.end())
            layers.push_back(node.layer);
    });
    // Distinct layers in ascending order, or empty when no block meets the region.
    std::sort(layers.begin(), layers.end());
    return layers;
}

bool CRegionRenderer::RenderRegionSync(CDib& picture, const CRect& region, int level, int layer,
                                       const TileViewState& view, const RegionSlide& slide,
                                       const std::atomic<bool>* stop)
{
    IBlockSource* source = m_cache.Source();
    if (source && source->OverviewIsWholeImage())
        return RenderPictureRegion(picture, region, slide);
    std::vector<uint8_t> mask;
    // Without any cache slot nothing could be loaded, so this fails before touching the picture.
    if (m_cache.Slots().empty() || !PrepareComposition(picture, level, slide, mask))
        return false;
    const int f = m_layout.LevelFactor(level);
    // A region off the grid leaves only the background, and that still counts as rendered.
    if (int c0, c1, r0, r1; !TileGridRange(m_layout, level, region, c0, c1, r0, r1))
        return true;
    // The layer asked for decides how blocks go in, whatever the view shows:
    // an export renders every layer in turn.
    const bool copy = layer != 0;
    const Canvas canvas{picture, mask.data(), slide.bitCount / 8, m_layout.BlockWidth(), m_layout.BlockHeight(), copy};

    // The blocks this rendering reads from the source are one request, or
    // part of the one of a scope around it.
    std::shared_ptr<CBlockRequest> request = ScopedRequest();
    // Outside a scope, each rendering makes its own request.
    if (!request)
        request = std::make_shared<CBlockRequest>();
    // One block: blit it from its slot, loading it first when no slot holds
    // it; when every slot is taken by what the view shows, from a buffer of
    // this rendering's own. A block that cannot be read leaves the
    // background; one that found no room at all leaves the picture unfilled.
    std::vector<uint8_t> spare;
    bool filled = true;
    const auto renderNode = [&](const TileNode& node, const CRect& block) {
        const CTileCache::BlockUse use =
            m_cache.UseBlock(node, view.viewPos, view.level, view.layer, request.get(), &spare,
                             [&](const uint8_t* pixels) { BlitTile(canvas, block, region, f, pixels); });
        if (use == CTileCache::BlockUse::NoRoom)
            filled = false;
    };

    // The blocks of the region, in the order they are drawn: the layer
    // asked for, then the main plane under it.
    std::vector<std::pair<const TileNode*, CRect>> blocks;
    const int layers[2] = {layer, 0};
    const int passes = layer != 0 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
        ForEachBlockMeeting(level, region, [&](const TileNode& node, const CRect& block) {
            if (node.layer == layers[pass])
                blocks.emplace_back(&node, block);
        });
    // Prefetching only happens when the source fetches ahead and the request still allows asking.
    if (source && source->FetchesAhead() && request->MayAsk()) {
        // The missing blocks are announced all at once: a remote source
        // fetches them together.
        const std::vector<TileNode> missing =
            m_cache.NotCached(blocks, [](const auto& entry) -> const TileNode& { return *entry.first; });
        if (!missing.empty())
            source->Prefetch(missing);
    }
    for (const auto& [node, block] : blocks) {
        // A stop is checked before each block and returns false with the picture partly composed.
        // Covered pixels keep their blocks and the rest stay background.
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        renderNode(*node, block);
    }
    // False when any block found no room. Unreadable blocks still count as filled, showing the
    // background.
    return filled;
}
