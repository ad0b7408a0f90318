// The monitoring catalogue against the test server: metrics by role, samples, the sessions
// and locks snapshots, the request route through execute, and terminating a session.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/core/connection/instance_catalog.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace pg_test;
namespace dc = tarvo_db_core::connection;

namespace {

// Keeps the order of the definitions, so comparing the result with a literal list checks order as
// well as membership.
std::vector<std::string> ids(const std::vector<dc::InstanceMetricDef>& defs)
{
    std::vector<std::string> out;
    for (const auto& d : defs)
        out.push_back(d.id);
    return out;
}

// Compares the first column with the pid as text, because the snapshot carries pids as text
// values; an integer value is not what it looks for. The returned pointer refers into r.rows, so
// it is valid only while that result lives. It is null when no row matches, which callers must
// assert first.
const query::Row* row_of_pid(const query::QueryResult& r, int pid)
{
    for (const auto& row : r.rows)
        if (row.at(0) == core::Value::text(std::to_string(pid)))
            return &row;
    return nullptr;
}

} // namespace

TEST(PostgresInstanceCatalog, MetricsAndActionsFollowTheRole)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto plain = connect_or_fail(profile(port, "app", "disable"));
    auto admin = connect_or_fail(profile(port, "postgres", "disable", "postgres"));
    ASSERT_TRUE(plain && admin);
    auto plain_catalog = plain->instance_catalog();
    auto admin_catalog = admin->instance_catalog();
    ASSERT_TRUE(plain_catalog && admin_catalog);

    // Without pg_monitor there is no "pg.tps"; the test server has no pg_stat_statements.
    auto plain_metrics = plain_catalog->list_metrics();
    ASSERT_TRUE(plain_metrics) << plain_metrics.error().text();
    // The whole list is compared, so adding, dropping or reordering a metric for a plain role
    // breaks this check.
    EXPECT_EQ(ids(*plain_metrics),
        (std::vector<std::string> { "pg.cache_hit_ratio", "pg.active_connections",
            "pg.idle_connections", "pg.blocks_read" }));
    auto admin_metrics = admin_catalog->list_metrics();
    ASSERT_TRUE(admin_metrics);
    EXPECT_EQ(ids(*admin_metrics).front(), "pg.tps");
    // Five is the four metrics of the plain role plus "pg.tps", which goes to the front rather
    // than the end.
    EXPECT_EQ(admin_metrics->size(), 5u);
    // The default dashboard does not follow the role: its first widget names "pg.tps" even here,
    // where list_metrics leaves that metric out.
    EXPECT_EQ(plain_catalog->default_dashboard()->widgets.front().source_id, "pg.tps");

    // An action depends on both role and inspector: "kill" is offered for "pg.activity" to the
    // admin, not to the plain role, and not for "pg.locks".
    EXPECT_TRUE(plain_catalog->row_actions("pg.activity").empty());
    ASSERT_EQ(admin_catalog->row_actions("pg.activity").size(), 1u);
    EXPECT_EQ(admin_catalog->row_actions("pg.activity")[0].id, "kill");
    EXPECT_TRUE(admin_catalog->row_actions("pg.locks").empty());

    struct Sample {
        const char* id;
        const char* column;
    };
    // The value column is not always the metric id without its prefix: the ratio gains "_pct", and
    // both connection counts share "connection_count".
    const Sample samples[] = { { "pg.tps", "tps" }, { "pg.cache_hit_ratio", "cache_hit_ratio_pct" },
        { "pg.active_connections", "connection_count" },
        { "pg.idle_connections", "connection_count" }, { "pg.blocks_read", "blocks_read" } };
    // Taken before the first fetch and in the unit of timestamp_ms, so it is a lower bound for
    // each sample's timestamp. Equality is allowed because a fetch can finish within the same
    // millisecond.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                            .count();
    for (const auto& s : samples) {
        auto r = admin_catalog->fetch_metric_series(s.id, {});
        ASSERT_TRUE(r) << s.id << ": " << r.error().text();
        ASSERT_EQ(r->columns.size(), 2u);
        EXPECT_EQ(r->columns[0].name, "timestamp_ms");
        EXPECT_EQ(r->columns[1].name, s.column);
        ASSERT_EQ(r->rows.size(), 1u);
        EXPECT_GE(*r->rows[0][0].get_if<std::int64_t>(), before);
        // Values are doubles even for counts, while the timestamp is a 64-bit integer; get_if
        // depends on exactly these types.
        EXPECT_GE(*r->rows[0][1].get_if<double>(), 0.0);
    }
    // This very session runs the sample, so at least one backend is active.
    auto active = admin_catalog->fetch_metric_series("pg.active_connections", {});
    EXPECT_GE(*active->rows[0][1].get_if<double>(), 1.0);
    auto ratio = admin_catalog->fetch_metric_series("pg.cache_hit_ratio", {});
    EXPECT_LE(*ratio->rows[0][1].get_if<double>(), 100.0);

    // This id is known to the catalogue but its source is absent on the server, so it fails as a
    // Query error, unlike the unknown ids below, which are reported as not supported.
    auto statements = admin_catalog->fetch_metric_series("pg.stat_statements.mean_exec_ms", {});
    ASSERT_FALSE(statements);
    EXPECT_EQ(statements.error().kind(), core::DbErrorKind::Query);
    // Ids are matched exactly: the trailing space in "pg.tps " makes it unknown, and the message
    // repeats the id with that space.
    for (const char* unknown : { "pg.nope", "pg.tps " }) {
        auto r = admin_catalog->fetch_metric_series(unknown, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
            std::string("Operation not supported: unknown instance metric: ") + unknown);
    }
    EXPECT_EQ(admin_catalog->fetch_inspector_snapshot("pg.activity ").error().text(),
        "Operation not supported: unknown inspector: pg.activity ");
}

