// MySQL's and MariaDB's server monitoring: status counters, the process list, the
// suggested dashboard and ending a session.

#include "db/mysql/instance_catalog/instance_catalog.hpp"

#include "db/core/driver/capabilities.hpp"
#include "db/mysql/driver/errors.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdlib>

namespace tarvo_db_mysql::instance_catalog {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::DbError;
using core::Value;
using driver::MysqlClient;

namespace {

    // Reads monitoring data from a MySQL or MariaDB server and shapes it into small hand-built
    // result tables. The fetch methods lock the client that the catalog shares with its
    // connection, then hand over to a dispatch function that matches the requested id, runs a SHOW
    // statement and converts the text cells. Ids are plain strings repeated in the lists, the
    // dispatch functions, the dashboard and the row action, so a new or renamed id has to change
    // in each of them. Ending a session goes the other way: a row of the process-list snapshot
    // comes back, its first cell gives the session id, and KILL CONNECTION is sent.
    DbError query_text(std::string text)
    {
        return DbError::query(core::FormattedError::create(std::move(text)));
    }

    std::int64_t now_ms()
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // A system clock set before its epoch counts below zero; the sample is then stamped 0, so
        // timestamp_ms is never negative.
        return since.count() < 0
            ? 0
            : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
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

    // Builds a table of one row: the time and the value. Callers have the value in hand before
    // they call, so the stamp is taken after the server has answered.
    QueryResult single_sample(std::string value_column, double value)
    {
        QueryResult r;
        r.columns.push_back(column("timestamp_ms", "bigint", false, query::ColumnKind::Integer));
        r.columns.push_back(
            column(std::move(value_column), "double", false, query::ColumnKind::Float));
        r.rows.push_back({ Value::integer(now_ms()), Value::floating(value) });
        return r;
    }

    // One counter of SHOW GLOBAL STATUS; the name is one of the fixed names below.
    DbResult<double> status_value(MysqlClient& c, const char* name)
    {
        // The name goes into the pattern as it is, so callers must pass constants. In LIKE an
        // underscore matches any one character, and only the first row of the answer is read.
        auto rows = c.text_rows(fmt::format("SHOW GLOBAL STATUS LIKE '{}'", name));
        if (!rows)
            return tarvo_base::fail(driver::query_error(rows.error()));
        // A row is the counter's name and its value. A missing row, a short row or a null value
        // becomes an error instead of a 0 that would look like a real sample.
        if (rows->empty() || rows->front().size() < 2 || !rows->front()[1])
            return tarvo_base::fail(query_text(fmt::format("the server reports no {}", name)));
        const std::string& text = *rows->front()[1];
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so the whole text must be consumed:
        // "12" passes, "12x" leaves end at the x and is refused, and a text without a number
        // leaves end at its start.
        if (end == text.c_str() || *end != '\0')
            return tarvo_base::fail(
                query_text(fmt::format("the status value '{}' is not a number", text)));
        return v;
    }

    // Ties a metric id to the status counter that feeds it and to the name of the value column in
    // its sample.
    struct StatusMetric {
        const char* id;
        const char* status;
        const char* column;
    };

    // Metrics that are one counter, passed on as the server reports it: Questions is the running
    // total here, not a rate. The buffer pool ratio needs two counters and has its own branch in
    // dispatch_metric_series.
    constexpr StatusMetric status_metrics[] = {
        { "mysql.threads_connected", "Threads_connected", "threads" },
        { "mysql.threads_running", "Threads_running", "threads" },
        { "mysql.questions", "Questions", "statements" },
        { "mysql.slow_queries", "Slow_queries", "slow_queries" },
        { "mysql.aborted_connects", "Aborted_connects", "aborted_connects" },
    };

    // Takes the id from the first cell, where dispatch_inspector_snapshot puts it, either as an
    // integer or as decimal text. A negative number, a null or any other type gives no id.
    std::optional<std::uint64_t> session_id(const std::vector<Value>& row)
    {
        if (row.empty())
            return std::nullopt;
        if (const auto* n = row.front().get_if<std::int64_t>())
            return *n >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n))
                           : std::nullopt;
        if (const auto* t = row.front().get_if<core::Text>()) {
            std::uint64_t v = 0;
            const auto& s = t->text;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // The text must be digits to its end: "42 " or "42;" is refused, and so is a number
            // beyond 64 bits, which from_chars reports as out of range.
            if (ec == std::errc() && p == s.data() + s.size() && !s.empty())
                return v;
        }
        return std::nullopt;
    }

} // namespace

