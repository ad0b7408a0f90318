// Cancelling running statements with KILL QUERY from a second connection: sleeping,
// computing and streaming statements, cancels naming another statement, cancels that come
// too late, and the session afterwards.

#include "mysql_test_support.hpp"
#include "testing/server_env.hpp"

#include <chrono>
#include <future>

using namespace mysql_test;
using namespace std::chrono_literals;

namespace {

// Waits (bounded) until the connection reports a running statement and returns its id.
std::optional<std::string> wait_running(MysqlConnection& c)
{
    for (int i = 0; i < 500; ++i) {
        if (auto id = c.running_query())
            return id;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// Runs `sql` on another thread, cancels it through a handle taken beforehand once it runs,
// and returns the statement's outcome.
core::DbResult<query::QueryResult> run_and_cancel(core::Connection& c, const std::string& sql)
{
    auto handle = c.cancel_handle();
    auto pending = std::async(std::launch::async,
        [&c, sql] { return c.execute(query::QueryRequest::from_statement(sql)); });
    EXPECT_TRUE(wait_running(as_mysql(c)));
    std::this_thread::sleep_for(100ms); // let the server start on it
    EXPECT_TRUE(handle->cancel());
    EXPECT_TRUE(handle->is_cancelled());
    EXPECT_EQ(pending.wait_for(10s), std::future_status::ready);
    return pending.get();
}

} // namespace

TEST(MysqlCancel, SleepingComputingAndStreamingStatementsEndAsCancelled)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    for (const char* sql : { "SELECT SLEEP(30)", "SELECT BENCHMARK(2000000000, SHA2('x', 256))",
             "SELECT SLEEP(30); SELECT 1" }) {
        SCOPED_TRACE(sql);
        const auto start = std::chrono::steady_clock::now();
        auto r = run_and_cancel(*c, sql);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "Query cancelled");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(run(*c, "SELECT 5").rows.at(0).at(0), core::Value::integer(5));
    }
    // A result that is being read is interrupted with the server's 1317.
    auto handle = c->cancel_handle();
    std::size_t chunks = 0;
    auto r = c->execute_chunked(query::QueryRequest::from_statement(
                                    "SELECT a.seq, b.seq FROM seq_1_to_100000 a, seq_1_to_1000 b"),
        [&](std::vector<query::Row>&&) -> core::DbResult<void> {
            if (++chunks == 1) {
                EXPECT_TRUE(handle->cancel());
            }
            return {};
        });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::DbErrorKind::Cancelled);
    EXPECT_LT(chunks, 100u);
    EXPECT_EQ(run(*c, "SELECT 6").rows.at(0).at(0), core::Value::integer(6));
}

TEST(MysqlCancel, ACancelNamingAnotherStatementTouchesNothing)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    auto& m = as_mysql(*c);
    auto idle = m.cancel_query("00000000-0000-4000-8000-000000000000");
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error().text(), "No matching active query to cancel");
    EXPECT_TRUE(c->cancel_active()); // nothing runs: success, nothing sent

    auto pending = std::async(std::launch::async,
        [&c] { return c->execute(query::QueryRequest::from_statement("SELECT SLEEP(1)")); });
    auto id = wait_running(m);
    ASSERT_TRUE(id);
    auto other = m.cancel_query("00000000-0000-4000-8000-000000000000");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), "No matching active query to cancel");
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    auto r = pending.get();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rows.at(0).at(0), core::Value::integer(0)); // slept its full second

    // The same cancel naming the running statement stops it.
    auto again = std::async(std::launch::async,
        [&c] { return c->execute(query::QueryRequest::from_statement("SELECT SLEEP(30)")); });
    id = wait_running(m);
    ASSERT_TRUE(id);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(m.cancel_query(*id));
    ASSERT_EQ(again.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(again.get().error().kind(), core::DbErrorKind::Cancelled);
}

TEST(MysqlCancel, ALateCancelNeverHitsTheNextStatement)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    auto handle = c->cancel_handle();
    // Cancels aimed at statements that end at about the same moment: whatever the cancel
    // reached, the statement after it always runs.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto pending = std::async(std::launch::async,
            [&c] { return c->execute(query::QueryRequest::from_statement("SELECT SLEEP(0.05)")); });
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + round));
        EXPECT_TRUE(handle->cancel());
        ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
        auto first = pending.get();
        if (!first) {
            EXPECT_EQ(first.error().kind(), core::DbErrorKind::Cancelled);
        }
        auto next = c->execute(query::QueryRequest::from_statement("SELECT SLEEP(0.2), 9"));
        ASSERT_TRUE(next) << next.error().text();
        EXPECT_EQ(next->rows.at(0).at(0), core::Value::integer(0));
        EXPECT_EQ(next->rows.at(0).at(1), core::Value::integer(9));
    }
}
