#pragma once

// The table-alteration planner of an SQLite connection: checks a request and prepares it as
// a native column drop or as a verified rebuild.
// Threading: thread-safe; every database read runs under the connection state's lock.

#include "db/sqlite/driver/connection_state.hpp"
#include "db/sqlite/table_rebuild/alter_types.hpp"

#include <atomic>
#include <functional>
#include <memory>

namespace tarvo_db_sqlite::table_rebuild {

class SqliteTableAlterPlanner final : public TableAlterPlanner {
public:
    using VersionSource = std::function<int()>;

    /// `library_version` reports the linked SQLite version number; tests may pin it.
    SqliteTableAlterPlanner(std::shared_ptr<driver::SqliteConnectionState> state,
        std::shared_ptr<std::atomic<bool>> cancel_flag, VersionSource library_version = {});

    DbResult<std::unique_ptr<PreparedTableAlter>> prepare(
        TableAlterRequest const& request) override;

private:
    std::shared_ptr<driver::SqliteConnectionState> state_;
    std::shared_ptr<std::atomic<bool>> cancel_flag_;
    VersionSource library_version_;
};

} // namespace tarvo_db_sqlite::table_rebuild
