// The session facade against the PostgreSQL test server: guard, manual transactions,
// statement runs, browse pages, row writes read back, and SQL exports run again.

#include "testing/server_env.hpp"

#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

namespace {

// Builds the connection record that the tests open, with TLS required. `port` must be a number in
// text form: std::stoi throws on anything else, and the cast keeps 16 bits of it. `read_only`
// changes that one flag, so a read-only session reaches the same database as the same user and
// sees what a writing session has set up.
Database saved(const std::string& port, bool read_only = false)
{
    Database d;
    d.engine = DbEngine::Postgres;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = "appdb";
    // An unset variable gives a null pointer, which must not be assigned to a std::string, so it
    // becomes an empty password.
    d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    d.ssl = tarvo_core::model::DbSsl::Require;
    d.read_only = read_only;
    return d;
}

// A failed open is recorded without stopping the test, and a null pointer comes back. Callers
// therefore assert the pointer before they dereference it. The error is read on failure alone,
// since a successful result holds none.
std::shared_ptr<DbSession> open_or_fail(const Database& d)
{
    auto s = DbSession::open(d);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : nullptr;
}

std::string one(DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 500);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error());
    if (!r || !r->grid || r->grid->values.empty())
        return "<none>";
    return r->grid->cell(0, 0).edit_text().value_or("<null>");
}

// For statements whose result doesn't matter. ASSERT_TRUE returns from this helper, not from the
// test that called it, so a failed setup statement marks the test as failed while its later lines
// still run.
void run_ok(DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 500);
    ASSERT_TRUE(r) << sql << ": " << r.error();
}

} // namespace

// Two sessions share one table: `rw` creates it and counts its rows, while `ro` tries to change it
// by a plain statement, through a function, and by a grid change. The count has to come from `rw`,
// as it shows what really reached the table.
TEST(DbSessionPostgres, ReadOnlyConnectionsRefuseWritesBeforeAndAtTheServer)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto rw = open_or_fail(saved(port));
    ASSERT_TRUE(rw);
    run_ok(*rw,
        "DROP TABLE IF EXISTS sess_ro CASCADE; CREATE TABLE sess_ro (id int); "
        "CREATE OR REPLACE FUNCTION sess_ro_add() RETURNS int LANGUAGE sql AS 'INSERT INTO sess_ro "
        "VALUES (1) RETURNING id'");
    auto ro = open_or_fail(saved(port, true));
    ASSERT_TRUE(ro);
    auto refused = ro->run_impl("delete from sess_ro", 500);
    ASSERT_FALSE(refused);
    // The whole text is compared, because a refusal has to read just as PostgreSQL words it,
    // whichever side refuses.
    EXPECT_EQ(refused.error(), "ERROR: cannot execute DELETE in a read-only transaction");
    // A write hidden in a function passes the classification and is stopped by the server.
    auto hidden = ro->run_impl("SELECT sess_ro_add()", 500);
    ASSERT_FALSE(hidden);
    EXPECT_NE(hidden.error().find("read-only transaction"), std::string::npos) << hidden.error();
    // The function would have added one row, so a count of 0 shows that its insert took no effect.
    EXPECT_EQ(one(*rw, "SELECT count(*) FROM sess_ro"), "0");
    EXPECT_EQ(ro->set_manual_transactions(true).error(),
        "A read-only connection has no transactions to manage");
    // The page is built by hand, with a key column and one row, so that the change has a row and a
    // key to name without a browse first.
    Grid shown;
    shown.columns = { { "id", "int4", true, true } };
    shown.values.append({ Value::integer(1) });
    EXPECT_FALSE(
        ro->write_changes({ "sess_ro", "public", {} }, shown, { { RowChange::Delete { 0 } } }));
    // Blank text is a success with a status of its own, not an error, and this holds on a
    // read-only connection too.
    auto blank = ro->run_impl("   ", 500);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->status, "Nothing to run");
    run_ok(*rw, "DROP TABLE sess_ro CASCADE");
}

// `s` works in manual mode while `other` looks at the same table from its own connection. What
// `other` counts is therefore what has been committed, and what `s` counts includes its own open
// work.
TEST(DbSessionPostgres, ManualTransactionsBeginCommitAndRollBack)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    auto other = open_or_fail(saved(port));
    ASSERT_TRUE(s && other);
    run_ok(*s, "DROP TABLE IF EXISTS sess_tx; CREATE TABLE sess_tx (id int)");
    ASSERT_TRUE(s->set_manual_transactions(true));
    EXPECT_TRUE(s->in_manual_transaction());
    run_ok(*s, "INSERT INTO sess_tx VALUES (1)");
    EXPECT_EQ(one(*other, "SELECT count(*) FROM sess_tx"), "0"); // not committed yet
    ASSERT_TRUE(s->finish_transaction("ROLLBACK"));
    // Row 1 is gone for the session that inserted it as well, so the rollback reached the server
    // and didn't just reset the session's state.
    EXPECT_EQ(one(*s, "SELECT count(*) FROM sess_tx"), "0");
    run_ok(*s, "INSERT INTO sess_tx VALUES (2)");
    ASSERT_TRUE(s->finish_transaction("COMMIT"));
    EXPECT_EQ(one(*other, "SELECT count(*) FROM sess_tx"), "1");
    EXPECT_TRUE(s->finish_transaction("COMMIT")); // nothing open: nothing sent
    run_ok(*s, "INSERT INTO sess_tx VALUES (3)");
    ASSERT_TRUE(s->set_manual_transactions(false)); // commits the open transaction
    // Rows 2 and 3 are there: 2 from the explicit commit, 3 from leaving manual mode. Row 1 was
    // rolled back, so the count is 2 and not 3.
    EXPECT_EQ(one(*other, "SELECT count(*) FROM sess_tx"), "2");
    // Manual mode is off by now, so the drop needs no commit after it.
    run_ok(*s, "DROP TABLE sess_tx");
}

