#pragma once

// The Port Forwarding page's state as far as the rest of the window reads it: the rules that run,
// since when, those still starting, and the private SSH sessions that carry them.
// Threading: UI thread only.

#include "tarvo-core/forward/tunnel_spec.hpp"
#include "tarvo-core/model/ids.hpp"
#include "ui/executor.hpp"

#include <map>
#include <set>

namespace tarvo_ui::view::vault::forwarding {

struct ForwardingState {
    std::map<tarvo_core::model::ForwardId, tarvo_core::forward::TunnelId> running;
    std::map<tarvo_core::model::ForwardId, ui::Instant> started;
    std::set<tarvo_core::model::ForwardId> starting;
    /// The private SSH sessions that carry port forwards, one per host.
    std::map<tarvo_core::model::HostId, tarvo_core::model::SessionId> sessions;
};

} // namespace tarvo_ui::view::vault::forwarding
