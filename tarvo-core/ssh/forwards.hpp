#pragma once

// The work behind the forwarding rules a window starts and stops: a rule's tunnel is started on
// an SSH session once that session is connected (connecting a session of the rule's own first
// when asked), stopped with a wait for its end, and a session opened for the rules is ended
// when they no longer need it. The page decides which session and which tunnel; this runs it on
// the core runtime and reports back through callbacks.
// Threading: callable from any thread (the UI thread too: nothing here blocks); the callbacks
// run on the core runtime.

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-core/tunnel/records.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_core::ssh {

class SshManager;
class EventSink;

namespace forwards {

    /// Why a start gave no tunnel.
    struct StartFailure {
        /// The session was not connected within the wait.
        bool not_connected = false;
        /// The engine's reason otherwise.
        std::string message;
    };
    using StartOutcome = tarvo_base::Result<tunnel::TunnelId, StartFailure>;

    struct StartRequest {
        model::SessionId session;
        /// When set, the session is connected first with this description (it reports to
        /// `sink`); otherwise it is a session that connects by itself (an SSH tab's).
        std::optional<ConnectSpec> connect;
        std::shared_ptr<EventSink> sink;
        tunnel::TunnelSpec spec;
        /// How long the start waits for the session to be connected.
        std::chrono::milliseconds connect_wait { 30'000 };
    };

    /// Starts the tunnel of `request` once its session is connected; `done` runs once.
    void start(const std::shared_ptr<SshManager>& manager, StartRequest request,
        std::function<void(StartOutcome)> done);
    /// Stops a tunnel and waits for its end, then runs `done` (when given), also when the
    /// tunnel had ended already.
    void stop(const std::shared_ptr<SshManager>& manager, tunnel::TunnelId tunnel,
        std::function<void()> done = {});
    /// Ends a session that was connected for the rules alone.
    void end_session(const std::shared_ptr<SshManager>& manager, model::SessionId session);

} // namespace forwards

} // namespace tarvo_core::ssh
