// The instance catalogue (sessions, kill, counters, dashboard) on rows the TDS fake records:
// no SQL Server can run on this machine, so the fake stands in for it and fails any batch
// whose text the catalogue was not expected to send.

#include "db/core/connection/instance_catalog.hpp"
#include "db/mssql/tests/fake_fixture.hpp"

#include <gtest/gtest.h>

using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using tarvo_db_core::query::QueryRequest;
namespace dc = tarvo_db_core::connection;
using namespace tds_fake;

namespace {

// The fake matches a batch by its text, so this must equal the probe the catalogue sends.
// HAS_PERMS_BY_NAME answers 1, 0 or NULL, and the fixture can script each of the three.
const std::string permission = "SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW SERVER STATE')";
// The LEFT JOIN keeps sessions that have no running request, and their r columns then arrive as
// NULL. The ORDER BY puts the session with the most CPU time first. The snapshot test scripts its
// columns in the order of this select list.
const std::string sessions_sql
    = "SELECT s.session_id, s.login_name, s.host_name, s.program_name, s.status, s.cpu_time, "
      "s.memory_usage, r.command, LEFT(r.status, 50) AS req_status, r.wait_type, r.wait_time, "
      "r.blocking_session_id FROM sys.dm_exec_sessions s LEFT JOIN sys.dm_exec_requests r ON "
      "s.session_id = r.session_id WHERE s.is_user_process = 1 ORDER BY s.cpu_time DESC";

// Builds the batch text for one counter. AND binds tighter than OR, so there are two ways to
// match: the given instance, or the blank instance when the argument is empty. With "_Total" the
// second half compares N'_Total' = '' and is false, so only the _Total row can match.
std::string single_counter(const std::string& name, const std::string& instance)
{
    return "SELECT CAST(cntr_value AS float) FROM sys.dm_os_performance_counters WHERE "
           "counter_name = N'"
        + name + "' AND (instance_name = N'" + instance + "' OR N'" + instance
        + "' = '' AND instance_name = '')";
}

// Both counters are read in one batch. There is no ORDER BY, so the two rows may arrive in either
// order and have to be told apart by counter_name.
const std::string ratio_sql
    = "SELECT counter_name, CAST(cntr_value AS float) FROM sys.dm_os_performance_counters WHERE "
      "counter_name IN (N'Buffer cache hit ratio', N'Buffer cache hit ratio base') AND "
      "(instance_name = N'' OR N'' = '' AND instance_name = '')";

// Encodes a one-column float result with one row per value. An empty vector still yields the
// column, only without rows, which is how a counter the server does not have is scripted.
std::string float_rows(const std::vector<double>& values)
{
    // The column has no name because the CAST in the query has no alias.
    ResultSet r { { col::fltn("", 8) }, {} };
    for (double v : values)
        r.rows.push_back(val::flt8(v));
    return result(r);
}

// Opens a connection to the fake and takes the instance catalogue from it. The permission answer
// is fixed at construction, so a test that needs another answer builds another fixture.
struct Catalogued : Fixture {
    std::unique_ptr<tarvo_db_core::core::Connection> conn;
    // Stays null when the connection fails. Tests also call it after conn->close() to check the
    // error a closed connection gives.
    std::shared_ptr<dc::InstanceCatalog> catalog;
    /// `granted`: the permission probe's answer; none answers NULL.
    explicit Catalogued(std::optional<int> granted = 1)
    {
        // Scripted before connecting, so the answer is in place whenever the connection or the
        // catalogue asks for it.
        fake.on(permission,
            result({ { col::intn("", 4) }, { granted ? val::intn(*granted, 4) : val::null1() } }));
        conn = connect();
        if (conn)
            catalog = conn->instance_catalog();
    }
    // A running total of the batches recorded by the fake. Tests compare two readings to show that
    // a call sent nothing, since the absolute number includes earlier traffic.
    std::size_t sent() const { return fake.batches().size(); }
    // Call this last in a test, since it sees only what has been sent so far. ADD_FAILURE does not
    // stop the test, so every stray batch is reported, not just the first.
    void no_stray_batch() const
    {
        for (const auto& b : fake.unexpected())
            ADD_FAILURE() << "unexpected batch: " << b;
    }
};

} // namespace

