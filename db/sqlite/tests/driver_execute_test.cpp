#include "db/sqlite/driver/local_copy.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"
#include "db/sqlite/tests/sqlite_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

using namespace tarvo_db_sqlite;
using namespace tarvo_db_sqlite::testing;
using query::ColumnKind;
using query::QueryResult;

namespace {

// Member order matters: path is built from dir, so dir comes first, and since members are
// destroyed in reverse, the connection closes before the directory object goes away.
struct Db {
    TempDir dir;
    std::string path = dir.file("app.db");
    std::unique_ptr<SqliteConnection> conn;

    Db()
    {
        auto opened = SqliteDriver::open(
            { "0b8e4c1e-0000-4000-8000-000000000001", SqliteConfig { path, {} } });
        EXPECT_TRUE(opened);
        conn = std::move(*opened);
        // The three rows get ids 1 to 3 and leave at, ok and body NULL. The varied declared types
        // serve the column kind test.
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, at DATETIME, ok "
            "BOOLEAN, body TEXT);"
            "INSERT INTO t (name) VALUES ('a'), ('b'), ('c')");
    }
    // A failed request is recorded as a test failure and yields an empty result, so the calling
    // test carries on.
    QueryResult run(
        std::string sql, std::optional<std::uint32_t> limit = {}, bool read_only = false)
    {
        auto r = conn->execute(request(std::move(sql), limit, read_only));
        EXPECT_TRUE(r) << r.error().text();
        return r ? std::move(*r) : QueryResult {};
    }
    // Returns a marker on success, so a test can demand some failure without fixing its wording by
    // comparing against the marker.
    std::string fails(
        std::string sql, std::optional<std::uint32_t> limit = {}, bool read_only = false)
    {
        auto r = conn->execute(request(std::move(sql), limit, read_only));
        return r ? std::string("<succeeded>") : r.error().text();
    }
    // Not a general count: it gives "3" for exactly three rows and "?" for any other number, which
    // is enough to show that the seeded row count is unchanged.
    std::string count()
    {
        return std::get<std::int64_t>(run("SELECT count(*) FROM t").rows.at(0).at(0).data) == 3
            ? "3"
            : "?";
    }
};

} // namespace

TEST(SqliteExecute, RowBudgetIsSharedAcrossStatements)
{
    Db db;
    auto two = db.run("SELECT 1; SELECT 2", 10);
    ASSERT_EQ(two.additional_results.size(), 1u);
    EXPECT_EQ(two.rows.size(), 1u);
    EXPECT_EQ(two.additional_results[0].rows.size(), 1u);

    // With a budget of 2, the first two statements use one row each and the third gets none. Only
    // the third is marked truncated, because it alone had a row held back.
    auto three = db.run("SELECT 1; SELECT 2; SELECT 3", 2);
    ASSERT_EQ(three.additional_results.size(), 2u);
    EXPECT_EQ(three.rows.size(), 1u);
    EXPECT_EQ(three.additional_results[0].rows.size(), 1u);
    EXPECT_EQ(three.additional_results[1].rows.size(), 0u);
    EXPECT_FALSE(three.rows_truncated());
    EXPECT_FALSE(three.additional_results[0].rows_truncated());
    EXPECT_TRUE(three.additional_results[1].rows_truncated());

    // Truncated means a row was withheld, not that the limit was reached: with a limit of 0,
    // SELECT 1 is truncated but a query without rows is not.
    EXPECT_TRUE(db.run("SELECT 1", 0).rows_truncated());
    EXPECT_FALSE(db.run("SELECT 1 WHERE 0", 0).rows_truncated());
    EXPECT_EQ(db.run("SELECT * FROM t", 2).rows.size(), 2u);
}

TEST(SqliteExecute, RowLimitedSplitKeepsTriggerBodiesWhole)
{
    Db db;
    // The trigger body contains semicolons of its own. Cutting at each one would break the
    // statement, so exactly one additional result, the SELECT, shows that the body stayed whole.
    auto r = db.run("CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET body = 'x'; UPDATE t "
                    "SET ok = 1; END;\n"
                    "SELECT name FROM t ORDER BY id",
        10);
    EXPECT_EQ(r.additional_results.size(), 1u);
    EXPECT_EQ(r.additional_results.at(0).rows.size(), 3u);
    auto returning = db.run("INSERT INTO t (name) VALUES ('d') RETURNING id", 10);
    EXPECT_EQ(returning.rows.size(), 1u);
    // The same kind of statement returned its row under a limit just above; without a limit, rows
    // from RETURNING are an error.
    EXPECT_EQ(db.fails("INSERT INTO t (name) VALUES ('e') RETURNING id"),
        "Execute returned results - did you mean to call query?");
    // A plain SELECT may return rows without a limit, but one that begins with WITH gets the same
    // refusal as RETURNING.
    EXPECT_EQ(db.fails("WITH x AS (SELECT 1) SELECT * FROM x"),
        "Execute returned results - did you mean to call query?");
    auto pragma = db.run("PRAGMA foreign_keys = ON");
    EXPECT_TRUE(pragma.columns.empty());
}

