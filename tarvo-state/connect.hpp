#pragma once

// A saved host and the vault snapshot turned into the SSH engine's connect request: the
// identity or key resolved into secrets, proxy and environment copied, the jump chain
// built and the host's auto-started forwards added.
// Threading: plain functions; any thread.

#include "tarvo-core/forward/tunnel_spec.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-state/app_state.hpp"

#include <vector>

namespace tarvo_state::connect {

/// The engine's spec with the tunnels it starts once the session is up.
struct HostConnect {
    tarvo_core::ssh::ConnectSpec spec;
    std::vector<tarvo_core::forward::TunnelSpec> tunnels;
};

/// The host alone: no jump chain, no forwards.
tarvo_core::ssh::ConnectSpec direct_spec(
    const tarvo_core::model::Host& host, const app_state::VaultData& data);
/// The host with its jump chain and its auto-started forwards.
HostConnect connect_spec(const tarvo_core::model::Host& host, const app_state::VaultData& data);

} // namespace tarvo_state::connect
