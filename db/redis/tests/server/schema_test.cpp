// The numbered databases as the schema, database switching, the write-privilege probe for
// writable, read-only and ACL-less users, and the instance catalogue.

#include "db/redis/instance_catalog/instance_catalog.hpp"
#include "db/redis/tests/server/support.hpp"

#include <chrono>
#include <thread>

namespace redis_test {
namespace {

    TEST(RedisSchema, ListsTheDatabasesWithCountsAndTheActiveOne)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain(19); // database 19 belongs to this test alone
        ASSERT_TRUE(c);
        run(*c, "FLUSHDB");
        const auto t = tag();
        run(*c, "MSET " + t + ":a 1 " + t + ":b 2");
        run(*c, "EXPIRE " + t + ":a 100");
        // The server learns the average time to live from its expiry cycle: wait for it, bounded.
        auto info = c->schema();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (info && !info->key_spaces.at(19).avg_ttl_secs
            && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            info = c->schema();
        }
        ASSERT_TRUE(info) << info.error().text();
        EXPECT_EQ(info->shape, tarvo_db_core::schema::DataShape::KeySpaces);
        ASSERT_EQ(info->key_spaces.size(), 32u);
        EXPECT_EQ(info->key_spaces[19].keys, 2u);
        ASSERT_TRUE(info->key_spaces[19].avg_ttl_secs);
        EXPECT_LE(*info->key_spaces[19].avg_ttl_secs, 100u);
        EXPECT_EQ(info->active_key_space, 19u);
        auto names = c->list_database_entries();
        ASSERT_TRUE(names);
        EXPECT_EQ(names->at(19), (core::DatabaseEntry { "db19", true }));
        EXPECT_FALSE(names->at(0).active);
        EXPECT_EQ(c->list_databases()->at(31), "db31");

        ASSERT_TRUE(c->set_active_database("db2"));
        EXPECT_EQ(c->active_database(), "db2");
        EXPECT_EQ(c->list_database_entries()->at(2).active, true);
        EXPECT_EQ(c->set_active_database("db99").error().kind(), core::DbErrorKind::Query);
        EXPECT_EQ(c->active_database(), "db2") << "a failed switch keeps the database";
        EXPECT_EQ(c->set_active_database("x").error().text(),
            "Invalid profile: Invalid database name 'x': expected dbN");
        ASSERT_TRUE(c->set_active_database(""));
        EXPECT_EQ(c->active_database(), std::nullopt);
        EXPECT_EQ(c->schema()->active_key_space, 0u);
        EXPECT_TRUE(c->schema_for_database("db1"));
        EXPECT_FALSE(c->schema_for_database("db99"));
    }

    core::WritePrivilege probe_as(const std::string& rules, std::uint16_t port)
    {
        AclUser user(rules);
        auto config = host_config(port);
        config.user = user.name();
        const auto pw = password();
        auto c = connect_or_fail(config, &pw);
        return c ? *c->probe_write_privilege() : core::WritePrivilege::Unknown;
    }

