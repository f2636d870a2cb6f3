#pragma once
// CFarrowDoc: the document of one open slide - a local TMAP, a remote TMAP
// or a plain picture (BMP, JPEG, PNG, TIFF) shown as a one-level slide.
//
// It holds the slide's geometry, its tile index (CTileIndex,
// slide/TileIndex.h), its block source and its tile cache (CTileCache,
// slide/TileCache.h: up to 400 slots, fewer for large blocks, load queue
// and loader thread), its overview picture, and the state the views, tools
// and dialogs read and write directly: the part of the slide shown, the
// operation list, and its image settings, a value part (ImageSettings) it
// is made of. Its annotations are
// a part it owns through its annotation link. The index and cache
// functions and members below are the document's face of its tile index
// and tile cache and forward to them.
//
// The document reaches the main window, the slide view and the annotation
// subsystem only through the interfaces of slide/DocumentLinks.h.
//
// Threads. Everything runs on the GUI thread except the transfers of a
// remote open (slide/RemoteOpen.h), which touch the block source only and
// never the document, and the loader thread of a TMAP document
// (slide/TileCache.h says what it touches and how), which
// reads the tile index through the document (it does not change while the
// loader runs), reads blocks through the block source, reads the part
// shown as UpdateVisibleRect last published it, and posts repaint
// requests through ISlideViewLink::RequestRepaint (under m_csViewLink, so
// a view detaches safely). Readers of the cache either hold
// LockTileCache() while they read slots, or pin the slots they need
// (PinTiles) and read them without the lock, which keeps the loader going
// during a long paint; RenderRegion pins. Closing stops the loader and
// joins it before anything it uses is freed.
//
// Blocks and the overview come from the document's block source
// (slide/BlockSource.h): a local TMAP's data files, a remote TMAP's files
// read by byte range (OpenRemoteDocument, through CRemoteOpen of
// slide/RemoteOpen.h, copies the index file once into a local copy), or a
// plain picture. Both the loader
// thread and the GUI thread (RenderRegionSync) read blocks through it; no
// cache lock is held during a read, so neither thread waits on the other
// for longer than one block read. Each refill of the load queue, and each
// synchronous rendering, hands the blocks it will read to the source's
// Prefetch (a remote source fetches them ahead, neighbours in one request,
// over a few connections). Closing aborts the source's transfers before it
// joins the loader, so it never waits on a stalled server.

#include "net/SlideAddress.h"
#include "platform/DataFile.h"
#include "platform/Dib.h"
#include "platform/Geometry.h"
#include "slide/BlockSource.h"
#include "slide/DocumentLinks.h"
#include "slide/ImageSettings.h"
#include "slide/QL_Interface.h"
#include "slide/RegionRenderer.h"
#include "slide/RemoteOpen.h"
#include "slide/TileCache.h"
#include "slide/TileIndex.h"
#include "slide/TileTypes.h"
#include "slide/TmapFormat.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class CHttpDownload;
class CFtpDownload;
class CDrawObj;
class CCellMarkObj;

// A colour as red + 256 x green + 65536 x blue.
using DocColor = uint32_t;

// A font description with the fields of the mark-information file's font
// form, in that order.
struct DocFont {
    int32_t height = -24;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 400;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 32;
    std::string faceName = "System";  // at most 31 characters
};

// Local time of an operation record.
struct DocLocalTime {
    uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// One recorded view of the operation list.
struct OperationRecord {
    CRect rect;          // m_rcViewPos after the paint, level-0 pixels
    float scale = 0.0f;  // m_dViewScale in single precision
    DocLocalTime time;
};

class CFarrowDoc : public ImageSettings, private ITileLayout, private IRemoteSlideTarget {
public:
    // The slots of a cache of blocks of 320 x 240 pixels or smaller; larger
    // blocks get fewer (CTileCache::SlotCountFor).
    static constexpr int kCacheSlots = CTileCache::kMaxSlots;
    static constexpr int kMaxLevels = tmap::kMaxLevels;
    static constexpr int kMaxDataFiles = tmap::kMaxDataFiles;

    enum OpenMode : int { kLocalTmap = 0, kRemoteTmap = 1, kPicture = 2 };

