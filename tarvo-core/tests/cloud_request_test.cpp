/*
 * Exercises the cloud HTTP layer: how an error body is cut down to one line, when two URLs share
 * an origin, and how a reply's status, character set, delay and size become a body or a
 * CloudError. The request tests go through get(), which builds a client, sends one request with a
 * bearer token and blocks until the coroutine ends. Except in the refused-port check, a local
 * server plays the API, and each table case starts a new one, so the requests it recorded belong
 * to that case alone.
 */
#include "testing/http_server.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/cloud/request.hpp"
#include "tarvo-core/tests/coro_run.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace tarvo_core::cloud;
using torvane_testing::http::Response;
using namespace std::chrono_literals;

TEST(CloudRequest, ErrorSummary)
{
    // The limit counts characters, not bytes: each one here takes two bytes, so e160 is 320 bytes
    // long and still comes back whole, while e200 is cut to 160 characters plus an ellipsis.
    std::string e200;
    for (int i = 0; i < 200; ++i)
        e200 += "\xC3\xA9";
    std::string e160;
    for (int i = 0; i < 160; ++i)
        e160 += "\xC3\xA9";
    // A field counts only if it is a string, so the numeric message 5 gives way to "error", and
    // "error_description" wins over "error". JSON without a known field, and other text, falls
    // back to the body itself with white space runs folded to one space. In XML a closed Message
    // is enough even if the rest is cut off; without its end tag the raw text is used.
    const std::pair<std::string, std::string> cases[] = {
        { " \n\t ", "no details" },
        { R"({"message":5,"error":"quota exceeded"})", "quota exceeded" },
        { "{\"error\":{\"code\":\"X\",\"message\":\"line one\\n   line   two\"}}",
            "line one line two" },
        { R"({"error":"invalid_request","error_description":"AADSTS1: bad"})", "AADSTS1: bad" },
        { R"({"detail":"gone"})", "gone" },
        { R"({"code":1})", R"({"code":1})" },
        { "[1,  2]", "[1, 2]" },
        { R"("just text")", R"("just text")" },
        { "<Response><Errors><Error><Code>InvalidAMIID.Malformed</Code><Message>Invalid id: "
          "\"ami-x\"</Message></Error></Errors></Response>",
            "Invalid id: \"ami-x\"" },
        { "<Error><message>lower</message></Error>", "lower" },
        { "<Response><Errors><Error><Message>cut off</Message><Err", "cut off" },
        { "<Response><Errors><Error><Message>no end", "<Response><Errors><Error><Message>no end" },
        { "<html><body>\n<h1>502 Bad Gateway</h1>\n</body></html>",
            "<html><body> <h1>502 Bad Gateway</h1> </body></html>" },
        { e200, e160 + "\xE2\x80\xA6" },
        { e160, e160 },
        { "plain  words\r\n", "plain words" },
    };
    for (const auto& [body, summary] : cases)
        EXPECT_EQ(error_summary(body), summary) << body;
}

TEST(CloudRequest, SameOriginComparesSchemeHostAndPort)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "https://api.example.com/v2/x", "https://api.example.com:443/v2/x?page=2", true },
        { "https://api.example.com/v2/x", "https://API.example.com/v2/x?page=2", true },
        { "https://api.example.com/v2/x", "http://api.example.com/v2/x", false },
        { "https://api.example.com/v2/x", "https://api.example.com:8443/v2/x", false },
        { "https://api.example.com/v2/x", "https://evil.example/v2/x", false },
        { "https://api.example.com/v2/x", "https://api.example.com@evil.example/v2", false },
        { "https://api.example.com/v2/x", "/v2/x?page=2", false },
        { "https://api.example.com/v2/x", "ftp://api.example.com/v2/x", false },
    };
    for (const auto& [a, b, same] : cases)
        EXPECT_EQ(same_origin(a, b), same) << a << " " << b;
}

// The token in the header lets a later test check that error texts do not repeat it. run() returns
// an empty optional once its own time limit passes; value() then throws, which fails the test.
tarvo_base::Result<std::string, CloudError> get(const Settings& settings, const std::string& url)
{
    const auto client = make_client(settings);
    Prepared request;
    request.url = url;
    request.headers.emplace_back("Authorization", "Bearer secret-token");
    return coro_run::run(send(&client, &request)).value();
}

