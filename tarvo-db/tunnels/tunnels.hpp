#pragma once

// The ways a database connection goes through an SSH host: a local forward on 127.0.0.1 that an
// SSH session carries to the database, or for a database file on the host a local copy fetched
// over SFTP and written back after each change. A window holds each once per database and shares
// it between the users of that database (view/db_tunnels.hpp); this is the work it asks of the
// SSH engine and what it keeps of each.
// Threading: opening and closing run as tasks on the SSH manager's runtime and report to a
// callback there; `write_back`'s job blocks its caller; the records are plain values.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/sftp/entry_ops.hpp"
#include "tarvo-core/tunnel/records.hpp"
#include "tarvo-db/drivers/registry.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_core::ssh {
class SshManager;
}

namespace tarvo_db::tunnels {

using tarvo_core::model::DatabaseId;
using tarvo_core::model::HostId;
using tarvo_core::model::SessionId;

/// An open forward, or the local copy of a database file on the host.
struct Held {
    struct Forward {
        tarvo_core::tunnel::TunnelId tunnel = 0;
        std::uint16_t port = 0; // on 127.0.0.1
    };
    std::variant<Forward, tarvo_db::LocalCopy> value;

    const Forward* forward() const { return std::get_if<Forward>(&value); }
    /// Where users reach the database: host "127.0.0.1" at the forward's port, or the copy
    /// (shared with the held one: the same folder and write-back).
    tarvo_db::Endpoint endpoint() const;
};

/// An opening's result: what is held, or the text that tells the user why not.
using Opened = std::variant<Held, std::string>;
using OpenedCallback = std::function<void(Opened)>;

/// A held forward or copy, its users and the host it goes through.
struct DbHold {
    Held held;
    std::size_t users = 0;
    HostId host;
};

/// A local forward to `target` ("host:port" as the SSH host reaches it) over `session`.
struct ForwardRequest {
    std::string host_name; // for messages
    std::string target;
    SessionId session;
    /// The local port to listen on when it is free (0: any).
    std::uint16_t preferred = 0;
};

/// A local copy of the file at `remote` on the host of `session`; written back after each change
/// when `writable`.
struct CopyRequest {
    std::string host_name;
    HostId host;
    std::string remote;
    SessionId session;
    bool writable = false;
};

/// Waits (at most 30 seconds) for the session to connect, then opens the forward; `done` runs
/// once on the manager's runtime.
void open_forward(std::shared_ptr<tarvo_core::ssh::SshManager> manager, ForwardRequest request,
    OpenedCallback done);
/// Waits for the session, then fetches the file and, for a writable copy, prepares its
/// write-back; `done` runs once on the manager's runtime.
void open_copy(
    std::shared_ptr<tarvo_core::ssh::SshManager> manager, CopyRequest request, OpenedCallback done);
/// Stops the forward and disconnects the sessions, later, on the manager's runtime.
void close_later(const std::shared_ptr<tarvo_core::ssh::SshManager>& manager,
    std::optional<tarvo_core::tunnel::TunnelId> tunnel, std::vector<SessionId> sessions);

/// The sessions of `sessions` that no hold goes through (every one when `all`), taken out of it.
std::vector<SessionId> idle_sessions(
    std::map<HostId, SessionId>& sessions, const std::map<DatabaseId, DbHold>& holds, bool all);

/// The write-back of a local copy: checks that the host's file is still the version copied
/// (`expected`), replaces it with the copy and remembers the new version. Blocks the calling
/// thread (a database worker, never the UI thread or the core runtime) until the remote work
/// ended; write-backs of one host and path in this process run one at a time.
tarvo_db::LocalCopy::SaveBack write_back(std::string remote_path, std::string local_path,
    std::string host_name, HostId host, std::shared_ptr<tarvo_core::ssh::SshManager> manager,
    SessionId session, tarvo_core::sftp::Stamp expected);

/// The local port to listen on: `preferred` when it can be bound on 127.0.0.1, else one the
/// system picks.
tarvo_base::Result<std::uint16_t, std::string> free_port(std::uint16_t preferred);

} // namespace tarvo_db::tunnels
