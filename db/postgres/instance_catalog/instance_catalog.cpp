// PostgreSQL's server monitoring: metric samples, the sessions and locks snapshots, the
// suggested dashboard and terminating a session.

#include "db/postgres/instance_catalog/instance_catalog.hpp"

#include "tarvo-base/result.hpp"
#include "tarvo-base/text.hpp"

#include <climits>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>

namespace tarvo_db_postgres::instance_catalog {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::DbError;
using core::Value;
using driver::PgClient;

namespace {

    constexpr const char* log_target = "[tarvo_db_postgres::instance_catalog]";

    // Brings a driver failure into the error type that the catalog's functions return, as a query
    // error with a single flattened text.
    DbError pg_error(const driver::PgError& error)
    {
        return DbError::query(core::FormattedError::create(driver::flatten_error(error)));
    }

    DbError query_error(std::string text)
    {
        return DbError::query(core::FormattedError::create(std::move(text)));
    }

    std::int64_t now_ms()
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // A clock set before 1970 gives a negative count; such a sample is stamped 0.
        if (since.count() < 0)
            return 0;
        return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    }

    query::ColumnMeta column(
        std::string name, std::string type, bool nullable, query::ColumnKind kind)
    {
        query::ColumnMeta c;
        c.name = std::move(name);
        c.type_name = std::move(type);
        c.nullable = nullable;
        c.kind = kind;
        return c;
    }

    // Builds the shape shared by all metrics: one row with a timestamp and a value. The time is
    // the client's clock, read after the server has answered, not a time from the server.
    query::QueryResult single_sample_result(std::string value_column, double value)
    {
        query::QueryResult r;
        r.columns.push_back(column("timestamp_ms", "int8", false, query::ColumnKind::Integer));
        r.columns.push_back(
            column(std::move(value_column), "float8", false, query::ColumnKind::Float));
        r.rows.push_back({ Value::integer(now_ms()), Value::floating(value) });
        return r;
    }

    /// Runs a one-row statement and reads its first column as a double (NULL counts as 0).
    DbResult<double> sample_value(
        PgClient& client, const std::string& sql, const std::vector<std::string>& args = {})
    {
        auto o = client.params(sql, args);
        if (!o)
            return tarvo_base::fail(pg_error(*o.error));
        // A missing row is an error, while a NULL in an existing row counts as 0: an aggregate
        // without GROUP BY yields a row even over an empty table.
        if (PQntuples(o.result.get()) < 1)
            return tarvo_base::fail(query_error("the metric query returned no row"));
        if (PQgetisnull(o.result.get(), 0, 0))
            return 0.0;
        const char* text = PQgetvalue(o.result.get(), 0, 0);
        char* end = nullptr;
        // strtod sets errno on a range error but never clears it, so an old ERANGE would make a
        // good value fail.
        errno = 0;
        const double v = std::strtod(text, &end);
        // The three tests catch a cell with no number at its start, text left after the number (in
        // "12.5ms" the end pointer stops at the m), and a value out of range for a double.
        if (end == text || *end != '\0' || errno == ERANGE)
            return tarvo_base::fail(
                query_error(std::string("the metric value '") + text + "' is not a number"));
        return v;
    }

    // The value is read by position, so value_column names the result's column and need not match
    // the alias in the SQL.
    DbResult<query::QueryResult> sample(PgClient& client, const std::string& sql,
        std::string value_column, const std::vector<std::string>& args = {})
    {
        const double v = TRY(sample_value(client, sql, args));
        return single_sample_result(std::move(value_column), v);
    }