// Checks what a console run reports: the status text for a write, for a read with rows and for one
// without, and the key flags on the result's columns. The statuses are compared by their start,
// because the elapsed time that follows differs from run to run.
TEST(DbSessionPostgres, RunsReportStatusAndTableKeys)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_run; CREATE TABLE sess_run (id int PRIMARY KEY, ok boolean, "
        "label text)");
    auto ins = s->run_impl("INSERT INTO sess_run VALUES (1, true, 'x')", 500);
    ASSERT_TRUE(ins);
    EXPECT_TRUE(ins->status.starts_with("1 row affected in ")) << ins->status;
    // The two semicolons leave empty statements behind the SELECT, and these must not replace its
    // grid or its status.
    auto sel = s->run_impl("select * from sess_run;;", 500);
    ASSERT_TRUE(sel && sel->grid);
    EXPECT_TRUE(sel->status.starts_with("1 row retrieved in ")) << sel->status;
    // The statement is free text and no table object is passed in, yet `id` has to be marked as
    // the key and `ok` not.
    EXPECT_TRUE(sel->grid->columns[0].key);
    EXPECT_FALSE(sel->grid->columns[1].key);
    EXPECT_EQ(sel->grid->cell(0, 1), Cell::boolean(true));
    EXPECT_EQ(sel->grid->total, 1u);
    // A query without rows still brings a grid, so its columns can be shown. That differs from a
    // statement that returns no result set at all.
    auto none = s->run_impl("SELECT id FROM sess_run WHERE false", 500);
    ASSERT_TRUE(none && none->grid);
    EXPECT_TRUE(none->status.starts_with("0 rows retrieved in "));
    auto bad = s->run_impl("SELECT nope FROM sess_run", 500);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("ERROR: ")) << bad.error();
    run_ok(*s, "DROP TABLE sess_run");
}

