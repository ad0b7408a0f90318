#pragma once

// The SQLite entry of the driver registry: its connection form values, testing and opening
// of database files (a file from an SSH host arrives as the local copy the tunnel fetched).
// Threading: thread-safe.

#include "db/sqlite/db_error.hpp"
#include "db/sqlite/driver/connection.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_db_sqlite {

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
    static constexpr char const* display_name = "SQLite";
    static constexpr char const* description = "Embedded file-based database";
    static constexpr char const* uri_scheme = "sqlite";
    static constexpr std::uint32_t max_bind_parameters = 32766;
    static constexpr char identifier_quote = '"';
    static constexpr char string_quote = '\'';
    /// Bits 5, 8-13, 18-20, 22-26, 46, 48, 56, 58, 62 and 63; bit 4 (needs a password) clear.
    static constexpr std::uint64_t capability_bits = 0xC501400007DC3F20ull;
    /// The filter operators offered, in the driver model's order.
    static constexpr std::array<char const*, 15> filter_operators { "Eq", "Ne", "Gt", "Gte", "Lt",
        "Lte", "Like", "Null", "In", "NotIn", "Contains", "Overlap", "And", "Or", "Not" };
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
    static constexpr bool required = true;
};

class SqliteDriver {
public:
    static constexpr char const* picker_hint() { return "file"; }
    static constexpr int picker_rank() { return 4; }
    static constexpr char const* driver_key() { return "builtin:sqlite"; }

    static DbResult<SqliteConfig> build_config(std::map<std::string, std::string> const& values);
    static std::map<std::string, std::string> extract_values(
        std::optional<SqliteConfig> const& config);
    static DbResult<void> test_connection(SqliteProfile const& profile);
    static DbResult<std::unique_ptr<SqliteConnection>> connect_with_secrets(
        SqliteProfile const& profile);
};

} // namespace tarvo_db_sqlite
