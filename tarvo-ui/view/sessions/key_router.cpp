#include "tarvo-ui/view/sessions/key_router.hpp"

#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/paste.hpp"
#include "tarvo-ui/view/sessions/shortcuts.hpp"
#include "tarvo-ui/view/sessions/stepping.hpp"
#include "terminal/view/keys.hpp"
#include "ui/dispatch.hpp"
#include "widget-kit/kit/text_input/actions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvo_ui::view::sessions {

namespace sc = tarvo_ui::shortcuts;

namespace {

    bool neither_ctrl_nor_alt(const ui::Keystroke& k)
    {
        return !k.modifiers.control && !k.modifiers.alt;
    }

    terminal::view::Keystroke to_terminal(const ui::Keystroke& k)
    {
        terminal::view::Modifiers m;
        m.control = k.modifiers.control;
        m.alt = k.modifiers.alt;
        m.shift = k.modifiers.shift;
        m.platform = k.modifiers.platform;
        m.function = k.modifiers.function;
        return terminal::view::Keystroke { m, k.key, k.key_char };
    }

    bool terminal_key(SessionWindow& window, SessionTab& tab, const ui::Keystroke& k)
    {
        // The viewport asks for a frame itself when the key changes what it shows (a selection
        // cleared, the view scrolled back to the live screen, the cursor shown again): a typed
        // key alone draws nothing until its echo comes.
        return tab.view.update(window.app(), [&](terminal::view::TerminalViewportView& v, auto&) {
            return v.viewport.handle_key_down(to_terminal(k));
        });
    }

    /// An SSH tab whose login failed or ended shows "Connect again": Tab reaches that button
    /// instead of going to the shell that is no longer there.
    bool offers_connect_again(const SessionTab* tab)
    {
        const auto* ssh = tab ? tab->kind.as<TabKind::Ssh>() : nullptr;
        return ssh
            && (std::holds_alternative<SshState::Failed>(ssh->state.value)
                || std::holds_alternative<SshState::Disconnected>(ssh->state.value));
    }

    bool cycle_focus(SessionWindow& window, const ui::Keystroke& k)
    {
        if (k.modifiers.shift)
            window.window().focus_prev();
        else
            window.window().focus_next();
        // A field reached so selects what it holds (typing replaces a prefilled value).
        window.window().dispatch_action(widget_kit::kit::text_input::TabbedInto {});
        window.redraw();
        return true;
    }

    bool locked_key(SessionWindow& window, const ui::Keystroke& k)
    {
        // A question asked since the lock (closing the window) takes its Return and Escape.
        if (window.key_chain().offer(KeySlot::Confirm, window, k) == KeyResult::Consumed)
            return true;
        if (k.key == "tab" && neither_ctrl_nor_alt(k))
            return cycle_focus(window, k);
        for (const auto& id : sc::pressed_table(window.app()).pressed_key(k)) {
            if (id == "quit") {
                window.quit();
                return true;
            }
            if (id == "zoom-in" || id == "zoom-out" || id == "zoom-reset") {
                window.set_zoom(zoom_step(id, window.zoom_percent()));
                return true;
            }
        }
        return false;
    }

} // namespace

std::uint32_t zoom_step(std::string_view shortcut, std::uint32_t percent)
{
    static constexpr std::array<std::uint32_t, 8> steps = { 80, 90, 100, 110, 125, 150, 175, 200 };
    if (shortcut == "zoom-in") {
        for (auto s : steps)
            if (s > percent)
                return s;
        return 200;
    }
    if (shortcut == "zoom-out") {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            if (*it < percent)
                return *it;
        return 80;
    }
    return 100;
}

std::vector<std::string> matched_shortcuts(ui::App& app, const ui::Keystroke& key)
{
    const auto& ids = sc::pressed_table(app).pressed_key(key);
    return { ids.begin(), ids.end() };
}

