// Loading the resource library: from the program's folder, the refusals of
// missing and wrong files, the program's own resources and the start-up
// report, and a malformed resource tree read without crashing.

#include "TestResources.h"

#include "res/ProgramResources.h"
#include "res/ResourceIds.h"
#include "res/ScriptedMessageService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lumavo::res;
using lumavo::ui::MessageButtons;
using lumavo::ui::MessageIcon;
using lumavo::ui::ScriptedMessageService;

// load() with no folder looks in the executable's folder. Success on the first try gives
// attemptsMade 1, a library path beside the executable and a Qt resource root.
TEST(ResourceLoader, LoadsFromTheProgramFolderAtTheFirstAttempt) {
    ResourceLibrary lib;
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    EXPECT_TRUE(lib.isLoaded());
    EXPECT_EQ(lib.attemptsMade(), 1);
    EXPECT_EQ(lib.libraryPath(), QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("OmbrixEnglishDll.so"));
    EXPECT_EQ(lib.root(), ":/ombrix");
    EXPECT_EQ(lib.string(ids::str::FileDataError), "ERROR: File Data Error");
}

namespace {

// Shared checks for a refused load: load(dir) fails, the object reports not loaded, all
// kLoadAttempts tries were used and the error text contains errorPart.
void expectRefused(ResourceLibrary& lib, const QString& dir, const char* errorPart) {
    EXPECT_FALSE(lib.load(dir));
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_EQ(lib.attemptsMade(), ResourceLibrary::kLoadAttempts);
    EXPECT_TRUE(lib.errorString().contains(errorPart)) << lib.errorString().toStdString();
    // Nothing can be looked up after a refusal.
    EXPECT_TRUE(lib.string(ids::str::FileDataError).isEmpty());
    EXPECT_EQ(lib.menu(ids::menu::MainFrame), nullptr);
    EXPECT_TRUE(lib.cursorImage(ids::cur::Pan).isNull());
}

}  // namespace

// One object goes through four bad folders in turn: an empty one, one holding a text file under
// the library's file name, and the folders named by WRONG_LIBRARY_DIR_1 and WRONG_LIBRARY_DIR_2.
// Each folder gives its own error text.
TEST(ResourceLoader, RefusesMissingAndWrongLibrariesAfterTwoAttempts) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // This directory gets a file with the library's name but plain text content, so the file
    // exists yet is not a shared library.
    QTemporaryDir textFile;
    QFile fake(textFile.filePath("OmbrixEnglishDll.so"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a shared library\n");
    fake.close();

    ResourceLibrary lib;
    expectRefused(lib, empty.path(), "does not exist");
    expectRefused(lib, textFile.path(), "OmbrixEnglishDll.so");
    expectRefused(lib, WRONG_LIBRARY_DIR_1, "not the user-interface resource library");
    expectRefused(lib, WRONG_LIBRARY_DIR_2, "resource format 99");
    // An empty folder string fails with no attempt at all (attemptsMade is 0), so it does not fall
    // back to the current directory.
    EXPECT_FALSE(lib.load(QString()));
    EXPECT_EQ(lib.attemptsMade(), 0) << "no folder, no attempt in the current one";
    // The same object loads the right library afterwards.
    EXPECT_TRUE(lib.load());
    EXPECT_EQ(lib.attemptsMade(), 1);
}

// When loading fails, loadResourceLibraryOrReport shows one message through the message service.
// ScriptedMessageService records the call and answers it with the queued Ok.
TEST(ResourceLoader, StartUpReportsFailedToLoadDllFromTheProgram) {
    QTemporaryDir empty;
    ScriptedMessageService script;
    script.answerMessage(lumavo::ui::MessageResult::Ok);
    ResourceLibrary lib;
    EXPECT_FALSE(loadResourceLibraryOrReport(lib, script, empty.path()));
    // Exactly one message is shown: the program's own text, an empty caption, no icon and only an
    // OK button.
    ASSERT_EQ(script.calls().size(), 1u);
    const auto& call = script.calls()[0];
    EXPECT_EQ(call.text, "Failed to Load Dll");
    EXPECT_EQ(call.caption, "");
    EXPECT_EQ(call.icon, MessageIcon::None);
    EXPECT_EQ(call.buttons, MessageButtons::Ok);
    // errors() lists the script's own complaints, and none are expected.
    EXPECT_TRUE(script.errors().isEmpty()) << script.errors().join('\n').toStdString();

    // A second service with no queued answers: loading from the default folder succeeds, so no
    // message is shown.
    ScriptedMessageService quiet;
    EXPECT_TRUE(loadResourceLibraryOrReport(lib, quiet));
    EXPECT_TRUE(quiet.calls().empty());
}

// programString and programBitmap read the program's built-in resources. The built-in string is
// there, a library string id gives empty text, and the about picture has a fixed size and format.
TEST(ResourceLoader, ProgramKeepsItsOwnStringAndAboutPicture) {
    EXPECT_EQ(programString(ids::program::FailedToLoadDll), "Failed to Load Dll");
    EXPECT_TRUE(programString(ids::str::FileDataError).isEmpty());
    const QImage about = programBitmap(ids::program::AboutBackground);
    EXPECT_EQ(about.size(), QSize(1070, 353));
    EXPECT_EQ(about.format(), QImage::Format_RGB888);
    // Two distant pixels must differ, which rejects an image of one uniform colour.
    EXPECT_NE(about.pixel(70, 80), about.pixel(500, 20)) << "the picture is a plain fill";
    // Id 1 is not a program bitmap, so a null image comes back.
    EXPECT_TRUE(programBitmap(1).isNull());
}

namespace {

// Creates the parent folders first, so that nested paths like strings/a.json can be written.
// ASSERT inside a void helper only returns from the helper, not from the test.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is closed when f goes out of scope.
    f.write(content);
}

// Problems are matched by prefix, so the expected text only needs the file path and the start of
// the message.
bool mentions(const QStringList& problems, const QString& where) {
    for (const QString& p : problems)
        if (p.startsWith(where)) return true;
    return false;
}

}  // namespace

