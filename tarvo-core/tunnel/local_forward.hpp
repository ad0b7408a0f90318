#pragma once

// A local forward served on its session's owner thread: the listener, each connection's
// channel opening (retried once after a pause) and the relay of its bytes both ways, in
// one job of the session loop. A connection's steps then follow each other on one thread,
// woken only by its own sockets, with no task per connection and no hop between threads.
// The relay keeps the engine's rules: an end of stream on one side becomes a half-close
// on the other, the idle limit ends a connection on which nothing moved, bytes from the
// server wait in the channel's window while the local peer reads slowly, and a peer that
// took nothing for a while is drained up to the backlog cap and then cut off.
// Threading: `serve_local_forward` and the control may be used on any thread.

#include "tarvo-core/ssh/session_handle.hpp"
#include "tarvo-core/tunnel/signal.hpp"
#include "tarvo-core/tunnel/status.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvo_core::tunnel {

struct LocalForwardSetup {
    int listen_fd = -1; // a listening socket, taken over
    std::string host; // the fixed target
    std::uint16_t port = 0;
    std::string target_label;
    StatusHandle status;
    TunnelCtx ctx;
    std::shared_ptr<ssh::SessionHandle> handle; // co-owned with the session entry
};

/// Between the forward's task and its job on the owner thread.
struct LocalForwardControl {
    /// Ends the connections (each with its stop line) and closes the listener.
    void stop()
    {
        stop_requested.store(true);
        handle->wake();
    }
    std::atomic<bool> stop_requested { false };
    /// Fired once the listener and every connection are closed.
    Latch finished;
    std::shared_ptr<ssh::SessionHandle> handle; // co-owned with the session entry
};

/// Hands the forward to its session's owner thread. When the session has closed, the
/// listener is closed and the control's `finished` has fired.
std::shared_ptr<LocalForwardControl> serve_local_forward(LocalForwardSetup setup);

} // namespace tarvo_core::tunnel
