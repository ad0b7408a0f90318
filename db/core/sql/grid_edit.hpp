#pragma once

// The statement text a grid edit or an editor template shows.

#include "db/core/core/value.hpp"
#include "db/core/schema/types.hpp"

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
    std::optional<std::vector<core::Value>> row;
    std::vector<std::size_t> key_columns;
    bool qualify = false;
    bool compact = false;
};

std::string generate_sql(const SqlDialect& dialect, const GridEditRequest& request);
/// The condition identifying the row; placeholders start at index `first_placeholder`.
std::string build_where_clause(
    const SqlDialect& dialect, const GridEditRequest& request, std::size_t first_placeholder = 0);
/// The placeholder of the 0-based parameter `index` in the dialect's style.
std::string format_placeholder(const SqlDialect& dialect, std::size_t index);

/// Editor templates for a table of the schema snapshot.
std::string generate_insert_template(const SqlDialect& dialect, const schema::TableInfo& table);
std::string generate_update_template(const SqlDialect& dialect, const schema::TableInfo& table);
std::string generate_delete_template(const SqlDialect& dialect, const schema::TableInfo& table);

} // namespace tarvo_db_core::sql
