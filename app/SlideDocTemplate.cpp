/*
 * Opens slide documents into the main window's MDI workspace, shows them and tears them down. Each
 * open slide is an Entry that owns its CFarrowDoc and the SlideShellDocument the workspace sees,
 * and follows its view and child frame through QPointer. MainWindowHost is the IDocumentHost given
 * to every document: it passes messages, dialogs, bars, status panes and configuration on to the
 * workspace and the application. An open runs NewEntry(), then the document's own open, then
 * either ShowOpened() or DropFailed(). A close arrives through frame and view signals, and the
 * closing flag makes the first of OnFrameClosing(), OnViewDestroyed() and OnFrameDestroyed() the
 * only one that releases the document.
 */
#include "app/SlideDocTemplate.h"

#include "app/ChildFrame.h"
#include "app/CompareViews.h"
#include "app/FarrowApp.h"
#include "app/UploadDlg.h"
#include "app/ViewExport.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DocumentMarks.h"
#include "platform/ConfigFile.h"
#include "platform/Log.h"
#include "res/MessageService.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"
#include "slide/FarrowDoc.h"
#include "view/FarrowView.h"
#include "view/ViewGlobals.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

using lumavo::app::CChildFrame;
using lumavo::app::IDocumentWorkspace;
using lumavo::app::IShellDocument;

