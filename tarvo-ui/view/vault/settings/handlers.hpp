#pragma once

// How the Settings page's elements reach the page again when clicked, and the row builders
// every settings page shares (group, switch row, segmented setting, pill, action button).
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/settings/state.hpp"
#include "tarvo-ui/view/vault/settings/window.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::settings {

/// The window and the page's state while one frame is drawn.
struct Frame {
    VaultWindow& w;
    SettingsState& s;
    StateOf<SettingsState> state_of;
    components::Look look;
    const UiSession& prefs;
};

/// A click handler running f(window, state) on the page later; nothing once the window is gone.
template <class F> components::ClickHandler on_page(const Frame& fr, F f)
{
    return [ref = fr.w.weak(), state_of = fr.state_of, f = std::move(f)](const ui::ClickEvent&,
               ui::Window&, ui::App& app) { ref(app, [&](VaultWindow& w) { f(w, state_of(w)); }); };
}

/// A click handler that changes the preferences with `edit` (applied, saved and shared).
template <class F> components::ClickHandler on_prefs(const Frame& fr, F edit)
{
    return on_page(fr, [edit = std::move(edit)](VaultWindow& w, SettingsState&) {
        w.settings().change_preferences(edit);
    });
}

/// A titled block of rows: the small upper-case title, then the rows the caller appends.
ui::Div group(const components::Look& look, std::string_view title);
/// The on/off switch of a settings row.
ui::Div switch_control(
    const components::Look& look, std::string id, bool on, components::ClickHandler on_click);
/// A settings row with a switch bound to one bool preference.
ui::Div toggle_row(const Frame& fr, std::string id, std::string_view label,
    std::string_view description, bool UiSession::*field);
/// A segmented control over (label, value) choices; the one equal to `current` is selected.
template <class T, class Setter>
ui::Div segmented_setting(const Frame& fr, std::string id,
    std::span<const tarvo_state::settings_page::Choice<T>> choices, const T& current, Setter set)
{
    std::vector<components::Segment> segments;
    for (const auto& c : choices)
        segments.push_back({ std::string(c.label),
            on_prefs(fr, [set, value = c.value](UiSession& s) { set(s, value); }),
            c.value == current });
    return components::segmented(fr.look, std::move(id), std::move(segments));
}
/// A small label on a coloured ground; the colours are "#rrggbb".
ui::Div pill(const components::Look& look, std::string_view text, std::string_view text_color,
    std::string_view background);
/// The outlined action button of the settings pages.
ui::Div action_button(const components::Look& look, std::string id, std::string_view label,
    components::ClickHandler on_click);

// The pages, each drawn into the frame's content column.
ui::Div render_appearance_page(const Frame& fr);
ui::Div render_terminal_page(const Frame& fr);
ui::Div render_workspaces_page(const Frame& fr);
ui::Div render_snippet_sorting_page(const Frame& fr);
ui::Div render_mirelock_page(const Frame& fr);
ui::Div render_shortcuts_page(const Frame& fr);
ui::Div render_security_page(const Frame& fr);
ui::Div render_devices_page(const Frame& fr);
ui::Div render_updates_page(const Frame& fr);
ui::Div render_about_page(const Frame& fr);

} // namespace tarvo_ui::view::vault::settings
