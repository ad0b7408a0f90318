#pragma once

// DDL text for a new table or for the changes of an existing one, in three SQL flavours, quoted
// by the engines' dialects.
// Threading: pure functions; any thread.

#include "db/core/sql/dialect.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::sql::ddl {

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

/// One column of the plan: its current definition, the one it has in the database (none for a
/// column added in the editor) and an id unique among the columns and indexes of one editor.
/// Existing columns carry ids in the order the table was read, so comparing the plan's order of
/// ids with their sorted order tells a moved column.
struct ColumnEdit {
    ColumnSpec spec;
    std::optional<ColumnSpec> existing;
    std::size_t id = 0;
    bool operator==(const ColumnEdit&) const = default;
};

struct IndexSpec {
    std::string name;
    std::string columns;
    bool unique = false;
    bool operator==(const IndexSpec&) const = default;
};

struct IndexEdit {
    IndexSpec spec;
    std::optional<IndexSpec> existing;
    std::size_t id = 0;
    bool operator==(const IndexEdit&) const = default;
};

struct TablePlan {
    std::vector<ColumnEdit> columns;
    std::vector<ColumnSpec> dropped_columns;
    std::vector<IndexEdit> indexes;
    std::vector<IndexSpec> dropped_indexes;
    bool operator==(const TablePlan&) const = default;
};

struct Ddl {
    std::vector<std::string> statements;
    std::vector<std::string> problems;
    /// Every statement split at its line feeds, in order.
    std::vector<std::string> lines() const;
};

/// The quoting and literals of the flavour: db/core's dialect of the engine.
const SqlDialect& dialect(SqlFlavor flavor);
/// The table's name in the flavour's quotes, after its schema (never for SQLite).
std::string qualified(
    SqlFlavor flavor, const std::optional<std::string>& schema, std::string_view table);
std::string definition(SqlFlavor flavor, const ColumnSpec& column);
/// Index columns as an index statement lists them: plain names as they are, every other name
/// quoted (PostgreSQL folds unquoted capitals, so only lower-case plain names stay bare there).
std::string index_columns(SqlFlavor flavor, const std::vector<std::string>& columns);
Ddl create_table(SqlFlavor flavor, const std::optional<std::string>& schema, std::string_view table,
    const TablePlan& plan);
Ddl ddl(SqlFlavor flavor, const std::optional<std::string>& schema, std::string_view table,
    const TablePlan& plan);

} // namespace tarvo_db_core::sql::ddl