    explicit CFarrowDoc(IDocumentHost* host = nullptr, std::unique_ptr<IAnnotationLink> annotations = nullptr);
    virtual ~CFarrowDoc();
    CFarrowDoc(const CFarrowDoc&) = delete;
    CFarrowDoc& operator=(const CFarrowDoc&) = delete;

    // ---- Links (set by the GUI before the open) --------------------------
    void SetHost(IDocumentHost* host);
    // The document's annotations: the document owns them and destroys them
    // with itself. Without them it keeps no annotations. Setting them again
    // destroys the former ones (before the open).
    void SetAnnotationLink(std::unique_ptr<IAnnotationLink> annotations);
    IDocumentHost* GetHost() const { return m_pHost; }
    IAnnotationLink* GetAnnotationLink() const { return m_pAnnotations.get(); }
    // The document's view: attached when the view is made (before the
    // open), detached before it is destroyed. Detaching waits until the
    // loader thread is not posting to it.
    void AttachView(ISlideViewLink* view);
    void DetachView(ISlideViewLink* view);
    // The document's slide view, or null.
    ISlideViewLink* GetSlideView() const;

    // ---- Document life --------------------------------------------------
    // Nothing is ever serialised.
    void Serialize() {}
    // Ignores the proposal: the title is always the slide path or URL.
    void SetTitle(const std::string& proposed);
    const std::string& GetTitle() const { return m_strTitle; }
    // The empty document a remote open fills.
    bool OnNewDocument() { return true; }
    // Opens a local TMAP or a plain picture. False (after the message) on
    // any failure; the document is then destroyed by its owner.
    bool OnOpenDocument(const std::string& path);
    // Steps of closing that come before the views are destroyed: clears the
    // main window's links and stops the loader thread. The owner then
    // destroys the views and deletes the document.
    void OnCloseDocument();
    // Update hint to the document's view.
    void UpdateAllViews(int hint);

    // Change RB: adds 1 to the red/blue byte (offset 15) of a local TMAP's
    // index file. False for any other document or when the byte was not
    // written.
    bool ToggleRedBlueSwap();

    // Plain pictures.
    bool OpenImageFile(const std::string& upperExtension);
    void SetImageGeometry();

    // Opens a TMAP on an HTTP or FTP server into this empty document
    // (CRemoteOpen does the transfers): the caller has set m_bViaHttp and
    // m_strHttpUrl, or the FTP login members; path is the URL (HTTP) or the
    // server path (FTP). False on failure;
    // only an overview that cannot be read, or a name that is neither a
    // TMAP nor a RAR slide, shows "ERROR: File Data Error" here, every
    // other failure is reported by the caller.
    bool OpenRemoteDocument(const std::string& path);
    // Whether the last remote open ended because the user cancelled it (or
    // the program was asked to quit) while it transferred; the caller then
    // reports nothing.
    bool OpenWasCancelled() const { return m_bOpenCancelled; }
    // Why the last open failed (KV_OK when it has not): the index and what
    // was refused in it, or the data file and its overview block.
    const SlideStatus& OpenStatus() const { return m_openStatus; }
    // Where the remote slide of this document lives: its URL (HTTP), or its
    // FTP server, login and path on that server (m_strSlidePath).
    lumavo::net::SlideAddress RemoteAddress() const;
    // The place of the local index copy: true with an earlier HTTP copy
    // that config.txt records after ";tempdir=" and that still exists;
    // false with the default place below RemoteTemp (its folder created),
    // where the index has to be downloaded. path is empty when no place
    // could be made.
    bool FindRemoteCopy(std::string& path);

    // Path classification: on a match, text receives the classified text
    // (from the match to the end). Schemes match in any case.
    // An HTTP or FTP URL (lumavo::net::SlideAddress::FindIn, with "http:\"
    // of a single backslash too).
    static bool ExtractRemoteUrl(std::string& text);
    static bool ExtractUncPath(std::string& text);
    static bool ExtractDrivePath(std::string& text);
    // A POSIX absolute path (starting with "/"): the whole text.
    static bool ExtractPosixPath(std::string& text);
    // HTTP, FTP, POSIX, UNC, drive, in that order; empty when none matches.
    static std::string ClassifyPath(const std::string& path);

    // Open steps shared with the remote open.
    // Makes this the main window's current document and enables the zoom
    // slider bar and the magnification toolbar.
    void LinkToMainWindow();
    // Starts the loader thread (lowest priority). False when it cannot.
    bool StartTileLoader();
    // Sets the stop flag and waits for the loader thread to end.
    void StopTileLoader();
    bool IsLoaderRunning() const { return m_pTileCache->IsRunning(); }

