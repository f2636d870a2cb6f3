/*
 * Creates one QAction per command id on first request and caches it in m_actions, so menus,
 * toolbars and lookups all get the same object. Menus and toolbars come from the library's
 * resources. Keyboard shortcuts come from its accelerator tables and the key text of menu items.
 * Every one of these emits commandTriggered with its id. Apply takes actions back through
 * commandOf and copies onto them the enable, check and text state that a routing callback fills
 * into a CCmdUI.
 */
#include "app/CommandRegistry.h"

#include "res/ResourceLibrary.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QShortcut>
#include <QToolBar>

using lumavo::platform::CCmdUI;

namespace lumavo::app {

CommandRegistry::CommandRegistry(const res::ResourceLibrary& library, QObject* parent)
    : QObject(parent), m_library(library)
{
}

QAction* CommandRegistry::action(int id)
{
    // A cached action is returned as is, so its text, icon and enabled state stay shared across
    // every menu and bar.
    if (QAction* existing = m_actions.value(id))
        return existing;
    auto* act = new QAction(this);
    // The id is kept in the action's data so that commandOf can read it back.
    act->setData(id);
    const QString prompt = m_library.commandPrompt(id);
    const QString tooltip = m_library.commandTooltip(id);
    if (!prompt.isEmpty())
        act->setStatusTip(prompt);
    if (!tooltip.isEmpty())
        act->setToolTip(tooltip);
    connect(act, &QAction::triggered, this, [this, id] { emit commandTriggered(id); });
    m_actions.insert(id, act);
    return act;
}

int CommandRegistry::commandOf(const QAction* act) const
{
    if (!act)
        return 0;
    const int id = act->data().toInt();
    // Checks that the cached entry is this very action. An action made elsewhere that carries the
    // same data gives 0.
    return m_actions.value(id) == act ? id : 0;
}

void CommandRegistry::addMenuItems(QMenu* menu, const std::vector<res::MenuItem>& items)
{
    for (const res::MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (item.popup) {
            QMenu* sub = menu->addMenu(item.text);
            // Submenus forward aboutToShow too, so the owner can run Apply on them before they
            // appear.
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { emit aboutToShowMenu(sub); });
            addMenuItems(sub, item.items);
        } else if (item.id == kFirstRecentFileCommand) {
            for (int i = 0; i < kRecentFileCommands; ++i)
                menu->addAction(action(kFirstRecentFileCommand + i));
            action(kFirstRecentFileCommand)->setText(item.text);
            if (item.grayed)
                action(kFirstRecentFileCommand)->setEnabled(false);
        } else {
            QAction* act = action(item.id);
            // A menu item's text: the caption, and after a TAB the key shown.
            act->setText(item.text);
            // A grayed resource item starts disabled, but Apply can enable it again later.
            if (item.grayed)
                act->setEnabled(false);
            menu->addAction(act);
        }
    }
}

QMenuBar* CommandRegistry::BuildMenuBar(int menuId, QWidget* parent)
{
    const res::Menu* resource = m_library.menu(menuId);
    if (!resource)
        return nullptr;
    auto* bar = new QMenuBar(parent);
    for (const res::MenuItem& top : resource->items) {
        // A top-level item that is not a popup becomes an action on the bar itself; an id of 0 is
        // skipped.
        if (!top.popup) {
            if (top.id)
                bar->addAction(action(top.id));
            continue;
        }
        QMenu* menu = bar->addMenu(top.text);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { emit aboutToShowMenu(menu); });
        addMenuItems(menu, top.items);
    }
    return bar;
}

