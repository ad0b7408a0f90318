#pragma once

// The table-alteration request, preview and outcome records and the planner interfaces of the
// driver model, under the names the SQLite alteration uses.
// Threading: plain values; a prepared alteration is used by one thread at a time.

#include "db/core/core/table_alter.hpp"
#include "db/sqlite/driver/errors.hpp"
#include "db/sqlite/table_rebuild/syntax/rewrite.hpp"

namespace tarvo_db_sqlite::table_rebuild {

namespace model = tarvo_db_core::core;

using model::AlterColumn;
using model::DefaultChange;
using model::DefaultExpectation;
using model::DropColumn;
using model::execute_prepared;
using model::ExpectDefault;
using model::ExpectNoDefault;
using model::KeepDefault;
using model::NoDefaultExpectation;
using model::OtherChange;
using model::PreparedTableAlter;
using model::RemoveDefault;
using model::SetDefault;
using model::TableAlterChange;
using model::TableAlterExpectedColumn;
using model::TableAlterOutcome;
using model::TableAlterPlanner;
using model::TableAlterPreview;
using model::TableAlterRequest;

} // namespace tarvo_db_sqlite::table_rebuild
