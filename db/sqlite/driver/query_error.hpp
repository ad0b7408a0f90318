#pragma once

// The one text form of an SQLite failure in the driver.
// Threading: pure.

#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/driver/errors.hpp"

namespace tarvo_db_sqlite::driver {

/// Words an SQLite failure as a DbError::Query and logs it at error level.
DbError format_sqlite_query_error(SqliteFailure const& failure);

} // namespace tarvo_db_sqlite::driver
