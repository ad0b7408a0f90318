#include "db/core/sql/engine_dialects.hpp"

#include "db/core/core/text.hpp"
#include "db/core/detail/utf8.hpp"
#include "db/core/sql/type_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace tarvo_db_core::sql {

namespace {

    std::string hex_text(std::string_view text)
    {
        return hex_bytes_literal(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // Array and document literals as the tagged JSON text, for engines without arrays.
    std::string tagged_json_text(const Value& value)
    {
        std::string json;
        core::serialize(value, json);
        auto brace = json.find(':');
        return json.substr(brace + 1, json.size() - brace - 2);
    }

} // namespace

// ---- PostgreSQL ----

std::string PostgresDialect::qualified_table(
    const std::optional<std::string>& schema, std::string_view table) const
{
    if (schema)
        return quote_identifier(*schema) + "." + quote_identifier(table);
    return quote_identifier(table);
}

std::string PostgresDialect::escape_string(std::string_view text) const
{
    return double_apostrophes(text);
}

namespace {

    std::string pg_text(std::string_view text)
    {
        if (text.find('\\') == std::string_view::npos && text.find('\0') == std::string_view::npos)
            return "'" + double_apostrophes(text) + "'";
        std::string out = "E'";
        for (char c : text) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\'')
                out += "''";
            else if (c == '\0')
                out += "\\x00"; // the server refuses NUL in text: an error, never a shortened
                                // literal
            else
                out += c;
        }
        return out + "'";
    }

} // namespace

namespace {

    // The words numeric reads besides numbers: NaN and the infinities, in any case.
    bool numeric_word(std::string_view text)
    {
        std::string t = utf8::ascii_lower(text);
        if (t.starts_with('+') || t.starts_with('-'))
            t.erase(0, 1);
        return t == "nan" || t == "infinity" || t == "inf";
    }

} // namespace

std::string PostgresDialect::value_to_literal(const Value& value) const
{
    switch (value.kind()) {
    case core::ValueKind::Text:
        return pg_text(value.get_if<core::Text>()->text);
    case core::ValueKind::Json:
        return pg_text(value.get_if<core::Json>()->text) + "::jsonb";
    case core::ValueKind::ObjectId:
        return pg_text(value.get_if<core::ObjectId>()->text);
    case core::ValueKind::Bytes: {
        // E'': a plain '\x..' would read as escapes where standard_conforming_strings is off.
        std::string hex = hex_bytes_literal(value.get_if<core::Bytes>()->bytes);
        return "E'\\\\x" + hex.substr(2, hex.size() - 3) + "'::bytea";
    }
    case core::ValueKind::DateTime: {
        // A UTC instant with its offset, left uncast: the offset keeps timestamptz columns
        // right, and a timestamp column without a zone takes the wall-clock time as it is
        // (a timestamptz cast would shift it by the session's time zone).
        const auto& instant = *value.get_if<core::DateTime>();
        return "'" + core::format_date(instant.date) + "T" + core::format_time(instant.time, true)
            + "+00:00'";
    }
    // Arrays and documents go in as JSON: the compact JSON text of the value, typed jsonb.
    case core::ValueKind::Array:
    case core::ValueKind::Document:
        return pg_text(core::to_json_string(value)) + "::jsonb";
    // The typed values carry their type, so that they compare and combine as that type.
    case core::ValueKind::Float:
        return default_value_literal(*this, value) + "::float8";
    case core::ValueKind::Decimal: {
        const auto& text = value.get_if<core::Decimal>()->text;
        if (!is_plain_number(text) && !numeric_word(text))
            return "NULL";
        return "'" + text + "'::numeric";
    }
    case core::ValueKind::Date:
        return "'" + core::format_date(*value.get_if<core::Date>()) + "'::date";
    case core::ValueKind::Time:
        return "'" + core::format_time(*value.get_if<core::Time>(), true) + "'::time";
    default:
        return default_value_literal(*this, value);
    }
}

namespace {

    // The element type of an array type name ("_int4", "integer[]"), lower-cased; none for a
    // type that is not an array.
    std::optional<std::string> array_element_type(std::string_view declared)
    {
        const std::string t = utf8::ascii_lower(text::trim_white_space(declared));
        if (t.starts_with('_'))
            return t.substr(1);
        if (t.size() > 1 && t.ends_with("[]"))
            return std::string(text::trim_white_space(std::string_view(t).substr(0, t.size() - 2)));
        return std::nullopt;
    }

