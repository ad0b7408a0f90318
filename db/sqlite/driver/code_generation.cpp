/*
 * Builds SQLite DDL and table snippets as text and runs none of it. SqliteCodeGenerator answers
 * index and column requests, and refuses the column changes it would need a table rebuild for. The
 * free functions pick a snippet by generator id: sqlite_generated_code tries the template
 * generator for insert, update and delete, then falls back to sqlite_snippet. Identifiers go
 * through the dialect's quoting, whereas types and defaults are SQL fragments and are inserted as
 * written.
 */
#include "db/sqlite/driver/code_generation.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <map>

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;

namespace {

    // The one refusal shared by a column drop on an older library and by any column alteration, so
    // both carry the same message and code.
    sql::CodeGenError needs_rebuild()
    {
        return { "SQLite requires a table rebuild", std::string("DBF-158") };
    }

    std::string quoted_name(std::string_view name)
    {
        return sql::SqliteDialect::instance().quote_identifier(name);
    }

    std::string quoted_list(std::vector<std::string> const& names)
    {
        std::vector<std::string> parts;
        for (auto const& n : names)
            parts.push_back(quoted_name(n));
        return fmt::format("{}", fmt::join(parts, ", "));
    }

    bool is_integer_type(std::string const& type)
    {
        return tarvo_base::text::iequals_ascii(type, "integer");
    }

    // Writes one line per column and places the primary key in one of two ways. A single key of
    // type "integer" is marked on its own column; a composite key, or a key of another type such
    // as "INT", becomes a closing PRIMARY KEY line.
    std::string create_table_text(
        std::string const& table, std::vector<tarvo_db_core::schema::ColumnInfo> const& columns)
    {
        std::string out = "CREATE TABLE " + quoted_name(table) + " (\n";
        std::vector<std::string> keys;
        for (auto const& c : columns) {
            if (c.is_primary_key)
                keys.push_back(c.name);
        }
        bool inline_key = false;
        // With two or more keys the flag stays false, since SQLite accepts only one PRIMARY KEY
        // clause per table.
        if (keys.size() == 1) {
            for (auto const& c : columns)
                inline_key = inline_key || (c.is_primary_key && is_integer_type(c.data_type));
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            auto const& c = columns[i];
            out += "    " + quoted_name(c.name);
            if (!c.data_type.empty())
                out += " " + c.data_type;
            if (!c.nullable)
                out += " NOT NULL";
            if (inline_key && c.is_primary_key)
                out += " PRIMARY KEY";
            if (c.default_value)
                out += " DEFAULT " + *c.default_value;
            bool const last = i + 1 == columns.size();
            // The last column takes a comma only if a PRIMARY KEY line follows it. For keys a and
            // b both columns end in a comma, then comes PRIMARY KEY over both; for a lone integer
            // key the last column has none.
            if (!last || (!keys.empty() && !inline_key))
                out += ",";
            out += "\n";
        }
        if (!keys.empty() && !inline_key)
            out += "    PRIMARY KEY (" + quoted_list(keys) + ")\n";
        return out + ");";
    }

} // namespace

SqliteCodeGenerator::SqliteCodeGenerator(VersionSource library_version)
    : library_version_(std::move(library_version))
{
    // An empty std::function would throw when called, so it is replaced by the version of the
    // SQLite library in use at run time.
    if (!library_version_)
        library_version_ = [] { return sqlite3_libversion_number(); };
}

std::optional<std::string> SqliteCodeGenerator::generate_create_index(
    sql::IndexRequest const& r) const
{
    return fmt::format("CREATE {}INDEX {} ON {} ({});", r.unique ? "UNIQUE " : "",
        quoted_name(r.name), quoted_name(r.table), quoted_list(r.columns));
}

std::optional<std::string> SqliteCodeGenerator::generate_drop_index(
    sql::IndexRequest const& r) const
{
    return "DROP INDEX " + quoted_name(r.name) + ";";
}

std::optional<std::string> SqliteCodeGenerator::generate_reindex(sql::IndexRequest const& r) const
{
    return "REINDEX " + quoted_name(r.name) + ";";
}

