// No CloudWatch emulator can run here: these run against db/cloudwatch/tests/fake_cloudwatch.py,
// a fake of the CloudWatch Logs API started by scripts/test-servers, which verifies
// Signature Version 4 with the test keys (its verifier is proven by awscli in
// CloudWatchFake.AwsCliAgreesWithTheVerifier).

#include "testing/env_guard.hpp"
#include "testing/server_env.hpp"
#include "testing/temp_dir.hpp"

#include "db/cloudwatch/driver/cloudwatch_driver.hpp"
#include "db/cloudwatch/driver/connection.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace tarvo_db_cloudwatch::driver;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;
using tarvo_db_core::query::ExecutionContext;
using tarvo_db_core::query::QueryRequest;
namespace core = tarvo_db_core::core;

// Wall-clock milliseconds since the Unix epoch. It has to be system_clock, since the values serve
// as query windows and are compared with event timestamps; a steady clock has no fixed epoch.
std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds the profile through the driver's own build_config, so the tests use the same field names
// a user's settings would. The result is dereferenced unchecked: the fields given here must be
// ones the driver accepts. The secret is not part of the profile; it is handed over on connecting.
core::ConnectionProfile profile(const std::string& port, const std::string& key)
{
    CloudWatchDriver d;
    return *d.build_config({ { "region", "us-east-1" }, { "endpoint", "http://127.0.0.1:" + port },
        { "access_key_id", key } });
}

// Opens a connection to the fake, or records a test failure and returns null. EXPECT is used
// because gtest's ASSERT macros work only in functions returning void; callers therefore follow up
// with ASSERT_TRUE(c) to stop before using a null pointer.
std::unique_ptr<CloudWatchConnection> connect(
    const std::string& port, const std::string& key, const std::string& secret)
{
    CloudWatchDriver d;
    tarvo_base::SecretString s(secret);
    auto c = d.connect_with_secrets(profile(port, key), &s, nullptr);
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    if (!c)
        return nullptr;
    // A unique_ptr cannot be dynamic_cast, so ownership is released, the raw pointer cast, and
    // then wrapped again. Nothing that can return early belongs between these steps, or the
    // connection would leak.
    auto* cw = dynamic_cast<CloudWatchConnection*>(c->release());
    // Shortens the wait between polls for the tests. At 5 ms, the 120 polls of the give-up test
    // pause for about 0.6 s altogether.
    cw->set_poll_pause(std::chrono::milliseconds(5));
    return std::unique_ptr<CloudWatchConnection>(cw);
}

// A statement with the structured source context that Insights queries need: log groups, language
// mode and a window of the last hour (3'600'000 ms). An empty group list or a missing mode is
// passed on as it is, so tests can see how the driver treats them.
QueryRequest insights(std::string text, std::vector<std::string> groups,
    std::optional<std::string> mode = std::nullopt)
{
    auto r = QueryRequest::from_statement(std::move(text));
    ExecutionContext c;
    c.source = ExecutionContext::SourceSelection { std::move(groups), std::move(mode),
        now_ms() - 3'600'000, now_ms() };
    r.context = std::move(c);
    return r;
}

