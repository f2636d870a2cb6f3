#pragma once
// CRegionRenderer: composes a region of a slide (level-0 pixels) at one
// level into a picture whose size is the region divided by the level's
// factor - from the blocks the tile cache holds (painting), or loading the
// missing blocks on the calling thread (snapshots, exports).
//
// It reads the slide's tile index through ITileLayout, its blocks through
// the tile cache and the cache's block source, and what else it needs of
// the slide from the RegionSlide each rendering is given; it keeps nothing
// of a rendering. Its one state is the request of a scope of renderings
// (ExchangeScopedRequest).
//
// Composition. Each block is put into the picture at its place, scaled
// down by the level's factor; a coverage mask says which pixels a block
// has covered. On the main plane a block that overlaps covered pixels
// fades out linearly toward its own top and bottom edges (the seam is
// feathered); on any other focal layer the first block of a pixel keeps
// it. Pixels no block covered keep the background (RenderRegionSync) or
// are painted with the background grey estimated from the covered ones
// (RenderRegion). From the cache, blocks of levels 0 to 2 are moved by
// their frames' displacements (at most 10 pixels) so that the frames
// around the block nearest the region's centre meet edge to edge.
//
// Threads. RenderRegion runs on the thread that renders from the cache
// index (the GUI thread) and pins the slots it reads, so the loader goes on
// beside it. RenderRegionSync runs on any thread, beside the loader and
// other renderings; the slots it loads into are chosen against the view
// state it is given and the part shown as it is when a slot is taken, so it
// never takes one from a block the view shows, even after the view moved;
// it reads every block it needs all the same (into a buffer of its own when
// no slot is to be had), and it ends early once *stop is set.

#include "platform/Dib.h"
#include "platform/Geometry.h"
#include "slide/BlockRequest.h"
#include "slide/TileCache.h"
#include "slide/TileTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// What a rendering reads of its slide besides the tile index and the
// cache, as the slide's document holds it when the rendering starts.
struct RegionSlide {
    int bitCount = 24;  // of the slide's pixels and of every picture composed
    int frameWidth = 0;
    int frameHeight = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    uint8_t background = 255;  // the slide's background grey
    // The focal layer the view shows, which RenderRegion composes: blocks
    // are blended while it is the main plane (0) and copied, the first one
    // keeping a pixel, otherwise. RenderRegionSync goes by the layer it is
    // asked for instead.
    int shownLayer = 0;
    // The overview; for a plain picture (a source whose overview is the
    // whole image) the picture itself, which regions are copied from.
    const CDib* overview = nullptr;
};

class CRegionRenderer {
public:
    CRegionRenderer(const ITileLayout& layout, CTileCache& cache);
    CRegionRenderer(const CRegionRenderer&) = delete;
    CRegionRenderer& operator=(const CRegionRenderer&) = delete;

    // Composes region at level from the cached blocks of layer
    // slide.shownLayer and, under them, of the main plane, with seam
    // correction. False for a level the slide does not have, or a picture
    // that is empty or not of the slide's bit count.
    bool RenderRegion(CDib& picture, const CRect& region, int level, const RegionSlide& slide);
    // Composes region at level from the blocks of layer and, under them, of
    // the main plane, loading those no slot holds on the calling thread into
    // slots chosen against view (its viewPos, level and layer), or beside
    // the cache when every slot is the view's; blocks are not moved. A
    // block that cannot be read (damaged, or from a failing server) leaves
    // the background. A plain picture's region is copied from the picture.
    // False as RenderRegion, also without cache slots, when a block found
    // no room at all (the picture is not filled), and once *stop is set
    // (stop may be null).
    bool RenderRegionSync(CDib& picture, const CRect& region, int level, int layer, const TileViewState& view,
                          const RegionSlide& slide, const std::atomic<bool>* stop);

    // The focal layers, in ascending order, of the blocks of level that
    // meet region (level-0 pixels; blocks unmoved, as RenderRegionSync
    // takes them) according to the tile index alone: the layers a
    // rendering of region can show besides the main plane's. A plain
    // picture has the main plane only. Any thread.
    std::vector<int> LayersMeeting(const CRect& region, int level) const;

    // The request the synchronous renderings read their blocks for, on any
    // thread: while one is set, all of them are one request (a failing
    // server is given up once); without one, each rendering is a request of
    // its own. Sets request and returns the one it replaces.
    std::shared_ptr<CBlockRequest> ExchangeScopedRequest(std::shared_ptr<CBlockRequest> request);
    std::shared_ptr<CBlockRequest> ScopedRequest() const;

private:
    // The picture being composed, its coverage mask (one byte per picture
    // pixel, in the picture's memory row order) and how blocks go in.
    struct Canvas {
        CDib& picture;
        uint8_t* mask;
        int bytesPerPixel;
        int blockWidth;
        int blockHeight;
        bool copy;  // keep the first block of a pixel rather than blend
    };
    // The reference block of a composition from the cache, the union of
    // its frame's blocks, and the seam phases on the four sides.
    struct SeamPhases {
        const CacheEntry* reference = nullptr;
        CRect frameUnion;
        int left = -1, right = -1, top = -1, bottom = -1;
    };

    // Calls fn(node, block rectangle) for every node of level whose block,
    // unmoved, meets region: row by row of the grid, each cell's chain in
    // its order.
    template <typename Fn>
    void ForEachBlockMeeting(int level, const CRect& region, Fn&& fn) const;
    void FindNearestCachedTile(int cx, int cy, int first, int last, int factor, SeamPhases& seams) const;
    void GetTileCrop(const TileNode& a, const SeamPhases& seams, const RegionSlide& slide, int& dx, int& dy) const;
    static void BlitTile(const Canvas& canvas, const CRect& block, const CRect& region, int factor,
                         const uint8_t* pixels);
    static void CopyTileMasked(const Canvas& canvas, const uint8_t* pixels, int srcX, int srcY, int dstX, int dstY,
                               int width, int height);
    static void BlendTileMasked(const Canvas& canvas, const uint8_t* pixels, int srcX, int srcY, int dstX, int dstY,
                                int width, int height);
    // Checks a composition's level and picture, fills the picture with the
    // background and makes its coverage mask (all 0).
    bool PrepareComposition(CDib& picture, int level, const RegionSlide& slide, std::vector<uint8_t>& mask) const;
    static bool RenderPictureRegion(CDib& picture, const CRect& region, const RegionSlide& slide);

    const ITileLayout& m_layout;
    CTileCache& m_cache;

    // The scope's request, guarded by its lock.
    mutable std::mutex m_csScopedRequest;
    std::shared_ptr<CBlockRequest> m_pScopedRequest;
};
