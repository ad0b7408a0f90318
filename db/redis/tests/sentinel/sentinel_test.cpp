// The sentinel over a master and a replica: connecting through it on both roads, a failover
// after which the next operation finds the new master once, one retry only when the master
// drops the connection twice, the replica's write probe, and a sentinel that names a replica.
// These tests change which server is the master; they hold the sentinel lock.

#include "db/redis/tests/server/fake_server.hpp"
#include "db/redis/tests/server/support.hpp"

#include <chrono>
#include <future>
#include <thread>

namespace redis_test {
namespace {

    using namespace std::chrono_literals;

    struct Sentinel {
        std::uint16_t port = 0;
        std::string master_name;
    };

    RedisConfig through(const Sentinel& s)
    {
        auto c = host_config(s.port);
        c.topology = "sentinel";
        c.sentinel_master_name = s.master_name;
        return c;
    }

    // The master's and the replica's ports as the sentinel names them now.
    std::pair<std::uint16_t, std::uint16_t> roles(const Sentinel& s)
    {
        auto sentinel = raw(s.port, false);
        const auto master
            = must(*sentinel, { "SENTINEL", "GET-MASTER-ADDR-BY-NAME", s.master_name });
        const auto replicas = must(*sentinel, { "SENTINEL", "REPLICAS", s.master_name });
        std::uint16_t replica = 0;
        for (const auto& r : replicas.elements)
            for (std::size_t i = 0; i + 1 < r.elements.size(); i += 2)
                if (r.elements[i].text == "port")
                    replica = port_of(r.elements[i + 1].text);
        return { port_of(master.elements.at(1).text), replica };
    }

    // A server switching roles drops its clients, so a refused or reset ROLE reads as no role
    // yet rather than as a failure.
    std::string role_of(std::uint16_t port)
    {
        tarvo_db_redis::client::ConnectionInfo info;
        info.port = port;
        auto c = tarvo_db_redis::client::Connection::open(info);
        if (!c)
            return "";
        auto r = (*c)->request({ "ROLE" });
        if (!r || r->find_error() || r->elements.empty())
            return "";
        return r->elements.front().text;
    }

    // Asks for a failover, again while the sentinel answers that none can start yet (its replica
    // not yet seen in sync, or an earlier failover still settling).
    void start_failover(const Sentinel& s)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        auto sentinel = raw(s.port, false);
        ASSERT_TRUE(sentinel);
        for (;;) {
            auto r = sentinel->request({ "SENTINEL", "FAILOVER", s.master_name });
            ASSERT_TRUE(r) << r.error().text();
            const auto* error = r->find_error();
            if (!error)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << error->text;
            std::this_thread::sleep_for(200ms);
        }
    }

