// One-row edits of a result grid, each followed or preceded by a read of the row. The
// statements are the shared row builders' under the SQLite dialect: every name quoted and
// every value an inline literal, so no text of the row can leave its quotes.

#include "db/core/sql/query_builder.hpp"
#include "db/sqlite/driver/connection.hpp"
#include "db/sqlite/driver/query_error.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_sqlite::driver {

using tarvo_base::fail;
using tarvo_db_core::sql::SqlQueryBuilder;

namespace {

    constexpr char kLog[] = "[tarvo_db_sqlite::driver]";

    // Lets a key through only with as many values as columns and at least one of each; a row text
    // only has to be non-empty.
    bool identity_usable(data::RecordIdentity const& identity)
    {
        if (auto const* key = std::get_if<data::RecordIdentity::Key>(&identity.form))
            return !key->columns.empty() && key->columns.size() == key->values.size();
        return !std::get<data::RecordIdentity::RowText>(identity.form).text.empty();
    }

    // Prepares exactly one statement; a statement that declares parameters is refused.
    DbResult<Statement> prepare_alone(sqlite3* db, std::string const& sql)
    {
        auto stmt = Statement::prepare(db, sql);
        if (!stmt)
            return fail(format_sqlite_query_error(stmt.error()));
        // Values are written into the SQL as literals, so a placeholder would be read by SQLite as
        // an unbound NULL. Refusing before the first step means nothing has run yet.
        if (int const n = stmt->parameter_count(); n != 0)
            return fail(format_sqlite_query_error(SqliteFailure::library(
                fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", n))));
        return std::move(*stmt);
    }

    DbResult<std::optional<query::Row>> read_row(sqlite3* db, std::string const& sql)
    {
        auto stmt = TRY(prepare_alone(db, sql));
        // The outcome has two layers: an error, or a flag that is false when no row matched.
        auto row = stmt.step();
        if (!row)
            return fail(format_sqlite_query_error(row.error()));
        if (!*row)
            return std::optional<query::Row>();
        query::Row values;
        for (int i = 0; i < stmt.column_count(); ++i)
            values.push_back(sqlite_value_to_value(stmt.raw(), i));
        return std::optional(std::move(values));
    }

    DbResult<std::uint64_t> run_edit(sqlite3* db, std::string const& sql)
    {
        auto stmt = TRY(prepare_alone(db, sql));
        // One step runs a whole INSERT, UPDATE or DELETE that returns no rows, so no loop is
        // needed.
        if (auto done = stmt.step(); !done)
            return fail(format_sqlite_query_error(done.error()));
        // Includes rows an UPDATE matched but stored with equal values; a later write on this
        // connection would replace the number.
        return static_cast<std::uint64_t>(sqlite3_changes64(db));
    }

    data::CrudResult crud(std::optional<query::Row> row, std::uint64_t affected)
    {
        data::CrudResult out;
        out.returned_row = std::move(row);
        out.affected_rows = affected;
        return out;
    }

} // namespace

// The first two arguments are not used: the query names only the table. Going through execute
// supplies the column names that key the returned map.
DbResult<std::optional<std::map<std::string, core::Value>>> SqliteConnection::fetch_row_by_pk(
    std::optional<std::string> const&, std::optional<std::string> const&, std::string const& table,
    std::string const& key_column, core::Value const& key_value)
{
    auto const& d = dialect();
    auto const sql = "SELECT * FROM " + d.quote_identifier(table) + " WHERE "
        + d.quote_identifier(key_column) + " = " + d.value_to_literal(key_value) + " LIMIT 1";
    auto result = TRY(execute(query::QueryRequest::from_statement(sql)));
    if (result.rows.empty())
        return std::optional<std::map<std::string, core::Value>>();
    std::map<std::string, core::Value> row;
    // Only positions that have both a column and a cell are copied, and a repeated column name
    // keeps its last cell.
    auto const n = std::min(result.columns.size(), result.rows.front().size());
    for (std::size_t i = 0; i < n; ++i)
        row[result.columns[i].name] = result.rows.front()[i];
    return std::optional(std::move(row));
}

DbResult<data::CrudResult> SqliteConnection::update_row(data::RowPatch const& patch)
{
    if (!identity_usable(patch.identity))
        return fail(query_message("Cannot update row: invalid row identity (missing primary key)"));
    if (patch.assignments.empty())
        return fail(query_message("No changes to save"));
    // The checks and the building of the SQL come before the lock, so a refused patch never
    // reaches the database.
    auto const sql = SqlQueryBuilder::build_update(dialect(), patch, false);
    if (!sql)
        return fail(query_message("Failed to build UPDATE query"));
    spdlog::debug("{} [UPDATE] Executing: {}", kLog, *sql);
    // Stays held through the read back, so no other user of this connection can slip an edit in
    // between.
    auto lock = TRY(lock_checked(state_));
    auto const changed = TRY(run_edit(lock.db(), *sql));
    if (changed == 0)
        return crud(std::nullopt, 0);
    // The identity still carries the old key. If the patch changes id 3 to 4, this SELECT finds no
    // row and the caller gets the UPDATE's count without cells.
    auto const select = SqlQueryBuilder::build_select_by_identity(
        dialect(), patch.schema, patch.table, patch.identity);
    if (!select)
        return fail(query_message("Failed to build SELECT query"));
    spdlog::debug("{} [UPDATE] Re-querying: {}", kLog, *select);
    auto row = TRY(read_row(lock.db(), *select));
    if (row)
        return crud(std::move(row), 1);
    return crud(std::nullopt, changed);
}

DbResult<data::CrudResult> SqliteConnection::insert_row(data::RowInsert const& insert)
{
    if (insert.assignments.empty())
        return fail(query_message("Cannot insert row: no columns specified"));
    auto const sql = SqlQueryBuilder::build_insert(dialect(), insert, false);
    if (!sql)
        return fail(query_message("Failed to build INSERT query"));
    spdlog::debug("{} [INSERT] Executing: {}", kLog, *sql);
    auto lock = TRY(lock_checked(state_));
    TRY(run_edit(lock.db(), *sql));
    // Taken under the lock of the INSERT, before another one can replace it. A value of 42 gives
    // WHERE rowid = 42, which works even when the caller left the key to the database.
    auto const rowid = sqlite3_last_insert_rowid(lock.db());
    auto const select = fmt::format("SELECT * FROM {} WHERE rowid = {} LIMIT 1",
        dialect().qualified_table(insert.schema, insert.table), rowid);
    spdlog::debug("{} [INSERT] Re-querying: {}", kLog, select);
    auto row = TRY(read_row(lock.db(), select));
    return crud(std::move(row), 1);
}

DbResult<data::CrudResult> SqliteConnection::delete_row(data::RowDelete const& del)
{
    if (!identity_usable(del.identity))
        return fail(query_message("Cannot delete row: invalid row identity (missing primary key)"));
    auto const select
        = SqlQueryBuilder::build_select_by_identity(dialect(), del.schema, del.table, del.identity);
    if (!select)
        return fail(query_message("Failed to build SELECT query"));
    spdlog::debug("{} [DELETE] Fetching row: {}", kLog, *select);
    auto lock = TRY(lock_checked(state_));
    // After the DELETE there would be nothing left to read. Finding no row here does not stop the
    // DELETE, which reports its own count.
    auto row = TRY(read_row(lock.db(), *select));
    // A builder failure at this point leaves the row as it was, since only a read has run.
    auto const sql = SqlQueryBuilder::build_delete(dialect(), del, false);
    if (!sql)
        return fail(query_message("Failed to build DELETE query"));
    spdlog::debug("{} [DELETE] Executing: {}", kLog, *sql);
    auto const deleted = TRY(run_edit(lock.db(), *sql));
    // Drops whatever was read when nothing was deleted, so a returned row goes only with a count
    // above zero.
    if (deleted == 0)
        return crud(std::nullopt, 0);
    return crud(std::move(row), deleted);
}

} // namespace tarvo_db_sqlite::driver