// Runs the same checks for a probe answer of 1, 0 and NULL. Only 1 counts as granted; the other
// two empty the metric, inspector and row action lists, while the five dashboard widgets stay the
// same.
TEST(MssqlInstanceCatalog, ThePermissionGatesTheListsButNotTheDashboard)
{
    struct Case {
        std::optional<int> probe;
        bool granted;
    };
    for (const Case c : { Case { 1, true }, Case { 0, false }, Case { std::nullopt, false } }) {
        Catalogued fx(c.probe);
        ASSERT_TRUE(fx.catalog);
        const auto metrics = fx.catalog->list_metrics();
        const auto inspectors = fx.catalog->list_inspectors();
        // Lacking the permission is not an error: both calls must succeed and simply return empty
        // lists.
        ASSERT_TRUE(metrics && inspectors);
        EXPECT_EQ(metrics->size(), c.granted ? 9u : 0u);
        EXPECT_EQ(inspectors->size(), c.granted ? 1u : 0u);
        EXPECT_EQ(fx.catalog->row_actions("mssql.active_sessions").size(), c.granted ? 1u : 0u);
        // An unknown inspector has no row actions, even when the permission is granted.
        EXPECT_TRUE(fx.catalog->row_actions("mssql.other").empty());
        const auto board = fx.catalog->default_dashboard();
        ASSERT_TRUE(board);
        EXPECT_EQ(board->title, "SQL Server Instance Overview");
        // Fatal on a wrong size, because the checks below index widget 4.
        ASSERT_EQ(board->widgets.size(), 5u);
        EXPECT_EQ(board->widgets[4].source_id, "mssql.active_sessions");
        EXPECT_EQ(board->widgets[4].kind, dc::DashboardWidgetKind::Inspector);
        EXPECT_EQ(board->widgets[4].width, 12u);
        // The lists are empty without the permission, so front() and back() may be called only in
        // this branch.
        if (c.granted) {
            EXPECT_EQ(metrics->front().id, "mssql.batch_requests_per_sec");
            EXPECT_EQ(metrics->back().id, "mssql.server_memory_kb");
            for (const auto& m : *metrics) {
                EXPECT_EQ(m.period_seconds, 15u) << m.id;
                EXPECT_TRUE(m.description.empty()) << m.id;
            }
            EXPECT_EQ(inspectors->front().id, "mssql.active_sessions");
            EXPECT_EQ(inspectors->front().period_seconds, 10u);
            EXPECT_TRUE(fx.catalog->row_actions("mssql.active_sessions").front().destructive);
            // Every widget names a listed metric or inspector.
            for (const auto& w : board->widgets)
                EXPECT_TRUE(w.source_id == "mssql.active_sessions"
                    || std::any_of(metrics->begin(), metrics->end(),
                        [&](const auto& m) { return m.id == w.source_id; }))
                    << w.source_id;
        }
        fx.no_stray_batch();
    }
}

