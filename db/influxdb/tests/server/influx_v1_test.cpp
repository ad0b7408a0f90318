// Against the real InfluxDB 1.6.7 of scripts/test-servers (authentication on, database tarvo
// with the measurements cpu and mem).

#include "db/influxdb/driver/connection.hpp"
#include "db/influxdb/tests/server/support.hpp"
#include "tarvo-base/http.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace influx_test;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using tarvo_db_core::query::ExecutionContext;
using tarvo_db_core::query::QueryRequest;

// Milliseconds since the epoch by the wall clock, the unit in which the tests give the window's
// start and end.
std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds a request whose context names its own database, mode and window, so it also runs on a
// connection opened without a database. The bounds are epoch milliseconds. The mode starts as
// "influxql"; a test that needs another one overwrites context->source->mode afterwards.
QueryRequest windowed(std::string text, std::int64_t start, std::int64_t end,
    std::vector<std::string> sources = { "tarvo" })
{
    auto r = QueryRequest::from_statement(std::move(text));
    ExecutionContext c;
    c.source = ExecutionContext::SourceSelection { std::move(sources), "influxql", start, end };
    r.context = std::move(c);
    return r;
}

TEST(InfluxV1, PingAndTestTellAWrongPasswordFromAStoppedServer)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto good = connect(v1_profile(port, "tarvo"), password);
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->ping());
    // Connecting succeeds even with a wrong password: the refusal is expected from the first
    // request, here the ping and then a statement, and both must report it as Authentication.
    auto bad = connect(v1_profile(port, "tarvo"), "wrong");
    ASSERT_TRUE(bad);
    auto refused = bad->ping();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::Authentication);
    EXPECT_EQ(refused.error().text(),
        "Authentication failed: authentication failed: authorization failed");
    auto run = bad->execute(QueryRequest::from_statement("SHOW MEASUREMENTS"));
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), DbErrorKind::Authentication);
    // Nothing listens on the port below the server's own.
    auto gone = connect(v1_profile(std::to_string(std::stoi(port) - 1), "tarvo"), password);
    ASSERT_TRUE(gone);
    auto down = gone->ping();
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().kind(), DbErrorKind::Connection);
    // The driver's own connection test, made without a connection object, must fail on the same
    // dead port; here just the failure is checked, not its kind.
    tarvo_db_influxdb::driver::InfluxDriver d;
    EXPECT_FALSE(d.test_connection(v1_profile(std::to_string(std::stoi(port) - 1), "tarvo")));
}

TEST(InfluxV1, SavedEntryLearnsTheVersionAndLogsInWithUserAndPassword)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    // This profile takes the port as a number where v1_profile takes it as text, hence the
    // conversion.
    auto c = connect(saved_profile(static_cast<std::uint16_t>(std::stoi(port)), "tarvo"), password);
    ASSERT_TRUE(c);
    auto spec = c->source_context_spec();
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->container_label, "Database");
    EXPECT_EQ(spec->modes.size(), 1u);
    auto r = c->execute(QueryRequest::from_statement("SELECT * FROM cpu WHERE host = 'a'"));
    ASSERT_TRUE(r) << r.error().text();
    // Both points of host a, the recent one and the one two hours old, because this request
    // carries no window.
    EXPECT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->metadata->at("version"), "v1");
    EXPECT_EQ(r->metadata->at("bucket_or_database"), "tarvo");
}

