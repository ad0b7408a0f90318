/*
 * Builds SQLite DDL, table snippets and editor templates as text, without running any of it.
 * SqliteCodeGenerator produces index and column statements, checking raw fragments and the library
 * version where a request depends on them. generate_code maps a generator id to a snippet written
 * from a TableInfo, whose column list may be absent and then counts as empty. Both paths quote
 * identifiers through SqliteDialect but insert column types and defaults as written.
 */
#include "db/sqlite/driver/code_generator.hpp"

#include "db/sqlite/driver/dialect.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace tarvo_db_sqlite {

using tarvo_base::fail;

namespace {

    // Returned for a column drop on an older library and for any column alteration; callers can
    // recognise both by the same code.
    CodeGenError needs_rebuild()
    {
        return { "SQLite requires a table rebuild", std::string("DBF-158") };
    }

    std::string quoted_list(std::vector<std::string> const& names)
    {
        std::vector<std::string> quoted;
        for (auto const& n : names)
            quoted.push_back(SqliteDialect::quote_identifier(n));
        return fmt::format("{}", fmt::join(quoted, ", "));
    }

    // Compares with "integer" ignoring ASCII case, independent of the locale. "INTEGER" matches;
    // "INT" fails on length and "INTEGER(8)" does too.
    bool is_integer_type(std::string const& type)
    {
        static constexpr std::string_view word = "integer";
        if (type.size() != word.size())
            return false;
        for (std::size_t i = 0; i < type.size(); ++i) {
            char c = type[i];
            // Upper and lower case ASCII letters lie 32 apart: 'I' is 73 and becomes 105, 'i'.
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
            if (c != word[i])
                return false;
        }
        return true;
    }

    // Emits the columns in their given order, then the key. Where the key goes depends on its size
    // and type: one integer column carries PRIMARY KEY itself, and other keys get a separate line
    // at the end.
    std::string create_table_text(TableInfo const& table)
    {
        std::string out = "CREATE TABLE " + SqliteDialect::quote_identifier(table.name) + " (\n";
        // An absent column list is treated as an empty one, so the loops below need no further
        // check.
        auto const columns = table.columns.value_or(std::vector<ColumnInfo> {});
        std::vector<std::string> keys;
        for (auto const& c : columns) {
            if (c.primary_key)
                keys.push_back(c.name);
        }
        // Stays false unless there is exactly one key column and its type is "integer". It decides
        // both the per-column marker and the closing line, so the key is never written twice.
        bool inline_key = false;
        if (keys.size() == 1) {
            for (auto const& c : columns)
                inline_key = inline_key || (c.primary_key && is_integer_type(c.data_type));
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            auto const& c = columns[i];
            out += "    " + SqliteDialect::quote_identifier(c.name);
            if (!c.data_type.empty())
                out += " " + c.data_type;
            if (!c.nullable)
                out += " NOT NULL";
            if (inline_key && c.primary_key)
                out += " PRIMARY KEY";
            if (c.default_value)
                out += " DEFAULT " + *c.default_value;
            bool const last = i + 1 == columns.size();
            // A trailing comma before the closing parenthesis is a syntax error, so the last
            // column gets one only when the PRIMARY KEY line comes next. With an integer key id
            // and a column name, id ends in a comma and name does not.
            if (!last || (!keys.empty() && !inline_key))
                out += ",";
            out += "\n";
        }
        if (!keys.empty() && !inline_key)
            out += "    PRIMARY KEY (" + quoted_list(keys) + ")\n";
        return out + ");";
    }

    // Editor templates: every column listed, values left for the user to fill in.
    std::string insert_template(TableInfo const& table)
    {
        std::vector<std::string> names;
        for (auto const& c : table.columns.value_or(std::vector<ColumnInfo> {}))
            names.push_back(c.name);
        // One placeholder per column keeps names and values in step: three columns give "?, ?, ?".
        std::vector<std::string> blanks(names.size(), "?");
        return fmt::format("INSERT INTO {} ({})\nVALUES ({});",
            SqliteDialect::quote_identifier(table.name), quoted_list(names),
            fmt::join(blanks, ", "));
    }

    // Builds the WHERE text shared by the update and delete templates, joining the key columns so
    // that a composite key is matched in full: keys a and b give two comparisons linked by AND.
    std::string key_condition(TableInfo const& table)
    {
        std::vector<std::string> parts;
        for (auto const& c : table.columns.value_or(std::vector<ColumnInfo> {})) {
            if (c.primary_key)
                parts.push_back(SqliteDialect::quote_identifier(c.name) + " = ?");
        }
        // Without a key there is nothing to identify a row by. The marker is not valid SQL, so the
        // template cannot run until the user replaces it, instead of touching the whole table.
        return parts.empty() ? std::string("<condition>")
                             : fmt::format("{}", fmt::join(parts, " AND "));
    }

    std::string update_template(TableInfo const& table)
    {
        // Key columns are left out of SET because they select the row. The placeholders for new
        // values therefore come first, followed by those of the key in the WHERE clause.
        std::vector<std::string> sets;
        for (auto const& c : table.columns.value_or(std::vector<ColumnInfo> {})) {
            if (!c.primary_key)
                sets.push_back(SqliteDialect::quote_identifier(c.name) + " = ?");
        }
        return fmt::format("UPDATE {}\nSET {}\nWHERE {};",
            SqliteDialect::quote_identifier(table.name), fmt::join(sets, ", "),
            key_condition(table));
    }

