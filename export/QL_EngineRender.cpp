// Rendering of one output tile of the builder from the source slide:
// level choice, the grid search around the area's centre with the
// displacement corrections of the frames, block pasting with vertical seam
// blending, background estimate and fill, area-averaging reduction and the
// enhancement filters. Also the pixel helpers the output phase shares.

#include "export/QL_Engine.h"

#include "export/SourceBlockCache.h"
#include "slide/BlockSource.h"

#include "platform/ImageFilters.h"
#include "platform/ImageLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A render larger than this is treated as out of memory: a source without
// the pyramid levels a strong reduction needs would otherwise ask for
// unbounded buffers.
constexpr int64_t kMaxRenderBytes = int64_t{1} << 30;

bool AllZero(const uint8_t* p, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word != 0)
            return false;
    }
    for (; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Writes the truncated mean, per byte, of the pixels of columns xa to xb - 1
// and rows ya to yb - 1 of a packed picture w pixels wide to d.
void CellMean(const uint8_t* src, int w, int bpp, int xa, int xb, int ya, int yb, uint8_t* d)
{
    uint32_t sum[3] = {0, 0, 0};
    for (int yy = ya; yy < yb; ++yy) {
        const uint8_t* p = src + (static_cast<size_t>(yy) * w + xa) * bpp;
        for (int xx = xa; xx < xb; ++xx, p += bpp)
            for (int k = 0; k < bpp; ++k)
                sum[k] += p[k];
    }
    const uint32_t n = static_cast<uint32_t>(yb - ya) * static_cast<uint32_t>(xb - xa);
    for (int k = 0; k < bpp; ++k)
        d[k] = static_cast<uint8_t>(sum[k] / n);
}

// Writes the truncated means of the 2 x 2 cells of a packed picture sw
// pixels wide (of at least 2 * dh rows) into a dw x dh one; dst may be src.
// A row is done in pieces, in loops of a fixed length over bytes that the
// compiler vectorises: the vertical sums of a piece, then the means of
// every horizontal pair of neighbours; the means of the cells are every
// other of those, gathered last.
template <int Bpp>
void HalveRows(const uint8_t* src, uint8_t* dst, int sw, int dw, int dh)
{
    constexpr int kPiece = 64;  // output pixels
    constexpr int kBytes = kPiece * 2 * Bpp;
    uint16_t sums[kBytes + Bpp] = {};
    uint8_t means[kBytes];
    for (int y = 0; y < dh; ++y) {
        const uint8_t* a = src + static_cast<size_t>(2 * y) * sw * Bpp;
        const uint8_t* b = a + static_cast<size_t>(sw) * Bpp;
        uint8_t* d = dst + static_cast<size_t>(y) * dw * Bpp;
        for (int x0 = 0; x0 < dw; x0 += kPiece) {
            const int n = std::min(kPiece, dw - x0);
            const uint8_t* pa = a + static_cast<size_t>(x0) * 2 * Bpp;
            const uint8_t* pb = b + static_cast<size_t>(x0) * 2 * Bpp;
            // In place, the piece's output lies on or before its input: the
            // sums are taken before anything is written.
            if (n == kPiece) {
                for (int i = 0; i < kBytes; ++i)
                    sums[i] = static_cast<uint16_t>(pa[i] + pb[i]);
            } else {
                for (int i = 0; i < n * 2 * Bpp; ++i)
                    sums[i] = static_cast<uint16_t>(pa[i] + pb[i]);
            }
            for (int i = 0; i < kBytes; ++i)
                means[i] = static_cast<uint8_t>((sums[i] + sums[i + Bpp]) >> 2);
            uint8_t* pd = d + static_cast<size_t>(x0) * Bpp;
            if constexpr (Bpp == 3) {
                // Four bytes a pixel, the fourth overwritten by the next one.
                for (int x = 0; x + 1 < n; ++x)
                    std::memcpy(pd + 3 * x, means + 6 * x, 4);
                std::memcpy(pd + 3 * (n - 1), means + 6 * (n - 1), 3);
            } else {
                for (int x = 0; x < n; ++x)
                    pd[x] = means[2 * x];
            }
        }
    }
}

// Sets the pixels of a packed w x h picture whose mask byte is 0 to grey.
void FillUncovered(uint8_t* pixels, const uint8_t* mask, int w, int h, int bpp, uint8_t grey)
{
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) {
        if (mask[i] == 0)
            std::memset(pixels + i * bpp, grey, static_cast<size_t>(bpp));
    }
}

