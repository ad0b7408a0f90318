#pragma once

// The last step of every open and create: brings the database to the current schema, lifts
// data that earlier versions kept elsewhere, installs the sync machinery and builds the
// Vault. Every step is idempotent or guarded by a flag in schema_meta, so one sequence
// serves new, current and old vaults alike.

#include "tarvo-core/vault/sqlite.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_core::vault {

/// Upgrades, seeds the clock, registers the SQL functions, backfills, installs triggers,
/// lifts, and builds the Vault; saves it when `persist` and anything changed. On failure the
/// connection and the key are dropped (the key wiped) and the file is untouched. A vault that
/// saves keeps `claim`, the hold on its file; without one it takes it here (failing as
/// `VaultClaim::take` does).
// Threading: the opening thread only, before the Vault is visible to anyone else.
Result<VaultPtr> finish_open(Connection conn, Keys keys, std::filesystem::path path,
    std::string node_id, bool persist, std::shared_ptr<VaultClaim> claim = nullptr);

/// The schema steps of finish_open; returns whether a change was recorded (the tunnels lift
/// and the version store).
Result<bool> migrate(sqlite3* db);

/// Runs one ALTER TABLE ADD COLUMN, tolerating a column that already exists.
Result<void> add_column(sqlite3* db, std::string_view statement);

/// Moves the forwards kept as JSON in servers.tunnels into forward_rules, once.
Result<bool> lift_tunnels_into_forward_rules(sqlite3* db);
/// Copies servers.jump_host_id into the chain column, once.
Result<bool> lift_jump_host_into_chain(sqlite3* db);

struct HostPort {
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(const HostPort&) const = default;
};
/// "8080" -> (default, 8080); "db.local:5432"; "[::1]:22"; "name:" -> (name, none).
HostPort split_host_port(std::string_view text, std::string_view default_host);

/// Reads the stored schema version; 0 when missing or unreadable.
std::int64_t stored_schema_version(sqlite3* db);

} // namespace tarvo_core::vault
