#pragma once

// Proves that one table definition differs from another only by the requested alteration.
// Threading: pure functions over parsed values.

#include "db/sqlite/driver/errors.hpp"
#include "db/sqlite/table_rebuild/syntax/rewrite.hpp"

#include <string>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

DbResult<void> validate_rebuild_semantic_delta(std::string const& table,
    std::vector<syntax::Column> const& source, std::vector<syntax::Column> const& candidate,
    syntax::RebuildChanges const& changes);

} // namespace tarvo_db_sqlite::table_rebuild
