// The request loop against peers that answer, but wrongly: what the failure says must name the
// answer, not an unreachable server. The peer is a raw TCP one of the tests (no HTTP server
// sends a chunk size past 2^63 or a head without end), which writes its bytes on each connection.

#include "testing/tcp_peers.hpp"

#include "tarvo-base/http.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarvo_base::http::Failure;

std::string many_header_lines(std::size_t count)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    for (std::size_t i = 0; i < count; ++i)
        head += "X-H" + std::to_string(i) + ": v\r\n";
    return head + "\r\n{}";
}

TEST(HttpAnswers, BrokenAnswersAreNamedAsAnswers)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* text; // a part of the failure's text
    };
    const Case cases[] = {
        { "chunk size of 2^63",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8000000000000000\r\nab",
            "chunked-encoding" },
        { "100,000 header lines", many_header_lines(100000),
            "the answer's head has more than 1000 header lines" },
        { "header lines of 300 KiB",
            "HTTP/1.1 200 OK\r\n" + std::string(3, 'x') + ": " + std::string(50 * 1024, 'v')
                + "\r\nA: " + std::string(50 * 1024, 'v') + "\r\nB: " + std::string(50 * 1024, 'v')
                + "\r\nC: " + std::string(50 * 1024, 'v') + "\r\nD: " + std::string(50 * 1024, 'v')
                + "\r\nE: " + std::string(50 * 1024, 'v') + "\r\n\r\n",
            "the answer's header lines exceed 256 KiB" },
        // One line past what libcurl holds, which it reports as out of memory.
        { "a Set-Cookie line of 200 KiB",
            "HTTP/1.1 200 OK\r\nSet-Cookie: a=" + std::string(200 * 1024, 'v') + "\r\n\r\n",
            "the answer holds a header line longer than 100 KiB" },
    };
    for (const auto& c : cases) {
        torvane_testing::SilentPeer peer(c.bytes);
        tarvo_base::http::Options options;
        options.stall_timeout = std::chrono::milliseconds(5000);
        tarvo_base::http::Client client(options);
        auto r = client.perform("http://127.0.0.1:" + std::to_string(peer.port()), {});
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, Failure::Kind::Response) << c.name << ": " << r.error().text;
        EXPECT_NE(r.error().text.find(c.text), std::string::npos)
            << c.name << ": " << r.error().text;
    }
}

TEST(HttpAnswers, AbortFlagOfTheClientStopsAnExchangeThatWaits)
{
    torvane_testing::SilentPeer peer; // accepts and never answers
    auto stop = std::make_shared<std::atomic<bool>>(false);
    tarvo_base::http::Options options;
    options.abort = stop;
    tarvo_base::http::Client client(options);
    std::thread cancel([stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop->store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    auto r = client.perform("http://127.0.0.1:" + std::to_string(peer.port()), {});
    const auto took = std::chrono::steady_clock::now() - started;
    cancel.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().stopped_by_caller);
    EXPECT_LT(took, std::chrono::seconds(5));
    // The connection was closed, not kept for the next request.
    EXPECT_TRUE(torvane_testing::wait_until(
        [&] { return peer.open_connections() == 0; }, std::chrono::milliseconds(3000)));
}

} // namespace

// Whether the request went out before it failed: a peer that takes it and never answers had
// it, as did one that drops the connection after reading it; a port where nothing listens
// never did.
TEST(HttpAnswers, AFailureSaysWhetherTheRequestWentOut)
{
    torvane_testing::SilentPeer silent;
    const std::uint16_t nobody = torvane_testing::free_port();
    struct Case {
        const char* name;
        std::uint16_t port;
        bool sent;
    } const cases[]
        = { { "no answer", silent.port(), true }, { "nothing listens", nobody, false } };
    for (const auto& c : cases) {
        tarvo_base::http::Options options;
        options.stall_timeout = std::chrono::milliseconds(1500);
        tarvo_base::http::Client client(options);
        tarvo_base::http::Request request;
        request.method = "POST";
        const auto body = tarvo_base::http::upload_of("insert into t values (1)");
        auto r = client.perform("http://127.0.0.1:" + std::to_string(c.port), request, &body);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().sent, c.sent) << c.name << ": " << r.error().text;
        EXPECT_FALSE(r.error().status) << c.name;
    }
}
