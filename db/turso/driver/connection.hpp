#pragma once

// An open Turso connection: one remote stream, driven on the connection's private I/O
// thread. Statements go as batches under one row budget; the catalogue is read with
// sqlite_master and PRAGMA statements; row edits read the written row back; semantic
// requests are planned as SQLite statements. A connection made by the driver has a session
// factory whose sessions each hold a child connection on a stream of its own.
// A cancel stops the request in flight of the connection it is given to, its socket closed;
// the stream is then left, and a transaction open on it is lost with it.
// Threading: one caller at a time (a call blocks its caller while the I/O thread sends);
// cancels come from any thread.

#include "db/core/connection/request_stop.hpp"
#include "db/core/core/traits.hpp"
#include "db/turso/driver/hrana.hpp"
#include "db/turso/driver/worker.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_db_turso::driver::session {
class TursoSessionFactory;
}

namespace tarvo_db_turso::driver::connection {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
namespace schema = tarvo_db_core::schema;
namespace data = tarvo_db_core::data;
template <typename T> using DbResult = core::DbResult<T>;
using query::QueryRequest;
using query::QueryResult;

/// One row of PRAGMA foreign_key_list.
struct ForeignKeyRow {
    std::int64_t id = 0;
    std::string table;
    std::string from;
    std::string to;
    std::string on_update;
    std::string on_delete;
};

/// One row of PRAGMA index_list.
struct IndexListEntry {
    std::string name;
    bool unique = false;
    std::string origin;
};

class TursoConnection final : public core::Connection {
public:
    TursoConnection(std::shared_ptr<const Database> database, std::shared_ptr<Worker> worker,
        bool with_sessions);
    ~TursoConnection() override;
    /// The stop whose flag the database's requests watch (`ClientOptions::abort`): a cancelled
    /// statement's request ends there. Without one, a cancel stops nothing.
    void stop_requests_with(std::shared_ptr<tarvo_db_core::connection::RequestStop> stop)
    {
        stop_ = std::move(stop);
        stream_.stop_with(stop_->flag());
    }

    // The two client calls everything goes through.
    /// Rows past `keep_rows` (over all results together) are counted, not kept.
    DbResult<std::vector<StatementResult>> run_batch(const std::vector<Statement>& statements,
        std::optional<std::uint32_t> keep_rows = std::nullopt);
    DbResult<void> close_stream();
    bool is_autocommit() const { return stream_.is_autocommit(); }

    /// One statement without a row budget.
    DbResult<QueryResult> run(const std::string& sql, std::vector<Value> params = {});
    DbResult<std::optional<std::vector<Value>>> select_first_row(const std::string& sql);

    const tarvo_db_core::driver::DriverMetadata& metadata() const override;
    DbResult<void> ping() override;
    DbResult<void> close() override;
    core::ExecutionSessionFactory* execution_session_factory() override;
    DbResult<QueryResult> execute(const QueryRequest& request) override;
    DbResult<void> cancel() override;
    DbResult<void> cancel_active() override { return cancel(); }
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;

    DbResult<schema::DbSchemaInfo> schema() override;
    DbResult<schema::DbSchemaInfo> schema_for_database(const std::string& database) override;
    DbResult<core::WritePrivilege> probe_write_privilege() override
    {
        return core::WritePrivilege::Unknown;
    }
    DbResult<core::TableDetails> table_details(const core::ObjectSummary& object) override;
    DbResult<core::ViewDetails> view_details(const core::ObjectSummary& view) override;
    core::DriverKind kind() const override { return core::DriverKind::Turso; }
    std::uint8_t schema_loading_strategy() const override { return 2; }
    DbResult<std::vector<schema::SchemaIndexInfo>> schema_indexes() override;
    DbResult<std::vector<schema::SchemaForeignKeyInfo>> schema_foreign_keys() override;
    std::optional<std::vector<schema::QueryTableRef>> referenced_tables(
        std::string_view sql) override;
    DbResult<std::vector<core::RelationRef>> fetch_dependents(
        const core::ObjectSummary& object) override;

