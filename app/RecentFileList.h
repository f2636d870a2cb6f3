#pragma once
// The recent-file list of the File menu: the last four documents opened,
// most recent first, kept in the per-user profile (QSettings) under
// "Recent File List" as "File1" to "File4".

#include <QString>
#include <QStringList>

class QSettings;

namespace lumavo::app {

class RecentFileList {
public:
    static constexpr int kDefaultSize = 4;
    explicit RecentFileList(int size = kDefaultSize) : m_size(size > 0 ? size : 1) {}

    // Puts `path` first; an equal entry further down moves up, the oldest
    // entry drops off a full list. Paths are compared as they are written
    // (file names are case-sensitive); a local path is made absolute first.
    void Add(const QString& path);
    void Remove(int index);
    void Clear() { m_entries.clear(); }

    int size() const { return m_size; }
    int count() const { return static_cast<int>(m_entries.size()); }
    QString at(int index) const { return m_entries.value(index); }
    QStringList entries() const { return m_entries; }
    // The menu text of entry `index`: "&1 " and the path, '&' doubled.
    QString MenuText(int index) const;

    // Reads the list from the profile; entries beyond the size, empty ones
    // and repeated ones are left out.
    void ReadList(QSettings& settings);
    // Writes the list: one key per slot, empty slots removed.
    void WriteList(QSettings& settings) const;

    static constexpr const char* kSection = "Recent File List";

private:
    int m_size;
    QStringList m_entries;
};

}  // namespace lumavo::app