// Follows a table through the grid: page it, edit it, read the result back, then try changes that
// must be refused whole. The table name holds a space and a double quote and one column name a
// single quote, so each statement the session writes has to quote names properly to work at all.
TEST(DbSessionPostgres, BrowsePagesAndEditedRowsReadBack)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS \"sess \"\"rows\"; CREATE TABLE \"sess \"\"rows\" (id int PRIMARY "
        "KEY, \"na'me\" text, n numeric)");
    run_ok(*s,
        "INSERT INTO \"sess \"\"rows\" SELECT g, 'r' || g, g * 1.5 FROM generate_series(1, 25) g");
    // The name is given as it is, with one double quote. The doubled form in the SQL above is its
    // quoted spelling, which the session has to produce itself.
    const ObjectSummary table { "sess \"rows", "public",
        tarvo_db_core::core::SchemaObjectKind::Table };

    // Pages count from 0. The filter leaves ids 6 to 25, which in descending order start 25, 24
    // and so on. Page 0 of ten rows ends at 16, so page 1 starts at 15.
    auto page = s->browse({ table, "id > 5", "id DESC", 1, 10 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 10u);
    EXPECT_EQ(page->cell(0, 0).edit_text(), "15");
    EXPECT_TRUE(page->columns[0].key);
    // The filter goes into the statement as SQL text, so one that carries a second statement has
    // to make the browse fail.
    auto injected = s->browse({ table, "true; DROP TABLE x", "", 0, 10 });
    EXPECT_FALSE(injected);

    // The grid's texts are typed by the table's columns: "yes" a boolean, "nan" a float, "1e3"
    // and "0.10" exact decimals, a timestamp with its offset as the text it is.
    run_ok(*s,
        "ALTER TABLE \"sess \"\"rows\" ADD COLUMN f float8, ADD COLUMN ok boolean, "
        "ADD COLUMN at timestamptz");
    // The page is read again after the ALTER TABLE, because the edits below name columns that the
    // earlier page doesn't have.
    auto first = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(first) << first.error();
    // Holds both kinds of quote, a backslash, a semicolon and a comment marker. Each would change
    // the statement if the text were pasted in without proper quoting.
    const std::string hostile = "it's \"quoted\" \\ and; -- not a comment";
    using E = RowChange::Edit;
    // An edit names its column, the typed text and the row's position in the page, not its id:
    // position 0 is id 1 and position 2 is id 3. The edits of row 0 are mixed with one of row 1 on
    // purpose, so the writer has to gather them by row.
    std::vector<RowChange> changes = {
        { E { "na'me", hostile, 0 } },
        { E { "f", "nan", 1 } },
        { E { "n", "0.10", 0 } },
        { E { "f", "1e3", 0 } },
        { E { "ok", "yes", 0 } },
        { E { "at", "2024-05-06 07:08:09+02", 0 } },
        { RowChange::Insert { { { "id", "100" }, { "na'me", "new" }, { "n", std::nullopt } } } },
        { RowChange::Delete { 2 } },
    };
    auto written = s->write_changes(table, *first, changes);
    ASSERT_TRUE(written) << written.error().message;
    // Five edits fall on row 0 and one on row 1, which makes two updates. With the insert and the
    // delete that gives 4.
    EXPECT_EQ(*written, 4u) << "one update per row, the insert and the delete";
    // `at` is read in UTC so that the session's time zone plays no part: 07:08:09 at +02 is
    // 05:08:09. The typed 1e3 reads back as 1000 and "yes" as t.
    EXPECT_EQ(one(*s,
                  "SELECT concat_ws('|', \"na'me\", n, f, ok, at AT TIME ZONE 'UTC') FROM "
                  "\"sess \"\"rows\" WHERE id = 1"),
        hostile + "|0.10|1000|t|2024-05-06 05:08:09"); // the typed trailing zero is kept
    EXPECT_EQ(one(*s, "SELECT f::text FROM \"sess \"\"rows\" WHERE id = 2"), "NaN");
    // Id 3 was deleted and id 100 inserted, so one of the two is found. The number alone would be
    // the same if neither change had been made; the count of 4 above covers that case.
    EXPECT_EQ(one(*s, "SELECT count(*) FROM \"sess \"\"rows\" WHERE id IN (3, 100)"), "1");

    // A change whose row is gone since the page was read writes nothing, also not the changes
    // before it; nor does one whose key several rows share.
    auto again = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(again) << again.error();
    // Id 3 is already deleted, so the page read just before shows ids 1, 2, 4, 5 and so on.
    // Position 3 is id 5, the row removed here behind the page's back.
    run_ok(*s, "DELETE FROM \"sess \"\"rows\" WHERE id = 5");
    auto missing = s->write_changes(
        table, *again, { { E { "na'me", "changed", 0 } }, { E { "na'me", "x", 3 } } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().message, "The change matched 0 rows instead of one; nothing was written.");
    EXPECT_TRUE(missing.error().loggable()) << "the session's own words";
    // The edit of row 0 came first and matched its row, yet the old text is still there. The
    // failure of the second change undid it.
    EXPECT_EQ(one(*s, "SELECT \"na'me\" FROM \"sess \"\"rows\" WHERE id = 1"), hostile);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_twice; CREATE TABLE sess_twice (k int, v text); "
        "INSERT INTO sess_twice VALUES (1, 'a'), (1, 'b')");
    // The page claims `k` as its key although the table has none, and two rows hold k = 1. An
    // update by that key matches both, which the session finds out from the number of rows
    // matched.
    Grid twice;
    twice.columns = { { "k", "int4", true, true }, { "v", "text", false, false } };
    twice.values.append({ Value::integer(1), Value::text("a") });
    auto shared
        = s->write_changes({ "sess_twice", "public", {} }, twice, { { E { "v", "both", 0 } } });
    ASSERT_FALSE(shared);
    EXPECT_EQ(
        shared.error().message, "The change matched 2 rows instead of one; nothing was written.");
    EXPECT_EQ(one(*s, "SELECT string_agg(v, ',' ORDER BY v) FROM sess_twice"), "a,b");
    // A table whose columns hold no key, shown without one, is refused by name.
    twice.columns[0].key = false;
    auto keyless
        = s->write_changes({ "sess_twice", "public", {} }, twice, { { RowChange::Delete { 0 } } });
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().message,
        "sess_twice has no primary key, so its rows cannot be edited here");
    run_ok(*s, "DROP TABLE sess_twice");
    run_ok(*s, "DROP TABLE \"sess \"\"rows\"");
}

