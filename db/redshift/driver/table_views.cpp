/*
 * Collects the catalogue's storage facts about one table and turns them into a profile in two
 * halves. table_profile runs two parameterised statements on the client, columns first and
 * statistics second, and copies their cells into ColumnStorage and TableStatistics. build_profile
 * then works on those structs alone, without a server. A failed statement or an unknown relation
 * ends the call with an error, whereas absent statistics merely leave their parts out of the
 * profile.
 */
#include "db/redshift/driver/table_views.hpp"

#include "db/redshift/driver/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvo_db_redshift::driver::table_views {

namespace core = tarvo_db_core::core;
namespace data = tarvo_db_core::data;
namespace pg = tarvo_db_postgres::driver;

namespace {

    // table_profile reads these columns by index, 0 to 4, so the select list and the reading loop
    // must change together. System columns have an attnum below 1 and are filtered out, as are
    // dropped columns, which keep their row in pg_attribute.
    const std::string columns_statement = R"(
    SELECT a.attname::text,
           pg_catalog.format_type(a.atttypid, a.atttypmod)::text,
           pg_catalog.format_encoding(a.attencodingtype::integer)::text,
           a.attisdistkey,
           a.attsortkeyord::integer
    FROM pg_catalog.pg_attribute a
    JOIN pg_catalog.pg_class c ON c.oid = a.attrelid
    JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped
    ORDER BY a.attnum
)";

    // The quotes are needed because table is a reserved word. The casts fix the types that
    // double_at and int_at later parse from text.
    const std::string statistics_statement = R"(
    SELECT diststyle::text, tbl_rows::float8, size::bigint, unsorted::float8
    FROM svv_table_info
    WHERE "schema" = $1 AND "table" = $2
)";

    std::optional<std::string> text_at(const PGresult* r, int row, int col)
    {
        if (PQgetisnull(r, row, col))
            return std::nullopt;
        return pg::cell_text(r, row, col);
    }

    std::optional<double> double_at(const PGresult* r, int row, int col)
    {
        auto t = text_at(r, row, col);
        if (!t)
            return std::nullopt;
        // Only a cell with no leading number at all is refused; strtod leaves end at the start in
        // that case.
        char* end = nullptr;
        const double v = std::strtod(t->c_str(), &end);
        if (end == t->c_str())
            return std::nullopt;
        return v;
    }

    std::optional<std::int64_t> int_at(const PGresult* r, int row, int col)
    {
        auto t = text_at(r, row, col);
        if (!t)
            return std::nullopt;
        return std::strtoll(t->c_str(), nullptr, 10);
    }

    std::uint64_t abs_ordinal(std::int32_t v)
    {
        // Widening before the negation matters for INT32_MIN, whose positive counterpart
        // 2147483648 does not fit in 32 bits.
        return v < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v))
                     : static_cast<std::uint64_t>(v);
    }

    // Expects a value that is neither negative nor NaN, which build_profile checks first, because
    // converting those to an unsigned integer is undefined.
    std::uint64_t saturating_round(double v)
    {
        const double r = std::round(v); // halves away from zero
        // As a double this literal is exactly 2 to the power 64, so the test catches each value
        // too large for the cast, infinity included.
        if (r >= 18446744073709551615.0)
            return UINT64_MAX;
        return static_cast<std::uint64_t>(r);
    }

} // namespace

