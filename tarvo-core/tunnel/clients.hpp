#pragma once

// The clients of dynamic forwards: one task per accepted connection, which counts itself
// as active, races the forward's stop against its work and logs how it ended. A client
// first says where it wants to go (SOCKS4, SOCKS4a, SOCKS5, or an HTTP proxy request).
// Local forwards serve their connections on the session's thread (local_forward.hpp).
// Threading: the tasks run on the one thread of the forwarded connections (start.cpp).

#include "tarvo-base/result.hpp"
#include "tarvo-core/ssh/session_handle.hpp"
#include "tarvo-core/tunnel/accounting.hpp"
#include "tarvo-core/tunnel/pump.hpp"
#include "tarvo-core/tunnel/status.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tarvo_core::tunnel {

/// What the listener hands to one connection task.
struct ClientContext {
    asio::ip::tcp::socket socket;
    asio::ip::tcp::endpoint peer;
    ConnectionLimit::Permit permit;
    std::shared_ptr<std::atomic<std::uint32_t>> active; // the forward's open connections
    StatusHandle status;
    TunnelCtx ctx;
    std::shared_ptr<Latch> stop; // the forward's stop, fanned out to its connections
    std::shared_ptr<ssh::SessionHandle> handle; // co-owned with the session entry
};

/// The task of one dynamic-forward client; it owns `context` (given as a raw pointer for
/// the coroutine to take over).
asio::awaitable<void> run_dynamic_client(ClientContext* context);

using ClientResult = tarvo_base::Result<void, std::string>;

/// Reads the first byte (30 s) and serves the client as SOCKS5 (5), SOCKS4 (4) or an HTTP
/// proxy (an upper-case letter). Silence or a close before the first byte is a success
/// with nothing logged.
asio::awaitable<ClientResult> handle_dynamic_client(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, ByteCounters counters);
asio::awaitable<ClientResult> handle_socks5(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, ByteCounters counters);
asio::awaitable<ClientResult> handle_socks4(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, ByteCounters counters);
/// One HTTP proxy request: CONNECT host:port, or any other method with an absolute http or
/// https URI, whose head is rewritten to origin form. `first` is the request line's first
/// byte, already read.
asio::awaitable<ClientResult> handle_http_proxy(asio::ip::tcp::socket& socket,
    const asio::ip::tcp::endpoint& peer, const std::shared_ptr<ssh::SessionHandle>& handle,
    const TunnelCtx& ctx, std::uint8_t first, ByteCounters counters);

/// Writes all of `bytes` to the client.
asio::awaitable<std::error_code> send_all(
    asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes);

/// Sets TCP_NODELAY and keep-alive (30 s idle, 10 s between probes); failures are ignored.
void apply_tunnel_sockopts(int fd);

} // namespace tarvo_core::tunnel