// Runs a shell command and returns its output with stderr merged in, because the aws tool reports
// its errors there. The exit status is dropped, so callers judge by the text; a command that could
// not be started gives an empty string.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        // fread returns 0 at the end of the output, which ends the loop. The count is passed to
        // append because the buffer is not null-terminated.
        while (auto n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A snapshot of what the fake has recorded so far, so it must be taken after the statements under
// test. curl needs -s: its progress meter would otherwise reach the text through the 2>&1 of run()
// and break the JSON. An empty or unparsable answer makes parse throw.
nlohmann::json fake_state(const std::string& port)
{
    return nlohmann::json::parse(run("curl -s http://127.0.0.1:" + port + "/_fake/state"));
}

// A macro rather than a function because it leaves port, key and secret as names in the body of
// the test that uses it. The last line has no semicolon; the place of use supplies it.
#define CW_SERVER()                                                                                \
    TORVANE_SERVER_ENV(port, "TEST_CLOUDWATCH_PORT");                                              \
    TORVANE_SERVER_ENV(key, "TEST_CLOUDWATCH_ACCESS_KEY");                                         \
    TORVANE_SERVER_ENV(secret, "TEST_CLOUDWATCH_SECRET_KEY")

// The same command runs twice with a different secret. The second run matters as much as the
// first: a fake that accepted whatever it was sent would pass the first check and make the signing
// tests meaningless.
TEST(CloudWatchFake, AwsCliAgreesWithTheVerifier)
{
    CW_SERVER();
    // Both shared files point at /dev/null so that the settings of the machine running the tests
    // play no part. The trailing blank separates these assignments from the AWS_SECRET_ACCESS_KEY
    // one appended below.
    const std::string aws = "AWS_ACCESS_KEY_ID=" + key + " AWS_DEFAULT_REGION=us-east-1 "
        + "AWS_CONFIG_FILE=/dev/null AWS_SHARED_CREDENTIALS_FILE=/dev/null ";
    const std::string cmd = " aws --endpoint-url http://127.0.0.1:" + port
        + " logs describe-log-groups --max-items 1";
    EXPECT_NE(
        run(aws + "AWS_SECRET_ACCESS_KEY=" + secret + cmd).find("logGroupName"), std::string::npos);
    EXPECT_NE(run(aws + "AWS_SECRET_ACCESS_KEY=wrong" + cmd).find("InvalidSignatureException"),
        std::string::npos);
}

// Connecting has to talk to the service, as wrong keys must fail here and not at the first query.
// Refused keys and an unreachable server must also be told apart by the error's kind.
TEST(CloudWatchFake, ConnectProvesTheKeys)
{
    CW_SERVER();
    EXPECT_TRUE(connect(port, key, secret));
    CloudWatchDriver d;
    tarvo_base::SecretString wrong("wrong");
    auto bad = d.connect_with_secrets(profile(port, key), &wrong, nullptr);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), DbErrorKind::Authentication);
    EXPECT_NE(bad.error().text().find("AWS session expired"), std::string::npos)
        << bad.error().text();
    tarvo_base::SecretString s(secret);
    // The right secret with a key id the fake does not know: the same kind of error as a wrong
    // secret.
    auto unknown = d.connect_with_secrets(profile(port, "AKIDUNKNOWN"), &s, nullptr);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), DbErrorKind::Authentication);
    // The port just below the fake's is taken as one where nothing listens, so this failure comes
    // from the transport and not from the keys.
    auto gone
        = d.connect_with_secrets(profile(std::to_string(std::stoi(port) - 1), key), &s, nullptr);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), DbErrorKind::Connection);
}

// Without an endpoint of its own a connection goes where the AWS tools would, signed with their
// keys: AWS_ENDPOINT_URL_CLOUDWATCH_LOGS over AWS_ENDPOINT_URL over the shared config's
// services section.
TEST(CloudWatchFake, ReachedThroughTheEndpointTheAwsToolsUse)
{
    CW_SERVER();
    const std::string endpoint = "http://127.0.0.1:" + port;
    torvane_testing::TempDir home;
    torvane_testing::EnvGuard env;
    // The two files name a profile differently: "[profile cw]" in the config, plain "[cw]" in the
    // credentials. The endpoint is found in two steps, from the profile's services entry to the
    // section "local" and from there to the indented endpoint_url under cloudwatch_logs.
    home.write(".aws/config",
        "[profile cw]\nservices = local\n[services local]\ncloudwatch_logs =\n  endpoint_url = "
            + endpoint + "\n");
    home.write(".aws/credentials",
        "[cw]\naws_access_key_id = " + key + "\naws_secret_access_key = " + secret + "\n");
    // ~/.aws now resolves to the temporary directory. The variables below must be cleared as well,
    // since one inherited from the shell could override the files and the test would no longer
    // show that the section was used.
    env.set("HOME", home.path.c_str());
    for (const char* name :
        { "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE", "AWS_ACCESS_KEY_ID",
            "AWS_SECRET_ACCESS_KEY", "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_CLOUDWATCH_LOGS" })
        env.set(name, nullptr);
    CloudWatchDriver d;
    auto by_section = *d.build_config({ { "region", "us-east-1" }, { "profile", "cw" } });
    auto c = d.connect(by_section);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_TRUE((*c)->list_databases()) << "the log groups of the fake";
    // The environment: the service's variable over the general one.
    env.set("AWS_ENDPOINT_URL", endpoint.c_str());
    // The general variable points at the running fake and the service's own at a port where no
    // server is expected. A failure therefore shows that the service's variable won; once it is
    // cleared, the same profile connects through the general one.
    env.set("AWS_ENDPOINT_URL_CLOUDWATCH_LOGS", "http://127.0.0.1:9");
    // Built while the dead address is still set, yet it connects after that variable is cleared:
    // the endpoint is looked up on connecting, not stored when the profile is built.
    auto no_section = *d.build_config({ { "region", "us-east-1" } });
    env.set("AWS_ACCESS_KEY_ID", key.c_str());
    env.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    EXPECT_FALSE(d.test_connection(no_section));
    env.set("AWS_ENDPOINT_URL_CLOUDWATCH_LOGS", nullptr);
    EXPECT_TRUE(d.test_connection(no_section));
    // The environment's keys come before the shared files, also with the profile "default"
    // that has none.
    home.write(".aws/config", "[default]\nregion = us-east-1\n");
    auto by_environment = d.test_connection(
        *d.build_config({ { "region", "us-east-1" }, { "profile", "default" } }));
    EXPECT_TRUE(by_environment) << by_environment.error().text();
    // The tools reach their endpoint with the region too: a name that is none is said so.
    auto not_a_region = d.test_connection(*d.build_config({ { "region", "Ireland" } }));
    ASSERT_FALSE(not_a_region);
    EXPECT_EQ(not_a_region.error().kind(), DbErrorKind::InvalidProfile);
    // Nothing set anywhere: the region makes the address, and "Ireland" makes none.
    env.set("AWS_ENDPOINT_URL", nullptr);
    auto refused = d.test_connection(*d.build_config({ { "region", "Ireland" } }));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::InvalidProfile);
    EXPECT_NE(
        refused.error().text().find("\"Ireland\" is not an AWS region name"), std::string::npos)
        << refused.error().text();
}

