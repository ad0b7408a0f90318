#pragma once

// One ClickHouse connection: one HTTP request per statement through the shared client,
// whole or row-limited answers shaped into results with typed cells, the catalogue reads
// and the table views. A running statement cannot be stopped through the connection: only
// the instance catalogue's kill action (KILL QUERY for its identifier) stops it.
// Threading: thread-safe; no lock is held across the network, the active database is read
// and replaced under its own reader-writer lock.

#include "db/clickhouse/driver/http.hpp"
#include "db/core/core/traits.hpp"

#include <memory>
#include <shared_mutex>
#include <string>

namespace tarvo_db_clickhouse::driver::connection {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_core::core::DbResult;

/// The read-only setting list of a read-only run.
const http::Settings& read_only_settings();

/// A statement without a result set: the affected rows from the summary header.
query::QueryResult statement_result(const http::HeaderMap& headers, query::Elapsed elapsed);
/// A result set from column names, type texts and JSON rows.
DbResult<query::QueryResult> table_result(const std::vector<std::string>& names,
    const std::vector<std::string>& types, const std::vector<std::vector<nlohmann::json>>& rows,
    query::Elapsed elapsed);
/// A whole JSONCompact answer; an empty body is a statement result.
DbResult<query::QueryResult> parse_response(
    const http::HttpResponse& response, query::Elapsed elapsed);
DbResult<query::QueryResult> parse_limited_response(
    const http::LimitedResponse& response, query::Elapsed elapsed);
/// The same as `parse_response`, the rows handed to `sink` in chunks as they are read.
DbResult<query::QueryResult> parse_response_chunked(const http::HttpResponse& response,
    query::Elapsed elapsed, const core::Connection::RowChunkSink& sink);

/// Cancelling through the connection stops nothing; its cancel says so instead of
/// reporting success for a query that runs on.
class ClickHouseCancelHandle : public core::QueryCancelHandle {
public:
    DbResult<void> cancel() override;
    bool is_cancelled() const override { return false; }
};

class ClickHouseConnection : public core::Connection {
public:
    ClickHouseConnection(
        std::shared_ptr<const http::ClickHouseHttpClient> client, std::string database);

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    /// Whole answers reach `sink` in chunks as they are read, without a JSON tree beside them.
    DbResult<query::QueryResult> execute_chunked(
        const query::QueryRequest& request, const RowChunkSink& sink) override;
    DbResult<void> cancel() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;

    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    DbResult<std::vector<std::string>> list_databases() override;
    DbResult<core::WritePrivilege> probe_write_privilege() override;
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema_for_database(
        const std::string& database) override;
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    DbResult<void> set_active_database(const std::string& database) override;
    std::optional<std::string> active_database() const override;
    core::DriverKind kind() const override { return core::DriverKind::ClickHouse; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    core::FeatureSet table_view_features() const override { return 31; }
    DbResult<tarvo_db_core::data::TableProfile> table_profile(
        const core::ObjectSummary& object) override;
    DbResult<core::TablePartitionList> table_partitions(const core::ObjectSummary& object) override;
    DbResult<core::TableReadEstimate> estimate_table_read(const query::TableBrowseRequest& request,
        const tarvo_db_core::data::TableProfile& profile) override;
    DbResult<tarvo_db_core::data::TableProfile> sample_table_profile(
        const core::ObjectSummary& object, const std::vector<std::string>& columns,
        std::uint64_t rows) override;
    std::shared_ptr<core::InstanceCatalog> instance_catalog() override;
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    const query::QueryGenerator* query_generator() const override;
    DbResult<std::string> version_query() const override { return std::string("SELECT version()"); }

    /// One statement read whole; `first_row` asks the server for at most one row.
    DbResult<query::QueryResult> execute_sql(std::string_view sql,
        const std::optional<std::string>& database, bool first_row,
        std::optional<std::uint32_t> offset = std::nullopt) const;
    /// The same under readonly=2.
    DbResult<query::QueryResult> execute_sql_read_only(std::string_view sql,
        const std::optional<std::string>& database,
        std::optional<std::uint32_t> offset = std::nullopt) const;
    DbResult<std::string> current_database() const;
    const std::shared_ptr<const http::ClickHouseHttpClient>& client() const { return client_; }

private:
    // Co-owned with the instance catalogues made from this connection.
    std::shared_ptr<const http::ClickHouseHttpClient> client_;
    mutable std::shared_mutex database_lock_;
    std::string database_;
};

/// The text of a text, JSON or decimal cell; null for any other cell and past the row's end.
const std::string* text_cell(const query::Row& row, std::size_t index);
/// The SQL literal of a text.
std::string literal(std::string_view text);
/// The unsigned reading of a result cell, absent when it has none.
std::optional<std::uint64_t> u64_at(const query::Row& row, std::size_t index);
/// Whether min and max mean something for a column type.
bool is_comparable(std::string_view type_text);
/// Why a read estimate is refused for a raw filter, if it is.
bool filter_has_subquery(std::string_view filter);

} // namespace tarvo_db_clickhouse::driver::connection
