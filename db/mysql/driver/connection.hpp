#pragma once

// One open MySQL or MariaDB connection: statement runs (single, batched, row-limited,
// read-only, streamed), cancellation by KILL QUERY from a second connection, catalogue
// reads, row writes and the monitoring catalogue.
// Threading: every server exchange holds `client_mutex`; cancelling never takes it: it
// reads `active` and sends KILL QUERY over a connection of its own, holding `active`'s lock
// only for that one exchange so that the statement it names cannot end and another begin
// before the server has the kill.

#include "db/core/core/traits.hpp"
#include "db/mysql/driver/client.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_db_mysql::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::DbResult;

/// The statement running on a connection, shared with its cancel handles.
struct ActiveQuery {
    std::mutex lock;
    std::optional<std::string> id;
    /// A KILL QUERY reached the server for `id`.
    bool killed = false;
    /// The connection's socket while the connection is open, else -1.
    std::atomic<int> socket { -1 };
};

/// What a cancel needs to reach the server on its own: a copy of the connection's
/// endpoint (its password in a wiping string) and the session's thread id.
struct CancelTarget {
    Endpoint endpoint;
    unsigned long thread_id = 0;
    DriverKind kind = DriverKind::MySQL;
};

class MysqlCancelHandle : public core::QueryCancelHandle {
public:
    MysqlCancelHandle(std::shared_ptr<const CancelTarget> target,
        std::shared_ptr<ActiveQuery> active, std::shared_ptr<std::atomic<bool>> cancelled)
        : target_(std::move(target))
        , active_(std::move(active))
        , cancelled_(std::move(cancelled))
    {
    }
    /// Stops whatever statement runs; nothing runs: success, nothing sent.
    DbResult<void> cancel() override;
    /// Stops the statement only if it is the one named; otherwise "No matching active query
    /// to cancel" and nothing is sent.
    DbResult<void> cancel_query(const std::string& query_id);
    bool is_cancelled() const override { return cancelled_->load(); }
    /// Shuts the connection's socket down: the statement in flight fails as a lost session.
    void sever() override;

private:
    DbResult<void> kill(const std::optional<std::string>& wanted);
    std::shared_ptr<const CancelTarget> target_;
    std::shared_ptr<ActiveQuery> active_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

/// True when a request asks for read-only execution: its ceiling is enforced at Read or below.
bool request_is_read_only(const query::QueryRequest& request);

class MysqlConnection : public core::Connection {
public:
    MysqlConnection(std::unique_ptr<MysqlClient> client, CancelTarget target);
    ~MysqlConnection() override;

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    /// The first result set is read with the server streaming it and handed over a chunk at
    /// a time, so that neither the library nor the driver holds the whole result.
    DbResult<query::QueryResult> execute_chunked(
        const query::QueryRequest& request, const RowChunkSink& sink) override;
    /// The same stream with each cell written into packed rows as it is read.
    DbResult<query::QueryResult> execute_packed(
        const query::QueryRequest& request, const PackedSink& sink) override;
    DbResult<void> cancel() override;
    DbResult<void> cancel_active() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    /// From the status of the server's last answer; after a failed statement, whose error
    /// carries no status, the server is asked.
    core::TransactionState transaction_state() override;
    /// The tab's own writes run without NO_BACKSLASH_ESCAPES (a structure change's comment is
    /// a plain string) and, where TIMESTAMP values are shown in UTC (the session's zone is
    /// known), with the session's time_zone at UTC, so that the times they write are read as
    /// shown; the user's sql_mode and zone are put back after.
    DbResult<void> begin_own_writes() override;
    void end_own_writes() override;
    /// Stops the running statement only when `query_id` names it.
    DbResult<void> cancel_query(const std::string& query_id);
    /// The identifier of the statement running now, as the "[QUERY]" log lines show it.
    std::optional<std::string> running_query() const;

    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    bool schema_snapshot_authority() const override { return true; }
    DbResult<std::vector<std::string>> list_databases() override;
    DbResult<core::WritePrivilege> probe_write_privilege() override;
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema_for_database(
        const std::string& database) override;
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    DbResult<core::ViewDetails> view_details(const core::ObjectSummary& view) override;
    DbResult<void> set_active_database(const std::string& database) override;
    std::optional<std::string> active_database() const override;
    core::DriverKind kind() const override { return kind_; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    core::FeatureSet schema_features() const override { return 71; }
    DbResult<std::vector<tarvo_db_core::schema::SchemaIndexInfo>> schema_indexes() override;
    DbResult<std::vector<tarvo_db_core::schema::SchemaForeignKeyInfo>>
    schema_foreign_keys() override;
    DbResult<void> set_referential_integrity(bool on) override;
    DbResult<std::vector<tarvo_db_core::schema::RoutineInfo>> schema_routines() override;
    DbResult<std::string> routine_definition(const core::RoutineRef& routine) override;
    std::optional<std::vector<tarvo_db_core::schema::QueryTableRef>> referenced_tables(
        std::string_view sql) override;
    /// Views that read a table, the tables whose foreign keys point at it, and its triggers.
    DbResult<std::vector<core::RelationRef>> fetch_dependents(
        const core::ObjectSummary& object) override;
    DbResult<std::optional<std::map<std::string, core::Value>>> fetch_row_by_pk(
        const std::optional<std::string>& database, const std::optional<std::string>& schema,
        const std::string& table, const std::string& key_column,
        const core::Value& key_value) override;
    /// The monitoring catalogue; its kill action is offered when the account may end other
    /// sessions.
    std::shared_ptr<core::InstanceCatalog> instance_catalog() override;
    DbResult<query::QueryResult> explain(const query::ExplainRequest& request) override;
    DbResult<query::QueryResult> describe_table(const core::ObjectSummary& object) override;
    std::vector<std::string> code_generators() const override;
    DbResult<std::string> generate_code(
        const std::string& generator, const core::ObjectSummary& object) override;
    DbResult<tarvo_db_core::data::CrudResult> update_row(
        const tarvo_db_core::data::RowPatch& patch) override;
    DbResult<tarvo_db_core::data::CrudResult> insert_row(
        const tarvo_db_core::data::RowInsert& insert) override;
    DbResult<tarvo_db_core::data::CrudResult> delete_row(
        const tarvo_db_core::data::RowDelete& del) override;
    const query::LanguageService& language_service() const override;
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    /// The shared SQL mutation generator over this connection's dialect.
    const tarvo_db_core::query::QueryGenerator* query_generator() const override;
    const tarvo_db_core::sql::CodeGenerator& code_generator() const override;
    /// Statements only: nothing is sent to the server.
    DbResult<query::SemanticPlan> plan_semantic_request(
        const query::SemanticRequest& request) override;
    DbResult<std::string> build_truncate_sql(const core::ObjectSummary& table) const override;
    DbResult<std::string> build_drop_index_sql(
        const tarvo_db_core::schema::SchemaIndexInfo& index, bool if_exists) const override;
    DbResult<std::string> version_query() const override { return std::string("SELECT VERSION()"); }

    /// The server's id of this session.
    unsigned long thread_id() const { return target_->thread_id; }

private:
    DbResult<query::QueryResult> run(const query::QueryRequest& request, const RowChunkSink* sink,
        const PackedSink* packed = nullptr);
    /// The database a catalogue read looks in: the given one, else the session's current one.
    DbResult<std::string> database_or_current(const std::optional<std::string>& schema);
    DbResult<tarvo_db_core::schema::DbSchemaInfo> load_schema(
        const std::optional<std::string>& database);
    DbResult<tarvo_db_core::data::CrudResult> write_row(std::string statement);
    void remember_database(MysqlClient& client);
    /// Ends a limited read early by KILL QUERY from a second connection; the kill is the
    /// driver's own and does not report the statement as cancelled.
    void stop_running_statement();

    std::shared_ptr<std::mutex> client_mutex_;
    std::shared_ptr<MysqlClient> client_;
    /// begin_own_writes set the session's modes; under the client's mutex.
    bool own_modes_ = false;
    std::shared_ptr<const CancelTarget> target_;
    std::shared_ptr<ActiveQuery> active_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    core::DriverKind kind_;
    mutable std::mutex database_lock_;
    std::optional<std::string> database_;
};

} // namespace tarvo_db_mysql::driver