TEST(CloudRequest, SendJudgesTheStatus)
{
    struct Case {
        int status;
        std::string body;
        std::string outcome; // the body on success, else the error's text
    };
    // A 200 hands back the body, even an empty one. 401 and 403 give a fixed text whatever the
    // body says, and the other codes here give the number with the summary of the body. For 500,
    // "<html><body>" is 12 characters, so 148 of the 300 x's fit before the limit of 160. The lone
    // byte E9 is not valid UTF-8 and turns into U+FFFD.
    const std::vector<Case> cases = {
        { 200, "", "" },
        { 200, "{\"ok\":true}", "{\"ok\":true}" },
        { 403, "{\"message\":\"you may not\"}", "The token was rejected" },
        { 401,
            "<Response><Errors><Error><Message>AuthFailure</Message></Error></Errors></Response>",
            "The token was rejected" },
        { 404, "  \n", "The API answered 404: no details" },
        { 500, "<html><body>" + std::string(300, 'x') + "</body></html>",
            "The API answered 500: <html><body>" + std::string(148, 'x') + "\xE2\x80\xA6" },
        { 302, "", "The API answered 302: no details" },
        { 200, "caf\xE9", "caf\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        torvane_testing::http::Server server([&](const auto&) {
            Response r(c.status, c.body);
            // Gives the client a redirect target it could follow; the expected text with 302 in it
            // can only come from the first answer.
            if (c.status == 302)
                r.headers["Location"] = "http://127.0.0.1:1/elsewhere";
            return r;
        });
        const auto result = get(Settings {}, server.url("/x"));
        EXPECT_EQ(result ? *result : result.error().text(), c.outcome) << c.status;
        // Must be an ASSERT, since the next line indexes the first recorded request.
        ASSERT_EQ(server.requests().size(), 1u) << "redirects are not followed";
        EXPECT_EQ(server.requests()[0].headers.at("user-agent"), "Torvane/1.1.1");
    }
}

// The body is read in the character set its Content-Type names, UTF-8 when it names none.
TEST(CloudRequest, TheBodyIsReadInTheCharsetOfItsContentType)
{
    struct Case {
        std::optional<std::string> content_type;
        std::string body;
        std::string text;
    };
    // The same byte E9 becomes "é" under ISO-8859-1 but U+FFFD when the charset is absent or
    // unknown, because both then fall back to UTF-8. The windows-1252 case has a quoted charset
    // name, and its byte 80 is the euro sign.
    const std::vector<Case> cases = {
        { "text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9" },
        { "text/html;charset=\"windows-1252\"", "\x80 5", "\xE2\x82\xAC 5" },
        { "application/json; charset=utf-8", "caf\xC3\xA9", "caf\xC3\xA9" },
        { "text/plain", "caf\xE9", "caf\xEF\xBF\xBD" },
        { "text/plain; charset=no-such-set", "caf\xE9", "caf\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        torvane_testing::http::Server server([&](const auto&) {
            Response r(200, c.body);
            if (c.content_type)
                r.headers["Content-Type"] = *c.content_type;
            return r;
        });
        const auto result = get(Settings {}, server.url("/x"));
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(*result, c.text) << c.content_type.value_or("none");
    }
}

TEST(CloudRequest, TransportFailuresAreNetworkErrors)
{
    // A port nothing listens on, which no parallel test process is handed meanwhile.
    const std::uint16_t closed_port = torvane_testing::free_port();
    ASSERT_NE(closed_port, 0);
    const auto refused = get(Settings {}, "http://127.0.0.1:" + std::to_string(closed_port) + "/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CloudError::Kind::Network);
    EXPECT_FALSE(refused.error().text().empty());
    EXPECT_EQ(refused.error().text().find("secret-token"), std::string::npos);

    // A server that never answers: the whole exchange is bounded (30 s in the product).
    std::mutex mutex;
    // The mutex, condition variable and flag are declared before the server because its handler
    // uses them by reference: locals are destroyed in reverse order, so the server goes first.
    std::condition_variable wake;
    bool release = false;
    torvane_testing::http::Server silent([&](const auto&) {
        std::unique_lock lock(mutex);
        // The handler holds its answer until the test sets release, with 20 s as a backstop so
        // that it ends in any case.
        wake.wait_for(lock, 20s, [&] { return release; });
        return Response(200, "late");
    });
    Settings quick;
    // Far below the handler's 20 s wait. The 15 s bound checked below leaves room for a slow
    // machine, yet is still short enough to show that the client's timeout ended the exchange.
    quick.timeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const auto timed_out = get(quick, silent.url("/"));
    const auto took = std::chrono::steady_clock::now() - started;
    {
        // The flag is set under the mutex so that the handler cannot check it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind, CloudError::Kind::Network);
    EXPECT_LT(took, 15s);

    // An answer larger than the cap is not held in memory.
    torvane_testing::http::Server huge(
        [](const auto&) { return Response(200, std::string(1 << 16, 'a')); });
    // The body is 65536 bytes against a cap of 1024, and the result is an error, not a shortened
    // body.
    Settings capped;
    capped.max_body_bytes = 1024;
    const auto too_big = get(capped, huge.url("/"));
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().kind, CloudError::Kind::Network);
}

} // namespace
