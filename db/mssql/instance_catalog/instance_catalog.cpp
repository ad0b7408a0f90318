// SQL Server's server monitoring: performance counters, the active sessions, the suggested
// dashboard and ending a session.

#include "db/mssql/instance_catalog/instance_catalog.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace tarvo_db_mssql::instance_catalog {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::DbError;
using core::Value;
using driver::SessionSlot;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mssql::instance_catalog]";
    constexpr const char* sessions_id = "mssql.active_sessions";

    DbError query_text(std::string text)
    {
        return DbError::query(core::FormattedError::create(std::move(text)));
    }

    // Every row of every result set of one batch on the connection's current session.
    DbResult<std::vector<query::Row>> rows_of(SessionSlot& slot, const std::string& sql)
    {
        if (!slot.session)
            return tarvo_base::fail(query_text("no active client"));
        auto out = slot.session->run(sql);
        if (!out)
            return tarvo_base::fail(query_text(out.error().text));
        std::vector<query::Row> rows;
        for (auto& r : out->results)
            for (auto& row : r.rows)
                rows.push_back(std::move(row));
        return rows;
    }

    std::optional<double> as_double(const Value& v)
    {
        if (const auto* d = v.get_if<double>())
            return *d;
        if (const auto* n = v.get_if<std::int64_t>())
            return static_cast<double>(*n);
        if (const auto* t = v.get_if<core::Decimal>())
            return std::strtod(t->text.c_str(), nullptr);
        return std::nullopt;
    }

    std::string doubled_quotes(std::string_view s)
    {
        std::string out;
        for (char c : s) {
            out.push_back(c);
            if (c == '\'')
                out.push_back('\'');
        }
        return out;
    }

    std::int64_t now_ms()
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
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

    struct Counter {
        const char* id;
        const char* title;
        const char* category;
        dc::MetricUnit unit;
        const char* counter;
        const char* instance;
    };

    using U = dc::MetricUnit;
    // Bytes is the unit byte of a size; the memory counter counts kilobytes, as its title says.
    constexpr Counter counters[] = {
        { "mssql.batch_requests_per_sec", "Batch requests / sec", "Throughput", U::PerSecond,
            "Batch Requests/sec", "" },
        { "mssql.compilations_per_sec", "SQL compilations / sec", "Throughput", U::PerSecond,
            "SQL Compilations/sec", "" },
        { "mssql.recompilations_per_sec", "SQL re-compilations / sec", "Throughput", U::PerSecond,
            "SQL Re-Compilations/sec", "" },
        { "mssql.user_connections", "User connections", "Connections", U::Count, "User Connections",
            "" },
        { "mssql.lock_waits_per_sec", "Lock waits / sec", "Locks", U::PerSecond, "Lock Waits/sec",
            "_Total" },
        { "mssql.page_reads_per_sec", "Page reads / sec", "I/O", U::PerSecond, "Page reads/sec",
            "" },
        { "mssql.page_writes_per_sec", "Page writes / sec", "I/O", U::PerSecond, "Page writes/sec",
            "" },
        { "mssql.buffer_cache_hit_ratio", "Buffer cache hit ratio", "Cache", U::Percent,
            "Buffer cache hit ratio", "" },
        { "mssql.server_memory_kb", "Total server memory (KB)", "Memory", U::Bytes,
            "Total Server Memory (KB)", "" },
    };

    constexpr std::string_view ratio_counter = "Buffer cache hit ratio";

    // A counter's value as the server reports it; a ratio counter divided by its base.
    DbResult<double> counter_value(SessionSlot& slot, const Counter& c)
    {
        const std::string name = doubled_quotes(c.counter);
        const std::string instance = doubled_quotes(c.instance);
        if (c.counter != ratio_counter) {
            auto rows = TRY(rows_of(slot,
                fmt::format("SELECT CAST(cntr_value AS float) FROM sys.dm_os_performance_counters "
                            "WHERE counter_name = N'{0}' AND (instance_name = N'{1}' OR N'{1}' = "
                            "'' AND instance_name = '')",
                    name, instance)));
            if (rows.empty() || rows.front().empty())
                return 0.0;
            return as_double(rows.front().front()).value_or(0.0);
        }
        const std::string base = doubled_quotes(std::string(c.counter) + " base");
        auto rows = TRY(rows_of(slot,
            fmt::format("SELECT counter_name, CAST(cntr_value AS float) FROM "
                        "sys.dm_os_performance_counters WHERE counter_name IN (N'{0}', N'{1}') "
                        "AND (instance_name = N'{2}' OR N'{2}' = '' AND instance_name = '')",
                name, base, instance)));
        // The counter's and the base's value; a NULL is no value, a later row replaces one.
        double value = 0;
        double divisor = 0;
        bool have_value = false;
        bool have_divisor = false;
        for (const auto& r : rows) {
            const std::optional<double> v = r.size() > 1 ? as_double(r[1]) : std::nullopt;
            const auto* n = r.empty() ? nullptr : r[0].get_if<core::Text>();
            // The server pads counter names with blanks.
            std::string_view trimmed = n ? std::string_view(n->text) : std::string_view();
            while (!trimmed.empty() && trimmed.back() == ' ')
                trimmed.remove_suffix(1);
            const bool is_counter = n && trimmed == c.counter;
            (is_counter ? have_value : have_divisor) = v.has_value();
            (is_counter ? value : divisor) = v.value_or(0);
        }
        if (!have_value || !have_divisor) {
            spdlog::warn(
                "{} mssql ratio counter '{}': base row missing, returning 0.0", log_tag, c.counter);
            return 0.0;
        }
        if (divisor == 0) {
            spdlog::warn(
                "{} mssql ratio counter '{}': base is zero, returning 0.0", log_tag, c.counter);
            return 0.0;
        }
        return value / divisor * 100;
    }

    // The session id of a sessions row: its first value, an integer or a decimal text.
    DbResult<std::int64_t> session_id(const std::vector<Value>& row)
    {
        if (!row.empty())
            if (const auto* n = row.front().get_if<std::int64_t>())
                return *n;
        const auto* t = row.empty() ? nullptr : row.front().get_if<core::Text>();
        if (!t)
            return tarvo_base::fail(
                query_text("mssql.active_sessions kill: could not read session_id from row"));
        const auto v = driver::parse_integer(t->text);
        if (!v)
            return tarvo_base::fail(query_text(fmt::format(
                "mssql.active_sessions kill: session_id '{}' is not a valid integer", t->text)));
        return *v;
    }

} // namespace

