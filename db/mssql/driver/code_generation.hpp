#pragma once

// SQL Server's DDL: the three column statements (ADD, DROP, ALTER COLUMN with the full
// definition), statement templates, and a faithful CREATE TABLE of a table captured with its
// creation metadata, refused with the reason when the metadata says it cannot be faithful.
// Threading: pure functions; any thread.

#include "db/core/core/traits.hpp"
#include "db/core/sql/code_generation.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_mssql::driver {

class MssqlCodeGenerator : public tarvo_db_core::sql::CodeGenerator {
public:
    using ColumnRequest = tarvo_db_core::sql::ColumnRequest;
    template <typename T> using CodeGenResult = tarvo_db_core::sql::CodeGenResult<T>;

    /// Add, drop and alter column.
    tarvo_db_core::sql::CodeGenCapabilities capabilities() const override { return 0x38000; }
    CodeGenResult<std::vector<std::string>> generate_add_column(
        const ColumnRequest& r) const override;
    CodeGenResult<std::vector<std::string>> generate_drop_column(
        const ColumnRequest& r) const override;
    /// The request always carries a nullability; a default given is a default change.
    CodeGenResult<std::vector<std::string>> generate_alter_column(
        const ColumnRequest& r) const override;
};

extern const MssqlCodeGenerator MSSQL_CODE_GENERATOR;

/// int, bigint, smallint, tinyint, and decimal/numeric written with ",0)".
bool mssql_type_supports_identity(std::string_view type);

/// The CREATE TABLE of a table with its columns, or the reason it would not be faithful.
tarvo_db_core::core::DbResult<std::string> faithful_create_table(
    const std::optional<std::string>& schema, const std::string& table,
    const std::optional<std::vector<tarvo_db_core::schema::ColumnInfo>>& columns,
    const std::optional<tarvo_db_core::core::TableCreationMetadata>& metadata);

/// The column listing of one table: name, type, YES/NO, default text and length in bytes.
std::string describe_table_sql(
    const std::string& database, const std::string& schema, const std::string& table);

/// The five catalogue statements that read a table's creation metadata, in order.
std::vector<std::string> creation_metadata_statements(const std::string& database,
    const std::optional<std::string>& schema, const std::string& table);

/// The record from the five statements' rows; none when the first has no row.
std::optional<tarvo_db_core::core::TableCreationMetadata> creation_metadata_from_rows(
    const std::optional<std::string>& schema, const std::string& table,
    const std::vector<std::vector<tarvo_db_core::query::Row>>& rows);

} // namespace tarvo_db_mssql::driver
