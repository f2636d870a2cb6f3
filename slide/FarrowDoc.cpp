// CFarrowDoc: opening, reading the index, closing and destruction, the
// title, Change RB, the classification of paths, and the document's face of
// its tile index and tile cache.

#include "slide/FarrowDoc.h"

#include "slide/DocText.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Stands in while no main window is linked.
using NullHost = CNullDocumentHost;

NullHost& DefaultHost()
{
    // A function-local static, built on first use and shared by every document that has no host.
    static NullHost host;
    return host;
}

// The picture formats a document opens as a one-level slide.
bool IsPictureExtension(const std::string& upper)
{
    static const char* const kKnown[] = {"BMP", "JPG", "JPEG", "TIF", "TIFF", "PNG"};
    // Exact, case-sensitive match; callers pass the extension already upper-cased, so "jpg" must
    // arrive as "JPG".
    for (const char* k : kKnown)
        if (upper == k)
            return true;
    return false;
}

}  // namespace

// Several initialisers read members set before them: m_pTileIndex for the grids, pool and layer
// rects, and m_pTileCache for the slots, queue and renderer. This works only because members
// initialise in declaration order. The cache repaints through PostRepaint, and the first block
// source is a local TMAP source with an empty path.
CFarrowDoc::CFarrowDoc(IDocumentHost* host, std::unique_ptr<IAnnotationLink> annotations)
    : m_pBlockSource(std::make_unique<CLocalTmapSource>(std::string())),
      m_pTileIndex(std::make_unique<CTileIndex>()),
      m_pLevelGrids(m_pTileIndex->Grids()),
      m_pNodePool(m_pTileIndex->Pool()),
      m_nPoolSize(m_pTileIndex->PoolSize()),
      m_arrLayerRects(m_pTileIndex->LayerRects()),
      m_pTileCache(std::make_unique<CTileCache>(static_cast<const ITileLayout&>(*this),
                                                [this](const CRect* rect) { PostRepaint(rect); })),
      m_arrTileSlots(m_pTileCache->Slots()),
      m_arrCacheIndex(m_pTileCache->Index()),
      m_arrLoadQueue(m_pTileCache->Queue()),
      m_nPrefetchCount(m_pTileCache->PrefetchCount()),
      m_pRegionRenderer(std::make_unique<CRegionRenderer>(static_cast<const ITileLayout&>(*this), *m_pTileCache)),
      m_pHost(host ? host : &DefaultHost()),
      m_pAnnotations(std::move(annotations))
{
    // The cache holds only a raw pointer to the source; SetBlockSource keeps it in step with
    // m_pBlockSource.
    m_pTileCache->SetSource(m_pBlockSource.get());
}

CFarrowDoc::~CFarrowDoc()
{
    // A transfer on the user's behalf ends with the document.
    if (m_bUserTransfer && m_cancelUserTransfer)
        m_cancelUserTransfer();
    // Marks are saved only for a slide that opened, and never over a
    // mark file that could not be read completely.
    if (m_bOpenSucceeded && !m_bMarkInfoUnreadable && m_pAnnotations)
        m_pAnnotations->SaveMarkInfo(*this);
    // Teardown order matters here. The loader stops before FreeDocumentData so no load reads the
    // block source while it is released. Annotations go next, and RecordClosedSlide runs last,
    // using the slide path and address fields that FreeDocumentData leaves alone.
    m_bDestroying = true;
    m_pHost->ClearCrossAndCompareModes();
    StopTileLoader();
    FreeDocumentData();
    if (m_pAnnotations)
        m_pAnnotations->DeleteAnnotations(*this);
    RecordClosedSlide();
}

// A null host falls back to the shared default, so m_pHost is never null.
void CFarrowDoc::SetHost(IDocumentHost* host) { m_pHost = host ? host : &DefaultHost(); }

void CFarrowDoc::SetAnnotationLink(std::unique_ptr<IAnnotationLink> annotations)
{
    // The old link's annotations are deleted before the link is replaced; the new link is not
    // asked to load anything.
    if (m_pAnnotations)
        m_pAnnotations->DeleteAnnotations(*this);
    m_pAnnotations = std::move(annotations);
}