    // ---- Tile index ------------------------------------------------------
    // Reads the index at path into the geometry members and the factor
    // table, and builds the tile index. Blocks are not checked against
    // their data files: one that cannot be read is dropped when it is
    // loaded.
    bool LoadTmapIndex(const std::string& path);
    // Shows the main plane and builds the tile index of the records for the
    // document's geometry (its factor table must cover every level).
    bool BuildTileIndex(const TMAPTileRecord* tiles, int tileCount, const TMAPLevelRecord* levels, int levelCount);
    const CTileIndex& GetTileIndex() const { return *m_pTileIndex; }
    // The geometry a block source reads with, from the index read.
    BlockGeometry SourceGeometry() const;

    // ---- Tile cache, load queue, loader -----------------------------------
    bool AllocTileCache(int slots, int blockWidth, int blockHeight, int bitCount);
    void FreeTileCache();
    // What the cache's slots may take and have taken of memory, in bytes
    // (CTileCache::ReservedBytes, ::CommittedBytes).
    size_t TileCacheReservedBytes() const { return m_pTileCache->ReservedBytes(); }
    size_t TileCacheCommittedBytes() const { return m_pTileCache->CommittedBytes(); }
    // Rebuilds m_arrCacheIndex and starts (kMaxLevels + 1 entries) from the
    // ready slots (GUI thread). The rectangle is not used.
    bool BuildCacheIndex(const CRect& rect, int* starts);
    // Index entry of the same block (offset, data file, layer), or null.
    const CacheEntry* FindCachedTile(const TileNode& node, const int* starts) const;
    // Replaces the index entry of block former by the block slot now
    // holds, keeping the index ordered by level. False when former is not
    // in the index (the new block is then added).
    bool ReplaceCachedTile(const TileNode& former, int slot, int* starts);
    // Refills the load queue for the part shown (level-0 pixels).
    bool QueueVisibleTiles(const CRect& rect);
    bool AreVisibleTilesCached(const int* starts);
    // The slot whose block lies farthest from view (GUI thread: the
    // current level and layer). False when none qualifies.
    bool FindSlotToEvict(int& slot, const CRect& view);
    // Decodes node into the pixels of cache slot `slot` (the caller owns
    // the slot: Loading, or no other thread running). On success the slot
    // holds node.
    bool LoadTileIntoSlot(const TileNode& node, int slot);
    // Client rectangle of a slot's block relative to the image's display
    // origin (all 0 when it does not meet view).
    CRect TileClientRect(const TileSlot& slot, const CRect& view) const;
    // Readers of m_arrTileSlots hold this while they read.
    std::shared_lock<std::shared_mutex> LockTileCache() const { return m_pTileCache->Lock(); }
    // The ready slots whose blocks (of level minLevel or coarser) meet a
    // level-0 rectangle, pinned: until the object is destroyed their
    // records and pixels stay as they are and may be read without the
    // lock, while the loader goes on filling other slots. Painting uses it.
    using PinnedTiles = CTileCache::PinnedTiles;
    PinnedTiles PinTiles(const CRect& rect, int minLevel);
    // Entries waiting in the load queue.
    size_t QueuedTileCount() const;
    // Blocks that failed to load because their data are damaged (cut,
    // beyond their data file, not a JPEG block of the slide's size): they
    // are dropped for the document's life, never queued or decoded again,
    // and painting shows the background in their place. A remote block
    // whose transfer failed is not among them; the next refill asks for it
    // again.
    bool IsBlockDamaged(const TileNode& node) const;
    size_t DamagedBlockCount() const;
    // Waits until the load queue is empty and no block is being loaded by
    // the loader thread; false when that takes longer than timeout.
    bool WaitForTileLoads(std::chrono::milliseconds timeout);

