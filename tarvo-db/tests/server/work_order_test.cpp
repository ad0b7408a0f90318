// The order of a tab's work on its session: a cancel names the unit it stops and stops no
// other, whether that unit waits for its turn or runs; a unit's turn comes in the order asked.
// And the banner's cause: a second connection refused for the tab's own reads is no longer
// reported once the transaction that needed it has ended. The real PostgreSQL test server.

#include "testing/server_env.hpp"

#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <unistd.h>

using namespace tarvo_db;
using tarvo_core::model::DbEngine;
using namespace tarvo_db_server_tests;

namespace {

// Runs `work` as a unit of the session's work on a thread of its own.
template <typename F> auto unit(DbSession& s, WorkId id, F work)
{
    return std::async(std::launch::async, [&s, id, work] {
        const auto scope = s.working(id);
        return work(s);
    });
}

// The server sleeps in a statement of the session whose application name it sets (the
// statement may run as a cursor's FETCH, which is all the activity view shows of it).
bool sleeping_on_server(const std::string& port, const std::string& seconds)
{
    for (int i = 0; i < 100; ++i) {
        if (psql(port,
                "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND "
                "application_name = 'unit "
                    + seconds + "'")
            == "1\n")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

TEST(WorkOrder, ACancelStopsTheUnitItNamesAndNoOther)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open(DbEngine::Postgres, port);
    ASSERT_TRUE(s);
    const ObjectSummary table { "pg_class", "pg_catalog",
        tarvo_db_core::core::SchemaObjectKind::Table };
    const WorkId user = s->new_work();
    const WorkId read = s->new_work();
    // The user's statement holds the connection; the tab's read waits behind it and is
    // cancelled there: it gives up its turn, and the user's statement runs on to its end.
    ASSERT_TRUE(s->run_impl("SET application_name = 'unit 3'", 10));
    auto statement
        = unit(*s, user, [](DbSession& d) { return d.run_impl("SELECT pg_sleep(3)", 10); });
    ASSERT_TRUE(sleeping_on_server(port, "3"));
    auto page = unit(*s, read, [&](DbSession& d) {
        return d.browse_page({ table, "", "", 0, 5 });
    });
    ASSERT_TRUE(s->cancel(read));
    auto left = page.get();
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error(), "Query cancelled");
    auto ran = statement.get();
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->grid->row_count(), 1u);
    // A cancel of the unit that runs stops its statement.
    const WorkId again = s->new_work();
    ASSERT_TRUE(s->run_impl("SET application_name = 'unit 30'", 10));
    auto slow = unit(*s, again, [](DbSession& d) { return d.run_impl("SELECT pg_sleep(30)", 10); });
    ASSERT_TRUE(sleeping_on_server(port, "30"));
    ASSERT_TRUE(s->cancel(again));
    auto stopped = slow.get();
    ASSERT_FALSE(stopped);
    EXPECT_NE(stopped.error().find("cancel"), std::string::npos) << stopped.error();
    // Unit 0 names none: nothing is stopped.
    const WorkId last = s->new_work();
    ASSERT_TRUE(s->run_impl("SET application_name = 'unit 2'", 10));
    auto whole = unit(*s, last, [](DbSession& d) { return d.run_impl("SELECT pg_sleep(2)", 10); });
    ASSERT_TRUE(sleeping_on_server(port, "2"));
    ASSERT_TRUE(s->cancel(0));
    EXPECT_TRUE(whole.get());
}

TEST(WorkOrder, ARefusedSecondConnectionIsNoLongerReportedOnceTheTransactionEnds)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    const std::string role = "one_conn_" + std::to_string(::getpid());
    const auto as_postgres = [&](const std::string& sql) {
        return client("PGPASSWORD='" + env("TEST_PASSWORD") + "' psql 'host=127.0.0.1 port=" + port
                + " user=postgres dbname=appdb sslmode=require' -qAtX",
            sql);
    };
    as_postgres("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role
        + " LOGIN CONNECTION LIMIT 1 PASSWORD '" + env("TEST_PASSWORD")
        + "'; GRANT ALL ON SCHEMA "
          "public TO "
        + role);
    auto saved = entry(DbEngine::Postgres, port);
    saved.user = role;
    auto opened = DbSession::open(saved);
    ASSERT_TRUE(opened) << opened.error();
    auto s = *opened;
    ASSERT_TRUE(s->set_manual_transactions(true));
    ASSERT_TRUE(s->run_impl("SELECT 1", 10));
    ASSERT_TRUE(s->transaction_open());
    // The tab's own read needs a second connection, which the role's limit refuses.
    EXPECT_FALSE(s->objects_impl());
    ASSERT_TRUE(s->reads_refused());
    auto ended = s->finish_transaction("ROLLBACK");
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_FALSE(s->reads_refused()) << *s->reads_refused();
    EXPECT_TRUE(s->objects_impl());
    s.reset();
    as_postgres("DROP ROLE " + role);
}
