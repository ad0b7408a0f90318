#pragma once

// The content area of a shown session tab, filled from the window for the builders of
// session_area_view.hpp (a database tab draws its own), and the broadcast switch of a live
// workspace.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <cstdint>
#include <string>

namespace tarvo_ui::view::sessions {

/// The session area of the tab; an empty element for an unknown id (the caller shows the
/// window's "Closed" panel in its place).
ui::AnyElement render_session(SessionWindow& window, TabId id);

/// The shell name of local tabs: the last component of SHELL (or /bin/sh).
std::string shell_name();
/// Flips a live workspace's broadcast typing; false when no live workspace has the id.
bool toggle_workspace_broadcast(SessionWindow& window, std::uint64_t workspace);

} // namespace tarvo_ui::view::sessions
