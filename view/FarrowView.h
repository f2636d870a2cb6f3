#pragma once
// CFarrowView: the window that shows one slide.
//
// Every zoom and pan becomes a change of the document's view scale and of
// the viewport of the navigation overlay (CDrawLogo); from these the
// document derives the part shown and the image's display rectangle
// (CFarrowDoc::UpdateVisibleRect), which also asks the loader for the
// tiles. The view keeps its display switches, the ring of previous and
// next views, the contrast tables of the image filters and the buffers
// of painting.
//
// Painting draws the whole view into a back buffer (a QImage) and copies
// the exposed part to the window; OnDraw paints into any QPainter on a
// QImage, so the view paints without a window too (tests, benchmarks).
//
// The loader thread asks for repaints through RequestRepaint and
// RequestRepaintAll, which only post the request to the GUI thread.

#include "platform/Dib.h"
#include "platform/ImageFilters.h"
#include "slide/DocumentLinks.h"
#include "slide/TileTypes.h"
#include "view/EdgePan.h"
#include "view/MarkFileCommands.h"
#include "view/Measure.h"
#include "view/OverlayPlacement.h"
#include "view/RoiRolling.h"
#include "view/SmartView.h"
#include "view/ViewHost.h"
#include "view/ViewPainter.h"
#include "view/ViewRing.h"
#include "view/ViewZoom.h"
#include "view/ZoomTarget.h"

#include <QImage>
#include <QPointer>

#include <array>
#include <list>
#include <memory>
#include <vector>

class CCellMarkObj;
class CMagnifierWnd;
struct OperationRecord;
class CMarkToolDialog;
class QPainter;
namespace markinfo {
struct StoredView;
}

class CFarrowView : public CSmartView, public ISlideViewLink, public lumavo::view::IZoomTarget {
    Q_OBJECT
public:
    static constexpr int kViewRingSize = CViewRing::kSize;
    static constexpr int kGridStep = 40;

    explicit CFarrowView(QWidget* parent = nullptr);
    ~CFarrowView() override;

    // The document the view shows (attached to it as its view) and the main
    // window whose bars it updates; both may be null.
    void SetDocument(CFarrowDoc* doc);
    // The main window's side of the view; null: none. A host that is a
    // QObject is forgotten when it is destroyed.
    void SetHost(lumavo::view::IViewHost* host);
    lumavo::view::IViewHost* Host() const;
    // The file the slide was read from, where the file dialogs of the view
    // start; empty for a remote slide (or none).
    QString LocalSlidePath() const;

    // ---- ISlideViewLink -------------------------------------------------
    CRect GetClientRect() const override { return CSmartView::GetClientRect(); }
    CRect GetImageRect() const override { return m_rcImage; }
    bool ShowsRoi() const override { return m_bShowRoi; }
    bool ShowsNavigation() const override { return m_bShowNavigation; }
    bool ShowsMarks() const override { return m_bShowMarks; }
    void OnDocumentUpdate(int hint) override { OnUpdate(hint); }
    void RequestRepaint(const CRect& clientRect) override;
    void RequestRepaintAll() override;
    bool GetCursorPosition(CPoint& client) const override;

    // ---- IZoomTarget ----------------------------------------------------
    // Clamps the scale (a negative one asks for the fit), applies it and
    // reports the magnification to the zoom slider bar. Always true.
    bool SetZoom(double scale, bool force) override;
    float PixelSize() const override;
    int ScanMagnification() const override;
    void FocusView() override { setFocus(Qt::OtherFocusReason); }