// Builds a resource tree of small JSON files in a temporary directory, most of them with one
// defect. loadTree must still succeed, keep the good entries, drop the bad ones and report the
// affected files in problems().
TEST(ResourceLoader, MalformedEntriesAreLeftOutAndReported) {
    QTemporaryDir dir;
    const QString root = dir.path();
    // Of the six string entries only the first survives: the repeated id 7 is reported, and
    // stringIds() must end up as {7}, so the entries with ids 8, 0, 1e20 and 9.5 are all dropped.
    writeFile(root + "/strings/a.json",
              R"({"strings": [{"id": 7, "text": "seven"}, {"id": 7, "text": "again"}, {"id": 1e20, "text": "x"},
                               {"id": 8, "text": 5}, {"id": 0, "text": "zero"}, {"id": 9.5, "text": "half"}]})");
    writeFile(root + "/strings/broken.json", R"({"strings": [)");
    writeFile(root + "/menus/128.json", R"({"id": 128, "items": [{"text": "&File", "items": [{"text": "Go", "id": 5}]}]})");
    // The file named 5 declares id 6; it is reported, and menuIds() ends up as {128} only.
    writeFile(root + "/menus/5.json", R"({"id": 6, "items": []})");
    QByteArray deep = R"({"text": "leaf", "id": 1})";
    // Wraps the leaf in 20 pop-up levels, which puts it 21 levels deep under the menu; this must
    // be refused as nesting too deep.
    for (int i = 0; i < 20; ++i) deep = R"({"text": "p", "items": [)" + deep + "]}";
    writeFile(root + "/menus/7.json", R"({"id": 7, "items": [)" + deep + "]}");
    writeFile(root + "/menus/8.json", R"({"id": 8, "items": [{"text": "no id"}]})");
    // "Ctrl+Banana" is not a key name, so table 3 is dropped entirely.
    writeFile(root + "/accelerators/3.json", R"({"id": 3, "entries": [{"key": "Ctrl+Banana", "command": 5}]})");
    // Dialog 9 has a negative width and dialog 10 an unknown control kind, so both are dropped.
    // Dialog 11 is well formed and is kept with its rectangle unchanged.
    writeFile(root + "/dialogs/9.json",
              R"({"id": 9, "size": [10, 10], "font": {"name": "X", "size": 8}, "controls": [
                   {"id": 1, "kind": "static", "rect": [0, 0, -4, 10]}]})");
    writeFile(root + "/dialogs/10.json",
              R"({"id": 10, "size": [10, 10], "font": {"name": "X", "size": 8}, "controls": [
                   {"id": 1, "kind": "teleporter", "rect": [0, 0, 4, 10]}]})");
    writeFile(root + "/dialogs/11.json",
              R"({"id": 11, "size": [100, 50], "font": {"name": "X", "size": 8}, "controls": [
                   {"id": 1, "kind": "pushbutton", "text": "OK", "rect": [5, 30, 40, 14]}]})");
    // Toolbar 12 has a button without an image, and toolbar 13 has an oversized button width;
    // neither is kept.
    writeFile(root + "/toolbars/12.json", R"({"id": 12, "buttonSize": [16, 15], "buttons": [{"command": 100}]})");
    writeFile(root + "/toolbars/13.json", R"({"id": 13, "buttonSize": [100000, 15], "buttons": []})");
    // The cursor entry has a hot spot but no image, and icons.json holds a string where a list
    // belongs. No bitmaps.json is written at all.
    writeFile(root + "/cursors.json", R"({"cursors": [{"id": 1, "hotspot": [1, 1]}]})");
    writeFile(root + "/icons.json", R"({"icons": "none"})");

    ResourceLibrary lib;
    // loadTree succeeds despite all the defects; each defect only removes its own entry and adds a
    // line to problems().
    ASSERT_TRUE(lib.loadTree(root));
    const QStringList problems = lib.problems();
    EXPECT_EQ(lib.string(7), "seven");
    EXPECT_EQ(lib.stringIds(), QList<int>{7});
    EXPECT_TRUE(mentions(problems, "strings/a.json: string 7 is defined twice"));
    EXPECT_TRUE(mentions(problems, "strings/broken.json"));
    ASSERT_NE(lib.menu(128), nullptr);
    EXPECT_EQ(lib.menu(128)->items.at(0).items.at(0).id, 5);
    EXPECT_EQ(lib.menuIds(), QList<int>{128});
    EXPECT_TRUE(mentions(problems, "menus/5.json"));
    EXPECT_TRUE(mentions(problems, "menus/7.json: menus nest too deep"));
    EXPECT_TRUE(mentions(problems, "menus/8.json"));
    EXPECT_EQ(lib.accelerators(3), nullptr);
    EXPECT_TRUE(mentions(problems, "accelerators/3.json"));
    EXPECT_EQ(lib.dialogTemplate(9), nullptr);
    EXPECT_EQ(lib.dialogTemplate(10), nullptr);
    ASSERT_NE(lib.dialogTemplate(11), nullptr);
    EXPECT_EQ(lib.dialogTemplate(11)->control(1)->rect, QRect(5, 30, 40, 14));
    EXPECT_EQ(lib.toolbar(12), nullptr);
    EXPECT_TRUE(mentions(problems, "toolbars/12.json: the image of button 0 is missing"));
    EXPECT_EQ(lib.toolbar(13), nullptr);
    EXPECT_TRUE(lib.cursorImage(1).isNull());
    EXPECT_TRUE(mentions(problems, "cursors.json"));
    EXPECT_TRUE(lib.iconIds().isEmpty());
    EXPECT_TRUE(mentions(problems, "bitmaps.json")) << "a missing list is reported";
    // No key-help page was written, so it is empty.
    EXPECT_TRUE(lib.keyHelpPage().isEmpty());
}

// A path that does not exist and an empty path both fail, and the library stays unloaded.
TEST(ResourceLoader, MissingTreeIsRefused) {
    ResourceLibrary lib;
    EXPECT_FALSE(lib.loadTree("/nonexistent/lumavo/tree"));
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_FALSE(lib.loadTree(QString()));
}
