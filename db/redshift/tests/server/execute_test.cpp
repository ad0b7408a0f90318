// Statements on the Redshift stand-in: the read-only guards against a real server, row-limit
// drops with the mark, read-only transactions, and cancellation by handle, active query and id.

#include "rs_test_support.hpp"

#include "db/core/sql/engine_dialects.hpp"

#include <cctype>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace rs_test;
using Clock = std::chrono::steady_clock;

query::QueryRequest limited(std::string sql, std::uint32_t limit)
{
    auto r = query::QueryRequest::from_statement(std::move(sql));
    r.row_limit = limit;
    return r;
}

TEST(RedshiftExecuteServer, RowLimitDropsWithTheMark)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect(profile(port, "app", "disable", "appdb"));
    ASSERT_TRUE(c);
    struct Case {
        std::uint32_t limit;
        std::size_t rows;
        bool truncated;
    } cases[] = { { 0, 0, true }, { 2, 2, true }, { 5, 5, false }, { 9, 5, false } };
    for (const auto& k : cases) {
        auto r = c->execute(
            limited("SELECT g, 'row ' || g AS label FROM generate_series(1, 5) g", k.limit));
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->rows.size(), k.rows) << k.limit;
        EXPECT_EQ(r->rows_truncated(), k.truncated) << k.limit;
        ASSERT_EQ(r->columns.size(), 2u);
        EXPECT_EQ(r->columns[0].type_name, "int4");
    }
    auto empty = c->execute(limited("SELECT 1 WHERE false", 0));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->rows_truncated());
}

TEST(RedshiftExecuteServer, WritesNeverReachTheServer)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    stand_in_database(port);
    setup(port,
        "CREATE TABLE IF NOT EXISTS public.guarded (id int); TRUNCATE public.guarded; "
        "INSERT INTO public.guarded VALUES (1); GRANT SELECT ON public.guarded TO app");
    auto c = connect(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    const char* tricks[] = {
        "DELETE FROM public.guarded",
        "SELECT 1; DELETE FROM public.guarded",
        "SELECT ';' AS s; DELETE FROM public.guarded",
        "WITH d AS (DELETE FROM public.guarded RETURNING *) SELECT * FROM d",
        "EXPLAIN ANALYZE DELETE FROM public.guarded",
        "SELECT * INTO public.copied FROM public.guarded",
        "/* SELECT */ DELETE FROM public.guarded",
        // The guard copy misreads E'' strings; the classification of the whole text still
        // sees more than one statement.
        "SELECT E'\\''; DELETE FROM public.guarded; SELECT ''",
        "SELECT E'\\''; SELECT 1; SELECT ''",
    };
    for (const char* sql : tricks) {
        auto r = c->execute(query::QueryRequest::from_statement(sql));
        EXPECT_FALSE(r) << sql;
    }
    EXPECT_EQ(
        run(*c, "SELECT count(*) FROM public.guarded").rows.at(0).at(0), core::Value::integer(1));
    auto del = c->execute(query::QueryRequest::from_statement("DELETE FROM public.guarded"));
    EXPECT_EQ(del.error().text(),
        "Operation not supported: Amazon Redshift connections are read-only in Torvane; "
        "only SELECT/EXPLAIN/SHOW statements are supported");
    // A drop with cascade, of a view as of a table, is refused as one the dialect does not
    // write, before the read-only guard sees a statement.
    for (auto kind : { core::SchemaObjectKind::View, core::SchemaObjectKind::Table }) {
        auto cascade = c->drop_schema_object(
            { "v", std::string("public"), std::nullopt, kind }, true, false);
        ASSERT_FALSE(cascade);
        EXPECT_EQ(cascade.error().text(),
            "Operation not supported: this database does not support DROP ... CASCADE; drop the "
            "dependent objects first");
    }
    // The server's version is asked by the engine's own statement; the connection names none.
    EXPECT_EQ(c->version_query().error().kind(), core::DbErrorKind::NotSupported);
}