bool route_keystroke(SessionWindow& window, const ui::Keystroke& k, bool held)
{
    ui::App& app = window.app();
    // While the vault is locked the window shows only the unlock card: no key reaches a
    // session, a page or a menu behind it. Tab moves through the card, a question asked since
    // the lock takes its keys, the keys that end the program or zoom the window still work, and
    // every other key is the card's.
    if (!window.vault_open())
        return locked_key(window, k);
    // The keys of the unlock card end with it: only what is typed into the open vault's
    // window counts as typing that a question or a tab asked for from outside waits for.
    window.note_keystroke();
    const KeyChain& chain = window.key_chain();
    auto offer = [&](KeySlot slot) { return chain.offer(slot, window, k); };

    // 1. A question that showed while the keys went elsewhere leaves them there; its chord
    // moves them to it. A Return or Space held down since before a question took the keys
    // (its repeats) never answers it.
    if (offer(KeySlot::Question) == KeyResult::Consumed)
        return true;
    if (held && (k.key == "enter" || k.key == "space") && chain.open(KeySlot::Question, window))
        return true;

    // 2. The side panel's own fields.
    if (window.side_panel() && offer(KeySlot::SidePanel) == KeyResult::Consumed)
        return true;

    // 3. Shortcut recording on the settings page.
    if (offer(KeySlot::Recording) == KeyResult::Consumed)
        return true;

    // 4. A database tab decides first where its keys go; prompts go before it.
    bool to_shortcuts = false;
    if (!chain.open(KeySlot::Prompts, window)) {
        SessionTab* active = window.active_tab();
        if (active && active->kind.is_database()) {
            auto route = database_tab_key(window, active->id, k);
            if (route == DbKeyRoute::Consumed)
                return true;
            to_shortcuts = route == DbKeyRoute::Shortcuts;
        }
    }

    // 5. Focus cycling, unless a terminal takes Tab.
    if (!to_shortcuts && k.key == "tab" && neither_ctrl_nor_alt(k)
        && (!focused_terminal_tab(window) || offers_connect_again(focused_terminal_tab(window))))
        return cycle_focus(window, k);

    // 6. The shortcut table.
    std::vector<std::string> ids = matched_shortcuts(app, k);
    if (!ids.empty()) {
        const std::string& first = ids.front();
        if (first == "quit") {
            window.quit();
            return true;
        }
        if (first == "zoom-in" || first == "zoom-out" || first == "zoom-reset") {
            window.set_zoom(zoom_step(first, window.zoom_percent()));
            return true;
        }
        // A modal question holds the window's other chords: nothing acts behind it.
        if (offer(KeySlot::Modal) == KeyResult::Consumed)
            return true;
    }

    bool skip_to_terminal = false;
    // 7. The find field and the Devices dialog.
    if (k.key == "enter" && k.modifiers.shift && neither_ctrl_nor_alt(k) && window.find()
        && window.window().is_focused(window.find()->input.read(app).focus_handle)) {
        step_find(window, -1);
        return true;
    }
    if (auto r = offer(KeySlot::Devices); r == KeyResult::Consumed)
        return true;
    else
        skip_to_terminal = r == KeyResult::ToTerminal;

    for (KeySlot slot : { KeySlot::Confirm, KeySlot::Prompts, KeySlot::Lists }) {
        // 8. The confirmation dialog; 9. prompts (their other keys skip to the terminal);
        // 10. the vault page lists.
        if (skip_to_terminal)
            break;
        auto r = offer(slot);
        if (r == KeyResult::Consumed)
            return true;
        skip_to_terminal = r == KeyResult::ToTerminal;
    }

    if (!skip_to_terminal) {
        // 11. The application shortcuts, then Escape for menus and overlays.
        for (const auto& id : ids)
            if (handle_app_shortcut(window, id))
                return true;
        if (offer(KeySlot::Overlays) == KeyResult::Consumed)
            return true;
    }

    // 12. The focused terminal, and the panes a workspace broadcasts to.
    SessionTab* tab = focused_terminal_tab(window);
    if (!tab)
        return false;
    const TabId id = tab->id;
    if (offer(KeySlot::Terminal) == KeyResult::Consumed)
        return true;
    auto action = terminal::view::terminal_clipboard_shortcut_action(to_terminal(k));
    if (action == terminal::view::TerminalClipboardAction::Paste) {
        paste_clipboard_into(window, id);
        return true;
    }
    // The key is written here, so it stops: the terminal element would write it again.
    bool taken = terminal_key(window, *tab, k);
    if (!action)
        for (TabId other : tarvo_state::workspaces::broadcast_targets(window.workspaces(), id))
            if (auto* t = window.tab(other))
                terminal_key(window, *t, k);
    return taken;
}

ui::Subscription install_session_router(
    ui::App& app, ui::Window& own, SessionWindow::WindowRef window)
{
    ui::Window* mine = &own;
    return ui::intercept_keystrokes(
        app, [mine, window](const ui::KeyDownEvent& e, ui::Window& w, ui::App& a) {
            if (&w != mine)
                return;
            bool consumed = false;
            window(a,
                [&](SessionWindow& sw) { consumed = route_keystroke(sw, e.keystroke, e.is_held); });
            if (consumed)
                a.stop_propagation();
        });
}

} // namespace tarvo_ui::view::sessions
