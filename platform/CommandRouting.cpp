/*
 * Implements the message map and the three walks along the chain. RouteCommandUI offers the update
 * to each target in order and, unless one called Enable, enables the command exactly when some
 * target has a handler for it. IsCommandEnabled runs that walk on a fresh CCmdUI, and RouteCommand
 * runs a command only after that check passes.
 */
#include "platform/CommandRouting.h"

namespace lumavo::platform {

void CommandMap::OnRange(std::initializer_list<int> ids, const std::function<void(int)>& handler)
{
    for (int id : ids)
        m_handlers[id] = [handler, id] { handler(id); };
}

void CommandMap::OnUpdateRange(std::initializer_list<int> ids, const UpdateHandler& update)
{
    for (int id : ids)
        m_updates[id] = update;
}

bool CommandMap::Run(int id) const
{
    const auto it = m_handlers.find(id);
    if (it == m_handlers.end())
        return false;
    // A copy: the handler may change the map (or destroy its owner).
    const Handler handler = it->second;
    handler();
    return true;
}

bool CommandMap::Update(CCmdUI& ui) const
{
    const auto it = m_updates.find(ui.m_nID);
    if (it == m_updates.end())
        return false;
    it->second(ui);
    return true;
}

void RouteCommandUI(CommandChain chain, CCmdUI& ui)
{
    for (ICommandTarget* target : chain)
        if (target && target->OnUpdateCommandUI(ui))
            break;
    // Only a call to Enable, with either value, stops the automatic rule; a handler that set just
    // the check or text still leaves enabling to it.
    if (ui.m_bEnableChanged)
        return;
    bool handled = false;
    for (ICommandTarget* target : chain)
        if (target && target->HasCommandHandler(ui.m_nID)) {
            handled = true;
            break;
        }
    ui.Enable(handled);
}

bool IsCommandEnabled(CommandChain chain, int id)
{
    CCmdUI ui(id);
    RouteCommandUI(chain, ui);
    return ui.m_bEnabled;
}

bool RouteCommand(CommandChain chain, int id)
{
    if (!IsCommandEnabled(chain, id))
        return false;
    for (ICommandTarget* target : chain)
        if (target && target->OnCommand(id))
            return true;
    return false;
}

}  // namespace lumavo::platform
