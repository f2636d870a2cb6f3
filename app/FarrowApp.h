#pragma once
// The application object: brings the program up in a fixed order and takes
// down what it owns at the end.
//
// InitInstance: tell a running instance to minimise; load the resource
// library (the program ends with "Failed to Load Dll" when it cannot);
// read the profile and its recent-file list; build the main frame; read the
// command line (a local file opens at once, an "http://" or "ftp://" URL is
// opened remotely once the window shows); show the main window maximised;
// accept dropped files; read "config.txt" into the recent-path list and the
// author name; fill the main window's file list from the recorded paths and
// reopen the last listed TMAP when the command line named no file.
//
// Documents are opened through the document template (IDocumentOpener);
// until the slide engine joins, a stand-in answers every open with a
// message (SlideEngineStandIn).

#include "app/CommandLine.h"
#include "app/RecentFileList.h"
#include "platform/CommandRouting.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace lumavo::app {

class CMainFrame;
class CommandRegistry;
class IDocumentOpener;
class IDocumentWorkspace;
class SingleInstance;
class SlideEngineStandIn;

class CFarrowApp : public QObject, public lumavo::platform::CCommandTarget {
    Q_OBJECT
public:
    struct Options {
        // Folder of the resource library; the program's folder when empty.
        QString resourceDirectory;
        // Folder of the running instances' sockets; the default when empty.
        QString instanceFolder;
        // "config.txt"; the one in the configuration folder when empty.
        QString configPath;
        // The document template; the stand-in when null. Not owned.
        IDocumentOpener* opener = nullptr;
    };

    static constexpr const char* kProfileName = "Lumavo";

    CFarrowApp();
    explicit CFarrowApp(Options options);
    ~CFarrowApp() override;

    // The application object (the first one constructed), or null.
    static CFarrowApp* instance();

    // `arguments` without the program name. False ends the program.
    bool InitInstance(const QStringList& arguments);
    // Saves the recent-file list; the exit code.
    int ExitInstance();

    // Opens `path` through the document template; a successful open joins
    // the recent-file list.
    bool OpenDocumentFile(const QString& path);
    // File Open (command 57601): the open dialog, started in the current
    // slide's folder, else in the folder used last; then the chosen file is
    // opened and added to the main window's file list even when it fails.
    void OnFileOpen();
    // The path (or URL) of the current document; empty without one.
    QString CurrentSlidePath() const;
    // About (command 57664, F1): the About box, modal.
    void OnAppAbout();
    // Opens entry `index` of the recent-file list; one that fails leaves it.
    void OnOpenRecentFile(int index);

    // "config.txt" at this application's place (Options::configPath).
    bool ReadConfigFile(QStringList& paths, QString* author) const;
    QString ConfigPath() const;

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    // The main frame as the document template sees it.
    IDocumentWorkspace* Workspace() const;
    CommandRegistry* Commands() const { return m_commands.get(); }
    IDocumentOpener* DocumentOpener() const { return m_opener; }
    SingleInstance* Instance() const { return m_instance.get(); }
    const ShellCommandLine& CommandLine() const { return m_commandLine; }
    RecentFileList& RecentFiles() { return m_recentFiles; }
    // The file type chosen last in File Open (1-based), kept while running.
    int FileOpenFilterIndex() const { return m_nFilterIndex; }
    // Whether InitInstance got as far as reading the profile.
    bool ProfileLoaded() const { return m_profileLoaded; }

    // The recent-path list read from "config.txt" and the author name from
    // its "user=" line.
    QStringList m_arrRecentPaths;
    QString m_szAuthor;

private:
    void registerCommands();
    // A later start asked: minimises a window that shows no slide.
    bool onMinimiseRequested();
    void updateRecentFileItem(lumavo::platform::CCmdUI& ui);

    Options m_options;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<SlideEngineStandIn> m_standIn;
    IDocumentOpener* m_opener = nullptr;
    std::unique_ptr<CommandRegistry> m_commands;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    ShellCommandLine m_commandLine;
    RecentFileList m_recentFiles;
    QString m_recentPlaceholder;
    int m_nFilterIndex = 1;
    bool m_profileLoaded = false;
};

}  // namespace lumavo::app