    /// A text cell, or Unsupported (with a warning) when the cell is not valid UTF-8 text.
    Value pg_text_opt(const PGresult* r, int row, int col)
    {
        // Happens when a snapshot declares more columns than its statement selects; the cell is
        // marked instead of asking libpq for a field that does not exist.
        if (col >= PQnfields(r)) {
            spdlog::warn("{} PostgreSQL inspector column <unknown> (unknown) could not be decoded: "
                         "column index out of range",
                log_target);
            return Value::unsupported("unknown");
        }
        if (PQgetisnull(r, row, col))
            return Value::null();
        // Uses the length reported by libpq, so the copy does not depend on finding a terminator.
        return Value::text(std::string(
            PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col))));
    }

    // One declared column of a snapshot. The nullable flag only goes into the result's metadata;
    // cells are not checked against it.
    struct InspectorColumn {
        const char* name;
        bool nullable;
    };

    // Runs an inspector statement and turns its rows into a result. The declared columns are
    // paired with the select list by position, so the two must change together. float_column is
    // the index of the one column read as a double, or -1 when every column is text.
    DbResult<query::QueryResult> snapshot(PgClient& client, const char* sql,
        const std::vector<InspectorColumn>& columns, int float_column)
    {
        auto o = client.params(sql, {});
        if (!o)
            return tarvo_base::fail(pg_error(*o.error));
        const PGresult* r = o.result.get();
        query::QueryResult out;
        for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
            const bool is_float = i == float_column;
            out.columns.push_back(column(columns[static_cast<std::size_t>(i)].name,
                is_float ? "float8" : "text", columns[static_cast<std::size_t>(i)].nullable,
                is_float ? query::ColumnKind::Float : query::ColumnKind::Text));
        }
        out.rows.reserve(static_cast<std::size_t>(PQntuples(r)));
        for (int row = 0; row < PQntuples(r); ++row) {
            query::Row cells;
            cells.reserve(columns.size());
            for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
                if (col != float_column) {
                    cells.push_back(pg_text_opt(r, row, col));
                    continue;
                }
                // A NULL has to be caught before the parse, because libpq hands it out as an empty
                // string, which would be reported as a bad number.
                if (PQgetisnull(r, row, col)) {
                    cells.push_back(Value::null());
                    continue;
                }
                const char* text = PQgetvalue(r, row, col);
                char* end = nullptr;
                const double v = std::strtod(text, &end);
                // One unreadable number spoils just its own cell, with a warning, and the other
                // rows and cells are still delivered; sample_value, which has a single value to
                // return, fails instead.
                if (end == text || *end != '\0') {
                    spdlog::warn("{} PostgreSQL inspector column {} (float8) could not be decoded: "
                                 "'{}' is not a number",
                        log_target, columns[static_cast<std::size_t>(col)].name, text);
                    cells.push_back(Value::unsupported("float8"));
                } else {
                    cells.push_back(Value::floating(v));
                }
            }
            out.rows.push_back(std::move(cells));
        }
        return out;
    }

    /// True only when the one-row probe answers true.
    bool probe_true(PgClient& client, const char* sql)
    {
        auto o = client.params(sql, {});
        // An error, a row count other than one or a NULL all count as no, so a probe that fails
        // leaves the right or metric unavailable instead of reporting an error.
        if (!o || PQntuples(o.result.get()) != 1 || PQgetisnull(o.result.get(), 0, 0))
            return false;
        // PostgreSQL writes a true boolean as "t" in text form.
        return std::string_view(PQgetvalue(o.result.get(), 0, 0)) == "t";
    }

    // The order matters: list_metrics picks entries by index, the first five as the basic metrics
    // and the sixth as the one that needs pg_stat_statements. An entry added in between shifts
    // those indexes. Each id must also have a branch in dispatch_metric_series.
    std::vector<dc::InstanceMetricDef> metric_table()
    {
        using U = dc::MetricUnit;
        return {
            { "pg.tps", "Transactions / sec", "Throughput",
                "Total transaction commits and rollbacks per second (all databases).", 30,
                U::PerSecond },
            { "pg.cache_hit_ratio", "Buffer cache hit ratio", "Cache",
                "Fraction of block reads served from the shared buffer cache (0–100).", 30,
                U::Percent },
            { "pg.active_connections", "Active connections", "Connections",
                "Number of backends currently in an active query state.", 15, U::Count },
            { "pg.idle_connections", "Idle connections", "Connections",
                "Number of backends connected but not executing a query.", 30, U::Count },
            { "pg.blocks_read", "Disk block reads", "I/O",
                "Cumulative blocks read from disk (not cache) across all user tables.", 30,
                U::Count },
            { "pg.stat_statements.mean_exec_ms", "Mean query exec time (ms)", "Queries",
                "Average execution time across all tracked queries (pg_stat_statements).", 30,
                U::Milliseconds },
        };
    }

    /// A signed 32-bit integer: optional sign, then decimal digits only.
    std::optional<std::int32_t> parse_pid(std::string_view text)
    {
        std::size_t i = 0;
        bool negative = false;
        // Reads the sign and steps past it at once, for "+" as well as "-".
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        // Reached for an empty text and for a sign with no digits after it.
        if (i == text.size())
            return std::nullopt;
        std::int64_t v = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            v = v * 10 + (text[i] - '0');
            // Checking after each digit keeps the 64-bit value far from overflow however long the
            // text is. The extra 1 lets 2147483648 through, since its negative is the smallest
            // 32-bit integer; without a minus sign the range test after the loop refuses it.
            if (v > static_cast<std::int64_t>(INT32_MAX) + 1)
                return std::nullopt;
        }
        if (negative)
            v = -v;
        if (v > INT32_MAX || v < INT32_MIN)
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }

} // namespace

