/*
 * Owns every open slide through an Entry that holds the document, the shell's view of it, and
 * guarded pointers to its view and child frame. OpenDocumentFile builds the entry, opens the
 * document and only then connects the frame's close and destroy signals and the view's destroy
 * signal. The first close path to run sets closing, stops the loader and frees the document; the
 * frame's destruction finally erases the entry. The counting and indexing methods skip entries
 * that are closing or have no document. MainWindowHost gives documents the main frame's bars,
 * messages and configuration, checking that each piece exists first.
 */
#include "view/SlideDocTemplate.h"

#include "app/ChildFrame.h"
#include "app/ConfigFile.h"
#include "app/FarrowApp.h"
#include "app/MainFrame.h"
#include "app/ZoomSliderBar.h"
#include "marks/DocumentMarks.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"
#include "view/FarrowView.h"
#include "view/ViewGlobals.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiSubWindow>

#include <algorithm>

using lumavo::app::CChildFrame;
using lumavo::app::CMainFrame;
using lumavo::app::IShellDocument;

namespace {

// Each listed icon maps to its message-service icon. None, and any value not listed, gives no
// icon.
lumavo::ui::MessageIcon ToMessageIcon(DocMessageIcon icon)
{
    switch (icon) {
    case DocMessageIcon::Stop:
        return lumavo::ui::MessageIcon::Stop;
    case DocMessageIcon::Exclamation:
        return lumavo::ui::MessageIcon::Exclamation;
    case DocMessageIcon::Information:
        return lumavo::ui::MessageIcon::Information;
    case DocMessageIcon::Question:
        return lumavo::ui::MessageIcon::Question;
    case DocMessageIcon::None:
        break;
    }
    return lumavo::ui::MessageIcon::None;
}

std::vector<std::string> ToStdList(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(list.size()));
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

}  // namespace

// ---- The shell's side of a document ---------------------------------------------------

class CSlideDocTemplate::SlideShellDocument final : public IShellDocument {
public:
    explicit SlideShellDocument(const QString& path) : m_path(path), m_title(path) {}

    QString GetTitle() const override { return m_title; }
    QString GetPathName() const override { return m_path; }
    void SetTitle(const QString& title) { m_title = title; }

    // The document itself handles no command of the menus yet.
    bool OnCommand(int) override { return false; }
    bool HasCommandHandler(int) const override { return false; }
    bool OnUpdateCommandUI(lumavo::app::CCmdUI&) override { return false; }

private:
    QString m_path;
    QString m_title;
};

// ---- One open document ----------------------------------------------------------------

struct CSlideDocTemplate::Entry {
    std::unique_ptr<CFarrowDoc> doc;
    std::unique_ptr<SlideShellDocument> shell;
    QPointer<CFarrowView> view;
    QPointer<CChildFrame> frame;
    QString path;
    bool closing = false;
};

// ---- The main window as the documents see it ------------------------------------------

class CSlideDocTemplate::MainWindowHost final : public IDocumentHost {
public:
    explicit MainWindowHost(CSlideDocTemplate& owner) : m_owner(owner) {}

