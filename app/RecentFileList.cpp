/*
 * Keeps the File menu's recent list in memory as a most-recent-first QStringList capped at m_size,
 * and moves it to and from the QSettings profile with one key per slot. Add normalises the path
 * and removes duplicates before putting it first. ReadList rebuilds the list from the profile, and
 * WriteList clears the slots past the list so stale keys do not survive.
 */
#include "app/RecentFileList.h"

#include "app/CommandLine.h"

#include <QFileInfo>
#include <QSettings>

namespace lumavo::app {

namespace {
// Slots count from zero but keys from one: slot 0 is "File1", slot 3 is "File4".
QString key(int slot) { return QStringLiteral("File%1").arg(slot + 1); }
}  // namespace

void RecentFileList::Add(const QString& path)
{
    if (path.isEmpty())
        return;
    QString entry = path;
    // Only local paths are made absolute; an entry for which FindUrlInName returns text is kept
    // exactly as given.
    if (FindUrlInName(entry).isEmpty() && QFileInfo(entry).isRelative())
        entry = QFileInfo(entry).absoluteFilePath();
    // Removing the equal entry before prepending keeps entries unique: adding B to [A, B, C] gives
    // [B, A, C], and with size 4 a fifth distinct path pushes the last one off.
    m_entries.removeAll(entry);
    m_entries.prepend(entry);
    while (m_entries.size() > m_size)
        m_entries.removeLast();
}

void RecentFileList::Remove(int index)
{
    if (index >= 0 && index < m_entries.size())
        m_entries.removeAt(index);
}

QString RecentFileList::MenuText(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    QString shown = m_entries[index];
    // Doubling '&' stops a path's own ampersands from being read as mnemonics, so only the leading
    // "&1" gives the entry its shortcut digit.
    shown.replace(u'&', QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}

void RecentFileList::ReadList(QSettings& settings)
{
    m_entries.clear();
    settings.beginGroup(QLatin1String(kSection));
    for (int slot = 0; slot < m_size; ++slot) {
        const QString entry = settings.value(key(slot)).toString();
        // Because empty and repeated values are skipped, the list can end up shorter than m_size.
        if (!entry.isEmpty() && !m_entries.contains(entry))
            m_entries.append(entry);
    }
    settings.endGroup();
}

void RecentFileList::WriteList(QSettings& settings) const
{
    settings.beginGroup(QLatin1String(kSection));
    for (int slot = 0; slot < m_size; ++slot) {
        // Slots past the entry count are removed, so a shorter list leaves no keys behind from an
        // earlier, longer one.
        if (slot < m_entries.size())
            settings.setValue(key(slot), m_entries[slot]);
        else
            settings.remove(key(slot));
    }
    settings.endGroup();
}

}  // namespace lumavo::app
