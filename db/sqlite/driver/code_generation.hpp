#pragma once

// SQLite DDL texts: index and column statements and the table snippets of the schema tools.
// Threading: stateless; safe from any thread.

#include "db/core/query/generator.hpp"
#include "db/core/schema/types.hpp"
#include "db/core/sql/code_generation.hpp"
#include "db/sqlite/driver/errors.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarvo_db_sqlite::driver {

namespace sql = tarvo_db_core::sql;

struct CodeGeneratorEntry {
    std::string id;
    std::string label;
    std::uint32_t order = 0;
    bool destructive = false;
    bool further = false;
};

class SqliteCodeGenerator final : public sql::CodeGenerator {
public:
    static constexpr sql::CodeGenCapabilities kCapabilities = 0x1bf07;
    /// The library version from which SQLite drops a column itself (3.35.0).
    static constexpr int NATIVE_DROP_COLUMN = 3035000;
    using VersionSource = std::function<int()>;

    explicit SqliteCodeGenerator(VersionSource library_version = {});

    sql::CodeGenCapabilities capabilities() const override { return kCapabilities; }
    std::optional<std::string> generate_create_index(sql::IndexRequest const& r) const override;
    std::optional<std::string> generate_drop_index(sql::IndexRequest const& r) const override;
    std::optional<std::string> generate_reindex(sql::IndexRequest const& r) const override;
    /// Refuses a type or default holding a statement terminator or a comment marker.
    sql::CodeGenResult<std::vector<std::string>> generate_add_column(
        sql::ColumnRequest const& r) const override;
    /// Needs SQLite 3.35.0 or newer; older libraries need a table rebuild.
    sql::CodeGenResult<std::vector<std::string>> generate_drop_column(
        sql::ColumnRequest const& r) const override;
    sql::CodeGenResult<std::vector<std::string>> generate_alter_column(
        sql::ColumnRequest const& r) const override;

private:
    VersionSource library_version_;
};

/// The process-wide generator of SQLite connections.
SqliteCodeGenerator const& sqlite_code_generator();

std::vector<CodeGeneratorEntry> sqlite_code_generators();
/// The snippet of a generator other than the editor templates: "create_table" (from the
/// columns given), "drop_table" and "select_star"; any other is not supported.
DbResult<std::string> sqlite_snippet(std::string const& generator, std::string const& table,
    std::vector<tarvo_db_core::schema::ColumnInfo> const& columns);

/// Whether a generator writes its text from the table's columns (all but "drop_table" and
/// "select_star"), so the connection reads the table's details first.
bool sqlite_generator_reads_columns(std::string const& generator);
/// The code of a SQLite-dialect connection: the editor's insert, update and delete templates
/// written by `templates`, else the snippet of `sqlite_snippet`.
DbResult<std::string> sqlite_generated_code(std::string const& generator, std::string const& table,
    std::vector<tarvo_db_core::schema::ColumnInfo> const& columns,
    tarvo_db_core::query::QueryGenerator const& templates);

} // namespace tarvo_db_sqlite::driver