    // ---- Size, zoom and pan -------------------------------------------------
    // After the slide was read: the navigation overlay is made and the
    // slide fitted.
    void OnInitialUpdate();
    // The client size changed (also called by the resize event).
    void OnSize();
    // The view keeps what it shows when its size changes: it no longer
    // waits to be fitted to its final size (compare mode moved it).
    void EndPendingFit() { m_bFitPending = false; }
    // The scale at which the whole slide fits the client area; 0 without a
    // slide.
    double FitScale() const { return m_zoom.FitScale(); }
    // The lowest and highest scale SetZoom accepts.
    double MinZoom() const { return m_zoom.MinZoom(); }
    double MaxZoom() const { return m_zoom.MaxZoom(); }
    // The magnification the user sees: scan magnification x scale x
    // 0.0001 / pixel size.
    double ShownMagnification() const;
    // Fit On Screen: the fit scale, the whole slide centred in the view.
    void OnViewFitOnScreen();
    // Moves the content by (dx, dy) screen pixels (positive dx: to the
    // right).
    void PanBy(int dx, int dy);
    // Brings the level-0 point to the centre of the view.
    void CenterOn(int x, int y);
    // The mark at that position of the document's list becomes the only
    // selection and the view centres on it; end() does nothing.
    void GoToMark(std::list<CDrawObj*>::iterator pos);
    void GoToCellMark(std::list<CCellMarkObj*>::iterator pos);

    // ---- View commands (ViewCommands.cpp) ------------------------------------
    // The magnification toolbar: the shown magnification becomes that
    // number.
    void OnMagnification(int magnification);
    // One focal layer up or down, within -m_nMaxLayer..m_nMaxLayer.
    void OnViewUpperLevel();
    void OnViewLowerLevel();
    // Opens the same slide again in a window of its own.
    void OnFileCloneImage();
    // Change RB: flips the red/blue flag of the local slide file and opens
    // it again in a new window; "Fail to change RB." when it cannot.
    void OnToolsChangeRB();
    void OnViewRecordOperation();
    // Walks the view over the ROI at scale 1 in a serpentine of 30-pixel
    // steps; given again while it runs, it stops.
    void OnViewRoiRolling();
    // The tool windows Move Panel, Image Setting and History, on and off.
    void OnViewMovePanel();
    void OnViewImageSetting();
    void OnViewHistoryList();
    // Shows a recorded view again: its scale and its part of the slide.
    void RestoreOperation(const OperationRecord& record);
    // Shows a part of the slide (level-0 pixels) at a scale it was shown at
    // before; the scale stands as it was, also where the bounds now differ.
    void ShowRecordedView(const CRect& region, double scale);
    // The part of the slide shown, in level-0 pixels.
    CRect VisibleImageRect() const;

    // ---- Previous and next view (CViewRing) ---------------------------------
    // After every paint: the part the document shows and its scale.
    void PushViewHistory(CFarrowDoc* doc);
    void OnViewPreviousView();
    void OnViewNextView();
    bool CanGoPrevious() const { return m_viewRing.CanGoPrevious(); }
    bool CanGoNext() const { return m_viewRing.CanGoNext(); }

    // ---- Tool modes and display switches ----------------------------------
    void OnToolsSelect();
    void OnToolsPanning();
    void OnToolsZoom();
    // Window menu: mirror the slide top to bottom, or turn it by 180
    // degrees (never both).
    void OnWindowFlip();
    void OnWindowRotate180();
    void OnActivateView(bool activate) override;

    // ---- Compare mode and key help (ViewCompare.cpp) -------------------------
    // F11 and View > Compare Mode: compare mode on or off; the views of the
    // other slides follow this one at once when it goes on.
    void OnViewCompareMode();
    // Space and Help > Help: the key-help window, modal.
    void OnShowKeyHelp();
    // The other slide views follow this one, while compare mode is on.
    void SyncCompare();
    // The other slide views take this view's tool mode.
    void SyncToolModeOfOthers();

