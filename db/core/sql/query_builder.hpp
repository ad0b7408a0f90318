#pragma once

// The single-row statements of grid edits and planned row changes, every value a literal.
// Threading: pure functions.

#include "db/core/data/crud.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_core::sql {

class SqlDialect;

struct SqlQueryBuilder {
    static std::optional<std::string> build_insert(
        const SqlDialect& dialect, const data::RowInsert& insert, bool returning);
    static std::optional<std::string> build_update(
        const SqlDialect& dialect, const data::RowPatch& patch, bool returning);
    static std::optional<std::string> build_delete(
        const SqlDialect& dialect, const data::RowDelete& del, bool returning);
    static std::optional<std::string> build_select_by_identity(const SqlDialect& dialect,
        const std::optional<std::string>& schema, std::string_view table,
        const data::RecordIdentity& identity);
    /// Absent unless the identity is a key with as many values as columns (at least one).
    static std::optional<std::string> build_where_clause(
        const SqlDialect& dialect, const data::RecordIdentity& identity);
    static std::string build_set_clause(
        const SqlDialect& dialect, const std::vector<data::ColumnAssignment>& assignments);
};

} // namespace tarvo_db_core::sql