    void ShowMessage(int stringId, const std::string& text, DocMessageIcon icon) override
    {
        // The string resource for the id is preferred. The passed text is shown only when that
        // resource is empty.
        QString message = lumavo::res::resources().string(stringId);
        if (message.isEmpty())
            message = QString::fromStdString(text);
        lumavo::ui::messageService().showMessage(m_owner.MainFrame(), message, QString(), ToMessageIcon(icon),
                                                 lumavo::ui::MessageButtons::Ok);
    }
    std::string GetAuthorName() override
    {
        // A template built on a fixed frame has no app, so the author name is empty.
        return m_owner.m_pApp ? lumavo::app::CutAuthorName(m_owner.m_pApp->m_szAuthor).toStdString()
                              : std::string();
    }
    void SetCurrentDocument(CFarrowDoc* doc) override
    {
        if (CMainFrame* frame = m_owner.MainFrame())
            frame->SetCurrentDocument(m_owner.ShellDocument(doc));
    }
    void EnableZoomBar(bool enable) override
    {
        if (CMainFrame* frame = m_owner.MainFrame(); frame && frame->m_wndZoomBar)
            frame->m_wndZoomBar->setEnabled(enable);
    }
    void SetZoomBarDocument(int magnification, ISlideViewLink* view) override
    {
        if (CMainFrame* frame = m_owner.MainFrame(); frame && frame->m_wndZoomBar)
            frame->m_wndZoomBar->SetDocument(magnification, dynamic_cast<lumavo::app::IZoomTarget*>(view));
    }
    void EnableMagBar(bool enable) override
    {
        if (CMainFrame* frame = m_owner.MainFrame(); frame && frame->m_wndMagBar)
            frame->m_wndMagBar->setEnabled(enable);
    }
    void SetStatusPane(int pane, const std::string& text) override
    {
        if (CMainFrame* frame = m_owner.MainFrame(); frame && frame->m_wndStatusBar)
            frame->m_wndStatusBar->SetPaneText(pane, QString::fromStdString(text));
    }
    void ClearCrossAndCompareModes() override
    {
        // These are globals shared by every view, not state of one document.
        g_bCrossMarkMode = false;
        g_bCompareMode = false;
    }
    std::vector<std::string> GetOpenFileList() override
    {
        CMainFrame* frame = m_owner.MainFrame();
        return frame ? ToStdList(frame->m_arrFileList) : std::vector<std::string>();
    }
    std::vector<std::string> GetRecentPaths() override
    {
        return m_owner.m_pApp ? ToStdList(m_owner.m_pApp->m_arrRecentPaths) : std::vector<std::string>();
    }
    void SetRecentPathsAndWriteConfig(const std::vector<std::string>& paths) override
    {
        lumavo::app::CFarrowApp* app = m_owner.m_pApp;
        if (!app)
            return;
        QStringList list;
        for (const std::string& p : paths)
            list.append(QString::fromStdString(p));
        app->m_arrRecentPaths = list;
        // The app's list is updated before the file is written, so both hold the same paths.
        lumavo::app::WriteConfigFile(app->ConfigPath(), list, false);
    }

private:
    CSlideDocTemplate& m_owner;
};

// ---- Annotations ------------------------------------------------------------------------

void CSlideAnnotationLink::DeleteAnnotations(CFarrowDoc& doc) { DeleteDocumentAnnotations(doc); }

bool CSlideAnnotationLink::GetNavigationViewport(const CFarrowDoc& doc, CRect& position, DoubleRect& viewport,
                                                 DoubleRect& requested) const
{
    return GetDocumentNavigationViewport(doc, position, viewport, requested);
}

// ---- The template ------------------------------------------------------------------------

CSlideDocTemplate::CSlideDocTemplate(lumavo::app::CFarrowApp* app)
    : m_pApp(app), m_host(std::make_unique<MainWindowHost>(*this)), m_annotations(std::make_unique<CSlideAnnotationLink>())
{
}

// With no app, MainFrame always returns this frame, and the author name and recent paths are
// empty.
CSlideDocTemplate::CSlideDocTemplate(CMainFrame& frame)
    : m_pFixedFrame(&frame), m_host(std::make_unique<MainWindowHost>(*this)), m_annotations(std::make_unique<CSlideAnnotationLink>())
{
}

CSlideDocTemplate::~CSlideDocTemplate()
{
    // CloseAllDocuments only asks each frame to close, so refused frames are still in the list
    // here.
    CloseAllDocuments();
    // Frames whose close was refused or that were never shown go now,
    // each document still before its view.
    if (m_hookedArea)
        disconnect(m_hookedArea, nullptr, this, nullptr);
    for (auto& entry : m_entries) {
        if (entry->frame)
            disconnect(entry->frame, nullptr, this, nullptr);
        if (entry->view)
            disconnect(entry->view, nullptr, this, nullptr);
    }
    for (auto& entry : m_entries) {
        // The loader stops before the document is freed. Entries already closing did this on their
        // own path.
        if (entry->doc && !entry->closing) {
            entry->closing = true;
            entry->doc->StopTileLoader();
        }
        // A frame that is already gone gives null, and deleting null does nothing.
        delete entry->frame.data();
        entry->doc.reset();
    }
    m_entries.clear();
}

