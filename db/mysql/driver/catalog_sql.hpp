#pragma once

// The catalogue statements of the driver, per engine kind where MySQL 8 and MariaDB differ
// (expression index parts, views' table usage, the read-only variables, column defaults).
// Names reach the statements only as MysqlDialect literals, which keep their meaning under
// any sql_mode. Every column is given a lower-case alias: MySQL 8 labels information_schema
// columns in upper case. Nothing here talks to a server.
// Threading: pure functions.

#include "db/core/connection/profile.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mysql::driver::catalog_sql {

using tarvo_db_core::connection::DriverKind;

/// The text's literal in the MySQL dialect.
std::string literal(std::string_view text);
/// Whether a database is one of the server's own (information_schema, performance_schema,
/// sys, mysql).
bool is_system_database(std::string_view name);

std::string databases();
/// schema, name, table_type, table_rows
std::string tables(std::string_view database);
/// name, routine_type, parameter list, return type
std::string routines(std::string_view database);
/// table, index, sequence, column (or the parenthesised expression), non_unique
std::string index_columns(
    DriverKind kind, std::string_view database, std::optional<std::string_view> table);
/// table, constraint, column, referenced schema, table and column, update rule, delete rule
std::string foreign_key_columns(std::string_view database, std::optional<std::string_view> table);
/// name, column_type, is_nullable, column_default, extra, generation_expression, comment
std::string columns(std::string_view database, std::string_view table);
/// constraint name, check clause
std::string check_constraints(DriverKind kind, std::string_view database, std::string_view table);
/// view_definition
std::string view_definition(std::string_view database, std::string_view view);
/// schema, name of every view that reads the table
std::string dependent_views(DriverKind kind, std::string_view database, std::string_view table);
/// schema, name of every table with a foreign key to the table
std::string foreign_key_children(std::string_view database, std::string_view table);
/// schema, name of the table's triggers
std::string triggers(std::string_view database, std::string_view table);
/// global read_only, session transaction read-only
std::string write_privilege(DriverKind kind);
/// A count above 0 when the account may end other accounts' sessions.
std::string kill_privilege();
/// column_name, data_type, is_nullable, column_default, character_maximum_length
std::string describe(std::optional<std::string_view> database, std::string_view table);

/// A column's default as an SQL expression, absent when it has none (or its default is
/// NULL). MariaDB reports expressions; MySQL reports the value and marks expressions
/// DEFAULT_GENERATED.
std::optional<std::string> column_default(DriverKind kind,
    const std::optional<std::string>& reported, std::string_view extra,
    std::string_view column_type);
/// The column's type as DDL writes it: generated columns carry their expression.
std::string column_definition_type(std::string_view column_type, std::string_view extra,
    const std::optional<std::string>& generation_expression);

} // namespace tarvo_db_mysql::driver::catalog_sql