    // ---- Coordinates, levels, the part shown, rendering ---------------------
    bool ImageToClient(CPoint& pt) const;
    bool ImageRectToClient(CRect& rect) const;
    bool ClientToImage(CPoint& pt) const;
    bool ClientRectToImage(CRect& rect, bool clamp) const;
    bool ClientToImageScaled(CPoint& pt) const;
    // The level-0 pixel painted at a client point of the view whose image
    // is shown in `image` (its m_rcImage): the point mirrored inside
    // `image` as the display switches paint the slide, then converted
    // (rounded). The magnifier and the status bar's cursor position name it.
    CPoint ClientToSlidePixel(CPoint client, const CRect& image) const;
    int LevelFactor(int level) const override;
    bool LevelFromScale(double scale, int& level) const;
    // Derives the part shown from the navigation overlay and refills the
    // load queue; display receives the image's display rectangle.
    bool UpdateVisibleRect(CRect& display);
    // The document's face of its region renderer (slide/RegionRenderer.h),
    // with the slide's own settings and the current layer.
    // Composes the region (level-0 pixels) at level into picture, whose
    // size is the region divided by the level's factor: from the cache
    // only, with seam correction.
    bool RenderRegion(CDib& picture, int left, int top, int right, int bottom, int level);
    // The same, loading missing blocks on the calling thread.
    bool RenderRegionSync(CDib& picture, int left, int top, int right, int bottom, int level);
    // The same for focal layer `layer`, from any thread (an export's): the
    // slots it loads into are chosen against the part shown as the view
    // last published it, never against the GUI thread's fields, and it
    // ends early with false once *stop is set (stop may be null).
    bool RenderRegionSync(CDib& picture, int left, int top, int right, int bottom, int level, int layer,
                          const std::atomic<bool>* stop);
    // The focal layers (ascending) of the slide's blocks of level that meet
    // the region (level-0 pixels), from the tile index alone: what an export
    // of the region has to render, whatever part is shown. Not the same as
    // m_nMaxLayer, which the last refill took from the part shown at the
    // level shown. Any thread.
    std::vector<int> LayersInRegion(int left, int top, int right, int bottom, int level) const;
    // While one lives, the synchronous renderings of the document, on any
    // thread, read their blocks as one request (CBlockRequest), so that an
    // export of many renderings gives a failing server up once and says so
    // once; without one, each rendering is a request of its own.
    class BlockRequestScope {
    public:
        explicit BlockRequestScope(CFarrowDoc& doc);
        ~BlockRequestScope();
        BlockRequestScope(const BlockRequestScope&) = delete;
        BlockRequestScope& operator=(const BlockRequestScope&) = delete;
        const CBlockRequest& Request() const { return *m_request; }

    private:
        CFarrowDoc& m_doc;
        std::shared_ptr<CBlockRequest> m_request;
        std::shared_ptr<CBlockRequest> m_previous;
    };
    // Why the view lacks blocks, once the server has failed several of its
    // last refill in a row; "" otherwise.
    std::string BlockServerNotice() const;

    // ---- Document services of the annotations (forwarded to the link) ----
    void AddMark(CDrawObj* mark);
    void RemoveMark(CDrawObj* mark);
    void AddCellMark(CCellMarkObj* mark);
    void RemoveCellMark(CCellMarkObj* mark);
    CDrawObj* HitTestMark(CPoint pt);
    void OnDeleteRoi();
    void UpdateStatusTexts(CPoint pt);
    void RefreshCellMarkDlg();
    void RefreshCellMarkList();
    // The ROI's rectangle (level-0 pixels, as drawn); false without a ROI.
    bool GetRoiRect(CRect& rect) const;

