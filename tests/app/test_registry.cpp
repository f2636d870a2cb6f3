// The command registry built from the resource library.

#include "ShellFakes.h"
#include "app/CommandRegistry.h"
#include "res/ResourceIds.h"

#include <QAction>
#include <QMainWindow>
#include <QShortcut>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>

using namespace lumavo::app;
using namespace fakes;
namespace ids = lumavo::res::ids;

namespace {

TEST(CommandRegistry, DocumentMenuFromTheLibrary) {
    CommandRegistry registry(library());
    QWidget parent;
    // The Document menu has five top-level menus.
    std::unique_ptr<QMenuBar> bar(registry.BuildMenuBar(ids::menu::Document, &parent));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 5);
    QMenu* file = bar->actions()[0]->menu();
    // MenuActions lists a menu's items so their command ids can be looked up.
    const QList<QAction*> items = CommandRegistry::MenuActions(file);
    std::vector<int> fileIds;
    for (QAction* a : items) fileIds.push_back(registry.commandOf(a));
    EXPECT_EQ(fileIds.front(), ids::cmd::FileOpen);
    EXPECT_EQ(fileIds.back(), ids::cmd::AppExit);
    // The placeholder brings the four recent-file entries.
    int recent = 0;
    // Counts ids in the range kFirstRecentFileCommand up to but not including
    // kFirstRecentFileCommand + 4; the count must be exactly four.
    for (int id : fileIds) recent += id >= kFirstRecentFileCommand && id < kFirstRecentFileCommand + 4;
    EXPECT_EQ(recent, 4);
    // Shortcut texts after a TAB; "&&" stays a literal ampersand.
    EXPECT_EQ(registry.find(ids::cmd::ToolsSelect)->text(), QStringLiteral("Select\tCtrl+S"));
    EXPECT_EQ(registry.find(ids::cmd::ToolsCellMark)->text(), QStringLiteral("Add&&Delete Cell Mark"));
    // The action itself carries no shortcut, because the key belongs to the window, as the
    // accelerator test checks.
    EXPECT_EQ(registry.find(ids::cmd::FileOpen)->shortcut(), QKeySequence());
    // The first recent-file entry starts disabled.
    EXPECT_FALSE(registry.find(kFirstRecentFileCommand)->isEnabled());  // grayed placeholder
}

TEST(CommandRegistry, EachMenuGivesItsOwnTexts) {
    CommandRegistry registry(library());
    QWidget parent;
    std::unique_ptr<QMenuBar> document(registry.BuildMenuBar(ids::menu::Document, &parent));
    // Both menus share one action per command, and its text comes from whichever menu was built
    // last: "&Tool bar" from Document, "&Toolbar" from MainFrame.
    EXPECT_EQ(registry.find(ids::cmd::ViewToolbar)->text(), QStringLiteral("&Tool bar"));
    std::unique_ptr<QMenuBar> main(registry.BuildMenuBar(ids::menu::MainFrame, &parent));
    EXPECT_EQ(registry.find(ids::cmd::ViewToolbar)->text(), QStringLiteral("&Toolbar"));
    // An unknown menu id gives nullptr.
    EXPECT_EQ(registry.BuildMenuBar(999, &parent), nullptr);
}

TEST(CommandRegistry, ToolbarButtonsCarryPromptTooltipAndImage) {
    CommandRegistry registry(library());
    QToolBar bar;
    ASSERT_TRUE(registry.BuildToolBar(ids::tb::Main, &bar));
    // An unknown toolbar id returns false.
    EXPECT_FALSE(registry.BuildToolBar(999, &bar));
    QAction* open = registry.find(ids::cmd::FileOpen);
    // The status tip is the command's prompt, while the tooltip is a separate, shorter text.
    EXPECT_EQ(open->statusTip(), QStringLiteral("Open an existing document"));
    EXPECT_EQ(open->toolTip(), QStringLiteral("Open Local Image"));
    EXPECT_FALSE(open->icon().isNull());
    // The icon size comes from the toolbar resource's button size.
    EXPECT_EQ(bar.iconSize(), library().toolbar(ids::tb::Main)->buttonSize);
    int separators = 0;
    for (QAction* a : bar.actions()) separators += a->isSeparator();
    // The bar's actions include its six separators.
    EXPECT_EQ(separators, 6);
}