// Byte order puts '/' (0x2F) before capitals and capitals before small letters, so "/app/api"
// comes first and "Zeta" (0x5A) stands before "alpha" (0x61). A locale-aware or case-blind sort
// would fail on the tail.
TEST(CloudWatchFake, LogGroupsAreOneDatabaseInByteOrderOverPages)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    auto s = c->schema();
    ASSERT_TRUE(s) << s.error().text();
    ASSERT_EQ(s->collections.size(), 120u);
    EXPECT_EQ(s->collections[0].name, "/app/api");
    std::vector<std::string> tail;
    // The ASSERT on 120 entries above keeps this unsigned subtraction from wrapping around on a
    // short list.
    for (std::size_t i = s->collections.size() - 4; i < s->collections.size(); ++i)
        tail.push_back(s->collections[i].name);
    EXPECT_EQ(tail, (std::vector<std::string> { "Zeta", "alpha", "cut", "throttled" }));
    EXPECT_EQ(*c->list_databases(), std::vector<std::string> { "logs" });
}

TEST(CloudWatchFake, InsightsQueryPollsUntilComplete)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    auto r = c->execute(insights("fields @timestamp, @message running=2", { "/app/web" }));
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->rows.size(), 6u);
    EXPECT_EQ(r->columns[0].name, "@timestamp");
    EXPECT_EQ(r->columns[0].kind, tarvo_db_core::query::ColumnKind::Timestamp);
    EXPECT_EQ(r->columns[4].kind, tarvo_db_core::query::ColumnKind::Integer);
    // A timestamp column carries its cells as text in ISO form with an explicit UTC offset, as in
    // 2023-11-14T22:13:20+00:00. The date takes ten characters, so index 10 is the 'T'.
    const auto* ts = r->rows[0][0].get_if<tarvo_db_core::core::Text>();
    ASSERT_TRUE(ts);
    EXPECT_TRUE(ts->text.ends_with("+00:00")) << ts->text;
    EXPECT_EQ(ts->text[10], 'T');
    // Tests run at once against one fake: a mark of this test's own finds its request.
    auto limited = insights("fields @message limited-by-five", { "/app/web" });
    // The group gave six rows above, so a limit of five has to cut one off. The driver asks the
    // service for one row more than the limit (6, checked below): the sixth row is how it tells a
    // cut result from one with exactly five.
    limited.row_limit = 5;
    auto cut = c->execute(limited);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rows.size(), 5u);
    EXPECT_TRUE(cut->rows_truncated());
    const auto seen = fake_state(port)["seen"];
    // Stays null if no request matches. Reading a member of a null, non-const json gives null
    // again, so the checks below then fail as ordinary comparisons.
    nlohmann::json start;
    // The operation is compared first and && stops there on a mismatch: requests of other
    // operations need not have a queryString, and operator[] on a const json requires the key to
    // exist.
    for (const auto& s : seen)
        if (s["op"] == "StartQuery"
            && s["request"]["queryString"] == "fields @message limited-by-five")
            start = s["request"];
    EXPECT_EQ(start["limit"], 6);
    // No mode was given, so the driver fell back to the Insights language.
    EXPECT_EQ(start["queryLanguage"], "CWLI");
}