std::optional<std::int32_t> probe_view_server_state(SessionSlot& slot)
{
    auto rows = rows_of(slot, "SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW SERVER STATE')");
    if (!rows || rows->empty() || rows->front().empty())
        return std::nullopt;
    if (const auto* n = rows->front().front().get_if<std::int64_t>())
        return static_cast<std::int32_t>(*n);
    return std::nullopt;
}

DbResult<QueryResult> dispatch_metric_series(SessionSlot& slot, const std::string& id)
{
    for (const auto& c : counters) {
        if (id != c.id)
            continue;
        const double value = TRY(counter_value(slot, c));
        QueryResult r;
        r.columns = { column("timestamp_ms", "bigint", false, query::ColumnKind::Timestamp),
            column(c.title, "float", false, query::ColumnKind::Float) };
        r.rows.push_back({ Value::integer(now_ms()), Value::floating(value) });
        return r;
    }
    return tarvo_base::fail(DbError::not_supported("unknown instance metric: " + id));
}

DbResult<QueryResult> dispatch_inspector_snapshot(SessionSlot& slot, const std::string& id)
{
    if (id != sessions_id)
        return tarvo_base::fail(DbError::not_supported("unknown inspector: " + id));
    using K = query::ColumnKind;
    QueryResult out;
    out.columns = { column("session_id", "smallint", false, K::Integer),
        column("login_name", "nvarchar", true, K::Text),
        column("host_name", "nvarchar", true, K::Text),
        column("program_name", "nvarchar", true, K::Text),
        column("status", "nvarchar", true, K::Text), column("cpu_time", "int", false, K::Integer),
        column("memory_usage", "int", false, K::Integer),
        column("command", "nvarchar", true, K::Text),
        column("req_status", "nvarchar", true, K::Text),
        column("wait_type", "nvarchar", true, K::Text),
        column("wait_time", "int", true, K::Integer),
        column("blocking_session_id", "smallint", true, K::Integer) };
    auto rows = TRY(rows_of(slot,
        "SELECT s.session_id, s.login_name, s.host_name, s.program_name, s.status, s.cpu_time, "
        "s.memory_usage, r.command, LEFT(r.status, 50) AS req_status, r.wait_type, r.wait_time, "
        "r.blocking_session_id FROM sys.dm_exec_sessions s LEFT JOIN sys.dm_exec_requests r ON "
        "s.session_id = r.session_id WHERE s.is_user_process = 1 ORDER BY s.cpu_time DESC"));
    for (auto& r : rows) {
        r.resize(out.columns.size(), Value::null());
        out.rows.push_back(std::move(r));
    }
    return out;
}

