#pragma once

// The tunnels of a window's database connections that go through an SSH host: a local forward
// on 127.0.0.1 that an SSH session carries to the database, held once per database and shared
// by every user of that database in the window (its tab's connect, the connection form's test),
// closed with its last user. The SSH sessions opened for tunnels close when the window holds no
// tunnel and opens none; sessions of terminal tabs are used but never opened or closed here.
// Threading: the operations run on the UI thread inside an update of the view; opening and
// closing run as tasks on the core runtime and report back through a one-value channel.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/tunnel/records.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "ui/context.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_core::ssh {
class SshManager;
}

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::db_tunnel {

using tarvo_core::model::DatabaseId;
using tarvo_core::model::HostId;
using tarvo_core::model::SessionId;

/// An open forward.
struct Held {
    struct Forward {
        tarvo_core::tunnel::TunnelId tunnel = 0;
        std::uint16_t port = 0; // on 127.0.0.1
    };
    Forward forward;

    /// Where users reach the database: host "127.0.0.1" at the forward's port.
    tarvo_db::Endpoint endpoint() const;
};

/// What a user is told: an error text, no endpoint (the database is reached directly), or the
/// endpoint.
using Outcome = std::variant<std::monostate, tarvo_db::Endpoint, std::string>;
using EndpointCallback
    = std::function<void(view::TarvoView&, Outcome, ui::Context<view::TarvoView>&)>;

struct DbHold {
    Held held;
    std::size_t users = 0;
    HostId host;
};

/// One per window.
struct DbTunnels {
    std::map<DatabaseId, DbHold> holds;
    /// SSH sessions this window opened for tunnels.
    std::map<HostId, SessionId> sessions;
    /// Users waiting for an opening; an entry exists exactly while that opening runs.
    std::map<DatabaseId, std::vector<EndpointCallback>> waiting;
};

/// Calls `done` with where the database is reached: at once when that is known, else when its
/// forward opened or failed. A user given an endpoint releases it once when done with it.
void database_endpoint(view::TarvoView& v, const tarvo_core::model::Database& saved,
    EndpointCallback done, ui::Context<view::TarvoView>& cx);

/// Drops one user of the database's forward; the last one stops it.
void release_database_endpoint(
    view::TarvoView& v, const DatabaseId& database, ui::Context<view::TarvoView>& cx);

/// Stores the opening's result and tells the waiting users.
void database_hold_ready(view::TarvoView& v, const DatabaseId& database, const HostId& host,
    std::variant<Held, std::string> result, ui::Context<view::TarvoView>& cx);

/// The local port to listen on: `preferred` when it can be bound on 127.0.0.1, else one the
/// system picks.
tarvo_base::Result<std::uint16_t, std::string> free_port(std::uint16_t preferred);

} // namespace tarvo_ui::db_tunnel