// Maps a metric id to its statement and takes one sample. It does not lock: the caller must have
// the client to itself, as fetch_metric_series does by holding the mutex. An unknown id is
// reported as not supported without a query.
DbResult<QueryResult> dispatch_metric_series(PgClient& client, const std::string& metric_id)
{
    if (metric_id == "pg.tps")
        return sample(client,
            "SELECT COALESCE(SUM(xact_commit) + SUM(xact_rollback), 0)::float8 AS tps FROM "
            "pg_stat_database",
            "tps");
    // With no block accesses at all the ratio is set to 100, which also avoids a division by zero.
    // Otherwise 990 hits and 10 reads give 100 * 990 / 1000 = 99.00. The sums are NULL when there
    // are no user tables, hence the COALESCE calls.
    if (metric_id == "pg.cache_hit_ratio")
        return sample(client,
            "SELECT CASE WHEN COALESCE(heap_blks_hit, 0) + COALESCE(heap_blks_read, 0) = 0 THEN "
            "100.0 ELSE "
            "ROUND(100.0 * COALESCE(heap_blks_hit, 0)::numeric / (COALESCE(heap_blks_hit, 0) + "
            "COALESCE(heap_blks_read, 0)), 2) END::float8 AS hit_ratio FROM ( SELECT "
            "SUM(heap_blks_hit) AS "
            "heap_blks_hit, SUM(heap_blks_read) AS heap_blks_read FROM pg_statio_user_tables ) t",
            "cache_hit_ratio_pct");
    // One statement serves both metrics, with the state passed as a parameter. The match is exact,
    // so sessions that are "idle in transaction" are counted by neither.
    if (metric_id == "pg.active_connections" || metric_id == "pg.idle_connections")
        return sample(client, "SELECT COUNT(*)::float8 FROM pg_stat_activity WHERE state = $1",
            "connection_count", { metric_id == "pg.active_connections" ? "active" : "idle" });
    // SUM over no tables is NULL, which COALESCE turns into 0.
    if (metric_id == "pg.blocks_read")
        return sample(client,
            "SELECT COALESCE(SUM(heap_blks_read), 0)::float8 AS blocks_read FROM "
            "pg_statio_user_tables",
            "blocks_read");
    // Each tracked statement weighs the same, however often it ran: means of 2 ms and 10 ms
    // average to 6 ms. Without the extension's view the server's error is returned, which is why
    // list_metrics looks for the extension first.
    if (metric_id == "pg.stat_statements.mean_exec_ms")
        return sample(client,
            "SELECT COALESCE(AVG(mean_exec_time), 0.0)::float8 AS mean_exec_ms FROM "
            "pg_stat_statements",
            "mean_exec_ms");
    return tarvo_base::fail(DbError::not_supported("unknown instance metric: " + metric_id));
}

