#pragma once
// Commands by number and their routing.
//
// Every menu item, toolbar button and accelerator names a numeric command.
// A command is offered to a chain of targets, in this order: the active
// slide view, its document, its child frame, the main frame, the
// application. The first target that handles the command runs it.
//
// Before a menu opens, and regularly while the program is idle for the
// toolbars, each command's user-interface state is asked for through the
// same chain (CCmdUI): the first target with an update handler for the
// command sets enable, check and text. When no update handler enables or
// disables the command, it is enabled exactly when some target of the chain
// handles it. A command is run only while it is enabled.

#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <unordered_map>

namespace lumavo::platform {

// The user-interface state of one command, filled by an update handler.
class CCmdUI {
public:
    explicit CCmdUI(int id) : m_nID(id) {}

    void Enable(bool on = true)
    {
        m_bEnabled = on;
        m_bEnableChanged = true;
    }
    // 0 unchecked, 1 checked.
    void SetCheck(int check = 1) { m_check = check; }
    void SetText(const QString& text) { m_text = text; }

    int m_nID;
    bool m_bEnabled = true;
    bool m_bEnableChanged = false;

    const std::optional<int>& check() const { return m_check; }
    const std::optional<QString>& text() const { return m_text; }

private:
    std::optional<int> m_check;
    std::optional<QString> m_text;
};

// One link of the routing chain.
class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // Runs command `id` when this target handles it; false passes it on.
    virtual bool OnCommand(int id) = 0;
    // Whether this target handles command `id` (without running it).
    virtual bool HasCommandHandler(int id) const = 0;
    // Runs this target's update handler for ui.m_nID when it has one and
    // returns true; false passes the update on.
    virtual bool OnUpdateCommandUI(CCmdUI& ui) = 0;
};

// The handlers of one target by command id: the message map.
class CommandMap {
public:
    using Handler = std::function<void()>;
    using UpdateHandler = std::function<void(CCmdUI&)>;

    void On(int id, Handler handler) { m_handlers[id] = std::move(handler); }
    void OnRange(std::initializer_list<int> ids, const std::function<void(int)>& handler);
    void OnUpdate(int id, UpdateHandler update) { m_updates[id] = std::move(update); }
    void OnUpdateRange(std::initializer_list<int> ids, const UpdateHandler& update);

    bool Run(int id) const;
    bool Has(int id) const { return m_handlers.count(id) != 0; }
    bool Update(CCmdUI& ui) const;

private:
    std::unordered_map<int, Handler> m_handlers;
    std::unordered_map<int, UpdateHandler> m_updates;
};

// A target whose handlers are kept in a CommandMap.
class CCommandTarget : public ICommandTarget {
public:
    bool OnCommand(int id) override { return m_messageMap.Run(id); }
    bool HasCommandHandler(int id) const override { return m_messageMap.Has(id); }
    bool OnUpdateCommandUI(CCmdUI& ui) override { return m_messageMap.Update(ui); }

protected:
    CommandMap m_messageMap;
};

// The chain, first target first; null entries are skipped.
using CommandChain = std::span<ICommandTarget* const>;

// Fills `ui` from the chain's update handlers, then applies the automatic
// enabling: with no handler that enabled or disabled the command, it is
// enabled exactly when a target handles it.
void RouteCommandUI(CommandChain chain, CCmdUI& ui);
// Whether command `id` is enabled now (RouteCommandUI).
bool IsCommandEnabled(CommandChain chain, int id);
// Runs command `id` on the first target that handles it, provided the
// command is enabled. Returns true when it ran.
bool RouteCommand(CommandChain chain, int id);

}  // namespace lumavo::platform
