#include "db/mssql/driver/dialect.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tarvo_db_mssql::driver {

namespace sql = tarvo_db_core::sql;
namespace core = tarvo_db_core::core;

const MssqlDialect& MssqlDialect::instance()
{
    static const MssqlDialect d;
    return d;
}

std::string MssqlDialect::quote_identifier(std::string_view identifier) const
{
    return sql::quote_bracket_identifier(identifier);
}

std::string MssqlDialect::qualified_table(
    const std::optional<std::string>& schema, std::string_view table) const
{
    // No schema: the bare name, which the server resolves in the login's default schema.
    if (!schema)
        return quote_identifier(table);
    return quote_identifier(*schema) + "." + quote_identifier(table);
}

std::string MssqlDialect::qualified_table_in(const std::optional<std::string>& database,
    const std::optional<std::string>& schema, std::string_view table) const
{
    if (!database)
        return qualified_table(schema, table);
    // No schema: the server resolves the table in the login's default schema of that database.
    return quote_identifier(*database) + "." + (schema ? quote_identifier(*schema) : "") + "."
        + quote_identifier(table);
}

std::string MssqlDialect::escape_string(std::string_view text) const
{
    return sql::double_apostrophes(text);
}

namespace {

    // A time of day with no more fraction digits than it has: datetime reads at most three,
    // datetime2 and time at most seven.
    std::string time_text(const core::Time& time)
    {
        std::string t = core::format_time(time, true);
        if (t.find('.') != std::string::npos) {
            while (t.back() == '0')
                t.pop_back();
            if (t.back() == '.')
                t.pop_back();
        }
        return t;
    }

    // An optional sign, digits with at most one point (one digit at least), then optionally
    // "e" or "E", an optional sign and digits: a decimal text that can stand bare in a batch.
    bool plain_number(std::string_view t)
    {
        std::size_t i = 0;
        auto digits = [&] {
            const std::size_t from = i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9')
                ++i;
            return i - from;
        };
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        std::size_t mantissa = digits();
        if (i < t.size() && t[i] == '.') {
            ++i;
            mantissa += digits();
        }
        if (mantissa == 0)
            return false;
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < t.size() && (t[i] == '+' || t[i] == '-'))
                ++i;
            if (digits() == 0)
                return false;
        }
        return i == t.size();
    }

} // namespace

std::string MssqlDialect::value_to_literal(const core::Value& value) const
{
    auto text = [&](std::string_view t) { return "N'" + escape_string(t) + "'"; };
    switch (value.kind()) {
    // "2024-01-02 03:04:05" reads as year, day, month under a DATEFORMAT of dmy (a British or
    // French login) for datetime and smalldatetime; with the "T" it reads the same under all.
    case core::ValueKind::DateTime: {
        const auto& dt = *value.get_if<core::DateTime>();
        return "'" + core::format_date(dt.date) + "T" + time_text(dt.time) + "'";
    }
    case core::ValueKind::Time:
        return "'" + time_text(*value.get_if<core::Time>()) + "'";
    case core::ValueKind::Bool:
        return *value.get_if<bool>() ? "1" : "0";
    case core::ValueKind::Text:
        return text(value.get_if<core::Text>()->text);
    case core::ValueKind::Json:
        return text(value.get_if<core::Json>()->text);
    case core::ValueKind::Decimal: {
        // Any text can be a decimal's (one read from JSON, for one): only a number goes bare.
        const auto& t = value.get_if<core::Decimal>()->text;
        return plain_number(t) ? t : "NULL";
    }
    case core::ValueKind::ObjectId:
    case core::ValueKind::Array:
    case core::ValueKind::Document: {
        std::string json;
        core::serialize(value, json);
        return text(json);
    }
    case core::ValueKind::Bytes: {
        std::string out = "0x";
        for (auto b : value.get_if<core::Bytes>()->bytes)
            out += fmt::format("{:02X}", b);
        return out;
    }
    case core::ValueKind::Float:
        if (!std::isfinite(*value.get_if<double>()))
            return "NULL"; // the server stores no NaN or infinity
        return sql::default_value_literal(*this, value);
    default:
        return sql::default_value_literal(*this, value);
    }
}

std::string MssqlDialect::limit_clause(std::uint32_t limit) const
{
    return fmt::format("OFFSET 0 ROWS FETCH NEXT {} ROWS ONLY", limit);
}

std::string MssqlDialect::limit_offset_clause(std::uint32_t limit, std::uint64_t offset) const
{
    return fmt::format("OFFSET {} ROWS FETCH NEXT {} ROWS ONLY", offset, limit);
}

std::optional<std::string> MssqlDialect::select_limit_offset_clause(
    std::optional<std::uint64_t> limit, std::uint64_t offset, bool has_order_by) const
{
    if (!limit && offset == 0)
        return std::nullopt;
    // OFFSET needs an ORDER BY; a constant one keeps the server's order.
    std::string out = has_order_by ? "" : "ORDER BY (SELECT NULL)\n";
    out += fmt::format("OFFSET {} ROWS", offset);
    if (limit)
        out += fmt::format(" FETCH NEXT {} ROWS ONLY", *limit);
    return out;
}

} // namespace tarvo_db_mssql::driver