// A change the server refuses comes back as the database's error with the server's text, which
// quotes the row's values.
TEST(DbSessionPostgres, ADuplicateKeyComesBackAsTheDatabasesError)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_dup; CREATE TABLE sess_dup (id int PRIMARY KEY, code text "
        "UNIQUE); INSERT INTO sess_dup VALUES (1, 'hush-1'), (2, 'plain')");
    const ObjectSummary table { "sess_dup", "public",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    // Position 1 is id 2, whose code is 'plain'. Giving it 'hush-1' collides with id 1 under the
    // UNIQUE constraint.
    auto refused = s->write_changes(table, *page, { { RowChange::Edit { "code", "hush-1", 1 } } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, tarvo_db_core::core::DbErrorKind::ConstraintViolation);
    // The server's message quotes the value that collided, so it is row data and must be kept out
    // of logs. The session's own messages, such as the one for a change that matches no row, may
    // be logged.
    EXPECT_FALSE(refused.error().loggable());
    EXPECT_NE(refused.error().message.find("hush-1"), std::string::npos) << refused.error().message;
    EXPECT_EQ(one(*s, "SELECT code FROM sess_dup WHERE id = 2"), "plain");
    run_ok(*s, "DROP TABLE sess_dup");
}

// A cell set to NULL is written as NULL, and so is an empty text in a number, date, boolean or
// JSON column (PostgreSQL refuses '' there); a new row leaves such a value out, so its column
// takes its default, while a text column keeps the empty text.
TEST(DbSessionPostgres, NullsAndEmptyNumbersAreWrittenAsNull)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_nulls; CREATE TABLE sess_nulls (id int PRIMARY KEY, n int "
        "DEFAULT 7, d date, ok boolean, j jsonb, t text)");
    run_ok(*s, "INSERT INTO sess_nulls VALUES (1, 5, '2024-01-02', true, '{}', 'x')");
    const ObjectSummary table { "sess_nulls", "public",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    using E = RowChange::Edit;
    // An empty string and std::nullopt are different inputs: the first is a cell left blank, the
    // second a cell set to NULL. Four blanks go to columns that can't hold '', and the text column
    // gets the explicit NULL. The new row leaves `n` and `t` blank and doesn't mention `d`, `ok`
    // or `j`.
    auto written = s->write_changes(table, *page,
        {
            { E { "n", "", 0 } },
            { E { "d", "", 0 } },
            { E { "ok", "", 0 } },
            { E { "j", "", 0 } },
            { E { "t", std::nullopt, 0 } },
            { RowChange::Insert { { { "id", "2" }, { "n", "" }, { "t", "" } } } },
        });
    ASSERT_TRUE(written) << written.error().message;
    // Read back with psql, the server's own client.
    const char* pw = std::getenv("TEST_PASSWORD");
    // The SQL stands in double quotes for the shell, so its own single quotes pass through. The
    // brackets around `t` tell an empty text, which prints as [], from NULL, which makes the whole
    // expression NULL and prints as nothing.
    const std::string command = "PGPASSWORD='" + std::string(pw ? pw : "")
        + "' psql 'host=127.0.0.1 port=" + port
        + " user=app dbname=appdb sslmode=require' -qAtX -c \"SELECT id, n IS NULL, d IS NULL, "
          "ok IS NULL, j IS NULL, t IS NULL, coalesce(n::text, '-'), '[' || t || ']' FROM "
          "sess_nulls ORDER BY id\" 2>&1";
    std::string out;
    // If the client can't be started, `out` stays empty and the comparison below fails.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    // In row 1 all five values became NULL, so `n` prints as "-" and the last field is empty. In
    // row 2 `n` took its default 7 and `t` kept the empty text, while `d`, `ok` and `j` have no
    // default and are NULL.
    EXPECT_EQ(out, "1|t|t|t|t|t|-|\n2|f|t|t|t|f|7|[]\n");
    run_ok(*s, "DROP TABLE sess_nulls");
}

// Exports a result as SQL, runs that SQL against a second table of the same shape and compares the
// two. The source rows hold a quote, a backslash, a negative number, a fraction and NULLs, the
// values that a badly written literal would change or lose.
TEST(DbSessionPostgres, SqlExportsRunAgainOnTheServer)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_src, sess_copy; CREATE TABLE sess_src (id int PRIMARY KEY, t "
        "text, n numeric, b boolean); "
        "INSERT INTO sess_src VALUES (1, 'it''s', 1.25, true), (2, NULL, -3, false), (3, "
        "'back\\slash', NULL, NULL); "
        "CREATE TABLE sess_copy (LIKE sess_src INCLUDING ALL)");
    auto src = s->run_impl("SELECT * FROM sess_src ORDER BY id", 500);
    ASSERT_TRUE(src && src->grid);
    // Two counts are needed to prove the tables equal. EXCEPT finds source rows that are missing
    // from the copy and treats two NULLs as the same, but it says nothing about extra rows. The
    // count of 3 rules those out.
    const auto verify_copy = [&](const char* what) {
        EXPECT_EQ(
            one(*s,
                "SELECT count(*) FROM (SELECT * FROM sess_src EXCEPT SELECT * FROM sess_copy) d"),
            "0")
            << what;
        EXPECT_EQ(one(*s, "SELECT count(*) FROM sess_copy"), "3") << what;
    };
    for (auto e : { extract::Extractor::SqlInserts, extract::Extractor::SqlInsertMultirow }) {
        // The copy has the source's primary key, so rows left from the round before would make the
        // inserts fail.
        run_ok(*s, "TRUNCATE sess_copy");
        // The grid was read from `sess_src`, but the statements are written for the name passed
        // in, so they fill the copy.
        std::string sql = extract::extract(DbEngine::Postgres, "sess_copy", *src->grid, {}, e, {});
        run_ok(*s, sql);
        verify_copy(extract::extractor_label(e));
    }
    // Updates written from the copy restore changed rows.
    run_ok(*s, "UPDATE sess_copy SET t = 'changed', n = 0");
    // Despite its name, `copy` holds the rows of the source. The updates written from it carry the
    // original values and put them back over the changed ones in `sess_copy`.
    auto copy = s->run_impl("SELECT * FROM sess_src ORDER BY id", 500);
    std::string updates = extract::extract(
        DbEngine::Postgres, "sess_copy", *copy->grid, {}, extract::Extractor::SqlUpdates, {});
    run_ok(*s, updates);
    verify_copy("SQL Updates");
    std::string where = extract::extract(
        DbEngine::Postgres, "sess_src", *src->grid, {}, extract::Extractor::WhereClause, {});
    // The condition is written from all three rows and must find all three again, two of which
    // hold NULLs.
    EXPECT_EQ(one(*s, "SELECT count(*) FROM sess_src WHERE " + where), "3");
    run_ok(*s, "DROP TABLE sess_src, sess_copy");
}

