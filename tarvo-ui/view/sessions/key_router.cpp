#include "tarvo-ui/view/sessions/key_router.hpp"

#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/paste.hpp"
#include "tarvo-ui/view/sessions/shortcuts.hpp"
#include "tarvo-ui/view/sessions/stepping.hpp"
#include "terminal/view/keys.hpp"
#include "ui/dispatch.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvo_ui::view::sessions {

namespace sc = tarvo_ui::shortcuts;

namespace {

    bool no_modifiers(const ui::Keystroke& k)
    {
        return !k.modifiers.any();
    }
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
        return tab.view.update(
            window.app(), [&](terminal::view::TerminalViewportView& v, auto& vcx) {
                bool taken = v.viewport.handle_key_down(to_terminal(k));
                vcx.notify();
                return taken;
            });
    }

    /// Step 3: recording a shortcut, or "Search by keys"; true when consumed.
    bool record_shortcut(
        SessionWindow& window, SessionWindow::ShortcutRecording& rec, const ui::Keystroke& k)
    {
        std::string lower = k.key;
        std::transform(lower.begin(), lower.end(), lower.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        if (sc::is_modifier_key(lower))
            return true;
        ui::App& app = window.app();
        if (rec.recording) {
            if (lower == "escape" && no_modifiers(k)) {
                rec.recording.reset();
            } else if ((lower == "delete" || lower == "backspace") && no_modifiers(k)) {
                auto next = sc::overrides(app);
                next.set(*rec.recording, std::nullopt);
                sc::apply(app, std::move(next));
            } else if (!lower.empty()) {
                bool chord = k.modifiers.control || k.modifiers.alt || k.modifiers.shift
                    || sc::is_function_key(lower);
                if (chord) {
                    auto next = sc::overrides(app);
                    next.set(*rec.recording, sc::storage_of_pressed(k));
                    sc::apply(app, std::move(next));
                }
            }
            window.redraw();
            return true;
        }
        rec.search_by_keys = false;
        if (!(lower == "escape" && no_modifiers(k))) {
            std::string stored = sc::storage_of_pressed(k);
            rec.search_text = sc::label(stored).value_or(stored);
        }
        window.redraw();
        return true;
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
    std::vector<std::string> out;
    for (auto id : sc::pressed_in(sc::overrides(app), sc::storage_of_pressed(key)))
        out.emplace_back(id);
    return out;
}

bool route_keystroke(SessionWindow& window, const ui::Keystroke& k)
{
    ui::App& app = window.app();
    // 2. The side panel's own fields.
    if (window.side_panel() && window.side_panel_key(k))
        return true;

    // 3. Shortcut recording on the settings page.
    if (auto* rec = window.shortcut_recording(); rec && (rec->recording || rec->search_by_keys))
        return record_shortcut(window, *rec, k);

    // 4. A database tab decides first where its keys go.
    bool to_shortcuts = false;
    if (!window.prompt_open()) {
        SessionTab* active = window.active_tab();
        if (active && active->kind.is_database()) {
            auto route = window.database_key(active->id, k);
            if (route == SessionWindow::DbRoute::Consumed)
                return true;
            to_shortcuts = route == SessionWindow::DbRoute::Shortcuts;
        }
    }

    // 5. Focus cycling, unless a terminal takes Tab.
    if (!to_shortcuts && k.key == "tab" && neither_ctrl_nor_alt(k)
        && !focused_terminal_tab(window)) {
        if (k.modifiers.shift)
            window.window().focus_prev();
        else
            window.window().focus_next();
        window.redraw();
        return true;
    }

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
    }

    bool skip_to_terminal = false;
    // 7. The find field and the Devices dialog.
    if (k.key == "enter" && k.modifiers.shift && neither_ctrl_nor_alt(k) && window.find()
        && window.window().is_focused(window.find()->input.read(app).focus)) {
        step_find(window, -1);
        return true;
    }
    if (k.key == "escape" && no_modifiers(k) && window.devices_dialog_open()) {
        if (window.close_devices_dialog())
            return true;
        skip_to_terminal = true;
    }

    if (!skip_to_terminal) {
        // 8. The confirmation dialog.
        if (window.confirm_open() && no_modifiers(k)) {
            if (k.key == "enter") {
                window.run_confirm();
                return true;
            }
            if (k.key == "escape") {
                window.close_confirm();
                window.redraw();
                return true;
            }
        }
        // 9. Prompts take Escape; every other key skips to the terminal step.
        if (window.prompt_open()) {
            if (k.key == "escape" && no_modifiers(k)) {
                window.close_prompts();
                window.redraw();
                return true;
            }
            skip_to_terminal = true;
        }
    }

    if (!skip_to_terminal) {
        // 10. The vault page lists.
        if (no_modifiers(k)) {
            bool handled = false;
            if (k.key == "up" || k.key == "left")
                handled = window.step_list_selection(-1);
            else if (k.key == "down" || k.key == "right")
                handled = window.step_list_selection(+1);
            else if (k.key == "enter")
                handled = window.activate_list_selection();
            if (handled)
                return true;
        }
        // 11. The application shortcuts, then Escape for menus and overlays.
        for (const auto& id : ids)
            if (handle_app_shortcut(window, id))
                return true;
        if (k.key == "escape" && no_modifiers(k)) {
            bool closed = window.close_tab_menu();
            if (!closed)
                closed = window.dismiss_overlays();
            if (closed)
                return true;
        }
    }

    // 12. The focused terminal, and the panes a workspace broadcasts to.
    SessionTab* tab = focused_terminal_tab(window);
    if (!tab)
        return false;
    const TabId id = tab->id;
    if (window.term_ac_key(id, k))
        return true;
    window.note_terminal_keystroke(id, k);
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
            window(a, [&](SessionWindow& sw) { consumed = route_keystroke(sw, e.keystroke); });
            if (consumed)
                a.stop_propagation();
        });
}

} // namespace tarvo_ui::view::sessions
