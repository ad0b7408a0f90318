/*
 * Serves the lighter operations of an open SQLite connection: ping, transaction state,
 * cancellation, small SQL builders, code snippets and the search for objects that depend on a
 * table. Methods that use the sqlite3 handle here first take the state lock through lock_checked
 * and keep it until they return, while describe_table and explain only build a statement and pass
 * it to execute. Cancellation takes no state lock: it sets the shared flag and then interrupts
 * through the handle, so it need not wait for the thread whose statement holds the lock.
 */
#include "db/sqlite/driver/connection.hpp"

#include "db/core/query/generator.hpp"
#include "db/core/schema/query_parser.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/sqlite/driver/code_generation.hpp"
#include "db/sqlite/driver/query_error.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;

DbResult<void> SqliteCancelHandle::cancel()
{
    // The flag goes up before the interrupt, so code that the interrupt stops already finds it
    // set.
    cancel_flag_->exchange(true);
    interrupt_handle_->interrupt();
    spdlog::info("[tarvo_db_sqlite::driver] [CANCEL] SQLite interrupt signal sent via handle");
    return {};
}

// Members are initialised in declaration order. planner_ takes state_ and cancel_flag_, so both
// must stay declared before it, and it must be given the member state_, since the parameter has
// been moved from by then.
SqliteConnection::SqliteConnection(std::shared_ptr<SqliteConnectionState> state,
    std::shared_ptr<InterruptHandle> interrupt, std::string path)
    : path_(std::move(path))
    , state_(std::move(state))
    , cancel_flag_(std::make_shared<std::atomic<bool>>(false))
    , planner_(state_, cancel_flag_)
    , interrupt_handle_(std::move(interrupt))
{
}

tarvo_db_core::driver::DriverMetadata const& SqliteConnection::metadata() const
{
    return sqlite_metadata();
}

tarvo_db_core::sql::SqlDialect const& SqliteConnection::dialect() const
{
    return tarvo_db_core::sql::SqliteDialect::instance();
}

tarvo_db_core::sql::CodeGenerator const& SqliteConnection::code_generator() const
{
    return sqlite_code_generator();
}

query::QueryGenerator const* SqliteConnection::query_generator() const
{
    // One generator serves every connection: dialect() returns a shared instance, so it does not
    // matter which connection makes the first call.
    static query::SqlMutationGenerator const generator(dialect());
    return &generator;
}

std::optional<std::vector<schema::QueryTableRef>> SqliteConnection::referenced_tables(
    std::string_view sql)
{
    return schema::extract_referenced_tables(sql);
}

DbResult<void> SqliteConnection::ping()
{
    auto lock = TRY(lock_checked(state_));
    if (auto done = exec_batch(lock.db(), "SELECT 1"); !done)
        return fail(format_sqlite_query_error(done.error()));
    return {};
}

core::TransactionState SqliteConnection::transaction_state()
{
    auto lock = lock_checked(state_);
    // Unknown covers a lock refused as poisoned or unusable as well as a null handle; the reason
    // itself is not passed on.
    if (!lock || !lock->db())
        return core::TransactionState::Unknown;
    // SQLite returns non-zero in autocommit mode, that is, while no explicit transaction is open.
    return sqlite3_get_autocommit(lock->db()) ? core::TransactionState::Idle
                                              : core::TransactionState::Open;
}

DbResult<void> SqliteConnection::cancel()
{
    cancel_flag_->exchange(true);
    interrupt_handle_->interrupt();
    spdlog::info("[tarvo_db_sqlite::driver] [CANCEL] SQLite interrupt signal sent");
    return {};
}

std::shared_ptr<core::QueryCancelHandle> SqliteConnection::cancel_handle()
{
    // Co-owned by the caller, who cancels from another thread, and whoever it hands it to.
    return std::make_shared<SqliteCancelHandle>(cancel_flag_, interrupt_handle_);
}

DbResult<std::string> SqliteConnection::build_truncate_sql(core::ObjectSummary const& table) const
{
    // SQLite has no TRUNCATE statement; a DELETE without WHERE empties the table and keeps its
    // definition.
    return "DELETE FROM " + dialect().quote_identifier(table.name);
}

DbResult<std::string> SqliteConnection::build_drop_index_sql(
    schema::SchemaIndexInfo const& index, bool if_exists) const
{
    return std::string(if_exists ? "DROP INDEX IF EXISTS " : "DROP INDEX ")
        + dialect().quote_identifier(index.name);
}

DbResult<query::QueryResult> SqliteConnection::describe_table(core::ObjectSummary const& object)
{
    return execute(query::QueryRequest::from_statement(
        "PRAGMA table_info(" + dialect().quote_identifier(object.name) + ")"));
}