sql::CodeGenResult<std::vector<std::string>> SqliteCodeGenerator::generate_add_column(
    sql::ColumnRequest const& r) const
{
    // A missing type becomes empty text, which SQLite accepts as a column with no declared type.
    auto const data_type = r.data_type.value_or("");
    // Type and default are checked before assembly because they enter the statement unquoted; a
    // refusal returns before any text is built.
    TRY(sql::validate_ddl_fragment(data_type, "column type"));
    if (r.default_expr)
        TRY(sql::validate_ddl_fragment(*r.default_expr, "column default"));
    std::string statement = "ALTER TABLE " + quoted_name(r.table) + " ADD COLUMN "
        + quoted_name(r.column) + " " + data_type;
    if (!r.nullable)
        statement += " NOT NULL";
    if (r.default_expr)
        statement += " DEFAULT " + *r.default_expr;
    return std::vector<std::string> { statement + ";" };
}

sql::CodeGenResult<std::vector<std::string>> SqliteCodeGenerator::generate_drop_column(
    sql::ColumnRequest const& r) const
{
    // Versions are encoded as major * 1000000 + minor * 1000 + patch, so 3.34.1 is 3034001 and is
    // refused, while 3.35.0 is 3035000 and passes. The source is asked on each call, not cached.
    if (library_version_() < NATIVE_DROP_COLUMN)
        return fail(needs_rebuild());
    return std::vector<std::string> { "ALTER TABLE " + quoted_name(r.table) + " DROP COLUMN "
        + quoted_name(r.column) + ";" };
}

sql::CodeGenResult<std::vector<std::string>> SqliteCodeGenerator::generate_alter_column(
    sql::ColumnRequest const&) const
{
    // The request is not looked at: the answer is the same for any column and library version.
    return fail(needs_rebuild());
}

SqliteCodeGenerator const& sqlite_code_generator()
{
    // Built on first use, which the language makes thread-safe, and shared by later callers
    // through the reference.
    static SqliteCodeGenerator const generator;
    return generator;
}

std::vector<CodeGeneratorEntry> sqlite_code_generators()
{
    // These ids must match the strings sqlite_snippet compares. It also accepts "select_star",
    // which is not listed here.
    return { { "create_table", "CREATE TABLE", 10, false, false },
        { "drop_table", "DROP TABLE", 20, true, false } };
}

DbResult<std::string> sqlite_snippet(std::string const& generator, std::string const& table,
    std::vector<tarvo_db_core::schema::ColumnInfo> const& columns)
{
    if (generator == "drop_table")
        return "DROP TABLE " + quoted_name(table) + ";";
    if (generator == "select_star")
        return "SELECT * FROM " + quoted_name(table) + " LIMIT 100;";
    if (generator == "create_table")
        return create_table_text(table, columns);
    return fail(DbError::not_supported("Code generator '" + generator + "' not supported"));
}

bool sqlite_generator_reads_columns(std::string const& generator)
{
    // Unknown ids count as reading columns too, because only the two named here are exempt.
    return generator != "drop_table" && generator != "select_star";
}

DbResult<std::string> sqlite_generated_code(std::string const& generator, std::string const& table,
    std::vector<tarvo_db_core::schema::ColumnInfo> const& columns,
    tarvo_db_core::query::QueryGenerator const& templates)
{
    namespace query = tarvo_db_core::query;
    static std::map<std::string, query::TemplateKind> const kinds {
        { "insert", query::TemplateKind::Insert },
        { "update", query::TemplateKind::Update },
        { "delete", query::TemplateKind::Delete },
    };
    // If the template generator yields nothing, control falls through to sqlite_snippet, which
    // knows none of these three ids and so answers "not supported".
    if (auto kind = kinds.find(generator); kind != kinds.end()) {
        query::TemplateRequest request;
        request.table = table;
        request.columns = columns;
        request.kind = kind->second;
        if (auto generated = templates.generate_template(request))
            return generated->statement;
    }
    return sqlite_snippet(generator, table, columns);
}

} // namespace tarvo_db_sqlite::driver
