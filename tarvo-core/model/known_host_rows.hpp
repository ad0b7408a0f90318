#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Accepted host keys as rows of `known_hosts`. Writes save unless a batch is open.
// Threading: any thread; the connection lock orders the calls.
namespace tarvo_core::model {

/// Every known host, ordered by host (byte order), port, then insertion.
Result<std::vector<KnownHost>> known_hosts(vault::Vault& vault);
/// Replaces the row of the same host, port and key type (ASCII case ignored, absent = empty),
/// or adds one. An absent `first_seen` is stamped with the current time.
Result<void> insert_known_host(vault::Vault& vault, const KnownHost& known);
/// Removes every row of the host and port; `NotFound` ("no known host with id host:port")
/// when there was none.
Result<void> delete_known_host(vault::Vault& vault, const std::string& host, std::uint16_t port);

} // namespace tarvo_core::model
