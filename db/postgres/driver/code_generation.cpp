/*
 * Builds PostgreSQL DDL as text and returns it to the caller; nothing here runs it. Object names
 * go through the dialect's quoting and enum labels become text literals, while types and default
 * expressions have to stay SQL and are therefore checked before they are inserted. A refusal takes
 * one of two forms: the methods for types return nullopt, and those for columns return an error
 * through CodeGenResult. The connection methods at the end offer the table snippets by id and load
 * a table's columns first where the snippet needs them.
 */
#include "db/postgres/driver/code_generation.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/core/sql/table_snippets.hpp"

#include <fmt/format.h>

namespace tarvo_db_postgres::driver {

namespace sql = tarvo_db_core::sql;

// One object serves every connection, because code_generator() returns a reference to it, so it
// cannot hold the state of a single connection.
const PostgresCodeGenerator POSTGRES_CODE_GENERATOR {};

namespace {

    const sql::SqlDialect& dialect()
    {
        return sql::PostgresDialect::instance();
    }

    std::string quoted_name(std::string_view name)
    {
        return dialect().quote_identifier(name);
    }

    // Serves indexes and types as well as tables, since PostgreSQL writes all three as
    // schema.name.
    std::string qualified(const std::optional<std::string>& schema, std::string_view name)
    {
        return dialect().qualified_table(schema, name);
    }

    // A label as a text literal that reads the same whatever standard_conforming_strings says.
    std::string text_literal(std::string_view text)
    {
        return dialect().value_to_literal(sql::Value::text(std::string(text)));
    }

    // Quotes each name by itself and then joins them; quoting the joined text would make a single
    // identifier of it.
    std::string quoted_list(const std::vector<std::string>& names)
    {
        std::string out;
        for (const auto& n : names) {
            if (!out.empty())
                out += ", ";
            out += quoted_name(n);
        }
        return out;
    }

} // namespace

// Judges only the shape of the text, not whether such a type exists. For "numeric(10,2)[]" the
// letters set `named`, the parentheses take `depth` to 1 and back to 0, and "[]" is consumed as a
// pair, so it is accepted.
bool is_safe_postgres_type_expression(std::string_view text)
{
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    // Trimming moves only the local view: text of nothing but spaces becomes empty and is refused,
    // while a caller that inserts an accepted text still inserts it with its outer spaces.
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    if (text.find_first_of("\"';") != std::string_view::npos)
        return false;
    for (std::string_view seq : { "--", "/*", "*/" })
        if (text.find(seq) != std::string_view::npos)
            return false;
    int depth = 0;
    // Requires at least one letter or underscore, so "10,2" is refused although each of its
    // characters is allowed.
    bool named = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            named = true;
        } else if ((c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\r'
            || c == ',' || c == '.') {
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Checked at each closing parenthesis and not just at the end: ")(" has equal counts
            // but is refused at its first character.
            if (depth == 0)
                return false;
            --depth;
        } else if (c == '[') {
            // Brackets pass only as an adjacent pair, so "integer[]" is accepted and "integer[3]"
            // is not. The extra step of `i` skips the "]", which the last branch would otherwise
            // refuse.
            if (i + 1 >= text.size() || text[i + 1] != ']')
                return false;
            ++i;
        } else {
            // Bytes outside ASCII end here too, so a type name with an accented letter is refused.
            return false;
        }
    }
    return depth == 0 && named;
}

std::optional<std::string> PostgresCodeGenerator::generate_create_index(
    const sql::IndexRequest& r) const
{
    // The index name stays unqualified because PostgreSQL creates an index in its table's schema
    // and accepts no schema before the name. Dropping or reindexing does name the schema, as the
    // index is otherwise looked up on the search path.
    return fmt::format("CREATE {}INDEX {} ON {} ({});", r.unique ? "UNIQUE " : "",
        quoted_name(r.name), qualified(r.schema, r.table), quoted_list(r.columns));
}

std::optional<std::string> PostgresCodeGenerator::generate_drop_index(
    const sql::IndexRequest& r) const
{
    return fmt::format("DROP INDEX {};", qualified(r.schema, r.name));
}

