#pragma once

// Taking tabs out of a window, focusing what it shows, closing, reopening and duplicating.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <optional>

namespace tarvo_ui::view::sessions {

/// What a workspace of the most panes says when it is offered one more.
inline constexpr const char* WORKSPACE_FULL = "Workspace is full";

/// Removes the tab (closing a find on it), shows its neighbour, reconciles the workspaces and
/// reloads the vault data; none when no tab has the id.
std::optional<SessionTab> take_tab(SessionWindow& window, TabId id);
/// Gives the keyboard focus to what the window shows.
void focus_active_tab(SessionWindow& window);
/// Starts the tab's event pump with the window's own event handler.
void start_pump(SessionWindow& window, TabId id);

/// Ends what the tab is connected to, records it for reopening and removes it.
void close_tab(SessionWindow& window, TabId id);
/// Closes the tab as the user asked for it: a database tab holding an open transaction asks
/// first whether to commit or roll it back.
void request_close_tab(SessionWindow& window, TabId id);
/// Closes the tab as the user asked for it: a pane of a workspace also leaves the saved
/// workspaces.
void close_tab_by_user(SessionWindow& window, TabId id);
/// How to open a tab like this one; none for serial, ad-hoc SSH and unknown tabs.
std::optional<ClosedTab> twin_of(const std::vector<SessionTab>& tabs, TabId id);
/// Opens one tab from the description (or none when its host or database is gone).
void open_like(SessionWindow& window, const ClosedTab& like);
/// Reopens the newest closed tab, back into its workspace when that still lives.
void reopen_closed_tab(SessionWindow& window);
/// Opens the pane's twin and splits it in beside the pane.
void duplicate_pane(SessionWindow& window, TabId id);

} // namespace tarvo_ui::view::sessions
