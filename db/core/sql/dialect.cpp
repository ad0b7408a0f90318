/*
 * Supplies the SQL text shared by the engine dialects: base-class defaults for quoting, limits and
 * DROP TABLE, a ready ANSI-style dialect, and free helpers that write literals and upserts. The
 * helpers take the dialect as a parameter and call back into its virtual methods, so an engine
 * that overrides only quote_identifier or escape_string still gets its own spelling from them.
 * Control therefore runs from a dialect's value_to_literal into default_value_literal and back to
 * the same dialect for escaping and array items. Nothing here keeps state between calls; each
 * method builds and returns a new string.
 */
#include "db/core/sql/dialect.hpp"

#include "db/core/detail/utf8.hpp"

#include <cmath>

namespace tarvo_db_core::sql {

namespace {

    // Only the closing character is doubled, since it alone could end the identifier early: a]b in
    // brackets becomes [a]]b], while an embedded [ stays single. An empty identifier still yields
    // the two enclosing characters.
    std::string enclosed(std::string_view identifier, char open, char close)
    {
        std::string out;
        out.reserve(identifier.size() + 2);
        out += open;
        for (char c : identifier) {
            if (c == close)
                out += close;
            out += c;
        }
        out += close;
        return out;
    }

} // namespace

std::string quote_double_quoted_identifier(std::string_view identifier)
{
    return enclosed(identifier, '"', '"');
}

std::string quote_backtick_identifier(std::string_view identifier)
{
    return enclosed(identifier, '`', '`');
}

std::string quote_bracket_identifier(std::string_view identifier)
{
    return enclosed(identifier, '[', ']');
}

std::string SqlDialect::quote_identifier(std::string_view identifier) const
{
    return quote_double_quoted_identifier(identifier);
}

// The declared type is ignored here; an engine whose literals depend on the column's type
// overrides this.
std::string SqlDialect::value_to_literal_typed(
    const Value& value, const std::optional<std::string>&) const
{
    return value_to_literal(value);
}

std::string SqlDialect::comparison_column_expr(std::string_view column_expr, std::string_view) const
{
    return std::string(column_expr);
}

// The pieces are joined unchanged, so the column must already be quoted and the value already be a
// literal.
std::string SqlDialect::json_filter_expr(
    std::string_view column, std::string_view op, std::string_view value, std::string_view) const
{
    return std::string(column) + " " + std::string(op) + " " + std::string(value);
}

std::string SqlDialect::normalize_identifier(std::string_view identifier) const
{
    return utf8::unicode_lower(identifier);
}

std::string SqlDialect::limit_clause(std::uint32_t limit) const
{
    return "LIMIT " + std::to_string(limit);
}

std::string SqlDialect::limit_offset_clause(std::uint32_t limit, std::uint64_t offset) const
{
    // A zero offset skips no rows, so the clause is left out.
    if (offset == 0)
        return "LIMIT " + std::to_string(limit);
    return "LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
}

// Tests whether a limit is present, not its size: a limit of 0 still gives "LIMIT 0". With neither
// a limit nor an offset there is no clause at all, which the caller sees as nullopt and not as an
// empty string.
std::optional<std::string> SqlDialect::select_limit_offset_clause(
    std::optional<std::uint64_t> limit, std::uint64_t offset, bool) const
{
    if (limit && offset != 0)
        return "LIMIT " + std::to_string(*limit) + "\nOFFSET " + std::to_string(offset);
    if (limit)
        return "LIMIT " + std::to_string(*limit);
    if (offset != 0)
        return "OFFSET " + std::to_string(offset);
    return std::nullopt;
}

DbResult<std::string> SqlDialect::drop_table_statement(const std::optional<std::string>& schema,
    std::string_view table, bool if_exists, bool cascade) const
{
    // Refused before any text is built, so the caller gets an error and never a DROP that silently
    // lost its CASCADE. The base class answers false to supports_drop_cascade, so an engine must
    // opt in.
    if (cascade && !supports_drop_cascade())
        return tarvo_base::fail(DbError::not_supported(
            "this database does not support DROP ... CASCADE; drop the dependent objects first"));
    // Schema and table are quoted separately; quoting the joined name would make the point part of
    // one identifier.
    std::string name = schema ? quote_identifier(*schema) + "." + quote_identifier(table)
                              : quote_identifier(table);
    std::string out = "DROP TABLE ";
    if (if_exists)
        out += "IF EXISTS ";
    out += name;
    if (cascade)
        out += " CASCADE";
    return out;
}

// The high half of the byte comes first: 0xab gives 10 and 11, hence "ab". Other dialects cut the
// two leading characters and the final quote off this result to reuse the bare digits, so the
// X'...' frame must keep its shape.
std::string hex_bytes_literal(const std::vector<std::uint8_t>& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out = "X'";
    for (auto b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    out += '\'';
    return out;
}

// No zone offset is written; dialects that need the instant marked as UTC build their own text.
std::string date_time_text(const core::DateTime& dt)
{
    return core::format_date(dt.date) + " " + core::format_time(dt.time, true);
}

std::string default_value_literal(const SqlDialect& dialect, const Value& value)
{
    // escape_string returns text without quotes, so they are added here, once.
    auto quoted = [&](std::string_view text) { return "'" + dialect.escape_string(text) + "'"; };
    switch (value.kind()) {
    case core::ValueKind::Null:
    case core::ValueKind::Unsupported:
        return "NULL";
    case core::ValueKind::Bool:
        return *value.get_if<bool>() ? "TRUE" : "FALSE";
    case core::ValueKind::Int:
        return std::to_string(*value.get_if<std::int64_t>());
    case core::ValueKind::Float: {
        double f = *value.get_if<double>();
        // NaN and the infinities have no numeric spelling, so they go in quotes and before the
        // ordinary formatting. PostgreSQL adds its cast to this result, giving 'NaN'::float8.
        if (std::isnan(f))
            return "'NaN'";
        if (std::isinf(f))
            return f > 0 ? "'Infinity'" : "'-Infinity'";
        return core::format_float_positional(f);
    }
    case core::ValueKind::Text:
        return quoted(value.get_if<core::Text>()->text);
    case core::ValueKind::Bytes:
        return hex_bytes_literal(value.get_if<core::Bytes>()->bytes);
    case core::ValueKind::Json:
        return quoted(value.get_if<core::Json>()->text);
    case core::ValueKind::Decimal: {
        const auto& text = value.get_if<core::Decimal>()->text;
        // The decimal's text enters the statement without quotes, so anything but a number must be
        // replaced.
        return is_plain_number(text) ? text : "NULL";
    }
    case core::ValueKind::DateTime:
        return quoted(date_time_text(*value.get_if<core::DateTime>()));
    case core::ValueKind::Date:
        return quoted(core::format_date(*value.get_if<core::Date>()));
    case core::ValueKind::Time:
        return quoted(core::format_time(*value.get_if<core::Time>(), true));
    case core::ValueKind::Array: {
        std::string out = "ARRAY[";
        bool first = true;
        for (const auto& item : value.get_if<core::Array>()->items) {
            if (!first)
                out += ", ";
            first = false;
            // Goes through the virtual method, so items, nested arrays included, take the engine's
            // own literal form.
            out += dialect.value_to_literal(item);
        }
        return out + "]";
    }
    case core::ValueKind::Document: {
        std::string json;
        // The opening {"Document": is 12 characters and the closing brace one more, hence the 13
        // taken off the length below.
        core::serialize(value, json);
        // The tagged form of a document is {"Document":{...}}; the literal holds its members.
        return quoted(json.substr(12, json.size() - 13));
    }
    case core::ValueKind::ObjectId:
        return quoted(value.get_if<core::ObjectId>()->text);
    }
    return "NULL";
}

// Returns nullopt when there is nothing to insert or no key to conflict on. For id = 1 and name =
// 'a' with key id and an update of name, the default dialect gives INSERT INTO "t" ("id", "name")
// VALUES (1, 'a') ON CONFLICT ("id") DO UPDATE SET "name" = 'a'.
std::optional<std::string> on_conflict_upsert(const SqlDialect& dialect,
    const std::optional<std::string>& schema, std::string_view table,
    const std::vector<ColumnAssignment>& assignments,
    const std::vector<std::string>& conflict_columns,
    const std::vector<ColumnAssignment>& update_assignments)
{
    if (assignments.empty() || conflict_columns.empty())
        return std::nullopt;
    std::string columns, values, keys;
    // Names and values grow in the same pass, which keeps each value at its column's position.
    for (const auto& a : assignments) {
        columns += (columns.empty() ? "" : ", ") + dialect.quote_identifier(a.column);
        values += (values.empty() ? "" : ", ") + dialect.value_to_literal(a.value);
    }
    for (const auto& k : conflict_columns)
        keys += (keys.empty() ? "" : ", ") + dialect.quote_identifier(k);
    std::string out = "INSERT INTO " + dialect.qualified_table(schema, table) + " (" + columns
        + ") VALUES (" + values + ") ON CONFLICT (" + keys + ") DO ";
    // With nothing to update, a conflicting row is left as it is.
    if (update_assignments.empty())
        return out + "NOTHING";
    std::string sets;
    for (const auto& a : update_assignments)
        sets += (sets.empty() ? "" : ", ") + dialect.quote_identifier(a.column) + " = "
            + dialect.value_to_literal(a.value);
    return out + "UPDATE SET " + sets;
}

std::string DefaultSqlDialect::qualified_table(
    const std::optional<std::string>& schema, std::string_view table) const
{
    if (schema)
        return quote_identifier(*schema) + "." + quote_identifier(table);
    return quote_identifier(table);
}

std::string DefaultSqlDialect::value_to_literal(const Value& value) const
{
    return default_value_literal(*this, value);
}

// Adds no surrounding quotes, and leaves backslashes alone: it's becomes it''s.
std::string double_apostrophes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out;
}

// One cursor moves through the text and each part consumes what it recognises. For -1.5e3 the sign
// is skipped, the mantissa counts 1 + 1 digits, the exponent has one, and the cursor ends at 6,
// the text's length.
bool is_plain_number(std::string_view t)
{
    std::size_t i = 0, mantissa = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    mantissa += digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the point count together, so "1." and ".5" pass while "." and "-"
    // fail.
    if (mantissa == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Any character left over, such as a trailing space or a second point, makes the text no
    // number.
    return i == t.size();
}

std::string DefaultSqlDialect::escape_string(std::string_view text) const
{
    return double_apostrophes(text);
}

std::optional<std::string> DefaultSqlDialect::build_upsert_statement(
    const std::optional<std::string>& schema, std::string_view table,
    const std::vector<ColumnAssignment>& assignments,
    const std::vector<std::string>& conflict_columns,
    const std::vector<ColumnAssignment>& update_assignments) const
{
    // The default body quotes with double quotes whatever quote_identifier does.
    if (assignments.empty() || conflict_columns.empty())
        return std::nullopt;
    return on_conflict_upsert(
        *this, schema, table, assignments, conflict_columns, update_assignments);
}

const DefaultSqlDialect& DefaultSqlDialect::instance()
{
    // Built on the first call, which C++ guarantees happens once even when threads race; the
    // reference stays valid until static objects are destroyed at exit.
    static const DefaultSqlDialect dialect;
    return dialect;
}

} // namespace tarvo_db_core::sql
