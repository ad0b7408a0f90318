/*
 * Carries tabs and workspaces from one window to another in a Moved bundle. release_item fills it
 * with one strip item, hand_over with the tabs, workspaces and forward maps of the whole window,
 * and adopt empties it into the receiving window. Both ways of filling take the tabs first,
 * because the pending prompt is asked for by the SSH sessions found among them. In adopt the tabs
 * go in before the workspaces that list them as members, and only then is one of them shown.
 */
#include "tarvo-ui/view/tear_off/moved.hpp"

#include "tarvo-ui/view/sessions/close_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"

#include <algorithm>

namespace tarvo_ui::view::tear_off {

namespace ws = tarvo_state::workspaces;
using sessions::Shown;
using sessions::TabId;
using sessions::TabKind;

namespace {

    std::vector<tarvo_core::model::SessionId> ssh_sessions(const std::vector<SessionTab>& tabs)
    {
        std::vector<tarvo_core::model::SessionId> out;
        for (const auto& t : tabs)
            if (const auto* ssh = t.kind.as<TabKind::Ssh>())
                out.push_back(ssh->session);
        return out;
    }

} // namespace

std::optional<Moved> release_item(SessionWindow& window, const ws::StripItem& item)
{
    Moved moved;
    std::vector<TabId> ids;
    if (const auto* tab = std::get_if<ws::StripItem::Tab>(&item.value)) {
        ids.push_back(tab->tab);
    } else if (const auto* w = std::get_if<ws::StripItem::Workspace>(&item.value)) {
        auto& list = window.workspaces();
        auto it = std::find_if(
            list.begin(), list.end(), [&](const auto& x) { return x.id == w->workspace; });
        if (it == list.end())
            return std::nullopt;
        // Moved out before the erase, which invalidates the iterator; the member ids and the shown
        // check below read this copy.
        ws::WorkspaceLive removed = std::move(*it);
        list.erase(it);
        window.workspace_removed(removed.id);
        ids = removed.members;
        // Leaves the workspace while the tab list is still complete: the first tab that is not a
        // member is shown, or the vault page when there is none. With tabs 1, 2, 3 and members 1,
        // 2, tab 3 is shown.
        if (window.shown() == Shown::workspace(removed.id)) {
            auto other = std::find_if(window.tabs().begin(), window.tabs().end(),
                [&](const SessionTab& t) { return !removed.contains(t.id); });
            window.show(other == window.tabs().end() ? Shown::vault() : Shown::session(other->id));
        }
        moved.workspaces.push_back(std::move(removed));
    } else {
        return std::nullopt;
    }
    // An id that yields no tab is skipped.
    for (TabId id : ids)
        if (auto tab = sessions::take_tab(window, id))
            moved.tabs.push_back(std::move(*tab));
    if (moved.tabs.empty())
        return std::nullopt;
    moved.prompt = window.take_prompt(ssh_sessions(moved.tabs));
    window.persist_workspaces();
    return moved;
}

Moved hand_over(SessionWindow& window)
{
    Moved moved;
    moved.tabs = std::move(window.tabs());
    // A moved-from vector has no guaranteed content, so the clear is what makes the list empty.
    window.tabs().clear();
    if (window.find())
        window.find().reset();
    moved.prompt = window.take_prompt(ssh_sessions(moved.tabs));
    moved.workspaces = std::move(window.workspaces());
    window.workspaces().clear();
    auto [sessions_map, tunnels] = window.take_forward_maps();
    moved.forward_sessions = std::move(sessions_map);
    moved.tunnels = std::move(tunnels);
    window.show(Shown::vault());
    sessions::disconnect_sftp_sessions(window);
    window.redraw();
    return moved;
}

void adopt(SessionWindow& window, Moved moved)
{
    // Both ids are noted now because the loops below move the elements away.
    std::optional<TabId> first_tab;
    if (!moved.tabs.empty())
        first_tab = moved.tabs.front().id;
    std::optional<std::uint64_t> first_workspace;
    if (!moved.workspaces.empty())
        first_workspace = moved.workspaces.front().id;
    for (auto& tab : moved.tabs) {
        const TabId id = tab.id;
        if (tab.view)
            tab.view.update(window.app(), [](auto& v, auto&) { v.discard_cached_text(); });
        // The tab joins the list before its theme and pump are set up, as both calls find it by
        // id.
        window.tabs().push_back(std::move(tab));
        sessions::apply_tab_theme(window, id);
        sessions::start_pump(window, id);
    }
    if (moved.prompt)
        window.put_prompt(std::move(*moved.prompt));
    for (auto& w : moved.workspaces)
        window.workspaces().push_back(std::move(w));
    window.merge_forward_maps(std::move(moved.forward_sessions), std::move(moved.tunnels));
    // A workspace wins over a single tab; a bundle with neither leaves the window's current page.
    if (first_workspace)
        window.show(Shown::workspace(*first_workspace));
    else if (first_tab)
        window.show(Shown::session(*first_tab));
    window.persist_workspaces();
    window.redraw();
}

} // namespace tarvo_ui::view::tear_off