IDocumentHost& CSlideDocTemplate::Host() { return *m_host; }
IAnnotationLink& CSlideDocTemplate::Annotations() { return *m_annotations; }

CMainFrame* CSlideDocTemplate::MainFrame() const
{
    // A fixed frame always wins over the app's frame.
    if (m_pFixedFrame)
        return m_pFixedFrame;
    return m_pApp ? m_pApp->MainFrame() : nullptr;
}

int CSlideDocTemplate::DocumentCount() const
{
    // Entries that are closing, or whose document was freed, are not counted.
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const auto& e) { return e->doc && !e->closing; }));
}

namespace {
// The index counts only open entries. With entries [open, closing, open], index 1 picks the third
// entry. A null pointer of the entry type is returned when there are fewer open entries.
template <class Entries>
auto* NthOpen(const Entries& entries, int index)
{
    for (const auto& e : entries)
        if (e->doc && !e->closing && index-- == 0)
            return e.get();
    return static_cast<decltype(entries.front().get())>(nullptr);
}
}  // namespace

CFarrowDoc* CSlideDocTemplate::Document(int index) const
{
    const Entry* e = NthOpen(m_entries, index);
    return e ? e->doc.get() : nullptr;
}

CFarrowView* CSlideDocTemplate::View(int index) const
{
    const Entry* e = NthOpen(m_entries, index);
    return e ? e->view.data() : nullptr;
}

CChildFrame* CSlideDocTemplate::Frame(int index) const
{
    const Entry* e = NthOpen(m_entries, index);
    return e ? e->frame.data() : nullptr;
}

// Closing entries are searched too, as long as they still hold their document.
IShellDocument* CSlideDocTemplate::ShellDocument(const CFarrowDoc* doc) const
{
    if (!doc)
        return nullptr;
    for (const auto& e : m_entries)
        if (e->doc.get() == doc)
            return e->shell.get();
    return nullptr;
}

CSlideDocTemplate::Entry* CSlideDocTemplate::FindOpen(const QString& path) const
{
    for (const auto& e : m_entries)
        if (e->doc && !e->closing && e->frame && e->path == path)
            return e.get();
    return nullptr;
}

void CSlideDocTemplate::HookActivation(CMainFrame* frame)
{
    QObject* area = frame ? frame->m_wndMdiClient : nullptr;
    // The connection is made once per MDI area, so a repeated call does not handle each activation
    // twice.
    if (!area || m_hookedArea == area)
        return;
    m_hookedArea = area;
    connect(frame->m_wndMdiClient, &QMdiArea::subWindowActivated, this, &CSlideDocTemplate::OnSubWindowActivated);
}

// When window is null, every view hears false and none hears true.
void CSlideDocTemplate::OnSubWindowActivated(QMdiSubWindow* window)
{
    // The view that loses the activation hears it first.
    for (const auto& e : m_entries)
        if (e->view && !e->closing && e->frame.data() != window)
            e->view->OnActivateView(false);
    for (const auto& e : m_entries)
        if (e->view && !e->closing && window && e->frame.data() == window)
            e->view->OnActivateView(true);
}

