// CFarrowView: the keyboard table, the fixed magnifications, the focal
// layers, Clone Image, operation recording and the automatic scan of the
// region of interest (ROI rolling).

#include "view/FarrowView.h"

#include "marks/DocumentAnnotations.h"
#include "marks/DrawLogo.h"
#include "marks/DrawObj.h"
#include "platform/PumpMessages.h"
#include "platform/RectFit.h"
#include "res/ResourceIds.h"
#include "slide/FarrowDoc.h"
#include "view/Magnifier.h"
#include "view/ToolWindows.h"
#include "view/ViewGlobals.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <iterator>

namespace ids = lumavo::res::ids;
using lumavo::platform::CCmdUI;

namespace {

struct KeyRow {
    int key;
    // With ctrl false, the key also matches while Ctrl is held.
    bool ctrl;  // only with Ctrl held
    int command;
};

// The keys that send a command of the view or of the main window. Ctrl+1
// to Ctrl+8 and the arrows act directly (OnKeyDown).
constexpr KeyRow kKeyTable[] = {
    {Qt::Key_Z, true, ids::cmd::ToolsZoom},
    {Qt::Key_W, true, ids::cmd::ToolsPanning},
    {Qt::Key_S, true, ids::cmd::ToolsSelect},
    {Qt::Key_R, true, ids::cmd::ViewRoiRolling},
    {Qt::Key_H, true, ids::cmd::ViewRecordOperation},
    {Qt::Key_F2, false, ids::cmd::ExtractRegion},
    {Qt::Key_F3, false, ids::cmd::Snapshot},
    {Qt::Key_F4, false, ids::cmd::ViewMagnifier},
    {Qt::Key_F5, false, ids::cmd::ViewNavigation},
    {Qt::Key_F6, false, ids::cmd::ViewMovePanel},
    {Qt::Key_F7, false, ids::cmd::ViewComment},
    {Qt::Key_F8, false, ids::cmd::ViewFullScreen},
    {Qt::Key_F9, false, ids::cmd::ViewCrossMark},
    {Qt::Key_F11, false, ids::cmd::ViewCompareMode},
    {Qt::Key_PageUp, false, ids::cmd::ViewPreviousView},
    {Qt::Key_PageDown, false, ids::cmd::ViewNextView},
    {Qt::Key_Space, false, ids::cmd::KeyHelp},
};

struct MagButton {
    int command;
    int magnification;
};

constexpr MagButton kMagButtons[] = {
    {ids::cmd::Mag1x, 1},   {ids::cmd::Mag2x, 2},   {ids::cmd::Mag5x, 5},   {ids::cmd::Mag10x, 10},
    {ids::cmd::Mag20x, 20}, {ids::cmd::Mag40x, 40}, {ids::cmd::Mag63x, 63}, {ids::cmd::Mag100x, 100},
};

// The rolling pause is slept after each step once the pending messages are pumped.
constexpr int kRollPauseMs = 10;

}  // namespace

// The first matching row wins. For example, Ctrl+F5 still gives ViewNavigation, while Z without
// Ctrl matches no row and gives 0.
int CFarrowView::KeyCommand(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    for (const KeyRow& row : kKeyTable)
        if (row.key == key && (ctrl || !row.ctrl))
            return row.command;
    return 0;
}

std::vector<int> CFarrowView::KeysWithOrWithoutCtrl()
{
    std::vector<int> keys;
    for (const KeyRow& row : kKeyTable)
        if (!row.ctrl)
            keys.push_back(row.key);
    return keys;
}

bool CFarrowView::SendCommand(int id)
{
    // Through the main window when there is one, so that its own commands
    // (full screen, compare mode, key help) are reached and a disabled
    // command does not run.
    if (lumavo::view::IViewHost* host = Host())
        return host->SendCommand(id);
    // Without a host, the command is routed through a chain that holds only this view.
    lumavo::platform::ICommandTarget* self = this;
    return lumavo::platform::RouteCommand(lumavo::platform::CommandChain(&self, 1), id);
}

