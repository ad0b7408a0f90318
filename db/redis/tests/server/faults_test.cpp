// Faults: a server that drops the connection in the middle of a command, a silent server
// (the connect ends by its time-out or at once when abandoned, a command without an answer
// by the read time-out), a connection closed from another thread, push frames where replies
// belong, and server data that is large or not text.

#include "db/core/connection/abort.hpp"
#include "db/redis/tests/server/fake_server.hpp"
#include "db/redis/tests/server/support.hpp"

#include <chrono>
#include <future>
#include <thread>

namespace redis_test {
namespace {

    using namespace std::chrono_literals;

    std::string client_id(core::Connection& c)
    {
        return run(c, "CLIENT ID").message.value_or("").substr(10); // "(integer) N"
    }

    TEST(RedisFaults, AServerDroppingTheConnectionMidCommandLeavesItsOutcomeUnknown)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto id = client_id(*c);
        const auto key = tag();
        auto blocked = std::async(std::launch::async,
            [&] { return c->execute(query::QueryRequest::from_statement("BLPOP " + key + " 0")); });
        auto admin = raw(port_of(port));
        // Wait (bounded) until the command is blocking on the server, then cut the connection.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (must(*admin, { "CLIENT", "LIST", "ID", id }).text.find("cmd=blpop")
            == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(5ms);
        }
        must(*admin, { "CLIENT", "KILL", "ID", id });
        ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
        const auto r = blocked.get();
        ASSERT_FALSE(r);
        // The command went out and no reply came: it may have run. The connection is gone.
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::Unanswered) << r.error().text();
        EXPECT_EQ(c->ping().error().kind(), core::DbErrorKind::Connection) << "no silent reconnect";
    }

    TEST(RedisFaults, ClosingStopsAWaitAtOnce)
    {
        // A stand-in for a server that accepted the connection and then went silent.
        FakeServer silent([](const std::vector<std::string>& c) -> std::optional<std::string> {
            if (c[0] == "ROLE")
                return "*3\r\n$6\r\nmaster\r\n:0\r\n*0\r\n";
            if (c[0] == "INFO")
                return "$19\r\ncluster_enabled:0\r\n\r\n";
            if (c[0] == "PING")
                return "+PONG\r\n";
            if (c[0] == "GET")
                return std::nullopt;
            return "+OK\r\n";
        });
        auto c = connect_or_fail(host_config(silent.port()));
        ASSERT_TRUE(c);
        auto waiting = std::async(std::launch::async,
            [&] { return c->execute(query::QueryRequest::from_statement("GET k")); });
        EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout)
            << "the server says nothing";
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(c->close());
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(waiting.get().error().kind(), core::DbErrorKind::Connection);
        EXPECT_EQ(c->ping().error().text(), "Connection failed: The connection was closed");
    }

    TEST(RedisFaults, ASilentServerEndsTheConnectByItsTimeOutOrAtOnceWhenAbandoned)
    {
        // Accepts TCP and answers nothing: a hung server, or a firewall that swallows the
        // traffic. Both connects run at once, so the test takes one time-out.
        FakeServer silent([](const std::vector<std::string>&) { return std::nullopt; });
        struct Outcome {
            std::string error;
            std::chrono::milliseconds took {};
        };
        auto attempt = [&](tarvo_db_core::connection::ConnectAbortPtr abort) {
            auto profile = tarvo_db_redis::driver::to_profile(host_config(silent.port()));
            profile.abort = std::move(abort);
            const auto start = std::chrono::steady_clock::now();
            auto c = RedisDriver().connect_with_password(profile, nullptr);
            return Outcome { c ? std::string() : c.error().text(),
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start) };
        };
        auto abort = tarvo_db_core::connection::ConnectAbort::make();
        auto by_time_out = std::async(std::launch::async, attempt, nullptr);
        auto abandoned = std::async(std::launch::async, attempt, abort);
        std::this_thread::sleep_for(300ms);
        abort->trip();

        ASSERT_EQ(abandoned.wait_for(5s), std::future_status::ready);
        const auto a = abandoned.get();
        EXPECT_FALSE(a.error.empty());
        EXPECT_LT(a.took, 3s);
        const auto limit = tarvo_db_redis::driver::connect_timeout;
        ASSERT_EQ(by_time_out.wait_for(limit + 10s), std::future_status::ready);
        const auto t = by_time_out.get();
        EXPECT_GE(t.took, limit - 100ms);
        EXPECT_LT(t.took, limit + 5s);
        EXPECT_EQ(t.error,
            "Connection failed: Connection timed out: 127.0.0.1:" + std::to_string(silent.port())
                + " did not answer within 10 s");
    }

    TEST(RedisFaults, ACommandWithoutAnAnswerEndsByTheReadTimeOutUnlessItBlocksByDesign)
    {
        FakeServer silent([](const std::vector<std::string>& c) -> std::optional<std::string> {
            if (c[0] == "GET" || c[0] == "BLPOP")
                return std::nullopt;
            return "+OK\r\n";
        });
        auto open = [&] {
            tarvo_db_redis::client::ConnectionInfo info;
            info.port = silent.port();
            info.read_timeout = 300ms;
            info.interrupts = std::make_shared<tarvo_db_redis::client::InterruptGroup>();
            return tarvo_db_redis::client::Connection::open(info);
        };
        auto c = open();
        ASSERT_TRUE(c) << c.error().text();
        const auto start = std::chrono::steady_clock::now();
        const auto got = (*c)->request({ "GET", "k" });
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().io, tarvo_db_redis::client::IoKind::TimedOut);
        EXPECT_NE(got.error().text().find("sent nothing within"), std::string::npos)
            << got.error().text();
        EXPECT_GE(took, 250ms);
        EXPECT_LT(took, 3s);
        EXPECT_FALSE((*c)->request({ "PING" })) << "a late answer would answer the next command";

        // BLPOP waits on the server until its own time-out (here none): no read bound.
        auto b = open();
        ASSERT_TRUE(b) << b.error().text();
        auto waiting = std::async(std::launch::async, [&] {
            return (*b)->request({ "BLPOP", "k", "0" });
        });
        EXPECT_EQ(waiting.wait_for(900ms), std::future_status::timeout);
        (*b)->interrupt();
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waiting.get().error().text(), "The connection was closed");
    }

    // The stand-in server sends RESP3 push frames where replies belong: no Redis does that
    // unasked.
    TEST(RedisFaults, PushFramesNeverStandInForAReply)
    {
        const std::string push = ">3\r\n$7\r\nmessage\r\n$2\r\nch\r\n$2\r\nhi\r\n";
        std::atomic<bool> tab_open { true };
        FakeServer pushing([&](const std::vector<std::string>& c) -> std::optional<std::string> {
            if (c[0] == "ROLE")
                return "*3\r\n$6\r\nmaster\r\n:0\r\n*0\r\n";
            if (c[0] == "INFO")
                return "$19\r\ncluster_enabled:0\r\n\r\n";
            if (c[0] == "ECHO")
                return push + push + "$2\r\nhi\r\n";
            if (c[0] == "GET")
                return push;
            if (c[0] == "SUBSCRIBE")
                return ">3\r\n$9\r\nsubscribe\r\n$2\r\nch\r\n:1\r\n";
            if (c[0] == "PING" && !tab_open)
                return "+PONG\r\n";
            if (c[0] == "PING") {
                std::string many;
                for (int i = 0; i < 100; ++i)
                    many += push;
                return many;
            }
            return "+OK\r\n";
        });
        tarvo_db_redis::client::ConnectionInfo info;
        info.port = pushing.port();
        info.read_timeout = 300ms;
        info.interrupts = std::make_shared<tarvo_db_redis::client::InterruptGroup>();
        auto c = tarvo_db_redis::client::Connection::open(info);
        ASSERT_TRUE(c) << c.error().text();
        // Pushes before the reply are passed over.
        const auto echo = (*c)->request({ "ECHO", "hi" });
        ASSERT_TRUE(echo) << echo.error().text();
        EXPECT_EQ(echo->kind, tarvo_db_redis::client::ValueKind::BulkString);
        EXPECT_EQ(echo->text, "hi");
        // A push and then nothing: no reply within the read time-out.
        const auto get = (*c)->request({ "GET", "k" });
        ASSERT_FALSE(get);
        EXPECT_EQ(get.error().io, tarvo_db_redis::client::IoKind::TimedOut) << get.error().text();
        EXPECT_NE(get.error().text().find("sent no reply, only 1 push message,"), std::string::npos)
            << get.error().text();

        // Only pushes: the connection ends as a protocol error.
        auto d = tarvo_db_redis::client::Connection::open(info);
        ASSERT_TRUE(d) << d.error().text();
        const auto ping = (*d)->request({ "PING" });
        ASSERT_FALSE(ping);
        EXPECT_EQ(ping.error().kind, tarvo_db_redis::client::ErrorKind::ParseError);
        EXPECT_NE(
            ping.error().text().find("push messages where a reply was expected"), std::string::npos)
            << ping.error().text();
        EXPECT_FALSE((*d)->request({ "ECHO", "hi" })) << "the connection is not used again";

        // Subscribed, a push is what the server answers with.
        auto e = tarvo_db_redis::client::Connection::open(info);
        ASSERT_TRUE(e) << e.error().text();
        const auto sub = (*e)->request({ "SUBSCRIBE", "ch" });
        ASSERT_TRUE(sub) << sub.error().text();
        EXPECT_EQ(sub->kind, tarvo_db_redis::client::ValueKind::Push);

        // In the console, a PING answered only by pushes is an error, never rows.
        tab_open = false;
        auto console = connect_or_fail(host_config(pushing.port()));
        ASSERT_TRUE(console);
        tab_open = true;
        const auto r = console->execute(query::QueryRequest::from_statement("PING"));
        ASSERT_FALSE(r) << r->rows.size() << " rows";
        EXPECT_NE(r.error().text().find("push messages"), std::string::npos) << r.error().text();
    }

    TEST(RedisFaults, LargeAndBinaryDataIsReadClippedOrWhole)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        auto admin = raw(port_of(port));
        // 512 MB on the server: the key browser reads its size and a prefix, never the value.
        must(*admin, { "SETRANGE", t + ":big", std::to_string((512u << 20) - 1), "x" });
        auto& kv = *c->key_value_api();
        core::KeyGetRequest big;
        big.key = t + ":big";
        big.max_bytes = 1 << 20;
        big.include_type = true;
        const auto sized = kv.get_key(big);
        ASSERT_TRUE(sized);
        EXPECT_EQ(sized->extent, core::ValueExtent::too_large(512u << 20, 1 << 20));
        EXPECT_TRUE(sized->value.empty());
        const auto head = kv.get_value_prefix({ t + ":big", std::nullopt, 4096 });
        ASSERT_TRUE(head);
        EXPECT_EQ(head->value.size(), 4096u);
        EXPECT_EQ(head->extent, core::ValueExtent::prefix(512u << 20, 4096));
        must(*admin, { "UNLINK", t + ":big" });

        // Control characters and bytes that are not UTF-8, in names, members and values.
        const std::string odd("\x01\t\xff\xfe", 4);
        must(*admin, { "HSET", t + ":h", odd, odd, "plain", "v" });
        must(*admin, { "SET", t + ":" + odd, odd });
        // A member that is not UTF-8 is no text: the read fails rather than show other bytes
        // than the server holds.
        const auto hash = kv.get_key({ t + ":h", std::nullopt, std::nullopt, true, false, false });
        ASSERT_FALSE(hash);
        EXPECT_NE(hash.error().text().find("invalid UTF-8"), std::string::npos)
            << hash.error().text();
        core::KeyScanRequest scan;
        scan.pattern = t + ":*";
        bool binary_name = false;
        for (;;) {
            auto page = kv.scan_keys(scan);
            ASSERT_TRUE(page) << page.error().text();
            for (const auto& e : page->keys)
                if (e.key == t + ":" + odd) {
                    binary_name = true;
                    EXPECT_EQ(e.type, core::KeyType::String);
                }
            if (!page->next_cursor)
                break;
            scan.cursor = page->next_cursor;
        }
        EXPECT_TRUE(binary_name);
        const auto named
            = kv.get_key({ t + ":" + odd, std::nullopt, std::nullopt, true, false, false });
        ASSERT_TRUE(named);
        EXPECT_EQ(named->key_type, core::KeyType::Bytes);

        // A hash of a million fields is read whole.
        std::vector<tarvo_db_redis::client::Command> fill;
        for (int batch = 0; batch < 1000; ++batch) {
            tarvo_db_redis::client::Command hset { "HSET", t + ":wide" };
            for (int i = 0; i < 1000; ++i) {
                hset.push_back("f" + std::to_string(batch * 1000 + i));
                hset.push_back("v");
            }
            fill.push_back(std::move(hset));
        }
        ASSERT_TRUE(admin->pipeline(fill));
        const auto wide
            = kv.get_key({ t + ":wide", std::nullopt, std::nullopt, true, false, false });
        ASSERT_TRUE(wide) << wide.error().text();
        EXPECT_EQ(wide->repr, core::ValueRepr::Collection);
        EXPECT_EQ(wide->extent, core::ValueExtent::complete());
        EXPECT_EQ(std::count(wide->value.begin(), wide->value.end(), ':'), 1000000);
        must(*admin, { "UNLINK", t + ":wide" });
    }

} // namespace
} // namespace redis_test