// A JSON export holds the json and jsonb values as JSON, as the server's json_agg does; a text
// column holding JSON stays a string. CSV holds each value's text.
TEST(DbSessionPostgres, JsonExportsKeepJsonValues)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_json; CREATE TABLE sess_json (id int PRIMARY KEY, j json, b "
        "jsonb, t text); INSERT INTO sess_json VALUES (1, '{\"k\": [1, \"x\"]}', '{\"n\": "
        "null, \"f\": 2.5}', '{\"not\": \"json\"}'), (2, '\"s\"', '[true]', NULL), (3, "
        "NULL, '7', 'x')");
    auto rows = s->run_impl("SELECT * FROM sess_json ORDER BY id", 500);
    ASSERT_TRUE(rows && rows->grid) << (rows ? "" : rows.error());
    // Both sides are parsed before they are compared, so spacing and the order of an object's keys
    // don't matter, while the type of each value does. Text that isn't JSON makes the parse throw.
    const auto exported = nlohmann::json::parse(extract::extract(
        DbEngine::Postgres, "sess_json", *rows->grid, {}, extract::Extractor::Json, {}));
    const auto server
        = nlohmann::json::parse(one(*s, "SELECT json_agg(x ORDER BY id)::text FROM sess_json x"));
    EXPECT_EQ(exported, server);
    EXPECT_TRUE(exported[0]["j"].is_object()) << exported.dump();
    EXPECT_TRUE(exported[0]["t"].is_string()) << exported.dump();
    const auto csv = extract::extract(
        DbEngine::Postgres, "sess_json", *rows->grid, {}, extract::Extractor::Csv, {});
    // In CSV the jsonb array is just its text. It holds no comma or quote, so it appears unquoted
    // and a plain search finds it.
    EXPECT_NE(csv.find("[true]"), std::string::npos) << csv;
    run_ok(*s, "DROP TABLE sess_json");
}

namespace {

// Runs one command in psql and returns what it prints. The command sits in double quotes on a
// shell line, so a double quote, dollar sign or backtick in it would be taken by the shell; the
// backslash of \copy passes, as a letter follows it. Error output is joined to the result, so a
// failing command shows up in the text that the caller compares or parses.
std::string psql_output(const std::string& port, const std::string& command)
{
    const char* pw = std::getenv("TEST_PASSWORD");
    const std::string line = "PGPASSWORD='" + std::string(pw ? pw : "")
        + "' psql 'host=127.0.0.1 port=" + port
        + " user=app dbname=appdb sslmode=require' -qAtX -c \"" + command + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(line.c_str(), "r")) {
        char buf[65536];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The fields of RFC 4180 text, line by line.
std::vector<std::vector<std::string>> csv_fields(const std::string& text)
{
    // One row is always open at the back to receive fields, starting before the first character is
    // read.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote and both characters are used up:
            // "a""b" gives a"b. This test has to come before the next one, which would take the
            // first of the pair as the end of the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field.push_back('"'), ++i;
            else if (c == '"')
                quoted = false;
            else
                field.push_back(c);
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A moved-from string has no defined content, so it is cleared before the next field
            // is gathered.
            rows.back().push_back(std::move(field)), field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field)), field.clear();
            rows.emplace_back();
        } else {
            field.push_back(c);
        }
    }
    // The newline that ends the last row has already opened another, which is dropped here. The
    // text must therefore end with a newline, or its last row is lost. Empty text gives no rows.
    rows.pop_back();
    return rows;
}

} // namespace