    // ---- Mouse, wheel and keys (ViewInput.cpp) ---------------------------------
    // The left button by tool mode; points are client pixels. Pan (5) and
    // zoom (4) act here; the annotation modes go on in ViewAnnotate.cpp.
    void OnLButtonDown(Qt::KeyboardModifiers modifiers, CPoint point);
    void OnMouseMove(Qt::KeyboardModifiers modifiers, bool leftHeld, CPoint point);
    void OnLButtonUp(Qt::KeyboardModifiers modifiers, CPoint point);
    void OnLButtonDblClk(Qt::KeyboardModifiers modifiers, CPoint point);
    // delta: 120 per notch, positive when turned away from the user.
    void OnMouseWheel(Qt::KeyboardModifiers modifiers, int delta);
    void OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void OnKeyUp(int key);
    // The edge zone under a client point: its index (0 left, then clockwise
    // from top-left) and pan direction; -1 when none.
    int EdgeZoneAt(CPoint point, int& dx, int& dy) const;
    CRect EdgeZoneRect(int zone) const;
    // Starts scrolling towards the zone's direction while the left button
    // stays down and the pointer stays in the zone (a GUI-thread timer).
    void AutoScrollEdge(int zone, CPoint start, int dx, int dy);
    bool EdgeScrolling() const;
    // The command a key sends (Ctrl rows only with Ctrl held); 0 for none.
    static int KeyCommand(int key, Qt::KeyboardModifiers modifiers);
    // The keys of the table that act with or without Ctrl.
    static std::vector<int> KeysWithOrWithoutCtrl();
    // Runs a command as its menu item would: through the main window when
    // there is one, else through this view; false when it did not run.
    bool SendCommand(int id);
    // The resource cursor last set by the input handlers (0: none yet).
    int CurrentCursorId() const { return m_nCursorId; }
    // The pointer's last position over the view (client pixels).
    CPoint LastMousePosition() const { return m_ptLastMouse; }
    // The magnifier at (10, 10) with a quarter of the client size; made on
    // first use.
    void PlaceMagnifier();
    // Repaints the shown magnifier when the client area (null: all of it)
    // meets the part it magnifies.
    void RepaintMagnifierOver(const QRect& area);

    // ---- Annotating (ViewAnnotate.cpp) ---------------------------------------
    // The mouse in the mark modes (1, 2, 3, 11: the current mark tool), the
    // cell-mark modes (8, 9), measuring (10) and the cross mark (7).
    void AnnotationButtonDown(Qt::KeyboardModifiers modifiers, CPoint point);
    void AnnotationMouseMove(Qt::KeyboardModifiers modifiers, bool leftHeld, CPoint point);
    void AnnotationButtonUp(Qt::KeyboardModifiers modifiers, CPoint point);
    void AnnotationDoubleClick(Qt::KeyboardModifiers modifiers, CPoint point);
    // The keys of the annotation commands: in select mode Left and Right
    // walk to the previous and next mark.
    void AnnotationKeyDown(int key);
    // A client point mirrored inside m_rcImage for the display switches,
    // then converted to level-0 pixels.
    CPoint ToolModePoint(CPoint client) const;
    void AddCellMarkAt(CPoint client);
    void DeleteCellMarksAt(CPoint client);
    // View menu: Measure (mode 10 on and off), Cross Mark, the cell marks
    // shown, and the Cell Mark List, Mark List and Comment windows.
    void OnViewMeasure();
    void OnViewCrossMark();
    void OnViewCellMark();
    void OnViewCellMarkList();
    void OnViewMarkList();
    void OnViewComment();
    void OnViewPreviousMark();
    void OnViewNextMark();
    // Asked before the slide's window closes (CMarkFileCommands::CanClose):
    // false keeps it open.
    bool CanCloseWithMarks() { return m_markFile.CanClose(); }
    // The part shown that a file read on request stores (its region and
    // scale, each when found): shown through the zoom, so that the zoom bar
    // and the navigation overlay follow.
    void ShowLoadedView(const markinfo::StoredView& stored);
    // Closes every tool window this view opened.
    void CloseToolWindows();
    void SetMarkCursor(Qt::CursorShape shape) override;

    bool m_bButtonDown = false;
    bool m_bZoomedOut = false;

