// Statement runs against the test server: single statements, row limits, read-only
// runs, batches, manual transactions, notices and cancelling a running statement.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <future>
#include <thread>

using namespace pg_test;

namespace {

// Opens a session as the role app. Call it after TORVANE_SERVER_ENV in a test: getenv gives null
// when the variable is not set.
std::unique_ptr<core::Connection> app_connection()
{
    const char* port = std::getenv("TEST_PG_PORT");
    return connect_or_fail(profile(port, "app", "disable"));
}

// The first statement's result is the QueryResult itself and the later ones hang from it, so a
// script of five statements has four additional results.
std::size_t result_sets(const query::QueryResult& r)
{
    return 1 + r.additional_results.size();
}

// The driver's log lines while it lives, at debug level.
class LogLines {
public:
    // Adds a ring buffer to the default logger and lowers its level for as long as the object
    // lives. The buffer holds the latest 500 lines, and older ones fall out. The logger's list of
    // sinks is not guarded against other threads, so create and destroy the object while no
    // statement runs elsewhere.
    LogLines()
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(500))
        , level_(spdlog::default_logger()->level())
    {
        // The message alone, without time or level in front, so that a test can search it and cut
        // an identifier out of it.
        sink_->set_pattern("%v");
        spdlog::default_logger()->sinks().push_back(sink_);
        spdlog::default_logger()->set_level(spdlog::level::debug);
    }
    // Takes out this object's own sink and sets the saved level again, leaving any other sinks in
    // place.
    ~LogLines()
    {
        // Must be a reference: erasing from a copy would leave the sink attached to the logger
        // after the test.
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        spdlog::default_logger()->set_level(level_);
    }
    // A copy would restore the level and remove the sink when it dies, while the other object
    // still counts on both.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    /// The first line holding `text`, waiting up to five seconds for it.
    std::optional<std::string> wait_for(const std::string& text) const
    {
        // 500 tries with pauses of 10 ms make up the five seconds. The buffer is searched before
        // the first pause, so a line already logged is returned at once.
        for (int i = 0; i < 500; ++i) {
            for (const auto& line : sink_->last_formatted())
                if (line.find(text) != std::string::npos)
                    return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // Looks once and does not wait, so it suits lines logged before the call under test returned.
    // For lines from a statement still running on another thread, use wait_for.
    bool has(const std::string& text) const
    {
        for (const auto& line : sink_->last_formatted())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // Shared with the logger, which writes to it, while this object reads the lines back.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    // The logger's level before the constructor changed it, kept for the destructor.
    spdlog::level::level_enum level_;
};

} // namespace

// Checks that a limit keeps at most that many rows, and that a result is marked as cut just when
// rows were left out. A script is then run to see how its statements share one limit.
TEST(PostgresExecute, RowLimitsKeepAtMostTheLimitAndMarkCutResults)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    // With limit 10, ten rows are complete but eleven are cut, so reaching the limit is not enough
    // to set the mark. A limit of 0 keeps no rows and still marks the result if there was one to
    // give. 4294967295 is the largest 32-bit limit, at which limit + 1 in 32 bits would wrap to 0;
    // its statement also ends in a semicolon.
    struct Case {
        const char* sql;
        std::uint32_t limit;
        std::size_t rows;
        bool cut;
    } cases[] = {
        { "SELECT g FROM generate_series(1, 10) g", 10, 10, false },
        { "SELECT g FROM generate_series(1, 11) g", 10, 10, true },
        { "SELECT g FROM generate_series(1, 3) g", 0, 0, true },
        { "SELECT g FROM generate_series(1, 5) g WHERE false", 0, 0, false },
        { "SELECT g FROM generate_series(1, 4) g;", 4294967295u, 4, false },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        auto r = c->execute(limited(k.sql, k.limit));
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->rows.size(), k.rows);
        EXPECT_EQ(truncated(*r), k.cut);
    }
    // A script shares one budget: 3 rows, then 2 of 4.
    auto script = c->execute(
        limited("SELECT g FROM generate_series(1,3) g; SELECT g FROM generate_series(1,4) g", 5));
    ASSERT_TRUE(script) << script.error().text();
    ASSERT_EQ(result_sets(*script), 2u);
    // The first statement uses 3 of the 5 rows and is complete, so it carries no mark.
    EXPECT_EQ(script->rows.size(), 3u);
    EXPECT_FALSE(truncated(*script));
    EXPECT_EQ(script->additional_results[0].rows.size(), 2u);
    // The mark sits on the statement that lost rows, not on the script as a whole.
    EXPECT_TRUE(truncated(script->additional_results[0]));
}