// The refusals come in two sorts: a missing context or an empty group list gets the driver's own
// message, while a failed status, a syntax error and throttling are answers of the service turned
// into errors. Marks in the query text or the group name tell the fake which answer to give.
TEST(CloudWatchFake, ModesRefusalsAndEndings)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->execute(QueryRequest::from_statement("fields @message")).error().text(),
        "CloudWatch execution requires structured source context");
    EXPECT_EQ(c->execute(insights("fields @message", {})).error().text(),
        "Select at least one CloudWatch log group before running a query");
    // SQL names its log group in the FROM clause, so the empty group list that was just refused
    // for a plain query is accepted in this mode.
    auto sql = c->execute(insights("SELECT * FROM `/app/web`", {}, "sql"));
    ASSERT_TRUE(sql) << sql.error().text();
    auto ppl = c->execute(insights("fields @message", { "/app/api" }, "ppl"));
    ASSERT_TRUE(ppl) << ppl.error().text();
    EXPECT_EQ(ppl->rows.size(), 3u);
    EXPECT_EQ(c->execute(insights("x status=Failed", { "/app/web" })).error().text(),
        "CloudWatch query ended with status Failed");
    auto syntax = c->execute(insights("syntax error", { "/app/web" }));
    ASSERT_FALSE(syntax);
    EXPECT_NE(syntax.error().text().find("Check the query syntax"), std::string::npos);
    // Here the group name and not the query text triggers the fake's refusal.
    auto throttled = c->execute(insights("x", { "throttled" }));
    ASSERT_FALSE(throttled);
    EXPECT_NE(throttled.error().text().find("Request was throttled"), std::string::npos);
    // With nothing running a cancel stops nothing and is no error.
    EXPECT_TRUE(c->cancel());
    // A cancel with nothing to stop must not leave the handle marked as cancelled.
    EXPECT_FALSE(c->cancel_handle()->is_cancelled());
}

// Cancel of a query the service keeps running ends the statement within a poll, as cancelled,
// and stops the query at the service; the connection's next statement runs.
TEST(CloudWatchFake, CancelEndsARunningQueryAndStopsItAtTheService)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    // Replaces the 5 ms pause set by connect(). With 500 ms between polls, the cancel at 700 ms
    // arrives while the statement is still polling.
    c->set_poll_pause(std::chrono::milliseconds(500));
    auto handle = c->cancel_handle();
    // The handle is captured by value, so the thread has its own copy while execute() blocks this
    // one.
    std::thread cancel([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        (void)handle->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    auto r = c->execute(insights("forever cancelled", { "/app/web" }));
    const auto took = std::chrono::steady_clock::now() - started;
    // Must come before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the whole program.
    cancel.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), tarvo_db_core::core::DbErrorKind::Cancelled) << r.error().text();
    EXPECT_TRUE(handle->is_cancelled());
    // Left alone, 120 polls at 500 ms would run for about a minute, so an end within three seconds
    // can be put down to the cancel. The bound is loose to allow for slow machines.
    EXPECT_LT(took, std::chrono::seconds(3));
    const auto state = fake_state(port);
    // The result does not tell the query's id, so it is taken from the fake's recorded answer to
    // StartQuery, found by this test's own query text.
    std::string id;
    for (const auto& s : state["seen"])
        if (s["op"] == "StartQuery" && s["request"]["queryString"] == "forever cancelled")
            id = s["answer"]["queryId"];
    ASSERT_FALSE(id.empty());
    const auto& stopped = state["stopped"];
    EXPECT_NE(std::find(stopped.begin(), stopped.end(), id), stopped.end());
    // The handle reported the cancel a moment ago, yet a new statement must run: a cancel applies
    // to the statement it hit and not to the connection.
    auto next = c->execute(insights("fields @message", { "/app/api" }));
    EXPECT_TRUE(next) << next.error().text();
}

// Giving up leaves the query running at the service: only a cancel stops it there.
TEST(CloudWatchFake, TheHundredAndTwentiethPollGivesUpAndLeavesTheQueryRunning)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    auto r = c->execute(insights("forever hundred-and-twenty", { "/app/web" }));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "CloudWatch query did not finish within 120 polling attempts");
    const auto state = fake_state(port);
    std::string id;
    for (const auto& s : state["seen"])
        if (s["op"] == "StartQuery" && s["request"]["queryString"] == "forever hundred-and-twenty")
            id = s["answer"]["queryId"];
    ASSERT_FALSE(id.empty());
    // Polls are counted by query id because other tests may be polling the same fake at this
    // moment. The count must be exact: the limit in the error message is the number of requests
    // really sent.
    int polls = 0;
    for (const auto& s : state["seen"])
        if (s["op"] == "GetQueryResults" && s["request"]["queryId"] == id)
            ++polls;
    EXPECT_EQ(polls, 120);
    const auto& stopped = state["stopped"];
    EXPECT_EQ(std::find(stopped.begin(), stopped.end(), id), stopped.end());

    // So does a poll that fails: its error is the statement's.
    auto failed = c->execute(insights("pollfails", { "/app/web" }));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text().find("The query could not be read."), std::string::npos)
        << failed.error().text();
    const auto after = fake_state(port);
    std::string failed_id;
    for (const auto& s : after["seen"])
        if (s["op"] == "StartQuery" && s["request"]["queryString"] == "pollfails")
            failed_id = s["answer"]["queryId"];
    ASSERT_FALSE(failed_id.empty());
    const auto& still = after["stopped"];
    EXPECT_EQ(std::find(still.begin(), still.end(), failed_id), still.end());
}