    // The cast of an array's elements: the built-in types by their own names, none for every
    // other type (an enum, a varchar with a length, ...).
    std::optional<std::string_view> element_cast(std::string_view element)
    {
        static constexpr std::pair<std::string_view, std::string_view> casts[] = {
            { "int", "int4" },
            { "int4", "int4" },
            { "integer", "int4" },
            { "int2", "int2" },
            { "smallint", "int2" },
            { "int8", "int8" },
            { "bigint", "int8" },
            { "bool", "boolean" },
            { "boolean", "boolean" },
            { "real", "float4" },
            { "float4", "float4" },
            { "float8", "float8" },
            { "double precision", "float8" },
            { "numeric", "numeric" },
            { "decimal", "numeric" },
            { "varchar", "varchar" },
            { "character varying", "varchar" },
            { "bpchar", "bpchar" },
            { "character", "bpchar" },
            { "text", "text" },
            { "citext", "citext" },
            { "uuid", "uuid" },
            { "json", "json" },
            { "jsonb", "jsonb" },
            { "date", "date" },
            { "time", "time" },
            { "timestamp", "timestamp" },
            { "timestamptz", "timestamptz" },
            { "inet", "inet" },
            { "name", "name" },
        };
        for (const auto& [name, cast] : casts)
            if (name == element)
                return cast;
        return std::nullopt;
    }

    // A JSON array's elements as array items: null, booleans and numbers as themselves,
    // strings and nested values as quoted texts. None when the text is no JSON array.
    std::optional<std::string> json_array_items(std::string_view text)
    {
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_array())
            return std::nullopt;
        std::string out;
        for (const auto& e : json) {
            out += out.empty() ? "" : ", ";
            if (e.is_null())
                out += "NULL";
            else if (e.is_boolean())
                out += e.get<bool>() ? "TRUE" : "FALSE";
            else if (e.is_number())
                out += e.dump();
            else if (e.is_string())
                out += pg_text(e.get<std::string>());
            else
                out += pg_text(e.dump());
        }
        return out;
    }

} // namespace

std::string PostgresDialect::value_to_literal_typed(
    const Value& value, const std::optional<std::string>& declared_type) const
{
    std::string literal = value_to_literal(value);
    if (!declared_type)
        return literal;
    if (auto element = array_element_type(*declared_type)) {
        // Other element types are cast as text.
        const auto cast = element_cast(*element);
        const std::string suffix = "::" + std::string(cast.value_or("text")) + "[]";
        switch (value.kind()) {
        case core::ValueKind::Null:
            // A text array cannot go into an array of an enum or a domain: NULL of another
            // element type is left for the column's own type.
            return cast ? "NULL" + suffix : literal;
        case core::ValueKind::Json: {
            const auto& text = value.get_if<core::Json>()->text;
            if (auto items = json_array_items(text))
                return "ARRAY[" + *items + "]" + suffix;
            // Array text such as a brace list, read by the server as the array type.
            return pg_text(text) + suffix;
        }
        case core::ValueKind::Array: {
            std::string items;
            for (const auto& item : value.get_if<core::Array>()->items)
                items += (items.empty() ? "" : ", ") + value_to_literal(item);
            return "ARRAY[" + items + "]" + suffix;
        }
        case core::ValueKind::Text:
            // A text typed into an array cell is the array's text ({1,2}): left uncast, the
            // server reads it as the column's own array type, an enum's array included.
            return literal;
        default:
            return "ARRAY[" + literal + "]" + suffix;
        }
    }
    if (value.is_null() || !is_valid_type_text(*declared_type))
        return literal;
    // JSON goes to its column as the text it is (a json column keeps it unnormalised).
    if (value.kind() == core::ValueKind::Json)
        return pg_text(value.get_if<core::Json>()->text) + "::" + *declared_type;
    return literal;
}