DbResult<QueryResult> dispatch_metric_series(MysqlClient& c, const std::string& metric_id)
{
    for (const auto& m : status_metrics)
        if (metric_id == m.id)
            return single_sample(m.column, TRY(status_value(c, m.status)));
    if (metric_id == "mysql.buffer_pool_hit_ratio") {
        // The two counters come from separate statements, so the second may already include reads
        // that the first has not counted.
        const double requests = TRY(status_value(c, "Innodb_buffer_pool_read_requests"));
        const double disk = TRY(status_value(c, "Innodb_buffer_pool_reads"));
        // With 1000 requests and 50 of them read from disk this is 100 * (1 - 0.05) = 95. Before
        // the first request there is nothing to divide by, and the ratio is given as 100. Should
        // disk reads exceed requests, the negative result is raised to 0 below.
        const double ratio = requests <= 0 ? 100.0 : 100.0 * (1.0 - disk / requests);
        return single_sample("hit_ratio_pct", ratio < 0 ? 0 : ratio);
    }
    return tarvo_base::fail(DbError::not_supported("unknown instance metric: " + metric_id));
}

DbResult<QueryResult> dispatch_inspector_snapshot(MysqlClient& c, const std::string& inspector_id)
{
    if (inspector_id != "mysql.processlist")
        return tarvo_base::fail(DbError::not_supported("unknown inspector: " + inspector_id));
    auto rows = c.text_rows("SHOW FULL PROCESSLIST");
    if (!rows)
        return tarvo_base::fail(driver::query_error(rows.error()));
    using K = query::ColumnKind;
    QueryResult out;
    // The cells below are pushed in this same order. The id has to stay first, because the kill
    // action reads the first cell of the row it is given.
    out.columns = { column("id", "bigint unsigned", false, K::Integer),
        column("user", "varchar", true, K::Text), column("host", "varchar", true, K::Text),
        column("db", "varchar", true, K::Text), column("command", "varchar", true, K::Text),
        column("time_secs", "double", true, K::Float), column("state", "varchar", true, K::Text),
        column("info_preview", "text", true, K::Text) };
    // Id, User, Host, db, Command, Time, State, Info (and MariaDB's Progress, not shown).
    for (const auto& r : *rows) {
        // Cells up to index 7 are read below, so a shorter row is left out.
        if (r.size() < 8)
            continue;
        query::Row cells;
        auto text = [&](std::size_t i) { return r[i] ? Value::text(*r[i]) : Value::null(); };
        // Stays 0 when the cell is null, is no number or does not fit; execute_row_action refuses
        // 0, so such a row cannot be used to end a session.
        std::int64_t id = 0;
        if (r[0])
            std::from_chars(r[0]->data(), r[0]->data() + r[0]->size(), id);
        cells.push_back(Value::integer(id));
        for (std::size_t i = 1; i <= 4; ++i)
            cells.push_back(text(i));
        cells.push_back(
            r[5] ? Value::floating(std::strtod(r[5]->c_str(), nullptr)) : Value::null());
        cells.push_back(text(6));
        // FULL makes the server send the whole statement text; the row keeps only a preview cut
        // with a limit of 200.
        cells.push_back(
            r[7] ? Value::text(tarvo_db_core::truncate_string_safe(*r[7], 200)) : Value::null());
        out.rows.push_back(std::move(cells));
    }
    return out;
}

// Answers from constants, so it needs neither the client nor its lock. Each id here must be known
// to dispatch_metric_series, which refuses those it does not find.
DbResult<std::vector<dc::InstanceMetricDef>> MysqlInstanceCatalog::list_metrics()
{
    using U = dc::MetricUnit;
    return std::vector<dc::InstanceMetricDef> {
        { "mysql.threads_connected", "Connected threads", "Connections",
            "Sessions currently open (Threads_connected).", 15, U::Count },
        { "mysql.threads_running", "Running threads", "Connections",
            "Sessions currently executing a statement (Threads_running).", 15, U::Count },
        { "mysql.questions", "Statements / sec", "Throughput",
            "Statements sent by clients, as a rate of the Questions counter.", 30, U::PerSecond },
        { "mysql.slow_queries", "Slow queries", "Queries",
            "Statements that took longer than long_query_time since the server started.", 30,
            U::Count },
        { "mysql.buffer_pool_hit_ratio", "InnoDB buffer pool hit ratio", "Cache",
            "Fraction of InnoDB page reads served from the buffer pool (0–100).", 30, U::Percent },
        { "mysql.aborted_connects", "Aborted connects", "Connections",
            "Failed connection attempts since the server started.", 60, U::Count },
    };
}

