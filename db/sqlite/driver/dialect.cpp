#include "db/sqlite/driver/dialect.hpp"

#include "db/sqlite/sqlite_api.hpp"
#include "tarvo-base/civil.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace tarvo_db_sqlite {

namespace {

    std::string fraction(std::uint32_t nanos)
    {
        if (nanos == 0)
            return {};
        if (nanos % 1'000'000 == 0)
            return fmt::format(".{:03}", nanos / 1'000'000);
        if (nanos % 1'000 == 0)
            return fmt::format(".{:06}", nanos / 1'000);
        return fmt::format(".{:09}", nanos);
    }

    std::string year_text(std::int64_t year)
    {
        if (year >= 0 && year <= 9999)
            return fmt::format("{:04}", year);
        return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
    }

    nlohmann::ordered_json tagged(Value const& value);

    nlohmann::ordered_json payload(Value const& value)
    {
        return std::visit(
            [](auto const& v) -> nlohmann::ordered_json {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, NullValue>)
                    return nullptr;
                else if constexpr (
                    std::is_same_v<T,
                        bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::string>)
                    return v;
                else if constexpr (std::is_same_v<T, double>)
                    return std::isfinite(v) ? nlohmann::ordered_json(v)
                                            : nlohmann::ordered_json(nullptr);
                else if constexpr (std::is_same_v<T, Bytes>)
                    return nlohmann::ordered_json(std::vector<int>(v.begin(), v.end()));
                else if constexpr (
                    std::is_same_v<T,
                        JsonText> || std::is_same_v<T, DecimalText> || std::is_same_v<T, ObjectIdText> || std::is_same_v<T, UnsupportedValue>)
                    return v.text;
                else if constexpr (std::is_same_v<T, DateTimeValue>)
                    return format_date_time(v);
                else if constexpr (std::is_same_v<T, DateValue>)
                    return format_date(v);
                else if constexpr (std::is_same_v<T, TimeValue>)
                    return format_time(v);
                else if constexpr (std::is_same_v<T, ValueArray>) {
                    auto out = nlohmann::ordered_json::array();
                    for (auto const& e : v)
                        out.push_back(tagged(e));
                    return out;
                } else {
                    auto out = nlohmann::ordered_json::object();
                    for (auto const& [k, e] : v)
                        out[k] = tagged(e);
                    return out;
                }
            },
            value.data);
    }

    char const* variant_name(Value const& value)
    {
        static char const* const names[]
            = { "Null", "Bool", "Int", "Float", "Text", "Bytes", "Json", "Decimal", "DateTime",
                  "Date", "Time", "Array", "Document", "ObjectId", "Unsupported" };
        return names[value.data.index()];
    }

    nlohmann::ordered_json tagged(Value const& value)
    {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out[variant_name(value)] = payload(value);
        return out;
    }

    std::string quoted_json(Value const& value, char const* fallback)
    {
        try {
            return "'"
                + SqliteDialect::escape_string(
                    payload(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict))
                + "'";
        } catch (nlohmann::json::exception const&) {
            return std::string("'") + fallback + "'";
        }
    }

} // namespace

std::string format_date_time(DateTimeValue const& value)
{
    auto const [days, rem] = tarvo_base::civil::split_seconds(value.seconds);
    auto const date = tarvo_base::civil::from_days(days);
    return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", year_text(date.year), date.month,
        date.day, rem / 3600, rem / 60 % 60, rem % 60, fraction(value.nanos));
}

std::string format_date(DateValue const& value)
{
    return fmt::format("{}-{:02}-{:02}", year_text(value.year), value.month, value.day);
}

std::string format_time(TimeValue const& value)
{
    return fmt::format(
        "{:02}:{:02}:{:02}{}", value.hour, value.minute, value.second, fraction(value.nanos));
}

std::string format_float(double value)
{
    char buffer[512];
    auto const result
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string SqliteDialect::quote_identifier(std::string_view name)
{
    return tarvo_db_sqlite::quote_identifier(name);
}

std::string SqliteDialect::qualified_table(
    std::optional<std::string> const&, std::string_view table)
{
    return quote_identifier(table);
}

std::string SqliteDialect::escape_string(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out;
}

std::string SqliteDialect::value_to_literal(Value const& value)
{
    auto quote = [](std::string_view text) { return "'" + escape_string(text) + "'"; };
    return std::visit(
        [&](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, NullValue> || std::is_same_v<T, UnsupportedValue>)
                return "NULL";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "1" : "0";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return std::isfinite(v) ? format_float(v) : "NULL";
            else if constexpr (std::is_same_v<T, std::string>)
                return quote(v);
            else if constexpr (
                std::is_same_v<T,
                    JsonText> || std::is_same_v<T, DecimalText> || std::is_same_v<T, ObjectIdText>)
                return quote(v.text);
            else if constexpr (std::is_same_v<T, Bytes>) {
                std::string out = "X'";
                for (auto b : v)
                    out += fmt::format("{:02x}", b);
                return out + "'";
            } else if constexpr (std::is_same_v<T, DateTimeValue>)
                return quote(format_date_time(v));
            else if constexpr (std::is_same_v<T, DateValue>)
                return quote(format_date(v));
            else if constexpr (std::is_same_v<T, TimeValue>)
                return quote(format_time(v));
            else if constexpr (std::is_same_v<T, ValueArray>)
                return quoted_json(value, "[]");
            else
                return quoted_json(value, "{}");
        },
        value.data);
}

std::string SqliteDialect::limit_clause(std::uint64_t n)
{
    return fmt::format("LIMIT {}", n);
}

std::string SqliteDialect::limit_offset_clause(std::uint64_t n, std::uint64_t m)
{
    return m > 0 ? fmt::format("LIMIT {} OFFSET {}", n, m) : limit_clause(n);
}

std::optional<std::string> SqliteDialect::build_upsert_statement(std::string_view table,
    std::vector<ColumnAssignment> const& columns, std::vector<std::string> const& keys,
    std::vector<ColumnAssignment> const& updates)
{
    if (columns.empty() || keys.empty())
        return std::nullopt;
    std::vector<std::string> names, values, quoted_keys, sets;
    for (auto const& c : columns) {
        names.push_back(quote_identifier(c.column));
        values.push_back(value_to_literal(c.value));
    }
    for (auto const& k : keys)
        quoted_keys.push_back(quote_identifier(k));
    auto head
        = fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT ({})", quote_identifier(table),
            fmt::join(names, ", "), fmt::join(values, ", "), fmt::join(quoted_keys, ", "));
    if (updates.empty())
        return head + " DO NOTHING";
    for (auto const& u : updates)
        sets.push_back(quote_identifier(u.column) + " = " + value_to_literal(u.value));
    return fmt::format("{} DO UPDATE SET {}", head, fmt::join(sets, ", "));
}

} // namespace tarvo_db_sqlite
