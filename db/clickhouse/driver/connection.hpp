#pragma once

// One ClickHouse connection: one HTTP request per statement through the shared client,
// whole or row-limited answers shaped into results with typed cells, the catalogue reads
// and the table views. Each statement is sent under a query identifier of its own, so that a
// cancel stops it on the server (KILL QUERY over a second request) and then ends its transfer.
// Threading: thread-safe; no lock is held across the network, the active database is read
// and replaced under its own reader-writer lock, the running statements under their own lock.

#include "db/clickhouse/driver/http.hpp"
#include "db/core/core/traits.hpp"
#include "tarvo-base/json_stream.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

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
/// The name and type of one entry of "meta" (an object or a two-element array); the reason
/// when it is neither.
std::optional<std::string> read_column(
    const nlohmann::json& column, std::string& name, std::string& type);

/// A JSONCompact body read in pieces as it arrives, or whole: rows reach `sink` in packed
/// chunks, or stay in the result when there is none. The result's columns come from "meta"; an
/// empty body is a statement result.
/// Threading: used by one thread, which `sink` is called on; large bodies are read on a few
/// helper threads of its own, joined before `finish` gives its rows or the reader is destroyed.
class CompactReader {
public:
    explicit CompactReader(const core::Connection::PackedSink* sink = nullptr);
    ~CompactReader();
    CompactReader(const CompactReader&) = delete;
    CompactReader& operator=(const CompactReader&) = delete;
    /// False once the body cannot be read or the sink refused its rows; `finish` then gives
    /// the error.
    bool feed(std::string_view piece);
    /// The reading stopped because the sink refused rows, not because of the body.
    bool refused_by_sink() const;
    DbResult<query::QueryResult> finish(const http::HeaderMap& headers, query::Elapsed elapsed);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<tarvo_base::json_stream::Reader> reader_;
    bool blank_ = true;
};

/// Row lines of a row-limited answer (JSON arrays, one a line) read straight into packed rows,
/// each cell converted by its column's type as the streamed answers' rows are.
/// Threading: used by one thread.
class RowLineReader {
public:
    explicit RowLineReader(const std::vector<std::string>& type_texts);
    ~RowLineReader();
    RowLineReader(const RowLineReader&) = delete;
    RowLineReader& operator=(const RowLineReader&) = delete;
    /// Appends the rows of whole lines, in order, to `rows`; how many lines, from the first,
    /// are rows. A row of the wrong width is one, and leaves its error in `width_failure`.
    std::size_t read(const std::vector<std::string_view>& lines, query::PackedRows& rows);
    std::optional<core::DbError> width_failure;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The statements of one connection in flight, each with its query identifier and the flag
/// that ends its transfer.
class RunningQueries {
public:
    struct Query {
        std::string id;
        /// A cancel was asked for: the statement's answer, whatever it is, reports the cancel.
        std::atomic<bool> requested { false };
        /// Ends the transfer, once the server stopped the statement.
        std::atomic<bool> abort { false };
        std::atomic<bool> finished { false };
    };
    /// Registers a statement for as long as the returned guard lives.
    class Guard {
    public:
        Guard(RunningQueries& owner, std::shared_ptr<Query> query);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        const Query& query() const { return *query_; }
        /// The request's identifier and its stop flag.
        http::RequestControl control() const { return { query_->id, &query_->abort }; }
        bool cancelled() const { return query_->requested.load(); }

    private:
        RunningQueries& owner_;
        std::shared_ptr<Query> query_;
    };
    Guard start();
    std::vector<std::shared_ptr<Query>> snapshot() const;

private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Query>> queries_;
};

/// Stops the connection's running statements: KILL QUERY for each identifier over a request of
/// its own, then the end of its transfer. A refused kill leaves the statement running.
class ClickHouseCancelHandle : public core::QueryCancelHandle {
public:
    ClickHouseCancelHandle(std::shared_ptr<const http::ClickHouseHttpClient> client,
        std::shared_ptr<RunningQueries> running);
    DbResult<void> cancel() override;
    /// Whether a statement in flight is being cancelled.
    bool is_cancelled() const override;

private:
    std::shared_ptr<const http::ClickHouseHttpClient> client_;
    std::shared_ptr<RunningQueries> running_;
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
    /// The same, the rows packed as they are read.
    DbResult<query::QueryResult> execute_packed(
        const query::QueryRequest& request, const PackedSink& sink) override;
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
    bool schema_snapshot_authority() const override { return true; }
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
    /// ALTER TABLE … UPDATE of the row the patch's key finds, waited for until applied.
    DbResult<tarvo_db_core::data::CrudResult> update_row(
        const tarvo_db_core::data::RowPatch& patch) override;
    /// ALTER TABLE … DELETE of the row the key finds, waited for until applied.
    DbResult<tarvo_db_core::data::CrudResult> delete_row(
        const tarvo_db_core::data::RowDelete& del) override;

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
    /// Runs an ALTER TABLE mutation, then waits (at most 30 s) until the table has none left to
    /// apply.
    DbResult<tarvo_db_core::data::CrudResult> run_mutation(const std::optional<std::string>& schema,
        const std::string& table, const std::string& statement);
    /// A statement under the request's row limit, its rows appended to `rows`.
    DbResult<query::QueryResult> execute_row_limited(const query::QueryRequest& request,
        const std::optional<std::string>& database, bool read_only, query::PackedRows& rows) const;
    // Co-owned with the instance catalogues made from this connection.
    std::shared_ptr<const http::ClickHouseHttpClient> client_;
    mutable std::shared_mutex database_lock_;
    std::string database_;
    // Shared with the cancel handles made from this connection.
    std::shared_ptr<RunningQueries> running_ = std::make_shared<RunningQueries>();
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

/// The parts of a table's key expression as the server reports it ("k, ts" or "(k, toDate(ts))"),
/// in its order.
std::vector<std::string> key_expression_parts(std::string_view key);

} // namespace tarvo_db_clickhouse::driver::connection