// Two sessions are needed: what c has written shows in the other one once it is committed, so the
// second session can tell whether c still has a block open.
TEST(PostgresExecute, ALimitedReadUsesAShortTransactionOnlyOutsideTheUsersOwn)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    auto other = app_connection();
    ASSERT_TRUE(c && other);
    run(*c, "DROP TABLE IF EXISTS exec_portal; CREATE TABLE exec_portal (id int PRIMARY KEY)");
    // No block is left open: a row written next is seen at once from another session.
    int written = 100;
    // Each call writes a new id, from 101 up, so under the primary key it clashes neither with ids
    // 1 and 7 used below nor with an earlier call. With a transaction still open on c, the other
    // session would count 0; in an aborted one the INSERT itself would fail.
    auto left_nothing_open = [&] {
        run(*c, "INSERT INTO exec_portal VALUES (" + std::to_string(++written) + ")");
        return run(*other,
                   "SELECT count(*)::int4 FROM exec_portal WHERE id = " + std::to_string(written))
                   .rows.at(0)
                   .at(0)
            == core::Value::integer(1);
    };

    auto outside = c->execute(limited("SELECT g FROM generate_series(1, 5) g", 3));
    ASSERT_TRUE(outside) << outside.error().text();
    EXPECT_EQ(outside->rows.size(), 3u);
    EXPECT_TRUE(truncated(*outside));
    EXPECT_TRUE(left_nothing_open());

    // Inside the user's block the read sees its rows and commits nothing.
    run(*c, "BEGIN");
    // This row is not committed, so the limited read finds it only by running in the same
    // transaction.
    run(*c, "INSERT INTO exec_portal VALUES (1)");
    auto inside = c->execute(limited("SELECT id FROM exec_portal WHERE id = 1", 10));
    ASSERT_TRUE(inside) << inside.error().text();
    EXPECT_EQ(inside->rows.size(), 1u);
    run(*c, "ROLLBACK");
    // Had the read committed the block, the ROLLBACK would have come too late and the row would
    // still be counted.
    EXPECT_EQ(run(*c, "SELECT count(*)::int4 FROM exec_portal WHERE id = 1").rows.at(0).at(0),
        core::Value::integer(0));

    // A failure at any step is the statement's error, and the session takes the next one.
    struct Failing {
        const char* sql;
        core::DbErrorKind kind;
    } failing[] = {
        { "SELECT 1 / (g - 3) FROM generate_series(1, 5) g", core::DbErrorKind::Query },
        { "SELEC 1", core::DbErrorKind::Syntax },
        { "SELECT nope FROM exec_portal", core::DbErrorKind::ObjectNotFound },
        // 42804, a data type that does not match: an error of the statement, not of its syntax.
        { "INSERT INTO exec_portal VALUES ('x'::text)", core::DbErrorKind::Query },
    };
    for (const auto& k : failing) {
        SCOPED_TRACE(k.sql);
        auto r = c->execute(limited(k.sql, 10));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), k.kind) << r.error().text();
        // Run after each failure: the INSERT inside it shows that the session accepts the next
        // statement, and the count that no block was left behind.
        EXPECT_TRUE(left_nothing_open());
    }
    // A statement that cannot be a cursor runs as it is, once.
    auto returning = c->execute(limited("INSERT INTO exec_portal VALUES (7) RETURNING id", 10));
    // A second run of this INSERT would break the primary key and arrive here as an error.
    ASSERT_TRUE(returning) << returning.error().text();
    EXPECT_EQ(returning->rows.size(), 1u);
    // Counted from the other session, so the row is also known to be committed.
    EXPECT_EQ(run(*other, "SELECT count(*)::int4 FROM exec_portal WHERE id = 7").rows.at(0).at(0),
        core::Value::integer(1));
    run(*c, "DROP TABLE exec_portal");
}

// A query is declared as a cursor without being described first; what the described path gave
// stays: a data-changing WITH runs once, a query of no columns counts its rows, a type the
// session has not met is named, and an error reads as the statement's own.
TEST(PostgresExecute, AQueryDeclaredAtOnceAnswersAsADescribedOne)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    auto other = app_connection();
    ASSERT_TRUE(c && other);
    // Without a primary key a statement run twice leaves two rows, which the counts below would
    // show, instead of failing.
    run(*c, "DROP TABLE IF EXISTS exec_direct; CREATE TABLE exec_direct (id int)");
    // Dropped and created in this session, so the enum has a number the session has not seen when
    // the query below returns it.
    run(*c, "DROP TYPE IF EXISTS exec_direct_mood; CREATE TYPE exec_direct_mood AS ENUM ('calm')");

    // PostgreSQL refuses a cursor over a WITH that changes data, so this has to run as an ordinary
    // statement, and the refused attempt must not have inserted anything.
    auto wrote = c->execute(limited(
        "WITH w AS (INSERT INTO exec_direct VALUES (8) RETURNING id) SELECT id FROM w", 10));
    ASSERT_TRUE(wrote) << wrote.error().text();
    EXPECT_EQ(wrote->rows.size(), 1u);
    EXPECT_EQ(run(*other, "SELECT count(*)::int4 FROM exec_direct").rows.at(0).at(0),
        core::Value::integer(1));
    // SELECT INTO is refused as a cursor: it runs as a statement and makes its table.
    run(*c, "DROP TABLE IF EXISTS exec_direct_copy");
    auto into = c->execute(limited("SELECT id INTO exec_direct_copy FROM exec_direct", 10));
    ASSERT_TRUE(into) << into.error().text();
    // SELECT INTO writes its rows to the new table, so the result has no columns. The copy holds
    // one row, the 8 inserted above.
    EXPECT_TRUE(into->columns.empty());
    EXPECT_EQ(run(*other, "SELECT count(*)::int4 FROM exec_direct_copy").rows.at(0).at(0),
        core::Value::integer(1));

    // Rows without columns have no cells to show, so their number is reported as affected_rows.
    auto no_columns = c->execute(limited("SELECT FROM generate_series(1, 3)", 10));
    ASSERT_TRUE(no_columns) << no_columns.error().text();
    EXPECT_TRUE(no_columns->columns.empty());
    EXPECT_EQ(no_columns->affected_rows, std::optional<std::uint64_t>(3));

    auto typed = c->execute(limited("SELECT 'calm'::exec_direct_mood AS m", 10));
    ASSERT_TRUE(typed) << typed.error().text();
    ASSERT_EQ(typed->columns.size(), 1u);
    // The server describes a column's type by number, so the name has to be looked up for a type
    // this new.
    EXPECT_EQ(typed->columns[0].type_name, "exec_direct_mood");
    EXPECT_EQ(typed->rows.at(0).at(0), core::Value::text("calm"));

    for (const char* sql : { "SELECT nope FROM exec_direct", "SELECT 1 FROM exec_direct_none" }) {
        // The same statement with no limit set, whose error is the model for the limited one.
        query::QueryRequest plain;
        plain.statement = sql;
        auto limited_run = c->execute(limited(sql, 10));
        auto plain_run = c->execute(plain);
        ASSERT_FALSE(limited_run);
        ASSERT_FALSE(plain_run);
        // Nothing of the cursor declaration around the statement may show in the text: a limited
        // run and a plain one must read the same.
        EXPECT_EQ(limited_run.error().text(), plain_run.error().text());
    }
    run(*c, "DROP TABLE exec_direct, exec_direct_copy; DROP TYPE exec_direct_mood");
}

