#pragma once

// Starting and stopping tunnels on an open SSH session. A start checks and normalises the
// spec, binds the local listener (local and dynamic tunnels), creates and reports the
// status, spawns the tunnel's task and registers it; the task serves connections (or keeps
// a remote forward on the server) until it is stopped or fails, sets the final state and
// takes itself out of the table.
// Threading: the awaitables run on the core runtime; a local or dynamic tunnel's task, its
// listener and its connections run on one thread of their own; the tables lock themselves.

#include "tarvo-base/result.hpp"
#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/session_handle.hpp"
#include "tarvo-core/tunnel/status.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_core::tunnel {

/// What a tunnel needs of its session.
struct SessionLink {
    model::SessionId session;
    std::shared_ptr<ssh::EventSink> sink; // co-owned with the session entry
    std::shared_ptr<ssh::SessionHandle> handle; // co-owned with the session entry
    RemoteForwardsHandle remote_forwards;
};

/// Starts `spec` on the session; the id, or the parser's or the bind's error. On success
/// the status has been emitted once (Starting) and the task runs.
asio::awaitable<tarvo_base::Result<TunnelId, ssh::error::Error>> start_tunnel(
    const TunnelSpec& spec, const SessionLink& session, const TunnelTableHandle& tunnels);

/// Signals the tunnel to stop and waits for its task to end ("No active tunnel with id
/// tun-N" when it is not registered). A second stop of the same tunnel returns at once.
asio::awaitable<tarvo_base::Result<void, ssh::error::Error>> stop_tunnel(
    const TunnelTableHandle& tunnels, TunnelId id);
/// The same from a thread outside the runtime: a `reason` ends the tunnel as failed with
/// that text; waits at most `limit` for the task.
tarvo_base::Result<void, ssh::error::Error> stop_tunnel_blocking(TunnelTable& tunnels, TunnelId id,
    std::optional<std::string> reason, std::chrono::milliseconds limit);

/// A listening socket on `address`: address reuse on, backlog 128; an address in use is
/// tried again (the engine's attempts and pause), any other error is final.
asio::awaitable<tarvo_base::Result<asio::ip::tcp::acceptor, std::error_code>> bind_with_retry(
    const asio::ip::tcp::endpoint& address);

/// What a tunnel's task owns.
struct TunnelTask {
    TunnelKind kind = TunnelKind::Local;
    std::optional<asio::ip::tcp::acceptor> listener; // local and dynamic
    std::string target; // normalised
    std::string bind_host; // remote
    std::uint32_t bind_port = 0; // remote
    TunnelCtx ctx;
    SessionLink session;
    StatusHandle status;
    TunnelTableHandle tunnels;
    std::shared_ptr<Latch> stop; // shared with the table entry
    std::shared_ptr<Latch> done; // shared with the stops that wait
};

/// The body of a remote forward (remote_forward.cpp): success after a stop, else the error.
asio::awaitable<tarvo_base::Result<void, std::string>> run_remote_forward(TunnelTask& task);

/// The owner-thread decision for channels the server opens: a forwarded-tcpip channel on a
/// port of `forwards` is accepted and bridged, any other is refused (code 1).
ssh::OpenHandler forwarded_channel_dispatch(
    RemoteForwardsHandle forwards, std::weak_ptr<ssh::SessionHandle> handle);

} // namespace tarvo_core::tunnel