void CFarrowDoc::AttachView(ISlideViewLink* view)
{
    // The lock is shared with PostRepaint, which runs from the tile cache's repaint callback.
    std::lock_guard lock(m_csViewLink);
    m_pViewLink = view;
}

void CFarrowDoc::DetachView(ISlideViewLink* view)
{
    std::lock_guard lock(m_csViewLink);
    // Only a matching view is cleared, so detaching a view that was already replaced leaves the
    // newer one linked; m_pSlideView is cleared the same way.
    if (m_pViewLink == view)
        m_pViewLink = nullptr;
    if (m_pSlideView == view)
        m_pSlideView = nullptr;
}

ISlideViewLink* CFarrowDoc::GetSlideView() const
{
    std::lock_guard lock(m_csViewLink);
    // The pointer is returned after the lock is released.
    return m_pViewLink;
}

void CFarrowDoc::UpdateAllViews(int hint)
{
    if (ISlideViewLink* view = GetSlideView())
        view->OnDocumentUpdate(hint);
}

// The proposed title is ignored; the title is always the slide path.
void CFarrowDoc::SetTitle(const std::string& /*proposed*/) { m_strTitle = m_strSlidePath; }

// ---- Path classification ----------------------------------------------------

bool CFarrowDoc::ExtractRemoteUrl(std::string& text)
{
    // Keeps the text from the found address onwards and drops anything before it.
    const size_t pos = lumavo::net::SlideAddress::FindIn(text, true);
    if (pos == std::string::npos)
        return false;
    text.erase(0, pos);
    return true;
}

bool CFarrowDoc::ExtractUncPath(std::string& text)
{
    size_t last = std::string::npos;
    // Stepping two past each match finds the last backslash pair, and the text from there on is
    // kept, so "open \\srv\share\a.tmap" becomes "\\srv\share\a.tmap".
    for (size_t pos = text.find("\\\\"); pos != std::string::npos; pos = text.find("\\\\", pos + 2))
        last = pos;
    if (last == std::string::npos)
        return false;
    text.erase(0, last);
    return true;
}

bool CFarrowDoc::ExtractDrivePath(std::string& text)
{
    size_t last = std::string::npos;
    size_t from = 0;
    for (;;) {
        // A ":\" match is preferred at each step; ":/" is searched for only when no ":\" follows
        // from there.
        size_t pos = text.find(":\\", from);
        if (pos == std::string::npos)
            pos = text.find(":/", from);
        if (pos == std::string::npos)
            break;
        last = pos;
        from = pos + 2;
    }
    if (last == std::string::npos)
        return false;
    // The one character before the last colon is kept as the drive letter, so "see C:\s\a.tmap"
    // becomes "C:\s\a.tmap". A colon at the very start erases nothing.
    text.erase(0, last > 0 ? last - 1 : 0);
    return true;
}

// Accepts text starting with '/' as it is, removing nothing.
bool CFarrowDoc::ExtractPosixPath(std::string& text) { return !text.empty() && text[0] == '/'; }

std::string CFarrowDoc::ClassifyPath(const std::string& path)
{
    std::string text = path;
    // The first extractor that succeeds wins, so a URL is recognised before any path form. Text
    // matching none gives an empty string, which BaseOpenDocument refuses.
    if (ExtractRemoteUrl(text) || ExtractPosixPath(text) || ExtractUncPath(text) || ExtractDrivePath(text))
        return text;
    return {};
}

lumavo::net::SlideAddress CFarrowDoc::RemoteAddress() const
{
    using lumavo::net::SlideAddress;
    // An HTTP address is built from the path alone; an FTP address adds the FTP host, port and
    // login.
    return m_bViaHttp ? SlideAddress::Http(m_strSlidePath)
                      : SlideAddress::Ftp(m_strFtpHost, m_nFtpPort, m_strFtpUser, m_strFtpPassword, m_strSlidePath);
}

// ---- Opening ------------------------------------------------------------------

bool CFarrowDoc::BaseOpenDocument(const std::string& path)
{
    CDataFile probe;
    // Only checks that the file can be opened for reading. An empty path fails the same way, with
    // its own log reason.
    if (path.empty() || !probe.OpenRead(path)) {
        lumavo::LogFailure("cannot open a slide",
                           path.empty() ? std::string("no slide named") : path + ": cannot be read");
        m_pHost->ShowMessage(docmsg::kFailedToOpenId, docmsg::kFailedToOpen, DocMessageIcon::Exclamation);
        return false;
    }
    return true;
}

