#pragma once

// One open SQL Server connection: batches (whole, row-limited, streamed), cancellation by
// KILL from a second session with an ATTENTION when the KILL is refused, reconnecting in
// the active database after a killed session, catalogue reads and row writes.
// Threading: every server exchange holds the session slot's lock (shared with the instance
// catalogue); a cancel never takes it. The cancel handle shares only the login settings, the SPID
// and the flags, never the session.

#include "db/core/core/traits.hpp"
#include "db/core/schema/query_parser.hpp"
#include "db/mssql/driver/client.hpp"
#include "db/mssql/driver/row_writes.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo_db_mssql::driver {

namespace core = tarvo_db_core::core;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::DbResult;

/// What a cancel shares with its connection.
struct CancelState {
    /// The login the connection used (a cancel logs in the same way, into no database).
    LoginSettings settings;
    std::atomic<int> spid { 0 };
    /// A batch runs on the session named by `spid`.
    std::atomic<bool> running { false };
    /// The user asked to stop the running batch.
    std::atomic<bool> cancelled { false };
    /// The session was killed and not yet replaced: its SPID may already be another
    /// user's, so no KILL is sent for it.
    std::atomic<bool> recovery_armed { false };
    /// The session's interrupt flag: raised, db-lib sends an ATTENTION.
    std::shared_ptr<std::atomic<bool>> attention;
    std::mutex attention_lock;
    /// Held by a cancel while its KILL is in flight: the session it names is not closed
    /// meanwhile, so that the server cannot give its number to another session first.
    std::mutex kill_lock;
};

/// The first result set of a batch, with the others after it as additional results.
query::QueryResult as_query_result(BatchOutput& out);
/// The result of a batch run: its last set with columns first, the other sets after it.
query::QueryResult batch_query_result(BatchOutput& out);

class MssqlCancelHandle : public core::QueryCancelHandle {
public:
    explicit MssqlCancelHandle(std::shared_ptr<CancelState> state)
        : state_(std::move(state))
    {
    }
    DbResult<void> cancel() override;
    bool is_cancelled() const override { return state_->cancelled.load(); }

private:
    std::shared_ptr<CancelState> state_;
};

class MssqlConnection : public core::Connection {
public:
    MssqlConnection(std::unique_ptr<TdsSession> session, LoginSettings settings, int spid,
        std::optional<std::string> database);
    ~MssqlConnection() override;

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<void> close() override;
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    DbResult<query::QueryResult> execute_chunked(
        const query::QueryRequest& request, const RowChunkSink& sink) override;
    DbResult<void> cancel() override;
    DbResult<void> cancel_active() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;

    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    /// The user databases (the four system databases left out), in the server's name order.
    DbResult<std::vector<std::string>> list_databases() override;
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema_for_database(
        const std::string& database) override;
    /// Columns, indexes, foreign keys and check and unique constraints of a table in the active
    /// database (a view's columns only); a table that is not found has none of them.
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    /// The same of a table in the named database; no schema is "dbo".
    DbResult<core::TableDetails> table_details_in(const std::string& database,
        const std::optional<std::string>& schema, const std::string& table);
    /// The listings of schema "dbo" of the active database.
    DbResult<std::vector<tarvo_db_core::schema::CustomTypeInfo>> schema_types() override;
    DbResult<std::vector<tarvo_db_core::schema::SchemaIndexInfo>> schema_indexes() override;
    DbResult<std::vector<tarvo_db_core::schema::SchemaForeignKeyInfo>>
    schema_foreign_keys() override;
    /// The tables a statement names at its top level, read from its text alone.
    std::optional<std::vector<tarvo_db_core::schema::QueryTableRef>> referenced_tables(
        std::string_view sql) override
    {
        return tarvo_db_core::schema::extract_referenced_tables(sql);
    }
    /// The listings of one schema of the named database; no schema is "dbo". Every statement
    /// names the database's catalogue views, so the session's database is not switched.
    DbResult<std::vector<tarvo_db_core::schema::CustomTypeInfo>> schema_types_in(
        const std::string& database, const std::optional<std::string>& schema);
    DbResult<std::vector<tarvo_db_core::schema::SchemaIndexInfo>> schema_indexes_in(
        const std::string& database, const std::optional<std::string>& schema);
    DbResult<std::vector<tarvo_db_core::schema::SchemaForeignKeyInfo>> schema_foreign_keys_in(
        const std::string& database, const std::optional<std::string>& schema);
    /// A view of the active database: its definition (empty when the server keeps none, as for
    /// an encrypted view) and its columns; a view that is not found is an error.
    DbResult<core::ViewDetails> view_details(const core::ObjectSummary& view) override;
    DbResult<core::ViewDetails> view_details_in(const std::string& database,
        const std::optional<std::string>& schema, const std::string& view);
    /// USE of the database unless it is the remembered one; an empty name forgets the
    /// remembered one and sends nothing. A failed USE keeps the remembered name.
    DbResult<void> set_active_database(const std::string& database) override;
    std::optional<std::string> active_database() const override;
    core::DriverKind kind() const override { return core::DriverKind::SqlServer; }
    std::uint8_t schema_loading_strategy() const override { return 0; }
    bool supports_transactional_ddl() const override { return true; }
    core::FeatureSet schema_features() const override { return 79; }
    bool schema_snapshot_authority() const override { return true; }
    /// A table's page; its schema is a schema here, not a database to switch to.
    DbResult<query::QueryResult> browse_table(const query::TableBrowseRequest& request) override;
    /// The rows under the page's filter; a database given is named, not switched to.
    DbResult<std::int64_t> count_table(const query::TableCountRequest& request) override;
    /// The first row whose key column equals the value, or none; a database given is named in
    /// the statement, not switched to.
    DbResult<std::optional<std::map<std::string, Value>>> fetch_row_by_pk(
        const std::optional<std::string>& database, const std::optional<std::string>& schema,
        const std::string& table, const std::string& key_column, const Value& key_value) override;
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
    DbResult<std::string> build_truncate_sql(const core::ObjectSummary& table) const override;
    DbResult<std::string> build_drop_index_sql(
        const tarvo_db_core::schema::SchemaIndexInfo& index, bool if_exists) const override;
    DbResult<std::string> version_query() const override;

