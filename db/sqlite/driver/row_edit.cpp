// One-row edits of a result grid, each followed or preceded by a read of the row.

#include "db/sqlite/driver/connection.hpp"
#include "db/sqlite/driver/dialect.hpp"
#include "db/sqlite/driver/query_error.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_sqlite {

using tarvo_base::fail;

namespace {

    constexpr char kLog[] = "[tarvo_db_sqlite::driver]";

    // Gate run before an update or delete is built: a key needs at least one column and exactly
    // one value per column, a text identity needs some text. Without the first rule a WHERE clause
    // could end up with no conditions.
    bool identity_usable(RecordIdentity const& identity)
    {
        if (auto const* key = std::get_if<KeyIdentity>(&identity))
            return !key->columns.empty() && key->columns.size() == key->values.size();
        return !std::get<TextIdentity>(identity).text.empty();
    }

    // The condition that finds a row again; text identities give none.
    std::optional<std::string> row_condition(RecordIdentity const& identity)
    {
        auto const* key = std::get_if<KeyIdentity>(&identity);
        // Repeats the key test of identity_usable, so the loop can index both lists with one
        // counter and never joins zero parts.
        if (key == nullptr || key->columns.empty() || key->columns.size() != key->values.size())
            return std::nullopt;
        std::vector<std::string> parts;
        for (std::size_t i = 0; i < key->columns.size(); ++i) {
            auto const column = SqliteDialect::quote_identifier(key->columns[i]);
            // NULL needs its own form because `= NULL` is never true in SQL. Columns a and b with
            // values 7 and null give a = 7 AND b IS NULL, with the names quoted.
            parts.push_back(key->values[i].is_null()
                    ? column + " IS NULL"
                    : column + " = " + SqliteDialect::value_to_literal(key->values[i]));
        }
        return fmt::format("{}", fmt::join(parts, " AND "));
    }

    std::optional<std::string> build_select_by_identity(
        std::string const& table, RecordIdentity const& identity)
    {
        auto const condition = row_condition(identity);
        if (!condition)
            return std::nullopt;
        return "SELECT * FROM " + SqliteDialect::quote_identifier(table) + " WHERE " + *condition
            + " LIMIT 1";
    }

    // Has three outcomes: an error, an empty optional when the query matches nothing, or the cells
    // of the first row.
    DbResult<std::optional<std::vector<Value>>> read_row(sqlite3* db, std::string const& sql)
    {
        auto stmt = Statement::prepare(db, sql);
        if (!stmt)
            return fail(format_sqlite_query_error(stmt.error()));
        // Nothing is bound here, and SQLite treats an unbound parameter as NULL, so a statement
        // with a placeholder would run with a value nobody supplied.
        if (int const n = stmt->parameter_count(); n != 0)
            return fail(format_sqlite_query_error(SqliteFailure::library(
                fmt::format("Wrong number of parameters passed to query. Got 0, needed {}", n))));
        auto row = stmt->step();
        if (!row)
            return fail(format_sqlite_query_error(row.error()));
        if (!*row)
            return std::optional<std::vector<Value>>();
        std::vector<Value> values;
        // Cells are converted while the statement still stands on the row; the next step or the
        // end of the statement would take them away.
        for (int i = 0; i < stmt->column_count(); ++i)
            values.push_back(sqlite_value_to_value(stmt->raw(), i));
        return std::optional(std::move(values));
    }

    DbResult<std::uint64_t> run_edit(sqlite3* db, std::string const& sql)
    {
        if (auto done = exec_batch(db, sql); !done)
            return fail(format_sqlite_query_error(done.error()));
        // The counter belongs to the connection and its latest finished INSERT, UPDATE or DELETE,
        // so it has to be read before anything else writes. Rows changed by triggers are not in
        // it.
        return static_cast<std::uint64_t>(sqlite3_changes64(db));
    }

    DbError plain(std::string text)
    {
        return DbError::query_message(std::move(text));
    }

} // namespace

DbResult<std::optional<std::map<std::string, Value>>> SqliteConnection::fetch_row_by_pk(
    std::string const& table, std::string const& key_column, Value const& key)
{
    auto const sql = "SELECT * FROM " + SqliteDialect::quote_identifier(table) + " WHERE "
        + SqliteDialect::quote_identifier(key_column) + " = " + SqliteDialect::value_to_literal(key)
        + " LIMIT 1";
    auto result = TRY(execute(QueryRequest { sql, {}, false, {}, {} }));
    if (result.rows.empty())
        return std::optional<std::map<std::string, Value>>();
    std::map<std::string, Value> row;
    // The smaller size bounds the index on both sides; with two columns of the same name the later
    // cell wins.
    auto const n = std::min(result.columns.size(), result.rows.front().size());
    for (std::size_t i = 0; i < n; ++i)
        row[result.columns[i].name] = result.rows.front()[i];
    return std::optional(std::move(row));
}

