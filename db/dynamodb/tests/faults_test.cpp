// DynamoDB answers that no real server here gives: a body cut off mid-answer as by a server
// killed while answering, an HTML error page of a proxy, a body that is not JSON, and bad
// UTF-8 inside an item. dynalite answers every request whole, so a small HTTP server of the
// tests plays the service. Each failure reaches the caller as a clear text, without a hang.

#include "testing/http_server.hpp"
#include "testing/tcp_peers.hpp"

#include "db/core/connection/abort.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace tarvo_db_dynamodb::driver;
using torvane_testing::http::Request;
using torvane_testing::http::Response;

constexpr const char* described
    = R"({"Table":{"TableName":"t","KeySchema":[{"AttributeName":"pk","KeyType":"HASH"}]}})";

struct Case {
    const char* name;
    Response scan; // the answer to the page read after DescribeTable
    const char* message; // what the failure says
};

Response cut(std::string body, std::size_t declared)
{
    Response r(200, std::move(body));
    r.cut_after_body = true;
    r.declared_length = declared;
    return r;
}

std::string deep_item(std::size_t levels)
{
    std::string body = R"({"Items":[{"pk":{"S":"a"},"doc":)";
    for (std::size_t i = 0; i < levels; ++i)
        body += R"({"L":[)";
    for (std::size_t i = 0; i < levels; ++i)
        body += "]}";
    return body + "}]}";
}

Response many_headers(std::size_t count)
{
    Response r(200, R"({"Items":[]})");
    for (std::size_t i = 0; i < count; ++i)
        r.headers["x-h" + std::to_string(i)] = "v";
    return r;
}

// The order of a count's and an upsert's checks, the context a failed count and a failed
// PartiQL statement name, and a page whose offset would overflow its first read's size.
TEST(DynamoFaults, ChecksComeInTheirOrderAndFailuresNameTheRegion)
{
    std::mutex lock;
    std::vector<Request> seen;
    torvane_testing::http::Server server([&](const Request& request) {
        std::lock_guard held(lock);
        seen.push_back(request);
        const auto target = request.headers.at("x-amz-target");
        if (target.ends_with(".DescribeTable"))
            return request.body.find("\"gone\"") != std::string::npos ? Response(400,
                       R"({"__type":"com.amazonaws.dynamodb.v20120810#ResourceNotFoundException",)"
                       R"("message":"Requested resource not found"})")
                                                                      : Response(200, described);
        if (target.ends_with(".Scan") && request.body.find("COUNT") != std::string::npos)
            return Response(400, R"({"__type":"x#ValidationException","message":"no count"})");
        if (target.ends_with(".ExecuteStatement"))
            return Response(400, R"({"__type":"x#ValidationException","message":"bad"})");
        return Response(200, R"({"Items":[]})");
    });
    DynamoProfileConfig config;
    config.region = "us-east-1";
    config.endpoint = server.url("");
    DynamoConnection connection(config,
        std::make_shared<DynamoClient>("us-east-1", config.endpoint,
            tarvo_aws::Credentials { "AKID", tarvo_base::SecretString("secret"), std::nullopt }));

    // An invalid filter speaks before a wrong database and before anything is sent.
    tarvo_db_core::query::CollectionCountRequest count;
    count.collection = "t";
    count.database = "elsewhere";
    count.filter_json = "{not json";
    auto refused = connection.count_collection(count);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().formatted()->message, "DynamoDB filter must be a JSON object");
    EXPECT_TRUE(seen.empty());

    // A failed count and a failed statement name the region alone.
    count.database = "dynamodb";
    count.filter_json.reset();
    auto failed = connection.count_collection(count);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().formatted()->detail, "region=us-east-1");
    auto statement
        = connection.execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT * FROM t"));
    ASSERT_FALSE(statement);
    EXPECT_EQ(statement.error().formatted()->detail, "region=us-east-1");

    // An upsert into a table that does not exist says so, whatever its filter.
    auto upsert = connection.upsert_item("gone", nlohmann::json::array(), nlohmann::json::object());
    ASSERT_FALSE(upsert);
    EXPECT_NE(upsert.error().text().find("not found"), std::string::npos) << upsert.error().text();

    // An offset near the largest count asks for a whole page, not a wrapped-around few.
    seen.clear();
    tarvo_db_core::query::CollectionBrowseRequest page;
    page.database = "dynamodb";
    page.collection = "t";
    page.limit = 10;
    page.offset = UINT64_MAX - 3;
    auto browsed = connection.browse_collection(page);
    ASSERT_TRUE(browsed) << browsed.error().text();
    const auto scan = std::find_if(seen.begin(), seen.end(),
        [](const Request& r) { return r.headers.at("x-amz-target").ends_with(".Scan"); });
    ASSERT_NE(scan, seen.end());
    EXPECT_EQ(nlohmann::json::parse(scan->body).at("Limit"), 100);
}

