#pragma once

// The SQLite entry of the driver registry: its connection form values, testing and opening
// of database files (a file from an SSH host arrives as the local copy the tunnel fetched).
// Threading: thread-safe.

#include "db/sqlite/db_error.hpp"
#include "db/sqlite/driver/connection.hpp"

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

class SqliteDriver {
public:
    static constexpr char const* picker_hint() { return "file"; }
    static constexpr int picker_rank() { return 4; }
    static constexpr char const* driver_key() { return "builtin:sqlite"; }

    static DbResult<SqliteConfig> build_config(std::map<std::string, std::string> const& values);
    static std::map<std::string, std::string> extract_values(std::optional<SqliteConfig> const& config);
    static DbResult<void> test_connection(SqliteProfile const& profile);
    static DbResult<std::unique_ptr<SqliteConnection>> connect_with_secrets(SqliteProfile const& profile);
};

} // namespace tarvo_db_sqlite