DbResult<std::vector<dc::InstanceMetricDef>> MssqlInstanceCatalog::list_metrics()
{
    if (!view_server_state_) {
        spdlog::warn("{} [MSSQL] VIEW SERVER STATE permission absent; instance metrics "
                     "unavailable",
            log_tag);
        return std::vector<dc::InstanceMetricDef> {};
    }
    std::vector<dc::InstanceMetricDef> out;
    for (const auto& c : counters)
        out.push_back({ c.id, c.title, c.category, "", 15, c.unit });
    return out;
}

DbResult<std::vector<dc::InstanceInspectorDef>> MssqlInstanceCatalog::list_inspectors()
{
    if (!view_server_state_)
        return std::vector<dc::InstanceInspectorDef> {};
    return std::vector<dc::InstanceInspectorDef> { { sessions_id, "Active sessions",
        "Current sessions and requests from sys.dm_exec_sessions joined with "
        "sys.dm_exec_requests.",
        10 } };
}

DbResult<QueryResult> MssqlInstanceCatalog::fetch_metric_series(
    const std::string& metric_id, const dc::MetricSeriesRequest&)
{
    std::lock_guard lock(slot_->lock);
    return dispatch_metric_series(*slot_, metric_id);
}

DbResult<QueryResult> MssqlInstanceCatalog::fetch_inspector_snapshot(
    const std::string& inspector_id)
{
    std::lock_guard lock(slot_->lock);
    return dispatch_inspector_snapshot(*slot_, inspector_id);
}

std::optional<dc::InstanceDashboard> MssqlInstanceCatalog::default_dashboard() const
{
    using K = dc::DashboardWidgetKind;
    return dc::InstanceDashboard { "SQL Server Instance Overview",
        { { "mssql.batch_requests_per_sec", 0, 0, 6, 3, K::Metric },
            { "mssql.user_connections", 6, 0, 6, 3, K::Metric },
            { "mssql.lock_waits_per_sec", 0, 3, 6, 3, K::Metric },
            { "mssql.buffer_cache_hit_ratio", 6, 3, 6, 3, K::Metric },
            { sessions_id, 0, 6, 12, 4, K::Inspector } },
        "Curated SQL Server performance counters and active-sessions inspector." };
}

std::vector<dc::RowActionDescriptor> MssqlInstanceCatalog::row_actions(
    const std::string& inspector_id) const
{
    if (inspector_id != sessions_id || !view_server_state_)
        return {};
    return { { "kill", "Kill session",
        "Executes KILL <session_id> to terminate the selected SQL Server session.", true } };
}

DbResult<void> MssqlInstanceCatalog::execute_row_action(
    const std::string& inspector_id, const std::string& action_id, const std::vector<Value>& row)
{
    if (inspector_id != sessions_id || action_id != "kill")
        return tarvo_base::fail(DbError::not_supported(
            "row action '" + action_id + "' not supported for inspector '" + inspector_id + "'"));
    const std::int64_t id = TRY(session_id(row));
    if (id < 1 || id > 32767)
        return tarvo_base::fail(query_text(fmt::format(
            "mssql.active_sessions kill: session_id {} out of valid range [1..32767]", id)));
    std::lock_guard lock(slot_->lock);
    // The session reads KILL's answer to its end, so the next batch finds nothing pending.
    TRY(rows_of(*slot_, fmt::format("KILL {}", id)));
    return {};
}

} // namespace tarvo_db_mssql::instance_catalog