TEST(SqliteExecute, ErrorsAreWordedWithCategoryAndOffset)
{
    Db db;
    EXPECT_EQ(db.fails("SELECT * FROM missing"), "no such table: missing. Code: Unknown (1)");
    // 1299 is SQLite's extended code for a NOT NULL violation: the base constraint code 19 plus 5
    // times 256.
    EXPECT_EQ(db.fails("INSERT INTO t (name) VALUES (NULL)"),
        "NOT NULL constraint failed: t.name. Code: ConstraintViolation (1299)");
    // A syntax error is worded with the statement and the offset of the bad token in place of a
    // code.
    EXPECT_EQ(db.fails("SELEC 1"), "near \"SELEC\": syntax error in SELEC 1 at offset 0");
    EXPECT_EQ(db.fails("SELECT 1; SELECT 2", {}, false).find("<succeeded>"), 0u);
}

TEST(SqliteExecute, FailedScriptRollsBackTheTransactionItOpened)
{
    Db db;
    // The script opened the transaction itself, so its failure undoes the whole of it, including
    // the row z that had already been inserted.
    EXPECT_EQ(db.fails("BEGIN; INSERT INTO t (name) VALUES ('z'); INSERT INTO nowhere VALUES (1)"),
        "no such table: nowhere. Hint: The transaction this script opened was rolled back.. Code: "
        "Unknown (1)");
    EXPECT_EQ(db.count(), "3");
    // This time BEGIN arrives in an earlier request, so the failing one leaves the transaction
    // open and only gives a hint. The ROLLBACK below is therefore still needed.
    db.run("BEGIN");
    EXPECT_EQ(db.fails("INSERT INTO nowhere VALUES (1)"),
        "no such table: nowhere. Hint: The connection is still inside a transaction. Run COMMIT or "
        "ROLLBACK to end "
        "it.. Code: Unknown (1)");
    db.run("ROLLBACK");
}

TEST(SqliteExecute, ColumnKindsFollowDeclaredTypesAndValuesTheirStorageClass)
{
    Db db;
    // The first body is text with the byte ff, which is not valid UTF-8. The second is a blob,
    // which a TEXT column stores unconverted.
    db.run("INSERT INTO t (name, body) VALUES ('bad', CAST(x'41ff42' AS TEXT)), ('blob', x'0001')");
    auto r = db.run(
        "SELECT name, at, ok, id, 1 + 1, body FROM t WHERE name IN ('bad', 'blob') ORDER BY id");
    ASSERT_EQ(r.columns.size(), 6u);
    EXPECT_EQ(r.columns[0].type_name, "VARCHAR(20)");
    EXPECT_EQ(r.columns[0].kind, ColumnKind::Text);
    EXPECT_EQ(r.columns[1].kind, ColumnKind::Timestamp);
    EXPECT_EQ(r.columns[2].kind, ColumnKind::Unknown);
    EXPECT_EQ(r.columns[3].kind, ColumnKind::Integer);
    // An expression has no declared type, so its type name falls back to TEXT while its kind stays
    // Unknown.
    EXPECT_EQ(r.columns[4].type_name, "TEXT");
    EXPECT_EQ(r.columns[4].kind, ColumnKind::Unknown);
    // The invalid byte becomes the three-byte replacement character. The literal is split because
    // B is a hex digit and would otherwise be read as part of the preceding escape.
    EXPECT_EQ(text_of(r.rows[0][5]),
        "A\xEF\xBF\xBD"
        "B");
    EXPECT_EQ(r.rows[1][5], core::Value::bytes({ 0, 1 }));
}

