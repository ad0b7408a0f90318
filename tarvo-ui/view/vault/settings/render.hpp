#pragma once

// The Settings page's drawing: the navigation column, the ten settings pages and the row
// builders they share (group, switch row, segmented setting, pill, action button). Every
// builder draws from the data struct (the preferences and what each page lists) and the
// actions struct (what each control does, a preference change among them); none reaches into
// the window.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/settings/settings_page.hpp"
#include "tarvo-state/settings/theme_preview.hpp"
#include "tarvo-state/settings/vault_rows.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/settings/shortcut_rows.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::settings {

using components::Look;
using components::stop_press;
using tarvo_state::session::UiSession;
using tarvo_state::settings_page::SettingsPage;
using Input = ui::Entity<components::TextInput>;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;
/// A change of the preferences, applied, saved and shared by the window.
using Edit = std::function<void(UiSession&)>;

// ----- what the pages list -----

/// What the theme preview shows: its texts and themes, and the palette's default chord on its
/// title strip.
struct PreviewData {
    tarvo_state::theme_preview::Preview texts;
    std::string palette_chord;
};
using tarvo_state::settings_page::CategoryChip;
using tarvo_state::settings_page::OpenWorkspace;
using tarvo_state::settings_page::ThemedHost;
struct LinkedAppRow {
    std::string client;
    std::string name;
    std::string line; // "Linked 5 Mar 2026 · Home vault"
};
struct ShortcutsData {
    std::vector<ShortcutRow> rows;
    std::vector<std::size_t> visible; // indices into rows, in order
    std::size_t changed = 0;
    std::string count;
    std::string query; // trimmed and lowered
    const Input* search = nullptr;
    bool search_empty = true;
    bool global_only = false;
    bool by_keys = false;
    std::string message;
};
struct PasswordData {
    bool unlocked = false; // a vault is open
    bool keyring_missing = false; // "Keep unlocked" cannot keep the password here
    bool open = false;
    bool busy = false;
    const Input* current = nullptr;
    const Input* fresh = nullptr;
    const Input* confirm = nullptr;
    std::optional<std::string> error;
    std::optional<std::string> notice;
};
/// The update controller's state as the Updates page shows it.
struct UpdatesData {
    enum class Step : std::uint8_t { Check, Checking, Downloading, Download, Restart };
    std::string running;
    std::string last_check;
    std::string state_line;
    Step step = Step::Check;
};

struct SettingsData {
    SettingsPage page = SettingsPage::Appearance;
    const UiSession* prefs = nullptr;
    PreviewData preview;
    // Terminal & themes
    bool font_menu_open = false;
    std::string font_family;
    /// Said when the chosen family cannot be loaded and terminals draw another.
    std::optional<std::string> font_fallback;
    std::vector<std::string> font_families;
    std::vector<ThemedHost> themed_hosts;
    // Workspaces
    std::vector<OpenWorkspace> workspaces;
    // Snippet sorting
    std::size_t snippet_moves = 0;
    std::vector<CategoryChip> categories;
    // Mirelock
    tarvo_state::settings_page::MirelockProbe mirelock;
    std::vector<LinkedAppRow> linked_apps;
    // Shortcuts
    ShortcutsData shortcuts;
    // Security
    PasswordData password;
    // Updates and About
    std::optional<UpdatesData> updates; // none: this build has no update controller
    std::string about_line;
    std::optional<std::string> devices_notice; // the last import's result
    std::string log_summary;
    std::string program_version;
    /// Why the preferences shown are not saved (session.json could not be written).
    std::optional<std::string> unsaved;
};

struct SettingsActions {
    With<SettingsPage> show;
    With<Edit> change;
    // Terminal & themes
    Action toggle_font_menu;
    With<std::string> font_family;
    With<tarvo_core::model::HostId> show_host;
    // Snippet sorting
    Action undo_snippet_moves;
    Action show_snippets;
    // Mirelock
    With<std::string> unlink;
    // Shortcuts
    With<std::string> record;
    With<std::string> reset_shortcut;
    With<std::string> remove_shortcut;
    Action clear_search;
    Action toggle_global_only;
    Action toggle_by_keys;
    Action reset_all_shortcuts;
    Action import_shortcuts;
    Action export_shortcuts;
    // Security
    Action toggle_keep_unlocked;
    Action import_kaltmere;
    Action toggle_password_change;
    Action change_password;
    // Devices
    Action send_to_phone;
    Action export_vaults;
    Action import_vaults;
    // Updates and About
    Action check_updates;
    Action download_update;
    Action restart_to_update;
    Action open_activity_log;
    Action reset_preferences;
};

/// The navigation column and the page chosen beside it.
ui::AnyElement render_settings_page(
    const Look& look, const SettingsData& data, const SettingsActions& actions);

// ----- what the pages are built from -----

using components::click;
/// A click handler that changes the preferences with `edit`.
components::ClickHandler on_prefs(const SettingsActions& actions, Edit edit);

/// The content column of a page: its heading and groups, one under the other.
ui::Div page_column(const components::Look& look);
/// A titled block of rows: the small upper-case title, then the rows the caller appends.
ui::Div group(const Look& look, std::string_view title);
/// The on/off switch of a settings row.
ui::Div switch_control(
    const Look& look, std::string id, bool on, components::ClickHandler on_click);
/// A settings row with a switch bound to one bool preference.
ui::Div toggle_row(const Look& look, const SettingsData& data, const SettingsActions& actions,
    std::string id, std::string_view label, std::string_view description, bool UiSession::*field);
/// A segmented control over (label, value) choices; the one equal to `current` is selected.
template <class T, class Setter>
ui::Div segmented_setting(const Look& look, const SettingsActions& actions, std::string id,
    std::span<const tarvo_state::settings_page::Choice<T>> choices, const T& current, Setter set)
{
    std::vector<components::Segment> segments;
    for (const auto& c : choices)
        segments.push_back({ std::string(c.label),
            on_prefs(actions, [set, value = c.value](UiSession& s) { set(s, value); }),
            c.value == current });
    return components::segmented(look, std::move(id), std::move(segments));
}
/// A small label on a coloured ground; the colours are "#rrggbb".
ui::Div pill(const Look& look, std::string_view text, std::string_view text_color,
    std::string_view background);
/// The outlined action button of the settings pages.
ui::Div action_button(const Look& look, std::string id, std::string_view label, Action action);

// The pages, each drawn into the frame's content column.
ui::Div render_appearance_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_terminal_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_workspaces_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_snippet_sorting_page(
    const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_mirelock_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_shortcuts_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_security_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_devices_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_updates_page(const Look& look, const SettingsData& d, const SettingsActions& a);
ui::Div render_about_page(const Look& look, const SettingsData& d, const SettingsActions& a);
/// The live preview of the Appearance and Terminal & themes pages.
ui::Div render_theme_preview(const Look& look, const UiSession& prefs, const PreviewData& data);

// ----- the theme preview's pieces (render_theme_preview.cpp) -----

using Piece = std::pair<std::string, ui::Hsla>;

/// The prompt in green, ":", "~" in blue, then "$ " and the command.
std::vector<Piece> prompt_segments(const tarvo_state::terminal_themes::TerminalTheme& theme,
    const std::string& prompt, const std::string& command);
/// The frame and header of one pane; the caller appends the body.
ui::Div preview_pane(const components::Look& look,
    const tarvo_state::terminal_themes::TerminalTheme& theme, const std::string& title,
    const std::string& caption, ui::Hsla border, float border_width);

} // namespace tarvo_ui::view::vault::settings