TEST(MssqlInstanceCatalog, SessionsSnapshotKeepsServerOrderAndNulls)
{
    // Without the permission the snapshot is still asked of the server.
    Catalogued fx(0);
    // One column for each item in the select list, in the same order. The nvarchar sizes are in
    // bytes, two per character, so LEFT(r.status, 50) becomes 100.
    const std::vector<Column> cols = { col::intn("session_id", 2), col::nvarchar("login_name", 256),
        col::nvarchar("host_name", 256), col::nvarchar("program_name", 256),
        col::nvarchar("status", 60), col::intn("cpu_time", 4), col::intn("memory_usage", 4),
        col::nvarchar("command", 64), col::nvarchar("req_status", 100),
        col::nvarchar("wait_type", 120), col::intn("wait_time", 4),
        col::intn("blocking_session_id", 2) };
    // Cells are joined in column order. This session has a request but waits on nothing, so only
    // wait_type is NULL.
    const std::string running = val::intn(52, 2) + val::nvarchar("sa") + val::nvarchar("box")
        + val::nvarchar("torvane/1.1.1") + val::nvarchar("running") + val::intn(900, 4)
        + val::intn(3, 4) + val::nvarchar("SELECT") + val::nvarchar("running") + val::null_short()
        + val::intn(0, 4) + val::intn(0, 2);
    // A session without a request: the last five cells are NULL, as the LEFT JOIN leaves them. The
    // marker depends on the column type: nvarchar has a two-byte length and takes null_short,
    // while the integers have a one-byte length and take null1.
    const std::string idle = val::intn(57, 2) + val::nvarchar("app") + val::nvarchar("web")
        + val::nvarchar("pool") + val::nvarchar("sleeping") + val::intn(10, 4) + val::intn(2, 4)
        + val::null_short() + val::null_short() + val::null_short() + val::null1() + val::null1();
    fx.fake.on(sessions_sql, result({ cols, { running, idle } }));
    auto snap = fx.catalog->fetch_inspector_snapshot("mssql.active_sessions");
    ASSERT_TRUE(snap) << snap.error().text();
    ASSERT_EQ(snap->columns.size(), 12u);
    EXPECT_EQ(snap->columns[0].name, "session_id");
    // The type name follows the wire width: a two-byte integer is reported as smallint.
    EXPECT_EQ(snap->columns[0].type_name, "smallint");
    EXPECT_FALSE(snap->columns[0].nullable);
    EXPECT_EQ(snap->columns[11].name, "blocking_session_id");
    ASSERT_EQ(snap->rows.size(), 2u);
    EXPECT_EQ(snap->rows[0][0], Value::integer(52));
    EXPECT_EQ(snap->rows[0][7], Value::text("SELECT"));
    EXPECT_EQ(snap->rows[1][0], Value::integer(57));
    // Columns 7 to 11 come from the request side of the join. They must stay NULL and not turn
    // into empty text or zero.
    for (std::size_t i = 7; i < 12; ++i)
        EXPECT_TRUE(snap->rows[1][i].is_null()) << snap->columns[i].name;
    EXPECT_FALSE(snap->metadata);

    // The same through a console request; a row limit is refused before sending.
    QueryRequest through;
    through.context.emplace();
    through.context->operation = tarvo_db_core::query::ExecutionContext::InstanceQuery {
        tarvo_db_core::query::ExecutionContext::InstanceQuery::Kind::InspectorSnapshot,
        "mssql.active_sessions"
    };
    auto answered = fx.conn->execute(through);
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_EQ(answered->rows.size(), 2u);
    through.row_limit = 10;
    // Read after both successful snapshots, so the limited request and the unknown ids below must
    // leave the count unchanged.
    const auto before = fx.sent();
    auto limited = fx.conn->execute(through);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind(), DbErrorKind::NotSupported);
    EXPECT_NE(limited.error().text().find("instance inspector query"), std::string::npos);

    // Ids are compared exactly: a change of case or a trailing space makes an id unknown, and the
    // message repeats it as given.
    for (const char* id : { "MSSQL.ACTIVE_SESSIONS", "mssql.active_sessions " }) {
        auto unknown = fx.catalog->fetch_inspector_snapshot(id);
        ASSERT_FALSE(unknown);
        EXPECT_EQ(unknown.error().kind(), DbErrorKind::NotSupported);
        EXPECT_NE(unknown.error().text().find(std::string("unknown inspector: ") + id),
            std::string::npos);
    }
    EXPECT_EQ(fx.sent(), before);
    fx.no_stray_batch();
}

