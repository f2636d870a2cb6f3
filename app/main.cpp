// Lumavo: the virtual slide viewer.

#include "app/CommandLine.h"
#include "app/FarrowApp.h"
#include "app/ShellRegistration.h"
#include "app/SlideDocTemplate.h"
#include "platform/DialogSlot.h"
#include "res/ui/QtMessageService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

namespace {

// The switches that need no window: the desktop registration files.
int runShellSwitch(int argc, char** argv)
{
    // A QCoreApplication is enough here, so these switches run without a display; the parsed
    // arguments skip the program name.
    QCoreApplication core(argc, argv);
    const lumavo::app::ShellCommandLine commandLine = lumavo::app::ParseShellCommandLine(core.arguments().mid(1));
    QString error;
    bool ok = true;
    // Only one switch acts, checked in this order: writing the shell files, then registering, then
    // unregistering.
    if (!commandLine.writeShellFiles.isEmpty())
        ok = lumavo::app::shell::WriteShellFiles(commandLine.writeShellFiles, QStringLiteral("Lumavo"), &error);
    else if (commandLine.registerShell)
        ok = lumavo::app::shell::InstallShellRegistration(QCoreApplication::applicationFilePath(), &error);
    else if (commandLine.unregisterShell)
        ok = lumavo::app::shell::UninstallShellRegistration(&error);
    if (!ok)
        QTextStream(stderr) << "Lumavo: " << error << '\n';
    return ok ? 0 : 1;
}

bool isShellSwitch(const char* arg)
{
    const QByteArray a(arg);
    return a == "--register-shell" || a == "--unregister-shell" || a == "--write-shell-files";
}

}  // namespace

int main(int argc, char** argv)
{
    // Scanning stops at "--", so a switch after it is left to the viewer. The first shell switch
    // found returns before any QApplication exists.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--")
            break;
        if (isShellSwitch(argv[i]))
            return runShellSwitch(argc, argv);
    }

    QApplication application(argc, argv);
    lumavo::ui::QtMessageService messages;
    lumavo::ui::ScopedMessageService useMessages(messages);

    // Stays 1 when InitInstance fails.
    int exitCode = 1;
    {
        // Template 129: slide document, child frame and view.
        CSlideDocTemplate slideTemplate;
        // The template is declared first, so it outlives theApp, which holds it as its opener;
        // SetApplication then gives the template its application.
        lumavo::app::CFarrowApp::Options options;
        options.opener = &slideTemplate;
        lumavo::app::CFarrowApp theApp(options);
        slideTemplate.SetApplication(&theApp);
        if (theApp.InitInstance(QCoreApplication::arguments().mid(1))) {
            exitCode = QApplication::exec();
            // ExitInstance runs whether or not InitInstance succeeded.
            theApp.ExitInstance();
        } else {
            theApp.ExitInstance();
        }
    }
    // Runs after theApp and the template are destroyed, while the QApplication still lives.
    CloseAllDialogSlots();
    return exitCode;
}