TEST(RedshiftExecuteServer, ReadOnlyRequestsRunInAReadOnlyTransaction)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    stand_in_database(port);
    setup(port, "CREATE SEQUENCE IF NOT EXISTS public.rs_seq; GRANT ALL ON public.rs_seq TO app");
    auto c = connect(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    auto ro = query::QueryRequest::from_statement("SELECT nextval('public.rs_seq')");
    ro.enforce_ceiling = true;
    ro.ceiling = query::ExecutionClassification::Read;
    auto refused = c->execute(ro);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("read-only transaction"), std::string::npos)
        << refused.error().text();
    ro.statement = "SELECT current_setting('transaction_read_only')";
    auto inside = c->execute(ro);
    ASSERT_TRUE(inside) << inside.error().text();
    EXPECT_EQ(inside->rows.at(0).at(0), core::Value::text("on"));
    // The rollback ended the transaction: the next plain statement runs in autocommit.
    EXPECT_EQ(run(*c, "SELECT current_setting('transaction_read_only')").rows.at(0).at(0),
        core::Value::text("off"));
}

// Runs `sql` on another thread and waits until the server shows it running.
std::future<core::DbResult<query::QueryResult>> start_slow(
    core::Connection& c, const std::string& sql, std::optional<std::uint32_t> limit = std::nullopt)
{
    auto done = std::async(std::launch::async, [&c, sql, limit] {
        auto r = query::QueryRequest::from_statement(sql);
        r.row_limit = limit;
        return c.execute(r);
    });
    auto& rs = static_cast<RedshiftConnection&>(c);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!rs.running_query() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the statement reaches the server
    return done;
}

TEST(RedshiftCancelServer, HandleActiveQueryAndId)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect(profile(port, "app", "disable", "appdb"));
    ASSERT_TRUE(c);
    auto& rs = static_cast<RedshiftConnection&>(*c);
    auto handle = c->cancel_handle();
    // The identifier cancel goes through the connection interface; on an idle connection, or
    // with the identifier a finished result was tagged with, it finds nothing to cancel.
    core::Connection& conn = *c;
    auto tagged = conn.execute_with_handle(query::QueryRequest::from_statement("SELECT 1"));
    ASSERT_TRUE(tagged) << tagged.error().text();
    for (const auto& id :
        { std::string("00000000-0000-4000-8000-000000000000"), tagged->first.id }) {
        auto r = conn.cancel(id);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().text(), "No matching active query to cancel") << id;
    }
    EXPECT_FALSE(handle->is_cancelled()) << "a cancel by identifier is no cancel request";
    ASSERT_TRUE(c->cancel_active());
    EXPECT_TRUE(handle->is_cancelled()) << "set by a cancel with nothing running";

    auto by_handle = start_slow(*c, "SELECT pg_sleep(30)");
    const auto sent = Clock::now();
    ASSERT_TRUE(handle->cancel());
    ASSERT_EQ(by_handle.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1));
    auto r = by_handle.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Query cancelled");
    EXPECT_FALSE(rs.running_query());

    // A row-limited huge result stays cancellable while its dropped rows stream in. The set
    // function in the select list streams its rows; in FROM it would be stored first.
    auto huge = start_slow(*c, "SELECT generate_series(1, 2000000000) AS g", 10);
    auto id = rs.running_query();
    ASSERT_TRUE(id);
    EXPECT_FALSE(handle->is_cancelled()) << "cleared when a statement starts";
    EXPECT_FALSE(conn.cancel("not-" + *id));
    EXPECT_FALSE(handle->is_cancelled()) << "a cancel of another statement is none";
    // The identifier's hex digits in upper case name the same statement.
    std::string upper = *id;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_TRUE(conn.cancel(upper));
    ASSERT_EQ(huge.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(huge.get().error().text(), "Query cancelled");
    EXPECT_FALSE(handle->is_cancelled()) << "the cancel by identifier leaves the flag alone";

    auto active = start_slow(*c, "SELECT pg_sleep(30)");
    ASSERT_TRUE(c->cancel_active());
    ASSERT_EQ(active.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(active.get().error().text(), "Query cancelled");
    EXPECT_EQ(run(*c, "SELECT 1").rows.size(), 1u) << "the connection is usable after a cancel";
    c.reset();
    EXPECT_TRUE(handle->cancel()) << "a handle outliving its connection finds nothing to cancel";
}

// A cancel that reaches the server before it has read the statement is dropped there; the
// statement must still end, whichever way it was cancelled and whatever it streams.
TEST(RedshiftCancelServer, ACancelAsTheStatementStartsStillEndsIt)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect(profile(port, "app", "disable", "appdb"));
    ASSERT_TRUE(c);
    auto& rs = static_cast<RedshiftConnection&>(*c);
    auto handle = c->cancel_handle();
    struct Case {
        const char* how;
        const char* sql;
        std::optional<std::uint32_t> limit;
    } cases[] = {
        { "id", "SELECT pg_sleep(30)", std::nullopt },
        { "id", "SELECT generate_series(1, 2000000000) AS g", 10 },
        { "active", "SELECT pg_sleep(30)", std::nullopt },
        { "handle", "SELECT generate_series(1, 2000000000) AS g", 10 },
    };
    for (const auto& k : cases) {
        for (int round = 0; round < 5; ++round) {
            auto done = std::async(std::launch::async, [&c, &k] {
                auto r = query::QueryRequest::from_statement(k.sql);
                r.row_limit = k.limit;
                return c->execute(r);
            });
            std::optional<std::string> id;
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!(id = rs.running_query()) && Clock::now() < until)
                std::this_thread::yield();
            ASSERT_TRUE(id) << k.sql;
            const std::string how = k.how;
            ASSERT_TRUE(how == "id"   ? c->cancel(*id)
                    : how == "active" ? c->cancel_active()
                                      : handle->cancel());
            ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
                << k.how << " " << k.sql << " round " << round;
            auto r = done.get();
            ASSERT_FALSE(r) << k.sql;
            EXPECT_EQ(r.error().text(), "Query cancelled") << k.how << " " << k.sql;
        }
    }
    EXPECT_EQ(run(*c, "SELECT 1").rows.size(), 1u) << "the connection is usable after the cancels";
}