// Maps an inspector id to its statement and its column list. Like dispatch_metric_series it takes
// no lock, so the caller must hold the client.
DbResult<QueryResult> dispatch_inspector_snapshot(PgClient& client, const std::string& inspector_id)
{
    // Processes without a state, such as background workers, are filtered out. Rows come with the
    // oldest query start first, and the preview is cut to 200 characters. The final 7 is the
    // zero-based position of query_age_secs, so adding a column before it means changing that
    // number too.
    if (inspector_id == "pg.activity")
        return snapshot(client,
            "SELECT pid::text, usename, application_name, client_addr::text, state, "
            "wait_event_type, "
            "wait_event, EXTRACT(EPOCH FROM (now() - query_start))::float8 AS query_age_secs, "
            "LEFT(query, "
            "200) AS query_preview FROM pg_stat_activity WHERE state IS NOT NULL ORDER BY "
            "query_start "
            "NULLS LAST",
            { { "pid", false }, { "usename", true }, { "application_name", true },
                { "client_addr", true }, { "state", true }, { "wait_event_type", true },
                { "wait_event", true }, { "query_age_secs", true }, { "query_preview", true } },
            7);
    // The left join keeps locks whose process has no row in pg_stat_activity, with the user and
    // the query NULL. False sorts before true, so locks still being waited for come first. No
    // column is a float, hence -1.
    if (inspector_id == "pg.locks")
        return snapshot(client,
            "SELECT l.pid::text, a.usename, l.locktype, l.relation::regclass::text AS relation, "
            "l.mode, "
            "l.granted::text, LEFT(a.query, 100) AS query_preview FROM pg_locks l LEFT JOIN "
            "pg_stat_activity a ON l.pid = a.pid ORDER BY l.granted, l.pid",
            { { "pid", false }, { "usename", true }, { "locktype", true }, { "relation", true },
                { "mode", true }, { "granted", false }, { "query_preview", true } },
            -1);
    return tarvo_base::fail(DbError::not_supported("unknown inspector: " + inspector_id));
}

// Asks the server whether the current role may end other sessions, through membership in
// pg_signal_backend or as a superuser. A failed query answers false. No lock is taken here, so the
// client must not be in use elsewhere.
bool probe_terminate_right(PgClient& client)
{
    return probe_true(client,
        "SELECT pg_has_role(current_user, 'pg_signal_backend', 'MEMBER') OR (SELECT rolsuper "
        "FROM pg_roles WHERE rolname = current_user)");
}

DbResult<std::vector<dc::InstanceMetricDef>> PgInstanceCatalog::list_metrics()
{
    // Held across both queries, so no other user of this mutex can run a statement on the client
    // in between.
    std::lock_guard lock(*client_mutex_);
    auto ext
        = client_->params("SELECT 1 FROM pg_extension WHERE extname = 'pg_stat_statements'", {});
    // A failed lookup counts as the extension being absent: the list comes out shorter, and the
    // call still succeeds.
    const bool has_statements = ext && PQntuples(ext.result.get()) == 1;
    const bool can_monitor = probe_true(*client_,
        "SELECT pg_has_role(current_user, 'pg_monitor', 'MEMBER') OR "
        "(SELECT rolsuper FROM pg_roles WHERE rolname = current_user)");
    auto all = metric_table();
    std::vector<dc::InstanceMetricDef> out;
    // Walks the first five entries of metric_table. Without monitoring rights pg.tps alone is left
    // out; the other four are listed for every role.
    for (std::size_t i = 0; i < 5; ++i)
        if (can_monitor || all[i].id != "pg.tps")
            out.push_back(all[i]);
    // Index 5 is the pg_stat_statements entry, the last in the table.
    if (has_statements)
        out.push_back(all[5]);
    return out;
}

// A fixed list that needs neither the client nor its mutex. The ids must be the ones
// dispatch_inspector_snapshot compares against.
DbResult<std::vector<dc::InstanceInspectorDef>> PgInstanceCatalog::list_inspectors()
{
    return std::vector<dc::InstanceInspectorDef> {
        { "pg.activity", "Active sessions",
            "Live snapshot of pg_stat_activity — one row per backend process.", 10 },
        { "pg.locks", "Locks",
            "Currently held and awaited locks from pg_locks joined with pg_stat_activity.", 10 },
    };
}

// The request is unnamed because it is not read: whatever range is asked for, the answer is one
// row sampled now. The mutex is taken here since the dispatch function does not take it.
DbResult<QueryResult> PgInstanceCatalog::fetch_metric_series(
    const std::string& metric_id, const dc::MetricSeriesRequest&)
{
    std::lock_guard lock(*client_mutex_);
    return dispatch_metric_series(*client_, metric_id);
}