// Copies the top-left min(sw, dw) x min(sh, dh) pixels of a packed picture
// into another.
void CopyCorner(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, int bpp)
{
    const int w = std::min(sw, dw), h = std::min(sh, dh);
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * dw * bpp, src + static_cast<size_t>(y) * sw * bpp,
                    static_cast<size_t>(w) * bpp);
}

}  // namespace

KV_RV CQL_Engine::ChooseSourceLevel(SourceLevel& out) const
{
    const TMAPHeader& h = m_src.header;
    const int z = h.ZoomStep();
    if (z != 2 && z != 4)
        return KV_INVALID;
    int64_t cap = 1;
    for (int i = 1; i < h.LevelCount(); ++i)
        cap *= z;
    int64_t r = std::max<int64_t>(1, static_cast<int64_t>(m_magIn / m_magOut));
    r = std::min(r, cap);
    int level = 0;
    int64_t factor = 1;
    while (factor * z <= r) {
        factor *= z;
        ++level;
    }
    const int tileLevels = z == 2 ? 3 : 2;  // levels the tile records carry
    out = SourceLevel{};
    if (level >= tileLevels) {
        if (h.LevelRecordCount() > 0) {
            out.levelRecords = true;
        } else {
            // No level records to read: the coarsest level of the tile
            // records serves, reduced further.
            level = tileLevels - 1;
            factor = 1;
            for (int i = 0; i < level; ++i)
                factor *= z;
        }
    }
    if (!out.levelRecords) {
        if (level == 0) {
            out.firstEntry = 0;
            out.endEntry = 16;
        } else if (level == 1) {
            out.firstEntry = 16;
            out.endEntry = z == 2 ? 20 : 17;
        } else {
            out.firstEntry = 20;
            out.endEntry = 21;
        }
    }
    out.level = level;
    out.factor = factor;
    out.magnification = m_magIn / static_cast<double>(factor);
    return KV_OK;
}

const TMAPTileRecord* CQL_Engine::FindSourceRecord(int column, int row, int layer) const
{
    const TMAPHeader& h = m_src.header;
    if (column < 0 || row < 0 || column >= h.Columns() || row >= h.Rows())
        return nullptr;
    if (layer == 0) {
        const int64_t slot = int64_t{row} * h.Columns() + column;
        return slot < h.TileRecordCount() ? &m_src.tileRecords[slot] : nullptr;
    }
    const int64_t key = LayerRecordKey(layer, column, row);
    const auto it = m_layerRecords.find(key);
    return it == m_layerRecords.end() ? nullptr : &m_src.tileRecords[it->second];
}

KV_RV CQL_Engine::RenderTile(uint8_t* tile, int column, int row, int layer) const
{
    Scratch scratch;
    return RenderTile(tile, column, row, layer, scratch);
}

KV_RV CQL_Engine::PlanTile(int column, int row, TileArea& out) const
{
    KV_RV rv = ChooseSourceLevel(out.level);
    if (rv != KV_OK)
        return rv;
    const Geometry& geo = m_geo;
    const int bpp = geo.bits / 8;
    const int tw = geo.tileWidth, th = geo.tileHeight;
    const double s = out.level.magnification;
    out.g = static_cast<int>(std::min(tw, geo.width) * s / m_magOut + 0.5);
    out.m = static_cast<int>(std::min(th, geo.height) * s / m_magOut + 0.5);
    if (out.g < 1 || out.m < 1 || int64_t{out.g} * out.m * (bpp + 1) > kMaxRenderBytes)
        return KV_NO_MEMORY;

    int64_t* area = out.area;  // top, bottom, left, right in source level-0 pixels
    area[0] = static_cast<int64_t>(th * m_magIn * row / m_magOut + 0.5) + m_region.top;
    area[1] = std::min<int64_t>(area[0] + static_cast<int64_t>(th * m_magIn / m_magOut + 0.5), m_region.bottom);
    area[2] = static_cast<int64_t>(tw * m_magIn * column / m_magOut + 0.5) + m_region.left;
    area[3] = std::min<int64_t>(area[2] + static_cast<int64_t>(tw * m_magIn / m_magOut + 0.5), m_region.right);
    return KV_OK;
}