TEST(PostgresInstanceCatalog, SnapshotsThroughTheCatalogueAndThroughExecute)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    auto other = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c && other);
    auto& pg = dynamic_cast<tarvo_db_postgres::driver::PostgresConnection&>(*c);
    auto& holder = dynamic_cast<tarvo_db_postgres::driver::PostgresConnection&>(*other);
    // The drop clears a table left by an interrupted run. The table is created before BEGIN, so it
    // is committed and outlives the ROLLBACK below, which is why the test drops it explicitly at
    // the end.
    run(*other, "DROP TABLE IF EXISTS lock_probe; CREATE TABLE lock_probe (id int)");
    // PostgreSQL accepts LOCK TABLE only inside a transaction block and holds the lock until that
    // transaction ends, so it stays visible to the other connection until the ROLLBACK.
    run(*other, "BEGIN");
    run(*other, "LOCK TABLE lock_probe IN EXCLUSIVE MODE");

    auto catalog = c->instance_catalog();
    auto activity = catalog->fetch_inspector_snapshot("pg.activity");
    ASSERT_TRUE(activity) << activity.error().text();
    ASSERT_EQ(activity->columns.size(), 9u);
    EXPECT_EQ(activity->columns[7].name, "query_age_secs");
    EXPECT_EQ(activity->columns[7].type_name, "float8");
    EXPECT_FALSE(activity->columns[0].nullable);
    const auto* mine = row_of_pid(*activity, pg.backend_pid());
    ASSERT_TRUE(mine);
    // The session sees itself as active because it is running the snapshot query at that moment.
    EXPECT_EQ(mine->at(4), core::Value::text("active"));
    EXPECT_EQ(mine->at(7).kind(), core::ValueKind::Float);

    // The same snapshot as a request of execute, which runs no SQL text of its own.
    query::QueryRequest routed = query::QueryRequest::from_statement("SELECT 'not run'");
    routed.context = query::ExecutionContext {};
    routed.context->operation
        = { query::ExecutionContext::InstanceQuery::Kind::InspectorSnapshot, "pg.locks" };
    auto locks = c->execute(routed);
    ASSERT_TRUE(locks) << locks.error().text();
    ASSERT_EQ(locks->columns.size(), 7u);
    bool found = false;
    // Other sessions, and the holder itself, may have further lock rows, so a row must match both
    // pid and table. The found flag keeps the test from passing when no row matches and the inner
    // checks never run.
    for (const auto& row : locks->rows)
        if (row[0] == core::Value::text(std::to_string(holder.backend_pid()))
            && row[3] == core::Value::text("lock_probe")) {
            found = true;
            EXPECT_EQ(row[4], core::Value::text("ExclusiveLock"));
            EXPECT_EQ(row[5], core::Value::text("true"));
        }
    EXPECT_TRUE(found);
    // Only the operation is replaced; the same request, with its unused statement, now takes the
    // metric route.
    routed.context->operation
        = { query::ExecutionContext::InstanceQuery::Kind::MetricSeries, "pg.blocks_read" };
    auto sample = c->execute(routed);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->columns[1].name, "blocks_read");
    run(*other, "ROLLBACK");
    run(*other, "DROP TABLE lock_probe");
}

