/*
 * Plans and runs column removal through SQLite's own ALTER TABLE DROP COLUMN. Planning captures
 * the table's SQL, the main catalog, connection settings and schema versions, compiles one
 * statement per column and stores the result in a NativeDropPlan. Execution locks the connection
 * again, opens a write transaction, repeats the capture and continues only if it equals the stored
 * one. A failure inside that transaction goes through rollback_native_failure, which either
 * confirms the rollback or marks the connection unusable.
 */
#include "db/sqlite/table_rebuild/native_drop.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/table_rebuild/detail/rows.hpp"
#include "db/sqlite/table_rebuild/expected_source.hpp"
#include "db/sqlite/table_rebuild/syntax/tokens.hpp"

#include <algorithm>

namespace tarvo_db_sqlite::table_rebuild {

using detail::for_each_row;
using syntax::ascii_iequals;
using tarvo_base::fail;

namespace {

    DbError refuse(std::string text)
    {
        return DbError::not_supported(std::move(text));
    }

    DbResult<bool> column_is_primary_key(
        sqlite3* db, std::string const& table, std::string const& column)
    {
        bool found = false;
        CHECK_ROWS(for_each_row(db,
            "PRAGMA main.table_info(" + tarvo_db_core::sql::quote_double_quoted_identifier(table)
                + ")",
            { "could not inspect SQLite table columns: ",
                "could not inspect SQLite table columns: ",
                "could not decode SQLite table columns: " },
            [&](Statement& stmt) -> SqliteResult<void> {
                auto const name = TRY(stmt.text_at(1));
                // Field 5 of table_info is the column's 1-based position in the primary key and 0
                // for other columns, so the test for nonzero also finds the later members of a
                // composite key.
                auto const pk = TRY(stmt.int_at(5));
                if (!found && pk != 0 && ascii_iequals(name, column))
                    found = true;
                return {};
            }));
        return found;
    }

    // Lists the tables whose foreign keys have to be searched, including the table being altered.
    // The prefix is compared with substr because an underscore in a LIKE pattern would match any
    // character.
    DbResult<std::vector<std::string>> main_table_names(sqlite3* db)
    {
        std::vector<std::string> names;
        CHECK_ROWS(for_each_row(db,
            "SELECT name FROM main.sqlite_master WHERE type = 'table' AND substr(lower(name), 1, "
            "7) <> "
            "'sqlite_'",
            { "could not inspect SQLite tables: ", "could not inspect SQLite tables: ",
                "could not decode SQLite table: " },
            [&](Statement& stmt) -> SqliteResult<void> {
                if (auto name = TRY(stmt.optional_text_at(0)))
                    names.push_back(std::move(*name));
                return {};
            }));
        return names;
    }

    DbResult<void> reject_index_dependency(
        sqlite3* db, std::string const& table, std::string const& column)
    {
        // The names are collected first, so the index_list statement is finished before
        // index_xinfo runs for each of them.
        std::vector<std::string> indexes;
        CHECK_ROWS(for_each_row(db,
            "PRAGMA main.index_list(" + tarvo_db_core::sql::quote_double_quoted_identifier(table)
                + ")",
            { "could not inspect SQLite indexes: ", "could not inspect SQLite indexes: ",
                "could not decode SQLite index name: " },
            [&](Statement& stmt) -> SqliteResult<void> {
                indexes.push_back(TRY(stmt.text_at(1)));
                return {};
            }));
        for (auto const& index : indexes) {
            bool uses = false;
            CHECK_ROWS(for_each_row(db,
                "PRAGMA main.index_xinfo("
                    + tarvo_db_core::sql::quote_double_quoted_identifier(index) + ")",
                { "could not inspect SQLite index: ", "could not inspect SQLite index: ",
                    "could not decode SQLite index: " },
                [&](Statement& stmt) -> SqliteResult<void> {
                    auto const name = TRY(stmt.optional_text_at(2));
                    // index_xinfo also lists auxiliary columns that are not part of the key; their
                    // field 5 is 0. The name is NULL for the rowid or an expression, which is why
                    // it is read as optional.
                    auto const key = TRY(stmt.int_at(5));
                    if (key != 0 && name && ascii_iequals(*name, column))
                        uses = true;
                    return {};
                }));
            if (uses)
                return fail(refuse("SQLite native DROP found known dependency: index main." + index
                    + " uses selected column " + column));
        }
        return {};
    }