// A copy or an export writes each value whole, as the server's own client writes it: a long
// text, bytes, arrays, a document, exact numbers and date-times with their microseconds. CSV is
// read back against psql's \copy, JSON against json_agg, from a browse page and from a console
// query alike; the grid still shows its short forms. A page holding a value of a type without a
// decoder (an interval, money, a range, a composite value, xml, ...) is not written at all.
TEST(DbSessionPostgres, CopiesAndExportsHoldTheWholeValues)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_whole; DROP TABLE IF EXISTS sess_undecoded; "
        "DROP TYPE IF EXISTS sess_pair; CREATE TYPE sess_pair AS (n int, note text); "
        "CREATE TABLE sess_whole (id int PRIMARY KEY, long_text text, bin bytea, nums int[], "
        "words text[], doc jsonb, big numeric, f8 float8, tiny float8, f4 real, ts timestamp, "
        "tstz timestamptz, d date, t time, flag bool)");
    // Row 1 holds values the grid shortens or a careless export would round: 3,000 characters plus
    // a line break, 2,100 bytes, arrays with commas, quotes and an empty item, and a numeric with
    // more digits than a double can carry. Row 2 is NULL everywhere but its id.
    run_ok(*s,
        "INSERT INTO sess_whole VALUES (1, repeat('ab,\"é', 600) || E'\\nend', "
        "decode(repeat('00ff7f', 700), 'hex'), '{1,2,3}', ARRAY['a b', 'x,y', 'q\"', ''], "
        "'{\"k\": [1, \"two\", null], \"a\": {\"b\": false}}', "
        "12345678901234567890123456789.0123456789, 0.1, 1e100, 0.1, "
        "'2024-01-02 03:04:05.123456', '2024-01-02 03:04:05.5+02', '2024-02-29', '12:00:00.25', "
        "true), "
        "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    const std::string server_csv = psql_output(
        port, "\\copy (SELECT * FROM sess_whole ORDER BY id) TO STDOUT WITH (FORMAT csv)");
    // The server's CSV goes through the same parser as the export, so the fields are compared and
    // not the choice of which ones to quote.
    const auto server_rows = csv_fields(server_csv);
    ASSERT_EQ(server_rows.size(), 2u) << server_csv;
    const auto server_json = nlohmann::json::parse(
        psql_output(port, "SELECT json_agg(w ORDER BY id) FROM sess_whole w"));
    ASSERT_EQ(server_json.size(), 2u);
    const ObjectSummary table { "sess_whole", "public",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    auto console = s->run_impl("SELECT * FROM sess_whole ORDER BY id", 500);
    ASSERT_TRUE(console && console->grid) << (console ? "" : console.error());
    // The same checks run on both grids, since a browse and a console query have to hold equally
    // complete values.
    for (const Grid* grid : { &*page, &*console->grid }) {
        SCOPED_TRACE(grid == &*page ? "browse page" : "console");
        ASSERT_EQ(grid->row_count(), 2u);
        // The grid shows its short forms as before.
        EXPECT_TRUE(grid->cell(0, 1).text.ends_with("é...")); // its first 1,000 characters
        // decode() turns the six hex digits into 3 bytes, and 700 repeats make 2,100.
        EXPECT_EQ(grid->cell(0, 2).text, "<2100 bytes>");
        EXPECT_EQ(grid->cell(0, 3).text, "[3 items]");

        const auto csv = csv_fields(extract::extract(
            DbEngine::Postgres, "sess_whole", *grid, {}, extract::Extractor::Csv, {}));
        ASSERT_EQ(csv.size(), 2u);
        for (std::size_t row = 0; row < 2; ++row) {
            ASSERT_EQ(csv[row].size(), server_rows[row].size());
            for (std::size_t col = 0; col < csv[row].size(); ++col) {
                const std::string& name = grid->columns[col].name;
                // An empty field is the NULL of row 2, which isn't a JSON document and can't be
                // parsed, so it goes on to the plain comparison below.
                if (name == "doc" && !csv[row][col].empty()) // jsonb: the same document
                    EXPECT_EQ(nlohmann::json::parse(csv[row][col]),
                        nlohmann::json::parse(server_rows[row][col]));
                else if (name == "flag" && !csv[row][col].empty()) // a boolean is a word
                    EXPECT_EQ(csv[row][col], server_rows[row][col] == "t" ? "true" : "false");
                else
                    EXPECT_EQ(csv[row][col], server_rows[row][col]) << name;
            }
        }

        const auto json = nlohmann::json::parse(extract::extract(
            DbEngine::Postgres, "sess_whole", *grid, {}, extract::Extractor::Json, {}));
        ASSERT_EQ(json.size(), 2u);
        for (std::size_t row = 0; row < 2; ++row)
            for (const auto& [name, value] : server_json[row].items()) {
                ASSERT_TRUE(json[row].contains(name)) << name;
                EXPECT_EQ(json[row].at(name), value) << name;
            }
        // The grid shows shortened texts, yet no cell counts as shortened: the count is about
        // values not held in full, not about how they are displayed.
        EXPECT_EQ(extract::shortened_cells(*grid, {}), 0u);
        EXPECT_EQ(extract::unwritable_cell(DbEngine::Postgres, *grid, {}), std::nullopt);
    }

    // Each undecoded value stops the page's copy with its row, column and type; a NULL of such a
    // type is written as any NULL.
    run_ok(*s,
        "CREATE TABLE sess_undecoded (id int PRIMARY KEY, iv interval, m money, r int4range, "
        "pair sess_pair, tz timetz, x xml); "
        "INSERT INTO sess_undecoded VALUES (1, '1 day 02:00', 1.5, '[1,5)', ROW(7, 'a b'), "
        "'12:00+02', '<a>x &amp; y</a>'), (2, NULL, NULL, NULL, NULL, NULL, NULL)");
    const std::vector<std::pair<std::string, std::string>> undecoded
        = { { "iv", "interval" }, { "m", "money" }, { "r", "int4range" }, { "pair", "sess_pair" },
              { "tz", "timetz" }, { "x", "xml" } };
    const ObjectSummary odd { "sess_undecoded", "public",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto odd_page = s->browse({ odd, "", "id", 0, 10 });
    ASSERT_TRUE(odd_page) << odd_page.error();
    auto odd_console = s->run_impl("SELECT * FROM sess_undecoded ORDER BY id", 500);
    ASSERT_TRUE(odd_console && odd_console->grid) << (odd_console ? "" : odd_console.error());
    for (const Grid* grid : { &*odd_page, &*odd_console->grid }) {
        SCOPED_TRACE(grid == &*odd_page ? "browse page" : "console");
        ASSERT_EQ(grid->row_count(), 2u);
        std::vector<std::string> all;
        for (const auto& [column, type] : undecoded)
            all.push_back(column);
        for (const auto& [column, type] : undecoded) {
            // The last argument lists columns to leave out. Leaving out every undecoded column but
            // one makes the message name that one; otherwise a single column would be reported and
            // the other types would go unchecked.
            std::vector<std::string> others;
            for (const auto& o : all)
                if (o != column)
                    others.push_back(o);
            EXPECT_EQ(extract::unwritable_cell(DbEngine::Postgres, *grid, others),
                "Row 1, column \"" + column + "\": its " + type
                    + " value could not be read exactly, so it cannot be written");
        }
        // With all of these columns left out just `id` remains, and nothing stands in the way of
        // writing it.
        EXPECT_EQ(extract::unwritable_cell(DbEngine::Postgres, *grid, all), std::nullopt);
    }
    auto nulls = s->run_impl("SELECT * FROM sess_undecoded WHERE id = 2", 500);
    ASSERT_TRUE(nulls && nulls->grid) << (nulls ? "" : nulls.error());
    EXPECT_EQ(extract::unwritable_cell(DbEngine::Postgres, *nulls->grid, {}), std::nullopt);
    // Seven columns give six commas, and each NULL is an empty field.
    EXPECT_EQ(extract::extract(DbEngine::Postgres, "sess_undecoded", *nulls->grid, {},
                  extract::Extractor::Csv, {}),
        "2,,,,,,\n");
    // The composite type goes last, because PostgreSQL won't drop it while a table column still
    // uses it.
    run_ok(*s, "DROP TABLE sess_whole; DROP TABLE sess_undecoded; DROP TYPE sess_pair");
}

// A cell the server cut (a value past the cell bound) is written as its first part, and the
// copy or export counts it among the shortened cells only while its column is written.
TEST(DbSessionPostgres, ExportsCountTheCellsReadInPart)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP TABLE IF EXISTS sess_cut; CREATE TABLE sess_cut (id int PRIMARY KEY, v text); "
        "INSERT INTO sess_cut VALUES (1, repeat('x', 3145728)), (2, 'short'), "
        "(3, repeat('y', 2097152))");
    auto page = s->browse({ { "sess_cut", "public", tarvo_db_core::core::SchemaObjectKind::Table },
        "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    // The values of 3 MiB and 2 MiB are both cut, and 'short' is whole, so two cells count.
    EXPECT_EQ(extract::shortened_cells(*page, {}), 2u);
    // The second argument leaves `v` out of the export. Its cut cells are then not written, and
    // the count falls to 0.
    EXPECT_EQ(extract::shortened_cells(*page, { "v" }), 0u);
    const auto csv = csv_fields(
        extract::extract(DbEngine::Postgres, "sess_cut", *page, {}, extract::Extractor::Csv, {}));
    ASSERT_EQ(csv.size(), 3u);
    // What remains is exactly the first 1,048,576 characters, with no mark added to show the cut.
    EXPECT_EQ(csv[0][1], std::string(1u << 20, 'x'));
    EXPECT_EQ(csv[1][1], "short");
    run_ok(*s, "DROP TABLE sess_cut");
}

// Covers the page that returns its values without a grid around them, and the list of objects. The
// schema, table and column names hold a space, a semicolon, capitals and a double quote, so a name
// sent unquoted would fail or mean something else.
TEST(DbSessionPostgres, BrowseOrdersByQuotedColumnsAndListsObjectsWithCounts)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP SCHEMA IF EXISTS \"br ws\" CASCADE; CREATE SCHEMA \"br ws\";"
        "CREATE TABLE \"br ws\".\"t;x\" (\"Grp\" int, \"v\"\"al\" text);"
        "INSERT INTO \"br ws\".\"t;x\" VALUES (1, 'a'), (2, 'b'), (1, 'c'), (2, 'd');"
        "CREATE VIEW \"br ws\".\"v;x\" AS SELECT * FROM \"br ws\".\"t;x\"; ANALYZE \"br "
        "ws\".\"t;x\"");
    const ObjectSummary table { "t;x", "br ws", tarvo_db_core::core::SchemaObjectKind::Table };
    // The order text names columns; each is quoted, so mixed case and quotes reach the server
    // intact.
    auto page = s->browse_page({ table, "", "Grp desc, v\"al", 0, 3 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->values.size(), 3u);
    EXPECT_EQ(page->values[0][1], Value::text("b"));
    EXPECT_EQ(page->values[1][1], Value::text("d"));
    EXPECT_EQ(page->values[2][1], Value::text("a"));
    // The filter is SQL, so it has to quote "Grp" itself, unlike the order text, which may also
    // put the table's name before the column. Group 1 holds a and c, and descending order puts c
    // first.
    auto qualified
        = s->browse_page({ table, "\"Grp\" = 1", "t;x.v\"al desc", 0, 0 }); // size 0 is one row
    ASSERT_TRUE(qualified) << qualified.error();
    ASSERT_EQ(qualified->values.size(), 1u);
    EXPECT_EQ(qualified->values[0][1], Value::text("c"));
    // A word that is neither a column list nor a direction is refused with a hint at the form
    // expected.
    EXPECT_EQ(s->browse_page({ table, "", "Grp sideways", 0, 3 }).error(),
        "ORDER BY takes columns, e.g. created_at desc");
    // Size 0 counts as one row for the offset as well: page 1 skips one of the two rows in group 1
    // and returns the other. There is no order, so the test doesn't say which.
    auto one_row = s->browse_page({ table, "\"Grp\" = 1", "", 1, 0 });
    ASSERT_TRUE(one_row) << one_row.error();
    ASSERT_EQ(one_row->values.size(), 1u);

    auto ro = open_or_fail(saved(port, true));
    ASSERT_TRUE(ro);
    // The same kind of filter on a read-only session carries a DELETE. The page is refused, and
    // the count read by the other session shows all four rows still there.
    auto refused = ro->browse_page({ table, "true; DELETE FROM \"br ws\".\"t;x\"", "", 0, 10 });
    ASSERT_FALSE(refused);
    EXPECT_EQ(one(*s, "SELECT count(*) FROM \"br ws\".\"t;x\""), "4");

    run_ok(*s, "SELECT pg_stat_force_next_flush()"); // the statistics the counts come from are
                                                     // flushed lazily
    run_ok(*s, "SELECT 1");
    auto objects = s->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    // The pointer leads into `objects` and is valid as long as that list is. A missing name gives
    // null, so both lookups are asserted before they are used.
    auto find = [&](const std::string& name) -> const ObjectSummary* {
        for (const auto& o : *objects)
            if (o.name == name && o.schema == "br ws")
                return &o;
        return nullptr;
    };
    ASSERT_TRUE(find("t;x") && find("v;x"));
    EXPECT_EQ(find("t;x")->rows, 4u);
    EXPECT_EQ(find("v;x")->kind, tarvo_db_core::core::SchemaObjectKind::View);
    // A view has no row count, which is different from a count of 0.
    EXPECT_FALSE(find("v;x")->rows);
    run_ok(*s, "DROP SCHEMA \"br ws\" CASCADE");
}