DbResult<CrudResult> SqliteConnection::update_row(RowPatch const& patch)
{
    if (!identity_usable(patch.identity))
        return fail(plain("Cannot update row: invalid row identity (missing primary key)"));
    if (patch.assignments.empty())
        return fail(plain("No changes to save"));
    // A text identity passes the check above but stops here, since it yields no condition.
    auto const condition = row_condition(patch.identity);
    if (!condition)
        return fail(plain("Failed to build UPDATE query"));
    std::vector<std::string> sets;
    for (auto const& a : patch.assignments)
        sets.push_back(SqliteDialect::quote_identifier(a.column) + " = "
            + SqliteDialect::value_to_literal(a.value));
    auto const sql = fmt::format("UPDATE {} SET {} WHERE {}",
        SqliteDialect::quote_identifier(patch.table), fmt::join(sets, ", "), *condition);
    spdlog::debug("{} [UPDATE] Executing: {}", kLog, sql);
    // Held until return, so the edit, its change count and the read back see no other user of this
    // connection in between.
    auto lock = TRY(lock_checked(state_));
    auto const changed = TRY(run_edit(lock.db(), sql));
    // A row that no longer matches is not an error: the caller gets a zero count and no cells.
    if (changed == 0)
        return CrudResult { std::nullopt, 0 };
    auto const select = build_select_by_identity(patch.table, patch.identity);
    if (!select)
        return fail(plain("Failed to build SELECT query"));
    spdlog::debug("{} [UPDATE] Re-querying: {}", kLog, *select);
    auto row = TRY(read_row(lock.db(), *select));
    if (row)
        return CrudResult { std::move(row), 1 };
    // Reached, for example, when the edit changed a key column: after id 7 becomes 9, the read for
    // id 7 finds nothing, so the count from the UPDATE is reported without a row.
    return CrudResult { std::nullopt, changed };
}

DbResult<CrudResult> SqliteConnection::insert_row(RowInsert const& insert)
{
    if (insert.assignments.empty())
        return fail(plain("Cannot insert row: no columns specified"));
    std::vector<std::string> names, values;
    for (auto const& a : insert.assignments) {
        // Names and values are pushed in step, since the INSERT pairs them by position.
        names.push_back(SqliteDialect::quote_identifier(a.column));
        values.push_back(SqliteDialect::value_to_literal(a.value));
    }
    auto const sql = fmt::format("INSERT INTO {} ({}) VALUES ({})",
        SqliteDialect::quote_identifier(insert.table), fmt::join(names, ", "),
        fmt::join(values, ", "));
    spdlog::debug("{} [INSERT] Executing: {}", kLog, sql);
    auto lock = TRY(lock_checked(state_));
    TRY(run_edit(lock.db(), sql));
    // Kept by SQLite per connection, so it must be taken under the same lock before another insert
    // replaces it.
    auto const rowid = sqlite3_last_insert_rowid(lock.db());
    auto const select = fmt::format("SELECT * FROM {} WHERE rowid = {} LIMIT 1",
        SqliteDialect::quote_identifier(insert.table), rowid);
    spdlog::debug("{} [INSERT] Re-querying: {}", kLog, select);
    auto row = TRY(read_row(lock.db(), select));
    return CrudResult { std::move(row), 1 };
}

DbResult<CrudResult> SqliteConnection::delete_row(RowDelete const& del)
{
    if (!identity_usable(del.identity))
        return fail(plain("Cannot delete row: invalid row identity (missing primary key)"));
    auto const select = build_select_by_identity(del.table, del.identity);
    if (!select)
        return fail(plain("Failed to build SELECT query"));
    spdlog::debug("{} [DELETE] Fetching row: {}", kLog, *select);
    auto lock = TRY(lock_checked(state_));
    // Read first because the cells are gone after the DELETE; a failed read returns here and
    // leaves the row in place.
    auto row = TRY(read_row(lock.db(), *select));
    // Dereferenced without a test because the SELECT above could only be built from the same
    // condition.
    auto const sql = "DELETE FROM " + SqliteDialect::quote_identifier(del.table) + " WHERE "
        + *row_condition(del.identity);
    spdlog::debug("{} [DELETE] Executing: {}", kLog, sql);
    auto const deleted = TRY(run_edit(lock.db(), sql));
    if (deleted == 0)
        return CrudResult { std::nullopt, 0 };
    return CrudResult { std::move(row), deleted };
}

} // namespace tarvo_db_sqlite
