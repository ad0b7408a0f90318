// No InfluxDB 2 server (and no Flux engine) can run here, so version 2 is checked against a
// fake named as one: it answers /ping, /api/v2/buckets, /api/v2/authorizations and
// /api/v2/query (checking the token and the Flux request body) with canned answers, and
// passes /query on to the real InfluxDB 1.6.7 of scripts/test-servers, as the compatibility
// endpoint of a version 2 server would.

#include "testing/http_server.hpp"

#include "db/core/connection/instance_catalog.hpp"
#include "db/influxdb/driver/connection.hpp"
#include "db/influxdb/driver/http.hpp"
#include "db/influxdb/tests/server/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

namespace {

using namespace influx_test;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using tarvo_db_core::query::ExecutionContext;
using tarvo_db_core::query::QueryRequest;
namespace fake = torvane_testing::http;

// The one token answer() accepts. v2_connection() uses it by default, so a test that passes any
// other secret gets a 401 from all paths but /ping.
constexpr const char* token = "v2-test-token";

// The leading comma of each data row leaves the annotation column empty. Counted without that
// column, the fields are result 0, table 1, _time 2, _value 3 and _field 4, which is why a test
// reads 1.5 from rows[0][3]. The result cell is empty too and has its value in the #default row.
const char* flux_answer = "#datatype,string,long,dateTime:RFC3339,double,string\r\n"
                          "#group,false,false,false,false,true\r\n"
                          "#default,_result,,,,\r\n"
                          ",result,table,_time,_value,_field\r\n"
                          ",,0,2024-01-01T01:00:00Z,1.5,usage\r\n"
                          ",,0,2024-01-01T02:00:00Z,2.5,usage\r\n\r\n";

const char* measurements_answer = "#datatype,string,long,string\r\n"
                                  "#group,false,false,false\r\n"
                                  "#default,_result,,\r\n"
                                  ",result,table,_value\r\n"
                                  ",,0,cpu\r\n,,0,mem\r\n\r\n";

// A test owns one of these, points a connection at url(), flips the switches to spoil chosen
// answers, and then reads back through seen() what the driver really sent.
struct FakeV2 {
    std::string real_port;
    std::string password;
    // How many of the next well-formed Flux requests are broken off in mid-body. Each one takes
    // one away, so 1 spoils a single request and the one after it is answered in full.
    std::atomic<int> cut { 0 };
    std::atomic<bool> health_down { false };
    std::atomic<bool> health_overflow { false };
    std::atomic<bool> buckets_not_json { false };
    // Declared last, so it is destroyed first, while the fields its handler reads through `this`
    // still exist.
    std::unique_ptr<fake::Server> server;

    FakeV2(std::string port, std::string pw)
        : real_port(std::move(port))
        , password(std::move(pw))
    {
        // The handler keeps `this`, so the object must stay at its address. The atomic members see
        // to that, as they make the struct neither copyable nor movable.
        server
            = std::make_unique<fake::Server>([this](const fake::Request& r) { return answer(r); });
    }

    std::string url() const { return server->url(""); }

