#pragma once

// An open SQLite database behind the driver model's connection interface: execution with
// row limits, read-only enforcement and cancellation, introspection, row edits, semantic
// plans and the table-alteration planner.
// Threading: any thread, one call at a time per shared state (the state lock serialises);
// the cancel operations may be called from any thread at any time.

#include "db/core/core/traits.hpp"
#include "db/sqlite/driver/connection_state.hpp"
#include "db/sqlite/driver/errors.hpp"
#include "db/sqlite/table_rebuild/planner.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_db_sqlite::driver {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
namespace schema = tarvo_db_core::schema;
namespace data = tarvo_db_core::data;

/// Cancels the connection's running statement from another thread.
class SqliteCancelHandle final : public core::QueryCancelHandle {
public:
    SqliteCancelHandle(
        std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<InterruptHandle> interrupt)
        : cancel_flag_(std::move(flag))
        , interrupt_handle_(std::move(interrupt))
    {
    }
    DbResult<void> cancel() override;
    bool is_cancelled() const override { return cancel_flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancel_flag_;
    std::shared_ptr<InterruptHandle> interrupt_handle_;
};

class SqliteConnection final : public core::Connection {
public:
    SqliteConnection(std::shared_ptr<SqliteConnectionState> state,
        std::shared_ptr<InterruptHandle> interrupt, std::string path);

    std::string const& path() const { return path_; }
    std::shared_ptr<SqliteConnectionState> const& state() const { return state_; }
    /// The connection's own planner, for its whole life: it takes the selected column changes
    /// and prepares a native drop or a verified rebuild.
    core::TableAlterPlanner* table_alter_planner() override { return &planner_; }

    tarvo_db_core::driver::DriverMetadata const& metadata() const override;
    DbResult<void> ping() override;
    DbResult<query::QueryResult> execute(query::QueryRequest const& request) override;
    DbResult<void> cancel() override;
    DbResult<void> cancel_active() override { return cancel(); }
    std::shared_ptr<core::QueryCancelHandle> cancel_handle() override;
    /// Open while the connection is out of autocommit mode; SQLite has no aborted state.
    core::TransactionState transaction_state() override;

    DbResult<schema::DbSchemaInfo> schema() override;
    DbResult<schema::DbSchemaInfo> schema_for_database(std::string const& database) override;
    DbResult<core::TableDetails> table_details(core::ObjectSummary const& object) override;
    core::DriverKind kind() const override { return core::DriverKind::SQLite; }
    std::uint8_t schema_loading_strategy() const override { return 2; }
    bool supports_transactional_ddl() const override { return true; }
    DbResult<std::vector<schema::SchemaIndexInfo>> schema_indexes() override;
    DbResult<std::vector<schema::SchemaForeignKeyInfo>> schema_foreign_keys() override;
    DbResult<void> set_referential_integrity(bool enabled) override;
    /// The tables an SQL text refers to; never fails.
    std::optional<std::vector<schema::QueryTableRef>> referenced_tables(
        std::string_view sql) override;
    DbResult<std::vector<core::RelationRef>> fetch_dependents(
        core::ObjectSummary const& object) override;

    DbResult<std::optional<std::map<std::string, core::Value>>> fetch_row_by_pk(
        std::optional<std::string> const& database, std::optional<std::string> const& schema,
        std::string const& table, std::string const& key_column,
        core::Value const& key_value) override;
    DbResult<query::QueryResult> explain(query::ExplainRequest const& request) override;
    DbResult<query::QueryResult> describe_table(core::ObjectSummary const& object) override;
    std::vector<std::string> code_generators() const override;
    DbResult<std::string> generate_code(
        std::string const& generator, core::ObjectSummary const& object) override;

    DbResult<data::CrudResult> update_row(data::RowPatch const& patch) override;
    DbResult<data::CrudResult> insert_row(data::RowInsert const& insert) override;
    DbResult<data::CrudResult> delete_row(data::RowDelete const& del) override;

    tarvo_db_core::sql::SqlDialect const& dialect() const override;
    tarvo_db_core::sql::CodeGenerator const& code_generator() const override;
    query::QueryGenerator const* query_generator() const override;
    DbResult<query::SemanticPlan> plan_semantic_request(
        query::SemanticRequest const& request) override;
    DbResult<std::string> build_truncate_sql(core::ObjectSummary const& table) const override;
    DbResult<std::string> build_drop_index_sql(
        schema::SchemaIndexInfo const& index, bool if_exists) const override;
    DbResult<std::string> version_query() const override
    {
        return std::string("SELECT sqlite_version()");
    }

private:
    std::string path_;
    std::shared_ptr<SqliteConnectionState> state_;
    std::shared_ptr<std::atomic<bool>> cancel_flag_; // shared with the planner and its plans
    table_rebuild::SqliteTableAlterPlanner planner_;
    std::shared_ptr<InterruptHandle> interrupt_handle_;
};

/// One cell of the current row, by storage class only. A text or blob longer than
/// `cell_bytes` (when not 0) is its first part and its size (core::Value::cut_size).
core::Value sqlite_value_to_value(sqlite3_stmt* stmt, int index, std::size_t cell_bytes = 0);

} // namespace tarvo_db_sqlite::driver
