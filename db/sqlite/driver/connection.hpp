#pragma once

// An open SQLite database as the application uses it: execution with row limits, read-only
// enforcement and cancellation, introspection, row edits and the table-alteration planner.
// Threading: any thread, one call at a time per shared state (the state lock serialises);
// the cancel operations may be called from any thread at any time.

#include "db/sqlite/db_error.hpp"
#include "db/sqlite/driver/connection_state.hpp"
#include "db/sqlite/driver/records.hpp"
#include "db/sqlite/table_rebuild/planner.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_db_sqlite {

/// Cancels the connection's running statement from another thread.
class SqliteCancelHandle {
public:
    SqliteCancelHandle(
        std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<InterruptHandle> interrupt)
        : cancel_flag_(std::move(flag))
        , interrupt_handle_(std::move(interrupt))
    {
    }
    DbResult<void> cancel();
    bool is_cancelled() const { return cancel_flag_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> cancel_flag_;
    std::shared_ptr<InterruptHandle> interrupt_handle_;
};

class SqliteConnection {
public:
    SqliteConnection(std::shared_ptr<SqliteConnectionState> state,
        std::shared_ptr<InterruptHandle> interrupt, std::string path);

    std::string const& path() const { return path_; }
    std::shared_ptr<SqliteConnectionState> const& state() const { return state_; }
    static std::string version_query() { return "SELECT sqlite_version()"; }

    DbResult<void> ping();
    DbResult<QueryResult> execute(QueryRequest const& request);

    DbResult<void> cancel();
    DbResult<void> cancel_active() { return cancel(); }
    std::unique_ptr<SqliteCancelHandle> cancel_handle() const;

    DbResult<RelationalSchema> schema();
    DbResult<DbSchemaInfo> schema_for_database(std::string const& name);
    DbResult<TableInfo> table_details(std::optional<std::string> const& database,
        std::optional<std::string> const& schema, std::string const& table);
    DbResult<QueryResult> describe_table(std::string const& table);
    DbResult<std::vector<SchemaIndexInfo>> schema_indexes();
    DbResult<std::vector<SchemaForeignKeyInfo>> schema_foreign_keys();

    DbResult<std::optional<std::map<std::string, Value>>> fetch_row_by_pk(
        std::string const& table, std::string const& key_column, Value const& key);
    DbResult<CrudResult> update_row(RowPatch const& patch);
    DbResult<CrudResult> insert_row(RowInsert const& insert);
    DbResult<CrudResult> delete_row(RowDelete const& del);

    DbResult<std::vector<RelationRef>> fetch_dependents(std::string const& table);
    DbResult<void> set_referential_integrity(bool enabled);
    DbResult<QueryResult> explain(ExplainTarget const& target);

    static std::string build_truncate_sql(std::string const& table);
    static std::string build_drop_index_sql(std::string const& index, bool if_exists);
    table_rebuild::TableAlterPlanner& table_alter_planner() { return planner_; }

private:
    std::string path_;
    std::shared_ptr<SqliteConnectionState> state_;
    std::shared_ptr<std::atomic<bool>> cancel_flag_; // shared with the planner and its plans
    table_rebuild::SqliteTableAlterPlanner planner_;
    std::shared_ptr<InterruptHandle> interrupt_handle_;
};

/// One cell of the current row, by storage class only.
Value sqlite_value_to_value(sqlite3_stmt* stmt, int index);

} // namespace tarvo_db_sqlite
