#pragma once

// Server monitoring of a SQL Server connection: nine performance counters sampled from
// sys.dm_os_performance_counters, the active-sessions inspector, the suggested dashboard and
// the kill action. The lists are offered only to a login holding VIEW SERVER STATE; samples and
// snapshots go to the server whatever the permission, and the server decides what it shows.
// Threading: every call that talks to the server holds the connection's session lock for its
// whole exchange, so it waits for a running statement of the same connection.

#include "db/core/connection/instance_catalog.hpp"
#include "db/mssql/driver/client.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_mssql::instance_catalog {

using tarvo_db_core::core::DbResult;
using tarvo_db_core::query::QueryResult;
namespace dc = tarvo_db_core::connection;

/// The first cell of HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW SERVER STATE'); none when the session
/// is absent, the query fails or answers no integer. The slot must be locked.
std::optional<std::int32_t> probe_view_server_state(driver::SessionSlot& slot);
/// One current sample of a metric; unknown ids are refused. The slot must be locked.
DbResult<QueryResult> dispatch_metric_series(driver::SessionSlot& slot, const std::string& id);
/// A snapshot of an inspector; unknown ids are refused. The slot must be locked.
DbResult<QueryResult> dispatch_inspector_snapshot(driver::SessionSlot& slot, const std::string& id);

class MssqlInstanceCatalog : public dc::InstanceCatalog {
public:
    MssqlInstanceCatalog(std::shared_ptr<driver::SessionSlot> slot, bool view_server_state)
        : slot_(std::move(slot))
        , view_server_state_(view_server_state)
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
    /// Ends the session of the row's first value with KILL; the id must lie in 1..32767.
    DbResult<void> execute_row_action(const std::string& inspector_id, const std::string& action_id,
        const std::vector<tarvo_db_core::core::Value>& row) override;

private:
    std::shared_ptr<driver::SessionSlot> slot_;
    bool view_server_state_ = false;
};

} // namespace tarvo_db_mssql::instance_catalog