    // The order of the checks matters: /ping comes before the token check and all other paths
    // after it, so even an unknown path gives 401 and not 404 without the token.
    fake::Response answer(const fake::Request& r)
    {
        // Routing ignores the query string: "/api/v2/buckets?limit=1&org=" becomes
        // "/api/v2/buckets". Without a '?', find() gives npos and substr() keeps the whole path.
        const auto path = r.path.substr(0, r.path.find('?'));
        if (path == "/ping") {
            fake::Response ok(204, "");
            ok.headers["X-Influxdb-Version"] = "v2.7.1";
            return ok;
        }
        // The name is looked up in lower case, and the value must match to the letter: "Token
        // v2-test-token".
        auto auth = r.headers.find("authorization");
        if (auth == r.headers.end() || auth->second != std::string("Token ") + token)
            return { 401, R"({"code":"unauthorized","message":"unauthorized access"})" };
        // Has to stand before the ordinary bucket answer, which tests the same path. The status
        // stays 200, so that only the parsing of the body can fail.
        if (path == "/api/v2/buckets" && buckets_not_json)
            return { 200, "<html>proxy error</html>" };
        if (path == "/api/v2/buckets")
            return {
                // Of the five entries only two have a name that is a string. The number, the entry
                // without a name and the bare 7 must be passed over by the reader, not fail the
                // whole list.
                200,
                R"({"buckets":[{"name":"_monitoring"},{"name":5},{"id":"x"},{"name":"metrics"},7]})"
            };
        if (path == "/api/v2/authorizations")
            return { 200, R"({"authorizations":[{"permissions":[
                {"action":"read","resource":{"type":"buckets"}},
                {"action":"write","resource":{"type":"buckets"}}]}]})" };
        if (path == "/api/v2/query") {
            // With exceptions turned off, a bad body gives a discarded value. That is no object,
            // so the condition below ends at is_object() before it looks up any member.
            auto body = nlohmann::json::parse(r.body, nullptr, false);
            // count() guards at(), which throws for a missing header. The annotations are compared
            // as an array, so their order counts too, and a body without a dialect yields null
            // there and is refused.
            if (r.headers.count("content-type") == 0
                || r.headers.at("content-type") != "application/json" || !body.is_object()
                || body.value("type", "") != "flux"
                || body["dialect"]["annotations"]
                    != nlohmann::json::array({ "datatype", "group", "default" }))
                return { 400, R"({"message":"bad request body"})" };
            // Comes after the body check, so a malformed request does not use up a cut. The answer
            // promises 100000 bytes and ends after the 16 of "#datatype,string".
            if (cut > 0) {
                --cut;
                fake::Response broken(200, "#datatype,string");
                broken.cut_after_body = true;
                broken.declared_length = 100000;
                return broken;
            }
            // The answer is picked by a word in the script, and neither its range nor its filter
            // changes the rows. Tests of the time window must therefore look at the script that
            // was sent.
            const auto script = body["query"].get<std::string>();
            if (script.find("schema.measurements") != std::string::npos)
                return { 200, measurements_answer };
            if (script.find("boom") != std::string::npos)
                return { 422, R"({"message":"compilation failed"})" };
            return { 200, flux_answer };
        }
        if (path == "/query") {
            // The compatibility endpoint: the real server answers, with its own login.
            tarvo_db_influxdb::driver::AuthCreds admin;
            // The version 2 token means nothing to the real server, so the request goes on under
            // the admin login instead.
            admin.kind = tarvo_db_influxdb::driver::AuthCreds::Kind::Basic;
            admin.user = "admin";
            admin.secret = tarvo_base::SecretString(password);
            tarvo_db_influxdb::driver::HttpClient real("http://127.0.0.1:" + real_port,
                std::move(admin), tarvo_db_influxdb::driver::transport_options());
            // Uses r.path and not the shortened path, so the db, org and q parameters reach the
            // real server unchanged.
            auto a = real.get("http://127.0.0.1:" + real_port + r.path);
            if (!a)
                return { 502, a.error().display() };
            return { a->status, a->body };
        }
        // Holds five samples besides the two comment lines. The three http_api_requests_total
        // lines add up to 2 + 3 + 5 = 10, and one of them ends in \r\n to show that the reader
        // copes with both line endings.
        if (path == "/metrics")
            return { 200,
                "# HELP go_goroutines Number of goroutines.\n# TYPE go_goroutines gauge\n"
                "go_goroutines 42\n"
                "http_api_requests_total{handler=\"query\",status=\"2XX\"} 2\n"
                "http_api_requests_total{handler=\"write\",status=\"2XX\"} 3\r\n"
                "http_api_requests_total{handler=\"query\",status=\"5XX\"} 5\n"
                "go_memstats_alloc_bytes 1.5e+07\n" };
        if (path == "/health") {
            // Wins over health_overflow when both are set, so a test must clear this switch before
            // it tries the other.
            if (health_down)
                return { 503, R"({"name":"influxdb","status":"fail","message":"store down"})" };
            if (health_overflow)
                return { 200, R"({"name":"influxdb","status":"pass","version":1e999})" };
            // The version is a number and there is no message; the test expects the last two cells
            // of the row to be null for this answer.
            return { 200, R"({"name":"influxdb","status":"pass","checks":[],"version":2})" };
        }
        // 3u << 20 is 3145728 bytes, three times the cap of 1048576 that the test of large answers
        // sets.
        if (path == "/big")
            return { 200, std::string(3u << 20, 'x') };
        return { 404, R"({"message":"path not found"})" };
    }

    // Matches the start of the full path with its query string, so "/" gives all requests, while
    // "/query" does not pick up "/api/v2/query". The result is a copy and does not grow with later
    // requests.
    std::vector<fake::Request> seen(const std::string& prefix) const
    {
        std::vector<fake::Request> out;
        for (auto& r : server->requests())
            if (r.path.starts_with(prefix))
                out.push_back(r);
        return out;
    }
};