DbResult<std::vector<dc::InstanceInspectorDef>> MysqlInstanceCatalog::list_inspectors()
{
    return std::vector<dc::InstanceInspectorDef> {
        { "mysql.processlist", "Process list",
            "Live snapshot of SHOW FULL PROCESSLIST — one row per session the account may see.",
            10 },
    };
}

// The request is not used: SHOW GLOBAL STATUS knows only the present value, so the answer is one
// sample and a history has to be gathered by calling again.
DbResult<QueryResult> MysqlInstanceCatalog::fetch_metric_series(
    const std::string& metric_id, const dc::MetricSeriesRequest&)
{
    // Held until the dispatch function has returned, because the client serves one statement at a
    // time and the ratio metric sends two.
    std::lock_guard lock(*client_mutex_);
    return dispatch_metric_series(*client_, metric_id);
}

DbResult<QueryResult> MysqlInstanceCatalog::fetch_inspector_snapshot(
    const std::string& inspector_id)
{
    std::lock_guard lock(*client_mutex_);
    return dispatch_inspector_snapshot(*client_, inspector_id);
}

// Read as x, y, width and height, the numbers place two pairs of half-width metrics above a
// process list that spans all 12 columns. Only the title and description depend on the engine.
std::optional<dc::InstanceDashboard> MysqlInstanceCatalog::default_dashboard() const
{
    using K = dc::DashboardWidgetKind;
    const std::string engine = kind_ == driver::DriverKind::MariaDB ? "MariaDB" : "MySQL";
    return dc::InstanceDashboard { engine + " Instance Overview",
        { { "mysql.threads_connected", 0, 0, 6, 3, K::Metric },
            { "mysql.threads_running", 6, 0, 6, 3, K::Metric },
            { "mysql.questions", 0, 3, 6, 3, K::Metric },
            { "mysql.buffer_pool_hit_ratio", 6, 3, 6, 3, K::Metric },
            { "mysql.processlist", 0, 6, 12, 4, K::Inspector } },
        "Curated " + engine + " status counters and the process list." };
}

// Offers the kill action for the process list alone, and only if the catalog was built with
// can_kill; otherwise the list is empty.
std::vector<dc::RowActionDescriptor> MysqlInstanceCatalog::row_actions(
    const std::string& inspector_id) const
{
    if (inspector_id != "mysql.processlist" || !can_kill_)
        return {};
    return { { "kill", "Kill connection",
        "Runs KILL CONNECTION on the selected session, ending it and rolling back its open "
        "transaction.",
        true } };
}

DbResult<void> MysqlInstanceCatalog::execute_row_action(
    const std::string& inspector_id, const std::string& action_id, const std::vector<Value>& row)
{
    if (inspector_id != "mysql.processlist" || action_id != "kill")
        return tarvo_base::fail(DbError::not_supported(
            "row action '" + action_id + "' not supported for inspector '" + inspector_id + "'"));
    // The row is checked before the mutex is taken, so an unusable one is refused at once instead
    // of waiting for a running statement.
    const auto id = session_id(row);
    if (!id)
        return tarvo_base::fail(
            query_text("mysql.processlist kill: could not read the session id"));
    // Connection ids start at 1: 0 names no session.
    if (*id == 0)
        return tarvo_base::fail(
            query_text("mysql.processlist kill: session id 0 names no session"));
    std::lock_guard lock(*client_mutex_);
    // The id is formatted from an unsigned integer, so nothing but digits of the row reaches the
    // statement.
    if (auto done = client_->exec(fmt::format("KILL CONNECTION {}", *id)); !done)
        return tarvo_base::fail(driver::query_error(done.error()));
    return {};
}

} // namespace tarvo_db_mysql::instance_catalog
