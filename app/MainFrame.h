#pragma once
// The main window: a multiple-document frame with the main toolbar 128,
// the magnification toolbar 138 and the zoom slider bar 142 (both disabled
// until a slide opens), a six-pane status bar and the workspace whose
// background carries the maker's name in its bottom-right corner. It shows
// menu 128 while no slide window exists and menu 129 while one does, keeps
// the list of slide files opened or recorded since start-up and a pointer
// to the current document, and switches full-screen mode.
//
// Commands are routed from here: active view, its document, its child
// frame, this frame, the application (SetApplicationTarget).

#include "app/DocumentSeams.h"
#include "app/GroupThumbnails.h"
#include "app/RemoteOpenDlg.h"
#include "platform/CommandRouting.h"

#include <QByteArray>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

namespace lumavo::res {
class ResourceLibrary;
}

namespace lumavo::app {

class CChildFrame;
class CMainToolBar;
class CZoomSliderBar;
class CommandRegistry;

// The workspace (MDI client area) with its own background: the desktop
// colour and "Ostrel,Inc." embossed in the bottom-right corner.
class CMdiClientWnd : public QMdiArea {
    Q_OBJECT
public:
    explicit CMdiClientWnd(QWidget* parent = nullptr);

    QString BackgroundText() const { return m_text; }
    QFont BackgroundFont() const { return m_font; }
    QColor DesktopColor() const;
    // The rectangle the corner text is centred in for the three passes
    // (green, white, button face), in viewport coordinates.
    QList<QRect> TextRects() const;
    QSize StoredSize() const { return {m_cx, m_cy}; }
    // Whole redraws caused by a size change after the first one.
    int SizeRedraws() const { return m_sizeRedraws; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_cx = 0;
    int m_cy = 0;
    QFont m_font;
    QString m_text;
    int m_sizeRedraws = 0;
};

// The six-pane status bar: the message pane (idle text "Ready"), the ROI or
// visible size, the cursor position, CAP, NUM and SCRL.
class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBar(QWidget* parent = nullptr);

    // One pane per id, 0 standing for the message pane. A pane's width is
    // that of its string-table text. False when an id other than the
    // message pane's has no string.
    bool SetIndicators(const res::ResourceLibrary& library, const QList<int>& ids);
    int PaneCount() const { return static_cast<int>(m_panes.size()); }
    QLabel* Pane(int index) const { return m_panes.value(index); }
    int CommandToIndex(int id) const { return static_cast<int>(m_ids.indexOf(id)); }
    // An empty text puts the message pane back to its idle text.
    void SetPaneText(int index, const QString& text);
    QString GetPaneText(int index) const;

private:
    QList<QLabel*> m_panes;
    QList<int> m_ids;
    QString m_idleText;
};

class CMainFrame : public QMainWindow, public lumavo::platform::CCommandTarget, public IDocumentWorkspace {
    Q_OBJECT
public:
    static constexpr int kIdleUpdateMs = 100;

