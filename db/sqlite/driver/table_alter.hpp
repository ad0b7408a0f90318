#pragma once

// The driver model's table-alteration slot for SQLite: a new column list is compared with
// the table's stored columns and turned into the drops and column alterations the SQLite
// planner carries out (natively or by the verified rebuild).
// Threading: as the connection it belongs to.

#include "db/core/core/companions.hpp"

namespace tarvo_db_sqlite::driver {

class SqliteModelAlterPlanner final : public tarvo_db_core::core::TableAlterPlanner {
public:
    /// Refuses added, renamed or reordered columns; every other difference becomes a change.
    tarvo_db_core::core::DbResult<std::unique_ptr<tarvo_db_core::core::PreparedTableAlter>> prepare(
        tarvo_db_core::core::Connection& connection,
        tarvo_db_core::core::TableAlterRequest const& request) override;
};

} // namespace tarvo_db_sqlite::driver
