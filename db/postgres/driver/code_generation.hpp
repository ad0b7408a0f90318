#pragma once

// PostgreSQL DDL for the table structure editor and the per-table snippets of the database views.
// Every name is quoted by the PostgreSQL dialect; nothing here talks to the server.
// Threading: stateless; the shared generator is used from any thread without locking.

#include "db/core/schema/types.hpp"
#include "db/core/sql/code_generation.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_postgres::driver {

/// A column change as the structure editor describes it: every part optional.
struct AlterColumnChange {
    std::string table;
    std::optional<std::string> schema;
    std::string column;
    std::optional<std::string> new_type;
    std::optional<bool> nullable;
    bool default_changes = false;
    std::optional<std::string> new_default;
};

class PostgresCodeGenerator : public tarvo_db_core::sql::CodeGenerator {
public:
    using ColumnRequest = tarvo_db_core::sql::ColumnRequest;
    template <typename T> using CodeGenResult = tarvo_db_core::sql::CodeGenResult<T>;

    tarvo_db_core::sql::CodeGenCapabilities capabilities() const override { return 0x3FFFF; }
    std::optional<std::string> generate_create_index(
        const tarvo_db_core::sql::IndexRequest& r) const override;
    std::optional<std::string> generate_drop_index(
        const tarvo_db_core::sql::IndexRequest& r) const override;
    std::optional<std::string> generate_reindex(
        const tarvo_db_core::sql::IndexRequest& r) const override;
    std::optional<std::string> generate_add_foreign_key(
        const tarvo_db_core::sql::ForeignKeyRequest& r) const override;
    std::optional<std::string> generate_drop_foreign_key(
        const tarvo_db_core::sql::ForeignKeyRequest& r) const override;
    /// An enumeration when labels are given, else a domain when a base type is, else a
    /// composite from the attributes.
    std::optional<std::string> generate_create_type(
        const tarvo_db_core::sql::TypeRequest& r) const override;
    std::optional<std::string> generate_drop_type(
        const tarvo_db_core::sql::TypeRequest& r) const override;
    std::optional<std::string> generate_add_enum_value(
        const tarvo_db_core::sql::EnumValueRequest& r) const override;
    CodeGenResult<std::vector<std::string>> generate_add_column(
        const ColumnRequest& r) const override;
    CodeGenResult<std::vector<std::string>> generate_drop_column(
        const ColumnRequest& r) const override;
    /// The generic request always carries a nullable flag; a default is set when one is given.
    CodeGenResult<std::vector<std::string>> generate_alter_column(
        const ColumnRequest& r) const override;

    CodeGenResult<std::vector<std::string>> generate_alter_column_change(
        const AlterColumnChange& change) const;
};

/// The one generator every PostgreSQL connection hands out.
extern const PostgresCodeGenerator POSTGRES_CODE_GENERATOR;

/// Whether a type text may be pasted into DDL: names, digits, lengths, [] pairs, no quotes or
/// comments.
bool is_safe_postgres_type_expression(std::string_view text);

/// A table as the per-table snippets read it.
struct TableDescription {
    std::string name;
    std::optional<std::string> schema;
    std::optional<std::vector<tarvo_db_core::schema::ColumnInfo>> columns;
};

struct CodeGeneratorDescriptor {
    std::string id;
    std::string label;
    int number = 0;
    bool flag = false;
};

/// The table snippets the database views offer, in menu order.
const std::vector<CodeGeneratorDescriptor>& postgres_code_generators();

/// A snippet's text, or nothing when the identifier is unknown.
std::optional<std::string> generate_table_code(
    std::string_view generator, const TableDescription& table);

} // namespace tarvo_db_postgres::driver