TEST(DynamoFaults, BadAnswersFailWithAClearText)
{
    // An answer that cannot be read says "response error" whatever was wrong with it; an
    // error answer that names neither code nor message is the service's error all the same.
    const Case cases[] = {
        { "cut mid-answer", cut(R"({"Items":[{"pk":{"S":"a"}},{"pk":)", 4000),
            "AWS SDK dispatch failure (transient error)." },
        { "proxy error page", Response(502, "<html><body>Bad Gateway</body></html>"),
            "DynamoDB service error" },
        { "error object without code or message", Response(400, R"({"Reason":"x"})"),
            "DynamoDB service error" },
        { "not JSON", Response(200, "Items: none"), "response error" },
        { "bad UTF-8 in an item", Response(200, "{\"Items\":[{\"pk\":{\"S\":\"\xff\xfe\"}}]}"),
            "response error" },
        { "not an object", Response(200, "[1,2]"), "response error" },
        // One item nested far past any item the service can hold: refused at the limit,
        // before the rest of it is built.
        { "an item nested 100,000 levels", Response(200, deep_item(100000)), "response error" },
        { "100,000 header lines", many_headers(100000), "response error" },
    };
    for (const auto& c : cases) {
        torvane_testing::http::Server server([&](const Request& request) {
            const auto target = request.headers.find("x-amz-target");
            if (target != request.headers.end() && target->second.ends_with(".DescribeTable"))
                return Response(200, described);
            return c.scan;
        });
        DynamoProfileConfig config;
        config.region = "us-east-1";
        config.endpoint = server.url("");
        DynamoConnection connection(config,
            std::make_shared<DynamoClient>("us-east-1", config.endpoint,
                tarvo_aws::Credentials {
                    "AKID", tarvo_base::SecretString("secret"), std::nullopt }));
        tarvo_db_core::query::CollectionBrowseRequest page;
        page.database = "dynamodb";
        page.collection = "t";
        page.limit = 10;
        const auto started = std::chrono::steady_clock::now();
        auto r = connection.browse_collection(page);
        ASSERT_FALSE(r) << c.name;
        ASSERT_TRUE(r.error().formatted()) << c.name;
        EXPECT_EQ(r.error().formatted()->message, c.message) << c.name;
        EXPECT_EQ(r.error().formatted()->detail,
            "region=us-east-1, endpoint_override=" + config.endpoint.value())
            << c.name;
        EXPECT_EQ(r.error().text().find("secret"), std::string::npos) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
    }
}

} // namespace

namespace {

tarvo_db_core::core::ConnectionProfile profile_at(const std::string& endpoint)
{
    DynamoDriver driver;
    auto built = driver.build_config({ { "region", "us-east-1" }, { "endpoint", endpoint } });
    return std::move(*built);
}

} // namespace

// Test connection says "Connected" only for the service's answer to ListTables.
TEST(DynamoFaults, TestConnectionNeedsTheServicesAnswer)
{
    struct Answer {
        const char* name;
        std::string body;
        bool connected;
    };
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += R"({"a":)";
    deep += "1" + std::string(100000, '}');
    const Answer answers[] = {
        { "the service's", R"({"TableNames":[]})", true },
        { "some other object", R"({"Status":"ok"})", false },
        { "TableNames not a list", R"({"TableNames":"t"})", false },
        { "a deeply nested object", deep, false },
    };
    DynamoDriver driver;
    for (const auto& a : answers) {
        torvane_testing::http::Server server([&](const Request&) { return Response(200, a.body); });
        auto r = driver.test_connection(profile_at(server.url("")));
        EXPECT_EQ(bool(r), a.connected) << a.name;
        if (!r && !a.connected) {
            EXPECT_NE(r.error().text().find("response error"), std::string::npos)
                << a.name << ": " << r.error().text();
        }
    }
}

