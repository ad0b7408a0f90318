#pragma once

// Conversions between the driver's own records and the driver model's types at the
// interface boundary.
// Threading: pure.

#include "db/core/core/error.hpp"
#include "db/core/core/value.hpp"
#include "db/core/query/types.hpp"
#include "db/sqlite/db_error.hpp"
#include "db/sqlite/driver/records.hpp"

namespace tarvo_db_sqlite::core_bridge {

namespace core = tarvo_db_core::core;

core::Value to_core(Value const& value);
Value from_core(core::Value const& value);
core::DbError to_core(DbError const& error);
tarvo_db_core::query::QueryResult to_core(QueryResult result);
/// The driver's own request: the model's read ceiling of Metadata or Read asks for a
/// read-only run; a context marks an instance inspector query, or a metric query when
/// its labels carry "metric".
QueryRequest from_core(tarvo_db_core::query::QueryRequest const& request);

} // namespace tarvo_db_sqlite::core_bridge
