/*
 * Reads a ClickHouse server's own system tables over HTTP to give one-point metrics, a list of
 * running queries and a way to stop one. Statements go out through run_instance_query, which
 * shapes the answer into a query result and a failed call into a database error. One fixed table
 * of metrics feeds both the metric list and the lookup by id, and the dashboard's widgets repeat
 * ids from it. Creation sends a KILL QUERY as a probe, and its outcome decides whether the kill
 * action is offered; the flag is set before the catalogue is handed out.
 */
#include "db/clickhouse/instance_catalog/instance_catalog.hpp"

#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/driver/errors.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace tarvo_db_clickhouse::instance_catalog {

namespace core = tarvo_db_core::core;
namespace conn = tarvo_db_core::connection;
using core::DbError;

namespace {

    constexpr const char* log_tag = "[tarvo_db_clickhouse::instance_catalog]";

    // Selects the statement in dispatch_metric_series: the table to read and its key column, which
    // is event for Events and metric for the other two.
    enum class Source : std::uint8_t { Metrics, Events, AsynchronousMetrics };

    struct ClickHouseMetric {
        // Placed between quotes in the statement without escaping, so it must hold no quote.
        const char* source_name;
        // Compared exactly, case included, and repeated in default_dashboard, so a rename has to
        // be made in both places.
        const char* id;
        const char* label;
        const char* group;
        // Cast straight to conn::MetricUnit in list_metrics, so the numbers must stay those of
        // that enum.
        std::uint8_t unit;
        Source source;
    };

    // Unit 1 is bytes.
    constexpr ClickHouseMetric metric_table[] = {
        { "Query", "clickhouse.query", "Active queries", "Activity", 0, Source::Metrics },
        { "MemoryTracking", "clickhouse.memory_tracking", "Tracked memory", "Memory", 1,
            Source::Metrics },
        { "TCPConnection", "clickhouse.tcp_connection", "TCP connections", "Connections", 0,
            Source::Metrics },
        { "HTTPConnection", "clickhouse.http_connection", "HTTP connections", "Connections", 0,
            Source::Metrics },
        { "SelectedRows", "clickhouse.selected_rows", "Selected rows", "Throughput", 0,
            Source::Events },
        { "InsertedRows", "clickhouse.inserted_rows", "Inserted rows", "Throughput", 0,
            Source::Events },
        { "OSMemoryAvailable", "clickhouse.os_memory_available", "OS memory available", "Memory", 1,
            Source::AsynchronousMetrics },
    };

    // The id is written into KILL QUERY between quotes with no escaping, so this check is what
    // keeps quotes, spaces and other syntax out of the statement. Widening the character set means
    // adding escaping there.
    bool valid_query_id(std::string_view id)
    {
        // An id of 128 characters passes and one of 129 is refused.
        if (id.empty() || id.size() > 128)
            return false;
        for (char c : id)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '-' || c == '_'))
                return false;
        return true;
    }

} // namespace

DbResult<query::QueryResult> run_instance_query(
    const driver::http::ClickHouseHttpClient& client, const std::string& sql)
{
    // A steady clock keeps the elapsed time right when the system clock is set during the call.
    const auto start = std::chrono::steady_clock::now();
    auto response = client.execute_with_settings(sql, std::nullopt, false, std::nullopt, {});
    if (!response)
        return tarvo_base::fail(driver::error_formatter::into_query_error(response.error()));
    return driver::connection::parse_response(
        *response, query::Elapsed::from(std::chrono::steady_clock::now() - start));
}

DbResult<query::QueryResult> dispatch_metric_series(
    const driver::http::ClickHouseHttpClient& client, const std::string& id)
{
    const ClickHouseMetric* metric = nullptr;
    for (const auto& m : metric_table)
        if (id == m.id)
            metric = &m;
    // Refused before anything is sent.
    if (!metric)
        return tarvo_base::fail(DbError::not_supported("unknown instance metric: " + id));
    // The pattern is chosen at run time, hence fmt::runtime below.
    const char* pattern = metric->source == Source::Metrics
        ? "SELECT toFloat64(value) FROM system.metrics WHERE metric = '{}'"
        : metric->source == Source::Events
        ? "SELECT toFloat64(value) FROM system.events WHERE event = '{}'"
        : "SELECT toFloat64(value) FROM system.asynchronous_metrics WHERE metric = '{}'";
    auto r
        = TRY(run_instance_query(client, fmt::format(fmt::runtime(pattern), metric->source_name)));
    // No row, or a cell that is none of the three number forms, such as null or text, leaves the
    // value at 0 and is not an error.
    double value = 0;
    if (!r.rows.empty() && !r.rows.front().empty()) {
        const auto& v = r.rows.front().front();
        if (const auto* f = v.get_if<double>())
            value = *f;
        else if (const auto* i = v.get_if<std::int64_t>())
            value = static_cast<double>(*i);
        else if (const auto* d = v.get_if<core::Decimal>())
            value = std::strtod(d->text.c_str(), nullptr);
    }
    // The series has a single point, the value as read now; the timestamp is this machine's clock
    // and not the server's.
    query::QueryResult out;
    out.columns.push_back(
        { "timestamp_ms", "DateTime64", false, false, query::ColumnKind::Timestamp });
    out.columns.push_back({ metric->label, "Float64", false, false, query::ColumnKind::Float });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A clock set before 1970 gives a negative count, which is raised to 0.
    out.rows.push_back(
        { core::Value::integer(std::max<std::int64_t>(0, ms)), core::Value::floating(value) });
    return out;
}

