#pragma once

// One open PostgreSQL connection: statement runs (single, row-limited, read-only, batch),
// cancellation from another thread, and catalogue reads.
// Threading: every server exchange holds `client_mutex`; cancel never takes it: it reads
// `active_query` and sends the server's cancel request on a separate connection.

#include "db/core/core/traits.hpp"
#include "db/core/driver/bit_sets.hpp"
#include "db/core/schema/query_parser.hpp"
#include "db/postgres/driver/browse.hpp"
#include "db/postgres/driver/cancel_request.hpp"
#include "db/postgres/driver/client.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace tarvo_db_postgres::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_core::core::DbResult;

struct ActiveQuery {
    std::shared_mutex lock;
    std::optional<std::string> id;
};

class PostgresCancelHandle : public core::QueryCancelHandle {
public:
    PostgresCancelHandle(std::shared_ptr<PgCancelToken> token, std::shared_ptr<ActiveQuery> active,
        std::shared_ptr<std::atomic<bool>> cancelled)
        : token_(std::move(token))
        , active_(std::move(active))
        , cancelled_(std::move(cancelled))
    {
    }
    DbResult<void> cancel() override;
    bool is_cancelled() const override { return cancelled_->load(); }
    /// Shuts the socket down both ways: a read in flight ends, the server sees the close.
    void sever() override;

private:
    std::shared_ptr<PgCancelToken> token_;
    std::shared_ptr<ActiveQuery> active_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

/// True when a request asks for read-only execution: its ceiling is enforced at Read or below.
bool request_is_read_only(const query::QueryRequest& request);

class PostgresConnection : public core::Connection {
public:
    PostgresConnection(PgConnPtr conn, std::shared_ptr<NoticeBuffer> notices);
    ~PostgresConnection() override;

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<query::QueryResult> execute(const query::QueryRequest& request) override;
    /// Whole results of one statement are read through a cursor a chunk at a time.
    DbResult<query::QueryResult> execute_chunked(
        const query::QueryRequest& request, const RowChunkSink& sink) override;
    /// The same with the rows decoded straight into packed rows, without a value per cell.
    DbResult<query::QueryResult> execute_packed(
        const query::QueryRequest& request, const PackedSink& sink) override;
    /// Cancels whatever statement runs now, as `cancel_active`.
    DbResult<void> cancel() override;
    /// Cancels the running statement only when it is the one with this identifier.
    DbResult<void> cancel(std::string_view query_id) override;
    DbResult<void> cancel_active() override;
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    /// After a cancel, ends any transaction the cancelled statement left open.
    DbResult<void> cleanup_after_cancel() override;
    /// From the server's last ready message: no round trip.
    core::TransactionState transaction_state() override;
    /// timestamptz values are shown in UTC (they are read in binary): the tab's own writes run
    /// with the session's TimeZone at UTC, so that a typed time is read as shown; the user's
    /// zone is put back after (and by the server itself with a transaction rolled back).
    DbResult<void> begin_own_writes() override;
    void end_own_writes() override;

    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema() override;
    DbResult<std::vector<std::string>> list_databases() override;
    /// The databases that are not templates, the one `current_database()` names marked.
    DbResult<std::vector<core::DatabaseEntry>> list_database_entries() override;
    DbResult<core::WritePrivilege> probe_write_privilege() override;
    /// The tables and views of every schema of the connected database, whichever database is
    /// named, in one entry.
    DbResult<tarvo_db_core::schema::DbSchemaInfo> schema_for_database(
        const std::string& database) override;
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    core::DriverKind kind() const override { return core::DriverKind::PostgreSQL; }
    std::uint8_t schema_loading_strategy() const override { return 1; }
    /// The enums, domains and composite types of "public".
    DbResult<std::vector<tarvo_db_core::schema::CustomTypeInfo>> schema_types() override;
    /// The same of one schema ("public" when none).
    DbResult<std::vector<tarvo_db_core::schema::CustomTypeInfo>> schema_types_in(
        const std::optional<std::string>& schema);
    /// The indexes of the tables of "public".
    DbResult<std::vector<tarvo_db_core::schema::SchemaIndexInfo>> schema_indexes() override;
    /// The same of one schema ("public" when none).
    DbResult<std::vector<tarvo_db_core::schema::SchemaIndexInfo>> schema_indexes_in(
        const std::optional<std::string>& schema);
    /// The foreign keys of the tables of "public".
    DbResult<std::vector<tarvo_db_core::schema::SchemaForeignKeyInfo>>
    schema_foreign_keys() override;
    /// The same of one schema ("public" when none).
    DbResult<std::vector<tarvo_db_core::schema::SchemaForeignKeyInfo>> schema_foreign_keys_in(
        const std::optional<std::string>& schema);
    /// The columns of the tables and views of "public", with the labels of enum columns.
    DbResult<std::vector<tarvo_db_core::schema::SchemaColumnInfo>> schema_columns() override;
    /// The same of one schema ("public" when none).
    DbResult<std::vector<tarvo_db_core::schema::SchemaColumnInfo>> schema_columns_in(
        const std::optional<std::string>& schema);
    /// Foreign keys and triggers checked (on) or not (off) for the rest of the session.
    DbResult<void> set_referential_integrity(bool on) override;
    core::FeatureSet schema_features() const override
    {
        return tarvo_db_core::driver::bit_set({ 0, 1, 2, 3, 6 });
    }
    /// The functions, procedures, aggregates and window functions of every user schema; a
    /// routine's signature is its name and identity arguments, "name(args)".
    DbResult<std::vector<tarvo_db_core::schema::RoutineInfo>> schema_routines() override;
    /// The same of one schema ("public" when none).
    DbResult<std::vector<tarvo_db_core::schema::RoutineInfo>> schema_routines_in(
        const std::optional<std::string>& schema);
    /// The definition of the routine whose signature (or bare name, for one without arguments)
    /// is given; a comment text for an aggregate, a window function or a routine not found.
    DbResult<std::string> routine_definition(const core::RoutineRef& routine) override;
    /// The tables a statement names at its top level, read from its text alone.
    std::optional<std::vector<tarvo_db_core::schema::QueryTableRef>> referenced_tables(
        std::string_view sql) override
    {
        return tarvo_db_core::schema::extract_referenced_tables(sql);
    }
    /// Views built on a table, the tables whose foreign keys point at it, and its triggers.
    DbResult<std::vector<core::RelationRef>> fetch_dependents(
        const core::ObjectSummary& object) override;
    DbResult<std::optional<std::map<std::string, core::Value>>> fetch_row_by_pk(
        const std::optional<std::string>& database, const std::optional<std::string>& schema,
        const std::string& table, const std::string& key_column,
        const core::Value& key_value) override;
    /// Statements only: nothing is sent to the server.
    DbResult<query::SemanticPlan> plan_semantic_request(
        const query::SemanticRequest& request) override;
    DbResult<query::QueryResult> explain(const query::ExplainRequest& request) override;
    DbResult<query::QueryResult> describe_table(const core::ObjectSummary& object) override;
    DbResult<std::string> build_truncate_sql(const core::ObjectSummary& table) const override;
    DbResult<std::string> build_drop_index_sql(
        const tarvo_db_core::schema::SchemaIndexInfo& index, bool if_exists) const override;
    /// The monitoring catalogue; its terminate action is offered when the role may signal backends.
    std::shared_ptr<core::InstanceCatalog> instance_catalog() override;
    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    /// The shared SQL mutation generator over this connection's dialect.
    const tarvo_db_core::query::QueryGenerator* query_generator() const override;
    const tarvo_db_core::sql::CodeGenerator& code_generator() const override;
    /// Row estimate, size, facts and per-column statistics from the catalogue; the table is never
    /// read.
    DbResult<tarvo_db_core::data::TableProfile> table_profile(
        const core::ObjectSummary& object) override;
    std::vector<std::string> code_generators() const override;
    /// Table snippets; the ones that list columns read them from the table's details first.
    DbResult<std::string> generate_code(
        const std::string& generator, const core::ObjectSummary& object) override;
    DbResult<std::string> version_query() const override { return std::string("SELECT version()"); }
    bool supports_transactional_ddl() const override { return true; }
    DbResult<tarvo_db_core::data::CrudResult> update_row(
        const tarvo_db_core::data::RowPatch& patch) override;
    DbResult<tarvo_db_core::data::CrudResult> insert_row(
        const tarvo_db_core::data::RowInsert& insert) override;
    DbResult<tarvo_db_core::data::CrudResult> delete_row(
        const tarvo_db_core::data::RowDelete& del) override;