std::optional<std::string> PostgresCodeGenerator::generate_reindex(const sql::IndexRequest& r) const
{
    return fmt::format("REINDEX INDEX {};", qualified(r.schema, r.name));
}

std::optional<std::string> PostgresCodeGenerator::generate_add_foreign_key(
    const sql::ForeignKeyRequest& r) const
{
    std::string s = fmt::format(
        "ALTER TABLE {}\n    ADD CONSTRAINT {}\n    FOREIGN KEY ({})\n    REFERENCES {} ({})",
        qualified(r.schema, r.table), quoted_name(r.name), quoted_list(r.columns),
        qualified(r.referenced_schema, r.referenced_table), quoted_list(r.referenced_columns));
    // Without an action the clause is left out, and PostgreSQL applies NO ACTION.
    if (r.on_delete)
        s += "\n    ON DELETE " + *r.on_delete;
    if (r.on_update)
        s += "\n    ON UPDATE " + *r.on_update;
    return s + ";";
}

std::optional<std::string> PostgresCodeGenerator::generate_drop_foreign_key(
    const sql::ForeignKeyRequest& r) const
{
    // A constraint name is local to its table, so only the table is qualified.
    return fmt::format(
        "ALTER TABLE {} DROP CONSTRAINT {};", qualified(r.schema, r.table), quoted_name(r.name));
}

std::optional<std::string> PostgresCodeGenerator::generate_create_type(
    const sql::TypeRequest& r) const
{
    // The first filled part decides the kind: labels give an enum, then a base type a domain, then
    // attributes a composite type. An empty label list therefore never means an enum without
    // values, and a request with none of the three returns nullopt.
    if (!r.labels.empty()) {
        std::string labels;
        for (const auto& l : r.labels) {
            if (!labels.empty())
                labels += ", ";
            labels += text_literal(l);
        }
        return fmt::format("CREATE TYPE {} AS ENUM ({});", qualified(r.schema, r.name), labels);
    }
    if (r.base_type) {
        if (!is_safe_postgres_type_expression(*r.base_type))
            return std::nullopt;
        return fmt::format("CREATE DOMAIN {} AS {};", qualified(r.schema, r.name), *r.base_type);
    }
    if (r.attributes.empty())
        return std::nullopt;
    std::string lines;
    for (const auto& a : r.attributes) {
        // One refused attribute type gives up the whole statement, so no type is generated with an
        // attribute left out.
        if (!is_safe_postgres_type_expression(a.data_type))
            return std::nullopt;
        if (!lines.empty())
            lines += ",\n";
        lines += "    " + quoted_name(a.name) + " " + a.data_type;
    }
    return fmt::format("CREATE TYPE {} AS (\n{}\n);", qualified(r.schema, r.name), lines);
}

std::optional<std::string> PostgresCodeGenerator::generate_drop_type(
    const sql::TypeRequest& r) const
{
    return fmt::format("DROP TYPE {};", qualified(r.schema, r.name));
}

std::optional<std::string> PostgresCodeGenerator::generate_add_enum_value(
    const sql::EnumValueRequest& r) const
{
    // With no BEFORE or AFTER, PostgreSQL puts the new label last in the enum's sort order.
    return fmt::format(
        "ALTER TYPE {} ADD VALUE {};", qualified(r.schema, r.type_name), text_literal(r.label));
}

sql::CodeGenResult<std::vector<std::string>> PostgresCodeGenerator::generate_add_column(
    const ColumnRequest& r) const
{
    const std::string type = r.data_type.value_or("");
    TRY(sql::validate_ddl_fragment(type, "column type"));
    if (r.default_expr)
        TRY(sql::validate_ddl_fragment(*r.default_expr, "column default"));
    std::string s = fmt::format("ALTER TABLE {} ADD COLUMN {} {}", qualified(r.schema, r.table),
        quoted_name(r.column), type);
    // On a table that already has rows, PostgreSQL refuses NOT NULL when no default fills the new
    // column.
    if (!r.nullable)
        s += " NOT NULL";
    if (r.default_expr)
        s += " DEFAULT " + *r.default_expr;
    return std::vector<std::string> { s + ";" };
}

