// DynamoDB answers that no real server here gives: a body cut off mid-answer as by a server
// killed while answering, an HTML error page of a proxy, a body that is not JSON, and bad
// UTF-8 inside an item. dynalite answers every request whole, so a small HTTP server of the
// tests plays the service. Each failure reaches the caller as a clear text, without a hang.

#include "testing/http_server.hpp"

#include "db/dynamodb/driver/dynamodb_driver.hpp"

#include <gtest/gtest.h>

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

TEST(DynamoFaults, BadAnswersFailWithAClearText)
{
    const Case cases[] = {
        { "cut mid-answer", cut(R"({"Items":[{"pk":{"S":"a"}},{"pk":)", 4000),
            "AWS SDK dispatch failure (transient error)." },
        { "proxy error page", Response(502, "<html><body>Bad Gateway</body></html>"),
            "HTTP status 502" },
        { "not JSON", Response(200, "Items: none"), "response error" },
        { "bad UTF-8 in an item", Response(200, "{\"Items\":[{\"pk\":{\"S\":\"\xff\xfe\"}}]}"),
            "response error" },
        { "not an object", Response(200, "[1,2]"), "response error" },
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
