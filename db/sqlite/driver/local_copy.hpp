#pragma once

// A database file that lives on an SSH host reaches the driver as a local copy: the tunnel
// layer fetches the file over SFTP, the driver opens `local_path` like any file, and after a
// request that changed the copy the caller hands it back through `write_back`.
// Threading: `write_back` blocks; call it from a database worker thread, never the UI thread.

#include "db/sqlite/driver/sqlite_driver.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_db_sqlite::driver {

struct SqliteFileCopy {
    std::string local_path;
    std::string label; // host name, ":", remote path
    /// Uploads the copy in place of the remote file; absent for a read-only database.
    std::function<tarvo_base::Result<void, std::string>()> write_back;
};

/// Opens the local copy as a file database of the given profile.
DbResult<std::unique_ptr<SqliteConnection>> connect_file_copy(
    std::string const& profile_id, SqliteFileCopy const& copy);

/// The number of transactions the connection committed (data and schema changes alike); a
/// request changed the copy when the count after it differs from the count before it.
DbResult<std::int64_t> change_count(SqliteConnection& connection);

/// Hands the copy back when `before` differs from the current change count; a copy
/// without write-back is left alone. Errors carry the copy's label.
DbResult<void> write_back_if_changed(
    SqliteConnection& connection, SqliteFileCopy const& copy, std::int64_t before);

} // namespace tarvo_db_sqlite::driver