// Holds the mutex until the rows have been copied into the result, so nothing returned still
// depends on the client.
DbResult<QueryResult> PgInstanceCatalog::fetch_inspector_snapshot(const std::string& inspector_id)
{
    std::lock_guard lock(*client_mutex_);
    return dispatch_inspector_snapshot(*client_, inspector_id);
}

// A fixed layout that does not query the server. Its widgets refer to metrics and inspectors by
// id, so renaming an id in metric_table or list_inspectors means changing it here as well.
std::optional<dc::InstanceDashboard> PgInstanceCatalog::default_dashboard() const
{
    using K = dc::DashboardWidgetKind;
    return dc::InstanceDashboard { "PostgreSQL Instance Overview",
        { { "pg.tps", 0, 0, 6, 3, K::Metric }, { "pg.cache_hit_ratio", 6, 0, 6, 3, K::Metric },
            { "pg.active_connections", 0, 3, 6, 3, K::Metric },
            { "pg.idle_connections", 6, 3, 6, 3, K::Metric },
            { "pg.activity", 0, 6, 12, 4, K::Inspector } },
        "Curated PostgreSQL instance metrics and active-session inspector." };
}

std::vector<dc::RowActionDescriptor> PgInstanceCatalog::row_actions(
    const std::string& inspector_id) const
{
    // The action is offered for session rows alone, and only when can_terminate_ is set; otherwise
    // the list is empty, not an error.
    if (inspector_id != "pg.activity" || !can_terminate_)
        return {};
    return { { "kill", "Terminate connection",
        "Calls pg_terminate_backend(pid) to terminate the selected backend process.", true } };
}

// Ends the session named by a row of the pg.activity snapshot. The pid is taken from the first
// cell, so that inspector must keep pid as its first column. The input is checked in full before
// the server is asked, and each failure comes back with its own message.
DbResult<void> PgInstanceCatalog::execute_row_action(
    const std::string& inspector_id, const std::string& action_id, const std::vector<Value>& row)
{
    if (inspector_id != "pg.activity" || action_id != "kill")
        return tarvo_base::fail(DbError::not_supported(
            "row action '" + action_id + "' not supported for inspector '" + inspector_id + "'"));
    std::string text;
    // The snapshot delivers pid as text, which the next branch reads; an integer cell is accepted
    // as well and written out so that both go through the same parser.
    if (!row.empty() && row.front().kind() == core::ValueKind::Int)
        text = std::to_string(*row.front().get_if<std::int64_t>());
    else if (!row.empty() && row.front().kind() == core::ValueKind::Text)
        text = row.front().get_if<core::Text>()->text;
    else
        return tarvo_base::fail(query_error("pg.activity kill: could not read pid from row"));
    // Blanks around the number are dropped, so " 4711 " gives 4711, while "47x" or a value beyond
    // 32 bits is refused. The error message quotes the text as it was before trimming.
    const auto pid = parse_pid(tarvo_base::text::trim_ascii(text));
    if (!pid)
        return tarvo_base::fail(
            query_error("pg.activity kill: pid '" + text + "' is not a valid integer"));
    // Process ids are positive: 0 and below name no session.
    if (*pid <= 0)
        return tarvo_base::fail(
            query_error("pg.activity kill: pid " + std::to_string(*pid) + " names no session"));
    // Taken only after the row has been checked, so a bad row neither waits for the client nor
    // reaches the server.
    std::lock_guard lock(*client_mutex_);
    // Sends the parsed number as a parameter, not the cell's own text.
    auto o = client_->params("SELECT pg_terminate_backend($1::int4)", { std::to_string(*pid) });
    // Covers an error raised by the server, for example when the role may not signal that process;
    // a plain false answer is handled separately below.
    if (!o)
        return tarvo_base::fail(pg_error(*o.error));
    // The server answers false (with a warning) for a process that is no session of its own.
    if (PQntuples(o.result.get()) != 1 || PQgetisnull(o.result.get(), 0, 0)
        || std::string_view(PQgetvalue(o.result.get(), 0, 0)) != "t")
        return tarvo_base::fail(query_error("pg.activity kill: no session has pid "
            + std::to_string(*pid) + "; it may have ended already"));
    // Success means the signal was sent. The server does not wait for the process to exit, so the
    // session may still show up in the next snapshot.
    return {};
}

} // namespace tarvo_db_postgres::instance_catalog
