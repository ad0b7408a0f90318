#pragma once

// The MongoDB server monitor: ten serverStatus metrics, the current-operations inspector, a
// default dashboard and the kill action of one operation, each offered only when the probes
// of the signed-in user's privileges allow it.
// Threading: every command runs under the connection's client lock, blocking the caller.

#include "db/core/connection/instance_catalog.hpp"
#include "db/mongodb/driver/connection.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_mongodb::instance_catalog {

namespace core = tarvo_db_core::core;
namespace connection = tarvo_db_core::connection;
namespace query = tarvo_db_core::query;
using core::DbResult;

class MongoInstanceCatalog : public connection::InstanceCatalog {
public:
    MongoInstanceCatalog(
        driver::SharedClient client, bool can_server_status, bool can_inprog, bool can_killop);

    DbResult<std::vector<connection::InstanceMetricDef>> list_metrics() override;
    DbResult<std::vector<connection::InstanceInspectorDef>> list_inspectors() override;
    DbResult<query::QueryResult> fetch_metric_series(
        const std::string& metric_id, const connection::MetricSeriesRequest& window) override;
    DbResult<query::QueryResult> fetch_inspector_snapshot(const std::string& inspector_id) override;
    std::optional<connection::InstanceDashboard> default_dashboard() const override;
    std::vector<connection::RowActionDescriptor> row_actions(
        const std::string& inspector_id) const override;
    DbResult<void> execute_row_action(const std::string& inspector_id, const std::string& action_id,
        const std::vector<core::Value>& row) override;

    bool can_server_status() const { return can_server_status_; }
    bool can_inprog() const { return can_inprog_; }
    bool can_killop() const { return can_killop_; }

private:
    driver::SharedClient client_;
    bool can_server_status_ = false;
    bool can_inprog_ = false;
    bool can_killop_ = false;
};

/// Probes the three privileges and builds the catalogue; none when the client lock is poisoned.
std::shared_ptr<MongoInstanceCatalog> make_instance_catalog(const driver::SharedClient& client);

/// Whether a connectionStatus reply grants one of the actions or one of the roles.
bool has_privilege_or_role(const bson_t& reply, const std::vector<std::string>& actions,
    const std::vector<std::string>& roles);
/// The number at a dotted path of a document (a segment may hold blanks).
std::optional<double> extract_path(const bson_t& document, std::string_view path);
/// The one-row sample of a metric from a serverStatus reply.
DbResult<query::QueryResult> metric_result(
    const bson_t& server_status, const std::string& metric_id);
/// The rows of the current-operations inspector from $currentOp documents.
query::QueryResult current_op_result(const std::vector<driver::BsonPtr>& documents);
/// The operation id of an inspector row, as killOp takes it.
DbResult<driver::BsonValue> opid_of_row(const std::vector<core::Value>& row);

DbResult<query::QueryResult> dispatch_metric_series(
    mongoc_client_t& client, const std::string& metric_id);
DbResult<query::QueryResult> dispatch_inspector_snapshot(
    mongoc_client_t& client, const std::string& inspector_id);

} // namespace tarvo_db_mongodb::instance_catalog
