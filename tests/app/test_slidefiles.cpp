// The main window's slide file list: file search by pattern and the
// collection of the recorded slides.

#include "app/SlideFileList.h"
#include "support/TempEnvironment.h"

#include <gtest/gtest.h>

using namespace lumavo::app;

namespace {

// Covers the helpers behind the slide file list: WildcardMatch compares a name with a pattern,
// FindFilesByExt expands a pattern or a plain path into files whose ending matches and appends
// them to the caller's list, and CollectConfiguredTmaps turns recorded entries into local slide
// files. The SlideFolder fixture builds a temporary folder that holds TMAP-ended files in both
// cases, an ending without a dot, a picture, a backup and a folder named like a slide, so each
// test can tell which of them a call lets through.
TEST(WildcardMatch, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Matching ignores case (a.tmap matches *.TMAP), ? takes exactly one character, * may be
    // empty, and square brackets are plain characters: [a].TMAP matches only that same name.
    const Case cases[] = {
        {"*.TMAP", "a.TMAP", true},   {"*.TMAP", "a.tmap", true},     {"*.TMAP", "aTMAP", false},
        {"*TMAP", "aXTMAP", true},    {"a?.TMAP", "ab.TMAP", true},   {"a?.TMAP", "a.TMAP", false},
        {"*", "", true},              {"*a*b*", "xaybz", true},       {"*a*b", "xaybz", false},
        {"[a].TMAP", "[a].TMAP", true}, {"[a].TMAP", "a.TMAP", false}, {"**.T", "x.T", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match)
            << c.pattern << " / " << c.name;
}

class SlideFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file gets the same content; only the names and the folder differ between cases.
        for (const char* name : {"b.TMAP", "a.tmap", "cXTMAP", "d.jpg", "e.TMAP.bak"})
            env.write(QStringLiteral("slides/") + QLatin1String(name), "TMAP05");
        // A folder whose name ends in .TMAP, which checks that only files are listed.
        QDir().mkpath(env.path(QStringLiteral("slides/folder.TMAP")));
        dir = env.path(QStringLiteral("slides"));
    }
    QString at(const char* name) const { return dir + u'/' + QLatin1String(name); }

    TempEnvironment env;
    QString dir;
};

TEST_F(SlideFolder, PatternListsMatchingFilesInNameOrder) {
    QStringList out;
    FindFilesByExt(dir + QStringLiteral("/*.TMAP"), QStringLiteral("TMAP"), out);
    // a.tmap matches although the case differs; e.TMAP.bak, cXTMAP and the folder do not, and
    // results come in name order.
    EXPECT_EQ(out, (QStringList{at("a.tmap"), at("b.TMAP")}));
}

TEST_F(SlideFolder, EndingAloneDecides) {
    QStringList out;
    FindFilesByExt(dir + QStringLiteral("/*"), QStringLiteral("TMAP"), out);
    // Folders and other endings are left out; XTMAP counts.
    EXPECT_EQ(out, (QStringList{at("a.tmap"), at("b.TMAP"), at("cXTMAP")}));
}

TEST_F(SlideFolder, PlainPathNamesAtMostThatFile) {
    // The list starts non-empty, which shows that the calls append and never clear it.
    QStringList out{QStringLiteral("kept")};
    FindFilesByExt(at("cXTMAP"), QStringLiteral("TMAP"), out);
    // Only an existing file with the ending is added: the missing path, the folder and the .jpg
    // add nothing.
    FindFilesByExt(at("missing.TMAP"), QStringLiteral("TMAP"), out);
    FindFilesByExt(at("folder.TMAP"), QStringLiteral("TMAP"), out);
    FindFilesByExt(at("d.jpg"), QStringLiteral("TMAP"), out);
    FindFilesByExt(dir, QStringLiteral("TMAP"), out);  // a folder lists nothing
    EXPECT_EQ(out, (QStringList{QStringLiteral("kept"), at("cXTMAP")}));
}

TEST_F(SlideFolder, CollectionSkipsRemoteAndMissingEntries) {
    // Two http entries in different case and an ftp entry are all remote, and gone.TMAP does not
    // exist.
    const QStringList recent{QStringLiteral("http://server/a.TMAP"), QStringLiteral("HTTP://SERVER/A.TMAP"),
                             QStringLiteral("ftp://h:21/x.TMAP"), at("gone.TMAP"),
                             QStringLiteral(" ") + at("b.TMAP"),  // a blank stays part of the entry
                             at("b.TMAP"), dir + QStringLiteral("/*.TMAP")};
    QStringList list{QStringLiteral("from before")};
    // With records present the list is replaced, so "from before" is gone; with none it stays as
    // it was (see the next test).
    CollectConfiguredTmaps(recent, list);
    // b.TMAP comes twice, once from its plain entry and once from the pattern, which also adds
    // a.tmap; duplicates are kept and the order follows the records.
    EXPECT_EQ(list, (QStringList{at("b.TMAP"), at("a.tmap"), at("b.TMAP")}));
    // The last listed file is the last element of the list.
    EXPECT_EQ(GetLastListedFile(list), at("b.TMAP"));
}

TEST(SlideFileList, EmptyRecordsLeaveTheList) {
    QStringList list{QStringLiteral("/x.TMAP")};
    CollectConfiguredTmaps({}, list);
    EXPECT_EQ(list, QStringList{QStringLiteral("/x.TMAP")});
    // An empty list gives a null string.
    EXPECT_EQ(GetLastListedFile({}), QString());
}

TEST(SlideFileList, RemoteEntries) {
    EXPECT_TRUE(IsRemoteEntry(QStringLiteral("http://s/a.TMAP")));
    EXPECT_TRUE(IsRemoteEntry(QStringLiteral("Ftp://s/a.TMAP")));
    // Only a scheme at the very start counts; http: inside a path does not.
    EXPECT_FALSE(IsRemoteEntry(QStringLiteral("/data/http:/a.TMAP")));
    EXPECT_FALSE(IsRemoteEntry(QStringLiteral("/s/a.TMAP")));
}

}  // namespace