namespace {

lumavo::ui::MessageIcon ToMessageIcon(DocMessageIcon icon)
{
    // Maps one to one. None, and any value outside the enum, give None.
    switch (icon) {
    case DocMessageIcon::Stop: return lumavo::ui::MessageIcon::Stop;
    case DocMessageIcon::Exclamation: return lumavo::ui::MessageIcon::Exclamation;
    case DocMessageIcon::Information: return lumavo::ui::MessageIcon::Information;
    case DocMessageIcon::Question: return lumavo::ui::MessageIcon::Question;
    case DocMessageIcon::None: break;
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
    // The title starts as the path; ShowOpened() replaces it with the document's title once the
    // open has succeeded.
    explicit SlideShellDocument(const QString& path) : m_path(path), m_title(path) {}

    QString GetTitle() const override { return m_title; }
    QString GetPathName() const override { return m_path; }
    void SetTitle(const QString& title) { m_title = title; }
    // The view asks about marks that closing would not save.
    void SetView(CFarrowView* view) { m_view = view; }
    // With no view, or one already destroyed (the QPointer is then null), the frame closes without
    // asking.
    bool CanCloseFrame() override { return !m_view || m_view->CanCloseWithMarks(); }

    // The document itself handles no command of the menus yet. Saving the
    // mark information, saving it elsewhere and loading it from a file are
    // offered for every slide.
    bool OnCommand(int) override { return false; }
    bool HasCommandHandler(int) const override { return false; }
    // Returning false for other ids leaves their update to other handlers.
    bool OnUpdateCommandUI(lumavo::platform::CCmdUI& ui) override
    {
        switch (ui.m_nID) {
        case lumavo::res::ids::cmd::SaveMarkInfo:
        case lumavo::res::ids::cmd::SaveMarkInfoAs:
        case lumavo::res::ids::cmd::LoadMarkInfoFrom: ui.Enable(true); return true;
        default: return false;
        }
    }

private:
    QString m_path;
    QString m_title;
    QPointer<CFarrowView> m_view;
};

// ---- One open document ----------------------------------------------------------------

struct CSlideDocTemplate::Entry {
    // Reset once the document is torn down, so a null doc means closed.
    std::unique_ptr<CFarrowDoc> doc;
    std::unique_ptr<SlideShellDocument> shell;
    // QPointer, so these turn null when Qt deletes the view or frame.
    QPointer<CFarrowView> view;
    QPointer<CChildFrame> frame;
    QString path;
    // Set by the first teardown path. From then on counts, lookups and activation skip the entry,
    // which stays in m_entries until its frame is destroyed.
    bool closing = false;
    // Restored by DropFailed() when the failed document had become current.
    lumavo::app::IShellDocument* previous = nullptr;  // current before the open
};

// ---- The main window as the documents see it ------------------------------------------

class CSlideDocTemplate::MainWindowHost final : public IDocumentHost {
public:
    explicit MainWindowHost(CSlideDocTemplate& owner) : m_owner(owner) {}

    void ShowMessage(int stringId, const std::string& text, DocMessageIcon icon) override
    {
        // A string found for stringId wins; `text` is shown only when the id gives none.
        QString message = lumavo::res::resources().string(stringId);
        if (message.isEmpty())
            message = QString::fromStdString(text);
        lumavo::ui::messageService().showMessage(Window(), message, QString(), ToMessageIcon(icon),
                                                 lumavo::ui::MessageButtons::Ok);
    }
    void ShowCaptionedMessage(const std::string& text, const std::string& caption, DocMessageIcon icon) override
    {
        // Without an owner window, as the mark transfer reports.
        lumavo::ui::messageService().showMessage(nullptr, QString::fromStdString(text), QString::fromStdString(caption),
                                                 ToMessageIcon(icon), lumavo::ui::MessageButtons::Ok);
    }
    bool AskCaptionedQuestion(const std::string& text, const std::string& caption) override
    {
        return lumavo::ui::messageService().showMessage(
                   nullptr, QString::fromStdString(text), QString::fromStdString(caption),
                   lumavo::ui::MessageIcon::Question,
                   lumavo::ui::MessageButtons::YesNo) == lumavo::ui::MessageResult::Yes;
    }
    int AskCaptionedChoice(const std::string& text, const std::string& caption,
                           const std::vector<std::string>& choices) override
    {
        QStringList buttons;
        for (const std::string& choice : choices)
            buttons << QString::fromStdString(choice);
        return lumavo::ui::messageService().askChoice(nullptr, QString::fromStdString(text),
                                                      QString::fromStdString(caption),
                                                      lumavo::ui::MessageIcon::Question, buttons);
    }
    bool AskUploadServer(std::string& host, int& port, std::string& user, std::string& password) override
    {
        return AskUploadServerDialog(Window(), host, port, user, password);
    }
    std::unique_ptr<ITransferNote> BeginTransferNote(const std::string& text) override
    {
        // The message service's progress note, which keeps input away from
        // the main window (so nothing opens or closes there meanwhile) but
        // lets it repaint.
        class Note final : public ITransferNote {
        public:
            explicit Note(std::unique_ptr<lumavo::ui::ProgressNote> note) : m_note(std::move(note)) {}
            // False when the service returned no note.
            bool Cancelled() override { return m_note && m_note->cancelled(); }

        private:
            std::unique_ptr<lumavo::ui::ProgressNote> m_note;
        };
        return std::make_unique<Note>(
            lumavo::ui::messageService().showProgress(Window(), QString::fromStdString(text), QString()));
    }
    std::string GetAuthorName() override
    {
        // Empty without an application, as with the workspace-only constructor.
        return m_owner.m_pApp ? lumavo::platform::CutAuthorName(m_owner.m_pApp->m_szAuthor).toStdString()
                              : std::string();
    }
    bool OpenSlideCopy(const std::string& path) override
    {
        return m_owner.OpenDocumentCopy(QString::fromStdString(path));
    }
    bool OpenRemoteSlideCopy(const CFarrowDoc& doc) override { return m_owner.OpenRemoteDocumentCopy(doc); }
    void SetCurrentDocument(CFarrowDoc* doc) override
    {
        // ShellDocument() gives null for a document not among the entries, so none becomes
        // current.
        if (IDocumentWorkspace* frame = m_owner.Workspace())
            frame->SetCurrentDocument(m_owner.ShellDocument(doc));
    }
    void EnableZoomBar(bool enable) override
    {
        if (IDocumentWorkspace* frame = m_owner.Workspace())
            frame->SetZoomBarEnabled(enable);
    }
    void SetZoomBarDocument(int magnification, ISlideViewLink* view) override
    {
        if (IDocumentWorkspace* frame = m_owner.Workspace())
            frame->SetZoomBarView(magnification, dynamic_cast<lumavo::view::IZoomTarget*>(view));
    }
    void EnableMagBar(bool enable) override
    {
        if (IDocumentWorkspace* frame = m_owner.Workspace())
            frame->SetMagBarEnabled(enable);
    }
    void SetStatusPane(int pane, const std::string& text) override
    {
        if (IDocumentWorkspace* frame = m_owner.Workspace())
            frame->SetStatusPane(pane, QString::fromStdString(text));
    }
    void ClearCrossAndCompareModes() override
    {
        g_bCrossMarkMode = false;
        g_bCompareMode = false;
    }
    std::vector<std::string> GetOpenFileList() override
    {
        IDocumentWorkspace* frame = m_owner.Workspace();
        return frame ? ToStdList(frame->FileList()) : std::vector<std::string>();
    }
    std::vector<std::string> GetRecentPaths() override
    {
        return m_owner.m_pApp ? ToStdList(m_owner.m_pApp->m_arrRecentPaths) : std::vector<std::string>();
    }
    void SetRecentPathsAndWriteConfig(const std::vector<std::string>& paths) override
    {
        // Replaces the application's whole list, then writes it to the config file; whether the
        // write worked is not reported.
        lumavo::app::CFarrowApp* app = m_owner.m_pApp;
        if (!app)
            return;
        QStringList list;
        for (const std::string& p : paths)
            list.append(QString::fromStdString(p));
        app->m_arrRecentPaths = list;
        lumavo::platform::WriteConfigFile(app->ConfigPath(), list, false);
    }
    std::string GetConfigFilePath() override
    {
        return m_owner.m_pApp ? m_owner.m_pApp->ConfigPath().toStdString() : std::string();
    }

private:
    QWidget* Window() const
    {
        // Null without a workspace, so dialogs and messages then have no owner window.
        IDocumentWorkspace* frame = m_owner.Workspace();
        return frame ? frame->Window() : nullptr;
    }

    CSlideDocTemplate& m_owner;
};

// ---- The template ------------------------------------------------------------------------

CSlideDocTemplate::CSlideDocTemplate(lumavo::app::CFarrowApp* app)
    : m_pApp(app),
      m_host(std::make_unique<MainWindowHost>(*this)),
      m_compare(std::make_unique<lumavo::app::CCompareViews>(*this))
{
}

// Uses this frame in place of the application's workspace. The destructor unregisters the opener
// only if it is still this template.
CSlideDocTemplate::CSlideDocTemplate(IDocumentWorkspace& frame)
    : m_pFixedFrame(&frame),
      m_host(std::make_unique<MainWindowHost>(*this)),
      m_compare(std::make_unique<lumavo::app::CCompareViews>(*this))
{
    frame.SetDocumentOpener(this);
}

CSlideDocTemplate::~CSlideDocTemplate()
{
    // No view follows another while the documents go.
    m_compare.reset();
    if (m_pFixedFrame && m_pFixedFrame->DocumentOpener() == this)
        m_pFixedFrame->SetDocumentOpener(nullptr);
    // Frames that accept the close tear their documents down in OnFrameClosing().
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
        // An entry already closing had its loader stopped then, so it is not stopped twice.
        if (entry->doc && !entry->closing) {
            entry->closing = true;
            entry->doc->StopTileLoader();
        }
        delete entry->frame.data();
        entry->doc.reset();
    }
    m_entries.clear();
}

IDocumentHost& CSlideDocTemplate::Host() { return *m_host; }

IDocumentWorkspace* CSlideDocTemplate::Workspace() const
{
    // The fixed frame wins; otherwise the application's workspace, which may be null.
    if (m_pFixedFrame)
        return m_pFixedFrame;
    return m_pApp ? m_pApp->Workspace() : nullptr;
}

int CSlideDocTemplate::DocumentCount() const
{
    return static_cast<int>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->doc && !e->closing; }));
}