// Covers scripts of writes under a row limit: when they commit, how a BEGIN in the script and a
// transaction already open change that, and what a refused or failing script leaves.
TEST(PostgresExecute, RowLimitedScriptsWrapWritesInOneTransaction)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    run(*c,
        "DROP TABLE IF EXISTS exec_batch; CREATE TABLE exec_batch (id int PRIMARY KEY, v text)");
    auto two = c->execute(limited(
        "INSERT INTO exec_batch VALUES (1, 'a'); INSERT INTO exec_batch VALUES (2, 'b'), (3, 'c')",
        500));
    ASSERT_TRUE(two) << two.error().text();
    // The limit of 500 is one for returned rows. Each INSERT still reports its own count, 1 and
    // then 2.
    EXPECT_EQ(two->affected_rows, 1u);
    EXPECT_EQ(two->additional_results.at(0).affected_rows, 2u);

    // The user's plain BEGIN joins the driver's block; the user's COMMIT ends it.
    auto user_tx = c->execute(limited("INSERT INTO exec_batch VALUES (4, 'd'); BEGIN; UPDATE "
                                      "exec_batch SET v = 'z' WHERE id = 1; COMMIT",
        500));
    ASSERT_TRUE(user_tx) << user_tx.error().text();
    // Entry 0 is the BEGIN, the second of the four statements, which changes no rows.
    EXPECT_EQ(user_tx->additional_results.at(0).affected_rows, 0u);
    auto state = run(*c, "SELECT count(*)::int4, max(v) FROM exec_batch");
    // Ids 1 to 4 are there, and max(v) is 'z' if the update of id 1 took effect; the other rows
    // hold b, c and d.
    EXPECT_EQ(state.rows[0][0], core::Value::integer(4));
    EXPECT_EQ(state.rows[0][1], core::Value::text("z"));

    // Inside the user's transaction a script runs in it and leaves it open and healthy.
    run(*c, "BEGIN");
    auto inside = c->execute(limited(
        "INSERT INTO exec_batch VALUES (7, 'g'); INSERT INTO exec_batch VALUES (8, 'h')", 500));
    ASSERT_TRUE(inside) << inside.error().text();
    // The script must not have ended the block it found open. The ROLLBACK then takes ids 7 and 8
    // away, which shows that nothing was committed in between.
    EXPECT_EQ(c->transaction_state(), core::TransactionState::Open);
    run(*c, "ROLLBACK");
    EXPECT_EQ(run(*c, "SELECT count(*)::int4 FROM exec_batch WHERE id >= 7").rows[0][0],
        core::Value::integer(0));

    auto savepoint
        = c->execute(limited("INSERT INTO exec_batch VALUES (5, 'e'); SAVEPOINT s", 500));
    // One statement the driver will not run this way refuses the whole script, its INSERT
    // included, and the error text says that this happened before execution.
    ASSERT_FALSE(savepoint);
    EXPECT_EQ(savepoint.error().kind(), core::DbErrorKind::NotSupported);
    EXPECT_NE(savepoint.error().text().find("rejected before execution"), std::string::npos);

    // A failing statement rolls back the statements before it.
    auto failing = c->execute(limited(
        "INSERT INTO exec_batch VALUES (6, 'f'); INSERT INTO exec_batch VALUES (1, 'dup')", 500));
    ASSERT_FALSE(failing);
    // Id 1 is there from the first script, so the second INSERT breaks the primary key. Id 6,
    // inserted just before it, must be gone with it.
    EXPECT_EQ(failing.error().kind(), core::DbErrorKind::ConstraintViolation);
    EXPECT_EQ(run(*c, "SELECT count(*)::int4 FROM exec_batch WHERE id = 6").rows[0][0],
        core::Value::integer(0));
    run(*c, "DROP TABLE exec_batch");
}

// A read-only run refuses writes and transaction control, returns a plain read in full, and leaves
// a transaction that the user has open as it was.
TEST(PostgresExecute, ReadOnlyRunsRefuseWritesAndTransactionControl)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    run(*c, "DROP TABLE IF EXISTS exec_ro; CREATE TABLE exec_ro (id int)");

    // The SELECT would be harmless alone, but a COMMIT would end the read-only transaction and
    // leave whatever follows it outside, so the script is refused as a whole.
    auto refused = c->execute(read_only("SELECT 1; COMMIT"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), core::DbErrorKind::NotSupported);
    EXPECT_NE(refused.error().text().find("cannot run transaction-control statements"),
        std::string::npos);

    auto write = c->execute(read_only("INSERT INTO exec_ro VALUES (1)"));
    ASSERT_FALSE(write);
    // These words are the server's own refusal of an INSERT, unlike the driver's refusal of the
    // script above.
    EXPECT_NE(write.error().text().find("read-only transaction"), std::string::npos)
        << write.error().text();
    EXPECT_EQ(run(*c, "SELECT count(*)::int4 FROM exec_ro").rows[0][0], core::Value::integer(0));

    auto read = c->execute(read_only("SELECT g FROM generate_series(1, 3) g"));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->rows.size(), 3u);

    // Inside the user's open transaction a read-only run is refused and the transaction stays.
    run(*c, "BEGIN");
    run(*c, "INSERT INTO exec_ro VALUES (7)");
    auto inside = c->execute(read_only("SELECT 1"));
    ASSERT_FALSE(inside);
    // A read-only run needs a transaction of its own, which it cannot have while the user's is
    // open.
    EXPECT_NE(
        inside.error().text().find("cannot run inside an open transaction"), std::string::npos);
    run(*c, "ROLLBACK");
    // The insert of 7 was still uncommitted: a run that committed the user's block on its way
    // would leave it here after the ROLLBACK.
    EXPECT_EQ(run(*c, "SELECT count(*)::int4 FROM exec_ro").rows[0][0], core::Value::integer(0));

    // A read-only script whose second statement fails leaves no transaction and no note.
    auto second_fails = c->execute(read_only("SELECT 1; SELECT 1/0"));
    ASSERT_FALSE(second_fails);
    ASSERT_TRUE(second_fails.error().formatted());
    // The transaction around the script was the driver's, not one that the script opened, so there
    // is nothing about it to tell the user.
    EXPECT_FALSE(second_fails.error().formatted()->hint.has_value());
    // A transaction left aborted would refuse even this statement.
    EXPECT_EQ(run(*c, "SELECT 1").rows.size(), 1u);
    run(*c, "DROP TABLE exec_ro");
}

