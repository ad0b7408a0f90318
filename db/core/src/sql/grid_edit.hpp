/*
 * Carries one edit as plain data to generate_sql, which takes the syntax from the dialect.
 */
#pragma once

// The statement text a grid edit or an editor template shows.

#include "db/core/src/core/value.hpp"
#include "db/core/src/schema/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::sql {

class SqlDialect;

enum class GridEditKind : std::uint8_t { Select = 0, Insert = 1, Update = 2, Delete = 3 };

struct GridEditRequest {
    GridEditKind kind = GridEditKind::Select;
    std::optional<std::string> schema;
    std::string table;
    std::vector<schema::ColumnInfo> columns;
    // When absent, the statement holds placeholders instead of literal values.
    std::optional<std::vector<core::Value>> row;
    // Indexes into columns; when empty, the condition is built from all columns.
    std::vector<std::size_t> key_columns;
    bool qualify = false;
    bool compact = false;
};

std::string generate_sql(const SqlDialect& dialect, const GridEditRequest& request);

} // namespace tarvo_db_core::sql