void CFarrowDoc::ShowFileDataError()
{
    // A status that is still ok means no reader reported a reason, so a generic one is logged.
    lumavo::LogFailure("cannot open a slide",
                       m_openStatus.ok() ? m_strSlidePath + ": not a slide this program reads" : m_openStatus.reason);
    m_pHost->ShowMessage(docmsg::kFileDataErrorId, docmsg::kFileDataError, DocMessageIcon::Stop);
}

bool CFarrowDoc::OnOpenDocument(const std::string& path)
{
    // Classification strips any text before the slide's path or URL. The probe then refuses
    // anything unreadable before any field changes.
    const std::string slide = ClassifyPath(path);
    if (!BaseOpenDocument(slide))
        return false;

    m_nOpenMode = kLocalTmap;
    m_fPixelSize = 0.0001f;
    m_strSlidePath = slide;
    m_strUser = m_pHost->GetAuthorName();
    // Marks are loaded before the format is known, so a picture gets its marks too.
    LoadMarkInfoAtOpen();

    // The extension is taken from the path as given, not from the classified one.
    const std::string extension = doctext::Upper(tmap::Extension(path));
    // Every extension other than TMAP goes to the picture path, which refuses the unknown ones.
    if (extension != "TMAP")
        return OpenImageFile(extension);

    m_pOverviewDib.reset();
    // The source for this path must exist before the index and overview are read; DecodeOverview
    // passes it the geometry the index supplies.
    SetBlockSource(std::make_unique<CLocalTmapSource>(m_strSlidePath));
    if (!LoadTmapIndex(m_strSlidePath)) {
        ShowFileDataError();
        return false;
    }
    if (!DecodeOverview())
        return false;
    return CompleteTmapOpen();
}

void CFarrowDoc::LoadMarkInfoAtOpen()
{
    // Only Unreadable sets the flag, and the destructor then leaves the mark file unsaved so it is
    // not overwritten. Nothing here clears the flag.
    if (m_pAnnotations && m_pAnnotations->LoadDefaultMarkInfo(*this) == IAnnotationLink::LoadResult::Unreadable)
        m_bMarkInfoUnreadable = true;
}

void CFarrowDoc::SetBlockSource(std::unique_ptr<IBlockSource> source)
{
    m_pBlockSource = std::move(source);
    // The cache is given the same raw pointer, null included.
    m_pTileCache->SetSource(m_pBlockSource.get());
}

BlockGeometry CFarrowDoc::SourceGeometry() const
{
    BlockGeometry g;
    g.blockWidth = m_nBlockWidth;
    g.blockHeight = m_nBlockHeight;
    g.bitCount = m_nBitCount;
    g.codingOption = m_nCodingOption;
    // Only bit 0 of the header's flag selects swapping, which lets ToggleRedBlueSwap's counter
    // alternate it.
    g.redBlueSwap = (m_byRedBlueSwap & 1) != 0;
    g.dataFiles = m_nDataFiles;
    g.zoomStep = m_nZoomStep;
    g.overviewOffset = m_nOverviewOffset;
    g.overviewWidth = m_nOverviewWidth;
    g.overviewHeight = m_nOverviewHeight;
    return g;
}

bool CFarrowDoc::DecodeOverview()
{
    // The geometry must reach the source before the source can read the overview.
    m_pBlockSource->SetGeometry(SourceGeometry());
    if (TakeOverview(m_pBlockSource->ReadOverview()))
        return true;
    ShowFileDataError();
    return false;
}

bool CFarrowDoc::TakeOverview(std::unique_ptr<CDib> overview)
{
    m_pOverviewDib = std::move(overview);
    if (m_pOverviewDib)
        return true;
    // On failure, the source's status is kept as the reason ShowFileDataError logs.
    m_openStatus = m_pBlockSource->LastStatus();
    return false;
}

// ---- Opening a remote slide --------------------------------------------------------