    std::string delete_template(TableInfo const& table)
    {
        return fmt::format("DELETE FROM {}\nWHERE {};", SqliteDialect::quote_identifier(table.name),
            key_condition(table));
    }

} // namespace

// Guards fragments that are pasted into DDL unquoted. The search is on plain text with no regard
// to SQL quoting, so a default of 'a;b' is refused although its semicolon sits inside a string
// literal.
tarvo_base::Result<void, CodeGenError> validate_ddl_fragment(
    std::string const& fragment, std::string const& label)
{
    for (auto const* sequence : { ";", "--", "/*", "*/" }) {
        if (fragment.find(sequence) != std::string::npos)
            return fail(CodeGenError { label + " contains a disallowed SQL sequence (\"" + sequence
                    + "\"); statement terminators and comment markers are rejected to prevent DDL "
                      "injection",
                std::nullopt });
    }
    return {};
}

SqliteCodeGenerator::SqliteCodeGenerator(VersionSource library_version)
    : library_version_(std::move(library_version))
{
    // Calling an empty std::function throws, so a generator built without a source asks the SQLite
    // library itself. Passing a source lets a caller decide which version generate_drop_column
    // sees.
    if (!library_version_)
        library_version_ = [] { return sqlite3_libversion_number(); };
}

std::string SqliteCodeGenerator::generate_create_index(std::string const& index,
    std::string const& table, std::vector<std::string> const& columns, bool unique) const
{
    // Column order is kept as given, since it determines which lookups an index can serve.
    return fmt::format("CREATE {}INDEX {} ON {} ({});", unique ? "UNIQUE " : "",
        SqliteDialect::quote_identifier(index), SqliteDialect::quote_identifier(table),
        quoted_list(columns));
}

std::string SqliteCodeGenerator::generate_drop_index(std::string const& index) const
{
    return "DROP INDEX " + SqliteDialect::quote_identifier(index) + ";";
}

std::string SqliteCodeGenerator::generate_reindex(std::string const& index) const
{
    return "REINDEX " + SqliteDialect::quote_identifier(index) + ";";
}

tarvo_base::Result<std::vector<std::string>, CodeGenError> SqliteCodeGenerator::generate_add_column(
    std::string const& table, std::string const& column, std::string const& data_type,
    std::optional<std::string> const& default_value, bool nullable) const
{
    // Both checks run before the statement is put together, and TRY passes the first refusal on to
    // the caller. The label tells the user which of the two inputs was refused.
    TRY(validate_ddl_fragment(data_type, "column type"));
    if (default_value)
        TRY(validate_ddl_fragment(*default_value, "column default"));
    std::string statement = "ALTER TABLE " + SqliteDialect::quote_identifier(table) + " ADD COLUMN "
        + SqliteDialect::quote_identifier(column) + " " + data_type;
    if (!nullable)
        statement += " NOT NULL";
    if (default_value)
        statement += " DEFAULT " + *default_value;
    return std::vector<std::string> { statement + ";" };
}

tarvo_base::Result<std::vector<std::string>, CodeGenError>
SqliteCodeGenerator::generate_drop_column(std::string const& table, std::string const& column) const
{
    // SQLite numbers its versions as major * 1000000 + minor * 1000 + patch, so the limit is
    // 3.35.0. Version 3.34.1 gives 3034001 and needs a rebuild; 3.35.1 gives 3035001 and drops the
    // column directly.
    if (library_version_() < 3035000)
        return fail(needs_rebuild());
    return std::vector<std::string> { "ALTER TABLE " + SqliteDialect::quote_identifier(table)
        + " DROP COLUMN " + SqliteDialect::quote_identifier(column) + ";" };
}

tarvo_base::Result<std::vector<std::string>, CodeGenError>
SqliteCodeGenerator::generate_alter_column() const
{
    // Takes no arguments and consults no version, because the refusal holds for any column.
    return fail(needs_rebuild());
}

std::vector<CodeGeneratorEntry> sqlite_code_generators()
{
    // The first field of an entry is the id that generate_code compares, so renaming it in one
    // place breaks the other. Only drop_table is marked destructive.
    return { { "create_table", "CREATE TABLE", 10, false, false },
        { "drop_table", "DROP TABLE", 20, true, false } };
}

// The match on the id is exact and case-sensitive, and an unknown id comes back as a "not
// supported" error that names it. The drop and select snippets use only the table's name, so they
// work without a column list.
DbResult<std::string> generate_code(std::string const& generator, TableInfo const& table)
{
    auto const quoted = SqliteDialect::quote_identifier(table.name);
    if (generator == "insert")
        return insert_template(table);
    if (generator == "update")
        return update_template(table);
    if (generator == "delete")
        return delete_template(table);
    if (generator == "drop_table")
        return "DROP TABLE " + quoted + ";";
    if (generator == "select_star")
        return "SELECT * FROM " + quoted + " LIMIT 100;";
    if (generator == "create_table")
        return create_table_text(table);
    return fail(DbError::not_supported("Code generator '" + generator + "' not supported"));
}

} // namespace tarvo_db_sqlite
