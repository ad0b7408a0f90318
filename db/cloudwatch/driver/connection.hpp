#pragma once

// One CloudWatch Logs connection: the log groups of the account and region as the collections
// of the one database "logs", Logs Insights queries started, polled every 500 ms and read into
// typed rows, the events of a log group browsed page by page, and beside them metric queries,
// the metric catalogue and the saved dashboards. Nothing is cached.
// Threading: any number of threads may call one connection at once; each call blocks its
// thread for its AWS calls (and the pauses between polls). A query cannot be cancelled.

#include "db/cloudwatch/driver/client.hpp"
#include "db/cloudwatch/driver/metrics.hpp"
#include "db/core/connection/request_stop.hpp"
#include "db/core/core/traits.hpp"

#include <chrono>
#include <memory>

namespace tarvo_db_cloudwatch::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;

const tarvo_db_core::driver::DriverMetadata& cloudwatch_metadata();

/// A Logs Insights @timestamp ("2024-03-01 10:20:30.120") as RFC 3339 in UTC; none when the
/// text is no such time.
std::optional<std::string> insights_time_to_rfc3339(std::string_view text);
/// A Logs Insights field value: Int, else finite Float, else the text.
core::Value insights_value(std::string_view field, const std::optional<std::string>& value);

/// A finished GetQueryResults answer as rows: the fields as columns in the order first seen,
/// @timestamp as RFC 3339, at most `row_limit` rows, marked cut when more were there or the
/// service matched more than the `asked` rows it returned.
query::QueryResult insights_result(
    const nlohmann::json& done, std::optional<std::uint32_t> row_limit, std::uint32_t asked);
/// The events of one GetLogEvents page of a stream as event rows, newest first.
std::vector<query::Row> stream_event_rows(const nlohmann::json& page, const std::string& stream);

class CloudWatchConnection : public core::Connection {
public:
    /// `metrics` is the CloudWatch (metrics and dashboards) client; without one the connection
    /// makes its own from the logs client's settings.
    explicit CloudWatchConnection(std::shared_ptr<const ServiceClient> logs,
        std::shared_ptr<const ServiceClient> metrics = nullptr);

    const tarvo_db_core::driver::DriverMetadata& metadata() const override
    {
        return cloudwatch_metadata();
    }
    core::DbResult<void> ping() override;
    core::DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    core::DbResult<void> cancel() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    core::DbResult<std::vector<std::string>> list_databases() override;
    core::DbResult<std::vector<core::DatabaseEntry>> list_database_entries() override;
    /// A log group has no columns, keys or indexes to read: its description is bare, made
    /// without a service call, for any name.
    core::DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    core::DbResult<query::QueryResult> browse_collection(
        const query::CollectionBrowseRequest& request) override;
    /// One page of the log streams of a log group, newest activity first (at most 50).
    core::DbResult<core::CollectionChildPage> collection_children(
        const core::CollectionChildrenRequest& request) override;
    core::DbResult<std::uint64_t> count_collection(
        const query::CollectionCountRequest& request) override;
    std::optional<core::SourceContextSpec> source_context_spec() const override;
    /// The events of a log group (or one of its streams) as a stream page; without a window a
    /// stream reads its last 24 hours.
    core::DbResult<core::EventStreamPage> browse_event_stream(
        const core::EventStreamSource& source, const core::EventStreamRequest& request) override;
    core::MetricCatalog* metric_catalog() override { return &catalog_; }
    core::DashboardSource* dashboard_source() override { return &dashboards_; }
    core::DashboardImporter* dashboard_importer() override { return &importer_; }
    core::DriverKind kind() const override { return core::DriverKind::CloudWatch; }
    std::uint8_t schema_loading_strategy() const override { return 2; }
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    const query::LanguageService& language_service() const override;
    core::DbResult<std::string> version_query() const override
    {
        return std::string("SELECT 'cloudwatch'");
    }

    /// The pause between two result polls (tests shorten it).
    void set_poll_pause(std::chrono::milliseconds pause) { poll_pause_ = pause; }

private:
    core::DbError failed(const CallFailure& f, bool with_context) const;
    void stop_query(const std::string& id) const;
    core::DbResult<query::QueryResult> run_statement(
        const query::QueryRequest& request, const std::atomic<bool>* abort);
    /// A page of a log group's events, its requests stopped by `abort`.
    core::DbResult<query::QueryResult> browse_events(
        const query::CollectionBrowseRequest& request, const std::atomic<bool>* abort);

    std::shared_ptr<const ServiceClient> logs_;
    std::shared_ptr<const ServiceClient> metrics_;
    /// Sends StopQuery for a query left behind, within a bound of its own: the statement's
    /// requests may be stopped, and a cancel should not wait on a silent service.
    ServiceClient stopper_;
    /// A cancel stops the statement's request in flight.
    std::shared_ptr<tarvo_db_core::connection::RequestStop> stop_
        = tarvo_db_core::connection::RequestStop::make();
    CloudWatchMetricCatalog catalog_;
    CloudWatchDashboardSource dashboards_;
    CloudWatchDashboardImporter importer_;
    std::chrono::milliseconds poll_pause_ { 500 };
};

/// `now` in milliseconds since the Unix epoch: a clock before the epoch, or one past what an
/// i64 holds, is a query error (the filtered event read sends the window it computes from it).
core::DbResult<std::int64_t> current_time_ms(std::chrono::system_clock::time_point now);

/// Connects to the probe of `settings`: the probe is one DescribeLogGroups of one entry.
core::DbResult<void> probe_connection(const ServiceClient& logs);

} // namespace tarvo_db_cloudwatch::driver
