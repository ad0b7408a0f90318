/*
 * Opens a fetched SQLite file through the driver and sends it back after a change, which is
 * detected by comparing commit counts taken before and after a request.
 */
#include "db/sqlite/driver/local_copy.hpp"

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;

DbResult<std::unique_ptr<SqliteConnection>> connect_file_copy(
    std::string const& profile_id, SqliteFileCopy const& copy)
{
    return SqliteDriver::open({ profile_id, SqliteConfig { copy.local_path, std::nullopt } });
}

DbResult<std::int64_t> change_count(SqliteConnection& connection)
{
    TRY(lock_checked(connection.state()));
    return static_cast<std::int64_t>(connection.state()->commit_count());
}

DbResult<void> write_back_if_changed(
    SqliteConnection& connection, SqliteFileCopy const& copy, std::int64_t before)
{
    // Tested before the count is read, so a copy without the callback succeeds even when the
    // connection could not be locked.
    if (!copy.write_back)
        return {};
    if (TRY(change_count(connection)) == before)
        return {};
    if (auto done = copy.write_back(); !done)
        return fail(query_message(copy.label + ": " + done.error()));
    return {};
}

} // namespace tarvo_db_sqlite::driver