TEST(PostgresInstanceCatalog, TerminatingASessionChecksThePid)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto admin = connect_or_fail(profile(port, "postgres", "disable", "postgres"));
    auto victim = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(admin && victim);
    const int pid
        = dynamic_cast<tarvo_db_postgres::driver::PostgresConnection&>(*victim).backend_pid();
    auto catalog = admin->instance_catalog();

    struct Bad {
        std::vector<core::Value> row;
        std::string text;
    };
    // The cases go from unreadable to well-formed: no column or a float gives no pid, bad text
    // fails to parse, and a parsed pid may still name no session. 2147483648 is one above the
    // 32-bit maximum and fails as an integer, while 2147483647 fits and fails only at the session
    // lookup.
    const Bad bad[] = {
        { {}, "pg.activity kill: could not read pid from row" },
        { { core::Value::floating(1.0) }, "pg.activity kill: could not read pid from row" },
        { { core::Value::text("12a") }, "pg.activity kill: pid '12a' is not a valid integer" },
        { { core::Value::text("2147483648") },
            "pg.activity kill: pid '2147483648' is not a valid integer" },
        { { core::Value::text(" ") }, "pg.activity kill: pid ' ' is not a valid integer" },
        // Ids that name no session of this server: refused, never reported as terminated.
        { { core::Value::integer(0) }, "pg.activity kill: pid 0 names no session" },
        { { core::Value::text("-5") }, "pg.activity kill: pid -5 names no session" },
        { { core::Value::integer(2147483647) },
            "pg.activity kill: no session has pid 2147483647; it may have ended already" },
    };
    for (const auto& b : bad) {
        auto r = catalog->execute_row_action("pg.activity", "kill", b.row);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::Query);
        EXPECT_NE(r.error().text().find(b.text), std::string::npos) << r.error().text();
    }
    // The pid is that of a live session, so the inspector alone causes the refusal, and the victim
    // must survive it for the last step.
    EXPECT_EQ(catalog->execute_row_action("pg.locks", "kill", { core::Value::integer(pid) })
                  .error()
                  .text(),
        "Operation not supported: row action 'kill' not supported for inspector 'pg.locks'");

    // A plain user is refused by the server (not by the catalogue) when the target is another
    // role's session.
    auto plain = connect_or_fail(profile(port, "app", "disable"));
    // The target is the admin's session because PostgreSQL lets a role terminate its own sessions,
    // so the victim, also "app", would not be refused. 42501 is the SQLSTATE for insufficient
    // privilege.
    auto refused = plain->instance_catalog()->execute_row_action("pg.activity", "kill",
        { core::Value::integer(
            dynamic_cast<tarvo_db_postgres::driver::PostgresConnection&>(*admin).backend_pid()) });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("42501"), std::string::npos) << refused.error().text();

    // Spaces around the digits are accepted, whereas the lone space above is rejected.
    ASSERT_TRUE(catalog->execute_row_action(
        "pg.activity", "kill", { core::Value::text(" " + std::to_string(pid) + " ") }));
    bool ended = false;
    // The server ends a session asynchronously, so success above does not mean it is already gone.
    // Polling allows up to 50 waits of 100 ms, about five seconds, and stops at the first failed
    // ping.
    for (int i = 0; i < 50 && !ended; ++i) {
        ended = !victim->ping();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ended) << "the terminated session still answers";
}