std::string PostgresDialect::comparison_column_expr(
    std::string_view column_expr, std::string_view declared_type) const
{
    // These types have no equality with text; compared as their text they can be.
    const auto t = utf8::ascii_lower(declared_type);
    if (t == "uuid" || t == "tsquery" || t == "tsvector")
        return "(" + std::string(column_expr) + ")::text";
    return std::string(column_expr);
}

std::string PostgresDialect::json_filter_expr(std::string_view column, std::string_view op,
    std::string_view value, std::string_view declared_type) const
{
    if (declared_type.find("json") != std::string_view::npos)
        return "(" + std::string(column) + ")::jsonb " + std::string(op) + " (" + std::string(value)
            + ")";
    return std::string(column) + " " + std::string(op) + " " + std::string(value);
}

std::optional<std::string> PostgresDialect::build_upsert_statement(
    const std::optional<std::string>& schema, std::string_view table,
    const std::vector<ColumnAssignment>& assignments,
    const std::vector<std::string>& conflict_columns,
    const std::vector<ColumnAssignment>& update_assignments) const
{
    // Each value is written for its column's declared type (an array column's elements as
    // that array's type).
    if (assignments.empty() || conflict_columns.empty())
        return std::nullopt;
    std::string columns, values, keys;
    for (const auto& a : assignments) {
        columns += (columns.empty() ? "" : ", ") + quote_identifier(a.column);
        values += (values.empty() ? "" : ", ") + value_to_literal_typed(a.value, a.data_type);
    }
    for (const auto& k : conflict_columns)
        keys += (keys.empty() ? "" : ", ") + quote_identifier(k);
    std::string out = "INSERT INTO " + qualified_table(schema, table) + " (" + columns
        + ") VALUES (" + values + ") ON CONFLICT (" + keys + ") DO ";
    if (update_assignments.empty())
        return out + "NOTHING";
    std::string sets;
    for (const auto& a : update_assignments)
        sets += (sets.empty() ? "" : ", ") + quote_identifier(a.column) + " = "
            + value_to_literal_typed(a.value, a.data_type);
    return out + "UPDATE SET " + sets;
}

const PostgresDialect& PostgresDialect::instance()
{
    static const PostgresDialect dialect;
    return dialect;
}

// ---- MySQL and MariaDB ----

std::string MysqlDialect::quote_identifier(std::string_view identifier) const
{
    return quote_backtick_identifier(identifier);
}

std::string MysqlDialect::qualified_table(
    const std::optional<std::string>& schema, std::string_view table) const
{
    if (schema)
        return quote_identifier(*schema) + "." + quote_identifier(table);
    return quote_identifier(table);
}

std::string MysqlDialect::escape_string(std::string_view text) const
{
    std::string out;
    for (char c : text) {
        if (c == '\'')
            out += "''";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

namespace {

    // A text with a backslash, a NUL or a byte past ASCII goes as its utf8mb4 bytes in hex:
    // NO_BACKSLASH_ESCAPES cannot change what it means, nor SET NAMES how its bytes are read.
    std::string mysql_text(std::string_view text)
    {
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b != '\\' && b != 0 && b < 0x80;
        });
        if (!plain)
            return "_utf8mb4 " + hex_text(text);
        return "'" + double_apostrophes(text) + "'";
    }

} // namespace

std::string MysqlDialect::value_to_literal(const Value& value) const
{
    switch (value.kind()) {
    case core::ValueKind::Text:
        return mysql_text(value.get_if<core::Text>()->text);
    case core::ValueKind::Json:
        return mysql_text(value.get_if<core::Json>()->text);
    case core::ValueKind::ObjectId:
        return mysql_text(value.get_if<core::ObjectId>()->text);
    case core::ValueKind::Array:
    case core::ValueKind::Document:
        return mysql_text(tagged_json_text(value));
    case core::ValueKind::Float: {
        double f = *value.get_if<double>();
        if (!std::isfinite(f))
            return "NULL"; // the engine stores no NaN or infinity
        return default_value_literal(*this, value);
    }
    default:
        return default_value_literal(*this, value);
    }
}

std::string MysqlDialect::key_literal(
    const Value& value, const std::optional<std::string>& declared_type) const
{
    std::string literal = value_to_literal(value);
    if (!declared_type || value.kind() != core::ValueKind::Float || literal == "NULL")
        return literal;
    const std::string type = utf8::ascii_lower(*declared_type);
    if (type.substr(0, type.find_first_of(" (")) != "float")
        return literal;
    return "CAST(" + literal + " AS FLOAT)";
}

