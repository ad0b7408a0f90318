// Every engine reached over the network, tested against a peer that accepts the connection and
// never answers (a hung server, a firewall that swallows the traffic): the connection test
// ends by the engine's own connect time-out with a message, and leaves no connection open on
// the peer. A Redis test abandoned from another thread ends at once. A peer that answers with
// bytes of no protocol gets a message that says so. The peers are in testing/tcp_peers.hpp;
// no server of scripts/test-servers is needed.

#include "testing/tcp_peers.hpp"

#include "db/core/connection/abort.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using tarvo_core::model::AwsAuth;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

namespace {

using Clock = std::chrono::steady_clock;

Database reaching(DbEngine engine, std::uint16_t port)
{
    Database d;
    d.name = "silent";
    d.engine = engine;
    d.host = "127.0.0.1";
    d.port = port;
    d.user = "app";
    d.database = engine == DbEngine::Redis ? "" : "appdb";
    d.password = "secret";
    d.ssl = DbSsl::Disable;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The engines reached by an address of their own.
    if (engine == DbEngine::Clickhouse || engine == DbEngine::Turso)
        d.url = base;
    d.token = "token";
    d.endpoint = base;
    d.region = "us-east-1";
    d.aws_auth = AwsAuth::Keys;
    d.access_key_id = "AKIDEXAMPLE";
    d.secret_access_key = "secret";
    d.bucket = "bucket";
    d.log_group = "/app";
    return d;
}

struct Outcome {
    tarvo_db::Outcome<tarvo_db::TestReport> result;
    std::chrono::milliseconds took;
};

Outcome timed_test(const Database& d, tarvo_db_core::connection::ConnectAbortPtr abort = nullptr)
{
    const auto start = Clock::now();
    auto result = tarvo_db::test(d, std::nullopt, std::move(abort));
    return { std::move(result),
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start) };
}

} // namespace

TEST(SilentPeer, EveryEngineEndsItsTestByItsConnectTimeOut)
{
    // The bound each engine states in the README: its connect time-out, and for the engines
    // over HTTP the time an answer may take to begin (a stall of the transfer, measured from
    // the request's last byte).
    struct Case {
        DbEngine engine;
        std::chrono::seconds limit;
    };
    const std::vector<Case> cases = {
        { DbEngine::Postgres, 30s },
        { DbEngine::Redshift, 30s },
        { DbEngine::Mysql, 10s },
        { DbEngine::Mariadb, 10s },
        { DbEngine::Mssql, 10s },
        { DbEngine::Redis, 10s },
        { DbEngine::Mongo, 10s },
        { DbEngine::Clickhouse, 30s },
        { DbEngine::Turso, 40s },
        { DbEngine::Influx, 30s },
        { DbEngine::Dynamo, 40s },
        { DbEngine::Cloudwatch, 70s },
        { DbEngine::S3, 60s },
    };
    // All at once, so that the test takes the longest bound, not their sum.
    std::vector<std::unique_ptr<torvane_testing::SilentPeer>> peers;
    std::vector<std::future<Outcome>> running;
    for (const auto& c : cases) {
        peers.push_back(std::make_unique<torvane_testing::SilentPeer>());
        running.push_back(std::async(
            std::launch::async, timed_test, reaching(c.engine, peers.back()->port()), nullptr));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto name = tarvo_db::drivers::engine_name(c.engine);
        ASSERT_EQ(running[i].wait_for(c.limit + 20s), std::future_status::ready) << name;
        const auto got = running[i].get();
        EXPECT_FALSE(got.result) << name;
        EXPECT_LT(got.took, c.limit + 5s) << name;
        if (!got.result) {
            EXPECT_FALSE(got.result.error().empty()) << name;
        }
        std::cout << name << ": " << got.took.count()
                  << " ms: " << (got.result ? "passed" : got.result.error()) << "\n";
        // What the attempt opened is closed again.
        EXPECT_TRUE(
            torvane_testing::wait_until([&] { return peers[i]->open_connections() == 0; }, 5s))
            << name << " left " << peers[i]->open_connections() << " connections open";
    }
}

TEST(SilentPeer, AnAbandonedRedisTestEndsAtOnceAndClosesItsConnection)
{
    torvane_testing::SilentPeer silent;
    auto abort = tarvo_db_core::connection::ConnectAbort::make();
    auto running = std::async(
        std::launch::async, timed_test, reaching(DbEngine::Redis, silent.port()), abort);
    ASSERT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 1; }, 5s));
    abort->trip();
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    const auto got = running.get();
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error(), tarvo_db::drivers::CANCELLED);
    EXPECT_LT(got.took, 3s);
    EXPECT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 0; }, 5s));
}

TEST(SilentPeer, APeerSpeakingNoProtocolGetsAMessageThatSaysSo)
{
    // Bytes no MySQL server sends as its greeting.
    torvane_testing::SilentPeer garbage(std::string("\x13\x37\xff\xfe not a server greeting\r\n"
                                                    "\x00\x01\x02 random bytes \x7f\x80",
        48));
    auto got = timed_test(reaching(DbEngine::Mysql, garbage.port()));
    ASSERT_FALSE(got.result);
    EXPECT_EQ(got.result.error().find("closed the connection"), std::string::npos)
        << got.result.error();
    EXPECT_NE(got.result.error().find("gave no MySQL or MariaDB greeting"), std::string::npos)
        << got.result.error();
    EXPECT_NE(
        got.result.error().find("127.0.0.1:" + std::to_string(garbage.port())), std::string::npos)
        << got.result.error();
    EXPECT_LT(got.took, 15s);
    std::cout << got.result.error() << "\n";
}