    // ---- Mark-information file and its commands (forwarded to the link) ---
    // Writes the mark-information file. An empty path means the slide's
    // default file; a path whose extension is not "TMAP" is written as it
    // is; a ".TMAP" path means the default file of that slide (for a
    // remote slide, the local copy's default file). False when nothing was
    // written, also when the target is the slide's default file and that
    // file could not be read completely at open; true without a write when
    // the target is the default file and the annotations did not change
    // since the document read or wrote it.
    bool SaveMarkInfo(const std::string& path = std::string());
    // Adds the marks, cell marks and settings of a file to the document: an
    // empty path reads the slide's default file, or the older files when it
    // has none. False when a given file cannot be opened, or when a file
    // could not be read completely (what was read stays).
    bool LoadMarkInfo(const std::string& path = std::string());
    bool LoadDefaultMarkInfo() { return LoadMarkInfo(); }
    // The default file beside a remote slide's local copy; its folder is
    // created when missing.
    std::string GetLocalMarkInfoPath();
    // True while the slide's default file is one that could not be read
    // completely; it is then never written automatically.
    bool IsMarkInfoUnreadable() const { return m_bMarkInfoUnreadable; }
    // Set by the annotation part: when a read finds the default file
    // incomplete, and when a save on request or a download replaces it.
    void SetMarkInfoUnreadable(bool unreadable) { m_bMarkInfoUnreadable = unreadable; }
    // "Save Mark Info": writes the default file on request.
    bool OnSaveMarkInfo();
    // "Save Mark Info As.." and "Load Mark Info From.." with the path the
    // file dialog gave (".TXT" is appended unless the name ends so).
    bool OnSaveMarkInfoAs(const std::string& chosenPath);
    bool OnLoadMarkInfoFrom(const std::string& chosenPath);
    // Whether "Upload Mark Info" and "Download Mark Info" are enabled: for
    // a remote slide, while neither of them runs.
    bool OnUpdateRemoteMarkInfo() const { return m_nOpenMode == kRemoteTmap && !m_bUserTransfer; }
    // "Upload Mark Info" (asks the host for the server) and "Download Mark
    // Info"; both report through the host.
    void OnUploadMarkInfo();
    void OnDownloadMarkInfo();
    // A transfer on the user's behalf (the mark upload or download): it
    // runs off the GUI thread while the window stays alive, one at a time
    // per document, since the document's clients carry one transfer each.
    // BeginUserTransfer is false while one runs; cancel ends it and is
    // called when the document closes meanwhile (GUI thread).
    bool BeginUserTransfer(std::function<void()> cancel);
    void EndUserTransfer();
    bool IsUserTransferRunning() const { return m_bUserTransfer; }
    // Expires when the document is destroyed: work that waited with the
    // window alive checks it before it touches the document again.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }
    // Where the download looks: in a folder named after the slide, and
    // beside the slide.
    std::string GetMarkInfoUrl() const;
    std::string GetMarkInfoUrlFlat() const;

    // ==== Slide and source ================================================
    std::string m_strSlidePath;
    int m_nOpenMode = kLocalTmap;
    std::string m_strUser;
    std::string m_strLocalCopy;
    // The clients of the mark-information transfers (made when first
    // needed); the slide's own files are read through the block source.
    std::shared_ptr<CHttpDownload> m_httpClient;
    std::shared_ptr<CFtpDownload> m_ftpClient;
    // Where blocks and the overview come from: set by the open before the
    // loader starts and not replaced while it runs; never null before the
    // document is destroyed.
    std::unique_ptr<IBlockSource> m_pBlockSource;
    std::string m_strFtpHost;
    int m_nFtpPort = 21;
    std::string m_strFtpUser;
    std::string m_strFtpPassword;  // memory only
    std::string m_strHttpUrl;
    bool m_bViaHttp = false;
    bool m_bViaFtp = false;

    // ==== Geometry =========================================================
    int m_nDataFiles = 0;
    int m_nLevels = 0;
    int m_nBitCount = 24;
    int m_nZoomStep = 2;
    int m_nCodingOption = 0;
    uint8_t m_byRedBlueSwap = 0;
    float m_fPixelSize = 0.0001f;
    int m_nTileRecords = 0;
    int m_nMagnification = 40;
    int m_nCols = 0;
    int m_nRows = 0;
    int m_nFrameWidth = 1280;
    int m_nFrameHeight = 960;
    int m_nBlockWidth = 320;
    int m_nBlockHeight = 240;
    int m_nOverviewWidth = 0;
    int m_nOverviewHeight = 0;
    int m_nLevelRecords = 0;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    int m_nOverviewOffset = 0;
    std::vector<int> m_pLevelFactors;  // factor of each level; empty: none
    uint8_t m_byBackground = 255;

