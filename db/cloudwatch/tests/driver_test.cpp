#include "testing/http_server.hpp"

#include "db/cloudwatch/driver/client.hpp"
#include "db/cloudwatch/driver/cloudwatch_driver.hpp"
#include "db/cloudwatch/driver/connection.hpp"
#include "db/core/connection/abort.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace tarvo_db_cloudwatch::driver;
using tarvo_db_core::core::FormValues;
using tarvo_db_core::core::Value;

TEST(CloudWatchConfig, TrimsAndRoundTrips)
{
    CloudWatchDriver d;
    auto p = d.build_config({ { "region", "  eu-west-1 " }, { "profile", "   " } });
    ASSERT_TRUE(p);
    EXPECT_EQ(d.extract_values(*p),
        (FormValues { { "region", "eu-west-1" }, { "profile", "" }, { "endpoint", "" } }));
    for (const FormValues& v : { FormValues {}, FormValues { { "region", "  " } } }) {
        auto missing = d.build_config(v);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().text(), "Invalid profile: AWS Region is required");
    }
    tarvo_db_core::core::ConnectionProfile other;
    EXPECT_EQ(d.test_connection(other).error().text(),
        "Invalid profile: Expected CloudWatch Logs configuration");
    EXPECT_FALSE(d.requires_password());
}

