#pragma once

// The shell start after a session connects: on the core runtime the session manager opens the
// shell (agent forwarding, environment, an "xterm-256color" pty of the tab's size, the output
// pump) and, for a saved host, runs the OS probe; two foreground tasks then attach the tab to
// its terminal (or show why the shell did not start) and save the host's OS hint.
// Threading: UI thread; the work itself runs on the core runtime.

#include "tarvo-ui/view/ssh_session/ssh_window.hpp"
#include "tarvo-ui/view/ssh_session/transport.hpp"

#include <memory>
#include <optional>

namespace tarvo_ui::view::ssh_session {

void start_shell(SshWindow& window, TabId tab, tarvo_core::model::SessionId session,
    std::shared_ptr<tarvo_core::ssh::SshManager> manager, PtySize size,
    std::optional<tarvo_core::model::HostId> host);

/// The time the OS probe may take.
inline constexpr std::chrono::seconds os_probe_limit { 5 };

} // namespace tarvo_ui::view::ssh_session