TEST(CommandRegistry, KeysOfTheAcceleratorTableAndOfTheMenusEachOnce) {
    CommandRegistry registry(library());
    // KeyTable merges the accelerator table with the shortcuts of the listed menus.
    const auto table = registry.KeyTable(ids::acc::MainFrame, {ids::menu::MainFrame, ids::menu::Document});
    std::map<QString, int> byKey;
    for (const auto& k : table) {
        // Each key, in portable text form, may appear only once, and emplace reports any repeat.
        EXPECT_TRUE(byKey.emplace(k.key.toString(QKeySequence::PortableText), k.command).second)
            << k.key.toString().toStdString() << " twice";
    }
    // The accelerator table's six keys come first, in its order.
    ASSERT_GE(table.size(), 6u);
    EXPECT_EQ(table[0].key, QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(table[5].key, QKeySequence(Qt::CTRL | Qt::Key_X));
    const std::pair<const char*, int> expected[] = {
        {"Ctrl+O", ids::cmd::FileOpen},       {"Del", ids::cmd::ToolsDeleteMark},  {"F1", ids::cmd::AppAbout},
        {"F2", ids::cmd::ExtractRegion},      {"F3", ids::cmd::Snapshot},          {"F4", ids::cmd::ViewMagnifier},
        {"F5", ids::cmd::ViewNavigation},     {"F6", ids::cmd::ViewMovePanel},     {"F7", ids::cmd::ViewComment},
        {"F8", ids::cmd::ViewFullScreen},     {"F9", ids::cmd::ViewCrossMark},     {"F11", ids::cmd::ViewCompareMode},
        {"Ctrl+S", ids::cmd::ToolsSelect},    {"Ctrl+W", ids::cmd::ToolsPanning},  {"Ctrl+Z", ids::cmd::ToolsZoom},
        {"Ctrl+R", ids::cmd::ViewRoiRolling}, {"Ctrl+H", ids::cmd::ViewRecordOperation},
        {"PgUp", ids::cmd::ViewPreviousView}, {"PgDown", ids::cmd::ViewNextView},  {"Space", ids::cmd::KeyHelp},
        {"Ctrl+C", ids::cmd::EditCopy},       {"Ctrl+V", ids::cmd::EditPaste},     {"Ctrl+X", ids::cmd::EditCut},
    };
    // byKey[] inserts a missing key with the value 0, which fails both this check and the size
    // check below.
    for (const auto& [key, command] : expected) EXPECT_EQ(byKey[QString::fromLatin1(key)], command) << key;
    // The table holds no keys beyond the 23 listed.
    EXPECT_EQ(byKey.size(), std::size(expected));
    // Without the menus only the table's keys.
    EXPECT_EQ(registry.KeyTable(ids::acc::MainFrame, {}).size(), 6u);
}

TEST(CommandRegistry, AcceleratorsWorkFromTheWindow) {
    CommandRegistry registry(library());
    QMainWindow window;
    auto* focus = new QWidget;
    focus->setFocusPolicy(Qt::StrongFocus);
    window.setCentralWidget(focus);
    // An unknown table id returns false.
    EXPECT_FALSE(registry.InstallAccelerators(999, {}, &window));
    ASSERT_TRUE(registry.InstallAccelerators(ids::acc::MainFrame, {ids::menu::Document}, &window));
    // One QShortcut per KeyTable entry is installed on the window.
    EXPECT_EQ(window.findChildren<QShortcut*>().size(),
              static_cast<qsizetype>(registry.KeyTable(ids::acc::MainFrame, {ids::menu::Document}).size()));
    // Menu items show their key after the TAB; the key itself is the
    // window's, not the action's, so that it is routed like a click.
    EXPECT_EQ(registry.action(ids::cmd::FileOpen)->shortcut(), QKeySequence());
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    // Keys reach the focus widget only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    focus->setFocus();
    std::vector<int> triggered;
    QObject::connect(&registry, &CommandRegistry::commandTriggered, [&](int id) { triggered.push_back(id); });
    const std::pair<QKeyCombination, int> keys[] = {
        {QKeyCombination(Qt::NoModifier, Qt::Key_F4), ids::cmd::ViewMagnifier},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_O), ids::cmd::FileOpen},
        {QKeyCombination(Qt::NoModifier, Qt::Key_Delete), ids::cmd::ToolsDeleteMark},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_W), ids::cmd::ToolsPanning},
        {QKeyCombination(Qt::NoModifier, Qt::Key_PageUp), ids::cmd::ViewPreviousView},
    };
    for (const auto& [key, command] : keys) {
        triggered.clear();
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
        // Each key triggers exactly its own command, once.
        EXPECT_EQ(triggered, std::vector<int>{command}) << command;
    }
    // A key no table names sends nothing.
    triggered.clear();
    QTest::keyClick(focus, Qt::Key_F12);
    EXPECT_TRUE(triggered.empty());
}

TEST(CommandRegistry, TriggersAndUpdates) {
    CommandRegistry registry(library());
    std::vector<int> triggered;
    QObject::connect(&registry, &CommandRegistry::commandTriggered, [&](int id) { triggered.push_back(id); });
    QAction* grid = registry.action(ids::cmd::ViewGrid);
    // Triggering emits commandTriggered with the id, and action() returns the same object on later
    // calls.
    grid->trigger();
    EXPECT_EQ(triggered, std::vector<int>{ids::cmd::ViewGrid});
    EXPECT_EQ(registry.action(ids::cmd::ViewGrid), grid);

    // Apply runs the update callback through a CCmdUI for each action it is given.
    registry.Apply({grid}, [](CCmdUI& ui) {
        ui.Enable(false);
        ui.SetCheck(1);
        ui.SetText(QStringLiteral("Grid lines"));
    });
    EXPECT_FALSE(grid->isEnabled());
    // SetCheck makes the action checkable as well as checked.
    EXPECT_TRUE(grid->isCheckable());
    EXPECT_TRUE(grid->isChecked());
    EXPECT_EQ(grid->text(), QStringLiteral("Grid lines"));
    QAction foreign;
    // Actions the registry did not create map to id 0.
    EXPECT_EQ(registry.commandOf(&foreign), 0);
}

}  // namespace