TEST(InfluxV1, WindowIsWrittenIntoSelectsAndBoundsEveryTerm)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto c = connect(v1_profile(port, "tarvo"), password);
    ASSERT_TRUE(c);
    // The clock is read once for the whole test, so the bounds reported back can be compared
    // exactly with the ones sent.
    const auto now = now_ms();
    // The last hour holds two points of cpu (one of host a, one of host b).
    auto hour = c->execute(windowed("SELECT * FROM cpu", now - 3'600'000, now + 60'000));
    ASSERT_TRUE(hour) << hour.error().text();
    EXPECT_EQ(hour->rows.size(), 2u);
    ASSERT_TRUE(hour->window);
    EXPECT_EQ(hour->window->end_ms, now + 60'000);
    EXPECT_EQ(hour->metadata->at("injected_window"), true);
    EXPECT_EQ(hour->metadata->at("resolved_window_start_ms"), now - 3'600'000);
    // The point of host a two hours ago is outside the window even behind an OR.
    auto either = c->execute(windowed(
        "SELECT * FROM cpu WHERE host = 'a' OR host = 'b' LIMIT 10", now - 3'600'000, now));
    ASSERT_TRUE(either) << either.error().text();
    // AND binds tighter than OR in InfluxQL: a time condition merely appended would bound host b
    // alone, and the old point of host a would come back as a third row. The condition also has to
    // go in before the LIMIT.
    EXPECT_EQ(either->rows.size(), 2u);
    // SHOW and DROP go unchanged; the server refuses a time condition there.
    auto show = c->execute(windowed("SHOW MEASUREMENTS", now - 3'600'000, now));
    ASSERT_TRUE(show) << show.error().text();
    // One row for each of the two measurements, cpu and mem.
    EXPECT_EQ(show->rows.size(), 2u);
    EXPECT_EQ(show->metadata->at("injected_window"), false);
    EXPECT_FALSE(show->window);
    // Two statements in one text, of which SHOW cannot take the window and SELECT can. The server
    // accepting the whole text shows that the condition did not land in the wrong one.
    auto both = c->execute(windowed("SHOW DATABASES; SELECT * FROM cpu GROUP BY host", 0, now));
    ASSERT_TRUE(both) << both.error().text();
    // The user's own bound wins: no window is reported.
    auto own = c->execute(windowed("SELECT * FROM cpu WHERE time > now() - 3h", now - 1000, now));
    ASSERT_TRUE(own);
    // The statement's three hours reach all three points of cpu, including the one two hours old;
    // the request's window of one second would have left that one out.
    EXPECT_EQ(own->rows.size(), 3u);
    EXPECT_FALSE(own->window);
}

TEST(InfluxV1, ExecuteRefusalsAndLimits)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    // The profile names no database, so a plain statement has no source at all, while the requests
    // from windowed() further down bring theirs along.
    auto c = connect(v1_profile(port, ""), password);
    ASSERT_TRUE(c);
    auto no_source = c->execute(QueryRequest::from_statement("SELECT * FROM cpu"));
    ASSERT_FALSE(no_source);
    EXPECT_EQ(no_source.error().text(),
        "Select a source bucket from the dropdown before running a query");
    auto flux = windowed("from(bucket: \"tarvo\")", 0, 1);
    flux.context->source->mode = "flux";
    EXPECT_EQ(c->execute(flux).error().text(), "Flux queries are not supported on InfluxDB v1");
    auto mode = windowed("SELECT 1", 0, 1);
    // Mode names are matched by case: "influxql" is accepted, this spelling is not.
    mode.context->source->mode = "InfluxQL";
    EXPECT_EQ(c->execute(mode).error().text(), "unknown InfluxDB query mode: InfluxQL");
    auto timeout = QueryRequest::from_statement("SELECT 1");
    // A timeout on the statement must be refused openly, not dropped in silence.
    timeout.statement_timeout = 5;
    EXPECT_EQ(c->execute(timeout).error().kind(), DbErrorKind::NotSupported);
    // The window runs from the epoch to a minute from now and so holds all three points of cpu.
    // The row limit of 2 must therefore cut one off and mark the result as truncated.
    auto limited = windowed("SELECT * FROM cpu", 0, now_ms() + 60'000);
    limited.row_limit = 2;
    auto r = c->execute(limited);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rows.size(), 2u);
    EXPECT_TRUE(r->rows_truncated());
    auto bad = c->execute(windowed("SELEC nonsense", 0, 1));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), DbErrorKind::Query);
    // The server's own parse message has to survive in the error text; a part of it is enough
    // here.
    EXPECT_NE(bad.error().text().find("error parsing query"), std::string::npos)
        << bad.error().text();
}

// The server's own account of what it runs: the texts of SHOW QUERIES.
std::vector<std::string> running_queries(core::Connection& c)
{
    // The second column holds the statement's text. The listing itself is among the running
    // queries and is left out, so an idle server gives an empty vector. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    std::vector<std::string> out;
    auto shown = c.execute(QueryRequest::from_statement("SHOW QUERIES"));
    EXPECT_TRUE(shown) << shown.error().text();
    if (shown)
        for (const auto& row : shown->rows)
            if (row.size() > 1)
                if (const auto* t = row[1].get_if<tarvo_db_core::core::Text>())
                    if (t->text != "SHOW QUERIES")
                        out.push_back(t->text);
    return out;
}

