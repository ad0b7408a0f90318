#pragma once

// Closing a window: whether it may go at once, the question when it would cut SSH sessions or
// port forwards while other windows stay, and the ending of everything it holds.
// Threading: UI thread only; the disconnects run on the core runtime.

#include "tarvo-ui/view/sessions/session_window.hpp"

#include <string>
#include <vector>

namespace tarvo_ui::view::sessions {

/// "This disconnects 2 sessions: db, web and stops 3 port forwards. To keep a session, drag
/// its tab to another window first."
std::string close_question(const std::vector<std::string>& ssh_titles, std::size_t live_forwards);

/// Yes (close now) or no (the window stays: a question is pending, or the app retired).
bool close_check(SessionWindow& window);
/// Stops the forwards, disconnects the file browser's sessions and closes every tab.
void end_everything(SessionWindow& window);
/// Disconnects, one after another on the core runtime, the file browser's sessions that no SSH
/// tab of the window uses. Nothing while the vault is locked.
void disconnect_sftp_sessions(SessionWindow& window);

} // namespace tarvo_ui::view::sessions
