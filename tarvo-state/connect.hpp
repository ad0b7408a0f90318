#pragma once

// A saved host and the vault snapshot turned into the SSH engine's connect request: the
// identity or key resolved into secrets, proxy and environment copied, the jump chain
// built and the host's auto-started forwards added.
// Threading: plain functions; any thread.

#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-state/app/app_state.hpp"

#include <vector>

namespace tarvo_state::connect {

/// The host alone: no jump chain, no forwards.
tarvo_core::ssh::ConnectSpec direct_spec(
    const tarvo_core::model::Host& host, const app_state::VaultData& data);
/// The host with its jump chain and, in its tunnel list, its auto-started forwards.
tarvo_core::ssh::ConnectSpec connect_spec(
    const tarvo_core::model::Host& host, const app_state::VaultData& data);

} // namespace tarvo_state::connect
