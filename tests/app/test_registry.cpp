// The command registry built from the resource library.

#include "ShellFakes.h"
#include "app/CommandRegistry.h"
#include "res/ResourceIds.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace lumavo::app;
using namespace fakes;
namespace ids = lumavo::res::ids;

namespace {

TEST(CommandRegistry, DocumentMenuFromTheLibrary) {
    CommandRegistry registry(library());
    QWidget parent;
    std::unique_ptr<QMenuBar> bar(registry.BuildMenuBar(ids::menu::Document, &parent));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 5);
    QMenu* file = bar->actions()[0]->menu();
    const QList<QAction*> items = CommandRegistry::MenuActions(file);
    std::vector<int> fileIds;
    for (QAction* a : items) fileIds.push_back(registry.commandOf(a));
    EXPECT_EQ(fileIds.front(), ids::cmd::FileOpen);
    EXPECT_EQ(fileIds.back(), ids::cmd::AppExit);
    // The placeholder brings the four recent-file entries.
    int recent = 0;
    for (int id : fileIds) recent += id >= kFirstRecentFileCommand && id < kFirstRecentFileCommand + 4;
    EXPECT_EQ(recent, 4);
    // Shortcut texts after a TAB; "&&" stays a literal ampersand.
    EXPECT_EQ(registry.find(ids::cmd::ToolsSelect)->text(), QStringLiteral("Select\tCtrl+S"));
    EXPECT_EQ(registry.find(ids::cmd::ToolsCellMark)->text(), QStringLiteral("Add&&Delete Cell Mark"));
    EXPECT_EQ(registry.find(ids::cmd::FileOpen)->shortcut(), QKeySequence());
    EXPECT_FALSE(registry.find(kFirstRecentFileCommand)->isEnabled());  // grayed placeholder
}

TEST(CommandRegistry, EachMenuGivesItsOwnTexts) {
    CommandRegistry registry(library());
    QWidget parent;
    std::unique_ptr<QMenuBar> document(registry.BuildMenuBar(ids::menu::Document, &parent));
    EXPECT_EQ(registry.find(ids::cmd::ViewToolbar)->text(), QStringLiteral("&Tool bar"));
    std::unique_ptr<QMenuBar> main(registry.BuildMenuBar(ids::menu::MainFrame, &parent));
    EXPECT_EQ(registry.find(ids::cmd::ViewToolbar)->text(), QStringLiteral("&Toolbar"));
    EXPECT_EQ(registry.BuildMenuBar(999, &parent), nullptr);
}

TEST(CommandRegistry, ToolbarButtonsCarryPromptTooltipAndImage) {
    CommandRegistry registry(library());
    QToolBar bar;
    ASSERT_TRUE(registry.BuildToolBar(ids::tb::Main, &bar));
    EXPECT_FALSE(registry.BuildToolBar(999, &bar));
    QAction* open = registry.find(ids::cmd::FileOpen);
    EXPECT_EQ(open->statusTip(), QStringLiteral("Open an existing document"));
    EXPECT_EQ(open->toolTip(), QStringLiteral("Open Local Image"));
    EXPECT_FALSE(open->icon().isNull());
    EXPECT_EQ(bar.iconSize(), library().toolbar(ids::tb::Main)->buttonSize);
    int separators = 0;
    for (QAction* a : bar.actions()) separators += a->isSeparator();
    EXPECT_EQ(separators, 6);
}

TEST(CommandRegistry, AcceleratorsWorkFromTheWindow) {
    CommandRegistry registry(library());
    QMainWindow window;
    ASSERT_TRUE(registry.InstallAccelerators(ids::acc::MainFrame, &window));
    EXPECT_EQ(registry.find(ids::cmd::FileOpen)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(registry.find(ids::cmd::ToolsDeleteMark)->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(registry.find(ids::cmd::AppAbout)->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(window.actions().contains(registry.find(ids::cmd::FileOpen)));
    EXPECT_EQ(window.actions().size(), 6);
}

TEST(CommandRegistry, TriggersAndUpdates) {
    CommandRegistry registry(library());
    std::vector<int> triggered;
    QObject::connect(&registry, &CommandRegistry::commandTriggered, [&](int id) { triggered.push_back(id); });
    QAction* grid = registry.action(ids::cmd::ViewGrid);
    grid->trigger();
    EXPECT_EQ(triggered, std::vector<int>{ids::cmd::ViewGrid});
    EXPECT_EQ(registry.action(ids::cmd::ViewGrid), grid);

    registry.Apply({grid}, [](CCmdUI& ui) {
        ui.Enable(false);
        ui.SetCheck(1);
        ui.SetText(QStringLiteral("Grid lines"));
    });
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_TRUE(grid->isCheckable());
    EXPECT_TRUE(grid->isChecked());
    EXPECT_EQ(grid->text(), QStringLiteral("Grid lines"));
    QAction foreign;
    EXPECT_EQ(registry.commandOf(&foreign), 0);
}

}  // namespace