    DbResult<std::optional<std::map<std::string, Value>>> fetch_row_by_pk(
        const std::optional<std::string>& database, const std::optional<std::string>& schema,
        const std::string& table, const std::string& key_column, const Value& key_value) override;
    DbResult<QueryResult> explain(const query::ExplainRequest& request) override;
    DbResult<QueryResult> describe_table(const core::ObjectSummary& object) override;
    std::vector<std::string> code_generators() const override
    {
        return { "create_table", "drop_table" };
    }
    DbResult<std::string> generate_code(
        const std::string& generator, const core::ObjectSummary& object) override;

    DbResult<data::CrudResult> update_row(const data::RowPatch& patch) override;
    DbResult<data::CrudResult> insert_row(const data::RowInsert& insert) override;
    DbResult<data::CrudResult> delete_row(const data::RowDelete& del) override;

    const tarvo_db_core::sql::SqlDialect& dialect() const override;
    const tarvo_db_core::sql::CodeGenerator& code_generator() const override;
    const query::QueryGenerator* query_generator() const override;
    DbResult<query::SemanticPlan> plan_semantic_request(
        const query::SemanticRequest& request) override;
    DbResult<std::string> build_truncate_sql(const core::ObjectSummary& table) const override;
    DbResult<std::string> build_drop_index_sql(
        const schema::SchemaIndexInfo& index, bool if_exists) const override;
    DbResult<std::string> version_query() const override
    {
        return std::string("SELECT sqlite_version()");
    }
    bool supports_transactional_ddl() const override { return true; }

    // Catalogue readers shared by details, dependents and plans.
    DbResult<std::vector<std::string>> table_names();
    DbResult<std::string> resolve_relation_name(const std::string& name);
    DbResult<QueryResult> pragma(std::string_view name, std::string_view argument);
    DbResult<std::pair<std::vector<schema::ColumnInfo>, std::vector<std::string>>> read_columns(
        const std::string& table);
    DbResult<std::vector<ForeignKeyRow>> foreign_key_rows(const std::string& table);
    DbResult<std::vector<IndexListEntry>> index_list(const std::string& table);
    DbResult<std::vector<std::string>> index_columns(const std::string& index);
    /// The table's CHECK constraints read from its stored CREATE text, then its UNIQUE ones;
    /// with that text.
    DbResult<std::pair<std::vector<schema::ConstraintInfo>, std::optional<std::string>>>
    get_constraints(const std::string& table);
    /// rowid, oid and _rowid_ when the table has row ids, else nothing; never fails.
    std::vector<std::string> get_pseudo_rowid_columns(const std::string& table);

    std::shared_ptr<const Database> database() const { return database_; }
    std::shared_ptr<Worker> worker() const { return worker_; }

private:
    DbResult<QueryResult> run_statement(const QueryRequest& request);

    std::shared_ptr<const Database> database_;
    std::shared_ptr<Worker> worker_;
    Stream stream_;
    std::shared_ptr<tarvo_db_core::connection::RequestStop> stop_
        = tarvo_db_core::connection::RequestStop::make();
    std::unique_ptr<session::TursoSessionFactory> session_factory_;
};

/// A client result as a driver-model result, keeping at most `budget` rows (lowered by what
/// it keeps).
QueryResult batch_result_to_query_result(StatementResult&& result,
    std::optional<std::uint32_t>& budget, std::chrono::steady_clock::time_point start);
/// The first result, with the others appended as its further results.
QueryResult assemble_script_results(
    std::vector<QueryResult>&& results, std::chrono::steady_clock::time_point start);
std::optional<std::string> value_to_string(const Value& value);
std::optional<std::int64_t> value_to_i64(const Value& value);

} // namespace tarvo_db_turso::driver::connection
