#pragma once

// What the database tab's side panels show, apart from drawing: the Structure panel's filtered
// columns, keys and indexes with their badges, its copy items, and the Queries panel's catalogue
// of ready statements for an engine, narrowed by a search.
// Threading: pure functions; any thread.

#include "tarvo-core/model/database.hpp"
#include "tarvo-db/details/details.hpp"
#include "tarvo-state/databases.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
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

/// One run as the History panel filters it.
struct HistoryRun {
    std::string_view statement;
    bool ok = true;
};
/// The History panel's list for a search (trimmed, lower-cased, on the statement only) and a
/// chip (0 All, 1 Reads, 2 Writes, 3 Failed; a failed run is neither a read nor a write): the
/// visible positions in history order, and each chip's count over the searched runs.
struct HistoryRows {
    std::string search;
    std::vector<std::size_t> visible;
    std::array<std::size_t, 4> counts {};
};
HistoryRows history_rows(DbEngine engine, const std::vector<HistoryRun>& runs,
    std::string_view search, std::uint8_t chip);
/// The empty list's message: "Nothing run yet.", "Nothing matches “{}”" or "No {} yet.".
std::string history_empty(bool no_runs, const std::string& search, std::uint8_t chip);

/// A statement on one line for the entry's preview: outer white space dropped and every inner
/// run of white space one space.
std::string one_line(std::string_view statement);

} // namespace tarvo_state::db_panels
