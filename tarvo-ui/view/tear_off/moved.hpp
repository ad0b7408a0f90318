#pragma once

// Tabs and workspaces moving between the windows of one process with their sessions alive:
// the bundle that moves, taking it out of one window and adopting it into another.
// Threading: UI thread only; sessions, terminals and tunnels keep running on their threads.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <any>
#include <optional>
#include <vector>

namespace tarvo_ui::view::tear_off {

using sessions::SessionTab;
using sessions::SessionWindow;

struct Moved {
    std::vector<SessionTab> tabs;
    std::vector<sessions::WorkspaceLive> workspaces;
    /// The pending connection prompt of one of the moved SSH sessions.
    std::optional<std::any> prompt;
    SessionWindow::ForwardSessions forward_sessions;
    SessionWindow::Tunnels tunnels;
};

/// Takes one tab, or one workspace with its member tabs, out of the window; none for a group,
/// an unknown id or when no tab was taken.
std::optional<Moved> release_item(
    SessionWindow& window, const tarvo_state::workspaces::StripItem& item);
/// Everything the window carries, for a window about to disappear into another.
Moved hand_over(SessionWindow& window);
/// Merges the bundle into the window and shows it.
void adopt(SessionWindow& window, Moved moved);

} // namespace tarvo_ui::view::tear_off