    // Looks at both directions: keys declared on this table that use the column, and keys of the
    // tables in main that point at it. A self reference is caught in the first loop, which gives
    // it a message of its own.
    DbResult<void> reject_foreign_key_dependency(
        sqlite3* db, std::string const& table, std::string const& column)
    {
        for (auto const& [parent, from, to] : TRY(foreign_keys_for_table(db, table))) {
            if (ascii_iequals(from, column))
                return fail(
                    refuse("SQLite native DROP found known dependency: foreign key from main."
                        + table + "." + column));
            if (ascii_iequals(parent, table) && to && ascii_iequals(*to, column))
                return fail(refuse(
                    "SQLite native DROP found known dependency: self foreign key references main."
                    + table + "." + column));
        }
        for (auto const& other : TRY(main_table_names(db))) {
            for (auto const& [parent, from, to] : TRY(foreign_keys_for_table(db, other))) {
                if (!ascii_iequals(parent, table))
                    continue;
                // A foreign key without a parent column list, as in REFERENCES parent, refers to
                // the parent's primary key. With no target name to compare, the column counts as
                // referenced if it belongs to that key.
                bool const hit = to ? ascii_iequals(*to, column)
                                    : TRY(column_is_primary_key(db, table, column));
                if (hit)
                    return fail(
                        refuse("SQLite native DROP found known dependency: foreign key from main."
                            + other + " references main." + table + "." + column));
            }
        }
        return {};
    }

    DbError native_error(std::string const& table, std::string detail)
    {
        auto e = FormattedError::create("SQLite native table alteration failed");
        e.detail = std::move(detail);
        e.location
            = ErrorLocation { .schema = "main", .table = table, .column = {}, .constraint = {} };
        return DbError::query(std::move(e));
    }

