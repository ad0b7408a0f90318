#pragma once

// Server monitoring of a Redis connection: thirteen metrics read from INFO, the connected
// clients of CLIENT LIST (address, local address and name withheld), a default dashboard and
// the action that disconnects a client with CLIENT KILL ID.
// Threading: thread-safe; every command runs under the client connection's own lock, the one
// the connection's guarded operations take inside their transport lock.

#include "db/core/connection/instance_catalog.hpp"
#include "db/redis/driver/transport.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tarvo_db_redis::instance_catalog {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_core::connection::InstanceCatalog;

/// A metric sample (the time in milliseconds and the value) on a connection the caller has
/// locked.
core::DbResult<query::QueryResult> dispatch_metric_series(
    client::Connection& connection, const std::string& metric_id);
/// The client list on a connection the caller has locked.
core::DbResult<query::QueryResult> dispatch_inspector_snapshot(
    client::Connection& connection, const std::string& inspector_id);

class RedisInstanceCatalog final : public InstanceCatalog {
public:
    /// `kill_supported` as the CLIENT KILL probe found it.
    RedisInstanceCatalog(std::shared_ptr<driver::LockedConnection> connection, bool kill_supported);

    core::DbResult<std::vector<tarvo_db_core::connection::InstanceMetricDef>>
    list_metrics() override;
    core::DbResult<std::vector<tarvo_db_core::connection::InstanceInspectorDef>>
    list_inspectors() override;
    core::DbResult<query::QueryResult> fetch_metric_series(const std::string& metric_id,
        const tarvo_db_core::connection::MetricSeriesRequest& window) override;
    core::DbResult<query::QueryResult> fetch_inspector_snapshot(
        const std::string& inspector_id) override;
    std::optional<tarvo_db_core::connection::InstanceDashboard> default_dashboard() const override;
    std::vector<tarvo_db_core::connection::RowActionDescriptor> row_actions(
        const std::string& inspector_id) const override;
    core::DbResult<void> execute_row_action(const std::string& inspector_id,
        const std::string& action_id, const std::vector<core::Value>& row) override;

    bool kill_supported() const { return kill_supported_; }

private:
    // Co-owned with the connection's transport: the catalogue keeps the client it monitors.
    std::shared_ptr<driver::LockedConnection> connection_;
    bool kill_supported_ = false;
};

/// Sends the CLIENT KILL probe on the connection and builds the catalogue; a poisoned lock
/// gives a catalogue without the kill action.
std::shared_ptr<RedisInstanceCatalog> make_catalog(
    std::shared_ptr<driver::LockedConnection> connection);

/// "redis connection mutex poisoned".
core::DbError poisoned_error();

} // namespace tarvo_db_redis::instance_catalog
