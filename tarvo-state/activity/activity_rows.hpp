#pragma once

// The rows, captions and counts of the activity panel's three tables, built from plain facts
// about the window's forwards, tabs and problems.
// Threading: plain functions; the owning window's UI thread calls them once per frame.

#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-state/activity/activity.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_state::activity {

using tarvo_core::model::ForwardId;
using tarvo_core::model::ForwardRule;
using tarvo_core::model::Host;
using tarvo_core::model::HostId;

/// A forward rule the window runs or is starting.
struct ForwardLive {
    /// The rule's tunnel reports the running state.
    bool running = false;
    /// When the window asked to start it.
    std::optional<Instant> started;
};

/// One row per saved rule (vault order) that is in `live`.
std::vector<Row> forward_rows(const std::vector<ForwardRule>& rules, const std::vector<Host>& hosts,
    const std::map<ForwardId, ForwardLive>& live, Instant now);

enum class TabKind : std::uint8_t { Local, Ssh, Serial, Database };

/// A session tab as the sessions table sees it.
struct SessionFacts {
    std::uint64_t id = 0;
    TabKind kind = TabKind::Local;
    std::string title;
    /// Local: the start folder in display form; SSH: "user@host:port"; serial: its label;
    /// database: the connection description.
    std::string connection;
    std::optional<HostId> host;
    /// SSH and database: the connection state; serial: Connected, or Ended when it reports
    /// a problem. Not read for local tabs.
    SshState state = SshState::Connected;
    /// Database: the engine of the tab's connection, which its protocol badge names.
    tarvo_core::model::DbEngine engine = tarvo_core::model::DbEngine::Postgres;
};

/// One row per tab, in tab order. `hosts` is null while no vault is open.
std::vector<Row> session_rows(const ActivityState& state, const std::vector<SessionFacts>& tabs,
    const std::vector<Host>* hosts, Instant now);
/// "direct", "via a → b", "via SOCKS proxy", "via HTTP proxy" or "via proxy command".
std::string route_text(const Host* host, const std::vector<Host>& hosts);

/// One row per open problem, in order.
std::vector<Row> problem_rows(const ActivityState& state, const std::vector<Problem>& open);
/// Every run of white space becomes one space; leading and trailing white space goes.
std::string one_line(std::string_view text);

/// "{} of {} {} running".
std::string forward_caption(std::size_t rows, std::size_t saved_rules);
/// "{} remote, {} local".
std::string session_caption(const std::vector<SessionFacts>& tabs);
/// "{} {}, {} {}" with the errors and the warnings.
std::string problem_caption(const std::vector<Problem>& open);

} // namespace tarvo_state::activity