    CMainFrame(CommandRegistry& commands, const res::ResourceLibrary& library, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the frame from resource 128: bars, status bar, workspace,
    // menu, accelerators. False when the main toolbar, the magnification
    // toolbar or the status bar cannot be built (the program then ends);
    // a zoom slider bar that cannot be built is only left out.
    bool LoadFrame();

    // The title while no document is active ("Lumavo").
    QString FrameTitle() const { return m_title; }

    // --- slide windows
    // Adds a child frame to the workspace, maximised and active.
    void AddChildFrame(CChildFrame* child) override;
    CChildFrame* ActiveChildFrame() const override;
    QList<CChildFrame*> ChildFrames() const override { return m_children; }
    // The menu shown now: 128 without slide windows, 129 with.
    int CurrentMenuId() const { return m_menuId; }
    // The document the commands and the status panes refer to; not owned.
    // Cleared by the frame itself when that document's last window goes.
    void SetCurrentDocument(IShellDocument* document) override;
    IShellDocument* CurrentDocument() const override { return m_pCurrentDoc; }
    void TileChildrenVertically() override;
    void TileChildrenHorizontally();
    // Window > Cascade: the shown slide windows overlap, each shifted by a
    // title bar's height from the one before, each large enough to show its
    // slide.
    void CascadeChildren();
    // The Window menu lists the slide windows after its own items, in the
    // order they opened: "&1 NAME" to "&9 NAME", then "10 NAME" and on,
    // the active one checked; choosing one activates it. The entries
    // follow every window that opens, closes or is activated. NAME is the
    // window's title: its slide's path, and where several windows show
    // slides of that path (Clone Image, Change RB) ":1", ":2", ... in the
    // order they opened, numbered again when one of them closes.
    QList<QAction*> WindowListEntries() const { return m_windowEntries; }
    // Makes `child` the active slide window (restored when minimised).
    void ActivateChildFrame(CChildFrame* child);

    // --- the slide views' host: the zoom slider bar, when it was built
    void EnableZoomBar() override;
    void SetZoomBarView(int scanMagnification, lumavo::view::IZoomTarget* view) override;
    void SetZoomBarMagnification(double magnification, bool notify) override;
    bool SendCommand(int id) override { return OnCmdMsg(id); }

    // --- the document template's side of the window
    QWidget* Window() override { return this; }
    QMdiArea* Workspace() const override { return m_wndMdiClient; }
    void SetZoomBarEnabled(bool enable) override;
    void SetMagBarEnabled(bool enable) override;
    void SetStatusPane(int pane, const QString& text) override;
    QStringList FileList() const override { return m_arrFileList; }
    void AppendToFileList(const QString& entry) override { m_arrFileList.append(entry); }
    QString LastHttpUrl() const override { return m_strLastHttpUrl; }
    void SetLastHttpUrl(const QString& url) override { m_strLastHttpUrl = url; }

    // --- file list
    void ClearFileList() { m_arrFileList.clear(); }
    void FindFilesByExt(const QString& pattern, const QString& ending);
    void CollectConfiguredTmaps(const QStringList& recentPaths);
    QString GetLastListedFile() const;

    // --- bars and modes
    void OnViewSlideBar();
    void ToggleFullScreen();
    // The slide view's F8 (and Esc in full screen).
    void SwitchFullScreen() { ToggleFullScreen(); }
    // Whether the zoom slider bar starts a toolbar row of its own because
    // the main toolbar's row is too narrow for both.
    bool ZoomBarOnOwnRow() const { return m_zoomBarBreak; }
    // Lets the window accept dropped files; each is handed to filesDropped.
    void DragAcceptFiles(bool accept = true) { setAcceptDrops(accept); }

    // --- remote slides
    // The document template that opens the slides the remote-open dialog
    // names; without one "Open Remote File..." stays disabled.
    void SetDocumentOpener(IDocumentOpener* opener) override { m_pOpener = opener; }
    IDocumentOpener* DocumentOpener() const override { return m_pOpener; }
    // "Open Remote File...": the remote-open dialog, filled from the
    // remote entries of "config.txt" (the last FTP and the last HTTP entry;
    // the way of the last remote entry) over the values given earlier in
    // this run, then the open of what it names. False when it was
    // cancelled or the open failed.
    bool OnFileOpenRemote();
    // A URL of the command line or of a later start: remembered as the
    // dialog would remember it, then opened without the dialog.
    bool OpenRemoteFromUrl(const QString& url);
    // What the user gave the remote-open dialog last (in memory only).
    RemoteOpenValues m_remote;
    // The URL of the slide opened last over HTTP: opening it again does
    // nothing until a slide window closes.
    QString m_strLastHttpUrl;
    // "config.txt"; the one in the configuration folder when empty.
    void SetConfigPath(const QString& path) { m_configPath = path; }
    QString ConfigPath() const;

    // --- the group of slides
    // "Open Group Files...": shows the Open Group Files dialog, or closes
    // it when it is shown.
    void OnFileOpenGroup();
    // Opens an entry of the file list: a local slide through the document
    // template, an HTTP or FTP entry remotely (an FTP entry with the login
    // given this run when its host and port are the same).
    bool OpenListedSlide(const QString& entry);
    // Reads the thumbnails of the group dialog off the GUI thread.
    CThumbnailReader& ThumbnailReader() { return *m_thumbReader; }
    // The FTP login given this run (memory only).
    net::FtpLogin RemoteLogin() const;

    // --- commands
    void SetApplicationTarget(lumavo::platform::ICommandTarget* target) { m_pAppTarget = target; }
    // Runs command `id` through the chain; true when it ran.
    bool OnCmdMsg(int id);
    // The chain's update handlers for one command.
    void RouteCommandUI(lumavo::platform::CCmdUI& ui);
    bool IsCommandEnabled(int id);
    // Refreshes the toolbar buttons (the idle timer calls it).
    void UpdateToolBars();
    // Refreshes every command of the frame's menus and bars.
    void UpdateAllCommands();
    CommandRegistry& Commands() { return m_commands; }

    // Members other parts of the program use.
    CStatusBar* m_wndStatusBar = nullptr;
    CZoomSliderBar* m_wndZoomBar = nullptr;
    QToolBar* m_wndMagBar = nullptr;
    CMdiClientWnd* m_wndMdiClient = nullptr;
    QStringList m_arrFileList;
    IShellDocument* m_pCurrentDoc = nullptr;
    bool m_bFullScreen = false;
    bool m_bGroupDlgShown = false;
    CMainToolBar* m_wndToolBar = nullptr;

signals:
    // Files dropped on the window, local paths in order.
    void filesDropped(const QStringList& paths);
    // The set of slide windows or the active one changed.
    void childFramesChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QList<lumavo::platform::ICommandTarget*> chain() const;
    void onSubWindowActivated(QMdiSubWindow* window);
    void childGone(CChildFrame* child, IShellDocument* document);
    void updateFrameMenu();
    void updateFrameTitle();
    // Numbers the windows of slides that share a name (see WindowListEntries).
    void numberWindows();
    // Rebuilds the Window menu's list of slide windows.
    void updateWindowList();
    void registerCommands();
    void tileChildren(Qt::Orientation orientation);
    QList<QToolBar*> toolBars() const;
    // Puts the zoom slider bar on the main toolbar's row when both fit
    // there, on a row of its own below it otherwise.
    void placeZoomBar();
    // The menu bar with its full height, or without room in full screen.
    void showMenuBar(bool shown);
    // A maximised slide window shows its window buttons in the menu bar;
    // one maximised while the menu bar was hidden is maximised again.
    void remaximiseChildren();

    CommandRegistry& m_commands;
    const res::ResourceLibrary& m_library;
    QString m_title;
    int m_menuId = 0;
    QList<CChildFrame*> m_children;
    // The Window menu of the menu bar shown now (menu 129), and the
    // separator and entries of its window list.
    QPointer<QMenu> m_windowMenu;
    QList<QAction*> m_windowEntries;
    lumavo::platform::ICommandTarget* m_pAppTarget = nullptr;
    IDocumentOpener* m_pOpener = nullptr;
    QTimer m_idleTimer;
    QString m_configPath;
    CThumbnailReader* m_thumbReader = nullptr;

    // Placement and bars before full screen.
    QByteArray m_wpSaved;
    Qt::WindowStates m_savedState;
    QList<QPair<QWidget*, bool>> m_savedBars;
    // Esc, which only leaves full screen.
    QShortcut* m_escape = nullptr;
    bool m_zoomBarBreak = false;
};

}  // namespace lumavo::app
