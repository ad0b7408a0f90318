/*
 * Turns structure-edit requests and snippet names into MySQL statement text. Names go through the
 * shared dialect's quoting, while column types and defaults are pasted as given once the fragment
 * check has accepted them. The index and foreign key methods report an unsupported option as an
 * absent value, whereas the column methods return a list of statements to run in order, or an
 * error. The connection's own entry point reads the table's details first when a snippet needs
 * them, then leaves the text to the same free function.
 */
#include "db/mysql/driver/code_generation.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/core/sql/table_snippets.hpp"
#include "db/mysql/driver/connection.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tarvo_db_mysql::driver {

namespace sql = tarvo_db_core::sql;

// A namespace-scope const would be private to this file; the header's extern declaration is what
// gives it external linkage, so the include must stay.
const MysqlCodeGenerator MYSQL_CODE_GENERATOR {};

namespace {

    const sql::SqlDialect& dialect()
    {
        return sql::MysqlDialect::instance();
    }

    std::string quoted_name(std::string_view name)
    {
        return dialect().quote_identifier(name);
    }

    std::string qualified(const std::optional<std::string>& schema, std::string_view name)
    {
        return dialect().qualified_table(schema, name);
    }

    // The separator depends on whether text has been written yet, so {a, b} gives the two quoted
    // names with one ", " between them. An empty list gives an empty string.
    std::string quoted_list(const std::vector<std::string>& names)
    {
        std::string out;
        for (const auto& n : names)
            out += (out.empty() ? "" : ", ") + quoted_name(n);
        return out;
    }

    std::string upper_trimmed(std::string_view s)
    {
        return tarvo_base::text::ascii_upper(tarvo_base::text::trim_ascii(s));
    }

    // The engine's referential action words, or nothing for any other text.
    std::optional<std::string> action(const std::optional<std::string>& text)
    {
        static constexpr std::string_view allowed[]
            = { "CASCADE", "SET NULL", "SET DEFAULT", "RESTRICT", "NO ACTION" };
        // Absent text becomes "" and matches nothing. " set null " becomes "SET NULL" and matches,
        // but two spaces between the words would not.
        const std::string u = upper_trimmed(text.value_or(""));
        for (auto a : allowed)
            if (u == a)
                return u;
        return std::nullopt;
    }

    // The first rejected fragment ends the check through TRY, and its error goes to the caller;
    // absent fragments are skipped.
    sql::CodeGenResult<void> check_fragments(const sql::ColumnRequest& r)
    {
        if (r.data_type)
            TRY(sql::validate_ddl_fragment(*r.data_type, "column type"));
        if (r.default_expr)
            TRY(sql::validate_ddl_fragment(*r.default_expr, "column default"));
        return {};
    }

    // Dereferences the type, so callers must have ruled out a blank one first. NULL is written out
    // as well as NOT NULL, because MODIFY and CHANGE replace the whole column definition.
    std::string column_tail(const sql::ColumnRequest& r)
    {
        std::string s = " " + *r.data_type + (r.nullable ? " NULL" : " NOT NULL");
        if (r.default_expr)
            s += " DEFAULT " + *r.default_expr;
        return s;
    }

    // Text made only of whitespace counts as absent, so a type of "  " is handled as no type at
    // all.
    bool blank(const std::optional<std::string>& s)
    {
        return !s || upper_trimmed(*s).empty();
    }

} // namespace

std::optional<std::string> MysqlCodeGenerator::generate_create_index(
    const sql::IndexRequest& r) const
{
    std::string kind = r.unique ? "UNIQUE " : "";
    std::string using_clause;
    // A method lands in one of two places: "btree" on a unique index gives CREATE UNIQUE INDEX ...
    // USING BTREE, while "fulltext" replaces the kind and gives CREATE FULLTEXT INDEX. FULLTEXT or
    // SPATIAL combined with unique falls through to the refusal, since MySQL has no such index. A
    // blank method leaves the choice to the server.
    if (r.method) {
        const std::string m = upper_trimmed(*r.method);
        if (m == "BTREE" || m == "HASH")
            using_clause = " USING " + m;
        else if ((m == "FULLTEXT" || m == "SPATIAL") && !r.unique)
            kind = m + " ";
        else if (!m.empty())
            return std::nullopt;
    }
    return fmt::format("CREATE {}INDEX {} ON {} ({}){};", kind, quoted_name(r.name),
        qualified(r.schema, r.table), quoted_list(r.columns), using_clause);
}

std::optional<std::string> MysqlCodeGenerator::generate_drop_index(const sql::IndexRequest& r) const
{
    // MySQL index names are unique only within their table, so the statement has to name the table
    // too.
    return fmt::format("DROP INDEX {} ON {};", quoted_name(r.name), qualified(r.schema, r.table));
}

std::optional<std::string> MysqlCodeGenerator::generate_add_foreign_key(
    const sql::ForeignKeyRequest& r) const
{
    std::string s = fmt::format(
        "ALTER TABLE {}\n    ADD CONSTRAINT {}\n    FOREIGN KEY ({})\n    REFERENCES {} ({})",
        qualified(r.schema, r.table), quoted_name(r.name), quoted_list(r.columns),
        qualified(r.referenced_schema, r.referenced_table), quoted_list(r.referenced_columns));
    // An absent action adds no clause and the server's default applies; a present but unrecognised
    // one, even blank text, abandons the whole statement.
    if (r.on_delete) {
        auto a = action(r.on_delete);
        if (!a)
            return std::nullopt;
        s += "\n    ON DELETE " + *a;
    }
    if (r.on_update) {
        auto a = action(r.on_update);
        if (!a)
            return std::nullopt;
        s += "\n    ON UPDATE " + *a;
    }
    return s + ";";
}

