#pragma once

// The monitoring side of an InfluxDB 2 connection: nine server metrics read from /metrics (the
// Prometheus text), the /health and full-scrape inspectors, and a default dashboard placing
// them. Nothing is cached: every fetch reads its endpoint afresh.
// Threading: any number of operations may run at once; each blocks its thread for its request.

#include "db/core/connection/instance_catalog.hpp"
#include "db/influxdb/driver/http.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarvo_db_influxdb::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
namespace connection = tarvo_db_core::connection;

struct PrometheusSample {
    std::string name;
    std::vector<std::pair<std::string, std::string>> labels;
    double value = 0;
};

/// The samples of a /metrics text in order; comment and unreadable lines are skipped.
std::vector<PrometheusSample> parse_prometheus_text(std::string_view text);

core::DbResult<query::QueryResult> dispatch_metric_series(
    const HttpClient& client, const std::string& id);
core::DbResult<query::QueryResult> dispatch_inspector_snapshot(
    const HttpClient& client, const std::string& id);

class InfluxInstanceCatalog : public connection::InstanceCatalog {
public:
    explicit InfluxInstanceCatalog(HttpClient client)
        : client_(std::move(client))
    {
    }
    core::DbResult<std::vector<connection::InstanceMetricDef>> list_metrics() override;
    core::DbResult<std::vector<connection::InstanceInspectorDef>> list_inspectors() override;
    core::DbResult<query::QueryResult> fetch_metric_series(
        const std::string& metric_id, const connection::MetricSeriesRequest&) override
    {
        return dispatch_metric_series(client_, metric_id);
    }
    core::DbResult<query::QueryResult> fetch_inspector_snapshot(
        const std::string& inspector_id) override
    {
        return dispatch_inspector_snapshot(client_, inspector_id);
    }
    std::optional<connection::InstanceDashboard> default_dashboard() const override;
    std::vector<connection::RowActionDescriptor> row_actions(const std::string&) const override
    {
        return {};
    }
    core::DbResult<void> execute_row_action(
        const std::string&, const std::string& action_id, const std::vector<core::Value>&) override
    {
        return tarvo_base::fail(
            core::DbError::not_supported("row action '" + action_id + "' not supported"));
    }

private:
    HttpClient client_;
};

} // namespace tarvo_db_influxdb::driver