namespace {
// Counts only entries whose document is live and not closing, in opening order. Example: entries
// open, closing, open with index 1 give the third. A negative or too large index gives null.
template <class Entries>
auto* NthOpen(const Entries& entries, int index)
{
    for (const auto& e : entries)
        if (e->doc && !e->closing && index-- == 0)
            return e.get();
    // The cast gives the null return the same type as e.get(), which the deduced return type
    // needs.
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

IShellDocument* CSlideDocTemplate::ShellDocument(const CFarrowDoc* doc) const
{
    if (!doc)
        return nullptr;
    // Also finds a closing entry whose document is not yet reset.
    for (const auto& e : m_entries)
        if (e->doc.get() == doc)
            return e->shell.get();
    return nullptr;
}

// An exact string match on the cleaned absolute path, so two spellings in different letter case
// count as different files.
CSlideDocTemplate::Entry* CSlideDocTemplate::FindOpen(const QString& path) const
{
    for (const auto& e : m_entries)
        if (e->doc && !e->closing && e->frame && e->path == path)
            return e.get();
    return nullptr;
}

void CSlideDocTemplate::HookActivation(IDocumentWorkspace* frame)
{
    QMdiArea* area = frame ? frame->Workspace() : nullptr;
    // Connects only when the area differs from the one hooked last, so repeated opens add no
    // duplicate connection.
    if (!area || m_hookedArea == area)
        return;
    m_hookedArea = area;
    connect(area, &QMdiArea::subWindowActivated, this, &CSlideDocTemplate::OnSubWindowActivated);
}

void CSlideDocTemplate::OnSubWindowActivated(QMdiSubWindow* window)
{
    // The view that loses the activation hears it first.
    for (const auto& e : m_entries)
        if (e->view && !e->closing && e->frame.data() != window)
            e->view->OnActivateView(false);
    // A null window (none active) deactivates every view and activates none.
    for (const auto& e : m_entries)
        if (e->view && !e->closing && window && e->frame.data() == window)
            e->view->OnActivateView(true);
}

// Builds and wires document, shell, view and frame, but nothing is shown until ShowOpened() adds
// the frame. The entry is appended, so opening order is the index order of Document(), View() and
// Frame().
CSlideDocTemplate::Entry* CSlideDocTemplate::NewEntry(IDocumentWorkspace* frame, const QString& path)
{
    HookActivation(frame);
    auto owned = std::make_unique<Entry>();
    Entry* entry = owned.get();
    entry->path = path;
    entry->doc = std::make_unique<CFarrowDoc>(m_host.get(), std::make_unique<CDocumentAnnotations>());
    entry->shell = std::make_unique<SlideShellDocument>(path);
    auto* view = new CFarrowView;
    view->AttachCommands(std::make_unique<CViewExport>(*view));
    view->SetHost(frame);
    view->SetDocument(entry->doc.get());
    entry->view = view;
    entry->shell->SetView(view);
    entry->frame = new CChildFrame(entry->shell.get(), view);
    // Read before the open can make the new document current.
    entry->previous = frame->CurrentDocument();
    m_entries.push_back(std::move(owned));
    return entry;
}

void CSlideDocTemplate::DropFailed(Entry* entry, IDocumentWorkspace* frame)
{
    // It goes before anything of the main window points at it.
    entry->closing = true;
    entry->doc->StopTileLoader();
    // The previous document is restored only if the failed one became current during the open.
    if (frame->CurrentDocument() == entry->shell.get())
        frame->SetCurrentDocument(entry->previous);
    delete entry->frame.data();
    entry->doc.reset();
    m_entries.erase(
        std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto& e) { return e.get() == entry; }));
}

