#pragma once
// The main window's list of slide files: filled at start-up from the
// recorded entries of "config.txt", later extended by File Open, the remote
// opens and the group dialog.

#include <QString>
#include <QStringList>

namespace lumavo::app {

// Whether `name` matches the file-name pattern `pattern`: '*' stands for
// any run of characters, '?' for one character; letter case is ignored.
bool WildcardMatch(const QString& pattern, const QString& name);

// Appends to `out` every file (not folder) that `pattern` names and whose
// name ends in `ending`, letter case ignored. A plain path names at most
// that file; wildcards in the last component name every match in that
// folder, in name order; folders are not searched further.
void FindFilesByExt(const QString& pattern, const QString& ending, QStringList& out);

// Whether a recorded entry is a remote URL ("http:" or "ftp:" scheme,
// letter case ignored). A path that starts with "/" is always local.
bool IsRemoteEntry(const QString& entry);

// Refills `fileList` from the recorded entries: when `recentPaths` is
// empty nothing changes; otherwise the list is emptied and every existing
// TMAP file that a local entry or pattern names is appended. Remote entries
// are skipped.
void CollectConfiguredTmaps(const QStringList& recentPaths, QStringList& fileList);

// The last entry of the list, or "" when it is empty.
QString GetLastListedFile(const QStringList& fileList);

}  // namespace lumavo::app
