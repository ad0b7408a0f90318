#pragma once

// The two proofs inside a rebuild transaction: the exact copy comparison before the source
// is dropped and the final-state validation before COMMIT, with their error builders.
// Threading: run by the rebuild's execution with the state lock held.

#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/table_rebuild/rebuild_plan.hpp"

#include <string>

namespace tarvo_db_sqlite::table_rebuild {

DbError rebuild_execution_error(std::string detail);
/// An interrupted statement becomes DbError::Cancelled.
DbError rebuild_sqlite_execution_error(std::string const& step, SqliteFailure const& failure);
FormattedError main_located(FormattedError error);

DbResult<std::string> rebuild_table_name(RebuildCapture const& capture);
DbResult<void> compare_rebuild_rows(
    sqlite3* db, RebuildCapture const& capture, std::atomic<bool> const& cancel);
DbResult<void> validate_rebuild_final_state(sqlite3* db, RebuildCapture const& capture);

} // namespace tarvo_db_sqlite::table_rebuild
