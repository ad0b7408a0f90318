/*
 * Turns the small texts a user types or picks while browsing into checked values: order lists,
 * JSON filters and key-space names, and maps an engine to the kind of object it lists. The
 * functions share no state. An order text goes through parse_order first, and each entry can then
 * become a column reference through order_column. Texts that don't fit are returned as an error or
 * as no value, without exceptions for bad JSON.
 */
#include "tarvo-db/ops/browse.hpp"

#include "db/core/query/document_checks.hpp"
#include "tarvo-base/text.hpp"

#include <algorithm>
#include <cctype>

namespace tarvo_db::ops {

namespace query = tarvo_db_core::query;

namespace {

    // Splits at runs of white space and yields no empty words. The cast to unsigned char is needed
    // because std::isspace is undefined for negative values, which bytes above 127 can have.
    std::vector<std::string> words(std::string_view s)
    {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            const std::size_t start = i;
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            if (i > start)
                out.emplace_back(s.substr(start, i - start));
        }
        return out;
    }

    std::optional<nlohmann::json> parse_object(std::string_view text)
    {
        // The last argument turns exceptions off, so bad text comes back as a discarded value.
        // Arrays and plain values are valid JSON but no filter, so they are refused too.
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return std::nullopt;
        return parsed;
    }

} // namespace

tarvo_base::Result<std::vector<OrderEntry>, std::string> parse_order(std::string_view text)
{
    std::vector<OrderEntry> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto piece = tarvo_base::text::trim_ascii(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Going one past the end is what stops the loop after the last piece, since start equal to
        // the size still allows one more empty piece.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        // Empty pieces are skipped: "a,,b desc" gives a ascending and b descending.
        if (piece.empty())
            continue;
        auto w = words(piece);
        auto direction = query::SortDirection::Asc;
        if (w.size() > 2)
            return tarvo_base::fail(std::string("ORDER BY takes columns, e.g. created_at desc"));
        if (w.size() == 2) {
            const std::string d = tarvo_base::text::ascii_lower(w[1]);
            if (d == "desc")
                direction = query::SortDirection::Desc;
            else if (d != "asc")
                return tarvo_base::fail(
                    std::string("ORDER BY takes columns, e.g. created_at desc"));
        }
        out.emplace_back(std::move(w[0]), direction);
    }
    return out;
}

// Three outcomes must be kept apart: a success without a value for blank text, a success with an
// object, and an error.
tarvo_base::Result<std::optional<nlohmann::json>, std::string> json_filter(std::string_view text)
{
    const auto t = tarvo_base::text::trim_ascii(text);
    if (t.empty())
        return std::optional<nlohmann::json>();
    // Strict parsing comes first, so that valid JSON is taken as it stands and not rewritten by
    // the relaxed form.
    if (auto strict = parse_object(t))
        return strict;
    if (auto relaxed = parse_object(query::normalize_relaxed_json(t)))
        return relaxed;
    return tarvo_base::fail(
        std::string("Filter a collection with a JSON query, e.g. { \"status\": \"paid\" }"));
}

// "db3" and "db+3" both give 3; "db" alone and "db3x" give none.
std::optional<std::uint32_t> keyspace(std::string_view name)
{
    if (!name.starts_with("db"))
        return std::nullopt;
    auto digits = name.substr(2);
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so v can't grow far enough to wrap its 64 bits. "db4294967295"
        // is the last name accepted.
        if (v > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

query::OrderByColumn order_column(const OrderEntry& entry)
{
    query::OrderByColumn c;
    c.direction = entry.second;
    // The first dot splits, so "a.b.c" becomes table a and column "b.c".
    const auto dot = entry.first.find('.');
    if (dot == std::string::npos) {
        c.column.name = entry.first;
    } else {
        c.column.table = entry.first.substr(0, dot);
        c.column.name = entry.first.substr(dot + 1);
    }
    return c;
}

Objects objects_of(tarvo_core::model::DbEngine engine)
{
    using tarvo_core::model::DbEngine;
    switch (engine) {
    case DbEngine::Postgres:
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
    case DbEngine::Mssql:
    case DbEngine::Sqlite:
    case DbEngine::Redshift:
    case DbEngine::Clickhouse:
    case DbEngine::Turso:
        return Objects::Rows;
    case DbEngine::Mongo:
    case DbEngine::Dynamo:
    case DbEngine::Cloudwatch:
        return Objects::Documents;
    case DbEngine::Redis:
        return Objects::Keys;
    case DbEngine::Influx:
        return Objects::Measurements;
    case DbEngine::S3:
        return Objects::Buckets;
    }
    // Reached just for a value outside the listed engines. The switch has no default, which lets a
    // compiler warn when a new engine is not handled.
    return Objects::Rows;
}

} // namespace tarvo_db::ops
