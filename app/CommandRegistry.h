#pragma once
// One QAction per command id, built from the resource library's menus,
// toolbars and accelerator table. Menus and toolbars share the actions, so
// enabling, checking or renaming a command shows everywhere at once.
//
// Triggering an action emits commandTriggered(id); the main frame routes it
// (CommandRouting.h). Update handlers are applied through Apply(): before a
// menu opens (aboutToShowMenu) and on the frame's idle timer for toolbars.

#include "platform/CommandRouting.h"
#include "res/ResourceTypes.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>

#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace lumavo::res {
class ResourceLibrary;
}

namespace lumavo::app {

// The recent-file entries of the File menu take the placeholder's id and
// the three after it.
inline constexpr int kFirstRecentFileCommand = 57616;
inline constexpr int kRecentFileCommands = 4;

class CommandRegistry : public QObject {
    Q_OBJECT
public:
    explicit CommandRegistry(const res::ResourceLibrary& library, QObject* parent = nullptr);

    // The action of command `id`, made on first use. Its status tip is the
    // prompt part of the command's string, its tooltip the tooltip part.
    QAction* action(int id);
    QAction* find(int id) const { return m_actions.value(id); }
    int commandOf(const QAction* action) const;
    QList<int> ids() const { return m_actions.keys(); }

    // Builds the menu bar of menu resource `menuId` on `parent` (null when
    // the library has no such menu). The actions take the texts of this
    // menu; the "Recent File" placeholder brings the recent-file entries.
    QMenuBar* BuildMenuBar(int menuId, QWidget* parent);
    // Adds the buttons of toolbar resource `toolbarId` to `bar`; false when
    // the library has no such toolbar. Button images come from the resource.
    bool BuildToolBar(int toolbarId, QToolBar* bar);
    // The keys of the window: those of accelerator table `tableId`, then
    // those the items of menus `menuIds` name after a TAB, each key once
    // (the first command named for it wins).
    struct KeyCommand {
        QKeySequence key;
        int command = 0;
    };
    std::vector<KeyCommand> KeyTable(int tableId, const QList<int>& menuIds) const;
    // Makes every key of KeyTable a shortcut of `window` that sends its
    // command (commandTriggered) while the focus is anywhere in that window,
    // also while its menus and bars are hidden. A command that is disabled
    // when its key is pressed does not run (the main frame's routing).
    // False when the accelerator table is missing.
    bool InstallAccelerators(int tableId, const QList<int>& menuIds, QWidget* window);
    // Makes `key` one more such shortcut of `window`, sending `command`.
    void InstallShortcut(const QKeySequence& key, int command, QWidget* window);

    // Applies `route` to each of `actions` that carries a command: enable,
    // check and text as the update handlers set them. A command whose check
    // no handler sets shows unchecked.
    void Apply(const QList<QAction*>& actions, const std::function<void(lumavo::platform::CCmdUI&)>& route);
    // Every action of the menu and of its sub-menus.
    static QList<QAction*> MenuActions(const QMenu* menu);

signals:
    void commandTriggered(int id);
    // A menu of a built menu bar is about to open.
    void aboutToShowMenu(QMenu* menu);

private:
    void addMenuItems(QMenu* menu, const std::vector<res::MenuItem>& items);

    const res::ResourceLibrary& m_library;
    QHash<int, QAction*> m_actions;
};

}  // namespace lumavo::app
