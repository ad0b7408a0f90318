#pragma once

// Server monitoring of a PostgreSQL connection: metric samples from the statistics views,
// the sessions and locks inspectors, the suggested dashboard and the terminate action.
// Threading: every call that talks to the server holds the connection's client mutex for
// its whole body, so it waits for a running statement of the same connection.

#include "db/core/connection/instance_catalog.hpp"
#include "db/postgres/driver/client.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo_db_postgres::instance_catalog {

using tarvo_db_core::core::DbResult;
using tarvo_db_core::query::QueryResult;
namespace dc = tarvo_db_core::connection;

/// One current sample of a metric; unknown ids are refused. The client must be locked.
DbResult<QueryResult> dispatch_metric_series(
    driver::PgClient& client, const std::string& metric_id);
/// A snapshot of an inspector; unknown ids are refused. The client must be locked.
DbResult<QueryResult> dispatch_inspector_snapshot(
    driver::PgClient& client, const std::string& inspector_id);
/// Whether the session's role may terminate other sessions. The client must be locked.
bool probe_terminate_right(driver::PgClient& client);

class PgInstanceCatalog : public dc::InstanceCatalog {
public:
    PgInstanceCatalog(std::shared_ptr<std::mutex> client_mutex,
        std::shared_ptr<driver::PgClient> client, bool can_terminate)
        : client_mutex_(std::move(client_mutex))
        , client_(std::move(client))
        , can_terminate_(can_terminate)
    {
    }

    DbResult<std::vector<dc::InstanceMetricDef>> list_metrics() override;
    DbResult<std::vector<dc::InstanceInspectorDef>> list_inspectors() override;
    DbResult<QueryResult> fetch_metric_series(
        const std::string& metric_id, const dc::MetricSeriesRequest&) override;
    DbResult<QueryResult> fetch_inspector_snapshot(const std::string& inspector_id) override;
    std::optional<dc::InstanceDashboard> default_dashboard() const override;
    std::vector<dc::RowActionDescriptor> row_actions(
        const std::string& inspector_id) const override;
    DbResult<void> execute_row_action(const std::string& inspector_id, const std::string& action_id,
        const std::vector<tarvo_db_core::core::Value>& row) override;

private:
    std::shared_ptr<std::mutex> client_mutex_;
    std::shared_ptr<driver::PgClient> client_;
    bool can_terminate_ = false;
};

} // namespace tarvo_db_postgres::instance_catalog