// Cancelling a test against a server that does not answer ends the request within about a
// second (libcurl looks at the flag once a second), the connection closed, not at the 30 s
// stall time-out.
TEST(DynamoFaults, CancelEndsTheRequestItself)
{
    std::mutex lock;
    std::condition_variable released;
    bool done = false;
    torvane_testing::http::Server server([&](const Request&) {
        std::unique_lock held(lock);
        released.wait_for(held, std::chrono::seconds(20), [&] { return done; });
        return Response(200, R"({"TableNames":[]})");
    });
    auto profile = profile_at(server.url(""));
    profile.abort = tarvo_db_core::connection::ConnectAbort::make();
    std::thread cancel([abort = profile.abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort->trip();
    });
    const auto started = std::chrono::steady_clock::now();
    auto r = DynamoDriver().test_connection(profile);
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

namespace {

// A service that answers ListTables at once and holds every other request until it is
// released (or 20 s pass): a statement whose answer does not come. It serves one request at a
// time.
class StallingService {
public:
    StallingService()
        : server_([this](const Request& r) {
            const auto target = r.headers.find("x-amz-target");
            if (target != r.headers.end() && target->second.ends_with("ListTables"))
                return Response(200, R"({"TableNames":["t"]})");
            std::unique_lock held(lock_);
            const int at = released_count_;
            ++held_;
            released_.wait_for(
                held, std::chrono::seconds(20), [&] { return released_count_ != at; });
            return Response(200, R"({"Items":[]})");
        })
    {
    }
    ~StallingService() { release(); }
    /// Lets the requests held so far answer.
    void release()
    {
        {
            std::lock_guard held(lock_);
            ++released_count_;
        }
        released_.notify_all();
    }
    std::string url() { return server_.url(""); }
    std::uint16_t port() const { return server_.port(); }
    int held()
    {
        std::lock_guard held(lock_);
        return held_;
    }

private:
    std::mutex lock_;
    std::condition_variable released_;
    int released_count_ = 0;
    int held_ = 0;
    torvane_testing::http::Server server_;
};

} // namespace

// Cancel of a statement whose answer does not come ends its request within about a second, as
// cancelled; the connection's next request goes out again.
TEST(DynamoFaults, CancelOfARunningStatementEndsItsRequest)
{
    StallingService service;
    auto connected
        = DynamoDriver().connect_with_secrets(profile_at(service.url()), nullptr, nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    auto& connection = **connected;
    auto handle = connection.cancel_handle();
    EXPECT_TRUE(connection.cancel()) << "a cancel with nothing running is no error";
    for (const char* statement : { R"(SELECT * FROM "t")", R"({"op":"scan","table":"t"})" }) {
        std::thread cancel([handle] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            (void)handle->cancel();
        });
        const auto started = std::chrono::steady_clock::now();
        auto r = connection.execute(tarvo_db_core::query::QueryRequest::from_statement(statement));
        const auto took = std::chrono::steady_clock::now() - started;
        cancel.join();
        ASSERT_FALSE(r) << statement;
        EXPECT_EQ(r.error().kind(), tarvo_db_core::core::DbErrorKind::Cancelled)
            << statement << ": " << r.error().text();
        EXPECT_TRUE(handle->is_cancelled());
        EXPECT_LT(took, std::chrono::seconds(5)) << statement;
        service.release();
        EXPECT_TRUE(connection.ping()) << "the connection's next request was stopped too";
    }
    EXPECT_GE(service.held(), 2);
}

// A server whose Scan answers no items and always the same LastEvaluatedKey, the key the read
// sent (dynalite pages properly, so a small server of the test plays it): a browse and a count
// stop at the repeat, naming it, instead of asking for the page for ever. It gives up by
// itself after 1,000 pages, so that the test ends also without the check.
TEST(DynamoFaults, APageKeyThatRepeatsStopsTheRead)
{
    std::atomic<int> scans { 0 };
    torvane_testing::http::Server server([&](const Request& r) {
        const auto target = r.headers.find("x-amz-target");
        const std::string op = target == r.headers.end() ? "" : target->second;
        if (op.ends_with("ListTables"))
            return Response(200, R"({"TableNames":["t"]})");
        if (op.ends_with("DescribeTable"))
            return Response(200, described);
        if (++scans > 1000)
            return Response(200, R"({"Items":[],"Count":0})");
        return Response(200, R"({"Items":[],"Count":0,"LastEvaluatedKey":{"pk":{"S":"a"}}})");
    });
    auto connected
        = DynamoDriver().connect_with_secrets(profile_at(server.url("")), nullptr, nullptr);
    ASSERT_TRUE(connected) << connected.error().text();
    auto& connection = **connected;
    tarvo_db_core::query::CollectionBrowseRequest browse;
    browse.collection = "t";
    browse.limit = 50;
    auto page = connection.browse_collection(browse);
    ASSERT_FALSE(page);
    EXPECT_NE(page.error().text().find("LastEvaluatedKey again"), std::string::npos)
        << page.error().text();
    EXPECT_LE(scans.load(), 2);
    scans = 0;
    tarvo_db_core::query::CollectionCountRequest count;
    count.collection = "t";
    auto counted = connection.count_collection(count);
    ASSERT_FALSE(counted);
    EXPECT_LE(scans.load(), 2);
}

namespace {

std::unique_ptr<DynamoConnection> connection_at(const std::string& endpoint)
{
    DynamoProfileConfig config;
    config.region = "us-east-1";
    config.endpoint = endpoint;
    return std::make_unique<DynamoConnection>(config,
        std::make_shared<DynamoClient>("us-east-1", config.endpoint,
            tarvo_aws::Credentials { "AKID", tarvo_base::SecretString("secret"), std::nullopt }));
}

} // namespace

// The table list asks for 100 names a page and keeps each name once, in byte order. dynalite
// never names a table twice, so a small HTTP server of the tests plays the service.
TEST(DynamoFaults, TableListPagesAskForAHundredAndKeepEachNameOnce)
{
    std::mutex lock;
    std::vector<nlohmann::json> bodies;
    torvane_testing::http::Server server([&](const Request& request) {
        std::lock_guard guard(lock);
        bodies.push_back(nlohmann::json::parse(request.body));
        if (bodies.size() == 1)
            return Response(200, R"({"TableNames":["b","B"],"LastEvaluatedTableName":"b"})");
        return Response(200, R"({"TableNames":["a","b"]})");
    });
    auto connection = connection_at(server.url(""));
    auto tree = connection->schema_for_database("dynamodb");
    ASSERT_TRUE(tree) << tree.error().text();
    std::vector<std::string> names;
    for (const auto& t : tree->tables)
        names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string> { "B", "a", "b" }));
    std::lock_guard guard(lock);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], (nlohmann::json { { "Limit", 100 } }));
    EXPECT_EQ(bodies[1], (nlohmann::json { { "Limit", 100 }, { "ExclusiveStartTableName", "b" } }));
}

