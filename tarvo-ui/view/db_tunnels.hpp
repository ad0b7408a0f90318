#pragma once

// The tunnels of a window's database connections that go through an SSH host (the forwards and
// local copies of tarvo-db/tunnels): held once per database and shared by every user of that
// database in the window (its tab's connect, the connection form's test), closed with its last
// user. The SSH sessions opened for tunnels close when the window holds no tunnel and opens none;
// sessions of terminal tabs are used but never opened or closed here.
// Threading: the operations run on the UI thread inside an update of the view; the openings run
// on the core runtime and report back through a one-value channel.

#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-db/tunnels/tunnels.hpp"
#include "ui/context.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::db_tunnel {

using tarvo_core::model::DatabaseId;
using tarvo_core::model::HostId;
using tarvo_core::model::SessionId;
using tarvo_db::tunnels::DbHold;
using tarvo_db::tunnels::Held;

/// What a user is told: an error text, no endpoint (the database is reached directly), or the
/// endpoint.
using Outcome = std::variant<std::monostate, tarvo_db::Endpoint, std::string>;
using EndpointCallback = std::function<void(TarvoView&, Outcome, ui::Context<TarvoView>&)>;

/// One per window.
struct DbTunnels {
    std::map<DatabaseId, DbHold> holds;
    /// SSH sessions this window opened for tunnels.
    std::map<HostId, SessionId> sessions;
    /// The name of the database connection each of those sessions was opened for: a question
    /// of the session (an unknown host key) names it.
    std::map<SessionId, std::string> opened_for;
    /// Users waiting for an opening; an entry exists exactly while that opening runs.
    std::map<DatabaseId, std::vector<EndpointCallback>> waiting;
    /// Users of a forward that closed under them who will still release it (a connection
    /// form's test): their releases are not taken from a newer hold of the database.
    std::map<DatabaseId, std::size_t> stale_users;
};

/// Calls `done` with where the database is reached: at once when that is known, else when its
/// forward opened or failed. A user given an endpoint releases it once when done with it.
void database_endpoint(TarvoView& v, const tarvo_core::model::Database& saved,
    EndpointCallback done, ui::Context<TarvoView>& cx);

/// Drops one user of the database's forward; the last one stops it. A user of a forward that
/// closed under it drops nothing.
void release_database_endpoint(
    TarvoView& v, const DatabaseId& database, ui::Context<TarvoView>& cx);

/// A held forward that closed while its users still had it.
struct ForwardClosed {
    DatabaseId database;
    /// What the users are told: the tunnel, its SSH host and why it closed.
    std::string text;
    /// How many users held it.
    std::size_t users = 0;
};

/// The forward of `status` closed (its SSH session ended or was lost, or the forward failed):
/// its hold goes, so that the next user opens a new tunnel, what is left of it is stopped, and
/// the session this window opened for it closes when no other hold needs it. The hold's users
/// hold nothing any more and release nothing. None when the tunnel is not a held forward of
/// this window or is still live.
std::optional<ForwardClosed> forward_closed(
    TarvoView& v, const tarvo_core::tunnel::TunnelStatus& status, ui::Context<TarvoView>& cx);
/// `count` users of the closed forward will still release it, though it is gone.
void expect_stale_releases(TarvoView& v, const DatabaseId& database, std::size_t count);

/// Stores the opening's result and tells the waiting users.
void database_hold_ready(TarvoView& v, const DatabaseId& database, const HostId& host,
    tarvo_db::tunnels::Opened result, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view::db_tunnel