void CSlideDocTemplate::ShowOpened(Entry* entry, IDocumentWorkspace* frame)
{
    CChildFrame* child = entry->frame;
    CFarrowView* view = entry->view;
    // Set before the frame is added, so it appears with the document's title.
    entry->shell->SetTitle(QString::fromStdString(entry->doc->GetTitle()));
    child->UpdateTitle();
    // The lambdas keep the raw entry pointer; it stays valid until OnFrameDestroyed() erases the
    // entry, the last signal of the frame.
    connect(child, &CChildFrame::frameClosing, this, [this, entry] { OnFrameClosing(entry); });
    connect(view, &QObject::destroyed, this, [this, entry] { OnViewDestroyed(entry); });
    // Any slide window that goes lets the last HTTP slide be opened again.
    connect(view, &QObject::destroyed, frame->Window(), [frame] { frame->SetLastHttpUrl(QString()); });
    frame->AddChildFrame(child);
    connect(child, &QObject::destroyed, this, [this, entry] { OnFrameDestroyed(entry); });

    view->OnInitialUpdate();
    // With several slides open the windows share the workspace.
    if (frame->ChildFrames().size() > 1)
        frame->TileChildrenVertically();
    // Repeated after OnInitialUpdate(), so an already active new view hears its activation once it
    // is set up.
    if (frame->ActiveChildFrame() == child)
        OnSubWindowActivated(child);
}