// Goes through the same form fields a user would fill in. The result is null when connecting
// fails, so a test checks it before use.
std::unique_ptr<tarvo_db_core::core::Connection> v2_connection(const FakeV2& f,
    std::string secret = token, std::string bucket = "metrics", std::string org = "o")
{
    tarvo_db_influxdb::driver::InfluxDriver d;
    auto p = d.build_config({ { "url", f.url() }, { "org", org }, { "bucket", bucket } });
    return connect(*p, secret);
}

QueryRequest in_mode(std::string text, const char* mode, std::vector<std::string> sources = {})
{
    auto r = QueryRequest::from_statement(std::move(text));
    ExecutionContext c;
    // The window is given in milliseconds and spans 86400000 of them, exactly one day: 2024-01-01
    // to 2024-01-02, both at 00:00 UTC.
    c.source = ExecutionContext::SourceSelection { std::move(sources), mode, 1704067200000,
        1704153600000 };
    r.context = std::move(c);
    return r;
}

TEST(InfluxV2Fake, PingSendsTheTokenAndRefusalsAreAuthentication)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    auto c = v2_connection(f, token, "metrics", "");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->ping());
    ASSERT_FALSE(f.seen("/api/v2/buckets").empty());
    // The ping must show up on a path that needs the token, since /ping itself answers anyone. An
    // empty organization is still sent, as "org=".
    EXPECT_EQ(f.seen("/api/v2/buckets").back().path, "/api/v2/buckets?limit=1&org=");
    auto wrong = v2_connection(f, "other");
    // Connecting with a wrong token is expected to work; the refusal comes only with the ping. The
    // end of the text is the message from the fake's 401 body.
    auto refused = wrong->ping();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
        "Authentication failed: authentication failed: unauthorized access");
}

TEST(InfluxV2Fake, FluxGetsTheWindowAndIsReadFromAnnotatedCsv)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    auto c = v2_connection(f);
    ASSERT_TRUE(c);
    auto r = c->execute(in_mode("from(bucket: \"metrics\")\n  |> filter(fn: (r) => true)", "flux"));
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0][3], Value::floating(1.5));
    EXPECT_EQ(r->metadata->at("language"), "flux");
    EXPECT_EQ(r->metadata->at("version"), "v2");
    EXPECT_EQ(r->metadata->at("injected_window"), true);
    EXPECT_EQ(r->metadata->at("resolved_window_end_ms"), 1704153600000);
    const auto sent = f.seen("/api/v2/query");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().path, "/api/v2/query?org=o");
    const auto script = nlohmann::json::parse(sent.back().body)["query"].get<std::string>();
    // The script passed in has no range(), so finding one here proves that the driver added it,
    // with the two ends of in_mode()'s window written as UTC times.
    EXPECT_NE(
        script.find("|> range(start: 2024-01-01T00:00:00+00:00, stop: 2024-01-02T00:00:00+00:00)"),
        std::string::npos)
        << script;
    auto compile = c->execute(in_mode("boom", "flux"));
    ASSERT_FALSE(compile);
    EXPECT_EQ(compile.error().text(), "unprocessable query: compilation failed");

    // Read as it arrives for the grid, the answer gives the same columns, rows and description;
    // a row limit cuts it and says so; a refused script gives the same error.
    std::vector<tarvo_db_core::query::Row> rows;
    // Unpacks each batch into plain values, so that the rows can be compared with those from
    // execute().
    auto sink =
        [&rows](tarvo_db_core::query::PackedRows&& packed) -> tarvo_db_core::core::DbResult<void> {
        for (const auto& row : packed)
            rows.push_back(row.values());
        return {};
    };
    for (std::optional<std::uint32_t> limit :
        { std::optional<std::uint32_t>(), std::optional(1u) }) {
        auto request = in_mode("from(bucket: \"metrics\")\n  |> filter(fn: (r) => true)", "flux");
        request.row_limit = limit;
        // The sink only appends, so without this the second pass would compare three rows with
        // one.
        rows.clear();
        auto packed = c->execute_packed(request, sink);
        ASSERT_TRUE(packed) << packed.error().text();
        // The rows went to the sink; the result itself carries just the columns and the
        // description.
        EXPECT_TRUE(packed->rows.empty());
        EXPECT_EQ(packed->columns.size(), r->columns.size());
        EXPECT_EQ(rows, std::vector(r->rows.begin(), r->rows.begin() + (limit ? 1 : 2)));
        EXPECT_EQ(packed->rows_truncated(), limit.has_value());
        EXPECT_EQ(packed->metadata->at("injected_window"), true);
        EXPECT_EQ(packed->metadata->at("language"), "flux");
    }
    auto refused = c->execute_packed(in_mode("boom", "flux"), sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "unprocessable query: compilation failed");
}