void CFarrowView::RegisterViewCommands()
{
    const auto always = [](CCmdUI& ui) { ui.Enable(true); };
    for (const MagButton& button : kMagButtons) {
        const int m = button.magnification;
        // Each handler captures its own magnification by value, so all eight buttons keep their
        // own value after the loop ends.
        m_messageMap.On(button.command, [this, m] { OnMagnification(m); });
        m_messageMap.OnUpdate(button.command, always);
    }
    m_messageMap.On(ids::cmd::ViewUpperLevel, [this] { OnViewUpperLevel(); });
    m_messageMap.OnUpdate(ids::cmd::ViewUpperLevel, [this](CCmdUI& ui) {
        // The focal layers run from -m_nMaxLayer to m_nMaxLayer. Upper is enabled below the top,
        // and Lower above the bottom.
        ui.Enable(m_pDoc && m_pDoc->m_nMaxLayer > 0 && m_pDoc->m_nCurLayer < m_pDoc->m_nMaxLayer);
    });
    m_messageMap.On(ids::cmd::ViewLowerLevel, [this] { OnViewLowerLevel(); });
    m_messageMap.OnUpdate(ids::cmd::ViewLowerLevel, [this](CCmdUI& ui) {
        ui.Enable(m_pDoc && m_pDoc->m_nMaxLayer > 0 && m_pDoc->m_nCurLayer > -m_pDoc->m_nMaxLayer);
    });
    m_messageMap.On(ids::cmd::FileCloneImage, [this] { OnFileCloneImage(); });
    m_messageMap.On(ids::cmd::ViewRoiRolling, [this] { OnViewRoiRolling(); });
    m_messageMap.OnUpdate(ids::cmd::ViewRoiRolling, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_bRoiRolling ? 1 : 0);
    });
    m_messageMap.On(ids::cmd::ViewRecordOperation, [this] { OnViewRecordOperation(); });
    m_messageMap.OnUpdate(ids::cmd::ViewRecordOperation,
                          [this](CCmdUI& ui) { ui.SetCheck(m_pDoc && m_pDoc->m_bRecording ? 1 : 0); });
    m_messageMap.On(ids::cmd::ViewHistoryList, [this] { OnViewHistoryList(); });
    m_messageMap.OnUpdate(ids::cmd::ViewHistoryList,
                          [this](CCmdUI& ui) { ui.SetCheck(m_pDoc && m_pDoc->m_bHistoryOpen ? 1 : 0); });
    m_messageMap.On(ids::cmd::ViewMovePanel, [this] { OnViewMovePanel(); });
    m_messageMap.OnUpdate(ids::cmd::ViewMovePanel,
                          [this](CCmdUI& ui) { ui.SetCheck(m_windowsOpen.m_bMovePanelOpen ? 1 : 0); });
    m_messageMap.On(ids::cmd::ViewImageSetting, [this] { OnViewImageSetting(); });
    m_messageMap.OnUpdate(ids::cmd::ViewImageSetting, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_windowsOpen.m_bImageSettingOpen ? 1 : 0);
    });
    m_messageMap.On(ids::cmd::ToolsChangeRB, [this] { OnToolsChangeRB(); });
    m_messageMap.OnUpdate(ids::cmd::ToolsChangeRB, always);
    // Its handler belongs to the application; the view enables it.
    m_messageMap.OnUpdate(ids::cmd::ToolsDivideImage, always);
}

void CFarrowView::OnMagnification(int magnification)
{
    CFarrowDoc* doc = m_pDoc;
    StopMovingCommands();
    // The moving commands stop even when no zoom follows. A document magnification of zero or less
    // returns before the division.
    if (!doc || doc->m_nMagnification <= 0)
        return;
    // Example: with a document magnification of 40, Mag20x gives PixelSize() * 20 * 10000 / 40,
    // which is PixelSize() * 5000.
    SetZoom(static_cast<double>(PixelSize()) * magnification * 10000.0 / doc->m_nMagnification, false);
}

void CFarrowView::StepLayer(int direction)
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    // The layer stays within -m_nMaxLayer..m_nMaxLayer. At either limit it stays put, but the view
    // is still refreshed.
    if (direction > 0 && doc->m_nCurLayer < doc->m_nMaxLayer)
        ++doc->m_nCurLayer;
    else if (direction < 0 && doc->m_nCurLayer > -doc->m_nMaxLayer)
        --doc->m_nCurLayer;
    UpdateVisibleRect();
    update();
}

void CFarrowView::OnViewUpperLevel() { StepLayer(1); }

void CFarrowView::OnViewLowerLevel() { StepLayer(-1); }

