#pragma once

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <array>
#include <optional>
#include <vector>

// Hosts and groups as rows of `servers` and `folders`. Every write takes the connection
// lock, runs its statements, releases the lock and saves unless a batch is open.
// Threading: any thread; the vault's connection lock orders the calls.
namespace tarvo_core::model {

/// Every host, by position and then insertion order. One bad row fails the whole list.
Result<std::vector<Host>> hosts(vault::Vault& vault);
/// The host with that id as the listing reads it; none when no row has it.
Result<std::optional<Host>> host(vault::Vault& vault, const HostId& id);
/// Stores a new host after every host of its group; the record's position is not used.
Result<void> insert_host(vault::Vault& vault, const Host& host);
/// Rewrites the host's row, position included; `NotFound` when no row has its id.
Result<void> update_host(vault::Vault& vault, const Host& host);
/// Removes the host from every chain that names it, then deletes its row.
Result<void> delete_host(vault::Vault& vault, const HostId& id);

/// Every group, by position and then insertion order.
Result<std::vector<Group>> groups(vault::Vault& vault);
/// Stores a new group after every group; the record's position is not used.
Result<void> insert_group(vault::Vault& vault, const Group& group);

/// The 29 statement parameters that the host insert and update share, ?1 to ?29.
std::array<SqlValue, 29> host_params(const Host& host);
/// The host of one row of the host listing.
Result<Host> host_from_row(const Statement& row);

} // namespace tarvo_core::model