    /// A page of the table whose text, JSON, XML and bytea cells past the cell bound are cut by
    /// the server (see browse.hpp): each comes as its first part and its size.
    DbResult<query::QueryResult> browse_table(const query::TableBrowseRequest& request) override;
    /// The statement `browse_table` runs for the request now.
    DbResult<std::string> browse_statement(const query::TableBrowseRequest& request);

    /// The longest cell, in bytes as the server sent it, of the last row-limited run's rows.
    std::size_t longest_cell_received()
    {
        return with_client([](PgClient& c) { return c.longest_cell; });
    }

    /// The server-side process id of this session.
    int backend_pid() const;
    /// The identifier of the statement now running, if any.
    std::optional<std::string> running_query() const;

private:
    friend class ExecutionPaths;
    /// A browse page's statement and, when the server cuts some of its cells, the page's
    /// columns (empty when it runs as the plain page statement).
    struct BrowsePlan {
        std::string statement;
        std::vector<PageColumn> columns;
    };
    DbResult<BrowsePlan> browse_plan(const query::TableBrowseRequest& request);
    DbResult<tarvo_db_core::data::CrudResult> write_returning(const std::string& statement);
    /// Runs a request; the rows of its first result set go to `sink` as values or to
    /// `packed_sink` packed, or stay in the result when neither is given.
    DbResult<query::QueryResult> run(const query::QueryRequest& request, const RowChunkSink* sink,
        const PackedSink* packed_sink = nullptr);
    /// One entry per schema with its base tables and views, two reads per schema.
    static DbResult<std::vector<tarvo_db_core::schema::DbSchemaInfo>> schemas_with_relations(
        PgClient& c);
    /// The names of a table's system columns, from attribute number -1 down.
    static DbResult<std::vector<std::string>> system_columns(
        PgClient& c, const std::string& schema, const std::string& table);
    std::shared_ptr<std::mutex> client_mutex_;
    std::shared_ptr<PgClient> client_;
    std::shared_ptr<PgCancelToken> cancel_token_;
    std::shared_ptr<NoticeBuffer> notices_;
    std::shared_ptr<ActiveQuery> active_query_;
    std::shared_ptr<std::atomic<bool>> cancelled_;

    /// Runs `f` on the client under the connection's mutex.
    template <typename F> auto with_client(F&& f) -> decltype(f(std::declval<PgClient&>()))
    {
        std::lock_guard lock(*client_mutex_);
        return f(*client_);
    }
};

} // namespace tarvo_db_postgres::driver
