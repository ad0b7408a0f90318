#pragma once

// The terminal colour theme of each tab: the tab's own theme, else its host's, else the
// window's default, turned into the terminal view's palette.
// Threading: UI thread only; the terminal is locked only to set its options.

#include "tarvo-state/terminal_themes.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "terminal/core/term.hpp"

#include <string>

namespace tarvo_ui::view::sessions {

/// The theme id that applies to a tab (before resolving it).
std::string chosen_theme_id(const SessionTab& tab, const tarvo_state::app_state::VaultData* data,
    const std::string& default_theme);
/// The view colours of a theme with the accent as the caret.
terminal::view::TerminalThemeColors theme_palette(
    const tarvo_state::terminal_themes::TerminalTheme& theme, const std::string& accent);

/// The emulator's default caret for the caret shape preference.
terminal::core::CursorStyle caret_style(tarvo_state::session::CursorShape shape);

/// The tab's theme and emulator options (the caret shape among them); an unknown tab is ignored.
void apply_tab_theme(SessionWindow& window, TabId id);
void apply_all_tab_themes(SessionWindow& window);
/// Re-shapes every terminal's text after the font settings changed, then re-themes.
void apply_terminal_settings(SessionWindow& window);

} // namespace tarvo_ui::view::sessions
