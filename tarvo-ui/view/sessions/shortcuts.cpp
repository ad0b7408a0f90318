/*
 * Turns a shortcut id into its effect on one window. handle_app_shortcut settles the window and
 * vault page ids itself, hands the id to tabs_and_panes, then tries the find and clear ids, and
 * last offers it to the window's key chain, so an earlier step that returns true hides the id from
 * the later ones. True means the shortcut is used up, even where nothing changed; false leaves it
 * to the caller. No state is kept here between calls: what is shown, the tabs and the workspaces
 * are read from the SessionWindow each time.
 */
#include "tarvo-ui/view/sessions/shortcuts.hpp"

#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/session_area.hpp"
#include "tarvo-ui/view/sessions/stepping.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "terminal/core/processor.hpp"

#include <array>

namespace tarvo_ui::view::sessions {

// Falls back to Focus when the id matches no tab, the tab is of another kind, or its database part
// is not there yet; only a complete database tab reaches the window's own routing.
DbKeyRoute database_tab_key(SessionWindow& window, TabId id, const ui::Keystroke& key)
{
    SessionTab* t = window.tab(id);
    auto* db = t ? t->kind.as<TabKind::Database>() : nullptr;
    if (!db || !db->tab)
        return DbKeyRoute::Focus;
    return window.route_database_key(id, key);
}

namespace {

    void close_in_workspace(SessionWindow& window, WorkspaceLive& w)
    {
        if (w.members.empty())
            return;
        // The focus id can name a tab that is no longer a member; the first member is closed then,
        // so the shortcut still closes a pane of this workspace.
        bool focused_member
            = std::find(w.members.begin(), w.members.end(), w.focus) != w.members.end();
        close_tab_by_user(window, focused_member ? w.focus : w.members.front());
    }

    // False means the id is unknown here or does not fit what is shown, for instance
    // "maximise-pane" outside a workspace, and the caller goes on to its later steps.
    bool tabs_and_panes(SessionWindow& window, std::string_view id)
    {
        const Shown s = window.shown();
        const bool session = s.kind == Shown::Kind::Session;
        WorkspaceLive* ws = s.kind == Shown::Kind::Workspace ? window.workspace(s.id) : nullptr;
        // The pane actions act on the pane the keys go to.
        if (ws)
            follow_keyboard_focus(window, *ws);
        if (id == "new-tab") {
            open_local_tab(window, {});
            return true;
        }
        if (id == "close-tab") {
            if (session)
                request_close_tab(window, s.id);
            else if (ws)
                close_in_workspace(window, *ws);
            // Used up on the vault and file views too, where there is nothing to close.
            return true;
        }
        if (id == "reopen-tab") {
            reopen_closed_tab(window);
            return true;
        }
        if (id == "next-tab" || id == "previous-tab")
            return step_tab(window, id == "next-tab" ? 1 : -1);
        if (id == "add-to-workspace") {
            if (ws) {
                duplicate_pane(window, ws->focus);
                return true;
            }
            if (!session)
                return false;
            if (window.workspaces().empty()) {
                duplicate_pane(window, s.id);
                return true;
            }
            // A shown tab joins the last workspace in the list. If it is already a pane there,
            // nothing moves and the shortcut still counts as handled.
            auto& newest = window.workspaces().back();
            if (newest.contains(s.id))
                return true;
            if (newest.members.size() >= tarvo_state::workspaces::MAX_PANES) {
                window.set_status_refusal(WORKSPACE_FULL);
                window.redraw();
                return true;
            }
            // Beside the workspace's focused pane; the window then shows the workspace with the
            // tab's pane focused.
            window.split_beside(s.id, newest.focus);
            return true;
        }
        if (id == "maximise-pane" && ws) {
            // A toggle on the focused pane: if it is the maximised one, the split view returns; if
            // no pane or another pane is maximised, the focused one takes the place.
            ws->zoomed = ws->zoomed == ws->focus ? std::nullopt : std::optional(ws->focus);
            if (auto* t = window.tab(ws->focus))
                window.window().focus(t->focus);
            window.redraw();
            return true;
        }
        if (id == "broadcast" && ws)
            return toggle_workspace_broadcast(window, ws->id);
        if (id == "rename-workspace" && ws) {
            window.edit_workspace(ws->id);
            return true;
        }
        return false;
    }

} // namespace

bool clear_terminal(SessionWindow& window)
{
    auto target = target_terminal(window);
    if (!target)
        return false;
    target->second.update(window.app(), [&](terminal::view::TerminalViewportView& v, auto& vcx) {
        if (v.viewport.term) {
            // The lock lasts to the end of this block, so the view's own fields below are changed
            // with the terminal already released.
            auto term = v.viewport.term->lock();
            // Home, erase the screen, erase the saved lines; then back to the live screen.
            terminal::core::Processor p;
            p.advance(*term, std::string_view("\x1b[H\x1b[2J\x1b[3J"));
            term->scroll_display(terminal::core::Scroll::bottom());
        }
        auto& vp = v.viewport;
        // A selection or match highlight would point at text that has just been erased, so both go
        // with it.
        if (vp.selection_start || vp.selection_end || vp.select_all) {
            vp.selection_start.reset();
            vp.selection_end.reset();
            vp.select_all = false;
            vp.match_highlight.reset();
        }
        vcx.notify();
    });
    // The find's matches were taken from the old contents; they are searched again only when the
    // find belongs to the cleared tab.
    if (window.find() && window.find()->tab == target->first)
        refresh_find(window, true);
    return true;
}

bool handle_app_shortcut(SessionWindow& window, std::string_view id)
{
    // The position in this array is the vault page number handed to show_vault_page:
    // "view-keychain" is at index 2 and opens page 2. Reordering the ids changes which page each
    // one opens.
    static constexpr std::array<std::string_view, 7> pages = { "view-hosts", "view-databases",
        "view-keychain", "view-forwarding", "view-snippets", "view-known-hosts", "view-logs" };
    // Left to the caller before anything else can claim them.
    if (id == "quit" || id == "zoom-in" || id == "zoom-out" || id == "zoom-reset")
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (id == pages[i]) {
            window.show_vault_page(int(i));
            window.redraw();
            return true;
        }
    if (id == "settings") {
        window.show_vault_page(7);
        window.redraw();
        return true;
    }
    if (id == "side-panel") {
        window.side_panel() = !window.side_panel();
        window.redraw();
        return true;
    }
    if (id == "new-window") {
        if (window.vault_open())
            window.open_new_window();
        return true;
    }
    if (id == "close-window") {
        // window_should_close can refuse, and the window then stays; the shortcut is used up
        // either way.
        if (window.window_should_close())
            window.remove_window();
        return true;
    }
    if (tabs_and_panes(window, id))
        return true;
    if (id == "find-in-terminal")
        return open_find_bar(window);
    if (id == "find") {
        const auto kind = window.shown().kind;
        SessionTab* active = window.active_tab();
        // In a workspace the focused pane decides: a terminal pane gets the find bar, while a
        // database pane, like the vault and file views, gets the id through the key chain.
        bool terminal_view = kind == Shown::Kind::Session || kind == Shown::Kind::Workspace;
        if (terminal_view && !(active && active->kind.is_database()))
            return open_find_bar(window);
        return window.key_chain().offer_shortcut(window, id);
    }
    if (id == "clear-terminal")
        return clear_terminal(window);
    return window.key_chain().offer_shortcut(window, id);
}

} // namespace tarvo_ui::view::sessions