    // ---- Painting ---------------------------------------------------------
    // Paints the whole view (slide and overlays) with painter, whose device
    // is an image of the view's size.
    void OnDraw(QPainter& painter);
    // The view painted into a new image of its size.
    QImage RenderToImage();
    // Paints the cached tiles that meet region (level-0 pixels) at origin,
    // size being that of the shown image (for mirroring); multiplier 1 for
    // the view, 2 for the magnifier. Returns the number of tiles drawn.
    int PaintTiles(QPainter& painter, const CRect& region, CPoint origin, CSize size, int multiplier);
    // Paints the part region (level-0 pixels) of a plain picture over
    // (0, 0, size), mirrored as the display switches say and with the
    // image settings applied (the magnifier). False when the slide is not
    // a plain picture.
    bool PaintPictureRegion(QPainter& painter, const CRect& region, CSize size)
    {
        return m_painter.PaintPictureRegion(painter, region, size);
    }
    // The bytes held between paints by the buffers of tile painting and of
    // the magnifier's plain-picture painting.
    size_t TilePaintBufferBytes() const { return m_painter.TilePaintBufferBytes(); }
    void DrawScaleBar(QPainter& painter);
    void DrawGrid(QPainter& painter);
    void DrawRubberBand(QPainter& painter, int x1, int y1, int x2, int y2);
    void DrawCrossMark(QPainter& painter);
    // The scale bar's text for 200 screen pixels, and the measuring line's
    // length text.
    QString ScaleBarText() const;
    QString MeasureText() const;
    // Appends the part shown to the document's operation list while it
    // records.
    void RecordOperation(CFarrowDoc* doc);

    // How the last paint drew the slide.
    using PaintPath = CViewPainter::PaintPath;
    PaintPath LastPaintPath() const { return m_painter.LastPath(); }
    int LastPaintTileCount() const { return m_painter.LastTileCount(); }
    // How often the sharp path composed its picture from the tiles.
    int ComposeCount() const { return m_painter.ComposeCount(); }

    // ---- Commands of the layers above ------------------------------------------
    // A set of commands that the application gives the view (its exports):
    // its handlers join the view's own in the routing chain, and it goes
    // first when the view goes, while the document is still there.
    class CAttachedCommands {
    public:
        virtual ~CAttachedCommands() = default;
        virtual void Register(lumavo::platform::CommandMap& map) = 0;
    };
    void AttachCommands(std::unique_ptr<CAttachedCommands> commands);
    // The attached set of type T, or null.
    template <class T>
    T* AttachedCommands() const
    {
        for (const auto& c : m_attachedCommands)
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
        return nullptr;
    }

