/*
 * Turns recorded entries into slide file paths. Each entry is trimmed and checked for a remote
 * scheme. A local entry is split into a folder and a name pattern, the name is matched
 * case-insensitively with wildcards, and each file whose name has the wanted ending is appended as
 * an absolute path.
 */
#include "app/SlideFileList.h"

#include "net/SlideAddress.h"

#include <QDir>
#include <QFileInfo>

namespace lumavo::app {

bool WildcardMatch(const QString& pattern, const QString& name)
{
    // Greedy matching with one back-tracking point: the last '*'.
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    const auto same = [](QChar a, QChar b) { return a.toCaseFolded() == b.toCaseFolded(); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || (pattern[p] != u'*' && same(pattern[p], name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the pattern's end match the empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

namespace {

bool endsWith(const QString& name, const QString& ending)
{
    return name.size() >= ending.size() && name.right(ending.size()).compare(ending, Qt::CaseInsensitive) == 0;
}

}  // namespace

void FindFilesByExt(const QString& pattern, const QString& ending, QStringList& out)
{
    if (pattern.isEmpty())
        return;
    const qsizetype slash = pattern.lastIndexOf(u'/');
    // "/x.tmap" gives the root folder "/", while "x.tmap" with no slash (slash is -1, so mid(0)
    // keeps it whole) is looked up in the current directory.
    const QString folder = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : pattern.left(slash));
    const QString namePattern = pattern.mid(slash + 1);
    // A pattern ending in '/' names no file, so nothing is appended.
    if (namePattern.isEmpty())
        return;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);

    // Without wildcards only that exact file is checked and the folder is not listed.
    if (!namePattern.contains(u'*') && !namePattern.contains(u'?')) {
        const QFileInfo info(dir, namePattern);
        if (info.exists() && !info.isDir() && endsWith(info.fileName(), ending))
            out.append(info.absoluteFilePath());
        return;
    }
    // Hidden and system files are listed too; the case-blind name order becomes the order of
    // appending.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : entries) {
        if (info.isDir())
            continue;
        if (WildcardMatch(namePattern, info.fileName()) && endsWith(info.fileName(), ending))
            out.append(info.absoluteFilePath());
    }
}

bool IsRemoteEntry(const QString& entry)
{
    return net::SlideAddress::SchemeOf(entry.trimmed().toStdString()) != net::SlideScheme::Local;
}

void CollectConfiguredTmaps(const QStringList& recentPaths, QStringList& fileList)
{
    if (recentPaths.isEmpty())
        return;
    // The old list is dropped only when there are entries to rebuild it from.
    fileList.clear();
    for (const QString& entry : recentPaths) {
        if (IsRemoteEntry(entry))
            continue;
        FindFilesByExt(entry, QStringLiteral("TMAP"), fileList);
    }
}

QString GetLastListedFile(const QStringList& fileList) { return fileList.isEmpty() ? QString() : fileList.last(); }

}  // namespace lumavo::app
