#pragma once

// Core-event routing for the SSH tabs of a window: terminal output and its end, connect log
// lines, connected (which starts the shell), failures, the end of a session and its
// session-log row, the three connection prompts and their close, and the tunnel log lines
// shown in a tab's log. Tunnel statuses and transfer progress are the window's own maps and are
// not handled here. An event for a session or terminal no tab of the window holds is dropped.
// Threading: UI thread only.

#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-ui/view/ssh_session/ssh_window.hpp"

namespace tarvo_ui::view::ssh_session {

/// Applies an event of the SSH sessions; false (untouched) for the kinds that are not theirs.
bool apply_session_event(SshWindow& window, tarvo_core::ssh::CoreEvent& event);

/// Stamps the end time of the session-log row of a session that began at `since` on the
/// session clock: its start plus the time since then. Every vault error is dropped.
void close_session_log(SshWindow& window, const tarvo_core::model::Uuid& row, std::int64_t since);

/// The lines the program writes into an SSH terminal itself.
inline constexpr std::string_view SHELL_CLOSED_LINE
    = "\r\n\x1b[2m\u2500\u2500 shell closed \u2500\u2500\x1b[0m\r\n";
inline constexpr std::string_view RECONNECTED_LINE
    = "\r\n\x1b[33m\u2500\u2500 reconnected \u2500\u2500\x1b[0m\r\n";

/// Attaches the tab to its new remote terminal: output that arrived early is fed first, the
/// remembered size is sent and the run-on-connect text is typed once.
void attach_terminal(SshWindow& window, SessionTab& tab, tarvo_core::model::TerminalId terminal);

} // namespace tarvo_ui::view::ssh_session