// A measurement of a million points, written once per run, whose whole reading takes seconds.
void ensure_big_measurement(const std::string& port, const std::string& password)
{
    auto c = connect(v1_profile(port, "tarvo_cancel"), password);
    ASSERT_TRUE(c);
    // Creating a database that already exists is no error in InfluxDB 1.x, so this can run every
    // time.
    ASSERT_TRUE(c->execute(QueryRequest::from_statement("CREATE DATABASE tarvo_cancel")));
    auto counted = c->execute(QueryRequest::from_statement("SELECT count(v) FROM big"));
    ASSERT_TRUE(counted) << counted.error().text();
    // Counting a measurement that does not exist gives no rows, so any row means that the points
    // were written before.
    if (!counted->rows.empty())
        return;
    const tarvo_base::http::Client http;
    for (int batch = 0; batch < 10; ++batch) {
        // Points lie one millisecond apart across all batches: batch 3 with i = 25 is point
        // 300025, stamped 1600000300025000000 ns, with host h5 and v 25. The stamps must differ,
        // since a point with the same tags and time would overwrite the earlier one.
        std::string lines;
        for (int i = 0; i < 100000; ++i)
            lines += "big,host=h" + std::to_string(i % 10) + " v=" + std::to_string(i) + "i "
                + std::to_string(1600000000000000000LL + (batch * 100000LL + i) * 1000000LL) + "\n";
        tarvo_base::http::Request r;
        r.method = "POST";
        r.path = "/write";
        r.query = { { "db", "tarvo_cancel" }, { "u", "admin" }, { "p", password } };
        const auto body = tarvo_base::http::upload_of(lines);
        auto written = http.perform("http://127.0.0.1:" + port, r, &body);
        ASSERT_TRUE(written) << written.error().text;
        ASSERT_EQ(written->status, 204) << written->body;
    }
}

// A second thread reads the big measurement while this one watches SHOW QUERIES over the same
// connection and then cancels. Those listing statements run beside the big one, so the cancel must
// still reach the big one after them.
TEST(InfluxV1, CancelStopsTheRunningQueryOnTheServer)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    ensure_big_measurement(port, password);
    auto c = connect(v1_profile(port, "tarvo_cancel"), password);
    ASSERT_TRUE(c);
    // One handle serves the whole test and follows the connection's state: not cancelled at first,
    // cancelled after c->cancel(), and not cancelled again once a later statement has run.
    auto handle = c->cancel_handle();
    // Nothing runs: nothing to stop, and no error.
    EXPECT_TRUE(handle->cancel());
    EXPECT_FALSE(handle->is_cancelled());
    const std::string big = "SELECT * FROM big";
    // The console's streamed read and the whole-answer read alike.
    for (const bool packed : { true, false }) {
        // launch::async forces a real thread; a deferred task would not start until get(). The
        // lambda holds references to locals, which is sound because the future's destructor waits
        // for the task, even when an ASSERT leaves the test early.
        auto running = std::async(std::launch::async, [&] {
            auto request = QueryRequest::from_statement(big);
            if (!packed)
                return c->execute(request);
            // The sink drops the rows and reports success, so nothing but the cancel should end
            // the reading.
            return c->execute_packed(request, [](tarvo_db_core::query::PackedRows&&) {
                return tarvo_db_core::core::DbResult<void> {};
            });
        });
        // The comparison is exact, so it relies on the server listing the statement just as it was
        // written here.
        auto seen = [&] {
            const auto q = running_queries(*c);
            return std::find(q.begin(), q.end(), big) != q.end();
        };
        for (int i = 0; i < 500 && !seen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Cancelling before the server runs the query would prove nothing about stopping it there,
        // so the test insists on seeing it first.
        ASSERT_TRUE(seen()) << "the query never reached the server";
        ASSERT_TRUE(c->cancel());
        // The wait is bounded so that a cancel without effect fails here and is not hidden by the
        // query finishing by itself.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(3)), std::future_status::ready) << packed;
        auto r = running.get();
        ASSERT_FALSE(r) << packed;
        EXPECT_EQ(r.error().kind(), DbErrorKind::Cancelled) << packed;
        EXPECT_TRUE(handle->is_cancelled());
        // The server let the query go with its client.
        for (int i = 0; i < 200 && seen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(seen()) << packed;
    }
    // The connection goes on: the next statement runs whole.
    auto after = c->execute(QueryRequest::from_statement("SELECT count(v) FROM big"));
    ASSERT_TRUE(after) << after.error().text();
    EXPECT_FALSE(handle->is_cancelled());
}

// Points of one measurement grouped by tag: every group's rows hold the same value here, so only
// their series name tells them apart. It is the series key the server itself lists (SHOW SERIES),
// escapes and all; a group without the tag is the bare measurement.
TEST(InfluxV1, GroupedSeriesKeepTheirTags)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto c = connect(v1_profile(port, "tarvo_groups"), password);
    ASSERT_TRUE(c);
    // Clears what a run that stopped halfway may have left; dropping a missing database is no
    // error in InfluxDB 1.x.
    ASSERT_TRUE(c->execute(QueryRequest::from_statement("DROP DATABASE tarvo_groups")));
    ASSERT_TRUE(c->execute(QueryRequest::from_statement("CREATE DATABASE tarvo_groups")));
    const tarvo_base::http::Client http;
    tarvo_base::http::Request write;
    write.method = "POST";
    write.path = "/write";
    write.query = { { "db", "tarvo_groups" }, { "u", "admin" }, { "p", password } };
    // Four series with the same value at the same time, 1000000000 ns, which is 1000 ms and so
    // inside the window of 0 to 2000 used below. Line protocol escapes a space, comma or equals
    // sign in a tag value with a backslash, doubled here for C++. The last point has no host.
    const auto body = tarvo_base::http::upload_of("load,dc=eu\\ 1,host=a v=2 1000000000\n"
                                                  "load,dc=eu\\ 1,host=b v=2 1000000000\n"
                                                  "load,dc=us,host=c\\,d\\=e v=2 1000000000\n"
                                                  "load,dc=us v=2 1000000000\n");
    auto written = http.perform("http://127.0.0.1:" + port, write, &body);
    ASSERT_TRUE(written) << written.error().text;
    ASSERT_EQ(written->status, 204) << written->body;

    auto column = [](const tarvo_db_core::query::QueryResult& r, std::size_t at) {
        std::vector<std::string> out;
        for (const auto& row : r.rows)
            if (const auto* t = row.at(at).get_if<tarvo_db_core::core::Text>())
                out.push_back(t->text);
        return out;
    };
    // The window is not written into SHOW, so its bounds do not matter; windowed() serves here to
    // name the database.
    auto keys = c->execute(windowed("SHOW SERIES FROM load", 0, 1, { "tarvo_groups" }));
    ASSERT_TRUE(keys) << keys.error().text();
    auto all
        = c->execute(windowed("SELECT sum(v) FROM load GROUP BY *", 0, 2000, { "tarvo_groups" }));
    ASSERT_TRUE(all) << all.error().text();
    ASSERT_EQ(all->columns.at(0).name, "_series");
    // Takes a copy and sorts it, since the two statements need not list the series in the same
    // order.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(column(*all, 0)), sorted(column(*keys, 0)));
    EXPECT_EQ(sorted(column(*all, 0)),
        (std::vector<std::string> { "load,dc=eu\\ 1,host=a", "load,dc=eu\\ 1,host=b", "load,dc=us",
            "load,dc=us,host=c\\,d\\=e" }));
    auto by_host = c->execute(
        windowed("SELECT sum(v) FROM load GROUP BY host", 0, 2000, { "tarvo_groups" }));
    ASSERT_TRUE(by_host) << by_host.error().text();
    // Grouped by host alone, the names carry no dc. This comparison is unsorted, so it also fixes
    // the order, with the group that lacks the tag first.
    EXPECT_EQ(column(*by_host, 0),
        (std::vector<std::string> { "load", "load,host=a", "load,host=b", "load,host=c\\,d\\=e" }));
    ASSERT_TRUE(c->execute(QueryRequest::from_statement("DROP DATABASE tarvo_groups")));
}