bool CSlideDocTemplate::OpenDocumentFile(const QString& path) { return OpenLocal(path, true); }

bool CSlideDocTemplate::OpenDocumentCopy(const QString& path) { return OpenLocal(path, false); }

bool CSlideDocTemplate::OpenLocal(const QString& path, bool reuseOpen)
{
    IDocumentWorkspace* frame = Workspace();
    if (!frame || path.isEmpty())
        return false;
    // The document wants an absolute path; letter case is kept.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // OpenDocumentFile() activates a window already open on that path; OpenDocumentCopy() always
    // opens another.
    if (Entry* open = reuseOpen ? FindOpen(absolute) : nullptr) {
        frame->Workspace()->setActiveSubWindow(open->frame);
        return true;
    }
    Entry* entry = NewEntry(frame, absolute);
    if (!entry->doc->OnOpenDocument(absolute.toStdString())) {
        DropFailed(entry, frame);  // the document told the user why
        return false;
    }
    ShowOpened(entry, frame);
    return true;
}

bool CSlideDocTemplate::OpenRemoteUrl(const QString& url)
{
    // An address the clients cannot use is refused by OpenRemote, which
    // says why.
    const lumavo::net::SlideAddress remote = lumavo::net::SlideAddress::Parse(url.trimmed().toStdString());
    // An address that parses as local is refused here without a message.
    return !remote.IsLocal() && OpenRemote(remote);
}

bool CSlideDocTemplate::OpenRemoteSlide(const lumavo::app::RemoteSlide& slide)
{
    using lumavo::net::SlideAddress;
    // An empty or foreign name is refused by the name rule below, an
    // unreachable server by the open itself: both tell the user.
    return OpenRemote(slide.http
                          ? SlideAddress::Http(slide.url.trimmed().toStdString())
                          : SlideAddress::Ftp(slide.host.trimmed().toStdString(), slide.port, slide.user.toStdString(),
                                              slide.password.toStdString(), slide.path.trimmed().toStdString()));
}

bool CSlideDocTemplate::OpenRemoteDocumentCopy(const CFarrowDoc& doc)
{
    // Only a remotely opened document with a slide path can be copied. The copy reuses its address
    // and skips the last-HTTP check and the file list.
    if (doc.m_nOpenMode != CFarrowDoc::kRemoteTmap || doc.m_strSlidePath.empty())
        return false;
    return OpenRemote(doc.RemoteAddress(), true);
}

