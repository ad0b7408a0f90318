#pragma once

// What the database tab's side panels show, apart from drawing: the Structure panel's filtered
// columns, keys and indexes with their badges, its copy items, and the Queries panel's catalogue
// of ready statements for an engine, narrowed by a search.
// Threading: pure functions; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/details/details.hpp"
#include "tarvo-state/databases.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::db_panels {

using tarvo_core::model::DbEngine;
using CopyItems = std::vector<std::pair<std::string, std::string>>; // (label, text copied)

/// One shown column of the Structure panel with its badges.
struct ShownColumn {
    std::size_t index = 0; // in the table's columns
    bool pk = false, uq = false, fk = false;
};

/// The Structure panel's rows for a filter (trimmed and lower-cased here): a column passes on
/// its name or type, a key or an index on its name or any of its columns.
struct StructureRows {
    std::vector<ShownColumn> columns;
    std::vector<std::size_t> keys, indexes;
    std::size_t total = 0; // columns, keys and indexes before filtering
    std::size_t matched() const { return columns.size() + keys.size() + indexes.size(); }
};
StructureRows structure_rows(const tarvo_db::TableDetail& detail, std::string_view filter);

/// "Copy name" (the column) and "Copy {table}.{column}".
CopyItems column_copy_items(std::string_view table, std::string_view column);
/// "Copy name", and "Copy columns" (joined by ", ") when there are any.
CopyItems columns_copy_items(std::string_view name, const std::vector<std::string>& columns);

/// The Queries panel's groups for the engine over the loaded (table, cached columns) pairs;
/// entries whose "title statement" does not contain the search (trimmed, lower-cased) are left
/// out, and so are groups left empty.
std::vector<databases::QueryGroup> query_catalogue(DbEngine engine,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& tables,
    std::string_view search);

/// A statement on one line for the entry's preview: outer white space dropped and every inner
/// run of white space one space.
std::string one_line(std::string_view statement);

} // namespace tarvo_state::db_panels