data::TableProfile build_profile(const std::vector<ColumnStorage>& columns,
    const TableStatistics& stats, core::DateTime computed_at)
{
    data::TableProfile p;
    // A single negative ordinal marks the whole key as interleaved, so keys with mixed signs are
    // covered too.
    const bool interleaved = std::any_of(
        columns.begin(), columns.end(), [](const auto& c) { return c.sort_key_ordinal < 0; });
    std::vector<const ColumnStorage*> sort_key;
    for (const auto& c : columns)
        if (c.sort_key_ordinal != 0)
            sort_key.push_back(&c);
    // Sorting by magnitude puts the columns in key order whatever their sign: ordinals a = -2 and
    // b = 1 end up as "INTERLEAVED (b, a)". The pointers refer to the caller's vector, which must
    // not change meanwhile.
    std::stable_sort(sort_key.begin(), sort_key.end(), [](const auto* a, const auto* b) {
        return abs_ordinal(a->sort_key_ordinal) < abs_ordinal(b->sort_key_ordinal);
    });
    for (const auto& c : columns) {
        auto profile = data::ColumnProfile::create(c.name, c.data_type);
        if (c.sort_key_ordinal != 0) {
            // A badge holds 16 bits. Without the limit a position of 65537 would wrap to 1 and
            // pass for the first key column.
            const auto position = abs_ordinal(c.sort_key_ordinal);
            profile.badges.push_back(position <= 65535
                    ? data::ColumnBadge { 1, static_cast<std::uint16_t>(position) }
                    : data::ColumnBadge { 0, 0 });
        }
        if (c.distribution_key)
            profile.badges.push_back({ 3, 0 });
        if (c.encoding)
            profile.note = std::make_shared<const std::string>(*c.encoding);
        p.columns.push_back(std::move(profile));
    }
    p.facts.push_back(data::TableFact::create(std::uint8_t { 0 }, "Redshift"));
    if (stats.diststyle)
        p.facts.push_back(data::TableFact::create(std::uint8_t { 6 }, *stats.diststyle));
    if (!sort_key.empty()) {
        std::string names;
        for (std::size_t i = 0; i < sort_key.size(); ++i)
            names += (i ? ", " : "") + sort_key[i]->name;
        p.facts.push_back(data::TableFact::create(std::uint8_t { 1 },
            fmt::format("{} ({})", interleaved ? "INTERLEAVED" : "COMPOUND", names)));
    }
    if (stats.unsorted)
        p.facts.push_back(
            data::TableFact::create(std::uint8_t { 9 }, fmt::format("{:.1f}%", *stats.unsorted)));
    // A NaN or negative estimate leaves the row count unset instead of reaching the cast in
    // saturating_round.
    if (stats.rows && !std::isnan(*stats.rows) && *stats.rows >= 0)
        p.row_count = saturating_round(*stats.rows);
    // The size comes in 1 MB blocks, so 3 becomes 3145728 bytes.
    if (stats.size && *stats.size >= 0)
        p.total_bytes = static_cast<std::uint64_t>(*stats.size) * 1048576u;
    p.source = "pg_attribute";
    p.engine = std::make_shared<const std::string>("Redshift");
    p.computed_at = computed_at;
    return p;
}

core::DbResult<data::TableProfile> table_profile(
    pg::PgClient& client, const core::ObjectSummary& object)
{
    const std::string schema = object.schema.value_or("public");
    const std::string& table = object.name;
    auto cols = client.params(columns_statement, { schema, table });
    if (!cols)
        return tarvo_base::fail(error_formatter::format_redshift_query_error(*cols.error));
    // Borrowed from cols, which has to outlive the reading loop below.
    const PGresult* r = cols.result.get();
    // No row means that no relation of that name has a live column, and this is reported as not
    // found before the statistics are queried.
    if (PQntuples(r) == 0)
        return tarvo_base::fail(core::DbError::object_not_found(core::FormattedError::create(
            fmt::format("Relation '{}.{}' not found", schema, table))));
    std::vector<ColumnStorage> columns;
    for (int i = 0; i < PQntuples(r); ++i) {
        ColumnStorage c;
        c.name = pg::cell_text(r, i, 0);
        c.data_type = pg::cell_text(r, i, 1);
        c.encoding = text_at(r, i, 2);
        // Booleans arrive as "t" or "f"; a NULL counts as not being the distribution key.
        c.distribution_key = text_at(r, i, 3).value_or("f") == "t";
        c.sort_key_ordinal = static_cast<std::int32_t>(int_at(r, i, 4).value_or(0));
        columns.push_back(std::move(c));
    }
    auto st = client.params(statistics_statement, { schema, table });
    if (!st)
        return tarvo_base::fail(error_formatter::format_redshift_query_error(*st.error));
    const PGresult* s = st.result.get();
    if (PQntuples(s) > 1)
        return tarvo_base::fail(error_formatter::format_redshift_query_error(
            pg::pg_error_text("query returned more than one row")));
    TableStatistics stats;
    // With no row the optionals stay empty, and the profile is still built from the columns alone.
    if (PQntuples(s) == 1) {
        stats.diststyle = text_at(s, 0, 0);
        stats.rows = double_at(s, 0, 1);
        stats.size = int_at(s, 0, 2);
        stats.unsorted = double_at(s, 0, 3);
    }
    return build_profile(columns, stats, core::now_utc());
}

} // namespace tarvo_db_redshift::driver::table_views