std::optional<std::string> MysqlDialect::build_upsert_statement(
    const std::optional<std::string>& schema, std::string_view table,
    const std::vector<ColumnAssignment>& assignments,
    const std::vector<std::string>& conflict_columns,
    const std::vector<ColumnAssignment>& update_assignments) const
{
    if (assignments.empty() || conflict_columns.empty())
        return std::nullopt;
    std::string columns, values;
    for (const auto& a : assignments) {
        columns += (columns.empty() ? "" : ", ") + quote_identifier(a.column);
        values += (values.empty() ? "" : ", ") + value_to_literal(a.value);
    }
    std::string sets;
    for (const auto& a : update_assignments)
        sets += (sets.empty() ? "" : ", ") + quote_identifier(a.column) + " = "
            + value_to_literal(a.value);
    if (sets.empty()) {
        // Keep the existing row: assign a key column to itself.
        auto k = quote_identifier(conflict_columns.front());
        sets = k + " = " + k;
    }
    return "INSERT INTO " + qualified_table(schema, table) + " (" + columns + ") VALUES (" + values
        + ") ON DUPLICATE KEY UPDATE " + sets;
}

const MysqlDialect& MysqlDialect::instance()
{
    static const MysqlDialect dialect;
    return dialect;
}

// ---- SQLite ----

std::string SqliteDialect::qualified_table(
    const std::optional<std::string>&, std::string_view table) const
{
    return quote_identifier(table);
}

std::string SqliteDialect::escape_string(std::string_view text) const
{
    return double_apostrophes(text);
}

namespace {

    std::string sqlite_text(std::string_view text)
    {
        if (text.find('\0') != std::string_view::npos)
            return "CAST(" + hex_text(text) + " AS TEXT)"; // the parser stops at NUL
        return "'" + double_apostrophes(text) + "'";
    }

} // namespace

std::string SqliteDialect::value_to_literal(const Value& value) const
{
    switch (value.kind()) {
    case core::ValueKind::Bool:
        return *value.get_if<bool>() ? "1" : "0";
    case core::ValueKind::Float:
        if (double f = *value.get_if<double>(); !std::isfinite(f))
            // NaN is what the engine itself stores as NULL; an out-of-range real reads back as
            // the infinity.
            return std::isnan(f) ? "NULL" : f > 0 ? "9e999" : "-9e999";
        break;
    case core::ValueKind::Decimal:
        if (!is_plain_number(value.get_if<core::Decimal>()->text))
            return "NULL";
        [[fallthrough]];
    case core::ValueKind::Text:
    case core::ValueKind::Json:
    case core::ValueKind::ObjectId:
        return sqlite_text(std::visit(
            [](const auto& v) -> std::string_view {
                if constexpr (requires { v.text; })
                    return v.text;
                else
                    return {};
            },
            value.data));
    case core::ValueKind::DateTime: {
        const auto& dt = *value.get_if<core::DateTime>();
        return "'" + core::format_date(dt.date) + "T" + core::format_time(dt.time, true)
            + "+00:00'";
    }
    case core::ValueKind::Array:
    case core::ValueKind::Document:
        return sqlite_text(tagged_json_text(value));
    default:
        break;
    }
    return default_value_literal(*this, value);
}

std::optional<std::string> SqliteDialect::build_upsert_statement(
    const std::optional<std::string>& schema, std::string_view table,
    const std::vector<ColumnAssignment>& assignments,
    const std::vector<std::string>& conflict_columns,
    const std::vector<ColumnAssignment>& update_assignments) const
{
    return on_conflict_upsert(
        *this, schema, table, assignments, conflict_columns, update_assignments);
}

const SqliteDialect& SqliteDialect::instance()
{
    static const SqliteDialect dialect;
    return dialect;
}

// ---- Amazon Redshift ----

std::string rfc3339_utc_text(const core::DateTime& dt)
{
    return core::format_date(dt.date) + "T" + core::format_time(dt.time, true) + "+00:00";
}

namespace {

