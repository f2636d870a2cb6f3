// "config.txt": reading and writing.

#include "platform/ConfigFile.h"
#include "platform/LegacyText.h"
#include "support/TempEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

using namespace lumavo::platform;

namespace {

// Raw file bytes, and what ReadConfigFile should return and leave in the list and the author when
// given {"old"} and "before".
struct ReadCase {
    const char* name;
    QByteArray text;
    QStringList paths;  // the list after reading (it starts as {"old"})
    bool result;
    QString author;  // after reading (it starts as "before")
};

class ConfigRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConfigRead, GivesEntriesAuthorAndResult) {
    TempEnvironment env;
    const ReadCase& c = GetParam();
    const QString file = env.write(QStringLiteral("config.txt"), c.text);
    QStringList paths{QStringLiteral("old")};
    QString author = QStringLiteral("before");
    EXPECT_EQ(ReadConfigFile(file, paths, &author), c.result);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(author, c.author);
}

// A path of more than 300 characters, to check that a long line is read whole.
const QString kLongPath = QStringLiteral("/slides/") + QString(300, u'x') + QStringLiteral(".TMAP");

// A value counts only up to a ';'; blanks before it stay, and surrounding quotes go. For http URLs
// in either case, a ";tempdir=...;" part stays in the entry only when it also ends in ';'. A local
// path is cut at its first ';'. Only the last user line counts, and only if it is non-empty and
// ends in ';'. The result is false when no path line is accepted or the last path line lacks ';'
// or is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRead,
    ::testing::Values(
        ReadCase{"no_semicolon_ignored", "path=/SLIDES/A.TMAP\r\n", {"old"}, false, "before"},
        ReadCase{"semicolon_accepted", "path=/SLIDES/A.TMAP;\r\n", {"/SLIDES/A.TMAP"}, true, "before"},
        ReadCase{"program_written", "path=/s/A.TMAP; \r\npath=/s/B.TMAP; \r\n \r\n", {"/s/A.TMAP", "/s/B.TMAP"}, true,
                 "before"},
        ReadCase{"blank_kept", "path= /s/a.TMAP;\n", {" /s/a.TMAP"}, true, "before"},
        ReadCase{"quotes_removed", "path=\"/s/a b.TMAP\";\npath='/s/c.TMAP';\n", {"/s/a b.TMAP", "/s/c.TMAP"}, true,
                 "before"},
        ReadCase{"tempdir_kept", "path=http://server/a.TMAP;tempdir=/t/a.TMAP;\r\n",
                 {"http://server/a.TMAP;tempdir=/t/a.TMAP"}, true, "before"},
        ReadCase{"tempdir_without_closing", "path=http://server/a.TMAP;tempdir=/t/a.TMAP\r\n", {"http://server/a.TMAP"},
                 true, "before"},
        ReadCase{"tempdir_upper_scheme", "path=HTTP://S/A.TMAP;tempdir=/x/A.TMAP;\n", {"HTTP://S/A.TMAP;tempdir=/x/A.TMAP"},
                 true, "before"},
        ReadCase{"tempdir_only_for_remote", "path=/s/a.TMAP;tempdir=/x;\n", {"/s/a.TMAP"}, true, "before"},
        ReadCase{"ftp_with_login_read", "path=ftp://u:pw@host:21/d/a.TMAP;\n", {"ftp://u:pw@host:21/d/a.TMAP"}, true,
                 "before"},
        ReadCase{"last_line_empty_value", "path=/s/a.TMAP;\npath=;\n", {"/s/a.TMAP", ""}, false, "before"},
        ReadCase{"last_line_without_semicolon", "path=/s/a.TMAP;\npath=/s/b.TMAP\n", {"/s/a.TMAP"}, false, "before"},
        ReadCase{"no_path_lines_keep_list", "hello\r\n \r\n", {"old"}, false, "before"},
        ReadCase{"user_read", "user=Dr. Li;\npath=/s/a.TMAP;\n", {"/s/a.TMAP"}, true, "Dr. Li"},
        ReadCase{"last_user_counts", "user=first;\nuser=second;\n", {"old"}, false, "second"},
        ReadCase{"last_user_without_semicolon", "user=first;\nuser=second\n", {"old"}, false, "before"},
        ReadCase{"empty_user_leaves_author", "user=;\n", {"old"}, false, "before"},
        ReadCase{"path_line_is_not_user", "path=/u/user=x;\n", {"/u/user=x"}, true, "before"},
        ReadCase{"long_line_kept", ("path=" + kLongPath + "; \r\n").toUtf8(), {kLongPath}, true, "before"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A file that cannot be opened gives false and leaves both outputs unchanged.
TEST(ConfigFile, MissingFileLeavesListAndAuthor) {
    TempEnvironment env;
    QStringList paths{QStringLiteral("keep")};
    QString author = QStringLiteral("me");
    EXPECT_FALSE(ReadConfigFile(env.path(QStringLiteral("none.txt")), paths, &author));
    EXPECT_EQ(paths, QStringList{QStringLiteral("keep")});
    EXPECT_EQ(author, QStringLiteral("me"));
}

// An empty file name falls back to ConfigFilePath(), the config.txt in the environment's
// configuration folder; a null author pointer is accepted.
TEST(ConfigFile, DefaultPlaceIsTheConfigurationFolder) {
    TempEnvironment env;
    EXPECT_EQ(ConfigFilePath(), QDir(env.configFolder()).filePath(QStringLiteral("config.txt")));
    QDir().mkpath(env.configFolder());
    env.write(QStringLiteral("xdg_config_home/Lumavo/Lumavo/config.txt"), "path=/s/a.TMAP;\n");
    QStringList paths;
    EXPECT_TRUE(ReadConfigFile(QString(), paths, nullptr));
    EXPECT_EQ(paths, QStringList{QStringLiteral("/s/a.TMAP")});
}

TEST(ConfigFile, AuthorIsCutToItsBufferWithoutSplittingACharacter) {
    TempEnvironment env;
    // The test expects both multi-byte characters dropped, so the limit falls before the end of
    // the first one and no character is split.
    const QString longName = QString(78, u'a') + QStringLiteral("张三");  // 78 + 3 + 3 bytes
    const QString file = env.write(QStringLiteral("c.txt"), ("user=" + longName + ";\n").toUtf8());
    QStringList paths;
    QString author;
    ReadConfigFile(file, paths, &author);
    EXPECT_EQ(author, QString(78, u'a'));
    // Plain ASCII is cut to exactly kAuthorMaxBytes characters.
    EXPECT_EQ(CutAuthorName(QString(100, u'b')).size(), kAuthorMaxBytes);
}

TEST(ConfigFile, LegacyCodePageFileIsDecoded) {
    TempEnvironment env;
    QStringEncoder gb("GB18030");
    ASSERT_TRUE(gb.isValid());
    const QByteArray legacy = gb.encode(QStringLiteral("user=张三;\r\npath=/片子/甲.TMAP; \r\n"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(legacy));
    ASSERT_TRUE(utf8.hasError());  // not UTF-8
    const QString file = env.write(QStringLiteral("c.txt"), legacy);
    QStringList paths;
    QString author;
    EXPECT_TRUE(ReadConfigFile(file, paths, &author));
    EXPECT_EQ(author, QStringLiteral("张三"));
    EXPECT_EQ(paths, QStringList{QStringLiteral("/片子/甲.TMAP")});
}

namespace {

// Serves fixed bytes and keeps the largest read asked of it: what a reader
// asks for at once is what it allocates at once.
class MeasuredDevice final : public QIODevice {
public:
    // Unbuffered passes each read the caller asks for straight to readData, so largestRead records
    // the caller's own sizes and not a buffer's.
    explicit MeasuredDevice(QByteArray bytes) : m_bytes(std::move(bytes)) { open(ReadOnly | Unbuffered); }
    qint64 largestRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        largestRead = std::max(largestRead, maxSize);
        // Past the end n is 0, which ends the reading.
        const qint64 n = std::min<qint64>(maxSize, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    // The device is read-only, so every write fails.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

}  // namespace

TEST(ConfigFile, IsReadInBoundedPiecesWithTheSameText) {
    QStringEncoder gb("GB18030");
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray expected;  // the bytes the text is decoded from
    };
    const QByteArray program = "path=/s/A.TMAP; \r\npath=/s/B.TMAP; \r\n \r\n";
    // A legacy character across the end of the first piece.
    QByteArray straddling(kConfigReadPiece - 1, 'a');
    straddling += gb.encode(QStringLiteral("甲"));
    // 100 KiB beyond kConfigMaxBytes; only the first kConfigMaxBytes bytes are expected in the
    // text.
    QByteArray huge(kConfigMaxBytes + 100 * 1024, 'x');
    const Case cases[] = {
        {"program-written", program, program},
        {"empty", QByteArray(), QByteArray()},
        {"exactly one piece", QByteArray(kConfigReadPiece, 'p'), QByteArray(kConfigReadPiece, 'p')},
        {"legacy across pieces", straddling, straddling},
        {"beyond the most read", huge, huge.left(kConfigMaxBytes)},
    };
    for (const Case& c : cases) {
        MeasuredDevice device(c.bytes);
        // The text must equal decoding the expected bytes in one go, and no single read may ask
        // for more than kConfigReadPiece bytes.
        EXPECT_EQ(ReadConfigText(device), DecodeLocalText(c.expected)) << c.name;
        EXPECT_LE(device.largestRead, kConfigReadPiece) << c.name;
    }
}

TEST(ConfigFile, ManyPiecesReadLikeOne) {
    TempEnvironment env;
    // 4000 entries of 60 bytes: several pieces, lines cut at their ends.
    QByteArray text;
    QStringList expected;
    for (int i = 0; i < 4000; ++i) {
        const QString entry = QStringLiteral("/slides/%1/%2.TMAP").arg(i, 5, 10, QLatin1Char('0')).arg(QString(30, u'n'));
        text += ("path=" + entry + "; \r\n").toUtf8();
        expected << entry;
    }
    text += "user=Reader;\r\n \r\n";
    // More than three pieces puts several piece boundaries inside lines.
    ASSERT_GT(text.size(), 3 * kConfigReadPiece);
    const QString file = env.write(QStringLiteral("config.txt"), text);
    QStringList paths;
    QString author;
    EXPECT_TRUE(ReadConfigFile(file, paths, &author));
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(author, QStringLiteral("Reader"));
}

TEST(LegacyText, Utf8LegacyAndUndecodable) {
    EXPECT_EQ(DecodeLocalText(QByteArray("caf\xc3\xa9")), QStringLiteral("café"));
    EXPECT_EQ(DecodeLocalText(QStringEncoder("GB18030").encode(QStringLiteral("显微镜"))), QStringLiteral("显微镜"));
    // A byte no code page maps stays as a Latin-1 character instead of
    // vanishing.
    const QByteArray odd("a\xff" "b");
    EXPECT_EQ(DecodeLocalText(odd).size(), 3);
}

TEST(ConfigFile, WritesTheProgramFormatAndReadsItBack) {
    TempEnvironment env;
    const QString file = env.path(QStringLiteral("sub/config.txt"));
    const QStringList entries{QStringLiteral("/s/A.TMAP"), QStringLiteral("http://h/x.TMAP;tempdir=/c/x.TMAP"),
                              QStringLiteral("ftp://h:21/p/y.TMAP"), QStringLiteral("/片/乙.TMAP")};
    // WriteConfigFile creates the missing sub folder. Each entry becomes "path=<entry>; " plus CR
    // LF, written as UTF-8, and a line holding one blank ends the file.
    ASSERT_TRUE(WriteConfigFile(file, entries, false));
    EXPECT_EQ(TempEnvironment::read(file),
              QByteArray("path=/s/A.TMAP; \r\npath=http://h/x.TMAP;tempdir=/c/x.TMAP; \r\npath=ftp://h:21/p/y.TMAP; "
                         "\r\npath=") +
                  QStringLiteral("/片/乙.TMAP").toUtf8() + "; \r\n \r\n");
    QStringList back;
    EXPECT_TRUE(ReadConfigFile(file, back, nullptr));
    EXPECT_EQ(back, entries);
}

TEST(ConfigFile, RewriteKeepsTheUserLine) {
    TempEnvironment env;
    const QString file = env.write(QStringLiteral("config.txt"), "path=/old/A.TMAP; \r\nuser=Dr. Li;\r\n \r\n");
    // The rewrite replaces the path lines but keeps the existing user line, so the author
    // survives.
    ASSERT_TRUE(WriteConfigFile(file, {QStringLiteral("/new/B.TMAP")}, false));
    QStringList paths;
    QString author;
    EXPECT_TRUE(ReadConfigFile(file, paths, &author));
    EXPECT_EQ(paths, QStringList{QStringLiteral("/new/B.TMAP")});
    EXPECT_EQ(author, QStringLiteral("Dr. Li"));
}

TEST(ConfigFile, EmptyListWritesNothingAndAppendKeepsTheOldText) {
    TempEnvironment env;
    const QByteArray old("path=/a.TMAP; \r\n \r\n");
    const QString file = env.write(QStringLiteral("config.txt"), old);
    // With no entries the write returns false and leaves the file as it was.
    EXPECT_FALSE(WriteConfigFile(file, {}, false));
    EXPECT_EQ(TempEnvironment::read(file), old);
    // With append set, the new lines go after the old text, including its closing blank line.
    ASSERT_TRUE(WriteConfigFile(file, {QStringLiteral("/b.TMAP")}, true));
    EXPECT_EQ(TempEnvironment::read(file), old + "path=/b.TMAP; \r\n \r\n");
}

TEST(ConfigFile, EntryWithALineBreakIsLeftOut) {
    TempEnvironment env;
    const QString file = env.path(QStringLiteral("config.txt"));
    // The entry that holds a line feed is left out whole, so its "user=" text never becomes a
    // line; the other entry is written and the call succeeds.
    ASSERT_TRUE(WriteConfigFile(file, {QStringLiteral("/x\nuser=evil;"), QStringLiteral("/ok.TMAP")}, false));
    QStringList paths;
    QString author;
    ReadConfigFile(file, paths, &author);
    EXPECT_EQ(paths, QStringList{QStringLiteral("/ok.TMAP")});
    EXPECT_TRUE(author.isEmpty());
}

TEST(ConfigFile, FailedWriteLeavesNoFileBehind) {
    TempEnvironment env;
    // The folder the file should go into is a plain file.
    env.write(QStringLiteral("blocker"), "x");
    // The write fails, and the plain file in the folder's place keeps its content.
    EXPECT_FALSE(WriteConfigFile(env.path(QStringLiteral("blocker/config.txt")), {QStringLiteral("/a")}, false));
    EXPECT_EQ(TempEnvironment::read(env.path(QStringLiteral("blocker"))), QByteArray("x"));
}

// A rewrite keeps what the user set on the file: a link stays a link to
// the file it leads to, whose permission bits stay.
TEST(ConfigFile, ARewriteKeepsTheFilesPermissionsAndItsLink)
{
    TempEnvironment env;
    const QString real = env.write(QStringLiteral("kept/config-real.txt"), "path=/a; \r\n \r\n");
    ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString link = env.path(QStringLiteral("config.txt"));
    // The link is relative and resolves from its own folder to kept/config-real.txt.
    ASSERT_TRUE(QFile::link(QStringLiteral("kept/config-real.txt"), link));
    ASSERT_TRUE(WriteConfigFile(link, {QStringLiteral("/b")}, false));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TempEnvironment::read(real), QByteArray("path=/b; \r\n \r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(real.toLocal8Bit().constData(), &st), 0);
    // Writing through the link changed the target's content, left the link in place, and kept the
    // target at mode 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