// Runs scripts without a row limit: first one result per statement, then the note added to an
// error, which depends on who opened the transaction that failed.
TEST(PostgresExecute, BatchesAndTheirTransactionNotes)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    auto batch = run(*c,
        "DROP TABLE IF EXISTS exec_tx; CREATE TABLE exec_tx (id int); INSERT INTO exec_tx VALUES "
        "(1), (2); "
        "SELECT id FROM exec_tx WHERE false; SELECT id FROM exec_tx ORDER BY id");
    // The DROP is the batch's own result, so entry 0 below is the CREATE and entry 3 the last
    // SELECT.
    ASSERT_EQ(result_sets(batch), 5u);
    EXPECT_EQ(batch.additional_results[0].affected_rows, 0u); // CREATE TABLE
    EXPECT_EQ(batch.additional_results[1].affected_rows, 2u); // INSERT
    EXPECT_TRUE(batch.additional_results[2].columns.empty()); // a SELECT without rows
    EXPECT_EQ(batch.additional_results[2].affected_rows, 0u);
    ASSERT_EQ(batch.additional_results[3].rows.size(), 2u);
    // Cells of such a batch come back as text. The same int column read by a single statement
    // would give an integer.
    EXPECT_EQ(batch.additional_results[3].rows[1][0], core::Value::text("2"));

    auto own = c->execute(
        query::QueryRequest::from_statement("BEGIN; INSERT INTO exec_tx VALUES (3); SELECT 1/0"));
    ASSERT_FALSE(own);
    // Both the formatted error and its hint are checked, because the next line reads through them.
    ASSERT_TRUE(own.error().formatted() && own.error().formatted()->hint);
    // The note stands at the end of the hint, so a hint from the server could come before it.
    EXPECT_TRUE(own.error().formatted()->hint->ends_with(
        "The transaction this script opened was rolled back."));
    // The row 3 went with the script's transaction, leaving the two rows of the batch.
    EXPECT_EQ(run(*c, "SELECT count(*)::int4 FROM exec_tx").rows[0][0], core::Value::integer(2));

    // Inside a manual transaction a failure leaves it aborted for the user to end.
    run(*c, "BEGIN");
    auto inside = c->execute(
        query::QueryRequest::from_statement("INSERT INTO exec_tx VALUES (4); SELECT 1/0"));
    ASSERT_FALSE(inside);
    // The user opened this transaction outside the script, so the driver leaves it to them and the
    // note says how to end it.
    EXPECT_TRUE(inside.error().formatted()->hint->ends_with("Run ROLLBACK to end it."));
    // PostgreSQL refuses every ordinary statement in an aborted transaction until it is ended,
    // even this one, which is valid.
    auto next = c->execute(query::QueryRequest::from_statement("SELECT 1"));
    ASSERT_FALSE(next);
    EXPECT_NE(next.error().text().find("aborted transaction"), std::string::npos);
    // Needed before the DROP, which the aborted transaction would refuse too.
    run(*c, "ROLLBACK");
    run(*c, "DROP TABLE exec_tx");
}

// A statement that raises many notices keeps a limited number and counts the rest, and the
// statement after it starts with none.
TEST(PostgresExecute, NoticesAreCappedAndBelongToTheirStatement)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    auto r = run(*c, "DO $$ BEGIN FOR i IN 1..150 LOOP RAISE NOTICE 'n%', i; END LOOP; END $$");
    ASSERT_TRUE(r.metadata && r.metadata->contains("server_notices"))
        << (r.metadata ? r.metadata->dump() : "none");
    const auto& notices = (*r.metadata)["server_notices"];
    // Of the 150 notices 100 are kept, and one entry more stands for the other 50.
    ASSERT_EQ(notices.size(), 101u);
    EXPECT_EQ(notices[100].dump().find("50 more notices were not kept") != std::string::npos, true)
        << notices[100].dump();
    // The notices left with the result of the DO block; finding them here again would tie them to
    // the wrong statement.
    auto quiet = run(*c, "SELECT 1");
    EXPECT_FALSE(quiet.metadata && quiet.metadata->contains("server_notices"));
}