    const tarvo_db_core::sql::CodeGenerator& code_generator() const override;
    /// The table's columns (name, type, YES/NO, default, length) from the catalogue views of
    /// the active database.
    DbResult<query::QueryResult> describe_table(const core::ObjectSummary& table) override;
    /// The catalogue facts a faithful CREATE TABLE needs (five SELECTs in the active database);
    /// none when the table is not found.
    DbResult<std::optional<core::TableCreationMetadata>> table_creation_metadata(
        const core::ObjectSummary& table) override;
    /// Templates ("insert", "update", "delete", "truncate", "drop_table", "select_star");
    /// "create_table" needs the creation metadata.
    DbResult<std::string> generate_code(
        const std::string& generator, const core::ObjectSummary& object) override;
    DbResult<std::string> generate_code_with_creation_metadata(const std::string& generator,
        const core::ObjectSummary& object, const core::TableCreationMetadata& metadata) override;

    /// Writable when the database is not read-only and the login may insert, update or delete
    /// in one of its user tables; Unknown when the probes give no answer. Never fails.
    DbResult<core::WritePrivilege> probe_write_privilege() override;

    /// The catalogue of server sessions and performance counters; its lists need the login's
    /// VIEW SERVER STATE, probed once here.
    std::shared_ptr<core::InstanceCatalog> instance_catalog() override;
    /// The estimated plan (SHOWPLAN_XML) of the statement, or of the table's first page. The
    /// session is held across the three batches, so no other statement is planned instead of
    /// run while the setting is on.
    DbResult<query::QueryResult> explain(const query::ExplainRequest& request) override;
    /// Procedures, functions and aggregates of the active database; a routine's signature is
    /// its object id, which `routine_definition` takes back.
    DbResult<std::vector<tarvo_db_core::schema::RoutineInfo>> schema_routines() override;
    /// The routines of one schema of the named database; no schema is "dbo".
    DbResult<std::vector<tarvo_db_core::schema::RoutineInfo>> schema_routines_in(
        const std::string& database, const std::optional<std::string>& schema);
    DbResult<std::string> routine_definition(const core::RoutineRef& routine) override;

    /// The server's id of the current session.
    int spid() const { return cancel_->spid.load(); }

private:
    DbResult<query::QueryResult> run(const query::QueryRequest& request, const RowChunkSink* sink);
    /// The session; one that was killed, lost or marked for replacement is replaced first by
    /// a new login, put back into the active database with USE.
    DbResult<TdsSession*> live_session();
    /// Runs a batch on the live session; `unanswered`, when given, is set when the session
    /// ended under the batch with no word of the server's (the batch may have run).
    DbResult<BatchOutput> exchange(
        std::string_view sql, const BatchOptions& options = {}, bool* unanswered = nullptr);
    /// USE of the requested database when it is not the active one; the lock is held.
    DbResult<void> switch_database(const std::optional<std::string>& database);
    /// The session's @@TRANCOUNT.
    DbResult<std::int32_t> transaction_count();
    /// The batch's error, with a note on the transaction it left: rolled back when the batch
    /// opened it on a session that had none, else said to be still open.
    DbError resolve_failed_batch_transaction(
        DbError error, bool begins_transaction, std::int32_t count_before);
    DbResult<tarvo_db_core::schema::DbSchemaInfo> load_schema(const std::optional<std::string>& db);
    /// The database catalogue reads name when the caller names none.
    std::string catalogue_database() const;
    /// The first result's rows of a catalogue statement.
    DbResult<std::vector<query::Row>> catalogue_rows(const std::string& sql);
    /// Runs an edit with its OUTPUT clause (without it where the table's triggers refuse one).
    DbResult<tarvo_db_core::data::CrudResult> write(
        const WriteStatement& statement, std::string_view label);

    std::shared_ptr<SessionSlot> slot_;
    std::shared_ptr<CancelState> cancel_;
    mutable std::mutex database_lock_;
    std::optional<std::string> database_;
};

} // namespace tarvo_db_mssql::driver
