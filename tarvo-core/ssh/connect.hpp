#pragma once

// A saved host and the vault snapshot turned into the SSH engine's connect request: the
// identity or key resolved into secrets, proxy and environment copied, the jump chain
// built and the host's auto-started forwards added.
// Threading: plain functions; any thread.

#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-core/tunnel/records.hpp"

#include <vector>

namespace tarvo_core::ssh::connect {

/// The tunnel a saved forward rule asks for: listening on its bind address (all addresses when
/// blank) and reaching its destination (127.0.0.1 when blank).
tarvo_core::tunnel::TunnelSpec tunnel_spec(const tarvo_core::model::ForwardRule& rule);
/// The host alone: no jump chain, no forwards.
tarvo_core::ssh::ConnectSpec direct_spec(
    const tarvo_core::model::Host& host, const tarvo_core::model::VaultData& data);
/// The host with its jump chain and, in its tunnel list, its auto-started forwards.
tarvo_core::ssh::ConnectSpec connect_spec(
    const tarvo_core::model::Host& host, const tarvo_core::model::VaultData& data);

} // namespace tarvo_core::ssh::connect
