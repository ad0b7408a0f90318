#include "db/sqlite/driver/connection.hpp"

#include "db/sqlite/driver/query_error.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_sqlite {

using tarvo_base::fail;

DbResult<void> SqliteCancelHandle::cancel()
{
    cancel_flag_->exchange(true);
    interrupt_handle_->interrupt();
    spdlog::info("[tarvo_db_sqlite::driver] [CANCEL] SQLite interrupt signal sent via handle");
    return {};
}

SqliteConnection::SqliteConnection(std::shared_ptr<SqliteConnectionState> state,
    std::shared_ptr<InterruptHandle> interrupt, std::string path)
    : path_(std::move(path))
    , state_(std::move(state))
    , cancel_flag_(std::make_shared<std::atomic<bool>>(false))
    , planner_(state_, cancel_flag_)
    , interrupt_handle_(std::move(interrupt))
{
}

DbResult<void> SqliteConnection::ping()
{
    auto lock = TRY(lock_checked(state_));
    if (auto done = exec_batch(lock.db(), "SELECT 1"); !done)
        return fail(format_sqlite_query_error(done.error()));
    return {};
}

DbResult<void> SqliteConnection::cancel()
{
    cancel_flag_->exchange(true);
    interrupt_handle_->interrupt();
    spdlog::info("[tarvo_db_sqlite::driver] [CANCEL] SQLite interrupt signal sent");
    return {};
}

std::unique_ptr<SqliteCancelHandle> SqliteConnection::cancel_handle() const
{
    return std::make_unique<SqliteCancelHandle>(cancel_flag_, interrupt_handle_);
}

std::string SqliteConnection::build_truncate_sql(std::string const& table)
{
    return "DELETE FROM " + quote_identifier(table);
}

std::string SqliteConnection::build_drop_index_sql(std::string const& index, bool if_exists)
{
    return (if_exists ? "DROP INDEX IF EXISTS " : "DROP INDEX ") + quote_identifier(index);
}

DbResult<QueryResult> SqliteConnection::describe_table(std::string const& table)
{
    return execute(QueryRequest { .statement = "PRAGMA table_info(" + quote_identifier(table) + ")",
        .row_limit = {},
        .read_only = false,
        .statement_timeout = {},
        .context = {} });
}

DbResult<QueryResult> SqliteConnection::explain(ExplainTarget const& target)
{
    auto const statement = target.statement
        ? "EXPLAIN QUERY PLAN " + *target.statement
        : "EXPLAIN QUERY PLAN SELECT * FROM " + quote_identifier(target.table) + " LIMIT 100";
    return execute(QueryRequest { .statement = statement,
        .row_limit = {},
        .read_only = false,
        .statement_timeout = {},
        .context = {} });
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

    DbError dependents_error(char const* stage, SqliteFailure const& f)
    {
        return DbError::query_message(std::string("fetch_dependents ") + stage + ": " + f.message);
    }

    std::string doubled_apostrophes(std::string const& text)
    {
        std::string out;
        for (char c : text) {
            out.push_back(c);
            if (c == '\'')
                out.push_back('\'');
        }
        return out;
    }

} // namespace

DbResult<std::vector<RelationRef>> SqliteConnection::fetch_dependents(std::string const& table)
{
    auto lock = TRY(lock_checked(state_));
    sqlite3* db = lock.db();
    std::vector<RelationRef> out;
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
        if (!*row)
            break;
        auto type = objects->text_at(0);
        auto name = objects->text_at(1);
        if (!type || !name)
            return fail(dependents_error("query", type ? name.error() : type.error()));
        if (*type == "view")
            out.push_back({ *name, RelationKind::View });
        else if (*type == "trigger")
            out.push_back({ *name, RelationKind::Trigger });
    }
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
    for (auto const& other : tables) {
        auto check = Statement::prepare(db,
            "SELECT 1 FROM pragma_foreign_key_list('" + doubled_apostrophes(other)
                + "') WHERE \"table\" = ?1 LIMIT 1");
        if (!check)
            return fail(dependents_error("fk_check", check.error()));
        if (auto bound = check->bind_text(1, table); !bound)
            return fail(dependents_error("fk_check", bound.error()));
        auto row = check->step();
        if (!row)
            return fail(dependents_error("fk_check", row.error()));
        if (*row)
            out.push_back({ other, RelationKind::ReferencingTable });
    }
    return out;
}

} // namespace tarvo_db_sqlite
