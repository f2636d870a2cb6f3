#pragma once
// The document template of slides: the one place where the slide document
// (CFarrowDoc), its child frame (CChildFrame) and its view (CFarrowView)
// are joined. The application opens every local slide through it
// (IDocumentOpener); it also gives the documents their main window
// (IDocumentHost) and each its own annotation part (CDocumentAnnotations),
// which the document owns.
//
// Opening: document, view and child frame are made, the document is
// opened (it shows its own error when it cannot be), then the frame joins
// the workspace maximised and the view fits the slide. A path that is open
// already activates its window instead.
//
// Closing a child frame closes its document first (which stops the loader
// thread), then the view goes, then the document. Several documents may be
// open at once.

#include "app/DocumentSeams.h"
#include "net/SlideAddress.h"
#include "slide/DocumentLinks.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class CFarrowDoc;
class CFarrowView;
class QMdiSubWindow;

namespace lumavo::app {
class CChildFrame;
class CCompareViews;
class CFarrowApp;
}  // namespace lumavo::app

class CSlideDocTemplate : public QObject, public lumavo::app::IDocumentOpener {
    Q_OBJECT
public:
    // Documents of the application's main window. The application is made
    // after its template (it is handed the template as its opener), so it
    // may be given later; its main window is looked up at each open.
    explicit CSlideDocTemplate(lumavo::app::CFarrowApp* app = nullptr);
    void SetApplication(lumavo::app::CFarrowApp* app) { m_pApp = app; }
    // Documents of a main window without an application (tests); recent
    // paths and the author name are then empty.
    explicit CSlideDocTemplate(lumavo::app::IDocumentWorkspace& frame);
    ~CSlideDocTemplate() override;

    bool OpenDocumentFile(const QString& path) override;
    // Opens the slide again as a new document beside one already open
    // (Clone Image); the list of opened slides is not touched.
    bool OpenDocumentCopy(const QString& path);
    // The same for a document read from an HTTP or FTP server: the slide
    // is opened from its server again with the document's settings (its
    // FTP login too), also when it is the slide opened last over HTTP.
    bool OpenRemoteDocumentCopy(const CFarrowDoc& doc);
    // Opens an "http://" or "ftp://[user:password@]host[:port]/path" URL
    // (schemes in any case) as a new document: a name that is neither a
    // TMAP nor a RAR slide shows "ERROR: File Data Error"; any other failure
    // shows the remote-open failure (string 61454). A slide opened joins the
    // main window's file list, an FTP one without its user name and password.
    bool OpenRemoteUrl(const QString& url) override;
    // The same for the fields of the remote-open dialog; surrounding blanks
    // of the URL, host and path are dropped.
    bool OpenRemoteSlide(const lumavo::app::RemoteSlide& slide) override;

    // Closes every document's window, each document before its view.
    void CloseAllDocuments();

    int DocumentCount() const;
    CFarrowDoc* Document(int index) const;
    CFarrowView* View(int index) const;
    lumavo::app::CChildFrame* Frame(int index) const;
    // The shell's side of a document (null for a document not made here).
    lumavo::app::IShellDocument* ShellDocument(const CFarrowDoc* doc) const;

    IDocumentHost& Host();
    // The main window the documents open in (null when there is none).
    lumavo::app::IDocumentWorkspace* Workspace() const;

private:
    // Opens a remote slide taken apart: the name rule, a new document, the
    // download; the failure is told and the window goes again.
    // A copy (Clone Image) is opened even when it is the slide opened last
    // over HTTP, and is not listed again.
    bool OpenRemote(const lumavo::net::SlideAddress& remote, bool copy = false);
    bool OpenLocal(const QString& path, bool reuseOpen);
    struct Entry;
    class MainWindowHost;
    class SlideShellDocument;

    void HookActivation(lumavo::app::IDocumentWorkspace* frame);
    // A document with its view and child frame, not yet opened.
    Entry* NewEntry(lumavo::app::IDocumentWorkspace* frame, const QString& path);
    // Puts an opened document's frame into the workspace and fits its view.
    void ShowOpened(Entry* entry, lumavo::app::IDocumentWorkspace* frame);
    // Destroys a document whose open failed, with its view and frame.
    void DropFailed(Entry* entry, lumavo::app::IDocumentWorkspace* frame);
    void OnSubWindowActivated(QMdiSubWindow* window);
    void OnFrameClosing(Entry* entry);
    void OnViewDestroyed(Entry* entry);
    void OnFrameDestroyed(Entry* entry);
    Entry* FindOpen(const QString& path) const;

    lumavo::app::CFarrowApp* m_pApp = nullptr;
    lumavo::app::IDocumentWorkspace* m_pFixedFrame = nullptr;
    std::unique_ptr<MainWindowHost> m_host;
    // Compare mode's host while this template lives.
    std::unique_ptr<lumavo::app::CCompareViews> m_compare;
    std::vector<std::unique_ptr<Entry>> m_entries;
    QPointer<QObject> m_hookedArea;
};