TEST(CloudWatchCredentials, StaticKeysThenLocalPlaceholderThenChain)
{
    std::map<std::string, std::string> vars;
    const tarvo_aws::Environment env
        = [&vars](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
    const tarvo_base::SecretString secret("s3cr3t");
    CloudWatchSettings local { "us-east-1", std::nullopt, "http://LOCALHOST:4566" };
    EXPECT_EQ(credentials_for(local, "AKID", &secret, env)->access_key_id, "AKID");
    EXPECT_EQ(credentials_for(local, std::nullopt, &secret, env)->access_key_id, "test");
    EXPECT_EQ(
        credentials_for({ "r", std::nullopt, "http://[::1]:4566" }, std::nullopt, nullptr, env)
            ->access_key_id,
        "test");
    // An empty variable counts as present: no placeholder, the chain decides.
    vars["AWS_ACCESS_KEY_ID"] = "ENVKEY";
    vars["AWS_SECRET_ACCESS_KEY"] = "";
    vars["HOME"] = "/nonexistent";
    auto empty = credentials_for(local, std::nullopt, nullptr, env);
    EXPECT_TRUE(!empty || empty->access_key_id != "test");
    vars["AWS_SECRET_ACCESS_KEY"] = "x";
    EXPECT_EQ(credentials_for(local, std::nullopt, nullptr, env)->access_key_id, "ENVKEY");
    vars.clear();
    vars["HOME"] = "/nonexistent";
    EXPECT_FALSE(
        credentials_for({ "r", std::nullopt, "http://10.0.0.1:4566" }, std::nullopt, nullptr, env));
    EXPECT_FALSE(is_local_endpoint("https://logs.example.com"));
    EXPECT_TRUE(is_local_endpoint("http://127.0.0.1:1/x"));
}

TEST(CloudWatchErrors, HintsCodesAndContext)
{
    CloudWatchSettings s { "us-east-1", "dev", "http://localhost:4566" };
    auto throttled = classify_cw(std::string("ThrottlingException"), "Rate exceeded", &s);
    EXPECT_EQ(throttled.message, "Rate exceeded");
    EXPECT_TRUE(throttled.transient);
    EXPECT_EQ(throttled.detail, "region=us-east-1, endpoint_override=http://localhost:4566");
    auto key = classify_cw(std::string("UnrecognizedClientException"), "bad key", nullptr);
    EXPECT_EQ(key.message, "AWS session expired \u2014 please re-login");
    EXPECT_FALSE(key.detail);
    auto transport = from_logs_err({ std::nullopt, "no Credential found", "debug text" }, nullptr);
    EXPECT_EQ(transport.message, "AWS session expired \u2014 please re-login");
    EXPECT_EQ(transport.detail, "debug=debug text");
    auto empty = from_logs_err({ std::string("Boom"), "", "" }, nullptr);
    EXPECT_EQ(empty.message, "CloudWatch Logs service error");
    CloudWatchSettings profile { "eu-west-1", "dev", std::nullopt };
    EXPECT_EQ(classify_cw(std::nullopt, "x", &profile).detail, "region=eu-west-1, profile=dev");
}

TEST(CloudWatchValues, InsightsFieldTyping)
{
    struct Case {
        const char* field;
        std::optional<std::string> value;
        Value expected;
    } cases[] = {
        { "@timestamp", "2024-03-01 10:20:30.120", Value::text("2024-03-01T10:20:30.120+00:00") },
        { "@timestamp", "2024-03-01 10:20:30.000", Value::text("2024-03-01T10:20:30+00:00") },
        { "@timestamp", "2024-03-01 10:20:30", Value::text("2024-03-01T10:20:30+00:00") },
        { "@timestamp", "yesterday", Value::text("yesterday") },
        { "@message", "42", Value::text("42") },
        { "n", "42", Value::integer(42) },
        { "n", "+42", Value::integer(42) },
        { "n", "-7", Value::integer(-7) },
        { "n", "1.5", Value::floating(1.5) },
        { "n", "1e3", Value::floating(1000) },
        { "n", "+1.5", Value::floating(1.5) },
        { "n", "+-1.5", Value::text("+-1.5") },
        { "n", "+-5", Value::text("+-5") },
        { "n", "NaN", Value::text("NaN") },
        { "n", "inf", Value::text("inf") },
        { "n", "0x1F", Value::text("0x1F") },
        { "n", " 1", Value::text(" 1") },
        { "n", "", Value::text("") },
        { "n", "99999999999999999999", Value::floating(1e20) },
        { "n", std::nullopt, Value::null() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(insights_value(c.field, c.value), c.expected)
            << c.field << " " << c.value.value_or("-");
}

} // namespace

namespace {

// Replies as the service's readers get them: a failure keeps the service's code and text
// whatever the other members hold, and a body that is no JSON object is a clear failure.
TEST(CloudWatchReplies, FailuresAndUnreadableBodiesBecomeTexts)
{
    const std::string header = "ThrottlingException:http://internal.amazon.com/";
    struct Case {
        long status;
        std::string body;
        const std::string* error_type;
        std::optional<std::string> code;
        std::string message;
    };
    const std::vector<Case> cases {
        { 400, R"({"__type":"com.amazonaws.logs#ResourceNotFoundException","message":"gone"})",
            nullptr, "ResourceNotFoundException", "gone" },
        { 400, R"({"__type":7,"Message":["x"]})", &header, "ThrottlingException", "" },
        { 400, R"({"__type":7})", nullptr, std::nullopt, "GetLogEvents answered HTTP 400" },
        { 503, "<html>busy</html>", nullptr, std::nullopt, "GetLogEvents answered HTTP 503" },
        { 200, "[1,2]", nullptr, std::nullopt, "GetLogEvents returned an unreadable answer" },
        { 200, R"({"events":)", nullptr, std::nullopt,
            "GetLogEvents returned an unreadable answer" },
    };
    for (const auto& c : cases) {
        auto r = read_answer("GetLogEvents", c.status, c.body, c.error_type);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().code, c.code) << c.body;
        EXPECT_EQ(r.error().message, c.message) << c.body;
    }
    auto ok = read_answer("GetLogEvents", 200, R"({"events":[]})", nullptr);
    ASSERT_TRUE(ok);
    EXPECT_TRUE((*ok)["events"].is_array());
}

// A GetLogEvents page with entries of the wrong shape: what is no event object is left out,
// a field of another type reads as absent, and the rows come newest first.
TEST(CloudWatchReplies, StreamEventsOfTheWrongShapeAreReadAsAbsent)
{
    const auto page = nlohmann::json::parse(R"({"events":[
        {"timestamp":1700000000000,"ingestionTime":1700000000005,"message":"a"},
        {"timestamp":"late","message":5},
        3, null, "x",
        {"timestamp":1700000001000,"message":"b"}]})");
    const auto rows = stream_event_rows(page, "s1");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], Value::integer(1700000001000));
    EXPECT_EQ(rows[0][3], Value::text("b"));
    EXPECT_EQ(rows[1][0], Value::integer(1700000000000));
    EXPECT_EQ(rows[1][1], Value::integer(1700000000005));
    EXPECT_EQ(rows[2][0], Value::integer(0));
    EXPECT_TRUE(rows[2][1].is_null());
    EXPECT_EQ(rows[2][3], Value::text(""));
    for (const auto& row : rows)
        EXPECT_EQ(row[2], Value::text("s1"));
    EXPECT_TRUE(stream_event_rows(nlohmann::json::parse(R"({"events":{"a":1}})"), "s").empty());
}

} // namespace

