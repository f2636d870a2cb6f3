/*
 * Runs the application's start-up and shutdown. Start-up signals an earlier instance and listens
 * for later ones, then loads the resource library and the recent-file list. It picks an opener,
 * builds the command registry and main frame, opens what the command line names and reopens the
 * last listed slide when allowed. The order matters: the registry and frame read the resources,
 * and the recent-file placeholder text exists only after LoadFrame has built the menus. The
 * application's own commands are File Open, About and the four recent-file entries. ExitInstance
 * writes the list back only if start-up had read it.
 */
#include "app/FarrowApp.h"

#include "app/AboutDlg.h"
#include "app/CommandRegistry.h"
#include "app/DocumentSeams.h"
#include "app/MainFrame.h"
#include "app/SingleInstance.h"
#include "app/SlideEngineStandIn.h"
#include "export/ui/StitchStatusDlg.h"
#include "platform/ConfigFile.h"
#include "res/MessageService.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"
#include "res/ResourceLibrary.h"

#include <QAction>
#include <QCoreApplication>
#include <QSettings>

using lumavo::platform::CCmdUI;

namespace lumavo::app {

namespace ids = res::ids;

namespace {

// Points to the first instance made; only that instance's destructor clears it.
CFarrowApp* g_theApp = nullptr;

// The types File Open offers, in order.
std::vector<ui::FileFilter> openFilters()
{
    return {
        {QStringLiteral("TMAP Files (*.TMAP)"), QStringLiteral("*.TMAP")},
        {QStringLiteral("BMP Files (*.BMP)"), QStringLiteral("*.BMP")},
        {QStringLiteral("JPEG Files (*.JPG; *.JPEG)"), QStringLiteral("*.JPG; *.JPEG")},
        {QStringLiteral("TIFF Files (*.TIF; *.TIFF)"), QStringLiteral("*.TIF; *.TIFF")},
        {QStringLiteral("PNG Files (*.PNG)"), QStringLiteral("*.PNG")},
        {QStringLiteral("All Files (*.*)"), QStringLiteral("*")},
    };
}

}  // namespace

CFarrowApp::CFarrowApp() : CFarrowApp(Options{}) {}

CFarrowApp::CFarrowApp(Options options) : m_options(std::move(options))
{
    // A second CFarrowApp does not replace the first as instance().
    if (!g_theApp)
        g_theApp = this;
    // The profile and the configuration folder are named after the product.
    QCoreApplication::setOrganizationName(QLatin1String(kProfileName));
    QCoreApplication::setApplicationName(QLatin1String(kProfileName));
}

CFarrowApp::~CFarrowApp()
{
    m_pMainFrame.reset();
    m_arrRecentPaths.clear();
    if (g_theApp == this)
        g_theApp = nullptr;
}

CFarrowApp* CFarrowApp::instance() { return g_theApp; }

IDocumentWorkspace* CFarrowApp::Workspace() const { return m_pMainFrame.get(); }

QString CFarrowApp::ConfigPath() const
{
    // An empty configPath option means the platform's default configuration file.
    return m_options.configPath.isEmpty() ? platform::ConfigFilePath() : m_options.configPath;
}

bool CFarrowApp::InitInstance(const QStringList& arguments)
{
    // A running instance is asked to minimise; this one starts all the same
    // and answers later starts itself.
    m_instance = std::make_unique<SingleInstance>(m_options.instanceFolder);
    m_instance->SetMinimiseHandler([this] { return onMinimiseRequested(); });
    m_instance->SignalRunningInstance();
    m_instance->Listen();

    // Every menu, toolbar, string and dialog comes from the resource library.
    if (!res::loadResourceLibraryOrReport(res::resources(), ui::messageService(), m_options.resourceDirectory))
        return false;

    // The default QSettings uses the organisation and application names set in the constructor.
    QSettings profile;
    m_recentFiles.ReadList(profile);
    // Without this flag, ExitInstance would write an unread, empty list over the saved profile
    // after an early start-up failure.
    m_profileLoaded = true;

    if (m_options.opener) {
        m_opener = m_options.opener;
    } else {
        m_standIn = std::make_unique<SlideEngineStandIn>();
        m_opener = m_standIn.get();
    }

    m_commands = std::make_unique<CommandRegistry>(res::resources());
    m_pMainFrame = std::make_unique<CMainFrame>(*m_commands, res::resources());
    // When this fails, start-up returns false before the window shows. The recent list is still
    // written at exit, because it was read.
    if (!m_pMainFrame->LoadFrame())
        return false;
    m_pMainFrame->SetApplicationTarget(this);
    m_pMainFrame->SetDocumentOpener(m_opener);
    if (m_standIn)
        m_standIn->SetParentWindow(m_pMainFrame.get());
    // Saved here because the placeholder's text is set from the menu resource when LoadFrame
    // builds the menus. updateRecentFileItem puts it back when the list is empty.
    m_recentPlaceholder = m_commands->action(kFirstRecentFileCommand)->text();
    registerCommands();

    // A local file opens now; a URL once the window shows.
    m_commandLine = ParseShellCommandLine(arguments);
    // A named local file that fails to open ends start-up before the window shows.
    if (m_commandLine.namesFile() && !m_commandLine.isUrl() && !OpenDocumentFile(m_commandLine.fileName))
        return false;

    m_pMainFrame->showMaximized();
    m_pMainFrame->m_wndStatusBar->SetPaneText(1, QString());
    m_pMainFrame->m_wndStatusBar->SetPaneText(2, QString());
    m_pMainFrame->update();

    if (m_commandLine.isUrl())
        m_pMainFrame->OpenRemoteFromUrl(m_commandLine.url);

    m_pMainFrame->DragAcceptFiles();
    // Dropped files are opened one by one in order; each one that opens joins the recent list.
    connect(m_pMainFrame.get(), &CMainFrame::filesDropped, this, [this](const QStringList& paths) {
        for (const QString& path : paths)
            OpenDocumentFile(path);
    });

    // The one Stitching Status window, hidden until a slide build shows it.
    CreateStitchStatusDialog(&res::resources());

    m_szAuthor.clear();
    ReadConfigFile(m_arrRecentPaths, &m_szAuthor);

    // The configured paths go to the frame first, and its last listed file then decides the
    // reopen. For example, with no file on the command line and a last entry of "x.tmap", that
    // slide opens.
    m_pMainFrame->CollectConfiguredTmaps(m_arrRecentPaths);
    const QString last = m_pMainFrame->GetLastListedFile();
    if (ShouldReopenLastListed(m_commandLine, last))
        OpenDocumentFile(last);
    return true;
}

int CFarrowApp::ExitInstance()
{
    DestroyStitchStatusDialog();
    if (m_profileLoaded) {
        QSettings profile;
        m_recentFiles.WriteList(profile);
        profile.sync();
    }
    return 0;
}

void CFarrowApp::registerCommands()
{
    m_messageMap.On(ids::cmd::FileOpen, [this] { OnFileOpen(); });
    m_messageMap.On(ids::cmd::AppAbout, [this] { OnAppAbout(); });
    // Ids +0 to +3 map to recent-list indices 0 to 3.
    m_messageMap.OnRange({kFirstRecentFileCommand, kFirstRecentFileCommand + 1, kFirstRecentFileCommand + 2,
                          kFirstRecentFileCommand + 3},
                         [this](int id) { OnOpenRecentFile(id - kFirstRecentFileCommand); });
    m_messageMap.OnUpdateRange({kFirstRecentFileCommand, kFirstRecentFileCommand + 1, kFirstRecentFileCommand + 2,
                                kFirstRecentFileCommand + 3},
                               [this](CCmdUI& ui) { updateRecentFileItem(ui); });
}

bool CFarrowApp::OpenDocumentFile(const QString& path)
{
    // A missing opener or an empty path gives false and leaves the recent list unchanged.
    if (!m_opener || path.isEmpty())
        return false;
    const bool opened = m_opener->OpenDocumentFile(path);
    // Only successful opens enter the recent list.
    if (opened)
        m_recentFiles.Add(path);
    return opened;
}

void CFarrowApp::OnFileOpen()
{
    ui::FileDialogOptions options;
    options.title = res::resources().string(ids::str::OpenFileDialog);
    options.filters = openFilters();
    // The dialog starts with the last filter chosen and from the current slide's path.
    options.filterIndex = m_nFilterIndex;
    const ui::FileDialogResult chosen = ui::chooseFileToOpen(m_pMainFrame.get(), options, CurrentSlidePath());
    if (!chosen.accepted || chosen.files.isEmpty())
        return;
    const QString path = chosen.files.first();
    OpenDocumentFile(path);
    // Listed whether or not it opened, and again when listed already.
    if (m_pMainFrame)
        m_pMainFrame->m_arrFileList.append(path);
    // A reported filter index of 0 or less keeps the previous choice.
    if (chosen.filterIndex > 0)
        m_nFilterIndex = chosen.filterIndex;
}

QString CFarrowApp::CurrentSlidePath() const
{
    const IShellDocument* current = m_pMainFrame ? m_pMainFrame->m_pCurrentDoc : nullptr;
    return current ? current->GetPathName() : QString();
}

void CFarrowApp::OnAppAbout()
{
    CAboutDlg about(m_pMainFrame.get());
    about.exec();
}

void CFarrowApp::OnOpenRecentFile(int index)
{
    const QString path = m_recentFiles.at(index);
    if (path.isEmpty())
        return;
    // An entry that fails to open is removed, found again by its path rather than by `index`.
    if (!OpenDocumentFile(path))
        m_recentFiles.Remove(m_recentFiles.entries().indexOf(path));
}

void CFarrowApp::updateRecentFileItem(CCmdUI& ui)
{
    const int index = ui.m_nID - kFirstRecentFileCommand;
    QAction* item = m_commands->find(ui.m_nID);
    // For example, with two entries, ids +0 and +1 show their entry texts and are enabled, while
    // +2 and +3 are hidden. With no entries, only +0 shows, disabled and carrying the placeholder
    // text.
    const bool placeholder = m_recentFiles.count() == 0 && index == 0;
    const bool entry = index < m_recentFiles.count();
    if (item)
        item->setVisible(placeholder || entry);
    if (entry) {
        ui.SetText(m_recentFiles.MenuText(index));
        ui.Enable(true);
    } else {
        if (placeholder)
            ui.SetText(m_recentPlaceholder);
        ui.Enable(false);
    }
}

bool CFarrowApp::ReadConfigFile(QStringList& paths, QString* author) const
{
    return platform::ReadConfigFile(ConfigPath(), paths, author);
}

bool CFarrowApp::onMinimiseRequested()
{
    // Only a window that shows no slide carries the bare title.
    if (!m_pMainFrame || m_pMainFrame->windowTitle() != m_pMainFrame->FrameTitle())
        return false;
    m_pMainFrame->showMinimized();
    return true;
}

}  // namespace lumavo::app