DbResult<query::QueryResult> SqliteConnection::explain(query::ExplainRequest const& request)
{
    // A given statement wins and the table name is then ignored. Without one, the plan is that of
    // a plain read of the table's first 100 rows. EXPLAIN QUERY PLAN reports the plan without
    // running the statement.
    auto const statement = request.statement ? "EXPLAIN QUERY PLAN " + *request.statement
                                             : "EXPLAIN QUERY PLAN SELECT * FROM "
            + dialect().quote_identifier(request.table) + " LIMIT 100";
    return execute(query::QueryRequest::from_statement(statement));
}

std::vector<std::string> SqliteConnection::code_generators() const
{
    std::vector<std::string> ids;
    for (auto const& entry : sqlite_code_generators())
        ids.push_back(entry.id);
    return ids;
}

DbResult<std::string> SqliteConnection::generate_code(
    std::string const& generator, core::ObjectSummary const& object)
{
    // The interface hands over the object alone: its columns are read here, and a failed
    // read fails the snippet rather than writing it without columns.
    std::vector<schema::ColumnInfo> columns;
    if (sqlite_generator_reads_columns(generator))
        columns = TRY(table_details(object)).columns;
    // The editor templates are the model's shared ones, written with the SQLite dialect.
    return sqlite_generated_code(generator, object.name, columns, *query_generator());
}

DbResult<void> SqliteConnection::set_referential_integrity(bool enabled)
{
    auto lock = TRY(lock_checked(state_));
    if (auto done
        = exec_batch(lock.db(), enabled ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
        !done)
        return fail(format_sqlite_query_error(done.error()));
    return {};
}

namespace {

    // The stage tells which step failed, as in "fetch_dependents list_tables: " followed by
    // SQLite's message.
    DbError dependents_error(char const* stage, SqliteFailure const& f)
    {
        return query_message(std::string("fetch_dependents ") + stage + ": " + f.message);
    }

} // namespace

// Lists views and triggers first, then tables with a foreign key to the object. One lock covers
// all the queries, and because it is declared before the statements, they are destroyed while it
// is still held. Any failure drops the partial list.
DbResult<std::vector<core::RelationRef>> SqliteConnection::fetch_dependents(
    core::ObjectSummary const& object)
{
    auto const& table = object.name;
    auto lock = TRY(lock_checked(state_));
    sqlite3* db = lock.db();
    std::vector<core::RelationRef> out;
    auto objects = Statement::prepare(db,
        "SELECT type, name FROM sqlite_master\n"
        "             WHERE type IN ('view', 'trigger')\n"
        "               AND sql LIKE '%' || ?1 || '%'");
    if (!objects)
        return fail(dependents_error("objects", objects.error()));
    if (auto bound = objects->bind_text(1, table); !bound)
        return fail(dependents_error("query", bound.error()));
    while (true) {
        auto row = objects->step();
        if (!row)
            return fail(dependents_error("query", row.error()));
        // step() has three outcomes: an error, false when the rows are used up, and true when a
        // row can be read.
        if (!*row)
            break;
        auto type = objects->text_at(0);
        auto name = objects->text_at(1);
        if (!type || !name)
            return fail(dependents_error("query", type ? name.error() : type.error()));
        if (*type == "view")
            out.push_back({ *name, core::RelationKind::View });
        else if (*type == "trigger")
            out.push_back({ *name, core::RelationKind::Trigger });
    }
    // The names are gathered in full first, then each table is checked with its own statement.
    std::vector<std::string> tables;
    auto list = Statement::prepare(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!list)
        return fail(dependents_error("list_tables", list.error()));
    while (true) {
        auto row = list->step();
        if (!row)
            return fail(dependents_error("list_tables", row.error()));
        if (!*row)
            break;
        auto name = list->text_at(0);
        if (!name)
            return fail(dependents_error("list_tables", name.error()));
        tables.push_back(std::move(*name));
    }
    // The object is in this list too, so a table that references itself is reported as its own
    // child.
    for (auto const& other : tables) {
        auto check = Statement::prepare(
            db, "SELECT 1 FROM pragma_foreign_key_list(?2) WHERE \"table\" = ?1 LIMIT 1");
        if (!check)
            return fail(dependents_error("fk_check", check.error()));
        if (auto bound = check->bind_text(1, table); !bound)
            return fail(dependents_error("fk_check", bound.error()));
        if (auto bound = check->bind_text(2, other); !bound)
            return fail(dependents_error("fk_check", bound.error()));
        auto row = check->step();
        if (!row)
            return fail(dependents_error("fk_check", row.error()));
        // LIMIT 1 makes this a yes-or-no check: a child with three foreign keys to the table is
        // still added once.
        if (*row)
            out.push_back({ other, core::RelationKind::ForeignKeyChild });
    }
    return out;
}

} // namespace tarvo_db_sqlite::driver
