#pragma once
// The program's command line: one plain argument, a local slide or picture
// path or an "http://" / "ftp://" URL that is opened remotely at start-up,
// and the switches of the program itself.

#include <QString>
#include <QStringList>

namespace lumavo::app {

struct ShellCommandLine {
    // The first plain argument; a "file:" URL (as desktop environments pass
    // for %U) is given as its local path.
    QString fileName;
    // The URL found in fileName, from "http:\\", "http://", "ftp:\\" or
    // "ftp://" on (letter case ignored; anything before it is dropped);
    // empty when fileName is a local path.
    QString url;
    bool registerShell = false;    // --register-shell
    bool unregisterShell = false;  // --unregister-shell
    QString writeShellFiles;       // --write-shell-files DIR
    QStringList unknownSwitches;

    bool namesFile() const { return !fileName.isEmpty(); }
    bool isUrl() const { return !url.isEmpty(); }
};

// Parses the arguments that follow the program name. Arguments that begin
// with "-" are switches (unknown ones are collected and otherwise ignored);
// after "--" every argument is plain.
ShellCommandLine ParseShellCommandLine(const QStringList& arguments);

// The URL in `name` from its scheme on, or "" when it holds none. A path
// that starts with "/" is local and never holds one.
QString FindUrlInName(const QString& name);

// The start-up rule for reopening the last listed slide: only when the
// command line named no file and the last listed file is longer than five
// characters and ends in ".TMAP" (letter case ignored).
bool ShouldReopenLastListed(const ShellCommandLine& commandLine, const QString& lastListed);

}  // namespace lumavo::app
