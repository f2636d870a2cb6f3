// CFarrowView: compare mode and the key help.

#include "view/CompareHost.h"
#include "view/FarrowView.h"
#include "view/KeyHelpDlg.h"
#include "view/ViewGlobals.h"

#include "res/ResourceIds.h"

namespace ids = lumavo::res::ids;

namespace {
// Compare host shared by every view; null until SetCompareHost runs, and each user below tests it
// first.
ICompareHost* g_pCompareHost = nullptr;
}  // namespace

// Passing null turns compare syncing off, so SyncCompare and SyncToolModeOfOthers then do nothing.
void SetCompareHost(ICompareHost* host) { g_pCompareHost = host; }
ICompareHost* CompareHost() { return g_pCompareHost; }

void CFarrowView::RegisterCompareCommands()
{
    m_messageMap.On(ids::cmd::ViewCompareMode, [this] { OnViewCompareMode(); });
    m_messageMap.OnUpdate(ids::cmd::ViewCompareMode, [](lumavo::platform::CCmdUI& ui) {
        ui.Enable(true);
        // The command stays enabled at all times and is checked while compare mode is on.
        ui.SetCheck(g_bCompareMode ? 1 : 0);
    });
    m_messageMap.On(ids::cmd::KeyHelp, [this] { OnShowKeyHelp(); });
}

void CFarrowView::SyncCompare()
{
    // Other views are synced only while compare mode is on and a host is set.
    if (g_bCompareMode && g_pCompareHost)
        g_pCompareHost->SyncViews();
}

void CFarrowView::SyncToolModeOfOthers()
{
    if (g_pCompareHost)
        g_pCompareHost->SyncToolMode();
}

void CFarrowView::OnViewCompareMode()
{
    g_bCompareMode = !g_bCompareMode;
    // Either way cross-mark mode ends; turning compare on syncs the other views at once.
    g_bCrossMarkMode = false;
    if (g_bCompareMode)
        SyncCompare();
    OnToolsPanning();
    RefreshOpenCellMarkDlg();
}

void CFarrowView::OnShowKeyHelp()
{
    CKeyHelpDlg dialog(this);
    // exec runs the dialog until it is closed.
    dialog.exec();
}