TEST(RedshiftDialectServer, LiteralsReadBackOnTheServer)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect(profile(port, "app", "disable", "appdb"));
    ASSERT_TRUE(c);
    const auto& d = c->dialect();
    using core::Value;
    struct Case {
        Value value;
        const char* cast;
        const char* expected;
    } cases[] = {
        { Value::text("O'Brien"), "text", "O'Brien" },
        { Value::text("back\\slash"), "text", "back\\slash" },
        { Value::integer(-42), "int8", "-42" },
        { Value::floating(2.5), "float8", "2.5" },
        { Value::floating(-std::numeric_limits<double>::infinity()), "float8", "-Infinity" },
        { Value::decimal("12.50"), "numeric", "12.50" },
        { Value::boolean(true), "bool", "true" },
        { Value::bytes({ 0x00, 0xAB }), "bytea", "\\x00ab" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 500'000'000 } }),
            "timestamptz AT TIME ZONE 'UTC'", "2024-01-02 03:04:05.5" },
        { Value::date({ 2024, 2, 29 }), "date", "2024-02-29" },
        { Value::time({ 43200, 250'000 }), "time", "12:00:00.00025" },
    };
    for (const auto& k : cases) {
        const std::string sql
            = "SELECT ((" + d.value_to_literal(k.value) + ")::" + k.cast + ")::text";
        auto r = run(*c, sql);
        ASSERT_EQ(r.rows.size(), 1u) << sql;
        EXPECT_EQ(r.rows[0][0], Value::text(k.expected)) << sql;
    }
    EXPECT_EQ(d.qualified_table(std::string("public"), "t"), "\"public\".\"t\"");
}

} // namespace