void CFarrowView::OnFileCloneImage()
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc || !doc->GetHost() || doc->m_strSlidePath.empty())
        return;
    // A slide read from a server is opened from the server again: its
    // path is a URL or a path on the server, never a local file.
    if (doc->m_nOpenMode == CFarrowDoc::kRemoteTmap)
        doc->GetHost()->OpenRemoteSlideCopy(*doc);
    else
        doc->GetHost()->OpenSlideCopy(doc->m_strSlidePath);
}

void CFarrowView::OnToolsChangeRB()
{
    // The file's red/blue flag flips; this window keeps the colours it
    // opened with and a new window shows the slide as it now reads.
    CFarrowDoc* doc = m_pDoc;
    if (!doc || !doc->GetHost())
        return;
    // The path is copied before the toggle and is used to open the new window. If the toggle
    // fails, a message is shown and no window opens.
    const std::string path = doc->m_strSlidePath;
    if (!doc->ToggleRedBlueSwap()) {
        doc->GetHost()->ShowMessage(0, docmsg::kFailChangeRb, DocMessageIcon::None);
        return;
    }
    doc->GetHost()->OpenSlideCopy(path);
}

void CFarrowView::OnViewRecordOperation()
{
    // Toggling recording always clears the ROI-rolling flag.
    m_bRoiRolling = false;
    if (m_pDoc)
        m_pDoc->m_bRecording = !m_pDoc->m_bRecording;
}

// ---- ROI rolling ------------------------------------------------------------------------------

CRect CFarrowView::VisibleImageRect() const
{
    // The view's image rectangle is converted into image coordinates when a document exists.
    CRect visible = m_rcImage;
    if (m_pDoc)
        m_pDoc->ClientRectToImage(visible, true);
    return visible;
}

void CFarrowView::EndRoiRolling()
{
    m_bRoiRolling = false;
    m_nToolMode = kToolPan;
    RefreshOpenCellMarkDlg();
    UpdateVisibleRect();
    update();
}

bool CFarrowView::RollStep(int dx, int dy)
{
    // The QPointer notices whether the view was deleted while messages were pumped. A step returns
    // false if pumping gives 0, if the view or document is gone or being destroyed, or if the view
    // now shows another document.
    QPointer<CFarrowView> self(this);
    CFarrowDoc* doc = m_pDoc;
    PanBy(dx, dy);
    update();
    if (PumpPendingMessages() == 0 || !self || !doc || doc->m_bDestroying || self->m_pDoc != doc)
        return false;
    QThread::msleep(kRollPauseMs);
    return true;
}

void CFarrowView::OnViewRoiRolling()
{
    CFarrowDoc* doc = m_pDoc;
    m_bRoiRolling = !m_bRoiRolling;
    // Any replay is told to stop on both toggles.
    if (doc)
        doc->m_bStopReplay = true;
    if (!m_bRoiRolling) {
        // A loop that runs sees the cleared flag at its next test.
        RefreshOpenCellMarkDlg();
        UpdateVisibleRect();
        update();
        return;
    }
    // Without a ROI it switches itself off at once, in pan mode.
    if (!doc || !AnnotationsOf(*doc).m_pRoi) {
        m_bRoiRolling = false;
        m_nToolMode = kToolPan;
        return;
    }
    QPointer<CFarrowView> self(this);
    // The mode is none during the walk. Messages are pumped once before the first move, and then
    // the flag and the ROI are tested again, because the pumped messages can switch rolling off or
    // remove the ROI.
    m_nToolMode = kToolNone;
    if (PumpPendingMessages() == 0 || !self || doc->m_bDestroying || m_pDoc != doc)
        return;
    QThread::msleep(kRollPauseMs);
    if (!m_bRoiRolling || !AnnotationsOf(*doc).m_pRoi) {
        m_bRoiRolling = false;
        m_nToolMode = kToolPan;
        return;
    }
    CRect roi = AnnotationsOf(*doc).m_pRoi->m_rcMark;
    // The ROI is normalised and clipped to the image, and then the zoom is set to 1.0.
    roi.NormalizeRect();
    CRect bounds(0, 0, static_cast<int>(doc->m_nImageWidth), static_cast<int>(doc->m_nImageHeight));
    FitRectInside(roi, bounds);
    if (doc->m_dViewScale != 1.0)
        SetZoom(1.0, false);
    CRect visible = VisibleImageRect();
    if (visible.left != roi.left || visible.top != roi.top) {
        // The overlay's viewport moves by the image offset divided by k. Example: visible.left
        // 1000, roi.left 400 and k 0.05 give -(600)/0.05 = -12000.
        const double k = doc->m_dOverviewScale * doc->m_dViewScale;
        if (CDrawLogo* overlay = AnnotationsOf(*doc).m_pNavFrame; overlay && k > 0)
            overlay->OffsetViewport(-(visible.left - roi.left) / k, -(visible.top - roi.top) / k);
        UpdateVisibleRect();
        if (m_bShowMagnifier && m_pMagnifier)
            m_pMagnifier->update();
        update();
        ReportZoomToBar();
    }
    visible = VisibleImageRect();
    // If the view already covers the whole ROI, there is nothing to walk and rolling ends in pan
    // mode.
    if (visible.Width() >= roi.Width() && visible.Height() >= roi.Height()) {
        m_bRoiRolling = false;
        m_nToolMode = kToolPan;
        return;
    }
    // A step that met the end of the program or of the view ends the
    // command at once, touching nothing.
    CRoiRolling::Host host;
    // The walk reads the visible rectangle and moves through these callbacks, so every step goes
    // through RollStep's checks.
    host.visible = [this] { return VisibleImageRect(); };
    host.step = [this](int dx, int dy) { return RollStep(dx, dy); };
    if (!m_roiRolling.Walk(roi, host))
        return;
    EndRoiRolling();
}