bool CFarrowDoc::FindRemoteCopy(std::string& path)
{
    // Works through a temporary CRemoteOpen built from the current address.
    return CRemoteOpen(RemoteAddress(), *m_pHost, m_strHttpUrl).FindCopy(path);
}

bool CFarrowDoc::OpenRemoteDocument(const std::string& path)
{
    // Mode, path and user are set before any check, since RemoteAddress and the open below read
    // them.
    m_nOpenMode = kRemoteTmap;
    m_strSlidePath = path;
    m_fPixelSize = 0.0001f;
    m_strUser = m_pHost->GetAuthorName();
    // Only a TMAP or RAR name names its data files.
    if (!RemoteAddress().IsSlideName(lumavo::net::SlideAddress::NameRule::DataFiles)) {
        ShowFileDataError();
        return false;
    }
    CRemoteOpen open(RemoteAddress(), *m_pHost, m_strHttpUrl);
    const bool fetched = open.Open(*this);
    m_bOpenCancelled = open.Cancelled();
    // The transfer's status replaces m_openStatus only when the fetch failed with a reason of its
    // own; otherwise the status already set stays.
    if (!fetched && !open.TransferStatus().ok())
        m_openStatus = open.TransferStatus();
    // A cancelled open fails even when everything was fetched.
    if (!fetched || m_bOpenCancelled)
        return false;
    return CompleteTmapOpen();
}

bool CFarrowDoc::ReadIndexCopy(const std::string& path)
{
    // Unlike OnOpenDocument, this shows no message on failure and reads no overview; only the
    // source geometry is set.
    m_pOverviewDib.reset();
    if (!LoadTmapIndex(path))
        return false;
    m_pBlockSource->SetGeometry(SourceGeometry());
    return true;
}

void CFarrowDoc::UseIndexCopy(const std::string& path)
{
    // This is the local copy path that RecordClosedSlide appends as ";tempdir=" for an HTTP slide.
    m_strLocalCopy = path;
    LoadMarkInfoAtOpen();
}

bool CFarrowDoc::CompleteTmapOpen()
{
    CQL_Interface ql;
    // Requires a decoded overview, which it dereferences. The current background value goes in,
    // and the value returned replaces it.
    m_byBackground = static_cast<uint8_t>(ql.RemoveBlankCrack(
        m_pOverviewDib->GetDIBData(), nullptr, m_pOverviewDib->GetWidth(), m_pOverviewDib->GetHeight(),
        m_pOverviewDib->GetBytePerLine(), m_nBitCount, m_byBackground));

    LinkToMainWindow();
    // The cache is allocated before the loader starts. Either failing leaves m_bOpenSucceeded
    // false, so the destructor saves no marks.
    if (!AllocTileCache(CTileCache::SlotCountFor(m_nBlockWidth, m_nBlockHeight, m_nBitCount, m_nZoomStep),
                        m_nBlockWidth, m_nBlockHeight, m_nBitCount))
        return false;
    if (!StartTileLoader())
        return false;
    SetTitle(m_strSlidePath);
    m_bOpenSucceeded = true;
    return true;
}

void CFarrowDoc::LinkToMainWindow()
{
    // Makes this the main window's current document and enables both bars; OnCloseDocument undoes
    // the current-document and zoom-bar links.
    m_pHost->SetCurrentDocument(this);
    m_pHost->EnableZoomBar(true);
    m_pHost->SetZoomBarDocument(m_nMagnification, GetSlideView());
    m_pHost->EnableMagBar(true);
}

bool CFarrowDoc::OpenImageFile(const std::string& upperExtension)
{
    m_pOverviewDib.reset();
    m_fPixelSize = 0.0001f;
    // A picture is read whole as the overview, and gets no tile cache and no loader.
    if (!IsPictureExtension(upperExtension)) {
        ShowFileDataError();
        return false;
    }

    SetBlockSource(std::make_unique<CPictureSource>(m_strSlidePath));
    m_pOverviewDib = m_pBlockSource->ReadOverview();
    if (!m_pOverviewDib) {
        m_openStatus = m_pBlockSource->LastStatus();
        ShowFileDataError();
        return false;
    }

    // The geometry comes from the decoded picture, so it must follow the read.
    SetImageGeometry();
    LinkToMainWindow();
    SetTitle(m_strSlidePath);
    m_bOpenSucceeded = true;
    return true;
}

