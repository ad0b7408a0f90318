#pragma once

// The terminal side panel beside a session tab: its frame and header, the Snippets tab with the
// find and autocomplete tools, the History and Theme tabs, the writing of snippets and commands
// into a tab, and the keys of its fields; and, inside the terminal, the typed-line capture with
// the recording of commands and the inline autocomplete popup. Everything here reaches the window
// through PanelWindow.
// Threading: UI thread only.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/sessions/key_chain.hpp"
#include "tarvo-ui/view/side_panel/panel_window.hpp"
#include "tarvo-ui/view/side_panel/state.hpp"
#include "terminal/view/viewport_view.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::vault {
class Vault;
}

namespace tarvo_ui::view::side_panel {

/// The cursor row of a terminal: its text (every cell, blanks included), the cursor's column
/// and whether a full-screen program shows the alternate screen.
struct PromptRow {
    std::string text;
    std::size_t column = 0;
    bool alt_screen = false;
};
PromptRow prompt_row(const terminal::view::TerminalViewportView& view);

/// The panel's inputs and their observers, made once with the window's main view.
SidePanelState create(PanelBuilder& builder, const theme::AppTheme& theme);

/// Before each drawing of the panel for a tab: a find the panel started on another tab ends.
void follow(PanelWindow& window, TabId tab);
/// The panel beside the tab's terminal.
ui::AnyElement render(PanelWindow& window, TabId tab);
/// The autocomplete popup over the tab's terminal, placed in its terminal box.
std::optional<ui::AnyElement> render_term_ac(PanelWindow& window, TabId tab);
void set_terminal_autocomplete(PanelWindow& window, bool on);

/// What the panel's inputs do when they change (their observers call these).
void snippet_filter_changed(PanelWindow& window);
void history_filter_changed(PanelWindow& window);
void find_input_changed(PanelWindow& window);

/// Starts writing the vault file when commands were recorded since its last save.
void save_recorded_history(SidePanelState& panel, tarvo_core::vault::Vault* vault);

/// The panel's field keys (while it is shown), the terminal's keys (autocomplete, then the
/// typed-line capture) and the shortcuts "run-snippet" and "accept-suggestion".
sessions::KeyResult field_key(PanelWindow& window, const ui::Keystroke& key);
sessions::KeyResult terminal_key(PanelWindow& window, const ui::Keystroke& key);
bool shortcut(PanelWindow& window, std::string_view id);

} // namespace tarvo_ui::view::side_panel