TEST(SqliteExecute, RefusesWhatItCannotHonourBeforeTouchingTheDatabase)
{
    Db db;
    auto with_timeout = request("");
    with_timeout.statement_timeout = 10;
    auto timeout = db.conn->execute(with_timeout);
    ASSERT_FALSE(timeout);
    EXPECT_EQ(timeout.error().text(),
        "Operation not supported: SQLite: the requested statement timeout cannot be "
        "honored safely by this driver; the request was rejected before execution");
    // The context's instance query says which of the two a limited request is; a context
    // without one (a source or a label) is an ordinary request.
    using Kind = query::ExecutionContext::InstanceQuery::Kind;
    struct Case {
        std::optional<Kind> kind;
        // Null means the request must succeed.
        const char* refusal;
    };
    const Case cases[] = {
        { Kind::MetricSeries,
            "Operation not supported: SQLite: a row limit cannot be applied to an instance "
            "metric query; the request was rejected before execution" },
        { Kind::InspectorSnapshot,
            "Operation not supported: SQLite: a row limit cannot be applied to an instance "
            "inspector query; the request was rejected before execution" },
        { std::nullopt, nullptr },
    };
    for (const auto& c : cases) {
        // The limit is what clashes with an instance query; the same limit passes when the context
        // has no such operation.
        auto limited = request("SELECT 1", 5);
        limited.context = query::ExecutionContext { "inspector", { { "metric", "cpu" } } };
        if (c.kind)
            limited.context->operation = query::ExecutionContext::InstanceQuery { *c.kind, "cpu" };
        auto r = db.conn->execute(limited);
        if (c.refusal) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.refusal);
        } else {
            EXPECT_TRUE(r) << r.error().text();
        }
    }
    // The explicit length of 9 keeps the trailing null byte in the string; without it the SQL
    // would end at the 1.
    auto nul = db.conn->execute(request(std::string("SELECT 1\0", 9), 5));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), DbErrorKind::NotSupported);
}

// Read-only requests refuse every write path, including the ones PRAGMA query_only lets through.
TEST(SqliteReadOnly, RefusesWritesThroughAttachPragmaAndVacuumInto)
{
    Db db;
    auto const attached = db.dir.file("attached.db");
    auto const vacuumed = db.dir.file("copy.db");
    // Taken after seeding, so any later change to the bytes of the main file shows up in the
    // comparison below.
    auto const hash = file_hash(db.path);
    std::string const writes[] = {
        "INSERT INTO t (name) VALUES ('w')",
        "UPDATE t SET name = 'x'",
        "DROP TABLE t",
        "CREATE TEMP TABLE tmp (a)",
        "ATTACH '" + attached + "' AS other",
        "VACUUM INTO '" + vacuumed + "'",
        "VACUUM",
        "PRAGMA journal_mode = WAL",
        "PRAGMA user_version = 7",
        "PRAGMA main.wal_checkpoint",
        "SELECT 1; DELETE FROM t",
    };
    for (auto const& sql : writes) {
        // Both modes are tried because requests with and without a limit do not accept the same
        // statements, as the RETURNING cases show.
        for (auto limit : { std::optional<std::uint32_t> {}, std::optional<std::uint32_t> { 100 } })
            EXPECT_NE(db.fails(sql, limit, true), "<succeeded>") << sql;
    }
    // ATTACH and VACUUM INTO would create separate files, which the hash of the main file cannot
    // reveal.
    EXPECT_FALSE(std::filesystem::exists(attached));
    EXPECT_FALSE(std::filesystem::exists(vacuumed));
    EXPECT_EQ(file_hash(db.path), hash);
    EXPECT_EQ(text_of(db.run("PRAGMA journal_mode").rows.at(0).at(0)), "delete");
    // Reads still work, and the connection is writable again afterwards.
    EXPECT_EQ(db.run("SELECT * FROM t; PRAGMA table_info(t)", 100, true).rows.size(), 3u);
    // Zero shows that the read-only setting lasted only for its own request.
    EXPECT_EQ(std::get<std::int64_t>(db.run("PRAGMA query_only").rows.at(0).at(0).data), 0);
    db.run("INSERT INTO t (name) VALUES ('after')");
}