void CFarrowDoc::SetImageGeometry()
{
    // A null overview gives a 0 by 0 picture of 24 bits.
    const int w = m_pOverviewDib ? m_pOverviewDib->GetWidth() : 0;
    const int h = m_pOverviewDib ? m_pOverviewDib->GetHeight() : 0;
    m_nOpenMode = kPicture;
    m_nDataFiles = 1;
    m_nFrameWidth = m_nBlockWidth = m_nImageWidth = m_nOverviewWidth = w;
    m_nFrameHeight = m_nBlockHeight = m_nImageHeight = m_nOverviewHeight = h;
    m_nRows = m_nCols = 1;
    m_nMagnification = 1;
    m_nLevelRecords = 0;
    m_nZoomStep = 2;
    m_nBitCount = m_pOverviewDib ? m_pOverviewDib->GetColorBits() : 24;
    m_nOverviewOffset = 0;
    // With no levels, LevelFromScale fails, QueueVisibleTiles queues nothing and UpdateVisibleRect
    // skips queueing.
    m_nLevels = 0;
    m_nCurLevel = 0;
}

// ---- Change RB ------------------------------------------------------------------

bool CFarrowDoc::ToggleRedBlueSwap()
{
    // Only a local TMAP slide can have its flag written.
    if (m_nOpenMode != kLocalTmap || m_strSlidePath.empty())
        return false;
    // The document keeps decoding with the colours it opened with (its
    // loader may still be running); only the file changes, and a second
    // Change RB from this document flips it back.
    const uint8_t value = static_cast<uint8_t>(m_byRedBlueWritten + 1);
    if (!tmap::WriteRedBlueFlag(m_strSlidePath, value))
        return false;
    // The recorded value moves only after the write succeeds, so a failed write starts again from
    // the same value.
    m_byRedBlueWritten = value;
    return true;
}

// ---- Closing and destruction ------------------------------------------------------

void CFarrowDoc::OnCloseDocument()
{
    // Closing stops any transfer and the loader and unlinks the main window, but frees no data;
    // the destructor does that.
    if (m_bUserTransfer && m_cancelUserTransfer)
        m_cancelUserTransfer();
    m_pHost->ClearCrossAndCompareModes();
    m_pHost->SetCurrentDocument(nullptr);
    m_pHost->SetStatusPane(1, "");
    m_pHost->SetStatusPane(2, "");
    m_pHost->SetZoomBarDocument(m_nMagnification, nullptr);
    StopTileLoader();
}

void CFarrowDoc::FreeDocumentData()
{
    // The loader has stopped: nothing reads from the source any more.
    SetBlockSource(nullptr);
    // With the source gone, the queue is emptied and the cache, index, level factors and overview
    // are released; the slide path stays for RecordClosedSlide.
    m_pTileCache->ClearQueue();
    FreeTileCache();
    m_pTileIndex->Clear();
    m_pLevelFactors.clear();
    m_pOverviewDib.reset();
}

// ---- Tile index -------------------------------------------------------------------

