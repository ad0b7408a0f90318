#pragma once

// The per-table snippets the database views offer, written with an engine's dialect.
// Threading: pure functions.

#include "db/core/schema/types.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::sql {

class SqlDialect;

/// "insert", "update" and "delete" (the editor's templates: every column inserted, the other
/// columns set and the row found by its primary-key columns), "truncate", "drop_table",
/// "select_star" and "create_table" (from the columns); nothing for any other identifier.
std::optional<std::string> table_snippet(const SqlDialect& dialect, std::string_view generator,
    const std::optional<std::string>& schema, std::string_view table,
    const std::optional<std::vector<schema::ColumnInfo>>& columns);

} // namespace tarvo_db_core::sql