std::shared_ptr<ClickHouseInstanceCatalog> ClickHouseInstanceCatalog::create(
    std::shared_ptr<const driver::http::ClickHouseHttpClient> client)
{
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<ClickHouseInstanceCatalog> catalog(
        new ClickHouseInstanceCatalog(std::move(client)));
    // A fixed id stands in the statement, so the probe names no query taken from the list of
    // running ones.
    auto probe = run_instance_query(
        *catalog->client_, fmt::format("KILL QUERY WHERE query_id = '{}'", kill_probe_id));
    if (probe) {
        catalog->can_kill_queries_ = true;
    } else if (probe.error().kind() == core::DbErrorKind::Query && probe.error().formatted()) {
        // Both the error code and the wording are tried, but the finding goes only into the log
        // line: whatever the failure, the flag stays false and the catalogue is still returned.
        const auto* f = probe.error().formatted();
        const std::string lower = tarvo_base::text::ascii_lower(f->message);
        const bool denied = f->code == std::optional<std::string>("497")
            || lower.find("not enough privileges") != std::string::npos;
        spdlog::debug("{} ClickHouse KILL QUERY privilege probe failed (access denied: {}): {}",
            log_tag, denied, f->message);
    }
    return catalog;
}

DbResult<std::vector<conn::InstanceMetricDef>> ClickHouseInstanceCatalog::list_metrics()
{
    std::vector<conn::InstanceMetricDef> out;
    for (const auto& m : metric_table)
        out.push_back({ m.id, m.label, m.group, "", 15, static_cast<conn::MetricUnit>(m.unit) });
    return out;
}

DbResult<std::vector<conn::InstanceInspectorDef>> ClickHouseInstanceCatalog::list_inspectors()
{
    return std::vector<conn::InstanceInspectorDef> { { processes_inspector, "Running queries",
        "Live snapshot of system.processes \u2014 one row per running query.", 10 } };
}

DbResult<query::QueryResult> ClickHouseInstanceCatalog::fetch_metric_series(
    const std::string& metric_id, const conn::MetricSeriesRequest&)
{
    // The requested window is not used; the result is the one current point.
    return dispatch_metric_series(*client_, metric_id);
}

DbResult<query::QueryResult> ClickHouseInstanceCatalog::fetch_inspector_snapshot(
    const std::string& inspector_id)
{
    if (inspector_id != processes_inspector)
        return tarvo_base::fail(DbError::not_supported("unknown inspector: " + inspector_id));
    return run_instance_query(*client_, processes_statement);
}

std::optional<conn::InstanceDashboard> ClickHouseInstanceCatalog::default_dashboard() const
{
    using W = conn::DashboardWidgetKind;
    // The ids must be those in metric_table and processes_inspector, since a widget with another
    // id would be refused when its data is fetched.
    return conn::InstanceDashboard { "ClickHouse Instance Overview",
        { { "clickhouse.query", 0, 0, 6, 3, W::Metric },
            { "clickhouse.memory_tracking", 6, 0, 6, 3, W::Metric },
            { "clickhouse.tcp_connection", 0, 3, 6, 3, W::Metric },
            { "clickhouse.selected_rows", 6, 3, 6, 3, W::Metric },
            { processes_inspector, 0, 6, 12, 4, W::Inspector } },
        "Curated ClickHouse system-table metrics and running-queries inspector." };
}

std::vector<conn::RowActionDescriptor> ClickHouseInstanceCatalog::row_actions(
    const std::string& inspector_id) const
{
    if (!can_kill_queries_ || inspector_id != processes_inspector)
        return {};
    return { { "kill", "Kill query",
        "Sends KILL QUERY WHERE query_id = '<id>' to stop the selected query.", true } };
}

DbResult<void> ClickHouseInstanceCatalog::execute_row_action(const std::string& inspector_id,
    const std::string& action_id, const std::vector<core::Value>& row)
{
    if (inspector_id != processes_inspector || action_id != "kill")
        return tarvo_base::fail(DbError::not_supported(fmt::format(
            "row action '{}' not supported for inspector '{}'", action_id, inspector_id)));
    // Relies on query_id being the first column of processes_statement; with another column first,
    // the wrong cell would be taken for the id.
    const auto* text = row.empty() ? nullptr : row.front().get_if<core::Text>();
    if (!text)
        return tarvo_base::fail(DbError::query(core::FormattedError::create(
            "clickhouse.processes kill: could not read query_id from row")));
    // A view into the row's own text, trimmed in place without a copy: "  ok-id_1  " becomes
    // "ok-id_1" before the check.
    std::string_view id = text->text;
    while (!id.empty()
        && (id.front() == ' ' || id.front() == '\t' || id.front() == '\n' || id.front() == '\r'))
        id.remove_prefix(1);
    while (!id.empty()
        && (id.back() == ' ' || id.back() == '\t' || id.back() == '\n' || id.back() == '\r'))
        id.remove_suffix(1);
    if (!valid_query_id(id))
        return tarvo_base::fail(DbError::query(core::FormattedError::create(
            fmt::format("clickhouse.processes kill: invalid query_id format: '{}'", id))));
    // The answer's rows are dropped, so success means that the server accepted the statement, not
    // that a query was found and stopped.
    TRY(run_instance_query(*client_, fmt::format("KILL QUERY WHERE query_id = '{}'", id)));
    return {};
}

} // namespace tarvo_db_clickhouse::instance_catalog