// A flood of NOTIFYs costs a bounded list: the newest kept, the older ones counted.
TEST(PostgresExecute, NotificationsKeepTheNewestAndCountTheDropped)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    // LISTEN belongs to a session, so the case of notifications from elsewhere needs a second
    // connection to send them.
    auto listener = app_connection();
    auto sender = app_connection();
    ASSERT_TRUE(listener && sender);
    run(*listener, "LISTEN flood_ch");
    struct Case {
        const char* name;
        bool from_self; // sent by the listening session itself, so delivered inside its run
        int sent;
        // How many the result carries, which is sent up to the bound of 1000.
        std::size_t kept;
        // What is left of sent after kept: 50000 - 1000 = 49000.
        std::uint64_t dropped;
    };
    // The first two cases stay within the bound, one of them exactly, and must report nothing
    // dropped. The floods are the same size from both sources and so share one expected text.
    const Case cases[] = {
        { "a few", false, 3, 3, 0 },
        { "exactly the bound", false, 1000, 1000, 0 },
        { "a flood from another session", false, 50000, 1000, 49000 },
        { "a flood from the session itself", true, 50000, 1000, 49000 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The count folds all the calls into one returned row. Each payload is a different number
        // because PostgreSQL delivers identical notifications of one transaction as a single one.
        const std::string notify = fmt::format(
            "SELECT count(pg_notify('flood_ch', i::text)) FROM generate_series(1, {}) i", k.sent);
        query::QueryResult r;
        if (k.from_self) {
            // The session hears its own notifications once the statement has committed, so they
            // belong to this very result.
            r = run(*listener, notify);
        } else {
            run(*sender, notify);
            // The listener's server session sends them before it answers the next statement.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            r = run(*listener, "SELECT 1");
        }
        ASSERT_TRUE(r.metadata && r.metadata->contains("notifications"))
            << (r.metadata ? r.metadata->dump() : "none");
        const auto& kept = (*r.metadata)["notifications"];
        ASSERT_EQ(kept.size(), k.kept);
        EXPECT_EQ(kept.front()["channel"], "flood_ch");
        // The oldest kept follows the last one dropped: 50000 - 1000 + 1 = 49001 after a flood,
        // and 3 - 3 + 1 = 1 when nothing was lost.
        EXPECT_EQ(kept.front()["payload"], std::to_string(k.sent - k.kept + 1));
        EXPECT_EQ(kept.back()["payload"], std::to_string(k.sent));
        if (k.dropped == 0) {
            // The key is absent, not zero, when nothing was dropped.
            EXPECT_FALSE(r.metadata->contains("notifications_dropped"));
        } else {
            const auto& dropped = (*r.metadata)["notifications_dropped"];
            EXPECT_EQ(dropped["count"], k.dropped);
            // The text groups the digits, while count above is the plain number.
            EXPECT_EQ(dropped["text"], "49,000 older notifications were dropped");
        }
        // Taken once: the next statement carries none.
        auto quiet = run(*listener, "SELECT 1");
        EXPECT_FALSE(quiet.metadata && quiet.metadata->contains("notifications"));
    }
    // A statement that fails has no result to carry them: they come with the next one's, on
    // the whole-result path and on the row-limited one the console takes.
    for (const bool limited : { false, true }) {
        SCOPED_TRACE(limited ? "row limit" : "whole result");
        run(*sender, "NOTIFY flood_ch, 'after a failure'");
        // Gives the notification time to be waiting before the failing statement runs, so that
        // this statement is the one to receive it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto failing = query::QueryRequest::from_statement("SELECT 1/0");
        // Sends the same failure down the row-limited path on the second round.
        if (limited)
            failing.row_limit = 500;
        ASSERT_FALSE(listener->execute(failing));
        auto r = run(*listener, "SELECT 1");
        ASSERT_TRUE(r.metadata && r.metadata->contains("notifications"))
            << (r.metadata ? r.metadata->dump() : "none");
        // Exactly one: the notification was not lost with the error, nor does one from an earlier
        // round come back.
        ASSERT_EQ((*r.metadata)["notifications"].size(), 1u);
        EXPECT_EQ((*r.metadata)["notifications"][0]["payload"], "after a failure");
    }
    run(*listener, "UNLISTEN flood_ch");
}

// Cancels a 30-second sleep from another thread, on the single and on the row-limited path, and
// measures how long the statement takes to end.
TEST(PostgresExecute, CancelEndsARunningSleepWithinASecond)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    auto handle = c->cancel_handle();
    EXPECT_TRUE(handle->cancel()); // nothing runs: nothing sent, the flag is set
    EXPECT_TRUE(handle->is_cancelled());

    for (bool limited_run : { false, true }) {
        SCOPED_TRACE(limited_run ? "row-limited" : "single");
        // execute blocks until the statement ends, so it needs its own thread. The async policy
        // starts it now, whereas a deferred call would not begin until the result was asked for.
        auto running = std::async(std::launch::async, [&] {
            auto req = query::QueryRequest::from_statement("SELECT pg_sleep(30)");
            if (limited_run)
                req.row_limit = 500;
            return c->execute(req);
        });
        // Time for the sleep to reach the server, so that the cancel meets a running statement.
        // The case of a cancel sent at once has its own test below.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Read before the cancel is sent, so the measured time includes sending it.
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(handle->cancel());
        // Five seconds is well under the 30 of the sleep, so a lost cancel shows here and cannot
        // pass as a statement that ended by itself.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the statement was not cancelled";
        const auto waited = std::chrono::steady_clock::now() - sent;
        auto r = running.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::Cancelled);
        EXPECT_LT(waited, std::chrono::seconds(1));
        // Follows each cancel before the session is used again; the SELECT after it shows that the
        // connection still works.
        EXPECT_TRUE(c->cleanup_after_cancel());
        EXPECT_EQ(run(*c, "SELECT 1").rows.size(), 1u);
    }
}

// An error from the server keeps more than its text: its kind, and for a broken constraint the
// constraint's name and the detail. A request with a statement timeout is refused instead of being
// run without one.
TEST(PostgresExecute, ServerErrorsKeepTheirKindAndFields)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    // The constraint is given a name here so that the error can be compared with it.
    run(*c,
        "DROP TABLE IF EXISTS exec_err; CREATE TABLE exec_err (id int CONSTRAINT exec_err_pk "
        "PRIMARY KEY)");
    run(*c, "INSERT INTO exec_err VALUES (1)");
    auto dup = c->execute(query::QueryRequest::from_statement("INSERT INTO exec_err VALUES (1)"));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().kind(), core::DbErrorKind::ConstraintViolation);
    // The location is optional, so it is checked before the constraint is read from it.
    ASSERT_TRUE(dup.error().formatted()->location);
    EXPECT_EQ(dup.error().formatted()->location->constraint, "exec_err_pk");
    EXPECT_TRUE(dup.error().formatted()->detail.has_value());
    struct Case {
        const char* sql;
        core::DbErrorKind kind;
    } cases[] = { { "SELECT * FROM no_such_table", core::DbErrorKind::ObjectNotFound },
        { "SELEC 1", core::DbErrorKind::Syntax }, { "SELECT 1/0", core::DbErrorKind::Query } };
    for (const auto& k : cases) {
        auto r = c->execute(query::QueryRequest::from_statement(k.sql));
        ASSERT_FALSE(r) << k.sql;
        EXPECT_EQ(r.error().kind(), k.kind) << k.sql << ": " << r.error().text();
    }
    auto timeout = query::QueryRequest::from_statement("SELECT 1");
    timeout.statement_timeout = 5;
    // The statement is valid and would run, so the error can only be about the timeout.
    EXPECT_EQ(c->execute(timeout).error().kind(), core::DbErrorKind::NotSupported);
    run(*c, "DROP TABLE exec_err");
}