    // Waits (bounded) until the sentinel has moved the master away from `old_master` and both
    // servers have taken their new roles.
    void wait_for_failover(const Sentinel& s, std::uint16_t old_master)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const auto [master, replica] = roles(s);
            if (master != old_master && role_of(master) == "master"
                && role_of(old_master) == "slave")
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the failover did not finish";
            std::this_thread::sleep_for(50ms);
        }
    }

    // Whichever of the two servers is the replica now.
    std::uint16_t current_replica()
    {
        for (const char* name :
            { "TEST_REDIS_SENTINEL_MASTER_PORT", "TEST_REDIS_SENTINEL_REPLICA_PORT" })
            if (role_of(port_of(env(name))) == "slave")
                return port_of(env(name));
        return 0;
    }

    Sentinel sentinel_env()
    {
        return { port_of(env("TEST_REDIS_SENTINEL_PORT")), env("TEST_REDIS_SENTINEL_MASTER") };
    }

    TEST(RedisSentinel, ConnectsThroughTheSentinelOnBothRoads)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_SENTINEL_PORT");
        const auto s = sentinel_env();
        auto config = through(s);
        config.database = 3;
        auto c = connect_or_fail(config);
        ASSERT_TRUE(c);
        EXPECT_EQ(run(*c, "SET " + tag() + " v").message, "OK");
        EXPECT_EQ(c->active_database(), "db3");
        EXPECT_TRUE(c->instance_catalog());
        RedisConfig uri;
        uri.use_uri = true;
        uri.uri = "redis://127.0.0.1:" + port;
        uri.topology = "sentinel";
        uri.sentinel_master_name = s.master_name;
        EXPECT_TRUE(connect_or_fail(uri));
    }

    TEST(RedisSentinel, FailoverIsFollowedOnceByTheNextOperation)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_SENTINEL_PORT");
        const auto s = sentinel_env();
        auto c = connect_or_fail(through(s));
        ASSERT_TRUE(c);
        const auto key = tag();
        ASSERT_EQ(run(*c, "SET " + key + " before").message, "OK");
        const auto old_master = roles(s).first;
        start_failover(s);
        wait_for_failover(s, old_master);
        // The old master dropped its clients when it became a replica; this finds the new one.
        auto after = c->execute(query::QueryRequest::from_statement("SET " + key + " after"));
        ASSERT_TRUE(after) << after.error().text();
        EXPECT_EQ(run(*c, "ROLE").message.value_or("").substr(0, 9), "1) master");
        EXPECT_EQ(*c->probe_write_privilege(), core::WritePrivilege::Writable);
    }

    TEST(RedisSentinel, RetriesOnceOnly)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_SENTINEL_PORT");
        const auto s = sentinel_env();
        auto c = connect_or_fail(through(s));
        ASSERT_TRUE(c);
        const auto key = tag();
        auto blocked = std::async(std::launch::async,
            [&] { return c->execute(query::QueryRequest::from_statement("BLPOP " + key + " 0")); });
        // Drops the connection of the client blocked in BLPOP on the current master; twice.
        auto kill_blocked = [&] {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            for (;;) {
                auto admin = raw(roles(s).first, false);
                const auto list = must(*admin, { "CLIENT", "LIST" }).text;
                const auto at = list.find("cmd=blpop");
                if (at != std::string::npos) {
                    const auto line = list.substr(list.rfind('\n', at) + 1);
                    const auto id = line.substr(3, line.find(' ') - 3);
                    must(*admin, { "CLIENT", "KILL", "ID", id });
                    return;
                }
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
                std::this_thread::sleep_for(5ms);
            }
        };
        kill_blocked();
        EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout) << "the retry blocks again";
        kill_blocked();
        ASSERT_EQ(blocked.wait_for(20s), std::future_status::ready);
        const auto r = blocked.get();
        ASSERT_FALSE(r);
        // The retried command went out and was cut too: whether it ran is not known.
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::Unanswered) << r.error().text();
    }

    TEST(RedisSentinel, TheReplicaIsReadOnly)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_SENTINEL_PORT");
        const auto replica = current_replica();
        ASSERT_NE(replica, 0);
        auto c = connect_or_fail(host_config(replica));
        ASSERT_TRUE(c);
        EXPECT_EQ(*c->probe_write_privilege(), core::WritePrivilege::ReadOnly);
    }

    // A stand-in for a sentinel whose view is stale: it names the real replica as the master.
    TEST(RedisSentinel, ASentinelNamingAReplicaIsRefused)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_SENTINEL_PORT");
        const auto replica = std::to_string(current_replica());
        FakeServer stale([&](const std::vector<std::string>& c) -> std::optional<std::string> {
            if (c[0] == "SENTINEL")
                return "*2\r\n$9\r\n127.0.0.1\r\n$" + std::to_string(replica.size()) + "\r\n"
                    + replica + "\r\n";
            return "-ERR unknown command\r\n";
        });
        auto config = host_config(stale.port());
        config.topology = "sentinel";
        config.sentinel_master_name = "mymaster";
        EXPECT_EQ(connect(config).error().text(),
            "Redis Sentinel resolved a replica; failover in progress, retry");
    }

} // namespace
} // namespace redis_test