KV_RV CQL_Engine::RenderTile(uint8_t* tile, int column, int row, int layer, Scratch& scratch,
                             CSourceBlockCache* blocks) const
{
    TileArea plan;
    KV_RV rv = PlanTile(column, row, plan);
    if (rv != KV_OK)
        return rv;
    const Geometry& geo = m_geo;
    const int bpp = geo.bits / 8;
    const int tw = geo.tileWidth, th = geo.tileHeight;
    const int g = plan.g, m = plan.m;
    const double s = plan.level.magnification;
    // A render of exactly the tile's size is the tile: drawn in place.
    const bool inPlace = geo.width >= tw && geo.height >= th && g == tw && m == th;

    std::vector<uint8_t>& render = scratch.render;
    std::vector<uint8_t>& mask = scratch.mask;
    std::vector<uint8_t>& block = scratch.block;
    try {
        if (!inPlace)
            render.resize(static_cast<size_t>(g) * m * bpp);
        mask.resize(static_cast<size_t>(g) * m);
        block.resize(static_cast<size_t>(geo.srcBlockWidth) * geo.srcBlockHeight * bpp);
    } catch (const std::bad_alloc&) {
        return KV_NO_MEMORY;
    }
    rv = RenderSourceRegion(inPlace ? tile : render.data(), mask.data(), plan, layer, scratch, blocks);
    if (rv != KV_OK)
        return rv;

    if (!inPlace) {
        std::memset(tile, m_background, static_cast<size_t>(tw) * th * bpp);
        if (geo.width >= tw && geo.height >= th) {
            if (g > tw || m > th)
                BoxDownsample(render.data(), tile, g, m, tw, th, geo.bits);
            else
                CopyCorner(render.data(), g, m, tile, tw, th, bpp);
        } else {
            // An output smaller than a tile: reduce the render to the
            // output's own size first, then to the tile when it is still
            // larger.
            const int k = std::max(1, static_cast<int>(g * m_magOut / s + 0.5));
            const int j = std::max(1, static_cast<int>(m * m_magOut / s + 0.5));
            BoxDownsample(render.data(), render.data(), g, m, k, j, geo.bits);
            if (k > tw || j > th)
                BoxDownsample(render.data(), tile, k, j, tw, th, geo.bits);
            else
                CopyCorner(render.data(), k, j, tile, tw, th, bpp);
        }
    }
    EnhanceTile(tile, tw, th);
    return KV_OK;
}