TEST(InfluxV2Fake, FluxWithoutAnySourceRunsInline)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    // With an empty bucket here and no sources in the request there is nothing to name as the
    // origin. The fixed label takes its place, and the window in_mode() supplies is not put into
    // the script.
    auto c = v2_connection(f, token, "");
    ASSERT_TRUE(c);
    auto r = c->execute(in_mode("buckets()", "flux"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->metadata->at("bucket_or_database"), "<flux-inline>");
    EXPECT_EQ(r->metadata->at("injected_window"), false);
}

TEST(InfluxV2Fake, InfluxqlGoesThroughTheCompatibilityEndpoint)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    auto c = v2_connection(f);
    ASSERT_TRUE(c);
    // The source named in the request, "tarvo", is to win over the connection's own bucket,
    // "metrics".
    auto r = c->execute(in_mode("SELECT * FROM cpu WHERE host = 'a'", "influxql", { "tarvo" }));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->metadata->at("bucket_or_database"), "tarvo");
    const auto sent = f.seen("/query");
    ASSERT_FALSE(sent.empty());
    // The comparison stops at SELECT, so the test does not depend on how the rest of the statement
    // is percent-encoded.
    EXPECT_TRUE(sent.back().path.starts_with("/query?db=tarvo&org=o&q=SELECT")) << sent.back().path;
}

TEST(InfluxV2Fake, BucketsMeasurementsAndWritePrivilege)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    auto c = v2_connection(f);
    ASSERT_TRUE(c);
    auto buckets = c->list_databases();
    ASSERT_TRUE(buckets) << buckets.error().text();
    EXPECT_EQ(*buckets, (std::vector<std::string> { "_monitoring", "metrics" }));
    auto s = c->schema();
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->measurements, (std::vector<std::string> { "cpu", "mem" }));
    EXPECT_EQ(s->current_database, "metrics");
    // back() is the request schema() has just sent, so this must be read before another Flux
    // script runs.
    const auto script
        = nlohmann::json::parse(f.seen("/api/v2/query").back().body)["query"].get<std::string>();
    EXPECT_EQ(
        script, "import \"influxdata/influxdb/schema\"\nschema.measurements(bucket: \"metrics\")");
    // Rests on the write permission for buckets in the canned authorization; the read entry before
    // it must not end the search.
    EXPECT_EQ(c->probe_write_privilege(), tarvo_db_core::core::WritePrivilege::Writable);
    auto spec = c->source_context_spec();
    ASSERT_TRUE(spec);
    ASSERT_EQ(spec->modes.size(), 2u);
    EXPECT_EQ(spec->modes[0].id, "influxql");
    EXPECT_EQ(spec->default_mode, "influxql");
    EXPECT_EQ(spec->container_placeholder, "Select bucket\u2026");

    // A bucket list that is no JSON names the reader's own fault.
    f.buckets_not_json = true;
    auto broken = c->list_databases();
    ASSERT_FALSE(broken);
    // The answer did arrive, with status 200, so the error counts as one of the query and not of
    // the connection.
    EXPECT_EQ(broken.error().kind(), DbErrorKind::Query);
    EXPECT_TRUE(broken.error().text().starts_with(
        "failed to parse buckets response: [json.exception.parse_error"))
        << broken.error().text();
}

TEST(InfluxV2Fake, SavedEntryLearnsVersionTwoAndABodyCutShortIsAnError)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    // A saved entry keeps the organization in its user field and the token as its password.
    auto c = connect(saved_profile(f.server->port(), "metrics"), token);
    ASSERT_TRUE(c);
    auto spec = c->source_context_spec();
    ASSERT_TRUE(spec);
    // The saved profile leaves the version to the server, and the fake's /ping names v2.7.1, so
    // the source is labelled as a bucket.
    EXPECT_EQ(spec->container_label, "Bucket");
    // Just one answer is cut. If the driver quietly sent the request again it would get the full
    // answer, so the failure below also shows that it does not; the last call shows that the
    // connection is still usable.
    f.cut = 1;
    auto r = c->execute(in_mode("from(bucket: \"metrics\")", "flux"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), DbErrorKind::Connection);
    EXPECT_TRUE(c->execute(in_mode("from(bucket: \"metrics\")", "flux")));
}

