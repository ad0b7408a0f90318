// The table profile from pg_class, pg_stats and pg_stat_all_tables: two catalogue queries, no table
// scan.

#include "db/core/data/profiles.hpp"
#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/errors.hpp"
#include "db/postgres/driver/text_cells.hpp"

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

namespace tarvo_db_postgres::driver {

namespace data = tarvo_db_core::data;
using core::DbError;

namespace {

    // For a partitioned table (relkind 'p') `tree` walks pg_inherits downwards and `leaves` sums
    // the members that are not partitioned themselves. For other relations `tree` is empty, but an
    // aggregate without GROUP BY still yields one row, so the CROSS JOIN does not lose the target.
    // A single leaf with negative reltuples turns the whole estimate into NULL, since a partial
    // sum would pass for a real count. table_profile reads the columns by position: estimate,
    // bytes, access method, partition key, analyze time.
    const char* relation_sql
        = "WITH RECURSIVE target AS ( SELECT c.oid, c.relkind, c.reltuples, c.relam FROM "
          "pg_catalog.pg_class c "
          "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = $1 AND "
          "c.relname = $2 ), "
          "tree(relid) AS ( SELECT oid FROM target WHERE relkind = 'p' UNION ALL SELECT i.inhrelid "
          "FROM "
          "pg_catalog.pg_inherits i JOIN tree ON i.inhparent = tree.relid ), "
          "leaves AS ( SELECT count(*) AS leaf_count, CASE WHEN bool_or(c.reltuples < 0) THEN NULL "
          "ELSE sum(c.reltuples::float8) END AS row_estimate, "
          "sum(pg_catalog.pg_table_size(c.oid))::bigint AS table_bytes "
          "FROM tree JOIN pg_catalog.pg_class c ON c.oid = tree.relid WHERE c.relkind <> 'p' ) "
          "SELECT CASE WHEN t.relkind <> 'p' THEN t.reltuples::float8 WHEN l.leaf_count = 0 THEN 0 "
          "ELSE l.row_estimate END, "
          "CASE WHEN t.relkind <> 'p' THEN pg_catalog.pg_table_size(t.oid) ELSE "
          "COALESCE(l.table_bytes, 0) END, "
          "am.amname::text, CASE WHEN t.relkind = 'p' THEN pg_catalog.pg_get_partkeydef(t.oid) "
          "END, "
          "EXTRACT(EPOCH FROM GREATEST(st.last_analyze, st.last_autoanalyze))::float8 "
          "FROM target t CROSS JOIN leaves l LEFT JOIN pg_catalog.pg_am am ON am.oid = t.relam "
          "LEFT JOIN pg_catalog.pg_stat_all_tables st ON st.relid = t.oid";

    // The LEFT JOIN keeps columns without a pg_stats row, whose statistics then arrive as NULL.
    // The `inherited` test picks the tree-wide statistics for a partitioned table and the table's
    // own otherwise, so a column does not come back twice. The anyarray columns are cast through
    // text to text[], which works whatever the column's type. Results are read by position, so a
    // change to the select list must be matched in table_profile.
    const char* column_sql
        = "SELECT a.attname::text, pg_catalog.format_type(a.atttypid, a.atttypmod), s.null_frac, "
          "s.n_distinct, "
          "(s.histogram_bounds::text::text[])[1], "
          "(s.histogram_bounds::text::text[])[pg_catalog.array_upper(s.histogram_bounds::text::"
          "text[], 1)], "
          "s.most_common_vals::text::text[], s.most_common_freqs "
          "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
          "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
          "LEFT JOIN pg_catalog.pg_stats s ON s.schemaname = n.nspname AND s.tablename = c.relname "
          "AND s.attname = a.attname AND s.inherited = (c.relkind = 'p') "
          "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped ORDER "
          "BY a.attnum";

    // PQgetvalue returns an empty string for NULL too, so PQgetisnull has to be asked first to
    // tell the two apart. The text is copied and may outlive the PGresult.
    std::optional<std::string> opt_text(const PGresult* r, int row, int col)
    {
        if (PQgetisnull(r, row, col))
            return std::nullopt;
        return std::string(PQgetvalue(r, row, col));
    }

    // NULL stays nullopt, which lets table_profile tell an unknown figure from a real 0.
    std::optional<double> opt_double(const PGresult* r, int row, int col)
    {
        auto t = opt_text(r, row, col);
        if (!t)
            return std::nullopt;
        return std::strtod(t->c_str(), nullptr);
    }

    // Rounds half away from zero to an unsigned count: negatives and NaN become 0, huge values
    // saturate.
    std::uint64_t round_count(double v)
    {
        // Written as a negated comparison because NaN compares false with everything: `v <= 0`
        // would let it through to the cast.
        if (!(v > 0))
            return 0;
        const double r = std::round(v);
        // The bound is 2^64, the first double too large for the result; converting it or anything
        // above would be undefined behaviour.
        if (r >= 18446744073709551616.0)
            return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(r);
    }

    data::SharedText shared(std::string s)
    {
        return std::make_shared<const std::string>(std::move(s));
    }

