/*
 * Steps the window through a ring of views and works out which terminal a keyboard action means.
 * ring_of builds the ring afresh for each step_tab call, which shows the neighbouring stop and
 * moves the keyboard focus into it. The other functions compare the window's real keyboard focus
 * with the tabs: target_terminal prefers the terminal found that way and otherwise takes the
 * active tab.
 */
#include "tarvo-ui/view/sessions/stepping.hpp"

namespace tarvo_ui::view::sessions {

namespace ws = tarvo_state::workspaces;

namespace {

    // The vault and file stops are put in first, so the ring is never empty and step_tab has a
    // stop to land on even without tabs. Group names are resolved with null data while the vault
    // is closed.
    std::vector<Shown> ring_of(SessionWindow& window)
    {
        std::vector<ws::StripTab> items;
        const auto* data = window.vault_open() ? window.vault_data() : nullptr;
        for (const auto& t : window.tabs())
            items.push_back(ws::StripTab { t.id, t.group_name(data) });
        std::vector<Shown> ring = { Shown::vault(), Shown::files() };
        for (const auto& stop : ws::cycle_stops(ws::strip_entries(items, window.workspaces()))) {
            if (const auto* t = std::get_if<ws::CycleStop::Tab>(&stop.value))
                ring.push_back(Shown::session(t->tab));
            else
                ring.push_back(
                    Shown::workspace(std::get<ws::CycleStop::Workspace>(stop.value).workspace));
        }
        return ring;
    }

} // namespace

bool step_tab(SessionWindow& window, int delta)
{
    auto ring = ring_of(window);
    const long n = long(ring.size());
    // Kept when the shown view is not in the ring: a step back lands on the last stop, a step
    // forward on the first.
    long next = delta < 0 ? n - 1 : 0;
    for (long i = 0; i < n; ++i)
        if (ring[std::size_t(i)] == window.shown()) {
            // The remainder is made non-negative so that both ends wrap: with n = 4, stepping back
            // from 0 gives (-1 % 4 + 4) % 4 = 3, and forward from 3 gives 0.
            next = ((i + delta) % n + n) % n;
            break;
        }
    Shown stop = ring[std::size_t(next)];
    switch (stop.kind) {
    case Shown::Kind::Session:
        window.show(stop);
        if (auto* t = window.tab(stop.id))
            window.window().focus(t->focus);
        break;
    case Shown::Kind::Workspace:
        if (auto* w = window.workspace(stop.id)) {
            window.show(stop);
            if (auto* t = window.tab(w->focus))
                window.window().focus(t->focus);
        }
        break;
    case Shown::Kind::Vault:
    case Shown::Kind::Files:
        window.show(stop);
        window.window().focus(window.own_focus());
        break;
    }
    window.redraw();
    return true;
}

SessionTab* focused_terminal_tab(SessionWindow& window)
{
    // A terminal keeps the focus while the window shows another view (a vault page opened by
    // its shortcut, the file browser, the unlock card of a locked vault); hidden, it takes no
    // keys.
    if (!window.vault_open())
        return nullptr;
    const Shown shown = window.shown();
    auto on_screen = [&](TabId id) {
        if (shown.kind == Shown::Kind::Session)
            return shown.id == id;
        if (shown.kind == Shown::Kind::Workspace)
            if (const auto* w = window.workspace(shown.id))
                return w->contains(id);
        return false;
    };
    for (auto& t : window.tabs())
        if (!t.kind.is_database() && window.window().is_focused(t.focus) && on_screen(t.id))
            return &t;
    return nullptr;
}

// Stops at the first member that has the focus. If no pane has it, for instance while a text field
// does, the workspace keeps its focused pane and the result is false.
bool follow_keyboard_focus(SessionWindow& window, WorkspaceLive& workspace)
{
    for (TabId member : workspace.members) {
        const SessionTab* t = window.tab(member);
        if (!t || !window.window().is_focused(t->focus))
            continue;
        if (workspace.focus == member)
            return false;
        workspace.focus = member;
        return true;
    }
    return false;
}

std::optional<std::pair<TabId, ui::Entity<terminal::view::TerminalViewportView>>> target_terminal(
    SessionWindow& window)
{
    if (auto* t = focused_terminal_tab(window))
        return std::pair { t->id, t->view };
    if (auto* t = window.active_tab())
        return std::pair { t->id, t->view };
    return std::nullopt;
}

} // namespace tarvo_ui::view::sessions
