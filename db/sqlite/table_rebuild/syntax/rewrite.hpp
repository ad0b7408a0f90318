#pragma once

// Rewrites a stored CREATE TABLE text for a rebuild by editing its byte ranges in place, so
// every part the user did not touch stays exactly as SQLite stored it.
// Threading: pure functions over values; safe from any thread.

#include "db/core/core/table_alter.hpp"
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild::syntax {

using tarvo_db_core::core::DefaultChange;
using tarvo_db_core::core::KeepDefault;
using tarvo_db_core::core::RemoveDefault;
using tarvo_db_core::core::SetDefault;

struct ColumnChange {
    std::string name;
    std::optional<std::string> new_type;
    DefaultChange new_default = KeepDefault {};
    std::optional<bool> nullable; // true = NULL allowed
};

struct RebuildChanges {
    std::vector<ColumnChange> column_changes;
    std::vector<std::string> dropped_columns;
};

/// The replacement CREATE TABLE text: changes applied, drops removed, renamed to
/// main.<replacement_name>; every intermediate text is parsed again.
SyntaxResult<std::string> rewrite_rebuild(CreateTable const& source,
    std::vector<ColumnChange> const& changes, std::vector<std::string> const& dropped,
    std::string_view replacement_name);
SyntaxResult<std::string> rename_table(CreateTable const& table, std::string_view replacement_name);

} // namespace tarvo_db_sqlite::table_rebuild::syntax
