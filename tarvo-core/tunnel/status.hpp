#pragma once

// The shared state of running tunnels: each tunnel's status record and the one operation
// that changes its state, the logging context of its tasks, the manager's table of
// started tunnels and a session's table of remote forwards, and the engine's time limits.
// Threading: thread-safe; every record is changed under its own mutex, which is never held
// while another of these mutexes is taken or while an event is emitted. A tunnel's status
// events are emitted one at a time, in the order of the changes they show.

#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/tunnel/records.hpp"
#include "tarvo-core/tunnel/signal.hpp"

#include <spdlog/logger.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_core::tunnel {

/// The time limits and sizes of the engine. Tests shorten them before starting tunnels.
struct Timing {
    std::chrono::milliseconds first_byte = std::chrono::seconds(30);
    std::chrono::milliseconds handshake_read = std::chrono::seconds(30);
    std::chrono::milliseconds idle = std::chrono::seconds(900);
    std::chrono::milliseconds channel_open = std::chrono::seconds(10);
    std::chrono::milliseconds open_retry_pause { 120 };
    std::chrono::milliseconds bind_retry_pause { 250 };
    int bind_attempts = 6;
    std::chrono::milliseconds accept_error_pause { 100 };
    std::chrono::milliseconds remote_connect = std::chrono::seconds(10);
    std::size_t max_connections = 512;
    std::size_t backlog_cap = 64 * 1024 * 1024;
};
/// The process-wide limits; read when a tunnel or a connection starts.
Timing& timing();

/// The process log of engine warnings that belong to no tunnel ("tarvo_core::tunnel").
spdlog::logger& tunnel_log();

/// One tunnel's status, shared by all its tasks. The byte counters are kept apart so the
/// pumps count without taking the lock; every copy includes them.
struct SharedStatus {
    explicit SharedStatus(TunnelStatus initial)
        : status(std::move(initial))
    {
    }
    std::mutex mutex;
    TunnelStatus status;
    std::atomic<std::uint64_t> bytes_up { 0 };
    std::atomic<std::uint64_t> bytes_down { 0 };

    /// A full copy; the caller holds `mutex`.
    TunnelStatus copy_locked() const;
    TunnelStatus copy();

    /// Applies `change` under `mutex` and emits the copy it leaves (`before_emit` sees it
    /// first, with `mutex` released); that copy is returned.
    /// Tasks on several threads change one status: were copies emitted as each thread came to
    /// it, an older copy could come after a newer one and the last event would show stale
    /// counts for good.
    TunnelStatus publish(ssh::EventSink& sink, const std::function<void(TunnelStatus&)>& change,
        const std::function<void(const TunnelStatus&)>& before_emit = {});

private:
    std::mutex publish_mutex; // held from a change until its copy is emitted
};
using StatusHandle = std::shared_ptr<SharedStatus>; // shared by the tunnel's tasks and table

/// Emits the tunnel-status event with `status`.
void emit_status(ssh::EventSink& sink, TunnelStatus status);

/// What a tunnel's tasks need for logging.
struct TunnelCtx {
    std::shared_ptr<ssh::EventSink> sink; // co-owned with the session
    model::SessionId session;
    TunnelId tunnel = 0;

    /// Emits one tunnel log-line event; nothing goes to the process log.
    void log(events::LogLevel level, const char* event, std::optional<std::string> target,
        std::optional<std::string> peer, std::optional<std::string> message) const;
};

/// Sets the state (an error replaces `last_error`; none keeps it), writes the activity
/// line of a started or stopped forward and emits the status.
void set_state(SharedStatus& status, ssh::EventSink& sink, TunnelState state,
    std::optional<std::string> error);

/// The next number of the process-wide tunnel counter, starting at 1.
TunnelId next_tunnel_id();

/// The manager's record of one started tunnel.
struct ActiveTunnel {
    /// Fired (or destroyed) to stop the tunnel's task; a reason makes it end as failed.
    std::shared_ptr<Latch> stop; // shared with the tunnel's task
    TunnelSpec spec; // as passed to the start
    StatusHandle status;
    /// Fires when the tunnel's task has ended; taken out by the stop that waits on it.
    std::shared_ptr<Latch> task; // shared with the tunnel's task
    /// The connection (session handle) the tunnel runs on, compared by identity only.
    const void* connection = nullptr;

    ActiveTunnel() = default;
    ActiveTunnel(ActiveTunnel&&) = default;
    ActiveTunnel& operator=(ActiveTunnel&&) = default;
    /// Dropping the record stops the task if it still runs.
    ~ActiveTunnel();
};

/// Every started tunnel by id.
struct TunnelTable {
    std::mutex mutex;
    std::map<TunnelId, ActiveTunnel> tunnels;
};
using TunnelTableHandle = std::shared_ptr<TunnelTable>; // shared by the manager and tasks

/// Where a remote forward's connections go.
struct ForwardEntry {
    std::string target;
    StatusHandle status;
    std::shared_ptr<ssh::EventSink> sink; // co-owned with the session
};

/// A connection's remote forwards by the port the server listens on.
struct RemoteForwards {
    std::mutex mutex;
    std::map<std::uint32_t, ForwardEntry> entries;

    /// Registers `entry` under `port`; the entry it replaced, if any, is given back so a
    /// forward that is then refused can put it back.
    std::optional<ForwardEntry> replace(std::uint32_t port, ForwardEntry entry);
    /// Removes the entry of `port` only when it still belongs to `owner`, putting back
    /// `previous` when given.
    void remove_own(std::uint32_t port, const SharedStatus* owner,
        std::optional<ForwardEntry> previous = std::nullopt);
};
using RemoteForwardsHandle = std::shared_ptr<RemoteForwards>; // shared by handler and tasks

} // namespace tarvo_core::tunnel
