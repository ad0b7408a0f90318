#pragma once

// What SQLite's dialect adds to db/core's planner of semantic requests: its explain and describe
// texts. Turso, which speaks SQLite's dialect, plans with it too.
// Threading: pure functions.

#include "db/core/query/sql_semantic_plan.hpp"

#include <string_view>

namespace tarvo_db_sqlite::driver {

/// The planner of an engine of SQLite's dialect, named `engine` in its refusals ("SQLite
/// semantic planning does not support this request").
tarvo_db_core::query::SqlPlanner sqlite_dialect_planner(std::string_view engine);

} // namespace tarvo_db_sqlite::driver
