#pragma once

// The SSH sessions behind the Files page's host panes: which session a pane on a host uses (a
// terminal tab's, else the one the page started for that host, else a new one), whether a
// session is still in use, and for which host a session the page started is dialled again.
// Threading: plain functions; the UI thread calls them.

#include "tarvo-state/forwarding/forwarding_runtime.hpp"
#include "tarvo-state/sftp/sftp_page.hpp"

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace tarvo_state::sftp {

using forwarding::SshTab;
/// The sessions the page started itself, by host.
using HostSessions = std::map<HostId, SessionId>;
/// The two panes, left then right.
using PanePair = std::array<const PaneState*, 2>;

/// The session a pane on `host` uses and whether it starts in root mode.
struct HostSession {
    /// None: the page starts a session of its own.
    std::optional<SessionId> session;
    /// Another pane shows that session in root mode.
    bool root = false;
};
/// A terminal tab's session of the host that has not failed, else the one the page started.
HostSession session_for(const HostId& host, const PanePair& panes, const std::vector<SshTab>& tabs,
    const HostSessions& started);

/// A terminal tab shows the session.
bool tab_owns(const std::vector<SshTab>& tabs, const SessionId& session);
/// A pane shows the session or a terminal tab owns it: it is not given back.
bool in_use(const PanePair& panes, const std::vector<SshTab>& tabs, const SessionId& session);
/// A pane shows the session or the page started it.
bool holds(const PanePair& panes, const HostSessions& started, const SessionId& session);
/// The host a session is dialled again for: a pane's that shows it, else the one the page
/// started it for; none when a terminal tab owns it (the tab brings it back).
std::optional<HostId> redial_host(const PanePair& panes, const std::vector<SshTab>& tabs,
    const HostSessions& started, const SessionId& session);

} // namespace tarvo_state::sftp