KV_RV CQL_Engine::CollectSourceBlocks(const TileArea& plan, int layer, std::vector<BlockPaste>& out) const
{
    out.clear();
    const TMAPHeader& h = m_src.header;
    const Geometry& geo = m_geo;
    const SourceLevel& level = plan.level;
    const int g = plan.g, m = plan.m;
    const int64_t top = plan.area[0], bottom = plan.area[1], left = plan.area[2], right = plan.area[3];
    const int64_t zk = level.factor;
    const int sbw = geo.srcBlockWidth, sbh = geo.srcBlockHeight;
    const int64_t bwL = int64_t{sbw} * zk, bhL = int64_t{sbh} * zk;

    const auto meets = [&](int64_t x, int64_t y, int64_t w, int64_t hgt) {
        return x + w >= left && x <= right && y + hgt >= top && y <= bottom;
    };
    // Lists one block whose level-0 corner is (bx, by). A block that would
    // land wholly outside the render changes nothing and is not listed, nor
    // one with nothing to read.
    const auto paste = [&](int file, uint32_t offset, uint32_t size, int64_t bx, int64_t by) {
        // Rounded half up also for blocks that start left of or above the
        // area (truncating a negative position would move them one pixel).
        const auto px =
            static_cast<int64_t>(std::floor(static_cast<double>(bx - left) / static_cast<double>(zk) + 0.5));
        const auto py = static_cast<int64_t>(std::floor(static_cast<double>(by - top) / static_cast<double>(zk) + 0.5));
        if (px >= g || py >= m || px + sbw <= 0 || py + sbh <= 0)
            return;
        if (size == 0 || file >= m_srcFileCount)
            return;
        out.push_back(BlockPaste{file, offset, size, static_cast<int>(px), static_cast<int>(py)});
    };

    if (level.levelRecords) {
        if (layer != 0)
            return KV_INVALID;
        for (int32_t i = 0; i < h.LevelRecordCount(); ++i) {
            const TMAPLevelRecord& r = m_src.levelRecords[i];
            if (r.level != level.level || !meets(r.x, r.y, bwL, bhL))
                continue;
            paste(r.dataFile, r.offset, r.size, r.x, r.y);
        }
        return KV_OK;
    }

    const int cols = h.Columns(), rows = h.Rows();
    const int64_t srcTw = h.FrameWidth(), srcTh = h.FrameHeight();
    const int64_t stepX = std::max<int64_t>(1, h.ImageWidth() / cols);
    const int64_t stepY = std::max<int64_t>(1, h.ImageHeight() / rows);
    const int64_t cx = (left + right) / 2, cy = (top + bottom) / 2;
    int64_t c = std::clamp<int64_t>(cx / stepX, 0, cols - 1);
    int64_t r = std::clamp<int64_t>(cy / stepY, 0, rows - 1);
    const TMAPTileRecord* centre = FindSourceRecord(static_cast<int>(c), static_cast<int>(r), layer);
    if (centre == nullptr)
        return KV_INVALID;
    // The grid estimate is corrected by the frame found there; an empty
    // cell has no position to correct by.
    if (!centre->IsEmpty()) {
        if (cx < centre->x)
            c -= CeilDiv(centre->x - cx, stepX);
        else if (cx > centre->x + srcTw)
            c += CeilDiv(cx - (centre->x + srcTw), stepX);
        if (cy < centre->y)
            r -= CeilDiv(centre->y - cy, stepY);
        else if (cy > centre->y + srcTh)
            r += CeilDiv(cy - (centre->y + srcTh), stepY);
        c = std::clamp<int64_t>(c, 0, cols - 1);
        r = std::clamp<int64_t>(r, 0, rows - 1);
    }
    const int64_t hr = ((bottom - top) / 2) / stepY, hc = ((right - left) / 2) / stepX;
    const int64_t r0 = std::max<int64_t>(0, r - hr - 1), r1 = std::min<int64_t>(rows - 1, r + hr + 1);
    const int64_t c0 = std::max<int64_t>(0, c - hc - 1), c1 = std::min<int64_t>(cols - 1, c + hc + 1);

    const auto visit = [&](const TMAPTileRecord& rec, int64_t x, int64_t y) {
        if (rec.IsEmpty() || !meets(x, y, srcTw, srcTh))
            return;
        for (int e = level.firstEntry; e < level.endEntry; ++e) {
            const TMAPBlockEntry& b = rec.blocks[e];
            const int64_t bx = x + b.subColumn * bwL, by = y + b.subRow * bhL;
            if (meets(bx, by, bwL, bhL))
                paste(rec.dataFile, b.offset, b.size, bx, by);
        }
    };

    // Phase one: the centre and its eight neighbours, each placed with a
    // correction taken from the displacements of frames visited before.
    static constexpr int kOrder[9][2] = {{0, 0}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    int64_t corrX[9] = {}, corrY[9] = {};
    for (int n = 0; n < 9; ++n) {
        const int64_t cc = c + kOrder[n][0], rr = r + kOrder[n][1];
        if (cc < 0 || rr < 0 || cc >= cols || rr >= rows)
            continue;
        const TMAPTileRecord* rec = FindSourceRecord(static_cast<int>(cc), static_cast<int>(rr), layer);
        if (rec == nullptr)
            continue;
        switch (n) {
        case 0:
            corrX[1] = -rec->dxLeft;
            corrY[1] = -rec->dyLeft;
            corrX[2] = -rec->dxAbove;
            corrY[2] = -rec->dyAbove;
            break;
        case 1:
            corrX[5] = corrX[1];
            corrY[5] = corrY[1];
            break;
        case 2:
            corrX[6] = corrX[2];
            corrY[6] = corrY[2];
            break;
        case 3:
        case 4:
            corrX[n] = rec->dxLeft;
            corrY[n] = rec->dyLeft;
            corrX[n + 4] = corrX[n];
            corrY[n + 4] = corrY[n];
            break;
        default: break;
        }
        visit(*rec, rec->x + corrX[n], rec->y + corrY[n]);
    }
    // Phase two: the rest of the span at the frames' own positions.
    for (int64_t rr = r0; rr <= r1; ++rr) {
        for (int64_t cc = c0; cc <= c1; ++cc) {
            if (std::abs(cc - c) <= 1 && std::abs(rr - r) <= 1)
                continue;
            const TMAPTileRecord* rec = FindSourceRecord(static_cast<int>(cc), static_cast<int>(rr), layer);
            if (rec != nullptr)
                visit(*rec, rec->x, rec->y);
        }
    }
    return KV_OK;
}

KV_RV CQL_Engine::RenderSourceRegion(uint8_t* render, uint8_t* mask, const TileArea& plan, int layer, Scratch& scratch,
                                     CSourceBlockCache* blocks) const
{
    const Geometry& geo = m_geo;
    const int bpp = geo.bits / 8;
    const int g = plan.g, m = plan.m;
    const int sbw = geo.srcBlockWidth, sbh = geo.srcBlockHeight;
    // The render's pixels are written by the pastes and, where none lands,
    // by the fill below: only the mask starts clear.
    std::memset(mask, 0, static_cast<size_t>(g) * m);

    std::vector<BlockPaste>& pastes = scratch.pastes;
    try {
        if (KV_RV rv = CollectSourceBlocks(plan, layer, pastes); rv != KV_OK)
            return rv;
    } catch (const std::bad_alloc&) {
        return KV_NO_MEMORY;
    }

    uint8_t* own = scratch.block.data();
    const auto decoder = [this](const BlockPaste& p) {
        return [&p, this](uint8_t* pixels) { return ReadSourceBlock(p, pixels); };
    };
    if (blocks != nullptr) {
        // The blocks no other thread is decoding first: by the time the
        // pastes below reach a shared one, its decode is most likely done.
        try {
            for (const BlockPaste& p : pastes)
                blocks->Prefetch(CSourceBlockCache::Key{p.file, p.offset, p.size}, decoder(p));
        } catch (const std::bad_alloc&) {
            return KV_NO_MEMORY;
        }
    }
    for (const BlockPaste& p : pastes) {
        // A block that cannot be read or decoded is skipped.
        const auto decode = decoder(p);
        KV_RV rv = KV_OK;
        if (blocks != nullptr) {
            const CSourceBlockCache::Key key{p.file, p.offset, p.size};
            struct ReleaseAfter {
                CSourceBlockCache& cache;
                const CSourceBlockCache::Key& key;
                ~ReleaseAfter() { cache.Release(key); }
            };
            try {
                const ReleaseAfter release{*blocks, key};
                if (const uint8_t* pixels = blocks->Acquire(key, decode, own))
                    rv = PasteBlock(pixels, sbw, sbh, render, mask, g, m, p.x, p.y, geo.bits);
            } catch (const std::bad_alloc&) {
                return KV_NO_MEMORY;
            }
        } else if (decode(own)) {
            rv = PasteBlock(own, sbw, sbh, render, mask, g, m, p.x, p.y, geo.bits);
        }
        if (rv != KV_OK)
            return rv;
    }

    // Fill what no block covered with the estimated background grey, or the
    // set background where none stands out; a fully covered render has
    // nothing to fill.
    if (std::memchr(mask, 0, static_cast<size_t>(g) * m) != nullptr) {
        const int grey = m_fillMode ? FillBlank(render, mask, g, m, g * bpp, geo.bits) : -1;
        if (grey < 0 || grey > 254)
            FillUncovered(render, mask, g, m, bpp, m_background);
    }
    return KV_OK;
}

TileNode CQL_Engine::SourceNode(const BlockPaste& paste)
{
    TileNode node;
    node.dataFile = static_cast<uint8_t>(paste.file);
    node.offset = paste.offset;
    node.size = paste.size;
    return node;
}

bool CQL_Engine::ReadSourceBlock(const BlockPaste& p, uint8_t* pixels) const
{
    const Geometry& geo = m_geo;
    const int sbw = geo.srcBlockWidth, sbh = geo.srcBlockHeight;
    if (m_blockSource == nullptr) {
        CImageLoader loader;
        return loader.LoadJpgBlock(m_srcFiles[static_cast<size_t>(p.file)], p.offset, p.size, pixels, sbw, sbh,
                                   geo.bits, 0, 0);
    }
    switch (m_blockSource->ReadBlock(SourceNode(p), pixels)) {
    case BlockLoad::Loaded: break;
    case BlockLoad::Damaged: return false;
    case BlockLoad::Unavailable:
    case BlockLoad::Unanswered: m_sourceUnavailable = true; return false;
    }
    // The source decodes in the slide's red/blue order; the builder keeps
    // the blocks as stored and copies the slide's red/blue flag.
    if (geo.bits == 24 && m_blockSource->Geometry().redBlueSwap) {
        const size_t n = static_cast<size_t>(sbw) * sbh;
        for (size_t i = 0; i < n; ++i)
            std::swap(pixels[i * 3], pixels[i * 3 + 2]);
    }
    return true;
}

KV_RV CQL_Engine::PasteBlock(const uint8_t* block, int bw, int bh, uint8_t* render, uint8_t* mask, int g, int m, int x,
                             int y, int bits)
{
    if (y < -bh || x < -bw || y >= m || x >= g)
        return KV_OK;
    const int bpp = bits / 8;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<int64_t>(int64_t{x} + bw, g), y1 = std::min<int64_t>(int64_t{y} + bh, m);
    const int W = x1 - x0, H = y1 - y0;
    if (W <= 0 || H <= 0)
        return KV_OK;
    std::vector<int> start;
    try {
        start.assign(static_cast<size_t>(W), 0);
    } catch (const std::bad_alloc&) {
        return KV_NO_MEMORY;
    }
    const int mid = H / 2;
    const size_t rowBytes = static_cast<size_t>(W) * bpp;
    // Visible row i of the block lies on render row y0 + i.
    const auto pasteRow = [&](int i, bool passOne) {
        uint8_t* dst = render + (static_cast<size_t>(y0 + i) * g + x0) * bpp;
        uint8_t* msk = mask + static_cast<size_t>(y0 + i) * g + x0;
        const uint8_t* src = block + (static_cast<size_t>(y0 - y + i) * bw + (x0 - x)) * bpp;
        if (AllZero(msk, static_cast<size_t>(W))) {
            std::memcpy(dst, src, rowBytes);
            std::memset(msk, 1, static_cast<size_t>(W));
            return;
        }
        for (int j = 0; j < W; ++j, dst += bpp, src += bpp) {
            if (msk[j] == 0) {
                std::memcpy(dst, src, static_cast<size_t>(bpp));
                msk[j] = 1;
                continue;
            }
            int& s = start[static_cast<size_t>(j)];
            if (passOne) {
                if (s == 0)
                    s = i + 1;
                for (int b = 0; b < bpp; ++b)
                    dst[b] = static_cast<uint8_t>(((s - i) * dst[b] + i * src[b]) / s);
            } else {
                if (s == 0)
                    s = i;
                for (int b = 0; b < bpp; ++b)
                    dst[b] = static_cast<uint8_t>(((i - s) * dst[b] + (H - i) * src[b]) / (H - s));
            }
        }
    };
    for (int i = mid; i >= 0; --i)
        pasteRow(i, true);
    std::fill(start.begin(), start.end(), 0);
    for (int i = mid + 1; i < H; ++i)
        pasteRow(i, false);
    return KV_OK;
}

int CQL_Engine::FillBlank(uint8_t* pixels, const uint8_t* mask, int width, int height, int rowBytes, int bits)
{
    const int bpp = bits / 8;
    if (int64_t{rowBytes} < int64_t{width} * bpp || (bits != 8 && bits != 24))
        return 255;
    int64_t bins[256] = {};
    for (int y = 0; y < height; y += 2) {
        const uint8_t* p = pixels + static_cast<size_t>(y) * rowBytes;
        const uint8_t* k = mask + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x, p += bpp) {
            if (k[x] == 0)
                continue;
            const int lum = bits == 24 ? (601 * p[1] + 306 * p[2] + 117 * p[0] + 512) >> 10 : p[0];
            ++bins[lum];
        }
    }
    int64_t total = 0, weighted = 0;
    for (int i = 0; i <= 254; ++i) {
        total += bins[i];
        weighted += i * bins[i];
    }
    const int mean = total > 1 ? static_cast<int>(static_cast<double>(weighted) / static_cast<double>(total) + 0.5) : 0;
    if (mean >= 254)
        return -1;
    int grey = -1;
    int64_t best = 0;
    for (int j = 254; j > mean; --j) {
        const int64_t score = (std::max(bins[j - 1], bins[j + 1]) + 2 * bins[j]) * (j - mean / 2);
        if (score > best) {
            best = score;
            grey = j;
        }
    }
    if (grey < 0 || best < 1)
        return -1;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = pixels + static_cast<size_t>(y) * rowBytes;
        const uint8_t* k = mask + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x, p += bpp)
            if (k[x] == 0)
                std::memset(p, grey, static_cast<size_t>(bpp));
    }
    return grey;
}

