#pragma once

// MySQL DDL for the table structure editor and the per-table snippets of the database
// views. Every name is quoted by the MySQL dialect; user-typed column types and defaults are
// checked before they are pasted; index methods and referential actions are taken only
// from the engine's own short lists. Nothing here talks to the server.
// Threading: stateless; the shared generator is used from any thread without locking.

#include "db/core/schema/types.hpp"
#include "db/core/sql/code_generation.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_mysql::driver {

class MysqlCodeGenerator : public tarvo_db_core::sql::CodeGenerator {
public:
    using ColumnRequest = tarvo_db_core::sql::ColumnRequest;
    template <typename T> using CodeGenResult = tarvo_db_core::sql::CodeGenResult<T>;

    /// Bits 0, 1, 3, 4 and 8 to 17.
    tarvo_db_core::sql::CodeGenCapabilities capabilities() const override { return 0x3FF1B; }
    /// `method` may be BTREE or HASH (USING) or FULLTEXT or SPATIAL (the index kind); any
    /// other method gives nothing.
    std::optional<std::string> generate_create_index(
        const tarvo_db_core::sql::IndexRequest& r) const override;
    std::optional<std::string> generate_drop_index(
        const tarvo_db_core::sql::IndexRequest& r) const override;
    /// Referential actions other than CASCADE, SET NULL, SET DEFAULT, RESTRICT and NO
    /// ACTION give nothing.
    std::optional<std::string> generate_add_foreign_key(
        const tarvo_db_core::sql::ForeignKeyRequest& r) const override;
    std::optional<std::string> generate_drop_foreign_key(
        const tarvo_db_core::sql::ForeignKeyRequest& r) const override;
    CodeGenResult<std::vector<std::string>> generate_add_column(
        const ColumnRequest& r) const override;
    CodeGenResult<std::vector<std::string>> generate_drop_column(
        const ColumnRequest& r) const override;
    /// With a type: MODIFY (or CHANGE with a new name) carrying nullability and default.
    /// Without one: SET DEFAULT and RENAME COLUMN only, since MySQL restates a column whole
    /// to change its nullability.
    CodeGenResult<std::vector<std::string>> generate_alter_column(
        const ColumnRequest& r) const override;
};

/// The one generator every MySQL and MariaDB connection hands out.
extern const MysqlCodeGenerator MYSQL_CODE_GENERATOR;

/// A table as the per-table snippets read it.
struct TableDescription {
    std::string name;
    std::optional<std::string> schema;
    std::optional<std::vector<tarvo_db_core::schema::ColumnInfo>> columns;
    /// SHOW CREATE TABLE's text, used whole for the create_table snippet when present.
    std::optional<std::string> ddl;
};

/// The identifiers of the table snippets the database views offer, in menu order.
const std::vector<std::string>& mysql_code_generators();

/// A snippet's text, or nothing when the identifier is unknown.
std::optional<std::string> generate_table_code(
    std::string_view generator, const TableDescription& table);

} // namespace tarvo_db_mysql::driver