    // ---- State ------------------------------------------------------------
    CRect m_rcImage;  // where the image is shown in the client area
    int m_nPanStep = 10;
    CViewRing m_viewRing;
    std::array<CRect, kViewRingSize>& m_rcViewRing = m_viewRing.m_rcViewRing;
    std::array<double, kViewRingSize>& m_dViewRingScale = m_viewRing.m_dViewRingScale;
    int& m_nViewRingIndex = m_viewRing.m_nViewRingIndex;
    bool& m_bViewRingPush = m_viewRing.m_bViewRingPush;
    bool m_bShowScaleBar = true;
    bool m_bShowMagnifier = false;
    bool m_bShowNavigation = true;
    bool m_bShowMarks = true;
    bool m_bShowRoi = true;
    bool m_bShowGrid = false;
    bool m_bShowCellMarks = true;
    // Rubber bands and measuring, set by the mouse; -1 corners: no band.
    CRect m_rcZoomBand{-1, -1, -1, -1};
    CRect m_rcOverlayBand{-1, -1, -1, -1};
    bool m_bBandInOverlay = false;
    CMeasure m_measure;
    CPoint& m_ptMeasureStart = m_measure.m_ptMeasureStart;
    CPoint& m_ptMeasureEnd = m_measure.m_ptMeasureEnd;
    bool& m_bMeasuring = m_measure.m_bMeasuring;
    CMagnifierWnd* m_pMagnifier = nullptr;  // a child widget, made by OnInitialUpdate
    // Which tool windows this view opened are open: set by their commands,
    // cleared when the user closes one or the view goes.
    struct ToolWindowsOpen {
        bool m_bMovePanelOpen = false;
        bool m_bMarkListOpen = false;
        bool m_bCommentOpen = false;
        bool m_bImageSettingOpen = false;
        bool m_bCellMarkListOpen = false;
    } m_windowsOpen;
    // The slide picture and its buffers, with the contrast tables.
    CViewPainter m_painter;
    ContrastTables& m_byContrastTables = m_painter.m_byContrastTables;
    // ROI rolling, with its running flag.
    CRoiRolling m_roiRolling;
    bool& m_bRoiRolling = m_roiRolling.m_bRoiRolling;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void StopRoiRolling() override { m_bRoiRolling = false; }
    void SetDrawCursor() override;

private:
    void RegisterCommands();
    void RegisterCompareCommands();
    void RegisterAnnotationCommands();
    void RegisterViewCommands();
    void StepLayer(int direction);
    // One step of ROI rolling; false when the view, its document or the
    // program went away during it.
    bool RollStep(int dx, int dy);
    void EndRoiRolling();
    QPoint ToolWindowOrigin() const;
    // Creates a tool window from its template over this view and shows it,
    // moved from the view's corner by (dxNum / dxDen, dyNum / dyDen) of its
    // own size. False (the dialog deleted) when it cannot be built.
    bool OpenToolWindow(CMarkToolDialog* dialog, int templateId, int dxNum, int dxDen, int dyNum, int dyDen);
    void WalkMarks(bool forward);
    void PressMarkTool(Qt::KeyboardModifiers modifiers, CPoint point);
    // The cursor of the cell-mark modes; false in any other mode.
    bool ShowCellModeCursor();
    void MeasureTo(CPoint point, bool released);
    void RefreshCellMarkWindows();
    void DrawNetBand(QPainter& painter);
    // The navigation overlay's placement for the client size; false
    // without an overview.
    bool PlaceOverlay(bool roundHeight, OverlayPlacement& placement) const;
    void CreateNavigationOverlay(const OverlayPlacement& placement);
    void UpdateVisibleRect();
    // The fit scale with the viewport centred on the navigation overlay.
    void FitWholeSlide(bool force);
    void ReportZoomToBar();
    // The document's status texts, written only while this view is active.
    void ShowStatusTexts();
    void ToggleSwitch(bool& value);
    void StopMovingCommands();
    void RestoreRingEntry();
    // The navigation-overlay point of the middle of a region of the image
    // (level-0 pixels, as displayed).
    CPoint OverlayCentreOf(const CRect& region) const;
    void ApplyDisplaySwitch(bool flip);

    // Input helpers.
    void SetToolCursor(int id);
    bool InOverlay(CPoint point) const;
    bool OnMagnifier(CPoint point) const;
    void PressInOverlay(CPoint point);
    CEdgePan::Host EdgePanHost();

    // Painting helpers.
    void DrawOverlays(QPainter& painter);
    void DrawMeasure(QPainter& painter);

    CFarrowDoc* m_pDoc = nullptr;
    // The File menu's mark-information file commands.
    CMarkFileCommands m_markFile{*this};
    // The scale: its bounds and the one place that sets it.
    CViewZoom m_zoom{[this] { return GetClientRect(); }};
    lumavo::view::IViewHost* m_pHost = nullptr;
    QPointer<QObject> m_hostObject;  // the host as a QObject, when it is one
    bool m_bHostIsObject = false;
    std::vector<std::unique_ptr<CAttachedCommands>> m_attachedCommands;
    // The initial fit was made while the view was hidden (its size was not
    // the final one): the first sizes it gets while shown fit again, until
    // anything else zooms or pans; each of those fits starts the ring of
    // previous and next views afresh.
    bool m_bFitPending = false;
    bool m_bInitialUpdateDone = false;
    // Input state: the cursor shown, the last pointer position and the
    // edge scroll.
    int m_nCursorId = 0;
    CPoint m_ptLastMouse{0, 0};
    CEdgePan m_edgePan{EdgePanHost()};
};