bool CFarrowDoc::LoadTmapIndex(const std::string& path)
{
    TMAPInfo info;
    TMAPInfoGuard guard(info);
    CQL_Interface ql;
    // 1 to 32 data files, 1 to 10 levels, a magnification to divide by,
    // sizes the cache and the grids can hold: what every user of a slide
    // checks.
    m_openStatus = ql.ReadCheckedIndex(path, info);
    // On a failed check, the status carries the reason and no field has changed.
    if (!m_openStatus.ok())
        return false;
    const TMAPHeader& h = info.header;

    // Blocks are not checked against their data files here: a block that
    // cannot be read is dropped when it is loaded (every read stops at its
    // file's end), so one damaged block never refuses the whole slide, and
    // a version-2 block's recorded size (an upper bound) may run past the
    // end of its file.

    m_nDataFiles = h.DataFileCount();
    m_nLevels = h.LevelCount();
    // A bit count of 0 is read as 24.
    m_nBitCount = h.BitsPerPixel() == 0 ? 24 : h.BitsPerPixel();
    // The zoom step is kept between 2 and 4.
    m_nZoomStep = std::clamp(h.ZoomStep(), 2, 4);
    m_nCodingOption = h.CodingOption();
    m_byRedBlueSwap = h.RedBlueFlag();
    // The written copy starts at the header's value, so ToggleRedBlueSwap counts from what the
    // file holds.
    m_byRedBlueWritten = m_byRedBlueSwap;
    const float pixelSize = h.PixelSize();
    // Pixel sizes that are not finite or not above 1e-8 fall back to 0.0001.
    m_fPixelSize = (pixelSize > 0.00000001f && std::isfinite(pixelSize)) ? pixelSize : 0.0001f;
    m_nTileRecords = h.TileRecordCount();
    m_nMagnification = h.Magnification();
    m_nCols = h.Columns();
    m_nRows = h.Rows();
    m_nFrameWidth = h.FrameWidth();
    m_nFrameHeight = h.FrameHeight();
    m_nBlockWidth = h.BlockWidth();
    m_nBlockHeight = h.BlockHeight();
    m_nOverviewWidth = h.OverviewWidth();
    m_nOverviewHeight = h.OverviewHeight();
    m_nLevelRecords = h.LevelRecordCount();
    m_nImageWidth = h.ImageWidth();
    m_nImageHeight = h.ImageHeight();
    m_nOverviewOffset = h.OverviewOffset();

    // An allocation failure becomes a no-memory status instead of escaping.
    try {
        m_pLevelFactors.assign(static_cast<size_t>(m_nLevels), 1);
    } catch (const std::bad_alloc&) {
        m_openStatus = SlideStatus::Fail(KV_NO_MEMORY, path + ": no memory for the levels");
        return false;
    }
    for (int level = 0; level < m_nLevels; ++level)
        m_pLevelFactors[static_cast<size_t>(level)] = TileLevelFactor(m_nZoomStep, level);  // at most 4^9
    if (!BuildTileIndex(info.tileRecords, m_nTileRecords, info.levelRecords, m_nLevelRecords)) {
        m_openStatus = SlideStatus::Fail(KV_NO_MEMORY, path + ": no memory for the tile index");
        return false;
    }
    return true;
}

TileIndexGeometry CFarrowDoc::IndexGeometry() const
{
    TileIndexGeometry g;
    g.levels = m_nLevels;
    g.zoomStep = m_nZoomStep;
    g.imageWidth = m_nImageWidth;
    g.imageHeight = m_nImageHeight;
    g.blockWidth = m_nBlockWidth;
    g.blockHeight = m_nBlockHeight;
    g.frameWidth = m_nFrameWidth;
    g.frameHeight = m_nFrameHeight;
    return g;
}

bool CFarrowDoc::BuildTileIndex(const TMAPTileRecord* tiles, int tileCount, const TMAPLevelRecord* levels,
                                int levelCount)
{
    // Layers restart at 0 for each new index.
    m_nCurLayer = 0;
    m_nMaxLayer = 0;
    // Refuses to build with fewer level factors than levels.
    if (static_cast<int>(m_pLevelFactors.size()) < m_nLevels)
        return false;
    return m_pTileIndex->Build(IndexGeometry(), tiles, tileCount, levels, levelCount);
}

// ---- Tile cache -------------------------------------------------------------------

bool CFarrowDoc::AllocTileCache(int slots, int blockWidth, int blockHeight, int bitCount)
{
    return m_pTileCache->Allocate(slots, blockWidth, blockHeight, bitCount);
}

void CFarrowDoc::FreeTileCache() { m_pTileCache->Free(); }

bool CFarrowDoc::BuildCacheIndex(const CRect& /*rect*/, int* starts)
{
    // The rectangle is not passed on, and the call always succeeds.
    m_pTileCache->BuildIndex(starts);
    return true;
}

const CacheEntry* CFarrowDoc::FindCachedTile(const TileNode& node, const int* starts) const
{
    return m_pTileCache->FindCachedTile(node, starts);
}

bool CFarrowDoc::ReplaceCachedTile(const TileNode& former, int slot, int* starts)
{
    return m_pTileCache->ReplaceCachedTile(former, slot, starts);
}