// Inserts, updates and deletes one row by its key, reading back the row each write returns, with a
// missing row, a wrong kind of identity and an empty change in between.
TEST(PostgresRowWrites, WritesReturnTheWrittenRow)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    namespace data = tarvo_db_core::data;
    // The name holds a space and a double quote. In SQL the quote is doubled, while the row calls
    // below get the plain name and have to quote it themselves.
    run(*c,
        "DROP TABLE IF EXISTS \"row \"\"w\"; CREATE TABLE \"row \"\"w\" (id int PRIMARY KEY, v "
        "text, at date)");
    const std::string table = "row \"w";
    // The column at is left out, so it becomes NULL. The apostrophe in the text must reach the
    // table unchanged.
    auto ins = c->insert_row({ table,
        { { "id", std::nullopt, core::Value::integer(1) },
            { "v", std::nullopt, core::Value::text("it's") } },
        "public" });
    ASSERT_TRUE(ins) << ins.error().text();
    EXPECT_EQ(ins->affected_rows, 1u);
    ASSERT_TRUE(ins->returned_row);
    // The returned row has all the table's columns in their order, id, v and at, including those
    // that the call did not set.
    EXPECT_EQ((*ins->returned_row)[1], core::Value::text("it's"));
    auto key = data::RecordIdentity::key({ "id" }, { core::Value::integer(1) });
    auto upd = c->update_row(
        { table, { { "at", "date", core::Value::date({ 2024, 3, 1 }) } }, "public", key });
    ASSERT_TRUE(upd) << upd.error().text();
    EXPECT_EQ((*upd->returned_row)[2], core::Value::date({ 2024, 3, 1 }));
    // There is no row with id 99. That is a success with 0 rows and no returned row, not an error,
    // so a caller has to look at the count.
    auto none = c->update_row({ table, { { "v", std::nullopt, core::Value::text("x") } }, "public",
        data::RecordIdentity::key({ "id" }, { core::Value::integer(99) }) });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->affected_rows, 0u);
    EXPECT_FALSE(none->returned_row);
    // An identity made from a row's text has no key columns to find the row by, so the delete is
    // refused.
    auto no_key = c->delete_row({ table, "public", data::RecordIdentity::row_text("(0,1)") });
    ASSERT_FALSE(no_key);
    EXPECT_NE(
        no_key.error().text().find("Cannot delete row: invalid row identity (missing primary key)"),
        std::string::npos);
    // An update without any changed cell is an error with its own text, not a success with nothing
    // done.
    EXPECT_NE(c->update_row({ table, {}, "public", key }).error().text().find("No changes to save"),
        std::string::npos);
    auto del = c->delete_row({ table, "public", key });
    ASSERT_TRUE(del);
    // Finding the row still there also shows that the refused delete above removed nothing.
    EXPECT_EQ(del->affected_rows, 1u);
    EXPECT_EQ(
        run(*c, "SELECT count(*)::int4 FROM \"row \"\"w\"").rows[0][0], core::Value::integer(0));
    run(*c, "DROP TABLE \"row \"\"w\"");
}

// Cancel by a query's identifier stops that query and no other; with nothing running or
// another identifier it says so and sends nothing.
TEST(PostgresExecute, CancelByQueryIdStopsOnlyThatQuery)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    // Cancelling by identifier is asked of the driver's own class. The cast is not checked at run
    // time, so c has to be a PostgresConnection, and pg stays valid as long as c does.
    auto& pg = static_cast<tarvo_db_postgres::driver::PostgresConnection&>(*c);
    const std::string no_match = "No matching active query to cancel";
    auto idle = pg.cancel("8f0c9a52-4a57-4e0e-9a61-0a6c2f8e8d11");
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error().text(), no_match);

    // Made before the thread starts and declared ahead of its future, so it is also destroyed
    // after it. If an assertion ends the test early, the future waits for the statement before the
    // sink is taken away.
    LogLines log;
    auto running = std::async(std::launch::async,
        [&] { return c->execute(query::QueryRequest::from_statement("SELECT pg_sleep(30)")); });
    // The identifier is made inside the driver, and the test learns it from the line logged as the
    // statement starts.
    const auto started = log.wait_for("[QUERY] Executing (id=");
    ASSERT_TRUE(started);
    // Skips the three characters of id=, and the identifier then runs up to the closing bracket.
    const auto open = started->find("id=") + 3;
    const std::string id = started->substr(open, started->find(')', open) - open);
    // A UUID in text form has 36 characters, so another length means that the line was cut in the
    // wrong place.
    ASSERT_EQ(id.size(), 36u) << *started;

    auto other = pg.cancel("8f0c9a52-4a57-4e0e-9a61-0a6c2f8e8d11");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), no_match);
    // A timeout is the wanted answer here: after 300 ms the query still runs, untouched by the
    // cancel for another identifier.
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "another identifier cancelled the query";

    ASSERT_TRUE(pg.cancel(id));
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::DbErrorKind::Cancelled);
    EXPECT_TRUE(log.has("[CANCEL] Sending cancel request for query " + id));
    EXPECT_TRUE(log.has("[CANCEL] Cancel request sent successfully"));
    // The running thread logs this line before its result is ready, so it can be looked for
    // without waiting.
    EXPECT_TRUE(log.has("[QUERY] Query " + id + " was cancelled"));
    // Once the query has ended, its identifier matches nothing any more.
    EXPECT_EQ(pg.cancel(id).error().text(), no_match);
    EXPECT_EQ(run(*c, "SELECT 1").rows.size(), 1u);
}

