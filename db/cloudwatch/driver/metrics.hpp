#pragma once

// CloudWatch metrics beside the logs: a metric query (series and a window, no text) read by one
// GetMetricData call into one table aligned on whole seconds; the catalogue of namespaces and
// metrics (ListMetrics, behind a one-call seam); the saved dashboards (ListDashboards and
// GetDashboard, behind a two-call seam); and the reading of a dashboard's JSON into widgets.
// Threading: each call blocks its thread for its AWS calls; nothing keeps state between calls.

#include "db/cloudwatch/driver/client.hpp"
#include "db/core/core/companions.hpp"
#include "db/core/query/types.hpp"

#include <chrono>
#include <memory>

namespace tarvo_db_cloudwatch::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;

/// The column captions of the series: the label, else the metric name; a repeated name gets its
/// first dimension value in brackets, and a name still repeated "#1", "#2", ….
std::vector<std::string> metric_column_names(const std::vector<query::MetricQuerySeries>& series);

/// The answer's "MetricDataResults" (ids "m0", "m1", …) as rows: one per whole second in
/// ascending order, a "timestamp" column in milliseconds, one value column per series.
query::QueryResult fold_metric_results(
    const std::vector<query::MetricQuerySeries>& series, const nlohmann::json& answer);

core::DbResult<query::QueryResult> execute_metric_query(const ServiceClient& client,
    const std::vector<query::MetricQuerySeries>& series, std::int64_t start_ms, std::int64_t end_ms,
    std::chrono::steady_clock::time_point started, const CloudWatchSettings* context,
    const std::atomic<bool>* abort = nullptr);

/// One ListMetrics page as the service gives it.
struct ListedMetricsPage {
    /// The service's Metric objects: Namespace, MetricName and Dimensions, each optional.
    std::vector<nlohmann::json> metrics;
    std::optional<std::string> next_token;
};

class CloudWatchListMetricsClient {
public:
    virtual ~CloudWatchListMetricsClient() = default;
    virtual core::DbResult<ListedMetricsPage> list_metrics(
        const std::optional<std::string>& namespace_, const std::optional<std::string>& page_token)
        = 0;
};

class RealCloudWatchClient : public CloudWatchListMetricsClient {
public:
    explicit RealCloudWatchClient(std::shared_ptr<const ServiceClient> client)
        : client_(std::move(client))
    {
    }
    core::DbResult<ListedMetricsPage> list_metrics(const std::optional<std::string>& namespace_,
        const std::optional<std::string>& page_token) override;

private:
    std::shared_ptr<const ServiceClient> client_;
};

class CloudWatchMetricCatalog : public core::MetricCatalog {
public:
    /// ListMetrics pages walked for the namespaces, at most.
    static constexpr int page_cap = 50;

    explicit CloudWatchMetricCatalog(std::unique_ptr<CloudWatchListMetricsClient> client)
        : client_(std::move(client))
    {
    }
    core::DbResult<std::vector<std::string>> list_namespaces() override;
    core::DbResult<core::MetricPage> list_metrics(
        const std::string& namespace_, const std::optional<std::string>& page_token) override;

private:
    std::unique_ptr<CloudWatchListMetricsClient> client_;
};

struct DashboardListEntry {
    std::string name;
    std::optional<std::string> last_modified;
};

class CloudWatchApi {
public:
    virtual ~CloudWatchApi() = default;
    virtual core::DbResult<std::string> get_dashboard_body(const std::string& name) = 0;
    virtual core::DbResult<std::vector<DashboardListEntry>> list_dashboards() = 0;
};

class RealCloudWatchDashboardApi : public CloudWatchApi {
public:
    explicit RealCloudWatchDashboardApi(std::shared_ptr<const ServiceClient> client)
        : client_(std::move(client))
    {
    }
    core::DbResult<std::string> get_dashboard_body(const std::string& name) override;
    core::DbResult<std::vector<DashboardListEntry>> list_dashboards() override;

private:
    std::shared_ptr<const ServiceClient> client_;
};

class CloudWatchDashboardSource : public core::DashboardSource {
public:
    explicit CloudWatchDashboardSource(std::unique_ptr<CloudWatchApi> api)
        : api_(std::move(api))
    {
    }
    core::DbResult<core::FetchedDashboard> fetch_dashboard(const std::string& name) override;
    core::DbResult<std::vector<core::DashboardEntry>> list_dashboards() override;
    std::string container_label() const override { return "CloudWatch Dashboards"; }

private:
    std::unique_ptr<CloudWatchApi> api_;
};

/// Metric and text widgets of a dashboard body, with the shorthand of repeated metrics
/// ("...", ".") resolved against the previous entry of the same widget.
class CloudWatchDashboardImporter : public core::DashboardImporter {
public:
    core::DbResult<std::vector<core::WidgetImportSpec>> import(
        const std::string& body) const override;
};

} // namespace tarvo_db_cloudwatch::driver
