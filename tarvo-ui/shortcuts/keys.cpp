/*
 * Turns the shortcut table, the user's overrides and a fixed list of editing chords into the
 * application's key bindings, and publishes the menus as a global value. Each rebuild starts from
 * an empty key map, so nothing from an earlier set of overrides survives. Editing actions are
 * looked up by their registered names, while table rows bind themselves through a function they
 * carry. The menus hold action names as text and no chords, so their content is the same after
 * every rebuild.
 */
#include "tarvo-ui/shortcuts/keys.hpp"

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "ui/app.hpp"
#include "widget-kit/kit/text_input/actions.hpp"

namespace tarvo_ui {

// Several chords may name one action, such as cmd-z and ctrl-z for Undo, so both modifier styles
// work everywhere. The length is written here and in the header: an extra row does not compile,
// while a missing one leaves a null chord and action at the end, so change both numbers with the
// rows.
const TextInputKey TEXT_INPUT_KEYS[49] = {
    { "backspace", "text_input::Backspace" },
    { "shift-backspace", "text_input::Backspace" },
    { "delete", "text_input::Delete" },
    { "ctrl-backspace", "text_input::DeleteWordLeft" },
    { "ctrl-delete", "text_input::DeleteWordRight" },
    { "alt-backspace", "text_input::DeleteWordLeft" },
    { "alt-delete", "text_input::DeleteWordRight" },
    { "enter", "text_input::Enter" },
    { "shift-enter", "text_input::ShiftEnter" },
    { "left", "text_input::Left" },
    { "right", "text_input::Right" },
    { "up", "text_input::Up" },
    { "down", "text_input::Down" },
    { "ctrl-left", "text_input::WordLeft" },
    { "ctrl-right", "text_input::WordRight" },
    { "ctrl-shift-left", "text_input::SelectWordLeft" },
    { "ctrl-shift-right", "text_input::SelectWordRight" },
    { "alt-left", "text_input::WordLeft" },
    { "alt-right", "text_input::WordRight" },
    { "alt-shift-left", "text_input::SelectWordLeft" },
    { "alt-shift-right", "text_input::SelectWordRight" },
    { "shift-left", "text_input::SelectLeft" },
    { "shift-right", "text_input::SelectRight" },
    { "shift-up", "text_input::SelectUp" },
    { "shift-down", "text_input::SelectDown" },
    { "home", "text_input::Home" },
    { "shift-home", "text_input::SelectHome" },
    { "end", "text_input::End" },
    { "shift-end", "text_input::SelectEnd" },
    { "cmd-left", "text_input::Home" },
    { "cmd-shift-left", "text_input::SelectHome" },
    { "cmd-right", "text_input::End" },
    { "cmd-shift-right", "text_input::SelectEnd" },
    { "pageup", "text_input::PageUp" },
    { "shift-pageup", "text_input::SelectPageUp" },
    { "pagedown", "text_input::PageDown" },
    { "shift-pagedown", "text_input::SelectPageDown" },
    { "cmd-a", "text_input::SelectAll" },
    { "ctrl-a", "text_input::SelectAll" },
    { "cmd-v", "text_input::Paste" },
    { "ctrl-v", "text_input::Paste" },
    { "cmd-c", "text_input::Copy" },
    { "ctrl-c", "text_input::Copy" },
    { "cmd-x", "text_input::Cut" },
    { "ctrl-x", "text_input::Cut" },
    { "cmd-z", "text_input::Undo" },
    { "ctrl-z", "text_input::Undo" },
    { "cmd-shift-z", "text_input::Redo" },
    { "ctrl-shift-z", "text_input::Redo" },
};

namespace {

    std::vector<Menu> app_menus()
    {
        // The third argument stays empty outside the Edit menu, whose items also carry a platform
        // edit command.
        auto item = [](std::string name, std::string_view action,
                        std::optional<std::string> os = std::nullopt) {
            return MenuItem { std::move(name), std::string(action), std::move(os) };
        };
        // Left with an empty name, which is what MenuItem::separator() tests; each use below is a
        // copy.
        MenuItem separator;
        return {
            { "Torvane",
                { item("Hide Torvane", torvane::HideApp::action_name),
                    item("Hide Others", torvane::HideOthers::action_name),
                    item("Show All", torvane::ShowAll::action_name), separator,
                    item("Quit Torvane", torvane::Quit::action_name) } },
            { "File",
                { item("New Local Terminal", torvane::NewTab::action_name),
                    item("New Window", torvane::NewWindow::action_name), separator,
                    item("Close Tab", torvane::CloseTab::action_name),
                    item("Close Window", torvane::CloseWindow::action_name) } },
            { "Edit",
                { item("Undo", "text_input::Undo", "undo"),
                    item("Redo", "text_input::Redo", "redo"), separator,
                    item("Cut", "text_input::Cut", "cut"), item("Copy", "text_input::Copy", "copy"),
                    item("Paste", "text_input::Paste", "paste"),
                    item("Select All", "text_input::SelectAll", "selectAll") } },
        };
    }

} // namespace

void rebind_all_keys(ui::App& app)
{
    // Bindings are added, not replaced, below: without this, the old chord of a changed shortcut
    // would go on working beside the new one.
    app.clear_key_bindings();

    // The text input's actions, by their registered names.
    std::vector<ui::KeyBinding> text_keys;
    text_keys.reserve(std::size(TEXT_INPUT_KEYS));
    // A name for which the registry builds no action is passed over, and the remaining chords are
    // still bound. The "TextInput" context keeps these editing chords apart from the window-level
    // ones.
    for (const auto& key : TEXT_INPUT_KEYS)
        if (auto action = ui::ActionRegistry::build(key.action))
            text_keys.emplace_back(key.chord, std::move(action), std::string("TextInput"));
    app.bind_keys(std::move(text_keys));

    std::vector<ui::KeyBinding> fixed;
    fixed.emplace_back("cmd-h", torvane::HideApp {});
    fixed.emplace_back("cmd-alt-h", torvane::HideOthers {});
    app.bind_keys(std::move(fixed));

    // The first use loads shortcuts.json; apply() stores its new value before calling here, so
    // this reads the new chords.
    const auto& current = shortcuts::overrides(app);
    for (const auto& spec : shortcuts::SPECS) {
        // Rows that are not dispatched as actions, or that carry no bind function, get no binding
        // here.
        if (spec.dispatch.kind != shortcuts::DispatchKind::Action || !spec.dispatch.bind)
            continue;
        auto chord = current.effective(spec);
        // An unbound row has no chord, and text that does not parse is skipped instead of being
        // handed to bind.
        if (!chord || !shortcuts::parse_keystroke(*chord))
            continue;
        spec.dispatch.bind(app, *chord);
    }

    app.set_global(AppMenus { app_menus() });
}

} // namespace tarvo_ui