namespace {

// Test connection says "Connected" only for the service's answer to DescribeLogGroups; a
// cancelled test ends its request at once. A scripted server of the tests plays the service:
// the CloudWatch fake answers every request as the service does.
TEST(CloudWatchProbe, OnlyTheServicesAnswerConnectsAndCancelEndsTheRequest)
{
    using torvane_testing::http::Request;
    using torvane_testing::http::Response;
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += R"({"a":)";
    deep += "1" + std::string(100000, '}');
    struct Case {
        const char* name;
        std::string body;
        bool connected;
        const char* text;
    };
    const Case cases[] = {
        { "the service's", R"({"logGroups":[]})", true, "" },
        { "an object without logGroups", R"({"status":"ok"})", false, "without logGroups" },
        { "deeply nested", deep, false, "nested more than 128 levels deep" },
    };
    CloudWatchDriver d;
    for (const auto& c : cases) {
        torvane_testing::http::Server server([&](const Request&) { return Response(200, c.body); });
        auto r = d.test_connection(
            *d.build_config({ { "region", "eu-west-1" }, { "endpoint", server.url("") } }));
        EXPECT_EQ(bool(r), c.connected) << c.name;
        if (!r && !c.connected) {
            EXPECT_NE(r.error().text().find(c.text), std::string::npos)
                << c.name << ": " << r.error().text();
        }
    }

    std::mutex lock;
    std::condition_variable released;
    bool done = false;
    torvane_testing::http::Server silent([&](const Request&) {
        std::unique_lock held(lock);
        released.wait_for(held, std::chrono::seconds(20), [&] { return done; });
        return Response(200, R"({"logGroups":[]})");
    });
    auto profile = *d.build_config({ { "region", "eu-west-1" }, { "endpoint", silent.url("") } });
    profile.abort = tarvo_db_core::connection::ConnectAbort::make();
    std::thread cancel([abort = profile.abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort->trip();
    });
    const auto started = std::chrono::steady_clock::now();
    auto r = d.test_connection(profile);
    const auto took = std::chrono::steady_clock::now() - started;
    cancel.join();
    {
        std::lock_guard held(lock);
        done = true;
    }
    released.notify_all();
    EXPECT_FALSE(r);
    EXPECT_LT(took, std::chrono::seconds(5));
}

} // namespace

