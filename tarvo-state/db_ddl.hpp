#pragma once

// DDL text for a new table or for the changes of an existing one, in three SQL flavours.
// Threading: pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::db_ddl {

enum class SqlFlavor : std::uint8_t { Mysql = 0, Postgres = 1, Sqlite = 2 };

struct ColumnSpec {
    std::string name;
    std::string data_type;
    std::string default_expr; // "default" in the design form
    std::string on_update;
    std::string collation;
    std::string comment;
    bool not_null = false;
    bool auto_increment = false;
    bool primary_key = false;
    bool operator==(const ColumnSpec&) const = default;
};

struct ColumnEdit {
    ColumnSpec spec;
    std::optional<ColumnSpec> loaded;
    std::size_t loaded_index = 0;
};

struct IndexSpec {
    std::string name;
    std::string columns;
    bool unique = false;
    bool operator==(const IndexSpec&) const = default;
};

struct IndexEdit {
    IndexSpec spec;
    std::optional<IndexSpec> loaded;
    std::size_t loaded_index = 0;
};

struct TablePlan {
    std::vector<ColumnEdit> columns;
    std::vector<ColumnSpec> dropped_columns;
    std::vector<IndexEdit> indexes;
    std::vector<IndexSpec> dropped_indexes;
};

struct Ddl {
    std::vector<std::string> statements;
    std::vector<std::string> problems;
    /// Every statement split at its line feeds, in order.
    std::vector<std::string> lines() const;
};

std::string quote_ident(SqlFlavor flavor, std::string_view name);
std::string qualified(
    SqlFlavor flavor, const std::optional<std::string>& schema, std::string_view table);
std::string definition(SqlFlavor flavor, const ColumnSpec& column);
Ddl create_table(SqlFlavor flavor, const std::optional<std::string>& schema, std::string_view table,
    const TablePlan& plan);
Ddl ddl(SqlFlavor flavor, const std::optional<std::string>& schema, std::string_view table,
    const TablePlan& plan);

} // namespace tarvo_state::db_ddl