// One request object is reused throughout, and a step changes just the fields it is about. What an
// earlier step set, such as the collection or the limit, still applies unless it is reset, so the
// order of the steps matters.
TEST(CloudWatchFake, BrowsingFiltersAndPaths)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    tarvo_db_core::query::CollectionBrowseRequest b;
    b.collection = "/app/web";
    b.limit = 100;
    // The last 24 hours: the event of 30 hours ago is left out.
    auto day = c->browse_collection(b);
    ASSERT_TRUE(day) << day.error().text();
    EXPECT_EQ(day->rows.size(), 6u);
    EXPECT_EQ(day->columns[0].name, "timestamp_ms");
    // Stream names are trimmed and empty ones dropped, so this asks for s1 alone. A start of 0
    // opens the window to the old event as well: s1 has three events from the last day plus the
    // one of 30 hours ago, which makes four.
    b.filter_json = R"({"startTime": 0, "logStreamNames": [" s1 ", ""]})";
    auto s1 = c->browse_collection(b);
    ASSERT_TRUE(s1) << s1.error().text();
    EXPECT_EQ(s1->rows.size(), 4u);
    // Newest first, so the first row's time must be greater than the second's. The window is back
    // to the last day, and s2 has three of its six events.
    b.filter_json = R"({"most_recent": true, "log_stream_names": ["s2"]})";
    auto recent = c->browse_collection(b);
    ASSERT_TRUE(recent) << recent.error().text();
    ASSERT_EQ(recent->rows.size(), 3u);
    EXPECT_TRUE(tarvo_db_core::core::cmp(recent->rows[0][0], recent->rows[1][0]) > 0);
    // Column 4 holds the event id. In this mode it begins with the stream's name, unlike the plain
    // ids e2 and e3 that the paging steps below find in the same column.
    const auto* id = recent->rows[0][4].get_if<tarvo_db_core::core::Text>();
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->text.starts_with("s2:")) << id->text;
    // Blanks around the pattern do not keep it from matching.
    b.filter_json = R"({"filter_pattern": "  event 4 "})";
    auto pattern = c->browse_collection(b);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->rows.size(), 1u);
    // Without the filter the last day's six events are back, enough for a skipped one and two
    // pages of two.
    b.filter_json.reset();
    b.limit = 2;
    b.offset = 1;
    auto paged = c->browse_collection(b);
    ASSERT_TRUE(paged);
    EXPECT_EQ(paged->rows.size(), 2u);
    ASSERT_TRUE(paged->next_page_token);
    // The next page continues from the token.
    b.page_token = paged->next_page_token;
    // The token already stands behind the skipped event and the first page. Keeping the offset at
    // 1 would ask for another event to be skipped, and e3 would be missed.
    b.offset = 0;
    auto next = c->browse_collection(b);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->rows.size(), 2u);
    // No event is lost between the pages: the second begins right after the first.
    const auto* last = paged->rows[1][4].get_if<tarvo_db_core::core::Text>();
    const auto* first = next->rows[0][4].get_if<tarvo_db_core::core::Text>();
    ASSERT_TRUE(last && first);
    EXPECT_EQ(last->text, "e2");
    EXPECT_EQ(first->text, "e3");
    // The filters below are to be judged without a page token left over from the paging steps.
    b.page_token.reset();
    // A filter that must be refused and the exact message. Fields have aliases and the message
    // gives the main name whichever was written: end_time is reported as 'end_ms' and mostRecent
    // as 'most_recent'. In the start_ms case the valid startTime beside it does not save the
    // request.
    struct Bad {
        const char* filter;
        const char* text;
    } bad[] = {
        { "[1]", "CloudWatch collection filter must be a JSON object" },
        { "null", "CloudWatch collection filter must be a JSON object" },
        { R"({"start_ms": "5", "startTime": 5})",
            "CloudWatch collection filter field 'start_ms' must be an integer" },
        { R"({"end_time": 1.5})",
            "CloudWatch collection filter field 'end_ms' must be an integer" },
        { R"({"logStreamNames": "a"})",
            "CloudWatch collection filter field 'log_stream_names' must be an array of strings" },
        { R"({"log_stream_names": [1]})",
            "CloudWatch collection filter field 'log_stream_names' must contain only strings" },
        { R"({"mostRecent": "yes"})",
            "CloudWatch collection filter field 'most_recent' must be a boolean" },
        // A filter of a document collection's shape filters nothing here: it is refused.
        { R"({ "status": "paid" })",
            "CloudWatch collection filter has no field 'status': it reads filter_pattern (a "
            "CloudWatch filter pattern), start_ms, end_ms, log_stream_name_prefix, "
            "log_stream_names and most_recent, e.g. { \"filter_pattern\": \"ERROR\" }" },
        { R"({"filter_pattern": "event", "message": "event 4"})",
            "CloudWatch collection filter has no field 'message': it reads filter_pattern (a "
            "CloudWatch filter pattern), start_ms, end_ms, log_stream_name_prefix, "
            "log_stream_names and most_recent, e.g. { \"filter_pattern\": \"ERROR\" }" },
    };
    for (const auto& x : bad) {
        b.filter_json = x.filter;
        auto r = c->browse_collection(b);
        ASSERT_FALSE(r) << x.filter;
        EXPECT_EQ(r.error().text(), x.text);
    }
    tarvo_db_core::query::CollectionCountRequest count;
    // Counting is refused by kind, even for a request with nothing filled in.
    EXPECT_EQ(c->count_collection(count).error().kind(), DbErrorKind::NotSupported);
    // s2 wrote last, so it comes first.
    auto streams = c->collection_children({ "logs", "/app/web", std::nullopt, 500 });
    ASSERT_TRUE(streams) << streams.error().text();
    ASSERT_EQ(streams->children.size(), 2u);
    EXPECT_EQ(streams->children[0].name, "s2");
    EXPECT_TRUE(streams->children[0].detail);
    // Both streams fit within the limit of 500, so there is no token to follow.
    EXPECT_FALSE(streams->next_page_token);
    // A limit of 0 asks for one stream; the page's token reaches the next one.
    streams = c->collection_children({ "logs", "/app/web", std::nullopt, 0 });
    ASSERT_TRUE(streams) << streams.error().text();
    ASSERT_EQ(streams->children.size(), 1u);
    EXPECT_EQ(streams->children[0].name, "s2");
    ASSERT_TRUE(streams->next_page_token);
    // The second page holds the last stream and must not offer a further token, or a caller that
    // pages until none is left would ask once more for nothing.
    streams = c->collection_children({ "logs", "/app/web", streams->next_page_token, 1 });
    ASSERT_TRUE(streams) << streams.error().text();
    ASSERT_EQ(streams->children.size(), 1u);
    EXPECT_EQ(streams->children[0].name, "s1");
    EXPECT_FALSE(streams->next_page_token);
}

