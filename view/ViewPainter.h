#pragma once
// CViewPainter: the slide picture of a slide view and the buffers it is
// painted with.
//
// The picture comes from one of two paths. When every tile of the part
// shown is cached, the part is composed from the tiles of the current
// pyramid level and stretched onto the shown image (the sharp path);
// otherwise the overview is stretched there and the cached tiles are
// painted over it (the overview path), so a newly shown area is blurred
// first and sharpens as the loader fills the cache. The document's image
// settings and its display switches apply in both. Every path draws slide
// pixels with the one nearest-neighbour stretch (StretchDib).
//
// The painter keeps, between paints, the window's back buffer, the
// composed picture with what it was composed from (a repaint over the same
// cached blocks composes nothing), its filtered copy, the contrast tables
// with the region and setting they were built for, and the buffers of
// tile painting, which only grow.

#include "platform/Dib.h"
#include "platform/Geometry.h"
#include "platform/ImageFilters.h"
#include "slide/TileTypes.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstddef>
#include <vector>

class CFarrowDoc;
class QPainter;

class CViewPainter {
public:
    // How the last paint drew the slide.
    enum class PaintPath { None, Sharp, Overview };

    void SetDocument(CFarrowDoc* doc) { m_pDoc = doc; }

    // The back buffer of a window of that size (a new one when the size
    // changed).
    QImage& BackBuffer(QSize size);

    // Paints the part the document shows onto image (the shown image's
    // rectangle in the painter's coordinates). False when there is nothing
    // to show: no slide read yet, or no overview to fall back on.
    bool PaintSlide(QPainter& painter, const CRect& image);
    // Paints the cached tiles that meet region (level-0 pixels) at origin,
    // size being that of the shown image (for mirroring); multiplier 1 for
    // the view, 2 for the magnifier (one level finer included). Returns the
    // number of tiles drawn.
    int PaintTiles(QPainter& painter, const CRect& region, CPoint origin, CSize size, int multiplier);
    // Paints the part region (level-0 pixels) of a plain picture over
    // (0, 0, size), mirrored as the display switches say and with the
    // image settings applied (the magnifier). False when the slide is not
    // a plain picture.
    bool PaintPictureRegion(QPainter& painter, const CRect& region, CSize size);

    // The bytes held between paints by the buffers of tile painting and of
    // the magnifier's plain-picture painting.
    size_t TilePaintBufferBytes() const { return m_rowBuffer.GetDataSize() + m_magnified.GetDataSize(); }
    PaintPath LastPath() const { return m_lastPath; }
    int LastTileCount() const { return m_nLastTiles; }
    // How often the sharp path composed its picture from the tiles.
    int ComposeCount() const { return m_nComposeCount; }

    // The contrast tables of the image filters, rebuilt only by painting;
    // the exports apply them as they stand.
    ContrastTables m_byContrastTables;

private:
    FilterSettings ImageSettings() const;
    bool PaintSharp(QPainter& painter, const CRect& region, const CRect& image);
    void PaintOverview(QPainter& painter, const CRect& region, const CRect& image);
    // Applies the enabled filters to a picture of any depth: a grey one is
    // widened to 24-bit grey first (into widened), a 24-bit one is filtered
    // in place. Returns the picture to draw.
    const CDib& Filtered(CDib& picture, CDib& widened, bool rebuildContrast);
    std::vector<CacheEntry> BlocksNear(const CRect& composed, int first, int last) const;

    CFarrowDoc* m_pDoc = nullptr;
    QImage m_backBuffer;
    CDib m_composed;    // the sharp path's picture, kept between paints
    CDib m_filtered;    // its copy for the filters
    CDib m_rowBuffer;   // one tile, copied for filtering and drawing
    CDib m_magnified;   // the magnifier's part of a plain picture, for the filters
    CDib m_filterCopy;  // overview copy of the overview path
    CDib m_widened;     // grey pictures widened for the filters
    // The tiles PaintTiles draws, in the order it draws them.
    struct TileToPaint {
        int level;
        int slot;
    };
    std::vector<TileToPaint> m_tileOrder;
    // The region, contrast value and channel the tables were last built
    // for in the sharp path.
    struct ContrastKey {
        bool valid = false;
        CRect region;
        int value = 0;
        int channel = 0;
    } m_contrastKey;
    // What m_composed was composed from: the region, level and layer, and
    // the cached blocks of that level with their slots. A repaint of the
    // same view over the same cache shows the same picture without
    // composing it again.
    struct ComposeKey {
        bool valid = false;
        CRect region;
        int level = 0;
        int layer = 0;
        std::vector<CacheEntry> blocks;
    } m_composeKey;
    // What the filtered picture was made from: the composition, the
    // settings and the contrast tables as they were after filtering.
    struct FilterKey {
        bool valid = false;
        int composition = 0;
        FilterSettings settings;
        std::array<uint8_t, kContrastTableSize> tables{};
        const CDib* picture = nullptr;
    } m_filterKey;
    int m_nComposeCount = 0;
    PaintPath m_lastPath = PaintPath::None;
    int m_nLastTiles = 0;
};