    std::string quoted_doubled(std::string_view text)
    {
        return "'" + double_apostrophes(text) + "'";
    }

    // A quoted text that holds no backslash and no NUL: the server reads a backslash in a
    // literal as an escape, which could end the quotes early. Those characters are joined in as
    // CHR() of their codes, which reads the same whether backslashes escape or not.
    std::string redshift_text(std::string_view text)
    {
        if (text.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos)
            return quoted_doubled(text);
        std::string out = "(";
        std::string run;
        bool first = true;
        auto part = [&](std::string piece) {
            out += (first ? "" : " || ") + piece;
            first = false;
        };
        for (char c : text) {
            if (c != '\\' && c != '\0') {
                run += c;
                continue;
            }
            if (!run.empty())
                part(quoted_doubled(run));
            run.clear();
            part(c == '\\' ? "CHR(92)" : "CHR(0)");
        }
        if (!run.empty())
            part(quoted_doubled(run));
        return out + ")";
    }

    // Document literals: the compact JSON of the entries, each value in its tagged form.
    std::string document_json(const Value& value)
    {
        std::string json;
        core::serialize(value, json);
        constexpr std::string_view prefix = "{\"Document\":";
        if (json.size() < prefix.size() + 1 || !json.starts_with(prefix))
            return "{}";
        return json.substr(prefix.size(), json.size() - prefix.size() - 1);
    }

    std::string lower_hex(const std::vector<std::uint8_t>& bytes)
    {
        std::string hex = hex_bytes_literal(bytes);
        return hex.substr(2, hex.size() - 3);
    }

} // namespace

std::string RedshiftDialect::qualified_table(
    const std::optional<std::string>& schema, std::string_view table) const
{
    if (schema)
        return quote_identifier(*schema) + "." + quote_identifier(table);
    return quote_identifier(table);
}

std::string RedshiftDialect::escape_string(std::string_view text) const
{
    return double_apostrophes(text);
}

namespace {

    // The literal of a value, its texts put in quotes by `quote`. The elements of an array are
    // written inside the array's own text, in plain quotes: only that outer text is read by the
    // server as a literal.
    std::string redshift_literal(
        const SqlDialect& dialect, const Value& value, std::string (*quote)(std::string_view))
    {
        switch (value.kind()) {
        case core::ValueKind::Text:
            return quote(value.get_if<core::Text>()->text);
        case core::ValueKind::Json:
            return quote(value.get_if<core::Json>()->text);
        case core::ValueKind::Decimal: {
            const auto& text = value.get_if<core::Decimal>()->text;
            return is_plain_number(text) ? quoted_doubled(text) : "NULL";
        }
        case core::ValueKind::ObjectId:
            return quote(value.get_if<core::ObjectId>()->text);
        case core::ValueKind::Bytes:
            return "'\\x" + lower_hex(value.get_if<core::Bytes>()->bytes) + "'";
        case core::ValueKind::DateTime:
            return "'" + rfc3339_utc_text(*value.get_if<core::DateTime>()) + "'";
        case core::ValueKind::Array: {
            std::string inner = "[";
            bool first = true;
            for (const auto& item : value.get_if<core::Array>()->items) {
                inner += first ? "" : ", ";
                first = false;
                inner += redshift_literal(dialect, item, quoted_doubled);
            }
            return quote(inner + "]");
        }
        case core::ValueKind::Document:
            return quote(document_json(value));
        default:
            return default_value_literal(dialect, value);
        }
    }

} // namespace

std::string RedshiftDialect::value_to_literal(const Value& value) const
{
    return redshift_literal(*this, value, redshift_text);
}

const RedshiftDialect& RedshiftDialect::instance()
{
    static const RedshiftDialect dialect;
    return dialect;
}

// ---- ClickHouse ----

namespace {

    // A backslash doubled first, then `quote` escaped with a backslash: the escaped text can
    // never end its quotes early.
    std::string backslash_escaped(std::string_view text, char quote)
    {
        std::string out;
        out.reserve(text.size() + 2);
        for (char c : text) {
            if (c == '\\')
                out += "\\\\";
            else if (c == quote)
                out += std::string("\\") + quote;
            else
                out += c;
        }
        return out;
    }

