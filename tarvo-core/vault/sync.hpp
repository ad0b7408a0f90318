#pragma once

// Sync identity and change tracking of the seven synced tables: the vault's hybrid logical
// clock, the SQL functions the triggers call, the identity backfill, the triggers and the
// vault's data-encryption key.

#include "tarvo-base/secret.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvo_core::vault {

/// In the order the backfill and the trigger set-up walk them.
inline constexpr std::array<std::string_view, 7> SYNCED_TABLES
    = { "folders", "ssh_keys", "credentials", "servers", "commands", "notes", "monitor_configs" };

inline constexpr std::string_view BACKFILL_STAMP = "000000000000001:00000:backfill";
/// SQL that reads the editor label written into `edited_by`.
inline constexpr std::string_view EDITOR_LABEL_SQL
    = "(SELECT value FROM sync_meta WHERE key='editor_label')";
/// A stored stamp further ahead of this device's clock than this is not followed at open.
inline constexpr std::uint64_t MAX_CLOCK_LEAD_MS = 600000;

/// The vault's hybrid logical clock. State is (physical ms << 16) + counter.
// Threading: thread-safe (compare-and-swap on the state).
class Hlc {
public:
    Hlc(std::string node_id, std::uint64_t state)
        : node_id_(std::move(node_id))
        , state_(state)
    {
    }

    /// The next stamp, "ppppppppppppppp:ccccc:node".
    std::string now();
    /// The next stamp given the wall clock in milliseconds (for a fixed clock in tests).
    std::string now_at(std::uint64_t wall_ms);

    const std::string& node_id() const { return node_id_; }
    std::uint64_t state() const { return state_.load(); }

private:
    std::string node_id_;
    std::atomic<std::uint64_t> state_;
};

std::string format_stamp(std::uint64_t physical_ms, std::uint16_t counter, std::string_view node);
/// Milliseconds since the epoch, 0 before it.
std::uint64_t wall_clock_ms();

/// The physical part of the largest stored stamp of the synced tables (0 when none or on
/// any failure).
std::uint64_t stored_clock_seed(sqlite3* db);
/// Seeds a clock from the stored stamps, capped at the wall clock plus ten minutes.
std::shared_ptr<Hlc> make_clock(sqlite3* db, std::string node_id);
std::uint64_t seed_state(std::uint64_t stored_ms, std::uint64_t wall_ms);

/// 16 random bytes as 32 lower-case hex digits (no version bits).
std::string new_entity_uuid();
/// SHA-256 over "torvane-backfill-v1", kind and parts (each behind a zero byte); the first
/// 16 bytes as hex. None when no part is present and non-empty.
std::optional<std::string> derived_entity_uuid(
    std::string_view kind, std::span<const std::optional<std::string>> parts);

/// Registers hlc_now(), sync_new_uuid() and sync_derived_uuid(kind, parent).
Result<void> register_sync_functions(sqlite3* db, std::shared_ptr<Hlc> clock);
/// Gives every synced row without uuid its identity and the backfill stamp.
Result<bool> backfill_sync_columns(sqlite3* db);
/// Creates the sync tables if missing and (re)installs the triggers, the uuid indexes and the
/// indexes on updated_at (which keep the clock's seed a lookup).
Result<void> create_sync_triggers(sqlite3* db);
/// Whether the sync tables, the indexes and every trigger stand exactly as
/// `create_sync_triggers` makes them (false on any failure to tell).
bool sync_triggers_current(sqlite3* db);

struct Dek {
    tarvo_base::SecretBytes key;
    bool created = false;
};
Result<Dek> get_or_create_dek(sqlite3* db);

/// Lower-case hex of bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

} // namespace tarvo_core::vault
