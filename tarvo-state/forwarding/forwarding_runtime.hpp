#pragma once

// The decisions of the page's runtime control: which SSH session a rule starts on, what a
// start's result, a stop and an ended tunnel change in the page's tables, and when a
// private session is given back. Each returns what the view must then do (connect,
// start or stop a tunnel, disconnect, show a message); the view does it off the UI thread.
// Threading: plain functions; the owning window's UI thread calls them.

#include "tarvo-state/activity/activity.hpp"
#include "tarvo-state/forwarding/forwarding_page.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_state::forwarding {

/// An SSH tab of the window as the runtime control sees it.
struct SshTab {
    std::optional<HostId> host;
    SessionId session;
    activity::SshState state = activity::SshState::Connecting;
};

/// How long a start waits for its session to connect, and its message.
inline constexpr int CONNECT_WAIT_SECONDS = 30;
std::string not_connected_text(const std::string& host_name);

struct StartRefused {
    std::string message; // for the status bar
};
struct StartRule {
    SessionId session;
    /// The page opens this session itself (its id is new); connect it to `via` first.
    bool new_private = false;
    HostId via;
    std::string host_name;
    TunnelSpec spec;
    std::uint64_t ticket = 0; // handed back with the result
};
/// Nothing to do (no vault, unknown rule, or the rule is live already).
struct StartIgnored { };
using StartPlan = std::variant<StartIgnored, StartRefused, StartRule>;

/// Chooses the session of a start: the first SSH tab on the via host that is not failed,
/// else the page's private session to the host, else a new private session `fresh`.
/// A start marks the rule as starting (and records a new private session).
StartPlan start_rule(PageState& page, const app_state::VaultData* data, const ForwardId& rule,
    const std::vector<SshTab>& tabs, const std::set<ForwardId>& live, const SessionId& fresh);

/// What the view does after a result or a stop.
struct Followup {
    std::optional<std::string> error; // for the status bar
    std::optional<TunnelId> stop_tunnel; // started after the rule was stopped: undo it
    std::vector<HostId> release; // give back the private sessions of these hosts
};
using StartResult = std::variant<TunnelId, std::string>;
/// The result of a start: the rule runs, or its error is shown (and its session released);
/// a result for a rule no longer starting, or of a start a later one replaced, is undone.
Followup rule_started(PageState& page, const app_state::VaultData* data, const ForwardId& rule,
    const HostId& via, std::uint64_t ticket, const StartResult& result);

/// Stops a rule in the page's tables; the tunnel to stop, if it had one (its status is
/// forgotten).
std::optional<TunnelId> stop_rule(
    PageState& page, std::map<TunnelId, TunnelStatus>& statuses, const ForwardId& rule);

/// The private session to disconnect for `host`, once no live rule goes through it and no
/// tab shows it; its entry is removed.
std::optional<SessionId> release_session(PageState& page, const app_state::VaultData* data,
    const HostId& host, const std::set<ForwardId>& live, const std::vector<SshTab>& tabs);

/// Reconciles the page with the ended tunnels: their statuses are forgotten, the rules
/// that ran them are idle again, a failure is shown ("{label}: {error}"), a selection whose
/// rule is gone is dropped. `redraw` tells whether anything changed.
struct SyncOutcome {
    std::optional<std::string> error;
    std::vector<HostId> release;
    bool redraw = false;
};
SyncOutcome sync_runtime(
    PageState& page, std::map<TunnelId, TunnelStatus>& statuses, const app_state::VaultData* data);

/// Every running rule, then every starting rule: what stopping all of them stops.
std::vector<ForwardId> all_forwards(const PageState& page);

/// Moves `from`'s private sessions and running rules into `into` (a hand-over of tabs to
/// another window); starts under way stay behind.
void hand_over(PageState& from, PageState& into);

} // namespace tarvo_state::forwarding