bool CFarrowDoc::QueueVisibleTiles(const CRect& rect)
{
    // A slide without levels has nothing to queue, which still counts as success.
    if (m_nLevels < 1)
        return true;
    // Refill's result becomes the highest layer known.
    m_nMaxLayer = m_pTileCache->Refill(rect, m_nCurLevel, m_nCurLayer);
    return true;
}

bool CFarrowDoc::AreVisibleTilesCached(const int* starts)
{
    return m_pTileCache->AreVisibleTilesCached(starts, m_rcViewPos, m_nCurLevel, m_nCurLayer);
}

bool CFarrowDoc::FindSlotToEvict(int& slot, const CRect& view)
{
    return m_pTileCache->FindSlotToEvict(slot, view, m_nCurLevel, m_nCurLayer);
}

bool CFarrowDoc::LoadTileIntoSlot(const TileNode& node, int slot) { return m_pTileCache->LoadIntoSlot(node, slot); }

CRect CFarrowDoc::TileClientRect(const TileSlot& slot, const CRect& view) const
{
    // Starts from the cache's published state, then overrides the position with the caller's view
    // and the scale and orientation with the document's current fields.
    TileViewState vs = m_pTileCache->CurrentViewState();
    vs.viewPos = view;
    vs.scale = m_dViewScale;
    vs.flip = m_bFlip;
    vs.upsideDown = m_bUpsideDown;
    return m_pTileCache->TileClientRect(slot.node, vs);
}

CFarrowDoc::PinnedTiles CFarrowDoc::PinTiles(const CRect& rect, int minLevel)
{
    return m_pTileCache->Pin(rect, minLevel);
}

size_t CFarrowDoc::QueuedTileCount() const { return m_pTileCache->QueuedTileCount(); }

bool CFarrowDoc::IsBlockDamaged(const TileNode& node) const { return m_pTileCache->IsBlockDamaged(node); }

size_t CFarrowDoc::DamagedBlockCount() const { return m_pTileCache->DamagedBlockCount(); }

bool CFarrowDoc::WaitForTileLoads(std::chrono::milliseconds timeout) { return m_pTileCache->WaitForLoads(timeout); }

bool CFarrowDoc::StartTileLoader() { return m_pTileCache->Start(); }

void CFarrowDoc::StopTileLoader() { m_pTileCache->Stop(); }

void CFarrowDoc::PostRepaint(const CRect* rect)
{
    // The lock is held while the request is posted, so DetachView cannot clear the view in
    // between. A null rectangle asks for the whole view.
    std::lock_guard lock(m_csViewLink);
    if (!m_pViewLink)
        return;
    if (rect)
        m_pViewLink->RequestRepaint(*rect);
    else
        m_pViewLink->RequestRepaintAll();
}

void CFarrowDoc::RecordClosedSlide()
{
    // A document that never got a slide path records nothing.
    if (m_strSlidePath.empty())
        return;
    using lumavo::net::SlideAddress;
    // The slide's entries are those of its whole address: a slide of one
    // path on another server, or the other way, is another slide.
    const SlideAddress slide = m_nOpenMode == kRemoteTmap ? RemoteAddress() : SlideAddress::Local(m_strSlidePath);
    std::string entry;
    bool found = false;
    // Only a slide the main window lists as opened is recorded, using its entry as the user opened
    // it.
    for (const std::string& opened : m_pHost->GetOpenFileList()) {
        if (SlideAddress::ParseEntry(opened).SameSlide(slide)) {
            entry = opened;
            found = true;
            break;
        }
    }
    if (!found)
        return;
    std::vector<std::string> recent = m_pHost->GetRecentPaths();
    // Walking backwards lets erase remove every older entry of this slide without skipping any; an
    // empty list makes no pass.
    for (size_t i = recent.size(); i-- > 0;)
        if (SlideAddress::ParseEntry(recent[i]).SameSlide(slide))
            recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(i));
    if (slide.IsHttp() && !m_strLocalCopy.empty())
        entry += ";tempdir=" + m_strLocalCopy;
    // The slide goes to the end of the list, and then the host rewrites config.txt.
    recent.push_back(entry);
    m_pHost->SetRecentPathsAndWriteConfig(recent);
}