    // The scale of a plain decimal ([-+]digits[.digits]), the digits after its point; none for
    // any other text.
    std::optional<std::size_t> plain_decimal_scale(std::string_view t, std::size_t& digits)
    {
        if (t.starts_with('-') || t.starts_with('+'))
            t.remove_prefix(1);
        const auto point = t.find('.');
        const auto whole = t.substr(0, point);
        const auto fraction
            = point == std::string_view::npos ? std::string_view {} : t.substr(point + 1);
        auto all_digits = [](std::string_view d) {
            return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (whole.empty() || !all_digits(whole) || !all_digits(fraction)
            || (point != std::string_view::npos && fraction.empty()))
            return std::nullopt;
        digits = whole.size() + fraction.size();
        return fraction.size();
    }

    // An integer text within Int64 or UInt64.
    bool fits_64_bits(std::string_view t)
    {
        if (t.starts_with('+'))
            t.remove_prefix(1);
        const char* end = t.data() + t.size();
        if (t.starts_with('-')) {
            std::int64_t v = 0;
            const auto [p, ec] = std::from_chars(t.data(), end, v);
            return ec == std::errc() && p == end;
        }
        std::uint64_t v = 0;
        const auto [p, ec] = std::from_chars(t.data(), end, v);
        return ec == std::errc() && p == end;
    }

    // The column type inside Nullable(...) and LowCardinality(...).
    std::string_view unwrapped_type(std::string_view t)
    {
        t = text::trim_white_space(t);
        for (bool again = true; again;) {
            again = false;
            for (std::string_view wrapper : { "Nullable(", "LowCardinality(" })
                if (t.starts_with(wrapper) && t.ends_with(')')) {
                    t = text::trim_white_space(
                        t.substr(wrapper.size(), t.size() - wrapper.size() - 1));
                    again = true;
                }
        }
        return t;
    }

    // The text of a number value; none for any other value or a float without digits.
    std::optional<std::string> number_value_text(const Value& value)
    {
        if (const auto* i = value.get_if<std::int64_t>())
            return std::to_string(*i);
        if (const auto* f = value.get_if<double>())
            return std::isfinite(*f) ? std::optional(core::format_float_positional(*f))
                                     : std::nullopt;
        if (const auto* d = value.get_if<core::Decimal>())
            return is_plain_number(d->text) ? std::optional(d->text) : std::nullopt;
        return std::nullopt;
    }

} // namespace

std::string ClickHouseDialect::quote_identifier(std::string_view identifier) const
{
    return "`" + backslash_escaped(identifier, '`') + "`";
}

std::string ClickHouseDialect::qualified_table(
    const std::optional<std::string>& schema, std::string_view table) const
{
    if (schema)
        return quote_identifier(*schema) + "." + quote_identifier(table);
    return quote_identifier(table);
}

std::string ClickHouseDialect::escape_string(std::string_view text) const
{
    return backslash_escaped(text, '\'');
}

std::string ClickHouseDialect::value_to_literal(const Value& value) const
{
    auto text = [this](std::string_view t) { return "'" + escape_string(t) + "'"; };
    switch (value.kind()) {
    case core::ValueKind::Null:
    case core::ValueKind::Unsupported:
        return "NULL";
    case core::ValueKind::Bool:
        return *value.get_if<bool>() ? "true" : "false";
    case core::ValueKind::Int:
        return std::to_string(*value.get_if<std::int64_t>());
    case core::ValueKind::Float: {
        const double f = *value.get_if<double>();
        if (std::isnan(f))
            return "nan";
        if (std::isinf(f))
            return f > 0 ? "inf" : "-inf";
        return core::format_float_positional(f);
    }
    case core::ValueKind::Text:
        return text(value.get_if<core::Text>()->text);
    case core::ValueKind::Json:
        return text(value.get_if<core::Json>()->text);
    case core::ValueKind::ObjectId:
        return text(value.get_if<core::ObjectId>()->text);
    case core::ValueKind::Decimal: {
        // A bare literal with a point is a Float64 here, which no Decimal column compares with
        // and which keeps 17 digits; a decimal of the digits as written does both.
        const auto& d = value.get_if<core::Decimal>()->text;
        std::size_t digits = 0;
        const auto scale = plain_decimal_scale(d, digits);
        if (!scale)
            return is_plain_number(d) ? d : "NULL";
        if (*scale == 0 && fits_64_bits(d))
            return d; // a 64-bit literal, which every integer column and Decimal compares with
        return std::string(digits > 38 ? "toDecimal256('" : "toDecimal128('") + d + "', "
            + std::to_string(*scale) + ")";
    }
    case core::ValueKind::Bytes:
        return "unhex('" + lower_hex(value.get_if<core::Bytes>()->bytes) + "')";
    case core::ValueKind::DateTime:
        return text(rfc3339_utc_text(*value.get_if<core::DateTime>()));
    case core::ValueKind::Date:
        return text(core::format_date(*value.get_if<core::Date>()));
    case core::ValueKind::Time:
        return text(core::format_time(*value.get_if<core::Time>(), true));
    case core::ValueKind::Array: {
        std::string out = "[";
        bool first = true;
        for (const auto& item : value.get_if<core::Array>()->items) {
            out += first ? "" : ", ";
            first = false;
            out += value_to_literal(item);
        }
        return out + "]";
    }
    case core::ValueKind::Document:
        return text(document_json(value));
    }
    return "NULL";
}

std::string ClickHouseDialect::value_to_literal_typed(
    const Value& value, const std::optional<std::string>& declared_type) const
{
    if (!declared_type || value.is_null())
        return value_to_literal(value);
    const auto type = unwrapped_type(*declared_type);
    if (!is_valid_type_text(type))
        return value_to_literal(value);
    // A number goes into a Decimal column, and a decimal into any column, as a cast of its text:
    // the column takes every digit, and no Float64 or other Decimal scale meets it there.
    if (const auto number = number_value_text(value))
        if (value.kind() == core::ValueKind::Decimal || type.starts_with("Decimal"))
            return "CAST('" + *number + "' AS " + std::string(type) + ")";
    const auto name = text::trim_white_space(type.substr(0, type.find('(')));
    // An instant is the UTC time the server reported: read in UTC whatever the column's or the
    // server's time zone, to the column's precision. A text is the user's, read by the column.
    if (const auto* dt = value.get_if<core::DateTime>()) {
        const std::string day = core::format_date(dt->date) + " "
            + core::format_time(core::Time { dt->time.seconds, 0 }, false);
        if (name == "DateTime")
            return "toDateTime('" + day + "', 'UTC')";
        if (name == "DateTime64") {
            const auto open = type.find('(');
            unsigned scale = 3;
            if (open != std::string_view::npos) {
                const auto arg = text::trim_white_space(
                    type.substr(open + 1, type.find_first_of(",)", open) - open - 1));
                unsigned s = 0;
                const auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), s);
                if (ec == std::errc() && p == arg.data() + arg.size() && s <= 9)
                    scale = s;
            }
            std::string fraction;
            if (scale > 0) {
                const std::uint32_t nanos = dt->time.nanos % 1'000'000'000;
                char digits[16];
                std::snprintf(digits, sizeof digits, ".%09u", nanos);
                fraction.assign(digits, 1 + scale);
            }
            return "toDateTime64('" + day + fraction + "', " + std::to_string(scale) + ", 'UTC')";
        }
        return value_to_literal(value);
    }
    // Date, UUID and address columns compare with a value of their own type: a cast of the
    // value's text, which the server checks as it would an inserted one. An enum column reads
    // a quoted text as its own.
    static constexpr std::string_view cast_types[] = { "Date", "Date32", "UUID", "IPv4", "IPv6" };
    if (std::find(std::begin(cast_types), std::end(cast_types), name) != std::end(cast_types)) {
        std::optional<std::string> t;
        if (const auto* d = value.get_if<core::Date>())
            t = core::format_date(*d);
        else if (const auto* x = value.get_if<core::Text>(); x && x->full_size == 0)
            t = x->text;
        if (t)
            return "CAST('" + escape_string(*t) + "' AS " + std::string(type) + ")";
    }
    return value_to_literal(value);
}

const ClickHouseDialect& ClickHouseDialect::instance()
{
    static const ClickHouseDialect dialect;
    return dialect;
}

} // namespace tarvo_db_core::sql