bool CommandRegistry::BuildToolBar(int toolbarId, QToolBar* bar)
{
    const res::Toolbar* resource = m_library.toolbar(toolbarId);
    if (!resource || !bar)
        return false;
    // The bar's icon size changes only when the resource gives a valid button size.
    if (resource->buttonSize.isValid())
        bar->setIconSize(resource->buttonSize);
    for (const res::ToolbarButton& button : resource->buttons) {
        if (button.separator) {
            bar->addSeparator();
            continue;
        }
        QAction* act = action(button.command);
        // An action that already has an icon keeps it, so the first toolbar image seen for a
        // command wins.
        if (act->icon().isNull() && !button.image.isNull())
            act->setIcon(QIcon(QPixmap::fromImage(button.image)));
        bar->addAction(act);
    }
    return true;
}

std::vector<CommandRegistry::KeyCommand> CommandRegistry::KeyTable(int tableId, const QList<int>& menuIds) const
{
    std::vector<KeyCommand> keys;
    // Empty keys and command 0 are dropped, and a key already in the list is ignored. Table
    // entries are added before menu keys, so the table wins any clash.
    const auto add = [&keys](const QKeySequence& key, int command) {
        if (key.isEmpty() || command == 0)
            return;
        for (const KeyCommand& k : keys)
            if (k.key == key)
                return;
        keys.push_back({key, command});
    };
    if (const res::AcceleratorTable* table = m_library.accelerators(tableId))
        for (const res::Accelerator& entry : table->entries)
            add(entry.key, entry.command);
    // Held in a std::function so that the lambda can call itself for nested popups.
    std::function<void(const std::vector<res::MenuItem>&)> walk = [&](const std::vector<res::MenuItem>& items) {
        for (const res::MenuItem& item : items) {
            if (item.popup)
                walk(item.items);
            else if (!item.separator)
                add(item.shortcut(), item.id);
        }
    };
    for (int menuId : menuIds)
        if (const res::Menu* menu = m_library.menu(menuId))
            walk(menu->items);
    return keys;
}

bool CommandRegistry::InstallAccelerators(int tableId, const QList<int>& menuIds, QWidget* window)
{
    // When the accelerator table is missing, nothing is installed at all, including the keys named
    // in menus.
    if (!m_library.accelerators(tableId) || !window)
        return false;
    for (const KeyCommand& k : KeyTable(tableId, menuIds))
        InstallShortcut(k.key, k.command, window);
    return true;
}

void CommandRegistry::InstallShortcut(const QKeySequence& key, int command, QWidget* window)
{
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    // Holding the key down repeats the command.
    shortcut->setAutoRepeat(true);
    // Each shortcut is a child of `window` and goes away with it.
    connect(shortcut, &QShortcut::activated, this, [this, command] { emit commandTriggered(command); });
}

void CommandRegistry::Apply(const QList<QAction*>& actions, const std::function<void(CCmdUI&)>& route)
{
    for (QAction* act : actions) {
        const int id = commandOf(act);
        // Actions this registry did not make, and menu-only entries with id 0, are left untouched.
        if (!id)
            continue;
        // Each action gets a fresh CCmdUI. Whatever `route` leaves unset stays at CCmdUI's
        // defaults.
        CCmdUI ui(id);
        route(ui);
        // Enabled and text are written only when they differ from what the action shows now.
        if (act->isEnabled() != ui.m_bEnabled)
            act->setEnabled(ui.m_bEnabled);
        if (ui.check()) {
            // Once a handler sets a check, the action becomes checkable and stays checkable.
            act->setCheckable(true);
            act->setChecked(*ui.check() != 0);
        } else if (act->isChecked()) {
            // Nothing in the chain answers for the check now (no slide
            // window, say): the command shows unchecked.
            act->setChecked(false);
        }
        if (ui.text() && act->text() != *ui.text())
            act->setText(*ui.text());
    }
}

QList<QAction*> CommandRegistry::MenuActions(const QMenu* menu)
{
    QList<QAction*> out;
    if (!menu)
        return out;
    for (QAction* act : menu->actions()) {
        // Flattens nested menus depth-first. Submenu entries and separators themselves are not
        // included.
        if (act->menu())
            out += MenuActions(act->menu());
        else if (!act->isSeparator())
            out.append(act);
    }
    return out;
}

}  // namespace lumavo::app