void CQL_Engine::BoxDownsample(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int bits)
{
    if ((bits != 8 && bits != 24) || sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    const int bpp = bits / 8;
    const double f = std::min(static_cast<double>(sw) / dw, static_cast<double>(sh) / dh);
    if (f == 2.0) {
        // Cells of exactly 2 x 2 pixels.
        if (bpp == 3)
            HalveRows<3>(src, dst, sw, dw, dh);
        else
            HalveRows<1>(src, dst, sw, dw, dh);
        return;
    }
    // Cell bounds along each axis; every cell holds at least one pixel.
    const auto bounds = [f](int n, int limit) {
        std::vector<int> b(static_cast<size_t>(n) + 1);
        for (int i = 0; i <= n; ++i)
            b[static_cast<size_t>(i)] = std::min(limit, static_cast<int>(i * f + 0.5));
        for (int i = 0; i < n; ++i) {
            int& lo = b[static_cast<size_t>(i)];
            lo = std::min(lo, limit - 1);
            b[static_cast<size_t>(i) + 1] = std::max(b[static_cast<size_t>(i) + 1], lo + 1);
        }
        return b;
    };
    std::vector<int> bx, by;
    try {
        bx = bounds(dw, sw);
        by = bounds(dh, sh);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int y = 0; y < dh; ++y) {
        const int ya = by[static_cast<size_t>(y)], yb = by[static_cast<size_t>(y) + 1];
        uint8_t* d = dst + static_cast<size_t>(y) * dw * bpp;
        for (int x = 0; x < dw; ++x, d += bpp) {
            CellMean(src, sw, bpp, bx[static_cast<size_t>(x)], bx[static_cast<size_t>(x) + 1], ya, yb, d);
        }
    }
}

void CQL_Engine::FillHoles(uint8_t* pixels, uint8_t* mask, int width, int height, int bits)
{
    const int bpp = bits / 8;
    std::vector<uint8_t> before;
    try {
        before.assign(pixels, pixels + static_cast<size_t>(width) * height * bpp);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (mask[static_cast<size_t>(y) * width + x] != 0)
                continue;
            int count = 0;
            int sum[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height ||
                        mask[static_cast<size_t>(ny) * width + nx] == 0)
                        continue;
                    ++count;
                    const uint8_t* p = before.data() + (static_cast<size_t>(ny) * width + nx) * bpp;
                    for (int k = 0; k < bpp; ++k)
                        sum[k] += p[k];
                }
            }
            if (count > 4) {
                uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * bpp;
                for (int k = 0; k < bpp; ++k)
                    p[k] = static_cast<uint8_t>(sum[k] / count);
                mask[static_cast<size_t>(y) * width + x] = 1;
            }
        }
    }
}

