#pragma once

// The catalogue statements of one schema's listings (user types, indexes, foreign keys), of one
// view and of one table's details, and the records read from their rows. Every statement names
// the database's catalogue views through the bracketed database, so listing never switches the
// session's database; schema and object names are written as quoted literals, "dbo" standing
// for no schema. Rows whose name cells are missing are skipped.
// Threading: pure functions; any thread.

#include "db/core/core/traits.hpp"
#include "db/mssql/driver/catalogue_text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_mssql::driver::catalogue {

using Rows = std::vector<tarvo_db_core::query::Row>;
namespace schema = tarvo_db_core::schema;

std::string types_sql(std::string_view database, std::string_view schema);
/// Alias types are domains over their system type; table types are composites.
std::vector<schema::CustomTypeInfo> types_from_rows(const Rows& rows, const std::string& schema);

std::string indexes_sql(std::string_view database, std::string_view schema);
/// By table, then index name, in byte order; columns in key order, included columns first.
std::vector<schema::SchemaIndexInfo> indexes_from_rows(const Rows& rows, const std::string& schema);

std::string foreign_keys_sql(std::string_view database, std::string_view schema);
/// By table, then constraint name, in byte order; "NO_ACTION" is no action.
std::vector<schema::SchemaForeignKeyInfo> foreign_keys_from_rows(
    const Rows& rows, const std::string& schema);

std::string routines_sql(std::string_view database, std::string_view schema);
/// Procedures, functions and aggregates (CLR and extended procedures left out), each named by
/// its object id. The schema is `schema`, or the row's fourth cell when none is given.
std::vector<schema::RoutineInfo> routines_from_rows(
    const Rows& rows, const std::optional<std::string>& schema);

/// One row when the view exists.
std::string view_exists_sql(
    std::string_view database, std::string_view schema, std::string_view view);
std::string view_columns_sql(
    std::string_view database, std::string_view schema, std::string_view view);
std::vector<schema::ColumnInfo> view_columns_from_rows(const Rows& rows);

/// Columns, indexes, foreign keys, check constraints and unique constraints, in that order.
std::vector<std::string> table_details_statements(
    std::string_view database, std::string_view schema, std::string_view table);
/// The details from the five statements' rows. A table that is not found has none of them.
tarvo_db_core::core::TableDetails table_details_from_rows(
    const std::string& schema, const std::string& table, const std::vector<Rows>& rows);

/// A column's type as the user reads it: lengths in characters, "(max)", precision and scale.
std::string format_column_type(
    std::string_view type, std::int32_t max_length, std::uint8_t precision, std::uint8_t scale);

} // namespace tarvo_db_mssql::driver::catalogue
