/*
 * Turns the argument list into a ShellCommandLine. Switches are read until "--". The first
 * non-empty plain argument becomes the file name: a "file:" URL is first converted to a local
 * path, then any http or ftp URL inside the name is split out.
 */
#include "app/CommandLine.h"

#include "net/SlideAddress.h"

#include <QUrl>

namespace lumavo::app {

QString FindUrlInName(const QString& name)
{
    if (name.startsWith(u'/'))
        return {};
    const std::string text = name.toStdString();
    // FindIn gives the offset where the scheme starts, or npos. Everything before that offset is
    // dropped.
    const size_t at = net::SlideAddress::FindIn(text);
    return at == std::string::npos ? QString() : QString::fromStdString(text.substr(at));
}

ShellCommandLine ParseShellCommandLine(const QStringList& arguments)
{
    ShellCommandLine out;
    bool switches = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (switches && arg == u"--") {
            switches = false;
            continue;
        }
        // A lone "-" is not a switch; it falls through and is taken as a plain argument.
        if (switches && arg.startsWith(u'-') && arg.size() > 1) {
            if (arg == u"--register-shell")
                out.registerShell = true;
            else if (arg == u"--unregister-shell")
                out.unregisterShell = true;
            else if (arg == u"--write-shell-files" && i + 1 < arguments.size())
                out.writeShellFiles = arguments[++i];
            else
                out.unknownSwitches.append(arg);
            continue;
        }
        // Only the first plain argument counts; later ones and empty ones are skipped.
        if (!out.fileName.isEmpty() || arg.isEmpty())
            continue;
        QString name = arg;
        if (name.startsWith(u"file:", Qt::CaseInsensitive)) {
            // When the URL has no local path, toLocalFile gives an empty string and the original
            // text is kept.
            const QString local = QUrl(name).toLocalFile();
            if (!local.isEmpty())
                name = local;
        }
        out.fileName = name;
        out.url = FindUrlInName(name);
    }
    return out;
}

bool ShouldReopenLastListed(const ShellCommandLine& commandLine, const QString& lastListed)
{
    // For example, "a.TMAP" (6 characters) qualifies, while ".TMAP" alone (5 characters) does not.
    return !commandLine.namesFile() && lastListed.size() > 5 &&
           lastListed.right(5).compare(u".TMAP", Qt::CaseInsensitive) == 0;
}

}  // namespace lumavo::app