// Table details ask once: an answer cut off is the failure, named by the region alone, as the
// table list's is.
TEST(DynamoFaults, TableDetailsAskOnceAndNameTheRegion)
{
    std::atomic<int> describes = 0;
    torvane_testing::http::Server server([&](const Request&) {
        ++describes;
        return cut(R"({"Table":{"TableName":)", 4000);
    });
    auto connection = connection_at(server.url(""));
    auto details = connection->table_details({ "t", "dynamodb" });
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error().kind(), tarvo_db_core::core::DbErrorKind::Connection);
    EXPECT_EQ(details.error().formatted()->detail, "region=us-east-1");
    EXPECT_EQ(describes.load(), 1);
    auto listed = connection->schema();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().formatted()->detail, "region=us-east-1");
}

// A statement whose request reached the service and whose link then dropped before any answer
// (the service holds it; a relay in front of it closes the connection) may have been carried
// out: it is Unanswered, never a failure. One whose connection could not be made never went
// out, and one the service refused is its answer.
TEST(DynamoFaults, AStatementWhoseLinkDroppedBeforeTheAnswerMayHaveRun)
{
    using tarvo_db_core::core::DbErrorKind;
    using tarvo_db_core::query::QueryRequest;
    const std::string insert = R"(INSERT INTO "t" VALUE {'pk': 'a'})";
    {
        StallingService service;
        torvane_testing::HoldingRelay link(service.port());
        auto connected = DynamoDriver().connect_with_secrets(
            profile_at("http://127.0.0.1:" + std::to_string(link.port())), nullptr, nullptr);
        ASSERT_TRUE(connected) << connected.error().text();
        auto pending = std::async(std::launch::async,
            [&] { return (**connected).execute(QueryRequest::from_statement(insert)); });
        ASSERT_TRUE(torvane_testing::wait_until(
            [&] { return service.held() == 1; }, std::chrono::seconds(10)));
        link.hold(torvane_testing::HoldingRelay::Down);
        link.cut();
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto r = pending.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), DbErrorKind::Unanswered) << r.error().text();
    }
    {
        torvane_testing::http::Server refusing([](const Request& r) {
            const auto target = r.headers.find("x-amz-target");
            if (target != r.headers.end() && target->second.ends_with("ListTables"))
                return Response(200, R"({"TableNames":["t"]})");
            return Response(400,
                R"({"__type":"com.amazonaws.dynamodb.v20120810#ValidationException",)"
                R"("message":"Duplicate primary key exists in table"})");
        });
        auto connected
            = DynamoDriver().connect_with_secrets(profile_at(refusing.url("")), nullptr, nullptr);
        ASSERT_TRUE(connected) << connected.error().text();
        auto r = (**connected).execute(QueryRequest::from_statement(insert));
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().kind(), DbErrorKind::Unanswered) << r.error().text();
        EXPECT_NE(r.error().text().find("Duplicate primary key"), std::string::npos)
            << r.error().text();
    }
}