// The two group names make the fake refuse the request or break off its answer. Both have to end
// as errors; a body cut short must not pass for an empty or shorter result.
TEST(CloudWatchFake, ThrottlingAndABodyCutShortAreErrors)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    tarvo_db_core::query::CollectionBrowseRequest b;
    b.collection = "throttled";
    b.limit = 10;
    auto t = c->browse_collection(b);
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().text().find("Rate exceeded"), std::string::npos) << t.error().text();
    // The message also tells which region and endpoint the request went to, so a wrong setting can
    // be spotted from the error alone.
    EXPECT_NE(t.error().text().find("region=us-east-1, endpoint_override="), std::string::npos);
    b.collection = "cut";
    auto cut = c->browse_collection(b);
    ASSERT_FALSE(cut);
    EXPECT_NE(cut.error().text().find("debug="), std::string::npos) << cut.error().text();
}

} // namespace

namespace {

// A metric query travels in the context and not as text, hence the empty statement. Start and end
// are milliseconds since the epoch.
QueryRequest metric_query(std::vector<tarvo_db_core::query::MetricQuerySeries> series,
    std::int64_t start_ms, std::int64_t end_ms)
{
    auto r = QueryRequest::from_statement("");
    ExecutionContext c;
    c.metrics = tarvo_db_core::query::MetricQuery { std::move(series), start_ms, end_ms };
    r.context = std::move(c);
    return r;
}

// One series with fixed namespace, dimension and statistic, so tests vary just the name, which
// also selects the fake's behaviour ("Sparse", "Throttled"), and the period in seconds.
tarvo_db_core::query::MetricQuerySeries metric(std::string name, std::uint32_t period = 60)
{
    return { "AWS/EC2", std::move(name), { { "InstanceId", "i-1" } }, "Average", std::nullopt,
        period };
}

} // namespace