namespace {

// A service whose FilterLogEvents answers no events and a page token it gave before (the fake
// of the server tests pages properly, so a small server of the test plays it): a browse stops
// at the repeat, naming it, instead of asking for ever. It gives the end after 1,000 pages, so
// that the test ends also without the check.
TEST(CloudWatchBrowse, APageTokenThatComesBackStopsTheRead)
{
    using torvane_testing::http::Request;
    using torvane_testing::http::Response;
    std::atomic<int> pages { 0 };
    torvane_testing::http::Server server([&](const Request& r) {
        const auto target = r.headers.find("x-amz-target");
        if (target != r.headers.end() && target->second.ends_with("DescribeLogGroups"))
            return Response(200, R"({"logGroups":[{"logGroupName":"/g"}]})");
        const int n = ++pages;
        if (n > 1000)
            return Response(200, R"({"events":[]})");
        return Response(
            200, std::string(R"({"events":[],"nextToken":"t)") + (n % 2 ? "1" : "2") + R"("})");
    });
    CloudWatchDriver d;
    auto connected = d.connect_with_secrets(
        *d.build_config({ { "region", "eu-west-1" }, { "endpoint", server.url("") } }), nullptr,
        nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    tarvo_db_core::query::CollectionBrowseRequest browse;
    browse.collection = "/g";
    browse.limit = 50;
    auto page = (*connected)->browse_collection(browse);
    ASSERT_FALSE(page);
    EXPECT_NE(page.error().text().find("a page token it had given before"), std::string::npos)
        << page.error().text();
    EXPECT_EQ(pages.load(), 3);
}

// A page whose answer does not come (a small server of the test holds FilterLogEvents): the
// connection's cancel stops its request, and the page answers cancelled at once.
TEST(CloudWatchBrowse, ACancelEndsAPageWhoseAnswerDoesNotCome)
{
    using torvane_testing::http::Request;
    using torvane_testing::http::Response;
    std::mutex lock;
    std::condition_variable released;
    bool done = false;
    std::atomic<int> held { 0 };
    torvane_testing::http::Server server([&](const Request& r) {
        const auto target = r.headers.find("x-amz-target");
        if (target != r.headers.end() && target->second.ends_with("DescribeLogGroups"))
            return Response(200, R"({"logGroups":[{"logGroupName":"/g"}]})");
        ++held;
        std::unique_lock wait(lock);
        released.wait_for(wait, std::chrono::seconds(20), [&] { return done; });
        return Response(200, R"({"events":[]})");
    });
    CloudWatchDriver d;
    auto connected = d.connect_with_secrets(
        *d.build_config({ { "region", "eu-west-1" }, { "endpoint", server.url("") } }), nullptr,
        nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    auto& connection = **connected;
    tarvo_db_core::query::CollectionBrowseRequest browse;
    browse.collection = "/g";
    browse.limit = 50;
    std::optional<tarvo_db_core::core::DbResult<tarvo_db_core::query::QueryResult>> page;
    std::chrono::steady_clock::time_point answered {};
    std::thread reader([&] {
        page = connection.browse_collection(browse);
        answered = std::chrono::steady_clock::now();
    });
    for (int i = 0; i < 200 && held.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(held.load(), 1);
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(connection.cancel());
    reader.join();
    {
        std::lock_guard wait(lock);
        done = true;
    }
    released.notify_all();
    ASSERT_TRUE(page);
    ASSERT_FALSE(*page);
    EXPECT_EQ(page->error().kind(), tarvo_db_core::core::DbErrorKind::Cancelled)
        << page->error().text();
    EXPECT_LT(answered - cancelled_at, std::chrono::seconds(5));
}

// A Logs Insights text is not SQL: the connection's language service flags and underlines
// nothing and calls every text a read, also one whose words would be a DELETE in SQL. The
// service answers on a local HTTP server that stands in for CloudWatch, which cannot run here.
TEST(CloudWatchLanguage, InsightsTextsAreReadsWithNothingFlagged)
{
    using torvane_testing::http::Request;
    using torvane_testing::http::Response;
    torvane_testing::http::Server server(
        [&](const Request&) { return Response(200, R"({"logGroups":[]})"); });
    CloudWatchDriver d;
    auto connected = d.connect_with_secrets(
        *d.build_config({ { "region", "eu-west-1" }, { "endpoint", server.url("") } }), nullptr,
        nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    const auto& service = (*connected)->language_service();
    for (const char* text : { "delete from t", "fields @timestamp, @message | sort @timestamp desc",
             "filter @message like /DROP TABLE/ | stats count(*) by bin(5m)" }) {
        EXPECT_EQ(service.detect_dangerous(text), std::nullopt) << text;
        EXPECT_TRUE(service.editor_diagnostics(text).empty()) << text;
        EXPECT_EQ(
            service.classify_execution(text), tarvo_db_core::query::ExecutionClassification::Read)
            << text;
    }
}

// A log group is described bare and at once: any name, even one no log group has, gets a
// description with nothing in it, and the service is not asked. A local HTTP server stands in
// for CloudWatch, which cannot run here.
TEST(CloudWatchSchema, TableDetailsOfAnyNameAreBareAndAskNothing)
{
    using torvane_testing::http::Request;
    using torvane_testing::http::Response;
    std::atomic<int> asked = 0;
    torvane_testing::http::Server server([&](const Request&) {
        ++asked;
        return Response(200, R"({"logGroups":[]})");
    });
    CloudWatchDriver d;
    auto connected = d.connect_with_secrets(
        *d.build_config({ { "region", "eu-west-1" }, { "endpoint", server.url("") } }), nullptr,
        nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    const int before = asked.load();
    auto details = (*connected)->table_details({ .name = "/no/such/group", .schema = "logs" });
    ASSERT_TRUE(details) << details.error().text();
    EXPECT_TRUE(details->columns.empty());
    EXPECT_TRUE(details->primary_key.empty());
    EXPECT_TRUE(details->indexes.empty());
    EXPECT_EQ(asked.load(), before);
}

// The clock the filtered read computes its window from: milliseconds since the epoch, and a
// clock before the epoch is an error, not a negative window.
TEST(CloudWatchBrowse, TheCurrentTimeInMillisecondsOrAClockError)
{
    using std::chrono::system_clock;
    using namespace std::chrono_literals;
    const auto at = [](auto since) { return system_clock::time_point(since); };
    auto now = current_time_ms(at(1'700'000'000'123'999us));
    ASSERT_TRUE(now) << now.error().text();
    EXPECT_EQ(*now, 1'700'000'000'123);
    EXPECT_EQ(*current_time_ms(at(0s)), 0);
    auto before = current_time_ms(at(-1s));
    ASSERT_FALSE(before);
    EXPECT_NE(before.error().text().find("System clock error: "), std::string::npos)
        << before.error().text();
}

} // namespace