    DbResult<NativePlanCapture> capture_native_plan_once(sqlite3* db, std::string const& table,
        std::vector<std::string> const& dropped,
        std::vector<TableAlterExpectedColumn> const& expected)
    {
        NativePlanCapture capture;
        auto stmt = Statement::prepare(
            db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1");
        auto read_error = [](SqliteFailure const& f) {
            return query_message("could not read SQLite catalog SQL: " + f.message);
        };
        if (!stmt)
            return fail(read_error(stmt.error()));
        if (auto bound = stmt->bind_text(1, table); !bound)
            return fail(read_error(bound.error()));
        auto row = stmt->step();
        if (!row)
            return fail(read_error(row.error()));
        // Stays empty both when no row matches and when the row's SQL is NULL; either way planning
        // is refused below, as there would be no source text to compare later.
        std::optional<std::string> sql;
        if (*row) {
            auto value = stmt->optional_text_at(0);
            if (!value)
                return fail(read_error(value.error()));
            sql = std::move(*value);
        }
        if (!sql)
            return fail(
                refuse("SQLite table alteration planning requires catalog SQL for main." + table));
        capture.source_sql = std::move(*sql);
        auto const columns = TRY(table_columns(db, table));
        // Checked for every dropped name, because validate_expected_source looks only at columns
        // that carry an expectation and accepts an empty list.
        for (auto const& name : dropped) {
            if (std::ranges::none_of(columns,
                    [&](TableColumnCapture const& c) { return ascii_iequals(c.name, name); }))
                return fail(
                    refuse("SQLite native DROP cannot find column " + name + " on main." + table));
        }
        TRY(validate_expected_source(table, dropped, expected, columns));
        capture.selected_columns = dropped;
        capture.expected_columns = expected;
        capture.settings = TRY(capture_native_connection_settings(db));
        capture.catalog = TRY(capture_main_catalog(db));
        capture.schema_versions = TRY(capture_schema_versions(db));
        TRY(reject_known_native_dependencies(db, table, dropped));
        return capture;
    }

    // One capture consists of several separate reads, and another connection may change the schema
    // between them. Two equal captures in a row are required before the result is used; a
    // difference is reported as a change during planning.
    DbResult<NativePlanCapture> capture_native_plan(sqlite3* db, std::string const& table,
        std::vector<std::string> const& dropped,
        std::vector<TableAlterExpectedColumn> const& expected)
    {
        auto const first = TRY(capture_native_plan_once(db, table, dropped, expected));
        auto second = TRY(capture_native_plan_once(db, table, dropped, expected));
        if (!(first == second))
            return fail(refuse("SQLite table alteration source changed during planning for main."
                + table + "; refresh the preview"));
        return second;
    }

    // Call this only for captures that differ. The checks run in order and the first difference
    // names the reason, so a changed table definition is reported before the wider catalog change
    // that comes with it. The last return covers what is left, such as schema versions; expected
    // columns cannot differ in execute, which passes in the planned ones.
    std::string stale_reason(NativePlanCapture const& planned, NativePlanCapture const& now)
    {
        if (planned.source_sql != now.source_sql)
            return "source catalog SQL changed";
        if (planned.selected_columns != now.selected_columns)
            return "selected columns changed";
        if (!(planned.settings == now.settings))
            return "connection settings changed";
        if (planned.catalog != now.catalog)
            return "main catalog changed";
        return "visible schema identity changed";
    }

    // Ends a failed native drop transaction; quarantines the connection when the end is unknown.
    DbError rollback_native_failure(
        driver::StateContents& contents, std::string const& table, DbError const& error)
    {
        sqlite3* db = contents.connection;
        auto rolled = exec_batch(db, "ROLLBACK");
        // A successful ROLLBACK is not enough by itself: autocommit must be on again, which shows
        // that no transaction is still open.
        if (rolled && in_autocommit(db))
            return native_error(
                table, error.text() + "; the native DROP transaction was rolled back");
        auto reason = rolled ? std::string("SQLite rollback did not restore autocommit")
                             : "SQLite rollback failed: " + rolled.error().message;
        // The transaction state is unknown from here on, so the connection is marked before the
        // error is returned. Later work on it could otherwise run inside a leftover transaction.
        driver::mark_unusable(contents, reason);
        auto e = FormattedError::create("SQLite native DROP failed with uncertain cleanup");
        e.detail = error.text() + ". " + reason;
        e.hint = "Reconnect and inspect the table before retrying";
        return DbError::query(std::move(e));
    }

} // namespace

// Planning and execution both build their text here, so the previewed statement is the one that
// runs. Table t and column c give ALTER TABLE main."t" DROP COLUMN "c".
std::string native_drop_statement(std::string const& table, std::string const& column)
{
    return "ALTER TABLE main." + tarvo_db_core::sql::quote_double_quoted_identifier(table)
        + " DROP COLUMN " + tarvo_db_core::sql::quote_double_quoted_identifier(column);
}

// Stops at the first dependency found. The primary key test comes first, so the later checks deal
// only with columns outside the key.
DbResult<void> reject_known_native_dependencies(
    sqlite3* db, std::string const& table, std::vector<std::string> const& dropped)
{
    for (auto const& column : dropped) {
        if (TRY(column_is_primary_key(db, table, column)))
            return fail(refuse("SQLite native DROP found known dependency: primary key main."
                + table + "." + column));
        TRY(reject_index_dependency(db, table, column));
        TRY(reject_foreign_key_dependency(db, table, column));
    }
    return {};
}

DbResult<std::unique_ptr<NativeDropPlan>> prepare_native_drop(driver::StateLock& lock,
    std::string const& table, std::vector<std::string> const& dropped,
    std::vector<TableAlterExpectedColumn> const& expected)
{
    sqlite3* db = lock.db();
    auto capture = TRY(capture_native_plan(db, table, dropped, expected));
    TableAlterPreview preview;
    for (auto const& column : dropped) {
        auto statement = native_drop_statement(table, column);
        // Compiling does not run the statement, so the table is unchanged and each one is checked
        // against the full column set. For a table with only a and b, both drops compile here,
        // although the second cannot succeed once the first has run.
        if (auto compiled = Statement::prepare(db, statement); !compiled)
            return fail(native_error(
                table, "SQLite rejected native DROP preparation: " + compiled.error().message));
        preview.statements.push_back(std::move(statement));
    }
    preview.notes = { "Statements are illustrative; the driver executes the prepared plan.",
        "SQLite validates retained dependencies and data when execution begins." };
    preview.rebuilds_table = false;
    preview.second_flag = preview.third_flag = true;
    // The plan keeps the connection state, not the lock, so execute has to take the lock itself.
    return std::make_unique<NativeDropPlan>(
        table, dropped, std::move(capture), std::move(preview), lock.state());
}

// Taking the owning pointer by value keeps the plan alive for the whole call when self owns this
// object. Parameters outlive local variables, so the lock is released before the plan and its
// state_ are destroyed.
DbResult<TableAlterOutcome> NativeDropPlan::execute(
    [[maybe_unused]] std::unique_ptr<PreparedTableAlter> self)
{
    auto lock = TRY(driver::lock_checked(state_));
    sqlite3* db = lock.db();
    // BEGIN cannot nest, and the COMMIT or ROLLBACK below would end a transaction that belongs to
    // someone else.
    if (!in_autocommit(db))
        return fail(refuse("SQLite table alteration execution requires an autocommit connection"));
    // IMMEDIATE takes the write lock now, so no other connection can change the database between
    // the repeated capture and the drops. A failure here returns directly, as there is no
    // transaction to roll back yet.
    if (auto began = exec_batch(db, "BEGIN IMMEDIATE"); !began)
        return fail(native_error(table_,
            "SQLite could not begin the native DROP transaction: " + began.error().message));
    // Work after BEGIN sits in a lambda so that each early return, including those inside TRY,
    // leaves only the lambda and reaches the rollback below. A TRY placed directly in execute
    // would return with the transaction still open.
    auto run = [&]() -> DbResult<void> {
        auto const now
            = TRY(capture_native_plan(db, table_, dropped_columns_, capture_.expected_columns));
        // This comparison has to come before the first drop, because the drops themselves change
        // the catalog and the schema version.
        if (!(now == capture_))
            return fail(refuse("SQLite table alteration plan for main." + table_
                + " is stale: " + stale_reason(capture_, now) + "; refresh the preview"));
        TRY(reject_known_native_dependencies(db, table_, dropped_columns_));
        for (auto const& column : dropped_columns_) {
            auto const statement = native_drop_statement(table_, column);
            // Compiled again for each column, since the earlier drops have already changed the
            // table. If the second of three columns is rejected, the first drop is rolled back as
            // well.
            if (auto compiled = Statement::prepare(db, statement); !compiled)
                return fail(native_error(table_,
                    "SQLite rejected native DROP for column " + column + ": "
                        + compiled.error().message));
            if (auto done = exec_batch(db, statement); !done)
                return fail(native_error(table_,
                    "SQLite could not drop column " + column + ": " + done.error().message));
        }
        // A failed COMMIT can leave the transaction open, for example when the database is busy,
        // so it is handled like the other failures and rolled back.
        if (auto committed = exec_batch(db, "COMMIT"); !committed)
            return fail(native_error(
                table_, "SQLite could not commit native DROP: " + committed.error().message));
        return {};
    };
    // Refusals raised inside the lambda, such as a stale plan, also come out as a query error,
    // with their text kept in the detail.
    if (auto done = run(); !done)
        return fail(rollback_native_failure(lock.contents(), table_, done.error()));
    // COMMIT has reported success at this point, so there is nothing to roll back. If autocommit
    // is still off, the connection is marked unusable and the caller gets an error instead of an
    // outcome.
    if (!in_autocommit(db)) {
        driver::mark_unusable(
            lock.contents(), "native DROP committed with an uncertain transaction state");
        return fail(native_error(table_,
            "SQLite native DROP committed with an uncertain transaction state; reconnect "
            "before retrying"));
    }
    return TableAlterOutcome { dropped_columns_.size(), true };
}

} // namespace tarvo_db_sqlite::table_rebuild
