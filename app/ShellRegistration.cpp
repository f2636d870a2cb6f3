/*
 * Registers the program with freedesktop desktops for the current user. It writes a desktop entry
 * under "applications" and a shared-mime-info package under "mime/packages" in the generic data
 * folder, then runs the cache update tools if they are installed. Install builds the Exec value
 * from the program's absolute path, writes both files and refreshes the caches. Uninstall removes
 * both files and refreshes the same caches.
 */
#include "app/ShellRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumavo::app::shell {

namespace {

// Each cache tool gets 30 seconds to finish before it is killed.
constexpr int kToolTimeoutMs = 30000;

QString applicationsDir(const QString& dataDir) { return QDir(dataDir).filePath(QStringLiteral("applications")); }
QString mimePackagesDir(const QString& dataDir) { return QDir(dataDir).filePath(QStringLiteral("mime/packages")); }

bool writeFile(const QString& path, const QString& text, QString* error)
{
    // mkpath creates any missing parent folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file untouched.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure just as an open or commit error does.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Runs a cache tool when it is installed; its failure is not ours.
void refresh(const QString& tool, const QString& folder)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return;
    QProcess process;
    process.start(program, {folder});
    // After a kill, the process gets up to one more second to end before the QProcess object goes
    // out of scope.
    if (!process.waitForFinished(kToolTimeoutMs))
        process.kill();
    process.waitForFinished(1000);
}

}  // namespace

QString DesktopEntryText(const QString& exec)
{
    // "%U" lets the launcher append the opened files or URLs after the escaped program path.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=Lumavo\n"
                          "GenericName=Virtual Slide Viewer\n"
                          "Comment=View and annotate virtual microscope slides\n"
                          "Exec=%1 %U\n"
                          "Terminal=false\n"
                          "Categories=Graphics;Viewer;Science;\n"
                          "MimeType=%2;\n")
        .arg(exec, QLatin1String(kTmapMimeType));
}

QString MimeInfoXml()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                          "  <mime-type type=\"%1\">\n"
                          "    <comment>Pexa Document</comment>\n"
                          "    <magic priority=\"60\">\n"
                          "      <match type=\"string\" offset=\"0\" value=\"TMAP0\"/>\n"
                          "    </magic>\n"
                          "    <glob pattern=\"*.tmap\"/>\n"
                          "    <glob pattern=\"*.TMAP\"/>\n"
                          "  </mime-type>\n"
                          "</mime-info>\n")
        .arg(QLatin1String(kTmapMimeType));
}

QString DesktopExecProgram(const QString& program)
{
    // A line break cannot stand in a desktop entry value; the empty result is treated as failure
    // by InstallShellRegistration.
    if (program.contains(u'\n') || program.contains(u'\r'))
        return {};
    // Any one of these characters anywhere in the path makes the whole path quoted.
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (QChar c : program)
        if (reserved.contains(c))
            quote = true;
    QString out;
    if (quote) {
        // Inside quotes '"', '`', '$' and '\' are escaped with a backslash;
        // the value itself then escapes every backslash once more.
        QString inner;
        // Trace for a path with one backslash, a\b: this loop gives a\\b, the doubling below gives
        // a\\\\b, and the result is "a\\\\b" in quotes.
        for (QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                inner += u'\\';
            inner += c;
        }
        inner.replace(u'\\', QStringLiteral("\\\\"));
        out = u'"' + inner + u'"';
    } else {
        out = program;
    }
    // '%' starts a field code in Exec, so it is doubled after quoting: "50%" becomes "50%%".
    out.replace(u'%', QStringLiteral("%%"));
    return out;
}

bool WriteShellFiles(const QString& dataDir, const QString& exec, QString* error)
{
    // The && stops after the first failed write, so the MIME file is not written when the desktop
    // entry fails, and error holds that first message.
    return writeFile(QDir(applicationsDir(dataDir)).filePath(QLatin1String(kDesktopFileName)), DesktopEntryText(exec),
                     error) &&
           writeFile(QDir(mimePackagesDir(dataDir)).filePath(QLatin1String(kMimeFileName)), MimeInfoXml(), error);
}

QString UserDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

bool InstallShellRegistration(const QString& programPath, QString* error)
{
    const QString exec = DesktopExecProgram(QFileInfo(programPath).absoluteFilePath());
    if (exec.isEmpty()) {
        if (error)
            *error = QStringLiteral("the program's path cannot stand in a desktop entry");
        return false;
    }
    const QString dataDir = UserDataFolder();
    // An empty data folder fails without setting error.
    if (dataDir.isEmpty() || !WriteShellFiles(dataDir, exec, error))
        return false;
    // The refresh results are ignored; registration counts as done once both files are written.
    refresh(QStringLiteral("update-mime-database"), QDir(dataDir).filePath(QStringLiteral("mime")));
    refresh(QStringLiteral("update-desktop-database"), applicationsDir(dataDir));
    return true;
}

bool UninstallShellRegistration(QString* error)
{
    const QString dataDir = UserDataFolder();
    bool ok = true;
    // Both removals are tried even if the first one fails; a missing file is not an error, and
    // error keeps the last failure.
    for (const QString& path : {QDir(applicationsDir(dataDir)).filePath(QLatin1String(kDesktopFileName)),
                                QDir(mimePackagesDir(dataDir)).filePath(QLatin1String(kMimeFileName))}) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            ok = false;
            if (error)
                *error = QStringLiteral("cannot remove %1").arg(path);
        }
    }
    // The caches are refreshed even when a removal failed, so they reflect whichever file did go.
    refresh(QStringLiteral("update-mime-database"), QDir(dataDir).filePath(QStringLiteral("mime")));
    refresh(QStringLiteral("update-desktop-database"), applicationsDir(dataDir));
    return ok;
}

}  // namespace lumavo::app::shell