void CQL_Engine::PasteWithMask(const uint8_t* src, int w, int h, uint8_t* dst, uint8_t* mask, int dw, int dh, int x,
                               int y, int bits)
{
    const int bpp = bits / 8;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = static_cast<int>(std::min<int64_t>(int64_t{x} + w, dw));
    const int y1 = static_cast<int>(std::min<int64_t>(int64_t{y} + h, dh));
    if (x1 <= x0 || y1 <= y0)
        return;
    for (int yy = y0; yy < y1; ++yy) {
        std::memcpy(dst + (static_cast<size_t>(yy) * dw + x0) * bpp,
                    src + (static_cast<size_t>(yy - y) * w + (x0 - x)) * bpp, static_cast<size_t>(x1 - x0) * bpp);
        std::memset(mask + static_cast<size_t>(yy) * dw + x0, 1, static_cast<size_t>(x1 - x0));
    }
}

void CQL_Engine::OverviewShareOf(const uint8_t* picture, int pw, int ph, int64_t x0, int64_t y0, int step, int width,
                                 int height, int divisor, int bits, OverviewShare& out)
{
    const int bpp = bits / 8;
    step = std::max(step, 1);
    divisor = std::max(divisor, 1);
    out.w = out.h = 0;
    out.sums.clear();
    out.counts.clear();
    // Only the pixels that show the image count: those beyond its right
    // and bottom edges hold the fill of the last tiles.
    if (x0 < 0 || y0 < 0 || x0 >= width || y0 >= height || pw < 1 || ph < 1)
        return;
    const int cw = static_cast<int>(std::min<int64_t>(pw, (width - x0 + step - 1) / step));
    const int ch = static_cast<int>(std::min<int64_t>(ph, (height - y0 + step - 1) / step));
    out.x = static_cast<int>(x0 / divisor);
    out.y = static_cast<int>(y0 / divisor);
    out.w = static_cast<int>((x0 + int64_t{cw - 1} * step) / divisor) - out.x + 1;
    out.h = static_cast<int>((y0 + int64_t{ch - 1} * step) / divisor) - out.y + 1;
    std::vector<int> column(static_cast<size_t>(cw));
    for (int i = 0; i < cw; ++i)
        column[static_cast<size_t>(i)] = static_cast<int>((x0 + int64_t{i} * step) / divisor) - out.x;
    out.sums.assign(static_cast<size_t>(out.w) * out.h * bpp, 0);
    out.counts.assign(static_cast<size_t>(out.w) * out.h, 0);
    for (int j = 0; j < ch; ++j) {
        const int row = static_cast<int>((y0 + int64_t{j} * step) / divisor) - out.y;
        uint32_t* sums = out.sums.data() + static_cast<size_t>(row) * out.w * bpp;
        uint32_t* counts = out.counts.data() + static_cast<size_t>(row) * out.w;
        const uint8_t* p = picture + static_cast<size_t>(j) * pw * bpp;
        for (int i = 0; i < cw; ++i, p += bpp) {
            const int ox = column[static_cast<size_t>(i)];
            for (int k = 0; k < bpp; ++k)
                sums[ox * bpp + k] += p[k];
            ++counts[ox];
        }
    }
}

void CQL_Engine::EnhanceTile(uint8_t* tile, int width, int height) const
{
    if (m_geo.bits != 24)
        return;
    const int stride = width * 3;
    if (m_enhance.contrast > 0) {
        // The tables are applied as given; a copy keeps the shared record
        // read-only for the threads that render at the same time.
        uint8_t tables[kContrastTableSize];
        std::memcpy(tables, m_enhance.contrastTables, sizeof tables);
        AdjustContrast(tile, width, height, stride, m_enhance.contrast, m_enhance.contrastChannel, tables, 0);
    }
    if (m_enhance.sharpen > 0)
        SharpenRGB(tile, width, height, 24, stride, m_enhance.sharpen);
    if (m_enhance.brightness > 0)
        AdjustBrightness(tile, width, height, stride, m_enhance.brightness, m_enhance.brightnessChannel);
}