// ---- Tool windows that drive the view ---------------------------------------------------------

void CFarrowView::OnViewMovePanel()
{
    if (m_windowsOpen.m_bMovePanelOpen) {
        g_slotMovePanel.Close();
        m_windowsOpen.m_bMovePanelOpen = false;
    } else {
        g_slotMovePanel.Close();
        m_windowsOpen.m_bMovePanelOpen =
            OpenToolWindow(new CMovePanelDlg(&g_slotMovePanel), ids::dlg::MovePanel, 1, 1, 0, 1);
    }
    update();
}

void CFarrowView::OnViewImageSetting()
{
    if (m_windowsOpen.m_bImageSettingOpen) {
        g_slotImageSetting.Close();
        m_windowsOpen.m_bImageSettingOpen = false;
    } else {
        g_slotImageSetting.Close();
        auto* dialog = new CImageSettingDlg(&g_slotImageSetting);
        m_windowsOpen.m_bImageSettingOpen = OpenToolWindow(dialog, ids::dlg::ImageSetting, 0, 1, 0, 1);
        // Near the view's right edge, above its bottom.
        if (m_windowsOpen.m_bImageSettingOpen) {
            const QPoint origin = ToolWindowOrigin();
            // Example: with a 1200x800 view, a 300x250 dialog and the origin at (0,0), the dialog
            // goes to (890, 350).
            dialog->move(origin.x() + width() - dialog->width() - 10, origin.y() + height() - dialog->height() - 200);
        }
    }
    update();
}

void CFarrowView::OnViewHistoryList()
{
    CFarrowDoc* doc = m_pDoc;
    if (!doc)
        return;
    // The history window's open flag lives in the document, not the view, so a view without a
    // document returns first.
    if (doc->m_bHistoryOpen) {
        g_slotHistory.Close();
        doc->m_bHistoryOpen = false;
    } else {
        g_slotHistory.Close();
        doc->m_bHistoryOpen = OpenToolWindow(new CHistoryDlg(&g_slotHistory), ids::dlg::History, 1, 1, 3, 5);
    }
    update();
}

void CFarrowView::RestoreOperation(const OperationRecord& record) { ShowRecordedView(record.rect, record.scale); }

// ---- Magnifier --------------------------------------------------------------------------------

void CFarrowView::PlaceMagnifier()
{
    // The magnifier is created on first use. If Create fails, it is deleted and the pointer stays
    // null, so the next call tries again.
    if (!m_pMagnifier) {
        auto* magnifier = new CMagnifierWnd(this);
        if (!magnifier->Create()) {
            delete magnifier;
            return;
        }
        m_pMagnifier = magnifier;
    }
    const CRect client = GetClientRect();
    // The magnifier is a quarter of the client size, and at least 1x1. For example, a 1000x600
    // client gives 250x150 at (10,10).
    m_pMagnifier->setGeometry(10, 10, std::max(1, client.Width() >> 2), std::max(1, client.Height() >> 2));
    m_pMagnifier->setVisible(m_bShowMagnifier);
}