    // ==== Tile engine ======================================================
    // The tile index (made with the document, built by the open) and its
    // records: the grid of each level, the pool of chained nodes and its
    // size, the areas with extra focal layers.
    std::unique_ptr<CTileIndex> m_pTileIndex;
    // Read-only views of its records; the index itself writes them.
    const std::array<LevelGrid, kMaxLevels>& m_pLevelGrids;
    const std::vector<TileNode>& m_pNodePool;
    const int& m_nPoolSize;
    const std::vector<CRect>& m_arrLayerRects;
    // The tile cache with its load queue and loader thread (made with the
    // document; reads blocks through m_pBlockSource).
    std::unique_ptr<CTileCache> m_pTileCache;
    // The cache's records: slots (changed under the cache lock), the cache
    // index (GUI thread), the load queue and the count of ring entries at
    // its end (guarded by the cache's queue lock).
    // Read-only views, as those of the index: the cache writes them.
    const std::vector<TileSlot>& m_arrTileSlots;
    const std::vector<CacheEntry>& m_arrCacheIndex;
    const std::deque<TileNode>& m_arrLoadQueue;
    const int& m_nPrefetchCount;
    // Composes regions from the index and the cache (made with the
    // document); it holds the request of the innermost BlockRequestScope.
    std::unique_ptr<CRegionRenderer> m_pRegionRenderer;
    int m_nCurLevel = -1;
    int m_nCurLayer = 0;
    int m_nMaxLayer = 0;
    std::unique_ptr<CDib> m_pOverviewDib;

    // ==== The part shown ====================================================
    CRect m_rcViewPos;
    double m_dViewScale = 1.0;
    double m_dOverviewScale = 1.0;
    ISlideViewLink* m_pSlideView = nullptr;  // set by the view's initial update

    // ==== Image settings ====================================================
    // The members of ImageSettings (m_bContrast ... m_bUpsideDown) and its
    // GetFilterSettings are the document's own; as one value:
    ImageSettings& GetImageSettings() { return *this; }
    const ImageSettings& GetImageSettings() const { return *this; }
    void SetImageSettings(const ImageSettings& settings) { GetImageSettings() = settings; }

    // ==== Operations ========================================================
    std::vector<OperationRecord> m_arrOperations;
    int m_nOperationIndex = -1;
    bool m_bRecording = false;
    bool m_bHistoryOpen = false;
    bool m_bStopReplay = false;
    bool m_bDestroying = false;

private:
    bool BaseOpenDocument(const std::string& path);
    void LoadMarkInfoAtOpen();
    // Makes source the document's block source (no loader running).
    void SetBlockSource(std::unique_ptr<IBlockSource> source);
    // Decodes the overview through the block source (given the index's
    // geometry first); false after "ERROR: File Data Error".
    bool DecodeOverview();
    // The last steps of a TMAP open: background, main window, tile cache,
    // loader thread, title.
    bool CompleteTmapOpen();
    void ShowFileDataError() override;
    // The slide a remote open fills.
    void TakeBlockSource(std::unique_ptr<IBlockSource> source) override { SetBlockSource(std::move(source)); }
    bool ReadIndexCopy(const std::string& path) override;
    bool TakeOverview(std::unique_ptr<CDib> overview) override;
    void UseIndexCopy(const std::string& path) override;
    void FreeDocumentData();
    void RecordClosedSlide();

    // The geometry the tile index is built for.
    TileIndexGeometry IndexGeometry() const;

    // The tile index as the cache reads it.
    int LevelCount() const override { return m_nLevels; }
    int BlockWidth() const override { return m_nBlockWidth; }
    int BlockHeight() const override { return m_nBlockHeight; }
    int ImageWidth() const override { return m_nImageWidth; }
    const LevelGrid& Grid(int level) const override { return m_pTileIndex->Grid(level); }
    // Publishes the part shown to the loader thread.
    void PublishViewState(const CRect& display);
    // Asks the view to repaint (loader thread); null: all of it.
    void PostRepaint(const CRect* rect);

    // What a rendering reads of the slide besides its index and cache.
    RegionSlide RenderedSlide() const;

    IDocumentHost* m_pHost = nullptr;
    std::unique_ptr<IAnnotationLink> m_pAnnotations;
    std::string m_strTitle;
    bool m_bOpenSucceeded = false;
    bool m_bOpenCancelled = false;
    // Why the last open step failed (the index read or the overview), for
    // the log beside the message the window shows.
    SlideStatus m_openStatus;
    bool m_bMarkInfoUnreadable = false;
    bool m_bUserTransfer = false;
    std::function<void()> m_cancelUserTransfer;
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    uint8_t m_byRedBlueWritten = 0;  // byte 15 as this document last wrote it

    // The view link the loader thread posts to, guarded by m_csViewLink.
    mutable std::mutex m_csViewLink;
    ISlideViewLink* m_pViewLink = nullptr;
};
