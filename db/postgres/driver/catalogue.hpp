#pragma once

// The catalogue reads that the schema listing and the table details share: a read that
// survives a relation dropped meanwhile, the current database and the database list, and
// the readers that turn the rows of the index, custom-type and constraint queries into
// schema entries. Every name reaches the server as a bound parameter.
// Threading: called with the connection's client mutex held.

#include "db/core/core/traits.hpp"
#include "db/postgres/driver/client.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_postgres::driver {

/// A catalogue query with text parameters and text results, run again a few times when a
/// relation it listed was dropped by another session before the server looked it up.
PgOutcome catalogue_read(PgClient& c, const std::string& sql, const std::vector<std::string>& args);
/// `catalogue_read` with its failure as the driver's error.
tarvo_db_core::core::DbResult<PgResultPtr> catalogue(
    PgClient& c, const std::string& sql, const std::vector<std::string>& args = {});

/// A text cell, none for NULL.
std::optional<std::string> opt_text(const PGresult* r, int row, int col);

/// The database the session is on, none when the server gives no row.
tarvo_db_core::core::DbResult<std::optional<std::string>> get_current_database(PgClient& c);
/// The databases that are not templates, by name, the current one marked.
tarvo_db_core::core::DbResult<std::vector<tarvo_db_core::core::DatabaseEntry>> get_databases(
    PgClient& c);

/// The foreign keys of a schema ($1), one row per key column in key order: constraint name,
/// table name (only when `one_table` is false; then the table is $2), local column, referenced
/// schema, table and column, delete rule, update rule.
std::string foreign_key_query(bool one_table);
/// A delete or update rule of `foreign_key_query`; none for no action.
std::optional<std::string> referential_rule(const PGresult* r, int row, int col);

/// Rows of index name, table name, columns, unique, primary; a row with a cell that does not
/// read is skipped.
std::vector<tarvo_db_core::schema::SchemaIndexInfo> get_schema_indexes(
    const PGresult* r, const std::string& schema);
/// Rows of name, schema, kind, enum labels, base type; a kind other than enum, domain or
/// composite is skipped.
std::vector<tarvo_db_core::schema::CustomTypeInfo> get_custom_types(const PGresult* r);
/// Rows of name, type code, columns, check clause; a row whose name or code does not read, or
/// whose code is neither "c" nor "u", is skipped.
std::vector<tarvo_db_core::schema::ConstraintInfo> get_constraints(const PGresult* r);

} // namespace tarvo_db_postgres::driver
