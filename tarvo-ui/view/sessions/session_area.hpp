#pragma once

// The content area of a shown session tab: the header row, the connection banners, the paste
// notice, the find bar and the terminal box (or a database tab's header), and the broadcast
// switch of a live workspace.
// Threading: UI thread only.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <string>
#include <string_view>

namespace tarvo_ui::view::sessions {

/// The session area of the tab; "Closed" / "That session is gone." for an unknown id.
ui::AnyElement render_session(SessionWindow& window, TabId id);

/// The shell name of local tabs: the last component of SHELL (or /bin/sh).
std::string shell_name();
/// The origin pill's name for a hand-off origin; none for any other value.
std::optional<std::string> origin_name(const std::optional<std::string>& from);
/// "Connection lost ({reason}). Reconnecting every 5 seconds…", the reason left out when it
/// only says the connection was lost.
std::string reconnecting_text(std::string_view reason);
/// The SSH banner's text for a state; none while connected.
std::optional<std::string> ssh_banner_text(const TabKind::Ssh& ssh);
/// The newest warning or error line of a failed tab when it says something else than the
/// failure message.
std::optional<std::string> ssh_banner_caption(const TabKind::Ssh& ssh);
/// The environment label and colour of a saved database; none without one.
std::optional<std::pair<std::string, std::string>> database_environment(
    const tarvo_core::model::VaultData* data, const tarvo_core::model::DatabaseId& id);

/// Flips a live workspace's broadcast typing; false when no live workspace has the id.
bool toggle_workspace_broadcast(SessionWindow& window, std::uint64_t workspace);

} // namespace tarvo_ui::view::sessions
