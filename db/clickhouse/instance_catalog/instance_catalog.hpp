#pragma once

// ClickHouse's server monitoring: seven metrics from the system tables, the running-queries
// inspector, a default dashboard, and the kill action, the only way this driver stops a
// running query.
// Threading: thread-safe; holds no mutable state and shares its connection's client.

#include "db/clickhouse/driver/http.hpp"
#include "db/core/connection/instance_catalog.hpp"

#include <memory>

namespace tarvo_db_clickhouse::instance_catalog {

using tarvo_db_core::core::DbResult;
namespace query = tarvo_db_core::query;

inline constexpr const char* processes_inspector = "clickhouse.processes";
inline constexpr const char* processes_statement
    = "SELECT query_id, user, toString(address) AS address, elapsed AS elapsed_secs, "
      "toFloat64(read_rows) AS "
      "read_rows, toFloat64(memory_usage) AS memory_usage_bytes, substring(query, 1, 200) AS "
      "query_preview FROM "
      "system.processes ORDER BY elapsed DESC";
inline constexpr const char* kill_probe_id = "torvane-instance-catalog-kill-probe";

DbResult<query::QueryResult> run_instance_query(
    const driver::http::ClickHouseHttpClient& client, const std::string& sql);
DbResult<query::QueryResult> dispatch_metric_series(
    const driver::http::ClickHouseHttpClient& client, const std::string& id);

class ClickHouseInstanceCatalog : public tarvo_db_core::connection::InstanceCatalog {
public:
    /// Probes the KILL QUERY privilege once; the probe never fails the creation.
    static std::shared_ptr<ClickHouseInstanceCatalog> create(
        std::shared_ptr<const driver::http::ClickHouseHttpClient> client);

    DbResult<std::vector<tarvo_db_core::connection::InstanceMetricDef>> list_metrics() override;
    DbResult<std::vector<tarvo_db_core::connection::InstanceInspectorDef>>
    list_inspectors() override;
    DbResult<query::QueryResult> fetch_metric_series(const std::string& metric_id,
        const tarvo_db_core::connection::MetricSeriesRequest& window) override;
    DbResult<query::QueryResult> fetch_inspector_snapshot(const std::string& inspector_id) override;
    std::optional<tarvo_db_core::connection::InstanceDashboard> default_dashboard() const override;
    std::vector<tarvo_db_core::connection::RowActionDescriptor> row_actions(
        const std::string& inspector_id) const override;
    /// "kill" of "clickhouse.processes": KILL QUERY for the row's query_id, which must be 1 to
    /// 128 letters, digits, "-" or "_" so that nothing else reaches the statement.
    DbResult<void> execute_row_action(const std::string& inspector_id, const std::string& action_id,
        const std::vector<tarvo_db_core::core::Value>& row) override;

    bool can_kill_queries() const { return can_kill_queries_; }

private:
    explicit ClickHouseInstanceCatalog(
        std::shared_ptr<const driver::http::ClickHouseHttpClient> client)
        : client_(std::move(client))
    {
    }
    // Co-owned with the connection: the catalogue keeps the client alive.
    std::shared_ptr<const driver::http::ClickHouseHttpClient> client_;
    bool can_kill_queries_ = false;
};

} // namespace tarvo_db_clickhouse::instance_catalog