std::optional<std::string> MysqlCodeGenerator::generate_drop_foreign_key(
    const sql::ForeignKeyRequest& r) const
{
    return fmt::format(
        "ALTER TABLE {} DROP FOREIGN KEY {};", qualified(r.schema, r.table), quoted_name(r.name));
}

sql::CodeGenResult<std::vector<std::string>> MysqlCodeGenerator::generate_add_column(
    const ColumnRequest& r) const
{
    TRY(sql::validate_ddl_fragment(r.data_type.value_or(""), "column type"));
    if (r.default_expr)
        TRY(sql::validate_ddl_fragment(*r.default_expr, "column default"));
    // This must come before the type is dereferenced below.
    if (blank(r.data_type))
        return tarvo_base::fail(
            sql::CodeGenError { "ADD COLUMN requires a column type", std::nullopt });
    std::string s = fmt::format("ALTER TABLE {} ADD COLUMN {} {}", qualified(r.schema, r.table),
        quoted_name(r.column), *r.data_type);
    if (!r.nullable)
        s += " NOT NULL";
    if (r.default_expr)
        s += " DEFAULT " + *r.default_expr;
    return std::vector<std::string> { s + ";" };
}

sql::CodeGenResult<std::vector<std::string>> MysqlCodeGenerator::generate_drop_column(
    const ColumnRequest& r) const
{
    return std::vector<std::string> { fmt::format(
        "ALTER TABLE {} DROP COLUMN {};", qualified(r.schema, r.table), quoted_name(r.column)) };
}

sql::CodeGenResult<std::vector<std::string>> MysqlCodeGenerator::generate_alter_column(
    const ColumnRequest& r) const
{
    TRY(check_fragments(r));
    const std::string table = qualified(r.schema, r.table);
    // A new name equal to the current one is no rename, so such a request with a type uses MODIFY
    // rather than CHANGE.
    const bool renames = r.new_name && *r.new_name != r.column;
    if (!blank(r.data_type)) {
        if (renames)
            return std::vector<std::string> { fmt::format("ALTER TABLE {} CHANGE COLUMN {} {}{};",
                table, quoted_name(r.column), quoted_name(*r.new_name), column_tail(r)) };
        return std::vector<std::string> { fmt::format(
            "ALTER TABLE {} MODIFY COLUMN {}{};", table, quoted_name(r.column), column_tail(r)) };
    }
    // Without a type, up to two statements come out and their order matters: SET DEFAULT still
    // addresses the column by its old name, so it has to run before RENAME COLUMN.
    std::vector<std::string> out;
    if (r.default_expr)
        out.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} SET DEFAULT {};", table,
            quoted_name(r.column), *r.default_expr));
    if (renames)
        out.push_back(fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {};", table,
            quoted_name(r.column), quoted_name(*r.new_name)));
    // Reached when there is neither a type, a default nor a real rename, which leaves nullability
    // as the only possible change.
    if (out.empty())
        return tarvo_base::fail(sql::CodeGenError {
            "MySQL changes a column's nullability only together with its type; give the column "
            "type",
            std::nullopt });
    return out;
}

const std::vector<std::string>& mysql_code_generators()
{
    // Built once on first use, which the language makes thread-safe, and kept for the life of the
    // program, so the returned reference stays valid.
    static const std::vector<std::string> list { "create_table", "truncate", "drop_table" };
    return list;
}

std::optional<std::string> generate_table_code(
    std::string_view generator, const TableDescription& t)
{
    // The server's own text is the one that says everything (engine, partitions, options).
    if (generator == "create_table" && t.ddl && !t.ddl->empty())
        return *t.ddl + ";";
    // Also serves create_table when the server's text is absent or empty, building it from the
    // columns instead.
    return sql::table_snippet(dialect(), generator, t.schema, t.name, t.columns);
}

const tarvo_db_core::sql::CodeGenerator& MysqlConnection::code_generator() const
{
    return MYSQL_CODE_GENERATOR;
}

std::vector<std::string> MysqlConnection::code_generators() const
{
    return mysql_code_generators();
}

DbResult<std::string> MysqlConnection::generate_code(
    const std::string& generator, const core::ObjectSummary& object)
{
    TableDescription table { object.name, object.schema, std::nullopt, std::nullopt };
    // Only these four need columns or the server's DDL; truncate and drop_table work from the name
    // alone and skip the catalogue read. A failed read is returned as it is.
    if (generator == "create_table" || generator == "insert" || generator == "update"
        || generator == "delete") {
        auto details = TRY(table_details(object));
        table.columns = std::move(details.columns);
        table.ddl = std::move(details.ddl);
    }
    if (auto text = generate_table_code(generator, table))
        return *text;
    return tarvo_base::fail(
        core::DbError::not_supported("Code generator '" + generator + "' not supported"));
}

} // namespace tarvo_db_mysql::driver
