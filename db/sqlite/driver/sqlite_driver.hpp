#pragma once

// The SQLite driver behind the driver model's interface: its metadata and connection form,
// testing and opening of database files (a file from an SSH host arrives as the local copy
// the tunnel fetched).
// Threading: thread-safe.

#include "db/core/core/traits.hpp"
#include "db/sqlite/driver/connection.hpp"
#include "db/sqlite/driver/errors.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_db_sqlite::driver {

/// The SQLite member of a profile's configuration.
struct SqliteConfig {
    std::string path;
    std::optional<std::string> memory_key;
};

struct SqliteProfile {
    std::string id; // the profile's UUID in hyphenated lower-case form
    std::optional<SqliteConfig> config; // absent when the profile belongs to another engine
};

/// What the registry shows and offers for SQLite.
struct SqliteDescription {
    static constexpr char const* identifier = "sqlite";
    static constexpr char const* description = "Embedded file-based database";
    static constexpr char const* uri_scheme = "sqlite";
    static constexpr std::uint32_t max_bind_parameters = 32766;
    /// Bits 5, 8-13, 18-20, 22-26, 46, 48, 56, 58, 62 and 63; bit 4 (needs a password) clear.
    static constexpr std::uint64_t capability_bits = 0xC501400007DC3F20ull;
};

/// The connection form: tab "main" / "Main", section "Database", one required file-path field.
struct SqliteFormField {
    static constexpr char const* tab_key = "main";
    static constexpr char const* tab_title = "Main";
    static constexpr char const* section_title = "Database";
    static constexpr std::uint8_t section_attribute = 4;
    static constexpr char const* key = "path";
    static constexpr char const* label = "File Path";
    static constexpr char const* placeholder = "/path/to/database.db";
};

class SqliteDriver final : public core::DbDriver {
public:
    core::DriverKind kind() const override { return core::DriverKind::SQLite; }
    tarvo_db_core::driver::DriverMetadata const& metadata() const override;
    std::string picker_hint() const override { return "file"; }
    std::uint16_t picker_rank() const override { return 4; }
    tarvo_db_core::driver::DriverFormDef const& form_definition() const override;
    std::string driver_key() const override { return "builtin:sqlite"; }
    /// Needs the "path" value; anything else is ignored.
    DbResult<core::ConnectionProfile> build_config(core::FormValues const& values) const override;
    core::FormValues extract_values(core::ConnectionProfile const& profile) const override;
    DbResult<std::unique_ptr<core::Connection>> connect_with_secrets(
        core::ConnectionProfile const& profile, tarvo_base::SecretString const* password,
        tarvo_base::SecretString const* second_secret) const override;
    DbResult<void> test_connection(core::ConnectionProfile const& profile) const override;

    /// Opens the profile's database file; an in-memory database with a sharing key is shared
    /// by every connection of the same profile and key.
    static DbResult<std::unique_ptr<SqliteConnection>> open(SqliteProfile const& profile);
    static DbResult<void> test(SqliteProfile const& profile);
};

tarvo_db_core::driver::DriverMetadata const& sqlite_metadata();

/// The profile fields the SQLite driver reads: its identifier lives in the profile's settings
/// under "profile_id", the in-memory sharing key in the config options under "memory_key".
SqliteProfile sqlite_profile_of(core::ConnectionProfile const& profile);

} // namespace tarvo_db_sqlite::driver