TEST(CloudWatchFake, MetricQueriesAreOneAlignedTable)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    // Ten minutes from a whole minute: the fake gives one point a minute, "Sparse" every other.
    const std::int64_t start = 1'700'000'040'000;
    // Two series over 600'000 ms at a period of 60 s give ten rows. The time is column 0 and the
    // series follow in the order they were asked for.
    auto r = c->execute(metric_query({ metric("CPU"), metric("Sparse") }, start, start + 600'000));
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->columns.size(), 3u);
    EXPECT_EQ(r->columns[1].name, "CPU");
    EXPECT_EQ(r->columns[2].name, "Sparse");
    ASSERT_EQ(r->rows.size(), 10u);
    // The fake's half-second timestamps fall into their whole second.
    EXPECT_EQ(r->rows[0][0], Value::integer(start + 60'000));
    EXPECT_EQ(r->rows[0][1], Value::floating(1));
    EXPECT_EQ(r->rows[0][2], Value::floating(1));
    // Sparse has no point in the second minute. The row exists because CPU has one, and the gap is
    // null, not 0, which would read as a measurement.
    EXPECT_EQ(r->rows[1][2], Value::null());
    // The fake serves every test of the run at once: this test's request is the last metric
    // request of two series.
    const auto seen = fake_state(port)["seen"];
    // Searches from the newest entry backwards. value() with a default and the contains() check
    // let entries without these fields pass by as non-matches.
    auto last = std::find_if(seen.rbegin(), seen.rend(), [](const auto& s) {
        return s.value("op", "") == "GetMetricData" && s.contains("request")
            && s["request"].value("MetricDataQueries", nlohmann::json::array()).size() == 2;
    });
    ASSERT_NE(last, seen.rend());
    const auto& sent = (*last)["request"];
    // The ids count up with the position in the request, so the second series is m1.
    EXPECT_EQ(sent["MetricDataQueries"][1]["Id"], "m1");
    EXPECT_EQ(sent["MetricDataQueries"][0]["ReturnData"], true);
    EXPECT_FALSE(sent["MetricDataQueries"][0].contains("Label"));

    struct Refused {
        QueryRequest request;
        const char* text;
    };
    // Built apart from the table below because the row limit has to be set on a finished request.
    auto limited = metric_query({ metric("CPU") }, start, start + 60'000);
    limited.row_limit = 10;
    // The zero period sits on the third of three series, so a check of the first alone would miss
    // it. Start and end are equal in the first two cases, yet the error expected is the one about
    // the series.
    Refused refused[] = {
        { metric_query({}, start, start), "MetricQuery must carry at least one series" },
        { metric_query({ metric("a"), metric("b"), metric("c", 0) }, start, start),
            "MetricQuery period_s must be greater than 0" },
        { std::move(limited),
            "CloudWatch: row limits on metric queries are unsupported; rejected before "
            "execution" },
    };
    // Only this test asks the shared fake for metric data.
    auto metric_requests = [&] {
        const auto all = fake_state(port)["seen"];
        return std::count_if(all.begin(), all.end(),
            [](const auto& s) { return s.value("op", "") == "GetMetricData"; });
    };
    // Taken before the refused queries and compared after them. The throttled query further down
    // does send a request, so it has to stay behind that comparison.
    const auto before = metric_requests();
    for (auto& f : refused) {
        auto e = c->execute(f.request);
        ASSERT_FALSE(e) << f.text;
        EXPECT_NE(e.error().text().find(f.text), std::string::npos) << e.error().text();
    }
    EXPECT_EQ(metric_requests(), before) << "a refused query sent nothing";
    auto throttled = c->execute(metric_query({ metric("Throttled") }, start, start + 60'000));
    ASSERT_FALSE(throttled);
    EXPECT_NE(throttled.error().text().find("Rate exceeded"), std::string::npos);
}

TEST(CloudWatchFake, MetricCatalogueAndDashboards)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    auto* catalog = c->metric_catalog();
    ASSERT_NE(catalog, nullptr);
    auto namespaces = catalog->list_namespaces();
    ASSERT_TRUE(namespaces) << namespaces.error().text();
    EXPECT_EQ(*namespaces, (std::vector<std::string> { "AWS/EC2", "AWS/Lambda", "Custom" }));
    // No token asks from the beginning. The 40 metrics arrive complete, so no token comes back.
    auto first = catalog->list_metrics("AWS/Lambda", std::nullopt);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(first->metrics.size(), 40u);
    EXPECT_FALSE(first->next_token);
    EXPECT_EQ(first->metrics[0].dimensions.at(0).first, "InstanceId");

    auto* source = c->dashboard_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->container_label(), "CloudWatch Dashboards");
    auto listed = source->list_dashboards();
    ASSERT_TRUE(listed) << listed.error().text();
    // Two pages; the entry without a name is left out, the one without a date has none.
    ASSERT_EQ(listed->size(), 8u);
    // The date is given as UTC text in whole seconds; this one is 1'700'000'000 seconds after the
    // epoch.
    EXPECT_EQ(
        (*listed)[0], (core::DashboardEntry { "ops-00", std::string("2023-11-14T22:13:20Z") }));
    EXPECT_EQ((*listed)[7], (core::DashboardEntry { "undated", std::nullopt }));

    auto fetched = source->fetch_dashboard("ops-03");
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(fetched->name, "ops-03");
    // The fetched body goes into the importer unchanged, so this covers the whole way from the
    // service's answer to typed widgets. std::get below throws if the first widget is not a metric
    // one.
    auto widgets = c->dashboard_importer()->import(fetched->body);
    ASSERT_TRUE(widgets) << widgets.error().text();
    ASSERT_EQ(widgets->size(), 2u);
    const auto& cpu = std::get<core::ImportedMetricWidget>((*widgets)[0].kind.kind);
    ASSERT_EQ(cpu.series.size(), 2u);
    EXPECT_EQ(cpu.series[1].dimensions.at(0).second, "i-2");
    EXPECT_EQ(cpu.series[1].period_s, 60u);
    EXPECT_EQ(cpu.view, core::ImportedMetricView::Stacked);

    // Three failures that must stay distinguishable: the service answers with an error, its answer
    // cannot be read, or the answer is fine but holds no dashboard. The last is reported as a
    // parse error naming the dashboard.
    auto missing = source->fetch_dashboard("nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().formatted()->message, "GetDashboard failed: service error");
    auto unreadable = source->fetch_dashboard("unreadable");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().formatted()->message, "GetDashboard failed: response error");
    auto empty = source->fetch_dashboard("empty");
    ASSERT_FALSE(empty);
    EXPECT_EQ(
        empty.error().text(), "Parse error: GetDashboard for 'empty' returned no dashboard_body");
}

TEST(CloudWatchFake, EventStreamPages)
{
    CW_SERVER();
    auto c = connect(port, key, secret);
    ASSERT_TRUE(c);
    // A stream without a window reads its last day: the event of 30 hours ago is not in it.
    auto stream = c->browse_event_stream({ "logs", "/app/web", std::string("s1") }, {});
    ASSERT_TRUE(stream) << stream.error().text();
    ASSERT_EQ(stream->events.size(), 3u);
    EXPECT_EQ(stream->limit, 100u);
    EXPECT_FALSE(stream->has_more);
    const auto& first = stream->events[0];
    // Positions count from 1 across the whole stream and not within the page; with an offset of 1
    // further down, the first event is number 2.
    EXPECT_EQ(first.position, 1u);
    EXPECT_EQ(first.source_label, "s1");
    // The newest first.
    EXPECT_EQ(first.message, "web event 4");
    // The payload is JSON even for a plain message, which therefore appears as a quoted string.
    EXPECT_EQ(first.payload, "\"web event 4\"");
    EXPECT_EQ(first.driver, "cloudwatch");
    EXPECT_EQ(first.origin, "event_stream");
    EXPECT_EQ(first.collection, "/app/web");
    EXPECT_TRUE(first.ingestion_time);
    EXPECT_GT(first.timestamp_ms, now_ms() - 86'400'000);

    core::EventStreamRequest filtered;
    filtered.filter = "api";
    // Skips the first of the matching events: two are left and the page starts at position 2.
    filtered.offset = 1;
    filtered.start_ms = now_ms() - 3'600'000;
    auto api = c->browse_event_stream({ "logs", "/app/api", std::nullopt }, filtered);
    ASSERT_TRUE(api) << api.error().text();
    ASSERT_EQ(api->events.size(), 2u);
    EXPECT_EQ(api->events[0].position, 2u);
    EXPECT_EQ(api->events[0].source_label, "api");
    EXPECT_EQ(api->offset, 1u);

    // An unknown log group is an error and not an empty page, which would look like a group
    // without events.
    auto missing = c->browse_event_stream({ "logs", "/no/such", std::nullopt }, filtered);
    EXPECT_FALSE(missing);

    // A message nested far past the JSON bound is carried as text, not parsed and written back.
    auto deep = c->browse_event_stream({ "logs", "/deep", std::nullopt }, {});
    ASSERT_TRUE(deep) << deep.error().text();
    ASSERT_EQ(deep->events.size(), 1u);
    const auto& message = deep->events[0].message;
    EXPECT_EQ(message.size(), 200'000u);
    // The expected payload is the message encoded as one JSON string. Checking the size above as
    // well makes sure that the 200'000 characters arrived uncut.
    EXPECT_EQ(deep->events[0].payload, nlohmann::json(message).dump());
}