TEST(InfluxV1, SchemaBrowseAndCount)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto c = connect(v1_profile(port, "tarvo"), password);
    ASSERT_TRUE(c);
    auto s = c->schema();
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->measurements, (std::vector<std::string> { "cpu", "mem" }));
    // Other databases may stand beside this one, such as tarvo_cancel from the cancel test, so
    // only its presence is checked.
    EXPECT_NE(std::find(s->schemas.begin(), s->schemas.end(), "tarvo"), s->schemas.end());
    auto entries = c->list_database_entries();
    ASSERT_TRUE(entries);
    auto db = c->schema_for_database("tarvo");
    ASSERT_TRUE(db);
    ASSERT_EQ(db->tables.size(), 2u);
    tarvo_db_core::query::CollectionBrowseRequest browse;
    browse.collection = "cpu";
    browse.database = "tarvo";
    // One fewer than the three points of cpu, so the page shows both that the limit holds and
    // which end it starts from.
    browse.limit = 2;
    auto page = c->browse_collection(browse);
    ASSERT_TRUE(page) << page.error().text();
    ASSERT_EQ(page->rows.size(), 2u);
    // Newest first.
    EXPECT_TRUE(tarvo_db_core::core::cmp(page->rows[0][0], page->rows[1][0]) > 0);
    tarvo_db_core::query::CollectionCountRequest count;
    count.collection = "cpu";
    count.database = "tarvo";
    auto n = c->count_collection(count);
    ASSERT_TRUE(n) << n.error().text();
    // The count covers the whole measurement, not the page of two read above.
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(c->probe_write_privilege(), tarvo_db_core::core::WritePrivilege::Unknown);
}

} // namespace
