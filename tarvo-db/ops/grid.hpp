#pragma once

// The tabular shape of every answer the database layer hands to the views: display
// cells beside the raw values.
// Threading: plain values, passed between threads by value.

#include "db/core/src/query/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db {

using tarvo_db_core::core::Value;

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

    static Cell null() { return {}; }
    static Cell boolean(bool v) { return {Kind::Bool, v, {}}; }
    static Cell number(std::string t) { return {Kind::Number, false, std::move(t)}; }
    static Cell of_text(std::string t) { return {Kind::Text, false, std::move(t)}; }

    /// The edit text: none for a null cell.
    std::optional<std::string> edit_text() const;
    bool operator==(const Cell&) const = default;
};

struct Grid {
    std::vector<GridColumn> columns;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::vector<Value>> values;
    std::optional<std::uint64_t> total;
    std::uint64_t elapsed_ms = 0;
};

namespace ops {

Cell cell(const Value& value);
Grid grid(tarvo_db_core::query::QueryResult result);
bool selects_own_columns(std::string_view statement);
bool bool_type(std::string_view type_text);
bool numeric_type(tarvo_db_core::query::ColumnKind kind, std::string_view type_text);
void boolify(Grid& grid);
/// Key flags, boolean type texts and numeric flags of a table's columns merged into a grid.
void merge_columns(Grid& grid, const std::vector<GridColumn>& columns);

} // namespace ops
} // namespace tarvo_db
