#pragma once

// The tabular shape of every answer the database layer hands to the views: display
// cells beside the raw values.
// Threading: plain values, passed between threads by value.

#include "db/core/core/traits.hpp"
#include "db/core/query/packed_rows.hpp"
#include "db/core/query/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db {

using tarvo_db_core::core::Value;
using tarvo_db_core::query::PackedRows;

struct GridColumn {
    std::string name;
    std::string type_text;
    bool key = false;
    bool numeric = false;
};

struct Cell {
    enum class Kind : std::uint8_t { Null, Bool, Number, Text } kind = Kind::Null;
    bool flag = false;
    std::string text;
    /// The size of the whole value when only its first part was read (the cell can be
    /// neither edited nor copied whole); 0 when the value is whole.
    std::uint64_t full_size = 0;

    static Cell null() { return {}; }
    static Cell boolean(bool v) { return { Kind::Bool, v, {}, 0 }; }
    static Cell number(std::string t) { return { Kind::Number, false, std::move(t), 0 }; }
    static Cell of_text(std::string t) { return { Kind::Text, false, std::move(t), 0 }; }

    /// The edit text: none for a null cell.
    std::optional<std::string> edit_text() const;
    bool operator==(const Cell&) const = default;
};

/// Display cells are built from the raw values when they are read, so a large result is
/// held once, packed, instead of as values and texts side by side.
struct Grid {
    std::vector<GridColumn> columns;
    PackedRows values;
    std::optional<std::uint64_t> total;
    std::uint64_t elapsed_ms = 0;
    /// For pages read a cursor at a time (Redis key spaces): where the next page starts;
    /// absent after the last page.
    std::optional<std::string> next_page_token {};
    /// For a browse that orders by some columns only: those, and why not by the others;
    /// absent when any column orders it.
    std::optional<tarvo_db_core::query::SortOffer> sort_offer {};
    /// A word on how the page was read, shown beside its row count: a key-space page that
    /// ended before it was full says so.
    std::optional<std::string> note {};

    std::size_t row_count() const { return values.size(); }
    /// The display cell of a position: the value's display text, with the 0/1 numbers of a
    /// boolean column shown as booleans.
    Cell cell(std::size_t row, std::size_t column) const;
    std::vector<Cell> row_cells(std::size_t row) const;
    /// Why the rows cannot be ordered by this column, where the browse orders by some others
    /// only; none where they can.
    std::optional<std::string> sort_refusal(std::string_view column) const;
};

namespace ops {

    Cell cell(const Value& value);
    /// Why a cell read in part cannot be edited: "Only the first part of this 209,715,200
    /// bytes value was read, so it can't be edited here".
    std::string cut_cell_refusal(std::uint64_t full_size);
    /// What a copy or export of `cut` such cells wrote: only their first parts.
    std::string cut_cells_warning(std::uint64_t cut);
    Grid grid(tarvo_db_core::query::QueryResult result);
    /// Runs a request and packs its rows into a grid as they arrive; the result's other parts
    /// (affected rows, message) come back beside it.
    tarvo_db_core::core::DbResult<std::pair<Grid, tarvo_db_core::query::QueryResult>> fetch_grid(
        tarvo_db_core::core::Connection& connection,
        const tarvo_db_core::query::QueryRequest& request);
    bool selects_own_columns(std::string_view statement);
    bool bool_type(std::string_view type_text);
    bool numeric_type(tarvo_db_core::query::ColumnKind kind, std::string_view type_text);
    /// Boolean columns lose their numeric flag (their 0/1 cells show as booleans).
    void boolify(Grid& grid);
    /// Key flags, boolean type texts and numeric flags of a table's columns merged into a grid.
    void merge_columns(Grid& grid, const std::vector<GridColumn>& columns);

} // namespace ops
} // namespace tarvo_db