// A cancel asked the moment a statement shows as running may reach the server before the
// statement does, which then drops it; the statement still ends, on every path a statement
// takes and by each way of cancelling.
TEST(PostgresExecute, ACancelAsTheStatementStartsStillEndsIt)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    auto& pg = static_cast<tarvo_db_postgres::driver::PostgresConnection&>(*c);
    // Taken once and used again for later statements, so it must still work after a cancel and its
    // clean-up.
    auto handle = c->cancel_handle();
    // The ways in which a statement can be run. ReadOnly and Chunked differ in the request or the
    // call, Limited in the row limit, and Batch just in its SQL.
    enum class Path : std::uint8_t { Single, Limited, ReadOnly, Batch, Chunked };
    struct Case {
        // Picks the way of cancelling: id is pg.cancel with the identifier, active is
        // cancel_active, and handle is the cancel handle. Each path is paired with one of them,
        // not with all three.
        const char* how;
        Path path;
        const char* sql;
    } cases[] = {
        { "id", Path::Single, "SELECT pg_sleep(30)" },
        { "active", Path::Limited, "SELECT pg_sleep(30)" },
        { "handle", Path::ReadOnly, "SELECT pg_sleep(30)" },
        { "id", Path::Batch, "SELECT 1; SELECT pg_sleep(30)" },
        { "handle", Path::Chunked, "SELECT pg_sleep(30)" },
    };
    for (const auto& k : cases) {
        // Which of the two reaches the server first is a matter of timing, so each case is tried
        // five times.
        for (int round = 0; round < 5; ++round) {
            // The thread borrows c and k. Both outlive it, since the future is read, or waited for
            // on destruction, within the round.
            auto done = std::async(std::launch::async, [&c, &k] {
                auto r = k.path == Path::ReadOnly ? read_only(k.sql)
                                                  : query::QueryRequest::from_statement(k.sql);
                if (k.path == Path::Limited)
                    r.row_limit = 10;
                if (k.path != Path::Chunked)
                    return c->execute(r);
                // The callback takes the rows and drops them; what matters here is how the call
                // ends.
                return c->execute_chunked(
                    r, [](std::vector<query::Row>&&) -> core::DbResult<void> { return {}; });
            });
            std::optional<std::string> id;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Yields instead of sleeping so that the cancel follows as closely as possible on the
            // statement showing as running. The deadline ends the wait if it never does, and the
            // check below then reports it.
            while (!(id = pg.running_query()) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            ASSERT_TRUE(id) << k.sql;
            // As a std::string its content is compared below; two char pointers would be compared
            // by address.
            const std::string how = k.how;
            ASSERT_TRUE(how == "id"   ? pg.cancel(*id)
                    : how == "active" ? c->cancel_active()
                                      : handle->cancel());
            // The sleep lasts 30 seconds, so a statement that is still going after 10 was not
            // reached by the cancel.
            ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
                << k.how << " " << k.sql << " round " << round;
            auto r = done.get();
            ASSERT_FALSE(r) << k.sql;
            EXPECT_EQ(r.error().kind(), core::DbErrorKind::Cancelled)
                << k.how << " " << k.sql << ": " << r.error().text();
            // Clears up after this cancel before the next round runs on the same connection.
            EXPECT_TRUE(c->cleanup_after_cancel());
        }
    }
    EXPECT_EQ(run(*c, "SELECT 1").rows.size(), 1u) << "the connection is usable after the cancels";
}

// COPY from or to the client has no data stream here: each path a statement takes ends it
// with an error instead of waiting on it, and the session goes on.
TEST(PostgresExecute, CopyThroughTheClientEndsWithAnError)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    run(*c, "DROP TABLE IF EXISTS exec_copy; CREATE TABLE exec_copy (id int)");
    run(*c, "INSERT INTO exec_copy VALUES (1), (2)");
    // Both directions matter: for STDIN the server waits for data from the client, for STDOUT it
    // sends data that is not a result set.
    for (const char* sql : { "COPY exec_copy FROM STDIN", "COPY exec_copy TO STDOUT" }) {
        // Without a limit and with one, because the two requests take different paths through the
        // driver.
        for (std::optional<std::uint32_t> limit :
            { std::optional<std::uint32_t> {}, std::optional<std::uint32_t> { 500 } }) {
            SCOPED_TRACE(std::string(sql) + (limit ? " limited" : ""));
            // Runs on its own thread so that a COPY which waits for data shows as a timeout in the
            // check below.
            auto done = std::async(std::launch::async, [&c, sql, limit] {
                auto r = query::QueryRequest::from_statement(sql);
                r.row_limit = limit;
                return c->execute(r);
            });
            ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            auto r = done.get();
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().text().find("COPY to STDOUT or from STDIN is not supported"),
                std::string::npos)
                << r.error().text();
            // Tells two things at once: the session answers again, and COPY FROM STDIN added no
            // rows to the two.
            EXPECT_EQ(run(*c, "SELECT count(*)::int4 FROM exec_copy").rows[0][0],
                core::Value::integer(2));
        }
    }
    run(*c, "DROP TABLE exec_copy");
}

// After a cancel the clean-up runs ROLLBACK once; a ROLLBACK that fails (the session is gone)
// is logged and is not the caller's error.
TEST(PostgresExecute, CleanupAfterCancelLogsAFailedRollback)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    // Another session, as postgres, ends the first one's server process further down; c could not
    // do that to itself and still see how its clean-up behaves.
    auto admin = connect_or_fail(profile(port, "postgres", "disable", "postgres"));
    ASSERT_TRUE(c && admin);
    auto& pg = static_cast<tarvo_db_postgres::driver::PostgresConnection&>(*c);
    LogLines log;
    EXPECT_TRUE(c->cleanup_after_cancel()); // nothing was cancelled: nothing runs
    EXPECT_FALSE(log.has("[CLEANUP]"));

    ASSERT_TRUE(c->cancel_active()); // nothing runs: nothing is sent, the flag is set
    EXPECT_TRUE(log.has("[CANCEL] No query is running, no cancel request sent"));
    // The flag set by the cancel is enough to make the clean-up run its ROLLBACK, although no
    // statement was stopped.
    EXPECT_TRUE(c->cleanup_after_cancel());
    EXPECT_TRUE(log.has("[CLEANUP] Running ROLLBACK after cancelled query"));
    EXPECT_TRUE(log.has("[CLEANUP] Connection cleanup complete"));

    run(*c, "BEGIN");
    // The server process of c ends while c is idle, so the connection has not used the dead
    // session yet.
    run(*admin, "SELECT pg_terminate_backend(" + std::to_string(pg.backend_pid()) + ")");
    // Sends nothing, as no statement runs, and sets the flag, without which the clean-up would do
    // nothing. Its ROLLBACK is then the first statement to meet the lost session.
    ASSERT_TRUE(c->cancel_active());
    // Still a success for the caller; the failure shows in the log line checked next.
    EXPECT_TRUE(c->cleanup_after_cancel());
    EXPECT_TRUE(log.has("[CLEANUP] ROLLBACK failed (may not have been in transaction): "));
}

