// The monitoring catalogue against the real server, as the app account (no right to end
// other sessions) and as root: status metrics, the process list and the kill action.

#include "mysql_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/core/connection/instance_catalog.hpp"

#include <algorithm>

using namespace mysql_test;

namespace {

// Finds the row whose first column is the session id and gives its index, or nullopt if the
// session is not listed. Index 0 is a valid hit, so callers test the optional itself. The cast
// matches the signed integer that a Value holds.
std::optional<std::size_t> row_of(const query::QueryResult& r, unsigned long session)
{
    for (std::size_t i = 0; i < r.rows.size(); ++i)
        if (r.rows[i][0] == core::Value::integer(static_cast<std::int64_t>(session)))
            return i;
    return std::nullopt;
}

} // namespace

TEST(MysqlInstanceCatalog, MetricsAndTheProcessListAsTheAppAccount)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    auto catalog = c->instance_catalog();
    ASSERT_TRUE(catalog);
    auto metrics = catalog->list_metrics();
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->size(), 6u);
    for (const auto& m : *metrics) {
        SCOPED_TRACE(m.id);
        auto sample = catalog->fetch_metric_series(m.id, {});
        ASSERT_TRUE(sample) << sample.error().text();
        ASSERT_EQ(sample->rows.size(), 1u);
        // get_if returns null when the value is not a double, so this has to stop the test before
        // the dereference below.
        ASSERT_NE(sample->rows[0][1].get_if<double>(), nullptr);
        EXPECT_GE(*sample->rows[0][1].get_if<double>(), 0.0);
    }
    // The session that asks is itself connected, so the count cannot be below 1.
    EXPECT_GE(
        *catalog->fetch_metric_series("mysql.threads_connected", {})->rows[0][1].get_if<double>(),
        1.0);
    // An id that is not among this catalogue's metrics fails; it does not come back as an empty
    // series.
    EXPECT_FALSE(catalog->fetch_metric_series("pg.tps", {}));

    auto snapshot = catalog->fetch_inspector_snapshot("mysql.processlist");
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    EXPECT_EQ(snapshot->columns.size(), 8u);
    // The session looks for itself by its own thread id, a row that the server shows even to an
    // account without the right to see other users' sessions.
    auto mine = row_of(*snapshot, as_mysql(*c).thread_id());
    ASSERT_TRUE(mine);
    EXPECT_EQ(snapshot->rows[*mine][1], core::Value::text("app"));
    EXPECT_EQ(snapshot->rows[*mine][3], core::Value::text("appdb"));
    // Without the right to end other sessions no kill is offered, and none is run.
    EXPECT_TRUE(catalog->row_actions("mysql.processlist").empty());
    EXPECT_EQ(catalog->default_dashboard()->title, "MariaDB Instance Overview");

    // The same samples through a request's catalogue context.
    auto req = query::QueryRequest::from_statement("");
    req.context = query::ExecutionContext {};
    // The statement text is empty, so the operation set here alone decides what is read.
    req.context->operation = query::ExecutionContext::InstanceQuery {
        query::ExecutionContext::InstanceQuery::Kind::InspectorSnapshot, "mysql.processlist"
    };
    auto via_execute = c->execute(req);
    ASSERT_TRUE(via_execute) << via_execute.error().text();
    EXPECT_TRUE(row_of(*via_execute, as_mysql(*c).thread_id()));
}

TEST(MysqlInstanceCatalog, RootMayEndAnotherSession)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto admin = root();
    auto victim = app();
    // Two separate connections are needed: one is ended and the other must outlive it.
    ASSERT_TRUE(admin && victim);
    auto catalog = admin->instance_catalog();
    ASSERT_TRUE(catalog);
    auto actions = catalog->row_actions("mysql.processlist");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].id, "kill");
    EXPECT_TRUE(actions[0].destructive);
    auto snapshot = catalog->fetch_inspector_snapshot("mysql.processlist");
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    auto row = row_of(*snapshot, as_mysql(*victim).thread_id());
    ASSERT_TRUE(row); // root sees every account's sessions
    // The id comes from the caller, so text that is not a number must be refused and never pasted
    // into the KILL statement.
    EXPECT_FALSE(
        catalog->execute_row_action("mysql.processlist", "kill", { core::Value::text("1; DROP") }));
    // Ids that name no session are refused: 0 before anything is sent, an unused one by the
    // server.
    for (const auto& [id, text] : std::vector<std::pair<core::Value, std::string>> {
             { core::Value::integer(0), "mysql.processlist kill: session id 0 names no session" },
             { core::Value::text("0"), "mysql.processlist kill: session id 0 names no session" },
             { core::Value::integer(4294967295), "Unknown thread id" } }) {
        // Zero is tried both as an integer and as text, since an id may arrive in either form.
        const auto refused = catalog->execute_row_action("mysql.processlist", "kill", { id });
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().text().find(text), std::string::npos) << refused.error().text();
    }
    // The whole snapshot row is passed as the arguments, with the session id in column 0. A change
    // to the column order of the process list therefore also changes what this action ends.
    ASSERT_TRUE(catalog->execute_row_action("mysql.processlist", "kill", snapshot->rows[*row]));
    // The victim learns of its end only when it next uses the connection. The Connection kind sets
    // a lost session apart from a failed statement.
    auto after = victim->execute(query::QueryRequest::from_statement("SELECT 1"));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind(), core::DbErrorKind::Connection);
    EXPECT_EQ(run(*admin, "SELECT 1").rows.size(), 1u);
}
