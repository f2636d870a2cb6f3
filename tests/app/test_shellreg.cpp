// The desktop entry, the TMAP type and their installation.

#include "app/ShellRegistration.h"
#include "support/TempEnvironment.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace lumavo::app::shell;

namespace {

// Checks the text that registers the program under the desktop entry and shared MIME info
// standards: the desktop entry, the mime-info XML for the TMAP type, the quoting of the program
// path for the Exec line, and writing then removing both files. The install test runs inside a
// TempEnvironment whose xdg_data_home path is what UserDataFolder must return, and it finds both
// files under that temporary folder.
TEST(ShellRegistration, DesktopEntryOpensFilesAndUrls) {
    const QString entry = DesktopEntryText();
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // %U is the field code for a list of URLs, so both files and remote addresses reach the
    // program; the newlines on both sides make the match a whole line.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=Lumavo %U\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=application/x-tmap;\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
}

TEST(ShellRegistration, MimeTypeHasGlobsAndMagic) {
    // Reads the XML as a stream and keeps the last mime-type, every glob pattern, and the value
    // and offset of the last match element.
    QXmlStreamReader xml(MimeInfoXml());
    QStringList globs;
    QString type, magicValue, magicOffset;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"mime-type") type = xml.attributes().value(QStringLiteral("type")).toString();
        if (xml.name() == u"glob") globs.append(xml.attributes().value(QStringLiteral("pattern")).toString());
        if (xml.name() == u"match") {
            magicValue = xml.attributes().value(QStringLiteral("value")).toString();
            magicOffset = xml.attributes().value(QStringLiteral("offset")).toString();
        }
    }
    // A parse error ends the loop early and leaves the gathered values partial, so it is checked
    // before them.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(type, QLatin1String(kTmapMimeType));
    // Both cases of the ending are listed, lower case first.
    EXPECT_EQ(globs, (QStringList{"*.tmap", "*.TMAP"}));
    EXPECT_EQ(magicValue, QStringLiteral("TMAP0"));
    EXPECT_EQ(magicOffset, QStringLiteral("0"));
}

TEST(ShellRegistration, ExecProgramQuoting) {
    EXPECT_EQ(DesktopExecProgram(QStringLiteral("/usr/bin/Lumavo")), QStringLiteral("/usr/bin/Lumavo"));
    // A blank makes the whole path quoted; a percent sign is doubled, since % starts a field code
    // in Exec.
    EXPECT_EQ(DesktopExecProgram(QStringLiteral("/opt/my apps/Lumavo")), QStringLiteral("\"/opt/my apps/Lumavo\""));
    EXPECT_EQ(DesktopExecProgram(QStringLiteral("/opt/100%/Lumavo")), QStringLiteral("/opt/100%%/Lumavo"));
    // Inside quotes, $ and a double quote get a backslash, which is doubled again by the general
    // string escaping of desktop entries; each pair of backslashes in the C++ literal stands for
    // one, so the result holds two.
    EXPECT_EQ(DesktopExecProgram(QStringLiteral("/opt/$x/Lumavo")), QStringLiteral("\"/opt/\\\\$x/Lumavo\""));
    EXPECT_EQ(DesktopExecProgram(QStringLiteral("/opt/a\"b/Lumavo")), QStringLiteral("\"/opt/a\\\\\"b/Lumavo\""));
    // A newline cannot appear in an Exec line, so the result is a null QString.
    EXPECT_EQ(DesktopExecProgram(QStringLiteral("/opt/a\nb")), QString());
}

TEST(ShellRegistration, InstallAndUninstallInTheUserDataFolder) {
    TempEnvironment env;
    const QString data = env.path(QStringLiteral("xdg_data_home"));
    EXPECT_EQ(UserDataFolder(), data);
    QString error;
    // The error text is printed only when the install fails, to show why.
    ASSERT_TRUE(InstallShellRegistration(QStringLiteral("/opt/lumavo/Lumavo"), &error)) << error.toStdString();
    const QString desktop = data + QStringLiteral("/applications/lumavo.desktop");
    const QString mime = data + QStringLiteral("/mime/packages/lumavo-tmap.xml");
    EXPECT_TRUE(TempEnvironment::read(desktop).contains("\nExec=/opt/lumavo/Lumavo %U\n"));
    // The installed mime file is, byte for byte, MimeInfoXml encoded as UTF-8.
    EXPECT_EQ(TempEnvironment::read(mime), MimeInfoXml().toUtf8());
    ASSERT_TRUE(UninstallShellRegistration(&error));
    EXPECT_FALSE(QFileInfo::exists(desktop));
    EXPECT_FALSE(QFileInfo::exists(mime));
}

}  // namespace