    TEST(RedisWriteProbe, AsksTheAccessControlThenWrites)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        using W = core::WritePrivilege;
        auto c = plain();
        ASSERT_TRUE(c);
        EXPECT_EQ(*c->probe_write_privilege(), W::Writable);
        const auto p = port_of(port);
        EXPECT_EQ(probe_as("~* +@all -@write", p), W::ReadOnly);
        EXPECT_EQ(probe_as("~* +@all -acl", p), W::Writable)
            << "no ACL rights: the probe key decides";
        EXPECT_EQ(probe_as("~* +@read +role +info +ping +client|setname", p), W::ReadOnly);
        auto admin = raw(p);
        const auto left = must(*admin, { "KEYS", "torvane:privilege-probe:*" });
        EXPECT_TRUE(left.elements.empty()) << "the probe key is gone";
    }

    TEST(RedisCatalog, MetricsClientsAndKillingAClient)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        auto catalog = c->instance_catalog();
        ASSERT_TRUE(catalog);
        const auto metrics = catalog->list_metrics();
        ASSERT_EQ(metrics->size(), 13u);
        for (const auto& m : *metrics) {
            auto sample = catalog->fetch_metric_series(m.id, {});
            ASSERT_TRUE(sample) << m.id;
            ASSERT_EQ(sample->rows.size(), 1u);
            ASSERT_EQ(sample->rows[0].size(), 2u);
            EXPECT_EQ(sample->columns[1].name, m.label);
        }
        const auto used = catalog->fetch_metric_series("redis.used_memory", {});
        EXPECT_GT(*used->rows[0][1].get_if<double>(), 0.0);
        EXPECT_EQ(catalog->fetch_metric_series("redis.nope", {}).error().text(),
            "Operation not supported: unknown instance metric: redis.nope");

        auto second = plain();
        ASSERT_TRUE(second);
        const auto id = run(*second, "CLIENT ID").message.value_or("").substr(10); // "(integer) N"
        const auto clients = catalog->fetch_inspector_snapshot("redis.client_list");
        ASSERT_TRUE(clients);
        ASSERT_EQ(clients->columns.size(), 8u);
        bool found = false;
        for (const auto& row : clients->rows)
            if (row[0] == core::Value::text(id))
                found = true;
        EXPECT_TRUE(found);
        for (const auto& col : clients->columns)
            EXPECT_TRUE(col.name != "addr" && col.name != "laddr" && col.name != "name");

        ASSERT_EQ(catalog->row_actions("redis.client_list").size(), 1u);
        ASSERT_TRUE(catalog->execute_row_action(
            "redis.client_list", "kill", { core::Value::text(" " + id + " ") }));
        const auto after = second->ping();
        ASSERT_FALSE(after);
        EXPECT_EQ(after.error().kind(), core::DbErrorKind::Connection);
        EXPECT_EQ(
            catalog->execute_row_action("redis.client_list", "kill", { core::Value::integer(-1) })
                .error()
                .text(),
            "redis.client_list kill: invalid client id format: '-1'");
        // Client ids count from 1: 0 names no client and is refused before anything is sent;
        // an id no client has is refused after the server says it closed none.
        EXPECT_EQ(
            catalog->execute_row_action("redis.client_list", "kill", { core::Value::text("0") })
                .error()
                .text(),
            "redis.client_list kill: client id 0 names no client");
        const auto unused = catalog->execute_row_action(
            "redis.client_list", "kill", { core::Value::integer(99999999999) });
        ASSERT_FALSE(unused);
        EXPECT_EQ(unused.error().text(),
            "redis.client_list kill: no client has id 99999999999; it may have disconnected "
            "already");
        EXPECT_EQ(catalog->execute_row_action("redis.client_list", "kill", { core::Value::null() })
                      .error()
                      .text(),
            "redis.client_list kill: could not read client id from row");

        // The console reaches the catalogue past the command parser.
        auto metric = query::QueryRequest::from_statement("");
        metric.context = query::ExecutionContext {};
        metric.context->operation = query::ExecutionContext::InstanceQuery {
            query::ExecutionContext::InstanceQuery::Kind::MetricSeries, "redis.connected_clients"
        };
        auto through = c->execute(metric);
        ASSERT_TRUE(through);
        EXPECT_EQ(through->columns[1].name, "Connected clients");
        metric.row_limit = 1;
        EXPECT_EQ(c->execute(metric).error().text(),
            "Operation not supported: Redis: row limits on instance catalog queries are "
            "unsupported; rejected before execution");
    }

    TEST(RedisCatalog, ClustersHaveNone)
    {
        TORVANE_SERVER_ENV(cluster_ports, "TEST_REDIS_CLUSTER_PORTS");
        auto c = connect_or_fail(
            host_config(port_of(cluster_ports.substr(0, cluster_ports.find(',')))));
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->instance_catalog());
    }

} // namespace
} // namespace redis_test