// The objects of a schema are listed together, its tables before its views, schema by schema.
TEST(DbSessionPostgres, ObjectsAreListedSchemaBySchemaTablesBeforeViews)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP SCHEMA IF EXISTS lst_a CASCADE; DROP SCHEMA IF EXISTS lst_b CASCADE; CREATE SCHEMA "
        "lst_a; CREATE SCHEMA lst_b; CREATE TABLE lst_a.t1 (id int); CREATE VIEW lst_a.v1 AS "
        "SELECT 1 AS one; CREATE TABLE lst_b.t2 (id int); CREATE VIEW lst_b.v2 AS SELECT 2 AS two");
    auto objects = s->objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    // The database may hold other objects, so the list is narrowed to the two schemas made here.
    // Their order is kept as it came and not sorted, since the order is what is being tested.
    std::vector<std::string> mine;
    for (const auto& o : *objects)
        if (o.schema == "lst_a" || o.schema == "lst_b")
            mine.push_back(*o.schema + "." + o.name);
    EXPECT_EQ(mine, (std::vector<std::string> { "lst_a.t1", "lst_a.v1", "lst_b.t2", "lst_b.v2" }));
    run_ok(*s, "DROP SCHEMA lst_a CASCADE; DROP SCHEMA lst_b CASCADE");
}

