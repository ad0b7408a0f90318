#pragma once

// The application shortcuts of a window: one shortcut id turned into its effect.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/db_key_route.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"

#include <string_view>

namespace tarvo_ui::view::sessions {

/// Runs the shortcut in the window; false when it does not apply here.
bool handle_app_shortcut(SessionWindow& window, std::string_view id);

/// Where the database tab `id` sends the key (its dialogs, tree, lists and grid first).
DbKeyRoute database_tab_key(SessionWindow& window, TabId id, const ui::Keystroke& key);

/// Clears the target terminal's screen and scrollback; false without a target terminal.
bool clear_terminal(SessionWindow& window);

} // namespace tarvo_ui::view::sessions