TEST(InfluxV2Fake, AnAnswerAboveTheCapFailsWithAClearText)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    auto options = tarvo_db_influxdb::driver::transport_options();
    options.max_body_bytes = 1u << 20;
    tarvo_db_influxdb::driver::AuthCreds auth;
    auth.kind = tarvo_db_influxdb::driver::AuthCreds::Kind::Token;
    // /big lies behind the token check, so without the token the client would get a short 401 and
    // never reach the cap.
    auth.secret = tarvo_base::SecretString(token);
    tarvo_db_influxdb::driver::HttpClient client(f.url(), std::move(auth), options);
    auto r = client.get_path("/big");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
        "Failed to read response body: the answer is larger than 1 MiB; narrow the query or the "
        "time window");
}

} // namespace

// Walks the catalogue from its lists through single metrics to the inspectors, and ends with the
// same kind of read made by execute().
TEST(InfluxV2Fake, InstanceCatalogueReadsMetricsAndHealth)
{
    TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    FakeV2 f(port, password);
    auto c = v2_connection(f);
    ASSERT_TRUE(c);
    auto catalog = c->instance_catalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->list_metrics()->size(), 9u);
    // Every tile of the default dashboard names something the catalogue offers.
    const auto metrics = *catalog->list_metrics();
    const auto inspectors = *catalog->list_inspectors();
    const auto dashboard = catalog->default_dashboard();
    ASSERT_TRUE(dashboard);
    for (const auto& w : dashboard->widgets) {
        const bool offered
            = std::ranges::any_of(metrics, [&](auto& m) { return m.id == w.source_id; })
            || std::ranges::any_of(inspectors, [&](auto& i) { return i.id == w.source_id; });
        EXPECT_TRUE(offered) << w.source_id;
    }

    // A counter written once per label set is added up.
    auto requests = catalog->fetch_metric_series("influx.http_api_requests_total", {});
    ASSERT_TRUE(requests) << requests.error().text();
    EXPECT_EQ(requests->columns[0].name, "timestamp_ms");
    EXPECT_EQ(requests->columns[1].name, "HTTP API requests (cumulative)");
    EXPECT_EQ(requests->rows.at(0).at(1), Value::floating(10));
    // The catalogue knows this metric but the scrape lacks it, which must be an error that names
    // it and not an empty series.
    auto absent = catalog->fetch_metric_series("influx.boltdb_reads_total", {});
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().text(),
        "Operation not supported: metric 'boltdb_reads_total' was "
        "not present in the /metrics scrape");
    // Counts all requests so far. The two identifiers below, one unknown and one wrong only in its
    // capital letter, must be turned down before anything is sent, so the count stays the same.
    const auto sent = f.seen("/").size();
    EXPECT_FALSE(catalog->fetch_metric_series("influx.cpu", {}));
    EXPECT_FALSE(catalog->fetch_inspector_snapshot("influx.Health"));
    EXPECT_EQ(f.seen("/").size(), sent) << "an unknown identifier sends nothing";

    auto scrape = catalog->fetch_inspector_snapshot("influx.metrics");
    ASSERT_TRUE(scrape) << scrape.error().text();
    ASSERT_EQ(scrape->rows.size(), 5u);
    // Row 0 is go_goroutines, so row 1 is the first of the three request counters. Unlike the
    // series above, the scrape keeps one row per label set.
    EXPECT_EQ(scrape->rows[1][1], Value::text("handler=query, status=2XX"));
    auto health = catalog->fetch_inspector_snapshot("influx.health");
    ASSERT_TRUE(health) << health.error().text();
    EXPECT_EQ(health->rows.at(0),
        (std::vector<Value> {
            Value::text("influxdb"), Value::text("pass"), Value::null(), Value::null() }));
    f.health_down = true;
    auto down = catalog->fetch_inspector_snapshot("influx.health");
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().kind(), DbErrorKind::Query);
    // A number past a double's range is refused by the JSON reader, not thrown at the caller.
    f.health_down = false;
    f.health_overflow = true;
    auto overflow = catalog->fetch_inspector_snapshot("influx.health");
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().kind(), DbErrorKind::Query);
    f.health_overflow = false;

    // The same through a statement's context.
    auto r = QueryRequest::from_statement("");
    ExecutionContext context;
    // The statement is empty; the operation in the context alone says what to read.
    context.operation
        = ExecutionContext::InstanceQuery { ExecutionContext::InstanceQuery::Kind::MetricSeries,
              "influx.go_goroutines" };
    r.context = context;
    auto goroutines = c->execute(r);
    ASSERT_TRUE(goroutines) << goroutines.error().text();
    EXPECT_EQ(goroutines->rows.at(0).at(1), Value::floating(42));
}
