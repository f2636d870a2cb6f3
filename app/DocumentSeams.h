#pragma once
// Where the slide document and the slide view meet the application shell.
//
// The shell never names the document or view classes. It opens slides
// through the document template (IDocumentOpener), keeps the current
// document as an IShellDocument, routes commands to the active view and its
// document through ICommandTarget, and zooms the bound view through
// IZoomTarget. The document template implements IDocumentOpener and gives
// each document an IShellDocument; the slide view implements ICommandTarget
// and IZoomTarget (view/ZoomTarget.h). The template reaches the main window
// only as an IDocumentWorkspace, which the main frame implements; neither
// of the two names the other's class.

#include "platform/CommandRouting.h"
#include "view/ViewHost.h"
#include "view/ZoomTarget.h"

#include <QList>
#include <QString>
#include <QStringList>

class QMdiArea;
class QWidget;

namespace lumavo::app {

class CChildFrame;
class IDocumentOpener;
class IShellDocument;

// A slide on a web server (http: the URL) or on an FTP server (host, port,
// user name, password and the path on the server), as the remote-open
// dialog names it. The password lives in memory only.
struct RemoteSlide {
    bool http = false;
    QString url;
    QString host, user, password, path;
    int port = 21;
};

// The document template: the only place where document, child frame and
// view are joined.
class IDocumentOpener {
public:
    virtual ~IDocumentOpener() = default;

    // Opens `path` (a local slide or picture) as a new document with its
    // child frame (CMainFrame::AddChildFrame) and view; when a document of
    // that path is open already, activates its window instead. Returns false
    // when the file cannot be opened, after telling the user why. The
    // application adds a successful open to the recent-file list; the
    // opener does not.
    virtual bool OpenDocumentFile(const QString& path) = 0;

    // Opens the remote slide at `url` ("http://" or "ftp://") without the
    // remote-open dialog. Returns false when it fails, after telling the
    // user.
    virtual bool OpenRemoteUrl(const QString& url) = 0;
    // Opens the remote slide the remote-open dialog names, as OpenRemoteUrl.
    virtual bool OpenRemoteSlide(const RemoteSlide& slide) = 0;
};

// What the shell uses of an open slide document. Its command handlers are
// the document's link of the routing chain.
class IShellDocument : public lumavo::platform::ICommandTarget {
public:
    // The title of the child frame and of the main window's caption.
    virtual QString GetTitle() const = 0;
    // The path (or URL) the document was opened from.
    virtual QString GetPathName() const = 0;
    // Asked before the document's child frame closes; false keeps it open
    // (the document asked the user about changes it would lose, and the
    // user chose to keep the window).
    virtual bool CanCloseFrame() { return true; }
};

// The main window as the document template uses it: the workspace the
// slide windows live in, the current document, the bars and status panes an
// open slide drives, the list of slides opened and the slide opened last
// over HTTP. Every call is made on the GUI thread.
class IDocumentWorkspace : public lumavo::view::IViewHost {
public:
    // The window the documents' messages and dialogs belong to.
    virtual QWidget* Window() = 0;
    // The workspace area of the slide windows (null before it is built).
    virtual QMdiArea* Workspace() const = 0;
    // Adds a child frame to the workspace, maximised and active.
    virtual void AddChildFrame(CChildFrame* child) = 0;
    virtual QList<CChildFrame*> ChildFrames() const = 0;
    virtual CChildFrame* ActiveChildFrame() const = 0;
    virtual void TileChildrenVertically() = 0;

    // The document the commands and the status panes refer to; not owned.
    virtual IShellDocument* CurrentDocument() const = 0;
    virtual void SetCurrentDocument(IShellDocument* document) = 0;

    // The zoom slider bar and the magnification toolbar, and the status
    // panes (0 is the message pane); each call does nothing when the bar
    // was not built.
    virtual void SetZoomBarEnabled(bool enable) = 0;
    virtual void SetMagBarEnabled(bool enable) = 0;
    virtual void SetStatusPane(int pane, const QString& text) = 0;

    // The slides opened or recorded since start-up.
    virtual QStringList FileList() const = 0;
    virtual void AppendToFileList(const QString& entry) = 0;
    // The URL of the slide opened last over HTTP ("" when none): opening it
    // again does nothing until a slide window closes.
    virtual QString LastHttpUrl() const = 0;
    virtual void SetLastHttpUrl(const QString& url) = 0;

    // The template that opens the slides the window's commands name.
    virtual void SetDocumentOpener(IDocumentOpener* opener) = 0;
    virtual IDocumentOpener* DocumentOpener() const = 0;
};

}  // namespace lumavo::app
