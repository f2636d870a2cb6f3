// The four-entry recent-file list and its place in the profile.

#include "app/RecentFileList.h"
#include "support/TempEnvironment.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace lumavo::app;

namespace {

TEST(RecentFileList, MostRecentFirstAndFourAtMost) {
    RecentFileList list;
    // Five adds leave four entries, newest first, so /a.TMAP, the oldest, drops out.
    for (const char* path : {"/a.TMAP", "/b.TMAP", "/c.TMAP", "/d.TMAP", "/e.TMAP"}) list.Add(QString::fromLatin1(path));
    EXPECT_EQ(list.entries(), (QStringList{"/e.TMAP", "/d.TMAP", "/c.TMAP", "/b.TMAP"}));
    // Adding a path already in the list moves it to the front instead of listing it twice.
    list.Add(QStringLiteral("/c.TMAP"));
    EXPECT_EQ(list.entries(), (QStringList{"/c.TMAP", "/e.TMAP", "/d.TMAP", "/b.TMAP"}));
    // File names are case-sensitive: another letter case is another file.
    list.Add(QStringLiteral("/C.TMAP"));
    EXPECT_EQ(list.at(0), QStringLiteral("/C.TMAP"));
    EXPECT_EQ(list.at(1), QStringLiteral("/c.TMAP"));
    // Removing index 0 takes out /C.TMAP; index 7 is out of range and changes nothing, which
    // leaves three entries.
    list.Remove(0);
    list.Remove(7);
    EXPECT_EQ(list.count(), 3);
}

TEST(RecentFileList, MenuTextNumbersAndDoublesAmpersands) {
    RecentFileList list;
    list.Add(QStringLiteral("/R&D/a.TMAP"));
    list.Add(QStringLiteral("http://h/b.TMAP"));
    // Entries are numbered from 1 with a mnemonic, most recent first, and past the end the text is
    // empty.
    EXPECT_EQ(list.MenuText(0), QStringLiteral("&1 http://h/b.TMAP"));
    EXPECT_EQ(list.MenuText(1), QStringLiteral("&2 /R&&D/a.TMAP"));
    EXPECT_EQ(list.MenuText(2), QString());
}

TEST(RecentFileList, RelativePathIsMadeAbsolute) {
    RecentFileList list;
    list.Add(QStringLiteral("rel/a.TMAP"));
    EXPECT_TRUE(QFileInfo(list.at(0)).isAbsolute());
}

TEST(RecentFileList, ProfileRoundTrip) {
    TempEnvironment env;
    const QString file = env.path(QStringLiteral("profile.conf"));
    {
        RecentFileList list;
        list.Add(QStringLiteral("/a.TMAP"));
        list.Add(QStringLiteral("/b.TMAP"));
        QSettings settings(file, QSettings::IniFormat);
        // A stale File4 is written before WriteList, which removes it because the list has only
        // two entries.
        settings.setValue(QStringLiteral("Recent File List/File4"), QStringLiteral("/stale.TMAP"));
        list.WriteList(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_FALSE(settings.contains(QStringLiteral("Recent File List/File4")));
    // File3 repeats File1's path, and ReadList keeps only the first occurrence.
    settings.setValue(QStringLiteral("Recent File List/File3"), QStringLiteral("/b.TMAP"));  // a repeat
    RecentFileList back;
    back.ReadList(settings);
    EXPECT_EQ(back.entries(), (QStringList{"/b.TMAP", "/a.TMAP"}));
}

}  // namespace