// The requests the driver refuses before anything reaches the server, each with its text.
TEST(PostgresExecute, RefusedRequestsNameWhatCannotBeDone)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    using Instance = query::ExecutionContext::InstanceQuery;
    // Builds a request whose context names an instance query by kind and identifier, to which the
    // cases below add a limit or a read-only ceiling.
    auto catalogue = [](Instance::Kind kind, const char* id) {
        auto r = query::QueryRequest::from_statement("SELECT 'not run'");
        r.context = query::ExecutionContext {};
        r.context->operation = Instance { kind, id };
        return r;
    };
    auto limited_snapshot = catalogue(Instance::Kind::InspectorSnapshot, "pg.locks");
    limited_snapshot.row_limit = 10;
    auto read_only_series = catalogue(Instance::Kind::MetricSeries, "pg.blocks_read");
    read_only_series.enforce_ceiling = true;
    read_only_series.ceiling = query::ExecutionClassification::Read;
    // A copy with both a row limit and a read-only ceiling. The expected text is the one about the
    // limit, so that check comes first.
    auto limited_read_only = limited_snapshot;
    limited_read_only.enforce_ceiling = true;
    limited_read_only.ceiling = query::ExecutionClassification::Read;
    // Has two reasons to be refused, its timeout and its COMMIT. The table expects the timeout's
    // text, which fixes the order of these checks.
    auto timed = read_only("SELECT 1; COMMIT");
    timed.statement_timeout = 5;
    struct Case {
        query::QueryRequest request;
        const char* text;
    } cases[] = {
        { timed,
            "PostgreSQL: requested statement timeout is unsupported; rejected before "
            "execution" },
        { limited_snapshot,
            "PostgreSQL: row limits on instance catalog queries are unsupported; "
            "rejected before execution" },
        { limited_read_only,
            "PostgreSQL: row limits on instance catalog queries are "
            "unsupported; rejected before execution" },
        { read_only_series,
            "PostgreSQL: read-only enforcement cannot be applied to an instance "
            "catalog query; the request was rejected before execution" },
        { read_only("SELECT 1; COMMIT"),
            "PostgreSQL: a read-only request cannot run transaction-control statements (BEGIN, "
            "COMMIT, ROLLBACK, SAVEPOINT, RELEASE, PREPARE TRANSACTION); rejected before "
            "execution" },
    };
    for (const auto& k : cases) {
        auto r = c->execute(k.request);
        ASSERT_FALSE(r) << k.text;
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::NotSupported);
        // The whole text is compared, including the prefix that goes with the kind NotSupported.
        EXPECT_EQ(r.error().text(), std::string("Operation not supported: ") + k.text);
    }
    // The identifier refused above with a read-only ceiling is answered without one, so it was the
    // ceiling that could not be applied, not the query that was unknown.
    auto answered = c->execute(catalogue(Instance::Kind::MetricSeries, "pg.blocks_read"));
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_FALSE(answered->metadata && answered->metadata->contains("server_notices"));
}

// A value for an array column reaches the server as an array of the column's element type:
// an array, a JSON array, one element, the array text typed in a cell and NULL, into columns
// of built-in and of enum elements.
TEST(PostgresRowWrites, ArrayColumnsTakeEveryFormOfValue)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = app_connection();
    ASSERT_TRUE(c);
    namespace data = tarvo_db_core::data;
    // Both arrays start with a value, so that writing NULL or another array leaves a visible
    // change.
    run(*c,
        "DROP TABLE IF EXISTS row_arrays; DROP TYPE IF EXISTS row_mood; "
        "CREATE TYPE row_mood AS ENUM ('sad', 'ok'); "
        "CREATE TABLE row_arrays (id int PRIMARY KEY, n int4[], m row_mood[]); "
        "INSERT INTO row_arrays VALUES (1, '{9}', '{sad}')");
    using V = core::Value;
    struct Case {
        const char* column;
        // The column's type as the caller states it, from which the element type has to be told:
        // integer for n, the enum for m.
        const char* type;
        V value;
        const char* stored; // the column's text afterwards, "null" for NULL
    } cases[] = {
        { "n", "integer[]", V::array({ V::integer(1), V::integer(2) }), "{1,2}" },
        { "n", "integer[]", V::json("[3, 4]"), "{3,4}" },
        { "n", "integer[]", V::integer(5), "{5}" },
        { "n", "integer[]", V::text("{6,7}"), "{6,7}" },
        { "n", "integer[]", V::null(), "null" },
        { "m", "row_mood[]", V::text("{ok,sad}"), "{ok,sad}" },
        { "m", "row_mood[]", V::null(), "null" },
    };
    const auto key = data::RecordIdentity::key({ "id" }, { V::integer(1) });
    // The cases run in order on the same row, and each expects another text than the one before it
    // in its column, so a write that did nothing would be noticed.
    for (const auto& k : cases) {
        auto upd
            = c->update_row({ "row_arrays", { { k.column, k.type, k.value } }, "public", key });
        ASSERT_TRUE(upd) << k.column << " " << k.stored << ": " << upd.error().text();
        // The server casts the column to text, so the check does not depend on the driver's array
        // decoding, and NULL turns into the word null.
        auto now = run(
            *c, std::string("SELECT coalesce(") + k.column + "::text, 'null') FROM row_arrays");
        EXPECT_EQ(now.rows[0][0], V::text(k.stored)) << k.column << " " << k.stored;
    }
    // The table goes first: it has a column of the enum, and DROP TYPE without CASCADE is refused
    // while something uses the type.
    run(*c, "DROP TABLE row_arrays; DROP TYPE row_mood");
}
