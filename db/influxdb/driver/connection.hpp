#pragma once

// One open InfluxDB connection, version 1 or 2: ping, statement execution with the editor's
// time window, databases and buckets, measurements, browsing and counting. Nothing is sent
// while the record is made; it never changes afterwards.
// Threading: any number of threads may call one connection at once; every call blocks its
// thread for one request (at most the transport's time-out). A cancel, from any thread, stops
// the statements running then: their requests end (the server drops a query whose client went
// away) and they answer "cancelled".

#include "db/core/core/traits.hpp"
#include "db/influxdb/driver/http.hpp"
#include "db/influxdb/driver/readers.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_db_influxdb::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_core::driver::QueryLanguage;

const tarvo_db_core::driver::DriverMetadata& influxdb_metadata();

/// "SELECT * FROM "m" ORDER BY time DESC LIMIT n OFFSET k", the name escaped.
std::string browse_measurement_influxql(
    std::string_view measurement, std::uint32_t limit, std::uint64_t offset);
/// A backslash before every backslash and double quote.
std::string escape_name(std::string_view name);
/// The result's rows cut to `limit`, marked when rows were dropped.
void apply_row_budget(query::QueryResult& result, std::optional<std::uint32_t> limit);

/// An error answer (status 400 or more) as a DbError: 401 and 403 as Authentication,
/// everything else as `other`.
core::DbError answer_error(std::uint16_t status, std::string_view body, core::DbErrorKind other);
core::DbError transport_error(const HttpError& e);

struct RunningStatements;

class InfluxConnection : public core::Connection {
public:
    InfluxConnection(HttpClient http, std::optional<std::string> default_database,
        std::optional<std::string> org, bool v2);

    const tarvo_db_core::driver::DriverMetadata& metadata() const override
    {
        return influxdb_metadata();
    }
    core::DbResult<void> ping() override;
    core::DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    /// InfluxQL answers are read as they arrive, their rows packed straight from the stream.
    core::DbResult<query::QueryResult> execute_packed(
        const query::QueryRequest& request, const PackedSink& sink) override;
    core::DbResult<void> cancel() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    core::DbResult<std::vector<std::string>> list_databases() override;
    core::DbResult<std::vector<core::DatabaseEntry>> list_database_entries() override;
    core::DbResult<core::WritePrivilege> probe_write_privilege() override;
    core::DbResult<tarvo_db_core::schema::DbSchemaInfo> schema_for_database(
        const std::string& database) override;
    core::DbResult<query::QueryResult> browse_collection(
        const query::CollectionBrowseRequest& request) override;
    core::DbResult<std::uint64_t> count_collection(
        const query::CollectionCountRequest& request) override;
    std::optional<core::SourceContextSpec> source_context_spec() const override;
    core::DriverKind kind() const override { return core::DriverKind::InfluxDB; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    const query::LanguageService& language_service() const override;
    const query::QueryGenerator* query_generator() const override;
    /// The server's metrics and inspectors; version 2 servers only.
    std::shared_ptr<core::InstanceCatalog> instance_catalog() override;

    bool v2() const { return v2_; }
    const HttpClient& http() const { return http_; }

    /// Sends one statement in `language` against `source` and reads its answer; the request
    /// stops once `abort` is set.
    core::DbResult<query::QueryResult> dispatch(QueryLanguage language, std::string_view source,
        std::string_view text, std::chrono::steady_clock::time_point started,
        const std::atomic<bool>* abort = nullptr) const;
    core::DbResult<std::vector<std::string>> fetch_measurement_names(
        const std::string& database) const;

private:
    // What a statement becomes before it is sent: its language and source, its text with the
    // editor's window written in, and what the result says of the window.
    struct Plan {
        QueryLanguage language;
        std::optional<std::string> source;
        std::string text;
        std::optional<query::ResolvedWindow> resolved;
        bool injected = false;
        std::chrono::steady_clock::time_point started;
    };
    /// What the driver refuses before anything is sent.
    core::DbResult<void> refusals(const query::QueryRequest& request) const;
    core::DbResult<Plan> plan(const query::QueryRequest& request) const;
    /// The window and the metadata of a statement's result.
    void describe(query::QueryResult& result, const Plan& plan) const;
    /// A streamed answer's result, described, and its rows handed to `sink`.
    core::DbResult<query::QueryResult> hand_on(query::QueryResult result, query::PackedRows rows,
        bool cut, const Plan& p, const PackedSink& sink) const;
    /// An InfluxQL statement whose answer is read as it arrives, its rows packed and handed to
    /// `sink`. With `end_when_full` the request is closed at the first row past `budget`.
    core::DbResult<query::QueryResult> stream_influxql(const Plan& p,
        std::optional<std::uint64_t> budget, bool end_when_full, const PackedSink& sink) const;
    std::string influxql_url(std::string_view source, std::string_view text) const;

    HttpClient http_;
    /// The stop flags of the statements running now, shared with the cancel handles.
    std::shared_ptr<RunningStatements> running_;
    std::optional<std::string> default_database_;
    std::optional<std::string> org_;
    bool v2_ = false;
};

} // namespace tarvo_db_influxdb::driver