// Covers how the id is parsed, its range, the batch sent, and the refusals of the catalogue and of
// the server.
TEST(MssqlInstanceCatalog, KillTakesTheSessionIdOfTheRow)
{
    Catalogued fx;
    struct Case {
        // A single cell is enough: the session id is taken from the first value of the row.
        std::vector<Value> row;
        const char* sent; // the KILL sent, or none
        const char* error; // the text of the refusal
    };
    // Text may have surrounding spaces and one leading plus, and the KILL is built from the parsed
    // number, so " 57 " sends "KILL 57". Parsing comes before the range check: "-3" parses and is
    // out of range, whereas "+-5" is not an integer at all. NULL, floating and absent cells count
    // as unreadable, even a floating 57.
    const Case cases[] = {
        { { Value::text(" 57 ") }, "KILL 57", nullptr },
        { { Value::text("+57") }, "KILL 57", nullptr },
        { { Value::integer(32767) }, "KILL 32767", nullptr },
        { { Value::text("5x") }, nullptr, "session_id '5x' is not a valid integer" },
        { { Value::text("+-5") }, nullptr, "session_id '+-5' is not a valid integer" },
        { { Value::text("") }, nullptr, "session_id '' is not a valid integer" },
        { { Value::integer(0) }, nullptr, "session_id 0 out of valid range [1..32767]" },
        { { Value::integer(32768) }, nullptr, "session_id 32768 out of valid range [1..32767]" },
        { { Value::text("-3") }, nullptr, "session_id -3 out of valid range [1..32767]" },
        { { Value::null() }, nullptr, "could not read session_id from row" },
        { { Value::floating(57) }, nullptr, "could not read session_id from row" },
        { {}, nullptr, "could not read session_id from row" },
    };
    // Only the two ids that the accepted cases send are scripted, each answered by a completion
    // without rows.
    for (const char* id : { "KILL 57", "KILL 32767" })
        fx.fake.on(id, done(0, 0));
    for (const auto& c : cases) {
        const auto before = fx.sent();
        auto r = fx.catalog->execute_row_action("mssql.active_sessions", "kill", c.row);
        const auto batches = fx.fake.batches();
        if (c.sent) {
            EXPECT_TRUE(r) << c.sent << ": " << r.error().text();
            // Exactly one new batch, so back() is the KILL of this case and not one left from an
            // earlier case.
            ASSERT_EQ(batches.size(), before + 1) << c.sent;
            EXPECT_EQ(batches.back(), c.sent);
        } else {
            ASSERT_FALSE(r) << c.error;
            EXPECT_EQ(r.error().kind(), DbErrorKind::Query);
            EXPECT_EQ(r.error().text(), std::string("mssql.active_sessions kill: ") + c.error);
            // A bad id is refused before anything reaches the server.
            EXPECT_EQ(batches.size(), before) << c.error;
        }
    }
    // The id is valid here, so the refusal is due to the action name alone. It is NotSupported,
    // unlike the Query error for a bad id.
    auto other = fx.catalog->execute_row_action(
        "mssql.active_sessions", "terminate", { Value::integer(57) });
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind(), DbErrorKind::NotSupported);
    EXPECT_TRUE(other.error().text().ends_with(
        "row action 'terminate' not supported for inspector 'mssql.active_sessions'"))
        << other.error().text();

    // A session that does not exist: the server's refusal, and nothing is left pending.
    auto gone
        = fx.catalog->execute_row_action("mssql.active_sessions", "kill", { Value::integer(99) });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), DbErrorKind::Query);
    EXPECT_NE(gone.error().text().find("99 is not an active process ID"), std::string::npos);
    // The connection must still answer after the server has refused a batch.
    EXPECT_TRUE(fx.conn->ping());

    EXPECT_TRUE(fx.conn->close());
    // The row is valid, so the closed connection is the only reason to fail. The text is compared
    // whole: this error carries no "kill:" prefix.
    auto closed
        = fx.catalog->execute_row_action("mssql.active_sessions", "kill", { Value::integer(57) });
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), "no active client");
    fx.no_stray_batch();
}

