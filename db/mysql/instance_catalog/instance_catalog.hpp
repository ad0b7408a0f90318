#pragma once

// Server monitoring of a MySQL or MariaDB connection: metric samples from SHOW GLOBAL
// STATUS, the process-list inspector, the suggested dashboard and the kill action, offered
// only to an account that may end other accounts' sessions.
// Threading: every call that talks to the server holds the connection's client mutex for
// its whole body, so it waits for a running statement of the same connection.

#include "db/core/connection/instance_catalog.hpp"
#include "db/mysql/driver/client.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo_db_mysql::instance_catalog {

using tarvo_db_core::core::DbResult;
using tarvo_db_core::query::QueryResult;
namespace dc = tarvo_db_core::connection;

/// One current sample of a metric; unknown ids are refused. The client must be locked.
DbResult<QueryResult> dispatch_metric_series(
    driver::MysqlClient& client, const std::string& metric_id);
/// A snapshot of an inspector; unknown ids are refused. The client must be locked.
DbResult<QueryResult> dispatch_inspector_snapshot(
    driver::MysqlClient& client, const std::string& inspector_id);

class MysqlInstanceCatalog : public dc::InstanceCatalog {
public:
    MysqlInstanceCatalog(std::shared_ptr<std::mutex> client_mutex,
        std::shared_ptr<driver::MysqlClient> client, driver::DriverKind kind, bool can_kill)
        : client_mutex_(std::move(client_mutex))
        , client_(std::move(client))
        , kind_(kind)
        , can_kill_(can_kill)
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
    /// Ends the session of the row's id with KILL CONNECTION.
    DbResult<void> execute_row_action(const std::string& inspector_id, const std::string& action_id,
        const std::vector<tarvo_db_core::core::Value>& row) override;

private:
    std::shared_ptr<std::mutex> client_mutex_;
    std::shared_ptr<driver::MysqlClient> client_;
    driver::DriverKind kind_;
    bool can_kill_ = false;
};

} // namespace tarvo_db_mysql::instance_catalog