    // Formats seconds since 1970 as UTC to the minute: 86400.7 is cut to 86400 and gives
    // "1970-01-02 00:00 UTC". A missing time, or one the calendar functions cannot express, gives
    // "never".
    std::string analysed_text(std::optional<double> epoch)
    {
        if (!epoch)
            return "never";
        double e = std::isnan(*epoch) ? 0.0 : std::trunc(*epoch);
        // 9.2e18 lies just below 2^63 (about 9.223e18), so the plain cast is reached only by
        // values that fit; larger ones, infinities included, are pinned to the limits.
        std::int64_t secs = e >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
            : e <= -9.2e18              ? std::numeric_limits<std::int64_t>::min()
                                        : static_cast<std::int64_t>(e);
        std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm {};
        // gmtime_r returns null when the year does not fit in tm, as can happen with the pinned
        // extremes.
        if (!gmtime_r(&t, &tm))
            return "never";
        char buf[64];
        if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm) == 0)
            return "never";
        return buf;
    }

} // namespace

DbResult<data::TableProfile> PostgresConnection::table_profile(const core::ObjectSummary& object)
{
    const std::string schema_name = object.schema.value_or("public");
    // Held until the function returns, so both queries run on the shared client under a single
    // lock.
    std::lock_guard lock(*client_mutex_);
    auto rel = client_->params(relation_sql, { schema_name, object.name });
    if (!rel)
        return tarvo_base::fail(format_pg_query_error(*rel.error));
    // Without this test a missing relation would look like a table with no columns. Returning here
    // also saves the second query.
    if (PQntuples(rel.result.get()) == 0)
        return tarvo_base::fail(DbError::object_not_found(core::FormattedError::create(
            "Relation '" + schema_name + "." + object.name + "' not found")));
    auto cols = client_->params(column_sql, { schema_name, object.name });
    if (!cols)
        return tarvo_base::fail(format_pg_query_error(*cols.error));

    const PGresult* r = rel.result.get();
    const auto estimate = opt_double(r, 0, 0);
    const auto bytes = opt_double(r, 0, 1);
    // PostgreSQL stores -1 in reltuples for a table not yet vacuumed or analysed, so a negative
    // estimate means unknown, not empty. While `rows` is unset, the figures below that scale a
    // fraction by it are left out.
    const std::optional<std::uint64_t> rows = estimate && *estimate >= 0
        ? std::optional<std::uint64_t>(round_count(*estimate))
        : std::nullopt;

    data::TableProfile profile;
    profile.row_count = rows;
    if (bytes && *bytes >= 0)
        profile.total_bytes = static_cast<std::uint64_t>(*bytes);
    const PGresult* c = cols.result.get();
    for (int i = 0; i < PQntuples(c); ++i) {
        auto col = data::ColumnProfile::create(PQgetvalue(c, i, 0), PQgetvalue(c, i, 1));
        const auto null_frac = opt_double(c, i, 2);
        const auto distinct = opt_double(c, i, 3);
        // null_frac is a fraction of the rows: 0.25 of 1000 rows gives 250.
        if (null_frac && rows)
            col.null_count = round_count(*null_frac * static_cast<double>(*rows));
        if (distinct) {
            // n_distinct has two forms. Zero or more is a count; a negative value is minus the
            // share of rows that are distinct, so -0.5 with 1000 rows gives 500 and needs `rows`.
            // The cast to float brings back the stored float4: "1.2345679e+08" parses as
            // 123456790, but the nearest float is 123456792.
            if (*distinct >= 0)
                col.distinct_count = round_count(static_cast<float>(*distinct));
            else if (rows)
                col.distinct_count = round_count(-*distinct * static_cast<double>(*rows));
        }
        const auto low = opt_text(c, i, 4);
        const auto high = opt_text(c, i, 5);
        // Both ends are NULL when the column has no histogram, so no range is set then.
        if (low && high)
            col.range = data::ValueRange { shared(*low), shared(*high), false };
        const auto values = opt_text(c, i, 6);
        const auto freqs = opt_text(c, i, 7);
        // Values and frequencies are parallel arrays matched by index. The shorter length bounds
        // the loop, so neither vector is read past its end. A frequency of 0.3 with 1000 rows
        // becomes a count of 300.
        if (rows && values && freqs) {
            const auto vs = text_array_elements(*values);
            const auto fs = text_array_elements(*freqs);
            for (std::size_t k = 0; k < std::min(vs.size(), fs.size()); ++k)
                col.top_values.push_back({ shared(vs[k]),
                    round_count(
                        std::strtod(fs[k].c_str(), nullptr) * static_cast<double>(*rows)) });
        }
        profile.columns.push_back(std::move(col));
    }
    // The access method and the partition key are added only when present; the query yields a key
    // just for partitioned tables. The analyze fact below is added in every case.
    if (auto am = opt_text(r, 0, 2))
        profile.facts.push_back(data::TableFact::create(std::uint8_t { 0 }, *am));
    if (auto key = opt_text(r, 0, 3))
        profile.facts.push_back(data::TableFact::create(std::uint8_t { 2 }, *key));
    profile.facts.push_back(
        data::TableFact::create(std::uint8_t { 11 }, analysed_text(opt_double(r, 0, 4))));
    return profile;
}

} // namespace tarvo_db_postgres::driver