// Follows single-counter metrics from the scripted batch to the two-column sample, then through
// the console path, unknown ids, a server refusal and a closed connection.
TEST(MssqlInstanceCatalog, CounterSamples)
{
    Catalogued fx;
    fx.fake.on(single_counter("User Connections", ""), float_rows({ 17 }));
    fx.fake.on(single_counter("Lock Waits/sec", "_Total"), float_rows({ 4242 }));
    fx.fake.on(single_counter("Page writes/sec", ""), float_rows({}));
    auto users = fx.catalog->fetch_metric_series("mssql.user_connections", {});
    ASSERT_TRUE(users) << users.error().text();
    ASSERT_EQ(users->columns.size(), 2u);
    EXPECT_EQ(users->columns[0].name, "timestamp_ms");
    EXPECT_EQ(users->columns[0].kind, tarvo_db_core::query::ColumnKind::Timestamp);
    // The column carries the metric's display name, which differs in case from the counter name
    // "User Connections" in the batch.
    EXPECT_EQ(users->columns[1].name, "User connections");
    EXPECT_EQ(users->columns[1].type_name, "float");
    ASSERT_EQ(users->rows.size(), 1u);
    EXPECT_EQ(users->rows[0][1], Value::floating(17));
    // The scripted row holds only the value 17, so the timestamp is added on the client side, as
    // milliseconds since the epoch.
    const auto* ms = users->rows[0][0].get_if<std::int64_t>();
    ASSERT_TRUE(ms);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The sample was taken before now was read, so it cannot be later. The lower bound leaves a
    // minute for a slow run.
    EXPECT_LE(*ms, now);
    EXPECT_GT(*ms, now - 60'000);

    // The lock counter reads the _Total instance (the script matches no other text).
    auto locks = fx.catalog->fetch_metric_series("mssql.lock_waits_per_sec", {});
    ASSERT_TRUE(locks) << locks.error().text();
    EXPECT_EQ(locks->rows[0][1], Value::floating(4242));
    // No counter row is a zero, not an error.
    auto none = fx.catalog->fetch_metric_series("mssql.page_writes_per_sec", {});
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_EQ(none->rows[0][1], Value::floating(0));

    // Through a console request.
    QueryRequest through;
    through.context.emplace();
    through.context->operation = tarvo_db_core::query::ExecutionContext::InstanceQuery {
        tarvo_db_core::query::ExecutionContext::InstanceQuery::Kind::MetricSeries,
        "mssql.user_connections"
    };
    // Sends the same batch again, and the one scripted answer serves both calls.
    auto answered = fx.conn->execute(through);
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_EQ(answered->rows[0][1], Value::floating(17));
    // Even a limit the one-row result would meet is refused; the limit itself is what is not
    // supported.
    through.row_limit = 1;
    auto limited = fx.conn->execute(through);
    ASSERT_FALSE(limited);
    EXPECT_NE(limited.error().text().find("instance metric query"), std::string::npos);

    const auto before = fx.sent();
    for (const char* id : { "mssql.nope", "MSSQL.USER_CONNECTIONS" }) {
        auto unknown = fx.catalog->fetch_metric_series(id, {});
        ASSERT_FALSE(unknown);
        EXPECT_EQ(unknown.error().kind(), DbErrorKind::NotSupported);
        EXPECT_TRUE(unknown.error().text().ends_with(std::string("unknown instance metric: ") + id))
            << unknown.error().text();
    }
    EXPECT_EQ(fx.sent(), before);

    // A refusal of the server comes back with its text.
    fx.fake.on(single_counter("Batch Requests/sec", ""),
        error(300, "VIEW SERVER STATE permission was denied on object 'server'.")
            + done(done_error, 0));
    // The probe answered 1 in this fixture, yet the server can still refuse the read, and that
    // must surface as a Query error.
    auto denied = fx.catalog->fetch_metric_series("mssql.batch_requests_per_sec", {});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind(), DbErrorKind::Query);
    EXPECT_NE(
        denied.error().text().find("VIEW SERVER STATE permission was denied"), std::string::npos);

    EXPECT_TRUE(fx.conn->close());
    auto closed = fx.catalog->fetch_metric_series("mssql.user_connections", {});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), "no active client");
    fx.no_stray_batch();
}

// The metric is a percentage, 100 * counter / base: 950 over 1000 gives 95, and 100 over 400 gives
// 25.
TEST(MssqlInstanceCatalog, BufferCacheHitRatioDividesByItsBase)
{
    struct Case {
        const char* what;
        // Counter name and value in the order the server returns them; an empty optional is sent
        // as NULL.
        std::vector<std::pair<std::string, std::optional<double>>> rows;
        double expected;
    };
    const std::string name = "Buffer cache hit ratio";
    const std::string base = "Buffer cache hit ratio base";
    // The counter's name is a prefix of its base's name, so the rows must be told apart by the
    // full name once trailing padding is removed. A zero, NULL or absent base, or an absent
    // counter, gives 0 and neither an error nor a division by zero.
    const Case cases[] = {
        { "counter and base", { { name, 950 }, { base, 1000 } }, 95.0 },
        { "base first, names padded", { { base + "    ", 400 }, { name + "   ", 100 } }, 25.0 },
        { "base zero", { { name, 950 }, { base, 0 } }, 0.0 },
        { "no base row", { { name, 950 } }, 0.0 },
        { "no counter row", { { base, 1000 } }, 0.0 },
        { "NULL base", { { name, 950 }, { base, std::nullopt } }, 0.0 },
    };
    // Each case scripts a different answer to the same batch text, so each gets its own fixture.
    for (const auto& c : cases) {
        Catalogued fx;
        ResultSet r { { col::nvarchar("counter_name", 256), col::fltn("", 8) }, {} };
        for (const auto& [n, v] : c.rows)
            r.rows.push_back(val::nvarchar(n) + (v ? val::flt8(*v) : val::null1()));
        fx.fake.on(ratio_sql, result(r));
        auto sample = fx.catalog->fetch_metric_series("mssql.buffer_cache_hit_ratio", {});
        ASSERT_TRUE(sample) << c.what << ": " << sample.error().text();
        EXPECT_EQ(sample->rows[0][1], Value::floating(c.expected)) << c.what;
        EXPECT_EQ(sample->columns[1].name, "Buffer cache hit ratio");
        fx.no_stray_batch();
    }
}