bool CSlideDocTemplate::OpenDocumentFile(const QString& path)
{
    CMainFrame* frame = MainFrame();
    if (!frame || path.isEmpty())
        return false;
    // The document wants an absolute path; letter case is kept.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (Entry* open = FindOpen(absolute)) {
        frame->m_wndMdiClient->setActiveSubWindow(open->frame);
        return true;
    }
    // The activation hook is in place before the new frame joins the workspace.
    HookActivation(frame);

    auto owned = std::make_unique<Entry>();
    Entry* entry = owned.get();
    entry->path = absolute;
    entry->doc = std::make_unique<CFarrowDoc>(m_host.get(), m_annotations.get());
    entry->shell = std::make_unique<SlideShellDocument>(absolute);
    auto* view = new CFarrowView;
    view->SetMainFrame(frame);
    view->SetDocument(entry->doc.get());
    auto* child = new CChildFrame(entry->shell.get(), view);
    entry->view = view;
    entry->frame = child;
    // The entry is listed before opening, so ShellDocument can find it if the document sets itself
    // current while opening.
    m_entries.push_back(std::move(owned));

    // The current document is saved so a failed open can restore it.
    IShellDocument* previous = frame->m_pCurrentDoc;
    if (!entry->doc->OnOpenDocument(absolute.toStdString())) {
        // The document told the user why. It goes before anything of the
        // main window points at it.
        entry->closing = true;
        entry->doc->StopTileLoader();
        if (frame->m_pCurrentDoc == entry->shell.get())
            frame->SetCurrentDocument(previous);
        delete child;
        entry->doc.reset();
        // The signals are not connected yet, so deleting the frame here triggers none of the close
        // handlers.
        m_entries.erase(std::find_if(m_entries.begin(), m_entries.end(),
                                     [entry](const auto& e) { return e.get() == entry; }));
        return false;
    }
    entry->shell->SetTitle(QString::fromStdString(entry->doc->GetTitle()));
    child->UpdateTitle();
    // The handlers are connected only after a successful open. They capture the raw entry pointer,
    // which stays valid until OnFrameDestroyed erases it.
    connect(child, &CChildFrame::frameClosing, this, [this, entry] { OnFrameClosing(entry); });
    connect(view, &QObject::destroyed, this, [this, entry] { OnViewDestroyed(entry); });
    frame->AddChildFrame(child);
    connect(child, &QObject::destroyed, this, [this, entry] { OnFrameDestroyed(entry); });

    // The view is initialised after its frame joins the main window.
    view->OnInitialUpdate();
    // With several slides open the windows share the workspace.
    if (frame->ChildFrames().size() > 1)
        frame->TileChildrenVertically();
    // A new frame that is already active gets the activation handling directly.
    if (frame->ActiveChildFrame() == child)
        OnSubWindowActivated(child);
    return true;
}

bool CSlideDocTemplate::OpenRemoteUrl(const QString& /*url*/)
{
    // Shows the failure message and returns false for any URL.
    m_host->ShowMessage(lumavo::res::ids::str::RemoteOpenFailed, "Failed to open the remote file",
                        DocMessageIcon::Stop);
    return false;
}

void CSlideDocTemplate::CloseAllDocuments()
{
    // The frames are collected first, because each close runs handlers that change m_entries. The
    // QPointer skips a frame already destroyed by an earlier close.
    std::vector<QPointer<CChildFrame>> frames;
    for (const auto& e : m_entries)
        if (e->frame && !e->closing)
            frames.push_back(e->frame);
    for (const QPointer<CChildFrame>& f : frames)
        if (f)
            f->close();
}

void CSlideDocTemplate::OnFrameClosing(Entry* entry)
{
    if (entry->closing)
        return;
    // Closing is set before the view is deleted, so the view's destroyed signal returns early in
    // OnViewDestroyed.
    entry->closing = true;
    // The loader stops first; then the view goes, then the document.
    entry->doc->OnCloseDocument();
    // The view is deleted before the document it was given.
    delete entry->view.data();
    entry->doc.reset();
}

void CSlideDocTemplate::OnViewDestroyed(Entry* entry)
{
    if (entry->closing || !entry->doc)
        return;
    // The view went without its frame being closed (the main window is
    // being destroyed): the document goes without telling that window.
    entry->closing = true;
    entry->doc->StopTileLoader();
    // The host is cleared so the document reaches no main window while it is torn down.
    entry->doc->SetHost(nullptr);
    entry->doc.reset();
}

void CSlideDocTemplate::OnFrameDestroyed(Entry* entry)
{
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto& e) { return e.get() == entry; });
    // An entry already erased, or one never listed, is ignored.
    if (it == m_entries.end())
        return;
    // A document that is still present means no close path ran, so it is stopped and freed here.
    if ((*it)->doc) {
        (*it)->closing = true;
        (*it)->doc->StopTileLoader();
        (*it)->doc->SetHost(nullptr);
        (*it)->doc.reset();
    }
    // Erasing frees the Entry. The pointer captured by the handlers is not valid after this.
    m_entries.erase(it);
}
