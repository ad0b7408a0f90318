#pragma once

// Stepping through the stops of the tab strip (the vault pages and the file browser first),
// and the terminal a keyboard action without an explicit tab addresses.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <optional>
#include <utility>

namespace tarvo_ui::view::sessions {

/// Shows the next (+1) or previous (-1) stop of the ring; always true.
bool step_tab(SessionWindow& window, int delta);

/// The focused terminal (not a database tab's), else the shown tab's or the shown workspace's
/// focused pane's; none on the vault pages or the file browser.
std::optional<std::pair<TabId, ui::Entity<terminal::view::TerminalViewportView>>> target_terminal(
    SessionWindow& window);

/// The first tab, not a database tab, whose terminal has the window's keyboard focus and is on
/// screen (the shown tab or a pane of the shown workspace).
SessionTab* focused_terminal_tab(SessionWindow& window);

/// Makes the pane whose tab has the window's keyboard focus the workspace's focused pane, so
/// that its frame and the pane actions follow the keys; true when the focused pane changed.
bool follow_keyboard_focus(SessionWindow& window, WorkspaceLive& workspace);

} // namespace tarvo_ui::view::sessions