TEST(SqliteReadOnly, CannotSwitchQueryOnlyOffMidRequest)
{
    Db db;
    EXPECT_EQ(db.fails("PRAGMA query_only = OFF; DELETE FROM t", {}, true),
        "Operation not supported: SQLite: a read-only request cannot turn off PRAGMA query_only; "
        "the remaining "
        "statements were not run");
    EXPECT_EQ(db.count(), "3");
    EXPECT_EQ(std::get<std::int64_t>(db.run("PRAGMA query_only").rows.at(0).at(0).data), 0);
    auto r = db.run("BEGIN; SELECT count(*) FROM t", {}, true);
    EXPECT_EQ(r.additional_results.size(), 1u);
    // Autocommit is on again, so the transaction begun inside the read-only request did not
    // outlive it.
    EXPECT_TRUE(sqlite3_get_autocommit(lock_checked(db.conn->state())->db()));
    db.run("BEGIN");
    // A transaction left open by an earlier request makes a read-only one fail, even for a plain
    // SELECT. Position 0 means the error starts with this text.
    EXPECT_EQ(db.fails("SELECT 1", {}, true)
                  .find("Operation not supported: SQLite: read-only execution cannot run inside"),
        0u);
    db.run("ROLLBACK");
}

TEST(SqliteCancel, LongStatementEndsWithinBoundOnCancel)
{
    Db db;
    auto handle = db.conn->cancel_handle();
    // The recursion has no end condition, so the statement runs until it is cancelled; it needs
    // its own thread because execute blocks.
    auto running = std::async(std::launch::async, [&] {
        return db.conn->execute(request("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT "
                                        "x + 1 FROM c) SELECT count(*) FROM c"));
    });
    // Gives the statement time to start. A new request resets the cancel flag, so a cancel sent
    // too early could be lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(handle->cancel());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready)
        << "cancel did not stop the statement";
    auto result = running.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Query cancelled");
    EXPECT_TRUE(handle->is_cancelled());
    // The next request resets the flag and runs normally.
    EXPECT_EQ(db.run("SELECT 1").rows.size(), 1u);
    EXPECT_FALSE(handle->is_cancelled());
}

TEST(SqliteCancel, HandleOutlivesTheConnection)
{
    std::shared_ptr<core::QueryCancelHandle> handle;
    {
        Db db;
        // Cancelling an idle connection succeeds but does not carry over to the next request.
        ASSERT_TRUE(db.conn->cancel());
        EXPECT_EQ(db.run("SELECT 1").rows.size(), 1u);
        handle = db.conn->cancel_handle();
    }
    // The connection is gone by now, yet the handle can still be used and reports success.
    EXPECT_TRUE(handle->cancel());
}

TEST(SqliteDriver, ConfigValuesAndConnections)
{
    SqliteDriver const driver;
    EXPECT_EQ(driver.build_config({}).error().text(), "Invalid profile: File path is required");
    EXPECT_EQ(driver.build_config({ { "path", "" } }).error().text(),
        "Invalid profile: File path is required");
    // Only a missing or empty path is refused. A single blank counts as a path and is kept
    // untrimmed.
    auto blank = driver.build_config({ { "path", " " } });
    ASSERT_TRUE(blank);
    EXPECT_EQ(driver.extract_values(*blank).at("path"), " ");
    EXPECT_EQ(SqliteDriver::open({ "id", std::nullopt }).error().text(),
        "Invalid profile: Expected SQLite configuration");

    TempDir dir;
    auto const path = dir.file("new.db");
    ASSERT_TRUE(SqliteDriver::test({ "id", SqliteConfig { path, {} } }));
    EXPECT_TRUE(std::filesystem::exists(path));
    auto a = SqliteDriver::open({ "id", SqliteConfig { path, {} } });
    auto b = SqliteDriver::open({ "id", SqliteConfig { path, {} } });
    ASSERT_TRUE(a && b);
    {
        // The inner scope releases the connection's lock before ping uses that connection.
        auto lock = lock_checked((*a)->state());
        mark_unusable(
            lock->contents(), "native DROP committed with an uncertain transaction state");
    }
    EXPECT_EQ((*a)->ping().error().text(),
        "SQLite connection is unavailable: native DROP committed with an uncertain transaction "
        "state");
    // The unusable mark belongs to one connection, so another on the same file keeps working.
    EXPECT_TRUE((*b)->ping());
    // SQLite creates a missing file but not missing directories. The next path carries an embedded
    // null byte, kept by the explicit length of 3.
    EXPECT_FALSE(SqliteDriver::open({ "id", SqliteConfig { dir.file("no/such/dir.db"), {} } }));
    EXPECT_FALSE(SqliteDriver::open({ "id", SqliteConfig { std::string("x\0y", 3), {} } }));

    // With a file: URI, mode=ro opens the database read-only, so the failure comes from executing
    // the write, not from opening.
    auto uri = SqliteDriver::open({ "id", SqliteConfig { "file:" + path + "?mode=ro", {} } });
    ASSERT_TRUE(uri);
    auto write = (*uri)->execute(request("CREATE TABLE x (a)"));
    ASSERT_FALSE(write);
    EXPECT_NE(write.error().text().find("ReadOnly"), std::string::npos);
}

