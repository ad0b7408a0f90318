#pragma once

// Turso DDL texts (the engine speaks SQLite's DDL): index and column statements and the table
// snippets of the schema tools. Threading: stateless; safe from any thread.

#include "db/core/core/error.hpp"
#include "db/core/schema/types.hpp"
#include "db/core/sql/code_generation.hpp"
#include "tarvo-base/result.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvo_db_turso::driver::dialect {

namespace sql = tarvo_db_core::sql;

struct CodeGeneratorEntry {
    std::string id;
    std::string label;
    std::uint32_t order = 0;
    bool destructive = false;
    bool further = false;
};

class TursoCodeGenerator final : public sql::CodeGenerator {
public:
    static constexpr sql::CodeGenCapabilities kCapabilities = 0x1bf07;
    sql::CodeGenCapabilities capabilities() const override { return kCapabilities; }
    std::optional<std::string> generate_create_index(sql::IndexRequest const& r) const override;
    std::optional<std::string> generate_drop_index(sql::IndexRequest const& r) const override;
    std::optional<std::string> generate_reindex(sql::IndexRequest const& r) const override;
    /// Refuses a type or default holding a statement terminator or a comment marker.
    sql::CodeGenResult<std::vector<std::string>> generate_add_column(
        sql::ColumnRequest const& r) const override;
    sql::CodeGenResult<std::vector<std::string>> generate_drop_column(
        sql::ColumnRequest const& r) const override;
    sql::CodeGenResult<std::vector<std::string>> generate_alter_column(
        sql::ColumnRequest const& r) const override;
};

/// The process-wide generator of Turso connections.
TursoCodeGenerator const& turso_code_generator();

std::vector<CodeGeneratorEntry> turso_code_generators();
/// The snippet of a generator other than the editor templates: "create_table" (from the
/// columns given), "drop_table" and "select_star"; any other is not supported.
tarvo_base::Result<std::string, tarvo_db_core::core::DbError> turso_snippet(
    std::string const& generator, std::string const& table,
    std::vector<tarvo_db_core::schema::ColumnInfo> const& columns);

} // namespace tarvo_db_turso::driver::dialect
