#pragma once
// The desktop's knowledge of the program: a desktop entry that opens files
// and URLs with it ("Exec=Lumavo %U") and a shared-mime-info type for TMAP
// slides (names ending in ".tmap" in either case, files beginning "TMAP0").
//
// The build writes both into the build folder (Lumavo --write-shell-files);
// "Lumavo --register-shell" installs them into the user's data folder
// ($XDG_DATA_HOME, usually ~/.local/share) with the program's own path, and
// "--unregister-shell" removes them. Nothing is registered silently.

#include <QString>

namespace lumavo::app::shell {

inline constexpr const char* kDesktopFileName = "lumavo.desktop";
inline constexpr const char* kMimeFileName = "lumavo-tmap.xml";
inline constexpr const char* kTmapMimeType = "application/x-tmap";

// The desktop entry with `exec` as its program (already quoted for Exec).
QString DesktopEntryText(const QString& exec = QStringLiteral("Lumavo"));
// The shared-mime-info package of the TMAP type.
QString MimeInfoXml();
// `program` as the program part of an Exec line: quoted and escaped as the
// desktop entry format asks when it holds reserved characters. Empty for a
// path with a line break, which no Exec line can hold.
QString DesktopExecProgram(const QString& program);

// Writes applications/lumavo.desktop and mime/packages/lumavo-tmap.xml below
// `dataDir`. False with `error` set when a file cannot be written.
bool WriteShellFiles(const QString& dataDir, const QString& exec, QString* error = nullptr);

// Installs both files into the user's data folder for the program at
// `programPath`, then refreshes the desktop's MIME and application caches
// when their tools are installed.
bool InstallShellRegistration(const QString& programPath, QString* error = nullptr);
// Removes what InstallShellRegistration installed.
bool UninstallShellRegistration(QString* error = nullptr);
// The user's data folder used by both.
QString UserDataFolder();

}  // namespace lumavo::app::shell