sql::CodeGenResult<std::vector<std::string>> PostgresCodeGenerator::generate_drop_column(
    const ColumnRequest& r) const
{
    return std::vector<std::string> { fmt::format(
        "ALTER TABLE {} DROP COLUMN {};", qualified(r.schema, r.table), quoted_name(r.column)) };
}

sql::CodeGenResult<std::vector<std::string>> PostgresCodeGenerator::generate_alter_column(
    const ColumnRequest& r) const
{
    // A request without a default sets `default_changes` to false, which leaves the column's
    // default alone. DROP DEFAULT needs a change with that flag set and no `new_default`.
    AlterColumnChange change { r.table, r.schema, r.column, r.data_type, r.nullable,
        r.default_expr.has_value(), r.default_expr };
    return generate_alter_column_change(change);
}

sql::CodeGenResult<std::vector<std::string>> PostgresCodeGenerator::generate_alter_column_change(
    const AlterColumnChange& c) const
{
    if (c.new_type)
        TRY(sql::validate_ddl_fragment(*c.new_type, "column type"));
    if (c.default_changes && c.new_default)
        TRY(sql::validate_ddl_fragment(*c.new_default, "column default"));
    const std::string head = fmt::format(
        "ALTER TABLE {} ALTER COLUMN {}", qualified(c.schema, c.table), quoted_name(c.column));
    // Each requested change becomes its own statement: type "bigint" with nullable false gives a
    // TYPE statement, then SET NOT NULL. The default comes after the type, so PostgreSQL checks it
    // against the new type.
    std::vector<std::string> out;
    if (c.new_type)
        out.push_back(fmt::format("{} TYPE {};", head, *c.new_type));
    if (c.nullable)
        out.push_back(fmt::format("{} {};", head, *c.nullable ? "DROP NOT NULL" : "SET NOT NULL"));
    if (c.default_changes)
        out.push_back(c.new_default ? fmt::format("{} SET DEFAULT {};", head, *c.new_default)
                                    : fmt::format("{} DROP DEFAULT;", head));
    // A change that asks for nothing is an error, so a successful result holds at least one
    // statement.
    if (out.empty())
        return tarvo_base::fail(sql::CodeGenError {
            "ALTER COLUMN requires at least one of: type, nullable, default", std::nullopt });
    return out;
}

const std::vector<CodeGeneratorDescriptor>& postgres_code_generators()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CodeGeneratorDescriptor> list {
        { "create_table", "CREATE TABLE", 10, false },
        { "truncate", "TRUNCATE", 20, true },
        { "drop_table", "DROP TABLE", 21, true },
    };
    return list;
}

std::optional<std::string> generate_table_code(
    std::string_view generator, const TableDescription& t)
{
    return sql::table_snippet(dialect(), generator, t.schema, t.name, t.columns);
}

} // namespace tarvo_db_postgres::driver

#include "db/postgres/driver/connection.hpp"

namespace tarvo_db_postgres::driver {

const tarvo_db_core::sql::CodeGenerator& PostgresConnection::code_generator() const
{
    return POSTGRES_CODE_GENERATOR;
}

std::vector<std::string> PostgresConnection::code_generators() const
{
    std::vector<std::string> ids;
    for (const auto& d : postgres_code_generators())
        ids.push_back(d.id);
    return ids;
}

DbResult<std::string> PostgresConnection::generate_code(
    const std::string& generator, const core::ObjectSummary& object)
{
    TableDescription table { object.name, object.schema, std::nullopt };
    // Only these snippets get the columns; for "truncate" the call to table_details is skipped,
    // and `columns` stays nullopt.
    if (generator == "create_table" || generator == "insert" || generator == "update"
        || generator == "delete") {
        auto details = TRY(table_details(object));
        table.columns = std::move(details.columns);
    }
    // An empty answer is how an unknown id shows itself, and it becomes the not-supported error
    // below.
    if (auto text = generate_table_code(generator, table))
        return *text;
    return tarvo_base::fail(
        core::DbError::not_supported("Code generator '" + generator + "' not supported"));
}

} // namespace tarvo_db_postgres::driver