TEST(SqliteDriver, KeyedMemoryDatabasesAreShared)
{
    auto open = [](std::string id, std::optional<std::string> key) {
        auto c = SqliteDriver::open({ std::move(id), SqliteConfig { ":memory:", std::move(key) } });
        EXPECT_TRUE(c);
        return std::move(*c);
    };
    // Two connections share a memory database only if both id and key match. A different key, a
    // different id or no key at all each gives a database without the table.
    auto first = open("p1", "k");
    ASSERT_TRUE(first->execute(request("CREATE TABLE shared (a)")));
    auto again = open("p1", "k");
    EXPECT_TRUE(again->execute(request("SELECT * FROM shared")));
    EXPECT_FALSE(open("p1", "other")->execute(request("SELECT * FROM shared")));
    EXPECT_FALSE(open("p2", "k")->execute(request("SELECT * FROM shared")));
    EXPECT_FALSE(open("p1", std::nullopt)->execute(request("SELECT * FROM shared")));
}

TEST(SqliteFileCopy, WritesBackOnlyAfterAChange)
{
    TempDir dir;
    int uploads = 0;
    SqliteFileCopy copy { dir.file("copy.db"), "db1:/srv/app.db",
        [&]() -> tarvo_base::Result<void, std::string> {
            ++uploads;
            // The first upload succeeds and later ones fail, so the last statement of this test
            // can check how a failure is reported.
            if (uploads > 1)
                return tarvo_base::fail(std::string("the upload to db1 failed: gone"));
            return {};
        } };
    auto conn = connect_file_copy("id", copy);
    ASSERT_TRUE(conn);
    auto run = [&](char const* sql) {
        // The count must be read before the statement runs, since the write-back decides by
        // comparing against it.
        auto const before = change_count(**conn).value();
        EXPECT_TRUE((*conn)->execute(request(sql)));
        return write_back_if_changed(**conn, copy, before);
    };
    EXPECT_TRUE(run("CREATE TABLE t (a)")); // schema changes count: they change the file too
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(run("SELECT * FROM t"));
    // A rolled-back insert leaves nothing to write back, so the upload count stays at 1.
    EXPECT_TRUE(run("BEGIN; INSERT INTO t VALUES (1); ROLLBACK"));
    EXPECT_EQ(uploads, 1);
    auto failed = run("INSERT INTO t VALUES (2)");
    ASSERT_FALSE(failed);
    // The copy's label is put in front of the callback's own message.
    EXPECT_EQ(failed.error().text(), "db1:/srv/app.db: the upload to db1 failed: gone");
}

TEST(SqliteExecute, HugeCellKeepsItsFirstPartAndSize)
{
    Db db;
    constexpr std::size_t mib = 1u << 20;
    // The two-byte character straddles the 1 MiB mark: the text part ends before it.
    db.run("CREATE TABLE huge (t TEXT, b BLOB, s TEXT); INSERT INTO huge VALUES (printf('%.*c', "
           "1048575, 'a') || 'é' || printf('%.*c', 2097152, 'b'), zeroblob(3145728), 'small')");
    // The text is 1048575 + 2 + 2097152 = 3145729 bytes, or 3 MiB + 1. Cutting at 1 MiB would
    // split the two-byte character, so one byte less is kept, while the blob is cut at exactly 1
    // MiB. Both keep their full size alongside.
    const core::Value want[] = {
        core::Value::cut_text(std::string(mib - 1, 'a'), 3 * mib + 1),
        core::Value::cut_bytes(std::vector<std::uint8_t>(mib, 0), 3 * mib),
        core::Value::text("small"),
    };
    const core::CellBytesScope bounded(*db.conn, mib);
    const auto r = db.run("SELECT t, b, s FROM huge");
    ASSERT_EQ(r.rows.size(), 1u);
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_TRUE(r.rows[0][i] == want[i]) << "column " << i;
        EXPECT_EQ(r.rows[0][i].cut_size(), want[i].cut_size()) << "column " << i;
    }
    // Zero lifts the limit, so the blob now comes back with all of its 3 MiB.
    db.conn->set_cell_bytes(0);
    const auto whole = db.run("SELECT b FROM huge");
    ASSERT_EQ(whole.rows.size(), 1u);
    EXPECT_EQ(whole.rows[0][0].get_if<core::Bytes>()->bytes.size(), 3 * mib);
}