bool CSlideDocTemplate::OpenRemote(const lumavo::net::SlideAddress& remote, bool copy)
{
    using lumavo::net::SlideAddress;
    IDocumentWorkspace* frame = Workspace();
    if (!frame)
        return false;
    // An address the clients cannot use opens nothing: the user is told
    // why, never with a password. (One that names nothing is refused by
    // the name rule below.)
    if (!remote.Problem().empty() && !QString::fromStdString(remote.Name()).trimmed().isEmpty()) {
        m_host->ShowMessage(0, "Cannot open " + remote.Shown() + ": " + remote.Problem() + ".", DocMessageIcon::Stop);
        return false;
    }
    // Nor does a name that names no data files.
    if (!remote.IsSlideName(SlideAddress::NameRule::Open)) {
        m_host->ShowMessage(docmsg::kFileDataErrorId, docmsg::kFileDataError, DocMessageIcon::Stop);
        return false;
    }
    // The slide opened last over HTTP is not opened again while its window
    // may still be there.
    const QString name = QString::fromStdString(remote.Name()).trimmed();
    const QString lastHttp = frame->LastHttpUrl();
    // Names are compared after trimming; a copy skips this check.
    if (!copy && !lastHttp.isEmpty() && name == lastHttp.trimmed())
        return false;
    const QString listed = QString::fromStdString(remote.Listed());
    Entry* entry = NewEntry(frame, listed);
    CFarrowDoc& doc = *entry->doc;
    // Resets the document before the transfer settings below are filled in.
    doc.OnNewDocument();
    doc.m_bViaHttp = remote.IsHttp();
    doc.m_bViaFtp = !remote.IsHttp();
    // HTTP keeps the whole address text, while FTP keeps host, port, user and password apart.
    if (remote.IsHttp()) {
        doc.m_strHttpUrl = remote.Text();
    } else {
        doc.m_strFtpHost = remote.Host();
        doc.m_nFtpPort = remote.Port();
        doc.m_strFtpUser = remote.User();
        doc.m_strFtpPassword = remote.Password();
    }
    if (!doc.OpenRemoteDocument(remote.Name())) {
        // A cancelled open was the user's own choice: nothing to report.
        if (!doc.OpenWasCancelled()) {
            // The log gets the document's failure reason, or the address text when its status
            // reports no failure.
            lumavo::LogFailure("cannot open a remote slide",
                               doc.OpenStatus().ok() ? remote.Text() : doc.OpenStatus().reason);
            m_host->ShowMessage(lumavo::res::ids::str::RemoteOpenFailed, "Failed to open the remote file",
                                DocMessageIcon::Stop);
        }
        DropFailed(entry, frame);
        return false;
    }
    ShowOpened(entry, frame);
    // Unlike a local open, a remote one fits the slide to the screen and repaints every view.
    entry->view->OnViewFitOnScreen();
    doc.UpdateAllViews(kUpdateAll);
    if (copy)
        return true;
    // Listed as opened, without a user name or password.
    frame->AppendToFileList(listed);
    if (remote.IsHttp())
        frame->SetLastHttpUrl(QString::fromStdString(remote.Text()));
    return true;
}

void CSlideDocTemplate::CloseAllDocuments()
{
    // The frames are collected first because close() can erase entries from m_entries. The
    // QPointer skips frames already gone, and a frame whose close is refused stays open.
    std::vector<QPointer<CChildFrame>> frames;
    for (const auto& e : m_entries)
        if (e->frame && !e->closing)
            frames.push_back(e->frame);
    for (const QPointer<CChildFrame>& f : frames)
        if (f)
            f->close();
}

// Runs on frameClosing. The frame itself remains, and the entry is erased only when the frame is
// destroyed.
void CSlideDocTemplate::OnFrameClosing(Entry* entry)
{
    if (entry->closing)
        return;
    entry->closing = true;
    // The loader stops first; then the view goes, then the document.
    entry->doc->OnCloseDocument();
    delete entry->view.data();
    entry->doc.reset();
    // Closing the document let go of the main window; the slide window the
    // workspace has made active in its place takes it over again.
    IDocumentWorkspace* frame = Workspace();
    QMdiSubWindow* active = frame && frame->Workspace() ? frame->Workspace()->activeSubWindow() : nullptr;
    if (active && active != entry->frame.data())
        OnSubWindowActivated(active);
}

void CSlideDocTemplate::OnViewDestroyed(Entry* entry)
{
    // Skipped after OnFrameClosing(), which deleted the view itself and already set closing.
    if (entry->closing || !entry->doc)
        return;
    // The view went without its frame being closed (the main window is
    // being destroyed): the document goes without telling that window.
    entry->closing = true;
    entry->doc->StopTileLoader();
    // Detaching the host keeps the document from reaching a main window that is going away.
    entry->doc->SetHost(nullptr);
    entry->doc.reset();
}

void CSlideDocTemplate::OnFrameDestroyed(Entry* entry)
{
    // An entry no longer in m_entries is left alone.
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [entry](const auto& e) { return e.get() == entry; });
    if (it == m_entries.end())
        return;
    // A document still alive here was never closed through its frame: it is stopped and detached,
    // not closed.
    if ((*it)->doc) {
        (*it)->closing = true;
        (*it)->doc->StopTileLoader();
        (*it)->doc->SetHost(nullptr);
        (*it)->doc.reset();
    }
    // Erasing the entry also frees its shell document.
    m_entries.erase(it);
}