// Reads a table's keys and columns, then checks what the session keeps of them. Two schemas each
// hold a table named `users` with different columns, so details stored under the bare name would
// be mixed up.
TEST(DbSessionPostgres, TableDetailsOrderKeysAndAreKeptPerObject)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(saved(port));
    ASSERT_TRUE(s);
    run_ok(*s,
        "DROP SCHEMA IF EXISTS det_a CASCADE; DROP SCHEMA IF EXISTS det_b CASCADE; CREATE SCHEMA "
        "det_a; CREATE SCHEMA det_b;"
        "CREATE TABLE det_a.teams (id int PRIMARY KEY);"
        "CREATE TABLE det_a.users (id int PRIMARY KEY, email text UNIQUE, first text, last text, "
        "team int REFERENCES det_a.teams(id), UNIQUE (first, last));"
        "CREATE TABLE det_b.users (only_col text)");
    const ObjectSummary users { "users", "det_a", tarvo_db_core::core::SchemaObjectKind::Table };
    auto d = s->details(users);
    ASSERT_TRUE(d) << d.error();
    // The primary key, the unique email, the unique pair of names and the reference to teams make
    // four. The primary key is expected first and the foreign key last, with the unique keys
    // between them.
    ASSERT_EQ(d->keys.size(), 4u);
    EXPECT_EQ(d->keys[0], (KeyDetail { "users_pkey", { "id" }, KeyDetail::Primary {} }));
    EXPECT_TRUE(std::holds_alternative<KeyDetail::Unique>(d->keys[1].kind));
    EXPECT_TRUE(std::holds_alternative<KeyDetail::Unique>(d->keys[2].kind));
    EXPECT_EQ(d->keys[3],
        (KeyDetail { "users_team_fkey", { "team" }, KeyDetail::Foreign { "teams", { "id" } } }));
    ASSERT_EQ(d->columns.size(), 5u);
    // A primary key counts as unique although the table declares no separate UNIQUE for it.
    EXPECT_TRUE(d->columns[0].primary_key && d->columns[0].unique);
    EXPECT_TRUE(d->columns[1].unique && !d->columns[1].primary_key && d->columns[1].textual);
    EXPECT_FALSE(d->columns[2].unique); // only part of a two-column unique index
    EXPECT_FALSE(d->columns[4].textual);

    // Kept for the session: a later change on the server is not seen; another schema's table is its
    // own entry.
    run_ok(*s, "ALTER TABLE det_a.users ADD COLUMN later int");
    // The server's table has six columns by now, but the answer comes from what the first call
    // stored, so it is still five.
    EXPECT_EQ(s->details(users)->columns.size(), 5u);
    auto other = s->details({ "users", "det_b", tarvo_db_core::core::SchemaObjectKind::Table });
    ASSERT_TRUE(other) << other.error();
    ASSERT_EQ(other->columns.size(), 1u);
    EXPECT_TRUE(other->keys.empty());
    // A table that doesn't exist gives an error and not an empty set of details.
    EXPECT_FALSE(s->details({ "missing", "det_a", tarvo_db_core::core::SchemaObjectKind::Table }));
    run_ok(*s, "DROP SCHEMA det_a CASCADE; DROP SCHEMA det_b CASCADE");
}
